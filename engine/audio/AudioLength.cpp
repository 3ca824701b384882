#include "engine/audio/AudioLength.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace engine {
namespace {

void setError(std::string* error, std::string what) {
    if (error) *error = std::move(what);
}

uint32_t le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }
bool startsWith(std::string_view bytes, size_t pos, const char* tag) {
    size_t len = std::strlen(tag);
    return pos + len <= bytes.size() && bytes.compare(pos, len, tag) == 0;
}

// The bytes as a seekable stream for libmpg123, so that it can scan every frame and
// read the LAME header.
struct Stream {
    std::string_view bytes;
    size_t pos = 0;
};

mpg123_ssize_t readStream(void* handle, void* out, size_t n) {
    auto* s = static_cast<Stream*>(handle);
    size_t take = std::min(n, s->bytes.size() - s->pos);
    std::memcpy(out, s->bytes.data() + s->pos, take);
    s->pos += take;
    return mpg123_ssize_t(take);
}

off_t seekStream(void* handle, off_t offset, int whence) {
    auto* s = static_cast<Stream*>(handle);
    off_t base = whence == SEEK_SET   ? 0
                 : whence == SEEK_CUR ? off_t(s->pos)
                                      : off_t(s->bytes.size());
    if (offset < -base || offset > off_t(s->bytes.size()) - base) return -1;
    s->pos = size_t(base + offset);
    return off_t(s->pos);
}

// libmpg123's reason, when it says more than that the data ran out (our reader only
// ever fails at the end of the bytes).
std::string reason(const char* what, mpg123_handle* h) {
    int code = mpg123_errcode(h);
    if (code == MPG123_ERR_READER || code == MPG123_OK) return what;
    return std::string(what) + " (" + mpg123_plain_strerror(code) + ")";
}

struct CloseMpg123 {
    void operator()(mpg123_handle* h) const {
        mpg123_close(h);
        mpg123_delete(h);
    }
};

}  // namespace

// WAV stays our own header read: SDL_LoadWAV_RW allocates the size a data chunk
// declares before reading it (a 261-byte file claiming 4 GB asked for 4 GB under the
// fuzz target), and the mixer's Mix_MusicDuration needs an opened audio device.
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
        uint64_t wholeFrames = dataBytes / frameBytes;
        return double(wholeFrames) / sampleRate;
    }
    if (haveFact) return double(factSamples) / sampleRate;
    if (byteRate == 0) {
        setError(error, "byte rate is 0");
        return std::nullopt;
    }
    return double(dataBytes) / byteRate;
}

std::optional<double> readMp3Length(std::string_view bytes, std::string* error) {
    int err = MPG123_OK;
    std::unique_ptr<mpg123_handle, CloseMpg123> h(mpg123_new(nullptr, &err));
    if (!h) {
        setError(error, mpg123_plain_strerror(err));
        return std::nullopt;
    }
    // Gapless: the encoder's delay and padding are not part of the sound, exactly as the
    // mixer plays it.
    mpg123_param(h.get(), MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0);
    Stream stream{bytes};
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_replace_reader_handle(h.get(), readStream, seekStream, nullptr) != MPG123_OK ||
        mpg123_open_handle(h.get(), &stream) != MPG123_OK ||
        mpg123_getformat(h.get(), &rate, &channels, &encoding) != MPG123_OK || rate <= 0) {
        setError(error, reason("no MPEG audio frames found", h.get()));
        return std::nullopt;
    }
    // A full scan, not the estimate from a Xing count or the file size: the frames
    // that decode are what plays.
    off_t samples = mpg123_scan(h.get()) == MPG123_OK ? mpg123_length(h.get()) : -1;
    if (samples < 0) {
        setError(error, reason("cannot count the frames", h.get()));
        return std::nullopt;
    }
    return double(samples) / double(rate);
}

std::optional<double> readAudioLength(std::string_view bytes, std::string* error) {
    if (startsWith(bytes, 0, "RIFF")) return readWavLength(bytes, error);
    return readMp3Length(bytes, error);
}

}  // namespace engine
