// Room 3 as a player first sees it, drawn with GL ES 2 on Mesa's software driver
// (an EGL pbuffer, no display) at a phone's sizes: the engine's frame (the scene
// walked, the queue drawn by the GL renderer) against a bare GL ES 2 program
// drawing the same quads with the same images, each frame waited for with
// glFinish. scripts/bench prints the ratio of the two rows of a size.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "BenchStage.h"
#include "core/AudioHandler.h"
#include "engine/audio/AudioEngine.h"
#include "engine/base/Log.h"
#include "engine/gles/EglContext.h"
#include "engine/gles/GlFunctions.h"
#include "engine/gles/GlRenderer.h"
#include "engine/io/FileUtils.h"
#include "engine/io/ImageCodec.h"
#include "engine/stage/Director.h"
#include "engine/storage/UserDefault.h"
#include "engine/ui/TextReaders.h"
#include "engine/ui/UiReaders.h"
#include "level/GameScene.h"

namespace fs = std::filesystem;
using namespace engine;

namespace {

constexpr int kRoom = 3;

// The shipped assets, a throw-away writable directory, no sounds; room 3 entered
// and a second and a half played (the fade over, the opening dialogue up).
class RoomStage {
public:
    RoomStage() {
        // Mesa's software rasterizer, whatever GPU the machine has.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        stage_.emplace();
        stage_->open(kRoom);
        for (int i = 0; i < 90; ++i) Director::getInstance()->step(1.0f / 60);
    }

private:
    std::optional<BenchStage> stage_;
};

void BM_GlFrame(benchmark::State& state, int w, int h) {
    RoomStage stage;
    std::string error;
    auto pbuffer = EglPbuffer::create(w, h, &error);
    auto gl = pbuffer ? GlRenderer::create(eglBinding(), &error) : nullptr;
    GlFunctions fn;
    if (!gl || !fn.load(&eglGlProc, &error)) {
        state.SkipWithError(("no GL ES 2: " + error).c_str());
        return;
    }
    gl->setOutputSize(w, h);
    Director* d = Director::getInstance();
    RenderQueue queue;
    d->buildQueue(queue);
    gl->render(queue, d->getDesignResolutionSize(), Color4B{0, 0, 0, 255});  // uploads
    fn.Finish();
    for (auto _ : state) {
        d->buildQueue(queue);
        gl->render(queue, d->getDesignResolutionSize(), Color4B{0, 0, 0, 255});
        fn.Finish();
    }
    state.counters["quads"] = double(queue.quadCount());
    state.counters["textures"] = double(gl->getTextureCount());
}

// The reference: the same triangles in output pixels, the same images uploaded once,
// one program that multiplies texel and colour, drawn in the same runs of one image
// (the draw order keeps the blending right), clipped by the scissor where the
// queue clips, the vertices sent each frame as any moving picture must. Nothing
// else: no scene walked, no queue read.
constexpr const char* kBareVertex = R"(
attribute vec2 p;
attribute vec2 t;
attribute vec4 c;
varying vec2 vt;
varying vec4 vc;
void main() { gl_Position = vec4(p, 0.0, 1.0); vt = t; vc = c; }
)";
constexpr const char* kBareFragment = R"(
precision mediump float;
uniform sampler2D s;
varying vec2 vt;
varying vec4 vc;
void main() { gl_FragColor = texture2D(s, vt) * vc; }
)";

// GL ES 2 takes an offset into the bound vertex buffer as a pointer.
const void* bufferOffset(size_t bytes) {
    return reinterpret_cast<const void*>(bytes);  // NOLINT(performance-no-int-to-ptr)
}

struct BareVertex {
    float x, y, u, v;
    uint8_t r, g, b, a;
};

struct BareRun {
    GLuint texture;
    bool premultiplied;
    GLint first;
    GLsizei count;
    bool clipped;
    GLint clip[4];  // glScissor's x, y, width, height
};

GLuint compile(const GlFunctions& fn, GLenum kind, const char* src) {
    GLuint s = fn.CreateShader(kind);
    fn.ShaderSource(s, 1, &src, nullptr);
    fn.CompileShader(s);
    return s;
}

