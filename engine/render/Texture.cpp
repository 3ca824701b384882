/*
 * Holds an image's RGBA bytes and makes them on demand from a stored source, in place of bytes
 * given up front. Pixels pass through two lazy steps, filling and then premultiplying, and the
 * getters run whichever steps are still due. makePixels runs the same steps for many textures at
 * once on worker threads. A source that fails leaves a checker pattern as the pixels and a message
 * that is logged later, from the thread that asked.
 */
#include "engine/render/Texture.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "engine/base/Log.h"
#include "engine/io/ImageCodec.h"

namespace engine {

namespace {

uint64_t nextTextureId() {
    static uint64_t next = 1;
    return next++;
}

// What stands where a source could not make the pixels: magenta and black cells.
std::vector<uint8_t> checker(int w, int h) {
    constexpr int kCell = 8;
    std::vector<uint8_t> px;
    px.reserve(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t m = ((x / kCell) + (y / kCell)) % 2 == 0 ? 255 : 0;
            px.insert(px.end(), {m, 0, m, 255});
        }
    return px;
}

}  // namespace

// Returns only when all jobs are done, in no fixed order. The caller works too: 10 jobs on 8 cores
// give 4 workers, so 3 threads are started.
void runOnWorkers(size_t count, const std::function<void(size_t)>& job) {
    if (count == 0) return;
    // Asked once: the library reads /sys/devices/system/cpu/online at every call.
    static const unsigned cores = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    const size_t workers = std::min<size_t>(count, cores);
    std::atomic<size_t> next{0};
    auto work = [&] {
        // fetch_add hands each index to one thread only, so jobs need no lock between them.
        for (size_t i; (i = next.fetch_add(1)) < count;) job(i);
    };
    std::vector<std::thread> pool;
    for (size_t w = 1; w < workers; ++w) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // no more threads to be had: this one does the rest
        }
    }
    work();
    for (auto& t : pool) t.join();
}

Ref<Texture> Texture::createWithPixels(int width, int height, std::vector<uint8_t> rgba,
                                       bool premultiplied) {
    if (width <= 0 || height <= 0 || rgba.size() != size_t(width) * size_t(height) * 4)
        return nullptr;
    Ref<Texture> t(new Texture());
    t->width_ = width;
    t->height_ = height;
    t->pixels_ = std::move(rgba);
    t->premultiplied_ = premultiplied;
    t->id_ = nextTextureId();
    return t;
}

Ref<Texture> Texture::createFromSource(int width, int height, bool premultiplied,
                                       PixelSource source,
                                       std::optional<std::vector<uint8_t>> pixels) {
    if (width <= 0 || height <= 0 || !source ||
        (pixels && pixels->size() != size_t(width) * size_t(height) * 4))
        return nullptr;
    Ref<Texture> t(new Texture());
    t->width_ = width;
    t->height_ = height;
    t->source_ = std::move(source);
    if (pixels) t->pixels_ = std::move(*pixels);
    // True while the bytes still need premultiplying. A source delivers straight alpha, so a
    // texture that isn't premultiplied has nothing left to do.
    t->straightPixels_ = premultiplied;
    t->premultiplied_ = premultiplied;
    t->id_ = nextTextureId();
    return t;
}

void Texture::fillPixels() const {
    if (!pixels_.empty() || !source_) return;
    std::string error;
    std::optional<std::vector<uint8_t>> px = source_(error);
    if (px && px->size() == size_t(width_) * size_t(height_) * 4) {
        pixels_ = std::move(*px);
        straightPixels_ = premultiplied_;
        return;
    }
    // Only recorded here, since this may run on a worker; reportFailure does the logging.
    failure_ = px ? "decoded to another size than its header's" : error;
    if (failure_.empty()) failure_ = "cannot be decoded";
    pixels_ = checker(width_, height_);
    straightPixels_ = false;  // opaque: the same either way
    marker_ = true;
}

// Works in place, so the flag must fall with it: a second pass would darken the colours again.
void Texture::premultiplyPixels() const {
    if (!straightPixels_) return;
    premultiplyAlpha(pixels_.data(), pixels_.size());
    straightPixels_ = false;
}

void Texture::reportFailure() const {
    if (failure_.empty()) return;
    ENGINE_WARN("texture missing: %s (%s)", printable(name_).c_str(), failure_.c_str());
    failure_.clear();
}

const std::vector<uint8_t>& Texture::getPixels() const {
    fillPixels();
    reportFailure();
    premultiplyPixels();
    return pixels_;
}

// The result refers to either pixels_ or scratch, so scratch must outlive its use.
const std::vector<uint8_t>& Texture::getStraightPixels(std::vector<uint8_t>& scratch) const {
    fillPixels();
    reportFailure();
    if (!premultiplied_ || straightPixels_) return pixels_;
    scratch = pixels_;
    unpremultiplyAlpha(scratch.data(), scratch.size());
    return scratch;
}

bool Texture::needsWork(bool straight) const {
    // Emptiness is tested first because straightPixels_ says nothing of dropped pixels; fillPixels
    // sets it anew.
    if (pixels_.empty()) return bool(source_);
    return !straight && straightPixels_;
}

bool Texture::dropPixels() {
    // Without a source the pixels could not be made again, and dropping the checker would run the
    // failed source once more.
    if (!source_ || marker_) return false;
    pixels_ = {};
    return true;
}

void Texture::makePixels(const std::vector<Texture*>& textures, bool straight) {
    std::vector<Texture*> todo;
    // A texture listed twice is taken once, or two workers could write the same pixels_.
    for (Texture* t : textures)
        if (t && t->needsWork(straight) && std::find(todo.begin(), todo.end(), t) == todo.end())
            todo.push_back(t);
    runOnWorkers(todo.size(), [&](size_t i) {
        todo[i]->fillPixels();
        if (!straight) todo[i]->premultiplyPixels();
    });
    for (Texture* t : todo) t->reportFailure();
}

// Clearing both fields makes a repeated call harmless, such as the destructor's after an earlier
// release.
void Texture::releaseBackendHandle() {
    if (backendHandle && backendRelease) backendRelease(backendHandle);
    backendHandle = nullptr;
    backendRelease = nullptr;
}

Texture::~Texture() { releaseBackendHandle(); }

}  // namespace engine
