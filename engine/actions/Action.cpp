/*
 * Runs timed and instant changes on nodes, alone or combined. startWithTarget records the target
 * and the starting values, step then advances by a frame's time, and stop ends the action. step
 * returns the time it did not use, which lets a container pass the rest of a frame to the next
 * action without losing any. Intervals turn elapsed time into a fraction from 0 to 1 and hand it
 * to update, where each kind computes its value. Since a step can run a call-back that stops its
 * own container, the containers hold a reference to themselves and test target_ again after each
 * child.
 */
#include "engine/actions/Action.h"

#include <algorithm>
#include <cmath>

#include "engine/base/Assert.h"
#include "engine/scene/Node.h"

namespace engine {

void Action::startWithTarget(Node* target) { target_ = target; }

void ActionInterval::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    elapsed_ = 0;
    done_ = false;
}

// With a duration of 0.5 s, 0.4 s elapsed and a dt of 0.2, update gets 1 and about 0.1 s is
// returned. Clamping makes the last update land exactly on the end value; a zero duration goes
// straight there.
float ActionInterval::step(float dt) {
    elapsed_ += dt;
    float t = duration_ > 0 ? float(std::min(1.0, elapsed_ / duration_)) : 1.0f;
    update(std::max(0.0f, t));
    if (elapsed_ >= duration_) {
        done_ = true;
        return float(elapsed_ - duration_);
    }
    return 0;
}

void ActionInstant::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    done_ = false;
}

float ActionInstant::step(float dt) {
    if (!done_) {
        // Marked done before execute, so a call-back that leads back into step does not run it
        // twice.
        done_ = true;
        execute();
    }
    // An instant uses no time, so the whole dt is passed on.
    return dt;
}

// --- MoveTo / MoveBy ---
Ref<MoveTo> MoveTo::create(float d, const Vec2& to) { return Ref<MoveTo>(new MoveTo(d, to)); }
void MoveTo::startWithTarget(Node* t) {
    ActionInterval::startWithTarget(t);
    from_ = t->getPosition();
}
void MoveTo::update(float t) {
    if (target_) target_->setPosition(from_ + (to_ - from_) * t);
}

Ref<MoveBy> MoveBy::create(float d, const Vec2& delta) { return Ref<MoveBy>(new MoveBy(d, delta)); }
// Reads the position at each start, so a repeated MoveBy continues from where the last round
// ended.
void MoveBy::startWithTarget(Node* t) {
    ActionInterval::startWithTarget(t);
    from_ = t->getPosition();
}
void MoveBy::update(float t) {
    if (target_) target_->setPosition(from_ + delta_ * t);
}

// --- ScaleTo ---
Ref<ScaleTo> ScaleTo::create(float d, float sx, float sy) {
    return Ref<ScaleTo>(new ScaleTo(d, sx, sy));
}
void ScaleTo::startWithTarget(Node* t) {
    ActionInterval::startWithTarget(t);
    fromX_ = t->getScaleX();
    fromY_ = t->getScaleY();
}
void ScaleTo::update(float t) {
    if (target_) target_->setScale(fromX_ + (toX_ - fromX_) * t, fromY_ + (toY_ - fromY_) * t);
}

// --- RotateTo ---
Ref<RotateTo> RotateTo::create(float d, float deg) { return Ref<RotateTo>(new RotateTo(d, deg)); }
void RotateTo::startWithTarget(Node* t) {
    ActionInterval::startWithTarget(t);
    from_ = t->getRotation();
}
void RotateTo::update(float t) {
    if (target_) target_->setRotation(from_ + (to_ - from_) * t);
}

// --- FadeTo ---
Ref<FadeTo> FadeTo::create(float d, uint8_t o) { return Ref<FadeTo>(new FadeTo(d, o)); }
void FadeTo::startWithTarget(Node* t) {
    ActionInterval::startWithTarget(t);
    from_ = t->getOpacity();
}
void FadeTo::update(float t) {
    // Rounds to the nearest step: half-way from 0 to 255 is 127.5 and gives 128.
    if (target_) target_->setOpacity(uint8_t(std::lround(from_ + (float(to_) - float(from_)) * t)));
}

// --- DelayTime ---
Ref<DelayTime> DelayTime::create(float d) { return Ref<DelayTime>(new DelayTime(d)); }

// --- EaseIn ---
EaseIn::EaseIn(Action* inner, float rate)
    : ActionInterval(inner ? inner->getDuration() : 0), inner_(inner), rate_(rate) {}
Ref<EaseIn> EaseIn::create(Action* inner, float rate) {
    if (!inner) return nullptr;
    return Ref<EaseIn>(new EaseIn(inner, rate));
}
void EaseIn::startWithTarget(Node* t) {
    ActionInterval::startWithTarget(t);
    inner_->startWithTarget(t);
}
// Bends the fraction before the inner action sees it: with rate 2, half the time gives a quarter
// of the change. The inner action is never stepped; its own clock stays at zero and this one
// decides when it ends.
void EaseIn::update(float t) { inner_->update(std::pow(t, rate_)); }
void EaseIn::stop() {
    inner_->stop();
    ActionInterval::stop();
}

