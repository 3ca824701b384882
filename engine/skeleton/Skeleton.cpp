/*
 * Loads bone animations and plays them on a scene node. SkeletonFactory reads binary skeletons
 * through readSkeletonData() and atlases as JSON, then buildArmatureDisplay() joins an armature
 * with its images by name. While the display is on stage, update() calls advance(), which moves
 * the frame counter and has applyPose() rebuild bones and slots; draw() only reads that result.
 * The reader checks indexes, bone order and frame counts once, and the playing code relies on it
 * without checking again. Displays point into data the factory owns.
 */
#include "engine/skeleton/Skeleton.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/base/Json.h"
#include "engine/base/Log.h"
#include "engine/io/FileUtils.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Sprite.h"

namespace engine {

// First match wins. The pointer leads into the animations vector, and ArmatureAnimation keeps it,
// so the vector must not change during play.
const SkAnimation* SkArmature::findAnimation(const std::string& n) const {
    for (auto& a : animations)
        if (a.name == n) return &a;
    return nullptr;
}

// ---------------------------------------------------------------- binary form

namespace {

constexpr char kMagic[4] = {'T', 'R', 'S', 'K'};
constexpr uint32_t kVersion = 1;
// Far above anything a real armature holds; stops hostile counts early.
constexpr uint32_t kMaxCount = 1u << 20;

// Builds the output byte by byte, lowest byte first whatever the host's own order: 0x01020304
// becomes 04 03 02 01.
struct Writer {
    std::string out;
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
    }
    void i32(int32_t v) { u32(uint32_t(v)); }
    // Stores the bit pattern, so a finite value comes back exactly as it went in.
    void f32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        u32(v);
    }
    void str(const std::string& s) {
        u32(uint32_t(s.size()));
        out += s;
    }
    void tf(const SkTransform& t) {
        f32(t.x);
        f32(t.y);
        f32(t.rotation);
        f32(t.scaleX);
        f32(t.scaleY);
    }
};

// The first error sticks: from then on reads give 0 or empty text and pos stays put, so callers
// can read several fields and test err afterwards. in is a reference, and the bytes must outlive
// the reader.
struct Reader {
    const std::string& in;
    size_t pos = 0;
    std::string err;
    bool need(size_t n) {
        if (!err.empty()) return false;
        // pos never passes the end, so the subtraction cannot wrap, whereas pos + n could where
        // size_t has 32 bits.
        if (in.size() - pos < n) {
            err = "truncated at byte " + std::to_string(pos);
            return false;
        }
        return true;
    }
    uint32_t u32() {
        if (!need(4)) return 0;
        uint32_t v = 0;
        // uint8_t first: a negative char would otherwise spread its sign over the higher bytes.
        for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(in[pos + size_t(i)])) << (8 * i);
        pos += 4;
        return v;
    }
    int32_t i32() { return int32_t(u32()); }
    float f32() {
        uint32_t v = u32();
        float f;
        std::memcpy(&f, &v, 4);
        // Infinities and NaN become 0, so that none get into a pose.
        return std::isfinite(f) ? f : 0.0f;
    }
    std::string str() {
        uint32_t n = u32();
        if (!need(n)) return {};
        std::string s = in.substr(pos, n);
        pos += n;
        return s;
    }
    // Up to 1048576 passes; above that, or after an earlier error, the result is 0 and the
    // caller's loop does not run.
    uint32_t count(const char* what) {
        uint32_t n = u32();
        if (err.empty() && n > kMaxCount) err = std::string("implausible ") + what + " count";
        return err.empty() ? n : 0;
    }
    SkTransform tf() {
        SkTransform t;
        t.x = f32();
        t.y = f32();
        t.rotation = f32();
        t.scaleX = f32();
        t.scaleY = f32();
        return t;
    }
};

}  // namespace

