// Checks on the shipped content of rooms 1 and 2 that a walkthrough cannot see:
// every picture a room asks for exists (a missing one is drawn as a checker),
// every text a rule shows exists in every language and fits the hint box, and
// the four languages tell the same dialogues.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/assets/AtlasKey.h"
#include "engine/assets/FileUtils.h"
#include "engine/assets/SceneLoader.h"
#include "engine/assets/SpriteFrameCache.h"
#include "engine/assets/TextureCache.h"
#include "engine/base/Log.h"
#include "engine/scene/Director.h"
#include "engine/ui/Label.h"
#include "engine/ui/TextReaders.h"
#include "engine/ui/UiReaders.h"

namespace {

using namespace engine;
using tinyxml2::XMLAttribute;
using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

const char* const kLanguages[] = {"CN", "EN", "JP", "TW"};
const int kRooms[] = {1, 2};
// The hint box spans the screen, but the menu button (left) and the open
// inventory drawer (right) cover its ends: a hint must fit between them on one line.
constexpr float kHintWidth = 660;

std::string attr(const XMLElement* e, const char* name) {
    const char* v = e->Attribute(name);
    return v ? v : "";
}
std::string text(const XMLElement* e) {
    const char* t = e ? e->GetText() : nullptr;
    return t ? t : "";
}
// A rule element and its child elements (its change lists, items, followers).
std::vector<const XMLElement*> withChildren(const XMLElement* e) {
    std::vector<const XMLElement*> all{e};
    for (const XMLElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement())
        all.push_back(c);
    return all;
}

class RoomContent : public ::testing::Test {
protected:
    void SetUp() override {
        auto* d = Director::getInstance();
        d->reset();
        d->setDesignResolutionSize(854, 480, ResolutionPolicy::ExactFit);
        ui::registerUiReaders();
        registerTextReaders();
        FileUtils::getInstance()->resetForTesting();
        FileUtils::getInstance()->setDefaultRoot(TENROOMS_RES_DIR);
        const auto& key = kDefaultAtlasKey;
        texture_settings::setAtlasKey(key[0], key[1], key[2], key[3]);
        texture_settings::setPvrImagesHavePremultipliedAlpha(true);
    }
    void TearDown() override {
        SpriteFrameCache::getInstance()->removeSpriteFrames();
        FileUtils::getInstance()->resetForTesting();
        Director::getInstance()->reset();
    }

