// Hostile sizes in the files the game reads: each one is either loaded or refused with
// one log line naming the file and the limit it broke; none crashes or hangs. (How the
// time grows with the size is measured in tests/bench, not here.)
#include <gtest/gtest.h>

#include <string>

#include "core/LevelXml.h"
#include "engine/assets/SceneLoader.h"
#include "engine/base/Log.h"
#include "engine/storage/UserDefault.h"
#include "engine/ui/TextReaders.h"
#include "engine/ui/UiReaders.h"
#include "support/TestSupport.h"

namespace {

// The names run a0, a1, a2 and so on, because a repeated attribute name is not well-formed XML and
// could be refused for that instead of for the count. The leading space lets the result follow a
// tag name directly: attributes(2) gives ` a0="1" a1="1"`.
std::string attributes(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += " a" + std::to_string(i) + "=\"1\"";
    return s;
}
// Opens every element before closing any, so depth is the only thing that grows: nested(2, "a")
// gives <a><a></a></a>.
std::string nested(int depth, const std::string& name) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "<" + name + ">";
    for (int i = 0; i < depth; ++i) s += "</" + name + ">";
    return s;
}
std::string script(const std::string& objects, const std::string& rules) {
    return "<guanka><wupin>" + objects + "</wupin><guize>" + rules + "</guize></guanka>";
}

// A line counts only when it holds all the parts at once; the file name in one line and the limit
// in another add nothing. Adding the bool counts 1 for a match and 0 otherwise.
int linesWith(const std::vector<std::string>& lines, std::initializer_list<std::string> parts) {
    int n = 0;
    for (const auto& l : lines) {
        bool all = true;
        for (const auto& p : parts) all = all && l.find(p) != std::string::npos;
        n += all;
    }
    return n;
}

TEST(HostileSizes, LevelScriptsOverALimitAreRefusedByName) {
    struct Case {
        const char* what;
        std::string text;
        const char* problem;  // in the one log line
    };
    // The limits broken are, in turn, attribute count, depth and size; 50u << 20 is 52,428,800
    // characters in one attribute value.
    const Case cases[] = {
        {"30,000 attributes on one rule", script("", "<men" + attributes(30000) + "/>"),
         "30000 attributes, over the limit of 1024"},
        {"nesting 1,000 deep", script(nested(1000, "wupin"), ""), "DEPTH"},
        {"a 50 MB script", script("<a b=\"" + std::string(50u << 20, 'x') + "\"/>", ""),
         "over the limit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::LogCapture logs;
        EXPECT_FALSE(levelxml::parseDocument(c.text, "res/guanka/guankapz1.xml",
                                             levelxml::DocKind::LevelScript));
        // Exactly one line is wanted: a silent refusal gives 0 and a refusal reported twice gives
        // 2, and both fail. The last captured line is printed to show what came instead.
        EXPECT_EQ(linesWith(logs.lines(), {"guankapz1.xml", c.problem}), 1)
            << (logs.lines().empty() ? "" : logs.lines().back());
    }
}

TEST(HostileSizes, SceneFilesAreLoadedOrRefusedWhole) {
    engine::ui::registerUiReaders();
    engine::registerTextReaders();
    // 200,000 nodes in a 5 MB file: under the scene-file limit, so they all load.
    std::string many = "<scene version=\"1\"><node name=\"root\">";
    for (int i = 0; i < 200000; ++i) many += "<node name=\"n" + std::to_string(i) + "\"/>";
    many += "</node></scene>";
    {
        testsupport::LogCapture logs;
        engine::Ref<engine::Node> root =
            engine::SceneLoader::createNodeFromString(many, "many.csb");
        ASSERT_TRUE(root);
        EXPECT_EQ(root->getChildrenCount(), 200000u);
        // The last name written is n199999, so finding it shows that the end of the text was read
        // too.
        EXPECT_TRUE(root->getChildByName("n199999"));
    }
    // In the last entry a single name of 9u << 20, or 9,437,184, characters makes the file too
    // big, while its node count and depth stay small.
    const std::pair<const char*, std::string> refused[] = {
        {"DEPTH", "<scene version=\"1\">" + nested(1000, "node") + "</scene>"},
        {"over the limit",
         "<scene version=\"1\"><node name=\"root\"" + attributes(30000) + "/></scene>"},
        {"over the limit",
         "<scene version=\"1\"><node name=\"" + std::string(9u << 20, 'n') + "\"/></scene>"},
    };
    for (const auto& [problem, text] : refused) {
        SCOPED_TRACE(problem);
        testsupport::LogCapture logs;
        EXPECT_FALSE(engine::SceneLoader::createNodeFromString(text, "hostile.csb"));
        // One matching line or more will do here, unlike the level scripts above, where exactly
        // one is required.
        EXPECT_GE(linesWith(logs.lines(), {"hostile.csb", problem}), 1)
            << (logs.lines().empty() ? "" : logs.lines().back());
    }
}

}  // namespace