// The order of fields is the format: each write pairs with a read in readSkeletonData(), so a
// change must be made in both, with a new kVersion to keep old files from being misread. Nothing
// is checked here; bad parents or oversized counts show up on reading.
std::string writeSkeletonData(const SkeletonData& d) {
    Writer w;
    w.out.append(kMagic, 4);
    w.u32(kVersion);
    w.u32(uint32_t(d.armatures.size()));
    for (auto& a : d.armatures) {
        w.str(a.name);
        w.f32(a.fps);
        w.u32(uint32_t(a.bones.size()));
        for (auto& b : a.bones) {
            w.str(b.name);
            w.i32(b.parent);
            w.tf(b.setup);
        }
        w.u32(uint32_t(a.slots.size()));
        for (auto& s : a.slots) {
            w.str(s.name);
            w.u32(s.bone);
            w.str(s.image);
            w.tf(s.offset);
        }
        w.u32(uint32_t(a.animations.size()));
        for (auto& an : a.animations) {
            w.str(an.name);
            w.u32(an.frames);
            w.i32(an.playTimes);
            w.u32(uint32_t(an.boneTracks.size()));
            for (auto& [bone, keys] : an.boneTracks) {
                w.u32(bone);
                w.u32(uint32_t(keys.size()));
                for (auto& k : keys) {
                    w.u32(k.frame);
                    w.tf(k.value);
                }
            }
            w.u32(uint32_t(an.slotTracks.size()));
            for (auto& [slot, keys] : an.slotTracks) {
                w.u32(slot);
                w.u32(uint32_t(keys.size()));
                for (auto& k : keys) {
                    w.u32(k.frame);
                    w.str(k.image);
                    w.f32(k.opacity);
                }
            }
        }
    }
    return w.out;
}

// Reads everything into d and judges at the end: one error discards the lot, with its text in
// *error if the caller passed one. On success *error is cleared. Bytes after the last armature are
// not looked at.
std::optional<SkeletonData> readSkeletonData(const std::string& bytes, std::string* error) {
    auto failWith = [&](const std::string& why) -> std::optional<SkeletonData> {
        if (error) *error = why;
        return std::nullopt;
    };
    if (bytes.size() < 8 || std::memcmp(bytes.data(), kMagic, 4) != 0)
        return failWith("not skeleton data (bad magic)");
    Reader r{bytes, 4, {}};
    if (r.u32() != kVersion) return failWith("unsupported version");
    SkeletonData d;
    uint32_t na = r.count("armature");
    for (uint32_t ai = 0; ai < na && r.err.empty(); ++ai) {
        SkArmature a;
        a.name = r.str();
        a.fps = r.f32();
        if (a.fps <= 0) a.fps = 24;
        uint32_t nb = r.count("bone");
        for (uint32_t i = 0; i < nb && r.err.empty(); ++i) {
            SkBone b;
            b.name = r.str();
            b.parent = r.i32();
            b.setup = r.tf();
            // Parents must come first: that also rules out cycles.
            if (b.parent >= int32_t(i) || b.parent < -1)
                r.err = "bone '" + b.name + "' has a bad parent";
            a.bones.push_back(std::move(b));
        }
        uint32_t ns = r.count("slot");
        for (uint32_t i = 0; i < ns && r.err.empty(); ++i) {
            SkSlot s;
            s.name = r.str();
            s.bone = r.u32();
            s.image = r.str();
            s.offset = r.tf();
            if (s.bone >= a.bones.size()) r.err = "slot '" + s.name + "' names a missing bone";
            a.slots.push_back(std::move(s));
        }
        uint32_t nan = r.count("animation");
        for (uint32_t i = 0; i < nan && r.err.empty(); ++i) {
            SkAnimation an;
            an.name = r.str();
            // With 0 frames an endless animation would never leave the loop in advance(), as it
            // would subtract 0 each time.
            an.frames = std::max<uint32_t>(1, r.u32());
            an.playTimes = r.i32();
            uint32_t nbt = r.count("bone track");
            for (uint32_t t = 0; t < nbt && r.err.empty(); ++t) {
                uint32_t bone = r.u32();
                uint32_t nk = r.count("key");
                std::vector<SkBoneKey> keys;
                for (uint32_t k = 0; k < nk && r.err.empty(); ++k) {
                    SkBoneKey key;
                    key.frame = r.u32();
                    key.value = r.tf();
                    keys.push_back(key);
                }
                if (bone >= a.bones.size())
                    r.err = "animation '" + an.name + "' keys a missing bone";
                an.boneTracks.emplace_back(bone, std::move(keys));
            }
            uint32_t nst = r.count("slot track");
            for (uint32_t t = 0; t < nst && r.err.empty(); ++t) {
                uint32_t slot = r.u32();
                uint32_t nk = r.count("key");
                std::vector<SkSlotKey> keys;
                for (uint32_t k = 0; k < nk && r.err.empty(); ++k) {
                    SkSlotKey key;
                    key.frame = r.u32();
                    key.image = r.str();
                    key.opacity = std::clamp(r.f32(), 0.0f, 1.0f);
                    keys.push_back(std::move(key));
                }
                if (slot >= a.slots.size())
                    r.err = "animation '" + an.name + "' keys a missing slot";
                an.slotTracks.emplace_back(slot, std::move(keys));
            }
            // Keys are looked up by frame: keep them in order.
            for (auto& tr : an.boneTracks)
                std::stable_sort(tr.second.begin(), tr.second.end(),
                                 [](auto& x, auto& y) { return x.frame < y.frame; });
            // Stable, so keys on the same frame keep their file order, and the last of them wins
            // once that frame is reached.
            for (auto& tr : an.slotTracks)
                std::stable_sort(tr.second.begin(), tr.second.end(),
                                 [](auto& x, auto& y) { return x.frame < y.frame; });
            a.animations.push_back(std::move(an));
        }
        d.armatures.push_back(std::move(a));
    }
    if (!r.err.empty()) return failWith(r.err);
    if (error) error->clear();
    return d;
}

