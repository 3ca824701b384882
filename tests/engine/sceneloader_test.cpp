// Scene files and their timelines: the node tree as written, sprites from
// images and atlas frames, the readers hook, bad files, and the frame rules
// the rooms' views depend on (latest key at or before a frame).
#include "engine/assets/SceneLoader.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>

#include "engine/actions/ActionManager.h"
#include "engine/assets/XmlProblem.h"
#include "engine/base/Log.h"
#include "engine/io/FileUtils.h"
#include "engine/io/ImageCodec.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrameCache.h"
#include "engine/stage/Director.h"
#include "engine/stage/Scene.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

std::string sceneXml(const std::string& body) {
    return "<scene version=\"1\">" + body + "</scene>";
}

std::vector<std::string> names(const Node* n) {
    std::vector<std::string> out;
    for (const auto& c : n->getChildren()) out.push_back(c->getName());
    return out;
}

class SceneLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        Director::getInstance()->reset();
        oldSink_ =
            setLogSink([this](LogLevel, const char*, const std::string& m) { logs.push_back(m); });
        root_ = fs::temp_directory_path() /
                ("sceneloader_test_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(root_);
        FileUtils::getInstance()->setDefaultRoot(root_.string());
        SpriteFrameCache::getInstance()->removeSpriteFrames();
        TextureCache::getInstance()->removeAllTextures();
    }
    void TearDown() override {
        Director::getInstance()->reset();
        SpriteFrameCache::getInstance()->removeSpriteFrames();
        TextureCache::getInstance()->removeAllTextures();
        setLogSink(oldSink_);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    void writeFile(const std::string& name, const std::string& bytes) {
        fs::path p = root_ / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    // A w x h PNG whose pixels are all one colour.
    void writePng(const std::string& name, int w, int h) {
        Image img{w, h, std::vector<uint8_t>(size_t(w * h * 4), 200)};
        writeFile(name, encodePng(img));
    }
    bool logged(const std::string& a, const std::string& b = "") const {
        for (const auto& l : logs)
            if (l.find(a) != std::string::npos && l.find(b) != std::string::npos) return true;
        return false;
    }
    int countLogs(const std::string& a) const {
        int n = 0;
        for (const auto& l : logs) n += l.find(a) != std::string::npos;
        return n;
    }
    // Puts `n` into the running scene so its actions are stepped.
    void run(Node* n) {
        scene_ = Scene::create();
        scene_->addChild(n);
        Director::getInstance()->runWithScene(scene_);
        Director::getInstance()->step(0);
    }

    std::vector<std::string> logs;
    fs::path root_;
    Ref<Scene> scene_;

private:
    LogSink oldSink_;
};

// ---------------------------------------------------------------------------
// Node tree

TEST_F(SceneLoaderTest, ReadsTreeWithEveryCommonAttribute) {
    auto root = SceneLoader::createNodeFromString(sceneXml(R"(
        <node type="Node" name="root">
          <node name="all" tag="7" x="10.5" y="-20" anchorX="0.25" anchorY="1" width="30"
                height="40" scaleX="2" scaleY="0.5" rotation="45" visible="false" opacity="128"
                color="#ff8000" z="3">
            <node type="Node" name="inner">
              <node name="deep &amp; low"/>
            </node>
          </node>
          <node name="plain"/>
        </node>)"),
                                                  "tree.csb");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->getName(), "root");
    Node* all = root->getChildByName("all");
    ASSERT_TRUE(all);
    EXPECT_EQ(all->getTag(), 7);
    EXPECT_EQ(all->getPosition(), Vec2(10.5f, -20));
    EXPECT_EQ(all->getAnchorPoint(), Vec2(0.25f, 1));
    EXPECT_EQ(all->getContentSize(), Size(30, 40));
    EXPECT_FLOAT_EQ(all->getScaleX(), 2);
    EXPECT_FLOAT_EQ(all->getScaleY(), 0.5f);
    EXPECT_FLOAT_EQ(all->getRotation(), 45);
    EXPECT_FALSE(all->isVisible());
    EXPECT_EQ(all->getOpacity(), 128);
    EXPECT_EQ(all->getColor(), (Color3B{255, 128, 0}));
    EXPECT_EQ(all->getLocalZOrder(), 3);
    ASSERT_TRUE(all->getChildByName("inner"));
    EXPECT_TRUE(all->getChildByName("inner")->getChildByName("deep & low"));

    // Absent attributes keep the node's own defaults.
    Node* plain = root->getChildByName("plain");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->getTag(), -1);
    EXPECT_EQ(plain->getPosition(), Vec2());
    EXPECT_TRUE(plain->isVisible());
    EXPECT_EQ(plain->getOpacity(), 255);
    EXPECT_EQ(plain->getColor(), Color3B::WHITE);
    EXPECT_TRUE(logs.empty());
}

