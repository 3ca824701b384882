// Audio: id lifecycle and states, finishing by length in the silent backend,
// the WAV and MP3 length readers, and the mixer backend on the dummy driver.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include "engine/audio/AudioBackend.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/AudioLength.h"
#include "engine/base/Log.h"
#include "engine/io/FileUtils.h"
#include "engine/stage/Director.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// Step length for the tests' clock. Lengths of time become whole numbers of these frames, so 0.4 s
// is 24 updates and the results don't depend on how fast the machine runs.
constexpr float kFrame = 1.0f / 60.0f;

// Low byte first, the order RIFF uses: 0x1234 is appended as 34 12.
void put16(std::string& s, uint16_t v) {
    s += char(v & 0xFF);
    s += char(v >> 8);
}
// Little-endian like put16: 8000 is 0x1F40 and goes out as 40 1F 00 00.
void put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
}
// High byte first, for MPEG headers and Xing fields: 0xFFFB9000 becomes FF FB 90 00, so the sync
// bits lead the frame.
void putBE32(std::string& s, uint32_t v) {
    for (int i = 3; i >= 0; --i) s += char((v >> (8 * i)) & 0xFF);
}

// The tests fill this by position, as in {8000, 1, 16, 4000, "", 0}, so the order of the fields
// matters. The defaults describe 4000 frames at 8000 Hz, which is half a second.
struct WavShape {
    uint32_t rate = 8000;
    uint16_t channels = 1;
    uint16_t bits = 16;
    uint32_t frames = 4000;
    std::string chunkBeforeData;  // an extra chunk, written verbatim
    // Affects only the size written in the data chunk's header; the number of sample bytes that
    // follow still comes from frames.
    uint32_t dataSizeField = 0;   // 0: the real size
};

// A PCM WAV of silence.
std::string makeWav(const WavShape& w) {
    // Bytes for one sample across all channels: 2 channels at 16 bits give 4, mono 8-bit gives 1.
    uint16_t blockAlign = uint16_t(w.channels * w.bits / 8);
    uint32_t dataBytes = w.frames * blockAlign;
    std::string fmt = "fmt ";
    // Size of the format body, without the 8 bytes of chunk name and size. The whole chunk is
    // therefore 24 bytes, which the offsets in UnusableWavHeadersAreRefused rely on.
    put32(fmt, 16);
    put16(fmt, 1);
    put16(fmt, w.channels);
    put32(fmt, w.rate);
    put32(fmt, w.rate * blockAlign);
    put16(fmt, blockAlign);
    put16(fmt, w.bits);
    std::string data = "data";
    put32(data, w.dataSizeField ? w.dataSizeField : dataBytes);
    data.append(dataBytes, '\0');
    // The extra chunk sits between format and data, so a reader that expects data at a fixed
    // offset would miss it.
    std::string body = "WAVE" + fmt + w.chunkBeforeData + data;
    std::string out = "RIFF";
    // Counts the bytes really present after this field, even when dataSizeField puts a false size
    // on the data chunk.
    put32(out, uint32_t(body.size()));
    return out + body;
}

// MPEG frames: the 4-byte header followed by zeros (silent side info) up to the
// frame's length.
std::string mp3Frame(uint32_t header, int frameBytes) {
    std::string f;
    putBE32(f, header);
    f.append(size_t(frameBytes - 4), '\0');
    return f;
}
// Puts frames back to back with no gap, so each header lies exactly where the length of the frame
// before it says it should.
std::string mp3Frames(uint32_t header, int frameBytes, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += mp3Frame(header, frameBytes);
    return out;
}

// MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, stereo, no CRC: 417 bytes, 1152 samples.
constexpr uint32_t kMpeg1L3 = 0xFFFB9000;
// 144 * 128000 / 44100 is 417.96, cut to 417. The padded variant adds one byte to make up for the
// lost fraction.
constexpr int kMpeg1L3Bytes = 417;
// Same with the padding bit: 418 bytes.
constexpr uint32_t kMpeg1L3Padded = 0xFFFB9200;
// MPEG-2 Layer III, 64 kbit/s, 22.05 kHz: 72 * 64000 / 22050 = 208 bytes, 576 samples.
constexpr uint32_t kMpeg2L3 = 0xFFF38000;
constexpr int kMpeg2L3Bytes = 208;
// MPEG-1 Layer II, 192 kbit/s, 48 kHz: 144 * 192000 / 48000 = 576 bytes, 1152 samples.
constexpr uint32_t kMpeg1L2 = 0xFFFDA400;
constexpr int kMpeg1L2Bytes = 576;