void BM_GlBare(benchmark::State& state, int w, int h) {
    RoomStage stage;
    std::string error;
    auto pbuffer = EglPbuffer::create(w, h, &error);
    GlFunctions fn;
    if (!pbuffer || !fn.load(&eglGlProc, &error)) {
        state.SkipWithError(("no GL ES 2: " + error).c_str());
        return;
    }
    Director* d = Director::getInstance();
    RenderQueue queue;
    d->buildQueue(queue);
    const Size design = d->getDesignResolutionSize();

    GLuint program = fn.CreateProgram();
    fn.AttachShader(program, compile(fn, GL_VERTEX_SHADER, kBareVertex));
    fn.AttachShader(program, compile(fn, GL_FRAGMENT_SHADER, kBareFragment));
    fn.BindAttribLocation(program, 0, "p");
    fn.BindAttribLocation(program, 1, "t");
    fn.BindAttribLocation(program, 2, "c");
    fn.LinkProgram(program);
    GLint linked = 0;
    fn.GetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        state.SkipWithError("the bare program does not link");
        return;
    }
    auto upload = [&](int tw, int th, const uint8_t* px) {
        GLuint t = 0;
        fn.GenTextures(1, &t);
        fn.BindTexture(GL_TEXTURE_2D, t);
        fn.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        fn.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, tw, th, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
        fn.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        fn.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        fn.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        fn.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        return t;
    };
    const uint8_t whitePx[4] = {255, 255, 255, 255};
    const GLuint white = upload(1, 1, whitePx);
    std::vector<std::pair<Texture*, GLuint>> textures;
    std::vector<BareVertex> verts;
    std::vector<BareRun> runs;
    const auto& qv = queue.vertices();
    const auto& qi = queue.indices();
    std::vector<Rect> clips;  // the scissor the engine's clipping nodes ask for
    for (const auto& c : queue.commands()) {
        if (c.kind == DrawCommand::Kind::PushClip) {
            clips.push_back(c.clip);
            continue;
        }
        if (c.kind == DrawCommand::Kind::PopClip) {
            if (!clips.empty()) clips.pop_back();
            continue;
        }
        GLuint tex = white;
        if (c.texture) {
            tex = 0;
            for (auto& [t, name] : textures)
                if (t == c.texture) tex = name;
            if (!tex) {
                const std::vector<uint8_t>& px = c.texture->getPixels();
                tex = upload(c.texture->getPixelsWide(), c.texture->getPixelsHigh(), px.data());
                textures.emplace_back(c.texture, tex);
            }
        }
        const bool premul = c.texture && c.texture->hasPremultipliedAlpha();
        BareRun run{tex, premul, GLint(verts.size()), GLsizei(c.indexCount), !clips.empty(), {}};
        if (run.clipped) {
            const Rect& r = clips.back();
            const float sx = float(w) / design.width, sy = float(h) / design.height;
            run.clip[0] = GLint(std::lround(r.getMinX() * sx));
            run.clip[1] = GLint(std::lround(r.getMinY() * sy));
            run.clip[2] = std::max(0, GLint(std::lround(r.getMaxX() * sx)) - run.clip[0]);
            run.clip[3] = std::max(0, GLint(std::lround(r.getMaxY() * sy)) - run.clip[1]);
            if (run.clip[2] == 0 || run.clip[3] == 0) continue;
        }
        runs.push_back(run);
        for (uint32_t i = c.firstIndex; i < c.firstIndex + c.indexCount; ++i) {
            const Vertex& p = qv[size_t(qi[i])];
            verts.push_back(BareVertex{p.x / design.width * 2 - 1, p.y / design.height * 2 - 1, p.u,
                                       p.v, p.color.r, p.color.g, p.color.b, p.color.a});
        }
    }
    GLuint buffer = 0;
    fn.GenBuffers(1, &buffer);
    fn.UseProgram(program);
    fn.Uniform1i(fn.GetUniformLocation(program, "s"), 0);
    fn.BindBuffer(GL_ARRAY_BUFFER, buffer);
    for (GLuint a : {0u, 1u, 2u}) fn.EnableVertexAttribArray(a);
    const auto stride = GLsizei(sizeof(BareVertex));
    fn.Viewport(0, 0, w, h);
    fn.Enable(GL_BLEND);
    auto frame = [&] {
        fn.Disable(GL_SCISSOR_TEST);
        fn.ClearColor(0, 0, 0, 1);
        fn.Clear(GL_COLOR_BUFFER_BIT);
        fn.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(verts.size() * sizeof(BareVertex)), verts.data(),
                      GL_STREAM_DRAW);
        fn.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, nullptr);
        fn.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride,
                               bufferOffset(offsetof(BareVertex, u)));
        fn.VertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                               bufferOffset(offsetof(BareVertex, r)));
        for (const BareRun& r : runs) {
            if (r.clipped) {
                fn.Enable(GL_SCISSOR_TEST);
                fn.Scissor(r.clip[0], r.clip[1], r.clip[2], r.clip[3]);
            } else {
                fn.Disable(GL_SCISSOR_TEST);
            }
            fn.BlendFuncSeparate(r.premultiplied ? GL_ONE : GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
                                 GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            fn.BindTexture(GL_TEXTURE_2D, r.texture);
            fn.DrawArrays(GL_TRIANGLES, r.first, r.count);
        }
        fn.Finish();
    };
    frame();
    for (auto _ : state) frame();
    state.counters["quads"] = double(queue.quadCount());
    state.counters["draw_calls"] = double(runs.size());
    fn.DeleteBuffers(1, &buffer);
    for (auto& [t, name] : textures) fn.DeleteTextures(1, &name);
    fn.DeleteTextures(1, &white);
    fn.DeleteProgram(program);
}

// Rows BM_GlFrame/854x480 ... and BM_GlBare/854x480 ..., the sizes a phone's surface has.
const bool kRegistered = [] {
    for (auto [w, h] : {std::pair{854, 480}, {1280, 720}, {1920, 1080}}) {
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        benchmark::RegisterBenchmark(("BM_GlFrame/" + size).c_str(), BM_GlFrame, w, h)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_GlBare/" + size).c_str(), BM_GlBare, w, h)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
