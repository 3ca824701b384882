#include "engine/time/Scheduler.h"

#include <algorithm>

namespace engine {

namespace {
// Frame times are single precision; don't let rounding push a tick a frame late.
constexpr double kSlack = 1e-6;
}  // namespace

Scheduler::Entry* Scheduler::find(void* target, const std::string& key, bool isUpdate) const {
    const Target* t = targets_.find(target);
    for (Entry* e = t ? t->first : nullptr; e; e = e->nextOfTarget)
        if (e->isUpdate == isUpdate && (isUpdate || e->key == key)) return e;
    return nullptr;
}

void Scheduler::insertUpdate(EntryPtr e) {
    // After every entry of the same or a lower priority.
    auto it = std::upper_bound(updates_.begin(), updates_.end(), e->priority,
                               [](int p, const EntryPtr& x) { return p < x->priority; });
    updates_.insert(it, std::move(e));
}

void Scheduler::add(EntryPtr e) {
    Target& t = targets_[e->target];
    e->nextOfTarget = t.first;
    if (t.first) t.first->prevOfTarget = e.get();
    t.first = e.get();
    e->paused = t.paused;
    if (iterating_)
        pending_.push_back(std::move(e));
    else if (e->isUpdate)
        insertUpdate(std::move(e));
    else
        timers_.push_back(std::move(e));
}

void Scheduler::retire(Entry* e) {
    if (e->removed) return;
    e->removed = true;
    ++dead_;
    // What the call-back holds goes now, not when the lists are next compacted; it
    // may come back here, so it goes last.
    Callback drop = std::move(e->fn);
    e->fn = nullptr;
    if (e->nextOfTarget) e->nextOfTarget->prevOfTarget = e->prevOfTarget;
    if (e->prevOfTarget) {
        e->prevOfTarget->nextOfTarget = e->nextOfTarget;
    } else if (Target* t = targets_.find(e->target)) {
        t->first = e->nextOfTarget;
        if (!t->first && !t->paused) targets_.erase(e->target);
    }
    e->nextOfTarget = e->prevOfTarget = nullptr;
}

void Scheduler::scheduleUpdate(void* target, int priority, bool paused, Callback fn,
                               const bool* runsWhile) {
    if (Entry* e = find(target, "", true)) {
        e->fn = std::move(fn);
        e->runsWhile = runsWhile;
        if (e->priority != priority && !iterating_) {
            // Re-sort: take the entry out and put it back at its new place.
            auto it = std::find_if(updates_.begin(), updates_.end(),
                                   [&](const EntryPtr& x) { return x.get() == e; });
            if (it != updates_.end()) {
                EntryPtr keep = *it;
                updates_.erase(it);
                keep->priority = priority;
                insertUpdate(std::move(keep));
            }
        } else {
            e->priority = priority;
        }
        return;
    }
    auto e = std::make_shared<Entry>();
    e->target = target;
    e->fn = std::move(fn);
    e->priority = priority;
    e->isUpdate = true;
    e->runsWhile = runsWhile;
    add(std::move(e));
    if (paused) pauseTarget(target);
}

void Scheduler::unscheduleUpdate(void* target) {
    if (Entry* e = find(target, "", true)) retire(e);
}

void Scheduler::schedule(Callback fn, void* target, float interval, unsigned repeat, float delay,
                         bool paused, const std::string& key, const bool* runsWhile) {
    if (Entry* e = find(target, key, false)) {
        e->fn = std::move(fn);
        e->interval = interval;
        e->runsWhile = runsWhile;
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
    e->runsWhile = runsWhile;
    add(std::move(e));
    if (paused) pauseTarget(target);
}

void Scheduler::unschedule(const std::string& key, void* target) {
    if (Entry* e = find(target, key, false)) retire(e);
}

bool Scheduler::isScheduled(const std::string& key, void* target) const {
    return find(target, key, false) != nullptr;
}

void Scheduler::unscheduleAllForTarget(void* target) {
    Target* t = targets_.find(target);
    if (!t) return;
    Entry* first = t->first;
    targets_.erase(target);
    for (Entry* e = first; e; e = e->nextOfTarget) {
        e->removed = true;
        ++dead_;
    }
    // What the call-backs hold goes now; that may come back here, so the entries
    // must outlive it: no compaction until they are done. Nothing reaches them
    // through the target any more, so their links stay as they are until then.
    ++holdCompaction_;
    for (Entry* e = first; e; e = e->nextOfTarget) {
        Callback drop = std::move(e->fn);
        e->fn = nullptr;
    }
    --holdCompaction_;
}

void Scheduler::unscheduleAll() {
    std::vector<Callback> drop;
    for (auto* list : {&updates_, &timers_, &pending_})
        for (auto& e : *list) {
            e->removed = true;
            drop.push_back(std::move(e->fn));
            e->fn = nullptr;
        }
    targets_.clear();
    dead_ = updates_.size() + timers_.size() + pending_.size();
    compact(true);
}

void Scheduler::pauseTarget(void* target) {
    Target& t = targets_[target];
    t.paused = true;
    for (Entry* e = t.first; e; e = e->nextOfTarget) e->paused = true;
}

void Scheduler::resumeTarget(void* target) {
    Target* t = targets_.find(target);
    if (!t) return;
    if (!t->first) {
        targets_.erase(target);
        return;
    }
    t->paused = false;
    for (Entry* e = t->first; e; e = e->nextOfTarget) e->paused = false;
}

bool Scheduler::isTargetPaused(void* target) const {
    const Target* t = targets_.find(target);
    return t && t->paused;
}

void Scheduler::compact(bool force) {
    if (iterating_ || holdCompaction_ > 0 || dead_ == 0) return;
    const size_t total = updates_.size() + timers_.size() + pending_.size();
    if (!force && dead_ * 2 < total) return;
    auto dead = [](const EntryPtr& e) { return e->removed; };
    for (auto* list : {&updates_, &timers_, &pending_})
        list->erase(std::remove_if(list->begin(), list->end(), dead), list->end());
    dead_ = 0;
}

void Scheduler::runEntry(Entry& e, float dt) {
    if (e.isUpdate) {
        auto fn = e.fn;
        fn(dt);
        return;
    }
    e.elapsed += dt;
    if (e.useDelay) {
        if (e.elapsed + kSlack < e.delay) return;
        e.elapsed -= e.delay;
        e.useDelay = false;
        auto fn = e.fn;
        ++e.fired;
        fn(e.delay);
        if (!e.removed && e.repeat != REPEAT_FOREVER && e.fired > e.repeat) retire(&e);
        return;
    }
    if (e.elapsed + kSlack < e.interval) return;
    float passed = e.interval > 0 ? e.interval : float(e.elapsed);
    e.elapsed = std::max(0.0, e.elapsed - passed);
    // A long stall fires once, not a burst of catch-up calls.
    if (e.interval > 0 && e.elapsed >= e.interval) e.elapsed = 0;
    ++e.fired;
    auto fn = e.fn;
    fn(passed);
    if (!e.removed && e.repeat != REPEAT_FOREVER && e.fired > e.repeat) retire(&e);
}

void Scheduler::update(float dt) {
    iterating_ = true;
    dt *= timeScale_;
    // Per-frame updates first (in priority order), then timers. Nothing is added to
    // or erased from these lists while iterating (new entries wait in pending_), so
    // indexing them is safe; the shared_ptr keeps an entry alive through its call.
    for (auto* list : {&updates_, &timers_}) {
        const size_t n = list->size();
        for (size_t i = 0; i < n; ++i) {
            EntryPtr e = (*list)[i];
            if (e->removed || e->paused || (e->runsWhile && !*e->runsWhile)) continue;
            runEntry(*e, dt);
        }
    }
    iterating_ = false;
    std::vector<EntryPtr> joined = std::move(pending_);
    pending_.clear();
    for (auto& e : joined) {
        if (e->removed) {
            --dead_;
            continue;
        }
        if (e->isUpdate)
            insertUpdate(std::move(e));
        else
            timers_.push_back(std::move(e));
    }
    compact(false);
}

}  // namespace engine
