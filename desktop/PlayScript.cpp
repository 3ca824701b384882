/*
 * Turns a text script into commands and plays them against the running scene as touches, so a game
 * can be driven and checked without a player. The parser accepts or rejects the whole script
 * before anything is played, and the runner then reads the arguments without testing them again,
 * so it must be given parsed commands. Taps on a named node find it on stage, press its centre
 * while recording which nodes claimed the press, and explain a miss from that record. Time moves
 * only through the host's frame callback, between and after touches. The first command that fails
 * ends the run with its line number, text and reason.
 */
#include "PlayScript.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

#include "engine/input/Touch.h"
#include "engine/stage/Director.h"
#include "engine/stage/Scene.h"
#include "engine/ui/ImageView.h"

using namespace engine;

namespace play {

namespace {

// Length of one stepped frame in seconds. Script times are divided by it, so the host must step
// frames of the same length for those times to hold.
constexpr float kFrame = 1.0f / 60;

// Splits on runs of white space and has no quoting, so a name or value containing a blank cannot
// be written as one argument. An empty or blank string gives an empty list.
std::vector<std::string> split(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> out;
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// Accepts only a word that is a number to its last character: "12x" stops at the x and fails.
// strtof also reads "inf" and "nan" and overflows to infinity, which the finite test turns away.
// On failure *out keeps its old value.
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
    // strtol reports overflow through errno and leaves it alone on success, so a value left by an
    // earlier call has to be cleared first.
    errno = 0;
    long v = std::strtol(s.c_str(), &end, 10);
    if (end == s.c_str() || *end != '\0' || errno || v < 1 || v > INT_MAX) return false;
    *out = int(v);
    return true;
}

// Rounds to the nearest frame: 0.6 s gives 36, and 0.005 s is 0.3 of a frame and gives 0. Callers
// that need a frame between press and release raise the result to 1 themselves.
int framesFor(float seconds) { return std::max(0, int(std::lround(seconds / kFrame))); }

// A time the driver waits: bounded here, so a frame count can never wrap.
bool seconds(const std::string& s) {
    float v = 0;
    return toFloat(s, &v) && v >= 0 && v <= kMaxSeconds;
}

bool toView(const std::string& s, int* out) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s.c_str(), &end, 10);
    if (end == s.c_str() || *end != '\0' || errno || v < 0 || v > 99) return false;
    *out = int(v);
    return true;
}

