/*
 * Puts the SDL software renderer and the GLES2 renderer behind one FrameRenderer interface, so
 * that callers can draw, capture and read frames without knowing which one is at work. The factory
 * functions at the end choose the wrapper and return null on failure. Drawing and reading are
 * handed on to the wrapped renderer; the wrappers settle who owns the window and context, where
 * sizes come from and whether a finished frame can still be read. The GL window makes its own
 * context current and swaps after each frame, while the host variant relies on a context that the
 * host has made current.
 */
#include <SDL.h>

#include <string>

#include "engine/base/Log.h"
#include "engine/gles/EglContext.h"
#include "engine/gles/GlRenderer.h"
#include "engine/platform/FrameRenderer.h"

namespace engine {

namespace {

// error may be null when the caller does not want the reason.
void setError(std::string* error, const std::string& msg) {
    if (error) *error = msg;
}

class SoftwareFrames final : public FrameRenderer {
public:
    explicit SoftwareFrames(std::unique_ptr<SdlRenderer> r) : r_(std::move(r)) {}
    void render(const RenderQueue& q, const Size& design, Color4B clear) override {
        r_->render(q, design, clear);
    }
    bool saveScreenshot(const std::string& path) override { return r_->saveScreenshot(path); }
    Kind getKind() const override { return Kind::Software; }
    bool isWindow() const override { return r_->getMode() == SdlRenderer::Mode::Window; }
    // An off-screen frame can be read at any time after it is drawn. For a window the caller has
    // to request a capture and draw again, as FrameDriver::drawCaptured does.
    bool keepsFrames() const override { return !isWindow(); }
    std::optional<Image> readPixels() override { return r_->readPixels(); }
    void captureNextFrame() override { r_->captureNextFrame(); }
    Size getOutputSize() const override { return r_->getOutputSize(); }
    Size getWindowSize() const override { return r_->getWindowSize(); }
    uint32_t getWindowId() const override { return r_->getWindowId(); }
    void setKeepAspect(bool keep) override { r_->setKeepAspect(keep); }
    bool getKeepAspect() const override { return r_->getKeepAspect(); }
    void releaseAllTextures() override { r_->releaseAllTextures(); }
    std::string describe() const override { return "software (" + r_->getDriverName() + ")"; }

private:
    std::unique_ptr<SdlRenderer> r_;
};

// The GL renderer's side shared by the window and the host's context.
class GlFrames : public FrameRenderer {
public:
    bool saveScreenshot(const std::string& path) override { return gl_->saveScreenshot(path); }
    Kind getKind() const override { return Kind::Gles2; }
    // After a swap the back buffer's contents are undefined, so a frame has to be captured while
    // it is drawn.
    bool keepsFrames() const override { return false; }
    std::optional<Image> readPixels() override { return gl_->readPixels(); }
    void captureNextFrame() override { gl_->captureNextFrame(); }
    Size getOutputSize() const override { return gl_->getOutputSize(); }
    void setKeepAspect(bool keep) override { gl_->setKeepAspect(keep); }
    bool getKeepAspect() const override { return gl_->getKeepAspect(); }
    void releaseAllTextures() override { gl_->releaseAllTextures(); }
    std::string describe() const override { return "gles2 (" + gl_->describe() + ")"; }

protected:
    // Each subclass's create sets this before it hands the object out; the methods above use it
    // without a null check.
    std::unique_ptr<GlRenderer> gl_;
};

// An SDL window with its own GL context, current on this thread while it lives.
class GlWindowFrames final : public GlFrames {
public:
    // The order matters. Another context may have become current since the last frame, so this one
    // is made current again before the GL objects are deleted. Left to the base class, gl_ would
    // go only after its context and window. The null checks cover an object whose open failed.
    ~GlWindowFrames() override {
        if (context_) SDL_GL_MakeCurrent(window_, context_);
        gl_.reset();  // its objects go while their context is current
        if (context_) SDL_GL_DeleteContext(context_);
        if (window_) SDL_DestroyWindow(window_);
        if (ownsVideo_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    static std::unique_ptr<FrameRenderer> create(const SdlWindowConfig& config,
                                                 std::string* error) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            setError(error, std::string("no video: ") + SDL_GetError());
            return nullptr;
        }
        std::unique_ptr<GlWindowFrames> f(new GlWindowFrames());
        // Set at once, so that each return below gives the video reference back through the
        // destructor.
        f->ownsVideo_ = true;
        std::string why;
        // GL ES 2 first, the API the renderer is written for; desktop GL 2.1 runs the same
        // shaders where a driver offers no ES.
        if (!f->open(config, SDL_GL_CONTEXT_PROFILE_ES, 2, 0, why)) {
            // Kept because the second attempt can overwrite why. If both give the same reason it
            // is reported once, otherwise both are joined in one message.
            std::string es = why;
            if (!f->open(config, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY, 2, 1, why)) {
                setError(error, why == es ? why : "GL ES 2: " + es + "; GL 2.1: " + why);
                return nullptr;
            }
        }
        return f;
    }

