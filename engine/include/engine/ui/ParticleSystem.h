// ParticleSystem: a node that emits, moves and draws small textured quads.
//
// A particle description (ParticleDef) holds every setting with a default;
// our own XML description files map onto it (docs/particle-format.md).
// Emission: up to `totalParticles` alive at once, `emissionRate` per second
// (0 = total / life, a steady stream), for `duration` seconds (-1 = forever,
// 0 = all of `totalParticles` at once, a burst). When the duration is over the
// system stops emitting; live particles finish their lives. With auto-remove
// on, the node removes itself (with clean-up) once the last particle is gone.
//
// Deterministic: each system draws from its own seeded generator, restarted
// from the seed by resetSystem(), so the same seed and the same frame steps give
// the same particles (headless screenshots and tests repeat exactly).
// Particles are emitted around the node's origin. Free particles live in world
// space and stay where they were emitted when the node moves; relative ones
// move with the node. Angles are degrees, 0 = +x, counter-clockwise (90 = up);
// spin is degrees clockwise like node rotation.
// The system steps in update(dt), scheduled while it is in a running scene.
// Depends on: scene (Node, Sprite quads), render (Texture, TextureCache), io (FileUtils),
// tinyxml2.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/Assert.h"
#include "engine/base/Math.h"
#include "engine/render/Texture.h"
#include "engine/scene/Node.h"

namespace tinyxml2 {
class XMLElement;
}

namespace engine {

enum class ParticlePositionType { FREE, RELATIVE };

struct ParticleDef {
    int totalParticles = 100;     // most alive at once (capped at kMaxParticles)
    float emissionRate = 0;       // per second; 0 = totalParticles / life
    float duration = -1;          // seconds; -1 = forever, 0 = one burst
    float life = 1, lifeVar = 0;  // seconds
    float speed = 100, speedVar = 0;
    float angle = 90, angleVar = 0;
    Vec2 gravity;
    float radialAccel = 0, radialAccelVar = 0;          // away from the emission point
    float tangentialAccel = 0, tangentialAccelVar = 0;  // counter-clockwise around it
    float startSize = 16, startSizeVar = 0;
    float endSize = -1, endSizeVar = 0;  // -1 = keep the start size
    float startSpin = 0, startSpinVar = 0, endSpin = 0, endSpinVar = 0;
    Color4F startColor{1, 1, 1, 1}, startColorVar{0, 0, 0, 0};
    Color4F endColor{1, 1, 1, 0}, endColorVar{0, 0, 0, 0};
    Vec2 sourcePosVar;        // emission point spread (+/- in x and y)
    std::string textureFile;  // empty = the generated dot
    bool additive = false;
    ParticlePositionType positionType = ParticlePositionType::FREE;
    uint32_t seed = 0x5EED1234;
};

inline constexpr int kMaxParticles = 10000;

// Reads a description file (asset name). Fields absent from the file keep the
// values already in `def`. False with a log line naming the file and the
// problem when the file is missing or not a description; a bad value is
// logged and skipped. A relative texture name is resolved next to the file.
bool loadParticleDef(const std::string& file, ParticleDef& def);
// The same from text in memory; `baseDir` ("" or ending in '/') is where a
// relative texture name is looked for first.
bool parseParticleDef(const std::string& xml, const std::string& nameForLog,
                      const std::string& baseDir, ParticleDef& def);
// Applies the settings found under `e` (a <particles> element) onto `def`.
void readParticleDef(const tinyxml2::XMLElement& e, const std::string& nameForLog,
                     const std::string& baseDir, ParticleDef& def);

class ParticleSystem : public Node {
public:
    // Never null: a missing or broken file is logged and gives a system that
    // emits nothing, so callers place and remove it as usual.
    static Ref<ParticleSystem> create(const std::string& file);
    // nameForLog names the source (a file) in log lines about its texture.
    static Ref<ParticleSystem> createWithDef(const ParticleDef& def,
                                             const std::string& nameForLog = "");
    // The defaults with room for n particles.
    static Ref<ParticleSystem> createWithTotalParticles(int n);
    ~ParticleSystem() override;

    // Restarts: clears the particles, restarts the clock and the generator, emits again.
    void resetSystem();
    void start() { resetSystem(); }
    // Ends emission; live particles finish their lives.
    void stopSystem();
    // True while emitting.
    bool isActive() const { return active_; }
    // Not emitting and no particle left.
    bool isFinished() const { return !active_ && particles_.empty(); }
    int getParticleCount() const { return int(particles_.size()); }
    // Seconds since the last reset.
    float getElapsed() const { return elapsed_; }

