// Scheduler: per-frame updates and keyed repeating timers, all driven by the
// one clock (Director::step). Targets are opaque keys (usually a Node*); the
// scheduler never owns them. Call-backs may schedule and unschedule anything,
// their own entry included, while the scheduler is iterating.
// Depends on: base.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class Scheduler {
public:
    using Callback = std::function<void(float)>;
    static constexpr unsigned REPEAT_FOREVER = 0xFFFFFFFEu;

    // Called once per frame, lower priority first. One update per target.
    void scheduleUpdate(void* target, int priority, bool paused, Callback fn);
    void unscheduleUpdate(void* target);

    // Keyed timer: first call after `delay` + `interval` (interval 0: every
    // frame), then every `interval`, `repeat` more times (REPEAT_FOREVER).
    // Scheduling an existing key of the target replaces its interval and call-back.
    void schedule(Callback fn, void* target, float interval, unsigned repeat, float delay,
                  bool paused, const std::string& key);
    void unschedule(const std::string& key, void* target);
    bool isScheduled(const std::string& key, void* target) const;
    void unscheduleAllForTarget(void* target);
    void unscheduleAll();

    void pauseTarget(void* target);
    void resumeTarget(void* target);
    bool isTargetPaused(void* target) const;

    // Speeds time up or down for everything this scheduler drives.
    void setTimeScale(float s) { timeScale_ = s; }
    float getTimeScale() const { return timeScale_; }

    void update(float dt);

private:
    struct Entry {
        void* target = nullptr;
        std::string key;  // empty for per-frame updates
        Callback fn;
        int priority = 0;
        float interval = 0, delay = 0;
        double elapsed = 0;  // double: 60 frames of 1/60 s must make a whole second
        unsigned repeat = REPEAT_FOREVER, fired = 0;
        bool useDelay = false;
        bool removed = false;
        bool isUpdate = false;
    };
    Entry* find(void* target, const std::string& key, bool isUpdate) const;
    // Drops removed entries unless a frame is iterating them (then update does).
    void compact();
    std::vector<std::shared_ptr<Entry>> entries_;
    std::vector<void*> paused_;
    float timeScale_ = 1.0f;
    bool iterating_ = false;
};

}  // namespace engine