TEST_F(SceneLoaderTest, ChildrenKeepFileOrderWithinEqualZ) {
    auto root = SceneLoader::createNodeFromString(sceneXml(R"(
        <node>
          <node name="a" z="1"/><node name="b"/><node name="c" z="1"/>
          <node name="d"/><node name="e" z="-1"/>
        </node>)"),
                                                  "z.csb");
    ASSERT_TRUE(root);
    EXPECT_EQ(names(root), (std::vector<std::string>{"e", "b", "d", "a", "c"}));
}

TEST_F(SceneLoaderTest, MalformedAttributeLogsAndKeepsDefault) {
    struct Case {
        const char* attr;
        const char* what;  // text the log line must carry
    };
    const Case cases[] = {
        {R"(x="12px")", "x=\"12px\""},       {R"(y="nan")", "y=\"nan\""},
        {R"(scaleX="")", "scaleX"},          {R"(opacity="300")", "opacity"},
        {R"(color="#12345")", "color"},      {R"(color="red")", "color"},
        {R"(visible="maybe")", "visible"},   {R"(tag="1.5")", "tag"},
        {R"(width="-3")", "negative width"}, {R"(z="high")", "z=\"high\""},
        {R"(rotation="1e999")", "rotation"},
    };
    for (const Case& c : cases) {
        logs.clear();
        std::string xml = sceneXml("<node>\n<node name=\"n\" " + std::string(c.attr) + "/></node>");
        auto root = SceneLoader::createNodeFromString(xml, "attrs.csb");
        ASSERT_TRUE(root) << c.attr;
        Node* n = root->getChildByName("n");
        ASSERT_TRUE(n) << c.attr;
        EXPECT_EQ(n->getPosition(), Vec2()) << c.attr;
        EXPECT_FLOAT_EQ(n->getScaleX(), 1) << c.attr;
        EXPECT_FLOAT_EQ(n->getRotation(), 0) << c.attr;
        EXPECT_EQ(n->getOpacity(), 255) << c.attr;
        EXPECT_EQ(n->getColor(), Color3B::WHITE) << c.attr;
        EXPECT_TRUE(n->isVisible()) << c.attr;
        EXPECT_EQ(n->getTag(), -1) << c.attr;
        EXPECT_EQ(n->getContentSize(), Size()) << c.attr;
        EXPECT_EQ(n->getLocalZOrder(), 0) << c.attr;
        EXPECT_TRUE(logged("attrs.csb' line 2", c.what)) << c.attr;
    }
}

TEST_F(SceneLoaderTest, UnknownTypeBecomesPlainNodeWithItsAttributesAndChildren) {
    auto root = SceneLoader::createNodeFromString(sceneXml(R"(
        <node><node type="Hologram" name="h" x="5"><node name="kid"/></node></node>)"),
                                                  "odd.csb");
    ASSERT_TRUE(root);
    Node* h = root->getChildByName("h");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->getPositionX(), 5);
    EXPECT_TRUE(h->getChildByName("kid"));
    EXPECT_TRUE(logged("odd.csb", "Hologram"));
}

TEST_F(SceneLoaderTest, RegisteredReaderGetsItsElementThenCommonAttributesApply) {
    std::string seenText, seenFile;
    SceneLoader::registerReader(
        "Gizmo", [&](const tinyxml2::XMLElement& e, const SceneLoadContext& ctx) -> Ref<Node> {
            seenText = scene_attr::readString(e, "label");
            seenFile = ctx.file;
            auto n = Node::create();
            n->setContentSize(Size(99, 99));  // a reader's own size; the file may override it
            n->setPositionX(-1);
            return n;
        });
    SceneLoader::registerReader(
        "Broken",
        [](const tinyxml2::XMLElement&, const SceneLoadContext&) -> Ref<Node> { return nullptr; });
    EXPECT_TRUE(SceneLoader::hasReader("Gizmo"));
    EXPECT_TRUE(SceneLoader::hasReader("Sprite"));
    EXPECT_FALSE(SceneLoader::hasReader("Nothing"));

    auto root = SceneLoader::createNodeFromString(sceneXml(R"(
        <node>
          <node type="Gizmo" name="g" label="  two  words " width="10"><node name="kid"/></node>
          <node type="Broken" name="b"/>
        </node>)"),
                                                  "gizmo.csb");
    SceneLoader::registerReader("Gizmo", nullptr);
    SceneLoader::registerReader("Broken", nullptr);
    EXPECT_FALSE(SceneLoader::hasReader("Gizmo"));

    ASSERT_TRUE(root);
    EXPECT_EQ(seenText, "  two  words ");
    EXPECT_EQ(seenFile, "gizmo.csb");
    Node* g = root->getChildByName("g");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->getContentSize(), Size(10, 99));
    EXPECT_EQ(g->getPositionX(), -1);
    EXPECT_TRUE(g->getChildByName("kid"));
    EXPECT_TRUE(root->getChildByName("b"));
    EXPECT_TRUE(logged("gizmo.csb", "Broken"));
}