// Checks argument shapes so a typo fails at parse time, not halfway through a run.
std::string checkCommand(const Command& c) {
    const auto& a = c.args;
    float f;
    // Tests n arguments starting at index from. A missing argument counts as a failure, so this
    // never reads past the end of the list.
    auto allNumbers = [&](size_t from, size_t n) {
        for (size_t i = from; i < from + n; ++i)
            if (i >= a.size() || !toFloat(a[i], &f)) return false;
        return true;
    };
    // One word is a node name and two numbers are a point. "tap 400" is refused by the rule below,
    // which also means that a node whose name reads as a number cannot be tapped by name.
    if (c.verb == "tap") {
        // A lone number is a coordinate missing its partner, not a node name.
        if (a.size() == 1 && !allNumbers(0, 1)) return "";
        if (a.size() == 2 && allNumbers(0, 2)) return "";
        return "tap needs NAME or X Y";
    }
    // The size test stands first in the chain, so a[4] is read only when it exists. The hold, wait
    // and touch checks rely on the same order.
    if (c.verb == "drag")
        return a.size() == 5 && allNumbers(0, 5) && seconds(a[4])
                   ? ""
                   : "drag needs X1 Y1 X2 Y2 SECONDS (0 to 3600)";
    if (c.verb == "hold")
        return a.size() == 2 && allNumbers(1, 1) && seconds(a[1])
                   ? ""
                   : "hold needs NAME SECONDS (0 to 3600)";
    if (c.verb == "touch") {
        int id;
        // Worked out before the count of arguments is tested, hence its own guard on the size.
        const bool phase = a.size() > 1 && (a[1] == "down" || a[1] == "move" || a[1] == "up");
        return a.size() == 4 && toFinger(a[0], &id) && phase && allNumbers(2, 2)
                   ? ""
                   : "touch needs ID down|move|up X Y (ID a whole number from 1)";
    }
    if (c.verb == "wait")
        return a.size() == 1 && allNumbers(0, 1) && seconds(a[0])
                   ? ""
                   : "wait needs SECONDS from 0 to " + std::to_string(int(kMaxSeconds));
    if (c.verb == "item") return a.size() == 1 ? "" : "item needs NAME";
    if (c.verb == "code") {
        // Words from split are never empty, so one argument made of digits has at least one of
        // them and only the upper limit needs a test.
        bool digits = a.size() == 1 && a[0].size() <= 8 &&
                      a[0].find_first_not_of("0123456789") == std::string::npos;
        return digits ? "" : "code needs DIGITS (1 to 8 of 0-9)";
    }
    if (c.verb == "next") return a.empty() ? "" : "next takes nothing after it";
    if (c.verb == "view") {
        int view = 0;
        return a.size() == 1 && toView(a[0], &view) ? "" : "view needs N (0 to 99)";
    }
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
    // checkCommand has already accepted the finger number, so the result of toFinger needs no look
    // here. The set carries over from line to line: "touch 1 down" twice in a row is an error,
    // while down, up, down is accepted.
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

// Each match overwrites *best and the walk goes on, so the node drawn last remains. The first loop
// stops at the first child whose order is not negative, which relies on the children being sorted
// by local z order: with orders -1, 0 and 2 the visit goes -1, the node itself, 0, 2. Hidden nodes
// match too.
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

// A node counts as shown only when it and all its ancestors are visible, since a hidden parent
// hides what is below it.
bool shown(const Node* n) {
    for (; n; n = n->getParent())
        if (!n->isVisible()) return false;
    return true;
}

// The first node of that name under `root` (depth first), or null.
Node* findUnder(Node* root, const std::string& name) {
    // A null root is allowed and finds nothing. Unlike findIn, this stops at the first match from
    // the top, so of two nested nodes with one name it returns the outer one.
    if (!root) return nullptr;
    if (root->getName() == name) return root;
    for (const auto& c : root->getChildren())
        if (Node* n = findUnder(c.get(), name)) return n;
    return nullptr;
}

// The dialogue box, the keypad and the inventory, as the HUD and its layers name them.
constexpr const char* kDialogueBox = "duihuank_3";
constexpr const char* kInventoryList = "wuplist";
constexpr const char* kDrawerButton = "youtanann1_8";
constexpr const char* kConfirmKey = "zhenque_19";
constexpr const char* kClearKey = "xiaochu";
constexpr const char* kBackArrow = "xiangyou_7";
// A tap that reaches the open dialogue and no room object: the floor's middle.
const Vec2 kDialogueTap(427, 8);
// The drawer and the arrow slide or fade for less than this.
constexpr float kSettleSeconds = 0.6f;

// Appends to *out rather than replacing it. A nameless node is told apart by its parent, as in ''
// (a child of 'menu').
void describe(Node* n, std::string* out) {
    *out += "'" + n->getName() + "'";
    if (Node* p = n->getParent(); p && !p->getName().empty() && n->getName().empty())
        *out += " (a child of '" + p->getName() + "')";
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
        // A '#' starts a comment anywhere in the line, even inside a word, so no argument can
        // contain one.
        auto hash = line.find('#');
        std::string body = hash == std::string::npos ? line : line.substr(0, hash);
        auto words = split(body);
        if (words.empty()) continue;
        Command c;
        c.line = no;
        c.verb = words[0];
        c.args.assign(words.begin() + 1, words.end());
        // The words are not empty here, so the search finds a character and substr gets a valid
        // start. This trimmed text is what a failure message quotes.
        c.text = body.substr(body.find_first_not_of(" \t"));
        while (!c.text.empty() && (c.text.back() == ' ' || c.text.back() == '\t'))
            c.text.pop_back();
        std::string err = checkCommand(c);
        // The finger check reads c.args unguarded, so it runs only after the shape check has
        // passed.
        if (err.empty() && c.verb == "touch") err = checkFinger(c, &fingersDown);
        if (!err.empty()) {
            r.error = "line " + std::to_string(no) + ": " + err;
            // The commands already read are dropped, so a script with a bad line yields nothing to
            // run.
            r.commands.clear();
            return r;
        }
        r.commands.push_back(std::move(c));
    }
    return r;
}

// Returns null when no scene is running or no node matches. The result may be hidden, so callers
// that need it on screen also ask shown().
Node* findFrontMost(const std::string& name) {
    Scene* s = Director::getInstance()->getRunningScene();
    if (!s) return nullptr;
    Node* best = nullptr;
    findIn(s, name, &best);
    return best;
}