// Builds a tag of 10 header bytes plus payload bytes of repeated fill. fill must not be empty when
// payload is above zero, or the loop that grows the body would never end.
std::string id3v2(size_t payload, const std::string& fill) {
    std::string t = "ID3";
    t += char(3);
    t += char(0);
    t += char(0);
    // The size is spread over four bytes of 7 bits each, so that no size byte has its top bit set
    // and can look like an MPEG sync. A payload of 300 is 2 * 128 + 44 and is written 00 00 02 2C.
    // The 10 header bytes are not included in it.
    t += char((payload >> 21) & 0x7F);
    t += char((payload >> 14) & 0x7F);
    t += char((payload >> 7) & 0x7F);
    t += char(payload & 0x7F);
    std::string body;
    while (body.size() < payload) body += fill;
    // Cuts off what the last repeat of fill added beyond the payload, so the body matches the size
    // just written.
    body.resize(payload);
    return t + body;
}

// A normal 417-byte frame carrying a Xing tag that claims frameCount frames. The claim is free to
// disagree with the frames a test appends after it.
std::string xingFrame(uint32_t frameCount) {
    std::string f = mp3Frame(kMpeg1L3, kMpeg1L3Bytes);
    std::string tag = "Xing";
    putBE32(tag, 1);  // frames field present
    putBE32(tag, frameCount);
    // The tag goes behind the 4-byte header and the 32 bytes of side info of an MPEG-1 stereo
    // frame. It overwrites 12 zero bytes with 12 others, so the frame keeps its length and the
    // next header stays in place.
    f.replace(4 + 32, tag.size(), tag);
    return f;
}

// The cast comes first so that the division is not done in integers: 10 frames of 1152 samples at
// 44100 Hz give 0.2612, not 0.
double seconds(int frames, int samples, int rate) { return double(frames) * samples / rate; }

// ---- Length readers ----

TEST(AudioLength, WavLengthFromHeader) {
    // The chunk states 5 bytes but occupies 6 after its header. A reader that steps on by 5 would
    // look for the data chunk one byte early and not find it.
    std::string list = "LIST";
    put32(list, 5);
    list += "INFOx";
    list += '\0';  // odd chunk, padded to a word
    struct Case {
        const char* what;
        WavShape wav;
        double expected;
    } cases[] = {
        {"8 kHz mono 16-bit", {8000, 1, 16, 4000, "", 0}, 0.5},
        {"44.1 kHz stereo, chunk before data", {44100, 2, 16, 11025, list, 0}, 0.25},
        {"8-bit", {11025, 1, 8, 11025, "", 0}, 1.0},
        {"size never patched (streamed)", {8000, 1, 16, 800, "", 0xFFFFFFFF}, 0.1},
        {"empty data", {8000, 1, 16, 0, "", 0}, 0.0},
    };
    // The expected values are frames over rate, such as 11025 / 44100 = 0.25. In the streamed case
    // the size field claims about 4 GB, so the 0.1 s can only come from the 1600 sample bytes that
    // are there.
    for (const Case& c : cases) {
        std::string error;
        auto len = readWavLength(makeWav(c.wav), &error);
        ASSERT_TRUE(len.has_value()) << c.what << ": " << error;
        EXPECT_NEAR(*len, c.expected, 1e-9) << c.what;
        // readAudioLength gets the bytes and no file name, so it has to recognise a WAV by its
        // content. The result must equal readWavLength's exactly, without a tolerance.
        EXPECT_EQ(readAudioLength(makeWav(c.wav)), len) << c.what;
    }
}

TEST(AudioLength, UnusableWavHeadersAreRefused) {
    std::string good = makeWav({});
    // 12 bytes of RIFF header and the 24-byte format chunk; the file ends where the data chunk
    // would start.
    std::string noData = good.substr(0, 12 + 24);  // RIFF, WAVE, fmt only
    std::string noFormat = good;
    // Renames the format chunk but leaves its size, so the chunks can still be walked and the data
    // chunk is found without a format.
    noFormat.replace(12, 4, "junk");
    std::string zeroRate = good;
    // Offset 24 is the sample rate: 12 bytes of RIFF header, 8 of chunk header, then 2 each for
    // format tag and channel count. A length cannot be worked out by dividing by this zero.
    zeroRate.replace(12 + 8 + 4, 4, std::string(4, '\0'));
    // The chunk announces 16 bytes and only 6 follow, so the input ends in the middle of the
    // sample rate.
    std::string shortFormat = good.substr(0, 12 + 8 + 6);
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"not RIFF", "RIFX" + good.substr(4)},
        {"no data chunk", noData},
        {"no format chunk", noFormat},
        {"sample rate 0", zeroRate},
        {"format chunk cut short", shortFormat},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(readWavLength(c.bytes, &error).has_value()) << c.what;
        // A refusal must also give a reason, since the caller has nothing else to log.
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

