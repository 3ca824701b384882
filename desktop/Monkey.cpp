/*
 * Plays the game by itself with seeded random touches and reports the first thing that goes wrong.
 * A Player alternates between stretches of random actions and a deliberate way out to the title
 * screen, from which it enters the next room through the level select. Waiting is done through
 * frames(), which runs the caller's step function and checks the clock. A failure clears the ok
 * flag in the shared Outcome; loops and later steps test that flag and wind the run down.
 */
#include "Monkey.h"

#include <algorithm>
#include <cstdio>

#include "dialogue/Gameduihua.h"
#include "engine/input/Touch.h"
#include "engine/io/FileUtils.h"
#include "engine/stage/Director.h"
#include "engine/stage/Scene.h"
#include "engine/storage/UserDefault.h"
#include "hud/mianSceneui.h"
#include "level/GameScene.h"
#include "menus/StartLayer.h"
#include "menus/xuanG.h"
#include "minigames/gamexiao.h"
#include "popups/Popinterface.h"

using namespace engine;

namespace monkey {
namespace {

constexpr Size kScreen{854, 480};
// Attempts of the way out (each a tap and 0.6 s); a real one takes under ten.
constexpr int kEscapeAttempts = 60;

template <typename T>
T* findFirst(Node* n) {
    if (!n) return nullptr;
    if (auto* t = dynamic_cast<T*>(n)) return t;
    for (const auto& c : n->getChildren())
        if (T* t = findFirst<T>(c.get())) return t;
    return nullptr;
}

Node* scene() { return Director::getInstance()->getRunningScene(); }

// A node's own flag is not enough: it can be set while a hidden ancestor keeps the node off the
// screen.
bool shownOnScreen(Node* n) {
    for (Node* p = n; p; p = p->getParent())
        if (!p->isVisible()) return false;
    return true;
}

Vec2 centreOf(Node* n) {
    const Size& s = n->getContentSize();
    return n->convertToWorldSpace(Vec2(s.width / 2, s.height / 2));
}

bool onScreen(Vec2 p) {
    return p.x >= 0 && p.y >= 0 && p.x <= kScreen.width && p.y <= kScreen.height;
}

// Visible nodes with a size whose centre is on screen, in tree order; the front-most
// of a name is the last.
void collect(Node* n, std::vector<Ref<Node>>* out, bool visible = true) {
    // A hidden node ends the walk for its whole subtree. One without a size, or with its centre
    // off screen, is only left out itself, and its children are still visited.
    visible = visible && n->isVisible();
    if (!visible) return;
    const Size& s = n->getContentSize();
    if (s.width > 0 && s.height > 0 && onScreen(centreOf(n))) out->push_back(n);
    for (const auto& c : n->getChildren()) collect(c.get(), out, visible);
}

Node* frontMostVisible(const std::string& name) {
    std::vector<Ref<Node>> all;
    if (Node* s = scene()) collect(s, &all);
    // Searched from the end because later nodes in tree order are drawn over earlier ones. The
    // pointer returned is borrowed from the scene, so use it before the next frame runs.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if ((*it)->getName() == name) return it->get();
    return nullptr;
}

class Player {
public:
    Player(const Options& o, const std::function<void()>& step)
        : opts_(o), step_(step), rng_(o.seed) {
        // Eleven entries let a room number from 1 to 10 be the index directly; entry 0 stays
        // unused.
        out_.roomVisits.assign(11, 0);
    }

    // Unlocks the rooms, enters the first unless told to start inside one, then acts until the
    // action budget is spent or something fails. Either way the result is in out_, which is why
    // the early returns hand back the same object.
    Outcome play() {
        rooms_ = opts_.rooms.empty() ? shippedRooms() : opts_.rooms;
        // The level select opens a room only once it is unlocked.
        auto* store = UserDefault::getInstance();
        for (int r : rooms_) store->setBoolForKey(("lv" + std::to_string(r)).c_str(), true);
        store->flush();
        frames(30);
        if (!opts_.startInRoom && !rooms_.empty() && !enterRoom(rooms_[0])) return out_;
        while (ok() && out_.actions < opts_.actions) {
            ++out_.actions;
            ++sinceEscape_;
            randomAction();
            if (!ok()) break;
            noteRoom();
            if (!ok()) break;
            if (sinceEscape_ >= escapeAfter_) {
                if (!escape()) break;
                // Goes round the list: with three rooms next_ runs 0, 1, 2, 0. The max keeps the
                // modulo from dividing by zero when there are no rooms.
                next_ = (next_ + 1) % std::max<size_t>(1, rooms_.size());
                if (!rooms_.empty() && !enterRoom(rooms_[next_])) break;
            }
        }
        // A run that went well must also be able to get back to the title screen at its end.
        if (ok() && !escape()) return out_;
        return out_;
    }

private:
    bool ok() const { return out_.ok; }
    void fail(const std::string& why) {
        // Keeps the first failure, since later ones may only follow from it.
        if (!out_.ok) return;
        out_.ok = false;
        out_.message = "action " + std::to_string(out_.actions) + " (seed " +
                       std::to_string(opts_.seed) + "): " + why;
    }

