// The level runtime's documents and change lists: typed reads and writes, loading and
// its failures, the language folder, the saved copy's form and its round trip, failed
// saves, preset copies, element look-up and findwup with its snapshots.
#include "core/LevelXml.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/GameKeys.h"
#include "engine/base/Log.h"
#include "engine/io/FileUtils.h"
#include "engine/storage/UserDefault.h"
#include "level/ElementMatch.h"
#include "support/TestSupport.h"

using namespace engine;
using tinyxml2::XMLAttribute;
using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;
namespace fs = std::filesystem;

namespace {

// The asset root of these tests, which is only read from. What a test writes, broken documents and
// replacement presets included, goes under the temporary directory made in SetUp.
const fs::path kFixtures = fs::path(TENROOMS_TEST_DIR) / "game" / "fixtures" / "levelxml";

using testsupport::slurp;

using testsupport::put;

// Asset root = the fixtures, a fresh writable directory and store, log lines captured.
class LevelXmlTest : public ::testing::Test {
protected:
    // The reset comes before the paths are set, so nothing from an earlier test is left in the
    // shared FileUtils instance. The log sink goes in last, so logs starts with what happens after
    // the set-up of the paths and the store.
    void SetUp() override {
        // mkdtemp fills in the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/tenrooms-levelxml-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        auto* files = FileUtils::getInstance();
        files->resetForTesting();
        files->setDefaultRoot(kFixtures.string());
        files->setWritablePath((dir / "data").string());
        UserDefault::getInstance()->setFilePathForTesting("");
        // The sink captures this fixture by pointer, so it must not outlive the test. The sink it
        // replaces is kept so that TearDown can put it back.
        old =
            setLogSink([this](LogLevel, const char*, const std::string& m) { logs.push_back(m); });
    }
    // The sink goes back first because the installed one points into this object. FileUtils lets
    // go of the temporary paths before the directory itself is deleted.
    void TearDown() override {
        setLogSink(old);
        FileUtils::getInstance()->resetForTesting();
        fs::remove_all(dir);
    }
    fs::path writable() const { return FileUtils::getInstance()->getWritablePath(); }
    // Counts lines and not occurrences: a line that contains the part twice still adds 1, because
    // the comparison yields a bool that is added to n.
    int logsWith(const std::string& part) const {
        int n = 0;
        for (const auto& l : logs) n += l.find(part) != std::string::npos;
        return n;
    }
    // Parses the level 1 fixture anew on each call, so edits to one tree never show in another.
    // The check is an EXPECT because gtest's ASSERT macros need a function returning void; callers
    // therefore test the result themselves before using it.
    std::unique_ptr<XMLDocument> room() {
        auto doc =
            levelxml::loadDocument(levelxml::levelScriptPath(1), levelxml::DocKind::LevelScript);
        EXPECT_NE(doc, nullptr);
        return doc;
    }

    fs::path dir;
    LogSink old;
    std::vector<std::string> logs;
};

// Each row puts one text into the same attribute and reads it through all the typed reads. A bool
// is a non-zero number or exactly "true", so "2" and "-1" are true while "True" and "yes" are not.
// The word "true" is still 0 as a number. "2.5" gives true, 2 and 2.5, the integer read stopping
// at the point.
TEST_F(LevelXmlTest, TypedReadsFollowTheScriptRulesNotTinyxml2s) {
    struct Case {
        const char* text;  // null: attribute absent
        bool b;
        int i;
        float r;
    } cases[] = {
        {"1", true, 1, 1.f},      {"0", false, 0, 0.f},     {"true", true, 0, 0.f},
        {"false", false, 0, 0.f}, {"True", false, 0, 0.f},  {"TRUE", false, 0, 0.f},
        {"yes", false, 0, 0.f},   {"2", true, 2, 2.f},      {"-1", true, -1, -1.f},
        {"", false, 0, 0.f},      {nullptr, false, 0, 0.f}, {"abc", false, 0, 0.f},
        {" 1", true, 1, 1.f},     {"2.5", true, 2, 2.5f},   {"0x10", true, 16, 16.f},
    };
    auto doc = levelxml::newDocument();
    XMLElement* e = doc->NewElement("e");
    doc->InsertEndChild(e);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? std::string("\"") + c.text + "\"" : std::string("absent"));
        // Without the delete, the row for an absent attribute would still see the value of the row
        // before it.
        e->DeleteAttribute("v");
        if (c.text) e->SetAttribute("v", c.text);
        EXPECT_EQ(levelxml::readBool(e, "v"), c.b);
        EXPECT_EQ(levelxml::readInt(e, "v"), c.i);
        EXPECT_FLOAT_EQ(levelxml::readReal(e, "v"), c.r);
        // An absent attribute and an empty one both read as empty text; only hasAttribute tells
        // them apart.
        EXPECT_EQ(levelxml::readText(e, "v"), c.text ? c.text : "");
        EXPECT_EQ(levelxml::hasAttribute(e, "v"), c.text != nullptr);
    }
    // A null element reads like an absent attribute, so the result of a failed look-up can be
    // passed straight in.
    EXPECT_FALSE(levelxml::readBool(nullptr, "v"));
    EXPECT_EQ(levelxml::readInt(nullptr, "v"), 0);
}