TEST_F(SceneLoaderTest, UnreadableFilesGiveNullAndNameTheFile) {
    struct Case {
        const char* name;
        const char* xml;
        const char* reason;
    };
    const Case cases[] = {
        {"broken.csb", "<scene><node></scene>", "XML_ERROR"},
        {"empty.csb", "", "XML_ERROR"},
        {"wrongroot.csb", "<room><node/></room>", "<room>"},
        // The parser meets the root's close tag; the line named is the element left open.
        {"unclosed.csb",
         "<scene>\n  <node name=\"r\">\n    <node name=\"a\">\n    <node name=\"b\"/>\n"
         "  </node>\n</scene>\n",
         "line 3: <node> is never closed"},
    };
    for (const Case& c : cases) {
        logs.clear();
        writeFile(c.name, c.xml);
        EXPECT_FALSE(SceneLoader::createNode(c.name)) << c.name;
        EXPECT_FALSE(SceneLoader::createTimeline(c.name)) << c.name;
        EXPECT_TRUE(logged(c.name, c.reason)) << c.name;
    }
    logs.clear();
    EXPECT_FALSE(SceneLoader::createNode("guanka/nothere.csb"));
    EXPECT_FALSE(SceneLoader::createTimeline("guanka/nothere.csb"));
    EXPECT_TRUE(logged("guanka/nothere.csb", "cannot be read"));

    // A scene without a node tree has no tree but an empty timeline.
    logs.clear();
    writeFile("notree.csb", "<scene/>");
    EXPECT_FALSE(SceneLoader::createNode("notree.csb"));
    EXPECT_TRUE(logged("notree.csb", "<node>"));
    auto tl = SceneLoader::createTimeline("notree.csb");
    ASSERT_TRUE(tl);
    EXPECT_TRUE(tl->getTracks().empty());
}

// Where a hand-written file was left open, by its close tags and their indentation.
TEST(XmlProblemTest, FindsTheElementLeftOpen) {
    struct Case {
        const char* xml;
        const char* name;
        int line;
    };
    const Case cases[] = {
        {"<a>\n  <b/>\n  <!-- <c> -->\n  <d x=\"<e>\"></d>\n</a>\n", "", 0},
        {"<a>\n  <b>\n  <c/>\n</a>\n", "b", 2},           // inner one left open
        {"<a>\n  <b>\n    <b>\n  </b>\n</a>\n", "b", 3},  // same name, one level in
        {"<a><b><c/></a>", "b", 1},                       // one line, no indentation
        {"<a>\n  <b>\n    <c/>", "b", 2},                 // the text ends first
        {"<a>\n</b>\n</a>", "/b", 2},                     // a close tag nothing opened
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        XmlOpenElement o = findUnclosedElement(c.xml);
        EXPECT_EQ(o.name, c.name);
        EXPECT_EQ(o.line, c.line);
    }
}

