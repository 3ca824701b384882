// The walkthrough driver: its syntax checks, and what tap, hold, drag, touch and the
// expectations do against a real scene and store.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "PlayScript.h"
#include "engine/input/Touch.h"
#include "engine/io/FileUtils.h"
#include "engine/stage/Director.h"
#include "engine/stage/Scene.h"
#include "engine/storage/UserDefault.h"
#include "engine/ui/ImageView.h"

using namespace engine;

namespace {

TEST(PlayParse, RejectsMalformedLinesWithTheirNumber) {
    struct Case {
        const char* script;
        const char* error;  // empty: parses
    } cases[] = {
        {"tap door\n# comment\n  wait 1.5  # trailing\n", ""},
        {"tap 10 20\ndrag 1 2 3 4 0.5\nhold door 2\nshot a.png\n", ""},
        {"expect visible a\nexpect hidden b\nexpect absent c\nexpect key lv2 true\n", ""},
        {"wait\n", "line 1: wait needs SECONDS from 0 to 3600"},
        // Times are bounded when read: a huge count would wrap or run for hours.
        {"wait 40000000\n", "line 1: wait needs SECONDS from 0 to 3600"},
        {"wait -1\n", "line 1: wait needs SECONDS from 0 to 3600"},
        {"wait 3600\nhold door 3600\n", ""},
        {"hold door 3601\n", "line 1: hold needs NAME SECONDS (0 to 3600)"},
        {"drag 1 2 3 4 1e9\n", "line 1: drag needs X1 Y1 X2 Y2 SECONDS (0 to 3600)"},
        // The words for the game's controls.
        {"item key_wp\ncode 0123\nnext\nview 2\n", ""},
        {"item\n", "line 1: item needs NAME"},
        {"code 12a4\n", "line 1: code needs DIGITS (1 to 8 of 0-9)"},
        {"code 123456789\n", "line 1: code needs DIGITS (1 to 8 of 0-9)"},
        {"next 2\n", "line 1: next takes nothing after it"},
        {"view -1\n", "line 1: view needs N (0 to 99)"},
        {"view x\n", "line 1: view needs N (0 to 99)"},
        {"tap door\ntap 10\n", "line 2: tap needs NAME or X Y"},
        {"drag 1 2 3 x 1\n", "line 1: drag needs X1 Y1 X2 Y2 SECONDS (0 to 3600)"},
        {"expect key lv2\n", "line 1: expect needs visible|hidden|absent NAME or key KEY VALUE"},
        {"\n\njump 3\n", "line 3: unknown command 'jump'"},
        // Fingers: each goes down once, then moves and lifts; several may be down at once.
        {"touch 1 down 1 2\ntouch 2 down 3 4\ntouch 1 move 5 6\ntouch 2 up 3 4\n"
         "touch 1 up 5 6\ntouch 1 down 0 0\ntap 5 5\n",
         ""},
        {"touch 1 down 1 2\ntouch 1 down 1 2\n", "line 2: finger 1 is already down"},
        {"touch 1 down 1 2\ntouch 1 up 1 2\ntouch 1 move 1 2\n", "line 3: finger 1 is not down"},
        {"touch 3 up 1 2\n", "line 1: finger 3 is not down"},
        {"touch 0 down 1 2\n",
         "line 1: touch needs ID down|move|up X Y (ID a whole number from 1)"},
        {"touch 1 press 1 2\n",
         "line 1: touch needs ID down|move|up X Y (ID a whole number from 1)"},
        {"touch 1.5 down 1 2\n",
         "line 1: touch needs ID down|move|up X Y (ID a whole number from 1)"},
        {"touch 1 down 1\n", "line 1: touch needs ID down|move|up X Y (ID a whole number from 1)"},
        {"touch 99999999999 down 1 2\n",
         "line 1: touch needs ID down|move|up X Y (ID a whole number from 1)"},
    };
    // The whole message is compared, line number included, and the script is printed when a case
    // fails.
    for (auto& c : cases) EXPECT_EQ(play::parse(c.script).error, c.error) << c.script;
}

// Gives each test its own storage directory, a reset Director and a running empty scene, and plays
// scripts through a host that counts the frames it steps. Times in the tests are therefore exact
// frame counts at 60 a second, independent of the machine's speed.
class PlayRun : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name into its argument, so this has to be a modifiable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/tenrooms-play-XXXXXX";
        dir = mkdtemp(tmpl);
        // The path is set before the reload, so that the store is read again with this test's new
        // directory in place and keys from an earlier test do not leak in.
        FileUtils::getInstance()->setWritablePath(dir);
        UserDefault::getInstance()->reload();
        Director::getInstance()->reset();
        scene = Scene::create();
        Director::getInstance()->runWithScene(scene);
        // The script runner's way to advance the game. The count goes up before the step, so
        // anything that happens inside a step already sees the new number.
        host.stepFrame = [this] {
            ++frames;
            Director::getInstance()->step(1.0f / 60);
        };
    }
    void TearDown() override {
        // Drops the scene and its listeners, which hold pointers into this fixture, before the
        // fixture goes away.
        Director::getInstance()->reset();
        std::filesystem::remove_all(dir);
    }
    // Adds a plain named node covering r in its parent's coordinates, the scene being the default
    // parent. It takes no touches until watch or another listener is put on it.
    Ref<Node> box(const std::string& name, Rect r, Node* parent = nullptr) {
        auto n = Node::create();
        n->setName(name);
        n->setPosition(r.origin);
        n->setContentSize(r.size);
        (parent ? parent : scene.get())->addChild(n);
        return n;
    }
    // Records where and how long touches land on a node.
    void watch(Node* n) {
        auto l = EventListenerTouchOneByOne::create();
        // A touch that this node accepts goes no further. One that lands outside its box is
        // refused below and passes on to the nodes behind.
        l->setSwallowTouches(true);
        l->onTouchBegan = [this, n](Touch* t, Event*) {
            Vec2 p = n->convertToNodeSpace(t->getLocation());
            if (!Rect(0, 0, n->getContentSize().width, n->getContentSize().height).containsPoint(p))
                return false;
            log.push_back("began " + n->getName());
            beganAt = frames;
            return true;
        };
        l->onTouchMoved = [this](Touch*, Event*) { ++moves; };
        l->onTouchEnded = [this, n](Touch* t, Event*) {
            // The number is the frames stepped between press and release: 1 for a tap, 30 for a
            // hold of half a second.
            log.push_back("ended " + n->getName() + " after " + std::to_string(frames - beganAt));
            endedAt = t->getLocation();
        };
        Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(l, n);
    }
    // Parses and plays a script. A syntax error fails the test at once, while a command that fails
    // in the scene is reported in the returned outcome. Scene, counters and log carry over between
    // calls within a test.
    play::Outcome run(const char* script) {
        auto p = play::parse(script);
        EXPECT_EQ(p.error, "");
        return play::run(p.commands, host);
    }
    std::string dir;
    Ref<Scene> scene;
    play::Host host;
    // Shared by all watched nodes and never cleared during a test: frames stepped so far, the
    // frame of the last press, and the moves received.
    int frames = 0, beganAt = 0, moves = 0;
    Vec2 endedAt;
    std::vector<std::string> log;
};

