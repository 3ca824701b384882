// ListView: a ScrollView that lays its items out one after another along its
// direction (vertical: top to bottom; horizontal: left to right) with a margin
// between them, and reports selections.
//
// Items are widgets in the inner container, in list order. Every widget child,
// however it is added (pushBackCustomItem, addChild, or the scene loader adding
// the children of a list), becomes an item; removing it by any route takes it
// out of the list. Layout uses each item's content size and anchor (not its
// scale, so press animations don't shake the list) and runs at once when the
// items, margin, gravity, direction or size change, and again before drawing if
// an item's size or anchor changed meanwhile. The inner container grows to fit
// the items; the other axis keeps the view's size, and gravity places the items
// across it.
//
// Selection: ON_SELECTED_ITEM_START when a touch begins on an item (on a widget
// inside it, or on the item itself), ON_SELECTED_ITEM_END when that touch is
// released on the same item without having scrolled. END comes before the
// item's own ENDED. getCurSelectedIndex() is the item of the last START (-1
// before any). setTouchEnabled(false) stops the list's scrolling and selection;
// the widgets inside keep their own touch switches.
// Depends on: ui (ScrollView, Widget).
#pragma once

#include <functional>
#include <vector>

#include "engine/ui/ScrollView.h"

namespace engine::ui {

class ListView : public ScrollView {
public:
    // Vertical lists use LEFT, RIGHT or CENTER_HORIZONTAL (anything else: LEFT);
    // horizontal lists TOP, BOTTOM or CENTER_VERTICAL (anything else: TOP).
    enum class Gravity { LEFT, RIGHT, CENTER_HORIZONTAL, TOP, BOTTOM, CENTER_VERTICAL };
    enum class EventType { ON_SELECTED_ITEM_START, ON_SELECTED_ITEM_END };
    using ListCallback = std::function<void(ListView* sender, EventType type)>;

    static Ref<ListView> create();

    // Appends; null is ignored. An item that has a parent is moved here.
    void pushBackCustomItem(Widget* item);
    // index past the end appends; a negative index inserts at the front.
    void insertCustomItem(Widget* item, long index);
    // Removes with clean-up; an index out of range does nothing.
    void removeItem(long index);
    void removeLastItem();
    void removeAllItems();

    const std::vector<Ref<Widget>>& getItems() const;
    // Null when out of range.
    Widget* getItem(long index) const;
    // -1 when the widget is not an item of this list.
    long getIndex(const Widget* item) const;

    void setItemsMargin(float margin);
    float getItemsMargin() const { return margin_; }
    void setGravity(Gravity g);
    Gravity getGravity() const { return gravity_; }
    // Lists go one way: BOTH is taken as VERTICAL (with a log line).
    void setDirection(Direction d) override;

    // Lays the items out now.
    void doLayout();

    void addEventListener(ListCallback callback) { listCallback_ = std::move(callback); }
    void addScrollEventListener(ScrollCallback callback) {
        ScrollView::addEventListener(std::move(callback));
    }
    long getCurSelectedIndex() const { return curSelected_; }

    void setContentSize(const Size& size) override;
    bool interceptTouchEvent(TouchEventType type, Widget* sender, Touch* touch) override;
    void visit(RenderQueue& queue, const AffineTransform& parentToWorld,
               uint8_t parentOpacity) override;

protected:
    ListView() = default;
    void onInnerChildAdded(Node* child) override;
    void onInnerChildRemoved(Node* child) override;

private:
    void pruneItems() const;
    bool layoutIsStale() const;
    long itemIndexFor(Widget* sender, Touch* touch) const;
    void fireList(EventType type);

    mutable std::vector<Ref<Widget>> items_;
    struct Placed {
        const Widget* item;
        Size size;
        Vec2 anchor;
    };
    std::vector<Placed> placed_;
    float margin_ = 0;
    Gravity gravity_ = Gravity::CENTER_VERTICAL;
    ListCallback listCallback_;
    long curSelected_ = -1;
    Ref<Touch> selectionTouch_;
    Ref<Widget> selectionItem_;
    bool suppressLayout_ = false;
};

}  // namespace engine::ui
