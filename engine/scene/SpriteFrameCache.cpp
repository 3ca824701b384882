/*
 * Turns atlas property lists into named sprite frames and writes such lists back out. addFrames()
 * takes a description from parseAtlasPlist(), loads the image, cuts a frame for each entry that
 * fits inside it and files them by name for getSpriteFrameByName(). prepareAtlas() can do the
 * reading ahead of time; its result waits in prepared_ until addFrames() uses it up. loaded_
 * remembers what each load added, so that a repeated load is skipped while its texture and frames
 * are still in place.
 */
#include "engine/scene/SpriteFrameCache.h"

#include <tinyxml2.h>

#include <charconv>
#include <cstring>

#include "engine/base/Log.h"
#include "engine/io/FileUtils.h"
#include "engine/io/XmlLimits.h"
#include "engine/render/TextureCache.h"

namespace engine {
namespace {

// Key names of the format; the reader and the writer both use these.
constexpr const char* kFrames = "frames";
constexpr const char* kMetadata = "metadata";
constexpr const char* kFormat = "format";
constexpr const char* kImage = "image";
// The order pairs with fields[] in the reader and values[] in the writer; change all three
// together.
constexpr const char* kRectKeys[4] = {"x", "y", "w", "h"};
constexpr int kFormatVersion = 1;

using tinyxml2::XMLElement;

// Accepts null, so a failed lookup can be passed straight in.
bool isNamed(const XMLElement* e, const char* name) {
    return e && std::strcmp(e->Name(), name) == 0;
}

// The value element that follows <key>name</key> in a dict, or null.
const XMLElement* dictValue(const XMLElement* dict, const char* name) {
    // A dict is a flat run of key and value siblings. The first matching key wins, and callers
    // check the value's type, since any element may follow.
    for (const XMLElement* k = dict->FirstChildElement("key"); k;
         k = k->NextSiblingElement("key")) {
        const char* text = k->GetText();
        if (std::strcmp(text ? text : "", name) == 0) return k->NextSiblingElement();
    }
    return nullptr;
}

// Strict integer text: optional '-', digits, nothing else.
std::optional<int> integerValue(const XMLElement* e) {
    if (!isNamed(e, "integer") || !e->GetText()) return std::nullopt;
    const char* s = e->GetText();
    const char* end = s + std::strlen(s);
    int v = 0;
    auto [ptr, ec] = std::from_chars(s, end, v);
    // "12.5" stops at the dot with ptr short of end, and a number too large for int sets ec; both
    // are refused.
    if (ec != std::errc() || ptr != end || ptr == s) return std::nullopt;
    return v;
}

// Works byte by byte in one pass, so an added & is not escaped again and multi-byte UTF-8 goes
// through unchanged.
void appendEscaped(std::string& out, const std::string& s) {
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
}

}  // namespace

// Trouble with the document as a whole gives nullopt, while a bad frame is logged and left out and
// the others are kept. The frame list can therefore come back empty.
std::optional<AtlasDescription> parseAtlasPlist(const std::string& xml,
                                                const std::string& nameForLog) {
    const std::string atlas = printable(nameForLog);
    std::string refused;
    // Checked on the raw text, before the parser builds a tree from it.
    if (!withinXmlLimits(xml, XmlKind::Atlas, &refused)) {
        ENGINE_WARN("atlas %s: refused: %s", atlas.c_str(), refused.c_str());
        return std::nullopt;
    }
    tinyxml2::XMLDocument doc;
    if (doc.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS) {
        ENGINE_WARN("atlas %s: malformed XML: %s (line %d)", atlas.c_str(),
                    printable(doc.ErrorStr()).c_str(), doc.ErrorLineNum());
        return std::nullopt;
    }
    const XMLElement* plist = doc.RootElement();
    const XMLElement* root = isNamed(plist, "plist") ? plist->FirstChildElement() : nullptr;
    if (!isNamed(root, "dict")) {
        ENGINE_WARN("atlas %s: expected <plist><dict>", atlas.c_str());
        return std::nullopt;
    }
    const XMLElement* meta = dictValue(root, kMetadata);
    if (!isNamed(meta, "dict")) {
        ENGINE_WARN("atlas %s: no metadata dict", atlas.c_str());
        return std::nullopt;
    }
    // A missing format entry is accepted; one that is present must be the integer 1.
    if (const XMLElement* fmt = dictValue(meta, kFormat)) {
        std::optional<int> v = integerValue(fmt);
        if (!v || *v != kFormatVersion) {
            ENGINE_WARN("atlas %s: unsupported format %s", atlas.c_str(),
                        printable(fmt->GetText() ? fmt->GetText() : "(empty)").c_str());
            return std::nullopt;
        }
    }
    const XMLElement* image = dictValue(meta, kImage);
    if (!isNamed(image, "string") || !image->GetText() || !*image->GetText()) {
        ENGINE_WARN("atlas %s: metadata names no image", atlas.c_str());
        return std::nullopt;
    }
    const XMLElement* frames = dictValue(root, kFrames);
    if (!isNamed(frames, "dict")) {
        ENGINE_WARN("atlas %s: no frames dict", atlas.c_str());
        return std::nullopt;
    }

    AtlasDescription desc;
    desc.image = image->GetText();
    for (const XMLElement* k = frames->FirstChildElement(); k; k = k->NextSiblingElement()) {
        if (!isNamed(k, "key")) continue;
        const XMLElement* fd = k->NextSiblingElement();
        AtlasFrame f;
        f.name = k->GetText() ? k->GetText() : "";
        if (!isNamed(fd, "dict")) {
            ENGINE_WARN("atlas %s: frame \"%s\" has no dict (line %d), skipped", atlas.c_str(),
                        printable(f.name).c_str(), k->GetLineNum());
            continue;
        }
        int* fields[4] = {&f.x, &f.y, &f.w, &f.h};
        bool ok = !f.name.empty();
        // Stops at the first field that is absent or not an integer, leaving ok false.
        for (int i = 0; i < 4 && ok; ++i) {
            std::optional<int> v = integerValue(dictValue(fd, kRectKeys[i]));
            if (v) *fields[i] = *v;
            ok = v.has_value();
        }
        ok = ok && f.x >= 0 && f.y >= 0 && f.w > 0 && f.h > 0;
        if (!ok) {
            ENGINE_WARN(
                "atlas %s: frame \"%s\" (line %d) needs a name and integer x, y >= 0 "
                "and w, h > 0; skipped",
                atlas.c_str(), printable(f.name).c_str(), k->GetLineNum());
            continue;
        }
        desc.frames.push_back(std::move(f));
    }
    return desc;
}

// Writes frames before metadata; the reader looks both up by name, so the order is free. Values go
// out unchecked: a frame of width 0 is written here but skipped by parseAtlasPlist().
std::string writeAtlasPlist(const std::string& imageFileName,
                            const std::vector<AtlasFrame>& frames) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    out += "    <key>";
    out += kFrames;
    out += "</key>\n    <dict>\n";
    for (const AtlasFrame& f : frames) {
        out += "        <key>";
        appendEscaped(out, f.name);
        out += "</key>\n        <dict>\n";
        const int values[4] = {f.x, f.y, f.w, f.h};
        for (int i = 0; i < 4; ++i) {
            out += "            <key>";
            out += kRectKeys[i];
            out += "</key><integer>" + std::to_string(values[i]) + "</integer>\n";
        }
        out += "        </dict>\n";
    }
    out += "    </dict>\n    <key>";
    out += kMetadata;
    out += "</key>\n    <dict>\n        <key>";
    out += kFormat;
    out += "</key><integer>" + std::to_string(kFormatVersion) + "</integer>\n        <key>";
    out += kImage;
    out += "</key><string>";
    appendEscaped(out, imageFileName);
    out += "</string>\n    </dict>\n</dict>\n</plist>\n";
    return out;
}

