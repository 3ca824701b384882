// Skeleton runtime: the binary form round-trips and refuses damaged data; the JSON
// atlas is written in one exact form and a bad one is refused with a line naming it;
// animations interpolate, count their plays and may remove their display.
#include "engine/skeleton/Skeleton.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/base/Log.h"
#include "engine/io/FileUtils.h"
#include "engine/stage/Director.h"
#include "engine/stage/Scene.h"

using namespace engine;

namespace {

// One armature with a two-bone chain, where arm hangs from root by index. The file tests and the
// playback tests share it, so changing a number here changes what both expect. At 10 frames a
// second, its 10 frames last one second.
SkeletonData sample() {
    SkArmature a;
    a.name = "Armature";
    a.fps = 10;
    a.bones = {{"root", -1, {0, 0, 0, 1, 1}}, {"arm", 0, {10, 0, 0, 1, 1}}};
    a.slots = {{"body", 0, "body.png", {}}, {"hand", 1, "hand.png", {}}};
    SkAnimation once;
    once.name = "nzhan";
    once.frames = 10;
    once.playTimes = 2;
    // Key values replace the bone's rest position and are not added to it: at frame 0 the arm is
    // at x 10, not 20.
    once.boneTracks.push_back({1, {{0, {10, 0, 0, 1, 1}}, {10, {30, 0, 90, 1, 1}}}});
    once.slotTracks.push_back({1, {{0, "hand.png", 1}, {5, "", 1}}});
    a.animations.push_back(once);
    // A copy taken after the tracks are filled, so the two animations differ in name and play
    // count alone.
    SkAnimation loop = once;
    loop.name = "kaishin";
    loop.playTimes = 0;
    a.animations.push_back(loop);
    return SkeletonData{{a}};
}

TEST(SkeletonData, RoundTripsAndRejectsDamage) {
    std::string bytes = writeSkeletonData(sample());
    std::string err;
    auto back = readSkeletonData(bytes, &err);
    ASSERT_TRUE(back) << err;
    // Writing the result again and comparing bytes checks all that the format stores without
    // comparing the structures field by field.
    EXPECT_EQ(writeSkeletonData(*back), bytes);
    ASSERT_EQ(back->armatures.size(), 1u);
    EXPECT_EQ(back->armatures[0].animations[1].name, "kaishin");

    struct Case {
        const char* what;
        std::string data;
    } cases[] = {
        {"empty", ""},
        {"bad magic", "XXXX" + bytes.substr(4)},
        {"truncated", bytes.substr(0, bytes.size() / 2)},
        {"huge count", bytes.substr(0, 8) + std::string("\xff\xff\xff\x7f", 4)},
    };
    // A fresh error string for each case, so a message left by an earlier one cannot pass for this
    // one's.
    for (auto& c : cases) {
        std::string e;
        EXPECT_FALSE(readSkeletonData(c.data, &e)) << c.what;
        EXPECT_FALSE(e.empty()) << c.what;
    }
    // A bone whose parent comes after it would loop: refused.
    SkeletonData bad = sample();
    // Bone 1 already names bone 0 as its parent, so now each is the other's parent.
    bad.armatures[0].bones[0].parent = 1;
    EXPECT_FALSE(readSkeletonData(writeSkeletonData(bad), &err));
}

// Keys are sorted inside a region, but the regions keep the order they were given in.
TEST(SkeletonAtlas, WrittenWithSortedKeysAndFloatDigits) {
    // assetgen's atlases in res/ are compared byte for byte: whole numbers bare, others
    // to a float's nine digits, keys sorted, strings escaped.
    EXPECT_EQ(writeSkeletonAtlas("a_tex.png", {{"arm \"1\".png", 2, 40, 18, 42, 0.5f, 0.93f},
                                               {"leg.png", 0, -3, 1e6f, 7, 1e-5f, 0.07f}}),
              "{\"image\":\"a_tex.png\",\"regions\":["
              "{\"h\":42,\"name\":\"arm \\\"1\\\".png\",\"pivotX\":0.5,\"pivotY\":0.930000007,"
              "\"w\":18,\"x\":2,\"y\":40},"
              "{\"h\":7,\"name\":\"leg.png\",\"pivotX\":9.99999975e-06,\"pivotY\":0.0700000003,"
              "\"w\":1000000,\"x\":0,\"y\":-3}]}");
}

// Atlas files in a temp asset root, with the log captured.
class SkeletonAtlasFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep test runs going on at the same time out of each
        // other's directory.
        root_ = std::filesystem::temp_directory_path() /
                ("tenrooms-skeleton-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(root_);
        FileUtils::getInstance()->setDefaultRoot(root_.string());
        // The sink captures this fixture and appends to its logs_, so it must not stay installed
        // once the fixture is gone; the returned sink is kept for TearDown to put back.
        previousSink_ = setLogSink(
            [this](LogLevel, const char*, const std::string& line) { logs_.push_back(line); });
    }
    void TearDown() override {
        setLogSink(previousSink_);
        // The factory is shared by the whole process, so atlases loaded here would otherwise still
        // be there for later tests.
        SkeletonFactory::getInstance()->clear();
        std::filesystem::remove_all(root_);
    }
    // The unnamed stream is destroyed at the end of its statement, which flushes and closes the
    // file before the factory reads it. Clearing the log last means logs_ holds the lines of this
    // load only.
    bool load(const std::string& name, const std::string& text) {
        std::ofstream(root_ / name, std::ios::binary) << text;
        logs_.clear();
        return SkeletonFactory::getInstance()->loadTextureAtlasData(name);
    }

