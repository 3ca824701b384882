#include "Explore.h"

#include <tinyxml2.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include "PlayScript.h"
#include "app/GameApplication.h"
#include "core/GameKeys.h"
#include "dialogue/MimaTable.h"
#include "engine/audio/AudioEngine.h"
#include "engine/input/EventDispatcher.h"
#include "engine/io/FileUtils.h"
#include "engine/platform/DesktopLoop.h"
#include "engine/stage/Director.h"
#include "engine/storage/UserDefault.h"
#include "hud/mianSceneui.h"
#include "level/GameScene.h"
#include "minigames/MiniRandom.h"
#include "minigames/gamexiao.h"

namespace fs = std::filesystem;
using namespace engine;
using tinyxml2::XMLElement;

namespace levelcheck {

namespace {

constexpr float kFrame = 1.0f / 60;
constexpr const char* kBackArrow = "xiangyou_7";
constexpr const char* kDialogueBox = "duihuank_3";
// The inventory drawer: open, it lies over the right of the room and takes its taps.
constexpr const char* kInventoryList = "wuplist";
constexpr const char* kDrawerButton = "youtanann1_8";
// The mini-games that hand their win to the rules under a name of their own, each known
// by its nodes: tic-tac-toe (its board cells) and the digit wheels. The others are played
// by their taps like the room.
struct WinMarker {
    const char* marker;
    const char* nodePrefix;
};
const WinMarker kWinMarkers[] = {{"qxcgeng", "dianji_"}, {"mmcgeng", "mmsuz_"}};

bool hasNodeStartingWith(const Node* n, const std::string& prefix) {
    if (n->getName().rfind(prefix, 0) == 0) return true;
    for (const auto& c : n->getChildren())
        if (hasNodeStartingWith(c.get(), prefix)) return true;
    return false;
}
// Enough for the longest dialogue of a shipped room, many times over.
constexpr int kMaxPages = 400;

// One thing the player does: walkthrough lines, or a mini-game won (no lines can solve a
// puzzle in general, so its win is passed to the rules the way the mini-game does).
struct Action {
    std::string lines;
    std::string winMarker;
    std::string object;  // what it taps or takes in hand, for the "never used" lists
    bool isItem = false;
    std::set<std::string> alsoTaps;  // the other objects a counter lock's turns tap
};

struct State {
    std::string key;
    int parent = -1;
    std::vector<std::string> chunks;  // the walkthrough of each step, entry first
    std::vector<std::string> wins;    // the win marker of each step ("" for none)
    bool exit = false;                // out through the way on
    bool terminal = false;            // out, either way: nothing more to play here
};

std::string print(const tinyxml2::XMLNode* n) {
    tinyxml2::XMLPrinter p(nullptr, true);
    n->Accept(&p);
    return p.CStr();
}

// The level document as the state holds it: an angle is the same turned a whole circle.
void canon(const XMLElement* e, std::string* out) {
    *out += '<';
    *out += e->Name();
    for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
        *out += ' ';
        *out += a->Name();
        *out += '=';
        if (std::strcmp(a->Name(), "rotation") == 0 && *a->Value())
            *out += std::to_string(((std::lround(std::atof(a->Value())) % 360) + 360) % 360);
        else
            *out += a->Value();
    }
    *out += '>';
    for (const XMLElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement())
        canon(c, out);
    *out += "</>";
}

bool shown(const Node* n) {
    for (; n; n = n->getParent())
        if (!n->isVisible()) return false;
    return true;
}

Vec2 centreOf(const Node* n) {
    Size s = n->getContentSize();
    return n->convertToWorldSpace(Vec2(s.width / 2, s.height / 2));
}

bool onScreen(Vec2 p) { return p.x >= 0 && p.y >= 0 && p.x <= 854 && p.y <= 480; }

bool takesTaps(const Node* n) {
    for (EventListenerTouchOneByOne* l :
         Director::getInstance()->getEventDispatcher()->getListenersForTarget(n))
        if (l->isEnabled() && !l->isPaused()) return true;
    return false;
}

class Explorer {
public:
    explicit Explorer(const ExploreOptions& o) : o_(o) {}
    ExploreResult run();

private:
    bool launch(std::string* error);
    // A fresh entry into the room, its first dialogue read; false when it cannot open.
    bool fresh();
    bool play(const std::string& lines);
    void win(const std::string& marker);
    // Runs `lines` (or the win) and then reads every dialogue that opens to its end;
    // the lines it took go into `chunk`. False when a line failed.
    bool step(const std::string& lines, const std::string& marker, std::string* chunk);
    bool replay(const State& s);
    // Where the player is once a step is over: still playing (in this room, or in one it
    // sends them to and that sends them back), out through the way on (the next room, or
    // the end of the game), or gone on elsewhere.
    enum class End { None, Goal, Elsewhere };
    End ending() const;
    bool atExit() const { return ending() != End::None; }
    std::string keyOf() const;
    std::vector<Action> actions() const;
    std::set<std::string> counterLocks(GameScene* g, std::vector<Action>* out) const;
    std::string script(const State& s) const;
    int solving(const State& s) const;

