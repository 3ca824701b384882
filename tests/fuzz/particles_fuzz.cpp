// Particle files: a description read and the system it makes run for a second.
#include "FuzzSupport.h"
#include "engine/stage/Director.h"
#include "engine/stage/Scene.h"
#include "engine/ui/ParticleSystem.h"

using namespace engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setUp();
    fuzz::put("fz.plist", {reinterpret_cast<const char*>(data), size});
    Ref<ParticleSystem> ps = ParticleSystem::create("fz.plist");
    auto scene = Scene::create();
    scene->addChild(ps);
    Director::getInstance()->runWithScene(scene);
    fuzz::frames(60);
    Director::getInstance()->reset();
    return 0;
}
