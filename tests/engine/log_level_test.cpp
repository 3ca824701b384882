// The default log output: debug lines only when asked for, warnings and
// errors always; a capturing sink still sees every line.
#include <gtest/gtest.h>

#include <string>

#include "engine/base/Log.h"

using namespace engine;

namespace {

// Logs one line at each of the four levels with no sink installed, so the lines take the default
// way out to stderr, where gtest's capture collects them. The earlier level and sink are put back
// before returning, so calls do not affect each other.
std::string writtenAt(LogLevel minimum) {
    LogSink previous = setLogSink(nullptr);
    LogLevel before = getLogLevel();
    setLogLevel(minimum);
    testing::internal::CaptureStderr();
    logLine(LogLevel::Debug, "t", "butten:x");
    logLine(LogLevel::Info, "t", "info line");
    logLine(LogLevel::Warn, "t", "warn line");
    logLine(LogLevel::Error, "t", "error line");
    std::string out = testing::internal::GetCapturedStderr();
    setLogLevel(before);
    setLogSink(std::move(previous));
    return out;
}

TEST(LogLevel, DebugLinesAreWrittenOnlyWhenAskedFor) {
    EXPECT_EQ(getLogLevel(), LogLevel::Info);  // the start value
    EXPECT_EQ(writtenAt(LogLevel::Info), "t: info line\nt: warn line\nt: error line\n");
    EXPECT_EQ(writtenAt(LogLevel::Debug),
              "t: butten:x\nt: info line\nt: warn line\nt: error line\n");
    EXPECT_EQ(writtenAt(LogLevel::Warn), "t: warn line\nt: error line\n");
}

TEST(LogLevel, ASinkGetsEveryLineWhateverTheLevel) {
    std::string seen;
    // The sink holds a reference to the local string, so it has to be replaced before the test
    // returns.
    LogSink previous = setLogSink([&](LogLevel, const char*, const std::string& m) { seen += m; });
    setLogLevel(LogLevel::Error);
    logLine(LogLevel::Debug, "t", "a");
    logLine(LogLevel::Warn, "t", "b");
    // Back to the start value, which the other test expects even if it runs after this one.
    setLogLevel(LogLevel::Info);
    setLogSink(std::move(previous));
    EXPECT_EQ(seen, "ab");
}

}  // namespace
