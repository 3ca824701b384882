// The OpenGL ES 2.0 render backend: draws a RenderQueue into the default
// framebuffer of the GL context current on the calling thread (an SDL window's,
// a host's EGL surface, a pbuffer), at the output size its owner sets.
//
// A frame is one vertex buffer: every triangle of the queue in draw order,
// drawn in runs of one texture and one clip. The design area is stretched to
// the output exactly as SdlRenderer maps it (or into the letterbox rectangle,
// Letterbox.h, with black bars), and a pixel belongs to a fill, a copy or a
// clip when its centre does, as there. Textures are sampled at the nearest
// texel, the software renderer's choice, unless smooth sampling is asked for.
// Premultiplied textures blend with ONE, ONE_MINUS_SRC_ALPHA, others with
// SRC_ALPHA, ONE_MINUS_SRC_ALPHA; untextured triangles blend straight.
//
// Textures are uploaded once, on first draw, from the pixels the texture makes
// (the texture's own copy is then dropped when its source can make it again),
// and kept in Texture::backendHandle; another renderer's handle there is
// released and replaced, as SdlRenderer does. contextLost() forgets every GL
// object without touching the dead context; they are made again, textures
// from their sources, in the context current at the next frame. A different
// context current at a frame counts as a lost one.
//
// Every call is made on the thread the context is current on.
// Depends on: render (RenderQueue, Texture, Letterbox), io (ImageCodec, atomic write), gles
// (GlFunctions).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "engine/base/Math.h"
#include "engine/gles/GlFunctions.h"
#include "engine/io/ImageCodec.h"
#include "engine/render/RenderQueue.h"

namespace engine {

// How the renderer reaches its context.
struct GlBinding {
    GlProcLoader getProc = nullptr;
    // The context current on this thread as an opaque handle; null when none.
    void* (*currentContext)() = nullptr;
};

class GlRenderer : public Renderer {
public:
    // Loads the entry points and builds the program in the context current
    // now. Null with *error set when no context is current, a function is
    // missing or the shaders do not build.
    static std::unique_ptr<GlRenderer> create(const GlBinding& binding,
                                              std::string* error = nullptr);
    // Deletes its GL objects when its context is still current, else forgets them.
    ~GlRenderer() override;
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    // Clears to `clear` and draws the queue into the default framebuffer. The
    // owner presents it (swaps) afterwards. Depth, stencil, culling and dither
    // are turned off; blending and the scissor are left off, the program, the
    // last texture and framebuffer 0 bound.
    void render(const RenderQueue& queue, const Size& designSize, Color4B clear) override;
    // PNG of the last frame readPixels can give, written atomically.
    bool saveScreenshot(const std::string& path) override;

    // The default framebuffer's size in pixels, set by the owner before a frame.
    void setOutputSize(int width, int height);
    Size getOutputSize() const;
    // Keep the design's shape with bars, or stretch it to the whole output (the default).
    void setKeepAspect(bool keep);
    bool getKeepAspect() const;
    // Smooth (linear) sampling instead of the nearest texel.
    void setSmoothSampling(bool smooth);

    // True when nothing swaps the framebuffer between frames (a pbuffer), so
    // the last frame can be read at any time; false (the default) when the
    // owner presents each frame and only a frame asked for is kept.
    void setFramesKept(bool kept);
    // The next frame is read back before it is presented.
    void captureNextFrame();
    // The last frame as RGBA8 rows top to bottom, alpha forced opaque; nullopt
    // (logged) before the first frame or when it was not kept.
    std::optional<Image> readPixels();

    // The context went away (a host's surface was recreated): every GL object
    // is forgotten without a GL call and made again at the next frame.
    void contextLost();
    // True when the context current now is the one its objects live in and
    // holds them still (a context made anew at the same handle does not).
    bool drawsInCurrentContext() const;
    // Deletes every texture (each is uploaded again on its next draw).
    void releaseAllTextures();
    // Textures held now, and uploads made since creation (a lost context adds them again).
    size_t getTextureCount() const;
    size_t getUploadCount() const;
    // GL_RENDERER and GL_VERSION of the context, for a log line.
    std::string describe() const;

    struct Impl;

private:
    explicit GlRenderer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace engine
