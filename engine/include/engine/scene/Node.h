// Node: the scene-graph element every screen is built from.
//
// A parent owns its children (strong references). Children are kept in
// draw order: ascending local z-order, ties in order of arrival. Removing a
// node "with clean-up" stops its actions, unschedules its timers and drops
// its touch listeners; without clean-up they survive and resume when the
// node enters a running scene again.
// Depends on: base, render (queue), and through NodeServices the scheduler (time)
// and the action runner and clean-up hook that the layers above implement.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/base/Math.h"
#include "engine/base/RefCounted.h"
#include "engine/render/RenderQueue.h"

namespace engine {

class Action;

class Node : public RefCounted {
public:
    static Ref<Node> create();
    ~Node() override;
    virtual bool init() { return true; }

    // Identity
    const std::string& getName() const { return name_; }
    void setName(const std::string& name) {
        name_ = name;
        ++g_treeGeneration;
    }
    int getTag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    // Geometry (position is where the anchor point sits in the parent's space)
    Vec2 getPosition() const { return position_; }
    void setPosition(const Vec2& p) { position_ = p; }
    void setPosition(float x, float y) { position_ = Vec2(x, y); }
    float getPositionX() const { return position_.x; }
    float getPositionY() const { return position_.y; }
    void setPositionX(float x) { position_.x = x; }
    void setPositionY(float y) { position_.y = y; }
    Vec2 getAnchorPoint() const { return anchor_; }
    virtual void setAnchorPoint(const Vec2& a) { anchor_ = a; }
    const Size& getContentSize() const { return contentSize_; }
    virtual void setContentSize(const Size& s) { contentSize_ = s; }
    float getScale() const { return scaleX_; }  // meaningful when x and y agree
    void setScale(float s) { scaleX_ = scaleY_ = s; }
    void setScale(float sx, float sy) {
        scaleX_ = sx;
        scaleY_ = sy;
    }
    float getScaleX() const { return scaleX_; }
    float getScaleY() const { return scaleY_; }
    void setScaleX(float s) { scaleX_ = s; }
    void setScaleY(float s) { scaleY_ = s; }
    float getRotation() const { return rotation_; }  // degrees, clockwise
    void setRotation(float deg) { rotation_ = deg; }

    // Appearance
    bool isVisible() const { return visible_; }
    virtual void setVisible(bool v) { visible_ = v; }
    uint8_t getOpacity() const { return opacity_; }
    virtual void setOpacity(uint8_t o) { opacity_ = o; }
    // Opacity as drawn: own opacity times that of every ancestor that cascades.
    uint8_t getDisplayedOpacity() const;
    bool isCascadeOpacityEnabled() const { return cascadeOpacity_; }
    void setCascadeOpacityEnabled(bool on) { cascadeOpacity_ = on; }
    const Color3B& getColor() const { return color_; }
    virtual void setColor(const Color3B& c) { color_ = c; }

    // Tree
    int getLocalZOrder() const { return localZ_; }
    void setLocalZOrder(int z);
    Node* getParent() const { return parent_; }
    // Children in draw order (sorted on access).
    const std::vector<Ref<Node>>& getChildren() const;
    size_t getChildrenCount() const { return children_.size(); }
    virtual void addChild(Node* child);
    virtual void addChild(Node* child, int localZOrder);
    virtual void addChild(Node* child, int localZOrder, const std::string& name);
    virtual void addChild(Node* child, int localZOrder, int tag);
    // Virtual so containers with an inner node (scroll views, lists) answer for it.
    virtual Node* getChildByName(const std::string& name) const;
    virtual Node* getChildByTag(int tag) const;
    // Depth-first search below this node (front-most match is not implied).
    Node* findDescendant(const std::string& name) const;
    void removeFromParent() { removeFromParentAndCleanup(true); }
    void removeFromParentAndCleanup(bool cleanup);
    virtual void removeChild(Node* child, bool cleanup = true);
    void removeChildByName(const std::string& name, bool cleanup = true);
    virtual void removeAllChildren() { removeAllChildrenWithCleanup(true); }
    void removeAllChildrenWithCleanup(bool cleanup);

    // Space conversions
    AffineTransform getNodeToParentTransform() const;
    AffineTransform getNodeToWorldTransform() const;
    AffineTransform getWorldToNodeTransform() const;
    Vec2 convertToNodeSpace(const Vec2& worldPoint) const;
    Vec2 convertToWorldSpace(const Vec2& nodePoint) const;
    // (0, 0, content size) mapped into the parent's space.
    Rect getBoundingBox() const;

    // Running state
    bool isRunning() const { return running_; }
    virtual void onEnter();
    virtual void onExit();
    // Stops actions, timers and listeners of this node and all its children.
    virtual void cleanup();

    // Actions (the action manager retains the node while an action runs)
    Action* runAction(Action* action);
    void stopAllActions();
    void stopAction(Action* action);
    Action* getActionByTag(int tag);
    size_t getNumberOfRunningActions() const;

    // Scheduling
    void scheduleUpdate();
    void unscheduleUpdate();
    virtual void update(float /*dt*/) {}
    // Repeating timer under a key; interval 0 means every frame.
    void schedule(std::function<void(float)> callback, float interval, const std::string& key);
    // One shot after delay seconds.
    void scheduleOnce(std::function<void(float)> callback, float delay, const std::string& key);
    void unschedule(const std::string& key);
    bool isScheduled(const std::string& key) const;
    void unscheduleAllCallbacks();

    // Drawing: visit() walks the subtree in draw order; draw() adds this
    // node's own geometry. Invisible nodes and their subtrees are skipped.
    virtual void visit(RenderQueue& queue, const AffineTransform& parentToWorld,
                       uint8_t parentOpacity);
    virtual void draw(RenderQueue& /*queue*/, const AffineTransform& /*toWorld*/,
                      uint8_t /*opacity*/) {}

    // Order of arrival among siblings (for stable z-order ties).
    uint64_t getOrderOfArrival() const { return arrival_; }

    // Changes whenever any node anywhere is added, removed, renamed or given a new
    // z-order: what was looked up by name path while it stays the same still holds.
    static uint64_t treeGeneration() { return g_treeGeneration; }

protected:
    Node();
    static inline uint64_t g_treeGeneration = 0;
    void sortChildren() const;
    void detachChild(size_t index, bool cleanup);
    // Calls `visit` on each child in draw order for which `pending` holds, safe
    // against the calls adding, removing or reordering children.
    template <class Pending, class Visit>
    void forEachChildOnce(Pending pending, Visit visit);

    // Identity
    std::string name_;
    int tag_ = -1;
    // Geometry
    Vec2 position_;
    Vec2 anchor_;
    Size contentSize_;
    float scaleX_ = 1, scaleY_ = 1, rotation_ = 0;
    // Appearance
    bool visible_ = true;
    uint8_t opacity_ = 255;
    bool cascadeOpacity_ = true;
    Color3B color_;
    // Tree: children are sorted into draw order on access when dirty
    Node* parent_ = nullptr;
    mutable std::vector<Ref<Node>> children_;
    mutable bool childrenDirty_ = false;
    int localZ_ = 0;
    uint64_t arrival_ = 0;
    // Running state
    bool running_ = false;
};

}  // namespace engine
