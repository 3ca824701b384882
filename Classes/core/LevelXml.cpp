#include "core/LevelXml.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include "core/GameKeys.h"
#include "engine/assets/XmlProblem.h"
#include "engine/base/Log.h"
#include "engine/io/FileUtils.h"
#include "engine/io/XmlLimits.h"
#include "engine/storage/UserDefault.h"

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

namespace levelxml {

namespace {

const char* kindName(DocKind kind) {
    switch (kind) {
        case DocKind::LevelScript:
            return "level script";
        case DocKind::SavedCopy:
            return "saved copy";
        case DocKind::PresetCopy:
            return "preset copy";
        case DocKind::HintScript:
            return "hint script";
    }
    return "document";
}

const char* sectionName(DocKind kind, int index) {
    if (kind == DocKind::HintScript) return index == 0 ? "message section" : "object text section";
    return index == 0 ? "object list" : "rule list";
}

// Parses `text` and checks both sections are there; null and the reason otherwise.
std::unique_ptr<XMLDocument> parseChecked(std::string_view text, DocKind kind,
                                          std::string* problem) {
    engine::XmlKind bound =
        kind == DocKind::HintScript ? engine::XmlKind::HintScript : engine::XmlKind::LevelScript;
    if (!engine::withinXmlLimits(text, bound, problem)) return nullptr;
    auto doc = newDocument();
    if (doc->Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
        *problem = engine::printable(doc->ErrorStr());
        if (doc->ErrorID() == tinyxml2::XML_ERROR_MISMATCHED_ELEMENT) {
            std::string open = engine::describeUnclosedElement(text);
            if (!open.empty()) *problem = engine::printable(open) + " (" + *problem + ")";
        }
        return nullptr;
    }
    if (!doc->RootElement()) {
        *problem = "no root element";
        return nullptr;
    }
    for (int i = 0; i < 2; ++i) {
        if (!(i == 0 ? firstSection(*doc) : secondSection(*doc))) {
            *problem =
                std::string("no ") + sectionName(kind, i) + " (the root needs two child elements)";
            return nullptr;
        }
    }
    return doc;
}

// The text of `name` read from the file service, or the tinyxml2 error name of why not;
// `*missing` says whether the file is not there at all.
bool readFile(const std::string& name, std::string* text, std::string* problem, bool* missing) {
    auto* files = engine::FileUtils::getInstance();
    std::optional<std::string> data = files->getContents(name);
    *missing = false;
    if (data) {
        *text = std::move(*data);
        return true;
    }
    // Anything at the name that is not a plain file (a folder, a FIFO) is there and unreadable.
    if (!files->fullPathForFilename(name).empty()) {
        *problem = std::string(XMLDocument::ErrorIDToName(tinyxml2::XML_ERROR_FILE_READ_ERROR)) +
                   " (the file cannot be read)";
    } else {
        *problem = std::string(XMLDocument::ErrorIDToName(tinyxml2::XML_ERROR_FILE_NOT_FOUND)) +
                   " (no such file)";
        *missing = true;
    }
    return false;
}

// tinyxml2's printer, with the indentation the saved copies are written in fixed here
// rather than left to the library's choice.
class SavedCopyPrinter : public tinyxml2::XMLPrinter {
public:
    SavedCopyPrinter() : XMLPrinter(nullptr, false, 0) {}

protected:
    void PrintSpace(int depth) override {
        for (int i = 0; i < depth; ++i) Write("    ");
    }
};

}  // namespace

std::unique_ptr<XMLDocument> newDocument() {
    return std::make_unique<XMLDocument>(true, tinyxml2::PRESERVE_WHITESPACE);
}

namespace {

// `*missing` says whether the file is not there; that goes unlogged when it is normal.
std::unique_ptr<XMLDocument> load(const std::string& nameOrPath, DocKind kind, bool missingIsNormal,
                                  bool* missing) {
    std::string text;
    std::string problem;
    if (!readFile(nameOrPath, &text, &problem, missing)) {
        if (*missing && missingIsNormal) return nullptr;
        engine::logLine(
            engine::LogLevel::Error, "tenrooms", "cannot load the %s %s: %s", kindName(kind),
            engine::FileUtils::getInstance()->pathForLog(nameOrPath).c_str(), problem.c_str());
        return nullptr;
    }
    // The path for the log line is looked up only when there is one to write.
    auto doc = parseChecked(text, kind, &problem);
    if (!doc) {
        engine::logLine(
            engine::LogLevel::Error, "tenrooms", "cannot load the %s %s: %s", kindName(kind),
            engine::FileUtils::getInstance()->pathForLog(nameOrPath).c_str(), problem.c_str());
    }
    return doc;
}

}  // namespace

std::unique_ptr<XMLDocument> loadDocument(const std::string& nameOrPath, DocKind kind) {
    bool missing = false;
    return load(nameOrPath, kind, false, &missing);
}

std::unique_ptr<XMLDocument> loadDocumentIfPresent(const std::string& nameOrPath, DocKind kind,
                                                   bool* missing) {
    bool absent = false;
    auto doc = load(nameOrPath, kind, true, &absent);
    if (missing) *missing = absent;
    return doc;
}

std::unique_ptr<XMLDocument> parseDocument(std::string_view text, const std::string& fileName,
                                           DocKind kind) {
    std::string problem;
    auto doc = parseChecked(text, kind, &problem);
    if (!doc) {
        engine::logLine(engine::LogLevel::Error, "tenrooms", "cannot load the %s %s: %s",
                        kindName(kind), fileName.c_str(), problem.c_str());
    }
    return doc;
}

XMLElement* firstSection(XMLDocument& doc) {
    XMLElement* root = doc.RootElement();
    return root ? root->FirstChildElement() : nullptr;
}

XMLElement* secondSection(XMLDocument& doc) {
    XMLElement* first = firstSection(doc);
    return first ? first->NextSiblingElement() : nullptr;
}

namespace {

// Plain decimal text ("0", "-12"), what the scripts almost always hold, read without
// sscanf. Anything else (blanks, "0x", a sign '+', trailing text, more than nine
// digits) is left to tinyxml2, so the result is the same either way.
bool plainInt(const char* text, int* value) {
    const char* p = text;
    const bool negative = *p == '-';
    if (negative) ++p;
    int v = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (++digits > 9) return false;
        v = v * 10 + (*p - '0');
    }
    if (digits == 0 || *p != '\0') return false;
    *value = negative ? -v : v;
    return true;
}

// The same for reals: digits with an optional fraction ("12", "-0.5"). Both this and
// sscanf's "%f" round correctly, so they agree on every such text.
bool plainReal(const char* text, float* value) {
    const char* p = text;
    if (*p == '-') ++p;
    const char* digitsStart = p;
    while (*p >= '0' && *p <= '9') ++p;
    if (p == digitsStart) return false;
    if (*p == '.') {
        const char* fraction = ++p;
        while (*p >= '0' && *p <= '9') ++p;
        if (p == fraction) return false;
    }
    if (*p != '\0') return false;
    auto [end, ec] = std::from_chars(text, p, *value);
    return ec == std::errc() && end == p;
}

}  // namespace

