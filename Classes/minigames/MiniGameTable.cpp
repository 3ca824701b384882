/*
 * Turns the mini-game table into one level's wheel answer and tile pattern. read() fetches the
 * asset and hands its text to parse(), which checks the limits, parses the XML and walks the
 * root's children, sending the first entry of each kind for the level to readWheels or
 * readPattern. Those two validate the attribute and fill their own field of Content only when it
 * is usable. Bad input leaves the field as nullopt, so callers test the optionals and get no error
 * code.
 */
#include "minigames/MiniGameTable.h"

#include <tinyxml2.h>

#include <cstdlib>
#include <cstring>

#include "core/LevelXml.h"
#include "engine/base/Log.h"
#include "engine/io/FileUtils.h"
#include "engine/io/XmlLimits.h"

using engine::LogLevel;
using engine::logLine;

namespace minigametable {

namespace {

constexpr const char* kTag = "tenrooms";

bool digitsOnly(const char* s, size_t n) {
    // The length test runs first, so the loop reads exactly n characters and a missing attribute
    // (null) fails here.
    if (!s || std::strlen(s) != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

void readWheels(const tinyxml2::XMLElement* e, const std::string& file, int level, Content* out) {
    const char* a = e->Attribute("answer");
    if (!digitsOnly(a, 4)) {
        logLine(LogLevel::Error, kTag,
                "%s line %d: level %d's wheel answer '%s' is not four digits; the wheels open "
                "for no number",
                file.c_str(), e->GetLineNum(), level, engine::printable(a ? a : "").c_str());
        return;
    }
    // Four checked digits cannot overflow, and atoi reads base ten, so "0042" gives 42.
    out->wheelAnswer = std::atoi(a);
}

void readPattern(const tinyxml2::XMLElement* e, const std::string& file, int level, Content* out) {
    const char* p = e->Attribute("pattern");
    bool ok = p && std::strlen(p) == 10;
    // Symbols gather in a local array so that a bad character halfway leaves out->pattern empty:
    // in "1235123412" the '5' clears ok at i = 3 and ends the loop.
    std::array<int, 10> symbols{};
    for (size_t i = 0; ok && i < 10; ++i) {
        ok = p[i] >= '1' && p[i] <= '4';
        symbols[i] = p[i] - '0';
    }
    if (!ok) {
        logLine(LogLevel::Error, kTag,
                "%s line %d: level %d's pattern '%s' is not ten symbols 1 to 4; the tiles never "
                "come right",
                file.c_str(), e->GetLineNum(), level, engine::printable(p ? p : "").c_str());
        return;
    }
    out->pattern = symbols;
}

}  // namespace

Content parse(std::string_view text, const std::string& fileName, int level) {
    Content out;
    std::string refused;
    if (!engine::withinXmlLimits(text, engine::XmlKind::CodeTable, &refused)) {
        logLine(LogLevel::Error, kTag, "%s: refused (%s); no wheels or tiles open",
                fileName.c_str(), refused.c_str());
        return out;
    }
    auto doc = levelxml::newDocument();
    // A string_view need not end in a null character, so the size goes along with the pointer.
    if (doc->Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
        logLine(LogLevel::Error, kTag, "%s: not a mini-game table (%s); no wheels or tiles open",
                fileName.c_str(), engine::printable(doc->ErrorStr()).c_str());
        return out;
    }
    const tinyxml2::XMLElement* root = doc->RootElement();
    // A document without any element, such as one holding just a comment, gives empty content and
    // no log line.
    if (!root) return out;
    bool seenWheels = false, seenPattern = false;
    for (auto* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        const bool wheels = std::strcmp(e->Name(), "lunzi") == 0;
        const bool pattern = std::strcmp(e->Name(), "tuan") == 0;
        if (!wheels && !pattern) {
            logLine(LogLevel::Warn, kTag, "%s line %d: unknown entry <%s>; skipped",
                    fileName.c_str(), e->GetLineNum(), engine::printable(e->Name()).c_str());
            continue;
        }
        int n = 0;
        if (e->QueryIntAttribute("level", &n) != tinyxml2::XML_SUCCESS) {
            logLine(LogLevel::Warn, kTag, "%s line %d: <%s> has no level; skipped",
                    fileName.c_str(), e->GetLineNum(), engine::printable(e->Name()).c_str());
            continue;
        }
        // Other levels' entries are passed over before their values are checked, so a bad answer
        // there is not logged here.
        if (n != level) continue;
        bool& seen = wheels ? seenWheels : seenPattern;
        if (seen) {
            logLine(LogLevel::Warn, kTag,
                    "%s line %d: a second <%s> for level %d; the first one counts",
                    fileName.c_str(), e->GetLineNum(), engine::printable(e->Name()).c_str(), level);
            continue;
        }
        // Marked before the value is read: a malformed first entry still counts as the first, and
        // a good one after it is skipped.
        seen = true;
        if (wheels)
            readWheels(e, fileName, level, &out);
        else
            readPattern(e, fileName, level, &out);
    }
    return out;
}

Content read(int level) {
    auto text = engine::FileUtils::getInstance()->getContents(kFile);
    if (!text) {
        logLine(LogLevel::Error, kTag,
                "%s: cannot read the mini-game table; no wheels or tiles open", kFile);
        return {};
    }
    return parse(*text, kFile, level);
}

}  // namespace minigametable
