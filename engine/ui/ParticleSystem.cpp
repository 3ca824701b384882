/*
 * Reads particle descriptions from XML and runs the emitters they describe. Loading checks the
 * text, fills a definition attribute by attribute and warns about what it can't use; the
 * definition is then copied into a node, which picks a texture and starts from a clean state. Each
 * update first emits new particles, then ages and moves the living ones and drops the dead, and
 * drawing turns the remaining ones into textured quads. The random state is seeded from the
 * definition at each reset, so a restart with the same seed repeats the same sequence of draws.
 */
#include "engine/ui/ParticleSystem.h"

#include <tinyxml2.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "engine/assets/SceneLoader.h"
#include "engine/base/Log.h"
#include "engine/io/FileUtils.h"
#include "engine/io/XmlLimits.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Sprite.h"

namespace engine {
namespace {

constexpr float kPi = 3.14159265358979f;

// The format attribute lets the compiler check the arguments from the fourth on against the format
// string, which is the third.
void warnAt(const std::string& file, const tinyxml2::XMLElement& e, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
void warnAt(const std::string& file, const tinyxml2::XMLElement& e, const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    // vsnprintf cuts a message off at 511 characters and still ends it with a null.
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    ENGINE_WARN("particle description '%s' line %d: %s", printable(file).c_str(), e.GetLineNum(),
                buf);
}

// Accepts decimal digits with optional spaces around them. The whole text must be used up, so
// "12x" fails, and so do "-1" and values above 4294967295; `out` is written only on success.
bool parseSeed(std::string_view s, uint32_t& out) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    uint32_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return false;
    out = v;
    return true;
}

// Which attributes an element takes and where each one goes.
struct FloatField {
    const char* attr;
    float* target;
};

// The pointers lead into `d`, so the result must not outlive it. An empty result means that the
// tag has no numeric attributes, which the caller takes as unknown unless the tag is "texture".
std::vector<FloatField> floatFields(std::string_view tag, ParticleDef& d) {
    if (tag == "life") return {{"value", &d.life}, {"variance", &d.lifeVar}};
    if (tag == "speed") return {{"value", &d.speed}, {"variance", &d.speedVar}};
    if (tag == "angle") return {{"value", &d.angle}, {"variance", &d.angleVar}};
    if (tag == "radialAccel") return {{"value", &d.radialAccel}, {"variance", &d.radialAccelVar}};
    if (tag == "tangentialAccel")
        return {{"value", &d.tangentialAccel}, {"variance", &d.tangentialAccelVar}};
    if (tag == "startSize") return {{"value", &d.startSize}, {"variance", &d.startSizeVar}};
    if (tag == "endSize") return {{"value", &d.endSize}, {"variance", &d.endSizeVar}};
    if (tag == "startSpin") return {{"value", &d.startSpin}, {"variance", &d.startSpinVar}};
    if (tag == "endSpin") return {{"value", &d.endSpin}, {"variance", &d.endSpinVar}};
    if (tag == "gravity") return {{"x", &d.gravity.x}, {"y", &d.gravity.y}};
    if (tag == "sourceVariance") return {{"x", &d.sourcePosVar.x}, {"y", &d.sourcePosVar.y}};
    auto color = [](Color4F& c) -> std::vector<FloatField> {
        return {{"r", &c.r}, {"g", &c.g}, {"b", &c.b}, {"a", &c.a}};
    };
    if (tag == "startColor") return color(d.startColor);
    if (tag == "startColorVariance") return color(d.startColorVar);
    if (tag == "endColor") return color(d.endColor);
    if (tag == "endColorVariance") return color(d.endColorVar);
    if (tag == "emitter") return {{"rate", &d.emissionRate}, {"duration", &d.duration}};
    return {};
}

// Attributes that are not plain numbers; true when `attr` belongs to `tag`.
bool readSpecial(std::string_view tag, const tinyxml2::XMLAttribute& a, const std::string& name,
                 const std::string& baseDir, const tinyxml2::XMLElement& e, ParticleDef& d) {
    std::string_view attr = a.Name(), value = a.Value();
    if (tag == "emitter" && attr == "total") {
        int n = 0;
        // A malformed or negative count leaves the earlier value in place, while one that is too
        // large is lowered to the limit instead of being dropped.
        if (!parseSceneInt(value, n) || n < 0) {
            warnAt(name, e, "total=\"%s\" is not a particle count; ignored", a.Value());
        } else if (n > kMaxParticles) {
            warnAt(name, e, "total=\"%d\" is more than %d; using %d", n, kMaxParticles,
                   kMaxParticles);
            d.totalParticles = kMaxParticles;
        } else {
            d.totalParticles = n;
        }
        return true;
    }
    if (tag == "emitter" && attr == "seed") {
        if (!parseSeed(value, d.seed))
            warnAt(name, e, "seed=\"%s\" is not a whole number 0-4294967295; ignored", a.Value());
        return true;
    }
    if (tag == "emitter" && attr == "positionType") {
        if (value == "free")
            d.positionType = ParticlePositionType::FREE;
        else if (value == "relative")
            d.positionType = ParticlePositionType::RELATIVE;
        else
            warnAt(name, e, "positionType=\"%s\" is not free or relative; ignored", a.Value());
        return true;
    }
    if (tag == "emitter" && attr == "blend") {
        if (value == "normal")
            d.additive = false;
        else if (value == "additive")
            d.additive = true;
        else
            warnAt(name, e, "blend=\"%s\" is not normal or additive; ignored", a.Value());
        return true;
    }
    if (tag == "texture" && attr == "file") {
        std::string file(value);
        // If there is no such file beside the description, the name is kept as written and is
        // looked up as it stands when the texture is resolved.
        if (!file.empty() && !baseDir.empty() &&
            FileUtils::getInstance()->isFileExist(baseDir + file))
            file = baseDir + file;  // next to the description first
        d.textureFile = file;
        return true;
    }
    return false;
}

// Keeps the trailing slash so that a file name can be appended directly: "fx/fire.xml" gives
// "fx/", and "fire.xml" gives an empty string.
std::string directoryOf(const std::string& file) {
    size_t slash = file.find_last_of('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

Color4F clamp01(Color4F c) {
    return {std::clamp(c.r, 0.0f, 1.0f), std::clamp(c.g, 0.0f, 1.0f), std::clamp(c.b, 0.0f, 1.0f),
            std::clamp(c.a, 0.0f, 1.0f)};
}

// Rounds to the nearest step rather than cutting off: 0.5 * 255 = 127.5 becomes 128.
uint8_t toByte(float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); }

}  // namespace

// Writes only the fields whose attributes are present, so whatever `d` held before serves as the
// defaults. A problem in one element or attribute is logged and reading goes on with the next.
void readParticleDef(const tinyxml2::XMLElement& root, const std::string& name,
                     const std::string& baseDir, ParticleDef& d) {
    for (auto* e = root.FirstChildElement(); e; e = e->NextSiblingElement()) {
        std::string_view tag = e->Name();
        std::vector<FloatField> fields = floatFields(tag, d);
        if (fields.empty() && tag != "texture") {
            warnAt(name, *e, "unknown element <%s>; ignored", e->Name());
            continue;
        }
        for (auto* a = e->FirstAttribute(); a; a = a->Next()) {
            // Numeric attributes are matched first; what is left over goes to readSpecial, whose
            // false means that nobody knows the attribute.
            auto f = std::find_if(fields.begin(), fields.end(), [&](const FloatField& ff) {
                return std::string_view(ff.attr) == a->Name();
            });
            if (f != fields.end()) {
                if (!parseSceneFloat(a->Value(), *f->target))
                    warnAt(name, *e, "<%s %s=\"%s\"> is not a number; ignored", e->Name(),
                           a->Name(), a->Value());
            } else if (!readSpecial(tag, *a, name, baseDir, *e, d)) {
                warnAt(name, *e, "<%s> has no attribute '%s'; ignored", e->Name(), a->Name());
            }
        }
    }
}

// All the checks that can return false come before the first write to `def`, so a refused
// description leaves it unchanged.
bool parseParticleDef(const std::string& xml, const std::string& name, const std::string& baseDir,
                      ParticleDef& def) {
    std::string refused;
    // The limits are checked on the raw text, before the parser builds a document from it.
    if (!withinXmlLimits(xml, XmlKind::Particles, &refused)) {
        ENGINE_ERROR("particle description '%s' is refused: %s", printable(name).c_str(),
                     refused.c_str());
        return false;
    }
    tinyxml2::XMLDocument doc;
    if (doc.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS) {
        ENGINE_ERROR("particle description '%s' is not valid XML: %s", printable(name).c_str(),
                     printable(doc.ErrorStr()).c_str());
        return false;
    }
    const tinyxml2::XMLElement* root = doc.RootElement();
    if (!root || std::string_view(root->Name()) != "particles") {
        ENGINE_ERROR("particle description '%s': the root element is <%s>, not <particles>",
                     printable(name).c_str(), printable(root ? root->Name() : "").c_str());
        return false;
    }
    // A missing version attribute counts as 1. A higher version is only a warning, and the
    // elements known here are still read.
    int version = 1;
    if (root->QueryIntAttribute("version", &version) == tinyxml2::XML_SUCCESS && version > 1)
        warnAt(name, *root,
               "written for format version %d (this build reads 1); reading what it can", version);
    readParticleDef(*root, name, baseDir, def);
    return true;
}

bool loadParticleDef(const std::string& file, ParticleDef& def) {
    std::optional<std::string> text =
        file.empty() ? std::nullopt : FileUtils::getInstance()->getContents(file);
    if (!text) {
        ENGINE_ERROR("particle description '%s' cannot be read (not found in the assets)",
                     printable(file).c_str());
        return false;
    }
    return parseParticleDef(*text, file, directoryOf(file), def);
}

// ---------------------------------------------------------------------------

Ref<ParticleSystem> ParticleSystem::create(const std::string& file) {
    ParticleDef def;
    // With a total of 0 nothing is ever emitted, but callers still get a node they can place and
    // remove.
    if (!loadParticleDef(file, def)) def.totalParticles = 0;  // inert, but a real node
    return createWithDef(def, file);
}

Ref<ParticleSystem> ParticleSystem::createWithDef(const ParticleDef& def,
                                                  const std::string& nameForLog) {
    Ref<ParticleSystem> p(new ParticleSystem());
    p->sourceFile_ = nameForLog;
    p->setDef(def);
    return p;
}

Ref<ParticleSystem> ParticleSystem::createWithTotalParticles(int n) {
    ParticleDef def;
    def.totalParticles = n;
    return createWithDef(def);
}

ParticleSystem::~ParticleSystem() = default;

// The order matters: the count is clamped and the texture looked up from the copied definition,
// and the reset comes last because it takes the seed and the duration from there too.
void ParticleSystem::setDef(const ParticleDef& def) {
    def_ = def;
    setTotalParticles(def.totalParticles);
    resolveTexture();
    resetSystem();
}

// Clamps to 0..kMaxParticles and reserves the room up front, so emitting up to the total doesn't
// reallocate. Lowering the total cuts off the surplus at the end of the list, which holds the
// youngest particles.
void ParticleSystem::setTotalParticles(int n) {
    def_.totalParticles = std::clamp(n, 0, kMaxParticles);
    particles_.reserve(size_t(def_.totalParticles));
    if (particles_.size() > size_t(def_.totalParticles))
        particles_.resize(size_t(def_.totalParticles));
}

// Without a usable explicit rate, the total is spread over one lifetime: 100 particles living 2
// seconds give 50 per second, which keeps the system about full. A life of 0 or less gives 0, and
// update then emits nothing at a steady rate.
float ParticleSystem::getEmissionRate() const {
    if (def_.emissionRate > 0 && std::isfinite(def_.emissionRate)) return def_.emissionRate;
    return def_.life > 0 ? float(def_.totalParticles) / def_.life : 0.0f;
}

// Null doesn't clear the texture but goes back to the one named in the definition, or to the dot.
void ParticleSystem::setTexture(Texture* texture) {
    if (texture)
        texture_ = texture;
    else
        resolveTexture();
}

void ParticleSystem::resolveTexture() {
    const std::string& file = def_.textureFile;
    if (file.empty()) {
        texture_ = getDefaultDot();
        return;
    }
    const std::string from = sourceFile_.empty() ? "code" : printable(sourceFile_);
    // Checked before loading so that the log can tell a missing file from one that is there but
    // can't be decoded.
    if (!FileUtils::getInstance()->isFileExist(file)) {
        ENGINE_WARN("particle texture '%s' (from %s) not found; drawing a generated dot",
                    printable(file).c_str(), from.c_str());
        texture_ = getDefaultDot();
        return;
    }
    Texture* t = TextureCache::getInstance()->addImage(file);
    if (!t || t->isMissingMarker()) {
        ENGINE_WARN("particle texture '%s' (from %s) cannot be decoded; drawing a generated dot",
                    printable(file).c_str(), from.c_str());
        t = getDefaultDot();
    }
    texture_ = t;
}

// Built on the first call and then shared; the static reference keeps it alive, so callers may
// hold the plain pointer.
Texture* ParticleSystem::getDefaultDot() {
    static Ref<Texture> dot = [] {
        constexpr int n = 32;
        std::vector<uint8_t> px(size_t(n) * n * 4, 255);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                float dx = (float(x) + 0.5f) / (n / 2.0f) - 1,
                      dy = (float(y) + 0.5f) / (n / 2.0f) - 1;
                float d2 = std::min(dx * dx + dy * dy, 1.0f);
                // The colour stays white so that the particle's own colour tints it, and only
                // alpha varies. It falls smoothly to 0 at the rim: halfway out d2 = 0.25, so alpha
                // is 0.75 * 0.75 * 255, about 143. The corners lie beyond the rim, where d2 is
                // capped at 1 and alpha is 0.
                px[size_t(y * n + x) * 4 + 3] = uint8_t(std::lround((1 - d2) * (1 - d2) * 255));
            }
        Ref<Texture> t = Texture::createWithPixels(n, n, std::move(px));
        t->setName("(particle dot)");
        return t;
    }();
    return dot.get();
}

void ParticleSystem::resetSystem() {
    particles_.clear();
    active_ = true;
    elapsed_ = 0;
    emitCounter_ = 0;
    // A duration of 0 means that everything is emitted at once in the next update.
    burstPending_ = def_.duration == 0;
    rng_ = def_.seed;
}

// Ends emission only; living particles go on until their time is up.
void ParticleSystem::stopSystem() {
    active_ = false;
    burstPending_ = false;
    emitCounter_ = 0;
}

float ParticleSystem::random11() {
    // splitmix64: small, fast, and the same on every platform.
    uint64_t z = (rng_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // A float holds 24 significant bits, so the conversion is exact and the result can't round up
    // to 1.
    return float(double(z >> 40) / double(1 << 23) - 1.0);  // 24 bits into [-1, 1)
}

void ParticleSystem::emitOne(const AffineTransform& toWorld) {
    const ParticleDef& d = def_;
    Particle p;
    p.timeToLive = d.life + d.lifeVar * random11();
    p.pos = Vec2(d.sourcePosVar.x * random11(), d.sourcePosVar.y * random11());
    // A free particle remembers where the node was in the world at its birth and stays behind when
    // the node moves. A relative one keeps a zero origin and gets the node's transform in draw.
    p.origin = d.positionType == ParticlePositionType::FREE ? toWorld.apply(Vec2()) : Vec2();

    auto vary = [this](const Color4F& c, const Color4F& v) {
        return clamp01({c.r + v.r * random11(), c.g + v.g * random11(), c.b + v.b * random11(),
                        c.a + v.a * random11()});
    };
    Color4F start = vary(d.startColor, d.startColorVar);
    Color4F end = vary(d.endColor, d.endColorVar);
    float startSize = std::max(0.0f, d.startSize + d.startSizeVar * random11());
    // A negative end size means "same as the start", which makes deltaSize 0 below.
    float endSize =
        d.endSize < 0 ? startSize : std::max(0.0f, d.endSize + d.endSizeVar * random11());
    float startSpin = d.startSpin + d.startSpinVar * random11();
    float endSpin = d.endSpin + d.endSpinVar * random11();
    float angle = (d.angle + d.angleVar * random11()) * kPi / 180;
    float speed = d.speed + d.speedVar * random11();
    p.radialAccel = d.radialAccel + d.radialAccelVar * random11();
    p.tangentialAccel = d.tangentialAccel + d.tangentialAccelVar * random11();
    // Every draw is taken even for a stillborn particle, so the sequence never shifts.
    if (!(p.timeToLive > 0)) return;

    // Turns total changes into changes per second: red going from 1 to 0 over 2 seconds gives
    // -0.5. The division is sound because lifetimes that aren't positive have already returned.
    const float inv = 1 / p.timeToLive;
    p.color = start;
    p.deltaColor = {(end.r - start.r) * inv, (end.g - start.g) * inv, (end.b - start.b) * inv,
                    (end.a - start.a) * inv};
    p.size = startSize;
    p.deltaSize = (endSize - startSize) * inv;
    p.rotation = startSpin;
    p.deltaRotation = (endSpin - startSpin) * inv;
    p.dir = Vec2(std::cos(angle), std::sin(angle)) * speed;
    particles_.push_back(p);
}

void ParticleSystem::onEnter() {
    Node::onEnter();
    scheduleUpdate();
}

void ParticleSystem::onExit() {
    unscheduleUpdate();
    Node::onExit();
}

// Emission comes before movement, so a new particle is already aged and moved by the whole `dt` in
// the update that creates it.
void ParticleSystem::update(float dt) {
    // Written as !(dt >= 0) so that NaN is rejected along with negative values; one bad step would
    // otherwise spoil every position for good.
    if (!(dt >= 0) || !std::isfinite(dt)) return;
    const size_t total = size_t(def_.totalParticles);
    if (active_) {
        const AffineTransform toWorld = getNodeToWorldTransform();
        if (burstPending_) {
            burstPending_ = false;
            // Counts attempts, not births: emitOne adds nothing when the lifetime isn't positive,
            // so a loop waiting for the list to fill might never end.
            for (size_t k = particles_.size(); k < total; ++k) emitOne(toWorld);
        } else if (float rate = getEmissionRate(); rate > 0 && particles_.size() < total) {
            // The fraction carries over between frames: at 50 per second a step of 0.03 gives 1.5,
            // so one particle is emitted now and 0.5 is kept for the next update.
            emitCounter_ += dt * rate;
            while (particles_.size() < total && emitCounter_ >= 1) {
                emitOne(toWorld);
                emitCounter_ -= 1;
            }
            // A long frame can leave a large backlog once the list is full. Capping it at one
            // particle avoids a sudden burst when places come free.
            if (particles_.size() >= total) emitCounter_ = std::min(emitCounter_, 1.0f);
        }
        elapsed_ += dt;
        // A negative duration never ends. With 0 this stops the system in the same update that
        // fired the burst.
        if (def_.duration >= 0 && elapsed_ >= def_.duration) stopSystem();
    }

    const Vec2 g = def_.gravity;
    for (Particle& p : particles_) {
        p.timeToLive -= dt;
        if (p.timeToLive <= 0) continue;
        float len = p.pos.length();
        // Radial points away from the emission centre and tangential is that turned 90 degrees
        // counterclockwise: at (3, 4) they are (0.6, 0.8) and (-0.8, 0.6). At the centre there is
        // no direction, so both are zero and only gravity acts.
        Vec2 radial = len > 1e-6f ? p.pos / len : Vec2();
        Vec2 tangential(-radial.y, radial.x);
        Vec2 acc = radial * p.radialAccel + tangential * p.tangentialAccel + g;
        // The velocity is updated first and the position then uses the new velocity; swapping the
        // two changes the paths.
        p.dir += acc * dt;
        p.pos += p.dir * dt;
        p.color = {p.color.r + p.deltaColor.r * dt, p.color.g + p.deltaColor.g * dt,
                   p.color.b + p.deltaColor.b * dt, p.color.a + p.deltaColor.a * dt};
        p.size = std::max(0.0f, p.size + p.deltaSize * dt);
        p.rotation += p.deltaRotation * dt;
    }
    // remove_if keeps the survivors in order, so the drawing order of overlapping particles
    // doesn't jump when one dies.
    particles_.erase(std::remove_if(particles_.begin(), particles_.end(),
                                    [](const Particle& p) { return p.timeToLive <= 0; }),
                     particles_.end());

    if (autoRemove_ && isFinished() && getParent()) {
        // The parent may hold the last reference, so this one keeps the node alive until the
        // removal has returned. Nothing may touch members after this block.
        Ref<Node> keep(this);
        removeFromParentAndCleanup(true);
    }
}

void ParticleSystem::draw(RenderQueue& queue, const AffineTransform& toWorld, uint8_t opacity) {
    if (!texture_ || particles_.empty()) return;
    const bool free = def_.positionType == ParticlePositionType::FREE;
    const Rect texRect(0, 0, float(texture_->getPixelsWide()), float(texture_->getPixelsHigh()));
    for (const Particle& p : particles_) {
        if (p.size <= 0) continue;
        Vec2 at = p.origin + p.pos;
        float rad = p.rotation * kPi / 180, cs = std::cos(rad), sn = std::sin(rad);
        AffineTransform local{cs, -sn, sn, cs, at.x, at.y};  // clockwise, as nodes rotate
        // Free particles already hold world coordinates, so applying toWorld would move them
        // twice.
        AffineTransform t = free ? local : toWorld * local;
        // The node's opacity scales only alpha, in whole numbers: 128 * 128 / 255 gives 64.
        Color4B c{toByte(p.color.r), toByte(p.color.g), toByte(p.color.b),
                  uint8_t(toByte(p.color.a) * opacity / 255)};
        // The quad is centred on the origin, so rotation turns the particle about its middle.
        float h = p.size / 2;
        addTexturedQuad(queue, t, texture_, Rect(-h, -h, p.size, p.size), texRect, c);
    }
}

}  // namespace engine