bool toBool(const char* text) {
    if (!text) return false;
    int value = 0;
    if (plainInt(text, &value)) return value != 0;
    if (tinyxml2::XMLUtil::ToInt(text, &value)) return value != 0;
    // tinyxml2 also takes "True" and "TRUE"; the scripts know only the lower-case word.
    return std::strcmp(text, "true") == 0;
}

int toInt(const char* text) {
    int value = 0;
    // On text that is not a number tinyxml2 leaves `value` as it was.
    if (!text) return 0;
    if (plainInt(text, &value)) return value;
    if (!tinyxml2::XMLUtil::ToInt(text, &value)) return 0;
    return value;
}

float toReal(const char* text) {
    float value = 0.f;
    if (!text) return 0.f;
    if (plainReal(text, &value)) return value;
    if (!tinyxml2::XMLUtil::ToFloat(text, &value)) return 0.f;
    return value;
}

bool hasAttribute(const XMLElement* e, const char* name) {
    return e && e->FindAttribute(name) != nullptr;
}

bool readBool(const XMLElement* e, const char* name) {
    return e ? toBool(e->Attribute(name)) : false;
}

int readInt(const XMLElement* e, const char* name) { return e ? toInt(e->Attribute(name)) : 0; }

float readReal(const XMLElement* e, const char* name) {
    return e ? toReal(e->Attribute(name)) : 0.f;
}

std::string readText(const XMLElement* e, const char* name) {
    const char* value = e ? e->Attribute(name) : nullptr;
    return value ? std::string(value) : std::string();
}

void writeBool(XMLElement* e, const char* name, bool value) {
    if (e) e->SetAttribute(name, value ? "1" : "0");
}

void writeInt(XMLElement* e, const char* name, int value) {
    if (e) e->SetAttribute(name, std::to_string(value).c_str());
}

void writeReal(XMLElement* e, const char* name, double value) {
    if (e) e->SetAttribute(name, formatReal(value).c_str());
}

void writeText(XMLElement* e, const char* name, const std::string& value) {
    if (e) e->SetAttribute(name, value.c_str());
}

std::string formatReal(double value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", value);
    return buf;
}

