// Scene graph, actions, scheduler and touch dispatch: the re-entrant cases
// that break engines, and the timing rules the game's screens rely on.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/actions/Action.h"
#include "engine/actions/ActionManager.h"
#include "engine/base/Assert.h"
#include "engine/base/PtrMap.h"
#include "engine/input/Touch.h"
#include "engine/stage/Director.h"
#include "engine/stage/Scene.h"
#include "engine/time/Scheduler.h"
#include "engine/ui/ParticleSystem.h"
#include "support/TestSupport.h"

using namespace engine;

namespace {

constexpr float kFrame = 1.0f / 60;

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        Director::getInstance()->reset();
        scene = Scene::create();
        Director::getInstance()->runWithScene(scene);
    }
    void TearDown() override { Director::getInstance()->reset(); }
    void frames(int n, float dt = kFrame) {
        for (int i = 0; i < n; ++i) Director::getInstance()->step(dt);
    }
    Ref<Node> box(const std::string& name, Rect r, Node* parent = nullptr, int z = 0) {
        auto n = Node::create();
        n->setName(name);
        n->setPosition(r.origin);
        n->setContentSize(r.size);
        (parent ? parent : scene.get())->addChild(n, z);
        return n;
    }
    EventDispatcher* dispatcher() { return Director::getInstance()->getEventDispatcher(); }
    void tap(Vec2 p) {
        dispatcher()->touchBegan(0, p);
        dispatcher()->touchEnded(0, p);
    }
    Ref<EventListenerTouchOneByOne> hitListener(std::vector<std::string>& log, bool swallow) {
        auto l = EventListenerTouchOneByOne::create();
        l->setSwallowTouches(swallow);
        l->onTouchBegan = [&log](Touch* t, Event* e) {
            Node* n = e->getCurrentTarget();
            Vec2 p = n->convertToNodeSpace(t->getLocation());
            Size s = n->getContentSize();
            bool in = Rect(0, 0, s.width, s.height).containsPoint(p);
            log.push_back("began:" + n->getName() + (in ? "" : ":out"));
            return in;
        };
        l->onTouchEnded = [&log](Touch*, Event* e) {
            log.push_back("ended:" + e->getCurrentTarget()->getName());
        };
        return l;
    }
    Ref<Scene> scene;
};

TEST_F(CoreTest, ZOrderTiesKeepOrderOfArrival) {
    auto a = box("a", {0, 0, 1, 1}, nullptr, 1);
    auto b = box("b", {0, 0, 1, 1}, nullptr, 0);
    auto c = box("c", {0, 0, 1, 1}, nullptr, 1);
    auto d = box("d", {0, 0, 1, 1}, nullptr, -1);
    std::string order;
    for (auto& n : scene->getChildren()) order += n->getName();
    EXPECT_EQ(order, "dbac");
    b->setLocalZOrder(1);  // re-sorting keeps arrival order among equals
    order.clear();
    for (auto& n : scene->getChildren()) order += n->getName();
    EXPECT_EQ(order, "dabc");
}

// What a name-path look-up depends on changes the tree generation; what it does not
// (moving, hiding, a z-order set to what it was) leaves it alone.
TEST(NodeTreeGenerationTest, ChangesWithEveryStructuralEdit) {
    auto root = Node::create();
    auto kid = Node::create();
    auto grandkid = Node::create();
    struct Edit {
        const char* what;
        std::function<void()> run;
        bool changes;
    };
    const std::vector<Edit> edits = {
        {"add", [&] { root->addChild(kid); }, true},
        {"add below", [&] { kid->addChild(grandkid); }, true},
        {"rename", [&] { grandkid->setName("g"); }, true},
        {"new z", [&] { kid->setLocalZOrder(3); }, true},
        {"same z", [&] { kid->setLocalZOrder(3); }, false},
        {"move", [&] { kid->setPosition(4, 5); }, false},
        {"hide", [&] { kid->setVisible(false); }, false},
        {"remove", [&] { grandkid->removeFromParent(); }, true},
        {"add again", [&] { kid->addChild(grandkid); }, true},
        {"remove all", [&] { kid->removeAllChildren(); }, true},
        {"add again", [&] { kid->addChild(grandkid); }, true},
        {"remove", [&] { root->removeChild(kid); }, true},
        {"parent dies", [&] { kid = nullptr; }, true},
    };
    for (const Edit& e : edits) {
        uint64_t before = Node::treeGeneration();
        e.run();
        EXPECT_EQ(Node::treeGeneration() != before, e.changes) << e.what;
    }
    EXPECT_EQ(grandkid->getParent(), nullptr);
}

