// Small helpers the game and engine tests share: files in temporary roots and
// an audio backend that records what was started.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engine/audio/AudioBackend.h"

namespace testsupport {

// Writes a file, making its folders.
inline void put(const std::filesystem::path& p, const std::string& s) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << s;
}

// The whole file, "" when missing.
inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Plays nothing; tells `onPlay` about every sound started. The engine keeps the ids' state.
class RecordingAudio : public engine::AudioBackend {
public:
    using OnPlay = std::function<void(const std::string& name, bool loop, float volume)>;
    explicit RecordingAudio(OnPlay onPlay) : onPlay_(std::move(onPlay)) {}
    const char* name() const override { return "recording"; }
    bool play(int, const engine::AudioSource& s, bool loop, float volume, std::string&) override {
        onPlay_(s.name, loop, volume);
        return true;
    }
    void stop(int) override {}
    void pause(int) override {}
    void resume(int) override {}
    void setVolume(int, float) override {}
    void update(float, std::vector<int>&) override {}

private:
    OnPlay onPlay_;
};

}  // namespace testsupport
