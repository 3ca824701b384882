/*
 * Turns the XML code table into the codes of one level. read fetches the text and hands it to
 * parse, which tests it against the size limits before the XML parser sees it, then walks the
 * root's children and checks the codes with isCode. Nothing is kept between calls, so the table is
 * read and parsed anew for each lock. A failure comes back as empty strings, not as an error the
 * caller must handle.
 */
#include "dialogue/MimaTable.h"

#include <tinyxml2.h>

#include "core/GameKeys.h"
#include "core/LevelXml.h"
#include "engine/base/Log.h"
#include "engine/io/FileUtils.h"
#include "engine/io/XmlLimits.h"

using engine::LogLevel;
using engine::logLine;

namespace mimatable {

// Codes stay text, so leading zeros count: "0258" passes, while "258" and "25 8" fail.
bool isCode(std::string_view s) {
    if (s.size() != 4) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

Codes parse(std::string_view text, const std::string& fileName, int level) {
    Codes out;
    std::string refused;
    if (!engine::withinXmlLimits(text, engine::XmlKind::CodeTable, &refused)) {
        logLine(LogLevel::Error, "tenrooms", "%s: refused (%s); no lock opens", fileName.c_str(),
                refused.c_str());
        return out;
    }
    auto doc = levelxml::newDocument();
    // The length goes along because a string_view need not end in a zero byte.
    if (doc->Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
        logLine(LogLevel::Error, "tenrooms", "%s: not a code table (%s); no lock opens",
                fileName.c_str(), engine::printable(doc->ErrorStr()).c_str());
        return out;
    }
    const tinyxml2::XMLElement* root = doc->RootElement();
    if (!root) return out;
    bool found = false;
    for (auto* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        int n = 0;
        // This test comes before the match with the wanted level, so a bad entry is logged
        // whichever room is being opened.
        if (e->QueryIntAttribute("level", &n) != tinyxml2::XML_SUCCESS || n < 1 ||
            n > gamekeys::kLevelCount) {
            logLine(LogLevel::Warn, "tenrooms", "%s line %d: <%s> has no level 1 to %d; skipped",
                    fileName.c_str(), e->GetLineNum(), engine::printable(e->Name()).c_str(),
                    gamekeys::kLevelCount);
            continue;
        }
        if (n != level) continue;
        if (found) {
            logLine(LogLevel::Warn, "tenrooms",
                    "%s line %d: a second entry for level %d; the first one counts",
                    fileName.c_str(), e->GetLineNum(), level);
            continue;
        }
        // Set before the answer is checked, so a bad first entry still uses up the level: "12"
        // followed by a second entry with "1234" gives no code.
        found = true;
        const char* answer = e->Attribute("answer");
        if (!answer || !isCode(answer)) {
            logLine(LogLevel::Error, "tenrooms",
                    "%s line %d: level %d's answer '%s' is not four digits, so no code opens "
                    "its lock; write four digits 0-9",
                    fileName.c_str(), e->GetLineNum(), level,
                    engine::printable(answer ? answer : "").c_str());
            continue;
        }
        // Stored before the trap is looked at, so a bad trap code costs the trap and leaves the
        // answer working.
        out.answer = answer;
        const char* trap = e->Attribute("trap");
        if (!trap) continue;
        if (level != 10) {
            logLine(LogLevel::Warn, "tenrooms",
                    "%s line %d: only level 10 has a trap code; level %d's is ignored",
                    fileName.c_str(), e->GetLineNum(), level);
        } else if (!isCode(trap) || out.answer == trap) {
            logLine(LogLevel::Error, "tenrooms",
                    "%s line %d: level 10's trap code '%s' is not four digits other than the "
                    "answer; ignored",
                    fileName.c_str(), e->GetLineNum(), engine::printable(trap).c_str());
        } else {
            out.trap = trap;
        }
    }
    if (!found)
        logLine(LogLevel::Warn, "tenrooms", "%s: no entry for level %d, so no code opens its lock",
                fileName.c_str(), level);
    return out;
}

Codes read(int level) {
    auto* files = engine::FileUtils::getInstance();
    auto text = files->getContents(kFile);
    if (!text) {
        logLine(LogLevel::Error, "tenrooms", "%s: cannot read the code table; no lock opens",
                files->pathForLog(kFile).c_str());
        return {};
    }
    return parse(*text, files->pathForLog(kFile), level);
}

}  // namespace mimatable
