/*
 * Checks the rooms of a tap-adventure game and returns a sorted list of findings, each with a
 * file, a line and a level. A Checker first loads the scripts of all rooms, then takes one room at
 * a time: it reads the scene both as XML, for line numbers, and through the engine, for what the
 * game would really build, and compares rules, nodes, atlas frames, codes and dialogues with each
 * other. Facts noted on the Room while its rules are checked (hint texts used, messages used, the
 * line that opens the code lock) feed the later checks, so the order in run() matters. Hint texts,
 * names shared between rooms and preset copies come last, because they need the finished rooms.
 * The engine has to be set up through setUpEngine before check() is called.
 */
#include "LevelCheck.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>

#include "core/LevelXml.h"
#include "dialogue/MimaTable.h"
#include "engine/assets/SceneLoader.h"
#include "engine/assets/XmlProblem.h"
#include "engine/base/Log.h"
#include "engine/io/AtlasKey.h"
#include "engine/io/FileUtils.h"
#include "engine/io/XmlLimits.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrameCache.h"
#include "engine/stage/Director.h"
#include "engine/ui/Label.h"
#include "engine/ui/TextReaders.h"
#include "engine/ui/UiReaders.h"
#include "level/RoomNames.h"

using namespace engine;
using tinyxml2::XMLAttribute;
using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

namespace levelcheck {

namespace {

// The first of these whose dialogue file parses becomes the reference that checkDialogues compares
// the later ones with, so the order decides which language a mismatch is reported against.
const char* const kLanguages[] = {"CN", "EN", "JP", "TW"};
constexpr int kMaxLevel = 10;
constexpr int kDialogues = 5;  // a room opens 1 at entry and 5 when restored
constexpr float kDesignWidth = 854;
constexpr float kHintFontSize = 26;
constexpr float kCellWidth = 64, kCellHeight = 63;  // an inventory cell
const char* const kFont = "fonts/fanzzyuan.ttf";

// Every attribute the interpreter or the view state reads on a rule element.
const char* const kKnownAttributes[] = {
    "iskezhixing", "setkezhixing", "setbukekvisible", "setvisible",  "djhvisible", "click_eff",
    "daoqianz",    "andzhen",      "setpos",          "x",           "y",          "isguog",
    "saveb",       "indijig",      "clearlist",       "tianjia",     "tishi",      "tanname",
    "isyidong",    "tiaozhen",     "iszhanlia",       "zlweiziname", "cszlweizi",  "isduihua",
    "tancmima",    "yunxing",      "pausethis",       "delistone",   "setname",    "setspfrme",
    "cspfrme",     "addrotation",  "rotation",        "addNum",      "znumm",      "buqcmn",
    "contnum",     "tanc_"};

// Formats into a buffer of 1024 bytes; a longer message is cut off at 1023 characters rather than
// overrunning. The format attribute lets the compiler check the arguments against the pattern,
// which matters because a std::string passed without c_str() would be undefined behaviour.
std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* f, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

// For patterns with exactly one %d, such as "guanka/MainScene%d.csb", which with 3 gives
// "guanka/MainScene3.csb". The pattern arrives as a variable, so the caller has to keep it to that
// form.
std::string numbered(const char* pattern, int n) {
    char buf[128];
    std::snprintf(buf, sizeof buf, pattern, n);
    return buf;
}

// Levenshtein distance (insert, delete or replace one character) kept in a single row instead of a
// full table. For "ab" and "b" the row starts as 0 1, becomes 1 1 after 'a' and 2 1 after 'b', so
// the distance is 1.
int editDistance(const std::string& a, const std::string& b) {
    std::vector<int> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = int(j);
    for (size_t i = 1; i <= a.size(); ++i) {
        int diag = row[0];
        row[0] = int(i);
        for (size_t j = 1; j <= b.size(); ++j) {
            int up = row[j];
            // At this point row[j] still holds the value for the previous character of a, row[j -
            // 1] already the one for the current character, and diag the previous row's value at j
            // - 1. The old row[j] is saved in `up` first, because it is the diagonal of the next
            // step.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] != b[j - 1])});
            diag = up;
        }
    }
    return row[b.size()];
}

// The closest of `names` to `s` when it is close enough to be a misspelling, else "".
template <typename Names>
std::string nearest(const std::string& s, const Names& names) {
    std::string best;
    // Starting at 3 admits distances 1 and 2 only. An equal name (distance 0) is no suggestion,
    // and on a tie the name met first stays, since a later one must be strictly closer.
    int bestD = 3;
    for (const auto& n : names) {
        int d = editDistance(s, n);
        if (d < bestD && d > 0) {
            bestD = d;
            best = n;
        }
    }
    // With a distance of 2 allowed, a word of one or two letters would match nearly any other
    // short name, so such words get no suggestion.
    return s.size() >= 3 ? best : "";
}

// Returns a piece to append to a message, with its leading space, or "" when nothing is close, so
// callers can add it without testing.
std::string didYouMean(const std::string& s, const std::set<std::string>& names) {
    std::string n = nearest(s, names);
    return n.empty() ? "" : " (did you mean \"" + n + "\"?)";
}

// Accepts a null element, so the result of a child lookup can be passed straight in. An element
// without text gives "" as well.
std::string text(const XMLElement* e) {
    const char* t = e ? e->GetText() : nullptr;
    return t ? t : "";
}

bool hasText(const XMLElement* e, const char* name) { return !levelxml::readText(e, name).empty(); }

// While `ok` is false the scene was not built and `nodes` is empty. Checks that would report a
// name as missing from the nodes test `ok` first, otherwise one broken scene file would bring an
// error for each name in the script.
struct Scene {
    bool ok = false;
    std::set<std::string> nodes;  // direct children of the root node
    int views = 0;                // timeline frames
};

// What is known of one room, filled step by step in run(). `objects` and `rules` point into the
// document that `script` owns, so they are valid only as long as it is; loadScript leaves both set
// or both null.
struct Room {
    int level = 0;
    std::string scriptName, sceneName, miniName;
    std::unique_ptr<XMLDocument> script;
    XMLElement* objects = nullptr;
    XMLElement* rules = nullptr;
    Scene scene;
    bool hasMini = false;
    std::set<std::string> miniGames, miniNodes;
    std::set<std::string> ruleNames;
    std::set<std::string> allowed;  // rule names that need no node
    // Object names whose texts the rules show: name -> kind ("gexing"/"sunhuai") -> line.
    std::map<std::string, std::map<std::string, int>> texts;
    std::set<std::string> messages;  // "puton", "tancts" when used
    int maxDialogue = 0, maxDialogueLine = 0;
    // Set by checkAttributes and read by checkCodes; 0 means the rules open no code lock, and then
    // the code table is not looked at for this room.
    int lockLine = 0;  // the first "tancmima"
};

// One run over the assets. Even when a single level is asked for, all rooms are loaded and
// checked, because jumps, items and shared hint names refer from one room to another; the choice
// of level is applied when a finding is added.
class Checker {
public:
    explicit Checker(int only) : only_(only) {}
    std::vector<Finding> run();

private:
    void add(Severity s, const std::string& name, int line, int level, std::string msg) {
        // A finding with level 0 belongs to no single room and passes the filter. With only_ = 3,
        // findings of levels 0 and 3 are kept and one of level 5 is dropped.
        if (only_ && level && level != only_) return;
        findings_.push_back({s, shown(name), line, level, std::move(msg)});
    }
    void error(const std::string& name, int line, int level, std::string msg) {
        add(Severity::Error, name, line, level, std::move(msg));
    }
    void warning(const std::string& name, int line, int level, std::string msg) {
        add(Severity::Warning, name, line, level, std::move(msg));
    }
    // The path a person can open: where the file is, or where it was looked for.
    static std::string shown(const std::string& name) {
        return FileUtils::getInstance()->pathForLog(name);
    }

