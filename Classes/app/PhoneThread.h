// The phone library's thread rule. The thread that makes the game (nativeCreate) is
// the game thread: it alone drives the engine. Touches may come from any thread (an
// Android host delivers them on its UI thread): they wait in a mutex-guarded queue
// until the game thread takes them. Any other call from another thread is refused,
// with one log line per kind of call.
// Depends on: engine (platform's TouchPhase, base's log).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/platform/DesktopLoop.h"

// The native methods that only the game thread may call.
enum class PhoneCall {
    Create,
    SurfaceCreated,
    SurfaceChanged,
    Frame,
    Pause,
    Resume,
    ReadPixels,
    Count
};

const char* phoneCallName(PhoneCall call);

class PhoneThread {
public:
    struct Touch {
        engine::TouchPhase phase;
        int id;
        float x, y;
    };
    // Far more than a host sends between two frames; the bound only matters for a
    // host that stops its frames and goes on touching.
    static constexpr size_t kMaxQueued = 4096;

    // Makes the calling thread the game thread. The first claim holds; later ones
    // are ignored. Safe from any thread.
    void claim();
    bool isClaimed() const { return claimed_.load(std::memory_order_acquire); }
    // True on the game thread (false before the claim).
    bool onGameThread() const;

    // Queues a touch from any thread, in arrival order. A move right after a move
    // of the same finger replaces it. When the queue is full the touch is dropped
    // (said once) and the next take cancels that finger, so no finger stays down
    // for a lift that was lost.
    void post(const Touch& touch);
    // Everything queued, oldest first, then a cancel for each finger that lost a
    // touch. For the game thread, which delivers them.
    std::vector<Touch> take();

    // A rewarded video's result from any thread (ad kits answer on the UI thread),
    // kept for the game thread like a touch; results come out in arrival order.
    void postVideoResult(bool watched);
    std::vector<bool> takeVideoResults();

    // Logs the refusal of `call` made off the game thread, once per kind of call.
    void refuse(PhoneCall call);

private:
    std::atomic<bool> claimed_{false};
    std::thread::id gameThread_;  // written once, before claimed_ is set
    std::mutex claimMutex_;

    std::mutex queueMutex_;
    std::vector<Touch> queue_;
    std::map<int, Touch> dropped_;  // the last dropped touch of each finger
    bool overflowSaid_ = false;     // a host that floods once floods at every frame
    std::vector<bool> videoResults_;

    std::array<std::atomic<bool>, size_t(PhoneCall::Count)> refusalSaid_{};
};