// Both nodes have the same name, so the log cannot tell them apart; the release position does. The
// node added later is the one in front, and its box from 200 to 300 has its centre at x = 250.
TEST_F(PlayRun, TapsTheFrontMostNodeOfThatNameAndHoldsForTheTime) {
    auto back = box("door", {0, 0, 100, 100});
    auto front = box("door", {200, 0, 100, 100});
    watch(back);
    watch(front);
    EXPECT_TRUE(run("tap door\nhold door 0.5\n").ok);
    EXPECT_EQ(log, (std::vector<std::string>{"began door", "ended door after 1", "began door",
                                             "ended door after 30"}));
    EXPECT_EQ(endedAt, Vec2(250, 50));  // the front one, at its centre
}

TEST_F(PlayRun, DragMovesEveryFrameAndEndsAtTheTarget) {
    auto pad = box("pad", {0, 0, 400, 400});
    watch(pad);
    EXPECT_TRUE(run("drag 10 10 310 110 0.25\n").ok);
    // 0.25 s at 60 frames a second is 15 moves, one per frame.
    EXPECT_EQ(moves, 15);
    EXPECT_EQ(endedAt, Vec2(310, 110));
}

// Each finger's events go to the node it went down on, one frame apart, while the other
// finger stays down.
TEST_F(PlayRun, FingersStayDownAcrossLinesEachOnItsOwnNode) {
    auto left = box("left", {0, 0, 100, 100});
    auto right = box("right", {200, 0, 100, 100});
    // The listeners keep a reference to this vector, and each entry records frame, action, node,
    // finger and position, so a single comparison covers order, timing and routing.
    std::vector<std::string> events;
    for (Node* n : {left.get(), right.get()}) {
        auto l = EventListenerTouchOneByOne::create();
        l->setSwallowTouches(true);
        auto note = [&events, n, this](const char* what, Touch* t) {
            const Vec2 p = t->getLocation();
            events.push_back(std::to_string(frames) + " " + what + " " + n->getName() + " #" +
                             std::to_string(t->getId()) + " " + std::to_string(int(p.x)) + "," +
                             std::to_string(int(p.y)));
        };
        l->onTouchBegan = [n, note](Touch* t, Event*) {
            if (!isTouchInside(n, t)) return false;
            note("down", t);
            return true;
        };
        l->onTouchMoved = [note](Touch* t, Event*) { note("move", t); };
        l->onTouchEnded = [note](Touch* t, Event*) { note("up", t); };
        Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(l, n);
    }
    // The move to 150,60 leaves the left node's box, yet must still reach that node, because it
    // accepted the finger when it went down.
    EXPECT_TRUE(run("touch 1 down 10 10\ntouch 2 down 250 50\ntouch 1 move 150 60\n"
                    "wait 0.5\ntouch 2 up 260 40\ntouch 1 up 160 70\ntap 20 20\n")
                    .ok);
    // Each touch line takes one frame: the downs fall on frames 0 and 1 and the move on 2. The
    // wait then adds 30 frames to the 3 already stepped, so the lifts come at 33 and 34. The
    // closing tap uses finger 0, which scripts cannot name themselves since their IDs start from
    // 1.
    EXPECT_EQ(events, (std::vector<std::string>{"0 down left #1 10,10", "1 down right #2 250,50",
                                                "2 move left #1 150,60", "33 up right #2 260,40",
                                                "34 up left #1 160,70", "35 down left #0 20,20",
                                                "36 up left #0 20,20"}));
    // The tap goes down at 35 and up at 36, and one more frame follows the release.
    EXPECT_EQ(frames, 37);
    auto* d = Director::getInstance()->getEventDispatcher();
    // Lifting must free the finger in the dispatcher too, or a later touch with the same ID would
    // start from a stale state.
    EXPECT_FALSE(d->isTouchActive(1));
    EXPECT_FALSE(d->isTouchActive(2));
}

