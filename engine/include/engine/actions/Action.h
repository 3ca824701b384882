// Actions: time-based changes run on a node by the ActionManager.
//
// Timing: an action started during frame N is first stepped in the next
// action update and every step adds that frame's dt (the first one too).
// A sequence hands the time left over by a finished step to the next step in
// the same frame, so chains stay on the clock. Instant actions take no time.
// Depends on: base, scene (Node).
#pragma once

#include <functional>
#include <vector>

#include "engine/base/Math.h"
#include "engine/base/RefCounted.h"

namespace engine {

class Node;

class Action : public RefCounted {
public:
    static constexpr int INVALID_TAG = -1;

    virtual void startWithTarget(Node* target);
    // Advances by dt; returns the part of dt not used (once done).
    virtual float step(float dt) = 0;
    // Sets the action to its state at fraction t in [0, 1].
    virtual void update(float /*t*/) {}
    virtual void stop() { target_ = nullptr; }
    virtual bool isDone() const = 0;
    virtual float getDuration() const { return 0; }
    virtual Ref<Action> clone() const = 0;

    Node* getTarget() const { return target_; }
    int getTag() const { return tag_; }
    void setTag(int t) { tag_ = t; }

protected:
    Node* target_ = nullptr;
    int tag_ = INVALID_TAG;
};

// Actions that take a duration.
class ActionInterval : public Action {
public:
    void startWithTarget(Node* target) override;
    float step(float dt) override;
    bool isDone() const override { return done_; }
    float getDuration() const override { return duration_; }
    float getElapsed() const { return float(elapsed_); }

protected:
    explicit ActionInterval(float duration) : duration_(duration < 0 ? 0 : duration) {}
    float duration_;
    double elapsed_ = 0;
    bool done_ = false;
};

// Actions that happen at once.
class ActionInstant : public Action {
public:
    void startWithTarget(Node* target) override;
    float step(float dt) override;
    bool isDone() const override { return done_; }
    virtual void execute() = 0;

protected:
    bool done_ = false;
};

class MoveTo : public ActionInterval {
public:
    static Ref<MoveTo> create(float duration, const Vec2& to);
    void startWithTarget(Node* target) override;
    void update(float t) override;
    Ref<Action> clone() const override { return create(duration_, to_); }

private:
    MoveTo(float d, Vec2 to) : ActionInterval(d), to_(to) {}
    Vec2 from_, to_;
};

class MoveBy : public ActionInterval {
public:
    static Ref<MoveBy> create(float duration, const Vec2& delta);
    void startWithTarget(Node* target) override;
    void update(float t) override;
    Ref<Action> clone() const override { return create(duration_, delta_); }

private:
    MoveBy(float d, Vec2 delta) : ActionInterval(d), delta_(delta) {}
    Vec2 from_, delta_;
};

class ScaleTo : public ActionInterval {
public:
    static Ref<ScaleTo> create(float duration, float s) { return create(duration, s, s); }
    static Ref<ScaleTo> create(float duration, float sx, float sy);
    void startWithTarget(Node* target) override;
    void update(float t) override;
    Ref<Action> clone() const override { return create(duration_, toX_, toY_); }

private:
    ScaleTo(float d, float sx, float sy) : ActionInterval(d), toX_(sx), toY_(sy) {}
    float fromX_ = 1, fromY_ = 1, toX_, toY_;
};

class RotateTo : public ActionInterval {
public:
    static Ref<RotateTo> create(float duration, float degrees);
    void startWithTarget(Node* target) override;
    void update(float t) override;
    Ref<Action> clone() const override { return create(duration_, to_); }

private:
    RotateTo(float d, float deg) : ActionInterval(d), to_(deg) {}
    float from_ = 0, to_;
};

class FadeTo : public ActionInterval {
public:
    static Ref<FadeTo> create(float duration, uint8_t opacity);
    void startWithTarget(Node* target) override;
    void update(float t) override;
    Ref<Action> clone() const override { return create(duration_, to_); }

private:
    FadeTo(float d, uint8_t o) : ActionInterval(d), to_(o) {}
    uint8_t from_ = 255, to_;
};

class DelayTime : public ActionInterval {
public:
    static Ref<DelayTime> create(float duration);
    Ref<Action> clone() const override { return create(duration_); }

private:
    explicit DelayTime(float d) : ActionInterval(d) {}
};

// Eases the inner action with t^rate.
class EaseIn : public ActionInterval {
public:
    static Ref<EaseIn> create(Action* inner, float rate);
    void startWithTarget(Node* target) override;
    void update(float t) override;
    void stop() override;
    Ref<Action> clone() const override { return create(inner_->clone(), rate_); }

private:
    EaseIn(Action* inner, float rate);
    Ref<Action> inner_;
    float rate_;
};

class CallFunc : public ActionInstant {
public:
    static Ref<CallFunc> create(std::function<void()> fn);
    void execute() override;
    Ref<Action> clone() const override { return create(fn_); }

private:
    explicit CallFunc(std::function<void()> fn) : fn_(std::move(fn)) {}
    std::function<void()> fn_;
};

class Show : public ActionInstant {
public:
    static Ref<Show> create();
    void execute() override;
    Ref<Action> clone() const override { return create(); }
};

class Hide : public ActionInstant {
public:
    static Ref<Hide> create();
    void execute() override;
    Ref<Action> clone() const override { return create(); }
};

// Runs its actions one after another.
class Sequence : public Action {
public:
    static Ref<Sequence> create(std::vector<Ref<Action>> actions);
    template <class... A>
    static Ref<Sequence> create(A... actions) {
        return create(std::vector<Ref<Action>>{Ref<Action>(actions)...});
    }
    void startWithTarget(Node* target) override;
    float step(float dt) override;
    void stop() override;
    bool isDone() const override { return index_ >= actions_.size(); }
    float getDuration() const override;
    Ref<Action> clone() const override;

private:
    explicit Sequence(std::vector<Ref<Action>> a) : actions_(std::move(a)) {}
    std::vector<Ref<Action>> actions_;
    size_t index_ = 0;
    bool currentStarted_ = false;
};

// Runs its actions at the same time; done when all are.
class Spawn : public Action {
public:
    static Ref<Spawn> create(std::vector<Ref<Action>> actions);
    template <class... A>
    static Ref<Spawn> create(A... actions) {
        return create(std::vector<Ref<Action>>{Ref<Action>(actions)...});
    }
    void startWithTarget(Node* target) override;
    float step(float dt) override;
    void stop() override;
    bool isDone() const override;
    float getDuration() const override;
    Ref<Action> clone() const override;

private:
    explicit Spawn(std::vector<Ref<Action>> a) : actions_(std::move(a)) {}
    std::vector<Ref<Action>> actions_;
    std::vector<bool> finished_;
};

// Restarts its inner action forever.
class RepeatForever : public Action {
public:
    static Ref<RepeatForever> create(Action* inner);
    void startWithTarget(Node* target) override;
    float step(float dt) override;
    void stop() override;
    bool isDone() const override { return false; }
    Ref<Action> clone() const override { return create(inner_->clone()); }

private:
    explicit RepeatForever(Action* inner) : inner_(inner) {}
    Ref<Action> inner_;
};

}  // namespace engine