TEST_F(CoreTest, SpaceConversionsFollowAnchorScaleAndRotation) {
    auto parent = box("p", {100, 50, 200, 100});
    parent->setAnchorPoint({0.5f, 0.5f});
    parent->setScale(2.0f);
    parent->setRotation(90);  // clockwise
    auto child = box("c", {10, 20, 5, 5}, parent);
    // Parent's centre (100, 50 local) sits at (100, 50) in the world.
    Vec2 w = parent->convertToWorldSpace({100, 50});
    EXPECT_NEAR(w.x, 100, 1e-3);
    EXPECT_NEAR(w.y, 50, 1e-3);
    // One unit up in the parent (y+) turns clockwise into +x, scaled by 2.
    Vec2 up = parent->convertToWorldSpace({100, 51});
    EXPECT_NEAR(up.x, 102, 1e-3);
    EXPECT_NEAR(up.y, 50, 1e-3);
    Vec2 back = child->convertToNodeSpace(child->convertToWorldSpace({1, 2}));
    EXPECT_NEAR(back.x, 1, 1e-3);
    EXPECT_NEAR(back.y, 2, 1e-3);
    Rect bb = parent->getBoundingBox();
    EXPECT_NEAR(bb.size.width, 200, 1e-3);  // rotated: 100 high * 2
    EXPECT_NEAR(bb.size.height, 400, 1e-3);
}

TEST_F(CoreTest, OpacityCascadesToChildren) {
    auto p = box("p", {0, 0, 10, 10});
    auto c = box("c", {0, 0, 10, 10}, p);
    p->setOpacity(128);
    c->setOpacity(128);
    EXPECT_EQ(c->getDisplayedOpacity(), 64);
    p->setCascadeOpacityEnabled(false);
    EXPECT_EQ(c->getDisplayedOpacity(), 128);
}

TEST_F(CoreTest, RemoveWithoutCleanupKeepsActionsAndTimers) {
    auto n = box("n", {0, 0, 1, 1});
    int ticks = 0;
    n->schedule([&](float) { ++ticks; }, 0, "tick");
    n->runAction(MoveTo::create(1.0f, {60, 0}));
    frames(1);
    n->removeFromParentAndCleanup(false);
    frames(5);  // off-stage: paused
    EXPECT_EQ(ticks, 1);
    EXPECT_NEAR(n->getPositionX(), 1.0f, 1e-3);
    scene->addChild(n);
    frames(1);
    EXPECT_EQ(ticks, 2);
    EXPECT_NEAR(n->getPositionX(), 2.0f, 1e-3);
    n->removeFromParentAndCleanup(true);
    EXPECT_EQ(n->getNumberOfRunningActions(), 0u);
    EXPECT_FALSE(n->isScheduled("tick"));
}

// Actions, timers and per-frame updates run exactly while their node is on a running
// scene, however it got there or left: started before it ever entered, carried in and
// out by an ancestor, or its ancestor removed from inside one of its own steps.
TEST_F(CoreTest, ActionsTimersAndUpdatesRunExactlyWhileTheirNodeIsOnStage) {
    struct Counting : Node {
        int updates = 0;
        void update(float) override { ++updates; }
    };
    auto parent = Node::create();
    Ref<Counting> c(new Counting());
    parent->addChild(c);
    int ticks = 0;
    c->schedule([&](float) { ++ticks; }, 0, "tick");
    c->scheduleUpdate();
    c->runAction(MoveBy::create(1.0f, {60, 0}));
    auto expect = [&](const char* when, int n, float x) {
        EXPECT_EQ(ticks, n) << when;
        EXPECT_EQ(c->updates, n) << when;
        EXPECT_NEAR(c->getPositionX(), x, 1e-3) << when;
    };
    frames(3);
    expect("never entered", 0, 0);
    scene->addChild(parent);
    frames(2);
    expect("entered with its parent", 2, 2);
    parent->removeFromParentAndCleanup(false);
    frames(3);
    expect("its parent left", 2, 2);
    scene->addChild(parent);
    frames(1);
    expect("back", 3, 3);
    // A step that takes the ancestor away stops the rest at once and for good.
    parent->runAction(Sequence::create(DelayTime::create(kFrame * 0.5f), CallFunc::create([&] {
                                           parent->removeFromParentAndCleanup(false);
                                       })));
    frames(4);
    EXPECT_FALSE(c->isRunning());
    EXPECT_LE(ticks, 4);
    int stopped = ticks;
    float x = c->getPositionX();
    frames(3);
    EXPECT_EQ(ticks, stopped);
    EXPECT_EQ(c->getPositionX(), x);
}

