// assetgen's sounds: description errors, what the synthesizer plays, the WAV and
// MP3 files it writes (read back with our own frame scanner and decoded the way
// the game decodes them, through SDL_mixer), loops without seams, and the sounds
// shipped in res/, whose length the silent backend reads as the mixer plays it.
#include "Sound.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/audio/AudioLength.h"

using namespace assetgen;
namespace fs = std::filesystem;

namespace {

// ---- helpers ----

SoundDesc parse(const std::string& text) {
    // A failed parse is recorded but does not stop the test, so the description comes back as far
    // as it was filled.
    SoundDesc d;
    std::string err;
    EXPECT_TRUE(parseSound(text, "t.snd", &d, &err)) << err;
    return d;
}

// Goes through parse() first. Both checks are non-fatal, so a test that indexes into the samples
// should first assert the frame count.
Pcm render(const std::string& text) {
    SoundDesc d = parse(text);
    Pcm p;
    std::string err;
    EXPECT_TRUE(renderSound(d, "t.snd", &p, &err)) << err;
    return p;
}

// Samples are interleaved, so channel c is every p.channels-th value from c on: in stereo, channel
// 1 is samples 1, 3, 5. c must be below p.channels.
std::vector<float> channel(const Pcm& p, int c) {
    std::vector<float> out(p.frames());
    for (size_t i = 0; i < out.size(); ++i) out[i] = p.samples[i * size_t(p.channels) + size_t(c)];
    return out;
}

// Seconds to the nearest frame: 0.5 s is 22050, and 0.001 s is 44.1 frames, rounded to 44. Tests
// use it both for window edges and for expected lengths, and seconds must not be negative.
size_t at(double seconds) { return size_t(std::llround(seconds * kSampleRate)); }

// Covers from up to but not including to, which is cut back to the end of the data. An empty range
// gives 0 instead of dividing by zero. Widening to double before the product keeps 16-bit samples
// exact.
template <class T>
double rmsOf(const std::vector<T>& x, size_t from = 0, size_t to = SIZE_MAX) {
    to = std::min(to, x.size());
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(x[i]) * double(x[i]);
    return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

// An empty range gives 0 here too, so a check for silence means something only when its window
// lies inside the sound. Widening before fabs lets -32768 count as 32768.
template <class T>
double peakOf(const std::vector<T>& x, size_t from = 0, size_t to = SIZE_MAX) {
    to = std::min(to, x.size());
    double p = 0;
    for (size_t i = from; i < to; ++i) p = std::max(p, std::fabs(double(x[i])));
    return p;
}

// Upward zero crossings: one a cycle for every waveform here.
int crossings(const std::vector<float>& x, double from, double to) {
    int n = 0;
    // Starts at 1 or later because each test looks one sample back. A wave that begins exactly at
    // zero and rises is not counted at its first sample, one reason the tests allow a cycle or two
    // either way.
    for (size_t i = std::max<size_t>(at(from), 1); i < std::min(at(to), x.size()); ++i)
        if (x[i - 1] < 0 && x[i] >= 0) ++n;
    return n;
}

// The step across a loop's seam over the average step within 10 ms either side
// of it: a click stands out many times, a joined loop is an ordinary step
// (a sine's steepest is pi/2 of its average).
template <class T>
double seamSteepness(const std::vector<T>& x) {
    // 441 samples are 10 ms at 44.1 kHz. Halving n for short sounds keeps the windows at the two
    // ends from overlapping. At least four samples are needed, so that w is 2 or more and there is
    // a step to average.
    const size_t n = x.size(), w = std::min<size_t>(441, n / 2);
    double sum = 0;
    for (size_t i = 1; i < w; ++i)
        sum += std::fabs(double(x[i]) - double(x[i - 1])) +
               std::fabs(double(x[n - i]) - double(x[n - i - 1]));
    // The loop runs w - 1 times and adds one step from each end, so a full window averages 2 * 440
    // = 880 steps.
    double mean = sum / double(2 * (w - 1));
    // The seam is the step from the last sample back to the first, as a loop plays it. The floor
    // of 1e-9 avoids dividing by zero when both ends are silent.
    return std::fabs(double(x[n - 1]) - double(x[0])) / std::max(mean, 1e-9);
}

// Each char goes through uint8_t first: where char is signed, a byte such as 0xFF would otherwise
// widen to a negative number and set all the higher bits. The caller makes sure that p + 3 is
// inside the string.
uint32_t le32(const std::string& s, size_t p) {
    return uint32_t(uint8_t(s[p])) | uint32_t(uint8_t(s[p + 1])) << 8 |
           uint32_t(uint8_t(s[p + 2])) << 16 | uint32_t(uint8_t(s[p + 3])) << 24;
}
uint16_t le16(const std::string& s, size_t p) {
    return uint16_t(uint8_t(s[p]) | uint8_t(s[p + 1]) << 8);
}
// The Info frame inside an MP3 stores its numbers high byte first, unlike the little-endian fields
// of a WAV header.
uint32_t be32(const std::string& s, size_t p) {
    return uint32_t(uint8_t(s[p])) << 24 | uint32_t(uint8_t(s[p + 1])) << 16 |
           uint32_t(uint8_t(s[p + 2])) << 8 | uint32_t(uint8_t(s[p + 3]));
}

// An MPEG-1 Layer III stream read frame by frame, from the first byte to the last.
struct Mp3Scan {
    std::string error;  // empty when every byte belongs to a frame
    // One entry for each whole frame read, the Info frame included, so its size is also the frame
    // count.
    std::vector<int> kbps;
    int sampleRate = 0;
    // Both come from the first frame. A later change between mono and stereo is an error, while a
    // change between the stereo modes is not looked at.
    bool mono = false, jointStereo = false;
    bool info = false;           // the first frame is a LAME Info frame
    uint32_t infoFrames = 0;     // the frame count it states
    int delay = 0, padding = 0;  // its encoder delay and padding
    // The Info frame is a valid frame but carries no sound, so it is left out. With no frames
    // read, info is still false and the result is 0.
    size_t audioFrames() const { return kbps.size() - (info ? 1 : 0); }
};

// Each header gives its frame's length, and the next header must start exactly there, so a tag,
// padding or stray byte between or after frames ends the scan with an error. What was read up to
// then is still returned.
Mp3Scan scanMp3(const std::string& b) {
    // Indexed by the header's four-bit bit rate field. The values 0 and 15 are refused before the
    // lookup, so fifteen entries are enough.
    static const int kKbps[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int kRates[3] = {44100, 48000, 32000};
    Mp3Scan s;
    size_t pos = 0;
    while (pos < b.size()) {
        if (pos + 4 > b.size()) {
            s.error = "truncated header at " + std::to_string(pos);
            break;
        }
        // Reads relative to the current frame. The unsigned type matters for the sync test, since
        // a signed char never equals 0xFF.
        auto p = [&](size_t k) { return uint8_t(b[pos + k]); };
        // Sync, MPEG-1 (11), Layer III (01).
        if (p(0) != 0xFF || (p(1) & 0xFE) != 0xFA) {
            s.error = "no MPEG-1 Layer III frame at byte " + std::to_string(pos);
            break;
        }
        // For example, a third byte of 0x90 gives bi 9 (128 kbps), ri 0 (44100 Hz) and no padding,
        // and a fourth byte of 0x40 gives mode 1, joint stereo.
        int bi = p(2) >> 4, ri = (p(2) >> 2) & 3, pad = (p(2) >> 1) & 1, mode = p(3) >> 6;
        // Index 0 means a free-format rate, from which no frame length can be computed; 15 and a
        // sample rate index of 3 would read past the tables.
        if (bi == 0 || bi == 15 || ri == 3) {
            s.error = "bad bit rate or sample rate at byte " + std::to_string(pos);
            break;
        }
        // kbps is filled only at the end of each pass, so empty means the first frame. Its format
        // becomes the one that later frames are held to.
        if (s.kbps.empty()) {
            s.sampleRate = kRates[ri];
            s.mono = mode == 3;
            s.jointStereo = mode == 1;
            // The tag comes after the 4-byte header and the side information, which in MPEG-1
            // takes 17 bytes for mono and 32 for two channels.
            size_t side = 4 + (s.mono ? 17 : 32);
            if (b.compare(pos + side, 4, "Info") == 0 || b.compare(pos + side, 4, "Xing") == 0) {
                s.info = true;
                // The tag's name is followed by a flags word, whose lowest bit says that the frame
                // count comes next.
                if (be32(b, pos + side + 4) & 1) s.infoFrames = be32(b, pos + side + 8);
                // Counted from the tag's name: 120 bytes of name, flags, frame count, byte count,
                // seek table and quality, then 21 bytes of LAME's own fields. It holds when all
                // the optional fields are present.
                size_t d = pos + side + 141;
                // Two 12-bit numbers share three bytes. The bytes 24 04 5C in hex give a delay of
                // 0x240 = 576 and a padding of 0x45C = 1116.
                s.delay = uint8_t(b[d]) << 4 | uint8_t(b[d + 1]) >> 4;
                s.padding = (uint8_t(b[d + 1]) & 0x0f) << 8 | uint8_t(b[d + 2]);
            }
        } else if (kRates[ri] != s.sampleRate || (mode == 3) != s.mono) {
            s.error = "the stream changes format at byte " + std::to_string(pos);
            break;
        }
        // A frame holds 1152 samples, which is 144 bytes for each bit per sample of rate. At 128
        // kbps and 44.1 kHz that is 417.96, cut to 417, and the padding bit makes some frames 418
        // so that the average rate comes out right.
        size_t bytes = size_t(144) * size_t(kKbps[bi]) * 1000 / size_t(kRates[ri]) + size_t(pad);
        if (pos + bytes > b.size()) {
            s.error = "truncated frame at " + std::to_string(pos);
            break;
        }
        s.kbps.push_back(kKbps[bi]);
        pos += bytes;
    }
    return s;
}

// Decoded as the game decodes: SDL_mixer's Mix_LoadWAV_RW, into the 44.1 kHz
// 16-bit stereo the mixer is opened with.
class SoundFiles : public testing::Test {
protected:
    // Runs once for all the tests of the fixture, which share the one open mixer.
    static void SetUpTestSuite() {
        // The last argument, 0, keeps a driver that the environment has already chosen.
        setenv("SDL_AUDIODRIVER", "dummy", 0);  // when run outside ctest
        ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
        Mix_Init(MIX_INIT_MP3);
        // Mix_LoadWAV_RW converts to the format opened here, so decode() needs the device open,
        // and even mono files come back as two channels.
        ASSERT_EQ(Mix_OpenAudio(kSampleRate, AUDIO_S16SYS, 2, 1024), 0) << Mix_GetError();
    }
    // Undoes the setup in reverse: the device goes before the library, and SDL itself last.
    static void TearDownTestSuite() {
        Mix_CloseAudio();
        Mix_Quit();
        SDL_Quit();
    }

    // Interleaved stereo; empty when the decoder refuses the bytes.
    static std::vector<int16_t> decode(const std::string& bytes) {
        // SDL reads the caller's bytes in place, so they must stay alive until the load returns.
        // The 1 passed to the loader makes it free rw, whether the load succeeds or not.
        SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), int(bytes.size()));
        Mix_Chunk* c = rw ? Mix_LoadWAV_RW(rw, 1) : nullptr;
        if (!c) return {};
        // alen counts bytes, two for each 16-bit sample. The samples are copied out because
        // freeing the chunk frees its buffer.
        std::vector<int16_t> out(c->alen / 2);
        std::memcpy(out.data(), c->abuf, out.size() * 2);
        Mix_FreeChunk(c);
        return out;
    }
    // Brings a decoded mono sound back to one value a frame, so that it can be set beside the mono
    // samples it was rendered from.
    static std::vector<int16_t> left(const std::vector<int16_t>& stereo) {
        std::vector<int16_t> out(stereo.size() / 2);
        for (size_t i = 0; i < out.size(); ++i) out[i] = stereo[i * 2];
        return out;
    }

    // The extension of out chooses the format, .wav or .mp3. A failure is recorded and the test
    // goes on.
    static std::string build(const std::string& text, const std::string& out) {
        std::string bytes, err;
        EXPECT_TRUE(buildSound(text, "t.snd", out, &bytes, &err)) << err;
        return bytes;
    }
};

// Mono and half a second long, 22050 frames. It sets no bit rate, and the tests rely on the 96
// kbps default for effects.
const char* kClick = R"(effect
length 0.5
voice
  wave square
  freq 600 300
  length 0.2
  env 0.002 0.1 0.3 0.1
  lowpass 3000
end
)";

