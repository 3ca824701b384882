// The skeleton-animation runtime: armatures of bones and slots, keyframed
// animations, a shared factory and a display node.
//
// Skeleton data ("*_ske.dbbin") is our own little-endian binary format:
//   "TRSK" magic, u32 version (1), u32 armature count, then per armature:
//     str name, f32 fps,
//     u32 bones,   per bone:  str name, i32 parent (-1 root), f32 x, y, rotation, scaleX, scaleY
//     u32 slots,   per slot:  str name, u32 bone, str image, f32 x, y, rotation, scaleX, scaleY
//                             (draw order is the order of the slots)
//     u32 anims,   per anim:  str name, u32 frames (duration), i32 playTimes (0 = forever),
//                             u32 bone tracks, per track: u32 bone, u32 keys,
//                                 per key: u32 frame, f32 x, y, rotation, scaleX, scaleY
//                             u32 slot tracks, per track: u32 slot, u32 keys,
//                                 per key: u32 frame, str image ("" hides), f32 opacity (0..1)
//   where str = u32 byte length + UTF-8 bytes. Bone key values replace the
//   bone's setup values; they are interpolated linearly between keys.
// Texture-atlas data ("*_tex.json"): {"image": "file.png", "regions":
//   [{"name": "...", "x": 0, "y": 0, "w": 10, "h": 10, "pivotX": 0.5, "pivotY": 0.5}]}
//   with the image next to the json; the pivot is where the slot's origin sits.
// Depends on: base (Json), io (FileUtils), render (TextureCache), scene (Node).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/render/Texture.h"
#include "engine/scene/Node.h"

namespace engine {

struct SkTransform {
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
};

struct SkBone {
    std::string name;
    int parent = -1;
    SkTransform setup;
};

struct SkSlot {
    std::string name;
    uint32_t bone = 0;
    std::string image;
    SkTransform offset;
};

struct SkBoneKey {
    uint32_t frame = 0;
    SkTransform value;
};

struct SkSlotKey {
    uint32_t frame = 0;
    std::string image;
    float opacity = 1;
};

struct SkAnimation {
    std::string name;
    uint32_t frames = 1;
    int32_t playTimes = 0;
    std::vector<std::pair<uint32_t, std::vector<SkBoneKey>>> boneTracks;
    std::vector<std::pair<uint32_t, std::vector<SkSlotKey>>> slotTracks;
};

struct SkArmature {
    std::string name;
    float fps = 24;
    std::vector<SkBone> bones;
    std::vector<SkSlot> slots;
    std::vector<SkAnimation> animations;
    const SkAnimation* findAnimation(const std::string& name) const;
};

struct SkeletonData {
    std::vector<SkArmature> armatures;
};

struct SkRegion {
    std::string name;
    float x = 0, y = 0, w = 0, h = 0, pivotX = 0.5f, pivotY = 0.5f;
};

struct SkAtlas {
    std::string image;  // resolved asset name of the image
    std::vector<SkRegion> regions;
};

// Binary form of skeleton data; the reader checks every length.
std::string writeSkeletonData(const SkeletonData& data);
std::optional<SkeletonData> readSkeletonData(const std::string& bytes, std::string* error);
std::string writeSkeletonAtlas(const std::string& imageFile, const std::vector<SkRegion>& regions);

class ArmatureDisplay;

// Plays the animations of one display.
class ArmatureAnimation {
public:
    // playTimes: -1 = the animation's own setting, 0 = forever, n = n times.
    // False (and a log line) when the armature has no such animation.
    bool play(const std::string& name, int playTimes = -1);
    void stop();
    bool isPlaying() const { return playing_; }
    bool isCompleted() const { return completed_; }
    const std::string& getLastAnimationName() const { return name_; }
    float getCurrentFrame() const { return frame_; }
    void setCompleteCallback(std::function<void()> cb) { onComplete_ = std::move(cb); }
    void advance(float dt);

private:
    friend class ArmatureDisplay;
    ArmatureDisplay* owner_ = nullptr;
    const SkAnimation* anim_ = nullptr;
    std::string name_;
    float frame_ = 0;
    int loops_ = 0, times_ = 0;
    bool playing_ = false, completed_ = false;
    std::function<void()> onComplete_;
};

// A node that draws an armature: each slot's region, placed by its bone.
class ArmatureDisplay : public Node {
public:
    struct Image {
        Ref<Texture> texture;
        SkRegion region;
    };
    // `images` maps region names to their texture and rectangle.
    static Ref<ArmatureDisplay> create(const SkArmature* armature,
                                       std::map<std::string, Image> images,
                                       const std::string& sourceName);
    ArmatureAnimation* getAnimation() { return &animation_; }
    const SkArmature* getArmature() const { return armature_; }
    // The current world transform of a bone, in this node's space (tests, attachments).
    AffineTransform getBoneTransform(const std::string& bone) const;
    bool isSlotVisible(const std::string& slot) const;
    void onEnter() override;
    void update(float dt) override;
    void draw(RenderQueue& queue, const AffineTransform& toWorld, uint8_t opacity) override;

private:
    friend class ArmatureAnimation;
    ArmatureDisplay() = default;
    void applyPose();
    const SkArmature* armature_ = nullptr;
    std::map<std::string, Image> images_;
    std::string source_;
    ArmatureAnimation animation_;
    std::vector<SkTransform> pose_;       // per bone, local
    std::vector<AffineTransform> world_;  // per bone, in display space
    std::vector<std::string> slotImage_;
    std::vector<float> slotOpacity_;
};

// The shared factory: skeleton and atlas data loaded once, displays built by name.
class SkeletonFactory {
public:
    static SkeletonFactory* getInstance();
    // Loads "<x>_ske.dbbin"; false and a log line naming the file when it is missing or bad.
    bool loadSkeletonData(const std::string& file);
    bool loadTextureAtlasData(const std::string& file);
    bool hasArmature(const std::string& name) const;
    // Null (and a log line) when no loaded skeleton has that armature.
    Ref<ArmatureDisplay> buildArmatureDisplay(const std::string& armatureName);
    void clear();

private:
    SkeletonFactory() = default;
    struct Loaded {
        std::string file;
        SkeletonData data;
    };
    std::vector<std::unique_ptr<Loaded>> skeletons_;
    std::vector<std::unique_ptr<SkAtlas>> atlases_;
};

}  // namespace engine