namespace {

// Nine significant digits, the most a float needs, and whole numbers without a
// fraction: the atlases in res/ are compared byte for byte with what assetgen writes.
Json atlasNumber(float f) {
    double d = std::isfinite(f) ? double(f) : 0.0;
    // 12.0 becomes 12, while 0.1f goes through the text 0.100000001. The limit keeps the cast
    // within what both types hold exactly.
    if (d == std::floor(d) && std::fabs(d) < 1e15) return int64_t(d);
    char b[32];
    std::snprintf(b, sizeof b, "%.9g", d);
    return std::strtod(b, nullptr);
}

}  // namespace

std::string writeSkeletonAtlas(const std::string& imageFile, const std::vector<SkRegion>& regions) {
    Json list = Json::array();
    for (const auto& r : regions)
        list.push_back({{"name", r.name},
                        {"x", atlasNumber(r.x)},
                        {"y", atlasNumber(r.y)},
                        {"w", atlasNumber(r.w)},
                        {"h", atlasNumber(r.h)},
                        {"pivotX", atlasNumber(r.pivotX)},
                        {"pivotY", atlasNumber(r.pivotY)}});
    Json root = {{"image", imageFile}, {"regions", std::move(list)}};
    // Bytes that are not UTF-8 become U+FFFD instead of throwing.
    return root.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// ---------------------------------------------------------------- animation

bool ArmatureAnimation::play(const std::string& name, int playTimes) {
    // An unknown name returns false before anything is touched, so whatever was playing goes on.
    const SkAnimation* a = owner_ ? owner_->getArmature()->findAnimation(name) : nullptr;
    if (!a) {
        logLine(LogLevel::Warn, "tenrooms", "skeleton: armature '%s' has no animation '%s'",
                printable(owner_ ? owner_->getArmature()->name : "?").c_str(),
                printable(name).c_str());
        return false;
    }
    anim_ = a;
    name_ = name;
    frame_ = 0;
    loops_ = 0;
    // Negative asks for the animation's own count; from either source a result of 0 or less plays
    // without end, since advance() only stops for times_ above 0.
    times_ = playTimes < 0 ? a->playTimes : playTimes;
    playing_ = true;
    completed_ = false;
    owner_->applyPose();
    return true;
}

// The pose stays as it is, and the completion call-back is not run.
void ArmatureAnimation::stop() { playing_ = false; }

void ArmatureAnimation::advance(float dt) {
    if (!playing_ || !anim_ || !owner_) return;
    float total = float(anim_->frames);
    frame_ += dt * owner_->getArmature()->fps;
    // A long step can cross several loops. At 24 fps, dt 0.5 adds 12 frames: from 0 in a 10-frame
    // endless animation that counts one loop and leaves frame 2, while a single play stops at 10.
    while (frame_ >= total) {
        ++loops_;
        if (times_ > 0 && loops_ >= times_) {
            frame_ = total;  // rest on the last frame
            playing_ = false;
            completed_ = true;
            break;
        }
        frame_ -= total;
    }
    owner_->applyPose();
    if (completed_ && onComplete_) {
        // Runs last and from a copy, because it may start another animation, replace onComplete_
        // or remove the display.
        auto cb = onComplete_;
        cb();
    }
}

// ---------------------------------------------------------------- display

namespace {

// Rotation is blended as a plain number, not the short way round: halfway from 350 to 10 degrees
// is 180.
SkTransform lerp(const SkTransform& a, const SkTransform& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t,
            a.rotation + (b.rotation - a.rotation) * t, a.scaleX + (b.scaleX - a.scaleX) * t,
            a.scaleY + (b.scaleY - a.scaleY) * t};
}

// Same clockwise turn as Node::getNodeToParentTransform(), but about the local origin, with no
// anchor.
AffineTransform toAffine(const SkTransform& t) {
    float rad = t.rotation * float(M_PI) / 180.0f;
    float c = std::cos(rad), s = std::sin(rad);
    AffineTransform m;
    m.a = c * t.scaleX;
    m.b = -s * t.scaleX;
    m.c = s * t.scaleY;
    m.d = c * t.scaleY;
    m.tx = t.x;
    m.ty = t.y;
    return m;
}

}  // namespace

