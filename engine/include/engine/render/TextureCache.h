// TextureCache: loads images once by asset name. PNG files and the ".pvr.ccz"
// container (zlib-compressed, encrypted with the atlas key) are understood.
// A missing or unreadable image yields the shared missing marker and one
// log line naming the file.
//
// addImage checks a PNG (header, size, every chunk and its CRC; a container is
// opened first) and leaves its decoding to when it is first drawn or asked for its
// pixels; preload decodes all it is given. Each texture keeps its PNG bytes, so the renderer may
// drop the decoded pixels once it holds its own copy (Texture::dropPixels). A
// PNG that passes the checks and still fails to decode shows the checker and
// is logged when it is decoded.
// Depends on: base, io (FileUtils), render (Texture).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/io/ImageCodec.h"
#include "engine/render/Texture.h"

namespace engine {

class TextureCache {
public:
    static TextureCache* getInstance();

    // Never null: the missing marker stands in for what cannot be loaded.
    Texture* addImage(const std::string& name);
    // Loads the named images not cached yet, decoding them on several threads
    // (the images a screen shows at once); what cannot be loaded is logged and
    // marked missing as addImage would. Afterwards addImage finds them cached.
    void preload(const std::vector<std::string>& names);
    // Null when missing (no marker, no log).
    Texture* getTextureForKey(const std::string& name) const;
    bool isMissing(const std::string& name) const;
    void removeAllTextures();
    // A magenta/black checker that shows on screen where an asset is missing.
    Texture* getMissingMarker();
    // What the cached textures hold in memory: decoded pixels, and the image
    // PNG bytes kept to decode them (again).
    struct MemoryUse {
        size_t pixelBytes = 0, encodedBytes = 0;
    };
    MemoryUse getMemoryUse() const;

private:
    TextureCache() = default;
    struct Pending;
    // Caches a loaded image (or logs why there is none) under its name.
    Texture* store(Pending& p);
    std::unordered_map<std::string, Ref<Texture>> textures_;
    Ref<Texture> marker_;
    std::unordered_set<std::string> missing_;  // names already logged as missing
    size_t encodedBytes_ = 0;
};

// The atlas key: four 32-bit words set before encrypted atlases are loaded,
// and whether ".pvr.ccz" images carry premultiplied alpha.
namespace texture_settings {
void setAtlasKey(uint32_t k0, uint32_t k1, uint32_t k2, uint32_t k3);
std::array<uint32_t, 4> getAtlasKey();
void setPvrImagesHavePremultipliedAlpha(bool on);
bool pvrImagesHavePremultipliedAlpha();
}  // namespace texture_settings

}  // namespace engine
