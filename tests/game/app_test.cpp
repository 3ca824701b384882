// The application shell's services: the audio handler's effects switch and
// background track, and the first-run defaults of the store.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "core/AudioHandler.h"
#include "core/GameKeys.h"
#include "engine/audio/AudioEngine.h"
#include "engine/io/FileUtils.h"
#include "engine/storage/UserDefault.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// A short silent WAV the silent backend can measure.
std::string tinyWav(int samples) {
    // Lowest byte first, as WAV stores its numbers.
    auto u32 = [](uint32_t v) {
        return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    };
    auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    std::string data(size_t(samples) * 2, '\0');
    // The RIFF size is the 36 header bytes that follow it plus the data. For 22050 samples the
    // data is 44100 bytes and the size 44136; at 22050 mono 16-bit samples a second that is one
    // second of sound.
    return "RIFF" + u32(36 + uint32_t(data.size())) + "WAVEfmt " + u32(16) + u16(1) + u16(1) +
           u32(22050) + u32(44100) + u16(2) + u16(16) + "data" + u32(uint32_t(data.size())) + data;
}

// Gives each test a temporary folder of its own with three sound files, a store read from there
// and a reset audio handler. The engine objects are singletons that outlive a test, so SetUp
// points them at the new folder instead of making new ones.
class AppShell : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tenrooms-app-XXXXXX";
        dir = mkdtemp(tmpl);
        fs::create_directories(dir / "res");
        // The files carry the names the tests play, but their bytes are WAV data.
        for (const char* f : {"main_music.mp3", "game_scene_bg.mp3", "button_click.mp3"})
            std::ofstream(dir / "res" / f, std::ios::binary) << tinyWav(22050);
        FileUtils::getInstance()->setDefaultRoot((dir / "res").string());
        FileUtils::getInstance()->setWritablePath((dir / "data").string());
        // Reloaded only after the writable path is set, so values left in memory by an earlier
        // test give way to those of the new, still empty folder.
        UserDefault::getInstance()->reload();
        AudioEngine::useSilentBackend();
        AudioHandler::resetForTesting();
    }
    void TearDown() override {
        // Sounds are stopped before the folder with their files is removed.
        AudioEngine::stopAll();
        fs::remove_all(dir);
    }
    fs::path dir;
};

TEST_F(AppShell, EffectsSwitchUsesTheSinglePrecisionThreshold) {
    auto* a = AudioHandler::getInstance();
    struct Case {
        float volume;
        bool plays;
    } cases[] = {{0.0f, false}, {0.000001f, false}, {0.0000011f, true}, {1.0f, true}};
    // The limit itself counts as off: 0.000001f plays nothing, while 0.0000011f, just above it,
    // plays. An effect that is off must return the invalid id and must not show as playing.
    for (auto& c : cases) {
        a->setEffectsVolume(c.volume);
        int id = a->playEffect("button_click.mp3", false);
        EXPECT_EQ(id != AudioEngine::INVALID_AUDIO_ID, c.plays) << c.volume;
        EXPECT_EQ(AudioEngine::getState(id) == AudioState::PLAYING, c.plays) << c.volume;
    }
    // The last case set 1.0, and the handler must have passed it on to the store.
    EXPECT_FLOAT_EQ(UserDefault::getInstance()->getFloatForKey(gamekeys::EffectsVolume), 1.0f);
}

TEST_F(AppShell, SetEffectsVolumeWritesTheStoreOnlyOnAChange) {
    auto* a = AudioHandler::getInstance();
    auto* store = UserDefault::getInstance();
    a->setEffectsVolume(1.0f);
    EXPECT_FLOAT_EQ(store->getFloatForKey(gamekeys::EffectsVolume), 1.0f);
    // Changed behind the handler's back, so that a write by the handler would show: 0.5 survives
    // the next call only if nothing is written.
    store->setFloatForKey(gamekeys::EffectsVolume, 0.5f);  // someone else's value
    a->setEffectsVolume(1.0f);                             // same as current: no write
    EXPECT_FLOAT_EQ(store->getFloatForKey(gamekeys::EffectsVolume), 0.5f);
    a->setEffectsVolume(0.000001f);
    // Compared exactly, not with the tolerance of EXPECT_FLOAT_EQ, so this small value must come
    // back from the store unchanged.
    EXPECT_EQ(store->getFloatForKey(gamekeys::EffectsVolume), 0.000001f);
}

