// What the puzzle tests share: the puzzle fixture room (fixtures/puzzles/room)
// opened as the room of any level, with that level's mini-game file and answer
// table from fixtures/puzzles/guanka, and touches made on mini-game pieces.
#pragma once

#include <filesystem>
#include <string>

#include "engine/scene/Sprite.h"
#include "gamescene_fixture.h"
#include "minigames/gamexiao.h"

namespace puzzletest {

namespace fs = std::filesystem;

inline const fs::path kPuzzles = fs::path(TENROOMS_TEST_DIR) / "game" / "fixtures" / "puzzles";

class PuzzleTest : public roomtest::RoomTest {
protected:
    // The fixture room as level `level`, past its fade-in, with `subGame` open.
    GameScene* openPuzzle(int level, const std::string& subGame) {
        fs::path root = dir / "room";
        fs::remove_all(root);
        const std::string n = std::to_string(level);
        roomtest::put(root / "guanka" / ("MainScene" + n + ".csb"),
                      roomtest::slurp(kPuzzles / "room" / "MainScene.csb"));
        roomtest::put(root / "guanka" / ("guankapz" + n + ".xml"),
                      roomtest::slurp(kPuzzles / "room" / "guankapz.xml"));
        auto* files = engine::FileUtils::getInstance();
        files->resetForTesting();
        files->setDefaultRoot(root.string());
        files->addSearchPath(kPuzzles.string());
        files->addSearchPath(TENROOMS_RES_DIR);
        files->addSearchPath((dir / "sounds").string());
        files->setWritablePath((dir / "data").string());
        scene_ = GameScene::scene(level);
        if (!scene_) return nullptr;
        engine::Director::getInstance()->runWithScene(scene_);
        game = GameScene::running();
        settle();
        game->tanc(subGame, true);
        return game->getMiniGame() ? game : nullptr;
    }

    gamexiao* mini() const { return game->getMiniGame(); }
    engine::Node* piece(const std::string& name) const {
        return mini() && mini()->getRoot() ? mini()->getRoot()->findDescendant(name) : nullptr;
    }
    engine::Vec2 at(const std::string& name) const {
        engine::Node* p = piece(name);
        EXPECT_NE(p, nullptr) << name;
        return p ? centreOf(p) : engine::Vec2();
    }
    void tapPiece(const std::string& name) { touch(at(name), at(name)); }
    void tapAt(engine::Vec2 p) { touch(p, p); }
    // Down at `from`, moved there in one step, up at `to`.
    void drag(engine::Vec2 from, engine::Vec2 to) {
        auto* d = engine::Director::getInstance()->getEventDispatcher();
        d->touchBegan(0, from);
        d->touchMoved(0, to);
        d->touchEnded(0, to);
    }
    // How often the rule of that name ran ("<absent>" for never).
    std::string runs(const std::string& ruleName) { return attr(ruleName, "znumm"); }
    std::string frameOf(const std::string& name) const {
        auto* s = dynamic_cast<engine::Sprite*>(piece(name));
        return s && s->getSpriteFrame() ? s->getSpriteFrame()->getName() : "<none>";
    }
    bool shown(const std::string& name) const {
        engine::Node* p = piece(name);
        return p && p->isVisible();
    }
};

}  // namespace puzzletest
