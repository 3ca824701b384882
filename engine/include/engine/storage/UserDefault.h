// The persistent key-value store: bool, int, float and string values under
// plain ASCII keys, kept in one XML file in the writable directory.
//
// Every write saves at once through the atomic write (the game relies on the
// store's own saving); flush() saves too. A file that cannot be read is kept
// aside under a new name, reported, and the store starts empty.
// Depends on: base, assets (FileUtils), tinyxml2.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace engine {

class UserDefault {
public:
    enum class Type { Bool, Int, Float, String };

    static UserDefault* getInstance();

    // Reads give the fallback when the key is absent or holds another type
    // (an int reads as a float and a float as a truncated int; nothing else converts).
    bool getBoolForKey(const char* key, bool fallback = false);
    int getIntegerForKey(const char* key, int fallback = 0);
    float getFloatForKey(const char* key, float fallback = 0.0f);
    std::string getStringForKey(const char* key, const std::string& fallback = "");

    void setBoolForKey(const char* key, bool value);
    void setIntegerForKey(const char* key, int value);
    void setFloatForKey(const char* key, float value);
    void setStringForKey(const char* key, const std::string& value);
    void deleteValueForKey(const char* key);

    // Makes every write durable (they already are unless a save failed).
    void flush();

    bool hasKey(const char* key);
    std::vector<std::string> keys();
    std::optional<Type> typeOf(const char* key);
    // The stored value as text ("true"/"false", "%d", "%.9g", or the string).
    std::optional<std::string> textOf(const char* key);

    // Where the store lives: <writable dir>/UserDefault.xml unless set.
    std::string getFilePath();
    // Re-reads from disk (tests; after --data-dir changes the writable directory).
    void reload();
    void setFilePathForTesting(const std::string& path);
    int flushCount() const { return flushes_; }
    bool lastSaveOk() const { return lastSaveOk_; }

private:
    UserDefault() = default;
    struct Value {
        Type type = Type::String;
        std::string text;
    };
    void ensureLoaded();
    void set(const char* key, Type type, std::string text);
    bool save();
    const Value* find(const char* key);

    bool loaded_ = false;
    std::string path_;
    std::map<std::string, Value> values_;
    int flushes_ = 0;
    bool lastSaveOk_ = true;
};

}  // namespace engine
