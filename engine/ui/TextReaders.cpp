/*
 * Builds text labels, atlas labels and particle systems from XML scene elements. Each reader
 * collects attributes into local values that start at defaults, creates the node, then applies the
 * optional settings. Bad values are logged with the scene file and line, and reading goes on with
 * a fallback, so one wrong attribute does not stop the scene from loading. registerTextReaders
 * ties the readers to their element names and has to run before a scene that uses them is loaded.
 */
#include "engine/ui/TextReaders.h"

#include <tinyxml2.h>

#include <string_view>

#include "engine/assets/SceneLoader.h"
#include "engine/base/Log.h"
#include "engine/base/Utf8.h"
#include "engine/ui/Label.h"
#include "engine/ui/LabelAtlas.h"
#include "engine/ui/ParticleSystem.h"

namespace engine {
namespace {

constexpr const char* kDefaultFont = "fonts/fanzzyuan.ttf";
constexpr float kDefaultFontSize = 18;

// The message is passed as an argument, not as the format, so a % in an attribute value is printed
// as it is.
void warn(const SceneLoadContext& ctx, const tinyxml2::XMLElement& e, const std::string& what) {
    ENGINE_WARN("scene file '%s' line %d: %s", printable(ctx.file).c_str(), e.GetLineNum(),
                what.c_str());
}

std::string quoted(const char* attr, const char* value) {
    return std::string(attr) + "=\"" + value + "\"";
}

Ref<Node> readText(const tinyxml2::XMLElement& e, const SceneLoadContext& ctx) {
    using namespace scene_attr;
    std::string font = readString(e, "font", kDefaultFont);
    float size = kDefaultFontSize;
    // Written as !(size > 0) so that NaN is rejected along with 0 and negative sizes.
    if (readFloat(e, "fontSize", size, ctx) && !(size > 0)) {
        warn(ctx, e, "fontSize must be above 0; using 18");
        size = kDefaultFontSize;
    }
    Ref<Label> l = Label::createWithTTF(readString(e, "text"), font, size);
    float maxWidth = 0;
    if (readFloat(e, "maxLineWidth", maxWidth, ctx)) {
        if (maxWidth < 0)
            warn(ctx, e, "maxLineWidth must not be negative; ignored");
        else
            l->setMaxLineWidth(maxWidth);
    }
    bool anywhere = false;
    if (readBool(e, "lineBreakWithoutSpace", anywhere, ctx)) l->setLineBreakWithoutSpace(anywhere);

    TextHAlignment h = TextHAlignment::LEFT;
    TextVAlignment v = TextVAlignment::TOP;
    if (const char* a = e.Attribute("hAlign")) {
        // A string_view makes == compare the characters; on the raw pointers it would compare
        // addresses.
        std::string_view s = a;
        if (s == "left")
            h = TextHAlignment::LEFT;
        else if (s == "center")
            h = TextHAlignment::CENTER;
        else if (s == "right")
            h = TextHAlignment::RIGHT;
        else
            warn(ctx, e, quoted("hAlign", a) + " is not left, center or right; using left");
    }
    if (const char* a = e.Attribute("vAlign")) {
        std::string_view s = a;
        if (s == "top")
            v = TextVAlignment::TOP;
        else if (s == "center")
            v = TextVAlignment::CENTER;
        else if (s == "bottom")
            v = TextVAlignment::BOTTOM;
        else
            warn(ctx, e, quoted("vAlign", a) + " is not top, center or bottom; using top");
    }
    l->setAlignment(h, v);
    return l;
}

Ref<Node> readTextAtlas(const tinyxml2::XMLElement& e, const SceneLoadContext& ctx) {
    using namespace scene_attr;
    std::string charMap = readString(e, "charMap");
    if (charMap.empty()) warn(ctx, e, "TextAtlas has no charMap; it shows the missing marker");
    int w = 0, h = 0;
    // The test stops at the first failure, so without a usable itemWidth the height is not read
    // and stays 0. The label is still created after the warning.
    if (!readInt(e, "itemWidth", w, ctx) || !readInt(e, "itemHeight", h, ctx) || w <= 0 || h <= 0)
        warn(ctx, e, "TextAtlas needs itemWidth and itemHeight above 0");
    int start = '0';
    if (const char* a = e.Attribute("startChar")) {
        std::vector<uint32_t> cps = utf8::decode(a);
        // The decoder's result must be one code point: "A" gives 65, while "AB" or an empty value
        // keeps '0'. U+FFFD is the Unicode replacement character that stands for undecodable
        // bytes.
        if (cps.size() == 1 && cps[0] != 0xFFFD)
            start = int(cps[0]);
        else
            warn(ctx, e, quoted("startChar", a) + " is not a single character; using \"0\"");
    }
    int code = 0;
    // Read after startChar, so a valid code wins when both are given.
    if (readInt(e, "startCharCode", code, ctx)) {
        if (code < 0)
            warn(ctx, e, "startCharCode must not be negative; ignored");
        else
            start = code;
    }
    Ref<LabelAtlas> l = LabelAtlas::create(readString(e, "text"), charMap, w, h, start);
    float kerning = 0;
    if (readFloat(e, "kerning", kerning, ctx)) l->setAdditionalKerning(kerning);
    return l;
}

// Settings are layered: the file first, then the inline element over it, then the seed attribute.
Ref<Node> readParticles(const tinyxml2::XMLElement& e, const SceneLoadContext& ctx) {
    using namespace scene_attr;
    ParticleDef def;
    std::string file = readString(e, "file");
    const tinyxml2::XMLElement* inlineDef = e.FirstChildElement("particles");
    std::string source = file;
    if (!file.empty()) {
        // A file that fails to load leaves an empty system, unless inline settings can fill the
        // definition instead.
        if (!loadParticleDef(file, def) && !inlineDef) def.totalParticles = 0;
    } else if (!inlineDef) {
        warn(ctx, e,
             "ParticleSystem has neither a file nor a <particles> element; it shows nothing");
        def.totalParticles = 0;
    }
    if (inlineDef) {
        // Inline settings override the file's; their texture is found next to the scene file.
        size_t slash = ctx.file.find_last_of('/');
        // The slash is kept, so "scenes/menu/a.xml" gives "scenes/menu/"; a name without a slash
        // gives an empty prefix.
        std::string dir = slash == std::string::npos ? "" : ctx.file.substr(0, slash + 1);
        readParticleDef(*inlineDef, ctx.file, dir, def);
        // The particle file stays the source when both are given; the scene file stands in only
        // when no file is named.
        if (source.empty()) source = ctx.file;
    }
    int seed = 0;
    if (readInt(e, "seed", seed, ctx)) {
        if (seed < 0)
            warn(ctx, e, "seed must not be negative; ignored");
        else
            def.seed = uint32_t(seed);
    }
    Ref<ParticleSystem> p = ParticleSystem::createWithDef(def, source);
    bool on = true;
    // Only an explicit false acts here; a missing attribute or true leaves the system as created.
    if (readBool(e, "autoStart", on, ctx) && !on) p->stopSystem();
    if (readBool(e, "autoRemoveOnFinish", on, ctx)) p->setAutoRemoveOnFinish(on);
    return p;
}

}  // namespace

void registerTextReaders() {
    SceneLoader::registerReader("Text", readText);
    SceneLoader::registerReader("TextAtlas", readTextAtlas);
    SceneLoader::registerReader("ParticleSystem", readParticles);
}

}  // namespace engine