TEST(AudioLength, Mp3LengthSumsFrames) {
    // Frames of 417 and 418 bytes in turn. A reader that ignored the padding bit would look for
    // the next header one byte early after each padded frame.
    std::string alternating;
    for (int i = 0; i < 8; ++i)
        alternating +=
            i % 2 ? mp3Frame(kMpeg1L3Padded, kMpeg1L3Bytes + 1) : mp3Frame(kMpeg1L3, kMpeg1L3Bytes);
    // A tag full of sync-like bytes must be skipped, not scanned.
    std::string tagged =
        id3v2(300, std::string("\xFF\xFB\x90\x00", 4)) + mp3Frames(kMpeg1L3, kMpeg1L3Bytes, 10);
    // An ID3v1 tag is 128 bytes at the end of the file: "TAG" and 125 more. It must neither count
    // as audio nor spoil the frames before it.
    std::string id3v1 = "TAG" + std::string(125, 'a');
    // The explicit length of 12 keeps the leading zero byte. The junk holds a false sync, FF FB
    // 01, and ends in FF, which together with the first real header reads FF FF FB 90: another
    // sync-like start, one byte too early. The reader has to get past both to find all 10 frames.
    std::string junkAround = std::string("\x00\xFF\xFB\x01garbage\xFF", 12) +
                             mp3Frames(kMpeg1L3, kMpeg1L3Bytes, 10) + id3v1;
    // Its header is intact but only 100 of its 417 bytes exist, so the expected length stays at 10
    // frames.
    std::string truncated =
        mp3Frames(kMpeg1L3, kMpeg1L3Bytes, 10) + mp3Frame(kMpeg1L3, kMpeg1L3Bytes).substr(0, 100);
    // The count a Xing header claims is not what is played: the frames there are.
    std::string xing = xingFrame(100) + mp3Frames(kMpeg1L3, kMpeg1L3Bytes, 3);
    std::string infoWithoutCount = mp3Frame(kMpeg1L3, kMpeg1L3Bytes);
    // Offset 36 is the place xingFrame uses. The four zero bytes are the flags, saying that no
    // frame count follows; the length argument of 8 keeps them from ending the string.
    infoWithoutCount.replace(36, 8, std::string("Info\0\0\0\0", 8));
    infoWithoutCount += mp3Frames(kMpeg1L3, kMpeg1L3Bytes, 5);
    // A frame of another stream in the middle.
    std::string foreign = mp3Frames(kMpeg1L3, kMpeg1L3Bytes, 4) +
                          mp3Frame(kMpeg2L3, kMpeg2L3Bytes) + mp3Frames(kMpeg1L3, kMpeg1L3Bytes, 4);

    // A frame with a Xing or Info tag adds no time itself: xing expects 3 frames, not 4 and not
    // the claimed 100. The free format header has no bitrate, so the frame size cannot be computed
    // from it and has to be found from where the next header lies.
    struct Case {
        const char* what;
        std::string bytes;
        double expected;
    } cases[] = {
        {"plain MPEG-1 Layer III", mp3Frames(kMpeg1L3, kMpeg1L3Bytes, 10),
         seconds(10, 1152, 44100)},
        {"padded and unpadded frames", alternating, seconds(8, 1152, 44100)},
        {"ID3v2 tag first", tagged, seconds(10, 1152, 44100)},
        {"junk before, ID3v1 after", junkAround, seconds(10, 1152, 44100)},
        {"truncated last frame dropped", truncated, seconds(10, 1152, 44100)},
        {"MPEG-2 Layer III", mp3Frames(kMpeg2L3, kMpeg2L3Bytes, 50), seconds(50, 576, 22050)},
        {"MPEG-1 Layer II", mp3Frames(kMpeg1L2, kMpeg1L2Bytes, 25), seconds(25, 1152, 48000)},
        {"Xing count the frames do not bear out", xing, seconds(3, 1152, 44100)},
        {"free format", mp3Frames(0xFFFB0000, kMpeg1L3Bytes, 4), seconds(4, 1152, 44100)},
        {"Info frame without count is not audio", infoWithoutCount, seconds(5, 1152, 44100)},
    };
    for (const Case& c : cases) {
        std::string error;
        auto len = readMp3Length(c.bytes, &error);
        ASSERT_TRUE(len.has_value()) << c.what << ": " << error;
        EXPECT_NEAR(*len, c.expected, 1e-9) << c.what;
    }
    // What a frame of another stream plays is the decoder's affair; the stream's own
    // frames all count and the foreign one adds at most its own length.
    auto len = readMp3Length(foreign);
    // The bounds checked next are 0.2090 s for the eight MPEG-1 frames and 0.2351 s with the
    // 0.0261 s of the foreign frame on top.
    ASSERT_TRUE(len.has_value());
    EXPECT_GE(*len, seconds(8, 1152, 44100) - 1e-9);
    EXPECT_LE(*len, seconds(8, 1152, 44100) + seconds(1, 576, 22050) + 1e-9);
}

