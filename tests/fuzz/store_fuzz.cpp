// The key-value store file: loaded, every key read in every type, one key written and
// flushed through the atomic write, then loaded again: what was kept must read back
// the same.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "FuzzSupport.h"
#include "engine/storage/UserDefault.h"

using engine::UserDefault;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setUp();
    std::string path = fuzz::writable() + "UserDefault.xml";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    UserDefault* store = UserDefault::getInstance();
    store->reload();
    for (const std::string& k : store->keys()) {
        store->getBoolForKey(k.c_str());
        store->getIntegerForKey(k.c_str());
        store->getFloatForKey(k.c_str());
        store->getStringForKey(k.c_str());
    }
    store->setIntegerForKey("lv1", 3);
    store->flush();
    std::map<std::string, std::optional<std::string>> before;
    for (const std::string& k : store->keys()) before[k] = store->textOf(k.c_str());
    if (store->lastSaveOk()) {
        store->reload();
        std::map<std::string, std::optional<std::string>> after;
        for (const std::string& k : store->keys()) after[k] = store->textOf(k.c_str());
        if (after != before) std::abort();  // a saved store that does not read back
    }
    return 0;
}
