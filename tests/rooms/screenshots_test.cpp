// The walkthroughs' screenshots of rooms 1 and 2 against reference pictures kept
// in tests/rooms/reference/: drawing may get faster, the rooms must look the same.
// A pixel may differ a little (blending rounds differently on translucent edges),
// and only a few may differ more. The pictures chosen show no particle effect: its
// shape differs between compilers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/io/ImageCodec.h"

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct Diff {
    int maxChannel = 0;
    double overShare = 0;  // of pixels with a channel off by more than kSmall
};

constexpr int kSmall = 8;

Diff compare(const engine::Image& a, const engine::Image& b) {
    Diff d;
    size_t over = 0, pixels = size_t(a.width) * size_t(a.height);
    for (size_t i = 0; i < pixels; ++i) {
        int worst = 0;
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(int(a.rgba[i * 4 + c]) - int(b.rgba[i * 4 + c])));
        d.maxChannel = std::max(d.maxChannel, worst);
        if (worst > kSmall) ++over;
    }
    d.overShare = pixels ? double(over) / double(pixels) : 0;
    return d;
}

TEST(RoomScreenshots, MatchTheReferencePictures) {
    const fs::path shots = fs::path(TENROOMS_SHOTS_DIR);
    const fs::path refs = fs::path(TENROOMS_TEST_DIR) / "rooms" / "reference";
    int compared = 0;
    for (const auto& entry : fs::directory_iterator(refs)) {
        const std::string name = entry.path().filename().string();
        const std::string room = name.substr(0, 5);  // "room1-..." is in room1_EN/
        SCOPED_TRACE(name);
        auto ref = engine::decodePng(readFile(entry.path()));
        auto got = engine::decodePng(readFile(shots / (room + "_EN") / name));
        ASSERT_TRUE(ref) << "unreadable reference";
        ASSERT_TRUE(got) << "the walkthrough did not write it";
        ASSERT_EQ(got->width, ref->width);
        ASSERT_EQ(got->height, ref->height);
        Diff d = compare(*got, *ref);
        EXPECT_LT(d.overShare, 0.002) << "max channel difference " << d.maxChannel;
        ++compared;
    }
    EXPECT_GE(compared, 4);
}

// The comparison itself: a picture matches itself and not a visibly changed one.
TEST(RoomScreenshots, ComparisonSeesAVisibleChange) {
    engine::Image a;
    a.width = 100;
    a.height = 10;
    a.rgba.assign(size_t(a.width) * a.height * 4, 120);
    engine::Image b = a;
    for (int i = 0; i < 20; ++i) b.rgba[size_t(i) * 4] += 3;  // rounding on edges
    EXPECT_EQ(compare(a, b).overShare, 0);
    for (int i = 0; i < 20; ++i) b.rgba[size_t(i) * 4 + 1] = 255;  // a sprite drawn wrong
    EXPECT_GT(compare(a, b).overShare, 0.002);
}

}  // namespace
