// SpriteFrameCache: frames by name from ".plist" atlases (our property-list
// XML naming rectangles inside an image file given in the atlas).
// Depends on: base, assets (FileUtils, TextureCache), scene (SpriteFrame).
#pragma once

#include <string>
#include <unordered_map>

#include "engine/scene/Sprite.h"

namespace engine {

class SpriteFrameCache {
public:
    static SpriteFrameCache* getInstance();

    // Loads every frame of the atlas (its image is named inside the plist, next
    // to it). False (and a log line) when the plist is missing or malformed.
    bool addSpriteFramesWithFile(const std::string& plist);
    void addSpriteFrame(SpriteFrame* frame, const std::string& name);
    // Null when unknown; logs the name once.
    SpriteFrame* getSpriteFrameByName(const std::string& name);
    bool hasSpriteFrame(const std::string& name) const;
    void removeSpriteFrames();

private:
    SpriteFrameCache() = default;
    std::unordered_map<std::string, Ref<SpriteFrame>> frames_;
    std::unordered_map<std::string, bool> warned_;
};

}  // namespace engine
