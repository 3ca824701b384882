/*
 * Arranges widgets in one column or row inside a scroll view's inner container and reports which
 * one was touched. items_ holds the order, while the container's children decide who belongs to
 * the list; pruneItems() brings the two together. Children added or removed arrive through
 * onInnerChildAdded() and onInnerChildRemoved(), which update items_ and run doLayout() unless
 * suppressLayout_ is set. visit() repeats the layout if an item has changed since, and
 * interceptTouchEvent() follows a press from its start to its end.
 */
#include "engine/ui/ListView.h"

#include <algorithm>

#include "engine/base/Log.h"

namespace engine::ui {

Ref<ListView> ListView::create() {
    Ref<ListView> l(new ListView());
    if (!l->init()) return nullptr;
    return l;
}

void ListView::pushBackCustomItem(Widget* item) {
    if (!item) return;
    // Holds a reference of its own, so the widget outlives the moment when its entry is erased and
    // added again.
    Ref<Widget> keep(item);
    if (item->getParent() == getInnerContainer()) {
        // Already here: move it to the end.
        pruneItems();
        auto it = std::find(items_.begin(), items_.end(), keep);
        if (it != items_.end()) items_.erase(it);
        items_.push_back(keep);
        doLayout();
        return;
    }
    getInnerContainer()->addChild(item);  // onInnerChildAdded appends it
}

void ListView::insertCustomItem(Widget* item, long index) {
    if (!item) return;
    Ref<Widget> keep(item);
    // A new child is first appended by onInnerChildAdded() and then moved to its index below;
    // holding back the layout avoids placing the items twice.
    suppressLayout_ = true;
    if (item->getParent() != getInnerContainer()) getInnerContainer()->addChild(item);
    suppressLayout_ = false;
    pruneItems();
    auto it = std::find(items_.begin(), items_.end(), keep);
    if (it != items_.end()) items_.erase(it);
    long n = long(items_.size());
    // The index counts the list without the item itself: moving A to 1 in A, B, C gives B, A, C.
    // Values out of range go to the nearest end.
    items_.insert(items_.begin() + std::clamp(index, 0L, n), keep);
    doLayout();
}

void ListView::removeItem(long index) {
    Widget* item = getItem(index);
    if (!item) return;
    getInnerContainer()->removeChild(item, true);
}

// For an empty list the index is -1, which getItem() answers with null, so nothing happens.
void ListView::removeLastItem() { removeItem(long(getItems().size()) - 1); }

void ListView::removeAllItems() {
    // Works on a copy because each removal erases from items_ through onInnerChildRemoved(), which
    // would upset a loop over the live vector.
    std::vector<Ref<Widget>> all = getItems();
    suppressLayout_ = true;
    for (auto& item : all) getInnerContainer()->removeChild(item, true);
    suppressLayout_ = false;
    doLayout();
}

void ListView::pruneItems() const {
    // An item may have left through a route that told nobody (a direct
    // removeAllChildrenWithCleanup on the inner container).
    const Node* in = getInnerContainer();
    items_.erase(std::remove_if(items_.begin(), items_.end(),
                                [in](const Ref<Widget>& w) { return w->getParent() != in; }),
                 items_.end());
}

// Returns the live vector, so a caller that adds or removes items while looping must copy it
// first.
const std::vector<Ref<Widget>>& ListView::getItems() const {
    pruneItems();
    return items_;
}

Widget* ListView::getItem(long index) const {
    pruneItems();
    if (index < 0 || index >= long(items_.size())) return nullptr;
    return items_[size_t(index)].get();
}

long ListView::getIndex(const Widget* item) const {
    pruneItems();
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == item) return long(i);
    return -1;
}

void ListView::onInnerChildAdded(Node* child) {
    auto* w = dynamic_cast<Widget*>(child);
    if (!w) {
        logLine(LogLevel::Warn, "tenrooms",
                "list '%s': child '%s' is not a widget; kept but not laid out as an item",
                printable(name_).c_str(), printable(child->getName()).c_str());
        return;
    }
    if (std::find(items_.begin(), items_.end(), Ref<Widget>(w)) == items_.end())
        items_.push_back(w);
    if (!suppressLayout_) doLayout();
}