std::string languageFolderFor(const std::string& stored) {
    if (stored.empty() || stored == "moren") return "CN";
    for (const char* code : {"CN", "EN", "JP", "TW"}) {
        if (stored == code) return stored;
    }
    engine::logLine(engine::LogLevel::Warn, "tenrooms",
                    "stored language \"%s\" is not one of CN, EN, JP, TW, moren; using CN",
                    engine::printable(stored).c_str());
    return "CN";
}

std::string languageFolder() {
    return languageFolderFor(engine::UserDefault::getInstance()->getStringForKey(gamekeys::yuyan));
}

std::string levelScriptPath(int level) {
    return "res/guanka/guankapz" + std::to_string(level) + ".xml";
}

std::string savedCopyPath(int level) {
    return engine::FileUtils::getInstance()->getWritablePath() + "guankapzBak" +
           std::to_string(level) + ".xml";
}

std::string presetCopyPath(int level) {
    return "res/guanka/guankasysbak" + std::to_string(level) + ".xml";
}

std::string hintScriptPath(const std::string& folder) { return folder + "/tishi.xml"; }

std::string printDocument(const XMLDocument& doc) {
    SavedCopyPrinter printer;
    doc.Print(&printer);
    return std::string(printer.CStr(), size_t(printer.CStrSize() - 1));
}

namespace {

// This run's last saved text of each room copy, by full path, and whether it is on disk.
struct KeptCopy {
    std::string text;
    bool onDisk = false;
};

struct SaveState {
    std::map<std::string, KeptCopy> kept;
    // Copies that could not be read at a room's entry: never written over in this run.
    std::set<std::string> unreadable;
    std::set<std::string> unreadableLogged;
    bool problem = false;
    bool told = false;
    bool failureLogged = false;
};

SaveState& saveState() {
    static SaveState state;
    return state;
}

// "baochunsihbao" at error level once; a full disk would otherwise say it at every save.
void logSaveFailed() {
    SaveState& st = saveState();
    engine::logLine(st.failureLogged ? engine::LogLevel::Debug : engine::LogLevel::Error,
                    "tenrooms", "baochunsihbao");
    st.failureLogged = true;
}

// The printed form of `doc`, or nullopt (logged) when it would not load again: writing it
// would replace a good copy with one that can never be restored.
std::optional<std::string> printChecked(const XMLDocument& doc, const std::string& fullPath) {
    std::string text = printDocument(doc);
    std::string problem;
    if (parseChecked(text, DocKind::SavedCopy, &problem)) return text;
    engine::logLine(engine::LogLevel::Error, "tenrooms",
                    "not saving %s: the printed document does not read back: %s",
                    engine::printable(fullPath, 1024).c_str(), problem.c_str());
    return std::nullopt;
}

// Moves a damaged copy to the first free "<file>.corrupt-<n>"; "" when it cannot.
std::string keepAside(const std::string& path) {
    for (int n = 1; n < 10000; ++n) {
        std::string aside = path + ".corrupt-" + std::to_string(n);
        // A hard link never replaces an existing name.
        if (::link(path.c_str(), aside.c_str()) == 0) {
            ::unlink(path.c_str());
            return aside;
        }
        if (errno == EEXIST) continue;
        struct stat st {};
        if (::lstat(aside.c_str(), &st) == 0) continue;
        if (::rename(path.c_str(), aside.c_str()) == 0) return aside;
        return "";
    }
    return "";
}

}  // namespace

bool saveDocument(const XMLDocument& doc, const std::string& fullPath) {
    std::optional<std::string> text = printChecked(doc, fullPath);
    if (text && engine::FileUtils::getInstance()->writeStringToFile(*text, fullPath)) return true;
    logSaveFailed();
    return false;
}

bool saveLevelCopy(const XMLDocument& doc, int level) {
    std::string path = savedCopyPath(level);
    engine::logLine(engine::LogLevel::Debug, "tenrooms", "destPath=%s", path.c_str());
    std::optional<std::string> text = printChecked(doc, path);
    if (!text) {
        logSaveFailed();
        return false;
    }
    SaveState& st = saveState();
    KeptCopy& kept = st.kept[path];
    kept.text = std::move(*text);
    kept.onDisk = false;
    if (st.unreadable.count(path)) {
        if (st.unreadableLogged.insert(path).second) {
            engine::logLine(engine::LogLevel::Error, "tenrooms",
                            "level %d: not saving over %s, which could not be read at the "
                            "room's entry; the room is kept in memory for this run",
                            level, engine::printable(path, 1024).c_str());
        }
        noteSaveProblem();
        return false;
    }
    if (!engine::FileUtils::getInstance()->writeStringToFile(kept.text, path)) {
        logSaveFailed();
        noteSaveProblem();
        return false;
    }
    kept.onDisk = true;
    retryFailedSaves();
    return true;
}

