#include "engine/gles/GlRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "engine/base/Log.h"
#include "engine/io/FileUtils.h"
#include "engine/render/Letterbox.h"
#include "engine/render/RenderHelpers.h"

namespace engine {

namespace {

struct GlTexture {
    GlRenderer::Impl* owner = nullptr;
    Texture* texture = nullptr;  // borrowed: the texture's destructor releases this entry
    GLuint name = 0;
    bool premultiplied = false;
    bool smooth = false;  // the filter set on it now
};

void releaseGlTexture(void* handle);

bool isGlHandle(const Texture* t) {
    if (!t->backendHandle) return false;
    auto* fn = t->backendRelease.target<void (*)(void*)>();
    return fn && *fn == &releaseGlTexture;
}

// Pixel positions in, clip space out; texels multiplied by the vertex colour.
// highp where the fragment stage has it: mediump (16-bit) texture coordinates
// pick the wrong texel in images wider than about a thousand pixels.
constexpr const char* kVertexShader = R"(
#ifdef GL_ES
precision highp float;
#endif
attribute vec2 a_position;
attribute vec2 a_texCoord;
attribute vec4 a_color;
uniform vec4 u_toClip;
varying vec2 v_texCoord;
varying vec4 v_color;
void main() {
    gl_Position = vec4(a_position * u_toClip.xy + u_toClip.zw, 0.0, 1.0);
    v_texCoord = a_texCoord;
    v_color = a_color;
}
)";

constexpr const char* kFragmentShader = R"(
#ifdef GL_ES
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
#endif
uniform sampler2D u_texture;
varying vec2 v_texCoord;
varying vec4 v_color;
void main() {
    gl_FragColor = texture2D(u_texture, v_texCoord) * v_color;
}
)";

// Output pixels, y down, end exclusive by size.
struct PixelRect {
    int x, y, w, h;
};

struct GlVertex {
    float x, y;
    float u, v;
    uint8_t r, g, b, a;
};
static_assert(sizeof(GlVertex) == 20);

// GL ES 2 takes an offset into the bound vertex buffer as a pointer.
const void* bufferOffset(size_t bytes) {
    return reinterpret_cast<const void*>(bytes);  // NOLINT(performance-no-int-to-ptr)
}

enum Attribute : GLuint { kPosition = 0, kTexCoord = 1, kColor = 2 };

}  // namespace

struct GlRenderer::Impl {
    GlBinding binding;
    GlFunctions gl;
    void* context = nullptr;  // the context the objects below live in
    bool ready = false;       // program, buffer and white texture made in `context`
    GLuint program = 0, vertexBuffer = 0, white = 0;
    GLint toClip = -1, sampler = -1;
    GLint maxTextureSize = 0;
    bool deleting = true;  // false while forgetting the objects of a dead context

    int outW = 0, outH = 0;
    bool keepAspect = false;
    bool smooth = false;
    bool framesKept = false;
    bool captureNext = false;
    bool frameReady = false;
    std::vector<uint8_t> shownCopy;
    int shownW = 0, shownH = 0;

    std::unordered_set<GlTexture*> registry;
    std::unordered_set<uint64_t> failedTextures;
    std::unordered_set<uint64_t> warnedOutside;
    size_t uploads = 0;
    bool warnedDesign = false, warnedIndices = false, warnedClip = false, warnedContext = false;
    std::vector<Texture*> pending;

    // One run of triangles drawn with a single call.
    struct Batch {
        GLuint texture = 0;
        bool premultiplied = false;
        int scissor = -1;  // index into `scissors`, -1 for the whole view
        GLint first = 0;
        GLsizei count = 0;
    };
    std::vector<GlVertex> vertices;
    std::vector<Batch> batches;
    std::vector<PixelRect> scissors;                 // the frame's clips, in viewport pixels
    int viewX = 0, viewY = 0, viewW = 0, viewH = 0;  // y down, output pixels

    ~Impl() {
        if (!contextIsOurs()) deleting = false;
        releaseAll();
        if (deleting && ready) deleteObjects();
    }

    bool contextIsOurs() const {
        return context && binding.currentContext && binding.currentContext() == context;
    }

    void releaseAll() {
        // Each release erases its entry from the registry.
        while (!registry.empty()) (*registry.begin())->texture->releaseBackendHandle();
    }