TEST(AudioLength, NotMpegAudioIsRefused) {
    // One header followed by junk: a false sync, nothing confirms it.
    std::string lone = mp3Frame(kMpeg1L3, kMpeg1L3Bytes) + std::string(500, 'x');
    // The lone header gives a frame of 417 bytes, and at offset 417, where the next header should
    // be, there is an 'x'. The last case keeps the 10 tag header bytes and 5 of the 20 promised,
    // so skipping the tag leads past the end of the input.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"text", std::string(2000, 'q')},
        {"only an ID3v2 tag", id3v2(64, "x")},
        {"lone header", lone},
        {"tag size beyond the end", id3v2(20, "x").substr(0, 15)},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(readMp3Length(c.bytes, &error).has_value()) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

// ---- The engine ----

// A temp asset root with a few sounds, the silent backend and captured log lines.
class AudioEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name make the directory unique, so tests run in parallel don't
        // delete each other's files.
        root_ = fs::temp_directory_path() /
                ("tenrooms-audio-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was killed earlier may have left a directory of the same name.
        fs::remove_all(root_);
        fs::create_directories(root_);
        write("half.wav", makeWav({8000, 1, 16, 4000, "", 0}));  // 0.5 s
        // 0.5 s exactly would need a fraction of a frame; 19 frames are 0.4963 s.
        write("half.mp3", mp3Frames(kMpeg1L3, kMpeg1L3Bytes, 19));
        // No sync bytes anywhere, so the length reader fails on it although the file exists.
        write("junk.mp3", std::string(300, 'j'));
        FileUtils::getInstance()->setDefaultRoot(root_.string());
        // The sink captures this fixture, so TearDown has to put the old one back before the
        // fixture is destroyed.
        previousSink_ = setLogSink(
            [this](LogLevel, const char*, const std::string& line) { logs_.push_back(line); });
        // Comes after the sink is in place, so log lines from the switch are captured too. Tests
        // that need another backend replace this one.
        AudioEngine::useSilentBackend();
    }
    void TearDown() override {
        // The engine ends first, while the sink and the sound files are still there.
        AudioEngine::end();
        setLogSink(previousSink_);
        fs::remove_all(root_);
    }

    void write(const std::string& name, const std::string& bytes) {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before a test plays it.
        std::ofstream(root_ / name, std::ios::binary) << bytes;
    }
    // Advances the engine by whole frames.
    static void run(float secondsToRun) {
        // Rounds instead of truncating, because the float quotient can land just under a whole
        // number and a frame would be lost.
        int frames = int(std::lround(secondsToRun / kFrame));
        for (int i = 0; i < frames; ++i) AudioEngine::update(kFrame);
    }
    int logsMentioning(const std::string& text) const {
        int n = 0;
        // Adds 1 for each line containing the text, however often the text occurs in that line.
        for (const auto& line : logs_) n += line.find(text) != std::string::npos;
        return n;
    }

    fs::path root_;
    LogSink previousSink_;
    std::vector<std::string> logs_;
};