// Two bars of chords and a bass at 240 bpm: 2 s, and a loop.
const char* kTune = R"(music
tempo 240
bars 2
echo 0.1875 0.4 0.3
reverb 0.3
track pad
  wave saw
  detune 8
  env 0.05 0.1 0.7 0.3
  lowpass 1500
  gain 0.3
  pan -0.3
  notes C3+E3+G3:4 A2+C3+E3:4
end
track bass
  wave triangle
  env 0.01 0.2 0.6 0.2
  notes C2:2 G2 A1 E2
end
)";

// ---- the description ----

TEST(SoundDescription, MalformedInputNamesFileAndLine) {
    struct Case {
        const char* text;
        int line;
        const char* says;
    };
    const Case cases[] = {
        {"", 1, "starts with 'effect' or 'music'"},
        {"# just a comment\nlength 1\n", 2, "starts with 'effect' or 'music'"},
        {"effect\nlength 1\nvoice\n  wave sin\nend\n", 4, "unknown wave 'sin'"},
        {"effect\nlength one\n", 2, "'one' is not a number"},
        {"effect\nlength 0\n", 2, "out of range"},
        {"effect\nlength 1\nvolume 3\n", 3, "unknown setting 'volume'"},
        {"effect\nlength 1\nvoice\n  freq 440\n  wobble 2\nend\n", 5,
         "unknown voice setting 'wobble'"},
        {"effect\nlength 1\n\nvoice a\n  freq 440\n", 4, "has no 'end'"},
        {"effect\nlength 1\nvoice a\n  freq 440\nvoice b\n", 5, "has no 'end'"},
        {"effect\nlength 1\nend\n", 3, "'end' without a voice"},
        {"effect\nlength 1\nvoice\n  env 0.1 0.1 0.5\nend\n", 4, "'env' takes 4 values"},
        {"effect\nlength 1\nvoice\n  env 0.1 0.1 1.5 0.1\nend\n", 4, "out of range"},
        {"effect\nlength 1\nvoice\n  freq H4\nend\n", 4, "'H4' is neither"},
        {"effect\nlength 1\nvoice\n  freq 440\n  notes A4\nend\n", 5, "belong in music"},
        {"effect\nlength 1\nvoice\n  freq 440\n  pan 1\nend\n", 5, "effects are mono"},
        {"effect\nlength 1\n\nvoice hum\n  wave sine\nend\n", 4,
         "voice 'hum' has no freq or notes"},
        {"effect\nlength 1\nvoice\n  freq 440\n  at 0 1.5\nend\n", 3, "past the sound's end"},
        {"effect\nlength 1\nbitrate 100\nvoice\n  freq 440\nend\n", 3, "not an MP3 bit rate"},
        {"effect\n", 1, "needs a length"},
        {"effect\nlength 1\n", 1, "no voices"},
        {"effect\nlength 1\nmusic\n", 3, "one sound"},
        {"music\ntempo 120\n", 1, "tempo and a number of bars"},
        {"music\ntempo 120\nbars 1\nlength 2\n", 4, "as long as its bars"},
        {"music\ntempo 120\nbars 1\ntrack\n  notes A4:2 Q4:1\nend\n", 5, "'Q4' in 'Q4:1'"},
        {"music\ntempo 120\nbars 1\ntrack\n  notes A4:x\nend\n", 5, "bad length in beats"},
        {"music\ntempo 120\nbars 1\n\ntrack lead\n  notes A4:3 B4:2\nend\n", 5,
         "last 5 beats, longer than the loop's 4"},
        {"music\ntempo 120\nbars 1\ntrack\n  freq 440\n  notes A4\nend\n", 4, "pick one"},
    };
    for (const auto& c : cases) {
        SoundDesc d;
        std::string err;
        EXPECT_FALSE(parseSound(c.text, "sounds/bad.snd", &d, &err)) << c.text;
        std::string where = "sounds/bad.snd line " + std::to_string(c.line) + ": ";
        // rfind limited to position 0 finds only a match at the very start, so the message must
        // begin with the file and line.
        EXPECT_EQ(err.rfind(where, 0), 0u) << "got: " << err << "\nfor:\n" << c.text;
        EXPECT_NE(err.find(c.says), std::string::npos) << "got: " << err << "\nfor:\n" << c.text;
    }
}

