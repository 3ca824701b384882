// The dialogue layer: typing, paging against the label's measured height, taps,
// portraits, the language folder, broken scripts, and (in a fixture room) the
// hand-back and the interstitial request when a dialogue closes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "dialogue/Gameduihua.h"
#include "dialogue_fixture.h"
#include "engine/base/Utf8.h"
#include "engine/skeleton/Skeleton.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/Label.h"
#include "engine/ui/LineBreaks.h"

using namespace engine;

namespace {

// Nine bytes: three characters of three bytes each. The tests cut it off page texts with substr,
// which counts bytes, while getTextPos() starts at 0 after it.
const std::string kRedPrefix = "小红：";

class Dialogue : public dlgtest::DialogueTest {
protected:
    // Opens a dialogue on its own in a plain scene; the test keeps it alive so it
    // can still be looked at after it removed itself.
    Gameduihua* open(int level, int index) {
        // The scene is built at the first open() of a test and reused by later ones. A test that
        // opens several dialogues therefore closes or removes the previous one first, or it would
        // stay in the scene beside the new one.
        if (!scene) plainScene();
        layer = Gameduihua::create(level, index);
        if (layer) scene->addChild(layer, 2);
        return layer.get();
    }
    // The Ref keeps the object alive after it closes, so a non-null `layer` proves nothing. Having
    // a parent is what tells an open dialogue from a closed one.
    bool isOpen() const { return layer && layer->getParent(); }
    void tapDialogue() { tapAt(Vec2(427, 240)); }

    // Steps until typing stops; the number of frames it took.
    int typeOut(int limit = 3000) {
        // A return value equal to `limit` means that typing did not stop by itself, which is why
        // some callers check that the result is below the limit they rely on.
        int n = 0;
        while (layer->isTyping() && n < limit) {
            frames(1);
            ++n;
        }
        return n;
    }
    // Height of `text` in a label set up like the dialogue's.
    double measure(const std::string& text) const {
        // Font, size, wrapping and width have to match the dialogue's own label, or the heights
        // compared with pageLimit() mean nothing. The width is read from the live label, so a
        // dialogue must have been opened before this is called.
        Ref<Label> l = Label::createWithTTF(text, "fonts/fanzzyuan.ttf", 18);
        l->setLineBreakWithoutSpace(true);
        l->setMaxLineWidth(layer->getTextLabel()->getMaxLineWidth());
        return l->getContentSize().height;
    }
    static std::string withoutSpaces(std::string s) {
        // Wrapping may drop spaces at a line end, so texts are compared without them. Removing
        // single bytes is harmless to UTF-8, because the bytes of a multi-byte character are all
        // 0x80 or above.
        s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
        return s;
    }
    AudioState soundState() const { return AudioEngine::getState(layer->getTypingSoundId()); }

    // What the player sees of the text: all of it inside the dialogue box, clear of the
    // box's top edge, with every line within the box's width.
    void expectTextInsideTheBox() const {
        const Label* label = layer->getTextLabel();
        const Size box = layer->getTextBox()->getContentSize();
        // The label is a child of the box, so its bounding box is already in the box's coordinates
        // and can be compared with the box's size directly. Y grows upwards: getMaxY() is the top
        // of the first line.
        const Rect text = label->getBoundingBox();
        EXPECT_GT(text.getMinX(), 0);
        EXPECT_LT(text.getMaxX(), box.width);
        EXPECT_GT(text.getMinY(), 0) << label->getString();
        EXPECT_LT(text.getMaxY(), box.height) << "the first line starts below the top edge";
        for (const auto& line : label->getLines())
            EXPECT_LE(text.getMinX() + line.width, box.width) << line.text;
    }

