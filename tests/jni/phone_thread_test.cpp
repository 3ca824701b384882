// The phone library's thread rule without a JVM: which thread is the game thread,
// the touch queue other threads fill (order, merged moves, overflow) and the
// refusals said once per kind of call.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/PhoneThread.h"
#include "engine/base/Log.h"

using engine::TouchPhase;

namespace {

struct LogCapture {
    LogCapture() {
        previous = engine::setLogSink(
            [this](engine::LogLevel, const char*, const std::string& m) { lines.push_back(m); });
    }
    ~LogCapture() { engine::setLogSink(previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::vector<std::string> lines;
    engine::LogSink previous;
};

PhoneThread::Touch touch(TouchPhase phase, int id, float x = 0, float y = 0) {
    return PhoneThread::Touch{phase, id, x, y};
}

TEST(PhoneThread, TheFirstClaimNamesTheGameThread) {
    PhoneThread t;
    EXPECT_FALSE(t.isClaimed());
    EXPECT_FALSE(t.onGameThread());
    t.claim();
    EXPECT_TRUE(t.onGameThread());
    bool otherSees = true, otherClaimed = false;
    std::thread([&] {
        t.claim();  // too late: the first claim holds
        otherSees = t.onGameThread();
        otherClaimed = t.isClaimed();
    }).join();
    EXPECT_FALSE(otherSees);
    EXPECT_TRUE(otherClaimed);
    EXPECT_TRUE(t.onGameThread());
}

TEST(PhoneThread, QueuedTouchesComeOutInOrderWithMovesMerged) {
    PhoneThread t;
    t.post(touch(TouchPhase::Began, 1, 10, 10));
    t.post(touch(TouchPhase::Moved, 1, 11, 10));
    t.post(touch(TouchPhase::Moved, 1, 12, 10));  // replaces the move before it
    t.post(touch(TouchPhase::Began, 2, 50, 50));
    t.post(touch(TouchPhase::Moved, 1, 13, 10));  // another finger came between: kept
    t.post(touch(TouchPhase::Moved, 2, 51, 50));
    t.post(touch(TouchPhase::Ended, 1, 13, 10));
    t.post(touch(TouchPhase::Moved, 1, 14, 10));  // after the lift: kept for the loop to drop
    std::vector<PhoneThread::Touch> got = t.take();
    struct Want {
        TouchPhase phase;
        int id;
        float x;
    } want[] = {{TouchPhase::Began, 1, 10}, {TouchPhase::Moved, 1, 12}, {TouchPhase::Began, 2, 50},
                {TouchPhase::Moved, 1, 13}, {TouchPhase::Moved, 2, 51}, {TouchPhase::Ended, 1, 13},
                {TouchPhase::Moved, 1, 14}};
    ASSERT_EQ(got.size(), std::size(want));
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].phase, want[i].phase);
        EXPECT_EQ(got[i].id, want[i].id);
        EXPECT_EQ(got[i].x, want[i].x);
    }
    EXPECT_TRUE(t.take().empty());
}

