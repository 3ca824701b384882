#include "PlayScript.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>

#include "engine/input/Touch.h"
#include "engine/stage/Director.h"
#include "engine/stage/Scene.h"

using namespace engine;

namespace play {

namespace {

constexpr float kFrame = 1.0f / 60;

std::vector<std::string> split(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> out;
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

bool toFloat(const std::string& s, float* out) {
    char* end = nullptr;
    float v = std::strtof(s.c_str(), &end);
    if (end == s.c_str() || *end != '\0' || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// A finger of "touch": a whole number from 1 (0 is the finger of tap, drag and hold).
bool toFinger(const std::string& s, int* out) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s.c_str(), &end, 10);
    if (end == s.c_str() || *end != '\0' || errno || v < 1 || v > INT_MAX) return false;
    *out = int(v);
    return true;
}

int framesFor(float seconds) { return std::max(0, int(std::lround(seconds / kFrame))); }

// Checks argument shapes so a typo fails at parse time, not halfway through a run.
std::string checkCommand(const Command& c) {
    const auto& a = c.args;
    float f;
    auto allNumbers = [&](size_t from, size_t n) {
        for (size_t i = from; i < from + n; ++i)
            if (i >= a.size() || !toFloat(a[i], &f)) return false;
        return true;
    };
    if (c.verb == "tap") {
        // A lone number is a coordinate missing its partner, not a node name.
        if (a.size() == 1 && !allNumbers(0, 1)) return "";
        if (a.size() == 2 && allNumbers(0, 2)) return "";
        return "tap needs NAME or X Y";
    }
    if (c.verb == "drag")
        return a.size() == 5 && allNumbers(0, 5) ? "" : "drag needs X1 Y1 X2 Y2 SECONDS";
    if (c.verb == "hold") return a.size() == 2 && allNumbers(1, 1) ? "" : "hold needs NAME SECONDS";
    if (c.verb == "touch") {
        int id;
        const bool phase = a.size() > 1 && (a[1] == "down" || a[1] == "move" || a[1] == "up");
        return a.size() == 4 && toFinger(a[0], &id) && phase && allNumbers(2, 2)
                   ? ""
                   : "touch needs ID down|move|up X Y (ID a whole number from 1)";
    }
    if (c.verb == "wait") return a.size() == 1 && allNumbers(0, 1) ? "" : "wait needs SECONDS";
    if (c.verb == "shot") return a.size() == 1 ? "" : "shot needs FILE";
    if (c.verb == "expect") {
        if (a.size() == 2 && (a[0] == "visible" || a[0] == "hidden" || a[0] == "absent")) return "";
        if (a.size() == 3 && a[0] == "key") return "";
        return "expect needs visible|hidden|absent NAME or key KEY VALUE";
    }
    return "unknown command '" + c.verb + "'";
}

// A finger goes down once, then moves and lifts; the same holds again after it lifts.
std::string checkFinger(const Command& c, std::set<int>* down) {
    int id = 0;
    toFinger(c.args[0], &id);
    const bool isDown = down->count(id) != 0;
    if (c.args[1] == "down") {
        if (isDown) return "finger " + std::to_string(id) + " is already down";
        down->insert(id);
    } else {
        if (!isDown) return "finger " + std::to_string(id) + " is not down";
        if (c.args[1] == "up") down->erase(id);
    }
    return "";
}

void findIn(Node* n, const std::string& name, Node** best) {
    // Draw order: children below zero, the node, then the rest; the last match wins.
    const auto& kids = n->getChildren();
    size_t i = 0;
    for (; i < kids.size() && kids[i]->getLocalZOrder() < 0; ++i) findIn(kids[i].get(), name, best);
    if (n->getName() == name) *best = n;
    for (; i < kids.size(); ++i) findIn(kids[i].get(), name, best);
}

Vec2 centreOf(Node* n) {
    Size s = n->getContentSize();
    return n->convertToWorldSpace(Vec2(s.width / 2, s.height / 2));
}

}  // namespace

ParseResult parse(const std::string& script) {
    ParseResult r;
    std::istringstream in(script);
    std::string line;
    int no = 0;
    std::set<int> fingersDown;  // "touch" fingers pressed and not yet lifted
    while (std::getline(in, line)) {
        ++no;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto hash = line.find('#');
        std::string body = hash == std::string::npos ? line : line.substr(0, hash);
        auto words = split(body);
        if (words.empty()) continue;
        Command c;
        c.line = no;
        c.verb = words[0];
        c.args.assign(words.begin() + 1, words.end());
        c.text = body.substr(body.find_first_not_of(" \t"));
        while (!c.text.empty() && (c.text.back() == ' ' || c.text.back() == '\t'))
            c.text.pop_back();
        std::string err = checkCommand(c);
        if (err.empty() && c.verb == "touch") err = checkFinger(c, &fingersDown);
        if (!err.empty()) {
            r.error = "line " + std::to_string(no) + ": " + err;
            r.commands.clear();
            return r;
        }
        r.commands.push_back(std::move(c));
    }
    return r;
}

Node* findFrontMost(const std::string& name) {
    Scene* s = Director::getInstance()->getRunningScene();
    if (!s) return nullptr;
    Node* best = nullptr;
    findIn(s, name, &best);
    return best;
}

Outcome run(const std::vector<Command>& commands, const Host& host) {
    EventDispatcher* d = Director::getInstance()->getEventDispatcher();
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) host.stepFrame();
    };
    for (const Command& c : commands) {
        auto fail = [&](const std::string& why) {
            Outcome o;
            o.ok = false;
            o.failedLine = c.line;
            o.message = "line " + std::to_string(c.line) + ": " + c.text + ": " + why;
            return o;
        };
        const auto& a = c.args;
        float f[5] = {0, 0, 0, 0, 0};
        if (c.verb == "tap" || c.verb == "hold") {
            Vec2 p;
            float seconds = kFrame;
            if (c.verb == "tap" && a.size() == 2) {
                toFloat(a[0], &f[0]);
                toFloat(a[1], &f[1]);
                p = Vec2(f[0], f[1]);
            } else {
                Node* n = findFrontMost(a[0]);
                if (!n) return fail("no node named '" + a[0] + "' on stage");
                p = centreOf(n);
                if (c.verb == "hold") toFloat(a[1], &seconds);
            }
            d->touchBegan(0, p);
            frames(std::max(1, framesFor(seconds)));
            d->touchEnded(0, p);
            frames(1);
        } else if (c.verb == "drag") {
            for (int i = 0; i < 5; ++i) toFloat(a[i], &f[i]);
            Vec2 from(f[0], f[1]), to(f[2], f[3]);
            int n = std::max(1, framesFor(f[4]));
            d->touchBegan(0, from);
            for (int i = 1; i <= n; ++i) {
                frames(1);
                d->touchMoved(0, from + (to - from) * (float(i) / n));
            }
            d->touchEnded(0, to);
            frames(1);
        } else if (c.verb == "touch") {
            int id = 0;
            toFinger(a[0], &id);
            toFloat(a[2], &f[0]);
            toFloat(a[3], &f[1]);
            const Vec2 p(f[0], f[1]);
            if (a[1] == "down")
                d->touchBegan(id, p);
            else if (a[1] == "move")
                d->touchMoved(id, p);
            else
                d->touchEnded(id, p);
            frames(1);
        } else if (c.verb == "wait") {
            toFloat(a[0], &f[0]);
            frames(framesFor(f[0]));
        } else if (c.verb == "shot") {
            if (!host.screenshot || !host.screenshot(a[0]))
                return fail("could not write the screenshot");
        } else if (c.verb == "expect") {
            if (a[0] == "key") {
                std::string actual;
                if (!storeValueMatches(a[1], a[2], &actual))
                    return fail(actual.empty() ? "key is absent" : "store holds '" + actual + "'");
                continue;
            }
            Node* n = findFrontMost(a[1]);
            if (a[0] == "absent") {
                if (n) return fail("a node named '" + a[1] + "' is on stage");
                continue;
            }
            if (!n) return fail("no node named '" + a[1] + "' on stage");
            const Node* hiddenBy = nullptr;
            for (const Node* p = n; p; p = p->getParent())
                if (!p->isVisible()) {
                    hiddenBy = p;
                    break;
                }
            if (a[0] == "visible" && hiddenBy)
                return fail(hiddenBy == n ? "node is hidden"
                                          : "ancestor '" + hiddenBy->getName() + "' is hidden");
            if (a[0] == "hidden" && !hiddenBy) return fail("node is visible");
        }
    }
    return Outcome{};
}

}  // namespace play

#include "engine/storage/UserDefault.h"

namespace play {

bool storeValueMatches(const std::string& key, const std::string& expected, std::string* actual) {
    auto* u = UserDefault::getInstance();
    auto type = u->typeOf(key.c_str());
    auto text = u->textOf(key.c_str());
    if (actual) actual->clear();
    if (!type || !text) return false;
    if (actual) *actual = *text;
    switch (*type) {
        case UserDefault::Type::Bool: {
            bool v = *text == "true";
            if (expected == "true" || expected == "1") return v;
            if (expected == "false" || expected == "0") return !v;
            return false;
        }
        case UserDefault::Type::Int:
        case UserDefault::Type::Float: {
            float want;
            if (!toFloat(expected, &want)) return false;
            // Compared in single precision: 0.000001 and 1e-06 are the same stored value.
            return std::strtof(text->c_str(), nullptr) == want;
        }
        case UserDefault::Type::String:
            return *text == expected;
    }
    return false;
}

}  // namespace play
