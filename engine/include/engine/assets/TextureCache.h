// TextureCache: loads images once by asset name. PNG files and the ".pvr.ccz"
// container (zlib-compressed, encrypted with the atlas key) are understood.
// A missing or undecodable image yields the shared missing marker and one
// log line naming the file.
// Depends on: base, assets (FileUtils), render (Texture).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/assets/ImageCodec.h"
#include "engine/render/Texture.h"

namespace engine {

class TextureCache {
public:
    static TextureCache* getInstance();

    // Never null: the missing marker stands in for what cannot be loaded.
    Texture* addImage(const std::string& name);
    // Loads the named images not cached yet, decoding them on several threads; what
    // cannot be loaded is logged and marked missing as addImage would. Afterwards
    // addImage finds them cached.
    void preload(const std::vector<std::string>& names);
    // Null when missing (no marker, no log).
    Texture* getTextureForKey(const std::string& name) const;
    bool isMissing(const std::string& name) const;
    void removeAllTextures();
    // A magenta/black checker that shows on screen where an asset is missing.
    Texture* getMissingMarker();

private:
    TextureCache() = default;
    // Caches a decoded image (or logs why there is none) under its name.
    Texture* store(const std::string& name, bool container, std::optional<Image> img,
                   std::string error);
    std::unordered_map<std::string, Ref<Texture>> textures_;
    Ref<Texture> marker_;
    std::unordered_set<std::string> missing_;  // names already logged as missing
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
