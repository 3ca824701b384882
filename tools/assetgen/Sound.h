// Synthesized sounds for assetgen: reads a sound description (.snd), renders it
// with a small synthesizer and encodes it as 16-bit 44.1 kHz WAV or as CBR MP3
// through libmp3lame. Same description, same bytes. Depends on libmp3lame only.
//
// A description is one directive a line; a word starting with '#' starts a
// comment (so C#4 is a note). It opens with the kind of sound:
//
//   effect                 mono; needs `length`
//   music                  stereo; always loops; needs `tempo` and `bars`
//
// Settings of the whole sound:
//   length SECONDS         how long an effect is
//   loop                   an effect that loops: its end joins its start
//   tempo BPM              music: beats a minute
//   beats N                music: beats a bar (4 when not given)
//   bars N                 music: the loop is this many bars long
//   peak LEVEL             the loudest sample after mixing (0..0.95; 0.8 when not
//                          given): the mix is scaled to it, so nothing clips
//   bitrate KBPS           MP3 bit rate (96 for effects, 128 for music by default)
//   echo DELAY FEEDBACK MIX   a feedback echo on the voices' sends (seconds, 0..0.95, 0..1)
//   reverb MIX [SIZE]      a small room on the sends (0..1, size 0..1, 0.5 by default)
//
// Then voices, each a block `voice [NAME]` ... `end` (`track` is the same word,
// for music). Inside a voice:
//   wave sine|triangle|square|saw|noise
//   freq F [F ...]         pitch in Hz or as a note name (A4, C#5, Eb3); several
//                          values glide from one to the next over the voice's length
//   notes TOKEN ...        music: a note sequence; TOKEN is NOTE[+NOTE...][:BEATS]
//                          (a chord with '+'), or r[:BEATS] for a rest; BEATS may be
//                          1.5 or 1/2 and, when left out, is the previous token's.
//                          Several `notes` lines follow each other.
//   gate FRACTION          music: the part of each note's beats the key is held (1)
//   at T [T ...]           the voice starts at these times (seconds; 0)
//   scatter COUNT          COUNT starts at random times over the sound (with any `at`)
//   length SECONDS         how long the key is held (the rest of the sound by default);
//                          the release follows it
//   env A D S R            attack, decay (seconds), sustain level (0..1), release
//                          (seconds); 0.005 0 1 0.05 when not given
//   lowpass HZ [HZ]        one-pole low-pass, its cutoff optionally swept to the second
//   highpass HZ [HZ]       one-pole high-pass, likewise
//   vibrato RATE SEMITONES pitch wobble
//   tremolo RATE DEPTH     level wobble (depth 0..1)
//   detune CENTS           a second oscillator this far apart, for a chorus
//   jitter SEMITONES       each start gets a random pitch offset up to this far
//   gain G                 level in the mix (1)
//   pan P                  music: -1 left .. 1 right (0)
//   send S                 how much goes to the echo and reverb (1)
//   seed N                 the random generator of noise, jitter and scatter (by
//                          default from the voice's name, or its place)
//
// In a loop, whatever sounds past the end (a release, an echo) continues at the
// start, so the loop has no seam. A voice with no notes, at, scatter or length is
// held throughout a loop: it has no envelope, and its end is crossfaded into its
// start (running water, air).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace assetgen {

enum class Wave { Sine, Triangle, Square, Saw, Noise };

struct Envelope {
    double attack = 0.005, decay = 0, sustain = 1, release = 0.05;
};

// One sounding of a voice: when, how long the key is held, and at what pitches
// (several for a chord; each a glide path of one or more points).
struct NoteOn {
    double start = 0, hold = -1;  // seconds; hold < 0: to the end of the sound
    std::vector<std::vector<double>> pitches;
};

struct Voice {
    std::string name;
    int line = 0;  // where the voice opens, for messages
    Wave wave = Wave::Sine;
    std::vector<double> freq;  // glide points, Hz
    std::vector<double> at;    // effect starts
    int scatter = 0;
    double length = -1;
    std::vector<NoteOn> notes;  // music sequence, already in seconds
    double gate = 1;
    Envelope env;
    double lowpass[2] = {0, 0}, highpass[2] = {0, 0};  // 0: off
    double vibratoRate = 0, vibratoDepth = 0;
    double tremoloRate = 0, tremoloDepth = 0;
    double detune = 0, jitter = 0;
    double gain = 1, pan = 0, send = 1;
    uint32_t seed = 0;
};

struct SoundDesc {
    bool music = false;
    bool loop = false;
    double length = 0;  // seconds
    double tempo = 0, beats = 4, bars = 0;
    double peak = 0.8;
    int bitrate = 0;
    double echoDelay = 0, echoFeedback = 0, echoMix = 0;
    double reverbMix = 0, reverbSize = 0.5;
    std::vector<Voice> voices;
};

// Parses a description. On bad input returns false with *error naming `file`
// and the line ("sounds/x.snd line 4: ...").
bool parseSound(std::string_view text, const std::string& file, SoundDesc* out, std::string* error);

constexpr int kSampleRate = 44100;

// Interleaved float samples in -1..1.
struct Pcm {
    int channels = 1;
    bool loop = false;
    std::vector<float> samples;
    size_t frames() const { return channels ? samples.size() / size_t(channels) : 0; }
};

// Renders a parsed description, scaled to its peak. False with *error (naming
// `file`) when the sound is silent.
bool renderSound(const SoundDesc& desc, const std::string& file, Pcm* out, std::string* error);

// The samples as 16-bit PCM, rounded and clamped.
std::vector<int16_t> toInt16(const Pcm& pcm);

// A RIFF/WAVE file: PCM, 16-bit, 44.1 kHz.
std::string encodeWav(const Pcm& pcm);

// A CBR MPEG-1 Layer III stream at `kbps`, starting with a LAME Info frame that
// carries the encoder delay and padding so gapless decoders trim them. A loop is
// encoded with its own tail before and head after it, so the encoder never sees
// the jump from silence and the seam stays seamless through the codec.
bool encodeMp3(const Pcm& pcm, int kbps, std::string* out, std::string* error);

// Description text -> file bytes; the format follows `outName`'s extension
// (.wav or .mp3).
bool buildSound(std::string_view text, const std::string& file, const std::string& outName,
                std::string* bytes, std::string* error);

}  // namespace assetgen