// Plain numbers take a shorter path than tinyxml2's: every text must still read the same,
// down to the bits of a real (the sign of a zero, the rounding of a long fraction).
TEST_F(LevelXmlTest, NumbersReadExactlyAsTinyxml2ReadsThem) {
    // The texts sit around the places where a short digit loop and the library could part: the two
    // ends of a 32-bit int and a value beyond them, signs without digits, blanks before and after,
    // hexadecimal, exponents, and 16777217, which is 2^24 + 1 and the first whole number a float
    // cannot hold.
    const char* texts[] = {"0",
                           "1",
                           "-1",
                           "-0",
                           "007",
                           "123456789",
                           "-123456789",
                           "1234567890",
                           "2147483647",
                           "-2147483648",
                           "99999999999",
                           "",
                           "-",
                           "+5",
                           " 5",
                           "5 ",
                           "5abc",
                           "0x1F",
                           "12.",
                           ".5",
                           "-.5",
                           "0.1",
                           "-0.0",
                           "700.5",
                           "1e3",
                           "3.14159265358979323846",
                           "16777217",
                           "0.000000000000000000000000000000000000000001",
                           "123456789012345678901234567890.5",
                           "1.5.5",
                           "--1",
                           "nan"};
    for (const char* text : texts) {
        SCOPED_TRACE(std::string("\"") + text + "\"");
        int i = 0;
        // The library's result only counts when it reports success; otherwise the expected integer
        // is 0. For a bool the number is tried first, and the word "true" matters only for a text
        // that is no number.
        const bool isInt = tinyxml2::XMLUtil::ToInt(text, &i);
        EXPECT_EQ(levelxml::toInt(text), isInt ? i : 0);
        EXPECT_EQ(levelxml::toBool(text), isInt ? i != 0 : std::strcmp(text, "true") == 0);
        float f = 0.f;
        if (!tinyxml2::XMLUtil::ToFloat(text, &f)) f = 0.f;
        const float got = levelxml::toReal(text);
        // Comparing bits is stricter than ==, which would take -0 for 0, and it also lets the
        // "nan" row pass, since a NaN is never == to itself.
        EXPECT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(f))
            << got << " against " << f;
    }
}

TEST_F(LevelXmlTest, WritesUseOneZeroDecimalAndPercentG) {
    struct Case {
        double value;
        const char* text;
    } reals[] = {{0.1f, "0.1"},          {360.0, "360"},  {12.5, "12.5"},
                 {-0.0, "-0"},           {1e-5, "1e-05"}, {123456789.0, "1.23457e+08"},
                 {2.0 / 3.0, "0.666667"}};
    // Reals are written with six significant digits, so a write may round: 123456789 becomes
    // 1.23457e+08 and two thirds becomes 0.666667. The same rounding hides the error of 0.1f,
    // which as a double is about 0.1000000015 and still prints as 0.1.
    for (const Case& c : reals) EXPECT_EQ(levelxml::formatReal(c.value), c.text) << c.value;

    auto doc = levelxml::newDocument();
    XMLElement* e = doc->NewElement("e");
    doc->InsertEndChild(e);
    // "b" and "r" exist before the writes, with values of another form, so the test covers both
    // replacing a value and adding an attribute.
    e->SetAttribute("b", "true");
    e->SetAttribute("r", "x");
    levelxml::writeBool(e, "b", false);
    levelxml::writeInt(e, "n", -42);
    levelxml::writeReal(e, "r", 0.1f);
    levelxml::writeBool(e, "t", true);
    levelxml::writeText(e, "s", "a<&\"");
    // Existing attributes keep their place; new ones go to the end.
    std::vector<std::pair<std::string, std::string>> got;
    for (const XMLAttribute* a = e->FirstAttribute(); a; a = a->Next())
        got.emplace_back(a->Name(), a->Value());
    // The tree holds the plain characters of "s"; escaping them belongs to printing, not to
    // writeText.
    std::vector<std::pair<std::string, std::string>> want = {
        {"b", "0"}, {"r", "0.1"}, {"n", "-42"}, {"t", "1"}, {"s", "a<&\""}};
    EXPECT_EQ(got, want);
}