TEST_F(AudioEngineTest, StateFollowsEachCall) {
    int id = AudioEngine::play2d("half.wav", true, 0.5f);
    ASSERT_NE(id, AudioEngine::INVALID_AUDIO_ID);
    EXPECT_TRUE(AudioEngine::isLoop(id));
    EXPECT_FLOAT_EQ(AudioEngine::getVolume(id), 0.5f);
    EXPECT_EQ(AudioEngine::getFile(id), "half.wav");

    // The steps act on one id in order, so each expected state depends on the calls before it. The
    // first step does nothing and checks the state play2d itself leaves.
    struct Step {
        void (*call)(int);
        AudioState expected;
    } steps[] = {
        {[](int) {}, AudioState::PLAYING},
        {AudioEngine::resume, AudioState::PLAYING},  // resuming a playing sound: no change
        {AudioEngine::pause, AudioState::PAUSED},
        {AudioEngine::pause, AudioState::PAUSED},
        {AudioEngine::resume, AudioState::PLAYING},
        {AudioEngine::pause, AudioState::PAUSED},
        {AudioEngine::stop, AudioState::ERROR_STATE},  // a paused sound can be stopped
        {AudioEngine::resume, AudioState::ERROR_STATE},
        {AudioEngine::pause, AudioState::ERROR_STATE},
        {AudioEngine::stop, AudioState::ERROR_STATE},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        steps[i].call(id);
        EXPECT_EQ(AudioEngine::getState(id), steps[i].expected) << "step " << i;
    }
    // A stopped id answers like one that never existed: no loop, volume 0.
    EXPECT_FALSE(AudioEngine::isLoop(id));
    EXPECT_EQ(AudioEngine::getVolume(id), 0.0f);
    EXPECT_EQ(AudioEngine::getPlayingCount(), 0);
}

TEST_F(AudioEngineTest, UnknownIdsAreHarmless) {
    int live = AudioEngine::play2d("half.wav", true);
    int stopped = AudioEngine::play2d("half.wav", true);
    AudioEngine::stop(stopped);
    // Besides numbers that were never handed out, the list has an id that was valid until it was
    // stopped; all must behave alike.
    for (int id :
         {AudioEngine::INVALID_AUDIO_ID, 0, stopped, 123456, std::numeric_limits<int>::min()}) {
        AudioEngine::pause(id);
        AudioEngine::resume(id);
        AudioEngine::stop(id);
        AudioEngine::setVolume(id, 0.3f);
        // The callback fails the test if an unknown id ever gets it called.
        AudioEngine::setFinishCallback(id, [](int, const std::string&) { FAIL(); });
        EXPECT_EQ(AudioEngine::getState(id), AudioState::ERROR_STATE) << id;
        EXPECT_EQ(AudioEngine::getVolume(id), 0.0f) << id;
        EXPECT_FALSE(AudioEngine::isLoop(id)) << id;
        EXPECT_EQ(AudioEngine::getFile(id), "") << id;
    }
    // The live sound was not touched by any of that.
    EXPECT_EQ(AudioEngine::getState(live), AudioState::PLAYING);
    EXPECT_FLOAT_EQ(AudioEngine::getVolume(live), 1.0f);
}

TEST_F(AudioEngineTest, IdsAreNeverReused) {
    int a = AudioEngine::play2d("half.wav");
    int b = AudioEngine::play2d("half.wav");
    EXPECT_GT(a, 0);  // 0 is the game's "no track yet"
    EXPECT_GT(b, a);
    // One id ends by stop and the other by running out, so no sound is live when c is made. The
    // next number can't be derived from the live sounds; it has to be remembered.
    AudioEngine::stop(b);
    run(1.0f);  // a finishes
    int c = AudioEngine::play2d("half.wav");
    EXPECT_GT(c, b);
    // A backend switch drops every live id; numbering carries on.
    AudioEngine::useSilentBackend();
    // c had not played any time yet, so only the backend switch can have ended it.
    EXPECT_EQ(AudioEngine::getState(c), AudioState::ERROR_STATE);
    EXPECT_GT(AudioEngine::play2d("half.wav"), c);
}

TEST_F(AudioEngineTest, NonLoopingSoundEndsAfterItsLengthWhilePlaying) {
    // The two lengths, 0.5 s and 0.4963 s, both fall between the checks below at 0.45 s and 0.55 s
    // of playing time.
    for (const char* file : {"half.wav", "half.mp3"}) {
        SCOPED_TRACE(file);
        std::vector<std::pair<int, std::string>> finished;
        int id = AudioEngine::play2d(file);
        ASSERT_NE(id, AudioEngine::INVALID_AUDIO_ID);
        AudioEngine::setFinishCallback(
            id, [&](int who, const std::string& f) { finished.emplace_back(who, f); });
        run(0.4f);
        EXPECT_EQ(AudioEngine::getState(id), AudioState::PLAYING);
        AudioEngine::pause(id);
        // 300 frames, ten times the sound's length: counting any of them would finish it.
        run(5.0f);  // the clock stands still while paused
        EXPECT_EQ(AudioEngine::getState(id), AudioState::PAUSED);
        AudioEngine::resume(id);
        // 24 + 3 frames played make 0.45 s, still short of the end. The 6 frames of the next run
        // bring it to 0.55 s.
        run(0.05f);
        EXPECT_EQ(AudioEngine::getState(id), AudioState::PLAYING);
        EXPECT_TRUE(finished.empty());
        run(0.1f);
        EXPECT_EQ(AudioEngine::getState(id), AudioState::ERROR_STATE);
        // Asserted, since the next line reads the first element.
        ASSERT_EQ(finished.size(), 1u);
        EXPECT_EQ(finished[0], std::make_pair(id, std::string(file)));
        run(1.0f);
        EXPECT_EQ(finished.size(), 1u);  // once only
    }
}