TEST_F(CoreTest, ActionRetainsItsTargetAndCallbackMayRemoveIt) {
    bool destroyed = false;
    struct Probe : Node {
        bool* flag;
        explicit Probe(bool* f) : flag(f) {}
        ~Probe() override { *flag = true; }
    };
    Ref<Node> probe(new Probe(&destroyed));
    scene->addChild(probe);
    Node* raw = probe.get();
    probe.reset();
    raw->runAction(Sequence::create(DelayTime::create(2 * kFrame), CallFunc::create([raw] {
                                        raw->removeFromParentAndCleanup(true);
                                    }),
                                    MoveTo::create(1, {5, 5})));
    frames(1);
    EXPECT_FALSE(destroyed);
    frames(2);  // call-back removes its own target mid-sequence
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(scene->getChildrenCount(), 0u);
}

TEST_F(CoreTest, DetachedNodeLivesWhileItsActionRuns) {
    bool destroyed = false;
    struct Probe : Node {
        bool* flag;
        explicit Probe(bool* f) : flag(f) {}
        ~Probe() override { *flag = true; }
    };
    Ref<Node> probe(new Probe(&destroyed));
    scene->addChild(probe);
    probe->runAction(MoveTo::create(4 * kFrame, {1, 1}));
    Node* raw = probe.get();
    probe.reset();
    raw->removeFromParentAndCleanup(false);  // only the action manager holds it now
    EXPECT_FALSE(destroyed);
    raw = nullptr;
    // Removed from the stage, the action is paused; it never finishes, so the
    // node stays alive until the manager lets go of it.
    frames(10);
    EXPECT_FALSE(destroyed);
    Director::getInstance()->getActionManager()->removeAllActions();
    frames(1);
    EXPECT_TRUE(destroyed);
}

TEST_F(CoreTest, EaseInFollowsPowerCurve) {
    auto n = box("n", {0, 0, 1, 1});
    n->runAction(EaseIn::create(MoveTo::create(1.0f, {100, 0}), 0.168f));
    frames(15, 1.0f / 60);  // t = 0.25
    EXPECT_NEAR(n->getPositionX(), 100 * std::pow(0.25f, 0.168f), 0.05);
    frames(45);
    EXPECT_FLOAT_EQ(n->getPositionX(), 100);
}

TEST_F(CoreTest, SequenceCarriesLeftoverTimeAcrossFrameBoundaries) {
    auto n = box("n", {0, 0, 1, 1});
    int calledAtFrame = -1, frame = 0;
    // 0.25 s then a call-back then 0.25 s more, stepped in 0.125 s frames.
    n->runAction(Sequence::create(MoveTo::create(0.25f, {10, 0}),
                                  CallFunc::create([&] { calledAtFrame = frame; }),
                                  MoveTo::create(0.25f, {10, 10})));
    for (frame = 1; frame <= 2; ++frame) Director::getInstance()->step(0.125f);
    EXPECT_EQ(calledAtFrame, 2);  // same frame the first move ends
    EXPECT_FLOAT_EQ(n->getPositionX(), 10);
    EXPECT_FLOAT_EQ(n->getPositionY(), 0);
    // A frame of 0.1875 s finishes nothing yet; leftover from an overshoot carries.
    Director::getInstance()->step(0.1875f);
    EXPECT_NEAR(n->getPositionY(), 7.5f, 1e-4);
    Director::getInstance()->step(0.125f);
    EXPECT_FLOAT_EQ(n->getPositionY(), 10);
    EXPECT_EQ(n->getNumberOfRunningActions(), 0u);
}

TEST_F(CoreTest, SpawnEndsWithItsLongestChild) {
    auto n = box("n", {0, 0, 1, 1});
    n->setOpacity(255);
    bool called = false;
    n->runAction(Spawn::create(FadeTo::create(0.5f, 0), CallFunc::create([&] { called = true; }),
                               ScaleTo::create(0.25f, 2.0f)));
    Director::getInstance()->step(0.125f);
    EXPECT_TRUE(called);  // instant children run in the first step
    Director::getInstance()->step(0.125f);
    EXPECT_FLOAT_EQ(n->getScale(), 2.0f);
    EXPECT_EQ(n->getNumberOfRunningActions(), 1u);
    Director::getInstance()->step(0.25f);
    EXPECT_EQ(n->getOpacity(), 0);
    EXPECT_EQ(n->getNumberOfRunningActions(), 0u);
}

TEST_F(CoreTest, TimerThatUnschedulesItselfAndKeyedIntervals) {
    auto n = box("n", {0, 0, 1, 1});
    int once = 0, seconds = 0;
    n->schedule(
        [&](float) {
            ++once;
            n->unschedule("self");
        },
        0, "self");
    n->schedule([&](float) { ++seconds; }, 1.0f, "loop");
    frames(120);
    EXPECT_EQ(once, 1);
    EXPECT_EQ(seconds, 2);
    n->unschedule("loop");
    frames(120);
    EXPECT_EQ(seconds, 2);
    int later = 0;
    n->scheduleOnce([&](float) { ++later; }, 0.5f, "once");
    frames(29);
    EXPECT_EQ(later, 0);
    frames(2);
    EXPECT_EQ(later, 1);
    frames(60);
    EXPECT_EQ(later, 1);
}