    // Types a whole line page by page, checking each page, and returns the pages'
    // texts after the prefix.
    std::vector<std::string> pagesOf(const std::string& prefix) {
        // Checks in here are EXPECT, not ASSERT, because gtest's fatal assertions can't be used in
        // a function that returns a value. The loop guard ends the test if the line never
        // finishes.
        std::vector<std::string> pages;
        const std::string full = layer->getFullText();
        for (int guard = 0; guard < 100; ++guard) {
            typeOut();
            const std::string shown = layer->getShownText();
            EXPECT_EQ(shown.rfind(prefix, 0), 0u) << "every page starts with the prefix";
            EXPECT_LE(measure(shown), layer->pageLimit()) << shown;
            expectTextInsideTheBox();
            pages.push_back(shown.substr(prefix.size()));
            // The last page leaves here, since the checks below need a page that is full and has
            // more text after it.
            if (layer->isLineDone()) break;
            EXPECT_TRUE(layer->isPageFull());
            // With effects off the id is negative and no sound exists, which the audio engine
            // reports as ERROR_STATE. Otherwise a full page pauses the sound and does not stop it,
            // as it goes on after the page turn.
            EXPECT_EQ(soundState(),
                      layer->getTypingSoundId() < 0 ? AudioState::ERROR_STATE : AudioState::PAUSED);
            // The page shows exactly its text (spaces at a wrap aside), ends where
            // a line may break, and the next word would not have fitted.
            std::string drawn;
            for (const auto& line : layer->getTextLabel()->getLines()) drawn += line.text;
            EXPECT_EQ(withoutSpaces(drawn), withoutSpaces(shown));
            // A byte offset into the full text where the next page starts. It is also the index
            // into `opens`, which tells for a byte offset whether a line may break there.
            const size_t pos = size_t(layer->getTextPos());
            const std::vector<bool> opens = lineBreakOpportunities(full);
            EXPECT_TRUE(opens[pos]) << "the page turn splits a word: " << shown;
            // The next word runs from `pos` to the following break opportunity. The search starts
            // at pos + 1 because `pos` is itself an opportunity and would give an empty word.
            size_t end = pos + 1;
            while (!opens[end]) ++end;
            std::string next = full.substr(pos, end - pos);
            // A page cut inside a character would leave its remaining bytes at the front of
            // `next`, and these decode to the replacement character U+FFFD.
            EXPECT_NE(utf8::decode(next).front(), 0xFFFDu) << "the page ends on a whole character";
            // Together with the height check above, this pins the page turn from both sides: the
            // page fits, and one more word would not. A page that turned too early would pass the
            // first check but fail here.
            EXPECT_GT(measure(shown + next), layer->pageLimit()) << shown;
            tapDialogue();
            EXPECT_EQ(layer->getShownText(), prefix);
            EXPECT_TRUE(layer->isTyping());
            // Typing takes a frame per character, so the frame count is the word's length in
            // characters. Its byte count would be three times too large for Chinese and run on
            // into the following text.
            frames(int(utf8::length(next)));
            EXPECT_EQ(layer->getShownText(), prefix + next)
                << "the new page goes on where it stopped";
        }
        return pages;
    }