SpriteFrameCache* SpriteFrameCache::getInstance() {
    static SpriteFrameCache cache;
    return &cache;
}

bool SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist) {
    return addFrames(plist, nullptr);
}

bool SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist,
                                               const std::string& textureFile) {
    return addFrames(plist, &textureFile);
}

// True only if the texture cache still holds the same texture and every frame recorded is still
// the one filed under its name. If another atlas has since replaced one, the load is done again.
bool SpriteFrameCache::stillLoaded(const std::string& key) const {
    auto it = loaded_.find(key);
    if (it == loaded_.end()) return false;
    const LoadedAtlas& a = it->second;
    if (TextureCache::getInstance()->getTextureForKey(a.imageName) != a.texture.get()) return false;
    for (const auto& [name, frame] : a.frames) {
        auto f = frames_.find(name);
        if (f == frames_.end() || f->second.get() != frame.get()) return false;
    }
    return true;
}

namespace {
// "ui/a.plist" with "a.png" gives "ui/a.png"; without a slash the image name stands alone.
std::string imageNextTo(const std::string& plist, const std::string& image) {
    size_t slash = plist.find_last_of('/');
    return (slash == std::string::npos ? std::string() : plist.substr(0, slash + 1)) + image;
}
}  // namespace

static std::optional<AtlasDescription> readAtlas(const std::string& plist) {
    std::optional<std::string> xml = FileUtils::getInstance()->getContents(plist);
    if (!xml) {
        ENGINE_WARN("atlas %s: file not found", printable(plist).c_str());
        return std::nullopt;
    }
    return parseAtlasPlist(*xml, plist);
}