TEST_F(SceneLoaderTest, LoadsFromTheAssetRoots) {
    writeFile("csb/room.csb", sceneXml(R"(<node name="r"><node name="a"/></node>
        <timeline><track node="a" property="x"><key frame="0" value="3"/></track></timeline>)"));
    auto root = SceneLoader::createNode("csb/room.csb");
    auto tl = SceneLoader::createTimeline("csb/room.csb");
    ASSERT_TRUE(root);
    ASSERT_TRUE(tl);
    // Log lines name the file where it really is.
    EXPECT_EQ(tl->getSourceName(), FileUtils::getInstance()->fullPathForFilename("csb/room.csb"));
    root->runAction(tl);
    tl->gotoFrameAndPause(0);
    EXPECT_EQ(root->getChildByName("a")->getPositionX(), 3);
}

// ---------------------------------------------------------------------------
// Sprites

TEST_F(SceneLoaderTest, SpriteFromImageTakesItsSizeUnlessGiven) {
    writePng("img/door.png", 8, 4);
    auto root = SceneLoader::createNodeFromString(sceneXml(R"(
        <node>
          <node type="Sprite" name="whole" image="img/door.png" flipX="true"/>
          <node type="Sprite" name="sized" image="img/door.png" width="20" height="10"/>
          <node type="Sprite" name="part" image="img/door.png" rect="2,1,4,2" flipY="1"/>
          <node type="Sprite" name="over" image="img/door.png" rect="6,0,4,4"/>
          <node type="Sprite" name="gone" image="img/missing.png"/>
        </node>)"),
                                                  "sprites.csb");
    ASSERT_TRUE(root);
    auto* whole = dynamic_cast<Sprite*>(root->getChildByName("whole"));
    auto* sized = dynamic_cast<Sprite*>(root->getChildByName("sized"));
    auto* part = dynamic_cast<Sprite*>(root->getChildByName("part"));
    auto* over = dynamic_cast<Sprite*>(root->getChildByName("over"));
    auto* gone = dynamic_cast<Sprite*>(root->getChildByName("gone"));
    ASSERT_TRUE(whole && sized && part && over && gone);
    EXPECT_EQ(whole->getContentSize(), Size(8, 4));
    EXPECT_EQ(whole->getAnchorPoint(), Vec2(0.5f, 0.5f));
    EXPECT_TRUE(whole->isFlippedX());
    EXPECT_FALSE(whole->isFlippedY());
    EXPECT_EQ(whole->getTexture(), TextureCache::getInstance()->getTextureForKey("img/door.png"));
    EXPECT_EQ(sized->getContentSize(), Size(20, 10));
    EXPECT_EQ(part->getTextureRect(), Rect(2, 1, 4, 2));
    EXPECT_EQ(part->getContentSize(), Size(4, 2));
    EXPECT_TRUE(part->isFlippedY());
    EXPECT_EQ(over->getTextureRect(), Rect(6, 0, 2, 4));
    EXPECT_TRUE(logged("sprites.csb", "outside"));
    ASSERT_TRUE(gone->getTexture());
    EXPECT_TRUE(gone->getTexture()->isMissingMarker());
}

TEST_F(SceneLoaderTest, SpriteFromAtlasFrameDeclaredAtRootOrOnTheNode) {
    writePng("ui/sheet.png", 16, 16);
    writeFile("ui/sheet.plist",
              writeAtlasPlist("sheet.png", {{"key.png", 0, 0, 6, 5}, {"cup.png", 8, 8, 8, 8}}));
    writePng("ui/other.png", 4, 4);
    writeFile("ui/other.plist", writeAtlasPlist("other.png", {{"coin.png", 0, 0, 3, 2}}));
    auto root = SceneLoader::createNodeFromString(sceneXml(R"(
        <atlases><atlas file="ui/sheet.plist"/><atlas/></atlases>
        <node>
          <node type="Sprite" name="key" frame="key.png"/>
          <node type="Sprite" name="coin" frame="coin.png" atlas="ui/other.plist" height="9"/>
          <node type="Sprite" name="nope" frame="nope.png"/>
        </node>)"),
                                                  "frames.csb");
    ASSERT_TRUE(root);
    auto* key = dynamic_cast<Sprite*>(root->getChildByName("key"));
    auto* coin = dynamic_cast<Sprite*>(root->getChildByName("coin"));
    auto* nope = dynamic_cast<Sprite*>(root->getChildByName("nope"));
    ASSERT_TRUE(key && coin && nope);
    EXPECT_EQ(key->getContentSize(), Size(6, 5));
    EXPECT_EQ(key->getSpriteFrame(),
              SpriteFrameCache::getInstance()->getSpriteFrameByName("key.png"));
    EXPECT_EQ(coin->getContentSize(), Size(3, 9));
    EXPECT_EQ(coin->getTextureRect(), Rect(0, 0, 3, 2));
    ASSERT_TRUE(nope->getTexture());
    EXPECT_TRUE(nope->getTexture()->isMissingMarker());
    EXPECT_TRUE(logged("frames.csb", "atlas has no file"));
}

// ---------------------------------------------------------------------------
// Timeline

// Keys at 0, 5 and 10 on most properties; "late" first keys at 5; "sp" swaps frames.
const char* kRoomXml = R"(
  <atlases><atlas file="ui/sheet.plist"/></atlases>
  <node name="root">
    <node name="a"><node name="b"/></node>
    <node name="late"/>
    <node type="Sprite" name="sp" frame="one.png"/>
  </node>
  <timeline fps="10" duration="12">
    <track node="a" property="position">
      <key frame="0" value="0,0"/><key frame="5" value="50,5"/><key frame="10" value="100,10"/>
    </track>
    <track node="a" property="visible">
      <key frame="10" value="true"/><key frame="0" value="true"/><key frame="5" value="false"/>
    </track>
    <track node="a/b" property="scale">
      <key frame="0" value="1"/><key frame="5" value="2,3"/><key frame="10" value="4"/>
    </track>
    <track node="a/b" property="rotation"><key frame="0" value="0"/><key frame="5" value="90"/></track>
    <track node="a/b" property="opacity"><key frame="0" value="255"/><key frame="5" value="10"/></track>
    <track node="a/b" property="color"><key frame="0" value="#ffffff"/><key frame="5" value="#102030"/></track>
    <track node="a/b" property="z"><key frame="0" value="0"/><key frame="5" value="-2"/></track>
    <track node="late" property="x"><key frame="5" value="7"/></track>
    <track node="late" property="y"><key frame="5" value="8"/><key frame="5" value="9"/></track>
    <track node="sp" property="frame"><key frame="0" value="one.png"/><key frame="5" value="two.png"/></track>
  </timeline>)";

