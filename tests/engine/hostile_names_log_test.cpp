// A name read from a file reaches a log line escaped and cut short, whichever module
// reports it: a hostile one (a newline, terminal escapes, 10 KB) cannot forge a
// second line, restyle the terminal or flood the log.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dialogue/MimaTable.h"
#include "engine/assets/SceneLoader.h"
#include "engine/audio/AudioEngine.h"
#include "engine/base/Log.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/SpriteFrameCache.h"
#include "engine/skeleton/Skeleton.h"
#include "engine/ui/Label.h"
#include "engine/ui/ParticleSystem.h"
#include "support/TestSupport.h"

using namespace engine;

namespace {

const std::string kHostile = "evil\ntenrooms: forged\x1b[2J" + std::string(10240, 'z') + ".png";

TEST(HostileNames, LogAsOneBoundedPrintableLineInEveryModule) {
    struct Case {
        const char* where;
        std::function<void()> run;
    } cases[] = {
        {"atlas", [] { SpriteFrameCache::getInstance()->addSpriteFramesWithFile(kHostile); }},
        {"sprite frame", [] { SpriteFrameCache::getInstance()->getSpriteFrameByName(kHostile); }},
        {"texture", [] { TextureCache::getInstance()->addImage(kHostile); }},
        {"scene file", [] { SceneLoader::createNodeFromString("<scene><node", kHostile); }},
        {"particles", [] { ParticleSystem::create(kHostile); }},
        {"font", [] { Label::createWithTTF("hi", kHostile, 12); }},
        {"skeleton", [] { SkeletonFactory::getInstance()->loadSkeletonData(kHostile); }},
        {"audio", [] { AudioEngine::play2d(kHostile); }},
        {"code table",
         [] {
             mimatable::parse("<mima><guanka level=\"1\" answer=\"" + kHostile + "\"/></mima>",
                              "mima.xml", 1);
         }},
    };
    for (const auto& c : cases) {
        testsupport::LogCapture log;
        c.run();
        const auto lines = log.lines();
        ASSERT_FALSE(lines.empty()) << c.where << ": nothing logged";
        bool named = false;
        for (const std::string& line : lines) {
            // printable() cuts the value at 200 bytes; only the last guard's 4 KB cut
            // would let a raw 10 KB name through.
            EXPECT_LT(line.size(), 1000u) << c.where << ": " << line.substr(0, 300);
            for (unsigned char ch : line) ASSERT_GE(ch, 0x20) << c.where << ": " << line;
            // printable() writes a newline as \n; the last guard would write \x0a.
            EXPECT_EQ(line.find("\\x0a"), std::string::npos) << c.where << ": " << line;
            named = named || line.find("evil\\ntenrooms: forged\\x1b[2Jzzz") != std::string::npos;
        }
        EXPECT_TRUE(named) << c.where << ": no line names the file\n" << log.all();
    }
}

}  // namespace