    std::filesystem::path root_;
    LogSink previousSink_;
    std::vector<std::string> logs_;
};

TEST_F(SkeletonAtlasFiles, BadAtlasIsRefusedWithOneLineNamingIt) {
    // The text in says must appear in the log line. Columns count from 1: the cut short text has
    // 39 characters, so its end is reported at column 40.
    struct Case {
        const char* what;
        std::string text;
        const char* says;
    } cases[] = {
        {"empty", "", "unexpected end of input"},
        {"cut short", R"({"image":"a.png","regions":[{"name":"x")", "line 1, column 40"},
        {"not an object", "[1,2]", "missing image or regions"},
        {"no image", R"({"regions":[]})", "missing image or regions"},
        {"regions not an array", R"({"image":"a.png","regions":{}})", "missing image or regions"},
        {"image not a string", R"({"image":7,"regions":[]})", "missing image or regions"},
        {"trailing text", R"({"image":"a.png","regions":[]} x)", "line 1, column 32"},
        {"lone surrogate", R"({"image":"\ud800","regions":[]})", "surrogate"},
        {"number too large", R"({"image":"a.png","regions":[{"x":1e999}]})", "overflow"},
        {"nested deeper than the bound", std::string(201, '[') + std::string(201, ']'),
         "nested more than 200 deep"},
        // Far beyond any stack a recursive reader would have.
        {"nested 100000 deep", std::string(100000, '['), "nested more than 200 deep"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(load("bad_tex.json", c.text)) << c.what;
        // Stops the test here if nothing was logged, since the next lines read logs_[0].
        ASSERT_EQ(logs_.size(), 1u) << c.what;
        EXPECT_NE(logs_[0].find("'bad_tex.json' is malformed"), std::string::npos) << logs_[0];
        EXPECT_NE(logs_[0].find(c.says), std::string::npos) << c.what << ": " << logs_[0];
    }
}

TEST_F(SkeletonAtlasFiles, MembersOfAnotherTypeAndNestingWithinTheBoundAreAccepted) {
    // The outer object is one level and these arrays are 199 more, which makes exactly the 200
    // allowed; the refused case above has 201.
    std::string deep = std::string(199, '[') + std::string(199, ']');
    EXPECT_TRUE(load("ok_tex.json", R"({"image":"a.png","extra":)" + deep +
                                        R"(,"regions":[7,{"name":"a","w":"wide"},{"name":[]}]})"));
    EXPECT_TRUE(logs_.empty());
    EXPECT_TRUE(load("ok_tex.json", writeSkeletonAtlas("a.png", {{"a", 1, 2, 3, 4, 0.5f, 1}})));
    EXPECT_TRUE(logs_.empty());
}

class SkeletonPlay : public ::testing::Test {
protected:
    void SetUp() override {
        Director::getInstance()->reset();
        // Kept in a member because the display is created from a pointer into it.
        data = sample();
        scene = Scene::create();
        Director::getInstance()->runWithScene(scene);
        // 4 x 4 pixels of four bytes each make the 64 bytes, all opaque white.
        auto tex = Texture::createWithPixels(4, 4, std::vector<uint8_t>(64, 255));
        std::map<std::string, ArmatureDisplay::Image> images;
        images["body.png"] = {tex, {"body.png", 0, 0, 4, 4, 0.5f, 0.5f}};
        images["hand.png"] = {tex, {"hand.png", 0, 0, 2, 2, 0.5f, 0.5f}};
        display = ArmatureDisplay::create(&data.armatures[0], images, "test");
        scene->addChild(display);
    }
    // Runs before the fixture's members are destroyed, so the director lets go of the scene while
    // the armature data still exists.
    void TearDown() override { Director::getInstance()->reset(); }
    SkeletonData data;
    Ref<Scene> scene;
    Ref<ArmatureDisplay> display;
};

TEST_F(SkeletonPlay, InterpolatesBonesAndSwitchesSlotImages) {
    ASSERT_TRUE(display->getAnimation()->play("nzhan", 1));
    Director::getInstance()->step(0.25f);  // frame 2.5 of 10
    AffineTransform arm = display->getBoneTransform("arm");
    // A quarter of the way from x 10 to x 30: 10 + 20 * 0.25 = 15.
    EXPECT_NEAR(arm.tx, 15, 1e-3);
    EXPECT_TRUE(display->isSlotVisible("hand"));
    Director::getInstance()->step(0.3f);  // frame 5.5: the hand is hidden from frame 5
    EXPECT_FALSE(display->isSlotVisible("hand"));
    RenderQueue q;
    Director::getInstance()->buildQueue(q);
    // Only the body's quad is left, so a hidden slot adds nothing to the queue.
    EXPECT_EQ(q.quadCount(), 1u);
}

TEST_F(SkeletonPlay, PlayCountsFollowTheCallOrTheAnimation) {
    auto* anim = display->getAnimation();
    anim->play("nzhan", -1);  // its own setting: twice
    // Two plays of one second each: 1.5 s falls in the second play, and the next step reaches 2.1
    // s, past the end.
    Director::getInstance()->step(1.5f);
    EXPECT_TRUE(anim->isPlaying());
    Director::getInstance()->step(0.6f);
    EXPECT_FALSE(anim->isPlaying());
    EXPECT_TRUE(anim->isCompleted());
    // 30 is the last key's x; wrapping round to the start would give 10.
    EXPECT_NEAR(display->getBoneTransform("arm").tx, 30, 1e-3);  // rests on the last frame

    anim->play("kaishin", -1);  // forever
    for (int i = 0; i < 100; ++i) Director::getInstance()->step(0.1f);
    EXPECT_TRUE(anim->isPlaying());
    EXPECT_FALSE(anim->play("missing"));
}

TEST_F(SkeletonPlay, CompletionCallbackMayRemoveTheDisplay) {
    auto* anim = display->getAnimation();
    Node* raw = display.get();
    // The callback captures a plain pointer, so it does not itself keep the display alive.
    anim->setCompleteCallback([raw] { raw->removeFromParentAndCleanup(true); });
    anim->play("nzhan", 1);
    // Gives up the fixture's reference, so the removal inside the callback can release the display
    // while its own update is still running.
    display.reset();
    Director::getInstance()->step(2.0f);
    EXPECT_EQ(scene->getChildrenCount(), 0u);
}

}  // namespace