class TimelineTest : public SceneLoaderTest {
protected:
    void SetUp() override {
        SceneLoaderTest::SetUp();
        writePng("ui/sheet.png", 16, 16);
        writeFile("ui/sheet.plist",
                  writeAtlasPlist("sheet.png", {{"one.png", 0, 0, 4, 4}, {"two.png", 4, 0, 6, 6}}));
        root = SceneLoader::createNodeFromString(sceneXml(kRoomXml), "room.csb");
        tl = SceneLoader::createTimelineFromString(sceneXml(kRoomXml), "room.csb");
        ASSERT_TRUE(root && tl);
        a = root->getChildByName("a");
        b = a->getChildByName("b");
        late = root->getChildByName("late");
        sp = dynamic_cast<Sprite*>(root->getChildByName("sp"));
        ASSERT_TRUE(a && b && late && sp);
    }
    void expectFrame0() {
        EXPECT_EQ(a->getPosition(), Vec2(0, 0));
        EXPECT_TRUE(a->isVisible());
        EXPECT_FLOAT_EQ(b->getScaleX(), 1);
        EXPECT_FLOAT_EQ(b->getScaleY(), 1);
        EXPECT_FLOAT_EQ(b->getRotation(), 0);
        EXPECT_EQ(b->getOpacity(), 255);
        EXPECT_EQ(b->getColor(), Color3B::WHITE);
        EXPECT_EQ(b->getLocalZOrder(), 0);
        EXPECT_EQ(sp->getContentSize(), Size(4, 4));
    }
    void expectFrame5() {
        EXPECT_EQ(a->getPosition(), Vec2(50, 5));
        EXPECT_FALSE(a->isVisible());
        EXPECT_FLOAT_EQ(b->getScaleX(), 2);
        EXPECT_FLOAT_EQ(b->getScaleY(), 3);
        EXPECT_FLOAT_EQ(b->getRotation(), 90);
        EXPECT_EQ(b->getOpacity(), 10);
        EXPECT_EQ(b->getColor(), (Color3B{0x10, 0x20, 0x30}));
        EXPECT_EQ(b->getLocalZOrder(), -2);
        EXPECT_EQ(late->getPosition(), Vec2(7, 9));  // of two keys on one frame the later wins
        EXPECT_EQ(sp->getSpriteFrame(),
                  SpriteFrameCache::getInstance()->getSpriteFrameByName("two.png"));
    }
    Ref<Node> root;
    Ref<ActionTimeline> tl;
    Node *a = nullptr, *b = nullptr, *late = nullptr;
    Sprite* sp = nullptr;
};

TEST_F(TimelineTest, GoingToAFrameAppliesTheLatestKeyAtOrBeforeIt) {
    EXPECT_EQ(tl->getFrameCount(), 12);
    EXPECT_FLOAT_EQ(tl->getFrameRate(), 10);
    late->setPosition(-1, -1);  // no key before frame 5: left alone until then
    root->runAction(tl);

    tl->gotoFrameAndPause(7);
    EXPECT_EQ(tl->getCurrentFrame(), 7);
    expectFrame5();

    tl->gotoFrameAndPause(0);
    EXPECT_EQ(tl->getCurrentFrame(), 0);
    expectFrame0();
    EXPECT_EQ(late->getPosition(), Vec2(7, 9));  // going back does not undo an unkeyed frame

    late->setPosition(-1, -1);
    tl->gotoFrameAndPause(4);
    EXPECT_EQ(late->getPosition(), Vec2(-1, -1));

    tl->gotoFrameAndPause(40);  // past the last key (and the duration): the last keys hold
    EXPECT_EQ(tl->getCurrentFrame(), 40);
    EXPECT_EQ(a->getPosition(), Vec2(100, 10));
    EXPECT_TRUE(a->isVisible());
    EXPECT_FLOAT_EQ(b->getScaleX(), 4);
    EXPECT_FLOAT_EQ(b->getScaleY(), 4);
    EXPECT_FLOAT_EQ(b->getRotation(), 90);

    // Going to the same frame again re-applies it over changes made in code.
    a->setVisible(false);
    tl->gotoFrameAndPause(40);
    EXPECT_TRUE(a->isVisible());
    EXPECT_TRUE(logs.empty()) << logs.front();
}

TEST_F(TimelineTest, GotoBeforeRunIsAppliedWhenTheTimelineStarts) {
    tl->gotoFrameAndPause(5);
    EXPECT_EQ(tl->getCurrentFrame(), 5);
    EXPECT_TRUE(a->isVisible());  // nothing to apply it to yet
    root->runAction(tl);
    expectFrame5();

    // Running a timeline without a goto changes nothing.
    auto fresh = SceneLoader::createTimelineFromString(sceneXml(kRoomXml), "room.csb");
    auto other = SceneLoader::createNodeFromString(sceneXml(kRoomXml), "room.csb");
    other->getChildByName("a")->setPosition(3, 3);
    other->runAction(fresh);
    EXPECT_EQ(other->getChildByName("a")->getPosition(), Vec2(3, 3));
}