// The director's step is the sounds' clock, and a director reset (as between tests and
// scenes) leaves it so.
TEST_F(AudioEngineTest, TheDirectorsStepIsTheSoundsClock) {
    int id = AudioEngine::play2d("half.wav");
    ASSERT_NE(id, AudioEngine::INVALID_AUDIO_ID);
    Director* d = Director::getInstance();
    // Reset while the sound is live: it must neither end the sound nor detach it from the step.
    // AudioEngine::update is not called here, so only d->step can move the clock.
    d->reset();
    for (int i = 0; i < 24; ++i) d->step(kFrame);  // 0.4 s
    EXPECT_EQ(AudioEngine::getState(id), AudioState::PLAYING);
    // 33 steps in all are 0.55 s, past the 0.5 s length.
    for (int i = 0; i < 9; ++i) d->step(kFrame);
    EXPECT_EQ(AudioEngine::getState(id), AudioState::ERROR_STATE);
    d->reset();
}

TEST_F(AudioEngineTest, LoopingSoundNeverEnds) {
    bool called = false;
    int id = AudioEngine::play2d("half.wav", true);
    AudioEngine::setFinishCallback(id, [&](int, const std::string&) { called = true; });
    // 7200 frames, 240 times the length of the file.
    run(120.0f);
    EXPECT_EQ(AudioEngine::getState(id), AudioState::PLAYING);
    EXPECT_FALSE(called);
}

TEST_F(AudioEngineTest, StoppedSoundDoesNotCallBack) {
    bool called = false;
    int id = AudioEngine::play2d("half.wav");
    AudioEngine::setFinishCallback(id, [&](int, const std::string&) { called = true; });
    AudioEngine::stop(id);
    // Twice the file's length, so a finish still pending after the stop would show up.
    run(1.0f);
    EXPECT_FALSE(called);
}

TEST_F(AudioEngineTest, FileWithoutReadableLengthLastsOneSecond) {
    int id = AudioEngine::play2d("junk.mp3");
    ASSERT_NE(id, AudioEngine::INVALID_AUDIO_ID);
    EXPECT_EQ(logsMentioning("junk.mp3"), 1);
    // 54 frames, then 12 more: 0.9 s is inside the assumed second and 1.1 s is beyond it.
    run(0.9f);
    EXPECT_EQ(AudioEngine::getState(id), AudioState::PLAYING);
    run(0.2f);
    EXPECT_EQ(AudioEngine::getState(id), AudioState::ERROR_STATE);
    // The first sound has already ended, so what is remembered about the length belongs to the
    // file and outlives the id.
    AudioEngine::play2d("junk.mp3");
    EXPECT_EQ(logsMentioning("junk.mp3"), 1);  // the length is read once
}

TEST_F(AudioEngineTest, MissingFileGivesInvalidIdAndOneLogLine) {
    // "../half.wav" points above the asset root, where the fixture wrote nothing. Each name is
    // tried twice, yet the missing file may be logged once only.
    for (const char* name : {"nothere.mp3", "", "../half.wav"}) {
        EXPECT_EQ(AudioEngine::play2d(name), AudioEngine::INVALID_AUDIO_ID) << name;
        EXPECT_EQ(AudioEngine::play2d(name, true), AudioEngine::INVALID_AUDIO_ID) << name;
    }
    EXPECT_EQ(logsMentioning("cannot play \"nothere.mp3\": file not found"), 1);
    EXPECT_EQ(AudioEngine::getPlayingCount(), 0);
}

TEST_F(AudioEngineTest, VolumeIsClamped) {
    // The volume given to play2d is clamped like one passed to setVolume.
    int id = AudioEngine::play2d("half.wav", true, 7.0f);
    EXPECT_EQ(AudioEngine::getVolume(id), 1.0f);
    // The tiny value must come back unchanged and not be rounded to silence. NaN needs its own
    // case because every ordering comparison with it is false, so a plain range check can let it
    // through.
    struct Case {
        float in, out;
    } cases[] = {{0.25f, 0.25f},
                 {0.000001f, 0.000001f},
                 {-1.0f, 0.0f},
                 {3.0f, 1.0f},
                 {std::numeric_limits<float>::quiet_NaN(), 0.0f},
                 {0.0f, 0.0f}};
    for (const Case& c : cases) {
        AudioEngine::setVolume(id, c.in);
        EXPECT_EQ(AudioEngine::getVolume(id), c.out) << c.in;
    }
}