TEST_F(AppShell, BackgroundTrackReplacesOnlyAPlayingOne) {
    auto* a = AudioHandler::getInstance();
    // Three tracks are started in turn. The second finds the first playing and must stop it; the
    // third finds the second paused and must leave it so, while the handler's id moves on to the
    // newest.
    int first = a->playBgmusic("main_music.mp3", 1.0f, true);
    int second = a->playBgmusic("game_scene_bg.mp3", 1.0f, true);
    EXPECT_NE(first, second);
    EXPECT_EQ(AudioEngine::getState(first), AudioState::ERROR_STATE);  // stopped
    EXPECT_EQ(AudioEngine::getState(second), AudioState::PLAYING);
    EXPECT_EQ(a->getBgmusicId(), second);
    // A paused track is not stopped: its id is just forgotten.
    AudioEngine::pause(second);
    int third = a->playBgmusic("main_music.mp3", 1.0f, true);
    EXPECT_EQ(AudioEngine::getState(second), AudioState::PAUSED);
    EXPECT_EQ(AudioEngine::getState(third), AudioState::PLAYING);
    EXPECT_EQ(a->getBgmusicId(), third);
    a->setBgmusicvalme(0.25f);
    EXPECT_FLOAT_EQ(a->getBgmusicvalme(), 0.25f);
}

TEST_F(AppShell, FirstRunWritesExactlyTheTableOnceAndAgainAfterLoss) {
    auto* store = UserDefault::getInstance();
    // The store outlives a single test, so the checks below compare against this starting count
    // and not against zero.
    int flushCalls = store->flushCallCount();
    writeFirstRunDefaults();
    // Every key with its type and value, as the store holds it.
    std::map<std::string, std::pair<UserDefault::Type, std::string>> want = {
        {"isExisted", {UserDefault::Type::Bool, "true"}},
        {"yuyan", {UserDefault::Type::String, "moren"}},
        {"beijiyuyan", {UserDefault::Type::String, ""}},
        {"isguanggao", {UserDefault::Type::Bool, "true"}},
        {"oepnzhuy", {UserDefault::Type::Bool, "false"}},
        {"EffectsVolume", {UserDefault::Type::Float, "1"}},
        {"ismicpalying", {UserDefault::Type::Bool, "true"}},
    };
    // Only the first level starts open: lv1 is true and lv2 to lv10 are false. With the seven keys
    // above that makes 17.
    for (int n = 1; n <= 10; ++n)
        want["lv" + std::to_string(n)] = {UserDefault::Type::Bool, n == 1 ? "true" : "false"};
    std::map<std::string, std::pair<UserDefault::Type, std::string>> got;
    for (const std::string& k : store->keys())
        got[k] = {*store->typeOf(k.c_str()), *store->textOf(k.c_str())};
    // Comparing whole maps catches a key too many as well as one that is missing or has another
    // type or text.
    EXPECT_EQ(got, want);
    // Flushed explicitly once (the store also saves on each set, which shows nothing).
    EXPECT_EQ(store->flushCallCount(), flushCalls + 1);

    // A second run leaves the player's progress alone, and flushes nothing.
    store->setBoolForKey("lv5", true);
    // Both values differ from their defaults, false for lv5 and "moren" for the language, so a
    // second run that wrote the table again would show.
    store->setStringForKey(gamekeys::yuyan, "JP");
    writeFirstRunDefaults();
    EXPECT_EQ(store->flushCallCount(), flushCalls + 1);
    EXPECT_TRUE(store->getBoolForKey("lv5"));
    EXPECT_EQ(store->getStringForKey(gamekeys::yuyan), "JP");
    EXPECT_FALSE(store->getBoolForKey("lv11", false));  // no default beyond level 10

    // Lost "isExisted": only what is missing gets its default; no room is locked again.
    store->deleteValueForKey(gamekeys::isExisted);
    // Removed along with the first-run mark, to show that a missing key is filled in again while
    // lv5 and the language, which are still there, keep the player's values.
    store->deleteValueForKey(gamekeys::isguanggao);
    writeFirstRunDefaults();
    EXPECT_TRUE(store->getBoolForKey("lv5"));
    EXPECT_EQ(store->getStringForKey(gamekeys::yuyan), "JP");
    EXPECT_TRUE(store->getBoolForKey(gamekeys::isguanggao));
    EXPECT_TRUE(store->getBoolForKey(gamekeys::isExisted));
}

}  // namespace
