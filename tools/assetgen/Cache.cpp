#include "Cache.h"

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

constexpr std::array<uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void compress(std::array<uint32_t, 8>& h, const unsigned char* block) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 |
               uint32_t(block[4 * i + 2]) << 8 | uint32_t(block[4 * i + 3]);
    for (int i = 16; i < 64; ++i) {
        uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int i = 0; i < 64; ++i) {
        uint32_t t1 = k + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) +
                      kRound[size_t(i)] + w[i];
        uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        k = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += k;
}

bool isHex64(std::string_view s) {
    if (s.size() != 64) return false;
    for (char ch : s)
        if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return false;
    return true;
}

constexpr const char* kHeader = "assetgen cache 1";

}  // namespace

std::string sha256Hex(std::string_view data) {
    std::array<uint32_t, 8> h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    size_t full = data.size() / 64 * 64;
    for (size_t off = 0; off < full; off += 64) compress(h, p + off);
    unsigned char tail[128] = {};
    size_t rest = data.size() - full;
    if (rest) std::memcpy(tail, p + full, rest);
    tail[rest] = 0x80;
    size_t tailLen = rest + 9 <= 64 ? 64 : 128;
    uint64_t bits = uint64_t(data.size()) * 8;
    for (int i = 0; i < 8; ++i) tail[tailLen - 1 - size_t(i)] = uint8_t(bits >> (8 * i));
    for (size_t off = 0; off < tailLen; off += 64) compress(h, tail + off);
    char hex[65];
    for (size_t i = 0; i < 8; ++i) std::snprintf(hex + 8 * i, 9, "%08x", unsigned(h[i]));
    return std::string(hex, 64);
}

// One record a line, fields separated by tabs (paths last, so they may hold spaces):
//   assetgen cache 1 / settings HASH / item KEY / src HASH PATH / out HASH NAME / sum HASH
// "sum" is the hash of every byte before it, so a cut or edited record is refused whole.
std::string BuildCache::serialize(const std::string& settings,
                                  const std::map<std::string, CacheEntry>& entries) {
    std::string s = std::string(kHeader) + "\nsettings\t" + settings + "\n";
    for (const auto& [key, e] : entries) {
        s += "item\t" + key + "\n";
        for (const auto& [path, hash] : e.sources) s += "src\t" + hash + "\t" + path + "\n";
        for (const auto& [name, hash] : e.outputs) s += "out\t" + hash + "\t" + name + "\n";
    }
    s += "sum\t" + sha256Hex(s) + "\n";
    return s;
}

bool BuildCache::parse(std::string_view text, const std::string& settings,
                       std::map<std::string, CacheEntry>* entries, std::string* why) {
    entries->clear();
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

const CacheEntry* BuildCache::find(const std::string& key) const {
    auto it = loaded_.find(key);
    return it == loaded_.end() ? nullptr : &it->second;
}

void BuildCache::keep(const std::string& key, CacheEntry entry) { kept_[key] = std::move(entry); }

bool BuildCache::save() const {
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(path_).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    if (engine::atomicWriteFile(path_, serialize(settings_, kept_))) return true;
    std::fprintf(stderr, "assetgen: cannot write the cache %s\n", path_.c_str());
    return false;
}

}  // namespace assetgen
