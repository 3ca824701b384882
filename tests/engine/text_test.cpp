// TTF and character-map labels: line breaking by language checked against the
// font's own measurements, the one definition of a character, the height the dialogue pages by,
// text typed byte by byte, a missing font, glyph coverage of the game's languages, and the scene
// readers.
#include <SDL_ttf.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "engine/assets/SceneLoader.h"
#include "engine/base/Log.h"
#include "engine/base/Utf8.h"
#include "engine/io/FileUtils.h"
#include "engine/io/ImageCodec.h"
#include "engine/render/TextureCache.h"
#include "engine/ui/Label.h"
#include "engine/ui/LabelAtlas.h"
#include "engine/ui/LineBreaks.h"
#include "engine/ui/TextReaders.h"

using namespace engine;

namespace {

// These sample texts hold no line breaks on purpose: WrappedLinesFitAndAreGreedy walks the text
// line by line and skips only spaces between lines, so a newline in here would make its comparison
// fail.
const std::string kCn =
    "很久很久以前，在一座安静的小镇上，住着一个喜欢解谜的女孩。她每天都会在房间里寻找"
    "藏起来的钥匙，打开一扇又一扇神秘的门，直到找到通往外面世界的出口。";
const std::string kTw = "歡迎來到這個房間。請找到鑰匙，打開這扇門，繼續你的冒險。";
const std::string kJp =
    "むかしむかし、しずかなまちに、なぞときがだいすきなおんなのこがすんでいました。"
    "カギをみつけて、ドアをあけてください。";
const std::string kEn = "Welcome to the first room. Find the key and open the door!";
const std::string kMixed =
    "Ten Rooms 密室逃脱 is a touch-driven escape game with ten rooms to explore and many "
    "small puzzles to solve";

// The game's font when the assets are there, else the system font it is copied from.
struct FontAsset {
    std::string root, name, path;
};
// The name is relative to the root, which SetUp installs as the default root for the label to load
// from, while the path is complete, for the test to open the same file itself. The fallback is
// returned without checking that it exists.
FontAsset fontAsset() {
    std::string res = TENROOMS_RES_DIR;
    if (std::filesystem::exists(res + "/fonts/fanzzyuan.ttf"))
        return {res, "fonts/fanzzyuan.ttf", res + "/fonts/fanzzyuan.ttf"};
    const std::string dir = "/usr/share/fonts/truetype/droid";
    return {dir, "DroidSansFallbackFull.ttf", dir + "/DroidSansFallbackFull.ttf"};
}

// Shared setup for the label tests: it points the file service at the font, collects log messages,
// and opens the same font independently so that expected widths come from SDL_ttf and not from the
// label under test.
class TextTest : public ::testing::Test {
protected:
    void SetUp() override {
        font = fontAsset();
        FileUtils::getInstance()->setDefaultRoot(font.root);
        // The check skips TTF_Init when an earlier test has already started the library. TearDown
        // closes the fonts but leaves the library running.
        ASSERT_TRUE(TTF_WasInit() || TTF_Init() == 0);
        previousSink =
            setLogSink([this](LogLevel, const char*, const std::string& m) { logs.push_back(m); });
    }
    void TearDown() override {
        // The installed sink captures this fixture, so it must be replaced before the fixture is
        // destroyed; a later log message would otherwise write into a dead vector.
        setLogSink(previousSink);
        for (auto& [size, f] : fonts) TTF_CloseFont(f);
    }

    // The font opened by the test itself: the label's numbers are checked against it.
    TTF_Font* ttf(int size) {
        if (!fonts.count(size)) fonts[size] = TTF_OpenFont(font.path.c_str(), size);
        return fonts[size];
    }
    // Width of one unwrapped run of text in whole pixels. A failing SDL_ttf call is recorded as a
    // test failure, but the caller goes on.
    float measure(int size, const std::string& s) {
        int w = 0, h = 0;
        EXPECT_EQ(TTF_SizeUTF8(ttf(size), s.c_str(), &w, &h), 0);
        return float(w);
    }
    // Counts messages that contain the text, not occurrences, so a message naming a file twice
    // still counts once.
    int logsMentioning(const std::string& what) const {
        return int(std::count_if(logs.begin(), logs.end(), [&](const std::string& m) {
            return m.find(what) != std::string::npos;
        }));
    }

