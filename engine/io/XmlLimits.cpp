#include "engine/io/XmlLimits.h"

#include <algorithm>
#include <array>

namespace engine {
namespace {

// The end of `close` at or after `from`, or the end of the text.
size_t skipPast(std::string_view s, size_t from, std::string_view close) {
    size_t at = s.find(close, from);
    return at == std::string_view::npos ? s.size() : at + close.size();
}

}  // namespace

XmlLimits xmlLimitsFor(XmlKind kind) {
    // Real files are a few kilobytes with at most a few dozen attributes per element;
    // 1024 attributes still parse in a few milliseconds.
    switch (kind) {
        case XmlKind::Store:
            return {1u << 20, 16};  // entries carry key, type, value, encoding
        case XmlKind::LevelScript:
            return {4u << 20, 1024};
        case XmlKind::HintScript:
        case XmlKind::DialogueScript:
            return {1u << 20, 256};
        case XmlKind::CodeTable:
            return {256u << 10, 64};
        case XmlKind::SceneFile:
            return {8u << 20, 256};
        case XmlKind::Atlas:
            return {8u << 20, 64};
        case XmlKind::Particles:
            return {1u << 20, 64};
    }
    return {1u << 20, 64};
}

const char* xmlKindName(XmlKind kind) {
    switch (kind) {
        case XmlKind::Store:
            return "store file";
        case XmlKind::LevelScript:
            return "level script";
        case XmlKind::HintScript:
            return "hint script";
        case XmlKind::DialogueScript:
            return "dialogue script";
        case XmlKind::CodeTable:
            return "code table";
        case XmlKind::SceneFile:
            return "scene file";
        case XmlKind::Atlas:
            return "atlas";
        case XmlKind::Particles:
            return "particle file";
    }
    return "XML file";
}

size_t maxAttributesPerElement(std::string_view s) {
    size_t most = 0;
    size_t i = 0;
    while (i < s.size()) {
        size_t lt = s.find('<', i);
        if (lt == std::string_view::npos) break;
        std::string_view rest = s.substr(lt);
        if (rest.starts_with("<!--")) {
            i = skipPast(s, lt + 4, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            i = skipPast(s, lt + 9, "]]>");
        } else if (rest.starts_with("<?")) {
            i = skipPast(s, lt + 2, "?>");
        } else if (rest.starts_with("<!") || rest.starts_with("</")) {
            i = skipPast(s, lt + 2, ">");
        } else {
            // A start tag: each attribute has exactly one '=' outside its quoted value.
            // Names and spaces are skipped a byte a look-up: this scan runs on every file
            // before its parse.
            static constexpr auto kStops = [] {
                std::array<bool, 256> t{};
                for (unsigned char c : {'>', '"', '\'', '='}) t[c] = true;
                return t;
            }();
            size_t count = 0;
            size_t j = lt + 1;
            while (j < s.size()) {
                while (j < s.size() && !kStops[static_cast<unsigned char>(s[j])]) ++j;
                if (j == s.size() || s[j] == '>') break;
                char c = s[j];
                if (c == '=') {
                    ++count;
                    ++j;
                    continue;
                }
                ++j;  // values are short: a plain loop beats a library search here
                while (j < s.size() && s[j] != c) ++j;
                if (j < s.size()) ++j;
            }
            most = std::max(most, count);
            i = j < s.size() ? j + 1 : s.size();
        }
    }
    return most;
}

bool withinXmlLimits(std::string_view bytes, XmlKind kind, std::string* problem) {
    XmlLimits limits = xmlLimitsFor(kind);
    if (bytes.size() > limits.maxBytes) {
        *problem = std::to_string(bytes.size()) + " bytes, over the limit of " +
                   std::to_string(limits.maxBytes) + " bytes for a " + xmlKindName(kind);
        return false;
    }
    size_t most = maxAttributesPerElement(bytes);
    if (most > limits.maxAttributesPerElement) {
        *problem = "an element with " + std::to_string(most) + " attributes, over the limit of " +
                   std::to_string(limits.maxAttributesPerElement) + " for a " + xmlKindName(kind);
        return false;
    }
    return true;
}

}  // namespace engine