    // Each step has to advance the Director by exactly one frame. Once a failure is noted no more
    // steps are run, so callers may go on without checking first.
    void frames(int n) {
        for (int i = 0; i < n && ok(); ++i) {
            uint64_t before = Director::getInstance()->getTotalFrames();
            step_();
            ++out_.frames;
            if (Director::getInstance()->getTotalFrames() != before + 1)
                fail("a frame did not advance the clock");
        }
    }
    int rand(int lo, int hi) { return rng_.between(lo, hi); }
    float randf(float lo, float hi) { return rng_.betweenf(lo, hi); }
    // Whole points: no rounding anywhere between the draw and the tap.
    Vec2 randomPoint() {
        return Vec2(float(rand(0, int(kScreen.width) - 1)),
                    float(rand(0, int(kScreen.height) - 1)));
    }

    EventDispatcher* touches() { return Director::getInstance()->getEventDispatcher(); }
    void tapAt(Vec2 p) {
        touches()->touchBegan(0, p);
        // A frame passes between press and release, so the game gets to run with the finger down.
        frames(1);
        touches()->touchEnded(0, p);
        frames(1);
    }
    bool tapNamed(const std::string& name) {
        Node* n = frontMostVisible(name);
        if (!n) return false;
        // The centre is worked out before the tap, which may remove the node. The true returned
        // below means the node was found and tapped, not that anything reacted.
        tapAt(centreOf(n));
        return true;
    }

    void randomAction() {
        // Out of 100 rolls, 55 tap a visible node, 20 tap any point, 12 drag, 7 hold and 6 just
        // wait.
        int roll = rand(0, 99);
        if (roll < 55) {
            std::vector<Ref<Node>> nodes;
            if (Node* s = scene()) collect(s, &nodes);
            if (!nodes.empty()) {
                Node* n = nodes[size_t(rand(0, int(nodes.size()) - 1))].get();
                const Size& s = n->getContentSize();
                // Aims at the middle part of the node, 30 to 70 percent along each side, in its
                // own coordinates, so its scale and rotation are taken into account.
                Vec2 p = n->convertToWorldSpace(
                    Vec2(s.width * randf(0.3f, 0.7f), s.height * randf(0.3f, 0.7f)));
                tapAt(p);
            }
        } else if (roll < 75) {
            tapAt(randomPoint());
        } else if (roll < 87) {
            Vec2 from = randomPoint(), to = randomPoint();
            int n = rand(2, 40);
            touches()->touchBegan(0, from);
            for (int i = 1; i <= n && ok(); ++i) {
                frames(1);
                // Moves in equal parts: with n = 4 the finger stands at a quarter, half, three
                // quarters and then the end, so the release below happens where the last move left
                // it.
                touches()->touchMoved(0, from + (to - from) * (float(i) / float(n)));
            }
            touches()->touchEnded(0, to);
            frames(1);
        } else if (roll < 94) {
            Vec2 p = randomPoint();
            touches()->touchBegan(0, p);
            frames(rand(15, 90));
            touches()->touchEnded(0, p);
            frames(1);
        } else {
            frames(rand(10, 180));
        }
        frames(rand(1, 12));
    }

    // A shipped room that the game shows must be one the player can play.
    void noteRoom() {
        GameScene* g = GameScene::running();
        // Counts one visit for each new GameScene object; coming back to the same room in a new
        // scene counts again.
        if (!g || g == lastRoom_.get()) return;
        lastRoom_ = g;  // held, so a later room cannot reuse its address
        int level = g->getLevel();
        if (level >= 1 && level <= 10) ++out_.roomVisits[size_t(level)];
        bool shipped = std::find(shipped_.begin(), shipped_.end(), level) != shipped_.end();
        if (shipped && !g->isRoomPlayable())
            fail("room " + std::to_string(level) + " was entered but is not playable");
    }

    bool atTitle() { return findFirst<StartLayer>(scene()) != nullptr; }

