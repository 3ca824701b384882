// Particle systems: emission over the duration, stop and restart, repeatable
// runs from a seed, the description file and its bad forms, drawing, and the
// scene reader.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "engine/assets/SceneLoader.h"
#include "engine/base/Log.h"
#include "engine/io/FileUtils.h"
#include "engine/io/ImageCodec.h"
#include "engine/render/TextureCache.h"
#include "engine/stage/Director.h"
#include "engine/stage/Scene.h"
#include "engine/ui/ParticleSystem.h"
#include "engine/ui/TextReaders.h"

using namespace engine;

namespace {

// Steps a running scene by hand, a 60th of a second at a time, and checks counts, positions,
// colours and quads against numbers worked out from the settings. The fixture gives each test its
// own temporary directory as file root, a fresh running scene and a log sink that collects
// messages. Tests on behaviour build a ParticleDef, create a system from it, add it to the scene
// and call frames(). Tests on description files first write() the text, then load it and count the
// complaints in the log.
constexpr float kFrame = 1.0f / 60;

// The Director, the TextureCache, the FileUtils root and the log sink belong to the whole process,
// so state left by one test would show up in the next. That is why both SetUp and TearDown empty
// the cache and reset the Director.
class ParticlesTest : public ::testing::Test {
protected:
    // The order matters: the file root is set before a test can load from it, and the Director is
    // reset before the new scene is handed to it.
    void SetUp() override {
        // mkdtemp writes the generated name over the X characters, so this must be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/tenrooms-particles-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        FileUtils::getInstance()->setDefaultRoot(dir);
        TextureCache::getInstance()->removeAllTextures();
        Director::getInstance()->reset();
        scene = Scene::create();
        Director::getInstance()->runWithScene(scene);
        Director::getInstance()->step(kFrame);  // the scene is running from here on
        // Installed last, so messages from the set-up itself do not count in a test's log checks.
        // The lambda holds this, which ties the sink's life to the fixture's.
        previousSink =
            setLogSink([this](LogLevel, const char*, const std::string& m) { logs.push_back(m); });
    }
    void TearDown() override {
        // Goes first: the sink being replaced writes into this fixture's logs, and must not be
        // called once the fixture is gone.
        setLogSink(previousSink);
        Director::getInstance()->reset();
        TextureCache::getInstance()->removeAllTextures();
        std::filesystem::remove_all(dir);
    }
    // Takes a name relative to the file root, with or without a directory part. Binary mode keeps
    // PNG bytes unchanged, and the temporary stream closes at the end of the statement, so the
    // file is complete before a loader opens it.
    void write(const std::string& name, const std::string& data) {
        std::filesystem::create_directories(std::filesystem::path(dir + "/" + name).parent_path());
        std::ofstream(dir + "/" + name, std::ios::binary) << data;
    }
    // Simulated time, not real time: frames(30) is half a second whatever the machine's speed.
    void frames(int n) {
        for (int i = 0; i < n; ++i) Director::getInstance()->step(kFrame);
    }
    // Counts messages that hold both texts at once, so a test can demand exactly one report and
    // notice a repeated one as well as a missing one.
    int logsMentioning(const std::string& a, const std::string& b = "") const {
        return int(std::count_if(logs.begin(), logs.end(), [&](const std::string& m) {
            return m.find(a) != std::string::npos && m.find(b) != std::string::npos;
        }));
    }
    // Particles without a speed of their own, for tests that look at counts, places or sizes.
    // Fields not set here keep ParticleDef's defaults, and a test that wants motion sets speed
    // afterwards.
    static ParticleDef still(int total, float duration, float life) {
        ParticleDef d;
        d.totalParticles = total;
        d.duration = duration;
        d.life = life;
        d.speed = 0;
        return d;
    }