// Removals are batched: removed entries must stop at once, let go of what their
// call-backs hold at once, and leave the order and state of the survivors alone.
TEST_F(CoreTest, SchedulerRemovalsAreImmediateWhileCompactionIsBatched) {
    Scheduler s;
    std::vector<int> order;
    std::vector<int> targets(300);
    auto held = std::make_shared<int>(0);
    for (int i = 0; i < 300; ++i) {
        // Priorities arrive out of order; equal ones keep the order of arrival.
        s.scheduleUpdate(&targets[i], (i * 7) % 3, false,
                         [&order, i, held](float) { order.push_back(i); });
        s.schedule([](float) {}, &targets[i], 0, Scheduler::REPEAT_FOREVER, 0, false, "t");
    }
    s.pauseTarget(&targets[1]);
    EXPECT_EQ(held.use_count(), 301);
    for (int i = 0; i < 300; i += 3) s.unscheduleAllForTarget(&targets[i]);
    EXPECT_EQ(held.use_count(), 201);  // released now, not at the next compaction
    EXPECT_FALSE(s.isScheduled("t", &targets[0]));
    EXPECT_TRUE(s.isScheduled("t", &targets[2]));
    EXPECT_TRUE(s.isTargetPaused(&targets[1]));
    s.update(kFrame);
    std::vector<int> expected;
    for (int p = 0; p < 3; ++p)
        for (int i = 0; i < 300; ++i)
            if (i % 3 != 0 && i != 1 && (i * 7) % 3 == p) expected.push_back(i);
    EXPECT_EQ(order, expected);

    // Scheduled from inside a call-back: first called on the next frame.
    order.clear();
    int late = 0;
    s.scheduleUpdate(&targets[0], -1, false, [&](float) {
        if (late++ == 0)
            s.scheduleUpdate(&targets[3], -2, false, [&](float) { order.push_back(-3); });
    });
    s.update(kFrame);
    EXPECT_EQ(std::count(order.begin(), order.end(), -3), 0);
    order.clear();
    s.update(kFrame);
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.front(), -3);
    s.unscheduleAll();
    EXPECT_EQ(held.use_count(), 1);
}

// Keys from one array sit close together, so homes collide and runs wrap around
// the end of the table; every erase must leave every other key reachable.
TEST(PtrMapTest, AgreesWithAStandardMapThroughInsertsAndErases) {
    PtrMap<int> map;
    std::unordered_map<const void*, int> ref;
    std::vector<char> pool(97);
    uint32_t seed = 12345;
    auto rnd = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int step = 0; step < 20000; ++step) {
        const void* k = &pool[rnd() % pool.size()];
        if (rnd() % 3 == 0) {
            EXPECT_EQ(map.erase(k), ref.erase(k) == 1);
        } else {
            map[k] = step;
            ref[k] = step;
        }
        ASSERT_EQ(map.size(), ref.size());
        if (step % 97 == 0 || step > 19900)
            for (auto& c : pool) {
                auto it = ref.find(&c);
                const int* v = map.find(&c);
                ASSERT_EQ(v != nullptr, it != ref.end()) << "step " << step;
                if (v) {
                    EXPECT_EQ(*v, it->second);
                }
            }
    }
    EXPECT_FALSE(map.contains(nullptr));
    map[nullptr] = 7;  // a null key is a key like any other
    EXPECT_EQ(*map.find(nullptr), 7);
    map.clear();
    EXPECT_TRUE(map.empty());
    EXPECT_FALSE(map.contains(&pool[0]));
}

// A target's pause is kept even while it has nothing scheduled, and holds for
// what it schedules later; dropping the target forgets it.
TEST(SchedulerTest, PauseOutlivesTheTargetsEntriesUntilItIsDropped) {
    Scheduler s;
    int a = 0, b = 0, runs = 0;
    s.pauseTarget(&a);
    s.schedule([&](float) { ++runs; }, &a, 0, Scheduler::REPEAT_FOREVER, 0, false, "t");
    s.update(kFrame);
    EXPECT_EQ(runs, 0);
    s.unschedule("t", &a);
    EXPECT_TRUE(s.isTargetPaused(&a));
    s.scheduleUpdate(&a, 0, false, [&](float) { ++runs; });
    s.update(kFrame);
    EXPECT_EQ(runs, 0);
    s.resumeTarget(&a);
    s.update(kFrame);
    EXPECT_EQ(runs, 1);
    s.pauseTarget(&b);
    s.unscheduleAllForTarget(&b);
    EXPECT_FALSE(s.isTargetPaused(&b));
    s.schedule([&](float) { ++runs; }, &b, 0, Scheduler::REPEAT_FOREVER, 0, false, "t");
    s.update(kFrame);
    EXPECT_EQ(runs, 3);
}

