#include "engine/audio/AudioLength.h"

#include <cstdint>
#include <cstring>

namespace engine {
namespace {

void setError(std::string* error, const char* what) {
    if (error) *error = what;
}

uint32_t le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t be32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

bool startsWith(std::string_view bytes, size_t pos, const char* tag) {
    size_t len = std::strlen(tag);
    return pos + len <= bytes.size() && bytes.compare(pos, len, tag) == 0;
}

// ---- MPEG audio frame headers ----

struct FrameHeader {
    int version = 0;  // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
    int layer = 0;    // 1..3
    int sampleRate = 0;
    int frameBytes = 0;
    int samples = 0;  // per frame
    bool crc = false;
    bool mono = false;
};

bool parseFrameHeader(const unsigned char* p, FrameHeader& h) {
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
    int versionBits = (p[1] >> 3) & 3;  // 00 2.5, 01 reserved, 10 MPEG-2, 11 MPEG-1
    int layerBits = (p[1] >> 1) & 3;    // 01 III, 10 II, 11 I, 00 reserved
    int bitrateIndex = p[2] >> 4;
    int rateIndex = (p[2] >> 2) & 3;
    if (versionBits == 1 || layerBits == 0) return false;
    // 0 is free format (length unknowable from the header), 15 is invalid.
    if (bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return false;
    if ((p[3] & 3) == 2) return false;  // reserved emphasis: a false sync

    static const int kBitrates[2][3][15] = {
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    static const int kRates[3] = {44100, 48000, 32000};

    h.version = versionBits == 3 ? 0 : versionBits == 2 ? 1 : 2;
    h.layer = 4 - layerBits;
    h.sampleRate = kRates[rateIndex] >> h.version;  // halved for MPEG-2, quartered for 2.5
    int bitrate = kBitrates[h.version == 0 ? 0 : 1][h.layer - 1][bitrateIndex] * 1000;
    int padding = (p[2] >> 1) & 1;
    h.crc = (p[1] & 1) == 0;
    h.mono = (p[3] >> 6) == 3;
    if (h.layer == 1) {
        h.samples = 384;
        h.frameBytes = (12 * bitrate / h.sampleRate + padding) * 4;
    } else if (h.layer == 2 || h.version == 0) {
        h.samples = 1152;
        h.frameBytes = 144 * bitrate / h.sampleRate + padding;
    } else {
        h.samples = 576;
        h.frameBytes = 72 * bitrate / h.sampleRate + padding;
    }
    return h.frameBytes > 4;
}

// Frames of one stream share version, layer and sample rate.
bool sameStream(const FrameHeader& a, const FrameHeader& b) {
    return a.version == b.version && a.layer == b.layer && a.sampleRate == b.sampleRate;
}

// Frame count of a Xing/Info or VBRI header inside the frame at p (0 when the tag
// carries none). Sets isTag when the frame is such a header and holds no audio.
uint32_t vbrFrameCount(std::string_view bytes, size_t pos, const FrameHeader& h, bool& isTag) {
    isTag = false;
    if (h.layer != 3) return 0;
    int sideInfo = h.version == 0 ? (h.mono ? 17 : 32) : (h.mono ? 9 : 17);
    size_t xing = pos + 4 + (h.crc ? 2 : 0) + size_t(sideInfo);
    size_t end = pos + size_t(h.frameBytes);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    if (xing + 8 <= end && (startsWith(bytes, xing, "Xing") || startsWith(bytes, xing, "Info"))) {
        isTag = true;
        uint32_t flags = be32(p + xing + 4);
        if ((flags & 1) && xing + 12 <= end) return be32(p + xing + 8);
        return 0;
    }
    size_t vbri = pos + 4 + 32;  // always 32 bytes after the header
    if (vbri + 18 <= end && startsWith(bytes, vbri, "VBRI")) {
        isTag = true;
        return be32(p + vbri + 14);
    }
    return 0;
}

// Size of the ID3v2 tag at pos (0 when there is none).
size_t id3v2Size(std::string_view bytes, size_t pos) {
    if (!startsWith(bytes, pos, "ID3") || pos + 10 > bytes.size()) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + pos;
    if ((p[6] | p[7] | p[8] | p[9]) & 0x80) return 0;  // sizes are 7 bits a byte
    size_t size = size_t(p[6]) << 21 | size_t(p[7]) << 14 | size_t(p[8]) << 7 | size_t(p[9]);
    size_t total = 10 + size + ((p[5] & 0x10) ? 10 : 0);  // footer present
    return total;
}

// Tags that may follow the last frame.
bool isTrailingTag(std::string_view bytes, size_t pos) {
    return startsWith(bytes, pos, "TAG") || startsWith(bytes, pos, "APETAGEX") ||
           startsWith(bytes, pos, "LYRICS") || startsWith(bytes, pos, "ID3");
}

}  // namespace

std::optional<double> readWavLength(std::string_view bytes, std::string* error) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const uint64_t n = bytes.size();
    if (n < 12 || !startsWith(bytes, 0, "RIFF") || !startsWith(bytes, 8, "WAVE")) {
        setError(error, "not a RIFF/WAVE file");
        return std::nullopt;
    }
    bool haveFormat = false, haveData = false, haveFact = false;
    uint16_t format = 0, channels = 0, blockAlign = 0, bits = 0;
    uint32_t sampleRate = 0, byteRate = 0, factSamples = 0;
    uint64_t dataBytes = 0;
    uint64_t pos = 12;
    while (pos + 8 <= n) {
        uint64_t size = le32(p + pos + 4);
        uint64_t body = pos + 8;
        uint64_t avail = n - body;
        if (startsWith(bytes, pos, "fmt ")) {
            if (size < 16 || avail < 16) {
                setError(error, "format chunk too short");
                return std::nullopt;
            }
            format = le16(p + body);
            channels = le16(p + body + 2);
            sampleRate = le32(p + body + 4);
            byteRate = le32(p + body + 8);
            blockAlign = le16(p + body + 12);
            bits = le16(p + body + 14);
            haveFormat = true;
        } else if (startsWith(bytes, pos, "fact") && size >= 4 && avail >= 4) {
            factSamples = le32(p + body);
            haveFact = true;
        } else if (startsWith(bytes, pos, "data")) {
            // A writer that never patched the size leaves 0 or ~0: use what is there.
            dataBytes = (size == 0 || size > avail) ? avail : size;
            haveData = true;
            if (haveFormat) break;
        }
        pos = body + size + (size & 1);  // chunks are word aligned
    }
    if (!haveFormat) {
        setError(error, "no format chunk");
        return std::nullopt;
    }
    if (!haveData) {
        setError(error, "no data chunk");
        return std::nullopt;
    }
    if (sampleRate == 0) {
        setError(error, "sample rate is 0");
        return std::nullopt;
    }
    // PCM, float, A-law, mu-law and the extensible wrapper: whole frames of blockAlign.
    bool framed = format == 1 || format == 3 || format == 6 || format == 7 || format == 0xFFFE;
    if (framed) {
        uint32_t frameBytes = blockAlign ? blockAlign : uint32_t(channels) * ((bits + 7u) / 8u);
        if (frameBytes == 0) {
            setError(error, "frame size is 0");
            return std::nullopt;
        }
        return double(dataBytes / frameBytes) / sampleRate;
    }
    if (haveFact) return double(factSamples) / sampleRate;
    if (byteRate == 0) {
        setError(error, "byte rate is 0");
        return std::nullopt;
    }
    return double(dataBytes) / byteRate;
}

std::optional<double> readMp3Length(std::string_view bytes, std::string* error) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t pos = 0;
    while (size_t tag = id3v2Size(bytes, pos)) pos += tag;

