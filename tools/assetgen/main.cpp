// assetgen: turns the readable sources under assets-src/ into the files the
// game loads from res/. Driven by assets-src/manifest.txt; deterministic, so
// running it twice gives the same bytes and `--check` can prove res/ is current.
//
//   assetgen [--cache FILE] SRC OUT            write every output that differs
//   assetgen --check [--cache FILE] SRC OUT    regenerate in memory and compare; exit 1 on a
//                                              difference
//
// With --cache, an item (a manifest line, or an atlas with its frames) whose sources
// and outputs hash as they did when this same generator last made it is not
// regenerated: see Cache.h. Without it, or when the record does not match, every
// item is made again and compared byte for byte.
//
// Manifest lines (paths: outputs relative to OUT, sources relative to SRC
// unless absolute; '#' comments):
//   copy OUT SRC                          copy a file as it is (the font)
//   image OUT.png SRC.svg [W H]           rasterize an SVG (at its own size unless W H)
//   atlas OUT [encrypted] [premultiplied] start an atlas: OUT.plist + OUT.png or OUT.pvr.ccz
//     frame NAME SRC.svg [W H]            one frame of it
//   end
//   charmap OUT.png FONT SIZE CELLW CELLH #RRGGBB CHARS
//                                         a character-map strip rendered with a TTF font
//   include FILE                          another manifest (relative to SRC), read in place
//   strings FILE                          the string table for @key texts below (lines
//                                         "key = text"; '#' comments); a table per language
//   textframe NAME FONT SIZE #RRGGBB[/#OUTLINE] TEXT
//                                         inside an atlas: a frame with TEXT (or @key from the
//                                         string table) rendered with FONT, an outline optional
//   textimage OUT.png FONT SIZE #RRGGBB[/#OUTLINE] TEXT   the same as a lone image
//   skeleton OUT SRC.json                 skeleton data OUT_ske.dbbin, its atlas OUT_tex.json
//                                         and OUT_tex.png from a readable description:
//     {"images": [{"name": "arm.png", "svg": "x/arm.svg", "pivotX": 0.5, "pivotY": 0.5}],
//      "armatures": [{"name": "A", "fps": 24,
//        "bones": [{"name": "root", "parent": "", "x": 0, "y": 0, "rotation": 0,
//                   "scaleX": 1, "scaleY": 1}],
//        "slots": [{"name": "s", "bone": "root", "image": "arm.png", "x": 0, ...}],
//        "animations": [{"name": "idle", "frames": 24, "playTimes": 0,
//          "bones": [{"bone": "root", "keys": [{"frame": 0, "x": 0, ...}]}],
//          "slots": [{"slot": "s", "keys": [{"frame": 0, "image": "arm.png", "opacity": 1}]}]}]}]}
//     Bone key values not given take the bone's setup values.
//   sound OUT.mp3|OUT.wav SRC.snd         a synthesized sound (the format: Sound.h)
#include <SDL.h>
#include <SDL_ttf.h>
#include <librsvg/rsvg.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "Cache.h"
#include "Sound.h"
#include "engine/base/Json.h"
#include "engine/base/Log.h"
#include "engine/io/AtlasContainer.h"
#include "engine/io/AtlasKey.h"
#include "engine/io/ImageCodec.h"
#include "engine/scene/SpriteFrameCache.h"
#include "engine/skeleton/Skeleton.h"

namespace fs = std::filesystem;
using engine::Image;

namespace {

// Runs jobs on up to `threads` threads; with none to be had, a job runs when added.
class Pool {
public:
    explicit Pool(unsigned threads) {
        for (unsigned i = 0; i < threads; ++i) {
            try {
                workers_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break;  // fewer threads
            }
        }
    }
    ~Pool() { finish(); }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    void add(std::function<void()> job) {
        if (workers_.empty()) {
            job();
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(std::move(job));
        }
        ready_.notify_one();
    }
    // Returns once every job added has run.
    void finish() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
        }
        ready_.notify_all();
        for (auto& t : workers_) t.join();
        workers_.clear();
    }

private:
    void work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ready_.wait(lock, [this] { return closing_ || !queue_.empty(); });
                if (queue_.empty()) return;
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    bool closing_ = false;
    std::vector<std::thread> workers_;
};

// One manifest line with its words; a textframe's or textimage's text with @key resolved.
struct Line {
    int no = 0;
    std::vector<std::string> w;
    std::string text;
};

// A unit of work: one manifest line, or an atlas with its frame lines. What it is made
// from and what it makes are recorded while it is built.
struct Item {
    std::string manifest;
    Line line;
    std::vector<Line> frames;  // an atlas's frame and textframe lines
    std::string key;           // names it in the cache: its lines and the source folder

    std::map<std::string, std::string> files;                  // output name -> bytes
    std::vector<std::pair<std::string, std::string>> sources;  // path read, its hash
    bool cacheable = true;
    bool fromCache = false;
    bool failed = false;
};