// A host that stops its frames but goes on touching: the queue stops growing, and
// every finger whose touch was dropped is cancelled at the next take, so a lost
// lift leaves no finger down. Said once, however often it happens.
TEST(PhoneThread, AFullQueueDropsTouchesAndCancelsTheirFingers) {
    LogCapture log;
    PhoneThread t;
    t.post(touch(TouchPhase::Began, 1));
    t.post(touch(TouchPhase::Began, 2));
    for (size_t i = 2; i < PhoneThread::kMaxQueued; ++i)
        t.post(touch(i % 2 ? TouchPhase::Began : TouchPhase::Ended, 9));
    t.post(touch(TouchPhase::Moved, 1, 5, 6));
    t.post(touch(TouchPhase::Ended, 1, 7, 8));
    t.post(touch(TouchPhase::Ended, 2, 3, 4));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("dropped"), std::string::npos) << log.lines[0];

    std::vector<PhoneThread::Touch> got = t.take();
    ASSERT_EQ(got.size(), PhoneThread::kMaxQueued + 2);
    const PhoneThread::Touch& c1 = got[PhoneThread::kMaxQueued];
    const PhoneThread::Touch& c2 = got[PhoneThread::kMaxQueued + 1];
    EXPECT_EQ(c1.phase, TouchPhase::Cancelled);
    EXPECT_EQ(c1.id, 1);
    EXPECT_EQ(c1.x, 7);  // where its last touch was
    EXPECT_EQ(c2.phase, TouchPhase::Cancelled);
    EXPECT_EQ(c2.id, 2);
    EXPECT_TRUE(t.take().empty());

    // Drained: the queue takes touches again; a second overflow is not said again.
    for (size_t i = 0; i <= PhoneThread::kMaxQueued; ++i)
        t.post(touch(i % 2 ? TouchPhase::Began : TouchPhase::Ended, 4));
    std::vector<PhoneThread::Touch> again = t.take();
    ASSERT_EQ(again.size(), PhoneThread::kMaxQueued + 1);
    EXPECT_EQ(again.back().phase, TouchPhase::Cancelled);
    EXPECT_EQ(log.lines.size(), 1u);
}

// A video result answered on another thread waits for the game thread, in order.
TEST(PhoneThread, VideoResultsFromOtherThreadsWaitInTheirOrder) {
    PhoneThread t;
    t.claim();
    std::thread ui([&] {
        t.postVideoResult(true);
        t.postVideoResult(false);
    });
    ui.join();
    EXPECT_EQ(t.takeVideoResults(), (std::vector<bool>{true, false}));
    EXPECT_TRUE(t.takeVideoResults().empty());
}

TEST(PhoneThread, EachKindOfRefusedCallIsSaidOnce) {
    LogCapture log;
    PhoneThread t;
    for (int i = 0; i < 3; ++i) {
        t.refuse(PhoneCall::Pause);
        t.refuse(PhoneCall::SurfaceChanged);
    }
    t.refuse(PhoneCall::Frame);
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_NE(log.lines[0].find("nativePause"), std::string::npos) << log.lines[0];
    EXPECT_NE(log.lines[1].find("nativeSurfaceChanged"), std::string::npos) << log.lines[1];
    EXPECT_NE(log.lines[2].find("nativeFrame"), std::string::npos) << log.lines[2];
}

// Several host threads post while the game thread takes: every touch arrives once,
// each thread's in its own order.
TEST(PhoneThread, TouchesFromManyThreadsAllArriveInTheirOrder) {
    PhoneThread t;
    t.claim();
    // Fewer than the queue holds, so none is dropped however late the takes come.
    constexpr int kThreads = 4, kEach = 1000;
    static_assert(kThreads * kEach <= int(PhoneThread::kMaxQueued));
    std::vector<std::thread> hosts;
    hosts.reserve(kThreads);
    for (int h = 0; h < kThreads; ++h) {
        hosts.emplace_back([&t, h] {
            for (int i = 0; i < kEach; ++i)
                t.post(touch(i % 2 ? TouchPhase::Ended : TouchPhase::Began, h, float(i)));
        });
    }
    std::vector<int> next(kThreads, 0);
    int seen = 0;
    bool inOrder = true;
    while (seen < kThreads * kEach) {
        for (const PhoneThread::Touch& got : t.take()) {
            inOrder = inOrder && got.x == float(next[size_t(got.id)]);
            ++next[size_t(got.id)];
            ++seen;
        }
        std::this_thread::yield();
    }
    for (std::thread& h : hosts) h.join();
    EXPECT_TRUE(inOrder);
    EXPECT_TRUE(t.take().empty());
    EXPECT_EQ(next, std::vector<int>(kThreads, kEach));
}

}  // namespace