    const ExploreOptions& o_;
    GameApplication app_;
    std::unique_ptr<FrameDriver> driver_;
    play::Host host_;
    std::vector<State> states_;
    std::vector<std::vector<int>> next_;
    std::map<std::string, std::string> freshRules_;  // rule name -> as written
    std::set<std::string> used_, heldItems_, objects_, changedRules_;
    // Rules whose change lists are all written in a state reached: they ran, one way or
    // another (a trigger, "yunxing").
    std::set<std::string> ranByChanges_;
    int runs_ = 0;
    bool trace_ = std::getenv("TENROOMS_EXPLORE_TRACE") != nullptr;
};

bool Explorer::launch(std::string* error) {
    auto* files = FileUtils::getInstance();
    fs::create_directories(o_.scratchDir);
    if (!files->setWritablePath(o_.scratchDir)) {
        *error = "cannot use " + o_.scratchDir + " as the data directory";
        return false;
    }
    AudioEngine::useSilentBackend();
    GameApplication::setFirstSceneFactory([] { return Scene::create(); });
    DesktopOptions opts;
    opts.headless = true;
    opts.fixedDt = kFrame;
    driver_ = FrameDriver::create(opts, &app_);
    if (!driver_ || !driver_->launch()) {
        *error = "the headless runtime could not start";
        return false;
    }
    // Nothing is looked at: frames are stepped without drawing.
    Director::getInstance()->setRenderer(nullptr);
    host_.stepFrame = [this] { driver_->stepFrame(kFrame); };
    host_.currentView = [] {
        GameScene* g = GameScene::running();
        return g ? g->getCurrentView() : -1;
    };
    host_.waysToView = [](int view) {
        GameScene* g = GameScene::running();
        return g ? g->objectsLeadingTo(view) : std::vector<std::string>{};
    };
    return true;
}

bool Explorer::fresh() {
    ++runs_;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(o_.scratchDir, ec))
        fs::remove_all(entry.path(), ec);
    UserDefault::getInstance()->setFilePathForTesting(
        (fs::path(o_.scratchDir) / "UserDefault.xml").string());
    writeFirstRunDefaults();
    UserDefault::getInstance()->setStringForKey(gamekeys::yuyan, o_.language);
    // The mini-games deal the same puzzles in every run.
    minirandom::setFixedSeed(1);
    Ref<Scene> room = GameScene::scene(o_.level);
    if (!room) return false;
    Director::getInstance()->replaceScene(room);
    host_.stepFrame();
    GameScene* g = GameScene::running();
    return g && g->getLevel() == o_.level && g->isRoomPlayable();
}

bool Explorer::play(const std::string& lines) {
    play::ParseResult parsed = play::parse(lines);
    if (!parsed.error.empty()) return false;
    return play::run(parsed.commands, host_).ok;
}

