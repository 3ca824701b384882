// SceneLoader: reads our ".csb" scene files (XML, see docs/scene-format.md)
// into a node tree and a timeline.
//
// The file is parsed with tinyxml2 (entities processed, whitespace kept, so
// label text arrives as written). Atlases declared at the scene root, or on a
// node, go to the sprite-frame cache before the nodes that use them are made.
// Every problem with the data is a log line naming the file and line; the
// loader then takes the safe path (default value, plain Node, or null for a
// file it cannot read at all).
// Depends on: base, io (FileUtils), render (TextureCache), scene (Sprite, SpriteFrameCache).

#include "engine/assets/SceneLoader.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "engine/assets/XmlProblem.h"
#include "engine/base/Log.h"
#include "engine/io/FileUtils.h"
#include "engine/io/XmlLimits.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrameCache.h"

namespace engine {

// ---------------------------------------------------------------------------
// Value parsers

namespace {

// Returns a view into the caller's text, so it lives only as long as that text. The casts matter
// because isspace is undefined for negative char values.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Only `a` is lowered, so `b` must already be lower case, as the literals in parseSceneBool are.
bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
}

}  // namespace

// Accepts the text only if the whole of it, apart from surrounding space, is one finite number:
// "1.5px", "nan" and "" fail. `out` is written only on success, as in the other value parsers
// here, so callers can preset a default.
bool parseSceneFloat(std::string_view text, float& out) {
    std::string_view s = trim(text);
    // from_chars does not take a leading plus sign, so it is removed first.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    float v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// "3.0" is refused because parsing stops at the dot, and a value too large for int comes back as
// an error in `ec`.
bool parseSceneInt(std::string_view text, int& out) {
    std::string_view s = trim(text);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    int v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return false;
    out = v;
    return true;
}

// The return value says whether the text was understood; the boolean itself goes to `out`.
bool parseSceneBool(std::string_view text, bool& out) {
    std::string_view s = trim(text);
    if (s == "1" || equalsNoCase(s, "true")) {
        out = true;
        return true;
    }
    if (s == "0" || equalsNoCase(s, "false")) {
        out = false;
        return true;
    }
    return false;
}

// Needs exactly # and six hex digits once trimmed: "#ff8000" gives 255, 128, 0. Short forms such
// as "#fff" are refused.
bool parseSceneColor(std::string_view text, Color3B& out) {
    std::string_view s = trim(text);
    if (s.size() != 7 || s[0] != '#') return false;
    uint8_t c[3];
    for (int i = 0; i < 3; ++i) {
        const size_t at = 1 + 2 * size_t(i);
        int hi = hexDigit(s[at]), lo = hexDigit(s[at + 1]);
        if (hi < 0 || lo < 0) return false;
        c[i] = uint8_t(hi * 16 + lo);
    }
    out = Color3B{c[0], c[1], c[2]};
    return true;
}

// Wants exactly `count` numbers, and `out` must have room for them. They are gathered in a vector
// first, so a bad list leaves `out` as it was. "1,2," fails because the part after the last comma
// is empty.
bool parseSceneFloats(std::string_view text, float* out, int count) {
    if (count <= 0) return false;
    std::vector<float> vals;
    size_t start = 0;
    while (true) {
        size_t comma = text.find(',', start);
        std::string_view part =
            text.substr(start, comma == std::string_view::npos ? comma : comma - start);
        float v = 0;
        if (!parseSceneFloat(part, v)) return false;
        vals.push_back(v);
        // Gives up at the first number too many, so a long list is not read to its end.
        if (int(vals.size()) > count) return false;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (int(vals.size()) != count) return false;
    std::copy(vals.begin(), vals.end(), out);
    return true;
}

// ---------------------------------------------------------------------------
// Attribute readers

namespace {

using scene_attr::warnAt;

// `v` is the value of `e`'s attribute `name`, or null when it has none.
template <class T, class Parse>
bool readValue(const char* v, const tinyxml2::XMLElement& e, const char* name, T& out,
               const SceneLoadContext& ctx, const char* what, Parse parse) {
    // A missing attribute is normal and returns false without a log line; only text that fails to
    // parse is reported. In both cases `out` keeps the value the caller put there.
    if (!v) return false;
    T tmp = out;
    if (!parse(v, tmp)) {
        warnAt(ctx, e, "%s=\"%s\" is not %s; ignored", name, printable(v).c_str(), what);
        return false;
    }
    out = tmp;
    return true;
}

template <class T, class Parse>
bool readAttr(const tinyxml2::XMLElement& e, const char* name, T& out, const SceneLoadContext& ctx,
              const char* what, Parse parse) {
    return readValue(e.Attribute(name), e, name, out, ctx, what, parse);
}

// These give the scene parsers the signature readValue expects, turning the attribute's C string
// into a view.
bool parseFloatValue(const char* v, float& o) { return parseSceneFloat(v, o); }
bool parseIntValue(const char* v, int& o) { return parseSceneInt(v, o); }
bool parseBoolValue(const char* v, bool& o) { return parseSceneBool(v, o); }
bool parseColorValue(const char* v, Color3B& o) { return parseSceneColor(v, o); }

}  // namespace

namespace scene_attr {

// Takes a printf format, so text from the file must be passed as an argument and not as `fmt`. A
// message longer than 511 characters is cut off by vsnprintf.
void warnAt(const SceneLoadContext& ctx, const tinyxml2::XMLElement& e, const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    logLine(LogLevel::Warn, "tenrooms", "scene file '%s' line %d: %s", printable(ctx.file).c_str(),
            e.GetLineNum(), buf);
}

bool readFloat(const tinyxml2::XMLElement& e, const char* name, float& out,
               const SceneLoadContext& ctx) {
    return readAttr(e, name, out, ctx, "a number", parseFloatValue);
}

bool readInt(const tinyxml2::XMLElement& e, const char* name, int& out,
             const SceneLoadContext& ctx) {
    return readAttr(e, name, out, ctx, "a whole number", parseIntValue);
}

bool readBool(const tinyxml2::XMLElement& e, const char* name, bool& out,
              const SceneLoadContext& ctx) {
    return readAttr(e, name, out, ctx, "true or false", parseBoolValue);
}

bool readColor(const tinyxml2::XMLElement& e, const char* name, Color3B& out,
               const SceneLoadContext& ctx) {
    return readAttr(e, name, out, ctx, "a colour like #rrggbb", parseColorValue);
}

bool readRect(const tinyxml2::XMLElement& e, const char* name, Rect& out,
              const SceneLoadContext& ctx) {
    return readAttr(e, name, out, ctx, "a rectangle \"x,y,w,h\" with w, h >= 0",
                    [](const char* v, Rect& o) {
                        float f[4];
                        // Zero width or height is allowed; a negative one makes the whole
                        // attribute invalid, so it is logged and `out` stays unchanged.
                        if (!parseSceneFloats(v, f, 4) || f[2] < 0 || f[3] < 0) return false;
                        o = Rect(f[0], f[1], f[2], f[3]);
                        return true;
                    });
}

// The fallback is for a missing attribute only; one that is present but empty returns an empty
// string.
std::string readString(const tinyxml2::XMLElement& e, const char* name,
                       const std::string& fallback) {
    const char* v = e.Attribute(name);
    return v ? std::string(v) : fallback;
}

}  // namespace scene_attr

// ---------------------------------------------------------------------------
// Readers

namespace {

// A frame name takes precedence over an image, and a node with neither still becomes an empty
// sprite. The frame is looked up by name, so the atlas holding it has to be loaded first, which
// TreeBuilder sees to.
Ref<Node> readSprite(const tinyxml2::XMLElement& e, const SceneLoadContext& ctx) {
    std::string image = scene_attr::readString(e, "image");
    std::string frame = scene_attr::readString(e, "frame");
    Rect rect;
    // Read before choosing the source, so a malformed rect is reported even on a sprite that would
    // not use it.
    bool hasRect = scene_attr::readRect(e, "rect", rect, ctx);
    Ref<Sprite> s;
    if (!frame.empty()) {
        if (!image.empty()) warnAt(ctx, e, "sprite has both frame and image; using the frame");
        if (hasRect) warnAt(ctx, e, "rect applies to image sprites only; ignored");
        s = Sprite::createWithSpriteFrameName(frame);
    } else if (!image.empty()) {
        Texture* tex = TextureCache::getInstance()->addImage(image);
        if (tex && hasRect) {
            Rect whole(0, 0, float(tex->getPixelsWide()), float(tex->getPixelsHigh()));
            // The marker is exempt because the rect was written for the real image, whose size is
            // not known here.
            if (!tex->isMissingMarker() &&
                (rect.getMinX() < 0 || rect.getMinY() < 0 || rect.getMaxX() > whole.getMaxX() ||
                 rect.getMaxY() > whole.getMaxY())) {
                warnAt(ctx, e, "rect goes outside '%s' (%dx%d); clipped to the image",
                       image.c_str(), tex->getPixelsWide(), tex->getPixelsHigh());
                // For a 100x50 image, the rect 90,0,20,20 reaches x=110 and is cut to 90,0,10,20.
                rect = rect.intersection(whole);
            }
            s = Sprite::createWithTexture(tex, rect);
        } else if (tex) {
            s = Sprite::createWithTexture(tex);
        }
    }
    // Also reached when the texture or the sprite above could not be made, so the node keeps its
    // place in the tree.
    if (!s) s = Sprite::create();
    bool flip = false;
    // The setters run only if the attribute was read, so the `flip` left over from flipX cannot
    // reach flipY.
    if (scene_attr::readBool(e, "flipX", flip, ctx)) s->setFlippedX(flip);
    if (scene_attr::readBool(e, "flipY", flip, ctx)) s->setFlippedY(flip);
    return s;
}

// Built on first use, so registerReader works even during static initialisation elsewhere.
// std::less<> lets build() look up a string_view without making a string. The reference returned
// is the one table that loading and registration share.
std::map<std::string, NodeReader, std::less<>>& readers() {
    static std::map<std::string, NodeReader, std::less<>> r = {
        {"Node",
         [](const tinyxml2::XMLElement&, const SceneLoadContext&) { return Node::create(); }},
        {"Sprite", readSprite},
    };
    return r;
}

// ---------------------------------------------------------------------------
// Documents

bool parseDocument(const std::string& xml, const std::string& name, tinyxml2::XMLDocument& doc,
                   const tinyxml2::XMLElement*& scene) {
    // The limits are applied to the raw text, before the parser builds anything from it. On
    // success `scene` points into `doc`, so the caller must keep `doc` alive while using it; on
    // false it may be null or the wrong element.
    std::string refused;
    if (!withinXmlLimits(xml, XmlKind::SceneFile, &refused)) {
        logLine(LogLevel::Error, "tenrooms", "scene file '%s' is refused: %s",
                printable(name).c_str(), refused.c_str());
        return false;
    }
    if (doc.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS) {
        // The parser names the outer element whose close tag it met; name the open one.
        std::string open = doc.ErrorID() == tinyxml2::XML_ERROR_MISMATCHED_ELEMENT
                               ? printable(describeUnclosedElement(xml))
                               : "";
        // With no description of an open element, whether from another kind of error or an empty
        // answer, the message falls back to the parser's own line number.
        if (!open.empty())
            logLine(LogLevel::Error, "tenrooms", "scene file '%s' %s: not valid XML (%s)",
                    printable(name).c_str(), open.c_str(), printable(doc.ErrorStr()).c_str());
        else
            logLine(LogLevel::Error, "tenrooms", "scene file '%s' line %d: not valid XML (%s)",
                    printable(name).c_str(), doc.ErrorLineNum(), printable(doc.ErrorStr()).c_str());
        return false;
    }
    scene = doc.RootElement();
    if (!scene || std::string_view(scene->Name()) != "scene") {
        logLine(LogLevel::Error, "tenrooms",
                "scene file '%s': the root element is <%s>, not <scene>", printable(name).c_str(),
                printable(scene ? scene->Name() : "").c_str());
        return false;
    }
    SceneLoadContext ctx{name};
    int version = 1;
    // A newer version is only a warning. A missing or unreadable version leaves the 1 set above
    // and counts as current.
    if (scene_attr::readInt(*scene, "version", version, ctx) && version > 1)
        warnAt(ctx, *scene,
               "written for format version %d (this build reads 1); reading what it can", version);
    return true;
}

// Logs its own failures, so callers just return their empty result when there is no text.
std::optional<std::string> readSceneFile(const std::string& file) {
    if (file.empty()) {
        logLine(LogLevel::Error, "tenrooms", "scene file name is empty");
        return std::nullopt;
    }
    std::optional<std::string> text = FileUtils::getInstance()->getContents(file);
    if (!text)
        logLine(LogLevel::Error, "tenrooms",
                "scene file '%s' cannot be read (not found in the assets)",
                printable(FileUtils::getInstance()->pathForLog(file)).c_str());
    return text;
}

// Builds the node tree of one scene file. A builder serves a single load: it carries the file name
// for log lines and remembers which atlases that file has already asked for.
class TreeBuilder {
public:
    explicit TreeBuilder(const std::string& file) { ctx_.file = file; }

    void loadAtlas(const tinyxml2::XMLElement& e, const char* plist) {
        if (!plist || !*plist) {
            warnAt(ctx_, e, "atlas has no file; ignored");
            return;
        }
        // Recorded before loading, so an atlas that fails is neither tried nor reported again when
        // further nodes name it.
        if (!loaded_.insert(plist).second) return;  // once per scene file
        if (!SpriteFrameCache::getInstance()->addSpriteFramesWithFile(plist))
            warnAt(ctx_, e, "atlas '%s' could not be loaded; its frames will show the marker",
                   plist);
    }

    // The order matters: the atlas is loaded before the reader, which may need its frames; the
    // common attributes follow, so they override what the reader set; children come last. Calls
    // itself once per child, so stack use grows with the nesting of the file. The result is not
    // null, since a failed reader is replaced by a plain Node.
    Ref<Node> build(const tinyxml2::XMLElement& e) {
        const char* typeAttr = e.Attribute("type");
        const char* type = typeAttr ? typeAttr : "Node";
        if (const char* atlas = e.Attribute("atlas")) loadAtlas(e, atlas);

        Ref<Node> node;
        auto& map = readers();
        auto it = map.find(std::string_view(type));
        if (it == map.end()) {
            warnAt(ctx_, e, "unknown node type '%s' (node '%s'); made a plain Node", type,
                   scene_attr::readString(e, "name").c_str());
        } else {
            // Without the copy, a reader that replaced or erased its own entry would destroy the
            // function while it was running.
            NodeReader reader = it->second;  // a reader may register readers itself
            node = reader(e, ctx_);
            if (!node)
                warnAt(ctx_, e, "the %s reader made nothing (node '%s'); made a plain Node", type,
                       scene_attr::readString(e, "name").c_str());
        }
        // Covers both an unknown type and a reader that returned null. The children are still
        // built below it.
        if (!node) node = Node::create();
        applyCommon(*node, e);

        for (auto* c = e.FirstChildElement("node"); c; c = c->NextSiblingElement("node")) {
            Ref<Node> child = build(*c);
            // The child's z order was set by applyCommon inside build(), so it is ready to be
            // passed on here.
            node->addChild(child, child->getLocalZOrder());
        }
        return node;
    }

    const SceneLoadContext& context() const { return ctx_; }

private:
    // The common attributes, picked out in one pass over the element's attributes: a
    // look-up by name per property compares every attribute's name a dozen times over.
    enum Common {
        kName,
        kTag,
        kX,
        kY,
        kAnchorX,
        kAnchorY,
        kWidth,
        kHeight,
        kScaleX,
        kScaleY,
        kRotation,
        kVisible,
        kOpacity,
        kColor,
        kZ,
        kCommonCount
    };
    // Indexed by Common, so both lists must keep the same order; a new attribute goes into each at
    // the same place.
    static constexpr const char* kCommonNames[kCommonCount] = {
        "name",   "tag",    "x",        "y",       "anchorX", "anchorY", "width", "height",
        "scaleX", "scaleY", "rotation", "visible", "opacity", "color",   "z"};

    static int commonIndex(const char* n) {
        // Comparing the first letters spares most of the strcmp calls.
        for (int k = 0; k < kCommonCount; ++k)
            if (kCommonNames[k][0] == n[0] && std::strcmp(n, kCommonNames[k]) == 0) return k;
        return -1;
    }

    void applyCommon(Node& n, const tinyxml2::XMLElement& e) {
        // One slot per common attribute, null when the element lacks it. A setter is called only
        // for a value that parsed, so otherwise the node keeps what its reader or its constructor
        // gave it.
        const char* v[kCommonCount] = {};
        for (const tinyxml2::XMLAttribute* a = e.FirstAttribute(); a; a = a->Next())
            if (int i = commonIndex(a->Name()); i >= 0 && !v[i]) v[i] = a->Value();
        auto num = [&](int k, float& out) {
            return readValue(v[k], e, kCommonNames[k], out, ctx_, "a number", parseFloatValue);
        };
        auto whole = [&](int k, int& out) {
            return readValue(v[k], e, kCommonNames[k], out, ctx_, "a whole number", parseIntValue);
        };
        if (v[kName]) n.setName(v[kName]);
        int i = 0;
        float f = 0;
        bool b = false;
        if (whole(kTag, i)) n.setTag(i);
        if (num(kX, f)) n.setPositionX(f);
        if (num(kY, f)) n.setPositionY(f);
        // Starts from the node's present anchor because both axes are set together: anchorX alone
        // must not reset anchorY.
        Vec2 anchor = n.getAnchorPoint();
        bool ax = num(kAnchorX, anchor.x);
        bool ay = num(kAnchorY, anchor.y);
        if (ax || ay) n.setAnchorPoint(anchor);
        Size size = n.getContentSize();
        bool w = num(kWidth, size.width);
        bool h = num(kHeight, size.height);
        // One negative side drops the other too: width="-5" height="20" leaves the node's size
        // unchanged.
        if (size.width < 0 || size.height < 0) {
            warnAt(ctx_, e, "negative width or height; ignored");
        } else if (w || h) {
            n.setContentSize(size);
        }
        if (num(kScaleX, f)) n.setScaleX(f);
        if (num(kScaleY, f)) n.setScaleY(f);
        if (num(kRotation, f)) n.setRotation(f);
        if (readValue(v[kVisible], e, "visible", b, ctx_, "true or false", parseBoolValue))
            n.setVisible(b);
        // Read as an int so the range can be checked before narrowing; 300 cast straight to
        // uint8_t would silently become 44.
        if (whole(kOpacity, i)) {
            if (i < 0 || i > 255)
                warnAt(ctx_, e, "opacity=\"%d\" is outside 0-255; ignored", i);
            else
                n.setOpacity(uint8_t(i));
        }
        Color3B color;
        if (readValue(v[kColor], e, "color", color, ctx_, "a colour like #rrggbb", parseColorValue))
            n.setColor(color);
        if (whole(kZ, i)) n.setLocalZOrder(i);
    }

    SceneLoadContext ctx_;
    std::set<std::string> loaded_;
};

// The images of the file's sprites and atlases, decoded together up front on
// several threads (a room's first entry is mostly decoding) instead of one by one
// as its nodes are built. Sprites under a hidden node are left out: their
// images are decoded when first drawn.
void preloadImages(const tinyxml2::XMLElement& scene) {
    // Atlas images go in first, then sprite images. Names are not checked for duplicates here.
    std::vector<std::string> names;
    if (auto* atlases = scene.FirstChildElement("atlases"))
        for (auto* a = atlases->FirstChildElement("atlas"); a; a = a->NextSiblingElement("atlas"))
            if (const char* plist = a->Attribute("file"); plist && *plist)
                names.push_back(SpriteFrameCache::getInstance()->prepareAtlas(plist));
    // Each element's attributes are read once, last element first: a large file does not
    // fit the caches, and this way its start, which the nodes are built from next, is
    // still in them when this ends.
    const tinyxml2::XMLElement* root = scene.FirstChildElement("node");
    // Takes the place of recursion. Each step down pushes the parent, and each climb pops it.
    std::vector<const tinyxml2::XMLElement*> above;  // the open elements over `e`
    // Marks where the sprite names begin, so that the reversal at the end leaves the atlas names
    // in place.
    const size_t atlasNames = names.size();
    // Visits a node, then its children from last to first. For a root R with children A and B,
    // where B holds C, the visits run R, B, C, A, and the reversal turns them into A, C, B, R.
    for (const tinyxml2::XMLElement* e = root; e;) {
        const char* type = nullptr;
        const char* image = nullptr;
        const char* visible = nullptr;
        bool frame = false;
        for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
            std::string_view n = a->Name();
            if (n == "type" && !type)
                type = a->Value();
            else if (n == "image" && !image)
                image = a->Value();
            else if (n == "frame")
                frame = true;
            else if (n == "visible" && !visible)
                visible = a->Value();
        }
        // The root is read even when hidden; below it a hidden node's subtree waits.
        const tinyxml2::XMLElement* child = nullptr;
        // Only the exact text "false" holds a subtree back. Another spelling, such as "0", merely
        // has its images decoded early, as what the node shows is decided later by applyCommon.
        if (e == root || !visible || std::string_view(visible) != "false") {
            // Only where the built-in sprite reader would load it as a file.
            if (type && std::string_view(type) == "Sprite" && image && *image && !frame)
                names.emplace_back(image);
            child = e->LastChildElement("node");
        }
        if (child) {
            above.push_back(e);
            e = child;
            continue;
        }
        // The previous sibling, or that of the nearest open element that has one.
        while (e != root) {
            if (auto* prev = e->PreviousSiblingElement("node")) {
                e = prev;
                break;
            }
            // The parent was handled on the way down, so after climbing only its previous sibling
            // is of interest. The stack cannot be empty here, because every element below the root
            // was reached through a push.
            e = above.back();
            above.pop_back();
        }
        if (e == root) break;
    }
    // Children before parents, in file order.
    std::reverse(names.begin() + atlasNames, names.end());
    // readSprite later asks this same cache for the images by the same names.
    TextureCache::getInstance()->preload(names);
}

// Preloading comes first, then the scene's atlases, then the nodes that use their frames. Returns
// null only if there is no root node, and by then the atlases have already been loaded.
Ref<Node> nodeFromDocument(const tinyxml2::XMLElement& scene, const std::string& name) {
    TreeBuilder builder(name);
    preloadImages(scene);
    if (auto* atlases = scene.FirstChildElement("atlases"))
        for (auto* a = atlases->FirstChildElement("atlas"); a; a = a->NextSiblingElement("atlas"))
            builder.loadAtlas(*a, a->Attribute("file"));
    // Only atlases declared under the scene root were prepared. Those named on a node are loaded
    // during build(), after this point.
    SpriteFrameCache::getInstance()->forgetPrepared();
    const tinyxml2::XMLElement* root = scene.FirstChildElement("node");
    if (!root) {
        logLine(LogLevel::Error, "tenrooms", "scene file '%s' has no <node> below <scene>",
                printable(name).c_str());
        return nullptr;
    }
    // Warns once, at the second root, however many more follow.
    if (root->NextSiblingElement("node"))
        warnAt(builder.context(), *root->NextSiblingElement("node"),
               "a scene has one root <node>; the others are ignored");
    return builder.build(*root);
}

// Does not return null for a scene without a <timeline>: the caller gets a timeline with a source
// name and no tracks.
Ref<ActionTimeline> timelineFromDocument(const tinyxml2::XMLElement& scene,
                                         const std::string& name) {
    Ref<ActionTimeline> tl = ActionTimeline::create();
    tl->setSourceName(name);
    const tinyxml2::XMLElement* t = scene.FirstChildElement("timeline");
    if (!t) return tl;
    SceneLoadContext ctx{name};
    // The 60 only initialises the variable. Without a readable fps the timeline keeps its own
    // default rate, because setFrameRate is not called.
    float fps = 60;
    if (scene_attr::readFloat(*t, "fps", fps, ctx)) tl->setFrameRate(fps);

    for (auto* tr = t->FirstChildElement("track"); tr; tr = tr->NextSiblingElement("track")) {
        const char* node = tr->Attribute("node");
        const char* prop = tr->Attribute("property");
        if (!node || !prop) {
            warnAt(ctx, *tr, "track needs both node and property; skipped");
            continue;
        }
        ActionTimeline::Track track;
        track.nodePath = node;
        track.property = prop;
        for (auto* k = tr->FirstChildElement("key"); k; k = k->NextSiblingElement("key")) {
            int frame = 0;
            const char* value = k->Attribute("value");
            // Tested separately because readInt says nothing about a missing attribute, and the
            // key would vanish without a log line.
            if (!k->Attribute("frame")) {
                warnAt(ctx, *k, "key has no frame; skipped");
                continue;
            }
            if (!scene_attr::readInt(*k, "frame", frame, ctx)) continue;  // logged
            if (!value) {
                warnAt(ctx, *k, "key has no value; skipped");
                continue;
            }
            // Keys are kept in file order with their values still as text; nothing here sorts them
            // or checks them against the property.
            track.keys.push_back({frame, value});
        }
        // Added even if all its keys were skipped.
        tl->addTrack(std::move(track));
    }

    tl->prepare();  // report bad tracks while the file is being loaded
    int lastKey = tl->getLastKeyFrame();
    // Frames count from 0, so a last key at frame 30 needs a duration of 31.
    int duration = lastKey + 1;
    int given = 0;
    // A usable duration in the file replaces the computed one. With the last key at 30, "31" is
    // taken silently, "30" is taken with a warning, and "-5" is reported and leaves 31 in place.
    if (scene_attr::readInt(*t, "duration", given, ctx)) {
        if (given < 0) {
            warnAt(ctx, *t, "duration %d is negative; using %d", given, duration);
        } else {
            if (given <= lastKey)
                warnAt(ctx, *t,
                       "duration %d ends before the key at frame %d; play stops early (going to "
                       "the frame still works)",
                       given, lastKey);
            duration = given;
        }
    }
    tl->setDuration(duration);
    return tl;
}

}  // namespace

// ---------------------------------------------------------------------------
// SceneLoader

Ref<Node> SceneLoader::createNodeFromString(const std::string& xml, const std::string& nameForLog) {
    // `true` turns on entity processing. The document owns the elements `scene` points to, so it
    // has to stay in scope until the tree is built.
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    const tinyxml2::XMLElement* scene = nullptr;
    if (!parseDocument(xml, nameForLog, doc, scene)) return nullptr;
    return nodeFromDocument(*scene, nameForLog);
}

Ref<ActionTimeline> SceneLoader::createTimelineFromString(const std::string& xml,
                                                          const std::string& nameForLog) {
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    const tinyxml2::XMLElement* scene = nullptr;
    // Null here means the document was refused; a valid scene without a timeline gives an empty
    // timeline instead.
    if (!parseDocument(xml, nameForLog, doc, scene)) return nullptr;
    return timelineFromDocument(*scene, nameForLog);
}

// Reads and parses the file once for both results, where createNode followed by createTimeline
// would do it twice. The two come together: if no node can be made, the timeline is not attempted
// and both stay empty.
SceneLoader::Loaded SceneLoader::load(const std::string& file) {
    std::optional<std::string> text = readSceneFile(file);
    if (!text) return {};
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    const tinyxml2::XMLElement* scene = nullptr;
    if (!parseDocument(*text, file, doc, scene)) return {};
    Loaded out;
    out.node = nodeFromDocument(*scene, file);
    if (out.node) out.timeline = timelineFromDocument(*scene, file);
    return out;
}

Ref<Node> SceneLoader::createNode(const std::string& file) {
    std::optional<std::string> text = readSceneFile(file);
    if (!text) return nullptr;
    // Log lines name the real file, wherever the asset root is.
    return createNodeFromString(*text, FileUtils::getInstance()->pathForLog(file));
}

// Builds no nodes and loads no atlases or images, so it can be used when only the animation is
// wanted.
Ref<ActionTimeline> SceneLoader::createTimeline(const std::string& file) {
    std::optional<std::string> text = readSceneFile(file);
    if (!text) return nullptr;
    return createTimelineFromString(*text, FileUtils::getInstance()->pathForLog(file));
}

// Replaces an existing reader, the built-in "Node" and "Sprite" included; an empty reader removes
// the entry, and nodes of that type then become plain Nodes with a warning. preloadImages goes by
// the type name alone, so it still decodes the image attribute of "Sprite" nodes after that reader
// has been replaced.
void SceneLoader::registerReader(const std::string& type, NodeReader reader) {
    if (reader)
        readers()[type] = std::move(reader);
    else
        readers().erase(type);
}

bool SceneLoader::hasReader(const std::string& type) { return readers().count(type) != 0; }

}  // namespace engine
