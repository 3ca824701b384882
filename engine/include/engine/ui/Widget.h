// Widget: a node that takes touches by itself and reports them to one
// call-back as BEGAN, MOVED, ENDED (released inside) or CANCELED (released
// outside, or taken over by a scroll view that started to scroll).
//
// Touch rules:
// - setTouchEnabled(true) registers the widget's own one-by-one listener at
//   scene-graph priority, swallowing by default; false removes it. Removing the
//   widget with clean-up, or removing its listeners through the dispatcher,
//   also switches touch off: isTouchEnabled() then reports false and
//   setTouchEnabled(true) registers a fresh listener.
// - A touch is claimed when it lies inside (0, 0, width, height) in node space
//   and inside the clipping rectangle of every clipping Layout above, and only
//   while the widget, all its ancestors and all ancestor widgets are visible and
//   enabled. (The dispatcher ignores visibility; a hidden widget must not take
//   taps meant for what is under it.)
// - One finger at a time: a second finger on a pressed widget is not claimed.
// - Before the widget reports an event to its own call-back it hands the event to
//   its nearest ancestor widget that intercepts touches (scroll views and lists),
//   so a list reports the end of a selection before the button reports ENDED.
// Call-backs may remove the widget, or replace the call-back, while they run.
// Depends on: scene (Node, Sprite, Director), input (dispatcher), assets (caches).
#pragma once

#include <functional>
#include <string>

#include "engine/input/EventDispatcher.h"
#include "engine/input/Touch.h"
#include "engine/scene/Node.h"
#include "engine/scene/Sprite.h"

namespace engine::ui {

class Widget : public Node {
public:
    enum class TouchEventType { BEGAN, MOVED, ENDED, CANCELED };
    // Where an image name is looked up: an image file, or a frame of a loaded atlas.
    enum class TextureResType { LOCAL, PLIST };

    // The sender is the widget itself; handlers may take RefCounted* or Node* too.
    using TouchCallback = std::function<void(Widget* sender, TouchEventType type)>;
    using ClickCallback = std::function<void(Widget* sender)>;

    static Ref<Widget> create();
    ~Widget() override;

    // Touch on/off: registers or removes the widget's own listener.
    virtual void setTouchEnabled(bool enabled);
    // True while the widget's listener is registered with the dispatcher.
    bool isTouchEnabled() const;
    // Whether a claimed touch is kept from listeners below (default true).
    void setSwallowTouches(bool swallow);
    bool isSwallowTouches() const { return swallow_; }
    // Whether touch events are handed to an intercepting ancestor (default true).
    void setPropagateTouchEvents(bool on) { propagate_ = on; }
    bool isPropagateTouchEvents() const { return propagate_; }
    // The listener while touch is on (for pausing per node), else null.
    EventListenerTouchOneByOne* getTouchListener() const { return listener_.get(); }

    // One touch call-back (a new one replaces the old); null clears it.
    void addTouchEventListener(TouchCallback callback) { touchCallback_ = std::move(callback); }
    // Called after ENDED, for a release inside.
    void addClickEventListener(ClickCallback callback) { clickCallback_ = std::move(callback); }

    // A disabled widget takes no touches and shows its disabled look.
    virtual void setEnabled(bool enabled);
    bool isEnabled() const { return enabled_; }
    // Bright is the look only: false shows the disabled image where there is one.
    void setBright(bool bright);
    bool isBright() const { return bright_; }
    // Highlighted: pressed by a finger that is still inside.
    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return highlighted_; }
    // True from a claimed touch until its release (even while the finger is outside).
    bool isPressed() const { return pressTouch_ != nullptr; }

    // Geometry only: inside (0, 0, w, h) and inside every clipping ancestor Layout.
    virtual bool hitTest(const Vec2& worldPoint) const;
    // Visible itself and every ancestor.
    bool isVisibleInTree() const;
    // Enabled itself and every ancestor widget.
    bool isEnabledInTree() const;

    // Ends the current press as CANCELED now; later events of that touch are only
    // handed on to ancestors. Used by scroll views when a drag starts to scroll.
    void cancelTouchPress();

    // Where the current (or last) touch began, in design space.
    Vec2 getTouchBeganPosition() const { return beganPosition_; }

    // An ancestor's chance to act on a descendant's touch (scroll, select). Returns
    // true when handled; the event then goes no further up.
    virtual bool interceptTouchEvent(TouchEventType type, Widget* sender, Touch* touch);

    void onExit() override;

protected:
    Widget();

    virtual bool onTouchBegan(Touch* touch, Event* event);
    virtual void onTouchMoved(Touch* touch, Event* event);
    virtual void onTouchEnded(Touch* touch, Event* event);
    virtual void onTouchCancelled(Touch* touch, Event* event);
    // The widget's own touch, after ancestors have seen it and before the call-back.
    virtual void handleOwnTouch(TouchEventType /*type*/, Touch* /*touch*/) {}
    // Hooks for subclasses whose look depends on the press or the bright state.
    virtual void onPressStateChanged() {}
    virtual void onBrightChanged() {}

    // Whether a touch at this point may be claimed (hit, visible, enabled).
    bool canClaimAt(const Vec2& worldPoint) const;
    // Drops the press without any event (node left the scene, touch switched off).
    void resetPress();

    // A frame for an image name; a missing image or frame gives the missing
    // marker (the caches log it) and sets *missing. Empty name: null.
    static Ref<SpriteFrame> loadFrame(const std::string& name, TextureResType type,
                                      bool* missing = nullptr);

    bool swallow_ = true;
    bool propagate_ = true;
    bool enabled_ = true;
    bool bright_ = true;
    bool highlighted_ = false;

private:
    void propagateTouch(TouchEventType type, Touch* touch);
    void fire(TouchEventType type);
    bool pressIsStale(Touch* incoming) const;

    Ref<EventListenerTouchOneByOne> listener_;
    TouchCallback touchCallback_;
    ClickCallback clickCallback_;
    Ref<Touch> pressTouch_;
    bool pressCancelled_ = false;
    Vec2 beganPosition_;
};

// So callers can write ui::TextureResType::PLIST.
using TextureResType = Widget::TextureResType;

}  // namespace engine::ui