TEST_F(PlayRun, VisibilityExpectationsLookAtAncestors) {
    auto panel = box("panel", {0, 0, 10, 10});
    box("button", {0, 0, 10, 10}, panel);
    EXPECT_TRUE(run("expect visible button\nexpect absent ghost\n").ok);
    // The button's own flag stays true; it is hidden through its parent alone.
    panel->setVisible(false);
    play::Outcome o = run("wait 0.1\nexpect visible button\n");
    EXPECT_FALSE(o.ok);
    // Lines are counted within the script of this call, not across the calls before it.
    EXPECT_EQ(o.failedLine, 2);
    EXPECT_EQ(o.message, "line 2: expect visible button: ancestor 'panel' is hidden");
    EXPECT_TRUE(run("expect hidden button\n").ok);
    // Hidden means present but not shown, so a node that does not exist fails this and would need
    // absent.
    EXPECT_FALSE(run("expect hidden ghost\n").ok);
    EXPECT_FALSE(run("tap ghost\n").ok);
}

// The stored type decides how the text is compared: a bool accepts true as well as 1, numbers
// match by value so that 1e-06 equals 0.000001 and 1.0 equals an integer 1, and strings must match
// in case. A tiny volume is not taken for 0, and a missing key does not pass as false.
TEST_F(PlayRun, KeyExpectationsCompareByType) {
    auto* u = UserDefault::getInstance();
    u->setBoolForKey("lv2", true);
    u->setFloatForKey("EffectsVolume", 0.000001f);
    u->setIntegerForKey("count", 1);
    u->setStringForKey("yuyan", "JP");
    struct Case {
        const char* line;
        bool ok;
    } cases[] = {
        {"expect key lv2 true", true},
        {"expect key lv2 1", true},
        {"expect key lv2 false", false},
        {"expect key EffectsVolume 1e-06", true},
        {"expect key EffectsVolume 0.000001", true},
        {"expect key EffectsVolume 0", false},
        {"expect key count 1.0", true},
        {"expect key yuyan JP", true},
        {"expect key yuyan jp", false},
        {"expect key lv3 false", false},  // absent
    };
    for (auto& c : cases) EXPECT_EQ(run(c.line).ok, c.ok) << c.line;
}

