// Small helpers the game and engine tests share: files in temporary roots, an audio
// backend that records what was started, the fresh start of a screen test, and a room
// that records what the layers over it ask of it.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/AudioHandler.h"
#include "core/RoomHost.h"
#include "engine/audio/AudioBackend.h"
#include "engine/audio/AudioEngine.h"
#include "engine/base/Log.h"
#include "engine/scene/Sprite.h"
#include "engine/stage/Director.h"
#include "engine/ui/TextReaders.h"
#include "engine/ui/UiReaders.h"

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

// Captures log lines for the length of a scope (from any thread: the JVM tests log from
// the host's threads too).
class LogCapture {
public:
    LogCapture() {
        previous_ = engine::setLogSink([this](engine::LogLevel, const char*, const std::string& m) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(m);
        });
    }
    ~LogCapture() { engine::setLogSink(std::move(previous_)); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
    }
    // Lines containing `part`.
    int count(const std::string& part) const {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        for (const auto& l : lines_) n += l.find(part) != std::string::npos;
        return n;
    }
    bool contains(const std::string& part) const { return count(part) > 0; }
    // Every line, one a line (for failure messages).
    std::string all() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string out;
        for (const auto& l : lines_) out += l + "\n";
        return out;
    }
    // The lines starting with `prefix`, in order; everything captured so far is then dropped.
    std::vector<std::string> take(const std::string& prefix) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> out;
        for (const auto& l : lines_)
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        lines_.clear();
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    engine::LogSink previous_;
};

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

// The start of a test of the game's screens: the Director reset (no scene) at the game's
// design size, 854 x 480 stretched; the scene readers registered; every sound started told
// to `onPlay`; and the game's audio handler as at launch.
inline void resetSingletons(RecordingAudio::OnPlay onPlay) {
    auto* d = engine::Director::getInstance();
    d->reset();
    d->setDesignResolutionSize(854, 480, engine::ResolutionPolicy::ExactFit);
    engine::ui::registerUiReaders();
    engine::registerTextReaders();
    engine::AudioEngine::setBackend(std::make_unique<RecordingAudio>(std::move(onPlay)));
    AudioHandler::resetForTesting();
}

// A room for a layer made on its own: it records each call, one line a call
// ("runRule <node name> <event>", "showWindow <name> <0|1>", "closeCodeLock",
// "removeItem <name>", "showInterstitial <0|1>"), and runs no script.
class RecordingRoom : public RoomHost {
public:
    bool runRule(engine::Node* node, EventType event) override {
        calls.push_back("runRule " + nameOf(node) + " " + std::to_string(int(event)));
        return true;
    }
    void showWindow(const std::string& name, bool show) override {
        calls.push_back("showWindow " + name + " " + std::to_string(int(show)));
    }
    void closeCodeLock() override { calls.push_back("closeCodeLock"); }
    void removeItem(engine::Sprite* item) override {
        calls.push_back("removeItem " + nameOf(item));
    }
    void showInterstitial(bool force) override {
        calls.push_back("showInterstitial " + std::to_string(int(force)));
    }

    std::vector<std::string> calls;

private:
    static std::string nameOf(const engine::Node* n) { return n ? n->getName() : "<null>"; }
};

// Runs `body` in a forked child without root's right to ignore file permissions (as
// "nobody" when the tests run as root), so a folder or file with its permissions taken
// away really fails with EACCES. Returns the child's exit code (body's result), or -1
// when it did not exit normally. Paths the child uses must be open to "nobody".
inline int runWithoutRoot(const std::function<int()>& body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace testsupport
