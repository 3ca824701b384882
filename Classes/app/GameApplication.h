// GameApplication: brings the game up on the platform. It fixes the design
// resolution and frame rate, adds the "res" search path, resets the per-launch
// "islongload" flag and runs the first scene. Background and foreground only
// stop and start the frame loop.
#pragma once

#include <functional>

#include "engine/base/RefCounted.h"
#include "engine/platform/Application.h"
#include "engine/stage/Scene.h"

class GameApplication : public engine::Application {
public:
    GameApplication();
    ~GameApplication() override;
    bool applicationDidFinishLaunching() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;
    void initGLContextAttrs() override;

    // What launch runs first when set; otherwise the start screen. The desktop
    // program sets it for the demo, a scene preview or a room (--level).
    using SceneFactory = std::function<engine::Ref<engine::Scene>()>;
    static void setFirstSceneFactory(SceneFactory factory);
};

// The phone's native entry point: logs under "main" and creates the application.
extern "C" void tenrooms_native_init(void* nativeInterface);