    FrameHeader stream;
    bool locked = false;
    bool contiguous = false;  // pos was reached by stepping over a whole frame
    uint64_t frames = 0;
    while (pos + 4 <= n) {
        FrameHeader h;
        if (!parseFrameHeader(p + pos, h) || (locked && !sameStream(h, stream))) {
            ++pos;
            contiguous = false;
            continue;
        }
        size_t next = pos + size_t(h.frameBytes);
        if (next > n) break;  // truncated last frame: decoders drop it
        if (!contiguous) {
            // After junk, a header only counts when the next one agrees with it.
            FrameHeader h2;
            bool confirmed = next == n || isTrailingTag(bytes, next) ||
                             (next + 4 <= n && parseFrameHeader(p + next, h2) &&
                              sameStream(h, h2));
            if (!confirmed) {
                ++pos;
                continue;
            }
        }
        if (!locked) {
            locked = true;
            stream = h;
            bool isTag = false;
            uint32_t count = vbrFrameCount(bytes, pos, h, isTag);
            if (count > 0) return double(count) * h.samples / h.sampleRate;
            if (isTag) {  // a header frame without a count: not audio, keep scanning
                pos = next;
                contiguous = true;
                continue;
            }
        }
        ++frames;
        pos = next;
        contiguous = true;
    }
    if (frames == 0) {
        setError(error, "no MPEG audio frames found");
        return std::nullopt;
    }
    return double(frames) * stream.samples / stream.sampleRate;
}

std::optional<double> readAudioLength(std::string_view bytes, std::string* error) {
    if (startsWith(bytes, 0, "RIFF")) return readWavLength(bytes, error);
    return readMp3Length(bytes, error);
}

}  // namespace engine
