#include "engine/render/SdlRenderer.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

#include "engine/assets/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/render/Letterbox.h"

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
    int width = 0, height = 0;  // of the image, without the padding
};

void releaseEntry(void* handle);

bool isOurHandle(const Texture* t) {
    if (!t->backendHandle) return false;
    auto* fn = t->backendRelease.target<void (*)(void*)>();
    return fn && *fn == &releaseEntry;
}

std::string textureLabel(const Texture* t) {
    return t->getName().empty() ? "texture #" + std::to_string(t->getId())
                                : printable(t->getName());
}

// Float to a pixel edge; clamped first so lround never sees a value it cannot hold.
int toPixel(float v) {
    if (!std::isfinite(v)) return 0;
    return int(std::lround(std::clamp(v, -1e9f, 1e9f)));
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

// The pixel edge at or after v: a pixel belongs to a span when its centre does,
// the rule the triangle rasterizer fills by, so fills, copies and clips agree.
int pixelEdge(float v) { return toPixel(std::ceil(v - 0.5f)); }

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

    // Window mode draws into `frame` and copies it to the window, so the last
    // frame can be read back after it has been presented.
    SDL_Texture* frame = nullptr;
    int frameW = 0, frameH = 0;
    bool canTarget = false;
    std::vector<uint8_t> shownCopy;  // without render targets: read before present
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

    ~Impl() {
        releaseAll();
        if (frame) SDL_DestroyTexture(frame);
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

        const int w = t->getPixelsWide(), h = t->getPixelsHigh();
        // Without the premultiplied blend mode: a straight copy, blended normally.
        // Texels of zero alpha that still carry colour (an additive glow) cannot
        // be shown that way and come out transparent.
        const bool straight = t->hasPremultipliedAlpha() && !premulSupported;
        std::vector<uint8_t> copy;
        const uint8_t* pixels = t->getPixels().data();
        if (straight) {
            copy = t->getPixels();
            unpremultiplyAlpha(copy);
            pixels = copy.data();
        }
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
        bool opaque = true;
        {
            const std::vector<uint8_t>& src = t->getPixels();
            for (size_t i = 3; i < src.size() && opaque; i += 4) opaque = src[i] == 255;
        }
        SDL_Texture* sdl =
            SDL_CreateTexture(renderer, uploadFormat, SDL_TEXTUREACCESS_STATIC, uw, uh);
        if (!sdl || SDL_UpdateTexture(sdl, nullptr, pixels, uw * 4) != 0) {
            ENGINE_ERROR("render: cannot upload %s (%dx%d): %s; it is not drawn",
                         textureLabel(t).c_str(), w, h, SDL_GetError());
            if (sdl) SDL_DestroyTexture(sdl);
            failedTextures.insert(t->getId());
            return nullptr;
        }
        SDL_SetTextureBlendMode(
            sdl, t->hasPremultipliedAlpha() && !straight ? premulBlend : SDL_BLENDMODE_BLEND);
        // Smooth scaling on the GPU; the software triangle rasterizer samples the
        // nearest texel only, so its rectangle copies do the same to match.
        SDL_SetTextureScaleMode(sdl, softwareRaster ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);

        auto* e = new TextureEntry{this, t, sdl, straight, softwareRaster, opaque, w, h};
        registry.insert(e);
        t->backendHandle = e;
        t->backendRelease = &releaseEntry;
        return e;
    }

    void applyClip() {
        if (clips.empty()) {
            clipEmpty = false;
            SDL_RenderSetClipRect(renderer, nullptr);
            return;
        }
        const SDL_Rect& r = clips.back();
        // Nothing may be drawn inside an empty clip; SDL backends differ on it, so skip ourselves.
        clipEmpty = r.w <= 0 || r.h <= 0;
        if (!clipEmpty) SDL_RenderSetClipRect(renderer, &r);
    }

    SDL_Rect clipToPixels(const Rect& c, const Size& design, float sx, float sy) {
        if (!std::isfinite(c.origin.x) || !std::isfinite(c.origin.y) ||
            !std::isfinite(c.size.width) || !std::isfinite(c.size.height)) {
            if (!warnedClip) {
                ENGINE_WARN(
                    "render: clip rectangle with a non-finite edge; its contents are hidden");
                warnedClip = true;
            }
            return SDL_Rect{0, 0, 0, 0};
        }
        int x0 = pixelEdge(c.getMinX() * sx), x1 = pixelEdge(c.getMaxX() * sx);
        int y0 = pixelEdge((design.height - c.getMaxY()) * sy);
        int y1 = pixelEdge((design.height - c.getMinY()) * sy);
        return SDL_Rect{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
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

    // Software renderer only: a quad (as addQuad lays it out) that is an upright
    // rectangle with its image upright or mirrored and one colour is a plain
    // fill or scaled copy, exact and many times faster than the triangle
    // rasterizer. False when the quad is anything else.
    bool uprightQuad(const RenderQueue& q, const int* ix, const Size& design, float sx, float sy,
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
        // a-b runs along x, b-c along y; u follows x and v follows y.
        if (!same(a.position.y, b.position.y) || !same(b.position.x, c.position.x) ||
            !same(c.position.y, d.position.y) || !same(d.position.x, a.position.x))
            return false;
        if (!sameColor(a.color, b.color) || !sameColor(a.color, c.color) ||
            !sameColor(a.color, d.color))
            return false;
        if (tex && (!same(a.tex_coord.x, d.tex_coord.x) || !same(b.tex_coord.x, c.tex_coord.x) ||
                    !same(a.tex_coord.y, b.tex_coord.y) || !same(c.tex_coord.y, d.tex_coord.y)))
            return false;

        float x0 = std::min(a.position.x, b.position.x), x1 = std::max(a.position.x, b.position.x);
        float y0 = std::min(a.position.y, d.position.y), y1 = std::max(a.position.y, d.position.y);
        SDL_Rect dst{pixelEdge(x0), pixelEdge(y0), 0, 0};
        dst.w = pixelEdge(x1) - dst.x;
        dst.h = pixelEdge(y1) - dst.y;
        if (dst.w <= 0 || dst.h <= 0) return true;  // covers no pixel centre
        const SDL_Color col = a.color;
        if (!tex) {
            SDL_SetRenderDrawColor(renderer, col.r, col.g, col.b, col.a);
            SDL_RenderFillRect(renderer, &dst);
            return true;
        }
        float u0 = std::min(a.tex_coord.x, b.tex_coord.x),
              u1 = std::max(a.tex_coord.x, b.tex_coord.x);
        float v0 = std::min(a.tex_coord.y, d.tex_coord.y),
              v1 = std::max(a.tex_coord.y, d.tex_coord.y);
        SDL_Rect src{toPixel(u0 * tex->width), toPixel(v0 * tex->height), 0, 0};
        src.w = toPixel(u1 * tex->width) - src.x;
        src.h = toPixel(v1 * tex->height) - src.y;
        if (src.w <= 0 || src.h <= 0) return false;  // a sliver of one texel: leave it to triangles
        int flip = SDL_FLIP_NONE;
        if ((b.position.x > a.position.x) != (b.tex_coord.x > a.tex_coord.x))
            flip |= SDL_FLIP_HORIZONTAL;
        if ((d.position.y > a.position.y) != (d.tex_coord.y > a.tex_coord.y))
            flip |= SDL_FLIP_VERTICAL;
        SDL_SetTextureColorMod(tex->sdl, col.r, col.g, col.b);
        SDL_SetTextureAlphaMod(tex->sdl, col.a);
        // An opaque image at full opacity covers what is below: a plain copy, no blend.
        const bool cover = tex->opaque && col.a == 255;
        SDL_BlendMode blend = SDL_BLENDMODE_BLEND;
        if (cover) {
            SDL_GetTextureBlendMode(tex->sdl, &blend);
            SDL_SetTextureBlendMode(tex->sdl, SDL_BLENDMODE_NONE);
        }
        int rc = flip == SDL_FLIP_NONE ? SDL_RenderCopy(renderer, tex->sdl, &src, &dst)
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
                uprightQuad(q, ix + i, design, sx, sy, cmd.texture, tex)) {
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

    void drawQueue(const RenderQueue& q, const Size& design, int outW, int outH) {
        const float sx = float(outW) / design.width, sy = float(outH) / design.height;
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

    // Window mode: the texture the frame is drawn into, matching the output size.
    bool ensureFrame(int w, int h) {
        if (!canTarget) return false;
        if (frame && frameW == w && frameH == h) return true;
        if (frame) SDL_DestroyTexture(frame);
        frame =
            SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
        if (!frame) {
            ENGINE_WARN("render: no off-screen frame (%s); screenshots read the window instead",
                        SDL_GetError());
            canTarget = false;
            return false;
        }
        SDL_SetTextureBlendMode(frame, SDL_BLENDMODE_NONE);
        frameW = w;
        frameH = h;
        return true;
    }

    bool readRenderer(std::vector<uint8_t>& out, int w, int h) {
        out.assign(size_t(w) * size_t(h) * 4, 0);
        return SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGBA32, out.data(), w * 4) ==
               0;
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
        const bool toFrame = mode == Mode::Window && ensureFrame(outW, outH);
        if (toFrame) SDL_SetRenderTarget(renderer, frame);

        SDL_RenderSetClipRect(renderer, nullptr);
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(renderer, clear.r, clear.g, clear.b, clear.a);
        SDL_RenderClear(renderer);
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);

        if (design.width > 0 && design.height > 0 && std::isfinite(design.width) &&
            std::isfinite(design.height)) {
            if (keepAspect) {
                // Bars black whatever the clear colour; the picture area gets it.
                Rect box = letterboxRect(Size(float(outW), float(outH)), design);
                SDL_Rect view{toPixel(box.origin.x), toPixel(box.origin.y), toPixel(box.size.width),
                              toPixel(box.size.height)};
                SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
                SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
                SDL_RenderClear(renderer);
                SDL_RenderSetViewport(renderer, &view);
                SDL_SetRenderDrawColor(renderer, clear.r, clear.g, clear.b, clear.a);
                SDL_RenderFillRect(renderer, nullptr);
                SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
                drawQueue(q, design, view.w, view.h);
                SDL_RenderSetViewport(renderer, nullptr);
            } else {
                drawQueue(q, design, outW, outH);
            }
        } else if (!warnedDesign) {
            ENGINE_ERROR("render: design size %gx%g is not drawable; frames stay blank",
                         design.width, design.height);
            warnedDesign = true;
        }

        if (mode == Mode::Offscreen) {
            SDL_RenderFlush(renderer);
        } else {
            if (toFrame) {
                SDL_SetRenderTarget(renderer, nullptr);
                SDL_RenderCopy(renderer, frame, nullptr, nullptr);
            } else if (readRenderer(shownCopy, outW, outH)) {
                shownW = outW;
                shownH = outH;
            } else {
                shownCopy.clear();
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
        } else if (frame) {
            img.width = frameW;
            img.height = frameH;
            SDL_SetRenderTarget(renderer, frame);
            ok = readRenderer(img.rgba, img.width, img.height);
            SDL_SetRenderTarget(renderer, nullptr);
        } else if (!shownCopy.empty()) {
            img.width = shownW;
            img.height = shownH;
            img.rgba = shownCopy;
            ok = true;
        } else {
            SDL_SetError("the window could not be read back");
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
    impl->canTarget = SDL_RenderTargetSupported(impl->renderer);
    impl->probeBlendModes();
    return std::unique_ptr<SdlRenderer>(new SdlRenderer(std::move(impl)));
}

void SdlRenderer::setKeepAspect(bool keep) { impl_->keepAspect = keep; }

bool SdlRenderer::getKeepAspect() const { return impl_->keepAspect; }

void SdlRenderer::render(const RenderQueue& queue, const Size& designSize, Color4B clear) {
    impl_->render(queue, designSize, clear);
}

std::optional<Image> SdlRenderer::readPixels() {
    auto img = impl_->read();
    if (!img) ENGINE_ERROR("render: cannot read the frame back: %s", SDL_GetError());
    return img;
}

bool SdlRenderer::saveScreenshot(const std::string& path) {
    if (path.empty()) {
        ENGINE_ERROR("screenshot: no file name given");
        return false;
    }
    auto img = impl_->read();
    if (!img) {
        ENGINE_ERROR("screenshot %s: %s", path.c_str(), SDL_GetError());
        return false;
    }
    std::string png = encodePng(*img);
    if (png.empty()) {
        ENGINE_ERROR("screenshot %s: PNG encoding failed", path.c_str());
        return false;
    }
    if (!atomicWriteFile(path, png)) {
        ENGINE_ERROR("screenshot %s: the file could not be written", path.c_str());
        return false;
    }
    return true;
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

bool SdlRenderer::hasPremultipliedBlend() const { return impl_->premulSupported; }

size_t SdlRenderer::getTextureCount() const { return impl_->registry.size(); }

void SdlRenderer::releaseAllTextures() {
    impl_->releaseAll();
    impl_->failedTextures.clear();
}

}  // namespace engine