    // Found and parsed as the game finds and parses its scripts; fails the test
    // when unreadable.
    static std::unique_ptr<XMLDocument> load(const std::string& path) {
        auto doc = std::make_unique<XMLDocument>(true, tinyxml2::PRESERVE_WHITESPACE);
        std::string text = FileUtils::getInstance()->getStringFromFile(path);
        EXPECT_FALSE(text.empty()) << path;
        EXPECT_EQ(doc->Parse(text.data(), text.size()), tinyxml2::XML_SUCCESS) << path;
        return doc;
    }
    static XMLElement* section(XMLDocument& doc, int n) {
        XMLElement* e = doc.RootElement() ? doc.RootElement()->FirstChildElement() : nullptr;
        for (int i = 0; e && i < n; ++i) e = e->NextSiblingElement();
        return e;
    }
};

// Every frame a room's scene files and rules name is in an atlas the room loads,
// every tappable object is a node of the room, and every rule that runs another
// names something that is there.
TEST_F(RoomContent, RoomsNameOnlyPicturesAndNodesThatExist) {
    for (int room : kRooms) {
        SCOPED_TRACE("room " + std::to_string(room));
        SpriteFrameCache::getInstance()->removeSpriteFrames();
        // The loader logs every image or frame it cannot find (and draws a checker).
        std::vector<std::string> problems;
        LogSink old = setLogSink([&](LogLevel level, const char*, const std::string& m) {
            if (level >= LogLevel::Warn) problems.push_back(m);
        });
        std::string scene = "guanka/MainScene" + std::to_string(room) + ".csb";
        Ref<Node> root = SceneLoader::createNode(scene);
        Ref<ActionTimeline> timeline = SceneLoader::createTimeline(scene);
        std::string mini = "guanka/xiaogame" + std::to_string(room) + ".csb";
        std::set<std::string> miniNames;
        Ref<Node> m;
        if (FileUtils::getInstance()->isFileExist(mini)) m = SceneLoader::createNode(mini);
        if (root && timeline) {
            // Every view, so that every track finds its node and every keyed frame exists.
            root->runAction(timeline);
            for (int view = 0; view < timeline->getFrameCount(); ++view)
                timeline->gotoFrameAndPause(view);
        }
        setLogSink(old);
        for (const std::string& p : problems) ADD_FAILURE() << p;
        ASSERT_TRUE(root && timeline) << scene;
        std::set<std::string> names;
        for (const auto& c : root->getChildren()) names.insert(c->getName());
        if (m)
            for (const auto& sub : m->getChildren())
                for (const auto& c : sub->getChildren()) miniNames.insert(c->getName());
        for (const char* n : {"xiangyou_7", "tex_gug", "tancly"}) EXPECT_TRUE(names.count(n)) << n;

        auto doc = load("res/guanka/guankapz" + std::to_string(room) + ".xml");
        XMLElement* objects = section(*doc, 0);
        XMLElement* rules = section(*doc, 1);
        ASSERT_TRUE(objects && rules);
        std::set<std::string> ruleNames, items, renamed;
        for (XMLElement* e = objects->FirstChildElement(); e; e = e->NextSiblingElement())
            EXPECT_TRUE(names.count(e->Name())) << "object list entry " << e->Name();
        for (XMLElement* e = rules->FirstChildElement(); e; e = e->NextSiblingElement()) {
            ruleNames.insert(e->Name());
            if (attr(e, "tianjia") == "1") {
                XMLElement* c = e->FirstChildElement();
                ASSERT_TRUE(c) << e->Name();
                for (const XMLAttribute* a = c->FindAttribute("yidzongsp"); a; a = a->Next()) {
                    if (a != c->FindAttribute("yidzongsp")) items.insert(a->Value());
                    EXPECT_TRUE(SpriteFrameCache::getInstance()->hasSpriteFrame(
                        std::string(a->Value()) + ".png"))
                        << e->Name() << ": " << a->Value();
                }
            }
            // Frames named anywhere in the rule, its change lists included.
            for (const XMLElement* x : withChildren(e)) {
                for (const char* a : {"setspfrme", "cspfrme"}) {
                    std::string frame = attr(x, a);
                    if (frame.empty()) continue;
                    EXPECT_TRUE(SpriteFrameCache::getInstance()->hasSpriteFrame(frame + ".png"))
                        << e->Name() << " " << a << "=" << frame;
                }
                if (!attr(x, "setname").empty()) renamed.insert(attr(x, "setname"));
            }
        }
        for (XMLElement* e = rules->FirstChildElement(); e; e = e->NextSiblingElement()) {
            std::string target = attr(e, "yunxing");
            if (target.empty()) continue;
            EXPECT_TRUE(names.count(target) || items.count(target) || miniNames.count(target))
                << e->Name() << " runs " << target;
            EXPECT_TRUE(ruleNames.count(target)) << e->Name() << " runs " << target;
        }
        // A renamed object and every item need a rule under their new name.
        for (const std::string& n : renamed) EXPECT_TRUE(ruleNames.count(n)) << n;
        for (const std::string& n : items) EXPECT_TRUE(ruleNames.count(n)) << n;
        for (const std::string& n : miniNames)
            EXPECT_TRUE(ruleNames.count(n)) << "mini-game node " << n;
    }
}

// What "tishi" shows comes from the shared hint script: every object of rooms 1
// and 2 whose rule shows a text has it in every language, on one line of the box.
TEST_F(RoomContent, EveryHintExistsInEveryLanguageAndFitsTheBox) {
    std::map<std::string, std::set<std::string>> wanted;  // object -> "gexing"/"sunhuai"
    for (int room : kRooms) {
        auto doc = load("res/guanka/guankapz" + std::to_string(room) + ".xml");
        XMLElement* rules = section(*doc, 1);
        for (XMLElement* e = rules->FirstChildElement(); e; e = e->NextSiblingElement()) {
            for (const XMLElement* x : withChildren(e)) {
                std::string t = attr(x, "tishi");
                if (t == "gexing" || t == "sunhuai") wanted[x->Name()].insert(t);
            }
        }
    }
    ASSERT_FALSE(wanted.empty());
    Ref<Label> label = Label::createWithTTF("", "fonts/fanzzyuan.ttf", 26);
    ASSERT_TRUE(label->hasFont());
    auto fits = [&](const std::string& line, const std::string& what) {
        EXPECT_FALSE(line.empty()) << what;
        label->setString(line);
        EXPECT_LE(label->getContentSize().width, kHintWidth) << what << ": " << line;
    };
    for (const char* lang : kLanguages) {
        SCOPED_TRACE(lang);
        auto doc = load(std::string(lang) + "/tishi.xml");
        XMLElement* messages = section(*doc, 0);
        XMLElement* texts = section(*doc, 1);
        ASSERT_TRUE(messages && texts && messages->FirstAttribute());
        fits(messages->FirstAttribute()->Value(), "puton");
        fits(text(messages->FirstChildElement()), "tancts");
        for (const auto& [object, kinds] : wanted) {
            XMLElement* t = texts->FirstChildElement(object.c_str());
            ASSERT_TRUE(t) << object;
            if (kinds.count("gexing")) fits(text(t), object);
            if (kinds.count("sunhuai")) {
                ASSERT_TRUE(t->FirstAttribute()) << object;
                fits(t->FirstAttribute()->Value(), object + " (second text)");
            }
        }
    }
}

// Each room has dialogues 1 to 5 in every language; the languages agree on the
// dialogues, their speakers and who leaves, every page has its speaker's name and
// a text, traditional Chinese is its own text, and every dialogue a rule opens exists.
// The dialogue box breaks English lines between words by itself: no line of the
// scripts needs a break written in by hand.
TEST_F(RoomContent, TheFourLanguagesTellTheSameDialogues) {
    Ref<Node> dialogue = SceneLoader::createNode("csb/duihuaNode.csb");
    Node* holder = dialogue ? dialogue->getChildByName("duhceng") : nullptr;
    Node* box = holder ? holder->getChildByName("duihuank_3") : nullptr;
    ASSERT_TRUE(box);
    Ref<Label> label = Label::createWithTTF("", "fonts/fanzzyuan.ttf", 18);
    label->setLineBreakWithoutSpace(true);
    label->setMaxLineWidth(box->getContentSize().width * 0.99f);
    // True when every laid-out row ends where the text has a space or a line break.
    auto breaksBetweenWords = [&](const std::string& line) {
        label->setString(line);
        size_t at = 0;
        for (const Label::Line& row : label->getLines()) {
            at = line.find(row.text, at);
            if (at == std::string::npos) return false;
            at += row.text.size();
            if (at < line.size() && line[at] != ' ' && line[at] != '\n') return false;
        }
        return true;
    };
    for (int room : kRooms) {
        SCOPED_TRACE("room " + std::to_string(room));
        std::map<std::string, std::vector<std::string>> shape;  // language -> lines
        std::map<std::string, std::vector<std::string>> texts;
        for (const char* lang : kLanguages) {
            auto doc = load(std::string(lang) + "/speak_str" + std::to_string(room) + ".xml");
            ASSERT_TRUE(doc->RootElement()) << lang;
            int count = 0;
            for (XMLElement* d = doc->RootElement()->FirstChildElement(); d;
                 d = d->NextSiblingElement(), ++count) {
                for (XMLElement* l = d->FirstChildElement(); l; l = l->NextSiblingElement()) {
                    shape[lang].push_back(std::string(d->Name()) + "/" + l->Name() + "/" +
                                          attr(l, "delthis"));
                    EXPECT_FALSE(attr(l, "name").empty()) << lang << " " << d->Name();
                    std::string t = text(l);
                    EXPECT_FALSE(t.empty()) << lang << " " << d->Name();
                    texts[lang].push_back(t);
                    EXPECT_EQ(t.find('\n'), std::string::npos)
                        << lang << " " << d->Name() << ": a line break written by hand";
                    if (std::string(lang) == "EN") {
                        EXPECT_TRUE(breaksBetweenWords(attr(l, "name") + t))
                            << d->Name() << ": " << t;
                    }
                }
            }
            EXPECT_EQ(count, 5) << lang;
        }
        for (const char* lang : kLanguages) EXPECT_EQ(shape[lang], shape["EN"]) << lang;
        ASSERT_EQ(texts["TW"].size(), texts["CN"].size());
        for (size_t i = 0; i < texts["TW"].size(); ++i)
            EXPECT_NE(texts["TW"][i], texts["CN"][i]) << "line " << i + 1 << " of CN and TW";

        auto doc = load("res/guanka/guankapz" + std::to_string(room) + ".xml");
        XMLElement* rules = section(*doc, 1);
        for (XMLElement* e = rules->FirstChildElement(); e; e = e->NextSiblingElement()) {
            for (const XMLElement* x : withChildren(e)) {
                std::string n = attr(x, "isduihua");
                if (n.empty()) continue;
                EXPECT_GE(std::stoi(n), 1) << e->Name();
                EXPECT_LE(std::stoi(n), 5) << e->Name();
            }
        }
    }
}

}  // namespace
