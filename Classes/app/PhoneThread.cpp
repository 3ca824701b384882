/*
 * Carries touches and video results from whichever host thread brings them to the one thread that
 * runs the game. Producers append under queueMutex_; the game thread swaps the whole list out
 * under the same lock and delivers it after the lock is released, so handling a touch never blocks
 * a host thread. Touches that find the queue full are remembered per finger and come out of the
 * next take as cancels.
 */
#include "app/PhoneThread.h"

#include "engine/base/Log.h"

namespace {

constexpr const char* kTag = "tenrooms";

// Fingers remembered for a cancel after an overflow; a host has a handful.
constexpr size_t kMaxDroppedFingers = 64;

}  // namespace

const char* phoneCallName(PhoneCall call) {
    switch (call) {
        case PhoneCall::Create:
            return "nativeCreate";
        case PhoneCall::SurfaceCreated:
            return "nativeSurfaceCreated";
        case PhoneCall::SurfaceChanged:
            return "nativeSurfaceChanged";
        case PhoneCall::Frame:
            return "nativeFrame";
        case PhoneCall::Pause:
            return "nativePause";
        case PhoneCall::Resume:
            return "nativeResume";
        case PhoneCall::ReadPixels:
            return "nativeReadPixels";
        case PhoneCall::Count:
            break;
    }
    return "?";
}

void PhoneThread::claim() {
    std::lock_guard<std::mutex> lock(claimMutex_);
    // claimMutex_ already orders rival claimers, so a relaxed read is enough here.
    if (claimed_.load(std::memory_order_relaxed)) return;
    gameThread_ = std::this_thread::get_id();
    // The id must be written before this release store: a thread that sees true through
    // isClaimed's acquire load then also sees the id.
    claimed_.store(true, std::memory_order_release);
}

bool PhoneThread::onGameThread() const {
    // The claim is tested first because gameThread_ may be read without a lock only once it can no
    // longer change.
    return isClaimed() && gameThread_ == std::this_thread::get_id();
}

void PhoneThread::post(const Touch& touch) {
    std::lock_guard<std::mutex> lock(queueMutex_);
    // Only the newest entry is merged, so no move jumps over another touch: finger 1, finger 1
    // leaves one entry, but finger 1, finger 2, finger 1 stays three.
    if (touch.phase == engine::TouchPhase::Moved && !queue_.empty()) {
        Touch& last = queue_.back();
        if (last.phase == engine::TouchPhase::Moved && last.id == touch.id) {
            last = touch;
            return;
        }
    }
    if (queue_.size() < kMaxQueued) {
        queue_.push_back(touch);
        return;
    }
    // A finger already in the map is updated even at the limit, so its cancel carries its latest
    // position.
    if (dropped_.size() < kMaxDroppedFingers || dropped_.count(touch.id))
        dropped_[touch.id] = touch;
    if (!overflowSaid_) {
        overflowSaid_ = true;
        engine::logLine(engine::LogLevel::Warn, kTag,
                        "phone: %zu touches wait for a frame; more are dropped and their "
                        "fingers cancelled at the next frame (said once)",
                        kMaxQueued);
    }
}

std::vector<PhoneThread::Touch> PhoneThread::take() {
    std::lock_guard<std::mutex> lock(queueMutex_);
    std::vector<Touch> out;
    out.swap(queue_);
    for (const auto& [id, t] : dropped_)
        out.push_back(Touch{engine::TouchPhase::Cancelled, id, t.x, t.y});
    dropped_.clear();
    return out;
}

void PhoneThread::postVideoResult(bool watched) {
    std::lock_guard<std::mutex> lock(queueMutex_);
    // A host that answers without end gets its first answers heard, never unbounded memory.
    if (videoResults_.size() < kMaxQueued) videoResults_.push_back(watched);
}

std::vector<bool> PhoneThread::takeVideoResults() {
    std::lock_guard<std::mutex> lock(queueMutex_);
    std::vector<bool> out;
    out.swap(videoResults_);
    return out;
}

void PhoneThread::refuse(PhoneCall call) {
    auto& said = refusalSaid_[size_t(call)];
    // exchange returns the old value, so of two threads refused at once only one logs.
    if (said.exchange(true)) return;
    engine::logLine(engine::LogLevel::Warn, kTag,
                    "phone: %s called on a thread other than the game thread (the one that "
                    "called nativeCreate); refused, and not said again for this call",
                    phoneCallName(call));
}