TEST(SoundDescription, BuildRefusesBadInputWithReason) {
    std::string bytes, err;
    // The description is good here; the output's extension is refused, so the message names the
    // output file.
    EXPECT_FALSE(buildSound(kClick, "sounds/click.snd", "click.ogg", &bytes, &err));
    EXPECT_NE(err.find("click.ogg"), std::string::npos) << err;
    // A parse error comes through buildSound with the same file and line prefix that parseSound
    // gives it.
    EXPECT_FALSE(buildSound("effect\nlength x\n", "sounds/click.snd", "click.mp3", &bytes, &err));
    EXPECT_EQ(err.rfind("sounds/click.snd line 2: ", 0), 0u) << err;
    // Nothing but a muted voice.
    EXPECT_FALSE(buildSound("effect\nlength 0.1\nvoice\n  freq 440\n  gain 0\nend\n",
                            "sounds/mute.snd", "mute.wav", &bytes, &err));
    // Silence belongs to the sound as a whole, so this message names the file without a line.
    EXPECT_NE(err.find("sounds/mute.snd: the sound is silent"), std::string::npos) << err;
}

TEST(SoundDescription, NoteNamesAndNumbers) {
    // Equal temperament from A4 = 440: C4 is nine semitones lower, 440 * 2^(-9/12) = 261.63. C#5
    // and Db5 are the same pitch, and the minus in C-1 belongs to the octave. Plain numbers are
    // taken as Hz.
    const std::pair<const char*, double> cases[] = {
        {"A4", 440.0},     {"A0", 27.5},     {"C4", 261.6256}, {"C#5", 554.3653}, {"Db5", 554.3653},
        {"Bb3", 233.0819}, {"G9", 12543.85}, {"C-1", 8.17580}, {"1000", 1000.0},  {"27.5", 27.5},
    };
    for (auto [name, hz] : cases) {
        SoundDesc d = parse(std::string("effect\nlength 1\nvoice\n  freq ") + name + "\nend\n");
        ASSERT_EQ(d.voices.size(), 1u);
        ASSERT_EQ(d.voices[0].freq.size(), 1u);
        // The tolerance is relative, 0.0044 Hz at A4 and 0.125 Hz at G9, so one bound suits low
        // and high notes alike.
        EXPECT_NEAR(d.voices[0].freq[0], hz, hz * 1e-5) << name;
    }
}