struct Ctx {
    fs::path src, out;
    std::string manifest;                        // the manifest being read, for messages
    std::map<std::string, std::string> strings;  // the current string table
    std::string stringsFile;
    std::vector<Item> items;
    std::map<std::string, std::string> hashes;  // path -> hash, each file hashed once a run
    int errors = 0;
    // Encoding PNGs (deflate at level 9) and synthesizing sounds are most of a full run:
    // they are jobs done on other threads while the main thread reads and rasterizes.
    // Each job's bytes go to its own item at the end, so they do not depend on the thread.
    struct Job {
        Item* item;
        std::string name;
        int line = 0;
        std::function<bool(std::string* bytes, std::string* err)> make;
        std::string bytes, err;
        bool ok = false;
    };
    std::deque<Job> jobs;  // a deque: adding a job leaves the others where they are
    Pool* encoders = nullptr;
    Pool* synth = nullptr;  // one thread: the MP3 encoder's tables are set up unguarded
};

void error(Ctx& c, const std::string& manifest, int line, const std::string& msg) {
    std::fprintf(stderr, "assetgen: %s line %d: %s\n", manifest.c_str(), line, msg.c_str());
    ++c.errors;
}

void addJob(Ctx& c, Pool* pool, Item& it, std::string name, int line,
            std::function<bool(std::string*, std::string*)> make) {
    Ctx::Job& j = c.jobs.emplace_back();
    j.item = &it;
    j.name = std::move(name);
    j.line = line;
    j.make = std::move(make);
    pool->add([&j] { j.ok = j.make(&j.bytes, &j.err); });
}

// Queues `img` to be written as PNG bytes (or the encrypted container) under `name`.
void encodeLater(Ctx& c, Item& it, const std::string& name, Image img, bool encrypt = false) {
    auto shared = std::make_shared<Image>(std::move(img));
    addJob(c, c.encoders, it, name, it.line.no,
           [shared, encrypt, name](std::string* bytes, std::string* err) {
               std::string png = engine::encodePng(*shared);
               *shared = Image();
               if (png.empty()) {
                   *err = "cannot encode " + name + " as PNG";
                   return false;
               }
               if (!encrypt) {
                   *bytes = std::move(png);
                   return true;
               }
               auto box = engine::encodeAtlasImage(png, engine::kDefaultAtlasKey);
               if (!box) *err = "cannot encrypt atlas " + name;
               *bytes = box ? std::move(*box) : std::string();
               return bool(box);
           });
}

// Waits for every job and hands its bytes to its item, or reports why it failed.
void finishJobs(Ctx& c) {
    c.encoders->finish();
    c.synth->finish();
    for (Ctx::Job& j : c.jobs) {
        if (j.ok) {
            j.item->files[j.name] = std::move(j.bytes);
            continue;
        }
        error(c, j.item->manifest, j.line, j.err);
        j.item->failed = true;
    }
    c.jobs.clear();
}

bool readFile(const fs::path& p, std::string* out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    *out = ss.str();
    return true;
}

fs::path srcPath(const Ctx& c, const std::string& s) {
    return !s.empty() && s[0] == '/' ? fs::path(s) : c.src / s;
}

// Reads a source of `it`, recording its hash.
bool readSource(Ctx& c, Item& it, const fs::path& p, std::string* out) {
    if (!readFile(p, out)) return false;
    std::string hash = assetgen::sha256Hex(*out);
    c.hashes[p.string()] = hash;
    it.sources.emplace_back(p.string(), std::move(hash));
    return true;
}

// The file's hash, read once a run; nullopt when it cannot be read.
std::optional<std::string> hashOf(Ctx& c, const std::string& path) {
    auto found = c.hashes.find(path);
    if (found != c.hashes.end()) return found->second;
    std::string bytes;
    if (!readFile(path, &bytes)) return std::nullopt;
    return c.hashes[path] = assetgen::sha256Hex(bytes);
}

// Records a source that a library reads by itself (a font).
bool noteSource(Ctx& c, Item& it, const fs::path& p) {
    auto hash = hashOf(c, p.string());
    if (!hash) return false;
    it.sources.emplace_back(p.string(), *hash);
    return true;
}

// Whether the SVG's picture depends on files other than itself: a text element
// (<text>, or <svg:text> with a prefix) is set in a system font, and an href to
// anything but a fragment or a data: URL names another file.
bool readsOtherFiles(const std::string& svg) {
    for (size_t at = svg.find("text"); at != std::string::npos; at = svg.find("text", at + 1)) {
        size_t end = at + 4;
        if (end >= svg.size() ||
            !(std::isspace(uint8_t(svg[end])) || svg[end] == '>' || svg[end] == '/'))
            continue;
        size_t b = at;
        if (b > 0 && svg[b - 1] == ':')
            for (--b; b > 0 && (std::isalnum(uint8_t(svg[b - 1])) || svg[b - 1] == '_' ||
                                svg[b - 1] == '-' || svg[b - 1] == '.');
                 --b) {
            }
        if (b > 0 && svg[b - 1] == '<') return true;
    }
    for (size_t at = svg.find("href"); at != std::string::npos; at = svg.find("href", at + 1)) {
        size_t v = svg.find_first_not_of(" \t\r\n=", at + 4);
        if (v == std::string::npos || (svg[v] != '"' && svg[v] != '\'')) continue;
        size_t u = svg.find_first_not_of(" \t\r\n", v + 1);
        if (u != std::string::npos && svg[u] != '#' && svg.compare(u, 5, "data:") != 0) return true;
    }
    return false;
}