// An entry may follow a flag its target owns (a node's "on the stage"), on top of the
// target's pause; rescheduling a key takes the new flag.
TEST(SchedulerTest, EntriesThatFollowTheirTargetsFlagRunOnlyWhileItHolds) {
    Scheduler s;
    int target = 0, runs = 0, updates = 0;
    bool on = false;
    s.schedule([&](float) { ++runs; }, &target, 0, Scheduler::REPEAT_FOREVER, 0, false, "t", &on);
    s.scheduleUpdate(
        &target, 0, false, [&](float) { ++updates; }, &on);
    s.update(kFrame);
    on = true;
    s.update(kFrame);
    s.pauseTarget(&target);
    s.update(kFrame);
    s.resumeTarget(&target);
    on = false;
    s.update(kFrame);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(updates, 1);
    s.schedule([&](float) { ++runs; }, &target, 0, Scheduler::REPEAT_FOREVER, 0, false, "t");
    s.update(kFrame);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(updates, 1);
}

// Leaving and entering the stage walk a parent's children without copying them:
// children that add, remove or reorder siblings from their own hooks must still
// leave every child entered or exited exactly once.
TEST_F(CoreTest, HooksThatChangeTheirSiblingsDuringEntryExitAndCleanupMissNoChild) {
    struct Hooked : Node {
        std::function<void()> enterHook, exitHook, cleanupHook;
        int entered = 0, exited = 0, cleaned = 0;
        void onEnter() override {
            ++entered;
            Node::onEnter();
            if (auto h = enterHook) h();
        }
        void onExit() override {
            ++exited;
            Node::onExit();
            if (auto h = exitHook) h();
        }
        void cleanup() override {
            ++cleaned;
            Node::cleanup();
            if (auto h = cleanupHook) h();
        }
    };
    auto parent = Node::create();
    std::vector<Ref<Hooked>> kids;
    for (int i = 0; i < 6; ++i) {
        kids.push_back(Ref<Hooked>(new Hooked()));
        kids.back()->schedule([](float) {}, 0, "tick");
        parent->addChild(kids.back());
    }
    // Entering: the second child drops the first (entered) and the fifth (not yet),
    // and sends the fourth to the back.
    kids[1]->enterHook = [&] {
        parent->removeChild(kids[0]);
        parent->removeChild(kids[4]);
        kids[3]->setLocalZOrder(5);
    };
    scene->addChild(parent);
    for (int i : {1, 2, 3, 5}) {
        EXPECT_TRUE(kids[size_t(i)]->isRunning()) << i;
        EXPECT_EQ(kids[size_t(i)]->entered, 1) << i;
    }
    EXPECT_FALSE(kids[0]->isRunning());
    EXPECT_EQ(kids[4]->entered, 0);
    // Leaving: the second in draw order removes the first (already out) and adds a
    // newcomer drawn behind them all.
    auto late = Ref<Hooked>(new Hooked());
    kids[2]->exitHook = [&] {
        parent->removeChild(kids[1]);
        parent->addChild(late, -1);
    };
    // Clean-up: a child removes one cleaned before it and one still to come.
    kids[3]->cleanupHook = [&] {
        parent->removeChild(kids[2]);
        parent->removeChild(kids[5]);
    };
    parent->removeFromParent();
    for (auto& k : kids) EXPECT_FALSE(k->isRunning());
    for (int i : {0, 1, 2, 3, 5}) EXPECT_EQ(kids[size_t(i)]->exited, 1) << i;
    for (auto& k : kids) EXPECT_FALSE(k->isScheduled("tick"));
    EXPECT_EQ(late->entered, 1);
    EXPECT_FALSE(late->isRunning());
    EXPECT_GE(late->cleaned, 1);
}

// Dropping a removed node's timers may destroy other nodes (their call-backs
// owned them), whose own clean-up comes back into the scheduler and action
// manager mid-removal.
TEST_F(CoreTest, TimersThatOwnOtherNodesMayDestroyThemDuringRemoval) {
    int destroyed = 0;
    struct Probe : Node {
        int* count;
        explicit Probe(int* c) : count(c) {}
        ~Probe() override { ++*count; }
    };
    auto room = box("room", {0, 0, 1, 1});
    for (int i = 0; i < 40; ++i) {
        auto n = box("n", {0, 0, 1, 1}, room);
        Ref<Node> byTimer(new Probe(&destroyed)), byAction(new Probe(&destroyed));
        byTimer->schedule([](float) {}, 0, "own");
        byAction->schedule([](float) {}, 0, "own");
        n->schedule([byTimer](float) {}, 0.5f, "holds");
        n->runAction(RepeatForever::create(
            Sequence::create(DelayTime::create(1), CallFunc::create([byAction] {}))));
    }
    frames(2);
    EXPECT_EQ(destroyed, 0);
    room->removeFromParent();
    EXPECT_EQ(destroyed, 80);
    frames(1);
}

