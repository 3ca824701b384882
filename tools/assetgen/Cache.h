// assetgen's record of what it made: for each manifest item, the hashes of the
// sources it read and of the files it produced, under a fingerprint of the generator
// itself. An item whose sources and outputs in res/ still hash as recorded need not
// be regenerated to know it is current. The record only ever claims what a run saw
// the generator produce, and a record that cannot be read whole is ignored.
// Depends on: storage (atomic write), nettle (SHA-256).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace assetgen {

// SHA-256 of `data` as 64 lowercase hex digits.
std::string sha256Hex(std::string_view data);

struct CacheEntry {
    std::vector<std::pair<std::string, std::string>> sources;  // path read, its hash
    std::vector<std::pair<std::string, std::string>> outputs;  // name under OUT, its hash
};

class BuildCache {
public:
    // Reads the record at `path` made under `settings`. A missing file starts empty
    // quietly; a damaged one, or one made by another generator, starts empty with a
    // line on stdout saying why. Never fails.
    void load(const std::string& path, const std::string& settings);
    // The entry recorded for the item `key`, or null.
    const CacheEntry* find(const std::string& key) const;
    // Keeps `entry` for the next run. Only what is kept or re-recorded in this run is
    // saved, so items gone from the manifest drop out.
    void keep(const std::string& key, CacheEntry entry);
    // Writes the record atomically; false (with a line on stderr) when it cannot.
    bool save() const;

    // The text form, exposed for tests.
    static std::string serialize(const std::string& settings,
                                 const std::map<std::string, CacheEntry>& entries);
    // Parses `text`; false with `why` unless it is whole and was made under `settings`.
    static bool parse(std::string_view text, const std::string& settings,
                      std::map<std::string, CacheEntry>* entries, std::string* why);

private:
    std::string path_, settings_;
    std::map<std::string, CacheEntry> loaded_, kept_;
};

}  // namespace assetgen