// Rasterizes an SVG into straight-alpha RGBA.
bool rasterize(Ctx& c, Item& it, const fs::path& svg, int w, int h, Image* img, std::string* err) {
    std::string data;
    if (!readSource(c, it, svg, &data)) {
        *err = "cannot read " + svg.string();
        return false;
    }
    // What else the picture reads is not recorded, so such an item is always regenerated.
    if (readsOtherFiles(data)) it.cacheable = false;
    GError* gerr = nullptr;
    RsvgHandle* handle =
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(data.data()), data.size(), &gerr);
    if (!handle) {
        *err = svg.string() + ": " + (gerr ? gerr->message : "not an SVG");
        if (gerr) g_error_free(gerr);
        return false;
    }
    gdouble iw = 0, ih = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &iw, &ih) || iw <= 0 || ih <= 0) {
        iw = w > 0 ? w : 64;
        ih = h > 0 ? h : 64;
    }
    if (w <= 0 || h <= 0) {
        w = int(std::lround(iw));
        h = int(std::lround(ih));
    }
    cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surf);
    RsvgRectangle vp{0, 0, double(w), double(h)};
    bool ok = rsvg_handle_render_document(handle, cr, &vp, &gerr);
    cairo_destroy(cr);
    cairo_surface_flush(surf);
    if (!ok) {
        *err = svg.string() + ": " + (gerr ? gerr->message : "render failed");
        if (gerr) g_error_free(gerr);
        cairo_surface_destroy(surf);
        g_object_unref(handle);
        return false;
    }
    img->width = w;
    img->height = h;
    img->rgba.assign(size_t(w) * size_t(h) * 4, 0);
    const unsigned char* px = cairo_image_surface_get_data(surf);
    int stride = cairo_image_surface_get_stride(surf);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t v;
            // Premultiplied ARGB, native order.
            std::memcpy(&v, px + ptrdiff_t(y) * stride + ptrdiff_t(x) * 4, 4);
            uint8_t a = uint8_t(v >> 24), r = uint8_t(v >> 16), g = uint8_t(v >> 8), b = uint8_t(v);
            uint8_t* o = &img->rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
            if (a) {
                o[0] = uint8_t(std::min(255, (r * 255 + a / 2) / a));
                o[1] = uint8_t(std::min(255, (g * 255 + a / 2) / a));
                o[2] = uint8_t(std::min(255, (b * 255 + a / 2) / a));
            }
            o[3] = a;
        }
    cairo_surface_destroy(surf);
    g_object_unref(handle);
    return true;
}

struct Frame {
    std::string name;
    Image img;
};

// Shelf packing, tallest first (ties by name) so the layout never depends on input order.
Image pack(std::vector<Frame>& frames, std::vector<engine::AtlasFrame>* rects) {
    const int pad = 2;
    std::vector<size_t> order(frames.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (frames[a].img.height != frames[b].img.height)
            return frames[a].img.height > frames[b].img.height;
        return frames[a].name < frames[b].name;
    });
    int width = 256;
    long area = 0;
    for (auto& f : frames) {
        area += long(f.img.width + pad) * (f.img.height + pad);
        width = std::max(width, f.img.width + 2 * pad);
    }
    while (long(width) * width < area * 2 && width < 4096) width *= 2;
    std::vector<engine::AtlasFrame> placed(frames.size());
    int x = pad, y = pad, shelf = 0;
    for (size_t i : order) {
        const Image& im = frames[i].img;
        if (x + im.width + pad > width) {
            x = pad;
            y += shelf + pad;
            shelf = 0;
        }
        placed[i] = {frames[i].name, x, y, im.width, im.height};
        x += im.width + pad;
        shelf = std::max(shelf, im.height);
    }
    int height = y + shelf + pad;
    Image atlas;
    atlas.width = width;
    atlas.height = height;
    atlas.rgba.assign(size_t(width) * size_t(height) * 4, 0);
    for (size_t i = 0; i < frames.size(); ++i) {
        const Image& im = frames[i].img;
        for (int r = 0; r < im.height; ++r)
            std::memcpy(
                &atlas.rgba[(size_t(placed[i].y + r) * size_t(width) + size_t(placed[i].x)) * 4],
                &im.rgba[size_t(r) * size_t(im.width) * 4], size_t(im.width) * 4);
    }
    // Frames in the plist follow the manifest order.
    *rects = placed;
    return atlas;
}