    void deleteObjects() {
        if (program) gl.DeleteProgram(program);
        if (vertexBuffer) gl.DeleteBuffers(1, &vertexBuffer);
        if (white) gl.DeleteTextures(1, &white);
        program = vertexBuffer = white = 0;
        ready = false;
    }

    void forgetContext() {
        deleting = false;
        releaseAll();
        deleting = true;
        program = vertexBuffer = white = 0;
        ready = false;
        context = nullptr;
        failedTextures.clear();
    }

    GLuint compile(GLenum kind, const char* source, std::string& error) {
        GLuint s = gl.CreateShader(kind);
        gl.ShaderSource(s, 1, &source, nullptr);
        gl.CompileShader(s);
        GLint ok = 0;
        gl.GetShaderiv(s, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char log[512] = {};
            gl.GetShaderInfoLog(s, sizeof log, nullptr, log);
            error = std::string(kind == GL_VERTEX_SHADER ? "vertex" : "fragment") +
                    " shader does not compile: " + log;
            gl.DeleteShader(s);
            return 0;
        }
        return s;
    }

    // Program, vertex buffer and the white texture untextured triangles sample.
    bool makeObjects(std::string& error) {
        GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader, error);
        if (!vs) return false;
        GLuint fs = compile(GL_FRAGMENT_SHADER, kFragmentShader, error);
        if (!fs) {
            gl.DeleteShader(vs);
            return false;
        }
        program = gl.CreateProgram();
        gl.AttachShader(program, vs);
        gl.AttachShader(program, fs);
        gl.BindAttribLocation(program, kPosition, "a_position");
        gl.BindAttribLocation(program, kTexCoord, "a_texCoord");
        gl.BindAttribLocation(program, kColor, "a_color");
        gl.LinkProgram(program);
        gl.DeleteShader(vs);
        gl.DeleteShader(fs);
        GLint linked = 0;
        gl.GetProgramiv(program, GL_LINK_STATUS, &linked);
        if (!linked) {
            char log[512] = {};
            gl.GetProgramInfoLog(program, sizeof log, nullptr, log);
            error = std::string("the program does not link: ") + log;
            gl.DeleteProgram(program);
            program = 0;
            return false;
        }
        toClip = gl.GetUniformLocation(program, "u_toClip");
        sampler = gl.GetUniformLocation(program, "u_texture");
        gl.GenBuffers(1, &vertexBuffer);
        gl.GenTextures(1, &white);
        gl.BindTexture(GL_TEXTURE_2D, white);
        const uint8_t px[4] = {255, 255, 255, 255};
        gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
        setSampling(false);
        gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
        GLenum err = gl.GetError();
        if (err != GL_NO_ERROR) {
            error = "setting up failed with GL error " + std::to_string(err);
            deleteObjects();
            return false;
        }
        ready = true;
        return true;
    }

    // Makes sure the objects live in the context current now. False (logged once) when none is.
    bool bindContext() {
        void* now = binding.currentContext ? binding.currentContext() : nullptr;
        if (!now) {
            if (!warnedContext) {
                ENGINE_ERROR("render: no GL context is current; frames are not drawn");
                warnedContext = true;
            }
            return false;
        }
        if (now != context) {
            if (context) forgetContext();
            context = now;
        }
        if (ready) return true;
        std::string error;
        if (!makeObjects(error)) {
            if (!warnedContext) {
                ENGINE_ERROR("render: GL set-up failed: %s; frames are not drawn", error.c_str());
                warnedContext = true;
            }
            return false;
        }
        return true;
    }

    void setSampling(bool linear) {
        const GLint f = linear ? GL_LINEAR : GL_NEAREST;
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
        // Images of any size: ES 2 samples other sizes only clamped.
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }

    GlTexture* ours(Texture* t) const {
        if (!isGlHandle(t)) return nullptr;
        auto* e = static_cast<GlTexture*>(t->backendHandle);
        return e->owner == this ? e : nullptr;
    }

    GlTexture* upload(Texture* t) {
        t->releaseBackendHandle();  // another renderer's, if any: this one takes the slot
        const int w = t->getPixelsWide(), h = t->getPixelsHigh();
        if (w > maxTextureSize || h > maxTextureSize) {
            ENGINE_ERROR(
                "render: %s (%dx%d) is larger than this GL's %d-pixel textures; it is "
                "not drawn",
                textureLabel(t).c_str(), w, h, maxTextureSize);
            failedTextures.insert(t->getId());
            return nullptr;
        }
        const std::vector<uint8_t>& px = t->getPixels();
        GLuint name = 0;
        gl.GenTextures(1, &name);
        gl.BindTexture(GL_TEXTURE_2D, name);
        gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        setSampling(smooth);
        const GLenum err = gl.GetError();
        if (err != GL_NO_ERROR) {
            ENGINE_ERROR("render: cannot upload %s (%dx%d): GL error %u; it is not drawn",
                         textureLabel(t).c_str(), w, h, unsigned(err));
            gl.DeleteTextures(1, &name);
            failedTextures.insert(t->getId());
            return nullptr;
        }
        auto* e = new GlTexture{this, t, name, t->hasPremultipliedAlpha(), smooth};
        registry.insert(e);
        t->backendHandle = e;
        t->backendRelease = &releaseGlTexture;
        ++uploads;
        // The GL copy is the one drawn: the texture's own goes when it can be remade.
        t->dropPixels();
        return e;
    }

    GlTexture* textureFor(Texture* t) {
        if (GlTexture* e = ours(t)) return e;
        if (failedTextures.count(t->getId())) return nullptr;
        return upload(t);
    }

    // The frame's fresh textures are decoded together, on several threads, first.
    void uploadFresh(const RenderQueue& q) {
        pending.clear();
        for (const DrawCommand& cmd : q.commands()) {
            Texture* t = cmd.texture;
            if (!t || ours(t) || failedTextures.count(t->getId()) ||
                std::find(pending.begin(), pending.end(), t) != pending.end())
                continue;
            pending.push_back(t);
        }
        if (pending.empty()) return;
        // Release other renderers' handles first: they may drop the pixels on release.
        for (Texture* t : pending) t->releaseBackendHandle();
        Texture::makePixels(pending, false);
        for (Texture* t : pending) upload(t);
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

    // A clip in viewport pixels (y down), as SdlRenderer cuts it; empty for a non-finite one.
    PixelRect clipToPixels(const Rect& c, const Size& design, float sx, float sy) {
        auto box = engine::clipToPixels(c, design, sx, sy);
        if (!box) {
            if (!warnedClip) {
                ENGINE_WARN(
                    "render: clip rectangle with a non-finite edge; its contents are hidden");
                warnedClip = true;
            }
            return PixelRect{0, 0, 0, 0};
        }
        return PixelRect{box->x, box->y, box->w, box->h};
    }

    // The queue as one vertex stream and its runs.
    void buildBatches(const RenderQueue& q, const Size& design, float sx, float sy) {
        vertices.clear();
        batches.clear();
        scissors.clear();
        std::vector<int> clipStack;  // indices into `scissors`
        const auto& idx = q.indices();
        const auto& verts = q.vertices();
        for (const DrawCommand& cmd : q.commands()) {
            switch (cmd.kind) {
                case DrawCommand::Kind::PushClip:
                    scissors.push_back(clipToPixels(cmd.clip, design, sx, sy));
                    clipStack.push_back(int(scissors.size()) - 1);
                    continue;
                case DrawCommand::Kind::PopClip:
                    if (!clipStack.empty()) clipStack.pop_back();
                    continue;
                case DrawCommand::Kind::Triangles:
                    break;
            }
            const int clip = clipStack.empty() ? -1 : clipStack.back();
            if (clip >= 0 && (scissors[size_t(clip)].w <= 0 || scissors[size_t(clip)].h <= 0))
                continue;  // nothing is drawn inside an empty clip
            if (cmd.indexCount < 3) continue;
            if (size_t(cmd.firstIndex) + cmd.indexCount > idx.size()) {
                warnIndices();
                continue;
            }
            GlTexture* tex = nullptr;
            if (cmd.texture) {
                tex = textureFor(cmd.texture);
                if (!tex) continue;
            }
            const GLuint name = tex ? tex->name : white;
            const bool premul = tex && tex->premultiplied;
            if (batches.empty() || batches.back().texture != name ||
                batches.back().scissor != clip) {
                Batch b;
                b.texture = name;
                b.premultiplied = premul;
                b.scissor = clip;
                b.first = GLint(vertices.size());
                batches.push_back(b);
            }
            const int* ix = idx.data() + cmd.firstIndex;
            const uint32_t n = cmd.indexCount - cmd.indexCount % 3;
            const int tw = cmd.texture ? cmd.texture->getPixelsWide() : 0;
            const int th = cmd.texture ? cmd.texture->getPixelsHigh() : 0;
            for (uint32_t i = 0; i < n;) {
                // A quad as addQuad lays it out: its corners a, b, c, d.
                if (i + 6 <= n && ix[i + 3] == ix[i] && ix[i + 4] == ix[i + 2]) {
                    GlVertex quad[4];
                    const int corner[4] = {ix[i], ix[i + 1], ix[i + 2], ix[i + 5]};
                    bool ok = true;
                    for (int k = 0; k < 4 && ok; ++k)
                        ok = toGl(verts, corner[k], design, sx, sy, cmd.texture, quad[k]);
                    const Placed placed = ok ? placeQuad(quad, tw, th) : Placed::AsGiven;
                    if (placed != Placed::AsGiven) {
                        if (placed == Placed::OnPixels) {
                            for (int k : {0, 1, 2, 0, 2, 3}) emit(quad[k]);
                            batches.back().count += 6;
                        }
                        i += 6;
                        continue;
                    }
                }
                GlVertex tri[3];
                bool ok = true;
                for (int k = 0; k < 3 && ok; ++k)
                    ok = toGl(verts, ix[i + uint32_t(k)], design, sx, sy, cmd.texture, tri[k]);
                i += 3;
                if (!ok) continue;
                for (const GlVertex& v : tri) emit(v);
                batches.back().count += 3;
            }
            if (batches.back().count == 0) batches.pop_back();
        }
    }

    // One vertex of the queue in viewport pixels (y down), texture coordinates
    // clamped into the image. False for a bad index or a non-finite value.
    bool toGl(const std::vector<Vertex>& verts, int vi, const Size& design, float sx, float sy,
              const Texture* texture, GlVertex& out) {
        if (vi < 0 || size_t(vi) >= verts.size()) {
            warnIndices();
            return false;
        }
        const Vertex& v = verts[size_t(vi)];
        const float px = v.x * sx, py = (design.height - v.y) * sy;
        // A NaN from a degenerate transform must not reach the rasterizer.
        if (!std::isfinite(px) || !std::isfinite(py) || !std::isfinite(v.u) || !std::isfinite(v.v))
            return false;
        float u = v.u, tv = v.v;
        if (u < 0 || u > 1 || tv < 0 || tv > 1) {
            u = std::clamp(u, 0.0f, 1.0f);
            tv = std::clamp(tv, 0.0f, 1.0f);
            warnOutside(texture);
        }
        out = GlVertex{px, py, u, tv, v.color.r, v.color.g, v.color.b, v.color.a};
        return true;
    }

    // Into the frame's stream, moved from viewport to output pixels and a
    // hair up and left: a pixel centre that falls exactly on an edge, or a
    // sampling point exactly between two texels, then goes the way the
    // software renderer takes it (the top and left edge are inside, the
    // texel after the boundary is the one shown), whatever the rounding.
    void emit(GlVertex v) {
        constexpr float kTieBreak = 1.0f / 128;
        v.x += float(viewX) - kTieBreak;
        v.y += float(viewY) - kTieBreak;
        vertices.push_back(v);
    }

    enum class Placed { AsGiven, OnPixels, Nothing };

    // A quad of one colour is drawn where the software renderer puts it, so
    // the two give the same picture (the software one is the reference of
    // every screenshot): an upright one on whole pixels showing whole texels
    // (a sprite at a fractional position would otherwise pick its texel
    // columns half a pixel apart), a turned textured one from corners cut to
    // whole pixels. AsGiven for anything else; Nothing when it covers no
    // pixel centre. tw, th: the texture's size (0 for none).
    static Placed placeQuad(GlVertex q[4], int tw, int th) {
        auto same = [](float x, float y) { return std::abs(x - y) < 1e-3f; };
        GlVertex &a = q[0], &b = q[1], &c = q[2], &d = q[3];
        for (int k = 1; k < 4; ++k)
            if (q[k].r != a.r || q[k].g != a.g || q[k].b != a.b || q[k].a != a.a)
                return Placed::AsGiven;
        const bool textured = tw > 0;
        // u follows a-b and v follows a-d.
        if (textured && (!same(a.u, d.u) || !same(b.u, c.u) || !same(a.v, b.v) || !same(c.v, d.v)))
            return Placed::AsGiven;
        const float u0 = std::min(a.u, b.u), u1 = std::max(a.u, b.u);
        const float v0 = std::min(a.v, d.v), v1 = std::max(a.v, d.v);
        const int tx0 = toPixel(u0 * float(tw)), tx1 = toPixel(u1 * float(tw));
        const int ty0 = toPixel(v0 * float(th)), ty1 = toPixel(v1 * float(th));
        if (textured && (tx1 <= tx0 || ty1 <= ty0)) return Placed::AsGiven;  // under a texel
        const bool upright = same(a.y, b.y) && same(b.x, c.x) && same(c.y, d.y) && same(d.x, a.x);
        if (!upright) {
            if (!textured) return Placed::AsGiven;
            for (int k = 0; k < 4; ++k) {
                q[k].x = std::trunc(q[k].x);
                q[k].y = std::trunc(q[k].y);
            }
            return Placed::OnPixels;
        }
        const float x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x);
        const float y0 = std::min(a.y, d.y), y1 = std::max(a.y, d.y);
        const int px0 = pixelEdge(x0), px1 = pixelEdge(x1);
        const int py0 = pixelEdge(y0), py1 = pixelEdge(y1);
        if (px1 <= px0 || py1 <= py0) return Placed::Nothing;
        const float xm = (x0 + x1) / 2, ym = (y0 + y1) / 2;
        const float um = (u0 + u1) / 2, vm = (v0 + v1) / 2;
        for (int k = 0; k < 4; ++k) {
            GlVertex& v = q[k];
            v.x = float(v.x < xm ? px0 : px1);
            v.y = float(v.y < ym ? py0 : py1);
            if (!textured) continue;
            v.u = float(v.u < um ? tx0 : tx1) / float(tw);
            v.v = float(v.v < vm ? ty0 : ty1) / float(th);
        }
        return Placed::OnPixels;
    }

    // A clip never reaches past the picture into the bars.
    void setScissor(const PixelRect& r) {
        const int x0 = std::clamp(r.x, 0, viewW), x1 = std::clamp(r.x + r.w, x0, viewW);
        const int y0 = std::clamp(r.y, 0, viewH), y1 = std::clamp(r.y + r.h, y0, viewH);
        // GL counts rows from the bottom.
        gl.Scissor(viewX + x0, outH - (viewY + y1), x1 - x0, y1 - y0);
    }

    void drawBatches() {
        if (vertices.empty()) return;
        gl.UseProgram(program);
        gl.Uniform4f(toClip, 2.0f / float(outW), -2.0f / float(outH), -1.0f, 1.0f);
        gl.Uniform1i(sampler, 0);
        gl.ActiveTexture(GL_TEXTURE0);
        gl.BindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
        gl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(GlVertex)),
                      vertices.data(), GL_STREAM_DRAW);
        gl.EnableVertexAttribArray(kPosition);
        gl.EnableVertexAttribArray(kTexCoord);
        gl.EnableVertexAttribArray(kColor);
        const auto stride = GLsizei(sizeof(GlVertex));
        gl.VertexAttribPointer(kPosition, 2, GL_FLOAT, GL_FALSE, stride,
                               bufferOffset(offsetof(GlVertex, x)));
        gl.VertexAttribPointer(kTexCoord, 2, GL_FLOAT, GL_FALSE, stride,
                               bufferOffset(offsetof(GlVertex, u)));
        gl.VertexAttribPointer(kColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                               bufferOffset(offsetof(GlVertex, r)));
        gl.Enable(GL_BLEND);
        gl.BlendEquation(GL_FUNC_ADD);
        gl.Enable(GL_SCISSOR_TEST);
        int scissor = -2;
        int premul = -1;
        GLuint bound = 0;
        for (const Batch& b : batches) {
            if (b.scissor != scissor) {
                scissor = b.scissor;
                setScissor(scissor < 0 ? PixelRect{0, 0, viewW, viewH} : scissors[size_t(scissor)]);
            }
            if (int(b.premultiplied) != premul) {
                premul = int(b.premultiplied);
                gl.BlendFuncSeparate(b.premultiplied ? GL_ONE : GL_SRC_ALPHA,
                                     GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            }
            if (b.texture != bound) {
                bound = b.texture;
                gl.BindTexture(GL_TEXTURE_2D, bound);
            }
            gl.DrawArrays(GL_TRIANGLES, b.first, b.count);
        }
        gl.Disable(GL_SCISSOR_TEST);
        gl.Disable(GL_BLEND);
        gl.DisableVertexAttribArray(kPosition);
        gl.DisableVertexAttribArray(kTexCoord);
        gl.DisableVertexAttribArray(kColor);
        gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    }

    // Applies a changed sampling choice to the textures that draw this frame.
    void resample() {
        for (GlTexture* e : registry) {
            if (e->smooth == smooth) continue;
            gl.BindTexture(GL_TEXTURE_2D, e->name);
            setSampling(smooth);
            e->smooth = smooth;
        }
    }

    bool readFramebuffer(std::vector<uint8_t>& out) {
        const size_t row = size_t(outW) * 4;
        std::vector<uint8_t> up(row * size_t(outH));
        gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
        gl.ReadPixels(0, 0, outW, outH, GL_RGBA, GL_UNSIGNED_BYTE, up.data());
        if (gl.GetError() != GL_NO_ERROR) return false;
        out.resize(up.size());
        // GL's rows run bottom to top.
        for (int y = 0; y < outH; ++y)
            std::memcpy(out.data() + size_t(y) * row, up.data() + size_t(outH - 1 - y) * row, row);
        return true;
    }

    void render(const RenderQueue& q, const Size& design, Color4B clear) {
        if (outW <= 0 || outH <= 0 || !bindContext()) return;
        const bool drawable = design.width > 0 && design.height > 0 &&
                              std::isfinite(design.width) && std::isfinite(design.height);
        viewX = 0, viewY = 0, viewW = outW, viewH = outH;
        if (drawable && keepAspect) {
            Rect box = letterboxRect(Size(float(outW), float(outH)), design);
            viewX = toPixel(box.origin.x), viewY = toPixel(box.origin.y);
            viewW = toPixel(box.size.width), viewH = toPixel(box.size.height);
        }
        const bool bars = viewX != 0 || viewY != 0 || viewW != outW || viewH != outH;
        // Whatever the owner left behind is not ours (each error has a flag of its own).
        for (int i = 0; i < 16 && gl.GetError() != GL_NO_ERROR; ++i) {
        }
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        gl.Viewport(0, 0, outW, outH);
        // A host's context may carry state of its own: none of it applies to a 2D frame.
        gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl.Disable(GL_DEPTH_TEST);
        gl.Disable(GL_STENCIL_TEST);
        gl.Disable(GL_CULL_FACE);
        gl.Disable(GL_DITHER);
        gl.Disable(GL_SCISSOR_TEST);
        if (bars) {
            // Bars black whatever the clear colour; the picture area gets it.
            gl.ClearColor(0, 0, 0, 1);
            gl.Clear(GL_COLOR_BUFFER_BIT);
            gl.Enable(GL_SCISSOR_TEST);
            setScissor(PixelRect{0, 0, viewW, viewH});
        }
        gl.ClearColor(float(clear.r) / 255, float(clear.g) / 255, float(clear.b) / 255,
                      float(clear.a) / 255);
        gl.Clear(GL_COLOR_BUFFER_BIT);
        gl.Disable(GL_SCISSOR_TEST);

        if (drawable) {
            const float sx = float(viewW) / design.width, sy = float(viewH) / design.height;
            resample();
            uploadFresh(q);
            buildBatches(q, design, sx, sy);
            drawBatches();
        } else if (!warnedDesign) {
            ENGINE_ERROR("render: design size %gx%g is not drawable; frames stay blank",
                         design.width, design.height);
            warnedDesign = true;
        }
        shownCopy = {};
        if (captureNext) {
            captureNext = false;
            if (readFramebuffer(shownCopy)) {
                shownW = outW;
                shownH = outH;
            } else {
                shownCopy = {};
            }
        }
        frameReady = true;
    }

    std::optional<Image> read(std::string& why) {
        if (!frameReady) {
            why = "nothing has been rendered yet";
            return std::nullopt;
        }
        Image img;
        if (!shownCopy.empty()) {
            img.width = shownW;
            img.height = shownH;
            img.rgba = shownCopy;
        } else if (framesKept) {
            if (!contextIsOurs()) {
                why = "its GL context is not current";
                return std::nullopt;
            }
            img.width = outW;
            img.height = outH;
            if (!readFramebuffer(img.rgba)) {
                why = "glReadPixels failed";
                return std::nullopt;
            }
        } else {
            why = "the last frame was not kept (captureNextFrame before drawing it)";
            return std::nullopt;
        }
        // Alpha is bookkeeping of the blending; the screen shows the colour opaque.
        for (size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;
        return img;
    }

    void releaseEntry(GlTexture* e) {
        if (deleting && contextIsOurs() && e->name) gl.DeleteTextures(1, &e->name);
        registry.erase(e);
    }
};