TEST_F(CoreTest, ReplaceSceneHappensBetweenFrames) {
    auto next = Scene::create();
    bool sawOld = false;
    auto n = box("n", {0, 0, 1, 1});
    n->schedule(
        [&](float) {
            Director::getInstance()->replaceScene(next);
            sawOld = Director::getInstance()->getRunningScene() == scene.get();
        },
        0, "swap");
    frames(1);
    EXPECT_TRUE(sawOld);
    EXPECT_EQ(Director::getInstance()->getRunningScene(), scene.get());
    frames(1);
    EXPECT_EQ(Director::getInstance()->getRunningScene(), next.get());
    EXPECT_FALSE(scene->isRunning());
    EXPECT_FALSE(n->isScheduled("swap"));  // old scene cleaned up
}

TEST_F(CoreTest, FrontMostNodeIsAskedFirstAndSwallowStopsOthers) {
    std::vector<std::string> log;
    auto back = box("back", {0, 0, 100, 100});
    auto front = box("front", {0, 0, 100, 100});
    auto holder = box("holder", {0, 0, 100, 100}, nullptr, -5);
    auto inner = box("inner", {0, 0, 100, 100}, holder, 10);  // behind: parent z -5
    for (Node* n : {back.get(), front.get(), inner.get()})
        dispatcher()->addEventListenerWithSceneGraphPriority(hitListener(log, false), n);
    frames(1);
    tap({50, 50});
    EXPECT_EQ(log, (std::vector<std::string>{"began:front", "began:back", "began:inner",
                                             "ended:front", "ended:back", "ended:inner"}));
    log.clear();
    for (auto* l : dispatcher()->getListenersForTarget(back)) l->setSwallowTouches(true);
    tap({50, 50});
    EXPECT_EQ(log,
              (std::vector<std::string>{"began:front", "began:back", "ended:front", "ended:back"}));
}

TEST_F(CoreTest, HiddenNodesStillReceiveTouchesAndPausedOnesDoNot) {
    std::vector<std::string> log;
    auto n = box("n", {0, 0, 100, 100});
    auto l = hitListener(log, true);
    dispatcher()->addEventListenerWithSceneGraphPriority(l, n);
    n->setVisible(false);
    tap({10, 10});
    EXPECT_EQ(log, (std::vector<std::string>{"began:n", "ended:n"}));
    log.clear();
    dispatcher()->pauseEventListenersForTarget(n);
    tap({10, 10});
    EXPECT_TRUE(log.empty());
    dispatcher()->resumeEventListenersForTarget(n);
    auto clone = l->clone();
    auto other = box("other", {0, 0, 100, 100});
    dispatcher()->addEventListenerWithSceneGraphPriority(clone, other);
    tap({10, 10});
    EXPECT_EQ(log, (std::vector<std::string>{"began:other", "ended:other"}));
}

