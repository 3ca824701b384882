// ActionTimeline: the frames of a scene file's timeline, run as an action on the
// file's root node. Tracks are compiled once (ActionTimelinePrepare.cpp) and the result
// is shared by clones; each target keeps the nodes its paths lead to
// (ActionTimelineBind.cpp). While the tree is unchanged (Node::treeGeneration) a switch
// reuses them without checking and is one pass over the tracks.
// Depends on: base (Log), scene (Node, Sprite), assets.

#include <algorithm>
#include <cmath>

#include "assets/ActionTimelineData.h"
#include "engine/base/Log.h"
#include "engine/scene/Sprite.h"

namespace engine {

ActionTimeline::ActionTimeline() = default;
ActionTimeline::~ActionTimeline() = default;

Ref<ActionTimeline> ActionTimeline::create() { return Ref<ActionTimeline>(new ActionTimeline()); }

void ActionTimeline::addTrack(Track t) {
    tracks_.push_back(std::move(t));
    compiled_.reset();
    bindings_.reset();
}

void ActionTimeline::setFrameRate(float fps) {
    if (!(fps > 0) || !std::isfinite(fps)) {
        logLine(LogLevel::Warn, "tenrooms",
                "timeline '%s': frame rate %g is not positive; using 60",
                printable(source_).c_str(), double(fps));
        fps = 60;
    }
    fps_ = fps;
}

int ActionTimeline::getLastKeyFrame() {
    prepare();
    return compiled_->lastKeyFrame;
}

void ActionTimeline::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    if (bindings_ && bindings_->target != target) bindings_.reset();
    if (pending_) {
        pending_ = false;
        apply(current_);
    }
}

void ActionTimeline::stop() {
    Action::stop();
    // Let go of the nodes: a stopped timeline must not keep a removed tree alive. Moved
    // out first, as a node freed here may reach back in.
    std::shared_ptr<Bindings> old = std::move(bindings_);
    // A switch in progress (a setter stopped us) still holds them: they go when it ends.
    if (!old || old.use_count() > 1) return;
    for (Ref<Node>& n : old->nodes) n.reset();  // in path order
}

void ActionTimeline::gotoFrameAndPause(int frame) {
    if (frame < 0) {
        logLine(LogLevel::Warn, "tenrooms", "timeline '%s': frame %d is negative; using 0",
                printable(source_).c_str(), frame);
        frame = 0;
    }
    playing_ = false;
    accum_ = 0;
    current_ = frame;
    if (target_)
        apply(frame);
    else
        pending_ = true;
}

void ActionTimeline::gotoFrameAndPlay(int start, bool loop) {
    gotoFrameAndPause(start);
    playing_ = true;
    loop_ = loop;
}

float ActionTimeline::step(float dt) {
    if (!playing_ || !target_ || dt <= 0) return 0;
    accum_ += double(dt) * fps_;
    // A frame of 1/60 s at 60 fps must count as one whole frame despite rounding.
    auto whole = int64_t(std::floor(accum_ + 1e-6));
    if (whole <= 0) return 0;
    accum_ = std::max(0.0, accum_ - double(whole));
    prepare();
    // A timeline built in code without a duration plays to its last key.
    int frames = duration_ > 0 ? duration_ : compiled_->lastKeyFrame + 1;
    int last = frames - 1;
    int64_t next = int64_t(current_) + whole;
    if (last < 0) {
        playing_ = false;
        return 0;
    }
    if (next > last) {
        if (loop_) {
            next %= frames;
        } else {
            next = std::max(current_, last);
            playing_ = false;
            accum_ = 0;
        }
    }
    if (int(next) == current_ && !playing_) return 0;
    current_ = int(next);
    apply(current_);
    return 0;
}

Ref<Action> ActionTimeline::clone() const {
    Ref<ActionTimeline> t = create();
    t->tracks_ = tracks_;
    t->source_ = source_;
    t->duration_ = duration_;
    t->fps_ = fps_;
    t->compiled_ = compiled_;
    t->setTag(tag_);
    return t;
}