namespace {

void releaseGlTexture(void* handle) {
    auto* e = static_cast<GlTexture*>(handle);
    e->owner->releaseEntry(e);
    delete e;
}

}  // namespace

GlRenderer::GlRenderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GlRenderer::~GlRenderer() = default;

std::unique_ptr<GlRenderer> GlRenderer::create(const GlBinding& binding, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return nullptr;
    };
    if (!binding.getProc || !binding.currentContext) return fail("no GL loader was given");
    if (!binding.currentContext()) return fail("no GL context is current");
    auto impl = std::make_unique<Impl>();
    impl->binding = binding;
    std::string missing;
    if (!impl->gl.load(binding.getProc, &missing)) return fail("the GL context lacks " + missing);
    impl->context = binding.currentContext();
    std::string why;
    if (!impl->makeObjects(why)) return fail(why);
    return std::unique_ptr<GlRenderer>(new GlRenderer(std::move(impl)));
}

void GlRenderer::render(const RenderQueue& queue, const Size& designSize, Color4B clear) {
    impl_->render(queue, designSize, clear);
}

bool GlRenderer::saveScreenshot(const std::string& path) {
    return writeScreenshot(path, [this](std::string& why) { return impl_->read(why); });
}

void GlRenderer::setOutputSize(int width, int height) {
    impl_->outW = std::max(0, width);
    impl_->outH = std::max(0, height);
}

