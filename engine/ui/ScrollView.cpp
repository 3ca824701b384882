/*
 * Shows a window onto a larger inner container and moves that container by dragging, coasting or
 * direct jumps. Children added to the view land in the container, which reports their arrival and
 * departure back to the view. A touch runs through press, move and release: once it passes a
 * threshold it becomes a drag, whose recent moves give the speed for a timer-driven coast. The
 * container's position runs from a negative minimum up to 0 on each axis; only a bouncing drag
 * goes beyond that, and the timer then springs it back.
 */
#include "engine/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "engine/stage/Director.h"

namespace engine::ui {

// The container the content lives in; tells its scroll view when children come
// and go so a list can keep its items in step however they are removed.
class ScrollViewInner : public Layout {
public:
    // The owner is set only after init has succeeded, so nothing that happens during init reaches
    // the scroll view.
    static Ref<ScrollViewInner> create(ScrollView* owner) {
        Ref<ScrollViewInner> c(new ScrollViewInner());
        if (!c->init()) return nullptr;
        c->owner_ = owner;
        return c;
    }
    using Node::addChild;
    void addChild(Node* child, int z) override {
        if (!child) return;
        Layout::addChild(child, z);
        // The owner is told only if the child really ended up here, so a refused add isn't
        // reported.
        if (owner_ && child->getParent() == this) owner_->onInnerChildAdded(child);
    }
    void removeChild(Node* child, bool cleanup = true) override {
        if (!child || child->getParent() != this) return;
        // Removing the child may drop its last reference; this one keeps it valid for the owner's
        // callback.
        Ref<Node> keep(child);
        Layout::removeChild(child, cleanup);
        if (owner_) owner_->onInnerChildRemoved(child);
    }
    void removeAllChildren() override { removeAll(true); }
    void removeAll(bool cleanup) {
        // The copy keeps the children alive and listed after the container has been emptied. The
        // owner hears of each one only when all of them are gone.
        std::vector<Ref<Node>> kids = children_;
        removeAllChildrenWithCleanup(cleanup);
        if (owner_)
            for (auto& k : kids) owner_->onInnerChildRemoved(k);
    }
    // A plain pointer, because the view holds the container and a counted reference back would
    // form a cycle. The view's destructor clears it.
    ScrollView* owner_ = nullptr;
};

namespace {
constexpr const char* kAutoScrollKey = "ui.scrollview.auto";
constexpr float kMinSpeed = 10.0f;  // units per second below which coasting stops
constexpr float kMaxSpeed = 4000.0f;
constexpr float kDecayPerSecond = 3.0f;  // exp(-3 t): about 5 % of the speed left after 1 s
constexpr float kSpring = 12.0f;         // pull-back rate for an over-scrolled edge
constexpr double kVelocityWindow = 0.1;  // seconds of recent moves that set the fling speed
constexpr double kBarFade = 0.5;

double now() { return Director::getInstance()->getTotalTime(); }
}  // namespace

ScrollView::ScrollView() = default;

ScrollView::~ScrollView() {
    // Someone else may still hold the container; without this it would call back into a destroyed
    // view.
    if (inner_) inner_->owner_ = nullptr;
}

Ref<ScrollView> ScrollView::create() {
    Ref<ScrollView> s(new ScrollView());
    if (!s->init()) return nullptr;
    return s;
}

bool ScrollView::init() {
    if (!Layout::init()) return false;
    inner_ = ScrollViewInner::create(this);
    if (!inner_) return false;
    // Must be the base version: this class's own addChild ignores the container, which would then
    // never be attached.
    Layout::addChild(inner_, 0);
    clipping_ = true;
    setTouchEnabled(true);
    return true;
}

void ScrollView::setDirection(Direction d) {
    direction_ = d;
    setInnerContainerPosition(inner_->getPosition());
}

Layout* ScrollView::getInnerContainer() const { return inner_.get(); }

const Size& ScrollView::getInnerContainerSize() const { return inner_->getContentSize(); }

Vec2 ScrollView::getInnerContainerPosition() const { return inner_->getPosition(); }

void ScrollView::setInnerContainerPosition(const Vec2& p) { inner_->setPosition(clampPosition(p)); }

// The size is remembered as asked for, before it is raised to the view's size. If 300 is requested
// and the view grows from 100 to 400, the content becomes 400, and it returns to 300 when the view
// shrinks again.
void ScrollView::setInnerContainerSize(const Size& s) {
    requestedInner_ = s;
    resize(contentSize_, s);
}

void ScrollView::setContentSize(const Size& s) { resize(s, requestedInner_); }

// Both size setters end here. The old sizes and position must be read before either size changes,
// since the gap at the top is measured from them.
void ScrollView::resize(const Size& view, const Size& inner) {
    Vec2 pos = inner_->getPosition();
    // Keep the gap between the view's top and the content's top.
    float topGap = contentSize_.height - (pos.y + inner_->getContentSize().height);
    Layout::setContentSize(view);
    Size ns(std::max(inner.width, view.width), std::max(inner.height, view.height));
    inner_->setContentSize(ns);
    // With a view of 100 and content of 300 at y = -200 the gap is 0. Growing the content to 400
    // gives 100 - 400 - 0 = -300, so the top stays in sight.
    inner_->setPosition(clampPosition(Vec2(pos.x, view.height - ns.height - topGap)));
}

// The lowest allowed position: a view of 100 over content of 300 gives -200. Content that fits
// gives 0, which leaves a single valid position and keeps the range valid for std::clamp.
Vec2 ScrollView::minPosition() const {
    const Size& in = inner_->getContentSize();
    return Vec2(std::min(0.0f, contentSize_.width - in.width),
                std::min(0.0f, contentSize_.height - in.height));
}

Vec2 ScrollView::clampPosition(Vec2 p) const {
    Vec2 lo = minPosition();
    return Vec2(std::clamp(p.x, lo.x, 0.0f), std::clamp(p.y, lo.y, 0.0f));
}

bool ScrollView::outOfBounds() const {
    Vec2 p = inner_->getPosition();
    return !(clampPosition(p) == p);
}

void ScrollView::jumpToTop() {
    stopAutoScroll();
    // Positions count upwards from the bottom, so the content's top is in view at the minimum y
    // and its bottom at 0.
    inner_->setPositionY(minPosition().y);
}

void ScrollView::jumpToBottom() {
    stopAutoScroll();
    inner_->setPositionY(0);
}

void ScrollView::jumpToLeft() {
    stopAutoScroll();
    inner_->setPositionX(0);
}

void ScrollView::jumpToRight() {
    stopAutoScroll();
    inner_->setPositionX(minPosition().x);
}

void ScrollView::jumpToPercentVertical(float percent) {
    stopAutoScroll();
    float p = std::clamp(percent, 0.0f, 100.0f) / 100.0f;
    // 0 percent is the top: with a minimum of -200, 25 percent gives -200 * 0.75 = -150.
    inner_->setPositionY(minPosition().y * (1 - p));
}

void ScrollView::jumpToPercentHorizontal(float percent) {
    stopAutoScroll();
    float p = std::clamp(percent, 0.0f, 100.0f) / 100.0f;
    inner_->setPositionX(minPosition().x * p);
}

float ScrollView::getScrolledPercentVertical() const {
    float lo = minPosition().y;
    // Content that fits has no range, so 0 is returned instead of dividing by it. While the
    // content is pulled past an edge the result can leave 0..100: a minimum of -200 and y = 20
    // give 110.
    return lo == 0 ? 0 : (1 - inner_->getPositionY() / lo) * 100;
}

float ScrollView::getScrolledPercentHorizontal() const {
    float lo = minPosition().x;
    return lo == 0 ? 0 : inner_->getPositionX() / lo * 100;
}

// Children go to the inner container.

void ScrollView::addChild(Node* child, int z) {
    if (!child || child == inner_.get()) return;
    inner_->addChild(child, z);
}

// Content is removed through the container so that the owner callback runs. The container itself
// can't be removed this way; anything else goes to the base class.
void ScrollView::removeChild(Node* child, bool cleanup) {
    if (!child) return;
    if (child->getParent() == inner_.get())
        inner_->removeChild(child, cleanup);
    else if (child != inner_.get())
        Layout::removeChild(child, cleanup);
}

void ScrollView::removeAllChildren() { inner_->removeAll(true); }

void ScrollView::removeAllChildrenWithCleanup(bool cleanup) { inner_->removeAll(cleanup); }

Node* ScrollView::getChildByName(const std::string& name) const {
    return inner_->getChildByName(name);
}

Node* ScrollView::getChildByTag(int tag) const { return inner_->getChildByTag(tag); }

const std::vector<Ref<Node>>& ScrollView::getChildren() const { return inner_->getChildren(); }

size_t ScrollView::getChildrenCount() const { return inner_->getChildrenCount(); }

// Touch.

bool ScrollView::acceptsTouches() const {
    EventListenerTouchOneByOne* l = getTouchListener();
    return l && l->isRegistered() && !l->isPaused() && isEnabledInTree() && isVisibleInTree();
}

bool ScrollView::canScrollX() const {
    if (direction_ != Direction::HORIZONTAL && direction_ != Direction::BOTH) return false;
    // With bounce on, even content that fits can be dragged, since it may be pulled past its
    // edges.
    return bounce_ || inner_->getContentSize().width > contentSize_.width;
}

bool ScrollView::canScrollY() const {
    if (direction_ != Direction::VERTICAL && direction_ != Direction::BOTH) return false;
    return bounce_ || inner_->getContentSize().height > contentSize_.height;
}

bool ScrollView::onTouchBegan(Touch* touch, Event* event) {
    // Already following this touch for a widget inside: don't take it twice.
    if (isTrackingTouch(touch)) return false;
    return Widget::onTouchBegan(touch, event);
}

void ScrollView::handleOwnTouch(TouchEventType type, Touch* touch) {
    interceptTouchEvent(type, this, touch);
}

// Handles touches on the view itself as well as those passed on for a widget inside, given as
// `sender`. False means that the view isn't accepting touches; an ignored second finger still
// returns true.
bool ScrollView::interceptTouchEvent(TouchEventType type, Widget* sender, Touch* touch) {
    if (!acceptsTouches()) {
        // Touch went off in the middle of a drag: that drag is over.
        if (isTrackingTouch(touch)) resetTracking();
        return false;
    }
    // Scroll callbacks run below and may release the view, so it is held until this call returns.
    Ref<ScrollView> self(this);
    switch (type) {
        case TouchEventType::BEGAN:
            if (scrollTouch_ && scrollTouch_ != touch) {
                // A second finger is left alone, unless the first one's end was missed.
                auto* d = Director::getInstance()->getEventDispatcher();
                // The old touch is replaced if its id has come round again or is no longer active,
                // as its end can't arrive any more.
                if (touch->getId() != scrollTouch_->getId() &&
                    d->isTouchActive(scrollTouch_->getId()))
                    return true;
            }
            handlePress(touch);
            break;
        case TouchEventType::MOVED:
            if (isTrackingTouch(touch)) handleMove(sender, touch);
            break;
        case TouchEventType::ENDED:
        case TouchEventType::CANCELED:
            if (isTrackingTouch(touch)) handleRelease();
            break;
    }
    return true;
}

void ScrollView::handlePress(Touch* touch) {
    // A press halts coasting at once and also brings the content back within bounds.
    stopAutoScroll();
    scrollTouch_ = touch;
    startLocal_ = lastLocal_ = convertToNodeSpace(touch->getLocation());
    dragScrolling_ = false;
    scrolledThisTouch_ = false;
    samples_.clear();
}

void ScrollView::handleMove(Widget* sender, Touch* touch) {
    Vec2 local = convertToNodeSpace(touch->getLocation());
    Vec2 delta = local - lastLocal_;
    lastLocal_ = local;
    if (!dragScrolling_) {
        Vec2 total = local - startLocal_;
        bool x = canScrollX(), y = canScrollY();
        // With both axes free, the distance in any direction counts; with one, only movement along
        // it, so a sideways swipe doesn't start a vertical scroll.
        float along = x && y ? total.length() : x ? std::fabs(total.x) : y ? std::fabs(total.y) : 0;
        if (along <= kScrollThreshold) return;
        dragScrolling_ = true;
        scrolledThisTouch_ = true;
        // Follow the finger from where it went down.
        delta = total;
        // The touch is now a scroll, so the widget it began on has to give up its press.
        if (sender && sender != this) sender->cancelTouchPress();
        fireScroll(EventType::SCROLLING_BEGAN);
        if (!isTrackingTouch(touch)) return;  // a handler ended it
    }
    dragBy(delta);
}

void ScrollView::dragBy(Vec2 d) {
    if (!canScrollX()) d.x = 0;
    if (!canScrollY()) d.y = 0;
    Vec2 old = inner_->getPosition();
    Vec2 p = old + d;
    if (!bounce_) {
        p = clampPosition(p);
    } else {
        // Pulled past an edge: half the movement, at most a third of the view.
        Vec2 lo = minPosition();
        // A step that ends in range passes unchanged; otherwise it is halved and limited. With a
        // range of -200..0 and a limit of 30, going from 0 to 20 gives 10, and from 25 to 45 gives
        // 35, which is held at 30.
        auto pull = [](float from, float to, float min, float max, float limit) {
            if (to >= min && to <= max) return to;
            float v = (from >= min && from <= max) ? std::clamp(from, min, max) : from;
            v += (to - from) * 0.5f;
            return std::clamp(v, min - limit, max + limit);
        };
        p.x = pull(old.x, p.x, lo.x, 0, contentSize_.width / 3);
        p.y = pull(old.y, p.y, lo.y, 0, contentSize_.height / 3);
    }
    Vec2 moved = p - old;
    // A blocked axis or a reached limit leaves nothing to do: no sample, no event.
    if (moved == Vec2()) return;
    inner_->setPosition(p);
    double t = now();
    samples_.push_back({t, moved});
    while (!samples_.empty() && samples_.front().time < t - kVelocityWindow)
        samples_.erase(samples_.begin());
    lastScrollTime_ = t;
    fireScroll(EventType::SCROLLING);
}

void ScrollView::handleRelease() {
    bool wasScrolling = dragScrolling_;
    Vec2 v;
    if (wasScrolling && !samples_.empty()) {
        double t = now();
        Vec2 sum;
        double first = t;
        for (auto& s : samples_) {
            // Samples are trimmed only when the content moves, so old ones may still be here if
            // the finger rested before lifting. Skipping them gives a speed of 0 and no fling.
            if (s.time < t - kVelocityWindow) continue;
            sum += s.delta;
            first = std::min(first, s.time);
        }
        // The span is at least one frame, so samples stamped with the current time don't divide by
        // zero. Moves adding up to 30 units over 0.1 seconds give 300 units per second.
        double span = std::max(t - first, double(Director::getInstance()->getAnimationInterval()));
        v = sum / float(span);
        if (v.length() > kMaxSpeed) v = v * (kMaxSpeed / v.length());
    }
    // Clears the samples, so it has to follow the speed calculation. It precedes the events, so a
    // handler already finds the drag over.
    resetTracking();
    if (!wasScrolling) return;
    // Content past an edge needs the timer even without inertia, to spring back. In that case
    // autoScrollStep sends the ended event later.
    if ((inertia_ && v.length() > kMinSpeed) || outOfBounds())
        startAutoScroll(inertia_ ? v : Vec2());
    else
        fireScroll(EventType::SCROLLING_ENDED);
}

void ScrollView::resetTracking() {
    scrollTouch_.reset();
    dragScrolling_ = false;
    samples_.clear();
}

void ScrollView::startAutoScroll(Vec2 v) {
    velocity_ = v;
    autoScrolling_ = true;
    schedule([this](float dt) { autoScrollStep(dt); }, 0, kAutoScrollKey);
}

// Does nothing unless the timer is running, so calling it repeatedly is harmless; otherwise it
// also snaps the content back into range.
void ScrollView::stopAutoScroll() {
    if (!autoScrolling_) return;
    autoScrolling_ = false;
    velocity_ = Vec2();
    unschedule(kAutoScrollKey);
    inner_->setPosition(clampPosition(inner_->getPosition()));
}

void ScrollView::autoScrollStep(float dt) {
    if (!autoScrolling_) return;
    Vec2 lo = minPosition();
    Vec2 p = inner_->getPosition();
    Vec2 old = p;
    auto axis = [&](float& pos, float& vel, float min) {
        if (pos < min || pos > 0) {
            // Over the edge: spring back, no coasting.
            float target = std::clamp(pos, min, 0.0f);
            vel = 0;
            // Covers a share of the remaining distance: a step of 1/60 second closes 12/60, or a
            // fifth. The cap at 1 keeps a long frame from overshooting, and the snap below ends an
            // approach that would otherwise never quite arrive.
            pos += (target - pos) * std::min(1.0f, dt * kSpring);
            if (std::fabs(target - pos) < 0.5f) pos = target;
            return;
        }
        if (vel == 0) return;
        pos += vel * dt;
        // Coasting stops dead at the edge; it doesn't carry the content past it.
        if (pos < min || pos > 0) {
            pos = std::clamp(pos, min, 0.0f);
            vel = 0;
        }
        // The exponential makes the slowdown independent of the frame rate. From 300 units per
        // second it takes about 1.1 seconds to fall below kMinSpeed.
        vel *= std::exp(-kDecayPerSecond * dt);
        if (std::fabs(vel) < kMinSpeed) vel = 0;
    };
    axis(p.x, velocity_.x, lo.x);
    axis(p.y, velocity_.y, lo.y);
    Ref<ScrollView> self(this);
    if (!(p == old)) {
        inner_->setPosition(p);
        lastScrollTime_ = now();
        fireScroll(EventType::SCROLLING);
    }
    // The flag is checked again because the handler just called may have stopped the coast itself.
    if (autoScrolling_ && velocity_ == Vec2() && !outOfBounds()) {
        stopAutoScroll();
        fireScroll(EventType::SCROLLING_ENDED);
    }
}

void ScrollView::fireScroll(EventType type) {
    // Calls a copy, so the handler may replace or clear the callback while it is running.
    if (auto cb = scrollCallback_) cb(this, type);
}

void ScrollView::onExit() {
    resetTracking();
    Layout::onExit();
}

void ScrollView::cleanup() {
    // Clean-up drops our timer; don't claim to be coasting afterwards.
    autoScrolling_ = false;
    velocity_ = Vec2();
    resetTracking();
    Layout::cleanup();
}

void ScrollView::drawOverlay(RenderQueue& queue, const AffineTransform& toWorld, uint8_t opacity) {
    if (!scrollBar_) return;
    // The bar stays at full strength while scrolling and then fades over kBarFade: after 0.25
    // seconds its alpha is 70 instead of 140 at full opacity.
    double since = isScrolling() ? 0 : now() - lastScrollTime_;
    if (since >= kBarFade) return;
    auto alpha = uint8_t(std::lround(140 * (1 - since / kBarFade) * opacity / 255.0));
    Color4B c{80, 80, 80, alpha};
    const Size& in = inner_->getContentSize();
    float w = contentSize_.width, h = contentSize_.height;
    const float thick = 4, gap = 2;
    if (in.height > h && (direction_ == Direction::VERTICAL || direction_ == Direction::BOTH)) {
        // The bar's length mirrors the visible share: a view of 100 over content of 400 gives 25,
        // and never less than 16 so that it stays visible.
        float len = std::max(16.0f, h * h / in.height);
        // The percentage is clamped because over-scrolling would push the bar out of the view. At
        // 0 percent it sits at the top, y = h - len.
        float y = (h - len) * (1 - std::clamp(getScrolledPercentVertical(), 0.0f, 100.0f) / 100);
        addSolidQuad(queue, toWorld, Rect(w - thick - gap, y, thick, len), c);
    }
    if (in.width > w && (direction_ == Direction::HORIZONTAL || direction_ == Direction::BOTH)) {
        float len = std::max(16.0f, w * w / in.width);
        float x = (w - len) * std::clamp(getScrolledPercentHorizontal(), 0.0f, 100.0f) / 100;
        addSolidQuad(queue, toWorld, Rect(x, gap, len, thick), c);
    }
}

}  // namespace engine::ui
