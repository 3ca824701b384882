// Skeleton files: the binary skeleton and its JSON texture atlas (NUL-separated), every
// armature built and each of its animations played for a while.
#include "FuzzSupport.h"
#include "engine/skeleton/Skeleton.h"
#include "engine/stage/Director.h"
#include "engine/stage/Scene.h"

using namespace engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setUp();
    auto parts = fuzz::split({reinterpret_cast<const char*>(data), size}, 2);
    std::string err;
    readSkeletonData(std::string(parts[0]), &err);
    fuzz::put("fz_ske.dbbin", parts[0]);
    // Without a second part an empty atlas file is still written, so the load below finds a file
    // for this input.
    fuzz::put("fz_tex.json", parts.size() > 1 ? parts[1] : std::string_view());
    auto* factory = SkeletonFactory::getInstance();
    // The factory is shared by the whole process, so it is emptied here and again at the end to
    // keep inputs apart.
    factory->clear();
    factory->loadSkeletonData("fz_ske.dbbin");
    factory->loadTextureAtlasData("fz_tex.json");
    auto scene = Scene::create();
    Director::getInstance()->runWithScene(scene);
    std::optional<SkeletonData> sk = readSkeletonData(std::string(parts[0]), &err);
    if (sk) {
        size_t shown = 0;
        for (const SkArmature& a : sk->armatures) {
            // Counted before the build, so an armature that cannot be built still uses up one of
            // the four.
            if (++shown > 4) break;
            Ref<ArmatureDisplay> d = factory->buildArmatureDisplay(a.name);
            if (!d) continue;
            scene->addChild(d);
            for (size_t i = 0; i < a.animations.size() && i < 4; ++i) {
                // The second argument runs -1, 0, 1, 2 over the four animations, so each is played
                // with a different value.
                d->getAnimation()->play(a.animations[i].name, int(i) - 1);
                fuzz::frames(20);
            }
        }
    }
    Director::getInstance()->reset();
    factory->clear();
    return 0;
}
