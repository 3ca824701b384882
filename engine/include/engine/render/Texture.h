// A texture: RGBA pixels in memory plus an optional handle owned by the
// active render backend (created lazily on first draw, released with the texture).
// Depends on: base.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/Math.h"
#include "engine/base/RefCounted.h"

namespace engine {

class Texture : public RefCounted {
public:
    // rgba holds width*height*4 bytes, rows top to bottom. premultiplied says
    // whether colour channels are already multiplied by alpha.
    static Ref<Texture> createWithPixels(int width, int height, std::vector<uint8_t> rgba,
                                         bool premultiplied = false);
    ~Texture() override;

    int getPixelsWide() const { return width_; }
    int getPixelsHigh() const { return height_; }
    Size getContentSize() const { return Size(float(width_), float(height_)); }
    const std::vector<uint8_t>& getPixels() const { return pixels_; }
    bool hasPremultipliedAlpha() const { return premultiplied_; }

    // Where the pixels came from (asset name); used in log lines.
    const std::string& getName() const { return name_; }
    void setName(const std::string& n) { name_ = n; }

    // True for the stand-in drawn where an image or frame is missing.
    bool isMissingMarker() const { return marker_; }
    void setMissingMarker(bool m) { marker_ = m; }

    // Unique per texture for the life of the process (backends key caches on it).
    uint64_t getId() const { return id_; }

    // Backend hook: the render backend attaches its own object and a release
    // function, called when the texture dies or the backend goes away.
    void* backendHandle = nullptr;
    std::function<void(void*)> backendRelease;
    void releaseBackendHandle();

private:
    Texture() = default;
    int width_ = 0, height_ = 0;
    std::vector<uint8_t> pixels_;
    bool premultiplied_ = false;
    bool marker_ = false;
    std::string name_;
    uint64_t id_ = 0;
};

}  // namespace engine