    // Opening another dialogue replaces this reference, so values of the old one that are needed
    // later have to be copied first.
    Ref<Gameduihua> layer;
};

TEST_F(Dialogue, OneCharacterAFrameAndATapCompletesTheLine) {
    ASSERT_TRUE(open(1, 1));
    EXPECT_EQ(layer->getDialogueName(), "kaichang");
    // The prefix is there before the first frame has run; it is not typed.
    EXPECT_EQ(layer->getShownText(), kRedPrefix);
    EXPECT_EQ(soundState(), AudioState::PLAYING);
    EXPECT_EQ(AudioEngine::getFile(layer->getTypingSoundId()), "dazi_eff.mp3");
    EXPECT_TRUE(AudioEngine::isLoop(layer->getTypingSoundId()));

    frames(2);  // "我" and "在", three bytes each
    EXPECT_EQ(layer->getTextPos(), 6);
    EXPECT_EQ(layer->getShownText(), kRedPrefix + "我在");
    // The label's laid-out lines are checked as well as the string, so text that was stored but
    // not drawn would fail here.
    ASSERT_EQ(layer->getTextLabel()->getLines().size(), 1u);
    EXPECT_EQ(layer->getTextLabel()->getLines()[0].text, kRedPrefix + "我在");

    // The first tap completes the text and leaves the dialogue open; closing takes a second tap.
    // The frames in between show that a finished line neither grows nor closes by itself.
    tapDialogue();
    EXPECT_TRUE(layer->isLineDone());
    EXPECT_FALSE(layer->isTyping());
    EXPECT_EQ(layer->getShownText(), kRedPrefix + "我在哪儿？");
    EXPECT_EQ(soundState(), AudioState::PAUSED);
    frames(10);
    EXPECT_EQ(layer->getShownText(), kRedPrefix + "我在哪儿？");

    // The id is taken before the closing tap, so that the sound can still be looked up once the
    // dialogue is gone.
    int id = layer->getTypingSoundId();
    tapDialogue();  // after the last line
    EXPECT_FALSE(isOpen());
    EXPECT_EQ(AudioEngine::getState(id), AudioState::ERROR_STATE) << "the typing sound is stopped";
}

// A character takes one frame whatever its byte count, so the same number of characters
// types in the same time in every language, and no frame shows part of a character.
TEST_F(Dialogue, EveryLanguageTypesACharacterAFrame) {
    struct Case {
        const char* lang;
        int level;
        const char* prefix;
        const char* text;  // twelve characters each
    } cases[] = {
        {"EN", 55, "Red: ", "Where am I??"},
        {"CN", 56, "小红：", "我在哪儿？这是什么地方？"},
        {"JP", 57, "ベニ：", "ここはどこ？わたしの部屋"},
        {"TW", 58, "小紅：", "我在哪兒？這是什麼地方？"},
        {"EN", 59,
         "Red: ", "a\u00e9\u6211\U00020000a\u00e9\u6211\U00020000a\u00e9\u6211\U00020000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Decoded to code points, so that after n frames the text can be compared with the first n
        // characters, whatever their byte counts.
        const std::vector<uint32_t> chars = utf8::decode(c.text);
        ASSERT_EQ(chars.size(), 12u);
        dlgtest::put(
            dir / c.lang / ("speak_str" + std::to_string(c.level) + ".xml"),
            std::string("<d><a><red name='") + c.prefix + "'>" + c.text + "</red></a></d>");
        // The script file and the language both have to be in place before open(), as the text is
        // checked right after it.
        store()->setStringForKey(gamekeys::yuyan, c.lang);
        ASSERT_TRUE(open(c.level, 1));
        ASSERT_EQ(layer->getFullText(), c.text);
        // The loop counts bad frames and checks the totals afterwards, so a broken language gives
        // one message for the case and not one for each frame.
        int n = 0, broken = 0, offPace = 0;
        while (layer->isTyping() && n < 100) {
            frames(1);
            ++n;
            const std::string& shown = layer->getShownText();
            const size_t typed = std::min(chars.size(), size_t(n));
            // sanitize() changes a text that is not valid UTF-8, so a difference means that a
            // character was cut.
            broken += utf8::sanitize(shown) != shown;
            // In the last row, three frames give "a", "é" and "我", 1 + 2 + 3 = 6 bytes; the fourth
            // adds a four-byte character and makes it 10. Typing by bytes would fall behind at the
            // second frame.
            offPace += shown != c.prefix + utf8::encode(std::vector<uint32_t>(
                                               chars.begin(), chars.begin() + long(typed)));
            EXPECT_EQ(layer->getTextLabel()->getString(), shown);
        }
        EXPECT_EQ(n, 12) << c.lang << ": twelve characters, twelve frames";
        EXPECT_EQ(broken, 0) << "frames that show part of a character";
        EXPECT_EQ(offPace, 0) << "frames that show other than one more character";
        EXPECT_TRUE(layer->isLineDone());
        layer->removeFromParent();
    }
}

TEST_F(Dialogue, TypingRunsToTheEndOfAShortLineByItself) {
    ASSERT_TRUE(open(1, 1));
    int n = typeOut();
    // "我在哪儿？" is five characters in fifteen bytes, so five frames are expected.
    EXPECT_EQ(n, int(utf8::length(layer->getFullText())));
    EXPECT_TRUE(layer->isLineDone());
    EXPECT_FALSE(layer->isPageFull());
    EXPECT_EQ(soundState(), AudioState::PAUSED);
}

// The long line pages the same way with effects on and off (no typing sound).
TEST_F(Dialogue, LongLinePagesAtTheMeasuredHeightAndLosesNothing) {
    ASSERT_TRUE(open(1, 4));
    // Makes sure that this first run has a sound, so that pagesOf() checks the PAUSED state here
    // and the missing sound in the second run.
    ASSERT_GE(layer->getTypingSoundId(), 0);
    std::vector<std::string> pages = pagesOf(kRedPrefix);
    ASSERT_GE(pages.size(), 2u);
    std::string joined;
    for (auto& p : pages) joined += p;
    EXPECT_EQ(joined, layer->getFullText()) << "no character lost or repeated at a page turn";
    tapDialogue();
    EXPECT_FALSE(isOpen());

    // Has to come before open(), because the dialogue already has its typing sound when open()
    // returns.
    AudioHandler::getInstance()->setEffectsVolume(0.000001f);  // the effects switch off
    ASSERT_TRUE(open(1, 4));
    EXPECT_EQ(layer->getTypingSoundId(), AudioEngine::INVALID_AUDIO_ID);
    EXPECT_EQ(pagesOf(kRedPrefix), pages);
}

TEST_F(Dialogue, TapWhileTypingFillsOnlyThisPage) {
    ASSERT_TRUE(open(1, 4));
    // The first run is typed out to get the reference pages. The second run reaches the same two
    // pages, the first by a tap and the second by typing, and has to match them in text and
    // position.
    typeOut();
    const std::string firstPage = layer->getShownText();
    const int firstPos = layer->getTextPos();
    tapDialogue();
    typeOut();
    const std::string secondPage = layer->getShownText();
    layer->removeFromParent();

    ASSERT_TRUE(open(1, 4));
    // Five frames leave the first page partly typed, so the tap has something to fill.
    frames(5);
    tapDialogue();
    EXPECT_TRUE(layer->isPageFull());
    EXPECT_FALSE(layer->isLineDone());
    EXPECT_EQ(layer->getShownText(), firstPage);
    EXPECT_EQ(layer->getTextPos(), firstPos);
    EXPECT_EQ(soundState(), AudioState::PAUSED);
    frames(30);
    EXPECT_EQ(layer->getShownText(), firstPage) << "typing stays stopped";

    // A tap on a full page turns it: the text falls back to the prefix and the paused sound plays
    // on.
    tapDialogue();
    EXPECT_EQ(layer->getShownText(), kRedPrefix);
    EXPECT_EQ(soundState(), AudioState::PLAYING);
    typeOut();
    EXPECT_EQ(layer->getShownText(), secondPage);
}

TEST_F(Dialogue, PortraitsFollowTheSpeakersAndDelthis) {
    ASSERT_TRUE(open(1, 2));
    Node* red = layer->getRedPortrait();
    Node* redmom = layer->getRedmomPortrait();
    ASSERT_TRUE(red && redmom);
    struct Line {
        const char* prefix;
        const char* text;
        bool red, redmom;
    };
    const Line lines[] = {
        {"小红：", "有一张纸条。", true, false},
        {"妈妈：", "别怕，宝贝。", true, true},  // both shown
        {"小红：", "我知道了。", true, false},   // leaving a delthis line of redmom
        {"", "门外传来脚步声。", false, false},  // leaving a delthis line of red
        {"妈妈：", "快走吧。", false, true},     // another speaker changed nothing
    };
    // A line takes two taps, one to complete it and one to move on. The portraits are checked
    // before the first, so a row's flags describe the state on entering its line, and the second
    // tap of the last row closes the dialogue.
    for (const Line& l : lines) {
        SCOPED_TRACE(l.text);
        EXPECT_EQ(layer->getShownText(), l.prefix) << "a new line starts with its prefix";
        EXPECT_EQ(layer->getTextPos(), 0);
        EXPECT_TRUE(layer->isTyping());
        EXPECT_EQ(soundState(), AudioState::PLAYING);
        EXPECT_EQ(red->isVisible(), l.red);
        EXPECT_EQ(redmom->isVisible(), l.redmom);
        tapDialogue();
        EXPECT_EQ(layer->getShownText(), std::string(l.prefix) + l.text);
        tapDialogue();
    }
    EXPECT_FALSE(isOpen());
}

TEST_F(Dialogue, BuildsTheBoxLabelAndAnimations) {
    ASSERT_TRUE(open(1, 1));
    Node* duhceng = layer->getRootNode()->getChildByName("duhceng");
    ASSERT_TRUE(duhceng);
    EXPECT_FLOAT_EQ(duhceng->getPositionX(), 427);
    Label* label = layer->getTextLabel();
    Node* box = layer->getTextBox();
    ASSERT_TRUE(label && box);
    EXPECT_EQ(label->getParent(), box);
    EXPECT_EQ(box->getName(), "duihuank_3");
    EXPECT_EQ(label->getFontFile(), "fonts/fanzzyuan.ttf");
    EXPECT_TRUE(label->hasFont());
    EXPECT_EQ(label->getFontSize(), 18);
    EXPECT_EQ(label->getTextColor(), (Color4B{0, 0, 0, 255}));
    // Anchored at its top left corner, so the text grows downwards as lines are added and the
    // first line stays where it is.
    EXPECT_EQ(label->getAnchorPoint(), Vec2(0, 1));
    EXPECT_TRUE(label->isLineBreakWithoutSpace());
    // The product is computed in double and then narrowed to float, so the expected value is
    // rounded once, at the end.
    EXPECT_FLOAT_EQ(label->getMaxLineWidth(), float(box->getContentSize().width * 0.99));
    expectTextInsideTheBox();

    ArmatureDisplay* portrait = layer->getPortraitDisplay();
    ASSERT_TRUE(portrait);
    EXPECT_EQ(portrait->getParent(), layer->getRedPortrait());
    EXPECT_EQ(portrait->getArmature()->name, "Armature");
    EXPECT_EQ(portrait->getAnimation()->getLastAnimationName(), "nzhan");
    Size red = layer->getRedPortrait()->getContentSize();
    // The portrait animation is a child of the red portrait, so half of that node's size puts it
    // at the node's centre.
    EXPECT_EQ(portrait->getPosition(), Vec2(red.width / 2, red.height / 2));
    EXPECT_FLOAT_EQ(portrait->getScale(), 1.0f);
    ArmatureDisplay* side = layer->getSideDisplay();
    ASSERT_TRUE(side);
    EXPECT_EQ(side->getParent(), duhceng);
    EXPECT_EQ(side->getArmature()->name, "armatureName");
    EXPECT_EQ(side->getAnimation()->getLastAnimationName(), "Animation1");
    EXPECT_EQ(side->getPosition(), Vec2(738.51f, 28.58f));
    frames(30);
    EXPECT_TRUE(portrait->getAnimation()->isPlaying());
    EXPECT_TRUE(side->getAnimation()->isPlaying());
}

TEST_F(Dialogue, TapOutsideTheCatcherOrOnAHiddenOneOnlyScalesBack) {
    ASSERT_TRUE(open(1, 4));
    Node* notouch = layer->getRootNode()->getChildByName("notouch");
    ASSERT_TRUE(notouch);
    // The line is long, so after three frames it is still typing and an accepted tap would show as
    // a completed page or line.
    frames(3);
    auto* d = Director::getInstance()->getEventDispatcher();
    // Press and release are sent separately, because the release has to land at another point than
    // the press.
    d->touchBegan(0, Vec2(427, 240));
    frames(10);
    EXPECT_GT(notouch->getScale(), 1.0f) << "press feedback";
    // Released off the window: the press feedback has grown the full-screen
    // catcher up and to the right, so only this side is outside it.
    d->touchEnded(0, Vec2(-20, -20));
    frames(20);
    EXPECT_FLOAT_EQ(notouch->getScale(), 1.0f);
    EXPECT_FALSE(layer->isLineDone());
    // A hidden catcher must ignore even a tap in the middle of the window, so typing goes on.
    notouch->setVisible(false);
    tapDialogue();
    EXPECT_FALSE(layer->isLineDone());
    EXPECT_TRUE(layer->isTyping());
}

TEST_F(Dialogue, LanguageFolderFromTheStore) {
    struct Case {
        const char* stored;
        const char* text;
    } cases[] = {{"", "我在哪儿？"},
                 {"moren", "我在哪儿？"},
                 {"CN", "我在哪儿？"},
                 {"EN", "Where am I?"},
                 {"../EN", "我在哪儿？"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        store()->setStringForKey(gamekeys::yuyan, c.stored);
        ASSERT_TRUE(open(1, 1));
        EXPECT_EQ(layer->getFullText(), c.text);
        layer->removeFromParent();
    }
}

TEST_F(Dialogue, AStoredLanguageCannotForgeLogLines) {
    store()->setStringForKey(gamekeys::yuyan, "CN\x1b[2J\ntenrooms: forged");
    ASSERT_TRUE(open(1, 1));
    // The doubled backslashes make this the visible text \x1b and \n: the control characters are
    // logged as escapes, so the stored value stays within one log line.
    EXPECT_EQ(logsWith({"yuyan_names=CN\\x1b[2J\\ntenrooms: forged"}), 1);
    for (const auto& line : logs) EXPECT_EQ(line.find_first_of("\x1b\n"), std::string::npos);
}

TEST_F(Dialogue, BrokenScriptsCloseOnTheFirstFrameWithALogLine) {
    std::string many = "<d><a><red name='x'";
    for (int i = 0; i < 100000; ++i) many += " a" + std::to_string(i) + "=''";
    many += ">一</red></a></d>";
    // Dialogues are counted from 1 in the order of the root's children. With two of them, index 3
    // is past the end and index 0 is before the start.
    const std::string two = "<d><a><red name='x'>一</red></a><b><red name='x'>二</red></b></d>";
    struct Case {
        const char* what;
        const char* script;  // null: no file
        int index;
    } cases[] = {
        {"missing", nullptr, 1},
        {"not XML", "<duihua><a><red name='x'>一</red></a>", 1},
        {"no root element", "<?xml version='1.0'?><!-- nothing -->", 1},
        {"index past the last", two.c_str(), 3},
        {"index 0", two.c_str(), 0},
        {"dialogue without a line", "<d><a>text only</a></d>", 1},
        {"line without text", "<d><a><red name='x'/></a></d>", 1},
        {"line with empty text", "<d><a><red name='x'></red></a></d>", 1},
        {"line without name", "<d><a><red>一</red></a></d>", 1},
        {"100,000 attributes", many.c_str(), 1},
    };
    int level = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new level number for each case, 41 to 50, so no case finds the script of an earlier
        // one. The first case writes no file and needs a number that has none.
        ++level;
        std::string file = "CN/speak_str" + std::to_string(level) + ".xml";
        if (c.script) dlgtest::put(dir / file, c.script);
        // Cleared so that messages of an earlier case can't satisfy the check below.
        logs.clear();
        // A broken script still gives a layer. It doesn't type, and it removes itself in the first
        // frame after it was added.
        ASSERT_TRUE(open(level, c.index));
        EXPECT_FALSE(layer->isTyping());
        int id = layer->getTypingSoundId();
        frames(1);
        EXPECT_FALSE(isOpen());
        EXPECT_EQ(AudioEngine::getState(id), AudioState::ERROR_STATE);
        EXPECT_GE(logsWith({file, "level " + std::to_string(level),
                            "dialogue " + std::to_string(c.index)}),
                  1);
    }
}

TEST_F(Dialogue, BrokenLaterLineClosesWhenItIsReached) {
    dlgtest::put(
        dir / "CN/speak_str50.xml",
        "<d><a><red name='小红：'>一</red><redmom name='妈妈：'/><red name='x'>三</red></a></d>");
    ASSERT_TRUE(open(50, 1));
    typeOut();
    EXPECT_TRUE(layer->isLineDone());
    tapDialogue();
    EXPECT_FALSE(isOpen());
    EXPECT_EQ(logsWith({"CN/speak_str50.xml", "level 50", "dialogue 1", "line 2", "no text"}), 1);
}

TEST_F(Dialogue, PrefixTallerThanTheBoxStillMovesOnACharacterAPage) {
    std::string prefix;
    for (int i = 0; i < 200; ++i) prefix += "名";
    dlgtest::put(
        dir / "CN/speak_str51.xml",
        "<d><a><red name='" + prefix + "'>一二三</red><red name='" + prefix + "'>四</red></a></d>");
    ASSERT_TRUE(open(51, 1));
    // The test depends on this: the prefix alone has to exceed the limit, so that no character
    // ever fits beside it.
    ASSERT_GT(measure(prefix), layer->pageLimit());
    std::vector<std::string> pages;
    for (int guard = 0; guard < 10 && isOpen() && !layer->isLineDone(); ++guard) {
        EXPECT_LT(typeOut(), 100) << "no endless trimming";
        // Fatal, because the substr() below would throw if the shown text were shorter than the
        // prefix.
        ASSERT_GE(layer->getShownText().size(), prefix.size());
        EXPECT_EQ(layer->getShownText().rfind(prefix, 0), 0u) << "the prefix is never trimmed";
        pages.push_back(layer->getShownText().substr(prefix.size()));
        if (!layer->isLineDone()) tapDialogue();
    }
    // Since nothing fits, a page takes one character regardless; without that, the position would
    // never advance and the line never end.
    EXPECT_EQ(pages, (std::vector<std::string>{"一", "二", "三"}));
    EXPECT_EQ(logsWith({"CN/speak_str51.xml", "line 1", "no room"}), 1) << "logged once";
    tapDialogue();  // the next line: a tap completes it the same way
    tapDialogue();
    EXPECT_EQ(layer->getShownText(), prefix + "四");
    EXPECT_TRUE(layer->isLineDone());
    EXPECT_EQ(logsWith({"CN/speak_str51.xml", "line 2", "no room"}), 1);
}

TEST_F(Dialogue, LastCharacterThatOverflowsGetsAPageOfItsOwn) {
    ASSERT_TRUE(open(1, 1));  // only to measure with the real box
    // Grows the text until one more full-width character would exceed the limit. The different
    // last character then overflows in that very place, whatever the size of the real box.
    std::string fits;
    while (measure(kRedPrefix + fits + "字") <= layer->pageLimit()) fits += "字";
    layer->removeFromParent();
    dlgtest::put(dir / "CN/speak_str52.xml",
                 "<d><a><red name='" + kRedPrefix + "'>" + fits + "终</red></a></d>");
    // Typing and tapping must both notice that the last character doesn't fit, and not take the
    // line as done because the text has run out.
    for (bool byTap : {false, true}) {
        SCOPED_TRACE(byTap ? "completed by a tap" : "typed out");
        ASSERT_TRUE(open(52, 1));
        if (byTap)
            tapDialogue();
        else
            typeOut();
        EXPECT_TRUE(layer->isPageFull());
        EXPECT_EQ(layer->getShownText(), kRedPrefix + fits);
        tapDialogue();
        typeOut();
        EXPECT_TRUE(layer->isLineDone());
        EXPECT_EQ(layer->getShownText(), kRedPrefix + "终");
        layer->removeFromParent();
    }
}

// English pages turn between words, typed out or completed by taps alike.
TEST_F(Dialogue, EnglishPagesTurnBetweenWords) {
    // Long words, so that the page fills up in the middle of one.
    const std::string text =
        "Extraordinarily mysterious candlelight illuminates unbelievably complicated shadows: "
        "underneath, remarkable silhouettes, unmistakably numbers, somewhere, "
        "somehow, waiting patiently. Nevertheless, understanding everything requires "
        "considerable imagination, determination and concentration. Unquestionably.";
    dlgtest::put(dir / "EN/speak_str54.xml", "<d><a><red name='Red: '>" + text + "</red></a></d>");
    store()->setStringForKey(gamekeys::yuyan, "EN");
    ASSERT_TRUE(open(54, 1));
    std::vector<std::string> typed = pagesOf("Red: ");
    ASSERT_GE(typed.size(), 2u);
    std::string joined;
    for (const auto& p : typed) joined += p;
    EXPECT_EQ(joined, text);
    layer->removeFromParent();

    ASSERT_TRUE(open(54, 1));
    std::vector<std::string> tapped;
    for (int guard = 0; guard < 20 && !layer->isLineDone(); ++guard) {
        tapDialogue();  // completes the page
        // Five is the byte length of "Red: ".
        tapped.push_back(layer->getShownText().substr(5));
        if (!layer->isLineDone()) tapDialogue();  // turns it
    }
    EXPECT_EQ(tapped, typed) << "a tap gives the same pages as typing";
}

// A "name" taller than the box and a byte that starts a character but is not
// followed by one: the tap that completes the page must still end. The first run
// is in a child with an alarm, so a tap that never returns fails the test instead
// of hanging it.
TEST_F(Dialogue, BrokenUtf8UnderATallPrefixStillPagesAndEnds) {
    // The line feeds are written as character references because XML turns plain ones in an
    // attribute into spaces. 0xEF announces a three-byte character but "b" follows; the literal is
    // split there because "bcd" would be read as more hex digits.
    dlgtest::put(dir / "CN/speak_str53.xml",
                 "<d><lost><red name='Red:&#10;&#10;&#10;&#10;&#10;'>a\xEF"
                 "bcd</red></lost></d>");
    // True when the line was paged to its end with the dialogue still open; false when it closed
    // early or the guard ran out.
    auto pageThrough = [this](std::vector<std::string>* pages) {
        for (int guard = 0; guard < 20 && isOpen() && !layer->isLineDone(); ++guard) {
            tapDialogue();  // completes the page
            if (pages) pages->push_back(layer->getShownText());
            if (!layer->isLineDone()) tapDialogue();  // turns it
        }
        return isOpen() && layer->isLineDone();
    };
    // The child exits with 0 on success, 2 if the dialogue did not open and 3 if the paging
    // failed. The alarm ends it by a signal, which is no exit code at all and so fails too. Pages
    // can't come back from another process, hence the null pointer.
    ASSERT_EXIT(
        {
            alarm(20);
            if (!open(53, 1)) _exit(2);
            _exit(pageThrough(nullptr) ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");

    ASSERT_TRUE(open(53, 1));
    const std::string prefix = "Red:\n\n\n\n\n";
    ASSERT_GT(measure(prefix), layer->pageLimit());
    EXPECT_EQ(layer->getFullText(),
              "a\xEF\xBF\xBD"
              "bcd")
        << "read once, the bad byte replaced";
    std::vector<std::string> pages;
    EXPECT_TRUE(pageThrough(&pages));
    // The limit of one character a page holds for Latin letters as well: "bcd" is spread over
    // three pages, although it is a single word.
    EXPECT_EQ(pages, (std::vector<std::string>{prefix + "a", prefix + "\xEF\xBF\xBD", prefix + "b",
                                               prefix + "c", prefix + "d"}));
    // Checked before the dialogue is opened again below, as the count of one stands for a single
    // opening in this process.
    EXPECT_EQ(logsWith({"CN/speak_str53.xml", "dialogue 1", "<lost>", "not UTF-8"}), 1);
    // Typed out frame by frame, it pages the same way.
    layer->removeFromParent();
    ASSERT_TRUE(open(53, 1));
    std::vector<std::string> typed;
    for (int guard = 0; guard < 20 && !layer->isLineDone(); ++guard) {
        EXPECT_LT(typeOut(100), 100);
        typed.push_back(layer->getShownText());
        if (!layer->isLineDone()) tapDialogue();
    }
    EXPECT_EQ(typed, pages);
}

TEST(DialogueRules, InterstitialAskedOnCloseExceptTwoStoryMoments) {
    struct Case {
        int level, index;
        bool asks;
    } cases[] = {{1, 5, false}, {2, 3, false}, {1, 1, true}, {1, 3, true},  {2, 5, true},
                 {3, 2, true},  {2, 1, true},  {5, 1, true}, {10, 5, true}, {3, 3, true}};
    // Level and index count together: (1, 5) and (2, 3) are the exceptions, while (1, 3) and (2,
    // 5) ask as usual.
    for (const Case& c : cases)
        EXPECT_EQ(Gameduihua::asksForInterstitial(c.level, c.index), c.asks)
            << c.level << "," << c.index;
    EXPECT_EQ(Gameduihua::scriptPath("TW", 7), "TW/speak_str7.xml");
}

// A dialogue tells the room it was handed when it closes: the hand-back by name (on the
// redmom portrait, named back afterwards) and the interstitial its table asks for.
TEST_F(Dialogue, ClosingTellsTheRoomItWasHanded) {
    struct Case {
        int index;
        std::vector<std::string> calls;
    } cases[] = {
        {1, {"showInterstitial 0"}},
        {3, {"runRule dh4yxlbs 0", "showInterstitial 0"}},
        {5, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // A new recorder for each case, so calls don't add up. It lives until the end of the loop
        // body, by which time the dialogue that points to it has closed.
        testsupport::RecordingRoom room;
        ASSERT_TRUE(open(1, c.index));
        layer->setRoomHost(&room);
        for (int i = 0; i < 50 && isOpen(); ++i) tapDialogue();
        ASSERT_FALSE(isOpen());
        // The order matters as well: the hand-back comes before the interstitial request. Dialogue
        // 5 makes no call, in line with the rule for (1, 5).
        EXPECT_EQ(room.calls, c.calls);
        ASSERT_TRUE(layer->getRedmomPortrait());
        EXPECT_EQ(layer->getRedmomPortrait()->getName(), "redmom");
    }
    EXPECT_EQ(logsWith({"closes outside a level scene"}), 0);
}

// ---------------------------------------------------------------- in a room

class DialogueInRoom : public Dialogue {
protected:
    Gameduihua* dialogueLayer() const {
        // Looked up by type among the game's children, so a dialogue that removed itself gives
        // null.
        for (const auto& c : game->getChildren())
            if (auto* d = dynamic_cast<Gameduihua*>(c.get())) return d;
        return nullptr;
    }
    // Taps until the open dialogue is gone.
    void closeDialogue() {
        // Two taps a page are enough, so fifty cover these short dialogues; the assertion catches
        // one that doesn't close.
        for (int i = 0; i < 50 && dialogueLayer(); ++i) tapDialogue();
        ASSERT_FALSE(dialogueLayer());
    }
};

TEST_F(DialogueInRoom, LevelEntryTypesDialogueOneAndSwallowsRoomTaps) {
    ASSERT_TRUE(openRoom(1));
    Gameduihua* d = dialogueLayer();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->getLocalZOrder(), 2);
    EXPECT_EQ(d->getDialogueIndex(), 1);
    EXPECT_EQ(d->getFullText(), "我在哪儿？");
    EXPECT_TRUE(d->isLineDone()) << "typed out during the first second and a half";
    Node* note = game->getSceneRoot()->getChildByName("zhitiao");
    tap(note);  // the dialogue takes it and closes; the note is not reached
    EXPECT_FALSE(dialogueLayer());
    tap(note);  // now the room gets it: the note opens dialogue 2
    ASSERT_TRUE(dialogueLayer());
    EXPECT_EQ(dialogueLayer()->getDialogueIndex(), 2);
}

TEST_F(DialogueInRoom, ClosingHandsBackAndAsksForAnInterstitial) {
    store()->setBoolForKey(gamekeys::isguanggao, true);
    ASSERT_TRUE(openRoom(1));
    ASSERT_TRUE(game->isAdAllowed());  // open after the first tick
    closeDialogue();
    EXPECT_FALSE(game->isAdAllowed()) << "dialogue 1 asked for an interstitial";
    EXPECT_EQ(logsWith({"strguankNumguanggg"}), 1);

    // 3720 frames, after which another interstitial is allowed. Without the wait the flag would
    // still be down from dialogue 1, and the next check could not show that dialogue 5 leaves it
    // alone.
    frames(62 * 60);
    ASSERT_TRUE(game->isAdAllowed());
    game->creatduihua(5);
    closeDialogue();
    EXPECT_TRUE(game->isAdAllowed()) << "(1, 5) runs straight on";

    game->creatduihua(3);
    // Held by a Ref, because its portrait is still looked at after the dialogue has left the
    // scene.
    Ref<Gameduihua> d = dialogueLayer();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->getDialogueName(), "dh4yxlbs");
    // Hidden before the close, so the visible hint afterwards comes from the hand-back.
    EXPECT_FALSE(game->getHintBox()->isVisible());
    closeDialogue();
    EXPECT_TRUE(game->getHintBox()->isVisible()) << "the level script's dh4yxlbs ran";
    EXPECT_EQ(game->getHintLabel()->getString(), "Mom waves goodbye.");
    EXPECT_EQ(d->getRedmomPortrait()->getName(), "redmom");
    EXPECT_FALSE(game->isAdAllowed());
}

TEST_F(DialogueInRoom, BrokenHandBackDialogueStillHandsBack) {
    ASSERT_TRUE(openRoom(10));
    // The entry dialogue has to go first, so that the one found missing below is dialogue 2.
    closeDialogue();
    game->creatduihua(2);  // "dh4yxlbs" whose only line has no text
    frames(1);
    EXPECT_FALSE(dialogueLayer());
    // The rule runs although no line was ever shown: a room that waits for the hand-back goes on
    // even when the script is broken.
    EXPECT_EQ(game->getHintLabel()->getString(), "Mom waves goodbye.");
    EXPECT_EQ(logsWith({"CN/speak_str10.xml", "level 10", "dialogue 2", "no text"}), 1);
}

}  // namespace