// --- Instants ---
Ref<CallFunc> CallFunc::create(std::function<void()> fn) {
    return Ref<CallFunc>(new CallFunc(std::move(fn)));
}
void CallFunc::execute() {
    // Hold ourselves: the call-back may stop the action that owns us.
    Ref<Action> keep(this);
    if (fn_) {
        auto fn = fn_;
        fn();
    }
}
Ref<Show> Show::create() { return Ref<Show>(new Show()); }
void Show::execute() {
    if (target_) target_->setVisible(true);
}
Ref<Hide> Hide::create() { return Ref<Hide>(new Hide()); }
void Hide::execute() {
    if (target_) target_->setVisible(false);
}

// --- Sequence ---
Ref<Sequence> Sequence::create(std::vector<Ref<Action>> actions) {
    auto null = std::find(actions.begin(), actions.end(), nullptr);
    ENGINE_ASSERT(null == actions.end(), "Sequence: action %ld is null; left out",
                  long(null - actions.begin()));
    // Nulls are removed, so step and clone can use every entry unchecked.
    actions.erase(std::remove(actions.begin(), actions.end(), nullptr), actions.end());
    return Ref<Sequence>(new Sequence(std::move(actions)));
}
void Sequence::startWithTarget(Node* t) {
    Action::startWithTarget(t);
    index_ = 0;
    currentStarted_ = false;
}
// Runs as many children as dt covers. Given 0.5 s, a 0.2 s delay leaves 0.3, a CallFunc passes on
// all 0.3, and the next move starts with 0.3 s in the same frame.
float Sequence::step(float dt) {
    Ref<Action> keep(this);
    float remaining = dt;
    while (index_ < actions_.size()) {
        Node* target = target_;
        if (!target) return 0;  // stopped from inside a step
        Ref<Action> a = actions_[index_];
        if (!currentStarted_) {
            // Started only when its turn comes, so a child reads the values its predecessors left
            // behind.
            a->startWithTarget(target);
            currentStarted_ = true;
        }
        float left = a->step(remaining);
        // If the step stopped this sequence, Sequence::stop has already stopped the child, so it
        // must not be stopped again below.
        if (!target_) return 0;
        if (!a->isDone()) return 0;
        a->stop();
        ++index_;
        currentStarted_ = false;
        remaining = left;
    }
    return remaining;
}
void Sequence::stop() {
    if (index_ < actions_.size() && currentStarted_) actions_[index_]->stop();
    currentStarted_ = false;
    Action::stop();
}
float Sequence::getDuration() const {
    float d = 0;
    for (auto& a : actions_) d += a->getDuration();
    return d;
}
Ref<Action> Sequence::clone() const {
    std::vector<Ref<Action>> c;
    // Children are cloned too, because each carries its own progress and target.
    for (auto& a : actions_) c.push_back(a->clone());
    return create(std::move(c));
}

// --- Spawn ---
Ref<Spawn> Spawn::create(std::vector<Ref<Action>> actions) {
    auto null = std::find(actions.begin(), actions.end(), nullptr);
    ENGINE_ASSERT(null == actions.end(), "Spawn: action %ld is null; left out",
                  long(null - actions.begin()));
    actions.erase(std::remove(actions.begin(), actions.end(), nullptr), actions.end());
    return Ref<Spawn>(new Spawn(std::move(actions)));
}
void Spawn::startWithTarget(Node* t) {
    Action::startWithTarget(t);
    finished_.assign(actions_.size(), false);
    for (auto& a : actions_) a->startWithTarget(t);
}
// Every child gets the full dt, and the time left is that of the one finishing last. With children
// of 0.1 and 0.3 s and a dt of 0.5, the remainders are 0.4 and 0.2, so 0.2 is returned.
float Spawn::step(float dt) {
    Ref<Action> keep(this);
    float left = dt;
    for (size_t i = 0; i < actions_.size(); ++i) {
        if (!target_) return 0;
        if (finished_[i]) continue;
        Ref<Action> a = actions_[i];
        float l = a->step(dt);
        if (a->isDone()) {
            finished_[i] = true;
            if (target_) a->stop();
            left = std::min(left, l);
        }
    }
    return isDone() ? left : 0;
}
void Spawn::stop() {
    // The size test covers a stop before the first start, when finished_ is still empty.
    for (size_t i = 0; i < actions_.size(); ++i)
        if (i < finished_.size() && !finished_[i]) actions_[i]->stop();
    Action::stop();
}
bool Spawn::isDone() const {
    // An empty Spawn counts as done at once.
    for (bool f : finished_)
        if (!f) return false;
    return true;
}
float Spawn::getDuration() const {
    float d = 0;
    for (auto& a : actions_) d = std::max(d, a->getDuration());
    return d;
}
Ref<Action> Spawn::clone() const {
    std::vector<Ref<Action>> c;
    for (auto& a : actions_) c.push_back(a->clone());
    return create(std::move(c));
}

// --- RepeatForever ---
Ref<RepeatForever> RepeatForever::create(Action* inner) {
    if (!inner) return nullptr;
    return Ref<RepeatForever>(new RepeatForever(inner));
}
void RepeatForever::startWithTarget(Node* t) {
    Action::startWithTarget(t);
    inner_->startWithTarget(t);
}
float RepeatForever::step(float dt) {
    Ref<Action> keep(this);
    float left = inner_->step(dt);
    // Restart as often as the frame's time allows (once for instant inners).
    for (int guard = 0; target_ && inner_->isDone() && guard < 64; ++guard) {
        inner_->stop();
        inner_->startWithTarget(target_);
        if (left <= 0 || inner_->getDuration() <= 0) break;
        left = inner_->step(left);
    }
    return 0;
}
void RepeatForever::stop() {
    inner_->stop();
    Action::stop();
}

}  // namespace engine