// arm is borrowed and must outlive the display. The animation gets a plain pointer back to its
// display, which holds it as a member.
Ref<ArmatureDisplay> ArmatureDisplay::create(const SkArmature* arm,
                                             std::map<std::string, Image> images,
                                             const std::string& source) {
    if (!arm) return nullptr;
    Ref<ArmatureDisplay> d(new ArmatureDisplay());
    d->armature_ = arm;
    d->images_ = std::move(images);
    d->source_ = source;
    d->animation_.owner_ = d.get();
    d->setAnchorPoint(Vec2(0, 0));
    // Sizes the pose arrays, which draw() and the getters index even if nothing is ever played.
    d->applyPose();
    return d;
}

// Starts from the setup pose on every call, so bones and slots without keys return to it and
// nothing builds up from frame to frame. Afterwards world_ holds each bone relative to the
// display.
void ArmatureDisplay::applyPose() {
    const auto& bones = armature_->bones;
    pose_.resize(bones.size());
    for (size_t i = 0; i < bones.size(); ++i) pose_[i] = bones[i].setup;
    slotImage_.resize(armature_->slots.size());
    slotOpacity_.assign(armature_->slots.size(), 1.0f);
    for (size_t i = 0; i < armature_->slots.size(); ++i) slotImage_[i] = armature_->slots[i].image;
    const SkAnimation* a = animation_.anim_;
    if (a) {
        float f = animation_.frame_;
        for (auto& [bone, keys] : a->boneTracks) {
            if (keys.empty()) continue;
            // Finds the last key at or before f. With x 0 at frame 0 and x 20 at frame 10, f = 4
            // gives t = 0.4 and x = 8; before the first key and after the last, the value is held.
            size_t k = 0;
            while (k + 1 < keys.size() && float(keys[k + 1].frame) <= f) ++k;
            if (f <= float(keys[0].frame)) {
                pose_[bone] = keys[0].value;
            } else if (k + 1 < keys.size()) {
                float span = float(keys[k + 1].frame - keys[k].frame);
                float t = span > 0 ? (f - float(keys[k].frame)) / span : 0;
                pose_[bone] = lerp(keys[k].value, keys[k + 1].value, t);
            } else {
                pose_[bone] = keys[k].value;
            }
        }
        // Images and opacity switch at their key with no blending; before the first key, the first
        // one applies.
        for (auto& [slot, keys] : a->slotTracks) {
            const SkSlotKey* cur = nullptr;
            for (auto& key : keys)
                if (float(key.frame) <= f) cur = &key;
            if (!cur && !keys.empty()) cur = &keys[0];
            if (cur) {
                slotImage_[slot] = cur->image;
                slotOpacity_[slot] = cur->opacity;
            }
        }
    }
    world_.resize(bones.size());
    // One forward pass is enough because the reader insists that a parent comes before its
    // children.
    for (size_t i = 0; i < bones.size(); ++i) {
        AffineTransform local = toAffine(pose_[i]);
        world_[i] = bones[i].parent >= 0 ? world_[size_t(bones[i].parent)] * local : local;
    }
}

