/*
 * Implements the scene tree: a parent owns its children by counted reference, and a child points
 * back with a plain pointer. Changes of order only mark the child list, and sortChildren() puts it
 * right before it is read in draw order. onEnter() and onExit() spread through the tree, and
 * visit() walks it to draw, passing transform and opacity down. Timers and actions live in outside
 * services, which installNodeServices() must supply before any is started; cleanup() withdraws
 * both, and the destructor withdraws the timers.
 */
#include "engine/scene/Node.h"

#include <algorithm>
#include <cmath>

#include "engine/base/Assert.h"
#include "engine/base/Log.h"
#include "engine/scene/NodeServices.h"
#include "engine/time/Scheduler.h"

namespace engine {

namespace {
// Grows with each construction and each addChild(), so arrival numbers are unique and put equal z
// values in order of adding.
uint64_t g_nextArrival = 1;
NodeServices g_services;

// Starting an action or a timer needs its service; one started before the Director
// made them is a programming error, and is dropped. Stopping and asking need none:
// without the service there is nothing to stop.
Scheduler* scheduler() {
    ENGINE_ASSERT(g_services.scheduler, "node timer started before the Director exists");
    return g_services.scheduler;
}

ActionRunner* actions() {
    ENGINE_ASSERT(g_services.actions, "node action started before the Director exists");
    return g_services.actions;
}
}  // namespace

void installNodeServices(const NodeServices& services) { g_services = services; }

Node::Node() : arrival_(g_nextArrival++) {}

Ref<Node> Node::create() {
    Ref<Node> n(new Node());
    if (!n->init()) return nullptr;
    return n;
}

Node::~Node() {
    // Children first lose their parent pointer; they die with our references.
    for (auto& c : children_) c->parent_ = nullptr;
    if (!children_.empty()) ++g_treeGeneration;
    const NodeServices& d = g_services;
    // Timer call-backs hold a plain pointer to this node and the address of running_, so they must
    // go before the memory does.
    if (d.scheduler) d.scheduler->unscheduleAllForTarget(this);
    if (d.cleanupHook) d.cleanupHook->nodeCleanedUp(this);
}

// Multiplies up the tree until a parent that does not cascade; the node's own flag affects only
// its children. With 128 here and 128 on a cascading parent, 128 * 128 / 255 gives 64. Rounding
// happens once at the end, while visit() rounds at every level.
uint8_t Node::getDisplayedOpacity() const {
    float o = opacity_;
    for (const Node* p = parent_; p; p = p->parent_) {
        if (!p->cascadeOpacity_) break;
        o = o * p->opacity_ / 255.0f;
    }
    return uint8_t(std::lround(o));
}

void Node::setLocalZOrder(int z) {
    if (z == localZ_) return;
    localZ_ = z;
    ++g_treeGeneration;
    if (parent_) parent_->childrenDirty_ = true;
}

// Lowest z first, then earliest arrival: (z 1, arrival 5), (0, 9), (1, 3) becomes (0, 9), (1, 3),
// (1, 5).
void Node::sortChildren() const {
    if (!childrenDirty_) return;
    std::stable_sort(children_.begin(), children_.end(),
                     [](const Ref<Node>& a, const Ref<Node>& b) {
                         if (a->localZ_ != b->localZ_) return a->localZ_ < b->localZ_;
                         return a->arrival_ < b->arrival_;
                     });
    childrenDirty_ = false;
}

// The reference is to the live list: copy it before calling anything that may add, remove or sort
// children.
const std::vector<Ref<Node>>& Node::getChildren() const {
    sortChildren();
    return children_;
}

void Node::addChild(Node* child) { addChild(child, child ? child->localZ_ : 0); }

void Node::addChild(Node* child, int z) {
    if (!child) return;
    if (!ENGINE_ASSERT(!child->parent_, "addChild: node '%s' already has a parent; moved",
                       child->name_.c_str())) {
        // Released builds move it rather than corrupt two trees.
        Ref<Node> keep(child);
        child->removeFromParentAndCleanup(false);
    }
    child->localZ_ = z;
    child->arrival_ = g_nextArrival++;
    child->parent_ = this;
    ++g_treeGeneration;
    // A child that arrives at or above the last z keeps the draw order: no re-sort.
    if (!children_.empty() && children_.back()->localZ_ > z) childrenDirty_ = true;
    children_.push_back(child);
    // Comes last, so that an onEnter() override finds the parent and the list already in place.
    if (running_) child->onEnter();
}

void Node::addChild(Node* child, int z, const std::string& name) {
    if (!child) return;
    child->setName(name);
    addChild(child, z);
}

void Node::addChild(Node* child, int z, int tag) {
    if (!child) return;
    child->setTag(tag);
    addChild(child, z);
}

// Looks at direct children only, in the list's present order; with duplicate names the first one
// found wins, and a later sort can change which that is.
Node* Node::getChildByName(const std::string& name) const {
    for (auto& c : children_)
        if (c->name_ == name) return c.get();
    return nullptr;
}

Node* Node::getChildByTag(int tag) const {
    for (auto& c : children_)
        if (c->tag_ == tag) return c.get();
    return nullptr;
}

// Depth first in draw order: a child is tested, then its whole subtree, then the next sibling. The
// node itself is not tested.
Node* Node::findDescendant(const std::string& name) const {
    for (auto& c : getChildren()) {
        if (c->name_ == name) return c.get();
        if (Node* n = c->findDescendant(name)) return n;
    }
    return nullptr;
}

void Node::removeFromParentAndCleanup(bool cleanup) {
    if (parent_) parent_->removeChild(this, cleanup);
}

// The child leaves the stage, is cleaned up, and only then loses its parent, so onExit() and
// cleanup() can still reach it. The index must be valid on entry.
void Node::detachChild(size_t index, bool doCleanup) {
    Ref<Node> child = children_[index];  // keep alive until we are done with it
    if (child->running_) child->onExit();
    if (doCleanup) child->cleanup();
    child->parent_ = nullptr;
    ++g_treeGeneration;
    // The index may have moved if onExit/cleanup changed our children.
    auto it = std::find(children_.begin(), children_.end(), child);
    if (it != children_.end()) children_.erase(it);
}

void Node::removeChild(Node* child, bool doCleanup) {
    if (!child) return;
    auto it = std::find(children_.begin(), children_.end(), child);
    if (it == children_.end()) return;
    detachChild(size_t(it - children_.begin()), doCleanup);
}

void Node::removeChildByName(const std::string& name, bool doCleanup) {
    if (Node* c = getChildByName(name)) removeChild(c, doCleanup);
}

void Node::removeAllChildrenWithCleanup(bool doCleanup) {
    // The copy holds a reference to each child and keeps the loop steady if a call-back changes
    // children_.
    auto kids = children_;
    for (auto& c : kids) {
        if (c->running_) c->onExit();
        if (doCleanup) c->cleanup();
        c->parent_ = nullptr;
    }
    children_.clear();
    ++g_treeGeneration;
}

// Scales, rotates, then moves so that the anchor point lands on position_. For size 100 x 50,
// anchor (0.5, 0.5), no rotation, scale 1 and position (200, 100), ap is (50, 25) and the origin
// goes to (150, 75).
AffineTransform Node::getNodeToParentTransform() const {
    float rad = rotation_ * float(M_PI) / 180.0f;
    float cs = std::cos(rad), sn = std::sin(rad);
    Vec2 ap(anchor_.x * contentSize_.width, anchor_.y * contentSize_.height);
    AffineTransform t;
    // Clockwise rotation in a y-up space.
    t.a = cs * scaleX_;
    t.b = -sn * scaleX_;
    t.c = sn * scaleY_;
    t.d = cs * scaleY_;
    t.tx = position_.x - (t.a * ap.x + t.c * ap.y);
    t.ty = position_.y - (t.b * ap.x + t.d * ap.y);
    return t;
}

AffineTransform Node::getNodeToWorldTransform() const {
    AffineTransform t = getNodeToParentTransform();
    for (const Node* p = parent_; p; p = p->parent_) t = p->getNodeToParentTransform() * t;
    return t;
}

AffineTransform Node::getWorldToNodeTransform() const {
    return getNodeToWorldTransform().inverse();
}

Vec2 Node::convertToNodeSpace(const Vec2& w) const { return getWorldToNodeTransform().apply(w); }

Vec2 Node::convertToWorldSpace(const Vec2& p) const { return getNodeToWorldTransform().apply(p); }

// In the parent's space, and from this node's own size alone: children that stick out are not
// counted.
Rect Node::getBoundingBox() const {
    return getNodeToParentTransform().applyToRect(
        Rect(0, 0, contentSize_.width, contentSize_.height));
}

template <class Pending, class Visit>
void Node::forEachChildOnce(Pending pending, Visit visit) {
    // No copy of the list: a room has thousands of children. Once a call reorders or
    // removes children, the rest goes over a copy as it then stands.
    sortChildren();
    for (size_t i = 0; i < children_.size(); ++i) {
        Ref<Node> c = children_[i];
        if (!pending(c.get())) continue;
        visit(c.get());
        // Carry on only if slot i still holds the same child and no sort is due. With A, B, C, if
        // visiting B removes A, slot 1 holds C, so the copy is B, C: B is no longer pending and C
        // gets its turn.
        if (i < children_.size() && children_[i] == c && !childrenDirty_) continue;
        auto rest = getChildren();
        for (auto& k : rest)
            if (k->parent_ == this && pending(k.get())) visit(k.get());
        return;
    }
}

void Node::onEnter() {
    // Actions and timers follow running_ by themselves: nothing to tell them.
    running_ = true;
    // Touch listeners are not resumed here: the dispatcher skips nodes that are
    // off stage by itself, and a pause the game asked for must outlast a re-entry.
    forEachChildOnce([](Node* c) { return !c->running_; }, [](Node* c) { c->onEnter(); });
}

// Reverse of onEnter(): children leave first, while this node still counts as running.
void Node::onExit() {
    forEachChildOnce([](Node* c) { return c->running_; }, [](Node* c) { c->onExit(); });
    running_ = false;
}

void Node::cleanup() {
    const NodeServices& d = g_services;
    if (d.actions) d.actions->removeAllActionsFromTarget(this);
    if (d.scheduler) d.scheduler->unscheduleAllForTarget(this);
    if (d.cleanupHook) d.cleanupHook->nodeCleanedUp(this);
    // Clean-up is idempotent, so a child cleaned twice after the list changed under
    // us is harmless; a room's list is not copied for the rare case.
    for (size_t i = 0; i < children_.size(); ++i) {
        Ref<Node> c = children_[i];
        c->cleanup();
        if (i < children_.size() && children_[i] == c) continue;
        auto rest = children_;
        for (auto& k : rest)
            if (k->parent_ == this) k->cleanup();
        return;
    }
}

Action* Node::runAction(Action* action) {
    if (!action) return nullptr;
    if (ActionRunner* r = actions()) r->addAction(action, this);
    return action;
}

void Node::stopAllActions() {
    if (ActionRunner* r = g_services.actions) r->removeAllActionsFromTarget(this);
}

void Node::stopAction(Action* action) {
    if (ActionRunner* r = g_services.actions) r->removeAction(action);
}

Action* Node::getActionByTag(int tag) {
    ActionRunner* r = g_services.actions;
    return r ? r->getActionByTag(tag, this) : nullptr;
}

size_t Node::getNumberOfRunningActions() const {
    ActionRunner* r = g_services.actions;
    return r ? r->getNumberOfRunningActionsInTarget(this) : 0;
}

// The call-back captures a plain pointer, since a counted one held by the scheduler would keep the
// node alive for as long as the timer. The reference taken inside lasts for one call, in case
// update() drops the last one.
void Node::scheduleUpdate() {
    Scheduler* s = scheduler();
    if (!s) return;
    s->scheduleUpdate(
        this, 0, false,
        [this](float dt) {
            Ref<Node> keep(this);
            update(dt);
        },
        &running_);
}

void Node::unscheduleUpdate() {
    if (Scheduler* s = g_services.scheduler) s->unscheduleUpdate(this);
}

void Node::schedule(std::function<void(float)> cb, float interval, const std::string& key) {
    Scheduler* s = scheduler();
    if (!s) return;
    s->schedule(
        [this, cb = std::move(cb)](float dt) {
            Ref<Node> keep(this);
            cb(dt);
        },
        this, interval, Scheduler::REPEAT_FOREVER, 0, false, key, &running_);
}

// Differs from schedule() in a repeat count of 0 and a delay in place of an interval; key and node
// together name the timer for unschedule().
void Node::scheduleOnce(std::function<void(float)> cb, float delay, const std::string& key) {
    Scheduler* s = scheduler();
    if (!s) return;
    s->schedule(
        [this, cb = std::move(cb)](float dt) {
            Ref<Node> keep(this);
            cb(dt);
        },
        this, 0, 0, delay, false, key, &running_);
}

void Node::unschedule(const std::string& key) {
    if (Scheduler* s = g_services.scheduler) s->unschedule(key, this);
}

bool Node::isScheduled(const std::string& key) const {
    Scheduler* s = g_services.scheduler;
    return s && s->isScheduled(key, const_cast<Node*>(this));
}

void Node::unscheduleAllCallbacks() {
    if (Scheduler* s = g_services.scheduler) s->unscheduleAllForTarget(this);
}

void Node::visit(RenderQueue& queue, const AffineTransform& parentToWorld, uint8_t parentOpacity) {
    if (!visible_) return;
    AffineTransform toWorld = parentToWorld * getNodeToParentTransform();
    uint8_t opacity = uint8_t(std::lround(opacity_ * parentOpacity / 255.0f));
    // 255 is neutral: below a node that does not cascade, children start again from their own
    // opacity.
    uint8_t childOpacity = cascadeOpacity_ ? opacity : 255;
    // The first loop stops at the first z of 0 or more, so it relies on this order: negative z
    // goes behind the node, the rest in front.
    sortChildren();
    size_t i = 0;
    for (; i < children_.size() && children_[i]->localZ_ < 0; ++i)
        children_[i]->visit(queue, toWorld, childOpacity);
    draw(queue, toWorld, opacity);
    for (; i < children_.size(); ++i) children_[i]->visit(queue, toWorld, childOpacity);
}

}  // namespace engine