    std::string dir;
    // The fixture's own counted reference. It is dropped when the fixture is destroyed, after
    // TearDown has reset the Director.
    Ref<Scene> scene;
    std::vector<std::string> logs;
    LogSink previousSink;
};

// A burst reaches its total, stops emitting when its duration ends, and
// empties one life later.
TEST_F(ParticlesTest, BurstReachesTotalThenDiesOut) {
    // The two ways to fill a system: spread over several frames by a rate, or in a single frame
    // when the duration is 0, where the rate is 0 too.
    struct Case {
        const char* what;
        float duration, rate;
    } cases[] = {{"rate over a short duration", 0.1f, 600}, {"duration 0: all at once", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParticleDef d = still(30, c.duration, 0.5f);
        d.emissionRate = c.rate;
        auto ps = ParticleSystem::createWithDef(d);
        scene->addChild(ps);
        int most = 0, framesToFull = -1, framesActive = 0, framesAlive = 0;
        // f counts from 1, so each variable ends as the number of a frame, and 0 or -1 means it
        // never happened. 120 frames are 2 s, well past the 0.1 s of emission plus 0.5 s of life.
        for (int f = 1; f <= 120; ++f) {
            frames(1);
            most = std::max(most, ps->getParticleCount());
            if (framesToFull < 0 && ps->getParticleCount() == 30) framesToFull = f;
            if (ps->isActive()) framesActive = f;
            if (ps->getParticleCount() > 0) framesAlive = f;
        }
        // 0.1 s at 600 per second would allow 60 births, so a peak of 30 shows that the total is
        // the limit.
        EXPECT_EQ(most, 30);
        // One frame of slack is allowed on top of the three for the rate; the burst gets none and
        // must be full after its first step.
        EXPECT_LE(framesToFull, c.duration == 0 ? 1 : 4);  // 600/s fills 30 in 3 frames
        // 0.1 s is 6 frames. With duration 0 the system may count as active for one frame at most.
        EXPECT_NEAR(framesActive, c.duration * 60, 1);
        // The last were born when the total was reached: one life after that they are gone.
        EXPECT_NEAR(framesAlive, framesToFull + 0.5f * 60, 2);
        EXPECT_TRUE(ps->isFinished());
        // The scene is shared by both cases, so the first system leaves before the second arrives.
        ps->removeFromParent();
    }
}

TEST_F(ParticlesTest, StopEndsEmissionAndResetStartsAgainTheSameWay) {
    // Duration -1 has no end: the system is still active after 60 frames, which is two of its
    // half-second lives, so the dead are being replaced by then.
    ParticleDef d = still(50, -1, 0.5f);
    // Speed and a full spread of angles make the positions depend on the random generator; without
    // them the comparison of the two runs below would prove little.
    d.speed = 80;
    d.angleVar = 180;
    auto ps = ParticleSystem::createWithDef(d);
    scene->addChild(ps);
    frames(60);
    EXPECT_TRUE(ps->isActive());
    EXPECT_GT(ps->getParticleCount(), 40);  // steady state of total / life

    ps->stopSystem();
    EXPECT_FALSE(ps->isActive());
    int last = ps->getParticleCount();
    // 40 frames are 0.67 s, longer than the 0.5 s life, so the count must reach 0. Comparing with
    // the previous frame and not with the start catches a single late birth.
    for (int f = 0; f < 40; ++f) {
        frames(1);
        ASSERT_LE(ps->getParticleCount(), last) << "emitted after stopSystem";
        last = ps->getParticleCount();
    }
    EXPECT_EQ(ps->getParticleCount(), 0);

    // A restart gives exactly the first run again (the generator restarts too).
    auto fresh = ParticleSystem::createWithDef(d);
    // Added at the same moment as the restart, so both systems receive the same ten steps and can
    // be compared particle by particle.
    scene->addChild(fresh);
    ps->resetSystem();
    EXPECT_TRUE(ps->isActive());
    EXPECT_EQ(ps->getParticleCount(), 0);
    frames(10);
    // Without this the loop below could pass with nothing to compare; the equal counts after it
    // keep the index valid in both systems.
    ASSERT_GT(ps->getParticleCount(), 0);
    ASSERT_EQ(ps->getParticleCount(), fresh->getParticleCount());
    for (size_t i = 0; i < size_t(ps->getParticleCount()); ++i)
        EXPECT_EQ(ps->getParticlePosition(i), fresh->getParticlePosition(i));
}

TEST_F(ParticlesTest, SameSeedSameParticlesOtherSeedOthers) {
    // Life, speed, angle, place and colour all vary here, so a difference in the order of random
    // draws would have many ways to show.
    ParticleDef d;
    d.totalParticles = 40;
    d.life = 1;
    d.lifeVar = 0.5f;
    d.speed = 100;
    d.speedVar = 50;
    d.angleVar = 180;
    d.sourcePosVar = Vec2(10, 10);
    d.startColorVar = Color4F{0.5f, 0.5f, 0.5f, 0};
    auto a = ParticleSystem::createWithDef(d);
    auto b = ParticleSystem::createWithDef(d);
    d.seed = 7;
    auto c = ParticleSystem::createWithDef(d);
    // The three join before the first step, so they have the same age at the comparison.
    for (auto* p : {a.get(), b.get(), c.get()}) scene->addChild(p);
    frames(30);
    ASSERT_GT(a->getParticleCount(), 5);
    ASSERT_EQ(a->getParticleCount(), b->getParticleCount());
    bool cDiffers = false;
    for (size_t i = 0; i < size_t(a->getParticleCount()); ++i) {
        EXPECT_EQ(a->getParticlePosition(i), b->getParticlePosition(i));
        EXPECT_EQ(a->getParticles()[i].color, b->getParticles()[i].color);
        // Another seed may give another count, so c is read only as far as it reaches. One
        // differing position is enough; demanding that all differ would be stricter than the
        // promise.
        if (i < size_t(c->getParticleCount()) &&
            !(a->getParticlePosition(i) == c->getParticlePosition(i)))
            cDiffers = true;
    }
    EXPECT_TRUE(cDiffers);
}

TEST_F(ParticlesTest, MotionFollowsAngleSpeedAndGravity) {
    // One particle born at once with a 10 s life, so index 0 is the same living particle
    // throughout.
    ParticleDef d = still(1, 0, 10);
    d.speed = 100;
    d.angle = 90;  // straight up
    auto up = ParticleSystem::createWithDef(d);
    d.angle = 0;
    d.speed = 0;
    d.gravity = Vec2(0, -200);
    auto falling = ParticleSystem::createWithDef(d);
    scene->addChild(up);
    scene->addChild(falling);
    frames(30);  // half a second
    Vec2 p = up->getParticlePosition(0);
    // The cosine of 90 degrees is not exactly 0 in floating point, hence a tolerance and not
    // equality.
    EXPECT_NEAR(p.x, 0, 1e-3);
    EXPECT_NEAR(p.y, 50, 1);
    // The formula gives -25. Adding up 30 steps gives about -24.2 or -25.8, depending on whether
    // position or velocity is updated first, and the tolerance of 2 accepts both.
    EXPECT_NEAR(falling->getParticlePosition(0).y, -0.5f * 200 * 0.25f, 2);
}

TEST_F(ParticlesTest, FreeParticlesStayBehindRelativeOnesFollow) {
    for (auto type : {ParticlePositionType::FREE, ParticlePositionType::RELATIVE}) {
        SCOPED_TRACE(type == ParticlePositionType::FREE ? "free" : "relative");
        ParticleDef d = still(1, 0, 10);
        d.positionType = type;
        // Equal start and end sizes make the quad 10 wide at whatever age it is drawn.
        d.startSize = d.endSize = 10;
        auto ps = ParticleSystem::createWithDef(d);
        ps->setPosition(100, 100);
        scene->addChild(ps);
        frames(2);
        // The node moves after the birth and no step follows, so the drawing alone has to show
        // whether the particle went along.
        ps->setPosition(200, 100);
        RenderQueue q;
        scene->visit(q, AffineTransform::identity(), 255);
        ASSERT_EQ(q.quadCount(), 1u);
        // Corners 0 and 2 are opposite, so their mean is the centre; corners 0 and 1 lie along the
        // width.
        float cx = (q.vertices()[0].x + q.vertices()[2].x) / 2;
        EXPECT_FLOAT_EQ(cx, type == ParticlePositionType::FREE ? 100 : 200);
        EXPECT_FLOAT_EQ(q.vertices()[1].x - q.vertices()[0].x, 10);
        ps->removeFromParent();
    }
}

TEST_F(ParticlesTest, DrawsOneQuadPerParticleInItsColour) {
    ParticleDef d = still(12, 0, 1);
    // Orange in the definition and white from the setters: white quads prove that the setters win
    // over the definition.
    d.startColor = d.endColor = Color4F{1, 0.5f, 0, 1};
    auto ps = ParticleSystem::createWithDef(d);
    ps->setStartColor(Color4F{1, 1, 1, 1});  // as the HUD does with no item in hand
    ps->setEndColor(Color4F{1, 1, 1, 1});
    scene->addChild(ps);
    frames(1);
    RenderQueue q;
    // The opacity of 128 handed down here must turn up as the alpha of the vertices, since the
    // particle's own alpha is 1.
    ps->visit(q, AffineTransform::identity(), 128);
    ASSERT_EQ(q.quadCount(), 12u);
    for (const Vertex& v : q.vertices()) EXPECT_EQ(v.color, (Color4B{255, 255, 255, 128}));
    EXPECT_EQ(q.commands().size(), 1u);  // one texture: one draw call
}

TEST_F(ParticlesTest, AutoRemoveOnFinishTakesTheNodeAway) {
    // A life of 0.2 s is 12 frames: still there after 5, gone after 25.
    auto ps = ParticleSystem::createWithDef(still(5, 0, 0.2f));
    ps->setAutoRemoveOnFinish(true);
    scene->addChild(ps);
    frames(5);
    EXPECT_EQ(ps->getParent(), scene.get());
    frames(20);
    EXPECT_EQ(ps->getParent(), nullptr);
    EXPECT_EQ(ps->refCount(), 1);  // only the test holds it now
}

// ---------------------------------------------------------------------------
// Description files

const char* kFullDescription = R"(<particles version="1">
  <emitter total="60" rate="300" duration="0.25" positionType="relative" blend="additive" seed="99"/>
  <texture file="star.png"/>
  <life value="0.6" variance="0.1"/>
  <speed value="120" variance="30"/>
  <angle value="45" variance="20"/>
  <gravity x="5" y="-150"/>
  <radialAccel value="10" variance="1"/>
  <tangentialAccel value="-20" variance="2"/>
  <startSize value="24" variance="4"/>
  <endSize value="3" variance="1"/>
  <startSpin value="0" variance="90"/>
  <endSpin value="180" variance="0"/>
  <startColor r="1" g="0.8" b="0.2" a="1"/>
  <startColorVariance r="0" g="0.1" b="0.1" a="0"/>
  <endColor r="1" g="0.2" b="0" a="0"/>
  <endColorVariance r="0" g="0" b="0" a="0.1"/>
  <sourceVariance x="6" y="4"/>
</particles>)";

TEST_F(ParticlesTest, DescriptionFileFillsEveryField) {
    // 4 x 4 pixels of 4 bytes make the 64 bytes.
    Image star{4, 4, std::vector<uint8_t>(64, 255)};
    // The image has to exist, because a texture that cannot be found is logged and would break the
    // empty-log check below.
    write("fx/star.png", encodePng(star));
    write("fx/spark.plist", kFullDescription);
    ParticleDef d;
    ASSERT_TRUE(loadParticleDef("fx/spark.plist", d));
    EXPECT_EQ(d.totalParticles, 60);
    EXPECT_EQ(d.emissionRate, 300);
    EXPECT_FLOAT_EQ(d.duration, 0.25f);
    EXPECT_EQ(d.positionType, ParticlePositionType::RELATIVE);
    EXPECT_TRUE(d.additive);
    EXPECT_EQ(d.seed, 99u);
    EXPECT_EQ(d.textureFile, "fx/star.png");  // found next to the description
    EXPECT_FLOAT_EQ(d.life, 0.6f);
    EXPECT_FLOAT_EQ(d.lifeVar, 0.1f);
    EXPECT_FLOAT_EQ(d.speed, 120);
    EXPECT_FLOAT_EQ(d.speedVar, 30);
    EXPECT_FLOAT_EQ(d.angle, 45);
    EXPECT_FLOAT_EQ(d.angleVar, 20);
    EXPECT_EQ(d.gravity, Vec2(5, -150));
    EXPECT_FLOAT_EQ(d.radialAccel, 10);
    EXPECT_FLOAT_EQ(d.radialAccelVar, 1);
    EXPECT_FLOAT_EQ(d.tangentialAccel, -20);
    EXPECT_FLOAT_EQ(d.tangentialAccelVar, 2);
    EXPECT_FLOAT_EQ(d.startSize, 24);
    EXPECT_FLOAT_EQ(d.startSizeVar, 4);
    EXPECT_FLOAT_EQ(d.endSize, 3);
    EXPECT_FLOAT_EQ(d.endSizeVar, 1);
    EXPECT_FLOAT_EQ(d.startSpinVar, 90);
    EXPECT_FLOAT_EQ(d.endSpin, 180);
    EXPECT_EQ(d.startColor, (Color4F{1, 0.8f, 0.2f, 1}));
    EXPECT_EQ(d.startColorVar, (Color4F{0, 0.1f, 0.1f, 0}));
    EXPECT_EQ(d.endColor, (Color4F{1, 0.2f, 0, 0}));
    EXPECT_EQ(d.endColorVar, (Color4F{0, 0, 0, 0.1f}));
    EXPECT_EQ(d.sourcePosVar, Vec2(6, 4));
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(logs.empty()) << logs.front();

    // Loads the same file by the other route and expects the texture cached under the resolved
    // path, not under the bare name in the description.
    auto ps = ParticleSystem::create("fx/spark.plist");
    EXPECT_EQ(ps->getTexture(), TextureCache::getInstance()->getTextureForKey("fx/star.png"));
}

TEST_F(ParticlesTest, BadDescriptionsAreLoggedAndStaySafe) {
    // Three failures at different depths: a file that is not there, XML that breaks off, and sound
    // XML with the wrong root.
    write("broken.plist", "<particles><life value=\"1\"");
    write("wrongroot.plist", "<plist><dict/></plist>");
    // One fault of each kind beside good values: text for a number, a misspelt attribute, an
    // unknown element and a total out of range. The second emitter adds to the first, so the
    // duration of 0.5 must survive it.
    write("badvalues.plist", R"(<particles>
      <emitter total="lots" duration="0.5"/>
      <life value="0.4" varaince="0.1"/>
      <speed value="fast"/>
      <sparkle/>
      <emitter total="99999999"/>
    </particles>)");
    struct Case {
        const char* file;
        const char* problem;
    } broken[] = {{"missing.plist", "cannot be read"},
                  {"broken.plist", "not valid XML"},
                  {"wrongroot.plist", "<plist>"}};
    for (const Case& c : broken) {
        SCOPED_TRACE(c.file);
        // A failed load still yields a system, so callers get a node they can place without
        // testing for null.
        auto ps = ParticleSystem::create(c.file);
        ASSERT_TRUE(ps);
        scene->addChild(ps);
        frames(10);
        EXPECT_EQ(ps->getParticleCount(), 0);  // inert, but placeable and removable
        EXPECT_EQ(logsMentioning(c.file, c.problem), 1);
        ps->removeFromParent();
    }

    ParticleDef d;
    ASSERT_TRUE(loadParticleDef("badvalues.plist", d));
    EXPECT_FLOAT_EQ(d.duration, 0.5f);  // the good values of a bad element still count
    EXPECT_FLOAT_EQ(d.life, 0.4f);
    // A rejected value leaves the field at its default, so the expectation comes from a fresh
    // ParticleDef.
    EXPECT_FLOAT_EQ(d.speed, ParticleDef().speed);
    // "lots" is dropped, then 99999999 is cut to the maximum and not refused.
    EXPECT_EQ(d.totalParticles, kMaxParticles);
    // Each fault gets one message naming both the file and the offending text.
    for (const char* what : {"lots", "varaince", "fast", "sparkle", "99999999"})
        EXPECT_EQ(logsMentioning("badvalues.plist", what), 1) << what;
}

TEST_F(ParticlesTest, MissingTextureDrawsAGeneratedDot) {
    write("click.plist", R"(<particles><texture file="gone.png"/></particles>)");
    auto ps = ParticleSystem::create("click.plist");
    ASSERT_EQ(ps->getTexture(), ParticleSystem::getDefaultDot());
    EXPECT_EQ(logsMentioning("gone.png", "click.plist"), 1);

    // A soft round dot: opaque centre, clear corners, in between on the way out.
    Texture* dot = ParticleSystem::getDefaultDot();
    int n = dot->getPixelsWide();
    // Four bytes a pixel with alpha last, in rows of n: with n = 16, pixel (2, 1) has its alpha at
    // byte (16 + 2) * 4 + 3 = 75.
    auto alpha = [&](int x, int y) { return dot->getPixels()[size_t(y * n + x) * 4 + 3]; };
    EXPECT_GT(alpha(n / 2, n / 2), 240);
    EXPECT_EQ(alpha(0, 0), 0);
    // In the middle column, three quarters of the way from the centre to the top edge.
    int mid = alpha(n / 2, n / 8);
    EXPECT_GT(mid, 20);
    EXPECT_LT(mid, 240);

    scene->addChild(ps);
    frames(5);
    RenderQueue q;
    ps->visit(q, AffineTransform::identity(), 255);
    EXPECT_EQ(q.quadCount(), size_t(ps->getParticleCount()));
    EXPECT_GT(q.quadCount(), 0u);
}

TEST_F(ParticlesTest, SceneReaderTakesAFileOrInlineSettings) {
    registerTextReaders();
    write("fx/burst.plist", R"(<particles><emitter total="8" duration="0"/></particles>)");
    // Three nodes for three sources of settings: a file, an inline block, and neither. The name
    // passed as last argument is what the complaint about the third must mention.
    Ref<Node> root = SceneLoader::createNodeFromString(R"(<scene><node name="root">
        <node type="ParticleSystem" name="fromFile" file="fx/burst.plist"/>
        <node type="ParticleSystem" name="chuwu_lst" autoStart="false" seed="5">
          <particles><emitter total="20" duration="1"/><life value="0.3"/></particles>
        </node>
        <node type="ParticleSystem" name="empty"/>
      </node></scene>)",
                                                       "csb/lock.csb");
    ASSERT_TRUE(root);
    // The cast gives null both for a missing child and for one of another type, so the checks
    // below cover both.
    auto* fromFile = dynamic_cast<ParticleSystem*>(root->getChildByName("fromFile"));
    auto* lock = dynamic_cast<ParticleSystem*>(root->getChildByName("chuwu_lst"));
    ASSERT_NE(fromFile, nullptr);
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(fromFile->getTotalParticles(), 8);
    EXPECT_TRUE(fromFile->isActive());
    EXPECT_EQ(lock->getTotalParticles(), 20);
    // The seed stands on the node and not in the inline block, yet it must reach the definition.
    EXPECT_EQ(lock->getDef().seed, 5u);
    EXPECT_FALSE(lock->isActive());
    EXPECT_EQ(logsMentioning("csb/lock.csb", "neither a file"), 1);

    scene->addChild(root);
    frames(10);
    // Ten frames in the running scene must not start a system that was told to wait; only the
    // reset below does.
    EXPECT_EQ(lock->getParticleCount(), 0);
    lock->resetSystem();  // the code lock's restart on a wrong code
    frames(10);
    EXPECT_GT(lock->getParticleCount(), 0);
}

}  // namespace
