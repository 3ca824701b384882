/*
 * Turns a text description of a sound into the bytes of a WAV or MP3 file. buildSound runs the
 * stages in order: parseSound reads lines into voice drafts and finishes them once the whole text
 * is known, renderSound mixes the voices into a Bus and adds effects, fade and scaling, and an
 * encoder packs the samples. Each stage reports failure by returning false with a message in
 * *error. The result must be the same bits on every machine, so the synthesis uses the arithmetic
 * helpers below instead of libm's exp, log and sin. Random numbers come from one Rng per voice, so
 * the order of draws is part of the result.
 */
#include "Sound.h"

#include <lame/lame.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

namespace assetgen {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLn2 = 0.69314718055994530942;

// ---- arithmetic that gives the same bits on every machine ----
// libm picks its code by CPU (with FMA or without) and the paths may round apart;
// one ulp can flip a 16-bit sample and with it the MP3 bytes. These use only the
// exactly rounded + - * / and exact scalings.

double dExp(double x) {
    // Below this the result is taken as 0, and above 700 the argument is held there, so the result
    // stays finite and k stays small enough for ldexp.
    if (x < -700) return 0;
    x = std::min(x, 700.0);
    const double ln2Hi = 6.93147180369123816490e-01, ln2Lo = 1.90821492927058770002e-10;
    // Splits x into k * ln 2 + r, so that e^x = 2^k * e^r with r small enough for a short series.
    // For x = 1, k is 1 and r about 0.307; e^r is about 1.359, and doubling it gives 2.718. Taking
    // ln 2 off in two parts keeps digits that one subtraction would lose.
    double k = std::floor(x / kLn2 + 0.5);
    double r = (x - k * ln2Hi) - k * ln2Lo;  // |r| <= ln2 / 2
    static const double kInv[] = {1.0,      1 / 1.0,  1 / 2.0,  1 / 3.0,  1 / 4.0,
                                  1 / 5.0,  1 / 6.0,  1 / 7.0,  1 / 8.0,  1 / 9.0,
                                  1 / 10.0, 1 / 11.0, 1 / 12.0, 1 / 13.0, 1 / 14.0};
    double sum = 1;
    // The Taylor series from the innermost term out: each step multiplies by r / n, which builds
    // the factorials. kInv[0] only lines the index up with n.
    for (int n = 14; n >= 1; --n) sum = 1 + sum * r * kInv[n];
    return std::ldexp(sum, int(k));
}

double dLog(double x) {  // x > 0
    int e = 0;
    double m = std::frexp(x, &e);
    // frexp gives m in [0.5, 1). Doubling the lower part moves m to about [0.707, 1.414), centred
    // on 1, where z is small and the series converges fast. For x = 8, m = 0.5 and e = 4 become 1
    // and 3, so z is 0 and the result is exactly the 3 * ln 2 term.
    if (m < 0.70710678118654752440) {
        m *= 2;
        --e;
    }
    double z = (m - 1) / (m + 1), z2 = z * z;  // |z| < 0.172
    double sum = 0;
    // Sums 1 + z2/3 + z2^2/5 + ... from the smallest term up; ln m is 2z times that.
    for (int k = 11; k >= 0; --k) sum = 1.0 / (2 * k + 1) + z2 * sum;
    return 2 * z * sum + e * kLn2;
}

double dPow2(double x) { return dExp(x * kLn2); }

// sin(2 pi t), any t.
double dSin2Pi(double t) {
    // floor rather than truncation, so a negative t also lands in [0, 1): -0.25 becomes 0.75. The
    // second half cycle is then the first with its sign turned, and the second quarter is the
    // first mirrored, which leaves x at no more than pi / 2. For 0.75 that gives t = 0.25, sign -1
    // and a result of -1.
    t -= std::floor(t);
    double sign = 1;
    if (t >= 0.5) {
        t -= 0.5;
        sign = -1;
    }
    if (t > 0.25) t = 0.5 - t;
    double x = 2 * kPi * t, x2 = x * x;
    static const double kInv[] = {0,         1 / 6.0,   1 / 20.0,  1 / 42.0,
                                  1 / 72.0,  1 / 110.0, 1 / 156.0, 1 / 210.0,
                                  1 / 272.0, 1 / 342.0, 1 / 420.0, 1 / 506.0};  // 1 / (2n (2n + 1))
    double sum = 1;
    for (int n = 11; n >= 1; --n) sum = 1 - sum * x2 * kInv[n];
    return sign * x * sum;
}
double dCos2Pi(double t) { return dSin2Pi(t + 0.25); }

// ---- parsing ----

struct Parser {
    // The parsing functions share this one object: parseSound advances line as it reads, and the
    // others only report through it.
    std::string file;
    int line = 0;
    std::string* error;

