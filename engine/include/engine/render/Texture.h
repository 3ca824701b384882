// A texture: RGBA pixels in memory plus an optional handle owned by the
// active render backend (created lazily on first draw, released with the texture).
// A texture made from a source (an image file's bytes) decodes its pixels when
// they are first asked for, and may drop them once the backend holds its own
// copy: they are made again from the source when needed (a lost device,
// another renderer).
// Depends on: base.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/Math.h"
#include "engine/base/RefCounted.h"

namespace engine {

// Runs job(0) .. job(count - 1) on up to four threads, this one among them, and
// returns when all are done. Jobs must not touch what another job touches.
void runOnWorkers(size_t count, const std::function<void(size_t)>& job);

class Texture : public RefCounted {
public:
    // rgba holds width*height*4 bytes, rows top to bottom. premultiplied says
    // whether colour channels are already multiplied by alpha.
    static Ref<Texture> createWithPixels(int width, int height, std::vector<uint8_t> rgba,
                                         bool premultiplied = false);
    // Makes width*height*4 RGBA bytes, or nullopt with the reason in `error`;
    // must touch nothing shared, as sources may run on worker threads.
    using PixelSource = std::function<std::optional<std::vector<uint8_t>>(std::string& error)>;
    // A texture whose pixels `source` makes on first use; a source that fails
    // (or gives the wrong size) leaves the magenta/black checker in their place,
    // the texture marked missing and one log line naming it. `pixels`, when
    // given, are the first ones.
    // The source (and `pixels`) give straight alpha; a premultiplied texture
    // premultiplies them only when they are asked for that way.
    static Ref<Texture> createFromSource(int width, int height, bool premultiplied,
                                         PixelSource source,
                                         std::optional<std::vector<uint8_t>> pixels = {});
    ~Texture() override;

    int getPixelsWide() const { return width_; }
    int getPixelsHigh() const { return height_; }
    Size getContentSize() const { return Size(float(width_), float(height_)); }
    // Made from the source first when they are not in memory; premultiplied
    // exactly when hasPremultipliedAlpha().
    const std::vector<uint8_t>& getPixels() const;
    // The pixels with straight alpha whatever the texture's kind (a renderer
    // that blends premultiplied images as straight ones): the texture's own
    // when it holds them so, else un-premultiplied into `scratch`.
    const std::vector<uint8_t>& getStraightPixels(std::vector<uint8_t>& scratch) const;
    bool hasPixels() const { return !pixels_.empty(); }
    // True when getPixels (straight: false) or getStraightPixels (true) would
    // decode or convert first.
    bool needsWork(bool straight) const;
    // Frees the pixels when the source can make them again; true when it did.
    bool dropPixels();
    // Does the work needsWork(straight) names for every texture listed, on several threads.
    static void makePixels(const std::vector<Texture*>& textures, bool straight);
    bool hasPremultipliedAlpha() const { return premultiplied_; }

    // Where the pixels came from (asset name); used in log lines.
    const std::string& getName() const { return name_; }
    void setName(const std::string& n) { name_ = n; }

    // True for the stand-in drawn where an image or frame is missing.
    bool isMissingMarker() const { return marker_; }
    void setMissingMarker(bool m) { marker_ = m; }
    // Size of the pixels held in memory now (0 when dropped or not made yet).
    size_t getPixelBytes() const { return pixels_.size(); }

    // Unique per texture for the life of the process (backends key caches on it).
    uint64_t getId() const { return id_; }

    // Backend hook: the render backend attaches its own object and a release
    // function, called when the texture dies or the backend goes away.
    void* backendHandle = nullptr;
    std::function<void(void*)> backendRelease;
    void releaseBackendHandle();

private:
    Texture() = default;
    void fillPixels() const;         // any thread
    void premultiplyPixels() const;  // any thread
    void reportFailure() const;      // the main thread, after fillPixels
    int width_ = 0, height_ = 0;
    mutable std::vector<uint8_t> pixels_;
    PixelSource source_;
    mutable std::string failure_;          // why the source failed, until logged
    mutable bool straightPixels_ = false;  // premultiplied texture, pixels held straight
    bool premultiplied_ = false;
    mutable bool marker_ = false;
    std::string name_;
    uint64_t id_ = 0;
};

}  // namespace engine