void ActionTimeline::apply(int frame) {
    if (!target_) return;
    prepare();
    // A setter may stop or drop this timeline (or change its tracks): what this switch
    // reads stays alive until it ends.
    Ref<ActionTimeline> keepSelf(this);
    std::shared_ptr<const Compiled> keepCompiled = compiled_;
    const Compiled& c = *keepCompiled;
    if (!bindings_) {
        bindings_ = std::make_shared<Bindings>();
        bindings_->target = target_;
        bindings_->nodes.resize(c.paths.size());
        bindings_->applied.resize(c.tracks.size());
        bindings_->warnedMissing.assign(c.paths.size(), 0);
        bindings_->warnedNotSprite.assign(c.tracks.size(), 0);
        bindings_->keyOffsets.resize(c.patterns.size());
    }
    std::shared_ptr<Bindings> keepBindings = bindings_;
    Bindings& b = *keepBindings;
    Ref<Node> keepTarget(target_);  // setters are virtual; a widget's may touch the tree

    if (!b.checked || b.generation != Node::treeGeneration()) {
        // Taken before checking: an edit made by a setter below, or by a node let go of
        // here, makes the next apply check again.
        b.generation = Node::treeGeneration();
        b.checked = true;
        checkPaths(b);
        for (size_t ti = 0; ti < c.tracks.size(); ++ti) {
            const auto& t = c.tracks[ti];
            b.applied[ti] = {b.nodes[t.path].get(), t.value, t.pattern, t.prop};
        }
    }

    // Which key of each pattern holds at this frame.
    constexpr uint32_t kNoKey = UINT32_MAX;
    for (size_t pi = 0; pi < c.patterns.size(); ++pi) {
        const auto& pat = c.patterns[pi];
        const int* keyFrames = c.frames.data() + pat.first;
        auto k = uint32_t(std::upper_bound(keyFrames, keyFrames + pat.count, frame) - keyFrames);
        b.keyOffsets[pi] = k == 0 ? kNoKey : (k - 1) * pat.tracks;  // k 0: no key yet
    }

    // The nodes below are kept alive by `b.nodes` even if a setter removes them.
    for (size_t ti = 0; ti < b.applied.size(); ++ti) {
        const auto& a = b.applied[ti];
        Node* n = a.node;
        if (!n) continue;
        uint32_t offset = b.keyOffsets[a.pattern];
        if (offset == kNoKey) continue;
        const TimelineValue& v = c.values[a.value + offset];
        switch (a.prop) {
            case TimelineProp::Position:
                n->setPosition(v.xy[0], v.xy[1]);
                break;
            case TimelineProp::X:
                n->setPositionX(v.xy[0]);
                break;
            case TimelineProp::Y:
                n->setPositionY(v.xy[0]);
                break;
            case TimelineProp::Scale:
                n->setScale(v.xy[0], v.xy[1]);
                break;
            case TimelineProp::Rotation:
                n->setRotation(v.xy[0]);
                break;
            case TimelineProp::Visible:
                n->setVisible(v.whole != 0);
                break;
            case TimelineProp::Opacity:
                n->setOpacity(uint8_t(v.whole));
                break;
            case TimelineProp::Z:
                n->setLocalZOrder(v.whole);
                break;
            case TimelineProp::Color:
                n->setColor(Color3B{v.rgb[0], v.rgb[1], v.rgb[2]});
                break;
            case TimelineProp::Frame:
                if (auto* s = dynamic_cast<Sprite*>(n)) {
                    s->setSpriteFrame(c.frameNames[size_t(v.whole)]);
                } else if (!b.warnedNotSprite[ti]) {
                    b.warnedNotSprite[ti] = 1;
                    logLine(LogLevel::Warn, "tenrooms",
                            "timeline '%s': node '%s' is not a sprite; its frame track is skipped",
                            printable(source_).c_str(),
                            printable(c.fullName(c.paths[c.tracks[ti].path])).c_str());
                }
                break;
        }
    }
}

}  // namespace engine