bool renderCharmap(const fs::path& font, int size, int cw, int ch, SDL_Color col,
                   const std::string& chars, Image* img, std::string* err) {
    TTF_Font* f = TTF_OpenFont(font.c_str(), size);
    if (!f) {
        *err = "cannot open font " + font.string() + ": " + TTF_GetError();
        return false;
    }
    img->width = cw * int(chars.size());
    img->height = ch;
    img->rgba.assign(size_t(img->width) * size_t(ch) * 4, 0);
    for (size_t i = 0; i < chars.size(); ++i) {
        SDL_Surface* g = TTF_RenderGlyph32_Blended(f, uint32_t(uint8_t(chars[i])), col);
        if (!g) continue;
        SDL_Surface* s = SDL_ConvertSurfaceFormat(g, SDL_PIXELFORMAT_ABGR8888, 0);
        SDL_FreeSurface(g);
        if (!s) continue;
        int ox = int(i) * cw + (cw - s->w) / 2, oy = (ch - s->h) / 2;
        for (int y = 0; y < s->h; ++y)
            for (int x = 0; x < s->w; ++x) {
                int tx = ox + x, ty = oy + y;
                if (tx < int(i) * cw || tx >= int(i + 1) * cw || ty < 0 || ty >= ch) continue;
                std::memcpy(
                    &img->rgba[(size_t(ty) * size_t(img->width) + size_t(tx)) * 4],
                    static_cast<uint8_t*>(s->pixels) + ptrdiff_t(y) * s->pitch + ptrdiff_t(x) * 4,
                    4);
            }
        SDL_FreeSurface(s);
    }
    TTF_CloseFont(f);
    return true;
}

engine::SkTransform readTransform(const engine::Json& v, const engine::SkTransform& base) {
    engine::SkTransform t = base;
    t.x = float(engine::jsonNumber(v, "x", base.x));
    t.y = float(engine::jsonNumber(v, "y", base.y));
    t.rotation = float(engine::jsonNumber(v, "rotation", base.rotation));
    t.scaleX = float(engine::jsonNumber(v, "scaleX", base.scaleX));
    t.scaleY = float(engine::jsonNumber(v, "scaleY", base.scaleY));
    return t;
}

// Builds skeleton data and its atlas; false with *err on a bad description.
bool buildSkeleton(Ctx& c, Item& item, const std::string& out, const std::string& srcName,
                   std::string* err) {
    std::string text;
    if (!readSource(c, item, srcPath(c, srcName), &text)) {
        *err = "cannot read " + srcName;
        return false;
    }
    std::string jerr;
    std::optional<engine::Json> doc = engine::parseJson(text, &jerr);
    if (!doc || !doc->is_object()) {
        *err = srcName + ": " + (doc ? "not a JSON object" : jerr);
        return false;
    }
    const engine::Json& root = *doc;
    std::vector<Frame> frames;
    std::map<std::string, std::pair<float, float>> pivots;
    for (auto& im : engine::jsonArray(root, "images")) {
        Frame f;
        f.name = engine::jsonString(im, "name");
        int w = int(engine::jsonNumber(im, "width", 0)),
            h = int(engine::jsonNumber(im, "height", 0));
        if (f.name.empty() ||
            !rasterize(c, item, srcPath(c, engine::jsonString(im, "svg")), w, h, &f.img, err))
            return false;
        pivots[f.name] = {float(engine::jsonNumber(im, "pivotX", 0.5)),
                          float(engine::jsonNumber(im, "pivotY", 0.5))};
        frames.push_back(std::move(f));
    }
    engine::SkeletonData data;
    for (auto& a : engine::jsonArray(root, "armatures")) {
        engine::SkArmature arm;
        arm.name = engine::jsonString(a, "name");
        arm.fps = float(engine::jsonNumber(a, "fps", 24));
        std::map<std::string, uint32_t> boneIndex, slotIndex;
        for (auto& b : engine::jsonArray(a, "bones")) {
            engine::SkBone bone;
            bone.name = engine::jsonString(b, "name");
            std::string parent = engine::jsonString(b, "parent");
            bone.parent =
                parent.empty() ? -1 : (boneIndex.count(parent) ? int(boneIndex[parent]) : -2);
            if (bone.parent == -2) {
                *err = (srcName + ": bone '")
                           .append(bone.name)
                           .append("' names parent '")
                           .append(parent)
                           .append("' before it is defined");
                return false;
            }
            bone.setup = readTransform(b, engine::SkTransform{});
            boneIndex[bone.name] = uint32_t(arm.bones.size());
            arm.bones.push_back(bone);
        }
        for (auto& sl : engine::jsonArray(a, "slots")) {
            engine::SkSlot slot;
            slot.name = engine::jsonString(sl, "name");
            auto it = boneIndex.find(engine::jsonString(sl, "bone"));
            if (it == boneIndex.end()) {
                *err = srcName + ": slot '" + slot.name + "' names a missing bone";
                return false;
            }
            slot.bone = it->second;
            slot.image = engine::jsonString(sl, "image");
            slot.offset = readTransform(sl, engine::SkTransform{});
            slotIndex[slot.name] = uint32_t(arm.slots.size());
            arm.slots.push_back(slot);
        }
        for (auto& an : engine::jsonArray(a, "animations")) {
            engine::SkAnimation anim;
            anim.name = engine::jsonString(an, "name");
            anim.frames = uint32_t(std::max(1.0, engine::jsonNumber(an, "frames", 1)));
            anim.playTimes = int32_t(engine::jsonNumber(an, "playTimes", 0));
            for (auto& tr : engine::jsonArray(an, "bones")) {
                auto it = boneIndex.find(engine::jsonString(tr, "bone"));
                if (it == boneIndex.end()) {
                    *err = srcName + ": animation '" + anim.name + "' keys a missing bone";
                    return false;
                }
                std::vector<engine::SkBoneKey> keys;
                for (auto& k : engine::jsonArray(tr, "keys"))
                    keys.push_back({uint32_t(engine::jsonNumber(k, "frame", 0)),
                                    readTransform(k, arm.bones[it->second].setup)});
                anim.boneTracks.emplace_back(it->second, std::move(keys));
            }
            for (auto& tr : engine::jsonArray(an, "slots")) {
                auto it = slotIndex.find(engine::jsonString(tr, "slot"));
                if (it == slotIndex.end()) {
                    *err = srcName + ": animation '" + anim.name + "' keys a missing slot";
                    return false;
                }
                std::vector<engine::SkSlotKey> keys;
                for (auto& k : engine::jsonArray(tr, "keys"))
                    keys.push_back({uint32_t(engine::jsonNumber(k, "frame", 0)),
                                    engine::jsonString(k, "image"),
                                    float(engine::jsonNumber(k, "opacity", 1))});
                anim.slotTracks.emplace_back(it->second, std::move(keys));
            }
            arm.animations.push_back(std::move(anim));
        }
        data.armatures.push_back(std::move(arm));
    }
    std::string verr;
    if (!engine::readSkeletonData(engine::writeSkeletonData(data), &verr)) {
        *err = srcName + ": " + verr;
        return false;
    }
    std::vector<engine::AtlasFrame> rects;
    Image atlas = pack(frames, &rects);
    std::vector<engine::SkRegion> regions;
    for (auto& r : rects) {
        auto pv = pivots[r.name];
        regions.push_back(
            {r.name, float(r.x), float(r.y), float(r.w), float(r.h), pv.first, pv.second});
    }
    std::string base = fs::path(out).filename().string();
    item.files[out + "_ske.dbbin"] = engine::writeSkeletonData(data);
    encodeLater(c, item, out + "_tex.png", std::move(atlas));
    item.files[out + "_tex.json"] = engine::writeSkeletonAtlas(base + "_tex.png", regions);
    return true;
}

