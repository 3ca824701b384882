#include "engine/render/SdlRenderer.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "engine/base/Log.h"
#include "engine/io/FileUtils.h"
#include "engine/render/Letterbox.h"
#include "engine/render/RenderHelpers.h"
#include "engine/render/SoftRaster.h"

namespace engine {

namespace {

constexpr int kMaxOutputSide = kMaxImageSide;

struct TextureEntry {
    SdlRenderer::Impl* owner = nullptr;
    Texture* texture = nullptr;  // borrowed: the texture's destructor releases this entry
    SDL_Texture* sdl = nullptr;
    bool straightCopy = false;  // premultiplied pixels uploaded un-premultiplied
    bool padded = false;        // one extra replicated column and row (software rasterizer)
    bool opaque = false;        // every texel has full alpha: copied without blending
    bool outputFormat = false;  // off-screen, lockable, in the output's format: our loops draw it
    int width = 0, height = 0;  // of the image, without the padding
    std::vector<soft::RowSpan> spans;  // our loops skip clear texels (translucent images only)
};

void releaseEntry(void* handle);

bool isOurHandle(const Texture* t) {
    if (!t->backendHandle) return false;
    auto* fn = t->backendRelease.target<void (*)(void*)>();
    return fn && *fn == &releaseEntry;
}

// SDL's software triangle rasterizer maps a triangle's source box [min, max]
// in texels onto [min, max - 1], so the last row and column of every image
// are lost (a 2x2 image shows a single texel). Uploading the image with one
// replicated extra column and row and widening each triangle's source box by
// one texel gives nearest sampling as every other renderer does it.
std::vector<uint8_t> padOneTexel(const uint8_t* rgba, int w, int h) {
    const int pw = w + 1;
    std::vector<uint8_t> out(size_t(pw) * size_t(h + 1) * 4);
    for (int y = 0; y <= h; ++y) {
        const uint8_t* src = rgba + size_t(std::min(y, h - 1)) * w * 4;
        uint8_t* dst = out.data() + size_t(y) * pw * 4;
        std::copy(src, src + size_t(w) * 4, dst);
        std::copy(src + size_t(w - 1) * 4, src + size_t(w) * 4, dst + size_t(w) * 4);
    }
    return out;
}

// One axis of a triangle's texture coordinates (normalised to `size` texels),
// re-expressed for the padded image so the rasterizer samples [min, max].
void widenSourceBox(float& a, float& b, float& c, int size) {
    float s[3] = {a * size, b * size, c * size};
    float lo = std::min({s[0], s[1], s[2]}), hi = std::max({s[0], s[1], s[2]});
    float span = hi - lo;
    float* out[3] = {&a, &b, &c};
    for (int k = 0; k < 3; ++k) {
        float t = span > 0 ? lo + (s[k] - lo) * (span + 1) / span : s[k];
        // The rasterizer truncates to whole texels: keep exact ones from rounding down.
        *out[k] = std::min(1.0f, (t + 1e-3f) / float(size + 1));
    }
}

SDL_Color unpremultiplied(Color4B c) {
    if (c.a == 0) return SDL_Color{0, 0, 0, 0};
    auto up = [&](uint8_t v) { return uint8_t(std::min(255, (v * 255 + c.a / 2) / c.a)); };
    return SDL_Color{up(c.r), up(c.g), up(c.b), c.a};
}

}  // namespace

struct SdlRenderer::Impl {
    Mode mode = Mode::Offscreen;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Surface* surface = nullptr;  // the off-screen output
    bool ownsVideo = false;

    // A window is drawn straight into; the one frame asked for is read back
    // before it is presented (afterwards the window's buffer is undefined).
    bool captureNext = false;
    std::vector<uint8_t> shownCopy;  // empty unless the last frame was captured
    int shownW = 0, shownH = 0;
    bool frameReady = false;
    bool keepAspect = false;

    SDL_BlendMode premulBlend = SDL_BLENDMODE_INVALID;
    bool premulSupported = false;
    bool softwareRaster = false;                      // textures padded, see padOneTexel
    Uint32 surfaceFormat = SDL_PIXELFORMAT_ARGB8888;  // of the off-screen output

    std::unordered_set<TextureEntry*> registry;
    std::unordered_set<uint64_t> failedTextures;  // logged once, not retried
    std::unordered_set<uint64_t> warnedOutside;
    bool warnedDesign = false, warnedIndices = false, warnedClip = false, warnedDraw = false;
    std::vector<SDL_Vertex> scratch;
    std::vector<SDL_Rect> clips;
    bool clipEmpty = false;
    SDL_Rect view{0, 0, 0, 0};      // the frame's viewport in output pixels
    std::vector<Texture*> pending;  // makeMissingPixels' list
    // Off-screen on SDL's software renderer in its own pixel format: our
    // rasterizer draws the frame into the surface (SDL only what it cannot).
    bool direct = false;
    soft::Rasterizer raster;  // its target: the frame's viewport in the surface

