// Skeleton runtime: the binary form round-trips and refuses damaged data;
// animations interpolate, count their plays and may remove their display.
#include <gtest/gtest.h>

#include "engine/stage/Director.h"
#include "engine/stage/Scene.h"
#include "engine/skeleton/Skeleton.h"

using namespace engine;

namespace {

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
    once.boneTracks.push_back({1, {{0, {10, 0, 0, 1, 1}}, {10, {30, 0, 90, 1, 1}}}});
    once.slotTracks.push_back({1, {{0, "hand.png", 1}, {5, "", 1}}});
    a.animations.push_back(once);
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
    for (auto& c : cases) {
        std::string e;
        EXPECT_FALSE(readSkeletonData(c.data, &e)) << c.what;
        EXPECT_FALSE(e.empty()) << c.what;
    }
    // A bone whose parent comes after it would loop: refused.
    SkeletonData bad = sample();
    bad.armatures[0].bones[0].parent = 1;
    EXPECT_FALSE(readSkeletonData(writeSkeletonData(bad), &err));
}

class SkeletonPlay : public ::testing::Test {
protected:
    void SetUp() override {
        Director::getInstance()->reset();
        data = sample();
        scene = Scene::create();
        Director::getInstance()->runWithScene(scene);
        auto tex = Texture::createWithPixels(4, 4, std::vector<uint8_t>(64, 255));
        std::map<std::string, ArmatureDisplay::Image> images;
        images["body.png"] = {tex, {"body.png", 0, 0, 4, 4, 0.5f, 0.5f}};
        images["hand.png"] = {tex, {"hand.png", 0, 0, 2, 2, 0.5f, 0.5f}};
        display = ArmatureDisplay::create(&data.armatures[0], images, "test");
        scene->addChild(display);
    }
    void TearDown() override { Director::getInstance()->reset(); }
    SkeletonData data;
    Ref<Scene> scene;
    Ref<ArmatureDisplay> display;
};

TEST_F(SkeletonPlay, InterpolatesBonesAndSwitchesSlotImages) {
    ASSERT_TRUE(display->getAnimation()->play("nzhan", 1));
    Director::getInstance()->step(0.25f);  // frame 2.5 of 10
    AffineTransform arm = display->getBoneTransform("arm");
    EXPECT_NEAR(arm.tx, 15, 1e-3);
    EXPECT_TRUE(display->isSlotVisible("hand"));
    Director::getInstance()->step(0.3f);  // frame 5.5: the hand is hidden from frame 5
    EXPECT_FALSE(display->isSlotVisible("hand"));
    RenderQueue q;
    Director::getInstance()->buildQueue(q);
    EXPECT_EQ(q.quadCount(), 1u);
}

TEST_F(SkeletonPlay, PlayCountsFollowTheCallOrTheAnimation) {
    auto* anim = display->getAnimation();
    anim->play("nzhan", -1);  // its own setting: twice
    Director::getInstance()->step(1.5f);
    EXPECT_TRUE(anim->isPlaying());
    Director::getInstance()->step(0.6f);
    EXPECT_FALSE(anim->isPlaying());
    EXPECT_TRUE(anim->isCompleted());
    EXPECT_NEAR(display->getBoneTransform("arm").tx, 30, 1e-3);  // rests on the last frame

    anim->play("kaishin", -1);  // forever
    for (int i = 0; i < 100; ++i) Director::getInstance()->step(0.1f);
    EXPECT_TRUE(anim->isPlaying());
    EXPECT_FALSE(anim->play("missing"));
}

TEST_F(SkeletonPlay, CompletionCallbackMayRemoveTheDisplay) {
    auto* anim = display->getAnimation();
    Node* raw = display.get();
    anim->setCompleteCallback([raw] { raw->removeFromParentAndCleanup(true); });
    anim->play("nzhan", 1);
    display.reset();
    Director::getInstance()->step(2.0f);
    EXPECT_EQ(scene->getChildrenCount(), 0u);
}

}  // namespace