// Renders one line of text (UTF-8) with an optional 2 px outline, tightly cropped.
bool renderText(const fs::path& font, int size, const std::string& colours, const std::string& text,
                Image* img, std::string* err) {
    unsigned fg = 0xffffff, ol = 0;
    bool outline = false;
    if (std::sscanf(colours.c_str(), "#%x/#%x", &fg, &ol) == 2)
        outline = true;
    else
        std::sscanf(colours.c_str(), "#%x", &fg);
    TTF_Font* f = TTF_OpenFont(font.c_str(), size);
    if (!f) {
        *err = "cannot open font " + font.string() + ": " + TTF_GetError();
        return false;
    }
    auto draw = [&](unsigned rgb, int outlinePx) -> SDL_Surface* {
        TTF_SetFontOutline(f, outlinePx);
        SDL_Color col{uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), 255};
        SDL_Surface* g = TTF_RenderUTF8_Blended(f, text.c_str(), col);
        if (!g) return nullptr;
        SDL_Surface* s = SDL_ConvertSurfaceFormat(g, SDL_PIXELFORMAT_ABGR8888, 0);
        SDL_FreeSurface(g);
        return s;
    };
    const int pad = outline ? 2 : 0;
    SDL_Surface* body = draw(fg, 0);
    SDL_Surface* edge = outline ? draw(ol, pad) : nullptr;
    TTF_CloseFont(f);
    if (!body || (outline && !edge)) {
        *err = std::string("cannot render text: ") + TTF_GetError();
        if (body) SDL_FreeSurface(body);
        if (edge) SDL_FreeSurface(edge);
        return false;
    }
    img->width = (edge ? edge->w : body->w);
    img->height = (edge ? edge->h : body->h);
    img->rgba.assign(size_t(img->width) * size_t(img->height) * 4, 0);
    auto blit = [&](SDL_Surface* s, int ox, int oy) {
        for (int y = 0; y < s->h; ++y)
            for (int x = 0; x < s->w; ++x) {
                int tx = ox + x, ty = oy + y;
                if (tx < 0 || ty < 0 || tx >= img->width || ty >= img->height) continue;
                const uint8_t* sp =
                    static_cast<uint8_t*>(s->pixels) + ptrdiff_t(y) * s->pitch + ptrdiff_t(x) * 4;
                uint8_t* dp = &img->rgba[(size_t(ty) * size_t(img->width) + size_t(tx)) * 4];
                // Source-over in straight alpha.
                float sa = sp[3] / 255.0f, da = dp[3] / 255.0f, oa = sa + da * (1 - sa);
                for (int k = 0; k < 3; ++k)
                    dp[k] = oa > 0 ? uint8_t(std::lround((sp[k] * sa + dp[k] * da * (1 - sa)) / oa))
                                   : 0;
                dp[3] = uint8_t(std::lround(oa * 255));
            }
    };
    if (edge) blit(edge, 0, 0);
    blit(body, pad, pad);
    SDL_FreeSurface(body);
    if (edge) SDL_FreeSurface(edge);
    return true;
}
// A whole decimal number, or false.
bool toInt(const std::string& s, int* v) {
    char* end = nullptr;
    errno = 0;
    long n = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end || errno || n < -1000000 || n > 1000000) return false;
    *v = int(n);
    return true;
}