TEST_F(LevelXmlTest, LoadsSectionsWithEntitiesAndWhitespaceKept) {
    auto doc = room();
    ASSERT_TRUE(doc);
    EXPECT_STREQ(levelxml::objectList(*doc)->Name(), "objects");
    XMLElement* rules = levelxml::ruleList(*doc);
    EXPECT_STREQ(rules->Name(), "rules");
    XMLElement* note = rules->FirstChildElement("note");
    EXPECT_EQ(levelxml::readText(note, "say"), "a & b <c> \"q\"");
    EXPECT_STREQ(note->GetText(), "  kept as written  ");

    // The hint script of the stored language, by its own section names.
    UserDefault::getInstance()->setStringForKey(gamekeys::yuyan, "EN");
    auto hint = levelxml::loadDocument(levelxml::hintScriptPath(levelxml::languageFolder()),
                                       levelxml::DocKind::HintScript);
    ASSERT_TRUE(hint);
    // The attribute is taken by position, not by name, so the order of attributes in the hint
    // fixture matters here.
    EXPECT_STREQ(levelxml::messageSection(*hint)->FirstAttribute()->Value(), "Try the key.");
    EXPECT_STREQ(levelxml::messageSection(*hint)->FirstChildElement()->GetText(),
                 "Put the item away.");
    EXPECT_STREQ(levelxml::objectTextSection(*hint)->FirstChildElement("door")->GetText(),
                 "  The door is locked.\n");
    // Successful loads and a known stored language log nothing. The failure test below depends on
    // this silence when it expects exactly one line for a failed load.
    EXPECT_TRUE(logs.empty());
}