// Returns the path of the image the atlas needs, or an empty string if it is loaded already or
// cannot be read. A failed read is stored too, so the next addFrames() neither reads the file nor
// logs the problem a second time.
std::string SpriteFrameCache::prepareAtlas(const std::string& plist) {
    // The same key addFrames() builds when no texture file is given.
    if (stillLoaded(plist + '\n')) return "";
    auto& slot = prepared_[plist];
    slot = readAtlas(plist);
    return slot ? imageNextTo(plist, slot->image) : "";
}

bool SpriteFrameCache::addFrames(const std::string& plist, const std::string* textureFile) {
    // The separator keeps the two parts apart, so one plist loaded with different textures has
    // separate records.
    const std::string key = plist + '\n' + (textureFile ? *textureFile : std::string());
    if (stillLoaded(key)) return true;
    // Dropped before the work starts, so a load that fails leaves no record behind. Frames from
    // the earlier load stay in frames_.
    loaded_.erase(key);
    std::optional<AtlasDescription> desc;
    if (auto p = prepared_.find(plist); p != prepared_.end()) {
        desc = std::move(p->second);  // read (and any problem logged) by prepareAtlas
        prepared_.erase(p);
    } else {
        desc = readAtlas(plist);
    }
    if (!desc) return false;

    std::string imageName;
    if (textureFile) {
        imageName = *textureFile;
    } else {
        imageName = imageNextTo(plist, desc->image);
    }
    TextureCache* tc = TextureCache::getInstance();
    Texture* tex = tc->addImage(imageName);
    if (tc->isMissing(imageName)) {
        // The texture cache has logged why; sprites asking for these frames show the marker.
        ENGINE_WARN("atlas %s: image %s cannot be loaded, no frames added",
                    printable(plist).c_str(), printable(imageName).c_str());
        return false;
    }
    const int tw = tex->getPixelsWide(), th = tex->getPixelsHigh();
    LoadedAtlas record;
    record.imageName = imageName;
    record.texture = tex;
    for (const AtlasFrame& f : desc->frames) {
        // Summed in 64 bits, since x 2147483647 plus w 1 would overflow int. Touching the edge is
        // allowed: x 96 and w 32 fit a width of 128.
        if (int64_t(f.x) + f.w > tw || int64_t(f.y) + f.h > th) {
            ENGINE_WARN(
                "atlas %s: frame \"%s\" (%d, %d, %d x %d) lies outside its %d x %d "
                "image, skipped",
                printable(plist).c_str(), printable(f.name).c_str(), f.x, f.y, f.w, f.h, tw, th);
            continue;
        }
        Ref<SpriteFrame> frame =
            SpriteFrame::create(tex, Rect(float(f.x), float(f.y), float(f.w), float(f.h)));
        addSpriteFrame(frame.get(), f.name);
        record.frames.emplace_back(f.name, frame);
    }
    loaded_[key] = std::move(record);
    return true;
}

// A name in use is taken over by the new frame. Clearing its warning lets a later loss be reported
// again.
void SpriteFrameCache::addSpriteFrame(SpriteFrame* frame, const std::string& name) {
    if (!frame) return;
    frame->setName(name);
    frames_[name] = frame;
    warned_.erase(name);
}

// A missing name gives null and is logged once, until the name is added or the cache cleared.
SpriteFrame* SpriteFrameCache::getSpriteFrameByName(const std::string& name) {
    auto it = frames_.find(name);
    if (it != frames_.end()) return it->second.get();
    if (!warned_[name]) {
        warned_[name] = true;
        ENGINE_WARN("sprite frame missing: %s", printable(name).c_str());
    }
    return nullptr;
}

bool SpriteFrameCache::hasSpriteFrame(const std::string& name) const {
    return frames_.count(name) != 0;
}

// prepared_ is left alone, so a description read ahead can still be used.
void SpriteFrameCache::removeSpriteFrames() {
    frames_.clear();
    loaded_.clear();
    warned_.clear();
}

}  // namespace engine