// Relative to the display, not the scene. An unknown name gives identity, the same as a bone
// resting at the origin.
AffineTransform ArmatureDisplay::getBoneTransform(const std::string& bone) const {
    for (size_t i = 0; i < armature_->bones.size(); ++i)
        if (armature_->bones[i].name == bone) return world_[i];
    return AffineTransform::identity();
}

bool ArmatureDisplay::isSlotVisible(const std::string& slot) const {
    for (size_t i = 0; i < armature_->slots.size(); ++i)
        if (armature_->slots[i].name == slot) return !slotImage_[i].empty() && slotOpacity_[i] > 0;
    return false;
}

void ArmatureDisplay::onEnter() {
    Node::onEnter();
    // Repeated on each entry, since cleanup() on removal takes the timer away.
    scheduleUpdate();
}

void ArmatureDisplay::update(float dt) {
    Ref<Node> keep(this);  // a completion call-back may remove us
    animation_.advance(dt);
}

void ArmatureDisplay::draw(RenderQueue& q, const AffineTransform& toWorld, uint8_t opacity) {
    for (size_t i = 0; i < armature_->slots.size(); ++i) {
        const std::string& img = slotImage_[i];
        if (img.empty() || slotOpacity_[i] <= 0) continue;
        auto it = images_.find(img);
        if (it == images_.end()) continue;
        const Image& im = it->second;
        const SkSlot& slot = armature_->slots[i];
        // Read from the right: the slot's offset applies first, then its bone, then the node.
        AffineTransform t = toWorld * world_[slot.bone] * toAffine(slot.offset);
        float w = im.region.w, h = im.region.h;
        // Puts the pivot at the slot's origin: a 40 x 20 region with pivot (0.5, 0.5) spans -20 to
        // 20 and -10 to 10.
        Rect local(-im.region.pivotX * w, -im.region.pivotY * h, w, h);
        // Opacity 200 with a slot at 0.5 gives 100; the reader's clamp to 0..1 keeps the result
        // within a byte.
        Color4B c{color_.r, color_.g, color_.b, uint8_t(std::lround(opacity * slotOpacity_[i]))};
        addTexturedQuad(q, t, im.texture.get(), local,
                        Rect(im.region.x, im.region.y, im.region.w, im.region.h), c);
    }
}

// ---------------------------------------------------------------- factory

SkeletonFactory* SkeletonFactory::getInstance() {
    static SkeletonFactory* f = new SkeletonFactory();
    return f;
}

bool SkeletonFactory::loadSkeletonData(const std::string& file) {
    for (auto& s : skeletons_)
        if (s->file == file) return true;
    auto bytes = FileUtils::getInstance()->getContents(file);
    if (!bytes) {
        logLine(LogLevel::Error, "tenrooms", "skeleton: cannot read '%s'", printable(file).c_str());
        return false;
    }
    std::string err;
    auto data = readSkeletonData(*bytes, &err);
    if (!data) {
        logLine(LogLevel::Error, "tenrooms", "skeleton: '%s' is malformed: %s",
                printable(file).c_str(), printable(err).c_str());
        return false;
    }
    // Held by pointer, so growth of skeletons_ does not move the armatures that displays point to.
    auto l = std::make_unique<Loaded>();
    l->file = file;
    l->data = std::move(*data);
    skeletons_.push_back(std::move(l));
    return true;
}