    std::unique_ptr<XMLDocument> parse(const std::string& name, int level, bool required,
                                       XmlKind kind);
    void loadScene(Room& r);
    void loadMini(Room& r);
    void loadScript(Room& r);
    void collectNames(Room& r);
    void checkNames(Room& r, XMLElement* objects, XMLElement* rules, const std::string& file);
    void checkRules(Room& r);
    void checkAttributes(Room& r, const XMLElement* e, const std::string& owner);
    void checkFrame(Room& r, const std::string& file, int line, const std::string& frame,
                    const char* what);
    void checkChildren(Room& r, const XMLElement* e);
    void checkIcon(Room& r, int line, const std::string& item);
    void checkTakesTapsWhileHidden(Room& r, const XMLElement* e);
    void checkCodes(Room& r);
    void checkCovered(Room& r, Node* root, ActionTimeline* timeline, const XMLElement* rootXml);
    void checkWayOut(Room& r);
    void checkHints(const std::vector<Room*>& rooms);
    void checkDialogues(Room& r);
    void checkPresets();
    void checkSharedNames(const std::vector<Room*>& rooms);
    void measureHintBox();

    int only_;
    std::vector<Finding> findings_;
    // A std::map keeps its elements at fixed addresses, which run() relies on when it collects
    // pointers to the rooms for the later checks.
    std::map<int, Room> rooms_;
    std::set<std::string> items_;  // every item any room gives
    // These are the values used when measureHintBox cannot find the game's HUD nodes or the box
    // picture: nearly the full design width, and a height of 0, which switches the check on the
    // number of lines off.
    float hintWidth_ = kDesignWidth * 0.99f, hintHeight_ = 0;
    std::string hintWhy_;
};

// The name of the first close tag on line `line` of `text` ("" when there is none).
std::string closeTagAt(const std::string& text, int line) {
    // After the loop `at` is the offset of the first character of the wanted line, or npos when
    // the text has fewer lines.
    size_t at = 0;
    for (int l = 1; l < line && at != std::string::npos; ++l) {
        at = text.find('\n', at);
        if (at != std::string::npos) ++at;
    }
    if (at == std::string::npos) return "";
    size_t end = text.find('\n', at);
    size_t tag = text.find("</", at);
    // The search for "</" runs on past the end of the line, so a tag found behind the next line
    // break belongs to a later line and does not count.
    if (tag == std::string::npos || (end != std::string::npos && tag > end)) return "";
    size_t nameEnd = text.find_first_of("> \t\r\n", tag + 2);
    return text.substr(tag + 2,
                       nameEnd == std::string::npos ? std::string::npos : nameEnd - tag - 2);
}

// An optional minus and then digits only: "-12" passes, while "-", "+5", "3.0" and the empty
// string do not.
bool isWhole(const std::string& v) {
    size_t i = v[0] == '-' ? 1 : 0;
    return i < v.size() && v.find_first_not_of("0123456789", i) == std::string::npos;
}

// strtod stops at the first character it cannot use, so the number must both exist and reach the
// end of the string. "1.5" passes, "1.5x" and "" do not.
bool isReal(const std::string& v) {
    char* end = nullptr;
    std::strtod(v.c_str(), &end);
    return end != v.c_str() && *end == '\0';
}

// The attribute value types the interpreter reads (see docs/rooms.md).
const std::set<std::string> kBoolAttributes = {
    "iskezhixing", "setkezhixing", "setbukekvisible", "setvisible", "djhvisible",
    "tianjia",     "isyidong",     "iszhanlia",       "buqcmn",     "isguog",
    "saveb",       "clearlist",    "setpos"};
// Attributes that are in none of these three sets hold names of rules, items, frames and the like;
// checkAttributes looks those up instead of testing their form.
const std::set<std::string> kIntAttributes = {"daoqianz", "andzhen", "tiaozhen", "isduihua",
                                              "addNum",   "znumm",   "contnum",  "indijig"};
const std::set<std::string> kRealAttributes = {"addrotation", "rotation", "x", "y"};

// Captures the engine's warnings while `f` runs and hands back their texts.
template <typename F>
std::vector<std::string> captureWarnings(F f) {
    std::vector<std::string> lines;
    // While this sink is in place the messages go to `lines` alone and not to the previous sink.
    // What is below a warning is dropped.
    LogSink old = setLogSink([&](LogLevel level, const char*, const std::string& m) {
        if (level >= LogLevel::Warn) lines.push_back(m);
    });
    f();
    // The temporary sink refers to the local `lines`, so the old one has to be back before this
    // function returns.
    setLogSink(old);
    return lines;
}

// Returns the parsed document, or null after adding the finding itself, so callers simply stop on
// null and add nothing. The one silent null is a missing file that is not required.
std::unique_ptr<XMLDocument> Checker::parse(const std::string& name, int level, bool required,
                                            XmlKind kind) {
    const char* what = xmlKindName(kind);
    std::optional<std::string> data = FileUtils::getInstance()->getContents(name);
    if (!data) {
        if (required) error(name, 0, level, fmt("the %s is missing; create it", what));
        return nullptr;
    }
    std::string refused;
    // The game's own limits come before the parser, so a file the game would refuse is reported
    // with that reason and not with whatever the parser makes of it.
    if (!withinXmlLimits(*data, kind, &refused)) {
        error(name, 0, level, fmt("the game refuses this %s: %s", what, refused.c_str()));
        return nullptr;
    }
    auto doc = levelxml::newDocument();
    if (doc->Parse(data->data(), data->size()) != tinyxml2::XML_SUCCESS) {
        // The parser names the outer element whose close tag it met; find the open one.
        XmlOpenElement open = findUnclosedElement(*data);
        if (open.line && open.name[0] != '/' &&
            doc->ErrorID() == tinyxml2::XML_ERROR_MISMATCHED_ELEMENT) {
            // The inner fmt results are temporaries whose c_str() pointers are used by the outer
            // call. They live until this whole statement ends; moving one out into a const char*
            // variable would leave it dangling.
            error(
                name, open.line, level,
                fmt("the %s is not well-formed XML: <%s> here is never closed%s; close it "
                    "(<%s .../> or </%s>)",
                    what, open.name.c_str(),
                    open.closeLine ? fmt(" (the parser took </%s> at line %d for its end)",
                                         closeTagAt(*data, open.closeLine).c_str(), open.closeLine)
                                         .c_str()
                                   : "",
                    open.name.c_str(), open.name.c_str()));
        } else {
            error(name, doc->ErrorLineNum(), level,
                  fmt("the %s is not well-formed XML (%s); fix the markup at this line", what,
                      XMLDocument::ErrorIDToName(doc->ErrorID())));
        }
        return nullptr;
    }
    // Text with nothing but a comment or declaration parses without an error and still has no
    // root. Rejecting it here lets the callers use RootElement() without a test.
    if (!doc->RootElement()) {
        error(name, 1, level, fmt("the %s has no root element", what));
        return nullptr;
    }
    return doc;
}

// Loading the scene through the engine also registers its atlases in the shared frame cache. The
// frame checks further down, and those of the rules later on, ask that cache, so they depend on
// this having run for the same room.
void Checker::loadScene(Room& r) {
    auto doc = parse(r.sceneName, r.level, true, XmlKind::SceneFile);
    if (!doc) return;
    const XMLElement* scene = doc->RootElement();
    const XMLElement* root = scene->FirstChildElement("node");
    // The engine is asked to build the scene only when the outer shape is right; a wrong shape
    // gives this one error and leaves scene.ok false.
    if (std::strcmp(scene->Name(), "scene") != 0 || !root) {
        error(r.sceneName, scene->GetLineNum(), r.level,
              "a scene file is a <scene> with one root <node> (see docs/scene-format.md)");
        return;
    }
    for (const XMLElement* a = scene->FirstChildElement("atlases"); a;
         a = a->NextSiblingElement("atlases"))
        for (const XMLElement* at = a->FirstChildElement("atlas"); at;
             at = at->NextSiblingElement("atlas")) {
            std::string file = levelxml::readText(at, "file");
            if (!FileUtils::getInstance()->isFileExist(file))
                error(r.sceneName, at->GetLineNum(), r.level,
                      fmt("atlas \"%s\" does not exist; build it (scripts/build-assets) or fix "
                          "the name",
                          file.c_str()));
        }
    Ref<Node> node;
    Ref<ActionTimeline> timeline;
    std::vector<std::string> logged = captureWarnings([&] {
        node = SceneLoader::createNode(r.sceneName);
        timeline = SceneLoader::createTimeline(r.sceneName);
        if (node && timeline) {
            // Every view, so that every track finds its node and every keyed frame exists.
            node->runAction(timeline);
            for (int v = 0; v < timeline->getFrameCount(); ++v) timeline->gotoFrameAndPause(v);
        }
    });
    // The loader's own complaints; those it ties to a line keep it.
    static const std::regex atLine("scene file '[^']*' line ([0-9]+): (.*)");
    for (const std::string& m : logged) {
        std::smatch sm;
        if (m.rfind("sprite frame missing", 0) == 0 || m.rfind("texture missing", 0) == 0)
            continue;  // reported below with their lines
        if (std::regex_match(m, sm, atLine))
            warning(r.sceneName, std::stoi(sm[1]), r.level, sm[2]);
        else
            warning(r.sceneName, scene->GetLineNum(), r.level, m);
    }
    if (!node) return;
    r.scene.ok = true;
    // A scene without a timeline has 0 views here; code that needs a range takes at least 1, so
    // view 0 stays valid.
    r.scene.views = timeline ? timeline->getFrameCount() : 0;
    for (const auto& c : node->getChildren()) r.scene.nodes.insert(c->getName());
    // Uses the room's object list and rules, so loadScript must have run already. It also needs
    // the live nodes, which go away at the end of this function.
    checkCovered(r, node.get(), timeline.get(), root);
    for (const char* need : {"xiangyou_7", "tex_gug", "tancly"})
        if (!r.scene.nodes.count(need))
            error(r.sceneName, root->GetLineNum(), r.level,
                  fmt("the root node has no child \"%s\"; every room needs it (see "
                      "docs/rooms.md, \"The scene file\")",
                      need));
    // Pictures the nodes and the timeline name.
    std::vector<const XMLElement*> stack{root};
    // The walk goes over the XML and not over the built nodes, because only the XML has line
    // numbers. Where an element has both a frame and an image, just the frame is checked.
    while (!stack.empty()) {
        const XMLElement* e = stack.back();
        stack.pop_back();
        std::string frame = levelxml::readText(e, "frame");
        std::string image = levelxml::readText(e, "image");
        if (!frame.empty()) {
            if (!SpriteFrameCache::getInstance()->hasSpriteFrame(frame))
                error(r.sceneName, e->GetLineNum(), r.level,
                      fmt("frame \"%s\" is in no atlas the scene file loads; add it to the "
                          "room's atlas in assets-src or fix the name",
                          frame.c_str()));
        } else if (!image.empty() && !FileUtils::getInstance()->isFileExist(image)) {
            error(r.sceneName, e->GetLineNum(), r.level,
                  fmt("image \"%s\" does not exist; add it to assets-src or fix the name",
                      image.c_str()));
        }
        for (const XMLElement* c = e->FirstChildElement("node"); c;
             c = c->NextSiblingElement("node"))
            stack.push_back(c);
    }
    // Frames that appear only at some view are named by the keys of "frame" tracks and not by a
    // node, so they need a pass of their own. A key with an empty value is accepted.
    if (const XMLElement* tl = scene->FirstChildElement("timeline"))
        for (const XMLElement* t = tl->FirstChildElement("track"); t;
             t = t->NextSiblingElement("track")) {
            if (levelxml::readText(t, "property") != "frame") continue;
            for (const XMLElement* k = t->FirstChildElement("key"); k;
                 k = k->NextSiblingElement("key")) {
                std::string v = levelxml::readText(k, "value");
                if (!v.empty() && !SpriteFrameCache::getInstance()->hasSpriteFrame(v))
                    error(r.sceneName, k->GetLineNum(), r.level,
                          fmt("frame \"%s\" is in no atlas the scene file loads", v.c_str()));
            }
        }
}

// A node in the object list claims every touch inside it, shown or hidden (only
// "pausethis" takes its listener away), and the front-most claim wins. So in each view an
// object drawn in front of a shown object, over its middle, takes the taps meant for it.
void Checker::checkCovered(Room& r, Node* root, ActionTimeline* timeline,
                           const XMLElement* rootXml) {
    if (!r.objects) return;
    // Line numbers by node name for the messages. emplace keeps the first line when two nodes
    // share a name.
    std::map<std::string, int> lines;
    for (const XMLElement* e = rootXml->FirstChildElement("node"); e;
         e = e->NextSiblingElement("node"))
        lines.emplace(levelxml::readText(e, "name"), e->GetLineNum());
    std::vector<Node*> taking;  // draw order, back to front
    std::vector<Node*> kids;
    for (const auto& c : root->getChildren()) kids.push_back(c.get());
    // Siblings with the same local z-order are drawn in the order they were added, so the sort has
    // to be stable; a plain sort could swap them and blame the wrong object.
    std::stable_sort(kids.begin(), kids.end(),
                     [](Node* a, Node* b) { return a->getLocalZOrder() < b->getLocalZOrder(); });
    // An object that moves aside or stops taking taps when it runs clears the way itself.
    std::set<std::string> clears;
    std::vector<const XMLElement*> stack;
    if (r.rules) stack.push_back(r.rules);
    while (!stack.empty()) {
        const XMLElement* e = stack.back();
        stack.pop_back();
        // The walk takes in nested elements too, since a change list can write these attributes
        // into the rule it is named after. Either way the element's name is the object's name.
        if (levelxml::readBool(e, "isyidong") || hasText(e, "pausethis") || hasText(e, "setname"))
            clears.insert(e->Name());
        for (const XMLElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement())
            stack.push_back(c);
    }
    for (Node* n : kids)
        if (r.objects->FirstChildElement(n->getName().c_str())) taking.push_back(n);
    const Rect screen(0, 0, kDesignWidth, 480);
    std::set<std::pair<std::string, std::string>> said;
    const int views = timeline ? std::max(1, timeline->getFrameCount()) : 1;
    for (int v = 0; v < views; ++v) {
        if (timeline) timeline->gotoFrameAndPause(v);
        for (size_t b = 0; b < taking.size(); ++b) {
            Node* under = taking[b];
            if (!under->isVisible()) continue;
            // Both objects are children of the root node, so their bounding boxes are in the same
            // coordinates and can be compared directly.
            Rect box = under->getBoundingBox();
            Vec2 middle(box.getMidX(), box.getMidY());
            // An object whose middle is off the 854 x 480 screen in this view is not expected to
            // be tapped there, so it is skipped.
            if (!screen.containsPoint(middle)) continue;
            // Goes from the front-most object down to the one just in front of `under`. With five
            // objects and b = 2 it visits 4 and then 3: the test compares f before lowering it, so
            // b itself is not reached.
            for (size_t f = taking.size(); f-- > b + 1;) {
                Node* over = taking[f];
                if (!over->getBoundingBox().containsPoint(middle)) continue;
                // Each outcome from here on ends the loop with a break and not a continue: the
                // front-most object over the middle is the one that claims the tap, so what lies
                // behind it no longer matters.
                if (clears.count(over->getName())) break;
                // By area, a shown object of 40 x 40 over one of 100 x 100 gives 1600 against
                // 10000 and is accepted. A hidden object gets no such allowance, since the player
                // cannot see what takes the tap.
                if (over->isVisible() && over->getContentSize().width > 0 &&
                    box.size.width * box.size.height >
                        over->getBoundingBox().size.width * over->getBoundingBox().size.height)
                    break;  // a small object shown on a bigger one is meant to be tapped
                // A pair is reported once, at the first view where it occurs, even if it overlaps
                // in the other views too.
                if (said.insert({over->getName(), under->getName()}).second)
                    error(r.sceneName, lines.count(over->getName()) ? lines[over->getName()] : 0,
                          r.level,
                          fmt("in view %d <%s>%s lies over the middle of <%s> and takes its "
                              "taps; move it, drop it from the object list or give its rule "
                              "pausethis=\"1\" when it goes",
                              v, over->getName().c_str(), over->isVisible() ? "" : " (hidden)",
                              under->getName().c_str()));
                break;
            }
        }
    }
    if (timeline) timeline->gotoFrameAndPause(0);
}

// Without any "isguog" the room can never be left.
void Checker::checkWayOut(Room& r) {
    if (!r.rules) return;
    // Searches nested elements as well as the rules themselves, because the flag may sit in a
    // change list that writes it into a rule during play. The first one found settles it.
    std::vector<const XMLElement*> stack{r.rules};
    while (!stack.empty()) {
        const XMLElement* e = stack.back();
        stack.pop_back();
        if (levelxml::readBool(e, "isguog")) return;
        for (const XMLElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement())
            stack.push_back(c);
    }
    error(r.scriptName, r.rules->GetLineNum(), r.level,
          "no rule or change list has isguog=\"1\", so the player can never leave the room; "
          "give the way out isguog=\"1\"");
}

void Checker::loadMini(Room& r) {
    // A mini-game file is optional, so its absence is no finding here; a rule that opens a
    // mini-game without one is reported in checkAttributes. Once the file exists, its faults are
    // reported like those of the scene.
    if (!FileUtils::getInstance()->isFileExist(r.miniName)) return;
    auto doc = parse(r.miniName, r.level, true, XmlKind::SceneFile);
    if (!doc) return;
    r.hasMini = true;
    std::string xml = FileUtils::getInstance()->getStringFromFile(r.miniName);
    r.miniGames = roomnames::miniGameNames(xml);
    r.miniNodes = roomnames::miniGameNodeNames(xml);
    // Its atlases join the room's: the frames rules show on mini-game nodes live there.
    std::vector<std::string> logged =
        captureWarnings([&] { Ref<Node> n = SceneLoader::createNode(r.miniName); });
    static const std::regex atLine("scene file '[^']*' line ([0-9]+): (.*)");
    for (const std::string& m : logged) {
        std::smatch sm;
        if (std::regex_match(m, sm, atLine))
            warning(r.miniName, std::stoi(sm[1]), r.level, sm[2]);
        else
            warning(r.miniName, doc->RootElement()->GetLineNum(), r.level, m);
    }
}

void Checker::loadScript(Room& r) {
    r.script = parse(r.scriptName, r.level, true, XmlKind::LevelScript);
    if (!r.script) return;
    r.objects = levelxml::objectList(*r.script);
    r.rules = levelxml::ruleList(*r.script);
    if (!r.objects || !r.rules) {
        error(r.scriptName, r.script->RootElement()->GetLineNum(), r.level,
              "the root needs two child elements: the object list, then the rule list");
        // Both are cleared together even if one was found, so a later check can test either
        // pointer and know about both.
        r.objects = r.rules = nullptr;
    }
}

// Gathers the names of the top-level rules. This has to come before checkRules, which looks up
// targets such as "yunxing" and "setname" in the set, including rules that stand further down in
// the file.
void Checker::collectNames(Room& r) {
    if (!r.rules) return;
    for (const XMLElement* e = r.rules->FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (!r.ruleNames.insert(e->Name()).second) {
            warning(
                r.scriptName, e->GetLineNum(), r.level,
                fmt("a second rule <%s>: only the first is ever used; merge the two", e->Name()));
        }
    }
}

// Serves both the room's script and its preset copy, which is why the lists and the file name are
// passed in. The names that need no node are taken from r.allowed, so that must belong to the same
// rules.
void Checker::checkNames(Room& r, XMLElement* objects, XMLElement* rules, const std::string& file) {
    for (const roomnames::Unmatched& u :
         roomnames::unmatchedNames(objects, rules, r.scene.nodes, r.allowed)) {
        if (u.objectList) {
            error(file, u.line, r.level,
                  fmt("object list entry <%s> matches no node of %s, so nothing takes its "
                      "taps%s; use the node's name",
                      u.name.c_str(), shown(r.sceneName).c_str(),
                      didYouMean(u.name, r.scene.nodes).c_str()));
        } else {
            // A rule may be named after a mini-game node, so those names join the suggestions. An
            // object list entry has to match a node of the scene itself and gets suggestions from
            // there alone.
            std::set<std::string> all = r.scene.nodes;
            all.insert(r.miniNodes.begin(), r.miniNodes.end());
            error(file, u.line, r.level,
                  fmt("rule <%s> matches no node of %s, no mini-game node, item, new name or "
                      "trigger, so it never runs%s; name it after the node it belongs to",
                      u.name.c_str(), shown(r.sceneName).c_str(), didYouMean(u.name, all).c_str()));
        }
    }
}

// Scripts name a frame without its extension: "key" is looked up as "key.png". The answer depends
// on the frame cache holding just this room's atlases, which run() sees to. An empty name is not
// an error.
void Checker::checkFrame(Room& r, const std::string& file, int line, const std::string& frame,
                         const char* what) {
    if (frame.empty()) return;
    if (!SpriteFrameCache::getInstance()->hasSpriteFrame(frame + ".png"))
        error(file, line, r.level,
              fmt("%s \"%s\": there is no frame \"%s.png\" in the atlases of %s; add it to "
                  "the room's atlas or fix the name",
                  what, frame.c_str(), frame.c_str(), shown(r.sceneName).c_str()));
}

// An item's picture sits in an inventory cell from its bottom-left corner: a bigger one
// spills over its neighbours.
void Checker::checkIcon(Room& r, int line, const std::string& item) {
    auto* cache = SpriteFrameCache::getInstance();
    if (!cache->hasSpriteFrame(item + ".png")) return;  // reported as missing already
    SpriteFrame* f = cache->getSpriteFrameByName(item + ".png");
    Size size = f->getOriginalSize();
    // A picture of exactly 64 x 63 fits. One of 64 x 64 is a pixel too high and gets the warning.
    if (size.width > kCellWidth || size.height > kCellHeight)
        warning(r.scriptName, line, r.level,
                fmt("item \"%s\": its picture is %.0f x %.0f, an inventory cell %.0f x %.0f; "
                    "draw it at the cell's size",
                    item.c_str(), size.width, size.height, kCellWidth, kCellHeight));
}

// The checks on attributes, the same for a rule element and for a change list, which
// writes its attributes into a rule. `owner` is the rule whose texts "tishi" shows.
void Checker::checkAttributes(Room& r, const XMLElement* e, const std::string& owner) {
    static const std::set<std::string> known(std::begin(kKnownAttributes),
                                             std::end(kKnownAttributes));
    const std::string& file = r.scriptName;
    int line = e->GetLineNum();
    // The tests run from general to particular: a known name, a value of the right form, then a
    // range or a target that exists. A failed early test moves on to the next attribute, so a
    // misspelled or malformed one does not also bring errors about its target.
    for (const XMLAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
        std::string name = a->Name(), v = a->Value();
        // An element can spread its attributes over several lines, so the attribute's own line is
        // the better one to show; the element's line stands in when the parser has none.
        int at = a->GetLineNum() ? a->GetLineNum() : line;
        if (!known.count(name)) {
            std::string near = nearest(name, known);
            if (!near.empty())
                error(file, at, r.level,
                      fmt("\"%s\" is not an attribute the game reads; did you mean \"%s\"?",
                          name.c_str(), near.c_str()));
            else
                warning(
                    file, at, r.level,
                    fmt("\"%s\" is not an attribute the game reads; it is ignored", name.c_str()));
            continue;
        }
        if (v.empty()) continue;
        if (kBoolAttributes.count(name) && v != "0" && v != "1") {
            error(file, at, r.level,
                  fmt("%s=\"%s\": a yes/no value is \"0\" or \"1\"; the game reads this as "
                      "%s",
                      name.c_str(), v.c_str(), levelxml::toBool(v.c_str()) ? "1" : "0"));
            continue;
        }
        if ((kIntAttributes.count(name) && !isWhole(v)) ||
            (kRealAttributes.count(name) && !isReal(v))) {
            error(
                file, at, r.level,
                fmt("%s=\"%s\" is not a number; the game reads it as 0", name.c_str(), v.c_str()));
            continue;
        }
        // A timeline of 4 views accepts 0 to 3, and "4" is an error; a scene without a timeline
        // accepts only 0. If the scene could not be built the number of views is unknown and the
        // range is not tested.
        if ((name == "tiaozhen" || name == "daoqianz") && r.scene.ok) {
            int n = levelxml::toInt(v.c_str());
            if (n < 0 || n >= std::max(1, r.scene.views))
                error(file, at, r.level,
                      fmt("%s=\"%s\": the timeline of %s has views 0 to %d", name.c_str(),
                          v.c_str(), shown(r.sceneName).c_str(), std::max(1, r.scene.views) - 1));
            continue;
        }
        // rooms_ already holds all rooms at this point, so a jump to a room that is checked later
        // is found as well.
        if (name == "indijig") {
            int n = levelxml::toInt(v.c_str());
            if (!rooms_.count(n))
                error(file, at, r.level,
                      fmt("indijig=\"%s\": there is no room %d here (its guankapz%d.xml); the "
                          "jump fails when it is taken",
                          v.c_str(), n, n));
            continue;
        }
        if (name == "setspfrme" || name == "cspfrme") {
            checkFrame(r, file, at, v, name.c_str());
        } else if (name == "delistone" && !items_.count(v)) {
            // items_ covers the items of all rooms, so using up one that another room gives is
            // accepted.
            error(file, at, r.level,
                  fmt("delistone=\"%s\" is no item any \"tianjia\" gives, so nothing is used "
                      "up%s; name the item as its \"tianjia\" does",
                      v.c_str(), didYouMean(v, items_).c_str()));
        } else if (name == "yunxing") {
            // Having a rule is not enough here, since it is run through a node. Mini-game nodes
            // and items count as nodes for this purpose; the check is left out when the scene
            // could not be built.
            bool node = r.scene.nodes.count(v) || r.miniNodes.count(v) || items_.count(v);
            if (!r.ruleNames.count(v))
                error(file, at, r.level,
                      fmt("yunxing=\"%s\" names no rule, so nothing runs%s", v.c_str(),
                          didYouMean(v, r.ruleNames).c_str()));
            else if (!node && r.scene.ok)
                error(file, at, r.level,
                      fmt("yunxing=\"%s\": the game runs a rule through its node and there is "
                          "no node \"%s\"; add an empty <node name=\"%s\"/> to %s",
                          v.c_str(), v.c_str(), v.c_str(), shown(r.sceneName).c_str()));
        } else if (name == "setname" && !r.ruleNames.count(v)) {
            warning(file, at, r.level,
                    fmt("setname=\"%s\": there is no rule <%s>, so the renamed object does "
                        "nothing",
                        v.c_str(), v.c_str()));
        } else if (name == "tanc_" || name == "tanname") {
            if (!r.hasMini)
                error(file, at, r.level,
                      fmt("%s=\"%s\" opens a mini-game but the room has no %s", name.c_str(),
                          v.c_str(), shown(r.miniName).c_str()));
            else if (!r.miniGames.count(v))
                error(file, at, r.level,
                      fmt("%s=\"%s\" is no mini-game of %s%s", name.c_str(), v.c_str(),
                          shown(r.miniName).c_str(), didYouMean(v, r.miniGames).c_str()));
        } else if (name == "tishi") {
            if (v == "gexing" || v == "sunhuai") {
                // Records which rule shows which text so that checkHints can look it up in each
                // language. For the same rule and kind the first line is kept.
                r.texts[owner].emplace(v, at);
            } else if (v == "puton" || v == "tancts") {
                r.messages.insert(v);
            } else {
                warning(file, at, r.level,
                        fmt("tishi=\"%s\" shows the hint box with whatever it held before; "
                            "use gexing, sunhuai, puton or tancts",
                            v.c_str()));
            }
        } else if (name == "isduihua") {
            int n = levelxml::toInt(v.c_str());
            if (n < 1 || n > kDialogues)
                error(file, at, r.level,
                      fmt("isduihua=\"%s\": a room has dialogues 1 to %d", v.c_str(), kDialogues));
            if (n > r.maxDialogue) {
                r.maxDialogue = n;
                r.maxDialogueLine = at;
            }
        } else if ((name == "zlweiziname" || name == "cszlweizi") && !r.ruleNames.count(v)) {
            error(file, at, r.level,
                  fmt("%s=\"%s\" names no rule element; the change lists it points to are "
                      "not there",
                      name.c_str(), v.c_str()));
        } else if (name == "tancmima") {
            // A working lock needs the rule that runs on the right code, the node <mima_sp> in the
            // scene and an object list entry of that name so that it takes taps. The missing rule
            // is reported separately from the other two.
            if (!r.ruleNames.count(roomnames::kLockSolved))
                error(file, at, r.level,
                      "the code lock opens, but there is no rule <guoguan> for the right "
                      "code; add it");
            if (r.scene.ok && !r.scene.nodes.count("mima_sp"))
                error(file, at, r.level,
                      fmt("the code lock needs the node \"mima_sp\" in %s",
                          shown(r.sceneName).c_str()));
            else if (r.objects && !r.objects->FirstChildElement("mima_sp"))
                error(file, at, r.level,
                      fmt("the code lock is <mima_sp>, and it is not in the object list of %s, "
                          "so the keypad never opens; add <mima_sp/> to it",
                          shown(r.scriptName).c_str()));
            // The first line is enough: checkCodes uses it to tell the reader of the code table
            // where the lock is opened.
            if (!r.lockLine) r.lockLine = at;
        }
    }
}

void Checker::checkChildren(Room& r, const XMLElement* e) {
    bool gives = levelxml::readBool(e, "tianjia");
    const XMLElement* first = e->FirstChildElement();
    if (gives) {
        // Attribute order carries meaning: those after "yidzongsp" are the items given. For <fei
        // yidzongsp="picture" a="item_wp"/> the frames picture.png and item_wp.png must exist, and
        // the second must also fit an inventory cell.
        const XMLAttribute* y = first ? first->FindAttribute("yidzongsp") : nullptr;
        if (!y) {
            error(r.scriptName, first ? first->GetLineNum() : e->GetLineNum(), r.level,
                  fmt("tianjia on <%s> needs a first child with \"yidzongsp\" and the items, "
                      "like <fei yidzongsp=\"picture\" a=\"item_wp\"/>",
                      e->Name()));
        } else {
            checkFrame(r, r.scriptName, first->GetLineNum(), y->Value(), "yidzongsp");
            for (const XMLAttribute* a = y->Next(); a; a = a->Next()) {
                checkFrame(r, r.scriptName, first->GetLineNum(), a->Value(), "item");
                checkIcon(r, first->GetLineNum(), a->Value());
            }
            // With no attribute after it, the picture itself is the one measured against the cell.
            if (!y->Next()) checkIcon(r, first->GetLineNum(), y->Value());
        }
    }
    bool moves = levelxml::readBool(e, "isyidong");
    // Children without attributes play two parts. For a moving rule they are followers until a
    // child with the rule's own name appears; from there on, if "addNum" is set, they are
    // counters. In a rule <a> with the children b, a, c, b is a follower that needs a node, while
    // a and c are counters that need a rule.
    bool followers = moves;
    bool counts = hasText(e, "addNum");
    for (const XMLElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) {
        // The first child of a giving rule is its list of items, checked above, so it must not be
        // taken for a change list.
        if (gives && c == first) continue;
        if (std::strcmp(c->Name(), e->Name()) == 0) followers = false;
        if (!c->FirstAttribute()) {
            if (followers && r.scene.ok && !r.scene.nodes.count(c->Name()))
                error(
                    r.scriptName, c->GetLineNum(), r.level,
                    fmt("follower <%s> of the move matches no node of %s%s", c->Name(),
                        shown(r.sceneName).c_str(), didYouMean(c->Name(), r.scene.nodes).c_str()));
            if (counts && !followers && !r.ruleNames.count(c->Name()))
                error(r.scriptName, c->GetLineNum(), r.level,
                      fmt("counter <%s> matches no rule element, so it counts as 0%s", c->Name(),
                          didYouMean(c->Name(), r.ruleNames).c_str()));
            continue;
        }
        // A child with attributes is a change list: it writes into the rule of its name.
        if (!r.ruleNames.count(c->Name())) {
            error(r.scriptName, c->GetLineNum(), r.level,
                  fmt("change list <%s> matches no rule element, so it changes nothing%s; "
                      "name it after the rule it changes",
                      c->Name(), didYouMean(c->Name(), r.ruleNames).c_str()));
            continue;
        }
        // The child's own name is passed as the owner, because its attributes end up in that rule;
        // a "tishi" here shows the text of the changed rule and not of the one that holds the
        // list.
        checkAttributes(r, c, c->Name());
    }
}

// An object that hides when it runs but keeps its listener still claims taps, so what
// lies under it cannot be tapped.
void Checker::checkTakesTapsWhileHidden(Room& r, const XMLElement* e) {
    if (!levelxml::hasAttribute(e, "iskezhixing")) return;
    if (!r.objects || !r.objects->FirstChildElement(e->Name())) return;
    // A rule with "pausethis" gives up its taps when it goes, and one that gives an item is left
    // out of this check.
    if (hasText(e, "pausethis") || levelxml::readBool(e, "tianjia")) return;
    // The first attribute present decides. "setbukekvisible" hides with 0 and shows with 1;
    // failing that, a rule with "setvisible" hides only if "djhvisible" is given and is 0; with
    // neither of them the object hides by default.
    bool hides;
    if (hasText(e, "setbukekvisible"))
        hides = !levelxml::readBool(e, "setbukekvisible");
    else if (levelxml::hasAttribute(e, "setvisible"))
        hides = hasText(e, "djhvisible") && !levelxml::readBool(e, "djhvisible");
    else
        hides = true;
    if (hides)
        warning(r.scriptName, e->GetLineNum(), r.level,
                fmt("<%s> hides when it runs but keeps taking taps, so what lies under it "
                    "cannot be tapped; add pausethis=\"1\"",
                    e->Name()));
}

void Checker::checkRules(Room& r) {
    if (!r.rules) return;
    // A set, so an item given by several rules brings one warning and not several.
    std::set<std::string> items;
    for (const XMLAttribute* a : roomnames::itemsGiven(r.rules)) items.insert(a->Value());
    for (const XMLElement* e = r.rules->FirstChildElement(); e; e = e->NextSiblingElement()) {
        checkAttributes(r, e, e->Name());
        checkChildren(r, e);
        checkTakesTapsWhileHidden(r, e);
    }
    for (const std::string& item : items)
        if (!r.ruleNames.count(item))
            warning(r.scriptName, r.rules->GetLineNum(), r.level,
                    fmt("item \"%s\" has no rule, so taking it in hand does nothing; add "
                        "<%s iszhanlia=\"1\" tishi=\"puton\"> with its change lists",
                        item.c_str(), item.c_str()));
    // An entry that matches no node is left to checkNames; here it would only be a second finding
    // for the same mistake.
    if (r.objects) {
        for (const XMLElement* e = r.objects->FirstChildElement(); e; e = e->NextSiblingElement())
            if (r.scene.nodes.count(e->Name()) && !r.ruleNames.count(e->Name()))
                warning(
                    r.scriptName, e->GetLineNum(), r.level,
                    fmt("<%s> takes taps but has no rule; add one or drop the entry", e->Name()));
    }
}

void Checker::checkCodes(Room& r) {
    if (!r.lockLine) return;
    const std::string table = mimatable::kFile;
    std::string lock = shown(r.scriptName) + ":" + std::to_string(r.lockLine);
    // Tested before parse() so that the message can name the lock that needs the table and show
    // the entry to write.
    if (!FileUtils::getInstance()->isFileExist(table)) {
        error(table, 0, r.level,
              fmt("the code table is missing, so the lock opened at %s accepts no code; "
                  "create it with <guanka level=\"%d\" answer=\"dddd\"/>",
                  lock.c_str(), r.level));
        return;
    }
    auto doc = parse(table, r.level, true, XmlKind::CodeTable);
    if (!doc) return;
    // The room's entries, read as the game reads them (the first one counts).
    const XMLElement* entry = nullptr;
    for (const XMLElement* e = doc->RootElement()->FirstChildElement(); e;
         e = e->NextSiblingElement()) {
        if (levelxml::toInt(e->Attribute("level")) != r.level) continue;
        if (entry) {
            warning(table, e->GetLineNum(), r.level,
                    fmt("a second entry for level %d (the first, at line %d, counts); drop one",
                        r.level, entry->GetLineNum()));
            continue;
        }
        entry = e;
    }
    if (!entry) {
        error(table, doc->RootElement()->GetLineNum(), r.level,
              fmt("no answer code for level %d, so the lock opened at %s accepts no code; "
                  "add <guanka level=\"%d\" answer=\"dddd\"/>",
                  r.level, lock.c_str(), r.level));
        return;
    }
    std::string answer = levelxml::readText(entry, "answer");
    // Kept as a pointer and not as text, because a missing trap and an empty one differ: on other
    // levels than 10 even an empty one is reported as ignored.
    const char* trap = entry->Attribute("trap");
    if (!mimatable::isCode(answer))
        error(table, entry->GetLineNum(), r.level,
              fmt("the answer \"%s\" is not four digits, so the lock opened at %s accepts no "
                  "code; write four digits 0-9",
                  answer.c_str(), lock.c_str()));
    if (r.level != 10 && trap)
        warning(table, entry->GetLineNum(), r.level,
                "only level 10 has a trap code; this one is ignored");
    // The null test has to come first, since the later parts read the trap. `answer == trap`
    // compares the characters, as the left side is a std::string. A trap equal to the answer is
    // refused because one code cannot be both.
    if (r.level == 10 && (!trap || !mimatable::isCode(trap) || answer == trap))
        error(table, entry->GetLineNum(), r.level,
              "level 10 needs a trap code of four digits other than its answer "
              "(trap=\"dddd\")");
}

void Checker::measureHintBox() {
    Texture* box = TextureCache::getInstance()->addImage("tishidikuang.png");
    // When the picture is missing or replaced by the marker, the height stays 0 and texts are
    // checked for width alone.
    hintHeight_ = box && !box->isMissingMarker() ? float(box->getPixelsHigh()) : 0;
    // The menu button (left) and the inventory drawer (right) cover the box's ends; the
    // centred text must fit between them.
    Ref<Node> hud;
    // The HUD is loaded only to take its measures, so what the loader says about it is dropped and
    // does not show up as a finding.
    captureWarnings([&] { hud = SceneLoader::createNode("csb/MainSui.csb"); });
    Node* ui = hud ? hud->getChildByName("mainui") : nullptr;
    Node* menu = ui ? ui->getChildByName("zhucaid") : nullptr;
    Node* drawer = ui ? ui->getChildByName("wuping") : nullptr;
    if (menu && drawer) {
        float left = ui->convertToWorldSpace(Vec2(menu->getBoundingBox().getMaxX(), 0)).x;
        float right = ui->convertToWorldSpace(drawer->getPosition()).x;
        // The text is centred, so the nearer of the two obstacles limits both sides. With the
        // button ending at 100 and the drawer at 800, the halves are 327 and 373, and the width is
        // 2 x 327 = 654.
        float half = std::min(kDesignWidth / 2 - left, right - kDesignWidth / 2);
        hintWidth_ = 2 * half;
        hintWhy_ = " between the menu button and the inventory drawer";
    }
}

void Checker::checkHints(const std::vector<Room*>& rooms) {
    measureHintBox();
    // One label is reused for all texts. It wraps at 0.99 x 854, about 845 pixels, which can be
    // more than the free width between the button and the drawer, so a line may be wrapped and
    // still be too wide.
    Ref<Label> label = Label::createWithTTF("", kFont, kHintFontSize);
    label->setLineBreakWithoutSpace(true);
    label->setMaxLineWidth(0.99f * kDesignWidth);
    if (!label->hasFont()) {
        error(kFont, 0, 0, "the game's font cannot be opened; hint texts cannot be measured");
        return;
    }
    float top = 0.8f * hintHeight_;  // the label hangs from here
    for (const char* lang : kLanguages) {
        std::string name = levelxml::hintScriptPath(lang);
        // Each room asks for its texts; the file is shared, so its faults go to every room.
        int level = rooms.size() == 1 ? rooms.front()->level : 0;
        auto doc = parse(name, level, true, XmlKind::HintScript);
        if (!doc) continue;
        XMLElement* msgs = levelxml::messageSection(*doc);
        XMLElement* texts = levelxml::objectTextSection(*doc);
        if (!msgs || !texts) {
            error(name, doc->RootElement()->GetLineNum(), level,
                  "the root needs two child elements: the messages, then the object texts");
            continue;
        }
        // Gives at most one finding per text, width before height. With a box 100 high the limit
        // `top` is 80; at a line height of 30, three lines take 90 and are reported against int(80
        // / 30) = 2.
        auto fits = [&](const std::string& t, int line, int lvl, const std::string& what) {
            label->setString(t);
            float widest = 0;
            for (const Label::Line& l : label->getLines()) widest = std::max(widest, l.width);
            if (widest > hintWidth_)
                error(name, line, lvl,
                      fmt("%s is %.0f px wide at the game's font; the hint box has %.0f px%s; "
                          "shorten it",
                          what.c_str(), widest, hintWidth_, hintWhy_.c_str()));
            else if (hintHeight_ > 0 && label->getContentSize().height > top)
                error(name, line, lvl,
                      fmt("%s takes %d lines; the hint box holds %d; shorten it", what.c_str(),
                          label->getStringNumLines(),
                          std::max(1, int(top / label->getLineHeight()))));
        };
        for (Room* r : rooms) {
            if (r->messages.count("puton")) {
                // The "puton" message is the value of the section's first attribute, whatever its
                // name, and "tancts" is the text of its first child. Their position counts, so
                // putting another one in front changes what is shown.
                const XMLAttribute* a = msgs->FirstAttribute();
                if (!a || !*a->Value())
                    error(name, msgs->GetLineNum(), r->level,
                          "tishi=\"puton\" is used but the message section has no first "
                          "attribute with its text");
                else
                    fits(a->Value(), msgs->GetLineNum(), r->level, "the \"puton\" message");
            }
            if (r->messages.count("tancts")) {
                std::string t = text(msgs->FirstChildElement());
                if (t.empty())
                    error(name, msgs->GetLineNum(), r->level,
                          "tishi=\"tancts\" is used but the message section's first child "
                          "has no text");
                else
                    fits(t, msgs->FirstChildElement()->GetLineNum(), r->level,
                         "the \"tancts\" message");
            }
            for (const auto& [object, kinds] : r->texts) {
                XMLElement* t = texts->FirstChildElement(object.c_str());
                for (const auto& [kind, line] : kinds) {
                    std::string where = shown(r->scriptName) + ":" + std::to_string(line);
                    if (!t) {
                        error(name, texts->GetLineNum(), r->level,
                              fmt("no text for <%s> (tishi=\"%s\" at %s shows an empty box); "
                                  "add <%s>text</%s> to the object texts",
                                  object.c_str(), kind.c_str(), where.c_str(), object.c_str(),
                                  object.c_str()));
                        continue;
                    }
                    // One element carries both texts of an object: "gexing" shows its content and
                    // "sunhuai" the value of its first attribute.
                    bool second = kind == "sunhuai";
                    std::string s = second
                                        ? (t->FirstAttribute() ? t->FirstAttribute()->Value() : "")
                                        : text(t);
                    if (s.empty())
                        error(name, t->GetLineNum(), r->level,
                              fmt("<%s> has no %s (tishi=\"%s\" at %s shows an empty box)",
                                  object.c_str(),
                                  second ? "first attribute with its second text" : "text",
                                  kind.c_str(), where.c_str()));
                    else
                        fits(s, t->GetLineNum(), r->level,
                             fmt("the %stext of <%s>", second ? "second " : "", object.c_str()));
                }
            }
        }
    }
}

void Checker::checkDialogues(Room& r) {
    // The structure of the first language that could be read; the others are compared with it.
    std::vector<std::string> firstShape;
    std::string firstLang;
    for (const char* lang : kLanguages) {
        std::string name = std::string(lang) + "/" + numbered("speak_str%d.xml", r.level);
        auto doc = parse(name, r.level, true, XmlKind::DialogueScript);
        if (!doc) continue;
        // One entry per dialogue line, built from the dialogue's number and name, the line's name
        // and its "delthis". The spoken text and the speaker are left out, since those differ
        // between languages. `lines` runs parallel to it: lines[i] is where shape[i] stands in the
        // file.
        std::vector<std::string> shape;
        std::vector<int> lines;
        int count = 0;
        for (const XMLElement* d = doc->RootElement()->FirstChildElement(); d;
             d = d->NextSiblingElement()) {
            ++count;
            if (!d->FirstChildElement())
                error(name, d->GetLineNum(), r.level,
                      fmt("dialogue %d <%s> has no line", count, d->Name()));
            for (const XMLElement* l = d->FirstChildElement(); l; l = l->NextSiblingElement()) {
                shape.push_back(fmt("dialogue %d <%s>, line <%s> delthis=\"%s\"", count, d->Name(),
                                    l->Name(), levelxml::readText(l, "delthis").c_str()));
                lines.push_back(l->GetLineNum());
                if (!l->Attribute("name"))
                    error(name, l->GetLineNum(), r.level,
                          "the line has no \"name\" (the speaker's name, shown first)");
                if (text(l).empty()) error(name, l->GetLineNum(), r.level, "the line has no text");
            }
        }
        if (count < kDialogues)
            error(name, doc->RootElement()->GetLineNum(), r.level,
                  fmt("%d dialogues; a room needs %d (1 at entry, 5 when restored, the others "
                      "as its rules open them)",
                      count, kDialogues));
        if (firstLang.empty()) {
            firstLang = lang;
            firstShape = shape;
            continue;
        }
        size_t n = std::min(shape.size(), firstShape.size());
        size_t i = 0;
        while (i < n && shape[i] == firstShape[i]) ++i;
        // Only the first difference is reported. One line added or lost shifts all that follow, so
        // later differences would mostly repeat the same mistake.
        if (i < n) {
            error(name, lines[i], r.level,
                  fmt("%s here, but %s in %s; the languages must tell the same dialogues",
                      shape[i].c_str(), firstShape[i].c_str(), firstLang.c_str()));
        } else if (shape.size() != firstShape.size()) {
            error(name, lines.empty() ? 1 : lines[n ? n - 1 : 0], r.level,
                  fmt("%zu dialogue lines here, %zu in %s; the languages must tell the same "
                      "dialogues",
                      shape.size(), firstShape.size(), firstLang.c_str()));
        }
    }
}

void Checker::checkPresets() {
    for (int level = 1; level <= kMaxLevel; ++level) {
        std::string name = levelxml::presetCopyPath(level);
        // Preset copies are optional, so a level without one is passed over.
        if (!FileUtils::getInstance()->isFileExist(name)) continue;
        auto doc = parse(name, level, true, XmlKind::LevelScript);
        if (!doc) continue;
        XMLElement* objects = levelxml::objectList(*doc);
        XMLElement* rules = levelxml::ruleList(*doc);
        if (!objects || !rules) {
            error(name, doc->RootElement()->GetLineNum(), level,
                  "the root needs two child elements: the object list, then the rule list");
            continue;
        }
        auto it = rooms_.find(level);
        if (it == rooms_.end() || !it->second.scene.ok) {
            error(name, 1, level, fmt("a preset copy for level %d, which has no room", level));
            continue;
        }
        // The copy is checked for names against the nodes of the room's scene. Attributes and
        // frames are not looked at, and could not be at this point: run() has emptied the frame
        // cache by now.
        Room& r = it->second;
        std::set<std::string> allowed = roomnames::namesWithoutNodes(rules, items_);
        allowed.insert(r.miniNodes.begin(), r.miniNodes.end());
        // checkNames reads r.allowed, so the set made from the preset's rules takes its place for
        // the call and the second swap puts the room's own set back.
        std::swap(allowed, r.allowed);
        checkNames(r, objects, rules, name);
        std::swap(allowed, r.allowed);
    }
}

// Every room reads its object texts from the one hint script: two rooms showing the
// text of the same name show the same text.
void Checker::checkSharedNames(const std::vector<Room*>& rooms) {
    std::map<std::string, std::pair<Room*, int>> first;
    for (Room* r : rooms) {
        for (const auto& [object, kinds] : r->texts) {
            // An entry in `texts` is created together with its first kind, so `kinds` is not
            // empty. The map is sorted, so "gexing" gives the line when both kinds are used.
            int line = kinds.begin()->second;
            // emplace leaves an existing entry alone, so the lowest level keeps the name. If
            // levels 2, 5 and 7 all show a text for <box>, levels 5 and 7 each get an error that
            // points to level 2.
            auto [it, fresh] = first.emplace(object, std::make_pair(r, line));
            if (fresh || it->second.first == r) continue;
            error(r->scriptName, line, r->level,
                  fmt("<%s> also shows a hint text in level %d (%s:%d); all rooms share the "
                      "object texts of tishi.xml, so both would show the same text; give this "
                      "object a name of its own",
                      object.c_str(), it->second.first->level,
                      shown(it->second.first->scriptName).c_str(), it->second.second));
        }
    }
}

std::vector<Finding> Checker::run() {
    auto* files = FileUtils::getInstance();
    // All scripts are loaded before the first check, because a rule can name a room or an item
    // that belongs to a later level.
    for (int level : roomsInAssets()) {
        Room& r = rooms_[level];
        r.level = level;
        r.scriptName = levelxml::levelScriptPath(level);
        r.sceneName = numbered("guanka/MainScene%d.csb", level);
        r.miniName = numbered("guanka/xiaogame%d.csb", level);
        loadScript(r);
    }
    for (auto& [level, r] : rooms_)
        for (const XMLAttribute* a : roomnames::itemsGiven(r.rules)) items_.insert(a->Value());
    // This item counts as known even if no rule of any room gives it.
    items_.insert(roomnames::kLevel10Item);

    std::vector<Room*> checked;
    for (auto& [level, r] : rooms_) {
        // Without this, a frame from an earlier room's atlas would still be in the cache and hide
        // that it is missing from this one.
        SpriteFrameCache::getInstance()->removeSpriteFrames();
        loadScene(r);
        loadMini(r);
        collectNames(r);
        // The set needs items_, filled above from all rooms, and the mini-game nodes added next
        // need loadMini. checkNames then reads the result, so these steps have to stay in front of
        // it.
        r.allowed = roomnames::namesWithoutNodes(r.rules, items_);
        r.allowed.insert(r.miniNodes.begin(), r.miniNodes.end());
        if (r.script && r.scene.ok) checkNames(r, r.objects, r.rules, r.scriptName);
        if (r.script) checkRules(r);
        checkWayOut(r);
        // Has to follow checkRules, which finds the line where the lock is opened.
        checkCodes(r);
        checkDialogues(r);
        checked.push_back(&r);
    }
    SpriteFrameCache::getInstance()->removeSpriteFrames();
    // This and checkSharedNames read the texts and messages that checkRules noted for the rooms,
    // so they wait until the loop is done.
    checkHints(checked);
    checkSharedNames(checked);
    checkPresets();
    if (rooms_.empty())
        error(files->getDefaultRoot(), 0, 0,
              "no rooms here (no guanka/guankapz1.xml to guankapz10.xml); is --assets the "
              "asset root?");
    else if (only_ && !rooms_.count(only_))
        error(levelxml::levelScriptPath(only_), 0, only_,
              fmt("there is no room %d under %s", only_, files->getDefaultRoot().c_str()));
    // Findings without a level come first, then by level, file and line. The sort is stable, so
    // several findings on one line keep the order in which the checks made them.
    std::stable_sort(findings_.begin(), findings_.end(), [](const Finding& a, const Finding& b) {
        if (a.level != b.level) return a.level < b.level;
        return a.file != b.file ? a.file < b.file : a.line < b.line;
    });
    // A member is not moved by a plain return, hence the explicit move. It leaves the Checker
    // without its findings, so an object serves for one run.
    return std::move(findings_);
}

}  // namespace

// Gives "a.xml:12: level 3: error: text". A line of 0 (no position in the file) and a level of 0
// (no single room) are left out, which gives "a.xml: warning: text".
std::string format(const Finding& f) {
    std::string s = f.file + (f.line > 0 ? ":" + std::to_string(f.line) : "") + ": ";
    if (f.level) s += "level " + std::to_string(f.level) + ": ";
    s += f.severity == Severity::Error ? "error: " : "warning: ";
    return s + f.message;
}

// Changes global state of the engine and has to run before check(), which finds files through the
// asset root and builds scenes with the readers registered here. The design size is the one
// checkCovered and measureHintBox calculate with.
void setUpEngine(const std::string& assetRoot) {
    auto* d = Director::getInstance();
    d->setDesignResolutionSize(kDesignWidth, 480, ResolutionPolicy::ExactFit);
    ui::registerUiReaders();
    registerTextReaders();
    FileUtils::getInstance()->setDefaultRoot(assetRoot);
    // As the game adds it at launch: names with and without "res/" both resolve.
    FileUtils::getInstance()->addSearchPath("res");
    // The key and the alpha setting are global texture settings, so they are set here, ahead of
    // the first scene that loads an atlas.
    const auto& key = kDefaultAtlasKey;
    texture_settings::setAtlasKey(key[0], key[1], key[2], key[3]);
    texture_settings::setPvrImagesHavePremultipliedAlpha(true);
}

// Either file is enough for a room to count, so one that has a scene but no script, or the
// reverse, is still checked and its other half reported as missing. The levels come back in rising
// order and may have gaps.
std::vector<int> roomsInAssets() {
    std::vector<int> rooms;
    auto* files = FileUtils::getInstance();
    for (int level = 1; level <= kMaxLevel; ++level)
        if (files->isFileExist(levelxml::levelScriptPath(level)) ||
            files->isFileExist(numbered("guanka/MainScene%d.csb", level)))
            rooms.push_back(level);
    return rooms;
}

// A level of 0 reports on all rooms. Each call reads the assets anew.
std::vector<Finding> check(int level) { return Checker(level).run(); }

// Counts errors alone; warnings do not add to it.
int errorCount(const std::vector<Finding>& findings) {
    return int(std::count_if(findings.begin(), findings.end(),
                             [](const Finding& f) { return f.severity == Severity::Error; }));
}

}  // namespace levelcheck
