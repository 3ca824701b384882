// ScrollView: a clipping Layout whose children live in an inner container
// that the finger drags within bounds (vertical, horizontal or both).
//
// The inner container has anchor (0, 0) and is never smaller than the view; its
// position runs from (view - inner) to (0, 0) on each axis. A new view starts at
// the top-left corner, and resizing the view or the container keeps the top-left
// in place. Percentages: vertical 0 = top, 100 = bottom; horizontal 0 = left,
// 100 = right.
//
// Touches: the view claims touches on its own area, and also sees the touches of
// every widget inside it (they hand their events up before reporting them). A drag
// of more than a few units along a direction the view can scroll starts scrolling
// and cancels the inner widget's press: that widget reports CANCELED at once, never
// ENDED. setTouchEnabled(false) stops both, as does removing the view's listener
// through the dispatcher. One finger scrolls at a time.
// After a release the content can coast (inertia) and, with bounce on, spring back
// from where it was pulled past an edge; jumps and a new touch stop that.
// Depends on: ui (Layout, Widget), time (Scheduler through Node), stage (Director).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/ui/Layout.h"

namespace engine::ui {

class ScrollViewInner;

class ScrollView : public Layout {
public:
    enum class Direction { NONE, VERTICAL, HORIZONTAL, BOTH };
    enum class EventType {
        SCROLLING_BEGAN,  // a drag passed the threshold
        SCROLLING,        // the content moved (drag or coasting)
        SCROLLING_ENDED   // the finger is up and the content has come to rest
    };
    using ScrollCallback = std::function<void(ScrollView* sender, EventType type)>;

    // Distance (design units, along the scroll direction) a drag must pass to scroll.
    static constexpr float kScrollThreshold = 8.0f;

    static Ref<ScrollView> create();
    ~ScrollView() override;

    virtual void setDirection(Direction d);
    Direction getDirection() const { return direction_; }

    Layout* getInnerContainer() const;
    // Never smaller than the view; the top-left stays where it was.
    void setInnerContainerSize(const Size& size);
    const Size& getInnerContainerSize() const;
    Vec2 getInnerContainerPosition() const;
    // Clamped to the bounds.
    void setInnerContainerPosition(const Vec2& position);

    void jumpToTop();
    void jumpToBottom();
    void jumpToLeft();
    void jumpToRight();
    void jumpToPercentVertical(float percent);
    void jumpToPercentHorizontal(float percent);
    float getScrolledPercentVertical() const;
    float getScrolledPercentHorizontal() const;

    // True while a drag scrolls and while the content coasts or springs back.
    bool isScrolling() const { return dragScrolling_ || autoScrolling_; }
    void stopAutoScroll();

    void setBounceEnabled(bool on) { bounce_ = on; }
    bool isBounceEnabled() const { return bounce_; }
    void setInertiaScrollEnabled(bool on) { inertia_ = on; }
    bool isInertiaScrollEnabled() const { return inertia_; }
    // A thin bar that shows while scrolling and fades out after.
    void setScrollBarEnabled(bool on) { scrollBar_ = on; }
    bool isScrollBarEnabled() const { return scrollBar_; }

    void addEventListener(ScrollCallback callback) { scrollCallback_ = std::move(callback); }

    // Children are added to, looked up in and removed from the inner container.
    using Node::addChild;
    void addChild(Node* child, int localZOrder) override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildren() override;
    void removeAllChildrenWithCleanup(bool cleanup);
    Node* getChildByName(const std::string& name) const override;
    Node* getChildByTag(int tag) const override;
    const std::vector<Ref<Node>>& getChildren() const;
    size_t getChildrenCount() const;

    void setContentSize(const Size& size) override;
    bool interceptTouchEvent(TouchEventType type, Widget* sender, Touch* touch) override;
    void onExit() override;
    void cleanup() override;

protected:
    ScrollView();
    bool init() override;
    bool onTouchBegan(Touch* touch, Event* event) override;
    void handleOwnTouch(TouchEventType type, Touch* touch) override;
    void drawOverlay(RenderQueue& queue, const AffineTransform& toWorld, uint8_t opacity) override;

    // The inner container tells its owner about children coming and going.
    virtual void onInnerChildAdded(Node* /*child*/) {}
    virtual void onInnerChildRemoved(Node* /*child*/) {}

    // Whether the view reacts to touches now (listener registered, not paused,
    // visible and enabled).
    bool acceptsTouches() const;
    // The touch the view follows, if any.
    bool isTrackingTouch(const Touch* touch) const { return touch && touch == scrollTouch_; }
    // Whether the current (or last) touch scrolled the content.
    bool scrolledThisTouch() const { return scrolledThisTouch_; }

private:
    friend class ScrollViewInner;
    struct Sample {
        double time;
        Vec2 delta;
    };
    void resize(const Size& view, const Size& inner);
    Vec2 minPosition() const;
    Vec2 clampPosition(Vec2 p) const;
    bool outOfBounds() const;
    bool canScrollX() const;
    bool canScrollY() const;
    void handlePress(Touch* touch);
    void handleMove(Widget* sender, Touch* touch);
    void handleRelease();
    void dragBy(Vec2 delta);
    void startAutoScroll(Vec2 velocity);
    void autoScrollStep(float dt);
    void fireScroll(EventType type);
    void resetTracking();

    Ref<ScrollViewInner> inner_;
    Direction direction_ = Direction::VERTICAL;
    Size requestedInner_;
    bool bounce_ = false;
    bool inertia_ = true;
    bool scrollBar_ = true;
    ScrollCallback scrollCallback_;

    Ref<Touch> scrollTouch_;
    Vec2 startLocal_, lastLocal_;
    bool dragScrolling_ = false;
    bool scrolledThisTouch_ = false;
    std::vector<Sample> samples_;
    bool autoScrolling_ = false;
    Vec2 velocity_;
    double lastScrollTime_ = -1e9;
};

}  // namespace engine::ui