TEST_F(CoreTest, HandlerMayRemoveItsOwnNodeAndClaimerKeepsLaterEvents) {
    std::vector<std::string> log;
    auto a = box("a", {0, 0, 100, 100});
    auto l = hitListener(log, true);
    l->onTouchEnded = [&](Touch*, Event* e) {
        log.push_back("ended");
        e->getCurrentTarget()->removeFromParentAndCleanup(true);
    };
    Vec2 moved;
    l->onTouchMoved = [&](Touch* t, Event*) { moved = t->getDelta(); };
    dispatcher()->addEventListenerWithSceneGraphPriority(l, a);
    Node* raw = a.get();
    a.reset();
    dispatcher()->touchBegan(0, {10, 10});
    raw->setPosition(500, 500);  // the claimer keeps the touch wherever it goes
    dispatcher()->touchMoved(0, {300, 12});
    EXPECT_EQ(moved, Vec2(290, 2));
    dispatcher()->touchEnded(0, {300, 12});
    EXPECT_EQ(log, (std::vector<std::string>{"began:a", "ended"}));
    EXPECT_EQ(scene->getChildrenCount(), 0u);
    tap({10, 10});  // listener went with its node
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(CoreTest, TouchesGoToTheRunningSceneOnly) {
    std::vector<std::string> log;
    auto next = Scene::create();
    dispatcher()->addEventListenerWithSceneGraphPriority(hitListener(log, true),
                                                         box("old", {0, 0, 100, 100}));
    dispatcher()->addEventListenerWithSceneGraphPriority(
        hitListener(log, true), box("fresh", {0, 0, 100, 100}, next.get()));
    tap({10, 10});
    Director::getInstance()->replaceScene(next);
    tap({10, 10});  // the swap waits for the next frame
    frames(1);
    tap({10, 10});
    Director::getInstance()->end();
    tap({10, 10});  // no running scene: nobody is asked
    EXPECT_EQ(log, (std::vector<std::string>{"began:old", "ended:old", "began:old", "ended:old",
                                             "began:fresh", "ended:fresh"}));
}

TEST_F(CoreTest, ListenerOnNodeOutsideRunningSceneIsSkipped) {
    std::vector<std::string> log;
    auto loose = Node::create();
    loose->setName("loose");
    loose->setContentSize({100, 100});
    dispatcher()->addEventListenerWithSceneGraphPriority(hitListener(log, true), loose);
    tap({10, 10});
    EXPECT_TRUE(log.empty());
    scene->addChild(loose);
    tap({10, 10});
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(CoreTest, PauseMadeBeforeEnteringTheStageOutlastsTheEntry) {
    std::vector<std::string> log;
    auto n = Node::create();
    n->setName("n");
    n->setContentSize({100, 100});
    dispatcher()->addEventListenerWithSceneGraphPriority(hitListener(log, true), n);
    dispatcher()->pauseEventListenersForTarget(n);  // as a layer's init does
    scene->addChild(n);
    tap({10, 10});
    EXPECT_TRUE(log.empty());
    n->removeFromParentAndCleanup(false);
    scene->addChild(n);
    tap({10, 10});
    EXPECT_TRUE(log.empty());
    dispatcher()->resumeEventListenersForTarget(n);
    tap({10, 10});
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(CoreTest, RemovingNodeWhileTouchIsClaimedDropsItsEnd) {
    std::vector<std::string> log;
    auto a = box("a", {0, 0, 100, 100});
    dispatcher()->addEventListenerWithSceneGraphPriority(hitListener(log, true), a);
    dispatcher()->touchBegan(0, {10, 10});
    a->removeFromParentAndCleanup(true);
    a.reset();
    dispatcher()->touchEnded(0, {10, 10});
    EXPECT_EQ(log, (std::vector<std::string>{"began:a"}));
}

}  // namespace

// Each phase's handler replaces its own call-back while running; the closure it runs
// in must stay alive (a captured string is read after the swap).
TEST_F(CoreTest, HandlerMayReplaceItsOwnCallbackInEveryPhase) {
    std::vector<std::string> log;
    auto a = box("a", {0, 0, 100, 100});
    auto l = EventListenerTouchOneByOne::create();
    std::string tag(64, 'x');  // heap-allocated, so a freed closure shows under ASan
    l->onTouchBegan = [&log, &l, tag](Touch*, Event*) {
        l->onTouchBegan = [](Touch*, Event*) { return false; };
        log.push_back("began" + tag.substr(0, 1));
        return true;
    };
    l->onTouchMoved = [&log, &l, tag](Touch*, Event*) {
        l->onTouchMoved = nullptr;
        log.push_back("moved" + tag.substr(0, 1));
    };
    l->onTouchEnded = [&log, &l, tag](Touch*, Event*) {
        l->onTouchEnded = nullptr;
        log.push_back("ended" + tag.substr(0, 1));
    };
    dispatcher()->addEventListenerWithSceneGraphPriority(l, a);
    dispatcher()->touchBegan(0, {10, 10});
    dispatcher()->touchMoved(0, {12, 10});
    dispatcher()->touchMoved(0, {14, 10});
    dispatcher()->touchEnded(0, {14, 10});
    EXPECT_EQ(log, (std::vector<std::string>{"beganx", "movedx", "endedx"}));
    tap({10, 10});  // the replacement declines
    EXPECT_EQ(log.size(), 3u);
}

// A node squashed flat (scale 0 on either axis, itself or through a parent) covers no
// area: no tap may land on it, wherever it is.
TEST_F(CoreTest, SingularNodeIsHitByNoPoint) {
    struct Case {
        const char* name;
        float sx, sy, parentScale;
    };
    for (const Case& c : {Case{"scale 0", 0, 0, 1}, Case{"scaleX 0", 0, 1, 1},
                          Case{"scaleY 0", 1, 0, 1}, Case{"parent scale 0", 1, 1, 0}}) {
        SCOPED_TRACE(c.name);
        auto parent = box("parent", {0, 0, 0, 0});
        parent->setScale(c.parentScale);
        auto n = box("n", {40, 40, 100, 100}, parent);
        n->setScaleX(c.sx);
        n->setScaleY(c.sy);
        std::vector<std::string> log;
        dispatcher()->addEventListenerWithSceneGraphPriority(hitListener(log, true), n);
        auto l = EventListenerTouchOneByOne::create();
        int inside = 0;
        l->onTouchBegan = [&](Touch* t, Event* e) {
            inside += isTouchInside(e->getCurrentTarget(), t);
            return false;
        };
        dispatcher()->addEventListenerWithSceneGraphPriority(l, n);
        for (Vec2 p : {Vec2(0, 0), Vec2(40, 40), Vec2(41, 41), Vec2(90, 90), Vec2(-500, 3)}) tap(p);
        EXPECT_EQ(inside, 0);
        EXPECT_EQ(log, std::vector<std::string>(5, "began:n:out"));
        parent->removeFromParentAndCleanup(true);
    }
}

// Fixed priorities: negative ones are asked before every node's listener, positive ones
// after, lower values first and ties in order of registration; a swallowing fixed
// listener keeps the touch from the nodes.
TEST_F(CoreTest, FixedPriorityListenersGoAroundTheSceneGraph) {
    std::vector<std::string> log;
    auto front = box("front", {0, 0, 100, 100});
    dispatcher()->addEventListenerWithSceneGraphPriority(hitListener(log, false), front);
    auto fixed = [&](const std::string& name, int priority, bool swallow) {
        auto l = EventListenerTouchOneByOne::create();
        l->setSwallowTouches(swallow);
        l->onTouchBegan = [&log, name](Touch*, Event* e) {
            log.push_back("began:" + name + (e->getCurrentTarget() ? ":node" : ""));
            return true;
        };
        dispatcher()->addEventListenerWithFixedPriority(l, priority);
        return l;
    };
    auto late = fixed("p5", 5, false);
    auto early = fixed("m1", -1, false);
    fixed("m7", -7, false);
    fixed("p5b", 5, false);
    tap({50, 50});
    EXPECT_EQ(log, (std::vector<std::string>{"began:m7", "began:m1", "began:front", "began:p5",
                                             "began:p5b", "ended:front"}));
    log.clear();
    early->setSwallowTouches(true);
    dispatcher()->removeEventListener(late);
    EXPECT_FALSE(late->isRegistered());
    tap({50, 50});
    EXPECT_EQ(log, (std::vector<std::string>{"began:m7", "began:m1"}));
}

// Programming errors assert: where asserts abort the program dies with the line; a
// release build writes exactly that one line and takes the safe path.
TEST_F(CoreTest, ProgrammingErrorsAssertAndReleaseBuildsTakeTheSafePath) {
    struct Case {
        const char* name;
        const char* line;
        std::function<void()> misuse;
        std::function<void()> checkSafe;
    };
    auto other = box("other", {0, 0, 10, 10});
    auto child = box("child", {0, 0, 10, 10});
    auto listener = EventListenerTouchOneByOne::create();
    listener->onTouchBegan = [](Touch*, Event*) { return false; };
    dispatcher()->addEventListenerWithSceneGraphPriority(listener, child);
    Ref<Action> sequence, spawn;
    auto particles = ParticleSystem::createWithTotalParticles(4);
    Vec2 particle{-1, -1};
    const std::vector<Case> cases = {
        {"node with a parent", "already has a parent", [&] { other->addChild(child); },
         [&] { EXPECT_EQ(child->getParent(), other.get()); }},
        {"listener twice", "added twice",
         [&] { dispatcher()->addEventListenerWithSceneGraphPriority(listener, other); },
         [&] { EXPECT_EQ(listener->getAssociatedNode(), child.get()); }},
        {"fixed listener twice", "added twice",
         [&] { dispatcher()->addEventListenerWithFixedPriority(listener, -1); },
         [&] { EXPECT_EQ(listener->getFixedPriority(), 0); }},
        {"null in a sequence", "action 1 is null",
         [&] { sequence = Sequence::create(DelayTime::create(1), nullptr, DelayTime::create(2)); },
         [&] { EXPECT_FLOAT_EQ(sequence->getDuration(), 3); }},
        {"null in a spawn", "action 0 is null",
         [&] { spawn = Spawn::create(nullptr, DelayTime::create(2)); },
         [&] { EXPECT_FLOAT_EQ(spawn->getDuration(), 2); }},
        {"particle index", "particle 9 of 0", [&] { particle = particles->getParticlePosition(9); },
         [&] { EXPECT_EQ(particle, Vec2()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (assertsAbort()) {
            EXPECT_DEATH(c.misuse(), std::string("assertion failed: .*") + c.line);
            continue;
        }
        {
            testsupport::LogCapture log;
            c.misuse();
            ASSERT_EQ(log.lines().size(), 1u) << log.all();
            EXPECT_TRUE(log.contains(c.line)) << log.all();
        }
        c.checkSafe();
    }
}
