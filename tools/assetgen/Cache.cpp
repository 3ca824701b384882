/*
 * Remembers between runs which sources and outputs went with each item, as SHA-256 hashes in a
 * checksummed text record. load reads the record through parse into loaded_, and find answers from
 * that map alone. keep fills a separate map, kept_, and save writes only kept_ through serialize,
 * so an entry that still holds must be kept again or it is lost. load must run before save,
 * because it also sets the path and settings that save writes with. A record that parse refuses
 * leaves loaded_ empty, so every lookup then gives null.
 */
#include "Cache.h"

#include <nettle/sha2.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "engine/io/FileUtils.h"

namespace assetgen {
namespace {

// Upper-case digits are refused, since sha256Hex writes only lower case.
bool isHex64(std::string_view s) {
    if (s.size() != 64) return false;
    for (char ch : s)
        if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return false;
    return true;
}

constexpr const char* kHeader = "assetgen cache 1";

}  // namespace

std::string sha256Hex(std::string_view data) {
    sha256_ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, data.size(), reinterpret_cast<const uint8_t*>(data.data()));
    std::array<uint8_t, SHA256_DIGEST_SIZE> digest{};
    sha256_digest(&ctx, digest.size(), digest.data());
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * digest.size());
    for (uint8_t b : digest) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 0xF];
    }
    return hex;
}

// One record a line, fields separated by tabs (paths last, so they may hold spaces):
//   assetgen cache 1 / settings HASH / item KEY / src HASH PATH / out HASH NAME / sum HASH
// "sum" is the hash of every byte before it, so a cut or edited record is refused whole.
std::string BuildCache::serialize(const std::string& settings,
                                  const std::map<std::string, CacheEntry>& entries) {
    std::string s = std::string(kHeader) + "\nsettings\t" + settings + "\n";
    for (const auto& [key, e] : entries) {
        s.append("item\t").append(key).append("\n");
        for (const auto& [path, hash] : e.sources)
            s.append("src\t").append(hash).append("\t").append(path).append("\n");
        for (const auto& [name, hash] : e.outputs)
            s.append("out\t").append(hash).append("\t").append(name).append("\n");
    }
    // The hash is taken of s as it stands before the append, so the sum line does not cover
    // itself.
    s += "sum\t" + sha256Hex(s) + "\n";
    return s;
}

bool BuildCache::parse(std::string_view text, const std::string& settings,
                       std::map<std::string, CacheEntry>* entries, std::string* why) {
    entries->clear();
    // The last match is the one wanted: a path may contain this tag too, but serialize puts the
    // real line at the end. It must begin a line and nothing may follow it, so even one added byte
    // is refused.
    const size_t sumAt = text.rfind("sum\t");
    if (sumAt == std::string_view::npos || (sumAt > 0 && text[sumAt - 1] != '\n') ||
        text.substr(sumAt) != "sum\t" + sha256Hex(text.substr(0, sumAt)) + "\n") {
        *why = "damaged (its checksum does not match)";
        return false;
    }
    std::istringstream in{std::string(text.substr(0, sumAt))};
    std::string line;
    if (!std::getline(in, line) || line != kHeader) {
        *why = "not a cache of this generator's format";
        return false;
    }
    if (!std::getline(in, line) || line != "settings\t" + settings) {
        *why = "made by another build of the generator or other libraries";
        return false;
    }
    // Points into the map, whose nodes stay put while later items are inserted. It is null until
    // the first item line, which is how a src or out line before any item is caught.
    CacheEntry* current = nullptr;
    for (int no = 3; std::getline(in, line); ++no) {
        auto bad = [&] {
            *why = "damaged (line " + std::to_string(no) + ")";
            entries->clear();
            return false;
        };
        size_t t1 = line.find('\t');
        if (t1 == std::string::npos) return bad();
        std::string_view tag(line.data(), t1), rest(line.data() + t1 + 1, line.size() - t1 - 1);
        if (tag == "item") {
            if (!isHex64(rest) || entries->count(std::string(rest))) return bad();
            current = &(*entries)[std::string(rest)];
            continue;
        }
        size_t t2 = rest.find('\t');
        if (!current || (tag != "src" && tag != "out") || t2 == std::string_view::npos ||
            !isHex64(rest.substr(0, t2)) || t2 + 1 >= rest.size())
            return bad();
        // The text has the hash first, but the pair holds the path or name first.
        auto& list = tag == "src" ? current->sources : current->outputs;
        list.emplace_back(std::string(rest.substr(t2 + 1)), std::string(rest.substr(0, t2)));
    }
    return true;
}

void BuildCache::load(const std::string& path, const std::string& settings) {
    path_ = path;
    settings_ = settings;
    loaded_.clear();
    kept_.clear();
    std::string text;
    int err = 0;
    if (!engine::readWholeFile(path, &text, &err)) {
        if (err != ENOENT)
            std::printf("assetgen: cannot read the cache %s (%s): checking every item in full\n",
                        path.c_str(), std::strerror(err));
        return;
    }
    std::string why;
    if (!parse(text, settings, &loaded_, &why))
        std::printf("assetgen: the cache %s is %s: checking every item in full\n", path.c_str(),
                    why.c_str());
}

// The pointer leads into loaded_, so it is good until the next load; keep does not disturb it.
const CacheEntry* BuildCache::find(const std::string& key) const {
    auto it = loaded_.find(key);
    return it == loaded_.end() ? nullptr : &it->second;
}

void BuildCache::keep(const std::string& key, CacheEntry entry) { kept_[key] = std::move(entry); }

bool BuildCache::save() const {
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(path_).parent_path();
    // ec is not looked at: this overload reports instead of throwing, and a directory that could
    // not be made shows up as a failed write below.
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    if (engine::atomicWriteFile(path_, serialize(settings_, kept_))) return true;
    std::fprintf(stderr, "assetgen: cannot write the cache %s\n", path_.c_str());
    return false;
}

}  // namespace assetgen
