/*
 * Builds buttons, images, layouts, scroll views and lists from XML scene elements. Each reader
 * creates its widget, returns null if that fails, and then applies the attributes that are
 * present, so an absent one mostly leaves the widget's own default. Shared helpers follow the
 * widget family: list and scroll attributes lead on to layout attributes, and those to the ones
 * common to all widgets. Unknown words and out-of-range values are logged and skipped rather than
 * failing the element. registerUiReaders ties the readers to their element names.
 */
#include "engine/ui/UiReaders.h"

#include <strings.h>
#include <tinyxml2.h>

#include <cstdarg>
#include <cstdio>

#include "engine/base/Log.h"
#include "engine/ui/Button.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/ListView.h"

namespace engine::ui {

namespace {

using scene_attr::warnAt;

// Looks an attribute up in a table of words (any case). False when absent;
// an unknown word is logged and leaves `out` as it was.
template <class T, size_t N>
bool readWord(const tinyxml2::XMLElement& e, const char* name,
              const std::pair<const char*, T> (&words)[N], T& out, const SceneLoadContext& ctx) {
    // The return value tells callers whether `out` was set from the file, so they can leave the
    // widget untouched otherwise.
    const char* v = e.Attribute(name);
    if (!v) return false;
    for (auto& w : words)
        if (strcasecmp(v, w.first) == 0) {
            out = w.second;
            return true;
        }
    // Joins the accepted words for the message, such as "file, frame" for resType.
    std::string allowed;
    for (auto& w : words) allowed += (allowed.empty() ? "" : ", ") + std::string(w.first);
    warnAt(ctx, e, "%s=\"%s\" is not one of %s; ignored", name, v, allowed.c_str());
    return false;
}

Widget::TextureResType readResType(const tinyxml2::XMLElement& e, const SceneLoadContext& ctx) {
    static const std::pair<const char*, Widget::TextureResType> kTypes[] = {
        {"file", Widget::TextureResType::LOCAL}, {"frame", Widget::TextureResType::PLIST}};
    Widget::TextureResType t = Widget::TextureResType::LOCAL;
    readWord(e, "resType", kTypes, t, ctx);
    return t;
}

// Attributes every widget type takes.
void readWidget(Widget& w, const tinyxml2::XMLElement& e, const SceneLoadContext& ctx) {
    // One variable serves all four reads; that works because each setter runs only after its own
    // read has succeeded.
    bool b = false;
    if (scene_attr::readBool(e, "touchEnabled", b, ctx)) w.setTouchEnabled(b);
    if (scene_attr::readBool(e, "swallowTouches", b, ctx)) w.setSwallowTouches(b);
    if (scene_attr::readBool(e, "enabled", b, ctx)) w.setEnabled(b);
    if (scene_attr::readBool(e, "bright", b, ctx)) w.setBright(b);
}

void readLayoutAttrs(Layout& l, const tinyxml2::XMLElement& e, const SceneLoadContext& ctx) {
    bool b = false;
    if (scene_attr::readBool(e, "clip", b, ctx)) l.setClippingEnabled(b);
    Color3B c;
    if (scene_attr::readColor(e, "bgColor", c, ctx)) {
        // A colour alone is enough in the scene file: the solid fill is switched on along with it.
        l.setBackGroundColorType(Layout::BackGroundColorType::SOLID);
        l.setBackGroundColor(c);
    }
    int o = 0;
    if (scene_attr::readInt(e, "bgOpacity", o, ctx)) {
        // Checked while still an int, because the cast to uint8_t would wrap: 300 would become 44.
        if (o < 0 || o > 255)
            warnAt(ctx, e, "bgOpacity=\"%d\" is outside 0-255; ignored", o);
        else
            l.setBackGroundColorOpacity(uint8_t(o));
    }
    readWidget(l, e, ctx);
}

// `list` marks a ListView, which gets the same attributes except for the two-way direction and the
// inner size.
void readScrollAttrs(ScrollView& s, const tinyxml2::XMLElement& e, const SceneLoadContext& ctx,
                     bool list) {
    static const std::pair<const char*, ScrollView::Direction> kDirs[] = {
        {"vertical", ScrollView::Direction::VERTICAL},
        {"horizontal", ScrollView::Direction::HORIZONTAL},
        {"both", ScrollView::Direction::BOTH},
        {"none", ScrollView::Direction::NONE}};
    // Starts from the current direction, which stays in force when the attribute is missing or
    // unknown.
    ScrollView::Direction d = s.getDirection();
    if (readWord(e, "direction", kDirs, d, ctx)) {
        if (list && d == ScrollView::Direction::BOTH) {
            warnAt(ctx, e, "a ListView scrolls one way; direction=\"both\" read as vertical");
            // The value is replaced before setDirection, so the list is not switched to two-way
            // scrolling even for a moment.
            d = ScrollView::Direction::VERTICAL;
        }
        s.setDirection(d);
    }
    bool b = false;
    if (scene_attr::readBool(e, "bounce", b, ctx)) s.setBounceEnabled(b);
    if (scene_attr::readBool(e, "inertia", b, ctx)) s.setInertiaScrollEnabled(b);
    if (scene_attr::readBool(e, "scrollBar", b, ctx)) s.setScrollBarEnabled(b);
    if (!list) {
        Size inner;
        bool w = scene_attr::readFloat(e, "innerWidth", inner.width, ctx);
        bool h = scene_attr::readFloat(e, "innerHeight", inner.height, ctx);
        // One negative side discards both. Otherwise one given side is enough, since ScrollView
        // raises any smaller side to the view's: 800 by 100 in a view of 300 by 200 becomes 800 by
        // 200.
        if (inner.width < 0 || inner.height < 0)
            warnAt(ctx, e, "negative innerWidth or innerHeight; ignored");
        else if (w || h)
            s.setInnerContainerSize(inner);
    } else if (e.Attribute("innerWidth") || e.Attribute("innerHeight")) {
        warnAt(ctx, e,
               "a ListView sizes its inner container to its items; "
               "innerWidth/innerHeight ignored");
    }
    readLayoutAttrs(s, e, ctx);
}

// Gives its results through the three references. `scale9` keeps the caller's value when the
// attribute is absent, so callers must set it first.
void readCapInsets(const tinyxml2::XMLElement& e, const SceneLoadContext& ctx, bool& scale9,
                   Rect& insets, bool& hasInsets) {
    scene_attr::readBool(e, "scale9", scale9, ctx);
    hasInsets = scene_attr::readRect(e, "capInsets", insets, ctx);  // rejects w, h < 0
    // Only a warning: hasInsets stays true, and the callers still pass the insets on to the
    // widget.
    if (hasInsets && !scale9) warnAt(ctx, e, "capInsets without scale9=\"true\" have no effect");
}

}  // namespace

Ref<Node> readButton(const tinyxml2::XMLElement& e, const SceneLoadContext& ctx) {
    auto b = Button::create();
    if (!b) return nullptr;
    bool scale9 = false, hasInsets = false;
    Rect insets;
    readCapInsets(e, ctx, scale9, insets, hasInsets);
    b->setScale9Enabled(scale9);
    Widget::TextureResType type = readResType(e, ctx);
    // Called even when no image is named, and a single resType covers all three images. A button
    // cannot mix loose files with atlas frames here.
    b->loadTextures(scene_attr::readString(e, "normal"), scene_attr::readString(e, "pressed"),
                    scene_attr::readString(e, "disabled"), type);
    if (hasInsets) b->setCapInsets(insets);
    bool on = false;
    if (scene_attr::readBool(e, "pressedZoom", on, ctx)) b->setPressedActionEnabled(on);
    float z = 0;
    if (scene_attr::readFloat(e, "zoomScale", z, ctx)) b->setZoomScale(z);
    readWidget(*b, e, ctx);
    return b;
}

Ref<Node> readImageView(const tinyxml2::XMLElement& e, const SceneLoadContext& ctx) {
    auto v = ImageView::create();
    if (!v) return nullptr;
    bool scale9 = false, hasInsets = false;
    Rect insets;
    readCapInsets(e, ctx, scale9, insets, hasInsets);
    v->setScale9Enabled(scale9);
    std::string image = scene_attr::readString(e, "image");
    // Skipped without an image, and then resType is not read either, so a wrong word there goes
    // unreported.
    if (!image.empty()) v->loadTexture(image, readResType(e, ctx));
    if (hasInsets) v->setCapInsets(insets);
    readWidget(*v, e, ctx);
    return v;
}

Ref<Node> readLayout(const tinyxml2::XMLElement& e, const SceneLoadContext& ctx) {
    auto l = Layout::create();
    if (!l) return nullptr;
    readLayoutAttrs(*l, e, ctx);
    return l;
}

Ref<Node> readScrollView(const tinyxml2::XMLElement& e, const SceneLoadContext& ctx) {
    auto s = ScrollView::create();
    if (!s) return nullptr;
    readScrollAttrs(*s, e, ctx, false);
    return s;
}

Ref<Node> readListView(const tinyxml2::XMLElement& e, const SceneLoadContext& ctx) {
    auto l = ListView::create();
    if (!l) return nullptr;
    static const std::pair<const char*, ListView::Gravity> kGravity[] = {
        {"left", ListView::Gravity::LEFT},
        {"right", ListView::Gravity::RIGHT},
        {"centerHorizontal", ListView::Gravity::CENTER_HORIZONTAL},
        {"top", ListView::Gravity::TOP},
        {"bottom", ListView::Gravity::BOTTOM},
        {"centerVertical", ListView::Gravity::CENTER_VERTICAL}};
    // Works on a ListView because it is passed as a ScrollView; direction is therefore set before
    // the margin and gravity below.
    readScrollAttrs(*l, e, ctx, true);
    float m = 0;
    if (scene_attr::readFloat(e, "itemsMargin", m, ctx)) l->setItemsMargin(m);
    // Gravity words are accepted whatever the direction is; no check here pairs "left" with a
    // vertical list or "top" with a horizontal one.
    ListView::Gravity g = l->getGravity();
    if (readWord(e, "gravity", kGravity, g, ctx)) l->setGravity(g);
    return l;
}

// Must run before a scene with these elements is loaded. The names are the XML element names, so
// changing one breaks scene files that use it.
void registerUiReaders() {
    SceneLoader::registerReader("Button", readButton);
    SceneLoader::registerReader("ImageView", readImageView);
    SceneLoader::registerReader("Layout", readLayout);
    SceneLoader::registerReader("ScrollView", readScrollView);
    SceneLoader::registerReader("ListView", readListView);
}

}  // namespace engine::ui
