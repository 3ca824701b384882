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

#include "engine/base/PtrMap.h"

namespace engine {

class Scheduler {
public:
    using Callback = std::function<void(float)>;
    static constexpr unsigned REPEAT_FOREVER = 0xFFFFFFFEu;

    // Called once per frame, lower priority first. One update per target.
    // `runsWhile`, when given, is a flag of the target's own: its entries are called
    // only while it is true (a node's "on the stage"), whatever the target's pause;
    // the target must unschedule everything before the flag goes away.
    void scheduleUpdate(void* target, int priority, bool paused, Callback fn,
                        const bool* runsWhile = nullptr);
    void unscheduleUpdate(void* target);

    // Keyed timer: first call after `delay` + `interval` (interval 0: every
    // frame), then every `interval`, `repeat` more times (REPEAT_FOREVER).
    // Scheduling an existing key of the target replaces its interval and call-back.
    void schedule(Callback fn, void* target, float interval, unsigned repeat, float delay,
                  bool paused, const std::string& key, const bool* runsWhile = nullptr);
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
        // The target's pause, copied here so a frame needs no look-up.
        bool paused = false;
        const bool* runsWhile = nullptr;  // the target's own flag; null: always
        Entry* nextOfTarget = nullptr;    // the target's live entries, linked
        Entry* prevOfTarget = nullptr;
    };
    using EntryPtr = std::shared_ptr<Entry>;
    // What the scheduler knows of one target: kept while it has live entries or is paused.
    struct Target {
        Entry* first = nullptr;
        bool paused = false;
    };
    Entry* find(void* target, const std::string& key, bool isUpdate) const;
    void add(EntryPtr e);
    void insertUpdate(EntryPtr e);
    // Marks an entry dead and forgets it in the target index; the lists drop it later.
    void retire(Entry* e);
    // Drops dead entries unless a frame is iterating them. Cheap when nothing died;
    // `force` false only compacts once dead entries are a good share of the lists.
    // Only a frame (or unscheduleAll) compacts: a room removed between frames frees its
    // dead entries with the next frame, not a batch at a time in the middle of the removal.
    void compact(bool force);
    void runEntry(Entry& e, float dt);
    std::vector<EntryPtr> updates_;  // ordered by priority, stable among equals
    std::vector<EntryPtr> timers_;   // in the order they were scheduled
    // Scheduled while a frame iterates: joined after it, first called next frame.
    std::vector<EntryPtr> pending_;
    PtrMap<Target> targets_;
    size_t dead_ = 0;
    int holdCompaction_ = 0;
    float timeScale_ = 1.0f;
    bool iterating_ = false;
};

}  // namespace engine
