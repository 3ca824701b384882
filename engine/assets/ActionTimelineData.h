// What the timeline's sources share: the tracks as compiled by prepare() and what one
// target's switches keep (the nodes found by checkPaths). Internal to the assets module.
// Depends on: scene (Node), assets (ActionTimeline).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/ActionTimeline.h"

namespace engine {

enum class TimelineProp { Position, X, Y, Scale, Rotation, Visible, Opacity, Z, Frame, Color };

// One key's value, already parsed for its property.
struct TimelineValue {
    union {
        float xy[2];     // position, scale; x, y and rotation use xy[0]
        int32_t whole;   // visible, opacity, z; frame: index into the frame names
        uint8_t rgb[3];  // color
    };
};

// What a switch reads: tracks in file order, each naming its node's path, the pattern of
// frames it has keys on, and where its values start.
struct ActionTimeline::Compiled {
    // A name path below the target; its text lives in `names`.
    struct Path {
        int32_t parent = -1;   // index of the parent path; -1 means the target itself
        uint32_t begin = 0;    // the full path in `names`
        uint32_t segment = 0;  // where its last part starts, within `names`
        uint32_t end = 0;
    };
    // Tracks keyed on the same frames share a pattern. Its tracks' values lie key by
    // key: those of its first key for every one of its tracks, then its second key's.
    struct Pattern {
        uint32_t first = 0;   // its frames in `frames`, ascending
        uint32_t count = 0;   // at least one
        uint32_t tracks = 0;  // the stride between one key's values and the next's
    };
    struct CTrack {
        uint32_t path = 0;  // deepest path entry
        uint32_t pattern = 0;
        uint32_t value = 0;  // its first key's value in `values`
        TimelineProp prop = TimelineProp::Position;
    };
    std::vector<Path> paths;           // in file order; a parent comes before its children
    std::vector<uint32_t> checkOrder;  // path indices, shallower first, file order within
    std::string names;
    std::string_view fullName(const Path& p) const {
        return std::string_view(names).substr(p.begin, p.end - p.begin);
    }
    std::string_view segmentName(const Path& p) const {
        return std::string_view(names).substr(p.segment, p.end - p.segment);
    }
    std::vector<CTrack> tracks;  // in file order: a later track on the same property wins
    std::vector<Pattern> patterns;
    std::vector<int> frames;
    std::vector<TimelineValue> values;
    std::vector<std::string> frameNames;
    int lastKeyFrame = -1;
};

struct ActionTimeline::Bindings {
    Node* target = nullptr;
    std::vector<Ref<Node>> nodes;  // per path; held so a stale one can still be checked
    // Per track, what a switch needs of it: its node (borrowed from `nodes`) and values.
    struct Applied {
        Node* node;
        uint32_t value;  // as CTrack::value
        uint32_t pattern;
        TimelineProp prop;
    };
    std::vector<Applied> applied;  // written whole by every check
    std::vector<uint8_t> warnedMissing;
    std::vector<uint8_t> warnedNotSprite;  // per compiled track
    std::vector<uint32_t> keyOffsets;      // per pattern, for the frame being applied
    // Node::treeGeneration() when the paths were last checked: while it holds, every
    // kept node is where it was and every missing path is still missing.
    uint64_t generation = 0;
    bool checked = false;
};

}  // namespace engine