    bool fail(const std::string& msg) { return failAt(line, msg); }
    // Returns false so that callers can write return p.fail(...). The explicit line is for faults
    // found after reading, which belong to where a voice began and not to the last line read.
    bool failAt(int at, const std::string& msg) {
        *error = file + " line " + std::to_string(at) + ": " + msg;
        return false;
    }
};

bool parseNumber(const std::string& s, double* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    // The whole string must be a number, so "1.5x" fails, and so do "inf" and "nan", which strtod
    // takes. Later range checks rely on this, since a NaN would pass both comparisons in num.
    if (end != s.c_str() + s.size() || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// "1.5" or "3/4".
bool parseBeats(const std::string& s, double* out) {
    auto slash = s.find('/');
    // Without a slash this is a plain number. Otherwise both sides must be numbers and the divisor
    // not zero, so "3/4" gives 0.75 and "3/" fails.
    if (slash == std::string::npos) return parseNumber(s, out);
    double a, b;
    if (!parseNumber(s.substr(0, slash), &a) || !parseNumber(s.substr(slash + 1), &b) || b == 0)
        return false;
    *out = a / b;
    return true;
}

// "A4", "C#5", "Eb3" -> Hz (A4 = 440, equal temperament).
bool parseNoteName(const std::string& s, double* hz) {
    // Semitones above C, because octave numbers change at C and not at A.
    static const int kSemis[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (s.size() < 2 || s[0] < 'A' || s[0] > 'G') return false;
    int semi = kSemis[s[0] - 'A'];
    size_t i = 1;
    // An accidental may carry semi outside 0..11, which needs no special case: B#3 gives 12 * 4 +
    // 12 = 60, the same as C4.
    if (s[i] == '#')
        ++semi, ++i;
    else if (s[i] == 'b')
        --semi, ++i;
    if (i >= s.size()) return false;
    bool neg = s[i] == '-';
    if (neg) ++i;
    if (i >= s.size() || s.size() - i > 1) return false;  // octaves -1..9
    if (s[i] < '0' || s[i] > '9') return false;
    int octave = (s[i] - '0') * (neg ? -1 : 1);
    // A4 comes out as 69, the reference in the next line. C4 is 12 * 5 + 0 = 60, nine semitones
    // lower, so 440 * 2^(-9/12), about 261.6 Hz.
    int midi = 12 * (octave + 1) + semi;
    *hz = 440.0 * dPow2((midi - 69) / 12.0);
    return true;
}

// The two forms cannot be confused: a note name begins with a letter from A to G, which strtod
// does not accept as a number.
bool parsePitch(const std::string& s, double* hz) {
    return parseNumber(s, hz) || parseNoteName(s, hz);
}

// A number in [lo, hi] from w[index].
bool num(Parser& p, const std::vector<std::string>& w, size_t index, double lo, double hi,
         double* out) {
    // w[index] is not checked here, so callers run argCount first. Both bounds are allowed values,
    // and *out is left alone on failure, which keeps a default in place.
    double v;
    if (!parseNumber(w[index], &v))
        return p.fail("'" + w[index] + "' is not a number (" + w[0] + ")");
    if (v < lo || v > hi) {
        std::ostringstream ss;
        ss << w[0] << " " << w[index] << " is out of range (" << lo << " to " << hi << ")";
        return p.fail(ss.str());
    }
    *out = v;
    return true;
}

bool argCount(Parser& p, const std::vector<std::string>& w, size_t lo, size_t hi) {
    size_t n = w.size() - 1;
    if (n >= lo && n <= hi) return true;
    std::string want =
        lo == hi ? std::to_string(lo) : std::to_string(lo) + " to " + std::to_string(hi);
    // A limit this high only guards against absurd input, so the message leaves it out.
    if (hi > 100) want = "at least " + std::to_string(lo);
    return p.fail("'" + w[0] + "' takes " + want + (hi == 1 && lo == 1 ? " value" : " values"));
}

// A note still counted in beats. It cannot become seconds before the tempo is known, and the tempo
// may stand below the voice in the text.
struct RawNote {
    std::vector<double> hz;  // empty: a rest
    double beats;
};

// A voice while it is being read. The two flags tell finishVoice what the text gave, which the
// values alone cannot: a seed of 0 is a valid choice.
struct VoiceDraft {
    Voice v;
    std::vector<RawNote> notes;
    bool hasNotes = false, hasSeed = false;
};

// Handles one line inside a voice. A repeated setting replaces the earlier one, except notes,
// whose lines add up so that a long tune can be split over several.
bool parseVoiceLine(Parser& p, const std::vector<std::string>& w, bool music, VoiceDraft* d) {
    Voice& v = d->v;
    const std::string& k = w[0];
    const double kMaxHz = 20000;
    if (k == "wave") {
        if (!argCount(p, w, 1, 1)) return false;
        static const std::pair<const char*, Wave> kWaves[] = {{"sine", Wave::Sine},
                                                              {"triangle", Wave::Triangle},
                                                              {"square", Wave::Square},
                                                              {"saw", Wave::Saw},
                                                              {"noise", Wave::Noise}};
        for (auto& [name, wave] : kWaves)
            if (w[1] == name) {
                v.wave = wave;
                return true;
            }
        return p.fail("unknown wave '" + w[1] + "' (sine, triangle, square, saw or noise)");
    }
    if (k == "freq") {
        if (!argCount(p, w, 1, 1000)) return false;
        v.freq.clear();
        for (size_t i = 1; i < w.size(); ++i) {
            double hz;
            if (!parsePitch(w[i], &hz))
                return p.fail("'" + w[i] + "' is neither a frequency nor a note name");
            if (hz <= 0 || hz > kMaxHz) return p.fail("frequency " + w[i] + " is out of range");
            v.freq.push_back(hz);
        }
        return true;
    }
    if (k == "notes") {
        if (!music) return p.fail("notes need a tempo: they belong in music; use freq and at");
        if (!argCount(p, w, 1, 100000)) return false;
        d->hasNotes = true;
        // A note without a length takes that of the note before it, even from an earlier notes
        // line, and the very first takes one beat. "C4:2 E4 r:1 G4" thus lasts 2, 2, 1 and 1
        // beats.
        double last = d->notes.empty() ? 1 : d->notes.back().beats;
        for (size_t i = 1; i < w.size(); ++i) {
            const std::string& t = w[i];
            auto colon = t.find(':');
            // With no colon find gives npos, and substr then takes the whole word.
            std::string pitches = t.substr(0, colon);
            RawNote n{{}, last};
            if (colon != std::string::npos &&
                (!parseBeats(t.substr(colon + 1), &n.beats) || n.beats <= 0 || n.beats > 1000))
                return p.fail("note '" + t + "' has a bad length in beats");
            if (pitches != "r") {
                std::stringstream ps(pitches);
                std::string one;
                // "C4+E4+G4" is a chord: one note with three pitches that start and end together.
                while (std::getline(ps, one, '+')) {
                    double hz;
                    if (!parseNoteName(one, &hz))
                        return p.fail(("'" + one).append("' in '").append(t).append(
                            "' is not a note name (like C4, F#3)"));
                    if (hz > kMaxHz) return p.fail("note " + one + " is too high");
                    n.hz.push_back(hz);
                }
                // Catches a word such as ":2". An empty pitch list stands for a rest, so without
                // this the slip would pass as silence.
                if (n.hz.empty()) return p.fail("note '" + t + "' has no pitch");
            }
            last = n.beats;
            d->notes.push_back(std::move(n));
        }
        return true;
    }
    if (k == "gate") {
        if (!music) return p.fail("gate belongs with notes, in music");
        return argCount(p, w, 1, 1) && num(p, w, 1, 0.01, 1, &v.gate);
    }
    if (k == "at") {
        if (!argCount(p, w, 1, 10000)) return false;
        v.at.clear();
        for (size_t i = 1; i < w.size(); ++i) {
            double t;
            if (!num(p, w, i, 0, 600, &t)) return false;
            v.at.push_back(t);
        }
        return true;
    }
    // Only a count is stored; the start times are drawn in renderVoice, after the sound's length
    // is known.
    if (k == "scatter") {
        double n;
        if (!argCount(p, w, 1, 1) || !num(p, w, 1, 1, 1000, &n)) return false;
        if (n != std::floor(n)) return p.fail("scatter takes a whole number");
        v.scatter = int(n);
        return true;
    }
    if (k == "length") return argCount(p, w, 1, 1) && num(p, w, 1, 0.001, 600, &v.length);
    if (k == "env") {
        return argCount(p, w, 4, 4) && num(p, w, 1, 0, 60, &v.env.attack) &&
               num(p, w, 2, 0, 60, &v.env.decay) && num(p, w, 3, 0, 1, &v.env.sustain) &&
               num(p, w, 4, 0, 60, &v.env.release);
    }
    if (k == "lowpass" || k == "highpass") {
        double* f = k == "lowpass" ? v.lowpass : v.highpass;
        if (!argCount(p, w, 1, 2) || !num(p, w, 1, 1, kMaxHz, &f[0])) return false;
        // One value means a fixed cutoff, two a glide between them. The lowest cutoff allowed is
        // 1, so a given filter is always above the 0 that renderNote takes as switched off.
        f[1] = f[0];
        return w.size() == 2 || num(p, w, 2, 1, kMaxHz, &f[1]);
    }
    if (k == "vibrato") {
        return argCount(p, w, 2, 2) && num(p, w, 1, 0, 50, &v.vibratoRate) &&
               num(p, w, 2, 0, 12, &v.vibratoDepth);
    }
    if (k == "tremolo") {
        return argCount(p, w, 2, 2) && num(p, w, 1, 0, 50, &v.tremoloRate) &&
               num(p, w, 2, 0, 1, &v.tremoloDepth);
    }
    if (k == "detune") return argCount(p, w, 1, 1) && num(p, w, 1, 0, 100, &v.detune);
    if (k == "jitter") return argCount(p, w, 1, 1) && num(p, w, 1, 0, 24, &v.jitter);
    if (k == "gain") return argCount(p, w, 1, 1) && num(p, w, 1, 0, 10, &v.gain);
    if (k == "pan") {
        if (!music) return p.fail("pan needs a stereo sound: effects are mono");
        return argCount(p, w, 1, 1) && num(p, w, 1, -1, 1, &v.pan);
    }
    if (k == "send") return argCount(p, w, 1, 1) && num(p, w, 1, 0, 1, &v.send);
    if (k == "seed") {
        double s;
        // The upper limit is the largest uint32_t. A double holds every whole number up to it
        // exactly, so the conversion below loses nothing.
        if (!argCount(p, w, 1, 1) || !num(p, w, 1, 0, 4294967295.0, &s)) return false;
        if (s != std::floor(s)) return p.fail("seed takes a whole number");
        v.seed = uint32_t(s);
        d->hasSeed = true;
        return true;
    }
    return p.fail("unknown voice setting '" + k + "'");
}

// Checks a finished voice against the sound and turns its notes or starts into NoteOns.
bool finishVoice(Parser& p, const SoundDesc& s, VoiceDraft& d, uint32_t index) {
    Voice& v = d.v;
    std::string who = v.name.empty() ? "this voice" : "voice '" + v.name + "'";
    if (!d.hasSeed) {
        // From the name, so adding or moving a voice leaves the others' noise alone.
        v.seed = index + 1;
        if (!v.name.empty()) {
            v.seed = 2166136261u;  // FNV-1a
            for (unsigned char ch : v.name) v.seed = (v.seed ^ ch) * 16777619u;
        }
    }
    // Noise is the one wave that needs no pitch.
    if (v.wave != Wave::Noise && v.freq.empty() && !d.hasNotes)
        return p.failAt(v.line, who + " has no freq or notes");
    if (d.hasNotes && (!v.freq.empty() || !v.at.empty() || v.scatter))
        return p.failAt(v.line, who + " has notes and also freq, at or scatter: pick one");
    if (d.hasNotes) {
        // Walks the notes with a running beat. At tempo 120 a beat is 0.5 s, so a two-beat note at
        // beat 3 with gate 0.9 starts at 1.5 s and is held for 0.9 s. The gate shortens only the
        // hold; the next note still starts on its beat.
        double spb = 60.0 / s.tempo, beat = 0, loopBeats = s.beats * s.bars;
        for (auto& n : d.notes) {
            if (!n.hz.empty()) {
                NoteOn on;
                on.start = beat * spb;
                on.hold = n.beats * spb * v.gate;
                for (double hz : n.hz) on.pitches.push_back({hz});
                v.notes.push_back(std::move(on));
            }
            // Rests advance the beat too, though they leave no NoteOn.
            beat += n.beats;
        }
        // The margin absorbs rounding in sums of lengths such as 1/3. Notes that last less than
        // the loop are allowed and leave the rest of it silent.
        if (beat > loopBeats + 1e-9) {
            std::ostringstream ss;
            ss << who << "'s notes last " << beat << " beats, longer than the loop's " << loopBeats;
            return p.failAt(v.line, ss.str());
        }
        return true;
    }
    // A start must lie inside the sound. One just before the end can still round up to the first
    // frame past it; mixNote then wraps it in a loop and drops it otherwise.
    for (double t : v.at)
        if (t >= s.length) {
            std::ostringstream ss;
            ss << who << " starts at " << t << " s, past the sound's end (" << s.length << " s)";
            return p.failAt(v.line, ss.str());
        }
    return true;
}

// ---- synthesis ----

// xorshift32: small, fast and the same everywhere.
struct Rng {
    uint32_t x;
    explicit Rng(uint32_t seed) : x(seed * 2654435761u ^ 0x9e3779b9u) {
        // Zero is the one state xorshift cannot leave: every later number would be zero too.
        if (!x) x = 1;
        next();  // stir, so nearby seeds do not start alike
        next();
    }
    uint32_t next() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }
    // Uses the upper 24 bits, which divide by 2^24 exactly, so the largest result is 1 - 2^-24 and
    // never 1.
    double unit() { return double(next() >> 8) / double(1u << 24); }  // [0, 1)
    double signedUnit() { return unit() * 2 - 1; }
};

// Removes the aliasing step of saw and square edges.
double polyBlep(double t, double dt) {
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1;
    }
    if (t > 1 - dt) {
        t = (t - 1) / dt;
        return t * t + t + t + 1;
    }
    return 0;
}

double oscillate(Wave w, double t, double dt) {
    switch (w) {
        case Wave::Sine:
            return dSin2Pi(t);
        case Wave::Triangle:
            // Starts at 0 like the sine, reaches 1 at a quarter and -1 at three quarters, so a
            // note does not open with a jump.
            return t < 0.25 ? 4 * t : t < 0.75 ? 2 - 4 * t : 4 * t - 4;
        case Wave::Saw:
            return 2 * t - 1 - polyBlep(t, dt);
        case Wave::Square: {
            double s = t < 0.5 ? 1 : -1;
            // The square has two edges: the rising one at phase 0, and the falling one at 0.5,
            // which the shifted phase t2 brings to the wrap so that the same correction fits with
            // its sign turned.
            double t2 = t + 0.5;
            if (t2 >= 1) t2 -= 1;
            return s + polyBlep(t, dt) - polyBlep(t2, dt);
        }
        // Noise has no phase; renderNote draws it straight from the Rng.
        case Wave::Noise:
            return 0;
    }
    return 0;
}

// A value gliding through points spread evenly over `hold` seconds, exponentially
// between them, then staying on the last.
class Glide {
public:
    // Points must be above zero, since their ratios go through dLog, and there must be at least
    // one, since at() may return the last.
    Glide(const std::vector<double>& pts, double hold) : pts_(pts), hold_(hold) {
        bool moves = false;
        for (size_t i = 0; i + 1 < pts_.size(); ++i) {
            logRatio_.push_back(dLog(pts_[i + 1] / pts_[i]));
            moves = moves || pts_[i + 1] != pts_[i];
        }
        // Equal points count as no movement, which lets at() skip dExp and lets the filters keep
        // one coefficient.
        if (!moves) logRatio_.clear();
    }
    bool constant() const { return logRatio_.empty() || hold_ <= 0; }
    double at(double t) const {
        if (constant()) return pts_.back();
        // x counts segments. With points 200, 800, 400 over 1 s, t = 0.25 gives x = 0.5, halfway
        // through the first segment on a log scale: 200 * 4^0.5 = 400 Hz. At or after the hold, x
        // equals the segment count, so the index is held at the last segment and the result is its
        // end point.
        double x = std::clamp(t / hold_, 0.0, 1.0) * double(logRatio_.size());
        size_t i = std::min(size_t(x), logRatio_.size() - 1);
        return pts_[i] * dExp((x - double(i)) * logRatio_[i]);
    }

private:
    std::vector<double> pts_, logRatio_;
    double hold_;
};

// ADSR with a linear attack and curved decay and release that land exactly on their
// targets, so a note never ends on a step.
double envelope(const Envelope& e, double t, double hold) {
    // The level while the note is held. A zero attack or decay fails its comparison, so neither is
    // ever divided by.
    auto held = [&](double u) {
        if (u < e.attack) return u / e.attack;
        u -= e.attack;
        if (u < e.decay) {
            double x = 1 - u / e.decay;
            return e.sustain + (1 - e.sustain) * x * x * x;
        }
        return e.sustain;
    };
    if (t < hold) return held(t);
    if (e.release <= 0) return 0.0;
    double u = (t - hold) / e.release;
    if (u >= 1) return 0.0;
    double x = 1 - u;
    // The release starts from the level actually reached, not from sustain. A note with an attack
    // of 0.1 s let go after 0.05 s falls from 0.5 without a jump, and halfway through the release
    // is at an eighth of that.
    return held(hold) * x * x * x;
}

// The share of the gap to the input that a one-pole lowpass closes in each sample: near 0 for a
// low cutoff, nearer 1 for a high one.
double onePoleCoeff(double hz) { return 1 - dExp(-2 * kPi * hz / kSampleRate); }

// One sounding of a voice, mono, `hold + release` long, before gain and pan.
std::vector<float> renderNote(const Voice& v, const NoteOn& on, double hold, Rng& rng,
                              double pitchScale) {
    size_t n = size_t(std::llround((hold + v.env.release) * kSampleRate));
    std::vector<float> out(n, 0.0f);
    const int oscs = v.detune > 0 && v.wave != Wave::Noise ? 2 : 1;
    // detune is the distance between the two copies in cents, half of it each way, hence 2400 and
    // not 1200. With detune 10 they lie 5 cents below and 5 above the pitch. A single oscillator
    // uses spread[0], which is then 1.
    const double spread[2] = {oscs == 2 ? dPow2(-v.detune / 2400) : 1.0, dPow2(v.detune / 2400)};
    if (v.wave == Wave::Noise) {
        // One draw per sample, so the length of a noise note decides where the Rng stands for the
        // voice's next note.
        for (auto& s : out) s = float(rng.signedUnit());
    } else {
        for (const auto& path : on.pitches) {
            // The glide takes the hold only; during the release the pitch stays on its last point.
            Glide pitch(path, hold);
            for (int o = 0; o < oscs; ++o) {
                // Detuned copies start half a cycle apart so the chorus does not open
                // with a doubled transient.
                double phase = o * 0.5;
                for (size_t i = 0; i < n; ++i) {
                    double t = double(i) / kSampleRate;
                    double hz = pitch.at(t) * pitchScale * spread[o];
                    if (v.vibratoDepth > 0)
                        hz *= dPow2(v.vibratoDepth / 12 * dSin2Pi(v.vibratoRate * t));
                    // Limits the step to half a cycle per sample, the highest pitch the sample
                    // rate can carry and the most polyBlep can take. The phase is summed up rather
                    // than worked out from t, so a changing pitch bends the wave without breaking
                    // it.
                    double dt = std::min(hz / kSampleRate, 0.5);
                    // Detuned copies share the level of one oscillator, whereas the notes of a
                    // chord add up at full level each.
                    out[i] += float(oscillate(v.wave, phase, dt) / oscs);
                    phase += dt;
                    phase -= std::floor(phase);
                }
            }
        }
    }
    bool lp = v.lowpass[0] > 0, hp = v.highpass[0] > 0;
    double lpState = 0, hpState = 0;
    // A filter that is off gets a harmless cutoff of 1, because Glide takes logarithms and 0 would
    // not do.
    Glide lpCut({lp ? v.lowpass[0] : 1, lp ? v.lowpass[1] : 1}, hold);
    Glide hpCut({hp ? v.highpass[0] : 1, hp ? v.highpass[1] : 1}, hold);
    double lpK = onePoleCoeff(lpCut.at(0)), hpK = onePoleCoeff(hpCut.at(0));
    for (size_t i = 0; i < n; ++i) {
        double t = double(i) / kSampleRate;
        double x = out[i];
        if (lp) {
            // A fixed cutoff keeps the coefficient worked out before the loop; only a moving one
            // costs a dExp per sample.
            if (!lpCut.constant()) lpK = onePoleCoeff(lpCut.at(t));
            lpState += lpK * (x - lpState);
            x = lpState;
        }
        if (hp) {
            if (!hpCut.constant()) hpK = onePoleCoeff(hpCut.at(t));
            // The highpass is the input less its own lowpassed copy. It comes after the lowpass,
            // so the two together pass a band.
            hpState += hpK * (x - hpState);
            x -= hpState;
        }
        double level = envelope(v.env, t, hold);
        if (v.tremoloDepth > 0)
            level *= 1 - v.tremoloDepth * 0.5 * (1 - dCos2Pi(v.tremoloRate * t));
        out[i] = float(x * level);
    }
    return out;
}

// What the voices are added into. dry holds their full signal, while send holds the share each
// gives to echo and reverb, which read nothing else. Both have frames * channels values.
struct Bus {
    int channels;
    size_t frames;
    std::vector<double> dry, send;  // interleaved
};

void mixNote(const std::vector<float>& note, size_t start, const Voice& v, bool loop, Bus& bus) {
    const size_t ch = size_t(bus.channels);
    double gains[2] = {v.gain, v.gain};
    if (ch == 2) {
        // pan runs from -1 to 1 and a from 0 to 1/4 of a turn. Hard left gives gains 1 and 0, the
        // centre about 0.707 on both sides, and hard right 0 and 1, so the squares always add up
        // to 1. A mono bus ignores pan.
        double a = (v.pan + 1) / 8;  // a quarter turn across: equal power
        gains[0] *= dCos2Pi(a);
        gains[1] *= dSin2Pi(a);
    }
    // Mixed in runs up to the end of the buffer; a loop carries on from its start.
    size_t i = 0, at = start;
    // In a loop of 1000 frames, a note of 250 starting at 900 is mixed as 100 frames at the end
    // and 150 from frame 0. A note longer than the loop goes round again, adding to itself.
    // Without a loop, what passes the end is dropped.
    while (i < note.size()) {
        if (at >= bus.frames) {
            if (!loop) return;
            at %= bus.frames;
        }
        size_t n = std::min(note.size() - i, bus.frames - at);
        double* dry = &bus.dry[at * ch];
        double* send = &bus.send[at * ch];
        // Channels written out: GCC 12 at -O3 crashes vectorizing a loop over them here.
        for (size_t k = 0; k < n; ++k) {
            double x = note[i + k];
            dry[k * ch] += x * gains[0];
            send[k * ch] += x * gains[0] * v.send;
            if (ch == 2) {
                dry[k * ch + 1] += x * gains[1];
                send[k * ch + 1] += x * gains[1] * v.send;
            }
        }
        i += n;
        at += n;
    }
}

// A voice held throughout a loop: rendered a little past the end without an
// envelope, and what it plays past the end is crossfaded (equal power, for noise)
// over its start, so it neither dips nor jumps at the seam.
void renderThroughout(const Voice& v, Rng& rng, Bus& bus) {
    Voice flat = v;
    // No attack, decay or release and full sustain: the level stays at 1, so no fade falls on the
    // seam.
    flat.env = Envelope{0, 0, 1, 0};
    // The overlap is half a second, or a quarter of the loop when that is shorter.
    const size_t n = bus.frames, x = std::min(n / 4, size_t(kSampleRate / 2));
    NoteOn on;
    on.pitches.push_back(v.freq.empty() ? std::vector<double>{1} : v.freq);
    std::vector<float> note = renderNote(flat, on, double(n + x) / kSampleRate, rng, 1.0);
    // Makes sure note[n + i] exists below, whatever the trip through seconds and back rounded to.
    note.resize(n + x, 0.0f);
    for (size_t i = 0; i < x; ++i) {
        // Goes from just above 0 to just below a quarter turn. The first frame is thus nearly all
        // note[n], which directly follows the loop's last frame, note[n - 1], and by the end of
        // the overlap the note's own start has taken over.
        double f = (double(i) + 0.5) / double(x) / 4;
        note[i] = float(note[i] * dSin2Pi(f) + note[n + i] * dCos2Pi(f));
    }
    note.resize(n);
    mixNote(note, 0, v, true, bus);
}

void renderVoice(const SoundDesc& s, const Voice& v, Bus& bus) {
    // Draws happen in a fixed order: the scattered starts, then for each note its jitter and its
    // noise. Changing that order, or adding a draw, changes the sound of existing descriptions.
    Rng rng(v.seed);
    // A looped voice with no notes, starts or length has no beginning or end, so it takes the path
    // that hides the seam.
    if (s.loop && v.notes.empty() && v.at.empty() && !v.scatter && v.length < 0) {
        renderThroughout(v, rng, bus);
        return;
    }
    std::vector<NoteOn> ons = v.notes;
    if (ons.empty()) {
        // With neither at nor scatter the voice sounds once, at 0. Given both, the scattered
        // starts are added to the listed ones.
        std::vector<double> starts = v.at.empty() && !v.scatter ? std::vector<double>{0} : v.at;
        for (int i = 0; i < v.scatter; ++i) starts.push_back(rng.unit() * s.length);
        for (double t : starts) {
            NoteOn on;
            on.start = t;
            on.hold = v.length;
            on.pitches.push_back(v.freq.empty() ? std::vector<double>{1} : v.freq);
            ons.push_back(std::move(on));
        }
    }
    for (const auto& on : ons) {
        // A negative hold means no length was given: the note then lasts to the end of the sound.
        double hold = std::max(on.hold >= 0 ? on.hold : s.length - on.start, 0.0);
        // Each note gets its own shift, the same for all its pitches. With jitter 2 the factor
        // lies between 2^(-2/12) and 2^(2/12), up to two semitones either way.
        double pitchScale = v.jitter > 0 ? dPow2(rng.signedUnit() * v.jitter / 12) : 1.0;
        std::vector<float> note = renderNote(v, on, hold, rng, pitchScale);
        mixNote(note, size_t(std::llround(on.start * kSampleRate)), v, s.loop, bus);
    }
}

// How many times a loop's effects run over it before the last round is kept, so
// the tails of the end have reached the start.
int effectPasses(const SoundDesc& s, double tailSeconds) {
    if (!s.loop) return 1;
    // A loop of 2 s with a 5 s tail takes ceil(2.5) + 1 = 4 rounds. Two is the least that lets any
    // tail cross the seam, and twelve bounds the work for a short loop with a long tail.
    return std::clamp(int(std::ceil(tailSeconds / s.length)) + 1, 2, 12);
}

void applyEcho(const SoundDesc& s, const Bus& bus, std::vector<double>& out) {
    // At least one sample, since the ring buffer must have a slot to read.
    size_t d = std::max<size_t>(1, size_t(std::llround(s.echoDelay * kSampleRate)));
    double tail =
        s.echoFeedback > 0 ? s.echoDelay * dLog(1e-4) / dLog(s.echoFeedback) : s.echoDelay;
    int passes = effectPasses(s, tail);
    for (int c = 0; c < bus.channels; ++c) {
        std::vector<double> line(d, 0.0);
        size_t idx = 0;
        for (int pass = 0; pass < passes; ++pass)
            for (size_t i = 0; i < bus.frames; ++i) {
                size_t at = i * size_t(bus.channels) + size_t(c);
                // The slot is read before it is overwritten, so it holds what went in d samples
                // ago. The line is not cleared between passes, which is what carries the end of a
                // loop over to its start.
                double delayed = line[idx];
                line[idx] = bus.send[at] + s.echoFeedback * delayed;
                if (++idx == d) idx = 0;
                if (pass == passes - 1) out[at] += s.echoMix * delayed;
            }
    }
}

// A small Schroeder-Moorer room: damped combs in parallel, then allpasses in series,
// with slightly longer lines on the right for width.
void applyReverb(const SoundDesc& s, const Bus& bus, std::vector<double>& out) {
    static const int kCombs[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    static const int kAllpasses[4] = {556, 441, 341, 225};
    const int kSpread = 23;
    // Room sizes 0 to 1 give feedback 0.7 to 0.98. It stays below 1, so the combs die away and the
    // logarithm in the tail is not zero.
    const double feedback = 0.7 + 0.28 * s.reverbSize, damp = 0.2;
    // Reckoned from the longest comb, which takes the most time per round.
    const double tail = 1617.0 / kSampleRate * dLog(1e-4) / dLog(feedback);
    const int passes = effectPasses(s, tail);
    for (int c = 0; c < bus.channels; ++c) {
        // A ring buffer with its position. store is the memory of the damping filter and only the
        // combs use it.
        struct Line {
            std::vector<double> buf;
            size_t idx = 0;
            double store = 0;
        };
        std::vector<Line> combs, alls;
        for (int len : kCombs)
            combs.push_back({std::vector<double>(size_t(len + c * kSpread), 0.0)});
        for (int len : kAllpasses)
            alls.push_back({std::vector<double>(size_t(len + c * kSpread), 0.0)});
        for (int pass = 0; pass < passes; ++pass)
            for (size_t i = 0; i < bus.frames; ++i) {
                // Both sides hear the middle of the sends.
                double in = 0;
                for (int k = 0; k < bus.channels; ++k)
                    in += bus.send[i * size_t(bus.channels) + size_t(k)];
                in *= 0.015 / bus.channels;
                double acc = 0;
                for (auto& l : combs) {
                    double y = l.buf[l.idx];
                    // A lowpass inside the feedback path: high tones lose more on each round than
                    // low ones, as they do in a room.
                    l.store = y * (1 - damp) + l.store * damp;
                    l.buf[l.idx] = in + l.store * feedback;
                    if (++l.idx == l.buf.size()) l.idx = 0;
                    acc += y;
                }
                // Each allpass smears the echoes closer together. Its output is the input for the
                // next one, so acc must be updated before the loop goes on.
                for (auto& l : alls) {
                    double b = l.buf[l.idx];
                    double y = b - acc;
                    l.buf[l.idx] = acc + b * 0.5;
                    if (++l.idx == l.buf.size()) l.idx = 0;
                    acc = y;
                }
                // Earlier passes only fill the lines; adding them to the output as well would
                // count the reverb several times.
                if (pass == passes - 1)
                    out[i * size_t(bus.channels) + size_t(c)] += s.reverbMix * 3 * acc;
            }
    }
}

// ---- encoding ----

void putLe(std::string& s, uint32_t v, int bytes) {
    // Lowest byte first, as RIFF wants it: 0x1234 in two bytes becomes 34 12.
    for (int i = 0; i < bytes; ++i) s.push_back(char((v >> (8 * i)) & 0xff));
}

// CRC-16 (polynomial 0x8005, reflected) as the LAME tag uses it.
uint16_t crc16(const unsigned char* p, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        // Works from the lowest bit up, so 0x8005 is used with its bits in reverse, 0xA001.
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

// Stands in for LAME's own message printing; failures are reported through return values instead.
void quiet(const char*, va_list) {}

// Lets unique_ptr close the encoder on each early return of encodeMp3.
struct LameDeleter {
    void operator()(lame_global_flags* g) const { lame_close(g); }
};

// Adds `pre` and `post` to the encoder delay and padding in the LAME tag of `frame`
// and renews the tag's checksum. False when the tag is not laid out as expected.
bool patchGapless(std::string& frame, int channels, int pre, int post, std::string* error) {
    size_t info = 4 + (channels == 1 ? 17 : 32);  // MPEG-1 header + side information
    size_t delayAt = info + 141, crcAt = info + 154;
    auto* p = reinterpret_cast<unsigned char*>(frame.data());
    // The size is tested first so that the later reads stay inside the frame. The checksum must
    // match before anything is changed, or the new one would hide damage.
    if (frame.size() < crcAt + 2 || frame.compare(info, 4, "Info") != 0 ||
        frame.compare(info + 120, 4, "LAME") != 0 ||
        crc16(p, crcAt) != uint16_t(p[crcAt] << 8 | p[crcAt + 1])) {
        *error = "the encoder wrote no LAME tag where one was expected";
        return false;
    }
    // Delay and padding are 12 bits each, packed into three bytes. Delay 576 and padding 1000 are
    // stored as 24 03 E8; adding 2048 and 1152 makes them 2624 and 2152, stored as A4 08 68.
    int delay = p[delayAt] << 4 | p[delayAt + 1] >> 4;
    int padding = (p[delayAt + 1] & 0x0f) << 8 | p[delayAt + 2];
    delay += pre;
    padding += post;
    // More than 12 bits would spill into the neighbouring field, so it is refused.
    if (delay > 0xfff || padding > 0xfff) {
        *error = "encoder delay or padding does not fit the LAME tag";
        return false;
    }
    p[delayAt] = uint8_t(delay >> 4);
    p[delayAt + 1] = uint8_t((delay & 0x0f) << 4 | padding >> 8);
    p[delayAt + 2] = uint8_t(padding);
    // The checksum covers every byte before it, the new delay and padding included, so it comes
    // last.
    uint16_t crc = crc16(p, crcAt);
    p[crcAt] = uint8_t(crc >> 8);
    p[crcAt + 1] = uint8_t(crc);
    return true;
}

// Only s is put in lower case, so tail must already be: ".wav" matches "HIT.WAV".
bool endsWith(const std::string& s, const char* tail) {
    size_t n = std::strlen(tail);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i]) return false;
    return true;
}

}  // namespace

bool parseSound(std::string_view text, const std::string& file, SoundDesc* out,
                std::string* error) {
    Parser p{file, 0, error};
    // Filled here and moved to *out only at the end, so a failed parse leaves the caller's
    // description as it was.
    SoundDesc s;
    bool haveKind = false, haveLength = false, haveTempo = false, haveBars = false;
    // Set between a voice line and its end. While it is set, lines go to parseVoiceLine, so a word
    // such as length means the voice's and not the sound's.
    std::unique_ptr<VoiceDraft> voice;
    // Kept back until the whole text is read, because finishVoice needs the tempo, bars and
    // length, which may come after the voices.
    std::vector<VoiceDraft> drafts;
    std::istringstream in{std::string(text)};
    std::string line;
    while (std::getline(in, line)) {
        ++p.line;
        std::istringstream ls(line);
        std::vector<std::string> w;
        // '#' opens a comment only at the start of a word: C#4 is a note.
        for (std::string t; ls >> t;) {
            if (t[0] == '#') break;
            w.push_back(t);
        }
        if (w.empty()) continue;
        const std::string& k = w[0];
        if (!haveKind) {
            if ((k != "effect" && k != "music") || w.size() != 1)
                return p.fail("a sound description starts with 'effect' or 'music'");
            s.music = k == "music";
            // Music always loops; an effect does so only if it says loop.
            s.loop = s.music;
            haveKind = true;
            continue;
        }
        if (voice) {
            if (k == "end") {
                if (!argCount(p, w, 0, 0)) return false;
                drafts.push_back(std::move(*voice));
                voice.reset();
            } else if (k == "voice" || k == "track") {
                return p.fail("'" + k + "' inside a voice: the voice from line " +
                              std::to_string(voice->v.line) + " has no 'end'");
            } else if (!parseVoiceLine(p, w, s.music, voice.get())) {
                return false;
            }
            continue;
        }
        if (k == "voice" || k == "track") {
            if (!argCount(p, w, 0, 1)) return false;
            voice = std::make_unique<VoiceDraft>();
            voice->v.line = p.line;
            if (w.size() == 2) voice->v.name = w[1];
        } else if (k == "end") {
            return p.fail("'end' without a voice");
        } else if (k == "effect" || k == "music") {
            return p.fail("'" + k + "' again: a description holds one sound");
        } else if (k == "length") {
            if (s.music) return p.fail("music is as long as its bars; give tempo, beats and bars");
            if (!argCount(p, w, 1, 1) || !num(p, w, 1, 0.01, 60, &s.length)) return false;
            haveLength = true;
        } else if (k == "loop") {
            if (!argCount(p, w, 0, 0)) return false;
            s.loop = true;
        } else if (k == "tempo" || k == "beats" || k == "bars") {
            if (!s.music) return p.fail("'" + k + "' belongs in music; an effect has a length");
            if (!argCount(p, w, 1, 1)) return false;
            if (k == "tempo") {
                if (!num(p, w, 1, 20, 300, &s.tempo)) return false;
                haveTempo = true;
            } else if (k == "beats") {
                if (!num(p, w, 1, 1, 16, &s.beats)) return false;
            } else {
                if (!num(p, w, 1, 1, 64, &s.bars)) return false;
                haveBars = true;
            }
        } else if (k == "peak") {
            if (!argCount(p, w, 1, 1) || !num(p, w, 1, 0.001, 0.95, &s.peak)) return false;
        } else if (k == "bitrate") {
            double kbps;
            if (!argCount(p, w, 1, 1) || !num(p, w, 1, 32, 320, &kbps)) return false;
            static const int kRates[] = {32,  40,  48,  56,  64,  80,  96,
                                         112, 128, 160, 192, 224, 256, 320};
            // The comparison is made on the double, so 128.5 is refused too and the conversion to
            // int below is exact.
            if (std::find(std::begin(kRates), std::end(kRates), kbps) == std::end(kRates))
                return p.fail("bitrate " + w[1] +
                              " is not an MP3 bit rate (32, 40, 48, 56, 64, "
                              "80, 96, 112, 128, 160, 192, 224, 256 or 320)");
            s.bitrate = int(kbps);
        } else if (k == "echo") {
            if (!argCount(p, w, 3, 3) || !num(p, w, 1, 0.001, 2, &s.echoDelay) ||
                !num(p, w, 2, 0, 0.95, &s.echoFeedback) || !num(p, w, 3, 0, 1, &s.echoMix))
                return false;
        } else if (k == "reverb") {
            if (!argCount(p, w, 1, 2) || !num(p, w, 1, 0, 1, &s.reverbMix) ||
                (w.size() == 3 && !num(p, w, 2, 0, 1, &s.reverbSize)))
                return false;
        } else {
            return p.fail("unknown setting '" + k + "'");
        }
    }
    if (!haveKind) return p.failAt(1, "empty: a sound description starts with 'effect' or 'music'");
    if (voice) return p.failAt(voice->v.line, "the voice opened here has no 'end'");
    if (s.music) {
        if (!haveTempo || !haveBars) return p.failAt(1, "music needs a tempo and a number of bars");
        // 8 bars of 4 beats at tempo 120 are 32 * 60 / 120 = 16 s. This must be set before
        // finishVoice, which checks starts against it.
        s.length = s.bars * s.beats * 60.0 / s.tempo;
        if (s.length > 120) return p.failAt(1, "music longer than two minutes");
    } else if (!haveLength) {
        return p.failAt(1, "an effect needs a length");
    }
    if (drafts.empty()) return p.failAt(1, "no voices");
    // The position serves as a seed for voices without a name, so moving such a voice changes its
    // noise.
    for (size_t i = 0; i < drafts.size(); ++i) {
        if (!finishVoice(p, s, drafts[i], uint32_t(i))) return false;
        s.voices.push_back(std::move(drafts[i].v));
    }
    // The least bit rate allowed is 32, so 0 can only mean that none was given.
    if (!s.bitrate) s.bitrate = s.music ? 128 : 96;
    *out = std::move(s);
    return true;
}

bool renderSound(const SoundDesc& s, const std::string& file, Pcm* out, std::string* error) {
    Bus bus;
    bus.channels = s.music ? 2 : 1;
    bus.frames = size_t(std::llround(s.length * kSampleRate));
    bus.dry.assign(bus.frames * size_t(bus.channels), 0.0);
    // dry is still all zeros at this point, so this just gives send the same size.
    bus.send = bus.dry;
    for (const auto& v : s.voices) renderVoice(s, v, bus);
    // Both effects read bus.send and add to mix, so the echo is not heard in the reverb or the
    // other way round.
    std::vector<double> mix = bus.dry;
    if (s.echoMix > 0) applyEcho(s, bus, mix);
    if (s.reverbMix > 0) applyReverb(s, bus, mix);
    if (!s.loop) {
        // A cut tail would click.
        size_t fade = std::min(bus.frames, size_t(kSampleRate / 200));
        for (size_t f = bus.frames - fade; f < bus.frames; ++f) {
            // x falls from 1 towards 0 over the last two-hundredth of a second. The curve leaves
            // full level gently: halfway, at x = 0.5, the gain is still 0.75. A loop is left alone
            // because its end runs on into its start.
            double x = double(bus.frames - f) / double(fade), g = 1 - (1 - x) * (1 - x);
            for (int c = 0; c < bus.channels; ++c) mix[f * size_t(bus.channels) + size_t(c)] *= g;
        }
    }
    double peak = 0;
    for (double v : mix) peak = std::max(peak, std::fabs(v));
    // Silence cannot be scaled up to a peak; the division below would blow up rounding noise or
    // divide by zero.
    if (peak < 1e-6) {
        *error = file + ": the sound is silent";
        return false;
    }
    // Taken after effects and fade, so the loudest sample of the result lands on s.peak. Voice
    // gains therefore set only the balance between voices: doubling all of them changes nothing
    // that is heard.
    double scale = s.peak / peak;
    out->channels = bus.channels;
    out->loop = s.loop;
    out->samples.resize(mix.size());
    for (size_t i = 0; i < mix.size(); ++i) out->samples[i] = float(mix[i] * scale);
    return true;
}

// Full scale is 32767 both ways, so 0.5 becomes 16384 after rounding. The clamp keeps a sample
// beyond full scale from wrapping round to the opposite sign.
std::vector<int16_t> toInt16(const Pcm& pcm) {
    std::vector<int16_t> out(pcm.samples.size());
    for (size_t i = 0; i < out.size(); ++i)
        out[i] =
            int16_t(std::clamp<long>(std::lround(double(pcm.samples[i]) * 32767), -32768, 32767));
    return out;
}

std::string encodeWav(const Pcm& pcm) {
    std::vector<int16_t> pcm16 = toInt16(pcm);
    uint32_t dataBytes = uint32_t(pcm16.size() * 2);
    uint32_t ch = uint32_t(pcm.channels);
    std::string s = "RIFF";
    // The size counts what follows this field: the 44-byte header less its first 8 bytes, plus the
    // data. 100 mono frames give 200 bytes of data and 236 here.
    putLe(s, 36 + dataBytes, 4);
    s += "WAVEfmt ";
    putLe(s, 16, 4);
    putLe(s, 1, 2);  // PCM
    putLe(s, ch, 2);
    putLe(s, kSampleRate, 4);
    // Bytes per second, then bytes per frame, then bits per sample; all three follow from 16-bit
    // samples.
    putLe(s, kSampleRate * ch * 2, 4);
    putLe(s, ch * 2, 2);
    putLe(s, 16, 2);
    s += "data";
    putLe(s, dataBytes, 4);
    for (int16_t v : pcm16) putLe(s, uint16_t(v), 2);
    return s;
}

bool encodeMp3(const Pcm& pcm, int kbps, std::string* out, std::string* error) {
    const int ch = pcm.channels;
    const size_t frames = pcm.frames();
    if (frames == 0 || (ch != 1 && ch != 2)) {
        *error = "nothing to encode";
        return false;
    }
    std::vector<int16_t> pcm16 = toInt16(pcm);
    // A loop is primed with its own end and followed by its own start; the tag then
    // tells the decoder to drop them again along with the encoder's delay.
    int pre = pcm.loop ? 2048 : 0, post = pcm.loop ? 1152 : 0;
    std::vector<int16_t> input;
    input.reserve((frames + size_t(pre + post)) * size_t(ch));
    for (long i = -pre; i < long(frames) + post; ++i) {
        // The remainder of a negative number is negative in C++, so the length is added and the
        // remainder taken again. With 1000 frames, i = -2048 gives -48 and then 952. A loop
        // shorter than the lead-in is simply repeated as often as needed.
        long f = ((i % long(frames)) + long(frames)) % long(frames);
        for (int c = 0; c < ch; ++c) input.push_back(pcm16[size_t(f) * size_t(ch) + size_t(c)]);
    }
    std::unique_ptr<lame_global_flags, LameDeleter> g(lame_init());
    if (!g) {
        *error = "cannot start the MP3 encoder";
        return false;
    }
    // All settings have to be made before lame_init_params, which fixes them.
    lame_set_errorf(g.get(), quiet);
    lame_set_debugf(g.get(), quiet);
    lame_set_msgf(g.get(), quiet);
    lame_set_num_channels(g.get(), ch);
    lame_set_in_samplerate(g.get(), kSampleRate);
    // Left to itself LAME may pick a lower rate at low bit rates, which would change the frame
    // layout that patchGapless counts on.
    lame_set_out_samplerate(g.get(), kSampleRate);
    lame_set_mode(g.get(), ch == 1 ? MONO : JOINT_STEREO);
    lame_set_VBR(g.get(), vbr_off);
    lame_set_brate(g.get(), kbps);
    lame_set_quality(g.get(), 2);
    lame_set_bWriteVbrTag(g.get(), 1);  // the Info frame: length and gapless trimming
    // An ID3 tag would stand in front of the Info frame, which is expected at the very start when
    // it is replaced below.
    lame_set_write_id3tag_automatic(g.get(), 0);
    if (lame_init_params(g.get()) < 0) {
        *error = "the MP3 encoder refused " + std::to_string(kbps) + " kbps";
        return false;
    }
    std::string mp3;
    std::vector<unsigned char> buf;
    const size_t chunk = 8192;
    size_t total = input.size() / size_t(ch);
    // at counts frames, not samples, so the stereo call doubles it to index the interleaved input.
    for (size_t at = 0; at < total; at += chunk) {
        int n = int(std::min(chunk, total - at));
        // The worst case LAME gives for n samples: 1.25 * n + 7200 bytes.
        buf.resize(size_t(n) * 5 / 4 + 7200);
        int got = ch == 2 ? lame_encode_buffer_interleaved(g.get(), &input[at * 2], n, buf.data(),
                                                           int(buf.size()))
                          : lame_encode_buffer(g.get(), &input[at], &input[at], n, buf.data(),
                                               int(buf.size()));
        if (got < 0) {
            *error = "the MP3 encoder failed (" + std::to_string(got) + ")";
            return false;
        }
        mp3.append(reinterpret_cast<char*>(buf.data()), size_t(got));
    }
    buf.resize(7200);
    // The encoder holds back samples until a frame is full; without the flush the end of the sound
    // would be missing.
    int got = lame_encode_flush(g.get(), buf.data(), int(buf.size()));
    if (got < 0) {
        *error = "the MP3 encoder failed to flush";
        return false;
    }
    mp3.append(reinterpret_cast<char*>(buf.data()), size_t(got));
    // The stream opens with room for the Info frame; fill it in now that the length is known.
    std::vector<unsigned char> tag(2880);
    size_t tagBytes = lame_get_lametag_frame(g.get(), tag.data(), tag.size());
    if (tagBytes == 0 || tagBytes > mp3.size()) {
        *error = "the MP3 encoder gave no Info frame";
        return false;
    }
    std::string frame(reinterpret_cast<char*>(tag.data()), tagBytes);
    // A sound that does not loop had nothing added, so the encoder's own delay and padding are
    // already right.
    if ((pre || post) && !patchGapless(frame, ch, pre, post, error)) return false;
    // Same length out and in, so the audio frames behind it do not move.
    mp3.replace(0, tagBytes, frame);
    *out = std::move(mp3);
    return true;
}

bool buildSound(std::string_view text, const std::string& file, const std::string& outName,
                std::string* bytes, std::string* error) {
    // The ending alone picks the format, and it is checked first so that a wrong name fails before
    // any work is done.
    bool wav = endsWith(outName, ".wav"), mp3 = endsWith(outName, ".mp3");
    if (!wav && !mp3) {
        *error = outName + ": a sound is written as .wav or .mp3";
        return false;
    }
    SoundDesc desc;
    Pcm pcm;
    if (!parseSound(text, file, &desc, error) || !renderSound(desc, file, &pcm, error))
        return false;
    if (wav) {
        *bytes = encodeWav(pcm);
        return true;
    }
    // The encoder's messages do not know the file, so its name is added here; parseSound and
    // renderSound put it in themselves.
    if (!encodeMp3(pcm, desc.bitrate, bytes, error)) {
        *error = file + ": " + *error;
        return false;
    }
    return true;
}

}  // namespace assetgen
