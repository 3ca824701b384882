// Dialogue scripts: one dialogue of room 1's script (the first byte picks which) typed
// and paged through by taps to its end. A paging loop that never ends shows as a
// timeout.
#include "FuzzSupport.h"
#include "dialogue/Gameduihua.h"
#include "engine/stage/Director.h"
#include "engine/stage/Scene.h"

using namespace engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    fuzz::setUp();
    int index = 1 + data[0] % 6;
    fuzz::put("CN/speak_str1.xml", {reinterpret_cast<const char*>(data) + 1, size - 1});
    auto scene = Scene::create();
    Director::getInstance()->runWithScene(scene);
    Ref<Gameduihua> dialogue = Gameduihua::create(1, index);
    if (!dialogue) return 0;
    scene->addChild(dialogue);
    // Each tap completes a page or turns it; a bounded number reaches the end of any
    // script a fuzzer can write in a few kilobytes.
    for (int tap = 0; tap < 200 && dialogue->getParent(); ++tap) {
        fuzz::frames(tap % 3 == 0 ? 5 : 1);
        fuzz::tapAt(427, 100);
    }
    fuzz::frames(30);
    Director::getInstance()->reset();
    return 0;
}