    ~Impl() {
        releaseAll();
        if (renderer) SDL_DestroyRenderer(renderer);
        if (surface) SDL_FreeSurface(surface);
        if (window) SDL_DestroyWindow(window);
        if (ownsVideo) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    void releaseAll() {
        // Each release erases its entry from the registry.
        while (!registry.empty()) (*registry.begin())->texture->releaseBackendHandle();
    }

    void probeBlendModes() {
        premulBlend = SDL_ComposeCustomBlendMode(
            SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD,
            SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD);
        SDL_Texture* probe =
            SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, 1, 1);
        premulSupported = probe && SDL_SetTextureBlendMode(probe, premulBlend) == 0;
        if (probe) SDL_DestroyTexture(probe);
        SDL_RendererInfo info{};
        softwareRaster =
            SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
        // ARGB8888 words are the rasterizer's pixels; its SIMD blend takes their bytes
        // in little-endian order.
        direct = mode == Mode::Offscreen && softwareRaster &&
                 surfaceFormat == SDL_PIXELFORMAT_ARGB8888 && SDL_BYTEORDER == SDL_LIL_ENDIAN;
        SDL_ClearError();
    }

    TextureEntry* textureFor(Texture* t) {
        if (t->backendHandle) {
            if (isOurHandle(t)) {
                auto* e = static_cast<TextureEntry*>(t->backendHandle);
                if (e->owner == this) return e;
            }
            // Another renderer's (or backend's) object: the active one takes the slot.
            t->releaseBackendHandle();
        }
        if (failedTextures.count(t->getId())) return nullptr;
        Upload u;
        u.texture = t;
        if (!beginUpload(u)) return failUpload(u);
        fillUpload(u);
        return endUpload(u);
    }

    // One texture on its way to the renderer: begun and ended on this thread,
    // filled on any (uploadFresh fills several at once).
    struct Upload {
        Texture* texture = nullptr;
        const std::vector<uint8_t>* pixels = nullptr;  // RGBA, straight when `straight`
        std::vector<uint8_t> scratch;                  // a straight copy, when one is made
        bool straight = false;  // premultiplied pixels drawn with straight blending
        bool inPlace = false;   // written into `sdl`, locked, by fillUpload
        bool opaque = true;
        bool ok = true;
        std::vector<soft::RowSpan> spans;
        SDL_Texture* sdl = nullptr;
        uint8_t* locked = nullptr;
        int pitch = 0;
    };

    bool beginUpload(Upload& u) {
        Texture* t = u.texture;
        // Without the premultiplied blend mode: a straight copy, blended normally.
        // Texels of zero alpha that still carry colour (an additive glow) cannot
        // be shown that way and come out transparent.
        u.straight = t->hasPremultipliedAlpha() && !premulSupported;
        // Made now if need be, in the form the upload takes.
        u.pixels = u.straight ? &t->getStraightPixels(u.scratch) : &t->getPixels();
        // Off-screen, textures in the output's format stay lockable, for our own
        // copy loops, and are written in place: no staging copies.
        u.inPlace = direct;
        if (!u.inPlace) return true;
        // One replicated column and row wider, see padOneTexel.
        u.sdl = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                  t->getPixelsWide() + 1, t->getPixelsHigh() + 1);
        void* locked = nullptr;
        if (!u.sdl || SDL_LockTexture(u.sdl, nullptr, &locked, &u.pitch) != 0) return false;
        u.locked = static_cast<uint8_t*>(locked);
        return true;
    }