// Reads a manifest into c.items; bad lines are reported here, files are read later.
void readManifest(Ctx& c, const std::string& manifestName, int depth = 0) {
    std::string manifest;
    if (depth > 8) {
        std::fprintf(stderr, "assetgen: manifests include each other too deeply at %s\n",
                     manifestName.c_str());
        ++c.errors;
        return;
    }
    if (!readFile(c.src / manifestName, &manifest)) {
        std::fprintf(stderr, "assetgen: cannot read %s\n", (c.src / manifestName).c_str());
        ++c.errors;
        return;
    }
    std::istringstream in(manifest);
    std::string line;
    int no = 0;
    std::string outer = c.manifest;
    c.manifest = manifestName;
    std::optional<Item> atlas;  // the open atlas, if any
    auto item = [&](Line l) {
        Item it;
        it.manifest = manifestName;
        it.line = std::move(l);
        return it;
    };
    while (std::getline(in, line)) {
        ++no;
        // '#' starts a comment, except in the colours and texts of the text verbs.
        {
            size_t b = line.find_first_not_of(" \t");
            if (b == std::string::npos || line[b] == '#') continue;
            std::string first = line.substr(b, line.find_first_of(" \t", b) - b);
            bool textVerb = first == "charmap" || first == "textframe" || first == "textimage";
            auto hash = line.find('#');
            if (hash != std::string::npos && !textVerb) line.resize(hash);
        }
        std::istringstream ls(line);
        std::vector<std::string> w;
        for (std::string t; ls >> t;) w.push_back(t);
        if (w.empty()) continue;
        const std::string& verb = w[0];
        // The text of textframe/textimage: the rest of the line after the colour.
        auto textArg = [&](size_t index, std::string* out) {
            std::istringstream again(line);
            std::string t;
            for (size_t k = 0; k < index && again >> t; ++k) {
            }
            std::getline(again, t);
            size_t b = t.find_first_not_of(' ');
            t = b == std::string::npos ? "" : t.substr(b);
            if (!t.empty() && t[0] == '@') {
                auto it = c.strings.find(t.substr(1));
                if (it == c.strings.end()) {
                    error(c, manifestName, no,
                          "no string '" + t.substr(1) + "' in " + c.stringsFile);
                    return false;
                }
                t = it->second;
            }
            *out = t;
            return !t.empty();
        };
        if (verb == "strings" && w.size() == 2) {
            std::string table;
            c.strings.clear();
            c.stringsFile = w[1];
            if (!readFile(srcPath(c, w[1]), &table)) {
                error(c, manifestName, no, "cannot read " + w[1]);
                continue;
            }
            std::istringstream ts(table);
            std::string tl;
            while (std::getline(ts, tl)) {
                if (tl.empty() || tl[0] == '#') continue;
                auto eq = tl.find(" = ");
                if (eq == std::string::npos) continue;
                c.strings[tl.substr(0, eq)] = tl.substr(eq + 3);
            }
        } else if ((verb == "textframe" || verb == "textimage") && w.size() >= 6) {
            std::string text;
            if (!textArg(5, &text)) {
                if (text.empty()) error(c, manifestName, no, "no text");
                continue;
            }
            Line l{no, w, text};
            if (verb == "textimage")
                c.items.push_back(item(std::move(l)));
            else if (!atlas)
                error(c, manifestName, no, "textframe outside an atlas");
            else
                atlas->frames.push_back(std::move(l));
        } else if (verb == "include" && w.size() == 2) {
            readManifest(c, w[1], depth + 1);
        } else if (((verb == "skeleton" || verb == "sound" || verb == "copy") && w.size() == 3) ||
                   (verb == "image" && (w.size() == 3 || w.size() == 5)) ||
                   (verb == "charmap" && w.size() == 8)) {
            c.items.push_back(item({no, w, ""}));
        } else if (verb == "atlas" && w.size() >= 2) {
            if (atlas)
                error(c, manifestName, atlas->line.no, "atlas " + atlas->line.w[1] + " has no end");
            atlas = item({no, w, ""});
        } else if (verb == "frame" && (w.size() == 3 || w.size() == 5)) {
            if (!atlas)
                error(c, manifestName, no, "frame outside an atlas");
            else
                atlas->frames.push_back({no, w, ""});
        } else if (verb == "end") {
            if (!atlas) {
                error(c, manifestName, no, "end without atlas");
                continue;
            }
            c.items.push_back(std::move(*atlas));
            atlas.reset();
        } else {
            error(c, manifestName, no, "cannot understand '" + line + "'");
        }
    }
    if (atlas) error(c, manifestName, atlas->line.no, "atlas " + atlas->line.w[1] + " has no end");
    c.manifest = outer;
}