TEST(SoundDescription, MusicNotesBecomeTimedChords) {
    // 120 bpm: half a second a beat. Lengths carry over; '#' inside a word is a sharp.
    SoundDesc d = parse(R"(music
tempo 120
beats 3
bars 2   # six beats
track
  gate 0.5
  notes C4+E4+G4:2 r:1/2 F#4:1.5   # a comment
  notes A4:1 r
end
)");
    // Two bars of three beats at half a second each.
    EXPECT_DOUBLE_EQ(d.length, 3.0);
    EXPECT_TRUE(d.loop);
    ASSERT_EQ(d.voices.size(), 1u);
    const auto& n = d.voices[0].notes;
    // The two rests take up time but make no entry, so five written items leave three notes.
    ASSERT_EQ(n.size(), 3u);
    EXPECT_DOUBLE_EQ(n[0].start, 0.0);
    EXPECT_DOUBLE_EQ(n[0].hold, 0.5);  // two beats, held half of them
    ASSERT_EQ(n[0].pitches.size(), 3u);
    EXPECT_NEAR(n[0].pitches[2][0], 391.995, 1e-3);
    // Two beats of chord and half a beat of rest come to 2.5 beats, or 1.25 s.
    EXPECT_DOUBLE_EQ(n[1].start, 1.25);
    EXPECT_NEAR(n[1].pitches[0][0], 369.994, 1e-3);
    // The second notes line goes on where the first ended: 2.5 + 1.5 = 4 beats.
    EXPECT_DOUBLE_EQ(n[2].start, 2.0);  // after F#4's 1.5 beats
    EXPECT_DOUBLE_EQ(n[2].hold, 0.25);
    EXPECT_EQ(d.bitrate, 128);
    EXPECT_EQ(parse(kClick).bitrate, 96);
}

