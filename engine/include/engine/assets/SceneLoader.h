// Scene files (".csb"): our own XML schema for a node tree plus a timeline
// whose frames set node properties. See docs/scene-format.md.
//
// The loader knows Node and Sprite itself; other node types (widgets, labels,
// particles) register a reader by type name. The loader creates the node
// through the reader, then applies the common properties (name, tag,
// position, anchor, size, scale, rotation, visibility, opacity, colour,
// z-order) and adds the children.
// Depends on: base, io (FileUtils), scene, actions, assets (ActionTimeline).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/ActionTimeline.h"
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
bool readRect(const tinyxml2::XMLElement& e, const char* name, Rect& out,
              const SceneLoadContext& ctx);
// The attribute's text, or `fallback` when absent.
std::string readString(const tinyxml2::XMLElement& e, const char* name,
                       const std::string& fallback = "");
}  // namespace scene_attr

}  // namespace engine