void Explorer::win(const std::string& marker) {
    GameScene* g = GameScene::running();
    gamexiao* mini = g ? g->getMiniGame() : nullptr;
    if (!mini || mini->getnodetouchsp().empty()) return;
    Ref<Node> node(mini->getnodetouchsp().front());
    const std::string own = node->getName();
    node->setName(marker);
    g->runRule(node.get(), EventType::Tap);
    node->setName(own);
}

bool Explorer::step(const std::string& lines, const std::string& marker, std::string* chunk) {
    std::string done;
    if (marker.empty()) {
        if (!play(lines)) return false;
        done = lines;
    } else {
        win(marker);
        done = "# solve the mini-game here (its win runs <" + marker + ">)\n";
    }
    GameScene* g = GameScene::running();
    // The next room opens after a fade; the walkthrough waits for it.
    for (int i = 0; i < 5 && g && g->isHandOverPending() && !g->isGameOver(); ++i) {
        play("wait 1\n");
        done += "wait 1\n";
        g = GameScene::running();
    }
    if (atExit()) {
        *chunk = done;
        return true;
    }
    std::string settle = "wait 1\n";
    play(settle);
    done += settle;
    // A dialogue takes every tap while it is open; its end may run a rule that opens
    // another, so look again once it is closed.
    for (int round = 0; round < 3 && !atExit(); ++round) {
        int pages = 0;
        while (play::findFrontMost(kDialogueBox) && pages < kMaxPages) {
            play("next\n");
            ++pages;
        }
        if (!pages) break;
        for (int i = 0; i < pages; ++i) done += "next\n";
        play("wait 0.5\n");
        done += "wait 0.5\n";
    }
    *chunk = done;
    return true;
}

bool Explorer::replay(const State& s) {
    if (!fresh()) return false;
    for (size_t i = 0; i < s.chunks.size(); ++i) {
        // A win's chunk is its comment, then the lines that read what it opened.
        if (!s.wins[i].empty()) win(s.wins[i]);
        if (!play(s.chunks[i])) return false;
    }
    return true;
}

Explorer::End Explorer::ending() const {
    GameScene* g = GameScene::running();
    if (!g) return End::Elsewhere;
    if (g->isGameOver() || g->getLevel() == o_.level + 1) return End::Goal;
    if (g->getLevel() > o_.level + 1 || g->isHandOverPending()) return End::Elsewhere;
    return End::None;
}

std::string Explorer::keyOf() const {
    GameScene* g = GameScene::running();
    if (!g) return "gone";
    std::string k = "level:" + std::to_string(g->getLevel()) + "|";
    if (g->getLevelDocument() && g->getLevelDocument()->RootElement())
        canon(g->getLevelDocument()->RootElement(), &k);
    k += "|inv:";
    for (const auto& item : g->getInventory()) k += item->getName() + ",";
    Sprite* held = g->getHud() ? g->getHud()->getSelectedItem() : nullptr;
    k += "|held:" + (held ? held->getName() : std::string());
    k += "|view:" + std::to_string(g->getCurrentView());
    Node* list = play::findFrontMost(kInventoryList);
    k += list && shown(list) ? "|drawer" : "";
    k += g->isCodeLockOpen() ? "|lock" : "";
    if (g->isMiniGameOpen() && g->getMiniGame() && g->getMiniGame()->isVisible()) {
        gamexiao* m = g->getMiniGame();
        k += "|mini:" + m->getCurrentName() + (m->isWon() ? "+" : "") + (m->isLost() ? "-" : "");
        for (const auto& row : m->getBoard())
            for (const auto& cell : row) k += cell + ".";
    }
    if (Node* root = g->getSceneRoot())
        for (const auto& c : root->getChildren()) {
            char at[64];
            std::snprintf(at, sizeof at, "%d,%d,%d", c->isVisible() ? 1 : 0, int(c->getPositionX()),
                          int(c->getPositionY()));
            k += "|" + c->getName() + ":" + at;
        }
    return k;
}

