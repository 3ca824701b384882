// assetgen's record of what it made: the program run on a small source folder. An
// unchanged item comes from the record; a changed source, a changed or deleted output
// and another build of the generator each make it regenerate and compare, and a damaged
// record is ignored with a line saying so, never trusted.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "Cache.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::put;
using testsupport::slurp;

TEST(AssetgenHash, Sha256MatchesPublishedVectors) {
    struct Case {
        std::string in;
        const char* out;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits the first block's padding.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopq"
         "rlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) EXPECT_EQ(assetgen::sha256Hex(c.in), c.out) << c.in.size();
}

std::string svg(const char* fill, const char* extra = "") {
    return std::string(
               "<svg xmlns='http://www.w3.org/2000/svg' width='6' height='4'>"
               "<rect width='6' height='4' fill='") +
           fill + "'/>" + extra + "</svg>";
}

struct Result {
    int rc;
    std::string out;  // stdout and stderr
};

class AssetgenCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("assetgen_test_" + std::to_string(getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        put(src() / "manifest.txt",
            "image a.png a.svg\n"
            "copy notes.txt notes.txt\n"
            "atlas sub/at encrypted premultiplied\n"
            "  frame one.png one.svg\n"
            "  frame two.png two.svg 3 2\n"
            "end\n"
            "image label.png label.svg\n"
            "image link.png link.svg\n");
        put(src() / "a.svg", svg("#ff0000"));
        // A link inside the file itself is no outside source.
        put(src() / "one.svg", svg("#00ff00", "<use href='#r'/>"));
        put(src() / "two.svg", svg("#0000ff"));
        // Text is set in a system font and a linked file is not recorded: never taken from
        // the record.
        put(src() / "label.svg", svg("#ffffff", "<text x='0' y='4'>7</text>"));
        put(src() / "link.svg", svg("#ffffff", "<image href='a.svg' width='2' height='2'/>"));
        put(src() / "notes.txt", "copied as it is\n");
        // The sanitizers' leak check would flag the SVG and font libraries' caches.
        setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);
        Result first = assetgen("");
        ASSERT_EQ(first.rc, 0) << first.out;
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path src() const { return root_ / "src"; }
    fs::path out() const { return root_ / "res"; }
    fs::path cache() const { return root_ / "build" / "assetgen-cache"; }

    Result assetgen(const std::string& flags, const std::string& program = ASSETGEN_PROGRAM) {
        fs::create_directories(cache().parent_path());
        std::string cmd = "'" + program + "' " + flags + " --cache '" + cache().string() + "' '" +
                          src().string() + "' '" + out().string() + "' 2>&1";
        Result r{-1, ""};
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) return r;
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
        int status = pclose(p);
        r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return r;
    }
    Result check() { return assetgen("--check"); }

    fs::path root_;
};

#define EXPECT_HAS(run, text)                                                               \
    EXPECT_NE((run).out.find(text), std::string::npos) << "want \"" << (text) << "\" in:\n" \
                                                       << (run).out

TEST_F(AssetgenCacheTest, AnUnchangedFolderIsCheckedFromTheRecord) {
    for (const char* f :
         {"a.png", "notes.txt", "sub/at.plist", "sub/at.pvr.ccz", "label.png", "link.png"})
        EXPECT_TRUE(fs::exists(out() / f)) << f;
    Result r = check();
    EXPECT_EQ(r.rc, 0) << r.out;
    EXPECT_HAS(r, "6 generated files are up to date (3 of 5 items from the cache)");
    EXPECT_EQ(r.out.find("regenerating"), std::string::npos) << r.out;

    // No record (a fresh build tree) is a full check, and it makes the record.
    fs::remove(cache());
    r = check();
    EXPECT_EQ(r.rc, 0) << r.out;
    EXPECT_HAS(r, "(0 of 5 items from the cache)");
    EXPECT_HAS(check(), "(3 of 5 items from the cache)");
}