TEST_F(TimelineTest, PlayAdvancesByFrameRateAndStopsOrLoops) {
    run(root);
    root->runAction(tl);
    tl->gotoFrameAndPlay(0, false);
    EXPECT_TRUE(tl->isPlaying());
    auto* d = Director::getInstance();
    for (int i = 0; i < 30; ++i) d->step(1.0f / 60);  // 0.5 s at 10 fps
    EXPECT_EQ(tl->getCurrentFrame(), 5);
    expectFrame5();
    for (int i = 0; i < 120; ++i) d->step(1.0f / 60);
    EXPECT_EQ(tl->getCurrentFrame(), 11);  // the last frame of 12
    EXPECT_FALSE(tl->isPlaying());
    EXPECT_EQ(a->getPosition(), Vec2(100, 10));

    tl->gotoFrameAndPlay(10, true);
    for (int i = 0; i < 18; ++i) d->step(1.0f / 60);  // 3 frames: 10, 11, 0, 1
    EXPECT_EQ(tl->getCurrentFrame(), 1);
    expectFrame0();
    tl->pause();
    for (int i = 0; i < 60; ++i) d->step(1.0f / 60);
    EXPECT_EQ(tl->getCurrentFrame(), 1);
}

// Few children are searched in place, many through a name table: either way a track
// binds the first of equal names in draw order, whatever order the tracks come in (a
// look-up may have walked past the first twin looking for another name), and a name no
// child has is skipped once. A twin added last with a lower z is drawn first.
TEST_F(TimelineTest, TracksBindTheFirstOfEqualNamesUnderSmallAndLargeParents) {
    struct Case {
        int others;
        std::vector<std::string> order;  // track node names, in file order
        bool lastTwinDrawnFirst;
    };
    const Case cases[] = {
        {2, {"twin", "n1", "gone"}, false},         {40, {"twin", "n1", "gone"}, false},
        {40, {"mid", "twin", "n1", "gone"}, false}, {40, {"gone", "mid", "twin", "n1"}, false},
        {3, {"n1", "twin", "gone"}, true},          {40, {"mid", "n1", "twin", "gone"}, true},
    };
    for (const Case& tc : cases) {
        std::string what = std::to_string(tc.others) + " others, " + tc.order.front() + " first" +
                           (tc.lastTwinDrawnFirst ? ", lower z" : "");
        Ref<Node> parent = Node::create();
        auto add = [&](const std::string& name, int z) {
            Ref<Node> n = Node::create();
            n->setName(name);
            parent->addChild(n, z);
            return n;
        };
        for (int i = 0; i < tc.others; ++i) add("n" + std::to_string(i), 0);
        Ref<Node> first = add("twin", 0);
        add("mid", 0);
        Ref<Node> second = add("twin", tc.lastTwinDrawnFirst ? -1 : 0);
        Ref<Node> drawnFirst = tc.lastTwinDrawnFirst ? second : first;
        Ref<Node> drawnSecond = tc.lastTwinDrawnFirst ? first : second;
        Ref<ActionTimeline> t = ActionTimeline::create();
        for (const std::string& name : tc.order) {
            const char* prop = name == "twin" ? "x" : name == "gone" ? "x" : "y";
            t->addTrack({name, prop, {{0, "5"}}});
        }
        logs.clear();
        parent->runAction(t);
        t->gotoFrameAndPause(0);
        t->gotoFrameAndPause(0);
        EXPECT_FLOAT_EQ(drawnFirst->getPositionX(), 5) << what;
        EXPECT_FLOAT_EQ(drawnSecond->getPositionX(), 0) << what;
        EXPECT_FLOAT_EQ(parent->getChildByName("n1")->getPositionY(), 5) << what;
        EXPECT_EQ(countLogs("'gone'"), 1) << what;
        parent->stopAllActions();
    }
}

TEST_F(TimelineTest, TracksFollowTheTreeAsItChanges) {
    root->runAction(tl);
    tl->gotoFrameAndPause(5);

    // A renamed node stays bound to its track.
    a->setName("renamed");
    tl->gotoFrameAndPause(0);
    EXPECT_EQ(a->getPosition(), Vec2(0, 0));
    a->setName("a");

    // A node replaced by a new one of the same name: the new one gets the keys.
    struct Watched : Node {
        bool* dead;
        explicit Watched(bool* d) : dead(d) {}
        ~Watched() override { *dead = true; }
    };
    bool oldDead = false;
    Ref<Node> old(new Watched(&oldDead));
    old->setName("late");
    root->removeChild(late);
    root->addChild(old);
    tl->gotoFrameAndPause(5);
    EXPECT_EQ(old->getPosition(), Vec2(7, 9));

    Ref<Node> replacement = Node::create();
    replacement->setName("late");
    root->removeChild(old);
    root->addChild(replacement);
    old.reset();
    tl->gotoFrameAndPause(5);
    EXPECT_EQ(replacement->getPosition(), Vec2(7, 9));
    EXPECT_TRUE(oldDead);  // the timeline does not keep a node it no longer uses

    // A node moved elsewhere is no longer found under its path; its tracks are skipped.
    Ref<Node> keep(b);
    a->removeChild(b, false);
    root->addChild(b);
    b->setScale(9);
    logs.clear();
    tl->gotoFrameAndPause(0);
    tl->gotoFrameAndPause(5);
    EXPECT_FLOAT_EQ(b->getScaleX(), 9);
    EXPECT_EQ(countLogs("'a/b'"), 1);

    // A stopped timeline lets go of the nodes it found.
    bool lastDead = false;
    Ref<Node> last(new Watched(&lastDead));
    last->setName("late");
    root->removeChild(replacement);
    root->addChild(last);
    tl->gotoFrameAndPause(5);
    root->stopAllActions();
    root->removeChild(last);
    last.reset();
    EXPECT_TRUE(lastDead);
}

