// The application base: the one object per process that the platform drives
// through its lifecycle hooks (surface attributes, launch finished, entered
// background, will enter foreground). The game derives from it; the desktop
// loop (DesktopLoop.h) or the phone host calls the hooks on the main thread.
// Depends on: nothing.
#pragma once

namespace engine {

// Bits the drawing surface is asked for, set from Application::initGLContextAttrs
// before the view is created. Backends that can honour them do so.
struct GLContextAttrs {
    int redBits = 8;
    int greenBits = 8;
    int blueBits = 8;
    int alphaBits = 8;
    int depthBits = 24;
    int stencilBits = 8;
    int multisamplingCount = 0;  // 0 = no multisampling

    // The attributes the next surface is created with (process-wide).
    static void set(const GLContextAttrs& attrs);
    static GLContextAttrs get();

    bool operator==(const GLContextAttrs&) const = default;
};

class Application {
public:
    // Becomes the instance; a second live one replaces the first (logged).
    Application();
    // Clears the instance when it is this one.
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The game's start: set the design size, run the first scene. False stops the program.
    virtual bool applicationDidFinishLaunching() = 0;
    // The app went to the background (window minimised, phone app hidden).
    virtual void applicationDidEnterBackground() = 0;
    // The app is about to come back.
    virtual void applicationWillEnterForeground() = 0;
    // Asked before the view is created; the default keeps the current attributes.
    virtual void initGLContextAttrs();
    // The window or screen changed size (frame size in points). Default: nothing.
    virtual void applicationScreenSizeChanged(int width, int height);

    // The live application, or null.
    static Application* getInstance();

private:
    static Application* instance_;
};

}  // namespace engine