    // The way a player leaves whatever is open: close the pop-up or take its main menu,
    // tap a dialogue through, leave a close-up, then the HUD's menu and "main menu".
    bool escape() {
        sinceEscape_ = 0;
        // The next stretch gets a random length of 80 to 240 actions, so rooms are left at varied
        // points of play.
        escapeAfter_ = rand(80, 240);
        for (int attempt = 0; attempt < kEscapeAttempts && ok(); ++attempt) {
            noteRoom();
            if (atTitle()) {
                // The level select lies in the same scene as the title layer, so finding the title
                // is not enough: the select is closed first, and a later attempt counts as the
                // escape.
                if (xuanG* select = findFirst<xuanG>(scene())) {
                    (void)select;
                    if (!tapNamed("x")) tapAt(Vec2(20, 20));
                    frames(36);
                    continue;
                }
                ++out_.escapes;
                return true;
            }
            // One layer is dealt with per attempt, the pop-up first, as it covers the others; the
            // loop then looks again at what is left.
            Popinterface* pop = findFirst<Popinterface>(scene());
            GameScene* game = GameScene::running();
            if (pop && !pop->isClosed() && shownOnScreen(pop)) {
                // For kind 0 the main button is tried first, as it leads to the title. For other
                // kinds, or if that button is not visible, the close button is next and "jixubtn"
                // last.
                if (!(pop->getKind() == 0 && tapNamed("zhujiembtn")) && !tapNamed("x_1"))
                    tapNamed("jixubtn");
            } else if (findFirst<Gameduihua>(scene())) {
                tapAt(Vec2(427, 100));
            } else if (game && ((game->getMiniGame() && shownOnScreen(game->getMiniGame())) ||
                                game->isCodeLockOpen())) {
                // A mini-game stays open (hidden) once opened: only a shown one is left.
                tapNamed("xiangyou_7");
            } else if (game) {
                if (!frontMostVisible("tes2") || !game->getHud()->isMenuOpenReady()) {
                    tapNamed("zhucaid");
                    frames(36);
                }
                tapNamed("tes2");
            }
            frames(36);
        }
        if (ok()) fail("the way out (HUD menu, main menu) did not reach the title screen");
        return false;
    }

    // Title screen -> level select -> the room's picture.
    bool enterRoom(int room) {
        // The taps below start from the title screen, so anything else that is open is left first.
        if (!atTitle() && !escape()) return false;
        // The language panel lies over the start button: a player closes it first.
        for (int i = 0; i < 3 && ok() && frontMostVisible("shu"); ++i) {
            tapNamed("yuyan_4");
            frames(36);
        }
        if (!tapNamed("kaishiyouxi_3")) {
            fail("the title screen shows no start button");
            return false;
        }
        frames(30);
        // Taps one page at a time towards the room: from page 1 to room 4 takes three taps. The
        // limit of twelve ends the search if the pages do not move, and the check after the
        // opening tap then reports it.
        for (int i = 0; i < 12 && ok(); ++i) {
            xuanG* select = findFirst<xuanG>(scene());
            if (!select) break;
            if (select->getPage() == room) break;
            // "xiangzuo" pages forward, "xiangyou" back.
            tapNamed(select->getPage() < room ? "xiangzuo" : "xiangyou");
            frames(20);
        }
        tapNamed("guanka1_9");
        frames(90);
        GameScene* g = GameScene::running();
        if (!ok()) return false;
        if (!g || g->getLevel() != room) {
            fail("the level select did not open room " + std::to_string(room));
            return false;
        }
        noteRoom();
        return ok();
    }

    Options opts_;
    std::function<void()> step_;
    Random rng_;
    Outcome out_;
    std::vector<int> rooms_;
    // Kept apart from rooms_, which the options may replace: noteRoom judges a room by what ships,
    // not by what was asked for.
    std::vector<int> shipped_ = shippedRooms();
    size_t next_ = 0;
    int sinceEscape_ = 0;
    int escapeAfter_ = 150;
    Ref<GameScene> lastRoom_;
};

}  // namespace

// A room counts as shipped when its scene file exists, so gaps are allowed: files for 1 and 3
// alone give {1, 3}.
std::vector<int> shippedRooms() {
    std::vector<int> rooms;
    for (int level = 1; level <= 10; ++level)
        if (FileUtils::getInstance()->isFileExist("guanka/MainScene" + std::to_string(level) +
                                                  ".csb"))
            rooms.push_back(level);
    return rooms;
}

Outcome run(const Options& options, const std::function<void()>& stepFrame) {
    Player p(options, stepFrame);
    return p.play();
}

}  // namespace monkey