    void render(const RenderQueue& q, const Size& design, Color4B clear) override {
        int w = 0, h = 0;
        // Asked for each frame, so a resize or a move to a screen of another pixel density is
        // followed without an event.
        SDL_GL_GetDrawableSize(window_, &w, &h);
        if (w <= 0 || h <= 0) return;  // a minimised window has nothing to draw into
        // Other code on this thread may have switched contexts; the check saves a switch when
        // nothing has changed.
        if (SDL_GL_GetCurrentContext() != context_) SDL_GL_MakeCurrent(window_, context_);
        gl_->setOutputSize(w, h);
        gl_->render(q, design, clear);
        SDL_GL_SwapWindow(window_);
    }
    bool isWindow() const override { return true; }
    // In window units, as SDL reports mouse positions, and not in pixels: on a high-density screen
    // a window of 800x600 may have a drawable of 1600x1200. FrameDriver measures input against
    // this size, while rendering uses the drawable one.
    Size getWindowSize() const override {
        int w = 0, h = 0;
        SDL_GetWindowSize(window_, &w, &h);
        return Size(float(w), float(h));
    }
    Size getOutputSize() const override {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window_, &w, &h);
        return Size(float(w), float(h));
    }
    uint32_t getWindowId() const override { return SDL_GetWindowID(window_); }

private:
    GlWindowFrames() = default;

    // Opens the window and context for one GL profile, or leaves nothing open and returns false.
    // The attributes are set before the window is created because SDL reads them then, so each
    // profile needs a new window and not just a new context.
    bool open(const SdlWindowConfig& config, int profile, int major, int minor, std::string& why) {
        close();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, profile);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, major);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, minor);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        // Never hidden: nothing is drawn for a hidden or minimised window.
        const Uint32 flags =
            SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_SHOWN;
        window_ = SDL_CreateWindow(config.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                   SDL_WINDOWPOS_CENTERED, config.width, config.height, flags);
        if (!window_) {
            why = std::string("cannot open a GL window: ") + SDL_GetError();
            return false;
        }
        context_ = SDL_GL_CreateContext(window_);
        if (!context_ || SDL_GL_MakeCurrent(window_, context_) != 0) {
            // The message is taken before close(), whose SDL calls could replace it.
            why = std::string("no GL context: ") + SDL_GetError();
            close();
            return false;
        }
        SDL_GL_SetSwapInterval(1);  // a refused vsync still draws
        // Gives the renderer its GL entry points and a way to ask which context is current; ours
        // must already be current here.
        GlBinding binding{&SDL_GL_GetProcAddress, &SDL_GL_GetCurrentContext};
        gl_ = GlRenderer::create(binding, &why);
        if (!gl_) {
            close();
            return false;
        }
        return true;
    }

    // Undoes open in reverse order and nulls the handles, so it can run on an object that never
    // opened, and the destructor does not release them a second time. The video reference stays,
    // since create may call open again.
    void close() {
        gl_.reset();
        if (context_) SDL_GL_DeleteContext(context_);
        if (window_) SDL_DestroyWindow(window_);
        context_ = nullptr;
        window_ = nullptr;
    }

    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    // True once create has taken a count on SDL video that the destructor must return.
    bool ownsVideo_ = false;
};

// The host's EGL context: it makes it current, sizes the surface and swaps.
class GlHostFrames final : public GlFrames {
public:
    // The host's context must be current during this call, because the renderer is created in it.
    static std::unique_ptr<FrameRenderer> create(int width, int height, std::string* error) {
        std::unique_ptr<GlHostFrames> f(new GlHostFrames());
        f->gl_ = GlRenderer::create(eglBinding(), error);
        if (!f->gl_) return nullptr;
        f->gl_->setOutputSize(width, height);
        return f;
    }
    void render(const RenderQueue& q, const Size& design, Color4B clear) override {
        gl_->render(q, design, clear);
    }
    bool isWindow() const override { return false; }
    // There is no window here, so the surface size serves as the frame size too.
    Size getWindowSize() const override { return gl_->getOutputSize(); }
    // SDL numbers its windows from 1, so 0 matches none of them.
    uint32_t getWindowId() const override { return 0; }
    // This class does not query the surface, so the host has to report each change of size here.
    void setSurfaceSize(int width, int height) override { gl_->setOutputSize(width, height); }
    void contextLost() override { gl_->contextLost(); }
    bool contextChanged() const override { return !gl_->drawsInCurrentContext(); }

private:
    GlHostFrames() = default;
};

}  // namespace

std::unique_ptr<FrameRenderer> makeSoftwareOffscreen(int width, int height, std::string* error) {
    auto r = SdlRenderer::createOffscreen(width, height, error);
    if (!r) return nullptr;
    return std::make_unique<SoftwareFrames>(std::move(r));
}

std::unique_ptr<FrameRenderer> makeSoftwareWindow(const SdlWindowConfig& config,
                                                  std::string* error) {
    auto r = SdlRenderer::createWindow(config, error);
    if (!r) return nullptr;
    return std::make_unique<SoftwareFrames>(std::move(r));
}

std::unique_ptr<FrameRenderer> makeGlWindow(const SdlWindowConfig& config, std::string* error) {
    return GlWindowFrames::create(config, error);
}

std::unique_ptr<FrameRenderer> makeGlOnCurrentContext(int width, int height, std::string* error) {
    // Checked before any GL call, since GL has nothing to work on without a current context.
    if (!currentEglContext()) {
        setError(error, "no EGL context is current on this thread");
        return nullptr;
    }
    return GlHostFrames::create(width, height, error);
}

}  // namespace engine
