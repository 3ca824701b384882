// Saves killed in the middle: the save driver (save_loop) is SIGKILLed at random moments,
// again and again on the same data directory. After every kill the saved room copy and
// the store must load as the game loads them and hold the last finished round or the
// one after it; temp files a kill leaves are swept by the next start, so the directory
// never grows. TENROOMS_KILLS sets the number of kills (scripts/kill-saves runs 1,000).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "core/LevelXml.h"
#include "engine/io/FileUtils.h"
#include "engine/storage/UserDefault.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

int envInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

// Runs the driver, kills it `ms` milliseconds after it is ready (or after it started,
// when `duringStart`), and returns the last round it reported finished (-1 when none).
int runAndKill(const fs::path& dir, int ms, bool duringStart) {
    int out[2];
    if (pipe(out) != 0) return -2;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execl(SAVE_LOOP, SAVE_LOOP, dir.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buf[4096];
    while (!duringStart && text.find("ready") == std::string::npos) {
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, size_t(n));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(ms * 1000));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    close(out[0]);
    if (WIFEXITED(status)) return -3;  // it stopped on its own: a save failed
    size_t at = text.rfind("saved ");
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 6);
}

}  // namespace

TEST(KillMidSave, EveryKillLeavesTheOldOrTheNewContent) {
    const int kills = envInt("TENROOMS_KILLS", 40);
    std::mt19937 rng(unsigned(envInt("TENROOMS_KILL_SEED", 1)));
    char tmpl[] = "/tmp/tenrooms-killsave-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    testsupport::LogCapture logs;

    auto* files = engine::FileUtils::getInstance();
    files->resetForTesting();
    files->setDefaultRoot(TENROOMS_RES_DIR);
    ASSERT_TRUE(files->setWritablePath(dir.string()));
    auto* store = engine::UserDefault::getInstance();
    store->setFilePathForTesting((dir / "UserDefault.xml").string());

    int known = 0;  // the round the files were last seen to hold
    int withTemp = 0;
    for (int k = 0; k < kills; ++k) {
        SCOPED_TRACE("kill " + std::to_string(k + 1));
        // A round takes a few tens of milliseconds: kills land all over it; one in eight
        // lands in start-up (the sweep, the first saves).
        bool duringStart = std::uniform_int_distribution<int>(0, 7)(rng) == 0;
        int ms = std::uniform_int_distribution<int>(0, 40)(rng);
        int printed = runAndKill(dir, ms, duringStart);
        ASSERT_GE(printed, -1) << "the driver stopped by itself";
        int base = std::max(known, printed);

        bool haveStore = fs::exists(dir / "UserDefault.xml");
        bool haveCopy = fs::exists(levelxml::savedCopyPath(1));
        if (base == 0 && !haveStore) continue;  // killed before the first round was saved
        ASSERT_TRUE(haveStore);
        ASSERT_GT(fs::file_size(dir / "UserDefault.xml"), 0u);
        store->reload();
        int stored = store->getIntegerForKey("killsave", -1);
        EXPECT_TRUE(stored == base || stored == base + 1) << stored << " after round " << base;
        if (stored > 0) {
            ASSERT_TRUE(haveCopy);
            auto copy =
                levelxml::loadDocument(levelxml::savedCopyPath(1), levelxml::DocKind::SavedCopy);
            ASSERT_TRUE(copy) << "the saved copy does not load";
            int saved = levelxml::readInt(levelxml::objectList(*copy), "killsave");
            // The copy is saved first in each round.
            EXPECT_TRUE(saved == stored || saved == stored + 1) << saved << " vs " << stored;
        }
        for (const auto& e : fs::directory_iterator(dir)) {
            std::string name = e.path().filename().string();
            ASSERT_EQ(name.find(".corrupt"), std::string::npos) << "kept aside as corrupt";
            withTemp += engine::isAtomicWriteTempName(name);
        }
        if (stored >= 0) known = stored;
        if (HasFatalFailure()) break;
    }
    // Some kills landed between a temp file's creation and its rename (so the case is
    // covered), and a start sweeps what they left: only the two files stay.
    EXPECT_GT(withTemp, 0);
    files->removeStaleTempFiles(1e18);
    int entries = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 2);
    EXPECT_GT(known, 0);
    store->setFilePathForTesting("");
    files->resetForTesting();
    fs::remove_all(dir);
}
