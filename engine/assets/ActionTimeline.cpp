// ActionTimeline: the frames of a scene file's timeline, run as an action on
// the file's root node.
//
// Tracks are compiled once (values parsed, keys sorted, paths split into a
// prefix tree) and the result is shared by clones. Node look-ups live in a
// per-target index: every apply checks each kept node's parent against the
// kept parent (cheap, linear in the number of paths) and looks a path up again
// only when that check fails, using one name map per parent built on demand.
// Nothing scans the tree per key, so a view switch stays linear in room size.
// Depends on: base (Log), scene (Node, Sprite), assets (SceneLoader parsers).

#include <algorithm>
#include <cmath>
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

// One key's value, already parsed for its property.
struct Value {
    float a = 0, b = 0;  // position, scale, rotation, x, y
    int i = 0;           // visible, opacity, z
    Color3B color;
    std::string text;  // frame name
};

bool parseValue(Prop prop, const std::string& s, Value& v) {
    switch (prop) {
        case Prop::Position: {
            float xy[2];
            if (!parseSceneFloats(s, xy, 2)) return false;
            v.a = xy[0];
            v.b = xy[1];
            return true;
        }
        case Prop::Scale: {
            float xy[2];
            if (parseSceneFloats(s, xy, 2)) {
                v.a = xy[0];
                v.b = xy[1];
                return true;
            }
            if (!parseSceneFloat(s, xy[0])) return false;
            v.a = v.b = xy[0];
            return true;
        }
        case Prop::X:
        case Prop::Y:
        case Prop::Rotation:
            return parseSceneFloat(s, v.a);
        case Prop::Visible: {
            bool b = false;
            if (!parseSceneBool(s, b)) return false;
            v.i = b ? 1 : 0;
            return true;
        }
        case Prop::Opacity: {
            float o = 0;
            if (!parseSceneFloat(s, o) || o < 0 || o > 255) return false;
            v.i = int(std::lround(o));
            return true;
        }
        case Prop::Z:
            return parseSceneInt(s, v.i);
        case Prop::Frame:
            if (s.empty()) return false;
            v.text = s;
            return true;
        case Prop::Color:
            return parseSceneColor(s, v.color);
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

// One parent's children by name, the first of equal names in draw order. A flat table
// (open addressing) of views into the names: one allocation however many children, so
// binding a large room's tracks costs little more than reading their names. Valid while
// no child is renamed, added or removed.
class ChildNames {
public:
    explicit ChildNames(const std::vector<Ref<Node>>& children) {
        size_t size = 16;
        while (size < children.size() * 2) size <<= 1;
        slots_.resize(size);
        mask_ = size - 1;
        for (const Ref<Node>& child : children) {
            std::string_view name = child->getName();
            size_t i = std::hash<std::string_view>{}(name)&mask_;
            while (slots_[i].node && slots_[i].name != name) i = (i + 1) & mask_;
            if (!slots_[i].node) slots_[i] = {name, child.get()};
        }
    }
    Node* find(std::string_view name) const {
        for (size_t i = std::hash<std::string_view>{}(name)&mask_; slots_[i].node;
             i = (i + 1) & mask_)
            if (slots_[i].name == name) return slots_[i].node;
        return nullptr;
    }

private:
    struct Slot {
        std::string_view name;
        Node* node = nullptr;
    };
    std::vector<Slot> slots_;
    size_t mask_ = 0;
};

}  // namespace

struct ActionTimeline::Compiled {
    struct Path {
        std::string segment;
        int parent = -1;  // index of the parent path; -1 means the target itself
        std::string full;
    };
    struct CTrack {
        int path = 0;  // deepest path entry
        Prop prop = Prop::Position;
        std::vector<int> frames;  // ascending; a later key at the same frame wins
        std::vector<Value> values;
        size_t source = 0;  // index into tracks_ (for log lines)
    };
    std::vector<Path> paths;  // a parent always comes before its children
    std::vector<CTrack> tracks;
    int lastKeyFrame = -1;
};

struct ActionTimeline::Bindings {
    Node* target = nullptr;
    std::vector<Ref<Node>> nodes;  // per path; held so a stale one can still be checked
    std::vector<bool> warnedMissing;
    std::vector<bool> warnedNotSprite;  // per compiled track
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
    std::vector<std::string> segs;
    for (size_t ti = 0; ti < tracks_.size(); ++ti) {
        const Track& t = tracks_[ti];
        Compiled::CTrack ct;
        ct.source = ti;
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
            if (added) c->paths.push_back({segs[i], parent, prefix});
            parent = it->second;
        }
        ct.path = parent;

        // Keys in frame order; stable so that of two keys on one frame the later one wins.
        std::vector<std::pair<int, Value>> keys;
        keys.reserve(t.keys.size());
        for (const Key& k : t.keys) {
            Value v;
            if (k.frame < 0) {
                logLine(LogLevel::Warn, "tenrooms",
                        "timeline '%s': track '%s' %s has a key at negative frame %d; skipped",
                        printable(source_).c_str(), printable(t.nodePath).c_str(),
                        printable(t.property).c_str(), k.frame);
                continue;
            }
            if (!parseValue(ct.prop, k.value, v)) {
                logLine(LogLevel::Warn, "tenrooms",
                        "timeline '%s': track '%s' %s, frame %d: bad value '%s'; key skipped",
                        printable(source_).c_str(), printable(t.nodePath).c_str(),
                        printable(t.property).c_str(), k.frame, printable(k.value).c_str());
                continue;
            }
            keys.emplace_back(k.frame, std::move(v));
        }
        auto byFrame = [](const auto& a, const auto& b) { return a.first < b.first; };
        if (!std::is_sorted(keys.begin(), keys.end(), byFrame))  // files list them in order
            std::stable_sort(keys.begin(), keys.end(), byFrame);
        if (keys.empty()) continue;
        ct.frames.reserve(keys.size());
        ct.values.reserve(keys.size());
        for (auto& [f, v] : keys) {
            ct.frames.push_back(f);
            ct.values.push_back(std::move(v));
        }
        c->lastKeyFrame = std::max(c->lastKeyFrame, ct.frames.back());
        c->tracks.push_back(std::move(ct));
    }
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
    // Let go of the nodes: a stopped timeline must not keep a removed tree alive.
    bindings_.reset();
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
    const Compiled& c = *compiled_;
    if (!bindings_) {
        bindings_ = std::make_unique<Bindings>();
        bindings_->target = target_;
        bindings_->nodes.resize(c.paths.size());
        bindings_->warnedMissing.assign(c.paths.size(), false);
        bindings_->warnedNotSprite.assign(c.tracks.size(), false);
    }
    Bindings& b = *bindings_;
    Ref<Node> keepTarget(target_);  // setters are virtual; a widget's may touch the tree

    // Resolve or re-check every path. Parents come first, so a parent's entry is
    // already settled when its children are checked. A parent of a few children is
    // searched in place; a larger one gets a name table, built once per apply. The names
    // are viewed in place: nothing here renames or moves a node.
    constexpr size_t kSearchInPlace = 8;
    std::unordered_map<Node*, ChildNames> byName;
    for (size_t i = 0; i < c.paths.size(); ++i) {
        const auto& p = c.paths[i];
        Node* parent = p.parent < 0 ? target_ : b.nodes[size_t(p.parent)].get();
        Ref<Node>& slot = b.nodes[i];
        if (slot && parent && slot->getParent() == parent) continue;
        slot.reset();
        if (!parent) continue;  // the parent path is missing; it was reported
        // First of equal names in draw order, as the author sees them.
        const auto& children = parent->getChildren();
        Node* hit = nullptr;
        if (children.size() <= kSearchInPlace) {
            for (const Ref<Node>& child : children)
                if (child->getName() == p.segment) {
                    hit = child.get();
                    break;
                }
        } else {
            auto it = byName.find(parent);
            if (it == byName.end()) it = byName.emplace(parent, ChildNames(children)).first;
            hit = it->second.find(p.segment);
        }
        if (hit) {
            slot = hit;
            b.warnedMissing[i] = false;
        } else if (!b.warnedMissing[i]) {
            b.warnedMissing[i] = true;
            logLine(LogLevel::Warn, "tenrooms",
                    "timeline '%s': no node '%s' below the root; its tracks are skipped",
                    printable(source_).c_str(), printable(p.full).c_str());
        }
    }

    for (size_t ti = 0; ti < c.tracks.size(); ++ti) {
        const auto& t = c.tracks[ti];
        Node* n = b.nodes[size_t(t.path)].get();
        if (!n) continue;
        auto it = std::upper_bound(t.frames.begin(), t.frames.end(), frame);
        if (it == t.frames.begin()) continue;  // no key at or before this frame
        const Value& v = t.values[size_t(it - t.frames.begin()) - 1];
        switch (t.prop) {
            case Prop::Position:
                n->setPosition(v.a, v.b);
                break;
            case Prop::X:
                n->setPositionX(v.a);
                break;
            case Prop::Y:
                n->setPositionY(v.a);
                break;
            case Prop::Scale:
                n->setScale(v.a, v.b);
                break;
            case Prop::Rotation:
                n->setRotation(v.a);
                break;
            case Prop::Visible:
                n->setVisible(v.i != 0);
                break;
            case Prop::Opacity:
                n->setOpacity(uint8_t(v.i));
                break;
            case Prop::Z:
                n->setLocalZOrder(v.i);
                break;
            case Prop::Color:
                n->setColor(v.color);
                break;
            case Prop::Frame:
                if (auto* s = dynamic_cast<Sprite*>(n)) {
                    s->setSpriteFrame(v.text);
                } else if (!b.warnedNotSprite[ti]) {
                    b.warnedNotSprite[ti] = true;
                    logLine(LogLevel::Warn, "tenrooms",
                            "timeline '%s': node '%s' is not a sprite; its frame track is skipped",
                            printable(source_).c_str(),
                            printable(c.paths[size_t(t.path)].full).c_str());
                }
                break;
        }
    }
}

}  // namespace engine
