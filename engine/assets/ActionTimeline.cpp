// ActionTimeline: the frames of a scene file's timeline, run as an action on
// the file's root node.
//
// Tracks are compiled once (values parsed into small flat arrays, keys sorted, paths
// split into a prefix tree) and the result is shared by clones. Node look-ups live in
// a per-target index: an apply after any tree edit checks each kept node's parent
// against the kept parent (linear in the number of paths) and looks a path up again
// only when that check fails, using one name table per parent built on demand. While
// the tree is unchanged (Node::treeGeneration) the check is skipped and a switch is
// one sequential pass over the tracks and their nodes.
// Depends on: base (Log), scene (Node, Sprite), assets (SceneLoader parsers).

#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>
#include <unordered_map>

#include "engine/assets/SceneLoader.h"
#include "engine/base/Log.h"
#include "engine/scene/Sprite.h"

namespace engine {

namespace {

enum class Prop { Position, X, Y, Scale, Rotation, Visible, Opacity, Z, Frame, Color };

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

bool propByName(const std::string& name, Prop& out) {
    for (const auto& p : kProps)
        if (name == p.name) {
            out = p.prop;
            return true;
        }
    return false;
}

// One key's value, already parsed for its property: eight bytes, as a switch reads one
// per track.
struct Value {
    union {
        float xy[2];     // position, scale; x, y and rotation use xy[0]
        int32_t whole;   // visible, opacity, z; frame: index into the frame names
        uint8_t rgb[3];  // color
    };
};
static_assert(sizeof(Value) == 8);

// `frameNames` holds each distinct frame name once; a frame key's value indexes it.
bool parseValue(Prop prop, const std::string& s, Value& v, std::vector<std::string>& frameNames,
                std::unordered_map<std::string, int32_t>& frameIndex) {
    v.xy[0] = v.xy[1] = 0;
    switch (prop) {
        case Prop::Position: {
            float xy[2];
            if (!parseSceneFloats(s, xy, 2)) return false;
            v.xy[0] = xy[0];
            v.xy[1] = xy[1];
            return true;
        }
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
        if (seg.empty()) return false;
        out.push_back(std::move(seg));
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

// Asks for every cache line of [p, p + size) without reading it.
void prefetchBytes(const void* p, size_t size) {
    auto* bytes = reinterpret_cast<const char*>(p);
    for (size_t at = 0; at < size; at += 64) __builtin_prefetch(bytes + at);
    __builtin_prefetch(bytes + size - 1);
}

// Asks for a node's tree fields (parent, children), which Node keeps first, after its
// reference count and before its colour.
void prefetchTree(const Node* n) {
    __builtin_prefetch(n);
    __builtin_prefetch(&n->getColor());
}

// Names are short: a byte loop inlined here beats the library's general hash.
uint32_t nameHash(std::string_view name) {
    uint32_t h = 2166136261u;
    for (char ch : name) h = (h ^ uint8_t(ch)) * 16777619u;
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    return h;
}

// Node names are a few bytes: compared here, without a call into the library.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// Finds a parent's children by name, the first of equal names in draw order, for the
// look-ups of one check. Tracks usually list a parent's children in the order they are
// drawn, so the search walks the children from where the last hit was; children walked
// past go into a table (open addressing, eight-byte slots of hash and index) that later
// look-ups ask first. Every child is walked and tabled at most once per check. A child
// walked past is never one of this check's hits, and one table is asked for each name at
// most once, so a name in the table is the first of its name in draw order. Valid while
// no child is renamed, added, removed or reordered.
class ChildNames {
public:
    explicit ChildNames(const std::vector<Ref<Node>>& children) : children_(children) {}
    // `hash` is nameHash(name).
    Node* find(std::string_view name, uint32_t hash) {
        if (!slots_.empty())
            for (size_t i = hash & mask_; slots_[i].index; i = (i + 1) & mask_)
                if (slots_[i].hash == hash && sameName(nameAt(slots_[i]), name))
                    return children_[slots_[i].index - 1].get();
        size_t from = next_;
        Node* hit = nullptr;
        while (next_ < children_.size()) {
            size_t c = next_++;
            if (next_ + 8 < children_.size()) prefetchNodeName(children_[next_ + 8].get());
            if (sameName(children_[c]->getName(), name)) {
                hit = children_[c].get();
                table(from, c);
                return hit;
            }
        }
        table(from, next_);
        return nullptr;
    }
    // A look-up of `hash` is coming: its slot is fetched meanwhile.
    void prefetch(uint32_t hash) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[hash & mask_]);
    }
    // Soon after prefetch(hash): the name of the child its slot holds is fetched.
    void prefetchName(uint32_t hash) const {
        if (slots_.empty()) return;
        const Slot& s = slots_[hash & mask_];
        if (s.index && s.hash == hash) prefetchHit(children_[s.index - 1].get());
    }
    // A short name is stored inside the string object, so asking for that object's bytes
    // fetches the name without reading anything yet.
    static void prefetchNodeName(const Node* n) {
        prefetchBytes(&n->getName(), sizeof(std::string));
    }
    // A child likely to be bound: its name is compared, then its count is raised.
    static void prefetchHit(const Node* n) {
        prefetchNodeName(n);
        __builtin_prefetch(n, 1);
    }

private:
    struct Slot {
        uint32_t hash = 0;
        uint32_t index = 0;  // child index + 1; 0 is an empty slot
    };
    std::string_view nameAt(const Slot& s) const { return children_[s.index - 1]->getName(); }
    // Tables children [from, to), keeping the first of equal names. Their slots lie
    // anywhere in the table, so the hashes are taken first and each slot asked for
    // a few children before it is written.
    void table(size_t from, size_t to) {
        if (from == to) return;
        if (slots_.empty()) {
            size_t size = 16;
            while (size < children_.size() + children_.size() / 2) size <<= 1;  // <= 2/3 full
            slots_.assign(size, Slot{});
            mask_ = size - 1;
        }
        hashes_.resize(to - from);
        for (size_t c = from; c < to; ++c) {
            hashes_[c - from] = nameHash(children_[c]->getName());
            __builtin_prefetch(&slots_[hashes_[c - from] & mask_]);
        }
        for (size_t c = from; c < to; ++c) {
            uint32_t h = hashes_[c - from];
            size_t i = h & mask_;
            while (slots_[i].index &&
                   !(slots_[i].hash == h && sameName(nameAt(slots_[i]), children_[c]->getName())))
                i = (i + 1) & mask_;
            if (!slots_[i].index) slots_[i] = {h, uint32_t(c + 1)};
        }
    }
    const std::vector<Ref<Node>>& children_;
    size_t next_ = 0;  // children before it are hits of this check or tabled
    std::vector<Slot> slots_;
    size_t mask_ = 0;
    std::vector<uint32_t> hashes_;
};

// Asks for the bytes of a track's node that its setter will touch; in a large room the
// nodes are far from the core's cache. The places come from the node's own getters that
// return references (no load is made), next to which the fields a setter writes are kept:
// position, scale and rotation beside the content size, visibility and opacity beside
// the colour. A virtual setter also reads the node's first line.
void prefetchFor(const Node* n, Prop prop) {
    if (!n) return;
    switch (prop) {
        case Prop::Position:
        case Prop::X:
        case Prop::Y:
        case Prop::Scale:
        case Prop::Rotation: {
            auto* size = reinterpret_cast<const char*>(&n->getContentSize());
            __builtin_prefetch(size - 2 * sizeof(Vec2), 1);
            __builtin_prefetch(size + sizeof(Size) + 3 * sizeof(float) - 1, 1);
            break;
        }
        case Prop::Visible:
        case Prop::Opacity:
        case Prop::Color:
        case Prop::Z:
            __builtin_prefetch(n, 1);
            __builtin_prefetch(&n->getColor(), 1);
            break;
        case Prop::Frame:
            __builtin_prefetch(n, 1);
            break;
    }
}

}  // namespace

// What a switch reads: tracks in file order, each naming its node's path, the pattern of
// frames it has keys on, and where its values start.
struct ActionTimeline::Compiled {
    // A name path below the target; its text lives in `names`.
    struct Path {
        int32_t parent = -1;   // index of the parent path; -1 means the target itself
        uint32_t hash = 0;     // nameHash(segment)
        uint32_t begin = 0;    // the full path in `names`
        uint32_t segment = 0;  // where its last part starts, within `names`
        uint32_t end = 0;
    };
    // Tracks keyed on the same frames share a pattern. Its tracks' values lie key by
    // key: those of its first key for every one of its tracks, then its second key's,
    // so one switch reads the values it applies one after another.
    struct Pattern {
        uint32_t first = 0;   // its frames in `frames`, ascending
        uint32_t count = 0;   // at least one
        uint32_t tracks = 0;  // the stride between one key's values and the next's
    };
    struct CTrack {
        uint32_t path = 0;  // deepest path entry
        uint32_t pattern = 0;
        uint32_t value = 0;  // its first key's value in `values`
        Prop prop = Prop::Position;
    };
    std::vector<Path> paths;           // in file order; a parent always comes before its children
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
    std::vector<Value> values;
    std::vector<std::string> frameNames;
    int lastKeyFrame = -1;
};

struct ActionTimeline::Bindings {
    Node* target = nullptr;
    std::vector<Ref<Node>> nodes;  // per path; held so a stale one can still be checked
    // Per track, what a switch needs of it, next to its node (borrowed from `nodes`).
    struct Applied {
        Node* node;
        uint32_t value;         // as CTrack::value
        uint32_t pattern : 28;  // a scene file within its size limit has far fewer
        uint32_t prop : 4;
    };
    std::unique_ptr<Applied[]> applied;  // written whole by every check
    std::vector<uint8_t> warnedMissing;
    std::vector<uint8_t> warnedNotSprite;  // per compiled track
    std::vector<uint32_t> keyOffsets;      // per pattern, for the frame being applied
    // Node::treeGeneration() when the paths were last checked: while it holds, every
    // kept node is where it was and every missing path is still missing.
    uint64_t generation = 0;
    bool checked = false;
};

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

void ActionTimeline::prepare() {
    if (compiled_) return;
    auto c = std::make_shared<Compiled>();
    std::unordered_map<std::string, int> pathIndex;
    pathIndex.reserve(tracks_.size());
    c->tracks.reserve(tracks_.size());
    std::unordered_map<std::string, int32_t> frameIndex;
    std::vector<uint32_t> depths;  // per path
    std::map<std::vector<int>, uint32_t> patternIndex;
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
        for (size_t i = 0; i < segs.size(); ++i) {
            if (i) prefix += '/';
            prefix += segs[i];
            auto [it, added] = pathIndex.try_emplace(prefix, int(c->paths.size()));
            if (added) {
                Compiled::Path path;
                path.parent = parent;
                path.hash = nameHash(segs[i]);
                path.begin = uint32_t(c->names.size());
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
        if (keys.empty()) continue;
        // Of two keys on one frame the later counts, so only it is kept.
        size_t kept = 0;
        for (size_t k = 0; k < keys.size(); ++k) {
            if (kept && keys[kept - 1].first == keys[k].first) --kept;
            keys[kept++] = keys[k];
        }
        keys.resize(kept);
        frameList.clear();
        for (const auto& key : keys) frameList.push_back(key.first);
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
        c->lastKeyFrame = std::max(c->lastKeyFrame, keys.back().first);
        c->tracks.push_back(ct);
    }
    // Lay the values out pattern by pattern, key by key.
    c->values.resize(staged.size());
    uint32_t base = 0;
    for (size_t pi = 0; pi < c->patterns.size(); ++pi) {
        Compiled::Pattern& pat = c->patterns[pi];
        pat.tracks = uint32_t(patternTracks[pi].size());
        for (uint32_t rank = 0; rank < pat.tracks; ++rank) {
            Compiled::CTrack& ct = c->tracks[patternTracks[pi][rank]];
            for (uint32_t k = 0; k < pat.count; ++k)
                c->values[base + k * pat.tracks + rank] = staged[ct.value + k];
            ct.value = base + rank;
        }
        base += pat.tracks * pat.count;
    }
    c->checkOrder.resize(c->paths.size());
    for (size_t i = 0; i < c->paths.size(); ++i) c->checkOrder[i] = uint32_t(i);
    std::stable_sort(c->checkOrder.begin(), c->checkOrder.end(),
                     [&](uint32_t x, uint32_t y) { return depths[x] < depths[y]; });
    compiled_ = std::move(c);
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
    // Let go of the nodes: a stopped timeline must not keep a removed tree alive. Each
    // release writes to its node, so the nodes a few ahead are asked for meanwhile
    // (alive: still held). Moved out first, as a node freed here may reach back in.
    std::shared_ptr<Bindings> old = std::move(bindings_);
    // A switch in progress (a setter stopped us) still holds them: they go when it ends.
    if (!old || old.use_count() > 1) return;
    constexpr size_t kAhead = 16;
    auto& nodes = old->nodes;
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (i + kAhead < nodes.size() && nodes[i + kAhead])
            __builtin_prefetch(nodes[i + kAhead].get(), 1);
        nodes[i].reset();
    }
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
        bindings_->applied.reset(new Bindings::Applied[c.tracks.size()]);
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
            b.applied[ti] = {b.nodes[t.path].get(), t.value, t.pattern & 0x0fffffffu,
                             uint32_t(t.prop)};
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

    // The nodes below are kept alive by `b.nodes` even if a setter removes them. They
    // lie scattered in a large room: ask for the ones a few tracks ahead early.
    constexpr size_t kAhead = 24;
    const size_t count = c.tracks.size();
    for (size_t ti = 0; ti < count; ++ti) {
        if (ti + kAhead < count) {
            const auto& ahead = b.applied[ti + kAhead];
            prefetchFor(ahead.node, Prop(ahead.prop));
        }
        const auto& a = b.applied[ti];
        Node* n = a.node;
        if (!n) continue;
        uint32_t offset = b.keyOffsets[a.pattern];
        if (offset == kNoKey) continue;
        const Value& v = c.values[a.value + offset];
        switch (Prop(a.prop)) {
            case Prop::Position:
                n->setPosition(v.xy[0], v.xy[1]);
                break;
            case Prop::X:
                n->setPositionX(v.xy[0]);
                break;
            case Prop::Y:
                n->setPositionY(v.xy[0]);
                break;
            case Prop::Scale:
                n->setScale(v.xy[0], v.xy[1]);
                break;
            case Prop::Rotation:
                n->setRotation(v.xy[0]);
                break;
            case Prop::Visible:
                n->setVisible(v.whole != 0);
                break;
            case Prop::Opacity:
                n->setOpacity(uint8_t(v.whole));
                break;
            case Prop::Z:
                n->setLocalZOrder(v.whole);
                break;
            case Prop::Color:
                n->setColor(Color3B{v.rgb[0], v.rgb[1], v.rgb[2]});
                break;
            case Prop::Frame:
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

void ActionTimeline::checkPaths(Bindings& b) {
    const Compiled& c = *compiled_;
    // Shallower paths first, so a parent's entry is settled when its children are
    // checked, and a level's parents are all known while it is checked: each is asked for
    // a few paths early (its node, then its children, then the first child), which hides
    // most of the wait for a large room's scattered nodes. A parent of a few children is
    // searched in place; a larger one gets a name table, built once per check. The names
    // are viewed in place: nothing here renames or moves a node.
    constexpr size_t kSearchInPlace = 8;
    // Keyed by parent path, not node: a renamed kept node can be the parent of two paths
    // ("a/c" and "b/c"), and a table serves each name once.
    std::unordered_map<int32_t, ChildNames> byName;
    int32_t lastTabled = INT32_MIN;  // tracks under one parent tend to come together
    ChildNames* lastTable = nullptr;
    std::vector<uint32_t> missing;
    auto parentOf = [&](const Compiled::Path& p) {
        return p.parent < 0 ? target_ : b.nodes[size_t(p.parent)].get();
    };
    const size_t count = c.checkOrder.size();
    constexpr size_t kParentAhead = 24, kChildrenAhead = 12, kChildAhead = 6;
    for (size_t k = 0; k < count; ++k) {
        // Paths ahead. A kept node is most likely still in place: it is asked for, to
        // check its parent. An empty slot is a look-up to come: its parent (not yet
        // settled is null or a kept node, alive) is asked for, then the parent's
        // children, then the first of them or the table slot.
        if (k + kParentAhead < count) {
            const uint32_t qi = c.checkOrder[k + kParentAhead];
            const Node* ahead = b.nodes[qi].get();
            if (!ahead) ahead = parentOf(c.paths[qi]);
            if (ahead) prefetchTree(ahead);
        }
        // A look-up `ahead` paths on: in the current name table, or among a few children.
        auto lookupAhead = [&](size_t ahead, auto inTable, auto inPlace) {
            if (k + ahead >= count || b.nodes[c.checkOrder[k + ahead]]) return;
            const auto& q = c.paths[c.checkOrder[k + ahead]];
            const Node* qp = parentOf(q);
            if (!qp) return;
            if (q.parent == lastTabled) {
                inTable(q.hash);
                return;
            }
            const auto& ch = qp->getChildren();
            if (!ch.empty() && ch.size() <= kSearchInPlace) inPlace(ch);
        };
        lookupAhead(
            kChildrenAhead, [&](uint32_t hash) { lastTable->prefetch(hash); },
            [](const std::vector<Ref<Node>>& ch) { __builtin_prefetch(ch.data()); });
        lookupAhead(
            kChildAhead, [&](uint32_t hash) { lastTable->prefetchName(hash); },
            [](const std::vector<Ref<Node>>& ch) { ChildNames::prefetchHit(ch[0].get()); });

        const uint32_t i = c.checkOrder[k];
        const auto& p = c.paths[i];
        Node* parent = parentOf(p);
        Ref<Node>& slot = b.nodes[i];
        if (slot && parent && slot->getParent() == parent) continue;
        slot.reset();
        if (!parent) continue;  // the parent path is missing; it was reported
        // First of equal names in draw order, as the author sees them.
        std::string_view name = c.segmentName(p);
        const auto& children = parent->getChildren();
        Node* hit = nullptr;
        if (children.size() <= kSearchInPlace) {
            for (const Ref<Node>& child : children)
                if (sameName(child->getName(), name)) {
                    hit = child.get();
                    break;
                }
        } else {
            if (p.parent != lastTabled) {
                auto it = byName.find(p.parent);
                if (it == byName.end()) it = byName.emplace(p.parent, ChildNames(children)).first;
                lastTabled = p.parent;
                lastTable = &it->second;
            }
            hit = lastTable->find(name, p.hash);
        }
        if (hit) {
            slot = hit;
            b.warnedMissing[i] = 0;
        } else if (!b.warnedMissing[i]) {
            b.warnedMissing[i] = 1;
            missing.push_back(i);
        }
    }
    // In file order, as the tracks name them.
    std::sort(missing.begin(), missing.end());
    for (uint32_t i : missing)
        logLine(LogLevel::Warn, "tenrooms",
                "timeline '%s': no node '%s' below the root; its tracks are skipped",
                printable(source_).c_str(), printable(c.fullName(c.paths[i])).c_str());
}

}  // namespace engine