// A switch on an unchanged tree reuses what the last one found; any edit in between,
// or one made by a setter during a switch, is seen by the next.
TEST_F(TimelineTest, EditsBetweenAndDuringSwitchesAreSeenByTheNext) {
    Ref<ActionTimeline> t = ActionTimeline::create();
    t->addTrack({"flip", "visible", {{0, "false"}, {1, "true"}}});
    t->addTrack({"ghost", "x", {{0, "4"}, {1, "5"}}});
    t->addTrack({"spare", "x", {{0, "8"}}});
    t->addTrack({"a/b", "y", {{0, "6"}, {1, "7"}}});
    logs.clear();
    // Hiding "flip" names another node "ghost": a widget's setter may edit the tree.
    struct Flip : Node {
        Node* toRename = nullptr;
        void setVisible(bool v) override {
            Node::setVisible(v);
            if (!v && toRename) toRename->setName("ghost");
        }
    };
    Ref<Flip> flip(new Flip());
    flip->setName("flip");
    root->addChild(flip);
    Ref<Node> other = Node::create();
    other->setName("other");
    root->addChild(other);
    flip->toRename = other.get();
    root->runAction(t);

    t->gotoFrameAndPause(0);  // "ghost" is missing when looked up; named during the switch
    EXPECT_EQ(countLogs("'ghost'"), 1);
    EXPECT_FLOAT_EQ(b->getPositionY(), 6);
    t->gotoFrameAndPause(1);
    EXPECT_FLOAT_EQ(other->getPositionX(), 5);

    // A rename between switches makes a missing path found.
    EXPECT_EQ(countLogs("'spare'"), 1);
    late->setName("spare");
    t->gotoFrameAndPause(0);
    EXPECT_FLOAT_EQ(late->getPositionX(), 8);

    // A bound node moved to another parent is let go of. A removed parent and its new
    // child, held by the timeline alone, are looked up again, missing, and freed.
    Ref<Node> elsewhere = Node::create();
    a->removeChild(b, false);
    elsewhere->addChild(b);
    b->setPositionY(-3);
    t->gotoFrameAndPause(1);
    t->gotoFrameAndPause(0);
    EXPECT_FLOAT_EQ(b->getPositionY(), -3);
    EXPECT_EQ(countLogs("'a/b'"), 1);
    struct Watched : Node {
        bool* dead;
        explicit Watched(bool* d) : dead(d) {}
        ~Watched() override { *dead = true; }
    };
    bool bDead = false;
    Ref<Node> newB(new Watched(&bDead));
    newB->setName("b");
    a->addChild(newB);
    t->gotoFrameAndPause(1);
    EXPECT_FLOAT_EQ(newB->getPositionY(), 7);
    newB.reset();
    root->removeChild(a);  // "a" and the new "b" are held by the timeline alone now
    a = nullptr;
    EXPECT_FALSE(bDead);
    t->gotoFrameAndPause(0);  // looked up again: gone, and let go of
    EXPECT_TRUE(bDead);
    EXPECT_EQ(countLogs("'a'"), 1);
    root->stopAllActions();
}