    FontAsset font;
    std::map<int, TTF_Font*> fonts;
    std::vector<std::string> logs;
    LogSink previousSink;
};

// Closing punctuation may not start a line, opening punctuation may not end one.
const std::vector<std::string> kClosers = {"。", "，", "、", "」", "』", "）", "！", "？",
                                           "…",  "｡",  "､",  "｣",  "ー", "ょ", "っ", "ッ"};
const std::vector<std::string> kOpeners = {"「", "『", "（", "｢", "(", "“"};
// Searching backwards from position 0 can only match at the very start, which makes this a prefix
// test. Comparing bytes is enough for UTF-8, since a whole encoded character cannot match in the
// middle of another one.
bool startsWithAny(const std::string& s, const std::vector<std::string>& set) {
    return std::any_of(set.begin(), set.end(),
                       [&](const std::string& p) { return s.rfind(p, 0) == 0; });
}
bool endsWithAny(const std::string& s, const std::vector<std::string>& set) {
    return std::any_of(set.begin(), set.end(), [&](const std::string& p) {
        // The size check must come first: for a line shorter than the mark, the unsigned
        // subtraction would wrap round and compare would throw.
        return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
    });
}

std::vector<std::string> linesOf(const Label& label) {
    std::vector<std::string> got;
    for (const auto& l : label.getLines()) got.push_back(l.text);
    return got;
}

// The width is that of `fit` in the font, so each case reads as "this much fits".
TEST_F(TextTest, BreaksWhereTheLanguageAllows) {
    // The expected lines depend on the font's real advances, since the width is measured and not
    // written down. Another font may need other expectations, mostly in the rows with Latin or
    // halfwidth text.
    struct Case {
        const char* what;
        std::string text;
        int size;
        std::string fit;  // the line width: this text's width; empty = no wrapping
        std::vector<std::string> lines;
    } cases[] = {
        {"English words stay whole",
         "The door is locked and the window is nailed shut.",
         18,
         "The door is locked and th",
         {"The door is locked and", "the window is nailed", "shut."}},
        {"a word longer than the line",
         "Red: Supercalifragilistic!",
         18,
         "Supercal",
         {"Red:", "Supercal", "ifragilist", "ic!"}},
        {"CN: no line starts with 。",
         "我在哪儿？门锁着。窗户也钉死了。",
         18,
         "我在哪儿？门锁着",
         {"我在哪儿？门锁", "着。窗户也钉死", "了。"}},
        {"CN: …… stays with its word",
         "他走了……门开了。",
         18,
         "他走了…",
         {"他走", "了……门", "开了。"}},
        {"CN: no line ends with 「",
         "她说：「快走吧。」",
         18,
         "她说：「",
         {"她说：", "「快走", "吧。」"}},
        {"JP: small kana and ー never start a line",
         "ちょっとコーヒーをのみたい。",
         18,
         "ちょっとコ",
         {"ちょっと", "コーヒーを", "のみたい。"}},
        {"JP: halfwidth closers", "ｶｷﾞ｡ﾄﾞｱ､ｱｹﾃ｣", 18, "ｶｷﾞ", {"ｶ", "ｷﾞ｡", "ﾄﾞ", "ｱ､", "ｱｹ", "ﾃ｣"}},
        {"TW",
         "歡迎來到這個房間。請找到鑰匙，打開這扇門。",
         18,
         "歡迎來到這個",
         {"歡迎來到這個", "房間。請找到", "鑰匙，打開這", "扇門。"}},
        {"mixed CN, Latin and digits",
         "第10个房间有Ten Rooms的钥匙2024。",
         18,
         "第10个房间有T",
         {"第10个房间有", "Ten Rooms的", "钥匙2024。"}},
        {"explicit breaks", "Red:\nHello world\n\nbye", 18, "", {"Red:", "Hello world", "", "bye"}},
        {"explicit break inside a wrapped line",
         "Hello there world\nbye",
         18,
         "Hello there",
         {"Hello there", "world", "bye"}},
        {"emoji", "好的😀😀。走吧", 18, "好的😀", {"好的😀", "😀。走", "吧"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto label = Label::createWithTTF(c.text, font.name, float(c.size));
        ASSERT_TRUE(label->hasFont());
        // The width is exactly that of the sample, so a line equal to the limit must still fit, as
        // "Hello there" does in its row. An empty sample gives 0, which turns wrapping off.
        const float width = c.fit.empty() ? 0.0f : measure(c.size, c.fit);
        label->setMaxLineWidth(width);
        // In the first CN row eight characters fit, but the ninth is 。, which may not start a
        // line. So 着 moves down with it, and the first line keeps only seven characters.
        EXPECT_EQ(linesOf(*label), c.lines);
        for (const auto& l : label->getLines()) {
            // The stored width must be that of the text left after the wrap, without the dropped
            // spaces. An empty line is 0 wide and is not measured.
            EXPECT_EQ(l.width, l.text.empty() ? 0.0f : measure(c.size, l.text)) << l.text;
            if (width > 0) {
                EXPECT_LE(l.width, width) << l.text;
            }
        }
    }
}

// Long texts in every language: each line fits, ends where a line may break
// (or, for a word longer than the line, is as full as it can be), is no
// shorter than it had to be, and no line starts with a closer or ends with an opener.
TEST_F(TextTest, WrappedLinesFitAndAreGreedy) {
    struct Case {
        const char* what;
        std::string text;
        int size;
        float maxWidth;
    } cases[] = {
        {"long Chinese line", kCn, 26, 300},         {"Chinese, dialogue font size", kCn, 18, 400},
        {"Traditional Chinese", kTw + kTw, 18, 200}, {"Japanese kana", kJp, 26, 300},
        {"mixed Latin and CJK", kMixed, 26, 300},    {"English", kEn + " " + kEn, 20, 180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto label = Label::createWithTTF(c.text, font.name, float(c.size));
        label->setMaxLineWidth(c.maxWidth);
        const auto& lines = label->getLines();
        // The last line skips the break checks below, so at least three lines are needed for them
        // to run on two breaks or more.
        ASSERT_GE(lines.size(), 3u);
        // Indexed by byte offset into the text: a set entry means a new line may start at that
        // byte. The search for the next break further down relies on the entry at the end of the
        // text being set, or it would run past it.
        const std::vector<bool> opens = lineBreakOpportunities(c.text);

        // Byte offset at which the next line should begin. It moves over each line and the spaces
        // after it, so reaching the end of the text proves that no character was lost or repeated.
        size_t pos = 0;
        float widest = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string& line = lines[i].text;
            SCOPED_TRACE("line " + std::to_string(i) + ": " + line);
            // Each line must be a verbatim piece of the source. This stops the test on a mismatch,
            // because the later offsets would all be wrong.
            ASSERT_EQ(c.text.compare(pos, line.size(), line), 0);
            const size_t start = pos;
            pos += line.size();
            while (pos < c.text.size() && c.text[pos] == ' ') ++pos;  // dropped at the wrap

            EXPECT_LE(lines[i].width, c.maxWidth);
            widest = std::max(widest, lines[i].width);
            EXPECT_FALSE(startsWithAny(line, kClosers));
            // The last line ends because the text does, so there is no break to justify. The width
            // and closer checks stand above this line because they hold for the last line too.
            if (i + 1 == lines.size()) continue;
            EXPECT_FALSE(endsWithAny(line, kOpeners));
            EXPECT_TRUE(opens[pos]) << "broke where no break is allowed";
            // Starts one past the break just taken and finds the next allowed one, which gives the
            // smallest piece the line could have taken in addition. If a line ended after "Welcome
            // to the", the candidate would be "Welcome to the first", with its trailing space
            // removed, and that must be too wide.
            size_t next = pos + 1;
            while (!opens[next]) ++next;
            std::string longer = c.text.substr(start, next - start);
            while (longer.back() == ' ') longer.pop_back();
            EXPECT_GT(measure(c.size, longer), c.maxWidth)
                << "the line broke earlier than it had to";
        }
        EXPECT_EQ(pos, c.text.size());
        // An automatic size is as wide as the widest line, not as wide as the wrapping limit.
        EXPECT_EQ(label->getContentSize().width, widest);
        EXPECT_EQ(label->getContentSize().height,
                  float(lines.size()) * float(TTF_FontLineSkip(ttf(c.size))));
    }
}

TEST_F(TextTest, ExplicitBreaksAndNarrowWidths) {
    // CR LF counts as one break, while a lone CR and the separator U+2028 count as one each. A
    // width of 5 is less than one character, yet each line still takes one, so wrapping always
    // moves forward. String literals are split where a following letter such as d would be read as
    // part of the hex escape.
    struct Case {
        const char* what;
        std::string text;
        float maxWidth;
        std::vector<std::string> lines;
    } cases[] = {
        {"newlines, an empty line between", "第一行\n\n第三行", 0, {"第一行", "", "第三行"}},
        {"trailing newline opens a line", "你好\n", 0, {"你好", ""}},
        {"carriage returns and separators",
         "a\r\nb\rc\xE2\x80\xA8"
         "d",
         0,
         {"a", "b", "c", "d"}},
        {"a character wider than the width", "你好", 5, {"你", "好"}},
        {"spaces at a wrap are dropped", "aa    bb", 25, {"aa", "bb"}},
        {"empty text", "", 0, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto label = Label::createWithTTF(c.text, font.name, 18);
        label->setMaxLineWidth(c.maxWidth);
        EXPECT_EQ(linesOf(*label), c.lines);
        // The empty text is listed with one empty line, so it too must be one line high.
        EXPECT_EQ(label->getContentSize().height, float(c.lines.size()) * label->getLineHeight());
    }
    // Empty text measures one line, so a layout that divides by the height stays finite.
    EXPECT_GT(Label::createWithTTF("", font.name, 18)->getContentSize().height, 0);
}

// Checks that sanitize, decode, length and wholePrefixLength agree on where characters begin and
// end, and that each undecodable byte becomes its own U+FFFD.
TEST(Utf8, OneDefinitionOfACharacter) {
    // Replaced and whole measure different things. In "a\xEF" "bcd" the lead byte can no longer be
    // completed, so it counts as a finished error and all 5 bytes are whole. In 你好 followed by two
    // bytes of a third character, more bytes could still complete it, so only the first 6 are
    // whole, although sanitize replaces both.
    struct Case {
        std::string text;
        std::string sanitized;
        size_t replaced, whole;  // whole: wholePrefixLength of the whole text
    } cases[] = {
        {"a\xEF"
         "bcd",
         "a\xEF\xBF\xBD"
         "bcd",
         1, 5},                                                  // a lead with no continuation
        {"你好\xE4\xBD", "你好\xEF\xBF\xBD\xEF\xBF\xBD", 2, 6},  // cut short: partial
        {"\xC0\xAF"
         "x\xED\xA0\x80",
         "\xEF\xBF\xBD\xEF\xBF\xBDx\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", 5, 6},
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", 4, 4},
        {"ok😀", "ok😀", 0, 6},
    };
    for (const Case& c : cases) {
        // No case expects 99, so a sanitize that forgot to write the count would fail even where 0
        // is expected.
        size_t bad = 99;
        EXPECT_EQ(utf8::sanitize(c.text, &bad), c.sanitized);
        EXPECT_EQ(bad, c.replaced);
        EXPECT_EQ(utf8::wholePrefixLength(c.text, c.text.size()), c.whole);
        // Decoding the raw bytes must substitute in the same way as sanitizing first, so callers
        // may do either.
        EXPECT_EQ(utf8::decode(c.text), utf8::decode(c.sanitized));
        EXPECT_EQ(utf8::length(c.text), utf8::decode(c.text).size());
    }
}

// The dialogue types one byte a frame and trims by height between frames.
TEST_F(TextTest, HeightFollowsEverySetStringAndIgnoresPartialCharacters) {
    auto label = Label::createWithTTF("", font.name, 18);
    label->setMaxLineWidth(300);
    // The reference label is given only complete characters. The typed label must match it after
    // each byte, whatever incomplete tail it holds.
    auto reference = Label::createWithTTF("", font.name, 18);
    reference->setMaxLineWidth(300);

    float lastHeight = label->getContentSize().height;
    // The characters of this text take three bytes each. At 1 and 2 bytes the whole prefix is
    // empty and the height must stay that of an empty label; at 3 bytes the first character
    // appears in both labels.
    for (size_t n = 1; n <= kCn.size(); ++n) {
        std::string typed = kCn.substr(0, n);
        label->setString(typed);
        EXPECT_EQ(label->getString(), typed);  // the bytes are kept as given
        reference->setString(typed.substr(0, utf8::wholePrefixLength(typed, n)));
        ASSERT_EQ(label->getContentSize(), reference->getContentSize()) << "at byte " << n;
        ASSERT_EQ(label->getStringNumLines(), reference->getStringNumLines());
        if (utf8::wholePrefixLength(typed, n) != n) {
            EXPECT_EQ(label->getContentSize().height, lastHeight) << "a partial character moved it";
        }
        lastHeight = label->getContentSize().height;
    }
    // Makes sure the text wrapped while it was typed; otherwise the height comparisons above would
    // have had no change to follow.
    EXPECT_GE(label->getStringNumLines(), 3);
    // Shorter text: the height drops straight away, no frame step needed.
    label->setString("短");
    EXPECT_EQ(label->getContentSize().height, label->getLineHeight());
}

TEST_F(TextTest, InvalidBytesAreSkippedNotDrawn) {
    auto label = Label::createWithTTF("你好\xE4\xBD", font.name, 18);
    ASSERT_EQ(label->getLines().size(), 1u);
    EXPECT_EQ(label->getLines()[0].text, "你好");
    // A stray byte, an overlong form, a surrogate and a NUL between the letters.
    const char bad[] = {'a',    '\xFF', 'b',    '\xC0', '\xAF', 'c',
                        '\xED', '\xA0', '\x80', 'd',    '\0',   'e'};
    // The length is passed explicitly because the NUL at index 10 would end a C string there and
    // drop the final e.
    label->setString(std::string(bad, sizeof bad));
    EXPECT_EQ(label->getLines()[0].text, "abcde");
    EXPECT_NE(label->getTexture(), nullptr);
}

TEST_F(TextTest, MissingFontLogsOnceAndKeepsAPlausibleSize) {
    // A fresh name per run: a file is logged once per process.
    static int run = 0;
    const std::string missing = "fonts/no-such-font-" + std::to_string(++run) + ".ttf";
    auto label = Label::createWithTTF("一二\n三", missing, 20);
    label->setString("一二三四\n五");
    auto second = Label::createWithTTF("x", missing, 20);
    EXPECT_FALSE(label->hasFont());
    // Two creations and a setString have all asked for the missing file by now, and only one
    // message may come of it.
    EXPECT_EQ(logsMentioning(missing), 1);
    // The longest line is 一二三四, 4 x 20 = 80 wide, and two lines of 20 make the height 40.
    EXPECT_EQ(label->getContentSize(), Size(80, 40));  // an em per CJK character, 20 per line
    // With 20 per character, two fit into 50, so the first line splits into 一二 and 三四, and 五 makes
    // the third.
    label->setMaxLineWidth(50);
    EXPECT_EQ(label->getStringNumLines(), 3);  // still pages sensibly

    RenderQueue q;
    label->visit(q, AffineTransform::identity(), 255);
    EXPECT_EQ(q.quadCount(), 0u);
    EXPECT_EQ(label->getTexture(), nullptr);
}

TEST_F(TextTest, FontCoversEveryLanguageOfTheGame) {
    struct Sample {
        const char* lang;
        // A reference, so the samples use the file-level texts without copying them; those outlive
        // the test.
        const std::string& text;
    } samples[] = {{"CN", kCn}, {"TW", kTw}, {"JP", kJp}, {"EN", kEn}};
    TTF_Font* f = ttf(18);
    ASSERT_NE(f, nullptr);
    for (const Sample& s : samples)
        for (uint32_t cp : utf8::decode(s.text))
            EXPECT_TRUE(TTF_GlyphIsProvided32(f, cp))
                << s.lang << ": no glyph for U+" << std::hex << cp;
}

TEST_F(TextTest, DrawsOneQuadTintedAndAligned) {
    // Two lines of very different length, so that the alignment visibly moves the second one.
    auto label = Label::createWithTTF("宽宽宽宽宽宽\n窄", font.name, 26);
    label->setTextColor(Color4B{200, 100, 50, 255});
    label->setColor(Color3B{255, 255, 128});
    label->setOpacity(128);
    label->setAnchorPoint(Vec2(0, 1));
    label->setPosition(10, 400);

    RenderQueue q;
    label->visit(q, AffineTransform::identity(), 255);
    ASSERT_EQ(q.quadCount(), 1u);
    const Vertex& v = q.vertices()[0];
    // The text colour is multiplied by the node colour channel by channel: blue is 50 x 128 / 255,
    // about 25, while red and green meet 255 and stay. The alpha of 128 comes from the opacity.
    EXPECT_EQ(v.color, (Color4B{200, 100, 25, 128}));
    // Anchor top-left at (10, 400): the text hangs below that point.
    float top = std::max({q.vertices()[0].y, q.vertices()[2].y});
    float left = std::min({q.vertices()[0].x, q.vertices()[3].x});
    EXPECT_FLOAT_EQ(top, 400);
    EXPECT_FLOAT_EQ(left, 10);

    // Where the ink of the short second line starts, per alignment.
    auto inkStart = [&](TextHAlignment h) {
        // The alignment is set before the texture is fetched, because it is baked into the pixels
        // and not applied to the quad.
        label->setAlignment(h);
        Texture* t = label->getTexture();
        const auto& px = t->getPixels();
        // Pixel rows count from the top, so the second line lies between one and two line heights.
        // The end is clamped to the texture, which may be shorter.
        int y0 = int(label->getLineHeight()), y1 = std::min(t->getPixelsHigh(), 2 * y0);
        // Columns form the outer loop, so the first hit is the leftmost ink of the line. The
        // fourth byte of a pixel is its alpha, and the threshold of 64 passes over faint smoothed
        // edges.
        for (int x = 0; x < t->getPixelsWide(); ++x)
            for (int y = y0; y < y1; ++y)
                if (px[size_t(y * t->getPixelsWide() + x) * 4 + 3] > 64) return float(x);
        return -1.0f;
    };
    // The short line has w - w2 pixels to spare: none of it lies to its left when left-aligned,
    // half when centred, all when right-aligned. The tolerance of 4 allows for the blank margin
    // inside a glyph.
    const float w = label->getContentSize().width, w2 = label->getLines()[1].width;
    EXPECT_NEAR(inkStart(TextHAlignment::LEFT), 0, 4);
    EXPECT_NEAR(inkStart(TextHAlignment::CENTER), (w - w2) / 2, 4);
    EXPECT_NEAR(inkStart(TextHAlignment::RIGHT), w - w2, 4);
}

TEST_F(TextTest, FixedBoxAlignsAndWraps) {
    auto label = Label::createWithTTF("一二三四五六七八", font.name, 20);
    label->setContentSize(Size(100, 200));
    // A size set by hand is kept as the box; the extent of the text itself is then read from
    // getTextSize.
    EXPECT_EQ(label->getContentSize(), Size(100, 200));
    EXPECT_GT(label->getStringNumLines(), 1);  // the box width wraps
    for (const auto& l : label->getLines()) EXPECT_LE(l.width, 100);

    auto quadTop = [&](TextVAlignment v) {
        label->setVerticalAlignment(v);
        // A fresh queue for each call, so vertex 2, a top corner, belongs to this draw and not to
        // an earlier one.
        RenderQueue q;
        label->visit(q, AffineTransform::identity(), 255);
        return q.vertices()[2].y;
    };
    const float textH = label->getTextSize().height;
    EXPECT_FLOAT_EQ(quadTop(TextVAlignment::TOP), 200);
    // Centring leaves half the spare height below the text. With a text height of 60 that is 70
    // below, so the top edge is at 130, which equals (200 + 60) / 2.
    EXPECT_FLOAT_EQ(quadTop(TextVAlignment::CENTER), (200 + textH) / 2);
    EXPECT_FLOAT_EQ(quadTop(TextVAlignment::BOTTOM), textH);
}

// ---------------------------------------------------------------------------
// Character map

class LabelAtlasTest : public TextTest {
protected:
    void SetUp() override {
        // The base goes first, since it sets the default root to the font's directory; the root is
        // then switched to the temporary one below.
        TextTest::SetUp();
        char tmpl[] = "/tmp/tenrooms-atlas-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // 5 x 2 cells of 46 x 49.
        Image img{230, 98, std::vector<uint8_t>(size_t(230) * 98 * 4, 255)};
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a label can load it.
        std::ofstream(dir + "/digits.png", std::ios::binary) << encodePng(img);
        FileUtils::getInstance()->setDefaultRoot(dir);
        // Clears textures cached by other tests, so that digits.png is loaded from this test's
        // directory and not reused from an earlier one.
        TextureCache::getInstance()->removeAllTextures();
    }
    void TearDown() override {
        TextureCache::getInstance()->removeAllTextures();
        std::filesystem::remove_all(dir);
        TextTest::TearDown();
    }
    std::string dir;
};

TEST_F(LabelAtlasTest, SizeWithKerningAndOneCellPerCharacter) {
    auto l = LabelAtlas::create("", "digits.png", 46, 49, '0');
    l->setAdditionalKerning(-13);
    // Kerning goes between characters only, so n characters take n x 46 - (n - 1) x 13: 79 for
    // two, 145 for four, 343 for ten. Empty text is 0 wide but keeps the cell height.
    struct Case {
        std::string text;
        float width;
    } cases[] = {{"", 0}, {"7", 46}, {"12", 79}, {"0123", 145}, {"0123456789", 343}};
    for (const Case& c : cases) {
        l->setString(c.text);
        EXPECT_EQ(l->getContentSize(), Size(c.width, 49)) << c.text;
    }

    RenderQueue q;
    // Draws the string left by the last row of the table, so that row must stay the ten digits for
    // the checks below to hold.
    l->draw(q, AffineTransform::identity(), 255);
    ASSERT_EQ(q.quadCount(), 10u);
    const auto& v = q.vertices();
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const Vertex* quad = &v[size_t(i) * 4];
        EXPECT_FLOAT_EQ(quad[0].x, float(i) * 33);  // 46 - 13 apart
        EXPECT_FLOAT_EQ(quad[1].x - quad[0].x, 46);
        // Cells are numbered row by row, five to a row. The digit 7 is in column 2 of row 1, so
        // its top-left corner is at u = 92 / 230 = 0.4 and v = 49 / 98 = 0.5.
        const int col = i % 5, row = i / 5;
        EXPECT_FLOAT_EQ(quad[3].u, float(col) * 46 / 230);  // top-left corner of cell i
        EXPECT_FLOAT_EQ(quad[3].v, float(row) * 49 / 98);
        EXPECT_FLOAT_EQ(quad[1].u, float(col + 1) * 46 / 230);
    }
}

TEST_F(LabelAtlasTest, CharactersWithoutACellKeepTheirSlot) {
    // The cell is the character's code minus that of the start character. The space comes before
    // '0' and so has no cell either, which leaves two quads for four slots.
    auto l = LabelAtlas::create("1:2 ", "digits.png", 46, 49, '0');  // ':' is cell 10 of 10
    EXPECT_EQ(l->getContentSize().width, 4 * 46);
    RenderQueue q;
    l->draw(q, AffineTransform::identity(), 255);
    ASSERT_EQ(q.quadCount(), 2u);
    EXPECT_FLOAT_EQ(q.vertices()[4].x, 2 * 46);  // '2' stays in the third slot
    l->draw(q, AffineTransform::identity(), 255);
    EXPECT_EQ(logsMentioning("U+003A"), 1);  // once, not every frame

    auto missing = LabelAtlas::create("12", "nope.png", 46, 49, '0');
    RenderQueue q2;
    missing->draw(q2, AffineTransform::identity(), 255);
    EXPECT_EQ(q2.quadCount(), 2u);  // the missing marker shows in each slot
    EXPECT_GE(logsMentioning("nope.png"), 1);
}

// ---------------------------------------------------------------------------
// Scene readers

TEST_F(TextTest, SceneReadersBuildLabels) {
    // Must run before the scene is loaded, as it makes the Text and TextAtlas node types known to
    // the loader.
    registerTextReaders();
    const std::string xml = R"(<scene><node name="root">
      <node type="Text" name="t" text="一二三四五六七八九十" font=")" +
                            font.name +
                            R"(" fontSize="20" maxLineWidth="70" lineBreakWithoutSpace="true"
            hAlign="center" vAlign="bottom" color="#ff0000"/>
      <node type="Text" name="bad" text="x" hAlign="middle" fontSize="-3"/>
      <node type="TextAtlas" name="code" text="1234" charMap="digits.png" itemWidth="46"
            itemHeight="49" startChar="0" kerning="-13"/>
    </node></scene>)";
    // The second argument is only a name for log messages here; the scene comes from the string.
    // The labels fetched below are plain pointers into this tree and stay valid while root holds
    // it.
    Ref<Node> root = SceneLoader::createNodeFromString(xml, "text_readers.csb");
    ASSERT_TRUE(root);

    auto* t = dynamic_cast<Label*>(root->getChildByName("t"));
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->hasFont());
    // Ten characters of about 20 each in a width of 70 go three to a line: 3 + 3 + 3 + 1.
    EXPECT_EQ(t->getStringNumLines(), 4);
    EXPECT_EQ(t->getHorizontalAlignment(), TextHAlignment::CENTER);
    EXPECT_EQ(t->getVerticalAlignment(), TextVAlignment::BOTTOM);
    EXPECT_EQ(t->getColor(), (Color3B{255, 0, 0}));

    auto* bad = dynamic_cast<Label*>(root->getChildByName("bad"));
    ASSERT_NE(bad, nullptr);
    // An unknown alignment and a negative font size each fall back to the default, left and 18,
    // and the node is still built.
    EXPECT_EQ(bad->getHorizontalAlignment(), TextHAlignment::LEFT);
    EXPECT_EQ(bad->getFontSize(), 18);
    EXPECT_GE(logsMentioning("text_readers.csb"), 2);  // both bad values named with the file

    auto* code = dynamic_cast<LabelAtlas*>(root->getChildByName("code"));
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->getStartChar(), '0');
    // The size follows from the attributes alone, 184 - 39 = 145 wide; this test does not write a
    // digits.png of its own.
    EXPECT_EQ(code->getContentSize(), Size(4 * 46 - 3 * 13, 49));
}

}  // namespace