// A wheel lock (wheels with "addNum" that open at "contnum") has as many states as
// digits, and a wrong setting is undone by turning on: no lock, only a wider search. So
// the wheels of a lock are turned to its answer in one action instead of one turn each.
// Hands the names of the nodes that turn them.
std::set<std::string> Explorer::counterLocks(GameScene* g, std::vector<Action>* out) const {
    std::set<std::string> drivers;
    XMLElement* rules = g->getRuleList();
    if (!rules) return drivers;
    // A wheel turns ("addrotation"); a counter that only counts what was done (hollows
    // filled) is no wheel, and its taps stay the player's own.
    auto isCounter = [&](XMLElement* e) {
        const char* add = e->Attribute("addNum");
        const char* sum = e->Attribute("contnum");
        const char* turns = e->Attribute("addrotation");
        return add && *add && sum && *sum && turns && *turns;
    };
    // The node whose tap turns a counter: its own, or one whose rule runs it.
    auto driverOf = [&](XMLElement* c) -> Node* {
        auto usable = [](Node* n) {
            return n && shown(n) && takesTaps(n) && onScreen(centreOf(n));
        };
        if (Node* n = g->sceneChild(c->Name()); usable(n)) return n;
        for (XMLElement* e = rules->FirstChildElement(); e; e = e->NextSiblingElement()) {
            const char* run = e->Attribute("yunxing");
            if (run && std::strcmp(run, c->Name()) == 0)
                if (Node* n = g->sceneChild(e->Name()); usable(n)) return n;
        }
        return nullptr;
    };
    std::set<std::set<std::string>> locks;
    for (XMLElement* e = rules->FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (!isCounter(e)) continue;
        std::set<std::string> lock{e->Name()};
        for (XMLElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement())
            if (!c->FirstAttribute() && rules->FirstChildElement(c->Name()) &&
                isCounter(rules->FirstChildElement(c->Name())))
                lock.insert(c->Name());
        locks.insert(lock);
    }
    for (const std::set<std::string>& lock : locks) {
        std::string lines;
        std::set<std::string> names;
        bool all = true;
        for (const std::string& name : lock) {
            XMLElement* c = rules->FirstChildElement(name.c_str());
            Node* d = driverOf(c);
            if (!d) {
                all = false;
                break;
            }
            names.insert(d->getName());
            const int place = std::max(1, c->IntAttribute("addNum"));
            const int have = (c->IntAttribute("znumm") / place) % 10;
            const int want = (c->IntAttribute("contnum") / place) % 10;
            for (int t = 0; t < (want - have + 10) % 10; ++t)
                lines += "tap " + d->getName() + "\nwait 0.1\n";
        }
        if (!all) continue;
        drivers.insert(names.begin(), names.end());
        if (!lines.empty()) out->push_back({lines, "", *names.begin(), false, names});
    }
    return drivers;
}

std::vector<Action> Explorer::actions() const {
    std::vector<Action> out;
    GameScene* g = GameScene::running();
    if (!g) return out;
    auto tap = [&](Node* n) {
        if (n->getName().empty() || !shown(n) || !takesTaps(n) || !onScreen(centreOf(n))) return;
        out.push_back({"tap " + n->getName() + "\n", "", n->getName(), false, {}});
    };
    if (g->isCodeLockOpen()) {
        mimatable::Codes codes = mimatable::read(g->getLevel());
        for (const std::string& code : {codes.answer, codes.trap})
            if (!code.empty()) out.push_back({"code " + code + "\n", "", "", false, {}});
    } else if (g->isMiniGameOpen() && g->getMiniGame() && g->getMiniGame()->isVisible()) {
        gamexiao* mini = g->getMiniGame();
        for (Node* n : mini->getnodetouchsp()) tap(n);
        XMLElement* rules = g->getRuleList();
        Node* game =
            mini->getRoot() ? mini->getRoot()->getChildByName(mini->getCurrentName()) : nullptr;
        for (const WinMarker& w : kWinMarkers)
            if (rules && rules->FirstChildElement(w.marker) && game &&
                hasNodeStartingWith(game, w.nodePrefix))
                out.push_back({"", w.marker, "", false, {}});
    } else if (Node* root = g->getSceneRoot()) {
        std::set<std::string> turned = counterLocks(g, &out);
        for (const auto& c : root->getChildren())
            if (c->getName() != kBackArrow && c->getName() != "tex_gug" &&
                !turned.count(c->getName()))
                tap(c.get());
        Node* list = play::findFrontMost(kInventoryList);
        if (list && shown(list))
            out.push_back(
                {"tap " + std::string(kDrawerButton) + "\nwait 0.6\n", "", "", false, {}});
        Sprite* held = g->getHud() ? g->getHud()->getSelectedItem() : nullptr;
        for (const auto& item : g->getInventory())
            if (item.get() != held)
                out.push_back({"item " + item->getName() + "\n", "", item->getName(), true, {}});
    }
    if (Node* arrow = g->sceneChild(kBackArrow); arrow && shown(arrow))
        out.push_back({"tap " + std::string(kBackArrow) + "\n", "", "", false, {}});
    return out;
}