// A setter that stops the timeline, or drops the last reference to it and to the room,
// in the middle of a switch: the switch ends on what it had, then everything is let go.
TEST_F(TimelineTest, ASetterMayStopTheTimelineAndDropTheRoomMidSwitch) {
    struct Stopper : Node {
        std::function<void()> onHide;
        void setVisible(bool v) override {
            Node::setVisible(v);
            if (!v && onHide) std::exchange(onHide, nullptr)();
        }
    };
    float tailXAtDeath = -1;
    struct Watched : Node {
        float* xAtDeath;
        explicit Watched(float* x) : xAtDeath(x) {}
        ~Watched() override { *xAtDeath = getPositionX(); }
    };
    Ref<Node> room = Node::create();
    Ref<Stopper> stopper(new Stopper());
    stopper->setName("stopper");
    room->addChild(stopper);
    Ref<Node> tail(new Watched(&tailXAtDeath));
    tail->setName("tail");
    room->addChild(tail);
    root->addChild(room);
    Ref<ActionTimeline> t = ActionTimeline::create();
    t->addTrack({"stopper", "visible", {{0, "false"}}});
    t->addTrack({"tail", "x", {{0, "9"}}});
    room->runAction(t);
    Node* roomSeen = room.get();
    stopper->onHide = [&] {
        roomSeen->stopAllActions();  // the action manager lets go of the timeline
        roomSeen->removeFromParent();
        t = nullptr;  // and so does its owner
    };
    tail.reset();
    stopper.reset();
    room.reset();
    ActionTimeline* raw = t.get();
    raw->gotoFrameAndPause(0);
    Director::getInstance()->step(1.0f / 60);  // the action manager lets go of its record
    // The switch finished (the later track applied), then the room went with it.
    EXPECT_FLOAT_EQ(tailXAtDeath, 9);
}

// A renamed node stays bound under its old path and is found under its new one: both
// paths' children are looked up in it in one check, among few or many children.
TEST_F(TimelineTest, ARenamedKeptParentServesBothOfItsPaths) {
    for (int others : {1, 20}) {
        Ref<Node> box = Node::create();
        box->setName("box");
        root->addChild(box);
        for (int i = 0; i < others; ++i) {
            Ref<Node> n = Node::create();
            n->setName("n" + std::to_string(i));
            box->addChild(n);
        }
        Ref<Node> lid = Node::create();
        lid->setName("lid");
        box->addChild(lid);
        Ref<ActionTimeline> t = ActionTimeline::create();
        t->addTrack({"box/lid", "x", {{0, "1"}}});
        t->addTrack({"crate/lid", "y", {{0, "2"}}});
        root->runAction(t);
        t->gotoFrameAndPause(0);
        box->setName("crate");
        box->removeChild(lid);
        Ref<Node> newLid = Node::create();
        newLid->setName("lid");
        box->addChild(newLid);
        logs.clear();
        t->gotoFrameAndPause(0);
        EXPECT_EQ(newLid->getPosition(), Vec2(1, 2)) << others;
        EXPECT_TRUE(logs.empty()) << others;
        root->stopAllActions();
        root->removeChild(box);
    }
}

TEST_F(TimelineTest, CloneRunsIndependentlyOnAnotherTree) {
    auto other = SceneLoader::createNodeFromString(sceneXml(kRoomXml), "room.csb");
    Ref<ActionTimeline> copy = refCast<ActionTimeline>(tl->clone());
    ASSERT_TRUE(copy);
    root->runAction(tl);
    other->runAction(copy);
    tl->gotoFrameAndPause(5);
    copy->gotoFrameAndPause(0);
    EXPECT_EQ(a->getPosition(), Vec2(50, 5));
    EXPECT_EQ(other->getChildByName("a")->getPosition(), Vec2(0, 0));
    EXPECT_EQ(copy->getFrameCount(), 12);
}

TEST_F(SceneLoaderTest, BadTracksAreLoggedAndSkippedWhileGoodOnesApply) {
    const std::string xml = sceneXml(R"(
        <node><node name="n"/><node name="plain"/></node>
        <timeline>
          <track node="n" property="glow"><key frame="0" value="1"/></track>
          <track node="ghost" property="x"><key frame="6" value="1"/></track>
          <track node="n/" property="x"><key frame="0" value="1"/></track>
          <track property="x"><key frame="0" value="1"/></track>
          <track node="plain" property="frame"><key frame="0" value="x.png"/></track>
          <track node="n" property="x">
            <key frame="0" value="1"/><key frame="8" value="wide"/><key frame="-1" value="5"/>
            <key value="6"/><key frame="1.5" value="6"/><key frame="3"/>
          </track>
          <track node="n" property="opacity"><key frame="0" value="300"/></track>
        </timeline>)");
    auto root = SceneLoader::createNodeFromString(xml, "bad.csb");
    auto tl = SceneLoader::createTimelineFromString(xml, "bad.csb");
    ASSERT_TRUE(root && tl);
    for (const char* what : {"glow", "'n/'", "node and property", "'wide'", "negative frame",
                             "no frame", "frame=\"1.5\"", "no value", "'300'"})
        EXPECT_TRUE(logged("bad.csb", what)) << what;
    EXPECT_EQ(tl->getFrameCount(), 7);  // last usable key + 1; the bad one at 8 does not count

    logs.clear();
    root->runAction(tl);
    for (int f : {0, 8, 3}) tl->gotoFrameAndPause(f);
    EXPECT_EQ(root->getChildByName("n")->getPositionX(), 1);
    EXPECT_EQ(root->getChildByName("n")->getOpacity(), 255);
    EXPECT_EQ(countLogs("ghost"), 1);
    EXPECT_EQ(countLogs("not a sprite"), 1);
}

}  // namespace
