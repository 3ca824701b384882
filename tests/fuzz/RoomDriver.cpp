/*
 * Opens a room in the director, turns each step byte into one action on it, and resets the
 * director at the end. The low three bits of a byte choose the action and the high five are its
 * argument. The running scene and its named nodes are looked up again for each step, because the
 * step before may have changed them or left the room.
 */
#include "RoomDriver.h"

#include <vector>

#include "FuzzSupport.h"
#include "core/LevelXml.h"
#include "core/TitleScreen.h"
#include "dialogue/Gameduihua.h"
#include "engine/stage/Director.h"
#include "engine/stage/Scene.h"
#include "level/GameScene.h"
#include "menus/StartLayer.h"

using namespace engine;

namespace fuzz {
namespace {

constexpr size_t kMaxSteps = 48;

std::vector<Ref<Node>> namedChildren(GameScene* game) {
    std::vector<Ref<Node>> out;
    if (Node* root = game->getSceneRoot())
        for (const auto& c : root->getChildren())
            if (!c->getName().empty()) out.push_back(c);
    return out;
}

// Collected first and removed after, because removing a child changes the list being walked.
void closeDialogues(GameScene* game) {
    std::vector<Ref<Node>> open;
    for (const auto& c : game->getChildren())
        if (dynamic_cast<Gameduihua*>(c.get())) open.push_back(c);
    for (auto& d : open) d->removeFromParent();
}

}  // namespace

void playRoom(int level, std::string_view steps) {
    // A pop-up's "main menu" leaves the room for the title screen, as in the game.
    titlescreen::install(&StartLayer::scene);
    Ref<Scene> scene = GameScene::scene(level);
    if (!scene) return;
    Director::getInstance()->runWithScene(scene);
    frames(90);
    if (steps.size() > kMaxSteps) steps = steps.substr(0, kMaxSteps);
    for (unsigned char b : steps) {
        // An earlier step may have left the room, and then the remaining bytes are dropped.
        GameScene* game = GameScene::running();
        if (!game) break;
        closeDialogues(game);
        std::vector<Ref<Node>> nodes = namedChildren(game);
        // Byte 0x0a is action 2 with pick 1, so it calls clickwup on the second named node, or on
        // the first when there is only one.
        unsigned pick = b >> 3;
        switch (b & 7) {
            case 0:
            case 1:
                if (!nodes.empty()) {
                    Node* n = nodes[pick % nodes.size()].get();
                    const Size& s = n->getContentSize();
                    // The middle of the node in its own space, turned into the world point that
                    // tapAt takes.
                    Vec2 p = n->convertToWorldSpace(Vec2(s.width / 2, s.height / 2));
                    tapAt(p.x, p.y);
                }
                break;
            case 2:
                if (!nodes.empty())
                    game->clickwup(nodes[pick % nodes.size()].get(), GameScene::EventType::Tap,
                                   nullptr);
                break;
            case 3:
                game->loadactiongotoFrameAndPause(int(pick % 8));
                break;
            case 4:
                if (auto* doc = game->getLevelDocument()) levelxml::saveLevelCopy(*doc, level);
                break;
            case 5:
                game->initMyian(true);
                frames(30);
                break;
            case 6:
                // The largest pick, 31, gives (837, 465), so the points stay inside the 854 by 480
                // design size.
                tapAt(float(pick * 27 % 854), float(pick * 15 % 480));
                break;
            default:
                // From 0 to 62 frames, so the longest wait is about a second.
                frames(int(pick) * 2);
                break;
        }
        frames(2);
    }
    Director::getInstance()->reset();
}

}  // namespace fuzz
