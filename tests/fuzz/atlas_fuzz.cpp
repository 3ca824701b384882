// Texture atlases: a ".plist" and its ".pvr.ccz" (NUL-separated), the image read with
// the game's key and with a wrong one, then the frames added through the cache.
#include "FuzzSupport.h"
#include "engine/io/AtlasContainer.h"
#include "engine/io/AtlasKey.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/SpriteFrameCache.h"

using namespace engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setUp();
    auto parts = fuzz::split({reinterpret_cast<const char*>(data), size}, 2);
    std::string_view plist = parts[0];
    std::string_view image = parts.size() > 1 ? parts[1] : std::string_view();
    tryDecodeAtlasImage(image, kDefaultAtlasKey);
    AtlasKey wrong = kDefaultAtlasKey;
    wrong[2] ^= 0x5a5a5a5a;
    tryDecodeAtlasImage(image, wrong);
    fuzz::put("fz.plist", plist);
    fuzz::put("fz.pvr.ccz", image);
    SpriteFrameCache::getInstance()->addSpriteFramesWithFile("fz.plist");
    SpriteFrameCache::getInstance()->removeSpriteFrames();
    TextureCache::getInstance()->removeAllTextures();
    return 0;
}
