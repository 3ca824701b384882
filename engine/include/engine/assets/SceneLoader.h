// Scene files (".csb"): our own XML schema for a node tree plus a timeline
// whose frames set node properties. See docs/scene-format.md.
//
// The loader knows Node and Sprite itself; other node types (widgets, labels,
// particles) register a reader by type name. The loader creates the node
// through the reader, then applies the common properties (name, tag,
// position, anchor, size, scale, rotation, visibility, opacity, colour,
// z-order) and adds the children.
// Depends on: base, io (FileUtils), scene, actions.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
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

class SceneLoader {
public:
    // The node tree of a scene file, or null (with a log line naming the file
    // and the problem) when it is missing or malformed.
    static Ref<Node> createNode(const std::string& file);
    // The timeline of the same file (an empty one when the file has none), or null.
    static Ref<ActionTimeline> createTimeline(const std::string& file);
    // Both from one read and one parse of the file; both null when it cannot be loaded.
    struct Loaded {
        Ref<Node> node;
        Ref<ActionTimeline> timeline;
    };
    static Loaded load(const std::string& file);
    // From text already in memory (tests, previews).
    static Ref<Node> createNodeFromString(const std::string& xml, const std::string& nameForLog);
    static Ref<ActionTimeline> createTimelineFromString(const std::string& xml,
                                                        const std::string& nameForLog);

    // A reader replaces any earlier one of its type, the built-in Node and
    // Sprite readers included; an empty reader removes the type.
    static void registerReader(const std::string& type, NodeReader reader);
    static bool hasReader(const std::string& type);
};

// Value parsers shared by the loader, the timeline and the readers: true when
// the whole text (spaces around allowed) is a valid value; `out` is untouched otherwise.
bool parseSceneFloat(std::string_view text, float& out);  // finite numbers only
bool parseSceneInt(std::string_view text, int& out);
bool parseSceneBool(std::string_view text, bool& out);      // true/false (any case), 1/0
bool parseSceneColor(std::string_view text, Color3B& out);  // "#rrggbb"
// Exactly `count` comma-separated numbers ("x,y", "x,y,w,h").
bool parseSceneFloats(std::string_view text, float* out, int count);

// Attribute readers for node readers. Each returns true and sets `out` when the
// attribute is present and valid; a present but malformed value logs the file,
// line and attribute and leaves `out` as it was.
namespace scene_attr {
// One warning line naming the scene file and the element's line.
void warnAt(const SceneLoadContext& ctx, const tinyxml2::XMLElement& e, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
bool readFloat(const tinyxml2::XMLElement& e, const char* name, float& out,
               const SceneLoadContext& ctx);
bool readInt(const tinyxml2::XMLElement& e, const char* name, int& out,
             const SceneLoadContext& ctx);
bool readBool(const tinyxml2::XMLElement& e, const char* name, bool& out,
              const SceneLoadContext& ctx);
bool readColor(const tinyxml2::XMLElement& e, const char* name, Color3B& out,
               const SceneLoadContext& ctx);
bool readVec2(const tinyxml2::XMLElement& e, const char* name, Vec2& out,
              const SceneLoadContext& ctx);
bool readRect(const tinyxml2::XMLElement& e, const char* name, Rect& out,
              const SceneLoadContext& ctx);
// The attribute's text, or `fallback` when absent.
std::string readString(const tinyxml2::XMLElement& e, const char* name,
                       const std::string& fallback = "");
}  // namespace scene_attr

}  // namespace engine
