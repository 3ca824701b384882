/*
 * Turns raw touches on a scene node into press events for its ancestors and its own callbacks. A
 * scene-graph listener feeds the four onTouch methods, which track one touch at a time in
 * pressTouch_. A move or release goes to the ancestors first, then to handleOwnTouch, then to
 * fire, and either of the first two may cancel or reset the press on the way. So the state is
 * checked again before a callback runs. pressCancelled_ silences the callbacks while the touch is
 * still followed to its end.
 */
#include "engine/ui/Widget.h"

#include "engine/render/TextureCache.h"
#include "engine/scene/SpriteFrameCache.h"
#include "engine/stage/Director.h"
#include "engine/ui/Layout.h"

namespace engine::ui {

namespace {
EventDispatcher* dispatcher() { return Director::getInstance()->getEventDispatcher(); }
}  // namespace

Widget::Widget() { anchor_ = Vec2(0.5f, 0.5f); }

// The listener's lambdas hold a plain this, so it must leave the dispatcher before the widget is
// gone.
Widget::~Widget() {
    if (listener_) dispatcher()->removeEventListener(listener_);
}

Ref<Widget> Widget::create() {
    Ref<Widget> w(new Widget());
    if (!w->init()) return nullptr;
    return w;
}

void Widget::setTouchEnabled(bool on) {
    if (on) {
        if (listener_ && listener_->isRegistered()) return;
        // The old listener may have been dropped by clean-up or by the dispatcher.
        listener_ = EventListenerTouchOneByOne::create();
        listener_->setSwallowTouches(swallow_);
        listener_->onTouchBegan = [this](Touch* t, Event* e) { return onTouchBegan(t, e); };
        listener_->onTouchMoved = [this](Touch* t, Event* e) { onTouchMoved(t, e); };
        listener_->onTouchEnded = [this](Touch* t, Event* e) { onTouchEnded(t, e); };
        listener_->onTouchCancelled = [this](Touch* t, Event* e) { onTouchCancelled(t, e); };
        dispatcher()->addEventListenerWithSceneGraphPriority(listener_, this);
        return;
    }
    if (listener_) {
        dispatcher()->removeEventListener(listener_);
        listener_.reset();
    }
    // No more events will come for a press in progress: end it now.
    cancelTouchPress();
    // cancelTouchPress keeps pressTouch_ so that later events still match; with no listener left,
    // it has to be dropped here.
    resetPress();
}

// The pointer alone is not enough, since the dispatcher can drop a listener that is still held
// here.
bool Widget::isTouchEnabled() const { return listener_ && listener_->isRegistered(); }

void Widget::setSwallowTouches(bool swallow) {
    // Kept as well as passed on, because setTouchEnabled builds a new listener from it.
    swallow_ = swallow;
    if (listener_) listener_->setSwallowTouches(swallow);
}

void Widget::setEnabled(bool enabled) {
    enabled_ = enabled;
    // The press ends here; ancestors still see the rest of the touch.
    if (!enabled) cancelTouchPress();
    setBright(enabled);
}

void Widget::setBright(bool bright) {
    if (bright_ == bright) return;
    bright_ = bright;
    onBrightChanged();
}

void Widget::setHighlighted(bool h) {
    if (highlighted_ == h) return;
    highlighted_ = h;
    onPressStateChanged();
}

// The point must lie in the widget's own rectangle and inside each clipping Layout above it, so a
// part scrolled out of a clipped panel cannot be pressed.
bool Widget::hitTest(const Vec2& worldPoint) const {
    Vec2 p = convertToNodeSpace(worldPoint);
    if (!Rect(0, 0, contentSize_.width, contentSize_.height).containsPoint(p)) return false;
    for (Node* n = parent_; n; n = n->getParent()) {
        auto* layout = dynamic_cast<Layout*>(n);
        if (layout && layout->isClippingEnabled() &&
            !layout->getClippingRectInWorld().containsPoint(worldPoint))
            return false;
    }
    return true;
}

bool Widget::isVisibleInTree() const {
    for (const Node* n = this; n; n = n->getParent())
        if (!n->isVisible()) return false;
    return true;
}

// Plain nodes on the way up have no enabled flag and are passed over; one disabled Widget ancestor
// is enough to block.
bool Widget::isEnabledInTree() const {
    for (const Node* n = this; n; n = n->getParent()) {
        auto* w = dynamic_cast<const Widget*>(n);
        if (w && !w->enabled_) return false;
    }
    return true;
}

bool Widget::canClaimAt(const Vec2& worldPoint) const {
    return isEnabledInTree() && isVisibleInTree() && hitTest(worldPoint);
}

// Needs a pressTouch_ to compare with. A new touch with the same id means that the old one is
// over.
bool Widget::pressIsStale(Touch* incoming) const {
    // We may have missed the end of the old touch (listener removed meanwhile).
    return incoming->getId() == pressTouch_->getId() ||
           !dispatcher()->isTouchActive(pressTouch_->getId());
}

// Silent: no CANCELED is fired, so a caller that owes one must send it itself.
void Widget::resetPress() {
    pressTouch_.reset();
    pressCancelled_ = false;
    setHighlighted(false);
}

void Widget::onExit() {
    resetPress();
    Node::onExit();
}

void Widget::fire(TouchEventType type) {
    // Copies: the handler may replace the call-backs or remove this widget.
    if (auto cb = touchCallback_) cb(this, type);
    if (type == TouchEventType::ENDED)
        if (auto click = clickCallback_) click(this);
}

// Walks up until an ancestor returns true. The parent is read after the call, so a node moved by
// its handler is followed to its new place.
void Widget::propagateTouch(TouchEventType type, Touch* touch) {
    if (!propagate_) return;
    for (Node* n = parent_; n;) {
        Ref<Node> keep(n);
        if (auto* w = dynamic_cast<Widget*>(n))
            if (w->interceptTouchEvent(type, this, touch)) return;
        n = n->getParent();
    }
}

bool Widget::interceptTouchEvent(TouchEventType, Widget*, Touch*) { return false; }

bool Widget::onTouchBegan(Touch* touch, Event*) {
    // A second finger is refused while the first is still down.
    if (pressTouch_ && !pressIsStale(touch)) return false;
    if (pressTouch_) resetPress();
    if (!canClaimAt(touch->getLocation())) return false;
    Ref<Widget> self(this);
    pressTouch_ = touch;
    pressCancelled_ = false;
    beganPosition_ = touch->getLocation();
    setHighlighted(true);
    propagateTouch(TouchEventType::BEGAN, touch);
    handleOwnTouch(TouchEventType::BEGAN, touch);
    if (pressTouch_ == touch && !pressCancelled_) fire(TouchEventType::BEGAN);
    return true;
}

void Widget::onTouchMoved(Touch* touch, Event*) {
    if (touch != pressTouch_) return;
    Ref<Widget> self(this);
    // Sliding off drops the highlight and sliding back restores it, unless the press was
    // cancelled.
    if (!pressCancelled_) setHighlighted(canClaimAt(touch->getLocation()));
    propagateTouch(TouchEventType::MOVED, touch);
    handleOwnTouch(TouchEventType::MOVED, touch);
    if (pressTouch_ == touch && !pressCancelled_) fire(TouchEventType::MOVED);
}

void Widget::onTouchEnded(Touch* touch, Event*) {
    if (touch != pressTouch_) return;
    Ref<Widget> self(this);
    Ref<Touch> keepTouch(touch);
    // Decided before ancestors look: a list reads isHighlighted() for its selection.
    if (!pressCancelled_) setHighlighted(canClaimAt(touch->getLocation()));
    propagateTouch(TouchEventType::ENDED, touch);
    handleOwnTouch(TouchEventType::ENDED, touch);
    if (pressTouch_ != touch) return;  // reset by an ancestor or a handler
    // Both flags are read before resetPress clears them. The callback then finds the widget
    // already released, and a finger lifted outside gives CANCELED, not ENDED, so no click.
    bool cancelled = pressCancelled_;
    bool inside = highlighted_;
    resetPress();
    if (!cancelled) fire(inside ? TouchEventType::ENDED : TouchEventType::CANCELED);
}

void Widget::onTouchCancelled(Touch* touch, Event*) {
    if (touch != pressTouch_) return;
    Ref<Widget> self(this);
    Ref<Touch> keepTouch(touch);
    propagateTouch(TouchEventType::CANCELED, touch);
    handleOwnTouch(TouchEventType::CANCELED, touch);
    if (pressTouch_ != touch) return;
    bool cancelled = pressCancelled_;
    resetPress();
    if (!cancelled) fire(TouchEventType::CANCELED);
}

// The flag is set before the callback runs, so a handler that cancels again returns at once and
// CANCELED comes once per press.
void Widget::cancelTouchPress() {
    if (!pressTouch_ || pressCancelled_) return;
    Ref<Widget> self(this);
    pressCancelled_ = true;
    setHighlighted(false);
    fire(TouchEventType::CANCELED);
}

// An unknown PLIST name yields the marker texture as a frame with missing set to true. An empty
// name or a null texture yields nullptr with missing false.
Ref<SpriteFrame> Widget::loadFrame(const std::string& name, TextureResType type, bool* missing) {
    if (missing) *missing = false;
    if (name.empty()) return nullptr;
    Texture* tex = nullptr;
    if (type == TextureResType::PLIST) {
        if (SpriteFrame* f = SpriteFrameCache::getInstance()->getSpriteFrameByName(name)) return f;
        tex = TextureCache::getInstance()->getMissingMarker();
    } else {
        tex = TextureCache::getInstance()->addImage(name);
    }
    if (!tex) return nullptr;
    if (missing) *missing = tex->isMissingMarker();
    return SpriteFrame::create(
        tex, Rect(0, 0, float(tex->getPixelsWide()), float(tex->getPixelsHigh())));
}

}  // namespace engine::ui
