/*
 * Builds the process-wide setting the fuzz targets run in and brings it back to a known state for
 * an input. The headless engine and one temporary folder are made once; setUp then empties the
 * overlay and the writable directory inside it and points the file lookup and the store at them.
 * Both paths are set only by init, so a target calls init or setUp before it puts files or steps
 * the scene.
 */
#include "FuzzSupport.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/AudioHandler.h"
#include "engine/audio/AudioEngine.h"
#include "engine/base/Log.h"
#include "engine/input/Touch.h"
#include "engine/io/FileUtils.h"
#include "engine/scene/SpriteFrameCache.h"
#include "engine/stage/Director.h"
#include "engine/storage/UserDefault.h"
#include "engine/ui/TextReaders.h"
#include "engine/ui/UiReaders.h"

namespace fs = std::filesystem;

namespace fuzz {
namespace {

std::string overlay_, writable_;

void onceOnly() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    char tmpl[] = "/tmp/tenrooms-fuzz-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    overlay_ = std::string(tmpl) + "/assets/";
    writable_ = std::string(tmpl) + "/data/";
    fs::create_directories(overlay_);
    // Log lines are part of what is exercised (printable values), not what is read.
    engine::setLogSink([](engine::LogLevel, const char*, const std::string&) {});
    engine::AudioEngine::useSilentBackend();
    engine::ui::registerUiReaders();
    engine::registerTextReaders();
    // The overlay path ends in a slash, so the first parent_path drops only the slash and the
    // second drops "assets", which leaves the temporary folder that also holds data/.
    std::atexit([] { fs::remove_all(fs::path(overlay_).parent_path().parent_path()); });
}

}  // namespace

void init() {
    static bool done = false;
    if (!done) {
        onceOnly();
        done = true;
    }
}

void setUp() {
    init();
    auto* d = engine::Director::getInstance();
    d->reset();
    d->setDesignResolutionSize(854, 480, engine::ResolutionPolicy::ExactFit);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(overlay_, ec)) fs::remove_all(e.path(), ec);
    // Gone before the reload below, so the store finds no file kept from the last input.
    fs::remove_all(writable_, ec);
    auto* files = engine::FileUtils::getInstance();
    files->resetForTesting();
    files->setDefaultRoot(overlay_);
    files->addSearchPath(TENROOMS_RES_DIR);
    files->setWritablePath(writable_);
    engine::UserDefault::getInstance()->setFilePathForTesting(writable_ + "UserDefault.xml");
    engine::UserDefault::getInstance()->reload();
    AudioHandler::resetForTesting();
}

const std::string& overlay() { return overlay_; }
const std::string& writable() { return writable_; }

void put(const std::string& name, std::string_view bytes) {
    fs::path p = fs::path(overlay_) / name;
    // A name may climb out of the overlay: "../data/x.xml" lands in the writable directory, which
    // setUp has removed and this makes again.
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

void frames(int n) {
    for (int i = 0; i < n; ++i) engine::Director::getInstance()->step(1.0f / 60);
}

void tapAt(float x, float y) {
    auto* d = engine::Director::getInstance()->getEventDispatcher();
    d->touchBegan(0, engine::Vec2(x, y));
    d->touchEnded(0, engine::Vec2(x, y));
}

// The last part keeps any further NULs: "a\0b\0c" with maxParts 2 gives "a" and "b\0c". Empty
// input still gives one empty part, so parts[0] exists. The parts point into the caller's bytes.
std::vector<std::string_view> split(std::string_view bytes, size_t maxParts) {
    std::vector<std::string_view> parts;
    while (parts.size() + 1 < maxParts) {
        size_t nul = bytes.find('\0');
        if (nul == std::string_view::npos) break;
        parts.push_back(bytes.substr(0, nul));
        bytes.remove_prefix(nul + 1);
    }
    parts.push_back(bytes);
    return parts;
}

}  // namespace fuzz
