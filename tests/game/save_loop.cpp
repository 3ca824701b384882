// The crash-mid-save driver: saves room 1's level script as its saved copy and a store
// value, over and over, each round with the next number, and prints "saved N" once both
// of round N are in place ("ready" before the first round). The kill test SIGKILLs it at random
// moments.
//   save_loop DATA_DIR
// Starts the way the game does: stale temp files of killed saves are swept first.
#include <cstdio>
#include <string>

#include "core/LevelXml.h"
#include "engine/io/FileUtils.h"
#include "engine/storage/UserDefault.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: save_loop DATA_DIR\n");
        return 2;
    }
    auto* files = engine::FileUtils::getInstance();
    files->setDefaultRoot(TENROOMS_RES_DIR);
    if (!files->setWritablePath(argv[1])) return 1;
    files->removeStaleTempFiles();
    auto* store = engine::UserDefault::getInstance();
    store->setFilePathForTesting(files->getWritablePath() + "UserDefault.xml");
    int round = store->getIntegerForKey("killsave", 0);
    auto doc = levelxml::loadDocument(levelxml::levelScriptPath(1), levelxml::DocKind::LevelScript);
    if (!doc) return 1;
    // A store of some size, so a write takes long enough to be killed in the middle.
    for (int i = 0; i < 200; ++i)
        store->setStringForKey(("filler" + std::to_string(i)).c_str(), std::string(64, 'x'));
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        ++round;
        levelxml::writeInt(levelxml::objectList(*doc), "killsave", round);
        if (!levelxml::saveLevelCopy(*doc, 1)) return 1;
        store->setIntegerForKey("killsave", round);  // a set saves the store at once
        if (!store->lastSaveOk()) return 1;
        std::printf("saved %d\n", round);
        std::fflush(stdout);
    }
}