// Sends a touch down and returns the nodes whose listeners claimed it, in the order they did. The
// finger stays down, so the caller has to end the touch with the same id. The pointers do not own
// the nodes and are meant to be read before another frame is stepped.
std::vector<Node*> pressRecordingClaims(int id, Vec2 at) {
    EventDispatcher* d = Director::getInstance()->getEventDispatcher();
    std::vector<Node*> claims;
    // Every listener on stage is wrapped for the one press, then given back its call-back.
    struct Wrapped {
        // The reference keeps the listener alive if the press itself removes it, so giving back
        // the call-back still has an object to write to.
        Ref<EventListenerTouchOneByOne> listener;
        std::function<bool(Touch*, Event*)> began;
    };
    std::vector<Wrapped> wrapped;
    std::vector<Node*> stack;
    if (Scene* s = Director::getInstance()->getRunningScene()) stack.push_back(s);
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        for (EventListenerTouchOneByOne* l : d->getListenersForTarget(n)) {
            if (!l->onTouchBegan) continue;
            wrapped.push_back({Ref<EventListenerTouchOneByOne>(l), l->onTouchBegan});
            // Two copies of the call-back are needed: the one in wrapped is put back afterwards,
            // and this one is what the wrapper calls. The wrapper returns the same answer, so the
            // dispatcher handles the press as it would without it.
            auto began = l->onTouchBegan;
            l->onTouchBegan = [began, n, &claims](Touch* t, Event* e) {
                bool claimed = began(t, e);
                if (claimed) claims.push_back(n);
                return claimed;
            };
        }
        for (const auto& c : n->getChildren()) stack.push_back(c.get());
    }
    d->touchBegan(id, at);
    // The wrappers hold a reference to the local claims, so they must be gone before this function
    // returns.
    for (Wrapped& w : wrapped) w.listener->onTouchBegan = std::move(w.began);
    return claims;
}

// Returns an empty string for a hit. A claim by the target or one of its ancestors counts, so
// pressing a label inside a button is a hit on the label; a claim by a child of the target does
// not count.
std::string whyMissed(Node* target, const std::vector<Node*>& claims) {
    for (Node* c : claims)
        for (const Node* p = target; p; p = p->getParent())
            if (p == c) return "";
    std::string why;
    // A look-only claim (the HUD's tap catcher) passes the tap on: the one that kept it counts.
    Node* taker = nullptr;
    EventDispatcher* d = Director::getInstance()->getEventDispatcher();
    // The first swallowing claimer in the list is blamed; if none swallows, the first claimer is.
    // With claims from a look-only catcher and then a door that swallows, the catcher is chosen
    // first, then replaced by the door.
    for (Node* c : claims) {
        bool swallows = false;
        for (EventListenerTouchOneByOne* l : d->getListenersForTarget(c))
            swallows = swallows || l->isSwallowTouches();
        if (swallows || !taker) taker = c;
        if (swallows) break;
    }
    if (taker) {
        why = "the tap was taken by ";
        describe(taker, &why);
        return why + " in front of it";
    }
    why = "nothing takes a tap on it";
    if (!shown(target)) why += " (it is hidden)";
    return why;
}