// ---- what the synthesizer plays ----

TEST(Synth, WaveformsPlayTheirPitch) {
    for (const char* wave : {"sine", "triangle", "square", "saw"}) {
        Pcm p =
            render(std::string("effect\nlength 1\nvoice\n  wave ") + wave + "\n  freq A4\nend\n");
        ASSERT_EQ(p.channels, 1);
        ASSERT_EQ(p.frames(), 44100u);
        // The first and last tenths are skipped to keep clear of the envelope's ends. The 0.8 s
        // between hold 352 cycles of A4.
        EXPECT_NEAR(crossings(channel(p, 0), 0.1, 0.9), 0.8 * 440, 2) << wave;
    }
}

TEST(Synth, GlidesAreExponential) {
    Pcm p = render("effect\nlength 1\nvoice\n  freq 200 800\n  length 1\n  env 0 0 1 0\nend\n");
    std::vector<float> x = channel(p, 0);
    // Cycles in a tenth of a second: 200 * (4^t1 - 4^t0) / ln 4.
    EXPECT_NEAR(crossings(x, 0.0, 0.1), 21.5, 2);
    // This window tells the two kinds of glide apart: a straight line from 200 to 800 Hz would
    // give 50 cycles here, while its 23 and 77 in the outer windows lie close to the exponential
    // figures.
    EXPECT_NEAR(crossings(x, 0.45, 0.55), 40, 2);  // 400 Hz in the middle, not 500
    EXPECT_NEAR(crossings(x, 0.9, 1.0), 74.7, 2);
}

TEST(Synth, VoicesSoundAtTheirStartsForTheirLength) {
    Pcm p = render(R"(effect
length 1
voice
  freq 1000
  at 0.2 0.6
  length 0.05
  env 0.001 0 1 0.01
end
)");
    std::vector<float> x = channel(p, 0);
    EXPECT_EQ(peakOf(x, 0, at(0.2)), 0.0);
    // Starts 5 ms after the note, past its 1 ms attack, and ends before the hold runs out at 0.25
    // s.
    EXPECT_GT(rmsOf(x, at(0.205), at(0.245)), 0.3);
    EXPECT_EQ(peakOf(x, at(0.262), at(0.6)), 0.0);  // held 0.05 s, released in 0.01
    EXPECT_GT(rmsOf(x, at(0.605), at(0.645)), 0.3);
    EXPECT_EQ(peakOf(x, at(0.662), x.size()), 0.0);
    EXPECT_NEAR(peakOf(x), 0.8, 1e-6);  // scaled to the default peak
}

TEST(Synth, ScaledToPeakWhateverTheGains) {
    // Both voices take the same gain, so the mix keeps its balance while its level before scaling
    // changes a thousandfold.
    for (const char* gain : {"0.01", "1", "10"}) {
        Pcm p = render(std::string(R"(effect
length 0.5
peak 0.5
voice
  wave saw
  freq 110
  detune 20
  gain )") + gain + "\nend\nvoice\n  wave noise\n  gain " +
                       gain + "\nend\n");
        EXPECT_NEAR(peakOf(p.samples), 0.5, 1e-6) << gain;
    }
}