// Covers three stages of failure: the file cannot be found, the text does not parse, or it parses
// but lacks a section its kind needs. In one.xml a piece of text stands where the second section
// would be, and text does not count as a section.
TEST_F(LevelXmlTest, UnreadableDocumentsGiveNothingAndOneLineNamingFileAndProblem) {
    using levelxml::DocKind;
    struct Case {
        const char* name;
        const char* text;  // written into the writable directory; null: an asset name
        DocKind kind;
        const char* problem;
    } cases[] = {
        {"res/guanka/guankapz7.xml", nullptr, DocKind::LevelScript, "XML_ERROR_FILE_NOT_FOUND"},
        {"res/guanka/guankapz2.xml", nullptr, DocKind::LevelScript, "XML_ERROR_MISMATCHED_ELEMENT"},
        {"JP/tishi.xml", nullptr, DocKind::HintScript, "XML_ERROR_FILE_NOT_FOUND"},
        {"empty.xml", "", DocKind::SavedCopy, "XML_ERROR_EMPTY_DOCUMENT"},
        {"blank.xml", " \n\t", DocKind::SavedCopy, "XML_ERROR_EMPTY_DOCUMENT"},
        {"cut.xml", "<guanka><objects/><rules><door iskezhixing=\"1", DocKind::SavedCopy,
         "XML_ERROR_PARSING"},
        {"comment.xml", "<?xml version=\"1.0\"?><!-- nothing -->", DocKind::SavedCopy,
         "no root element"},
        {"bare.xml", "<guanka/>", DocKind::SavedCopy, "no object list"},
        {"one.xml", "<guanka>\n  <objects/>\n  text\n</guanka>", DocKind::SavedCopy,
         "no rule list"},
        {"onehint.xml", "<tishi><xiaoxi puton=\"x\"/></tishi>", DocKind::HintScript,
         "no object text section"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = c.name;
        if (c.text) {
            // Rows with a text are written out and loaded by absolute path; the others keep their
            // relative name and are looked up as assets.
            path = (writable() / c.name).string();
            put(path, c.text);
        }
        logs.clear();
        EXPECT_EQ(levelxml::loadDocument(path, c.kind), nullptr);
        // An ASSERT, because logs[0] is read below and must exist.
        ASSERT_EQ(logs.size(), 1u);
        // The real file, wherever the asset root is, not the asset name.
        std::string shown = engine::FileUtils::getInstance()->pathForLog(path);
        // The path shown is absolute even for an asset that was not found, so the log line tells
        // where the file was expected.
        EXPECT_EQ(shown.front(), '/') << shown;
        EXPECT_NE(logs[0].find(shown), std::string::npos) << logs[0];
        EXPECT_NE(logs[0].find(c.problem), std::string::npos) << logs[0];

        // Where a missing file is normal, only a missing file goes unsaid.
        const bool absent = std::string(c.problem) == "XML_ERROR_FILE_NOT_FOUND";
        std::string said = logs[0];
        logs.clear();
        // Starts as the opposite of the expected answer, so the check below also fails if the call
        // leaves the flag untouched.
        bool missing = !absent;
        EXPECT_EQ(levelxml::loadDocumentIfPresent(path, c.kind, &missing), nullptr);
        EXPECT_EQ(missing, absent);
        // For a file that exists but is broken, both loading calls must log the very same line;
        // for an absent one the second call stays silent.
        EXPECT_EQ(logs, absent ? std::vector<std::string>{} : std::vector<std::string>{said});
    }
    // Again preset to the wrong answer: a successful load has to set it to false itself.
    bool missing = true;
    EXPECT_NE(levelxml::loadDocumentIfPresent(levelxml::levelScriptPath(1), DocKind::LevelScript,
                                              &missing),
              nullptr);
    EXPECT_FALSE(missing);
}

// The folder becomes part of the hint script's path, so a stored value counts only when it matches
// a known one exactly; "cn" and "EN " with a trailing blank do not. An absent key, an empty value
// and "moren" mean CN without a log line, while other unknown values give CN and one line.
TEST_F(LevelXmlTest, LanguageFolderNeverUsesAnUnknownStoredValue) {
    struct Case {
        const char* stored;  // null: key absent
        const char* folder;
        bool logged;
    } cases[] = {
        {"CN", "CN", false},      {"EN", "EN", false},    {"JP", "JP", false},
        {"TW", "TW", false},      {"moren", "CN", false}, {"", "CN", false},
        {nullptr, "CN", false},   {"../x", "CN", true},   {"cn", "CN", true},
        {"EN/../..", "CN", true}, {"FR", "CN", true},     {"EN ", "CN", true},
    };
    auto* store = UserDefault::getInstance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "absent");
        // The store keeps its value from row to row, so the row for an absent key has to delete
        // it.
        if (c.stored)
            store->setStringForKey(gamekeys::yuyan, c.stored);
        else
            store->deleteValueForKey(gamekeys::yuyan);
        logs.clear();
        EXPECT_EQ(levelxml::languageFolder(), c.folder);
        EXPECT_EQ(logsWith("stored language"), c.logged ? 1 : 0);
    }
    // The last row leaves "EN " in the store, so this path shows the fallback to CN and not a
    // stored CN.
    EXPECT_EQ(levelxml::hintScriptPath(levelxml::languageFolder()), "CN/tishi.xml");
}

// Every element and attribute of two trees, in order, with their text.
void expectSameTree(const XMLElement* a, const XMLElement* b) {
    // Walks both sibling chains in step and descends into the children of each pair. The loop ends
    // when either side runs out, which is why the check after it is needed to notice a surplus
    // element on one side.
    for (; a && b; a = a->NextSiblingElement(), b = b->NextSiblingElement()) {
        SCOPED_TRACE(a->Name());
        // Different names end the comparison of this sibling chain only; the calls further up
        // carry on with their next elements.
        ASSERT_STREQ(a->Name(), b->Name());
        // GetText gives null for an element without leading text, so null is turned into empty
        // text before the two are compared.
        EXPECT_STREQ(a->GetText() ? a->GetText() : "", b->GetText() ? b->GetText() : "");
        const XMLAttribute* x = a->FirstAttribute();
        const XMLAttribute* y = b->FirstAttribute();
        for (; x && y; x = x->Next(), y = y->Next()) {
            EXPECT_STREQ(x->Name(), y->Name());
            EXPECT_STREQ(x->Value(), y->Value());
        }
        // Both lists must end together: if one tree has an extra attribute at the end, exactly one
        // of the two pointers is still set.
        EXPECT_EQ(x == nullptr, y == nullptr) << "attribute count differs";
        expectSameTree(a->FirstChildElement(), b->FirstChildElement());
    }
    EXPECT_EQ(a == nullptr, b == nullptr) << "element count differs";
}