Outcome run(const std::vector<Command>& commands, const Host& host) {
    EventDispatcher* d = Director::getInstance()->getEventDispatcher();
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) host.stepFrame();
    };
    // Presses `n` at its centre for `seconds` and releases; why the press missed it, if it did.
    auto tapNode = [&](Node* n, float seconds) {
        // The press can take the node off the stage, and whyMissed still reads it afterwards, so
        // it is held until the tap is over.
        Ref<Node> keep(n);
        // Taken once, before the press, so the release lands on the same point even if the node
        // moves while held.
        const Vec2 p = centreOf(n);
        std::vector<Node*> claims = pressRecordingClaims(0, p);
        std::string missed = whyMissed(n, claims);
        if (!missed.empty()) {
            char at[64];
            const Size screen = Director::getInstance()->getVisibleSize();
            const bool off = p.x < 0 || p.y < 0 || p.x > screen.width || p.y > screen.height;
            std::snprintf(at, sizeof at, " (at %.1f %.1f%s)", p.x, p.y, off ? ", off screen" : "");
            missed += at;
        }
        // A missed press is still held and released like a good one, so finger 0 is not left down.
        // At least one frame passes before the release, and one more lets the game react to it.
        frames(std::max(1, framesFor(seconds)));
        d->touchEnded(0, p);
        frames(1);
        return missed;
    };
    auto settle = [&] { frames(framesFor(kSettleSeconds)); };
    auto takeItem = [&](const std::string& name) -> std::string {
        Node* list = findFrontMost(kInventoryList);
        if (!list) return "there is no inventory on stage";
        // The cell and its button share the item's name. findUnder returns the outer of the two,
        // which is the cell, and the button is then looked up among its children. This comes
        // before the drawer is opened, so a wrong name fails without a tap.
        Node* cell = nullptr;
        for (const auto& c : list->getChildren())
            if ((cell = findUnder(c.get(), name))) break;
        if (!cell) return "there is no item '" + name + "' in the inventory";
        if (!shown(list)) {
            Node* drawer = findFrontMost(kDrawerButton);
            if (!drawer)
                return "the inventory drawer '" + std::string(kDrawerButton) + "' is missing";
            std::string missed = tapNode(drawer, kFrame);
            if (!missed.empty()) return "opening the drawer: " + missed;
            settle();
            if (!shown(list)) return "the inventory drawer did not open";
        }
        // The item's cell holds its picture and, last, its button of the same name; the
        // selection frame (an image) sits on the button of the item in hand.
        Node* button = nullptr;
        // Runs on past a match on purpose: the button comes after the picture, so the last child
        // of that name is wanted.
        for (const auto& c : cell->getChildren())
            if (c->getName() == name) button = c.get();
        if (!button) return "the inventory cell of '" + name + "' has no button";
        for (const auto& c : button->getChildren())
            if (dynamic_cast<ui::ImageView*>(c.get())) return "";  // in hand already
        return tapNode(button, kFrame);
    };
    auto typeCode = [&](const std::string& digits) -> std::string {
        Node* confirm = findFrontMost(kConfirmKey);
        if (!confirm || !shown(confirm)) return "no keypad is open";
        // What an earlier code left on the display goes first: a full display takes no digit.
        if (Node* clear = findUnder(confirm->getParent(), kClearKey); clear && shown(clear)) {
            std::string missed = tapNode(clear, kFrame);
            if (!missed.empty()) return "the clear key: " + missed;
        }
        // Keys are searched only under the parent of the confirm key, so a node of the same name
        // elsewhere on stage is not pressed. The code "42" presses Sprite_4, then Sprite_2, then
        // confirm.
        for (char digit : digits) {
            std::string key = std::string("Sprite_") + digit;
            Node* n = findUnder(confirm->getParent(), key);
            if (!n) return "the keypad has no key '" + key + "'";
            std::string missed = tapNode(n, kFrame);
            if (!missed.empty()) return "key " + std::string(1, digit) + ": " + missed;
        }
        return tapNode(confirm, kFrame);
    };
    auto goToView = [&](int view) -> std::string {
        // Without a currentView call-back this gives -1, which equals no view a script can name,
        // so the code below falls back on whether the arrow is shown.
        auto current = [&] { return host.currentView ? host.currentView() : -1; };
        if (current() == view) return "";
        // The arrow closes a window first, then goes back to view 0.
        for (int i = 0; i < 3 && current() != 0; ++i) {
            // The loop allows three taps at most, so an arrow that stays on screen cannot keep the
            // script here for ever.
            Node* arrow = findFrontMost(kBackArrow);
            if (!arrow || !shown(arrow)) break;
            std::string missed = tapNode(arrow, kFrame);
            if (!missed.empty()) return "the back arrow: " + missed;
            settle();
            // With no view number to ask for, the arrow going away is the sign that view 0 has
            // been reached.
            if (!host.currentView && !shown(arrow)) break;
        }
        if (view == 0) {
            Node* arrow = findFrontMost(kBackArrow);
            // A host that reports views is believed outright; otherwise a missing or hidden arrow
            // is taken as view 0.
            if (host.currentView ? current() != 0 : arrow && shown(arrow))
                return "the back arrow did not lead back to view 0";
            return "";
        }
        if (!host.waysToView)
            return "this driver knows no room rules to find view " + std::to_string(view);
        // The objects that lead to other views are tapped from view 0 only. A host without
        // currentView ends here as well, since its view reads -1.
        if (current() != 0) return "cannot get back to view 0 first";
        std::string tried;
        for (const std::string& name : host.waysToView(view)) {
            Node* n = findFrontMost(name);
            if (!n || !shown(n)) continue;
            std::string missed = tapNode(n, kFrame);
            // The wait comes before the view is read, so a change that takes some frames has time
            // to finish. A candidate counts only if its tap landed and the wanted view is now
            // current.
            settle();
            if (missed.empty() && current() == view) return "";
            tried +=
                (tried.empty() ? "" : ", ") + name + (missed.empty() ? "" : " (" + missed + ")");
        }
        return "no object on screen leads to view " + std::to_string(view) +
               (tried.empty() ? "" : "; tried " + tried);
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
            // A tap on a point aims at no node, so there is nothing to miss and it does not fail.
            // A tap or hold on a name goes through tapNode and fails when something else takes the
            // press.
            if (c.verb == "tap" && a.size() == 2) {
                toFloat(a[0], &f[0]);
                toFloat(a[1], &f[1]);
                p = Vec2(f[0], f[1]);
                d->touchBegan(0, p);
                frames(std::max(1, framesFor(seconds)));
                d->touchEnded(0, p);
                frames(1);
            } else {
                Node* n = findFrontMost(a[0]);
                if (!n) return fail("no node named '" + a[0] + "' on stage");
                if (c.verb == "hold") toFloat(a[1], &seconds);
                std::string missed = tapNode(n, seconds);
                if (!missed.empty()) return fail(missed);
            }
        } else if (c.verb == "drag") {
            for (int i = 0; i < 5; ++i) toFloat(a[i], &f[i]);
            Vec2 from(f[0], f[1]), to(f[2], f[3]);
            // A drag of 2 s makes 120 moves, one after each frame. At i == n the factor is exactly
            // 1, so the last move is on the end point before the release there; a drag of 0 s
            // still makes one move.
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
            // Each touch command takes one frame and leaves other fingers as they are, so gestures
            // with several fingers are written as interleaved lines.
            if (a[1] == "down")
                d->touchBegan(id, p);
            else if (a[1] == "move")
                d->touchMoved(id, p);
            else
                d->touchEnded(id, p);
            frames(1);
        } else if (c.verb == "wait") {
            toFloat(a[0], &f[0]);
            // No minimum is applied here, so a wait shorter than half a frame steps no frame at
            // all.
            frames(framesFor(f[0]));
        } else if (c.verb == "item") {
            std::string why = takeItem(a[0]);
            if (!why.empty()) return fail(why);
        } else if (c.verb == "code") {
            std::string why = typeCode(a[0]);
            if (!why.empty()) return fail(why);
        } else if (c.verb == "next") {
            if (!findFrontMost(kDialogueBox)) return fail("no dialogue is open");
            d->touchBegan(0, kDialogueTap);
            frames(1);
            d->touchEnded(0, kDialogueTap);
            frames(1);
        } else if (c.verb == "view") {
            int view = 0;
            toView(a[0], &view);
            std::string why = goToView(view);
            if (!why.empty()) return fail(why);
        } else if (c.verb == "shot") {
            // A host that offers no screenshot call-back fails the command instead of skipping it.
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
            // "absent" wants no node of that name at all, while "hidden" wants one that exists but
            // is not shown. A missing node therefore fails "hidden".
            if (a[0] == "absent") {
                if (n) return fail("a node named '" + a[1] + "' is on stage");
                continue;
            }
            if (!n) return fail("no node named '" + a[1] + "' on stage");
            const Node* hiddenBy = nullptr;
            // Climbs from the node upwards, so the nearest hidden one is reported. A visible node
            // inside a hidden 'menu' passes "hidden" and fails "visible" with the ancestor's name.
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

// Compares by the type the store holds, not by how the expected text looks. *actual is emptied
// first and filled only when the key exists, which lets run word its failure; a null actual is
// allowed.
bool storeValueMatches(const std::string& key, const std::string& expected, std::string* actual) {
    auto* u = UserDefault::getInstance();
    auto type = u->typeOf(key.c_str());
    auto text = u->textOf(key.c_str());
    if (actual) actual->clear();
    if (!type || !text) return false;
    if (actual) *actual = *text;
    switch (*type) {
        case UserDefault::Type::Bool: {
            // "true" and "1" mean the same here, as do "false" and "0". Other words match neither
            // value, so "yes" fails whatever is stored.
            bool v = *text == "true";
            if (expected == "true" || expected == "1") return v;
            if (expected == "false" || expected == "0") return !v;
            return false;
        }
        case UserDefault::Type::Int:
        case UserDefault::Type::Float: {
            float want;
            // Both number types go through this, so a stored integer 5 also matches "5.0".
            // Expected text that is not a number simply does not match.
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