// Makes the item's files (PNG encodes are queued); on a problem reports it and marks
// the item failed.
void build(Ctx& c, Item& it) {
    const std::vector<std::string>& w = it.line.w;
    const std::string& verb = w[0];
    std::string err;
    auto fail = [&](int line, const std::string& msg) {
        error(c, it.manifest, line, msg);
        it.failed = true;
    };
    // W H when given, else 0 0 (the SVG's own size).
    auto size = [&](const Line& l, int at, int* iw, int* ih) {
        *iw = *ih = 0;
        if (l.w.size() < size_t(at) + 2) return true;
        if (toInt(l.w[size_t(at)], iw) && toInt(l.w[size_t(at) + 1], ih)) return true;
        fail(l.no, "the size is not two numbers");
        return false;
    };
    // A line of text set in a font: the font, its size and colours, the text.
    auto text = [&](const Line& l, Image* img) {
        int px = 0;
        fs::path font = srcPath(c, l.w[2]);
        if (!toInt(l.w[3], &px)) {
            fail(l.no, "the font size is not a number");
        } else if (!noteSource(c, it, font)) {
            fail(l.no, "cannot read font " + l.w[2]);
        } else if (!renderText(font, px, l.w[4], l.text, img, &err)) {
            fail(l.no, err);
        } else {
            return true;
        }
        return false;
    };
    if (verb == "textimage") {
        Image img;
        if (text(it.line, &img)) encodeLater(c, it, w[1], std::move(img));
    } else if (verb == "skeleton") {
        if (!buildSkeleton(c, it, w[1], w[2], &err)) fail(it.line.no, err);
    } else if (verb == "sound") {
        std::string desc;
        if (!readSource(c, it, srcPath(c, w[2]), &desc)) {
            fail(it.line.no, "cannot read " + w[2]);
            return;
        }
        addJob(c, c.synth, it, w[1], it.line.no,
               [desc, srcName = w[2], outName = w[1]](std::string* bytes, std::string* why) {
                   return assetgen::buildSound(desc, srcName, outName, bytes, why);
               });
    } else if (verb == "copy") {
        std::string bytes;
        if (!readSource(c, it, srcPath(c, w[2]), &bytes))
            fail(it.line.no, "cannot read " + w[2]);
        else
            it.files[w[1]] = std::move(bytes);
    } else if (verb == "image") {
        Image img;
        int iw, ih;
        if (!size(it.line, 3, &iw, &ih)) return;
        if (!rasterize(c, it, srcPath(c, w[2]), iw, ih, &img, &err))
            fail(it.line.no, err);
        else
            encodeLater(c, it, w[1], std::move(img));
    } else if (verb == "charmap") {
        unsigned rgb = 0xffffff;
        std::sscanf(w[6].c_str(), "#%x", &rgb);
        SDL_Color col{uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), 255};
        int px, cw, ch;
        Image img;
        fs::path font = srcPath(c, w[2]);
        if (!toInt(w[3], &px) || !toInt(w[4], &cw) || !toInt(w[5], &ch) || cw <= 0 || ch <= 0)
            fail(it.line.no, "the font size and cell size are not numbers");
        else if (!noteSource(c, it, font))
            fail(it.line.no, "cannot read font " + w[2]);
        else if (!renderCharmap(font, px, cw, ch, col, w[7], &img, &err))
            fail(it.line.no, err);
        else
            encodeLater(c, it, w[1], std::move(img));
    } else if (verb == "atlas") {
        std::vector<Frame> frames;
        for (const Line& l : it.frames) {
            Frame f;
            f.name = l.w[1];
            int iw, ih;
            if (l.w[0] == "textframe") {
                if (!text(l, &f.img)) continue;
            } else if (!size(l, 3, &iw, &ih)) {
                continue;
            } else if (!rasterize(c, it, srcPath(c, l.w[2]), iw, ih, &f.img, &err)) {
                fail(l.no, err);
                continue;
            }
            frames.push_back(std::move(f));
        }
        if (it.failed) return;
        const bool encrypted = std::find(w.begin(), w.end(), "encrypted") != w.end();
        std::vector<engine::AtlasFrame> rects;
        Image atlas = pack(frames, &rects);
        // The container keeps straight alpha; the game premultiplies on load when told to
        // ("premultiplied" in the manifest is for the reader of the manifest).
        const std::string suffix = encrypted ? ".pvr.ccz" : ".png";
        encodeLater(c, it, w[1] + suffix, std::move(atlas), encrypted);
        it.files[w[1] + ".plist"] =
            engine::writeAtlasPlist(fs::path(w[1]).filename().string() + suffix, rects);
    }
}

// What names the item in the cache: the source folder and its lines, word by word.
std::string itemKey(const std::string& srcDir, const Item& it) {
    std::string d = srcDir + "\n";
    auto add = [&](const Line& l) {
        for (const std::string& word : l.w) d += word + '\x1f';
        d += '\x1e' + l.text + '\n';
    };
    add(it.line);
    for (const Line& l : it.frames) add(l);
    return assetgen::sha256Hex(d);
}

