#include "engine/time/Scheduler.h"

#include <algorithm>

namespace engine {

namespace {
// Frame times are single precision; don't let rounding push a tick a frame late.
constexpr double kSlack = 1e-6;
}  // namespace

Scheduler::Entry* Scheduler::find(void* target, const std::string& key, bool isUpdate) const {
    for (auto& e : entries_)
        if (!e->removed && e->target == target && e->isUpdate == isUpdate &&
            (isUpdate || e->key == key))
            return e.get();
    return nullptr;
}

void Scheduler::scheduleUpdate(void* target, int priority, bool paused, Callback fn) {
    if (Entry* e = find(target, "", true)) {
        e->fn = std::move(fn);
        e->priority = priority;
        return;
    }
    auto e = std::make_shared<Entry>();
    e->target = target;
    e->fn = std::move(fn);
    e->priority = priority;
    e->isUpdate = true;
    // Keep updates ordered by priority, stable among equals.
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& x) {
        return x->isUpdate && x->priority > priority;
    });
    entries_.insert(it, std::move(e));
    if (paused) pauseTarget(target);
}

void Scheduler::unscheduleUpdate(void* target) {
    if (Entry* e = find(target, "", true)) e->removed = true;
    compact();
}

void Scheduler::schedule(Callback fn, void* target, float interval, unsigned repeat, float delay,
                         bool paused, const std::string& key) {
    if (Entry* e = find(target, key, false)) {
        e->fn = std::move(fn);
        e->interval = interval;
        return;
    }
    auto e = std::make_shared<Entry>();
    e->target = target;
    e->key = key;
    e->fn = std::move(fn);
    e->interval = interval;
    e->repeat = repeat;
    e->delay = delay;
    e->useDelay = delay > 0;
    entries_.push_back(std::move(e));
    if (paused) pauseTarget(target);
}

void Scheduler::unschedule(const std::string& key, void* target) {
    if (Entry* e = find(target, key, false)) e->removed = true;
    compact();
}

bool Scheduler::isScheduled(const std::string& key, void* target) const {
    return find(target, key, false) != nullptr;
}

void Scheduler::unscheduleAllForTarget(void* target) {
    for (auto& e : entries_)
        if (e->target == target) e->removed = true;
    compact();
    paused_.erase(std::remove(paused_.begin(), paused_.end(), target), paused_.end());
}

void Scheduler::unscheduleAll() {
    for (auto& e : entries_) e->removed = true;
    compact();
    paused_.clear();
}

void Scheduler::pauseTarget(void* target) {
    if (!isTargetPaused(target)) paused_.push_back(target);
}

void Scheduler::resumeTarget(void* target) {
    paused_.erase(std::remove(paused_.begin(), paused_.end(), target), paused_.end());
}

bool Scheduler::isTargetPaused(void* target) const {
    return std::find(paused_.begin(), paused_.end(), target) != paused_.end();
}

void Scheduler::compact() {
    if (iterating_) return;
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [](const auto& e) { return e->removed; }),
                   entries_.end());
}

void Scheduler::update(float dt) {
    iterating_ = true;
    dt *= timeScale_;
    // Iterate over a snapshot: call-backs may add or remove entries freely.
    auto snapshot = entries_;
    // Per-frame updates first (already in priority order), then timers.
    for (int pass = 0; pass < 2; ++pass) {
        for (auto& e : snapshot) {
            if (e->removed || e->isUpdate != (pass == 0) || isTargetPaused(e->target)) continue;
            if (e->isUpdate) {
                auto fn = e->fn;
                fn(dt);
                continue;
            }
            e->elapsed += dt;
            if (e->useDelay) {
                if (e->elapsed + kSlack < e->delay) continue;
                e->elapsed -= e->delay;
                e->useDelay = false;
                auto fn = e->fn;
                ++e->fired;
                fn(e->delay);
                if (e->removed) continue;
                if (e->repeat != REPEAT_FOREVER && e->fired > e->repeat) {
                    e->removed = true;
                    continue;
                }
                continue;
            }
            if (e->elapsed + kSlack < e->interval) continue;
            float passed = e->interval > 0 ? e->interval : float(e->elapsed);
            e->elapsed = std::max(0.0, e->elapsed - passed);
            // A long stall fires once, not a burst of catch-up calls.
            if (e->interval > 0 && e->elapsed >= e->interval) e->elapsed = 0;
            ++e->fired;
            auto fn = e->fn;
            fn(passed);
            if (!e->removed && e->repeat != REPEAT_FOREVER && e->fired > e->repeat)
                e->removed = true;
        }
    }
    iterating_ = false;
    compact();
}

}  // namespace engine
