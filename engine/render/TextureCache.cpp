#include "engine/render/TextureCache.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "engine/base/Log.h"
#include "engine/io/AtlasContainer.h"
#include "engine/io/AtlasKey.h"
#include "engine/io/FileUtils.h"
#include "engine/io/ImageCodec.h"

namespace engine {

namespace texture_settings {
namespace {
AtlasKey g_key = kDefaultAtlasKey;
bool g_pvrPremultiplied = false;
}  // namespace

void setAtlasKey(uint32_t k0, uint32_t k1, uint32_t k2, uint32_t k3) { g_key = {k0, k1, k2, k3}; }
std::array<uint32_t, 4> getAtlasKey() { return g_key; }
void setPvrImagesHavePremultipliedAlpha(bool on) { g_pvrPremultiplied = on; }
bool pvrImagesHavePremultipliedAlpha() { return g_pvrPremultiplied; }
}  // namespace texture_settings

namespace {

bool isAtlasContainerName(const std::string& name) {
    constexpr std::string_view kExt = ".pvr.ccz";
    if (name.size() < kExt.size()) return false;
    return std::equal(kExt.begin(), kExt.end(), name.end() - std::ptrdiff_t(kExt.size()),
                      [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

// How an image file becomes a texture: its PNG bytes (a container's, once opened),
// kept so the pixels can be made again after the renderer took its copy.
struct Encoded {
    std::shared_ptr<const std::string> png;
    bool premultiplied = false;  // the texture's kind; the pixels decode straight

    // Touches no shared state: it runs on worker threads.
    std::optional<Image> decode(std::string& error) const { return decodePng(*png, &error); }
    Texture::PixelSource source() const {
        return [e = *this](std::string& error) -> std::optional<std::vector<uint8_t>> {
            std::optional<Image> img = e.decode(error);
            if (!img) return std::nullopt;
            return std::move(img->rgba);
        };
    }
};

// The PNG in a file's bytes, or nullopt with the reason in `error`.
std::optional<Encoded> encoded(std::string bytes, bool container, std::string& error) {
    Encoded e;
    if (container) {
        AtlasDecodeResult r = tryDecodeAtlasImage(bytes, texture_settings::getAtlasKey());
        if (!r.png) {
            error = r.error;
            return std::nullopt;
        }
        bytes = std::move(*r.png);
    }
    e.png = std::make_shared<const std::string>(std::move(bytes));
    // Containers store straight alpha; the setting says whether the game wants
    // them premultiplied (and blended as such). The texture premultiplies when
    // asked: a renderer that blends them straight never has it done.
    e.premultiplied = container && texture_settings::pvrImagesHavePremultipliedAlpha();
    return e;
}

}  // namespace

// One image on its way into the cache. addImage only checks the PNG (a container
// is opened for it), which is decoded when first drawn: a room's hidden views cost
// nothing until shown, and an atlas decodes alongside the first frame's other
// images. preload decodes everything it is given, together.
struct TextureCache::Pending {
    std::string name;
    std::optional<Encoded> file;
    std::optional<ImageSize> size;
    std::optional<Image> img;
    std::string error;

    Pending(std::string n, std::optional<std::string> bytes) : name(std::move(n)) {
        if (name.empty()) {
            error = "empty name";
        } else if (!bytes) {
            error = "file not found";
        } else {
            file = encoded(std::move(*bytes), isAtlasContainerName(name), error);
            if (file) size = checkPng(*file->png, &error);
        }
    }
    bool canDecode() const { return file && size; }
    void decode() {
        img = file->decode(error);
        if (img) size = ImageSize{img->width, img->height};
    }
};

TextureCache* TextureCache::getInstance() {
    static TextureCache cache;
    return &cache;
}

Texture* TextureCache::addImage(const std::string& name) {
    if (auto it = textures_.find(name); it != textures_.end()) return it->second.get();
    if (missing_.count(name)) return getMissingMarker();
    Pending p(name, name.empty() ? std::nullopt : FileUtils::getInstance()->getContents(name));
    return store(p);
}

void TextureCache::preload(const std::vector<std::string>& names) {
    std::vector<Pending> jobs;
    std::unordered_set<std::string> seen;
    for (const auto& n : names) {
        if (n.empty() || textures_.count(n) || missing_.count(n) || !seen.insert(n).second)
            continue;
        // The file service stays on this thread.
        jobs.emplace_back(n, FileUtils::getInstance()->getContents(n));
    }
    std::vector<Pending*> decode;
    for (auto& j : jobs)
        if (j.canDecode()) decode.push_back(&j);
    // The largest first, so the longest decode is not the last one started.
    std::stable_sort(decode.begin(), decode.end(), [](const Pending* a, const Pending* b) {
        return a->file->png->size() > b->file->png->size();
    });
    if (!decode.empty()) {
        prepareImageDecoding();
        runOnWorkers(decode.size(), [&](size_t i) { decode[i]->decode(); });
    }
    for (auto& j : jobs) store(j);
}

Texture* TextureCache::store(Pending& p) {
    Ref<Texture> tex;
    if (p.file && p.size) {
        std::optional<std::vector<uint8_t>> pixels;
        if (p.img) pixels = std::move(p.img->rgba);
        tex = Texture::createFromSource(p.size->width, p.size->height, p.file->premultiplied,
                                        p.file->source(), std::move(pixels));
        if (!tex) p.error = "cannot create a texture of its size";
    }
    if (!tex) {
        ENGINE_WARN("texture missing: %s (%s)", printable(p.name).c_str(), p.error.c_str());
        missing_.insert(p.name);
        return getMissingMarker();
    }
    tex->setName(p.name);
    encodedBytes_ += p.file->png->size();
    Texture* raw = tex.get();
    textures_.emplace(p.name, std::move(tex));
    return raw;
}

Texture* TextureCache::getTextureForKey(const std::string& name) const {
    auto it = textures_.find(name);
    return it == textures_.end() ? nullptr : it->second.get();
}

bool TextureCache::isMissing(const std::string& name) const { return missing_.count(name) != 0; }

void TextureCache::removeAllTextures() {
    // Forgetting the missing names too lets a fixed asset load on the next try.
    textures_.clear();
    missing_.clear();
    encodedBytes_ = 0;
}

TextureCache::MemoryUse TextureCache::getMemoryUse() const {
    MemoryUse m;
    m.encodedBytes = encodedBytes_;
    for (const auto& [name, tex] : textures_) m.pixelBytes += tex->getPixelBytes();
    return m;
}

Texture* TextureCache::getMissingMarker() {
    if (!marker_) {
        constexpr int kSide = 64, kCell = 8;
        std::vector<uint8_t> px(size_t(kSide) * kSide * 4);
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                const bool magenta = ((x / kCell) + (y / kCell)) % 2 == 0;
                uint8_t* p = &px[(size_t(y) * kSide + size_t(x)) * 4];
                p[0] = magenta ? 255 : 0;
                p[1] = 0;
                p[2] = magenta ? 255 : 0;
                p[3] = 255;
            }
        }
        marker_ = Texture::createWithPixels(kSide, kSide, std::move(px), false);
        marker_->setName("<missing texture>");
        marker_->setMissingMarker(true);
    }
    return marker_.get();
}

}  // namespace engine
