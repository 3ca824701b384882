// MP3 and WAV data as the engine reads it for a sound's length (libmpg123 for MP3, the
// header for WAV); a length is finite and not negative.
#include <cmath>
#include <cstdlib>

#include "engine/audio/AudioLength.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string err;
    for (auto len : {engine::readMp3Length(bytes, &err), engine::readWavLength(bytes, &err),
                     engine::readAudioLength(bytes, &err)})
        if (len && (!std::isfinite(*len) || *len < 0)) std::abort();
    return 0;
}
