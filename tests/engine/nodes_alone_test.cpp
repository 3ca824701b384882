// Nodes in a process that has not made the Director yet (a tool, a test, a static
// node): they have no services, so tearing one down must be harmless, and starting
// an action or a timer is a caller's mistake that asserts and is dropped.
// This file never names the Director: it must not exist here.
#include <gtest/gtest.h>

#include <functional>

#include "engine/actions/Action.h"
#include "engine/base/Assert.h"
#include "engine/scene/Node.h"
#include "support/TestSupport.h"

using namespace engine;

TEST(NodesAlone, TearDownIsHarmlessAndStartingWorkAssertsAndIsDropped) {
    auto parent = Node::create();
    auto child = Node::create();
    parent->addChild(child);
    parent->onEnter();
    parent->onExit();
    child->stopAllActions();
    child->unschedule("k");
    EXPECT_FALSE(child->isScheduled("k"));
    EXPECT_EQ(child->getNumberOfRunningActions(), 0u);
    EXPECT_EQ(child->getActionByTag(1), nullptr);
    parent->removeAllChildren();  // with clean-up
    child.reset();

    struct Case {
        const char* name;
        std::function<void()> start;
    };
    const std::vector<Case> cases = {
        {"action", [&] { parent->runAction(DelayTime::create(1)); }},
        {"update", [&] { parent->scheduleUpdate(); }},
        {"timer", [&] { parent->schedule([](float) {}, 1, "k"); }},
        {"one shot", [&] { parent->scheduleOnce([](float) {}, 1, "k"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (assertsAbort()) {
            EXPECT_DEATH(c.start(), "assertion failed: .*before the Director exists");
            continue;
        }
        testsupport::LogCapture log;
        c.start();
        ASSERT_EQ(log.lines().size(), 1u) << log.all();
        EXPECT_TRUE(log.contains("before the Director exists")) << log.all();
    }
}
