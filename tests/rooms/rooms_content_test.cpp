// Checks on the shipped rooms that a walkthrough cannot see: levelcheck over every
// room in res/ (pictures, nodes, texts and their fit, dialogues, codes), and what
// only a reader can judge of the dialogues.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "LevelCheck.h"
#include "engine/assets/SceneLoader.h"
#include "engine/base/Log.h"
#include "engine/io/AtlasKey.h"
#include "engine/io/FileUtils.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrameCache.h"
#include "engine/stage/Director.h"
#include "engine/ui/Label.h"
#include "engine/ui/TextReaders.h"
#include "engine/ui/UiReaders.h"

namespace {

using namespace engine;
using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

std::string attr(const XMLElement* e, const char* name) {
    const char* v = e->Attribute(name);
    return v ? v : "";
}
std::string text(const XMLElement* e) {
    const char* t = e ? e->GetText() : nullptr;
    return t ? t : "";
}

// The asset root: res/ of the checkout, or TENROOMS_ASSETS to check rooms kept elsewhere.
std::string assetRoot() {
    const char* dir = std::getenv("TENROOMS_ASSETS");
    return dir && *dir ? dir : TENROOMS_RES_DIR;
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
        FileUtils::getInstance()->setDefaultRoot(assetRoot());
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
    // The rooms of the asset root, as levelcheck finds them.
    static std::vector<int> rooms() { return levelcheck::roomsInAssets(); }
};

// levelcheck over every room shipped: every picture, node, text, dialogue and code a
// room names is there, every hint fits its box, and no object hides but keeps taking
// taps. Warnings count too: a shipped room has none.
TEST_F(RoomContent, LevelcheckFindsNothingInAnyShippedRoom) {
    ASSERT_FALSE(rooms().empty());
    levelcheck::setUpEngine(assetRoot());
    std::vector<levelcheck::Finding> findings = levelcheck::check();
    for (const auto& f : findings) ADD_FAILURE() << levelcheck::format(f);
}

// What levelcheck leaves to people, checked on every shipped room: traditional Chinese
// is its own text, not a copy of the simplified one, and the dialogue box breaks
// English lines between words by itself: no line of the scripts needs a break
// written in by hand.
TEST_F(RoomContent, DialoguesReadWellInEveryLanguage) {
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
    for (int room : rooms()) {
        SCOPED_TRACE("room " + std::to_string(room));
        std::map<std::string, std::vector<std::string>> texts;
        for (const char* lang : {"CN", "EN", "TW"}) {
            auto doc = load(std::string(lang) + "/speak_str" + std::to_string(room) + ".xml");
            ASSERT_TRUE(doc->RootElement()) << lang;
            for (XMLElement* d = doc->RootElement()->FirstChildElement(); d;
                 d = d->NextSiblingElement()) {
                for (XMLElement* l = d->FirstChildElement(); l; l = l->NextSiblingElement()) {
                    std::string t = text(l);
                    texts[lang].push_back(t);
                    if (std::string(lang) == "EN") {
                        EXPECT_TRUE(breaksBetweenWords(attr(l, "name") + t))
                            << d->Name() << ": " << t;
                    }
                }
            }
        }
        ASSERT_EQ(texts["TW"].size(), texts["CN"].size());
        for (size_t i = 0; i < texts["TW"].size(); ++i)
            EXPECT_NE(texts["TW"][i], texts["CN"][i]) << "line " << i + 1 << " of CN and TW";
    }
}

// Room 3's puzzles find their pieces by name and frame. Taps reach hidden pieces
// too, so the flip's latch must not lie over the plate it frees.
TEST_F(RoomContent, RoomThreePuzzlePiecesAreWhereThePuzzlesLook) {
    Ref<Node> root = SceneLoader::createNode("guanka/xiaogame3.csb");
    ASSERT_TRUE(root);
    auto* frames = SpriteFrameCache::getInstance();
    auto shows = [&](Node* n, const char* frame) {
        auto* sprite = dynamic_cast<Sprite*>(n);
        return sprite && sprite->getSpriteFrame() == frames->getSpriteFrameByName(frame);
    };
    ASSERT_TRUE(root->getChildByName("notouch"));

    Node* board = root->getChildByName("qxyouxi");
    ASSERT_TRUE(board && board->getChildByName("qitu_12"));
    std::set<int> cells;
    for (const auto& c : board->getChildren()) {
        const std::string& n = c->getName();
        if (n == "qitu_12") continue;
        SCOPED_TRACE(n);
        ASSERT_GE(n.size(), 2u);
        int rc = std::stoi(n.substr(n.size() - 2));
        EXPECT_TRUE(rc / 10 < 3 && rc % 10 < 3);
        EXPECT_TRUE(cells.insert(rc).second) << "two cells for one square";
        EXPECT_FALSE(c->isVisible());
        EXPECT_TRUE(shows(c.get(), "3g_x.png"));
    }
    EXPECT_EQ(cells.size(), 9u);
    EXPECT_TRUE(board->getChildByName("dianji_11"));
    EXPECT_TRUE(frames->hasSpriteFrame("3g_o.png"));

    Node* wheels = root->getChildByName("mmnode");
    ASSERT_TRUE(wheels);
    for (int i = 1; i <= 4; ++i)
        EXPECT_TRUE(shows(wheels->getChildByName("mmsuz_" + std::to_string(i)), "mmsz_2.png")) << i;
    for (int d = 0; d <= 9; ++d)
        EXPECT_TRUE(frames->hasSpriteFrame("mmsz_" + std::to_string(d) + ".png")) << d;

    Node* lid = root->getChildByName("kaifan");
    ASSERT_TRUE(lid);
    Node* latch = lid->getChildByName("fanzxy");
    Node* plate = lid->getChildByName("tiekuai_sp");
    ASSERT_TRUE(latch && plate);
    EXPECT_TRUE(frames->hasSpriteFrame("meifanzhuan.png"));
    SpriteFrame* red = frames->getSpriteFrameByName("hongkuaifangda.png");
    ASSERT_TRUE(red);
    // The plate's red side is larger than its grey side.
    Size s = red->getOriginalSize();
    Rect turned(plate->getPositionX() - s.width / 2, plate->getPositionY() - s.height / 2, s.width,
                s.height);
    EXPECT_FALSE(latch->getBoundingBox().intersectsRect(turned));
}

// Room 4: the sliding picture cuts its tiles from res/suizhizhongjian.png by the size of
// "mamhua_4g" and lays them from its position as the grid's top-left corner. A picture
// of another size, or a whole picture anchored elsewhere, would leave the assembled
// tiles and the painting that replaces them out of register.
TEST_F(RoomContent, RoomFourPictureMatchesItsTiles) {
    Ref<Node> root = SceneLoader::createNode("guanka/xiaogame4.csb");
    ASSERT_TRUE(root);
    Node* game = root->getChildByName("pingwzzfan");
    ASSERT_TRUE(game);
    Node* whole = game->getChildByName("mamhua_4g");
    ASSERT_TRUE(whole);
    for (const char* n : {"zhisui_4g", "zhi_4g", "fanmian_28"})
        EXPECT_TRUE(game->getChildByName(n)) << n;
    Texture* picture = TextureCache::getInstance()->addImage("res/suizhizhongjian.png");
    ASSERT_FALSE(TextureCache::getInstance()->isMissing("res/suizhizhongjian.png"));
    EXPECT_EQ(whole->getContentSize().width, float(picture->getPixelsWide()));
    EXPECT_EQ(whole->getContentSize().height, float(picture->getPixelsHigh()));
    EXPECT_EQ(whole->getAnchorPoint(), Vec2(0, 1));
    EXPECT_FALSE(whole->isVisible());
}

// Room 7's music box: the wheels come up only through the plate, so they start hidden
// over a shut box; a tap goes to the front-most node, so no two wheels may overlap,
// and the plate must lie on the shut box where the player looks for it.
TEST_F(RoomContent, RoomSevenBoxAndWheelsAreWhereTheLockLooks) {
    Ref<Node> root = SceneLoader::createNode("guanka/xiaogame7.csb");
    ASSERT_TRUE(root);
    auto* frames = SpriteFrameCache::getInstance();
    ASSERT_TRUE(root->getChildByName("notouch"));
    Node* box = root->getChildByName("lanmiamx");
    ASSERT_TRUE(box);
    Node* shut = box->getChildByName("lsmmxz");
    Node* open = box->getChildByName("lsmmxzkai");
    Node* plate = box->getChildByName("mimabtn");
    ASSERT_TRUE(shut && open && plate);
    EXPECT_TRUE(shut->isVisible());
    EXPECT_FALSE(open->isVisible());
    EXPECT_TRUE(shut->getBoundingBox().containsPoint(plate->getPosition()));
    // Shown, the open box stays clear of the hint bar at the top (70 points).
    EXPECT_LE(open->getBoundingBox().getMaxY(), 410.f);

    Node* wheels = root->getChildByName("mmnode");
    ASSERT_TRUE(wheels);
    EXPECT_FALSE(wheels->isVisible());
    std::vector<Rect> seen;
    for (int i = 1; i <= 4; ++i) {
        auto* wheel = dynamic_cast<Sprite*>(wheels->getChildByName("mmsuz_" + std::to_string(i)));
        ASSERT_TRUE(wheel) << i;
        EXPECT_EQ(wheel->getSpriteFrame(), frames->getSpriteFrameByName("mmsz_2.png")) << i;
        for (const Rect& other : seen)
            EXPECT_FALSE(wheel->getBoundingBox().intersectsRect(other)) << "wheel " << i;
        seen.push_back(wheel->getBoundingBox());
    }
    for (int d = 0; d <= 9; ++d)
        EXPECT_TRUE(frames->hasSpriteFrame("mmsz_" + std::to_string(d) + ".png")) << d;
}

}  // namespace