TEST_F(AudioEngineTest, AllCallsActOnEveryLiveSound) {
    int music = AudioEngine::play2d("half.wav", true);
    int typing = AudioEngine::play2d("half.wav", true);
    int effect = AudioEngine::play2d("half.wav");
    bool called = false;
    AudioEngine::setFinishCallback(effect, [&](int, const std::string&) { called = true; });
    // Paused on its own before pauseAll. resumeAll starts it again with the others: the engine
    // keeps no record of which sounds were paused one by one.
    AudioEngine::pause(typing);

    AudioEngine::pauseAll();
    for (int id : {music, typing, effect}) EXPECT_EQ(AudioEngine::getState(id), AudioState::PAUSED);
    // Four times the length of effect, which would have finished and dropped out of the count of 3
    // below.
    run(2.0f);  // nothing advances while everything is paused
    AudioEngine::resumeAll();
    for (int id : {music, typing, effect})
        EXPECT_EQ(AudioEngine::getState(id), AudioState::PLAYING);
    EXPECT_EQ(AudioEngine::getPlayingCount(), 3);

    AudioEngine::stopAll();
    for (int id : {music, typing, effect})
        EXPECT_EQ(AudioEngine::getState(id), AudioState::ERROR_STATE);
    EXPECT_EQ(AudioEngine::getPlayingCount(), 0);
    run(1.0f);
    EXPECT_FALSE(called);
    // stopAll ends the sounds but leaves the engine usable.
    EXPECT_NE(AudioEngine::play2d("half.wav"), AudioEngine::INVALID_AUDIO_ID);
}

TEST_F(AudioEngineTest, FinishCallbackMayPlayAndStop) {
    // Loops, so the stop in the callback is the only thing that can end it.
    int other = AudioEngine::play2d("half.wav", true);
    int next = AudioEngine::INVALID_AUDIO_ID;
    int first = AudioEngine::play2d("half.wav");
    int second = AudioEngine::play2d("half.wav");  // ends in the same frame as first
    // The callback stops and starts sounds while the engine is still handing out the finishes of
    // this frame, so the set of live sounds changes during that work. The captured locals outlive
    // the run call that triggers it.
    AudioEngine::setFinishCallback(first, [&](int, const std::string&) {
        AudioEngine::stop(other);
        AudioEngine::stop(second);  // already retired in this frame: harmless
        next = AudioEngine::play2d("half.wav");
    });
    // 36 frames. first ends at about 0.5 s, so next has played only about 0.1 s by the checks and
    // must still be live.
    run(0.6f);
    EXPECT_EQ(AudioEngine::getState(other), AudioState::ERROR_STATE);
    EXPECT_EQ(AudioEngine::getState(second), AudioState::ERROR_STATE);
    ASSERT_NE(next, AudioEngine::INVALID_AUDIO_ID);
    EXPECT_EQ(AudioEngine::getState(next), AudioState::PLAYING);
}

// A backend that can be told to fail.
class FailingBackend : public AudioBackend {
public:
    FailingBackend(bool failOpen, bool failPlay) : failOpen_(failOpen), failPlay_(failPlay) {}
    const char* name() const override { return "failing"; }
    // Fills in the error even when it returns true, so the return value alone tells success from
    // failure.
    bool open(std::string& error) override {
        error = "no device here";
        return !failOpen_;
    }
    // As in open, the text is set either way and only the result counts.
    bool play(int, const AudioSource&, bool, float, std::string& error) override {
        error = "decoder said no";
        return !failPlay_;
    }
    void stop(int) override {}
    void pause(int) override {}
    void resume(int) override {}
    void setVolume(int, float) override {}
    // Leaves the vector untouched, so this backend never reports a finished sound.
    void update(float, std::vector<int>&) override {}

private:
    bool failOpen_, failPlay_;
};

// play2d still gives a valid id: a missing device costs the sound, not the game's logic that waits
// for sounds to end.
TEST_F(AudioEngineTest, DeviceThatCannotOpenFallsBackToSilence) {
    AudioEngine::setBackend(std::make_unique<FailingBackend>(true, false));
    int id = AudioEngine::play2d("half.wav");
    ASSERT_NE(id, AudioEngine::INVALID_AUDIO_ID);
    EXPECT_EQ(AudioEngine::getBackendName(), "silent");
    EXPECT_EQ(logsMentioning("no device here"), 1);
    // The failing backend's update ends nothing, so a finish after 0.6 s shows that the silent one
    // has taken over.
    run(0.6f);  // and the fallback keeps real time
    EXPECT_EQ(AudioEngine::getState(id), AudioState::ERROR_STATE);
}