// A tap by name must reach that node: one in front that takes it, or nothing taking it
// at all, fails the line and names what happened.
TEST_F(PlayRun, TapByNameFailsWhenAnotherNodeTakesItOrNothingDoes) {
    auto vase = box("myvase", {100, 100, 50, 50});
    auto cover = box("closeup", {0, 0, 400, 400});
    // The cover lies over the vase's centre at 125,125 and in front of it, but has no listener
    // yet, so the first tap falls through to the vase.
    cover->setLocalZOrder(1);
    watch(vase.get());
    EXPECT_TRUE(run("tap myvase\n").ok);  // the cover takes no taps
    // From here on the cover accepts touches, and the same script line must fail.
    watch(cover.get());
    play::Outcome o = run("tap myvase\n");
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.message,
              "line 1: tap myvase: the tap was taken by 'closeup' in front of it (at 125.0 125.0)");
    // Placed outside the cover, whose box ends at 400, so that being hidden is the sole reason why
    // the tap fails.
    auto lid = box("lid", {500, 0, 50, 50});
    lid->setVisible(false);
    o = run("tap lid\n");
    EXPECT_EQ(o.message,
              "line 1: tap lid: nothing takes a tap on it (it is hidden) (at 525.0 25.0)");
    // The raw form still taps whatever is there.
    EXPECT_TRUE(run("tap 125 125\n").ok);
    // A tap by coordinates has no node to insist on, so it succeeds although the cover takes it.
    EXPECT_EQ(log.back(), "ended closeup after 1");
}

// The HUD's parts as the game names them: a drawer button that shows the list, a cell
// per item with its picture and a button, the selection frame an image on that button.
class PlayWords : public PlayRun {
protected:
    void SetUp() override {
        // Must come first: box adds its nodes to the scene that the base class creates.
        PlayRun::SetUp();
        list = box("wuplist", {700, 0, 64, 400});
        // Starts closed, so an item command has to tap the drawer before the cells can be reached.
        list->setVisible(false);
        auto drawer = box("youtanann1_8", {780, 200, 40, 40});
        onTap(drawer.get(), [this] { list->setVisible(true); });
        float y = 0;
        for (const char* name : {"key_wp", "rope_wp"}) {
            // y is raised before it is used, so the cells sit at 63 and 126 within the list.
            auto cell = box(name, {0, y += 63, 64, 63}, list.get());
            box(name, {0, 0, 64, 63}, cell.get());  // the picture
            // Cell, picture and button all share the item's name. The button is added last and so
            // lies in front, where a search for the front-most node finds it.
            auto button = box(name, {0, 0, 64, 63}, cell.get());
            Node* b = button.get();
            onTap(b, [this, b] {
                taps.push_back(b->getName());
                // Stands for the selection frame. Its presence under the button is the sign that
                // the item is already in hand.
                b->addChild(ui::ImageView::create());
            });
        }
        keypad = box("moceng", {200, 100, 400, 300});
        keypad->setVisible(false);
        // Keys 0 to 9 stand side by side, 30 wide, and each appends its own digit, so typed
        // records the order of the presses.
        for (int i = 0; i <= 9; ++i) {
            std::string name = "Sprite_" + std::to_string(i);
            auto key = box(name, {float(i * 30), 0, 30, 30}, keypad.get());
            onTap(key.get(), [this, i] { typed += char('0' + i); });
        }
        auto ok = box("zhenque_19", {0, 100, 60, 40}, keypad.get());
        // Confirm and clear leave their own marks, ! and C, so their place among the digits can be
        // checked.
        onTap(ok.get(), [this] { typed += "!"; });
        auto clear = box("xiaochu", {100, 100, 60, 40}, keypad.get());
        onTap(clear.get(), [this] { typed += "C"; });
    }
    // Runs f when a touch that began inside n is lifted, not at the press, so an effect shows up
    // one stage later than the touch down. The function is copied into the listener and stays
    // valid after the caller's temporary is gone.
    void onTap(Node* n, const std::function<void()>& f) {
        auto l = EventListenerTouchOneByOne::create();
        l->setSwallowTouches(true);
        l->onTouchBegan = [n](Touch* t, Event*) { return isTouchInside(n, t); };
        l->onTouchEnded = [f](Touch*, Event*) { f(); };
        Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(l, n);
    }
    Ref<Node> list, keypad;
    // Item buttons pressed, in order; an item that was already selected must not add an entry.
    std::vector<std::string> taps;
    std::string typed;
};

