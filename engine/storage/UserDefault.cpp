/*
 * Keeps typed key/value settings in memory and mirrors them to one XML file. The first use of a
 * stored value loads the file into values_; setters change that map and rewrite the whole file,
 * while getters read the map and fall back when a key is missing or has another type. A damaged
 * file is kept aside and its readable entries are recovered; if it cannot be read or kept,
 * saveBlocked_ stops writes until another load. Session strings live in a separate map that hides
 * stored strings and stays off the disk.
 */
#include "engine/storage/UserDefault.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "engine/base/Log.h"
#include "engine/io/FileUtils.h"
#include "engine/io/XmlLimits.h"

namespace engine {
namespace {

constexpr const char* kFileName = "UserDefault.xml";
constexpr const char* kRootName = "store";

// Takes one sequence at a time: the lead byte gives the length and each following byte adds six
// bits. For C3 A9 the length is 2, the lead contributes 3 and the next byte 0x29, so 3 << 6 | 0x29
// gives U+00E9. An empty string passes.
bool validUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t len = c < 0x80           ? 1
                     : (c >> 5) == 0x6  ? 2
                     : (c >> 4) == 0xE  ? 3
                     : (c >> 3) == 0x1E ? 4
                                        : 0;
        if (len == 0 || i + len > s.size()) return false;
        uint32_t cp = len == 1 ? c : c & (0xFF >> (len + 1));
        for (size_t k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Smallest code point allowed for each length, so overlong forms fail: C0 80 decodes to 0,
        // below the 0x80 needed for two bytes. Surrogates and values above 0x10FFFF are refused
        // too.
        static constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

bool hasControlChar(const std::string& s, bool allowTabAndNewline) {
    for (unsigned char c : s) {
        if (allowTabAndNewline && (c == '\t' || c == '\n')) continue;
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

// Keys are written as plain attributes with no hex form to fall back on, so tab and newline are
// refused here although values may hold them.
bool validKey(const char* key) {
    if (!key || !*key) return false;
    std::string k(key);
    return !hasControlChar(k, false) && validUtf8(k);
}

// XML attributes carry tab and newline through tinyxml2, but '\r' would become '\n'
// and other control bytes are not XML at all.
bool needsHex(const std::string& s) { return hasControlChar(s, true) || !validUtf8(s); }

std::string toHex(const std::string& s) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(s.size() * 2);
    for (unsigned char c : s) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 0xF]);
    }
    return out;
}

// An odd length or a pair that is not two hex digits fails: "7g" stops after the 7, which the
// pointer check catches. After a failure, out may hold a partial result.
bool fromHex(const std::string& s, std::string* out) {
    if (s.size() % 2) return false;
    out->clear();
    for (size_t i = 0; i < s.size(); i += 2) {
        unsigned v = 0;
        auto r = std::from_chars(s.data() + i, s.data() + i + 2, v, 16);
        if (r.ec != std::errc() || r.ptr != s.data() + i + 2) return false;
        out->push_back(static_cast<char>(v));
    }
    return true;
}

std::string floatText(float v) {
    char buf[32];
    // Shortest text that reads back to exactly the same float.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string valueText(const std::variant<bool, int, float, std::string>& v) {
    switch (v.index()) {
        case 0:
            return std::get<bool>(v) ? "true" : "false";
        case 1:
            return std::to_string(std::get<int>(v));
        case 2:
            return floatText(std::get<float>(v));
        default:
            return std::get<std::string>(v);
    }
}

template <typename T>
bool parseNumber(const std::string& s, T* out) {
    // Accepts only text that is a number from start to end: "12" and "+12" give 12, while "12abc",
    // a lone "+" and an int out of range fail.
    if (s.empty()) return false;
    const char* begin = s.data();
    if (*begin == '+') ++begin;  // from_chars takes no plus sign; a hand-edited file might
    auto r = std::from_chars(begin, s.data() + s.size(), *out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Writes bytes to a new file that must not exist yet.
bool writeNewFile(const std::string& path, const std::string& bytes, int* err) {
    // O_EXCL makes the open fail when the name exists, even as a symbolic link, so an earlier copy
    // is not overwritten.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *err = errno;
        return false;
    }
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        // errno is copied out before close() and unlink(), which can change it; the partial file
        // is removed so that it cannot pass for a full copy.
        if (n < 0) {
            *err = errno;
            ::close(fd);
            ::unlink(path.c_str());
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        *err = errno;
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

}  // namespace

UserDefault* UserDefault::getInstance() {
    static UserDefault instance;
    return &instance;
}

// These words are also the type attribute in the file, which readEntry() compares with its own
// literals; changing one here alone would make saved entries unreadable.
const char* UserDefault::typeName(Type type) {
    switch (type) {
        case Type::Bool:
            return "bool";
        case Type::Int:
            return "int";
        case Type::Float:
            return "float";
        case Type::String:
            return "string";
    }
    return "string";
}

std::string UserDefault::getFilePath() {
    if (loaded_) return path_;
    if (!overridePath_.empty()) return overridePath_;
    return FileUtils::getInstance()->getWritablePath() + kFileName;
}

void UserDefault::setFilePathForTesting(const std::string& path) {
    overridePath_ = path;
    session_.clear();
    load();
}

// Changes held only in memory after a failed save are lost here, because load() clears values_;
// session strings stay.
void UserDefault::reload() { load(); }

void UserDefault::ensureLoaded() {
    if (!loaded_) load();
}

// Keeps the damaged file under the first free "<file>.corrupt-<n>". A hard link never
// replaces an existing name; where links are not supported, a checked rename or copy.
std::string UserDefault::keepAside(bool moveOut, std::string* error) {
    // Returns the name used, or an empty string with *error filled. With moveOut the original
    // leaves its place; otherwise it stays and gets a second name or a copy.
    for (int n = 1; n < 10000; ++n) {
        std::string aside = path_ + ".corrupt-" + std::to_string(n);
        // A hard link shares the original's contents, so without moveOut it preserves the old
        // bytes only as long as a later save replaces the file instead of writing into it.
        if (::link(path_.c_str(), aside.c_str()) == 0) {
            if (moveOut) ::unlink(path_.c_str());
            return aside;
        }
        if (errno == EEXIST) continue;
        struct stat st {};
        // Reached when the link failed for a reason other than a taken name. rename() would
        // replace an existing file, so the name is checked first; lstat() also counts a dangling
        // symbolic link as taken.
        if (::lstat(aside.c_str(), &st) == 0) continue;
        if (moveOut) {
            if (::rename(path_.c_str(), aside.c_str()) == 0) return aside;
            *error = std::strerror(errno);
            return "";
        }
        std::string bytes;
        int err = 0;
        if (readWholeFile(path_, &bytes, &err) && writeNewFile(aside, bytes, &err)) return aside;
        *error = std::strerror(err);
        return "";
    }
    *error = "no free name left";
    return "";
}

// Clears what was known about the previous file first, so a block on saving is lifted unless
// trouble shows again. Three kinds of failure follow: an unreadable file, one unusable as a whole,
// and single bad entries.
void UserDefault::load() {
    loaded_ = true;
    values_.clear();
    mismatchLogged_.clear();
    dirty_ = false;
    saveBlocked_ = false;
    blockedLogged_ = false;
    blockedWhy_.clear();
    auto* files = FileUtils::getInstance();
    bool dirProblem = false;
    if (overridePath_.empty()) {
        // An unusable data directory has been reported by the file service; the store
        // still reads what it can and saves nothing.
        if (!files->createWritablePath()) {
            dirProblem = true;
            saveBlocked_ = true;
            blockedLogged_ = true;  // the file service said it already
            blockedWhy_ = "the data directory " + printable(files->getWritablePath(), 1024) +
                          " cannot be used (" + files->writablePathProblem() + ")";
        }
        path_ = files->getWritablePath() + kFileName;
    } else {
        path_ = overridePath_;
    }

    std::string bytes;
    int err = 0;
    if (!readWholeFile(path_, &bytes, &err)) {
        // A missing file is no error: the store starts empty and, unless the directory failed
        // above, saving stays allowed.
        if (err == ENOENT) return;  // a fresh installation
        // The file may be whole behind a passing error (EIO, EACCES, EMFILE): leave it
        // where it is, save nothing over it this session, read it again next launch.
        saveBlocked_ = true;
        if (!dirProblem) {
            std::string why = readErrorText(err);
            blockedWhy_ = "the store file could not be read (" + why + "): " + shownPath();
            ENGINE_ERROR(
                "store file cannot be read (%s); left in place, starting empty and not saving "
                "this session: %s",
                why.c_str(), shownPath().c_str());
        }
        return;
    }
    std::string problem;  // the file was read and is unusable as a whole
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    const tinyxml2::XMLElement* root = nullptr;
    if (!withinXmlLimits(bytes, XmlKind::Store, &problem)) {
        // Refused unparsed: tinyxml2 would take minutes over such a file.
    } else if (doc.Parse(bytes.data(), bytes.size()) != tinyxml2::XML_SUCCESS) {
        problem = doc.ErrorStr() ? doc.ErrorStr() : "not XML";
    } else if (!(root = doc.RootElement()) || std::strcmp(root->Name(), kRootName) != 0) {
        problem = std::string("the root element is not <") + kRootName + ">";
    }
    if (!problem.empty()) {
        // The entries that still read on their own (the unlock keys above all) are kept;
        // a file with another root is no store of ours.
        if (!root) salvage(bytes);
        std::string why;
        std::string aside = keepAside(true, &why);
        if (aside.empty()) {
            saveBlocked_ = true;
            blockedWhy_ = "the store file is damaged and could not be kept aside: " + shownPath();
            ENGINE_ERROR(
                "store file cannot be read (%s) and cannot be kept aside (%s); salvaged %zu "
                "entries, not saving over it: %s",
                printable(problem).c_str(), why.c_str(), values_.size(), shownPath().c_str());
        } else {
            ENGINE_ERROR(
                "store file cannot be read (%s); kept it as %s and salvaged %zu entries: %s",
                printable(problem).c_str(), printable(aside, 1024).c_str(), values_.size(),
                shownPath().c_str());
            // The damaged file is gone from its place: what was salvaged goes there now.
            if (!values_.empty()) save();
        }
        return;
    }

    std::string entryProblem;  // the first bad entry; the good ones still load
    for (auto* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        std::string why = readEntry(e);
        if (!why.empty() && entryProblem.empty())
            entryProblem = why + " on line " + std::to_string(e->GetLineNum());
    }
    if (entryProblem.empty()) return;
    entryProblem = printable(entryProblem);
    std::string why;
    // The file stays in place here, but the next save writes only values_ and so drops the bad
    // entries from it. The copy is what preserves them.
    std::string aside = keepAside(false, &why);
    if (aside.empty()) {
        saveBlocked_ = true;
        blockedWhy_ = "the store file is damaged and could not be kept aside: " + shownPath();
        ENGINE_ERROR(
            "store file has an entry that cannot be read (%s) and cannot be kept aside (%s); "
            "loaded %zu entries and not saving over it: %s",
            entryProblem.c_str(), why.c_str(), values_.size(), shownPath().c_str());
    } else {
        ENGINE_ERROR(
            "store file has an entry that cannot be read (%s); kept a copy as %s and loaded "
            "the other %zu entries: %s",
            entryProblem.c_str(), printable(aside, 1024).c_str(), values_.size(),
            shownPath().c_str());
    }
}

std::string UserDefault::shownPath() const { return printable(path_, 1024); }

// Returns an empty string when the entry was added, otherwise the reason it was refused. values_
// changes only in the last step, so a refused entry leaves nothing behind.
std::string UserDefault::readEntry(const tinyxml2::XMLElement* e) {
    if (std::strcmp(e->Name(), "entry") != 0)
        return std::string("unexpected element <") + e->Name() + ">";
    const char* key = e->Attribute("key");
    const char* type = e->Attribute("type");
    const char* text = e->Attribute("value");
    const char* encoding = e->Attribute("encoding");
    if (!validKey(key)) return "an entry without a usable key";
    if (!type || !text) return std::string("entry \"") + key + "\" lacks its type or value";
    if (values_.count(key)) return std::string("entry \"") + key + "\" appears twice";
    std::string t(type), s(text);
    bool ok = false;
    Value v;
    // An encoding is valid only as "hex" on a string; anything else, such as hex on an int, is
    // refused rather than read as plain text.
    if (encoding && !(t == "string" && std::strcmp(encoding, "hex") == 0)) {
        ok = false;
    } else if (t == "bool") {
        ok = s == "true" || s == "false" || s == "1" || s == "0";
        v = s == "true" || s == "1";
    } else if (t == "int") {
        int i = 0;
        ok = parseNumber(s, &i);
        v = i;
    } else if (t == "float") {
        float f = 0.f;
        ok = parseNumber(s, &f);
        v = f;
    } else if (t == "string") {
        std::string decoded;
        ok = encoding ? fromHex(s, &decoded) : true;
        v = encoding ? std::move(decoded) : std::move(s);
    }
    if (!ok) return std::string("entry \"") + key + "\" has a bad " + t + " value";
    values_.emplace(key, std::move(v));
    return "";
}

void UserDefault::salvage(std::string_view bytes) {
    // Each "<entry .../>" start tag is parsed on its own, within the store's limits; a
    // damaged one (a stray byte, the cut end of a truncated file) is skipped.
    size_t at = 0;
    while ((at = bytes.find("<entry", at)) != std::string_view::npos) {
        size_t end = at + 6;
        char quote = 0;
        // Finds the end of the tag while ignoring brackets inside quotes, so key="a>b" does not
        // end it. An unquoted '<' also stops the scan, since another tag starts before this one
        // was closed.
        while (end < bytes.size()) {
            char c = bytes[end];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '<' || c == '>') {
                break;
            }
            ++end;
        }
        // Only a self-closing tag counts. Resuming at end rather than behind it lets a '<' found
        // there begin the next entry; at the end of the input the search finds nothing more.
        if (end >= bytes.size() || bytes[end] != '>' || bytes[end - 1] != '/') {
            at = end;
            continue;
        }
        std::string_view tag = bytes.substr(at, end + 1 - at);
        at = end + 1;
        std::string problem;
        // No entry the game writes comes near this; a huge one would keep the store from
        // ever being saved again.
        constexpr size_t kMaxSalvagedEntry = 64 << 10;
        if (tag.size() > kMaxSalvagedEntry || tag.find('\0') != std::string_view::npos ||
            !withinXmlLimits(tag, XmlKind::Store, &problem))
            continue;
        tinyxml2::XMLDocument one(true, tinyxml2::PRESERVE_WHITESPACE);
        if (one.Parse(tag.data(), tag.size()) != tinyxml2::XML_SUCCESS || !one.RootElement())
            continue;
        // The reason for a refusal is not needed here: a bad entry adds nothing, and a repeated
        // key keeps its first value.
        readEntry(one.RootElement());
    }
}

// Writes the whole store, not just the last change. A failure leaves dirty_ set, so a later set()
// of an equal value tries again; overLimit_ marks the one failure that set() has to undo.
bool UserDefault::save() {
    overLimit_ = false;
    if (saveBlocked_) {
        lastSaveOk_ = false;
        dirty_ = true;
        // Said once: every set would say it again.
        if (!blockedLogged_) {
            blockedLogged_ = true;
            ENGINE_ERROR("store not saved: %s; changes are kept until the game ends",
                         blockedWhy_.c_str());
        }
        return false;
    }
    tinyxml2::XMLDocument doc;
    doc.InsertEndChild(doc.NewDeclaration());
    tinyxml2::XMLElement* root = doc.NewElement(kRootName);
    root->SetAttribute("version", 1);
    doc.InsertEndChild(root);
    for (const auto& [key, v] : values_) {
        tinyxml2::XMLElement* e = doc.NewElement("entry");
        e->SetAttribute("key", key.c_str());
        // The cast relies on Type listing its values in the order of the variant's alternatives;
        // typeOf() and the type checks in the getters depend on the same match.
        e->SetAttribute("type", typeName(static_cast<Type>(v.index())));
        std::string text = valueText(v);
        if (v.index() == 3 && needsHex(text)) {
            e->SetAttribute("encoding", "hex");
            text = toHex(text);
        }
        e->SetAttribute("value", text.c_str());
        root->InsertEndChild(e);
    }
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    // CStrSize() counts the terminating zero, which must not end up in the file; max() keeps the
    // length from going negative.
    std::string data(printer.CStr(), static_cast<size_t>(std::max(printer.CStrSize() - 1, 0)));
    // A file the next launch would refuse is no save at all: it would cost every entry.
    std::string problem;
    if (!withinXmlLimits(data, XmlKind::Store, &problem)) {
        lastSaveOk_ = false;
        dirty_ = true;
        overLimit_ = true;
        ENGINE_ERROR("store not saved: it would be refused when read back (%s): %s",
                     problem.c_str(), shownPath().c_str());
        return false;
    }
    lastSaveOk_ =
        atomicWriteFile(path_, data, FileUtils::getInstance()->getBeforeRenameHookForTesting());
    dirty_ = !lastSaveOk_;
    if (lastSaveOk_) ++flushes_;
    return lastSaveOk_;
}

// The result points into values_ and is null for a null or unknown key; use it before the store is
// changed or reloaded.
const UserDefault::Value* UserDefault::find(const char* key) {
    ensureLoaded();
    if (!key) return nullptr;
    auto it = values_.find(key);
    return it == values_.end() ? nullptr : &it->second;
}

template <typename T>
const T* UserDefault::get(const char* key, Type wanted) {
    const Value* v = find(key);
    if (!v) return nullptr;
    if (const T* value = std::get_if<T>(v)) return value;
    // An int read as a float stays silent because getFloatForKey() converts it. Other mismatches
    // are logged once per key: insert().second is true only when the key was not yet in the set.
    if (!(wanted == Type::Float && v->index() == static_cast<size_t>(Type::Int)) &&
        mismatchLogged_.insert(key).second) {
        ENGINE_WARN("store key \"%s\" holds a %s, read as a %s: using the fallback",
                    printable(key).c_str(), typeName(static_cast<Type>(v->index())),
                    typeName(wanted));
    }
    return nullptr;
}

bool UserDefault::getBoolForKey(const char* key, bool fallback) {
    const bool* v = get<bool>(key, Type::Bool);
    return v ? *v : fallback;
}

int UserDefault::getIntegerForKey(const char* key, int fallback) {
    const int* v = get<int>(key, Type::Int);
    return v ? *v : fallback;
}

float UserDefault::getFloatForKey(const char* key, float fallback) {
    if (const float* v = get<float>(key, Type::Float)) return *v;
    const Value* raw = find(key);
    if (raw && raw->index() == static_cast<size_t>(Type::Int)) {
        // Large ints are rounded to the nearest float: 16777217 comes back as 16777216.
        return static_cast<float>(std::get<int>(*raw));
    }
    return fallback;
}

std::string UserDefault::getStringForKey(const char* key, const std::string& fallback) {
    if (key) {
        auto run = session_.find(std::string_view(key));
        if (run != session_.end()) return run->second;
    }
    const std::string* v = get<std::string>(key, Type::String);
    return v ? *v : fallback;
}

// Stores and saves in one step. When the disk write fails, the new value stays in memory; only a
// store grown over its limits brings the old value back.
void UserDefault::set(const char* key, Value value) {
    if (!validKey(key)) {
        ENGINE_WARN("store: refused key \"%s\" (empty, control characters or not UTF-8)",
                    key ? printable(key).c_str() : "(null)");
        return;
    }
    // The session string would hide the new value from getStringForKey(), so it goes first, even
    // when the stored value turns out to be unchanged.
    endSession(key);
    ensureLoaded();
    auto it = values_.find(key);
    // Skipping the write is allowed only while dirty_ is false: with an unsaved change pending, an
    // equal value still has to trigger a save.
    if (it != values_.end() && it->second.index() == value.index() && !dirty_) {
        // Floats are compared by their bits: a NaN matches an identical NaN and is not rewritten
        // on each call, while 0.0 and -0.0 count as different.
        bool same = value.index() == static_cast<size_t>(Type::Float)
                        ? std::bit_cast<uint32_t>(std::get<float>(value)) ==
                              std::bit_cast<uint32_t>(std::get<float>(it->second))
                        : value == it->second;
        if (same) return;  // already on disk
    }
    std::optional<Value> before;
    if (it != values_.end()) before = it->second;
    values_.insert_or_assign(key, std::move(value));
    mismatchLogged_.erase(key);
    if (!save() && overLimit_) {
        // The value that would make the store too large to read back is refused, so the
        // store stays one that loads.
        ENGINE_WARN("store: refused the value of key \"%s\": the store would be over its limits",
                    printable(key).c_str());
        if (before) {
            values_.insert_or_assign(key, std::move(*before));
        } else {
            values_.erase(key);
        }
        // The refused attempt left dirty_ set, so the restored contents are saved again to bring
        // the file and the flag back in line.
        save();
    }
}

void UserDefault::setBoolForKey(const char* key, bool value) { set(key, value); }
void UserDefault::setIntegerForKey(const char* key, int value) { set(key, value); }
void UserDefault::setFloatForKey(const char* key, float value) { set(key, value); }
void UserDefault::setStringForKey(const char* key, const std::string& value) { set(key, value); }

void UserDefault::endSession(const char* key) {
    auto run = session_.find(std::string_view(key));
    if (run != session_.end()) session_.erase(run);
}

// Touches neither values_ nor the file, so hasKey(), keys(), typeOf() and textOf() do not see the
// string. An unusable key is ignored without a warning.
void UserDefault::setSessionStringForKey(const char* key, const std::string& value) {
    if (!validKey(key)) return;
    session_[key] = value;
}

// Ends the session string too; otherwise getStringForKey() would still return it. A key that was
// not stored causes no write.
void UserDefault::deleteValueForKey(const char* key) {
    if (key) endSession(key);
    ensureLoaded();
    if (key && values_.erase(key)) save();
}

// Writes even when nothing has changed, which also gives an earlier failed save another try.
void UserDefault::flush() {
    ++flushCalls_;
    ensureLoaded();
    save();
}

bool UserDefault::hasKey(const char* key) { return find(key) != nullptr; }

std::vector<std::string> UserDefault::keys() {
    ensureLoaded();
    std::vector<std::string> out;
    out.reserve(values_.size());
    for (const auto& [key, v] : values_) out.push_back(key);
    return out;
}

std::optional<UserDefault::Type> UserDefault::typeOf(const char* key) {
    const Value* v = find(key);
    if (!v) return std::nullopt;
    return static_cast<Type>(v->index());
}

std::optional<std::string> UserDefault::textOf(const char* key) {
    const Value* v = find(key);
    if (!v) return std::nullopt;
    return valueText(*v);
}

}  // namespace engine