    // Touches only the upload's own memory: safe on a worker thread.
    static void fillUpload(Upload& u) {
        const std::vector<uint8_t>& rgba = *u.pixels;
        for (size_t i = 3; i < rgba.size() && u.opaque; i += 4) u.opaque = rgba[i] == 255;
        if (!u.inPlace) return;
        const int w = u.texture->getPixelsWide(), h = u.texture->getPixelsHigh();
        if (!u.opaque) u.spans = soft::visibleSpans(rgba.data(), w, h);
        // ARGB8888 is B G R A in memory here.
        u.ok = SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_RGBA32, rgba.data(), w * 4,
                                 SDL_PIXELFORMAT_ARGB8888, u.locked, u.pitch) == 0;
        for (int y = 0; u.ok && y <= h; ++y) {
            uint8_t* row = u.locked + size_t(y) * size_t(u.pitch);
            if (y == h) std::memcpy(row, row - u.pitch, size_t(w) * 4);
            std::memcpy(row + size_t(w) * 4, row + size_t(w - 1) * 4, 4);
        }
    }

    TextureEntry* endUpload(Upload& u) {
        Texture* t = u.texture;
        if (u.inPlace) {
            SDL_UnlockTexture(u.sdl);
            if (!u.ok) return failUpload(u);
        } else {
            u.sdl = uploadStaged(*u.pixels, t->getPixelsWide(), t->getPixelsHigh());
            if (!u.sdl) return failUpload(u);
        }
        u.scratch = {};
        SDL_SetTextureBlendMode(
            u.sdl, t->hasPremultipliedAlpha() && !u.straight ? premulBlend : SDL_BLENDMODE_BLEND);
        // Smooth scaling on the GPU; the software triangle rasterizer samples the
        // nearest texel only, so its rectangle copies do the same to match.
        SDL_SetTextureScaleMode(u.sdl, softwareRaster ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
        auto* e = new TextureEntry{this,
                                   t,
                                   u.sdl,
                                   u.straight,
                                   softwareRaster,
                                   u.opaque,
                                   u.inPlace,
                                   t->getPixelsWide(),
                                   t->getPixelsHigh(),
                                   std::move(u.spans)};
        registry.insert(e);
        t->backendHandle = e;
        t->backendRelease = &releaseEntry;
        // The renderer's copy is the one drawn: the texture's own goes when it can be remade.
        t->dropPixels();
        return e;
    }

    TextureEntry* failUpload(Upload& u) {
        ENGINE_ERROR("render: cannot upload %s (%dx%d): %s; it is not drawn",
                     textureLabel(u.texture).c_str(), u.texture->getPixelsWide(),
                     u.texture->getPixelsHigh(), SDL_GetError());
        if (u.sdl) SDL_DestroyTexture(u.sdl);
        failedTextures.insert(u.texture->getId());
        return nullptr;
    }

    // The textures this frame draws that this renderer has not uploaded yet:
    // decoded (or premultiplied) together, then converted into their uploads
    // together, on several threads.
    void uploadFresh(const RenderQueue& q) {
        pending.clear();
        for (const DrawCommand& cmd : q.commands()) {
            Texture* t = cmd.texture;
            if (!t || failedTextures.count(t->getId()) ||
                std::find(pending.begin(), pending.end(), t) != pending.end())
                continue;
            if (isOurHandle(t) && static_cast<TextureEntry*>(t->backendHandle)->owner == this)
                continue;
            pending.push_back(t);
        }
        if (pending.empty()) return;
        Texture::makePixels(pending, !premulSupported);
        std::vector<Upload> ups(pending.size());
        for (size_t i = 0; i < pending.size(); ++i) {
            Texture* t = pending[i];
            t->releaseBackendHandle();  // another renderer's, if any: this one takes the slot
            ups[i].texture = t;
            if (!beginUpload(ups[i])) {
                failUpload(ups[i]);
                ups[i].texture = nullptr;
            }
        }
        runOnWorkers(ups.size(), [&](size_t i) {
            if (ups[i].texture) fillUpload(ups[i]);
        });
        for (Upload& u : ups)
            if (u.texture) endUpload(u);
    }

    // Any other renderer: the pixels as the renderer takes them, uploaded.
    SDL_Texture* uploadStaged(const std::vector<uint8_t>& rgba, int w, int h) {
        const uint8_t* pixels = rgba.data();
        std::vector<uint8_t> padded;
        if (softwareRaster) {
            padded = padOneTexel(pixels, w, h);
            pixels = padded.data();
        }
        const int uw = softwareRaster ? w + 1 : w, uh = softwareRaster ? h + 1 : h;
        // The software renderer blits fastest from the output surface's own format.
        const Uint32 format = softwareRaster ? surfaceFormat : Uint32(SDL_PIXELFORMAT_RGBA32);
        std::vector<uint8_t> converted;
        if (format != SDL_PIXELFORMAT_RGBA32) {
            converted.resize(size_t(uw) * size_t(uh) * 4);
            if (SDL_ConvertPixels(uw, uh, SDL_PIXELFORMAT_RGBA32, pixels, uw * 4, format,
                                  converted.data(), uw * 4) == 0)
                pixels = converted.data();
            else
                converted.clear();
        }
        const Uint32 uploadFormat = converted.empty() ? Uint32(SDL_PIXELFORMAT_RGBA32) : format;
        SDL_Texture* sdl =
            SDL_CreateTexture(renderer, uploadFormat, SDL_TEXTUREACCESS_STATIC, uw, uh);
        if (!sdl || SDL_UpdateTexture(sdl, nullptr, pixels, uw * 4) != 0) {
            if (sdl) SDL_DestroyTexture(sdl);
            return nullptr;
        }
        return sdl;
    }

    void applyClip() {
        if (clips.empty()) {
            clipEmpty = false;
            SDL_RenderSetClipRect(renderer, nullptr);
            if (direct) raster.setArea(soft::PixelRect{0, 0, view.w, view.h});
            return;
        }
        const SDL_Rect& r = clips.back();
        // Nothing may be drawn inside an empty clip; SDL backends differ on it, so skip ourselves.
        clipEmpty = r.w <= 0 || r.h <= 0;
        if (clipEmpty) return;
        SDL_RenderSetClipRect(renderer, &r);
        if (direct) raster.setArea(pixelRect(r));
    }

    SDL_Rect clipToPixels(const Rect& c, const Size& design, float sx, float sy) {
        auto box = engine::clipToPixels(c, design, sx, sy);
        if (!box) {
            if (!warnedClip) {
                ENGINE_WARN(
                    "render: clip rectangle with a non-finite edge; its contents are hidden");
                warnedClip = true;
            }
            return SDL_Rect{0, 0, 0, 0};
        }
        return SDL_Rect{box->x, box->y, box->w, box->h};
    }

    // One vertex of the queue in output pixels, colour matched to the upload.
    // False for a bad index or a non-finite value (the triangle is then skipped).
    bool pixelVertex(const RenderQueue& q, int vi, const Size& design, float sx, float sy,
                     const Texture* texture, bool straight, SDL_Vertex* out) {
        const auto& verts = q.vertices();
        if (vi < 0 || size_t(vi) >= verts.size()) {
            warnIndices();
            return false;
        }
        const Vertex& v = verts[vi];
        float px = v.x * sx, py = (design.height - v.y) * sy;
        // A NaN from a degenerate transform must not reach the rasterizer.
        if (!std::isfinite(px) || !std::isfinite(py) || !std::isfinite(v.u) || !std::isfinite(v.v))
            return false;
        out->position = SDL_FPoint{px, py};
        out->color = straight ? unpremultiplied(v.color)
                              : SDL_Color{v.color.r, v.color.g, v.color.b, v.color.a};
        float u = v.u, tv = v.v;
        if (u < 0 || u > 1 || tv < 0 || tv > 1) {
            // SDL refuses a whole call for one such vertex: clamp instead.
            u = std::clamp(u, 0.0f, 1.0f);
            tv = std::clamp(tv, 0.0f, 1.0f);
            warnOutside(texture);
        }
        out->tex_coord = SDL_FPoint{u, tv};
        return true;
    }

    void geometry(TextureEntry* tex, const SDL_Vertex* v, size_t n) {
        if (SDL_RenderGeometry(renderer, tex ? tex->sdl : nullptr, v, int(n), nullptr, 0) != 0 &&
            !warnedDraw) {
            ENGINE_ERROR("render: drawing triangles failed: %s", SDL_GetError());
            warnedDraw = true;
        }
    }

    // Software renderer only: a quad (as addQuad lays it out) of one colour that
    // is a rectangle, upright or turned, with its image upright or mirrored in
    // it, is a plain fill or a scaled (and turned) copy: exact and many times
    // faster than the triangle rasterizer. False when the quad is anything else.
    bool copyQuad(const RenderQueue& q, const int* ix, const Size& design, float sx, float sy,
                  const Texture* texture, TextureEntry* tex) {
        if (ix[3] != ix[0] || ix[4] != ix[2]) return false;
        const bool straight = tex && tex->straightCopy;
        SDL_Vertex a, b, c, d;
        if (!pixelVertex(q, ix[0], design, sx, sy, texture, straight, &a) ||
            !pixelVertex(q, ix[1], design, sx, sy, texture, straight, &b) ||
            !pixelVertex(q, ix[2], design, sx, sy, texture, straight, &c) ||
            !pixelVertex(q, ix[5], design, sx, sy, texture, straight, &d))
            return false;
        auto same = [](float x, float y) { return std::abs(x - y) < 1e-3f; };
        auto sameColor = [](SDL_Color x, SDL_Color y) {
            return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a;
        };
        if (!sameColor(a.color, b.color) || !sameColor(a.color, c.color) ||
            !sameColor(a.color, d.color))
            return false;
        // u follows a-b and v follows a-d.
        if (tex && (!same(a.tex_coord.x, d.tex_coord.x) || !same(b.tex_coord.x, c.tex_coord.x) ||
                    !same(a.tex_coord.y, b.tex_coord.y) || !same(c.tex_coord.y, d.tex_coord.y)))
            return false;
        // a-b runs along x, b-c along y.
        const bool upright = same(a.position.y, b.position.y) && same(b.position.x, c.position.x) &&
                             same(c.position.y, d.position.y) && same(d.position.x, a.position.x);
        if (!upright) return tex && spanQuad(a, b, c, d, tex);

        float x0 = std::min(a.position.x, b.position.x), x1 = std::max(a.position.x, b.position.x);
        float y0 = std::min(a.position.y, d.position.y), y1 = std::max(a.position.y, d.position.y);
        SDL_Rect dst{pixelEdge(x0), pixelEdge(y0), 0, 0};
        dst.w = pixelEdge(x1) - dst.x;
        dst.h = pixelEdge(y1) - dst.y;
        if (dst.w <= 0 || dst.h <= 0) return true;  // covers no pixel centre
        const SDL_Color col = a.color;
        if (!tex && direct) {
            rasterNow().fill(pixelRect(dst), Color4B{col.r, col.g, col.b, col.a});
            return true;
        }
        if (!tex) {
            SDL_SetRenderDrawColor(renderer, col.r, col.g, col.b, col.a);
            SDL_RenderFillRect(renderer, &dst);
            return true;
        }
        SDL_Rect src;
        if (!sourceRect(a, b, d, tex, src)) return false;
        int flip = SDL_FLIP_NONE;
        if ((b.position.x > a.position.x) != (b.tex_coord.x > a.tex_coord.x))
            flip |= SDL_FLIP_HORIZONTAL;
        if ((d.position.y > a.position.y) != (d.tex_coord.y > a.tex_coord.y))
            flip |= SDL_FLIP_VERTICAL;
        if (blitRect(tex, src, dst, flip, col)) return true;
        SDL_SetTextureColorMod(tex->sdl, col.r, col.g, col.b);
        SDL_SetTextureAlphaMod(tex->sdl, col.a);
        // An opaque image at full opacity covers what is below: a plain copy, no blend.
        const bool cover = tex->opaque && col.a == 255;
        SDL_BlendMode blend = SDL_BLENDMODE_BLEND;
        if (cover) {
            SDL_GetTextureBlendMode(tex->sdl, &blend);
            SDL_SetTextureBlendMode(tex->sdl, SDL_BLENDMODE_NONE);
        }
        const int rc = flip == SDL_FLIP_NONE ? SDL_RenderCopy(renderer, tex->sdl, &src, &dst)
                                             : SDL_RenderCopyEx(renderer, tex->sdl, &src, &dst, 0,
                                                                nullptr, SDL_RendererFlip(flip));
        if (cover) SDL_SetTextureBlendMode(tex->sdl, blend);
        // Geometry takes its colour from the vertices; leave no modulation behind.
        SDL_SetTextureColorMod(tex->sdl, 255, 255, 255);
        SDL_SetTextureAlphaMod(tex->sdl, 255);
        if (rc != 0 && !warnedDraw) {
            ENGINE_ERROR("render: copying a rectangle failed: %s", SDL_GetError());
            warnedDraw = true;
        }
        return true;
    }

    // The texel rectangle a quad shows; false for a sliver under one texel.
    static bool sourceRect(const SDL_Vertex& a, const SDL_Vertex& b, const SDL_Vertex& d,
                           const TextureEntry* tex, SDL_Rect& src) {
        float u0 = std::min(a.tex_coord.x, b.tex_coord.x),
              u1 = std::max(a.tex_coord.x, b.tex_coord.x);
        float v0 = std::min(a.tex_coord.y, d.tex_coord.y),
              v1 = std::max(a.tex_coord.y, d.tex_coord.y);
        src = SDL_Rect{toPixel(u0 * tex->width), toPixel(v0 * tex->height), 0, 0};
        src.w = toPixel(u1 * tex->width) - src.x;
        src.h = toPixel(v1 * tex->height) - src.y;
        return src.w > 0 && src.h > 0;
    }

    // Off-screen on the software renderer our rasterizer draws into the output
    // itself: whatever SDL still has queued lands first.
    soft::Rasterizer& rasterNow() {
        SDL_RenderFlush(renderer);
        return raster;
    }

    static soft::PixelRect pixelRect(const SDL_Rect& r) { return {r.x, r.y, r.w, r.h}; }

    // An upright copy (scaled by nearest texel, mirrored or not) drawn by our
    // rasterizer; the texel for a pixel is the one under its centre, as SDL's
    // scaled copies take it. False where it cannot (as spanQuad).
    bool blitRect(TextureEntry* tex, const SDL_Rect& src, const SDL_Rect& dst, int flip,
                  SDL_Color m) {
        if (!tex->outputFormat || !direct) return false;
        void* locked = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(tex->sdl, nullptr, &locked, &pitch) != 0) return false;
        soft::Copy copy;
        copy.src = pixelRect(src);
        copy.dst = pixelRect(dst);
        copy.flipX = flip & SDL_FLIP_HORIZONTAL;
        copy.flipY = flip & SDL_FLIP_VERTICAL;
        copy.mod = Color4B{m.r, m.g, m.b, m.a};
        copy.opaque = tex->opaque;
        if (!tex->spans.empty()) copy.rows = tex->spans.data();
        rasterNow().copy(texelsOf(tex, locked, pitch), copy);
        SDL_UnlockTexture(tex->sdl);
        return true;
    }

    static soft::TexelBuffer texelsOf(const TextureEntry* tex, void* locked, int pitch) {
        return soft::TexelBuffer{static_cast<const uint32_t*>(locked), size_t(pitch),
                                 tex->width + 1, tex->height + 1};
    }

    // A turned or skewed textured quad drawn by our rasterizer: SDL's triangle
    // rasterizer fills a temporary surface per triangle and blits it, and its
    // turned copy leaves seams between pieces that touch. Corners stand on whole
    // pixels as SDL's triangles put them, so both draw alike. False where it
    // cannot (a window, a texture not in the output's format).
    bool spanQuad(const SDL_Vertex& a, const SDL_Vertex& b, const SDL_Vertex& c,
                  const SDL_Vertex& d, TextureEntry* tex) {
        if (!tex->outputFormat || !direct) return false;
        SDL_Rect src;
        if (!sourceRect(a, b, d, tex, src)) return false;
        void* locked = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(tex->sdl, nullptr, &locked, &pitch) != 0) return false;
        auto corner = [&](const SDL_Vertex& v) {
            return soft::Corner{std::trunc(v.position.x), std::trunc(v.position.y),
                                v.tex_coord.x * float(tex->width),
                                v.tex_coord.y * float(tex->height)};
        };
        const soft::Corner corners[4] = {corner(a), corner(b), corner(c), corner(d)};
        rasterNow().quad(texelsOf(tex, locked, pitch), pixelRect(src), corners,
                         Color4B{a.color.r, a.color.g, a.color.b, a.color.a});
        SDL_UnlockTexture(tex->sdl);
        return true;
    }

    void drawTriangles(const DrawCommand& cmd, const RenderQueue& q, const Size& design, float sx,
                       float sy) {
        TextureEntry* tex = nullptr;
        if (cmd.texture) {
            tex = textureFor(cmd.texture);
            if (!tex) return;
        }
        const bool straight = tex && tex->straightCopy;
        const int* ix = q.indices().data() + cmd.firstIndex;
        const uint32_t n = cmd.indexCount - cmd.indexCount % 3;
        scratch.clear();
        for (uint32_t i = 0; i < n;) {
            if (softwareRaster && i + 6 <= n &&
                copyQuad(q, ix + i, design, sx, sy, cmd.texture, tex)) {
                i += 6;
                continue;
            }
            SDL_Vertex tri[3];
            bool ok = true;
            for (int k = 0; k < 3 && ok; ++k)
                ok = pixelVertex(q, ix[i + k], design, sx, sy, cmd.texture, straight, &tri[k]);
            i += 3;
            if (!ok) continue;
            if (tex && tex->padded) {
                widenSourceBox(tri[0].tex_coord.x, tri[1].tex_coord.x, tri[2].tex_coord.x,
                               tex->width);
                widenSourceBox(tri[0].tex_coord.y, tri[1].tex_coord.y, tri[2].tex_coord.y,
                               tex->height);
            }
            // The software renderer redraws pairs of triangles that look like an
            // upright rectangle as a plain copy, dropping any 90-degree turn of the
            // image: one triangle per call keeps it on its triangle rasterizer.
            if (softwareRaster)
                geometry(tex, tri, 3);
            else
                scratch.insert(scratch.end(), tri, tri + 3);
        }
        if (!scratch.empty()) geometry(tex, scratch.data(), scratch.size());
    }

    void drawQueue(const RenderQueue& q, const Size& design, float sx, float sy) {
        const auto& idx = q.indices();
        clips.clear();
        applyClip();
        for (const DrawCommand& cmd : q.commands()) {
            switch (cmd.kind) {
                case DrawCommand::Kind::PushClip:
                    clips.push_back(clipToPixels(cmd.clip, design, sx, sy));
                    applyClip();
                    continue;
                case DrawCommand::Kind::PopClip:
                    if (!clips.empty()) clips.pop_back();
                    applyClip();
                    continue;
                case DrawCommand::Kind::Triangles:
                    break;
            }
            if (clipEmpty || cmd.indexCount < 3) continue;
            if (size_t(cmd.firstIndex) + cmd.indexCount > idx.size()) {
                warnIndices();
                continue;
            }
            drawTriangles(cmd, q, design, sx, sy);
        }
        clips.clear();
        SDL_RenderSetClipRect(renderer, nullptr);
    }

    void warnOutside(const Texture* t) {
        if (!t || warnedOutside.count(t->getId())) return;
        ENGINE_WARN("render: %s is drawn with a rectangle outside the image; clamped to its edge",
                    textureLabel(t).c_str());
        warnedOutside.insert(t->getId());
    }

    void warnIndices() {
        if (warnedIndices) return;
        ENGINE_ERROR("render: draw command refers past the end of the queue; skipped");
        warnedIndices = true;
    }

    bool readRenderer(std::vector<uint8_t>& out, int w, int h) {
        out.assign(size_t(w) * size_t(h) * 4, 0);
        return SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGBA32, out.data(), w * 4) ==
               0;
    }

    // Software renderer: the queue opens with an opaque image at full opacity
    // over the whole picture (a room's background), so clearing first is wasted.
    bool firstQuadCovers(const RenderQueue& q, const Size& design, float sx, float sy) {
        if (!softwareRaster || q.commands().empty()) return false;
        const DrawCommand& cmd = q.commands().front();
        if (cmd.kind != DrawCommand::Kind::Triangles || !cmd.texture || cmd.indexCount < 6 ||
            size_t(cmd.firstIndex) + 6 > q.indices().size())
            return false;
        const int* ix = q.indices().data() + cmd.firstIndex;
        if (ix[3] != ix[0] || ix[4] != ix[2]) return false;
        TextureEntry* tex = textureFor(cmd.texture);
        if (!tex || !tex->opaque) return false;
        float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
        for (int k : {0, 1, 2, 5}) {
            SDL_Vertex v;
            if (!pixelVertex(q, ix[k], design, sx, sy, nullptr, false, &v) || v.color.a != 255)
                return false;
            x0 = std::min(x0, v.position.x), x1 = std::max(x1, v.position.x);
            y0 = std::min(y0, v.position.y), y1 = std::max(y1, v.position.y);
        }
        // Upright: the four corners are the box's four corners.
        int corners = 0;
        for (int k : {0, 1, 2, 5}) {
            const Vertex& v = q.vertices()[size_t(ix[k])];
            const float px = v.x * sx, py = (design.height - v.y) * sy;
            const bool right = std::abs(px - x1) < 1e-3f, bottom = std::abs(py - y1) < 1e-3f;
            if ((right || std::abs(px - x0) < 1e-3f) && (bottom || std::abs(py - y0) < 1e-3f))
                corners |= 1 << (int(right) + 2 * int(bottom));
        }
        return corners == 15 && pixelEdge(x0) <= 0 && pixelEdge(y0) <= 0 &&
               pixelEdge(x1) >= view.w && pixelEdge(y1) >= view.h;
    }

    void render(const RenderQueue& q, const Size& design, Color4B clear) {
        int outW = 0, outH = 0;
        if (mode == Mode::Offscreen) {
            outW = surface->w;
            outH = surface->h;
        } else if (SDL_GetRendererOutputSize(renderer, &outW, &outH) != 0 || outW <= 0 ||
                   outH <= 0) {
            return;  // a minimised window has nothing to draw into
        }
        const bool drawable = design.width > 0 && design.height > 0 &&
                              std::isfinite(design.width) && std::isfinite(design.height);
        view = SDL_Rect{0, 0, outW, outH};
        if (drawable && keepAspect) {
            Rect box = letterboxRect(Size(float(outW), float(outH)), design);
            view = SDL_Rect{toPixel(box.origin.x), toPixel(box.origin.y), toPixel(box.size.width),
                            toPixel(box.size.height)};
        }
        const bool bars = view.x != 0 || view.y != 0 || view.w != outW || view.h != outH;
        if (drawable) uploadFresh(q);

        SDL_RenderSetClipRect(renderer, nullptr);
        const float sx = drawable ? float(view.w) / design.width : 0;
        const float sy = drawable ? float(view.h) / design.height : 0;
        const bool covered = drawable && firstQuadCovers(q, design, sx, sy);
        if (direct) {
            auto* pixels = static_cast<uint8_t*>(surface->pixels);
            const auto pitch = size_t(surface->pitch);
            if (bars) {
                // Bars black whatever the clear colour; the picture area gets it.
                raster.setTarget(
                    soft::PixelBuffer{reinterpret_cast<uint32_t*>(pixels), pitch, outW, outH});
                rasterNow().clear(soft::PixelRect{0, 0, outW, outH}, Color4B{0, 0, 0, 255});
                SDL_RenderSetViewport(renderer, &view);
            }
            // Viewport-relative, as SDL draws; the letterbox lies inside the output.
            const int vx = std::clamp(view.x, 0, outW), vy = std::clamp(view.y, 0, outH);
            raster.setTarget(
                soft::PixelBuffer{reinterpret_cast<uint32_t*>(pixels + size_t(vy) * pitch) + vx,
                                  pitch, std::min(view.w, outW - vx), std::min(view.h, outH - vy)});
            if (!covered) rasterNow().clear(soft::PixelRect{0, 0, view.w, view.h}, clear);
        } else {
            SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
            if (bars) {
                // Bars black whatever the clear colour; the picture area gets it.
                SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
                SDL_RenderClear(renderer);
                SDL_RenderSetViewport(renderer, &view);
            }
            if (!covered) {
                SDL_SetRenderDrawColor(renderer, clear.r, clear.g, clear.b, clear.a);
                if (bars)
                    SDL_RenderFillRect(renderer, nullptr);
                else
                    SDL_RenderClear(renderer);
            }
        }
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);

        if (drawable) {
            drawQueue(q, design, sx, sy);
        } else if (!warnedDesign) {
            ENGINE_ERROR("render: design size %gx%g is not drawable; frames stay blank",
                         design.width, design.height);
            warnedDesign = true;
        }
        if (bars) SDL_RenderSetViewport(renderer, nullptr);

        if (mode == Mode::Offscreen) {
            SDL_RenderFlush(renderer);
        } else {
            // Straight to the window; read back only when a screenshot asked for this frame.
            shownCopy = {};
            if (captureNext) {
                if (readRenderer(shownCopy, outW, outH)) {
                    shownW = outW;
                    shownH = outH;
                } else {
                    shownCopy = {};
                }
                captureNext = false;
            }
            SDL_RenderPresent(renderer);
        }
        frameReady = true;
    }

    std::optional<Image> read() {
        if (!frameReady) {
            SDL_SetError("nothing has been rendered yet");
            return std::nullopt;
        }
        Image img;
        bool ok = false;
        if (mode == Mode::Offscreen) {
            img.width = surface->w;
            img.height = surface->h;
            ok = readRenderer(img.rgba, img.width, img.height);
        } else if (!shownCopy.empty()) {
            img.width = shownW;
            img.height = shownH;
            img.rgba = shownCopy;
            ok = true;
        } else {
            SDL_SetError(
                "the window's last frame was not kept (captureNextFrame before drawing it)");
        }
        if (!ok) return std::nullopt;
        // Alpha is bookkeeping of the blending; the screen shows the colour opaque.
        for (size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;
        return img;
    }
};

