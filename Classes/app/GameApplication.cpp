#include "app/GameApplication.h"

#include <memory>

#include "core/GameKeys.h"
#include "core/TitleScreen.h"
#include "engine/base/Log.h"
#include "engine/io/FileUtils.h"
#include "engine/stage/Director.h"
#include "engine/storage/UserDefault.h"
#include "menus/StartLayer.h"

using namespace engine;

namespace {
GameApplication::SceneFactory& firstScene() {
    static GameApplication::SceneFactory f;
    return f;
}
}  // namespace

GameApplication::GameApplication() = default;

GameApplication::~GameApplication() = default;

void GameApplication::setFirstSceneFactory(SceneFactory factory) {
    firstScene() = std::move(factory);
}

void GameApplication::initGLContextAttrs() {
    GLContextAttrs attrs;
    attrs.redBits = 8;
    attrs.greenBits = 8;
    attrs.blueBits = 8;
    attrs.alphaBits = 8;
    attrs.depthBits = 24;
    attrs.stencilBits = 8;
    attrs.multisamplingCount = 0;
    GLContextAttrs::set(attrs);
}

bool GameApplication::applicationDidFinishLaunching() {
    Director* director = Director::getInstance();
    if (!director->getOpenGLView()) {
        // Only a desktop build gets here without a view; the phone host made one.
        auto view = std::make_unique<GLView>();
        view->name = "temp";
        view->frameSize = Size(854, 480);
        director->setOpenGLView(std::move(view));
    }
    director->setDesignResolutionSize(854, 480, ResolutionPolicy::ExactFit);
    director->setDisplayStats(false);
    director->setAnimationInterval(0.016666668f);
    FileUtils::getInstance()->addSearchPath("res");
    // An unusable data directory is logged there and the game plays on without saving;
    // temp files of saves killed mid-write are cleared before anything is saved again.
    if (FileUtils::getInstance()->createWritablePath())
        FileUtils::getInstance()->removeStaleTempFiles();
    // Once per process start the start screen loads the skeleton data again.
    UserDefault::getInstance()->setBoolForKey(gamekeys::islongload, false);
    // The rooms' way back to the title screen (their pop-up's "main menu").
    titlescreen::install(&StartLayer::scene);
    Ref<Scene> scene = firstScene() ? firstScene()() : StartLayer::scene();
    if (scene) director->runWithScene(scene);
    return true;
}

void GameApplication::applicationDidEnterBackground() { Director::getInstance()->stopAnimation(); }

void GameApplication::applicationWillEnterForeground() {
    Director::getInstance()->startAnimation();
}

extern "C" void tenrooms_native_init(void* /*nativeInterface*/) {
    logLine(LogLevel::Debug, "main", "tenrooms_native_init");
    // Lives until the process ends, like the platform's application singleton.
    static GameApplication* app = new GameApplication();
    (void)app;
}
