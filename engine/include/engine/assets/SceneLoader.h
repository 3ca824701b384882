// Scene files (".csb"): our own XML schema for a node tree plus a timeline
// whose frames set node properties. See docs/scene-format.md.
//
// The loader knows Node and Sprite itself; other node types (widgets, labels,
// particles) register a reader by type name. The loader creates the node
// through the reader, then applies the common properties (name, tag,
// position, anchor, size, scale, rotation, visibility, opacity, colour,
// z-order) and adds the children.
// Depends on: base, assets (FileUtils), scene, actions.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/actions/Action.h"
#include "engine/scene/Node.h"

namespace tinyxml2 {
class XMLElement;
}

namespace engine {

struct SceneLoadContext {
    std::string file;  // scene file being read (for log lines)
};

using NodeReader =
    std::function<Ref<Node>(const tinyxml2::XMLElement& element, const SceneLoadContext& ctx)>;

// A timeline: runs on the root of its scene file; going to a frame applies,
// for every node and property it keys, the latest key at or before that frame.
class ActionTimeline : public Action {
public:
    static Ref<ActionTimeline> create();
    // Applies frame `frame` to the nodes below the target and stays there.
    void gotoFrameAndPause(int frame);
    // Plays from `start` (looping or not) at the timeline's frame rate.
    void gotoFrameAndPlay(int start, bool loop);
    void pause() { playing_ = false; }
    int getCurrentFrame() const { return current_; }
    int getDuration() const { return duration_; }  // number of frames
    bool isPlaying() const { return playing_; }
    float getFrameRate() const { return fps_; }

    // Built by the loader.
    struct Key {
        int frame = 0;
        std::string value;  // textual value, parsed per property when applied
    };
    struct Track {
        std::string nodePath;  // node name path below the root ("a/b")
        std::string property;  // "position", "scale", "rotation", "visible", "opacity", ...
        std::vector<Key> keys; // ascending frames
    };
    void addTrack(Track t) { tracks_.push_back(std::move(t)); }
    const std::vector<Track>& getTracks() const { return tracks_; }
    void setDuration(int frames) { duration_ = frames; }
    void setFrameRate(float fps) { fps_ = fps; }

    void startWithTarget(Node* target) override;
    float step(float dt) override;
    bool isDone() const override { return false; }
    Ref<Action> clone() const override;

private:
    ActionTimeline() = default;
    void apply(int frame);
    std::vector<Track> tracks_;
    int duration_ = 0;
    int current_ = 0;
    float fps_ = 60;
    bool playing_ = false;
    bool loop_ = false;
    double accum_ = 0;
};

class SceneLoader {
public:
    // The node tree of a scene file, or null (with a log line naming the file
    // and the problem) when it is missing or malformed.
    static Ref<Node> createNode(const std::string& file);
    // The timeline of the same file (an empty one when the file has none), or null.
    static Ref<ActionTimeline> createTimeline(const std::string& file);
    // From text already in memory (tests, previews).
    static Ref<Node> createNodeFromString(const std::string& xml, const std::string& nameForLog);
    static Ref<ActionTimeline> createTimelineFromString(const std::string& xml,
                                                        const std::string& nameForLog);

    static void registerReader(const std::string& type, NodeReader reader);
    static bool hasReader(const std::string& type);
};

}  // namespace engine