TEST_F(LevelXmlTest, SavedCopyIsIndentedByFourAndReadsBackIdentically) {
    auto doc = room();
    ASSERT_TRUE(doc);
    XMLElement* objects = levelxml::objectList(*doc);
    XMLElement* door = levelxml::ruleList(*doc)->FirstChildElement("door");
    // Edits as a played room makes them: a written flag, a moved object, a renamed entry.
    levelxml::writeBool(door, "iskezhixing", true);
    // Five significant digits fit into the six that are written, so 400.25 survives the round trip
    // unrounded.
    levelxml::writeReal(door, "x", 400.25);
    levelxml::writeInt(door, "znumm", 90);
    objects->DeleteChild(objects->FirstChildElement("keyA"));
    objects->InsertEndChild(doc->NewElement("keyA_used"));

    ASSERT_TRUE(levelxml::saveLevelCopy(*doc, 1));
    fs::path file = writable() / "guankapzBak1.xml";
    EXPECT_EQ(levelxml::savedCopyPath(1), file.string());
    EXPECT_EQ(logsWith("destPath=" + file.string()), 1);

    std::string text = slurp(file);
    // Searching backwards from position 0 can only match at the very start, so this is a
    // starts-with test that does not scan the whole text.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u) << text;
    EXPECT_EQ(text.find('\t'), std::string::npos) << text;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // A blank line fails too: find_first_not_of then gives npos, the largest size_t, whose
        // remainder by 4 is 3.
        size_t indent = line.find_first_not_of(' ');
        EXPECT_EQ(indent % 4, 0u) << line;
    }
    // The entry added last is printed last, directly before the closing tag. Its eight spaces are
    // two levels of four: root, then section.
    EXPECT_NE(text.find("\n        <keyA_used/>\n    </objects>"), std::string::npos) << text;
    // Only written attributes change their form: iskezhixing is now "1", while the untouched
    // setkezhixing keeps its "false". The attributes also keep their order, so the edited line can
    // be compared whole.
    EXPECT_NE(text.find("\n        <door iskezhixing=\"1\" setkezhixing=\"false\" setvisible=\"0\" "
                        "x=\"400.25\" y=\"300\" znumm=\"90\"/>\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n            <door marker=\"grandchild\"/>\n"), std::string::npos);

    auto back = levelxml::loadDocument(file.string(), levelxml::DocKind::SavedCopy);
    ASSERT_TRUE(back);
    expectSameTree(doc->RootElement(), back->RootElement());
    // Every attribute reads the same through every typed read, "1"/"0" and "true"/"false" alike.
    std::function<void(XMLElement*, XMLElement*)> sameReads = [&](XMLElement* a, XMLElement* b) {
        for (; a && b; a = a->NextSiblingElement(), b = b->NextSiblingElement()) {
            // Looping over the attributes of one side is enough, because expectSameTree has
            // already checked that both sides have the same ones.
            for (const XMLAttribute* x = a->FirstAttribute(); x; x = x->Next()) {
                EXPECT_EQ(levelxml::readBool(a, x->Name()), levelxml::readBool(b, x->Name()));
                EXPECT_EQ(levelxml::readInt(a, x->Name()), levelxml::readInt(b, x->Name()));
                EXPECT_EQ(levelxml::readReal(a, x->Name()), levelxml::readReal(b, x->Name()));
            }
            // The recursion goes through the std::function variable, which the lambda captures by
            // reference; a lambda declared with auto could not name itself here.
            sameReads(a->FirstChildElement(), b->FirstChildElement());
        }
    };
    sameReads(doc->RootElement(), back->RootElement());
    EXPECT_TRUE(levelxml::readBool(levelxml::ruleList(*back)->FirstChildElement("box"),
                                   "iskezhixing"));  // authored "true"
    // Saving what was read back gives the same text.
    ASSERT_TRUE(levelxml::saveLevelCopy(*back, 2));
    // The second save goes to level 2, so the first file stays as it was for this comparison.
    // Equal texts mean that saving and loading repeatedly does not make the copy drift.
    EXPECT_EQ(slurp(writable() / "guankapzBak2.xml"), text);
}