namespace {

void releaseEntry(void* handle) {
    auto* e = static_cast<TextureEntry*>(handle);
    if (e->sdl) SDL_DestroyTexture(e->sdl);
    e->owner->registry.erase(e);
    delete e;
}

bool usableSize(int w, int h) {
    return w > 0 && h > 0 && w <= kMaxOutputSide && h <= kMaxOutputSide &&
           int64_t(w) * int64_t(h) <= kMaxImagePixels;
}

void setError(std::string* error, const std::string& msg) {
    if (error) *error = msg;
}

}  // namespace

SdlRenderer::SdlRenderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SdlRenderer::~SdlRenderer() = default;

std::unique_ptr<SdlRenderer> SdlRenderer::createOffscreen(int width, int height,
                                                          std::string* error) {
    if (!usableSize(width, height)) {
        setError(error, "off-screen size " + std::to_string(width) + "x" + std::to_string(height) +
                            " is empty or too large");
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->mode = Mode::Offscreen;
    impl->surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!impl->surface) {
        setError(error, std::string("cannot create the off-screen surface: ") + SDL_GetError());
        return nullptr;
    }
    impl->surfaceFormat = impl->surface->format->format;
    impl->renderer = SDL_CreateSoftwareRenderer(impl->surface);
    if (!impl->renderer) {
        setError(error, std::string("cannot create the software renderer: ") + SDL_GetError());
        return nullptr;
    }
    impl->probeBlendModes();
    return std::unique_ptr<SdlRenderer>(new SdlRenderer(std::move(impl)));
}