std::string Explorer::script(const State& s) const {
    std::string out;
    for (const std::string& c : s.chunks) out += c;
    return out;
}

int Explorer::solving(const State& s) const {
    return int(std::count_if(s.wins.begin(), s.wins.end(),
                             [](const std::string& w) { return !w.empty(); }));
}

ExploreResult Explorer::run() {
    ExploreResult r;
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    if (!launch(&r.error)) return r;
    if (!fresh()) {
        r.error = "the room could not be opened (levelcheck without --explore says why)";
        return r;
    }
    GameScene* g = GameScene::running();
    if (XMLElement* rules = g->getRuleList())
        for (XMLElement* e = rules->FirstChildElement(); e; e = e->NextSiblingElement())
            freshRules_.emplace(e->Name(), print(e));
    if (XMLElement* list = g->getObjectList())
        for (XMLElement* e = list->FirstChildElement(); e; e = e->NextSiblingElement())
            if (g->sceneChild(e->Name())) objects_.insert(e->Name());

    State entry;
    std::string chunk;
    step("wait 1.2\n", "", &chunk);
    entry.chunks.push_back(chunk);
    entry.wins.push_back("");
    entry.key = keyOf();
    entry.exit = ending() == End::Goal;
    entry.terminal = atExit();
    std::unordered_map<std::string, int> seen{{entry.key, 0}};
    states_.push_back(entry);
    next_.emplace_back();
    std::deque<int> queue{0};
    int goal = entry.exit ? 0 : -1;

    auto noteChanges = [&] {
        GameScene* now = GameScene::running();
        if (!now || !now->getRuleList()) return;
        for (XMLElement* e = now->getRuleList()->FirstChildElement(); e;
             e = e->NextSiblingElement()) {
            auto it = freshRules_.find(e->Name());
            if (it != freshRules_.end() && !changedRules_.count(it->first) &&
                print(e) != it->second)
                changedRules_.insert(it->first);
        }
        // A rule that changes others has run once every change it writes is there.
        XMLElement* rules = now->getRuleList();
        for (XMLElement* e = rules->FirstChildElement(); e; e = e->NextSiblingElement()) {
            if (changedRules_.count(e->Name()) || !freshRules_.count(e->Name())) continue;
            bool writes = false, written = true;
            for (XMLElement* c = e->FirstChildElement(); c && written;
                 c = c->NextSiblingElement()) {
                if (!c->FirstAttribute()) continue;
                XMLElement* target = rules->FirstChildElement(c->Name());
                if (!target || target == e) continue;
                for (const tinyxml2::XMLAttribute* a = c->FirstAttribute(); a && written;
                     a = a->Next()) {
                    writes = true;
                    const char* v = target->Attribute(a->Name());
                    written = v && std::strcmp(v, a->Value()) == 0;
                }
            }
            if (writes && written && e->FirstChildElement()) ranByChanges_.insert(e->Name());
        }
        for (const auto& item : now->getInventory()) heldItems_.insert(item->getName());
    };
    noteChanges();

    while (!queue.empty()) {
        if (int(states_.size()) >= o_.maxStates) {
            r.bound = "stopped at " + std::to_string(o_.maxStates) + " states";
            break;
        }
        if (elapsed() > o_.maxSeconds) {
            char why[64];
            std::snprintf(why, sizeof why, "stopped after %.0f s", o_.maxSeconds);
            r.bound = why;
            break;
        }
        const int at = queue.front();
        queue.pop_front();
        if (states_[at].terminal) continue;
        if (!replay(states_[at])) continue;
        GameScene* here = GameScene::running();
        Sprite* held = here && here->getHud() ? here->getHud()->getSelectedItem() : nullptr;
        const std::string heldName = held ? held->getName() : "";
        const std::string docBefore =
            here && here->getLevelDocument() ? print(here->getLevelDocument()) : "";
        std::vector<Action> todo = actions();
        for (size_t i = 0; i < todo.size(); ++i) {
            const Action& a = todo[i];
            if (i > 0 && !replay(states_[at])) break;
            // Whether the action runs anything shows in the hint box, a dialogue or the state.
            GameScene* before = GameScene::running();
            if (before && before->getHintBox()) before->getHintBox()->setVisible(false);
            if (!step(a.lines, a.winMarker, &chunk)) continue;
            GameScene* after = GameScene::running();
            const bool spoke = chunk.find("next\n") != std::string::npos ||
                               (after && after->getHintBox() && after->getHintBox()->isVisible());
            if (spoke && !a.object.empty() && !a.isItem) used_.insert(a.object);
            const End end = ending();
            const bool exit = end == End::Goal;
            const std::string key = exit                    ? "exit"
                                    : end == End::Elsewhere ? "elsewhere:" + keyOf()
                                                            : keyOf();
            if (trace_) {
                auto found = seen.find(key);
                std::fprintf(stderr, "explore: state %d: %s%s -> %s %d\n", at, a.lines.c_str(),
                             a.winMarker.c_str(),
                             exit                     ? "exit"
                             : key == states_[at].key ? "same"
                                                      : "changed",
                             found == seen.end() ? int(states_.size()) : found->second);
            }
            if (end == End::None) noteChanges();
            if (key == states_[at].key) continue;  // the action changed nothing
            if (!a.object.empty() && !a.isItem) used_.insert(a.object);
            used_.insert(a.alsoTaps.begin(), a.alsoTaps.end());
            if (!heldName.empty() && !a.isItem) {
                GameScene* now = GameScene::running();
                bool docChanged = exit || !now || !now->getLevelDocument() ||
                                  print(now->getLevelDocument()) != docBefore;
                if (docChanged) used_.insert(heldName);
            }
            if (!a.winMarker.empty()) used_.insert(a.winMarker);
            if (a.lines.rfind("code ", 0) == 0) {
                used_.insert("guoguan");
                used_.insert("shibai_10");
            }
            auto [it, isNew] = seen.emplace(key, int(states_.size()));
            if (isNew) {
                State s = states_[at];
                s.parent = at;
                s.chunks.push_back(chunk);
                s.wins.push_back(a.winMarker);
                s.key = key;
                s.exit = exit;
                s.terminal = end != End::None;
                states_.push_back(std::move(s));
                next_.emplace_back();
                queue.push_back(it->second);
                if (exit && goal < 0) goal = it->second;
            }
            next_[at].push_back(it->second);
        }
    }
    r.states = int(states_.size());
    r.runs = runs_;
    if (goal >= 0) {
        r.exitFound = true;
        r.way = script(states_[goal]);
        r.wayNeedsSolving = solving(states_[goal]);
    }
    if (r.bound.empty()) {
        // Every state that reaches an exit, found backwards from the exits.
        std::vector<std::vector<int>> back(states_.size());
        for (size_t s = 0; s < next_.size(); ++s)
            for (int t : next_[s]) back[t].push_back(int(s));
        std::vector<bool> escapes(states_.size(), false);
        std::deque<int> q;
        // Gone on elsewhere is no lock of this room's: the way on is that room's.
        for (size_t s = 0; s < states_.size(); ++s)
            if (states_[s].terminal) {
                escapes[s] = true;
                q.push_back(int(s));
            }
        while (!q.empty()) {
            int s = q.front();
            q.pop_front();
            for (int p : back[s])
                if (!escapes[p]) {
                    escapes[p] = true;
                    q.push_back(p);
                }
        }
        // States come in breadth-first order: the first ones are reached soonest.
        for (size_t s = 0; s < states_.size(); ++s)
            if (!escapes[s]) {
                // A lock whose parent is locked too is the same lock, deeper in.
                int p = states_[s].parent;
                if (p >= 0 && !escapes[p]) continue;
                r.softLocks.push_back({script(states_[s]), int(states_[s].chunks.size()) - 1});
            }
    }
    for (const std::string& o : objects_)
        if (!used_.count(o)) r.unusedObjects.push_back(o);
    for (const std::string& item : heldItems_)
        if (!used_.count(item)) r.unusedItems.push_back(item);
    for (const auto& rule : freshRules_) {
        const std::string& name = rule.first;
        if (used_.count(name) || changedRules_.count(name) || ranByChanges_.count(name) ||
            heldItems_.count(name) || objects_.count(name))
            continue;
        r.unusedRules.push_back(name);
    }
    r.seconds = elapsed();
    return r;
}

}  // namespace