TEST_F(LevelXmlTest, ScriptWithoutDeclarationIsSavedWithoutOne) {
    // The elements are called g, o and r and the document still loads, so a level script's two
    // sections are recognised by their position under the root and not by their names.
    auto doc = levelxml::parseDocument("<g>\n\t<o/>\n\t<r><a k=\"1\"/></r>\n</g>\n", "inline",
                                       levelxml::DocKind::LevelScript);
    ASSERT_TRUE(doc);
    // The layout is made anew when printing: the tabs of the source come out as four spaces for
    // each level.
    EXPECT_EQ(levelxml::printDocument(*doc),
              "<g>\n    <o/>\n    <r>\n        <a k=\"1\"/>\n    </r>\n</g>\n");
}

bool refuseRename(const std::string&) { return false; }

TEST_F(LevelXmlTest, FailedSaveKeepsTheOldCopyAndLogsBaochunsihbao) {
    fs::path file = writable() / "guankapzBak1.xml";
    // The old content need not be XML; it only has to be recognisable if it survives.
    put(file, "old copy");
    auto doc = room();
    ASSERT_TRUE(doc);

    // The hook is asked just before the finished file would be renamed over the old one. Its false
    // stops the save at that point, so the old copy is never replaced by a partial one.
    FileUtils::getInstance()->setBeforeRenameHookForTesting(refuseRename);
    EXPECT_FALSE(levelxml::saveLevelCopy(*doc, 1));
    // The hook must be gone before the second half, or that save would fail because of the rename
    // and not because of the bad name.
    FileUtils::getInstance()->setBeforeRenameHookForTesting(nullptr);
    EXPECT_EQ(slurp(file), "old copy");
    EXPECT_EQ(logsWith("baochunsihbao"), 1);

    // A rename to a word that is no XML name would print a copy that never loads again.
    logs.clear();
    // NewElement accepts any string, so a bad name is only noticed at the save. This one starts
    // with a digit and contains a blank, either of which makes it unreadable as a tag.
    levelxml::objectList(*doc)->InsertEndChild(doc->NewElement("2 keys"));
    EXPECT_FALSE(levelxml::saveLevelCopy(*doc, 1));
    EXPECT_EQ(slurp(file), "old copy");
    EXPECT_EQ(logsWith("not saving " + file.string()), 1);
    // This failure logs its own reason and also the general line that the failed rename gave, so a
    // search for that one word finds both kinds.
    EXPECT_EQ(logsWith("baochunsihbao"), 1);
}

// A preset is checked as a level document before it replaces anything, yet the file's own bytes
// are copied, not a reprinted tree; hence the comparison of whole files.
TEST_F(LevelXmlTest, PresetCopyIsCopiedVerbatimOrNotAtAll) {
    fs::path six = writable() / "guankapzBak6.xml";
    put(six, "an older copy");
    ASSERT_TRUE(levelxml::copyPresetCopy(6));
    EXPECT_EQ(slurp(six), slurp(kFixtures / "guanka" / "guankasysbak6.xml"));

    // Missing or malformed presets leave the saved copies alone.
    fs::path root = dir / "assets";
    // Well-formed XML, but with one section only, so it is the check of the sections that refuses
    // it and not the parser.
    put(root / "guanka" / "guankasysbak9.xml", "<guanka><objects/></guanka>");
    // The new root holds only the preset for level 9, so the one for level 6, copied a moment ago,
    // is now a missing file.
    FileUtils::getInstance()->setDefaultRoot(root.string());
    fs::path nine = writable() / "guankapzBak9.xml";
    put(nine, "kept nine");
    EXPECT_FALSE(levelxml::copyPresetCopy(9));
    EXPECT_EQ(slurp(nine), "kept nine");
    EXPECT_EQ(logsWith("no rule list"), 1);
    EXPECT_FALSE(levelxml::copyPresetCopy(6));
    // The failed second copy leaves the result of the first successful one in place.
    EXPECT_EQ(slurp(six), slurp(kFixtures / "guanka" / "guankasysbak6.xml"));
    EXPECT_EQ(logsWith("XML_ERROR_FILE_NOT_FOUND"), 1);
}

// --- matching and change lists ---