    // Settings (read as particles are born, so changes apply to new ones).
    const ParticleDef& getDef() const { return def_; }
    void setDef(const ParticleDef& def);
    void setTotalParticles(int n);
    int getTotalParticles() const { return def_.totalParticles; }
    void setEmissionRate(float perSecond) { def_.emissionRate = perSecond; }
    float getEmissionRate() const;  // the effective rate
    void setDuration(float seconds) { def_.duration = seconds; }
    float getDuration() const { return def_.duration; }
    void setLife(float s) { def_.life = s; }
    void setLifeVar(float s) { def_.lifeVar = s; }
    void setSpeed(float v) { def_.speed = v; }
    void setSpeedVar(float v) { def_.speedVar = v; }
    void setAngle(float deg) { def_.angle = deg; }
    void setAngleVar(float deg) { def_.angleVar = deg; }
    void setGravity(const Vec2& g) { def_.gravity = g; }
    void setRadialAccel(float a) { def_.radialAccel = a; }
    void setTangentialAccel(float a) { def_.tangentialAccel = a; }
    void setStartSize(float s) { def_.startSize = s; }
    void setStartSizeVar(float s) { def_.startSizeVar = s; }
    void setEndSize(float s) { def_.endSize = s; }
    void setEndSizeVar(float s) { def_.endSizeVar = s; }
    void setStartColor(const Color4F& c) { def_.startColor = c; }
    const Color4F& getStartColor() const { return def_.startColor; }
    void setStartColorVar(const Color4F& c) { def_.startColorVar = c; }
    void setEndColor(const Color4F& c) { def_.endColor = c; }
    void setEndColorVar(const Color4F& c) { def_.endColorVar = c; }
    void setPosVar(const Vec2& v) { def_.sourcePosVar = v; }
    void setPositionType(ParticlePositionType t) { def_.positionType = t; }
    ParticlePositionType getPositionType() const { return def_.positionType; }
    // Additive or normal. The render queue has no blend modes yet, so both draw
    // with normal blending for now; the setting is kept for when it has.
    void setBlendAdditive(bool on) { def_.additive = on; }
    bool isBlendAdditive() const { return def_.additive; }
    // Takes effect at the next reset.
    void setSeed(uint32_t seed) { def_.seed = seed; }
    void setAutoRemoveOnFinish(bool on) { autoRemove_ = on; }
    bool isAutoRemoveOnFinish() const { return autoRemove_; }

    // Null resolves the description's texture (or the generated dot).
    void setTexture(Texture* texture);
    Texture* getTexture() const { return texture_.get(); }

    // Particle state, for tests and tools: position in world space (free) or
    // node space (relative), size, colour, rotation.
    struct Particle {
        Vec2 origin, pos, dir;
        Color4F color, deltaColor;
        float size = 0, deltaSize = 0;
        float rotation = 0, deltaRotation = 0;
        float radialAccel = 0, tangentialAccel = 0;
        float timeToLive = 0;
    };
    const std::vector<Particle>& getParticles() const { return particles_; }
    // Where particle i is drawn, in the space noted above.
    Vec2 getParticlePosition(size_t i) const {
        if (!ENGINE_ASSERT(i < particles_.size(), "particle %zu of %zu", i, particles_.size()))
            return Vec2();
        return particles_[i].origin + particles_[i].pos;
    }

    // A soft round white dot, made in code; the stand-in for a missing texture.
    static Texture* getDefaultDot();

    void onEnter() override;
    void onExit() override;
    void update(float dt) override;
    void draw(RenderQueue& queue, const AffineTransform& toWorld, uint8_t opacity) override;

protected:
    ParticleSystem() = default;

private:
    float random11();  // uniform in [-1, 1]
    void emitOne(const AffineTransform& toWorld);
    void resolveTexture();

    ParticleDef def_;
    std::string sourceFile_;  // for log lines
    std::vector<Particle> particles_;
    Ref<Texture> texture_;
    bool active_ = true;
    bool autoRemove_ = false;
    bool burstPending_ = false;
    float elapsed_ = 0;
    float emitCounter_ = 0;
    uint64_t rng_ = 0;
};

}  // namespace engine