TEST_F(PlayWords, ItemOpensTheDrawerOnceAndSelectsOnlyWhatIsNotInHand) {
    EXPECT_TRUE(run("item key_wp\nitem key_wp\nitem rope_wp\n").ok);
    EXPECT_TRUE(list->isVisible());
    // Three commands but two taps: the second finds key_wp in hand and leaves it alone. A second
    // tap would show up here as a repeated entry.
    EXPECT_EQ(taps, (std::vector<std::string>{"key_wp", "rope_wp"}));
    play::Outcome o = run("item lamp_wp\n");
    EXPECT_EQ(o.message, "line 1: item lamp_wp: there is no item 'lamp_wp' in the inventory");
}

TEST_F(PlayWords, CodeTypesOnTheOpenKeypadAndConfirms) {
    EXPECT_EQ(run("code 9214\n").message, "line 1: code 9214: no keypad is open");
    keypad->setVisible(true);
    EXPECT_TRUE(run("code 9214\ncode 0\n").ok);
    // For each code the keypad is cleared first, then the digits are typed, then confirmed. The
    // string also shows that the refused attempt on the closed keypad pressed nothing.
    EXPECT_EQ(typed, "C9214!C0!");
}

TEST_F(PlayWords, NextNeedsAnOpenDialogue) {
    EXPECT_EQ(run("next\n").message, "line 1: next: no dialogue is open");
    // The dialogue is recognised by this node, which covers the whole screen and takes the tap
    // that turns the page.
    auto catcher = box("duihuank_3", {0, 0, 854, 480});
    int pages = 0;
    onTap(catcher.get(), [&pages] { ++pages; });
    EXPECT_TRUE(run("next\nnext\n").ok);
    // One page per command: a next that tapped twice would skip text.
    EXPECT_EQ(pages, 2);
}

// With the room's hooks "view" goes back with the arrow, then through the object that
// leads there; without them only back.
TEST_F(PlayWords, ViewGoesBackWithTheArrowThenThroughTheWayIn) {
    // Stands in for the room's current view. The arrow always leads to 0 and the desk to 2, so
    // from view 1 the way to 2 is back first and then through the desk.
    int view = 1;
    auto arrow = box("xiangyou_7", {0, 0, 40, 40});
    onTap(arrow.get(), [&] { view = 0; });
    auto desk = box("desk", {300, 300, 40, 40});
    onTap(desk.get(), [&] { view = 2; });
    host.currentView = [&] { return view; };
    // Names the objects that lead to a view. The first one does not exist in this scene, so the
    // command has to pass over it and use the desk.
    host.waysToView = [](int v) {
        return v == 2 ? std::vector<std::string>{"ghost", "desk"} : std::vector<std::string>{};
    };
    // The repeated line starts from view 2 itself and must succeed and end there too.
    EXPECT_TRUE(run("view 2\nview 2\n").ok);
    EXPECT_EQ(view, 2);
    EXPECT_TRUE(run("view 0\n").ok);
    EXPECT_EQ(view, 0);
    // The hook returns an empty list for view 3, so after going back there is nothing left to try
    // and the line fails with this reason.
    EXPECT_EQ(run("view 3\n").message, "line 1: view 3: no object on screen leads to view 3");
    // Without this hook no object is known to lead onward, so view 2 can no longer be reached from
    // view 0.
    host.waysToView = nullptr;
    EXPECT_FALSE(run("view 2\n").ok);
}

}  // namespace
