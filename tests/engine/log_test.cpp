// Values from files, the store and the host reach log lines only made printable.
#include "engine/base/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/TestSupport.h"

using namespace engine;

namespace {

TEST(Printable, EscapesWhatCouldForgeOrRestyleALine) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"CN", "CN"},
        {"中文 かな", "中文 かな"},
        {"a\nb\r\tc", "a\\nb\\r\\tc"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"del\x7f", "del\\x7f"},
        {"back\\slash", "back\\\\slash"},
        {"\xc2\x9b"
         "2J",
         "\\u009b2J"},  // C1 control (CSI)
        {"\xe2\x80\xae"
         "txt.exe",
         "\\u202etxt.exe"},                         // right-to-left override
        {"line\xe2\x80\xa8sep", "line\\u2028sep"},  // line separator
        {"a\xEF"
         "bcd\xff",
         "a\\xefbcd\\xff"},  // broken UTF-8
    };
    for (const auto& c : cases) EXPECT_EQ(printable(c.in), c.out) << c.out;
}

TEST(Printable, CutsLongValuesOnACharacterBoundary) {
    EXPECT_EQ(printable(std::string(500, 'x')), std::string(kPrintableMaxBytes, 'x') + "...");
    EXPECT_EQ(printable("abcdef", 6), "abcdef");
    EXPECT_EQ(printable("abcdefg", 6), "abcdef...");
    EXPECT_EQ(printable("ab中", 4), "ab...");  // the 3-byte character does not fit
}

TEST(LogLine, AnyFormattedLineStaysOneLine) {
    testsupport::LogCapture log;
    logLine(LogLevel::Warn, "t", "value=%s", "x\ntenrooms: forged\x1b[0m");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "value=x\\x0atenrooms: forged\\x1b[0m");
    log.clear();
    logLine(LogLevel::Warn, "t", "%s", std::string(100000, 'n').c_str());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_LT(log.lines()[0].size(), 5000u);
}

// A line nobody would read is not built at all: below the output's level, or with
// the output silenced. A sink reads every line.
TEST(LogLine, OnlyLinesSomebodyReadsAreFormatted) {
    const LogLevel before = getLogLevel();
    setLogLevel(LogLevel::Warn);
    EXPECT_FALSE(logEnabled(LogLevel::Info));
    EXPECT_TRUE(logEnabled(LogLevel::Error));
    setLogQuiet(true);
    EXPECT_FALSE(logEnabled(LogLevel::Error));
    {
        testsupport::LogCapture log;
        EXPECT_TRUE(logEnabled(LogLevel::Debug));
        ENGINE_LOG("debug %d", 1);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0], "debug 1");
    }
    setLogQuiet(false);
    setLogLevel(before);
}

}  // namespace
