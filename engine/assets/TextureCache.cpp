/*
 * Loads textures by name and keeps each result, good or bad, so a file is read and decoded once
 * until the cache is cleared. addImage does the whole path on the calling thread: read bytes,
 * unwrap an atlas container if the name says so, decode the PNG, then store. preload splits that
 * path, decoding a batch on several threads but reading files and creating textures on the
 * caller's. Both end in store, which files a name under textures_ or missing_; failed names share
 * one checkerboard marker texture.
 */
#include "engine/assets/TextureCache.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <system_error>
#include <thread>

#include "engine/assets/AtlasContainer.h"
#include "engine/assets/AtlasKey.h"
#include "engine/assets/FileUtils.h"
#include "engine/assets/ImageCodec.h"
#include "engine/base/Log.h"

namespace engine {

namespace texture_settings {
namespace {
// Plain globals without a lock. decodeImage reads the key on preload's worker threads too, so it
// must not be changed while a preload is running.
AtlasKey g_key = kDefaultAtlasKey;
bool g_pvrPremultiplied = false;
}  // namespace

void setAtlasKey(uint32_t k0, uint32_t k1, uint32_t k2, uint32_t k3) { g_key = {k0, k1, k2, k3}; }
std::array<uint32_t, 4> getAtlasKey() { return g_key; }
// Read in store when a texture is created, so a change affects later loads only; textures already
// cached keep the alpha form they were made with.
void setPvrImagesHavePremultipliedAlpha(bool on) { g_pvrPremultiplied = on; }
bool pvrImagesHavePremultipliedAlpha() { return g_pvrPremultiplied; }
}  // namespace texture_settings

namespace {

// Compares the last eight characters without regard to case, so "ui/Menu.PVR.CCZ" matches and
// "menu.pvr" does not. The size test must come first, or the iterator arithmetic would step before
// the start of a short name. The casts to unsigned char are needed because tolower is undefined
// for negative values.
bool isAtlasContainerName(const std::string& name) {
    constexpr std::string_view kExt = ".pvr.ccz";
    if (name.size() < kExt.size()) return false;
    return std::equal(kExt.begin(), kExt.end(), name.end() - std::ptrdiff_t(kExt.size()),
                      [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

// The image in a file's bytes, or nullopt with the reason in `error`. Touches no
// shared state: preload runs it on worker threads.
std::optional<Image> decodeImage(std::optional<std::string> bytes, bool container,
                                 std::string& error) {
    if (!bytes) {
        error = "file not found";
        return std::nullopt;
    }
    // Both branches end with PNG bytes: a container is decoded with the atlas key first, while any
    // other file is taken as PNG whatever its extension.
    std::string png;
    if (container) {
        AtlasDecodeResult r = tryDecodeAtlasImage(*bytes, texture_settings::getAtlasKey());
        if (!r.png) {
            error = r.error;
            return std::nullopt;
        }
        png = std::move(*r.png);
    } else {
        png = std::move(*bytes);
    }
    return decodePng(png, &error);
}

std::optional<Image> loadImage(const std::string& name, bool container, std::string& error) {
    return decodeImage(FileUtils::getInstance()->getContents(name), container, error);
}

}  // namespace

TextureCache* TextureCache::getInstance() {
    static TextureCache cache;
    return &cache;
}

// Does not return null for a bad name: the caller gets the shared marker, and isMissing tells the
// two cases apart.
Texture* TextureCache::addImage(const std::string& name) {
    if (auto it = textures_.find(name); it != textures_.end()) return it->second.get();
    // A name that failed before is not tried again, which saves the file access and keeps the
    // warning in store to one per name until removeAllTextures.
    if (missing_.count(name)) return getMissingMarker();

    std::string error;
    const bool container = isAtlasContainerName(name);
    // An empty name skips the file lookup but still goes through store, so it is warned about once
    // and remembered like any other failure.
    std::optional<Image> img = name.empty() ? std::nullopt : loadImage(name, container, error);
    if (name.empty()) error = "empty name";
    return store(name, container, std::move(img), std::move(error));
}

// Blocks until the whole batch is stored, after which addImage finds each name in textures_ or
// missing_ without touching a file.
void TextureCache::preload(const std::vector<std::string>& names) {
    struct Job {
        std::string name;
        bool container = false;
        std::optional<std::string> bytes;
        std::optional<Image> img;
        std::string error;
    };
    std::vector<Job> jobs;
    std::unordered_set<std::string> seen;
    for (const auto& n : names) {
        // The insert into seen comes last and drops repeats within the list, so no two jobs decode
        // the same name.
        if (n.empty() || textures_.count(n) || missing_.count(n) || !seen.insert(n).second)
            continue;
        Job j;
        j.name = n;
        j.container = isAtlasContainerName(n);
        j.bytes =
            FileUtils::getInstance()->getContents(n);  // the file service stays on this thread
        jobs.push_back(std::move(j));
    }
    if (jobs.empty()) return;
    prepareImageDecoding();
    // Counts the calling thread as a worker. With 10 jobs on 8 cores this gives 4, so three
    // threads are started below; hardware_concurrency may return 0 when unknown, which the max
    // turns into 1.
    const size_t workers = std::min<size_t>(
        jobs.size(), std::max(1u, std::min(4u, std::thread::hardware_concurrency())));
    std::atomic<size_t> next{0};
    auto work = [&] {
        // fetch_add hands out each index once, so a job is touched by a single thread and needs no
        // lock. The jobs vector must not grow while this runs, as the workers hold a reference to
        // it.
        for (size_t i; (i = next.fetch_add(1)) < jobs.size();)
            jobs[i].img = decodeImage(std::move(jobs[i].bytes), jobs[i].container, jobs[i].error);
    };
    std::vector<std::thread> pool;
    for (size_t w = 1; w < workers; ++w) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // no more threads to be had: this one does the rest
        }
    }
    work();
    // The joins must come before jobs is read: they guarantee that every result is written and
    // visible to this thread.
    for (auto& t : pool) t.join();
    for (auto& j : jobs) store(j.name, j.container, std::move(j.img), std::move(j.error));
}

// Takes the outcome of either loading path: an empty img means failure, with the reason in error.
// The returned pointer is owned by the cache.
Texture* TextureCache::store(const std::string& name, bool container, std::optional<Image> img,
                             std::string error) {
    Ref<Texture> tex;
    if (img) {
        // Containers store straight alpha; the setting says whether the game
        // wants them premultiplied (and blended as such).
        const bool premultiply = container && texture_settings::pvrImagesHavePremultipliedAlpha();
        if (premultiply) premultiplyAlpha(img->rgba);
        tex = Texture::createWithPixels(img->width, img->height, std::move(img->rgba), premultiply);
        if (!tex) error = "cannot create a texture of its size";
    }
    if (!tex) {
        ENGINE_WARN("texture missing: %s (%s)", printable(name).c_str(), error.c_str());
        missing_.insert(name);
        return getMissingMarker();
    }
    tex->setName(name);
    // Taken before the move below, which leaves tex empty.
    Texture* raw = tex.get();
    textures_.emplace(name, std::move(tex));
    return raw;
}

Texture* TextureCache::getTextureForKey(const std::string& name) const {
    auto it = textures_.find(name);
    return it == textures_.end() ? nullptr : it->second.get();
}

bool TextureCache::isMissing(const std::string& name) const { return missing_.count(name) != 0; }

// Pointers handed out earlier stay usable only if something else holds a reference to the texture.
// The marker is kept, so pointers to it remain good.
void TextureCache::removeAllTextures() {
    // Forgetting the missing names too lets a fixed asset load on the next try.
    textures_.clear();
    missing_.clear();
}

// Built on first use and then shared by all failed names. The cells are 8 pixels wide: pixel (8,0)
// has cell sum 1 and is black, while (8,8) has sum 2 and is magenta.
Texture* TextureCache::getMissingMarker() {
    if (!marker_) {
        constexpr int kSide = 64, kCell = 8;
        std::vector<uint8_t> px(size_t(kSide) * kSide * 4);
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                const bool magenta = ((x / kCell) + (y / kCell)) % 2 == 0;
                // Rows are stored one after another at four bytes a pixel, so x=1, y=2 starts at
                // byte (2*64+1)*4 = 516.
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
