// What the frame driver draws with: a renderer and what the loops need of its
// output. Four kinds: the software renderer off-screen (headless, the
// reference for every screenshot) or in an SDL window, and the GL ES 2
// renderer in an SDL window's GL context or in the context a host made
// current on this thread (the phone).
// Depends on: render (Renderer, SdlRenderer's window config), io (Image).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/base/Math.h"
#include "engine/io/ImageCodec.h"
#include "engine/render/RenderQueue.h"
#include "engine/render/SdlRenderer.h"

namespace engine {

class FrameRenderer : public Renderer {
public:
    enum class Kind { Software, Gles2 };
    virtual Kind getKind() const = 0;
    // A window of our own (events come through SDL).
    virtual bool isWindow() const = 0;
    // Every frame can be read back afterwards (off-screen); else only a frame
    // captureNextFrame() asked for before it was drawn.
    virtual bool keepsFrames() const = 0;
    // The last frame, RGBA8 rows top to bottom, opaque; nullopt (logged) when not there.
    virtual std::optional<Image> readPixels() = 0;
    virtual void captureNextFrame() = 0;
    // Drawing size in pixels, and the size pointer positions refer to.
    virtual Size getOutputSize() const = 0;
    virtual Size getWindowSize() const = 0;
    // SDL window id for matching events; 0 without a window.
    virtual uint32_t getWindowId() const = 0;
    virtual void setKeepAspect(bool keep) = 0;
    virtual bool getKeepAspect() const = 0;
    // Drops every texture the renderer holds (made again on their next draw).
    virtual void releaseAllTextures() = 0;
    // A new surface size (the host's surface); off-screen and window kinds keep their own.
    virtual void setSurfaceSize(int /*width*/, int /*height*/) {}
    // The host's context was replaced: forget every GL object of the old one.
    virtual void contextLost() {}
    // True when the context current now is not the one the renderer's objects
    // live in (a host made a new one), so they must be made again.
    virtual bool contextChanged() const { return false; }
    // "software (SDL driver)" or "gles2 (GL_RENDERER, GL_VERSION)", for a log line.
    virtual std::string describe() const = 0;
};

// The software renderer on a width x height surface of its own.
std::unique_ptr<FrameRenderer> makeSoftwareOffscreen(int width, int height,
                                                     std::string* error = nullptr);
// The software renderer in a window (config.driver names SDL's render driver).
std::unique_ptr<FrameRenderer> makeSoftwareWindow(const SdlWindowConfig& config,
                                                  std::string* error = nullptr);
// The GL renderer in a window with a GL ES 2 context, or a desktop GL 2.1 one
// where ES cannot be had. Null with *error set when neither can.
std::unique_ptr<FrameRenderer> makeGlWindow(const SdlWindowConfig& config,
                                            std::string* error = nullptr);
// The GL renderer in the EGL context current on this thread, drawing into its
// default framebuffer at width x height. Null with *error set when none is current.
std::unique_ptr<FrameRenderer> makeGlOnCurrentContext(int width, int height,
                                                      std::string* error = nullptr);

}  // namespace engine