std::unique_ptr<SdlRenderer> SdlRenderer::createWindow(const SdlWindowConfig& config,
                                                       std::string* error) {
    if (!usableSize(config.width, config.height)) {
        setError(error, "window size " + std::to_string(config.width) + "x" +
                            std::to_string(config.height) + " is empty or too large");
        return nullptr;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        setError(error, std::string("no video: ") + SDL_GetError());
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->mode = Mode::Window;
    impl->ownsVideo = true;

    if (!config.driver.empty()) SDL_SetHint(SDL_HINT_RENDER_DRIVER, config.driver.c_str());
    // A driver chosen by name turns command batching off unless batching is
    // asked for too, which makes the software renderer crawl. The environment
    // may name a driver as well.
    if (SDL_GetHint(SDL_HINT_RENDER_DRIVER)) SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");

    // Never hidden: SDL draws nothing for a hidden or minimised window.
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_SHOWN;
    impl->window = SDL_CreateWindow(config.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                    SDL_WINDOWPOS_CENTERED, config.width, config.height, flags);
    if (!impl->window) {
        setError(error, std::string("cannot open a window: ") + SDL_GetError());
        return nullptr;
    }
    impl->renderer = SDL_CreateRenderer(impl->window, -1, 0);
    if (!impl->renderer) {
        setError(error, std::string("cannot create a renderer for the window: ") + SDL_GetError());
        return nullptr;
    }
    impl->probeBlendModes();
    return std::unique_ptr<SdlRenderer>(new SdlRenderer(std::move(impl)));
}

void SdlRenderer::setKeepAspect(bool keep) { impl_->keepAspect = keep; }

bool SdlRenderer::getKeepAspect() const { return impl_->keepAspect; }

void SdlRenderer::render(const RenderQueue& queue, const Size& designSize, Color4B clear) {
    impl_->render(queue, designSize, clear);
}

void SdlRenderer::captureNextFrame() { impl_->captureNext = true; }

std::optional<Image> SdlRenderer::readPixels() {
    auto img = impl_->read();
    if (!img) ENGINE_ERROR("render: cannot read the frame back: %s", SDL_GetError());
    return img;
}

bool SdlRenderer::saveScreenshot(const std::string& path) {
    return writeScreenshot(path, [this](std::string& why) {
        auto img = impl_->read();
        if (!img) why = SDL_GetError();
        return img;
    });
}

SdlRenderer::Mode SdlRenderer::getMode() const { return impl_->mode; }

Size SdlRenderer::getOutputSize() const {
    if (impl_->mode == Mode::Offscreen)
        return Size(float(impl_->surface->w), float(impl_->surface->h));
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(impl_->renderer, &w, &h);
    return Size(float(w), float(h));
}

Size SdlRenderer::getWindowSize() const {
    if (impl_->mode == Mode::Offscreen) return getOutputSize();
    int w = 0, h = 0;
    SDL_GetWindowSize(impl_->window, &w, &h);
    return Size(float(w), float(h));
}

uint32_t SdlRenderer::getWindowId() const {
    return impl_->window ? SDL_GetWindowID(impl_->window) : 0;
}

std::string SdlRenderer::getDriverName() const {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(impl_->renderer, &info) != 0 || !info.name) return "";
    return info.name;
}

size_t SdlRenderer::getTextureCount() const { return impl_->registry.size(); }

void SdlRenderer::releaseAllTextures() {
    impl_->releaseAll();
    impl_->failedTextures.clear();
}

}  // namespace engine
