/*
 * Builds the demo scene from one scene file and adds behaviour to the nodes it finds by name:
 * "mover" gets an endless move and fade, and a click on "play" restarts the "sparks" particles. A
 * node that is absent just goes without its behaviour.
 */
#include "DemoScene.h"

#include "engine/actions/Action.h"
#include "engine/assets/SceneLoader.h"
#include "engine/ui/Button.h"
#include "engine/ui/ParticleSystem.h"

using namespace engine;

Ref<Scene> createDemoScene() {
    auto scene = Scene::create();
    Ref<Node> root = SceneLoader::createNode("demo/demo.csb");
    if (!root) return scene;  // logged by the loader
    scene->addChild(root);
    if (Node* mover = root->getChildByName("mover")) {
        // Back and forth along the floor, fading out and in.
        auto there = Spawn::create(MoveTo::create(2.0f, Vec2(360, 80)), FadeTo::create(2.0f, 60));
        auto back = Spawn::create(MoveTo::create(2.0f, Vec2(60, 80)), FadeTo::create(2.0f, 255));
        mover->runAction(RepeatForever::create(Sequence::create(there, back)));
    }
    if (auto* play = dynamic_cast<ui::Button*>(root->getChildByName("play"))) {
        Node* sparks = root->getChildByName("sparks");
        // If "sparks" is absent or is no particle system, the cast gives null and the click does
        // nothing.
        play->addClickEventListener([sparks](ui::Widget*) {
            if (auto* ps = dynamic_cast<ParticleSystem*>(sparks)) ps->resetSystem();
        });
    }
    return scene;
}
