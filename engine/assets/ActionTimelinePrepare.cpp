// ActionTimeline::prepare: compiles the tracks once (values parsed, keys sorted, paths
// split into a prefix tree, tracks on the same frames sharing a pattern); clones share
// the result. Bad tracks and keys are logged and skipped here.
// Depends on: base (Log), assets (SceneLoader parsers).

#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>
#include <unordered_map>

#include "assets/ActionTimelineData.h"
#include "engine/assets/SceneLoader.h"
#include "engine/base/Log.h"

namespace engine {

namespace {

using Prop = TimelineProp;
using Value = TimelineValue;

struct PropName {
    const char* name;
    Prop prop;
};
constexpr PropName kProps[] = {
    {"position", Prop::Position},
    {"x", Prop::X},
    {"y", Prop::Y},
    {"scale", Prop::Scale},
    {"rotation", Prop::Rotation},
    {"visible", Prop::Visible},
    {"opacity", Prop::Opacity},
    {"z", Prop::Z},
    {"frame", Prop::Frame},
    {"color", Prop::Color},
};

// Exact match, case included. On a miss `out` is left as it was, and the caller skips the whole
// track.
bool propByName(const std::string& name, Prop& out) {
    for (const auto& p : kProps)
        if (name == p.name) {
            out = p.prop;
            return true;
        }
    return false;
}

// `frameNames` holds each distinct frame name once; a frame key's value indexes it.
bool parseValue(Prop prop, const std::string& s, Value& v, std::vector<std::string>& frameNames,
                std::unordered_map<std::string, int32_t>& frameIndex) {
    // Clears both floats, so a property that sets only xy[0] does not leave xy[1] undefined when
    // the value is copied.
    v.xy[0] = v.xy[1] = 0;
    switch (prop) {
        case Prop::Position: {
            float xy[2];
            if (!parseSceneFloats(s, xy, 2)) return false;
            v.xy[0] = xy[0];
            v.xy[1] = xy[1];
            return true;
        }
        // Two numbers set the axes separately. If that parse fails, a single number is used for
        // both, so 2 gives 2 and 2.
        case Prop::Scale: {
            float xy[2];
            if (parseSceneFloats(s, xy, 2)) {
                v.xy[0] = xy[0];
                v.xy[1] = xy[1];
                return true;
            }
            if (!parseSceneFloat(s, xy[0])) return false;
            v.xy[0] = v.xy[1] = xy[0];
            return true;
        }
        case Prop::X:
        case Prop::Y:
        case Prop::Rotation:
            return parseSceneFloat(s, v.xy[0]);
        case Prop::Visible: {
            bool b = false;
            if (!parseSceneBool(s, b)) return false;
            v.whole = b ? 1 : 0;
            return true;
        }
        // The range is checked before rounding, so 254.6 becomes 255 but 255.2 is refused. What is
        // stored fits the uint8_t that apply casts it to.
        case Prop::Opacity: {
            float o = 0;
            if (!parseSceneFloat(s, o) || o < 0 || o > 255) return false;
            v.whole = int32_t(std::lround(o));
            return true;
        }
        case Prop::Z: {
            int z = 0;
            if (!parseSceneInt(s, z)) return false;
            v.whole = z;
            return true;
        }
        case Prop::Frame: {
            if (s.empty()) return false;
            // A new name gets the current size as its index, which is where push_back then puts
            // it. A known name keeps its old index: a, b, a give 0, 1, 0 and two stored names.
            auto [it, added] = frameIndex.try_emplace(s, int32_t(frameNames.size()));
            if (added) frameNames.push_back(s);
            v.whole = it->second;
            return true;
        }
        case Prop::Color: {
            Color3B c;
            if (!parseSceneColor(s, c)) return false;
            v.rgb[0] = c.r;
            v.rgb[1] = c.g;
            v.rgb[2] = c.b;
            return true;
        }
    }
    return false;
}

// Splits "a/b/c"; false for an empty path or an empty segment.
bool splitPath(const std::string& path, std::vector<std::string>& out) {
    out.clear();
    size_t start = 0;
    while (true) {
        size_t slash = path.find('/', start);
        std::string seg = path.substr(start, slash == std::string::npos ? slash : slash - start);
        // A leading, trailing or doubled slash ends up here: "a/" yields "a", then an empty rest.
        // `out` then holds the parts read so far, so it is only meaningful when the result is
        // true.
        if (seg.empty()) return false;
        out.push_back(std::move(seg));
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

}  // namespace

// Works in two passes. The first checks each track, enters its path and pattern, and stages its
// values in a row; the second interleaves the values, which has to wait until the number of tracks
// in each pattern is known. Returns at once if a result exists, so after changing tracks_
// compiled_ must be reset, as addTrack does.
void ActionTimeline::prepare() {
    if (compiled_) return;
    auto c = std::make_shared<Compiled>();
    // Keyed by the whole prefix, not the single segment, so "a/x" and "b/x" stay apart while "a/x"
    // and "a/y" share the entry for "a".
    std::unordered_map<std::string, int> pathIndex;
    pathIndex.reserve(tracks_.size());
    c->tracks.reserve(tracks_.size());
    std::unordered_map<std::string, int32_t> frameIndex;
    std::vector<uint32_t> depths;  // per path
    std::map<std::vector<int>, uint32_t> patternIndex;
    // Grows in step with c->patterns, so one index serves both.
    std::vector<std::vector<uint32_t>> patternTracks;  // per pattern, its tracks in order
    std::vector<int> frameList;
    std::vector<Value> staged;  // each track's values in key order
    std::vector<std::string> segs;
    std::vector<std::pair<int, Value>> keys;
    for (const Track& t : tracks_) {
        Compiled::CTrack ct;
        if (!propByName(t.property, ct.prop)) {
            logLine(LogLevel::Warn, "tenrooms",
                    "timeline '%s': track '%s' has unknown property '%s'; skipped",
                    printable(source_).c_str(), printable(t.nodePath).c_str(),
                    printable(t.property).c_str());
            continue;
        }
        if (!splitPath(t.nodePath, segs)) {
            logLine(LogLevel::Warn, "tenrooms",
                    "timeline '%s': track node path '%s' is empty or has an empty part; skipped",
                    printable(source_).c_str(), printable(t.nodePath).c_str());
            continue;
        }
        int parent = -1;
        std::string prefix;
        // Enters every prefix of the path, shortest first. A parent therefore always has a lower
        // index than its children, and after the loop `parent` is the entry of the full path.
        for (size_t i = 0; i < segs.size(); ++i) {
            if (i) prefix += '/';
            prefix += segs[i];
            auto [it, added] = pathIndex.try_emplace(prefix, int(c->paths.size()));
            if (added) {
                Compiled::Path path;
                path.parent = parent;
                path.begin = uint32_t(c->names.size());
                // For "a/b" as the first path, "a" takes 0 to 1 in `names` and "a/b" takes 1 to 4.
                // The segment starts at 1 + 3 - 1 = 3, the "b".
                path.segment = uint32_t(path.begin + prefix.size() - segs[i].size());
                c->names += prefix;
                path.end = uint32_t(c->names.size());
                c->paths.push_back(path);
                depths.push_back(uint32_t(i));
            }
            parent = it->second;
        }
        ct.path = uint32_t(parent);

        // Keys in frame order; stable so that of two keys on one frame the later one wins.
        keys.clear();
        for (const Key& k : t.keys) {
            Value v;
            if (k.frame < 0) {
                logLine(LogLevel::Warn, "tenrooms",
                        "timeline '%s': track '%s' %s has a key at negative frame %d; skipped",
                        printable(source_).c_str(), printable(t.nodePath).c_str(),
                        printable(t.property).c_str(), k.frame);
                continue;
            }
            if (!parseValue(ct.prop, k.value, v, c->frameNames, frameIndex)) {
                logLine(LogLevel::Warn, "tenrooms",
                        "timeline '%s': track '%s' %s, frame %d: bad value '%s'; key skipped",
                        printable(source_).c_str(), printable(t.nodePath).c_str(),
                        printable(t.property).c_str(), k.frame, printable(k.value).c_str());
                continue;
            }
            keys.emplace_back(k.frame, v);
        }
        auto byFrame = [](const auto& x, const auto& y) { return x.first < y.first; };
        if (!std::is_sorted(keys.begin(), keys.end(), byFrame))  // files list them in order
            std::stable_sort(keys.begin(), keys.end(), byFrame);
        // A track without a usable key is dropped, but its path entries stay, so checkPaths still
        // looks for those nodes and reports a missing one.
        if (keys.empty()) continue;
        // Of two keys on one frame the later counts, so only it is kept.
        size_t kept = 0;
        for (size_t k = 0; k < keys.size(); ++k) {
            // Stepping back lets the later key overwrite the earlier one in place: frames 0, 5, 5,
            // 9 end as 0, the second 5, 9, with kept at 3. This relies on equal frames being
            // adjacent, hence the sort above.
            if (kept && keys[kept - 1].first == keys[k].first) --kept;
            keys[kept++] = keys[k];
        }
        keys.resize(kept);
        frameList.clear();
        for (const auto& key : keys) frameList.push_back(key.first);
        // Only tracks with exactly the same list of frames share a pattern; apply then searches
        // that list once for all of them.
        auto [it, added] = patternIndex.try_emplace(frameList, uint32_t(patternTracks.size()));
        if (added) {
            Compiled::Pattern pat;
            pat.first = uint32_t(c->frames.size());
            pat.count = uint32_t(frameList.size());
            c->frames.insert(c->frames.end(), frameList.begin(), frameList.end());
            c->patterns.push_back(pat);
            patternTracks.emplace_back();
        }
        ct.pattern = it->second;
        ct.value = uint32_t(staged.size());  // for now, where its values are staged
        patternTracks[ct.pattern].push_back(uint32_t(c->tracks.size()));
        for (const auto& key : keys) staged.push_back(key.second);
        // Keys are sorted, so the last one is the track's highest frame. lastKeyFrame stays -1 if
        // no track has a usable key.
        c->lastKeyFrame = std::max(c->lastKeyFrame, keys.back().first);
        c->tracks.push_back(ct);
    }
    // Lay the values out pattern by pattern, key by key.
    c->values.resize(staged.size());
    uint32_t base = 0;
    for (size_t pi = 0; pi < c->patterns.size(); ++pi) {
        Compiled::Pattern& pat = c->patterns[pi];
        pat.tracks = uint32_t(patternTracks[pi].size());
        // Rank is the track's place within its pattern. With tracks A and B both keyed at 0 and
        // 10, the staged A0 A10 B0 B10 become A0 B0 A10 B10. A starts at base and B at base + 1,
        // and the next key of either is 2 further on, the stride apply multiplies by.
        for (uint32_t rank = 0; rank < pat.tracks; ++rank) {
            Compiled::CTrack& ct = c->tracks[patternTracks[pi][rank]];
            for (uint32_t k = 0; k < pat.count; ++k)
                c->values[base + k * pat.tracks + rank] = staged[ct.value + k];
            // Overwritten only after the inner loop has read it as the staging offset; from here
            // on it indexes `values`.
            ct.value = base + rank;
        }
        // The next pattern starts right behind this block of tracks times keys.
        base += pat.tracks * pat.count;
    }
    c->checkOrder.resize(c->paths.size());
    for (size_t i = 0; i < c->paths.size(); ++i) c->checkOrder[i] = uint32_t(i);
    // checkPaths needs a parent settled before its children. Being stable, the sort keeps file
    // order among paths of equal depth.
    std::stable_sort(c->checkOrder.begin(), c->checkOrder.end(),
                     [&](uint32_t x, uint32_t y) { return depths[x] < depths[y]; });
    // Published only when complete. Clones made from now on share this result, so they neither
    // parse again nor repeat the warnings.
    compiled_ = std::move(c);
}

}  // namespace engine