class ChangeListTest : public LevelXmlTest {
protected:
    // The base set-up has to run first, since room() loads from the asset root it sets.
    void SetUp() override {
        LevelXmlTest::SetUp();
        doc = room();
        ASSERT_TRUE(doc);
        rules = levelxml::ruleList(*doc);
        book.setRuleList(rules);
        door = rules->FirstChildElement("door");
    }
    // Runs every change list of the rule `item` for `event`, as "iszhanlia" does.
    void use(const char* item, EventType event) {
        // A null root means the rule list given to setRuleList. The item must be a rule in the
        // fixture, as the result is used unchecked; each child element of that rule is one change
        // list.
        for (XMLElement* c = book.XMLElementfind(item, nullptr)->FirstChildElement(); c;
             c = c->NextSiblingElement())
            book.findwup(c, event, nullptr);
    }
    // Gives empty text for a blanked attribute and for an absent one alike, so tests that care
    // about the difference also ask hasAttribute.
    std::string at(const char* attr) const { return levelxml::readText(door, attr); }

    // Owns the tree that rules and door point into and that book works on. Being declared first,
    // it is destroyed last.
    std::unique_ptr<XMLDocument> doc;
    XMLElement* rules = nullptr;
    XMLElement* door = nullptr;
    ChangeLists book;
};

TEST_F(ChangeListTest, XMLElementfindTakesTheFirstDirectChild) {
    EXPECT_EQ(book.XMLElementfind("door", nullptr), door);
    // The empty marker shows that this is the direct child; the other "door", nested in "box",
    // carries the marker "grandchild".
    EXPECT_EQ(levelxml::readText(book.XMLElementfind("door", rules), "marker"), "");
    XMLElement* box = book.XMLElementfind("box", nullptr);
    EXPECT_EQ(levelxml::readText(book.XMLElementfind("door", box), "marker"), "grandchild");
    EXPECT_EQ(book.XMLElementfind("Door", nullptr), nullptr);    // case matters
    EXPECT_EQ(book.XMLElementfind("nobody", nullptr), nullptr);  // only a grandchild
    EXPECT_EQ(book.XMLElementfind("", nullptr), nullptr);
    // The root may be any element, not just a rule: here the look-up runs over the object list.
    EXPECT_EQ(book.XMLElementfind("door", levelxml::objectList(*doc)),
              levelxml::objectList(*doc)->FirstChildElement());
    // With no rule list set and no root given there is nowhere to search, and the answer is null.
    ChangeLists empty;
    EXPECT_EQ(empty.XMLElementfind("door", nullptr), nullptr);
}

TEST_F(ChangeListTest, SelectThenDeselectRestoresAndReselectReusesTheFirstSnapshot) {
    // The second round is the one that meets an existing snapshot. In both rounds iskezhixing goes
    // from "0" to "1" and back, while tishi becomes "gexing" and then blank.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        use("keyA", EventType::Select);
        EXPECT_EQ(at("iskezhixing"), "1");
        EXPECT_EQ(at("tishi"), "gexing");
        use("keyA", EventType::Deselect);
        EXPECT_EQ(at("iskezhixing"), "0");
        // An attribute the list added is blanked, and the interpreter skips blanks.
        EXPECT_TRUE(levelxml::hasAttribute(door, "tishi"));
        EXPECT_EQ(at("tishi"), "");
        // Blanking leaves the attribute where it was added, at the end of the element, so the loop
        // walks to the last one.
        const XMLAttribute* last = door->FirstAttribute();
        while (last->Next()) last = last->Next();
        EXPECT_STREQ(last->Name(), "tishi");
    }
    ASSERT_EQ(book.snapshots().size(), 1u);
    const myxmlement& s = book.snapshots()[0];
    EXPECT_EQ(s.name, door);
    // Names and values alternate in one flat list. tishi is missing because the door did not have
    // it at the first selection, and the later selection, which would have found it blank, took no
    // new snapshot.
    EXPECT_EQ(s.items, (std::vector<std::string>{"iskezhixing", "0"}));
}

// Snapshots are kept for each target and not for each item, so the first item used decides what
// can be restored. The fixture's setvisible is "0"; keyB sets it to "1", and deselecting leaves it
// blank, not "0", because keyA's snapshot never recorded it.
TEST_F(ChangeListTest, SecondItemOnTheSameTargetUsesTheFirstItemsSnapshot) {
    use("keyA", EventType::Select);
    use("keyA", EventType::Deselect);
    use("keyB", EventType::Select);
    EXPECT_EQ(book.snapshots().size(), 1u);
    EXPECT_EQ(at("iskezhixing"), "1");
    EXPECT_EQ(at("setvisible"), "1");
    use("keyB", EventType::Deselect);
    // What A recorded comes back; what only B names was never recorded and is blanked.
    EXPECT_EQ(at("iskezhixing"), "0");
    EXPECT_EQ(at("setvisible"), "");
    EXPECT_EQ(at("tishi"), "");
}

