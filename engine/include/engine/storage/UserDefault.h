// The persistent key-value store: bool, int, float and string values under plain
// case-sensitive ASCII keys, kept in one XML file ("UserDefault.xml") in the writable
// directory.
//
// Every set saves the whole store through the atomic write, so a value is durable
// when the setter returns (the game relies on the store's own saving); flush() saves
// again. A crash mid-save leaves the previous file whole. A failed save is logged by
// the write, the value stays in memory and the next set or flush tries again. A save
// whose file the reader would refuse (over the XML limits) is never written, and the set
// that would make it so is refused (logged): its key keeps the value it had.
//
// A store file that was read but does not parse, or is over the store's XML limits
// (XmlLimits.h), is kept aside as "<file>.corrupt-<n>" (never over an earlier kept copy),
// and the store starts with the entries that still read on their own (each whole
// <entry .../> tag; a stray byte or a cut end costs only the entries it touches), saved
// in its place at once (a file whose root is not <store> is no store: nothing is taken
// from it); one log line gives the problem, both files and the count. A file
// that cannot be read at all (EACCES, EIO, EMFILE, not a regular file, anything but "no
// such file") may be whole: it stays where it is, the store starts empty and saves nothing
// this session (logged once), and the next launch reads it again. The same holds when
// the data directory cannot be used. A file that parses but holds entries that
// cannot be read keeps its good entries; a copy of the whole file is kept aside the
// same way. If nothing can be kept aside, the store does not save over the file.
//
// Reading a key that holds another type gives the fallback (logged once per key),
// except that an int reads as a float. Nothing else converts.
//
// File format:
//   <?xml version="1.0" encoding="UTF-8"?>
//   <store version="1">
//       <entry key="EffectsVolume" type="float" value="0.8"/>
//       <entry key="lv1" type="bool" value="true"/>
//       <entry key="yuyan" type="string" value="CN"/>
//       <entry key="note" type="string" encoding="hex" value="0d0a"/>
//   </store>
// Types are bool ("true"/"false"), int (decimal), float (shortest text that reads back
// to the same bits) and string. A string with bytes XML cannot carry (control
// characters such as '\r', invalid UTF-8) is written as hex with encoding="hex".
//
// Depends on: io (FileUtils: writable directory, atomic write), base (Log), tinyxml2.
// Main thread only.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tinyxml2 {
class XMLElement;
}

namespace engine {

class UserDefault {
public:
    enum class Type { Bool, Int, Float, String };

    // The one store; the file is read on first use, so set the writable directory first.
    static UserDefault* getInstance();

    // Reads give the fallback when the key is absent or holds another type.
    bool getBoolForKey(const char* key, bool fallback = false);
    int getIntegerForKey(const char* key, int fallback = 0);
    float getFloatForKey(const char* key, float fallback = 0.f);
    std::string getStringForKey(const char* key, const std::string& fallback = "");

    // Each set saves at once (a set that changes nothing has nothing to save); a key
    // may change its type. Empty keys, control characters and bad UTF-8 are refused
    // (logged).
    void setBoolForKey(const char* key, bool value);
    void setIntegerForKey(const char* key, int value);
    void setFloatForKey(const char* key, float value);
    void setStringForKey(const char* key, const std::string& value);
    void deleteValueForKey(const char* key);
    // A string for this run only: string reads of the key give it, the file keeps what
    // it holds (so a killed run changes nothing). Any set or delete of the key ends it.
    void setSessionStringForKey(const char* key, const std::string& value);

    // Saves now, whether or not anything changed.
    void flush();

    bool hasKey(const char* key);
    // Every key, sorted.
    std::vector<std::string> keys();
    std::optional<Type> typeOf(const char* key);
    // The value as text: "true"/"false", decimal, the float's shortest text, the string.
    std::optional<std::string> textOf(const char* key);

    // Where the store lives: <writable dir>UserDefault.xml unless set for a test.
    std::string getFilePath();
    // Drops what is in memory and reads the file again (tests; a changed --data-dir).
    void reload();
    // Points the store at another file (empty: back to the default) and reloads.
    void setFilePathForTesting(const std::string& path);
    // Saves that reached the disk, and whether the last save did.
    int flushCount() const { return flushes_; }
    // Calls of flush() (every set saves too, so only this shows an explicit flush).
    int flushCallCount() const { return flushCalls_; }
    bool lastSaveOk() const { return lastSaveOk_; }

    static const char* typeName(Type type);

private:
    UserDefault() = default;
    using Value = std::variant<bool, int, float, std::string>;  // index == Type

    void ensureLoaded();
    void load();
    const Value* find(const char* key);
    template <typename T>
    const T* get(const char* key, Type wanted);
    void set(const char* key, Value value);
    void endSession(const char* key);
    bool save();
    std::string keepAside(bool moveOut, std::string* error);
    // Reads one <entry> into the values; "" or why it could not.
    std::string readEntry(const tinyxml2::XMLElement* e);
    // Reads every whole entry of a file that does not parse as a whole.
    void salvage(std::string_view bytes);
    std::string shownPath() const;

    bool loaded_ = false;
    std::string overridePath_;
    std::string path_;  // the file in use, picked at load
    std::map<std::string, Value> values_;
    std::map<std::string, std::string, std::less<>> session_;
    std::set<std::string> mismatchLogged_;
    bool dirty_ = false;        // memory holds changes the disk lacks
    bool saveBlocked_ = false;  // nothing may be saved over the file this session
    bool blockedLogged_ = false;
    std::string blockedWhy_;
    int flushes_ = 0;
    int flushCalls_ = 0;
    bool lastSaveOk_ = true;
    bool overLimit_ = false;  // the last save was refused as over the reader's limits
};

}  // namespace engine