void ListView::onInnerChildRemoved(Node* child) {
    // Children that are not widgets were not entered in items_, so their removal ends here without
    // a new layout.
    auto it = std::find_if(items_.begin(), items_.end(),
                           [child](const Ref<Widget>& w) { return w.get() == child; });
    if (it == items_.end()) return;
    items_.erase(it);
    if (!suppressLayout_) doLayout();
}

void ListView::setItemsMargin(float margin) {
    margin_ = margin;
    doLayout();
}

void ListView::setGravity(Gravity g) {
    gravity_ = g;
    doLayout();
}

void ListView::setDirection(Direction d) {
    if (d == Direction::BOTH) {
        logLine(LogLevel::Warn, "tenrooms", "list '%s': a list scrolls one way; using vertical",
                printable(name_).c_str());
        d = Direction::VERTICAL;
    }
    ScrollView::setDirection(d);
    doLayout();
}

void ListView::setContentSize(const Size& size) {
    ScrollView::setContentSize(size);
    doLayout();
}

// Works in two passes: the first adds up the lengths to size the container, the second walks a
// cursor along it and places each item by its anchor.
void ListView::doLayout() {
    if (!getInnerContainer()) return;
    pruneItems();
    bool vertical = getDirection() != Direction::HORIZONTAL;
    float total = 0;
    for (auto& item : items_) {
        const Size& cs = item->getContentSize();
        total += vertical ? cs.height : cs.width;
    }
    // Margins lie only between items: three items of 50 with margin 10 need 170. A negative margin
    // makes them overlap, and the total is kept from going below zero.
    if (items_.size() > 1) total += margin_ * float(items_.size() - 1);
    total = std::max(0.0f, total);
    const Size& view = contentSize_;
    setInnerContainerSize(vertical ? Size(view.width, total) : Size(total, view.height));
    // Read back, so that items are placed by the size the container really has and not by the one
    // requested.
    Size in = getInnerContainerSize();

    placed_.clear();
    // The y axis points up, so a column starts at the container's height and works down.
    float cursor = vertical ? in.height : 0;
    for (auto& item : items_) {
        const Size& cs = item->getContentSize();
        Vec2 ap = item->getAnchorPoint();
        Vec2 pos;
        if (vertical) {
            // In a container 170 high, items 50 high with anchor 0.5 and margin 10 get y = 145,
            // then 85 and 25.
            pos.y = cursor - (1 - ap.y) * cs.height;
            cursor -= cs.height + margin_;
            // A gravity meant for the other direction matches neither test and falls to the left
            // here, or to the top in a row.
            if (gravity_ == Gravity::RIGHT)
                pos.x = in.width - (1 - ap.x) * cs.width;
            else if (gravity_ == Gravity::CENTER_HORIZONTAL)
                pos.x = (in.width - cs.width) / 2 + ap.x * cs.width;
            else
                pos.x = ap.x * cs.width;
        } else {
            pos.x = cursor + ap.x * cs.width;
            cursor += cs.width + margin_;
            if (gravity_ == Gravity::BOTTOM)
                pos.y = ap.y * cs.height;
            else if (gravity_ == Gravity::CENTER_VERTICAL)
                pos.y = (in.height - cs.height) / 2 + ap.y * cs.height;
            else
                pos.y = in.height - (1 - ap.y) * cs.height;
        }
        item->setPosition(pos);
        // Remembers what the position was computed from, for layoutIsStale() to compare.
        placed_.push_back({item.get(), cs, ap});
    }
}

