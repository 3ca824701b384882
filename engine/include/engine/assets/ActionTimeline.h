// ActionTimeline: the frames of a scene file's timeline, run as an action on the
// file's root node. The scene loader builds it from the file's <timeline>.
// Depends on: base, scene (Node), actions (Action).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/actions/Action.h"
#include "engine/scene/Node.h"

namespace engine {

// A timeline: runs on the root of its scene file; going to a frame applies,
// for every node and property it keys, the latest key at or before that frame.
//
// Tracks find their node by name path from the target once and keep it; an
// apply after a tree edit (Node::treeGeneration) re-checks the kept nodes'
// parents cheaply and looks a path up again only when its node has moved or
// gone. A bound node stays bound when renamed.
class ActionTimeline : public Action {
public:
    static Ref<ActionTimeline> create();
    ~ActionTimeline() override;
    // Applies frame `frame` to the nodes below the target and stays there.
    void gotoFrameAndPause(int frame);
    // Plays from `start` (looping or not) at the timeline's frame rate.
    void gotoFrameAndPlay(int start, bool loop);
    void pause() { playing_ = false; }
    int getCurrentFrame() const { return current_; }
    // Number of frames. Overrides Action's duration, which has no meaning in
    // seconds for an action that never ends; getFrameCount() is the same as an int.
    float getDuration() const override { return float(duration_); }
    int getFrameCount() const { return duration_; }
    bool isPlaying() const { return playing_; }
    float getFrameRate() const { return fps_; }

    // Built by the loader.
    struct Key {
        int frame = 0;
        std::string value;  // as written; parsed for its property when prepared
    };
    struct Track {
        std::string nodePath;   // node name path below the root ("a/b")
        std::string property;   // "position", "scale", "rotation", "visible", "opacity", ...
        std::vector<Key> keys;  // any order; sorted when prepared
    };
    void addTrack(Track t);
    const std::vector<Track>& getTracks() const { return tracks_; }
    void setDuration(int frames) { duration_ = frames < 0 ? 0 : frames; }
    void setFrameRate(float fps);
    // Scene file the timeline came from (for log lines).
    void setSourceName(const std::string& name) { source_ = name; }
    const std::string& getSourceName() const { return source_; }
    // Parses and checks the tracks now (logging bad ones) instead of at the first apply.
    void prepare();
    // Frame of the last usable key (after prepare), or -1 when there is none.
    int getLastKeyFrame();

    void startWithTarget(Node* target) override;
    float step(float dt) override;
    void stop() override;
    bool isDone() const override { return false; }
    Ref<Action> clone() const override;

private:
    struct Compiled;
    struct Bindings;
    ActionTimeline();
    void apply(int frame);
    // Finds or re-checks every path's node; logs a missing one once.
    void checkPaths(Bindings& b);
    std::vector<Track> tracks_;
    std::string source_;
    int duration_ = 0;
    int current_ = 0;
    float fps_ = 60;
    bool playing_ = false;
    bool loop_ = false;
    bool pending_ = false;  // a goto arrived before there was a target
    double accum_ = 0;
    std::shared_ptr<const Compiled> compiled_;  // null until prepared; shared with clones
    // Per target; shared so that a switch keeps its own while a setter stops the timeline.
    std::shared_ptr<Bindings> bindings_;
};

}  // namespace engine
