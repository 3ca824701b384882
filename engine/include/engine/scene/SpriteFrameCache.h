// SpriteFrameCache: frames by name from ".plist" atlases (our property-list
// XML naming rectangles inside an image file given in the atlas).
//
// The atlas format (full description in docs/atlas-format.md):
//   <plist version="1.0"><dict>
//     <key>frames</key><dict>
//       <key>FRAME NAME</key><dict>
//         <key>x</key><integer>X</integer> <key>y</key><integer>Y</integer>
//         <key>w</key><integer>W</integer> <key>h</key><integer>H</integer>
//       </dict> ...
//     </dict>
//     <key>metadata</key><dict>
//       <key>format</key><integer>1</integer>
//       <key>image</key><string>IMAGE FILE</string>
//     </dict>
//   </dict></plist>
// Rects are pixels, origin at the image's top left. The image file is
// resolved in the plist's own folder. Frame names are plain strings.
// Depends on: base, io (FileUtils), render (TextureCache), scene (SpriteFrame), tinyxml2.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/scene/Sprite.h"

namespace engine {

// One frame of an atlas as the file states it.
struct AtlasFrame {
    std::string name;
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const AtlasFrame&) const = default;
};

// What a plist says: the image file name (as written, relative to the plist) and the frames.
struct AtlasDescription {
    std::string image;
    std::vector<AtlasFrame> frames;
};

// Parses atlas XML. Nullopt (and a log line naming `nameForLog` and the
// problem) when it is malformed; a single frame with a bad rect is skipped with a log line.
std::optional<AtlasDescription> parseAtlasPlist(const std::string& xml,
                                                const std::string& nameForLog);

// The inverse of parseAtlasPlist: the atlas XML for `frames` inside `imageFileName`,
// frames in the order given. Deterministic.
std::string writeAtlasPlist(const std::string& imageFileName,
                            const std::vector<AtlasFrame>& frames);

class SpriteFrameCache {
public:
    static SpriteFrameCache* getInstance();

    // Loads every frame of the atlas (its image is named inside the plist, next
    // to it). False (and a log line) when the plist is missing or malformed, or
    // its image cannot be loaded (then no frame of it is added).
    bool addSpriteFramesWithFile(const std::string& plist);
    // Same, with the image given as an asset name instead of the plist's own.
    bool addSpriteFramesWithFile(const std::string& plist, const std::string& textureFile);
    void addSpriteFrame(SpriteFrame* frame, const std::string& name);
    // For preloading: the image addSpriteFramesWithFile(plist) would load, or "" when
    // that atlas is in place already or its plist is unusable (logged now, once). The
    // plist read here is used by the next addSpriteFramesWithFile(plist); call
    // forgetPrepared() when done.
    std::string prepareAtlas(const std::string& plist);
    void forgetPrepared() { prepared_.clear(); }
    // Null when unknown; logs the name once.
    SpriteFrame* getSpriteFrameByName(const std::string& name);
    bool hasSpriteFrame(const std::string& name) const;
    void removeSpriteFrames();

private:
    SpriteFrameCache() = default;
    bool addFrames(const std::string& plist, const std::string* textureFile);
    // True when the atlas was loaded before and everything it added is still in
    // place (its texture in the texture cache, each of its names on its frame).
    bool stillLoaded(const std::string& key) const;
    struct LoadedAtlas {
        std::string imageName;
        // Held, so an address compared later cannot have been reused.
        Ref<Texture> texture;
        std::vector<std::pair<std::string, Ref<SpriteFrame>>> frames;
    };
    std::unordered_map<std::string, Ref<SpriteFrame>> frames_;
    // By plist and image name: a room loading its atlas again skips the re-parse.
    std::unordered_map<std::string, LoadedAtlas> loaded_;
    // Read by prepareAtlas, not yet added; nullopt when it was unusable (and logged).
    std::unordered_map<std::string, std::optional<AtlasDescription>> prepared_;
    std::unordered_map<std::string, bool> warned_;
};

}  // namespace engine
