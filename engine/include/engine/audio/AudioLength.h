// Playing length of WAV and MP3 data, as the mixer plays it, so that the silent backend
// ends a sound when it would have been heard to end. WAV from its header, MP3 through
// libmpg123; neither needs an audio device.
// Depends on: libmpg123 (in the source only).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace engine {

// Seconds of a RIFF/WAVE file: the data chunk over the format's byte rate.
// nullopt (and a reason in *error) when the header is unusable.
std::optional<double> readWavLength(std::string_view bytes, std::string* error = nullptr);

// Seconds of an MPEG audio stream (layers I-III, MPEG-1/2/2.5, free format too): every
// frame libmpg123 finds past tags and junk, less the encoder delay and padding that a
// LAME header names. A truncated last frame is not counted.
std::optional<double> readMp3Length(std::string_view bytes, std::string* error = nullptr);

// WAV when the data starts with a RIFF/WAVE header, MP3 otherwise.
std::optional<double> readAudioLength(std::string_view bytes, std::string* error = nullptr);

}  // namespace engine