TEST(Synth, FiltersShapeNoise) {
    // The size of sample-to-sample steps against the level: high for bright noise.
    auto roughness = [](const std::string& filter) {
        // The envelope is flat from start to end, so only the filter shapes the result.
        Pcm p = render("effect\nlength 1\nvoice\n  wave noise\n  env 0 0 1 0\n" + filter + "end\n");
        std::vector<float> x = channel(p, 0), d(x.size() - 1);
        for (size_t i = 1; i < x.size(); ++i) d[i - 1] = x[i] - x[i - 1];
        // Dividing by the level cancels the scaling to the peak, so differently filtered sounds
        // can be compared.
        return rmsOf(d) / rmsOf(x);
    };
    double white = roughness(""), low = roughness("  lowpass 300\n"),
           high = roughness("  highpass 10000\n"), swept = roughness("  lowpass 100 10000\n");
    // Neighbouring samples of white noise are independent, so their difference has twice the
    // variance, and the ratio is the square root of 2. A lowpass makes neighbours alike and lowers
    // it; a highpass raises it.
    EXPECT_NEAR(white, std::sqrt(2.0), 0.05);
    EXPECT_LT(low, 0.4);
    EXPECT_GT(high, 1.55);
    EXPECT_GT(swept, 2 * low);
    EXPECT_LT(swept, white);
}

TEST(Synth, EchoAndReverbFollowTheSends) {
    auto play = [](const char* send) {
        return channel(render(std::string(R"(effect
length 1
echo 0.3 0.5 0.5
voice
  wave noise
  length 0.02
  env 0 0 1 0.005
  send )") + send + "\nend\n"),
                       0);
    };
    std::vector<float> wet = play("1"), dry = play("0");
    // The burst is 20 ms long and the echo's delay 0.3 s, so its repeats fall in these two
    // windows.
    double first = rmsOf(wet, at(0.3), at(0.32)), second = rmsOf(wet, at(0.6), at(0.62));
    EXPECT_GT(first, 0.05);
    EXPECT_NEAR(second / first, 0.5, 0.05);  // the feedback
    // The burst is over by 0.025 s and its first repeat starts at 0.3 s, so between them there
    // must be exact silence.
    EXPECT_EQ(peakOf(wet, at(0.03), at(0.3)), 0.0);
    EXPECT_EQ(peakOf(dry, at(0.03), dry.size()), 0.0);

    std::vector<float> room = channel(render(R"(effect
length 1.5
reverb 0.5 0.7
voice
  wave noise
  length 0.02
  env 0 0 1 0.005
end
)"),
                                      0);
    // The voice sets no send, so this also shows that the default one reaches the reverb. The
    // second window, 0.7 s later, must have lost at least half the level.
    double early = rmsOf(room, at(0.1), at(0.2)), late = rmsOf(room, at(0.8), at(0.9));
    EXPECT_GT(early, 0.005);
    EXPECT_LT(late, early / 2);
}

TEST(Synth, MusicPlaysNotesOnTheBeatInStereo) {
    Pcm p = render(R"(music
tempo 120
bars 1
track
  env 0.001 0 1 0.001
  pan -1
  notes A4:1 r:1 A5:2
end
)");
    ASSERT_EQ(p.channels, 2);
    ASSERT_EQ(p.frames(), at(2.0));
    std::vector<float> l = channel(p, 0), r = channel(p, 1);
    // Half a second of A4 is 220 cycles. The A5 after the rest lasts two beats, one second, and
    // gives 880.
    EXPECT_NEAR(crossings(l, 0.0, 0.5), 220, 2);
    // The rest, checked from 2 ms in because the note before it is released over 1 ms.
    EXPECT_EQ(peakOf(l, at(0.502), at(1.0)), 0.0);
    EXPECT_NEAR(crossings(l, 1.0, 2.0), 880, 2);
    EXPECT_LT(peakOf(r), 1e-6);  // panned hard left
}

// ---- loops ----

TEST(Synth, LoopTailsCarryOnAtTheStart) {
    // A note released past the end, and an echo of it.
    const std::string voice = R"(voice
  freq 300
  at 0.8
  env 0.01 0 1 0.15
end
)";
    std::vector<float> once = channel(render("effect\nlength 1\necho 0.35 0.3 0.5\n" + voice), 0);
    std::vector<float> loop =
        channel(render("effect\nlength 1\nloop\necho 0.35 0.3 0.5\n" + voice), 0);
    // Without the loop setting nothing sounds before 0.8 s, so whatever the looped version has at
    // its start was carried over from its end.
    EXPECT_EQ(peakOf(once, 0, at(0.8)), 0.0);
    EXPECT_GT(rmsOf(loop, 0, at(0.1)), 0.1);           // the release
    // The note begins at 0.8 s, so its echo begins at 0.8 + 0.35 = 1.15 s, which is 0.15 s into
    // the next round. By 0.17 s the release has ended and only the echo is left.
    EXPECT_GT(rmsOf(loop, at(0.17), at(0.33)), 0.05);  // and its echo
    EXPECT_LT(seamSteepness(loop), 2);
}

