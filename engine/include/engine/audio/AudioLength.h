// Playing length of WAV and MP3 data, read from headers without decoding.
// The silent backend uses it so that a sound ends when it would have been heard
// to end. No dependencies.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace engine {

// Seconds of a RIFF/WAVE file: the data chunk over the format's byte rate.
// nullopt (and a reason in *error) when the header is unusable.
std::optional<double> readWavLength(std::string_view bytes, std::string* error = nullptr);

// Seconds of an MPEG audio stream (layers I-III, MPEG-1/2/2.5): a Xing, Info or
// VBRI frame count when present, otherwise the sum of the frames found. ID3v2
// tags, leading junk and trailing tags are skipped; a truncated last frame is
// not counted; free-format streams are not supported.
std::optional<double> readMp3Length(std::string_view bytes, std::string* error = nullptr);

// WAV when the data starts with a RIFF/WAVE header, MP3 otherwise.
std::optional<double> readAudioLength(std::string_view bytes, std::string* error = nullptr);

}  // namespace engine
