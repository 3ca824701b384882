// The SDL2 render backend: draws a RenderQueue into a resizable window or into
// an off-screen surface (software rasterizer, no display needed), and saves
// the last frame as a PNG. A window is drawn straight into and read back only
// for a frame a screenshot asked for (captureNextFrame).
//
// The design area is stretched to the whole output on each axis (exact fit,
// aspect ratio not kept) and flipped from y up to pixel rows; with
// setKeepAspect(true) it fills the letterbox rectangle instead (Letterbox.h)
// and the bars stay black. Textures get an
// SDL texture on first draw, stored in Texture::backendHandle; the renderer
// keeps a registry of them and releases every one when it is destroyed, so
// textures may outlive it.
//
// Off-screen, quads of one colour (sprites upright or turned, upright fills)
// are drawn by our own rasterizer (SoftRaster.h) straight into the surface,
// nearest texel, blended as SDL blends; SDL draws the rest (meshes, turned
// fills, triangles of several colours).
//
// Premultiplied textures are blended with ONE, ONE_MINUS_SRC_ALPHA. Where the
// SDL renderer cannot compose that blend mode (the software renderer cannot),
// the texture is uploaded un-premultiplied once and drawn with ordinary alpha
// blending, its vertex colours un-premultiplied to match: the picture is the
// same up to rounding. Vertex colours of premultiplied textures are expected
// premultiplied too (addTexturedQuad makes them so).
// Depends on: render (RenderQueue, Texture, SoftRaster), io (ImageCodec, atomic write), SDL2.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/base/Math.h"
#include "engine/io/ImageCodec.h"
#include "engine/render/RenderQueue.h"

namespace engine {

struct SdlWindowConfig {
    std::string title = "Ten Rooms";
    int width = 854, height = 480;  // window size in screen points
    // SDL render driver by name ("opengl", "software", ...); empty lets SDL choose.
    std::string driver;
};

class SdlRenderer : public Renderer {
public:
    enum class Mode { Window, Offscreen };

    // Opens a resizable window and a renderer for it (initialises SDL video,
    // balanced by the destructor). Null with *error set when either fails.
    static std::unique_ptr<SdlRenderer> createWindow(const SdlWindowConfig& config,
                                                     std::string* error = nullptr);
    // A width x height software-rendered surface. Needs no display and no SDL_Init.
    static std::unique_ptr<SdlRenderer> createOffscreen(int width, int height,
                                                        std::string* error = nullptr);
    ~SdlRenderer() override;
    SdlRenderer(const SdlRenderer&) = delete;
    SdlRenderer& operator=(const SdlRenderer&) = delete;

    // Clears to `clear`, draws the queue and (in a window) presents it.
    void render(const RenderQueue& queue, const Size& designSize, Color4B clear) override;
    // PNG of the last frame, opaque (what the screen shows), written atomically.
    bool saveScreenshot(const std::string& path) override;
    // The last frame as RGBA8 rows top to bottom, alpha forced opaque; nullopt
    // before the first frame or when the read-back fails (logged). A window's
    // frame is there only when captureNextFrame() was called before it was drawn.
    std::optional<Image> readPixels();
    // A window draws straight to the screen and reads nothing back, except the
    // next frame after this call (off-screen every frame can be read: a no-op).
    void captureNextFrame();

    Mode getMode() const;
    // Size of the drawing in pixels (may exceed the window size on high-DPI screens).
    Size getOutputSize() const;
    // Window size in points (what mouse coordinates refer to); the output size off-screen.
    Size getWindowSize() const;
    // SDL window id for matching events; 0 off-screen.
    uint32_t getWindowId() const;
    // The SDL render driver in use ("software", "opengl", ...).
    std::string getDriverName() const;
    // SDL textures currently alive for this renderer.
    size_t getTextureCount() const;
    // Drops every SDL texture (they are made again on their next draw); for a
    // lost render device.
    void releaseAllTextures();
    // Keep the design's shape with bars (the desktop window) or stretch it to
    // the whole output (the default, as on the phone).
    void setKeepAspect(bool keep);
    bool getKeepAspect() const;

    struct Impl;

private:
    explicit SdlRenderer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace engine