// Each change makes --check fail on the item's file; a rebuild then writes only that
// item and the check passes from the record again.
TEST_F(AssetgenCacheTest, EveryChangeIsFoundAndOnlyItsItemIsMadeAgain) {
    struct Case {
        const char* what;
        std::function<void()> change;
        const char* says;   // the line saying why the record does not hold
        const char* fails;  // the file --check reports
    } cases[] = {
        {"a source", [&] { put(src() / "two.svg", svg("#0000fe")); }, "two.svg changed since",
         "sub/at.pvr.ccz is not what the sources produce"},
        {"a copied source", [&] { put(src() / "notes.txt", "edited\n"); },
         "notes.txt changed since", "notes.txt is not what the sources produce"},
        {"an output", [&] { put(out() / "a.png", slurp(out() / "a.png") + "x"); },
         "a.png is not what the cache recorded", "a.png is not what the sources produce"},
        // A new line is a new item: nothing recorded for it.
        {"a manifest line",
         [&] {
             const std::string m = slurp(src() / "manifest.txt");
             put(src() / "manifest.txt",
                 m.substr(0, m.find("3 2")) + "4 2" + m.substr(m.find("3 2") + 3));
         },
         "", "sub/at.plist is not what the sources produce"},
        {"a deleted output", [&] { fs::remove(out() / "sub/at.plist"); }, "at.plist is missing",
         "sub/at.plist is not what the sources produce"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        Result r = check();
        EXPECT_EQ(r.rc, 1) << r.out;
        if (*c.says) {
            EXPECT_HAS(r, c.says);
        }
        EXPECT_HAS(r, c.fails);
        // The record still does not vouch for the changed item.
        EXPECT_EQ(check().rc, 1);
        r = assetgen("");
        EXPECT_EQ(r.rc, 0) << r.out;
        EXPECT_HAS(r, "wrote ");
        r = check();
        EXPECT_EQ(r.rc, 0) << r.out;
        EXPECT_HAS(r, "(3 of 5 items from the cache)");
    }
}

TEST_F(AssetgenCacheTest, ARecordFromAnotherBuildOfTheGeneratorIsNotUsed) {
    // The same program with one more byte: another generator as far as the record goes.
    const fs::path other = root_ / "assetgen-other";
    put(other, slurp(ASSETGEN_PROGRAM) + "\n");
    fs::permissions(other, fs::perms::owner_all);
    put(out() / "a.png", slurp(out() / "a.png") + "x");
    Result r = assetgen("--check", other.string());
    EXPECT_EQ(r.rc, 1) << r.out;
    EXPECT_HAS(r, "made by another build of the generator");
    EXPECT_HAS(r, "a.png is not what the sources produce");
    ASSERT_EQ(assetgen("", other.string()).rc, 0);
    r = assetgen("--check", other.string());
    EXPECT_HAS(r, "(3 of 5 items from the cache)");
    // And back: the first program does not take the other's record either.
    r = check();
    EXPECT_EQ(r.rc, 0) << r.out;
    EXPECT_HAS(r, "(0 of 5 items from the cache)");
}

TEST_F(AssetgenCacheTest, ADamagedRecordIsIgnoredWithALine) {
    const std::string good = slurp(cache());
    ASSERT_NE(good.find("\nitem\t"), std::string::npos);
    std::string flipped = good;
    // One hex digit of the first recorded hash: the checksum no longer matches.
    size_t at = good.find("\nsrc\t") + 5;
    flipped[at] = flipped[at] == '0' ? '1' : '0';
    const std::string damaged[] = {"", "garbage\n", good.substr(0, good.size() / 2), flipped,
                                   good.substr(0, good.size() - 1)};
    for (const std::string& bytes : damaged) {
        SCOPED_TRACE(bytes.size());
        put(cache(), bytes);
        Result r = check();
        EXPECT_EQ(r.rc, 0) << r.out;
        EXPECT_HAS(r, "checking every item in full");
        EXPECT_HAS(r, "(0 of 5 items from the cache)");
        // A damaged record never hides a difference.
        put(cache(), bytes);
        std::string png = slurp(out() / "a.png");
        put(out() / "a.png", png + "x");
        r = check();
        EXPECT_EQ(r.rc, 1) << r.out;
        EXPECT_HAS(r, "a.png is not what the sources produce");
        put(out() / "a.png", png);
    }
}

// The record's own checks, without the program: it keeps what it parses, refuses a
// record made under other settings, and keeps a path with spaces whole.
TEST(AssetgenRecord, ParsesWhatItWritesAndOnlyUnderItsSettings) {
    const std::string h(64, 'a'), k(64, 'b');
    std::map<std::string, assetgen::CacheEntry> entries;
    entries[k].sources = {{"/src/a dir/x.svg", h}};
    entries[k].outputs = {{"x.png", h}};
    const std::string text = assetgen::BuildCache::serialize("S1", entries);
    std::map<std::string, assetgen::CacheEntry> back;
    std::string why;
    ASSERT_TRUE(assetgen::BuildCache::parse(text, "S1", &back, &why)) << why;
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[k].sources, entries[k].sources);
    EXPECT_EQ(back[k].outputs, entries[k].outputs);
    EXPECT_FALSE(assetgen::BuildCache::parse(text, "S2", &back, &why));
    EXPECT_NE(why.find("another build"), std::string::npos) << why;
    EXPECT_TRUE(back.empty());
    // A line the checksum covers but the format does not know is refused whole.
    std::string odd = text.substr(0, text.rfind("sum\t")) + "what\tever\n";
    odd += "sum\t" + assetgen::sha256Hex(odd) + "\n";
    EXPECT_FALSE(assetgen::BuildCache::parse(odd, "S1", &back, &why));
    EXPECT_NE(why.find("damaged"), std::string::npos) << why;
}

}  // namespace