// Only selecting records a snapshot, and deselecting acts only when there is one. A tap's changes
// therefore outlast a later deselect.
TEST_F(ChangeListTest, TapWritesForGoodAndDeselectWithoutSnapshotWritesNothing) {
    use("keyB", EventType::Tap);
    EXPECT_TRUE(book.snapshots().empty());
    // The printed document stands for the whole tree, so a change to any element shows up, not
    // just one to the door.
    std::string after = levelxml::printDocument(*doc);
    use("keyB", EventType::Deselect);
    EXPECT_EQ(levelxml::printDocument(*doc), after);
    EXPECT_EQ(at("iskezhixing"), "1");
    EXPECT_EQ(at("setvisible"), "1");

    // A list naming no rule element changes nothing and records nothing.
    for (EventType e : {EventType::Select, EventType::Tap, EventType::Deselect}) use("ghost", e);
    EXPECT_EQ(levelxml::printDocument(*doc), after);
    EXPECT_TRUE(book.snapshots().empty());
    // A null change list must simply be ignored; there is nothing to check beyond the call
    // returning.
    book.findwup(nullptr, EventType::Select, nullptr);
}

TEST_F(ChangeListTest, SnapshotsBelongToTheElementNotItsName) {
    // Under another root the same name is another element with its own snapshot.
    XMLElement* box = book.XMLElementfind("box", nullptr);
    XMLElement* change = book.XMLElementfind("keyA", nullptr)->FirstChildElement();
    // The same change list is applied under two roots. Under box its name finds the nested door,
    // under the rule list the direct one, which gives two snapshots in the order of the calls.
    book.findwup(change, EventType::Select, box);
    book.findwup(change, EventType::Select, nullptr);
    ASSERT_EQ(book.snapshots().size(), 2u);
    EXPECT_EQ(book.snapshots()[0].name, box->FirstChildElement("door"));
    // A snapshot is made even when there is nothing to record: the nested door had neither
    // attribute that the list writes.
    EXPECT_EQ(book.snapshots()[0].items, std::vector<std::string>{});  // it had neither
    EXPECT_EQ(book.snapshots()[1].name, door);
    book.findwup(change, EventType::Deselect, nullptr);
    EXPECT_EQ(at("iskezhixing"), "0");
    // Deselecting under the rule list restores that door only; the nested one keeps its selected
    // value.
    EXPECT_EQ(levelxml::readText(box->FirstChildElement("door"), "iskezhixing"), "1");

    // A list that is its own target (its parent as root) rewrites itself safely.
    XMLElement* keyA = book.XMLElementfind("keyA", nullptr);
    // The list is itself called "door", so looking up its name under its own parent finds the list
    // again and each attribute is written from its own value. The second tap repeats this on an
    // element already rewritten once.
    book.findwup(change, EventType::Tap, keyA);
    book.findwup(change, EventType::Tap, keyA);
    EXPECT_EQ(levelxml::readText(change, "tishi"), "gexing");

    book.clearSnapshots();
    EXPECT_TRUE(book.snapshots().empty());
}

// setvule appends a pair without looking for an older one, and getvule returns the first match, so
// the earliest recorded value wins. Three calls thus leave six strings, and iskezhixing still
// reads "0".
TEST(Myxmlement, PairsAndCopies) {
    XMLDocument doc;
    // Never inserted into the tree, but still owned by the document. The record only needs its
    // address to know which element it belongs to.
    XMLElement* target = doc.NewElement("door");
    myxmlement s(target);
    s.setvule("iskezhixing", "0");
    s.setvule("x", "");
    s.setvule("iskezhixing", "1");
    EXPECT_EQ(s.getvule("iskezhixing"), "0");  // the first pair
    EXPECT_EQ(s.getvule("x"), "");
    EXPECT_EQ(s.getvule("y"), "");
    // The search looks at the name half of each pair only; "0" is in the list, but as a value.
    EXPECT_EQ(s.getvule("0"), "");  // values are not attributes

    myxmlement copy(s);
    myxmlement assigned;
    assigned = s;
    // Copies keep pointing at the same element, not at a clone of it, and the original is
    // unchanged by being copied.
    for (const myxmlement* m : {&copy, &assigned, &s}) {
        EXPECT_EQ(m->name, target);
        EXPECT_EQ(m->items.size(), 6u);
    }
}

}  // namespace