TEST(Synth, HeldVoicesLoopWithoutDipOrJump) {
    // Bright noise shows a dip in level, dark noise a jump.
    auto held = [](const char* filter) {
        return channel(
            render(std::string("effect\nlength 2\nloop\nvoice\n  wave noise\n") + filter + "end\n"),
            0);
    };
    std::vector<float> bright = held(""), dark = held("  lowpass 300\n");
    // Rotate so the seam sits in the middle, then compare tenths of a second.
    std::rotate(bright.begin(), bright.begin() + long(bright.size() / 2), bright.end());
    double lo = 1e9, hi = 0;
    // Twenty windows of 4410 samples. The seam, now at 44100, lies exactly between the tenth and
    // the eleventh, so a dip on either side of it lowers one of them.
    for (size_t w = 0; w + at(0.1) <= bright.size(); w += at(0.1)) {
        double r = rmsOf(bright, w, w + at(0.1));
        lo = std::min(lo, r);
        hi = std::max(hi, r);
    }
    // Over 4410 samples the level of steady noise varies by only about one percent, so 15 percent
    // leaves room for chance but not for a fade at the seam.
    EXPECT_GT(lo / hi, 0.85);
    EXPECT_LT(seamSteepness(dark), 2);
}

// ---- the files ----

TEST_F(SoundFiles, WavHeaderAndSamples) {
    std::string w = build(kClick, "click.wav");
    // Fatal, because the checks below read fixed offsets up to byte 43.
    ASSERT_GE(w.size(), 44u);
    EXPECT_EQ(w.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own 8 bytes of name and length.
    EXPECT_EQ(le32(w, 4), w.size() - 8);
    EXPECT_EQ(w.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(w, 16), 16u);
    EXPECT_EQ(le16(w, 20), 1);  // PCM
    EXPECT_EQ(le16(w, 22), 1);  // mono
    EXPECT_EQ(le32(w, 24), 44100u);
    EXPECT_EQ(le32(w, 28), 88200u);  // bytes a second
    EXPECT_EQ(le16(w, 32), 2);       // bytes a frame
    EXPECT_EQ(le16(w, 34), 16);
    EXPECT_EQ(w.substr(36, 4), "data");
    EXPECT_EQ(le32(w, 40), at(0.5) * 2);
    // 44 bytes of header and 22050 two-byte samples, 44144 in all, with no further chunk after the
    // data.
    EXPECT_EQ(w.size(), 44 + at(0.5) * 2);

    Pcm p = render(kClick);
    std::vector<int16_t> want = toInt16(p), got = left(decode(w));
    // Fatal, because the loop below indexes both lists by the length of one.
    ASSERT_EQ(got.size(), want.size());
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - want[i]));
    EXPECT_LE(worst, 1) << "the samples, give or take the mixer's own rounding";
}

TEST_F(SoundFiles, Mp3FramesMatchFormatAndLength) {
    struct Case {
        const char* text;
        bool mono;
        int kbps;
        size_t samples;
    };
    for (const Case& c : {Case{kClick, true, 96, at(0.5)}, Case{kTune, false, 128, at(2.0)}}) {
        std::string mp3 = build(c.text, "x.mp3");
        Mp3Scan s = scanMp3(mp3);
        ASSERT_EQ(s.error, "") << c.kbps;  // no ID3 tags, nothing after the last frame
        EXPECT_EQ(s.sampleRate, 44100);
        EXPECT_EQ(s.mono, c.mono);
        EXPECT_EQ(s.jointStereo, !c.mono);
        EXPECT_TRUE(std::all_of(s.kbps.begin(), s.kbps.end(), [&](int k) { return k == c.kbps; }));
        ASSERT_TRUE(s.info);
        EXPECT_EQ(s.infoFrames, s.audioFrames());
        // The gapless numbers account for every decoded sample.
        EXPECT_EQ(s.audioFrames() * 1152, c.samples + size_t(s.delay + s.padding));
        if (c.mono) {
            EXPECT_NEAR(double(s.audioFrames()), double(c.samples) / 1152, 2);
        }

        std::vector<int16_t> pcm = decode(mp3);
        ASSERT_EQ(pcm.size(), c.samples * 2) << "the decoder trims to the exact length";
        // A length that cannot be read becomes -1, which fails the comparison instead of throwing.
        EXPECT_NEAR(engine::readMp3Length(mp3).value_or(-1), double(c.samples) / kSampleRate, 1e-9)
            << "the silent backend's length trims the same encoder delay and padding";
        // The sound survives the codec: the difference is well below the signal.
        Pcm src = render(c.text);
        std::vector<int16_t> ref = toInt16(src), dec = left(pcm);
        std::vector<double> want(dec.size()), diff(dec.size());
        for (size_t i = 0; i < dec.size(); ++i) {
            // dec is already the left channel alone, while ref is still interleaved, so ref is
            // stepped by the channel count of the source.
            want[i] = ref[i * size_t(src.channels)];
            diff[i] = dec[i] - want[i];
        }
        // An error of 0.15 times the signal is about 16 dB below it.
        EXPECT_LT(rmsOf(diff), 0.15 * rmsOf(want));
    }
}