// The generator itself and the shared libraries it runs with (each by path, size, inode
// and time, so an upgraded library counts as another): a record made under another
// fingerprint says nothing about what this one makes.
std::optional<std::string> generatorFingerprint() {
    std::string self, maps;
    if (!readFile("/proc/self/exe", &self) || !readFile("/proc/self/maps", &maps))
        return std::nullopt;
    std::set<std::string> libraries;
    std::istringstream in(maps);
    for (std::string line; std::getline(in, line);) {
        size_t slash = line.find('/');
        if (slash != std::string::npos && line.find(".so", slash) != std::string::npos)
            libraries.insert(line.substr(slash));
    }
    std::string s = "generator " + assetgen::sha256Hex(self) + "\n";
    for (const std::string& lib : libraries) {
        struct stat st {};
        s += lib;
        if (stat(lib.c_str(), &st) == 0)
            s += " " + std::to_string(st.st_size) + " " + std::to_string(st.st_ino) + " " +
                 std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
        s += "\n";
    }
    return assetgen::sha256Hex(s);
}

// Empty when the item's recorded sources and its files under OUT still hash as
// recorded; otherwise what differs.
std::string staleness(Ctx& c, const assetgen::CacheEntry& e) {
    // The paths come from the record: shown through printable like any text from a file.
    auto shown = [](const fs::path& p) { return engine::printable(p.string(), 1024); };
    for (const auto& [path, hash] : e.sources) {
        auto now = hashOf(c, path);
        if (!now) return shown(path) + " cannot be read";
        if (*now != hash) return shown(path) + " changed since the cache";
    }
    if (e.outputs.empty()) return "the cache lists no outputs";
    for (const auto& [name, hash] : e.outputs) {
        std::string have;
        if (!readFile(c.out / name, &have)) return shown(c.out / name) + " is missing";
        if (assetgen::sha256Hex(have) != hash)
            return shown(c.out / name) + " is not what the cache recorded";
    }
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    bool check = false;
    std::string cachePath;
    std::vector<std::string> dirs;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--check")
            check = true;
        else if (a == "--cache" && i + 1 < argc)
            cachePath = argv[++i];
        else
            dirs.push_back(a);
    }
    if (dirs.size() != 2 || dirs[0].empty() || dirs[0][0] == '-' || dirs[1].empty() ||
        dirs[1][0] == '-') {
        std::fprintf(stderr, "usage: assetgen [--check] [--cache FILE] SRC_DIR OUT_DIR\n");
        return 2;
    }
    Ctx c;
    // Absolute, so what the cache records names the same files from any directory.
    c.src = fs::absolute(dirs[0]).lexically_normal();
    c.out = dirs[1];
    if (TTF_Init() != 0) {
        std::fprintf(stderr, "assetgen: TTF_Init failed: %s\n", TTF_GetError());
        return 1;
    }
    readManifest(c, "manifest.txt");
    for (Item& it : c.items) it.key = itemKey(c.src.string(), it);

    assetgen::BuildCache cache;
    if (!cachePath.empty()) {
        if (auto settings = generatorFingerprint()) {
            cache.load(cachePath, *settings);
        } else {
            std::printf("assetgen: cannot read the generator itself: not using the cache\n");
            cachePath.clear();
        }
    }
    size_t fromCache = 0, files = 0;
    if (!cachePath.empty()) {
        for (Item& it : c.items) {
            const assetgen::CacheEntry* e = cache.find(it.key);
            if (!e) continue;
            std::string why = staleness(c, *e);
            if (!why.empty()) {
                std::printf("assetgen: %s line %d: %s: regenerating\n", it.manifest.c_str(),
                            it.line.no, why.c_str());
                continue;
            }
            it.fromCache = true;
            ++fromCache;
            files += e->outputs.size();
            cache.keep(it.key, *e);
        }
    }
    {
        const unsigned n = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
        Pool encoders(n), synth(1);
        c.encoders = &encoders;
        c.synth = &synth;
        for (Item& it : c.items)
            if (!it.fromCache) build(c, it);
        finishJobs(c);
        c.encoders = c.synth = nullptr;
    }
    TTF_Quit();
    if (c.errors) return 1;

    int differences = 0;
    for (Item& it : c.items) {
        if (it.fromCache) continue;
        assetgen::CacheEntry entry;
        entry.sources = it.sources;
        for (auto& [name, bytes] : it.files) {
            entry.outputs.emplace_back(name, assetgen::sha256Hex(bytes));
            ++files;
            fs::path p = c.out / name;
            std::string have;
            const bool same = readFile(p, &have) && have == bytes;
            if (check) {
                if (!same) {
                    std::fprintf(stderr, "assetgen: %s is not what the sources produce\n",
                                 p.c_str());
                    ++differences;
                }
                continue;
            }
            if (same) continue;
            fs::create_directories(p.parent_path());
            std::ofstream o(p, std::ios::binary);
            o.write(bytes.data(), std::streamsize(bytes.size()));
            if (!o) {
                std::fprintf(stderr, "assetgen: cannot write %s\n", p.c_str());
                return 1;
            }
            std::printf("assetgen: wrote %s\n", p.c_str());
        }
        // What the generator made is true whatever res/ holds, so it is kept either way.
        if (it.cacheable) cache.keep(it.key, std::move(entry));
    }
    if (!cachePath.empty()) cache.save();
    if (check && differences) return 1;
    if (check)
        std::printf(
            "assetgen: %zu generated files are up to date (%zu of %zu items from the cache)\n",
            files, fromCache, c.items.size());
    return 0;
}
