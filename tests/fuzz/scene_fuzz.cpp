// Scene files: the node tree and the timeline read from the same bytes, then a few
// frames played and drawn.
#include "FuzzSupport.h"
#include "engine/assets/SceneLoader.h"
#include "engine/stage/Director.h"
#include "engine/stage/Scene.h"

using namespace engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setUp();
    std::string xml(reinterpret_cast<const char*>(data), size);
    Ref<Node> root = SceneLoader::createNodeFromString(xml, "fuzz.csb");
    Ref<ActionTimeline> timeline = SceneLoader::createTimelineFromString(xml, "fuzz.csb");
    if (!root) root = Node::create();
    auto scene = Scene::create();
    scene->addChild(root);
    Director::getInstance()->runWithScene(scene);
    if (timeline) {
        root->runAction(timeline);
        timeline->gotoFrameAndPlay(0, true);
        fuzz::frames(3);
        timeline->gotoFrameAndPause(timeline->getLastKeyFrame());
    }
    fuzz::frames(2);
    return 0;
}
