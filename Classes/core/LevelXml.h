// The level runtime's documents: the level script "res/guanka/guankapz%d.xml", its saved
// copy "guankapzBak%d.xml" in the writable directory, the level-10 preset copies and the
// per-language hint script "%s/tishi.xml". Loading, the two sections, the typed attribute
// reads and writes the rules are written in, and saving a document back.
//
// Every document is parsed with entities on and whitespace preserved. A document that
// cannot be read, does not parse or lacks its two sections is refused with one log line
// naming the file and the problem; the caller gets no document and goes on safely.
//
// Depends on: engine io (FileUtils: reads, writable directory, atomic write), engine
// storage (UserDefault: "yuyan"), engine base (Log), core (GameKeys), tinyxml2. Main thread
// only.
#pragma once

#include <tinyxml2.h>

#include <memory>
#include <string>
#include <string_view>

namespace levelxml {

// What a document is, for the wording of log lines and the names of its sections.
enum class DocKind { LevelScript, SavedCopy, PresetCopy, HintScript };

// An empty document set up the way every script is read (entities on, whitespace kept).
std::unique_ptr<tinyxml2::XMLDocument> newDocument();

// Reads `nameOrPath` (an asset name, or a full path inside the writable directory) and
// parses it. Null, with one log line, when the file is missing or unreadable, does not
// parse (the line carries tinyxml2's error text) or lacks either section.
std::unique_ptr<tinyxml2::XMLDocument> loadDocument(const std::string& nameOrPath, DocKind kind);
// The same for a file whose absence is normal (a room's saved copy before its first save):
// a missing file gives null without a log line and sets `*missing` (when given); a file
// that is there and cannot be read, or does not load, is logged as loadDocument logs it.
std::unique_ptr<tinyxml2::XMLDocument> loadDocumentIfPresent(const std::string& nameOrPath,
                                                             DocKind kind, bool* missing);
// The same for text already in memory; `fileName` only names it in the log.
std::unique_ptr<tinyxml2::XMLDocument> parseDocument(std::string_view text,
                                                     const std::string& fileName, DocKind kind);

// The two sections: the first and second child element of the root (null when absent).
tinyxml2::XMLElement* firstSection(tinyxml2::XMLDocument& doc);
tinyxml2::XMLElement* secondSection(tinyxml2::XMLDocument& doc);
// Level script and saved copy.
inline tinyxml2::XMLElement* objectList(tinyxml2::XMLDocument& doc) { return firstSection(doc); }
inline tinyxml2::XMLElement* ruleList(tinyxml2::XMLDocument& doc) { return secondSection(doc); }
// Hint script.
inline tinyxml2::XMLElement* messageSection(tinyxml2::XMLDocument& doc) {
    return firstSection(doc);
}
inline tinyxml2::XMLElement* objectTextSection(tinyxml2::XMLDocument& doc) {
    return secondSection(doc);
}

// Typed reads of attribute text. Numbers are read the way tinyxml2 reads them (leading
// blanks skipped, "0x" hex, text after the number ignored). A boolean is any integer
// (non-zero is true) or exactly "true"/"false"; everything else, and null, is false.
// A non-numeric integer is 0, a non-numeric real 0.0.
bool toBool(const char* text);
int toInt(const char* text);
float toReal(const char* text);

// The same on an element's attribute; an absent attribute (or a null element) reads as
// false, 0, 0.0 or "".
bool hasAttribute(const tinyxml2::XMLElement* e, const char* name);
bool readBool(const tinyxml2::XMLElement* e, const char* name);
int readInt(const tinyxml2::XMLElement* e, const char* name);
float readReal(const tinyxml2::XMLElement* e, const char* name);
std::string readText(const tinyxml2::XMLElement* e, const char* name);

// Writes in the form the saved copies use: "1"/"0", decimal, C "%g". An absent attribute
// is created at the end of the element's list.
void writeBool(tinyxml2::XMLElement* e, const char* name, bool value);
void writeInt(tinyxml2::XMLElement* e, const char* name, int value);
void writeReal(tinyxml2::XMLElement* e, const char* name, double value);
void writeText(tinyxml2::XMLElement* e, const char* name, const std::string& value);
std::string formatReal(double value);

// The language folder of the hint and dialogue scripts for a stored "yuyan" value:
// "CN", "EN", "JP", "TW" as they are; "moren" and "" mean "CN". Any other value is
// logged and read as "CN": it becomes part of a path, so it is never used raw.
std::string languageFolderFor(const std::string& stored);
// The same for the value in the store.
std::string languageFolder();

// "res/guanka/guankapz%d.xml"
std::string levelScriptPath(int level);
// Writable directory + "guankapzBak%d.xml"
std::string savedCopyPath(int level);
// "res/guanka/guankasysbak%d.xml" (the game ships 6 and 9)
std::string presetCopyPath(int level);
// "%s/tishi.xml" for a language folder from languageFolder()
std::string hintScriptPath(const std::string& folder);

// The whole document in indented form, four spaces per level, with whatever
// declaration, comments and text it holds.
std::string printDocument(const tinyxml2::XMLDocument& doc);

// What a jump back into a room found of its saved copy.
enum class SavedCopyState { Loaded, Missing, SetAside, Unreadable };

// The saved copy of `level` for a jump back into it. This run's last save of each room
// is kept in memory, so a save that did not reach the disk, or a copy on disk that
// cannot be read now, still hands the room over as it was left. Otherwise the copy on
// disk is read (a read error is tried twice more). A copy that was read and does not
// load is kept aside as "<file>.corrupt-<n>" and the room starts fresh (SetAside). A copy
// that cannot be read at all is left in place and read again at the next entry; until
// then saveLevelCopy does not write over it (Unreadable). Each case logs one line.
std::unique_ptr<tinyxml2::XMLDocument> loadSavedCopy(int level, SavedCopyState* state);

// True exactly once after the first save of a room copy (or of the store, reported
// through noteSaveProblem) that did not reach the disk, so the player is told once.
bool takeSaveProblemNotice();
void noteSaveProblem();
// Forgets the copies kept in memory, the copies that could not be read and the notice.
void resetSavedCopiesForTesting();

// Prints `doc` and writes it to `fullPath` (inside the writable directory) through the
// atomic write, so a failed save leaves the old file whole. The text is parsed back
// first: a document that would not load again (an element renamed to something that is
// not an XML name, a lost section) is not written. On any failure logs "baochunsihbao"
// and returns false.
bool saveDocument(const tinyxml2::XMLDocument& doc, const std::string& fullPath);
// The save step of a level end: saveDocument to savedCopyPath(level), logging
// "destPath=%s" first. The printed copy is kept in memory for loadSavedCopy whether or
// not it reaches the disk; a copy that could not be read this run is not written over.
// After a save that reached the disk, the kept copies of earlier failed saves are
// written again.
bool saveLevelCopy(const tinyxml2::XMLDocument& doc, int level);
// Writes again the kept copies whose save did not reach the disk, so a passing fault costs
// no room its progress at the next launch. The rooms call it once a second.
void retryFailedSaves();

// Copies the preset copy of `level` verbatim over its saved copy (atomic write), and
// keeps it as that room's copy in memory. A preset that is missing or would not load is
// logged and nothing is written.
bool copyPresetCopy(int level);

}  // namespace levelxml