TEST_F(SoundFiles, SameDescriptionSameBytes) {
    for (const char* name : {"a.mp3", "a.wav"}) {
        // Compares whole files from two separate builds, so any state carried between runs or any
        // unseeded randomness would show as a difference.
        EXPECT_EQ(build(kTune, name), build(kTune, name)) << name;
        EXPECT_EQ(build(kClick, name), build(kClick, name)) << name;
    }
}

TEST_F(SoundFiles, LoopSeamSurvivesTheCodec) {
    std::vector<int16_t> l = left(decode(build(kTune, "tune.mp3")));
    ASSERT_EQ(l.size(), at(2.0));
    // Slightly looser than the 2 allowed for the synthesizer's own output, as the codec alters the
    // samples on both sides of the seam. Encoder delay left untrimmed would also show up here.
    EXPECT_LT(seamSteepness(l), 2.5);
}

// ---- what res/ ships ----

std::string readFile(const fs::path& p) {
    // A missing file reads as an empty string, which the shipped sounds test catches with its
    // check for empty bytes.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST_F(SoundFiles, ShippedSoundsAreSaneAndLoopsAreSeamless) {
    struct Shipped {
        const char* name;
        bool music, loop;
    };
    const Shipped all[] = {
        {"main_music.mp3", true, true},     {"game_scene_bg.mp3", true, true},
        {"button_click.mp3", false, false}, {"MainButton_eff.mp3", false, false},
        {"clickwup_tex.mp3", false, false}, {"open_eff.mp3", false, false},
        {"mmcw_eff.mp3", false, false},     {"dazi_eff.mp3", false, true},
        {"liushui_eff.mp3", false, true},   {"tc_eff.mp3", false, false},
        {"tchuis_eff.mp3", false, false},   {"uibtn_eff.wav", false, false},
    };
    // Filled in by name inside the loop and compared after it. If either file left the table its
    // level would stay 0, so a renamed title track fails the last check.
    double titleRms = 0, roomRms = 0;
    for (const auto& s : all) {
        SCOPED_TRACE(s.name);
        std::string bytes = readFile(fs::path(TENROOMS_RES_DIR) / s.name);
        // Fatal for the whole test, so the sounds after a missing one are not checked in that run.
        ASSERT_FALSE(bytes.empty());
        bool wav = std::string(s.name).ends_with(".wav");
        if (wav) {
            EXPECT_EQ(bytes.substr(0, 4), "RIFF");
            EXPECT_EQ(le16(bytes, 22), 1);
        } else {
            Mp3Scan scan = scanMp3(bytes);
            EXPECT_EQ(scan.error, "");
            EXPECT_EQ(scan.mono, !s.music);
            // Looks at the first frame only; the rate of the others is not compared here.
            EXPECT_EQ(scan.kbps.front(), s.music ? 128 : 96);
        }
        std::vector<int16_t> pcm = decode(bytes);
        ASSERT_FALSE(pcm.empty()) << Mix_GetError();
        size_t frames = pcm.size() / 2;  // stereo
        double seconds = double(frames) / kSampleRate;
        EXPECT_NEAR(engine::readAudioLength(bytes).value_or(-1), seconds, 1e-9)
            << "the silent backend ends it when the mixer would";
        if (s.music) {
            EXPECT_GE(seconds, 16);
            EXPECT_LE(seconds, 24);
        } else {
            EXPECT_LE(seconds, 5);
        }
        // Taken over both channels together, then divided by 32768 so that full scale is 1.
        double rms = rmsOf(pcm) / 32768;
        EXPECT_GT(rms, 0.02);
        EXPECT_LT(rms, 0.3);
        // A sample at 32767 has reached the top of the 16-bit range, where louder peaks are cut
        // flat.
        EXPECT_LT(peakOf(pcm), 32767) << "clipped";
        if (s.loop) {
            EXPECT_LT(seamSteepness(left(pcm)), 2.5);
        }
        if (std::string(s.name) == "main_music.mp3") titleRms = rms;
        if (std::string(s.name) == "game_scene_bg.mp3") roomRms = rms;
    }
    EXPECT_LT(roomRms, titleRms) << "the rooms' music is the quieter";
}

}  // namespace