Size GlRenderer::getOutputSize() const { return Size(float(impl_->outW), float(impl_->outH)); }

void GlRenderer::setKeepAspect(bool keep) { impl_->keepAspect = keep; }

bool GlRenderer::getKeepAspect() const { return impl_->keepAspect; }

void GlRenderer::setSmoothSampling(bool smooth) { impl_->smooth = smooth; }

void GlRenderer::setFramesKept(bool kept) { impl_->framesKept = kept; }

void GlRenderer::captureNextFrame() { impl_->captureNext = true; }

std::optional<Image> GlRenderer::readPixels() {
    std::string why;
    auto img = impl_->read(why);
    if (!img) ENGINE_ERROR("render: cannot read the frame back: %s", why.c_str());
    return img;
}

void GlRenderer::contextLost() {
    impl_->forgetContext();
    impl_->frameReady = false;
    impl_->shownCopy = {};
}

bool GlRenderer::drawsInCurrentContext() const {
    return impl_->contextIsOurs() && impl_->ready && impl_->gl.IsProgram(impl_->program);
}

void GlRenderer::releaseAllTextures() {
    impl_->releaseAll();
    impl_->failedTextures.clear();
}

size_t GlRenderer::getTextureCount() const { return impl_->registry.size(); }

size_t GlRenderer::getUploadCount() const { return impl_->uploads; }

std::string GlRenderer::describe() const {
    if (!impl_->contextIsOurs()) return "";
    auto str = [&](GLenum what) {
        const GLubyte* s = impl_->gl.GetString(what);
        return s ? std::string(reinterpret_cast<const char*>(s)) : std::string("?");
    };
    return str(GL_RENDERER) + ", " + str(GL_VERSION);
}

}  // namespace engine