ExploreResult explore(const ExploreOptions& options) {
    ExploreResult r = Explorer(options).run();
    Director::getInstance()->reset();
    UserDefault::getInstance()->setFilePathForTesting("");
    minirandom::setFixedSeed(std::nullopt);
    return r;
}

std::string describe(const ExploreOptions& o, const ExploreResult& r) {
    std::string out;
    char line[512];
    auto say = [&](const char* f, auto... args) {
        std::snprintf(line, sizeof line, f, args...);
        out += line;
    };
    if (!r.error.empty()) {
        say("level %d: explore: error: %s\n", o.level, r.error.c_str());
        return out;
    }
    say("level %d: explore: %d states in %d runs, %.1f s (bounds: %d states, %.0f s)%s%s\n",
        o.level, r.states, r.runs, r.seconds, o.maxStates, o.maxSeconds,
        r.bound.empty() ? "" : "; ", r.bound.c_str());
    if (r.exitFound) {
        say("level %d: explore: the way out, as a walkthrough for --play --lang %s", o.level,
            o.language.c_str());
        if (r.wayNeedsSolving)
            say(" (%d mini-game%s on it to solve by hand)", r.wayNeedsSolving,
                r.wayNeedsSolving == 1 ? "" : "s");
        out += ":\n";
        out += r.way;
        out += "# (end of the way out)\n";
    } else {
        say("level %d: explore: error: no way out was found%s\n", o.level,
            r.bound.empty() ? "; the room cannot be left" : " within the bounds");
    }
    if (!r.bound.empty()) {
        say("level %d: explore: soft-locks not judged: the search did not finish\n", o.level);
    } else if (r.softLocks.empty()) {
        say("level %d: explore: no soft-lock\n", o.level);
    } else {
        for (const SoftLock& s : r.softLocks) {
            say("level %d: explore: error: a soft-lock after %d steps: no way out from "
                "here; reached by:\n",
                o.level, s.steps);
            out += s.script;
            out += "# (soft-locked here)\n";
        }
    }
    auto list = [&](const char* what, const std::vector<std::string>& names) {
        if (names.empty()) return;
        say("level %d: explore: warning: %s no reachable state uses:", o.level, what);
        for (const std::string& n : names) out += " " + n;
        out += "\n";
    };
    list("objects", r.unusedObjects);
    list("items", r.unusedItems);
    list("rules", r.unusedRules);
    return out;
}

}  // namespace levelcheck