void retryFailedSaves() {
    SaveState& st = saveState();
    for (auto& [path, copy] : st.kept) {
        if (copy.onDisk || st.unreadable.count(path)) continue;
        copy.onDisk = engine::FileUtils::getInstance()->writeStringToFile(copy.text, path);
    }
}

std::unique_ptr<XMLDocument> loadSavedCopy(int level, SavedCopyState* state) {
    SaveState& st = saveState();
    const std::string path = savedCopyPath(level);
    const std::string shown = engine::printable(path, 1024);
    auto it = st.kept.find(path);
    auto fromMemory = [&](const char* why) {
        engine::logLine(engine::LogLevel::Warn, "tenrooms",
                        "level %d: %s; the room is entered as this run last saved it: %s", level,
                        why, shown.c_str());
        std::string problem;
        *state = SavedCopyState::Loaded;
        return parseChecked(it->second.text, DocKind::SavedCopy, &problem);
    };
    // A copy that could not be read is read again first: it may hold more than this run's
    // fresh play of the room.
    const bool wasUnreadable = st.unreadable.count(path) != 0;
    if (it != st.kept.end() && !it->second.onDisk && !wasUnreadable)
        return fromMemory("its last save did not reach the disk");

    std::string text;
    std::string problem;
    bool missing = false;
    bool read = false;
    // A passing error (EIO, EMFILE) must not cost the room its progress.
    for (int attempt = 0; attempt < 3 && !read && !missing; ++attempt)
        read = readFile(path, &text, &problem, &missing);
    if (read) {
        st.unreadable.erase(path);
        if (auto doc = parseChecked(text, DocKind::SavedCopy, &problem)) {
            // The copy on disk is the room's again; this run's fresh play of it gives way.
            if (wasUnreadable && it != st.kept.end()) st.kept.erase(it);
            *state = SavedCopyState::Loaded;
            return doc;
        }
        std::string aside = keepAside(path);
        engine::logLine(engine::LogLevel::Error, "tenrooms",
                        "cannot load the saved copy %s: %s; %s%s", shown.c_str(), problem.c_str(),
                        aside.empty() ? "it could not be kept aside" : "kept it as ",
                        engine::printable(aside, 1024).c_str());
        if (it != st.kept.end()) return fromMemory("its copy on disk does not load");
        *state = SavedCopyState::SetAside;
        return nullptr;
    }
    if (missing) {
        // Removed since the last save (or never saved): the room starts fresh.
        *state = SavedCopyState::Missing;
        return nullptr;
    }
    if (it != st.kept.end()) return fromMemory("its copy on disk cannot be read");
    if (wasUnreadable) {
        *state = SavedCopyState::Unreadable;
        return nullptr;
    }
    st.unreadable.insert(path);
    engine::logLine(engine::LogLevel::Error, "tenrooms",
                    "level %d: %s; the saved copy is left in place, not saved over in this run "
                    "and read again at the next entry; entering the room fresh: %s",
                    level, problem.c_str(), shown.c_str());
    *state = SavedCopyState::Unreadable;
    return nullptr;
}

void noteSaveProblem() { saveState().problem = true; }

bool takeSaveProblemNotice() {
    SaveState& st = saveState();
    if (!st.problem || st.told) return false;
    st.told = true;
    return true;
}

void resetSavedCopiesForTesting() { saveState() = SaveState{}; }

bool copyPresetCopy(int level) {
    std::string from = presetCopyPath(level);
    std::string to = savedCopyPath(level);
    std::string text;
    std::string problem;
    bool missing = false;
    if (!readFile(from, &text, &problem, &missing) ||
        !parseChecked(text, DocKind::PresetCopy, &problem)) {
        engine::logLine(engine::LogLevel::Error, "tenrooms",
                        "not copying the preset copy %s to %s: %s",
                        engine::FileUtils::getInstance()->pathForLog(from).c_str(), to.c_str(),
                        problem.c_str());
        return false;
    }
    // The preset is the room's copy from here on, on disk or not; a room 10 started
    // afresh replaces these copies on purpose.
    SaveState& st = saveState();
    st.unreadable.erase(to);
    KeptCopy& kept = st.kept[to];
    kept.text = text;
    kept.onDisk = engine::FileUtils::getInstance()->writeStringToFile(text, to);
    if (!kept.onDisk) {
        engine::logLine(engine::LogLevel::Error, "tenrooms", "cannot copy the preset copy %s to %s",
                        engine::FileUtils::getInstance()->pathForLog(from).c_str(), to.c_str());
        noteSaveProblem();
        return false;
    }
    return true;
}

}  // namespace levelxml