// Compares the items, their order, sizes and anchors with the last layout. Positions are not
// compared, so an item moved by hand stays there until something else triggers a layout.
bool ListView::layoutIsStale() const {
    pruneItems();
    if (placed_.size() != items_.size()) return true;
    for (size_t i = 0; i < items_.size(); ++i) {
        const Placed& p = placed_[i];
        const Widget* w = items_[i].get();
        if (p.item != w || !(p.size == w->getContentSize()) || !(p.anchor == w->getAnchorPoint()))
            return true;
    }
    return false;
}

void ListView::visit(RenderQueue& queue, const AffineTransform& parentToWorld,
                     uint8_t parentOpacity) {
    // Checked before drawing, so an item that grew since the last frame is not drawn over its
    // neighbours at the old positions.
    if (layoutIsStale()) doLayout();
    ScrollView::visit(queue, parentToWorld, parentOpacity);
}

long ListView::itemIndexFor(Widget* sender, Touch* touch) const {
    if (sender && sender != this) {
        // The sender may sit deep inside an item, such as a button in a row, so climb to the
        // ancestor that is a direct child of the inner container.
        for (Node* n = sender; n; n = n->getParent())
            if (n->getParent() == getInnerContainer()) return getIndex(dynamic_cast<Widget*>(n));
        return -1;
    }
    // The list's own touch: the item under the finger, front-most first.
    Vec2 world = touch->getLocation();
    pruneItems();
    for (size_t i = items_.size(); i-- > 0;) {
        Widget* item = items_[i].get();
        if (!item->isVisible()) continue;
        const Size& cs = item->getContentSize();
        if (Rect(0, 0, cs.width, cs.height).containsPoint(item->convertToNodeSpace(world)))
            return long(i);
    }
    return -1;
}

bool ListView::interceptTouchEvent(TouchEventType type, Widget* sender, Touch* touch) {
    if (!acceptsTouches()) {
        // A list that stops taking touches in mid-press forgets the press, so its release cannot
        // count as a selection later.
        if (touch == selectionTouch_) {
            selectionTouch_.reset();
            selectionItem_.reset();
        }
        return ScrollView::interceptTouchEvent(type, sender, touch);
    }
    // Keeps the list alive to the end of the call, since a callback may remove it from its parent.
    Ref<ListView> self(this);
    if (type == TouchEventType::ENDED || type == TouchEventType::CANCELED) {
        Ref<Widget> item;
        if (selectionTouch_ && selectionTouch_ == touch) {
            // Released on the item it began on, still pressed, without scrolling.
            bool released = type == TouchEventType::ENDED && !scrolledThisTouch() &&
                            (sender == this || sender->isHighlighted());
            long now = itemIndexFor(sender, touch);
            // Compares widgets and not indices, so the selection survives if other items were
            // inserted or removed during the press.
            if (released && now >= 0 && getItem(now) == selectionItem_.get()) item = selectionItem_;
            selectionTouch_.reset();
            selectionItem_.reset();
        }
        ScrollView::interceptTouchEvent(type, sender, touch);
        if (item) {
            // The index is looked up afresh, as the order may have changed since the press began.
            // The callback comes last, when the press has been forgotten and the base class is
            // done.
            curSelected_ = getIndex(item);
            fireList(EventType::ON_SELECTED_ITEM_END);
        }
        return true;
    }
    ScrollView::interceptTouchEvent(type, sender, touch);
    // A press counts only if the base class has taken up this touch, which is why it is called
    // first.
    if (type == TouchEventType::BEGAN && isTrackingTouch(touch)) {
        long index = itemIndexFor(sender, touch);
        selectionTouch_.reset();
        selectionItem_.reset();
        if (index >= 0) {
            selectionTouch_ = touch;
            selectionItem_ = getItem(index);
            curSelected_ = index;
            fireList(EventType::ON_SELECTED_ITEM_START);
        }
    }
    return true;
}

void ListView::fireList(EventType type) {
    // Calls a copy, so a handler may replace or clear listCallback_ without destroying the
    // function that is running.
    if (auto cb = listCallback_) cb(this, type);
}

}  // namespace engine::ui
