#include "engine/audio/AudioLength.h"

#include <SDL.h>
#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace engine {
namespace {

void setError(std::string* error, std::string what) {
    if (error) *error = std::move(what);
}

// The bytes as a seekable stream for libmpg123, so that it can read a Xing/Info
// header and count the frames itself.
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

std::optional<double> readWavLength(std::string_view bytes, std::string* error) {
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
        setError(error, "not a RIFF/WAVE file");
        return std::nullopt;
    }
    SDL_AudioSpec spec;
    Uint8* pcm = nullptr;
    Uint32 pcmBytes = 0;
    if (!SDL_LoadWAV_RW(
            SDL_RWFromConstMem(bytes.data(), int(std::min<size_t>(bytes.size(), INT32_MAX))), 1,
            &spec, &pcm, &pcmBytes)) {
        setError(error, SDL_GetError());
        return std::nullopt;
    }
    SDL_FreeWAV(pcm);
    Uint32 frameBytes = Uint32(SDL_AUDIO_BITSIZE(spec.format) / 8) * spec.channels;
    if (spec.freq <= 0 || frameBytes == 0) {
        setError(error, "no sample rate or frame size");
        return std::nullopt;
    }
    Uint32 wholeFrames = pcmBytes / frameBytes;
    return double(wholeFrames) / spec.freq;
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
    if (bytes.substr(0, 4) == "RIFF") return readWavLength(bytes, error);
    return readMp3Length(bytes, error);
}

}  // namespace engine