// The device opens here and only the sound is refused. That does not cause the fallback: the
// backend keeps its name, and two refusals of the same file make one log line.
TEST_F(AudioEngineTest, BackendRefusalGivesInvalidIdWithReason) {
    AudioEngine::setBackend(std::make_unique<FailingBackend>(false, true));
    EXPECT_EQ(AudioEngine::play2d("half.wav"), AudioEngine::INVALID_AUDIO_ID);
    EXPECT_EQ(AudioEngine::play2d("half.wav"), AudioEngine::INVALID_AUDIO_ID);
    EXPECT_EQ(logsMentioning("\"half.wav\": decoder said no"), 1);
    EXPECT_EQ(AudioEngine::getBackendName(), "failing");
}

// The real mixer on SDL's dummy driver, which consumes audio in real time.
TEST_F(AudioEngineTest, MixerPlaysGeneratedSounds) {
    write("blip.wav", makeWav({22050, 2, 16, 2205, "", 0}));  // 0.1 s
    write("blip.mp3", mp3Frames(kMpeg1L3, kMpeg1L3Bytes, 8));
    // Begins with RIFF but has no WAVE or chunks, so it can't be loaded.
    write("bad.wav", "RIFF nonsense");
    // Has to be set before the mixer opens its device. The last argument 0 keeps a driver already
    // chosen in the environment.
    setenv("SDL_AUDIODRIVER", "dummy", 0);  // when run outside ctest
    AudioEngine::useMixerBackend();

    int music = AudioEngine::play2d("blip.wav", true, 0.8f);
    ASSERT_NE(music, AudioEngine::INVALID_AUDIO_ID);
    // The valid id alone proves little, because the silent fallback would give one as well.
    ASSERT_EQ(AudioEngine::getBackendName(), "mixer") << "the dummy audio device did not open";
    AudioEngine::pause(music);
    EXPECT_EQ(AudioEngine::getState(music), AudioState::PAUSED);

    int effects[2];
    const char* files[2] = {"blip.wav", "blip.mp3"};
    // blip.wav lasts 0.1 s and blip.mp3, 8 frames, about 0.21 s. They differ in format, so both
    // decoders are used.
    for (int i = 0; i < 2; ++i) {
        effects[i] = AudioEngine::play2d(files[i]);
        EXPECT_NE(effects[i], AudioEngine::INVALID_AUDIO_ID) << files[i];
    }
    EXPECT_EQ(AudioEngine::play2d("bad.wav"), AudioEngine::INVALID_AUDIO_ID);
    EXPECT_EQ(logsMentioning("\"bad.wav\""), 1);

    // More sounds than the initial channels: the mixer grows.
    std::vector<int> many;
    many.reserve(40);
    // Loops, so none can run out before its state is checked.
    for (int i = 0; i < 40; ++i) many.push_back(AudioEngine::play2d("blip.wav", true));
    for (int id : many) EXPECT_EQ(AudioEngine::getState(id), AudioState::PLAYING);
    for (int id : many) AudioEngine::stop(id);

    // A limit in real time, since this backend ends sounds as the device consumes them and not by
    // the seconds passed to update. run() would be over long before the audio was.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((AudioEngine::getState(effects[0]) != AudioState::ERROR_STATE ||
            AudioEngine::getState(effects[1]) != AudioState::ERROR_STATE) &&
           std::chrono::steady_clock::now() < deadline) {
        // The sleep gives the device time to play, and the update after it lets the engine take
        // note of what has finished.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        AudioEngine::update(0.01f);
    }
    // The loop also ends at the deadline; this check turns a timeout into a failure.
    for (int id : effects) EXPECT_EQ(AudioEngine::getState(id), AudioState::ERROR_STATE);
    // A paused loop stays paused, and resumes.
    EXPECT_EQ(AudioEngine::getState(music), AudioState::PAUSED);
    AudioEngine::resume(music);
    AudioEngine::update(0.01f);
    EXPECT_EQ(AudioEngine::getState(music), AudioState::PLAYING);
    // The volume given to play2d survives the pause and the resume.
    EXPECT_FLOAT_EQ(AudioEngine::getVolume(music), 0.8f);
}

}  // namespace