// Does not look for an earlier load of the same file; when displays are built, the first atlas
// with a region's name supplies it.
bool SkeletonFactory::loadTextureAtlasData(const std::string& file) {
    auto text = FileUtils::getInstance()->getContents(file);
    if (!text) {
        logLine(LogLevel::Error, "tenrooms", "skeleton: cannot read atlas '%s'",
                printable(file).c_str());
        return false;
    }
    std::string err;
    std::optional<Json> root = parseJson(*text, &err);
    const Json* regions = root ? jsonMember(*root, "regions") : nullptr;
    if (root && (!regions || !regions->is_array() || jsonString(*root, "image").empty()))
        err = "missing image or regions";
    if (!err.empty()) {
        logLine(LogLevel::Error, "tenrooms", "skeleton: atlas '%s' is malformed: %s",
                printable(file).c_str(), printable(err).c_str());
        return false;
    }
    auto atlas = std::make_unique<SkAtlas>();
    // "sk/a.json" gives "sk/". Without a slash find_last_of() returns npos, npos + 1 is 0, and dir
    // is empty.
    std::string dir = file.substr(0, file.find_last_of('/') + 1);
    atlas->image = dir + jsonString(*root, "image");
    for (const Json& r : *regions) {
        SkRegion reg;
        reg.name = jsonString(r, "name");
        reg.x = float(jsonNumber(r, "x"));
        reg.y = float(jsonNumber(r, "y"));
        reg.w = float(jsonNumber(r, "w"));
        reg.h = float(jsonNumber(r, "h"));
        reg.pivotX = float(jsonNumber(r, "pivotX", 0.5));
        reg.pivotY = float(jsonNumber(r, "pivotY", 0.5));
        // A region without a name or with a negative size is dropped silently; size 0 is kept.
        if (!reg.name.empty() && reg.w >= 0 && reg.h >= 0) atlas->regions.push_back(reg);
    }
    atlases_.push_back(std::move(atlas));
    return true;
}

bool SkeletonFactory::hasArmature(const std::string& name) const {
    for (auto& s : skeletons_)
        for (auto& a : s->data.armatures)
            if (a.name == name) return true;
    return false;
}

// The first armature of that name wins, in load order. An image that a slot or key names but no
// atlas has is only logged: the display is still built, and draw() leaves that slot out.
Ref<ArmatureDisplay> SkeletonFactory::buildArmatureDisplay(const std::string& name) {
    const SkArmature* arm = nullptr;
    std::string source;
    for (auto& s : skeletons_)
        for (auto& a : s->data.armatures)
            if (!arm && a.name == name) {
                arm = &a;
                source = s->file;
            }
    if (!arm) {
        logLine(LogLevel::Error, "tenrooms", "skeleton: no armature named '%s' is loaded",
                printable(name).c_str());
        return nullptr;
    }
    std::map<std::string, ArmatureDisplay::Image> images;
    for (auto& atlas : atlases_) {
        Texture* tex = nullptr;
        for (auto& r : atlas->regions) {
            if (images.count(r.name)) continue;
            // Fetched only once an atlas supplies a region, so atlases that add nothing load no
            // texture.
            if (!tex) tex = TextureCache::getInstance()->addImage(atlas->image);
            images[r.name] = {tex, r};
        }
    }
    auto report = [&](const std::string& img) {
        if (!img.empty() && !images.count(img))
            logLine(LogLevel::Warn, "tenrooms",
                    "skeleton: armature '%s' uses image '%s' that no "
                    "loaded atlas has",
                    printable(name).c_str(), printable(img).c_str());
    };
    for (auto& sl : arm->slots) report(sl.image);
    for (auto& an : arm->animations)
        for (auto& tr : an.slotTracks)
            for (auto& k : tr.second) report(k.image);
    return ArmatureDisplay::create(arm, std::move(images), source);
}

// Displays keep plain pointers into skeletons_, so they must be gone before this is called.
void SkeletonFactory::clear() {
    skeletons_.clear();
    atlases_.clear();
}

}  // namespace engine
