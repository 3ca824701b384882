/*
 * Walks XML text once from left to right with a stack of open elements and stops at the first
 * close tag that does not fit, or at the end of the text if elements are still open. Comments,
 * CDATA sections, processing instructions and declarations are stepped over. Where several open
 * elements share a name, indentation decides which one a close tag belongs to.
 * describeUnclosedElement words the result, telling its cases apart by a leading slash in the name
 * and a zero closeLine.
 */
#include "engine/assets/XmlProblem.h"

#include <string>
#include <vector>

namespace engine {

namespace {

struct Open {
    std::string name;
    int line;
    int indent;  // -1 when the tag does not start its line
};

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || c == ':' || (unsigned char)c >= 0x80;
}

}  // namespace

XmlOpenElement findUnclosedElement(std::string_view text) {
    std::vector<Open> stack;
    int line = 1;
    size_t lineStart = 0;
    size_t i = 0;
    // The one place where i moves, so that line and lineStart stay in step with it. Setting i
    // directly would lose the line breaks in between.
    auto advanceTo = [&](size_t to) {
        for (; i < to && i < text.size(); ++i)
            if (text[i] == '\n') {
                ++line;
                lineStart = i + 1;
            }
    };
    // The indentation of the tag at `at`, or -1 when something else comes first.
    auto indentOf = [&](size_t at) {
        for (size_t k = lineStart; k < at; ++k)
            if (text[k] != ' ' && text[k] != '\t') return -1;
        return int(at - lineStart);
    };
    auto skipPast = [&](std::string_view end) {
        size_t to = text.find(end, i);
        advanceTo(to == std::string_view::npos ? text.size() : to + end.size());
    };
    while (i < text.size()) {
        size_t lt = text.find('<', i);
        if (lt == std::string_view::npos) break;
        advanceTo(lt);
        std::string_view rest = text.substr(i);
        if (rest.substr(0, 4) == "<!--") {
            skipPast("-->");
        } else if (rest.substr(0, 9) == "<![CDATA[") {
            skipPast("]]>");
        } else if (rest.substr(0, 2) == "<?" || rest.substr(0, 2) == "<!") {
            skipPast(">");
        } else {
            bool close = rest.size() > 1 && rest[1] == '/';
            size_t n = i + (close ? 2 : 1);
            size_t nameEnd = n;
            while (nameEnd < text.size() && isNameChar(text[nameEnd])) ++nameEnd;
            std::string name(text.substr(n, nameEnd - n));
            int tagLine = line, indent = indentOf(i);
            // The end of the tag, minding quoted attribute values.
            size_t k = nameEnd;
            char quote = 0;
            for (; k < text.size(); ++k) {
                if (quote) {
                    if (text[k] == quote) quote = 0;
                } else if (text[k] == '"' || text[k] == '\'') {
                    quote = text[k];
                } else if (text[k] == '>') {
                    break;
                }
            }
            // A tag cut off by the end of the text has k == text.size() and counts as open, even
            // when its last character is a slash.
            bool selfClosing = k > 0 && k < text.size() && text[k - 1] == '/';
            advanceTo(k + 1);
            if (name.empty()) continue;
            if (!close) {
                if (!selfClosing) stack.push_back({name, tagLine, indent});
                continue;
            }
            // A close tag: the innermost open element of its name, unless its indentation
            // says it belongs to one further out.
            int match = -1;
            for (int s = int(stack.size()) - 1; s >= 0; --s) {
                if (stack[size_t(s)].name != name) continue;
                if (match < 0) match = s;
                if (indent < 0 || stack[size_t(s)].indent < 0 ||
                    stack[size_t(s)].indent == indent) {
                    match = s;
                    break;
                }
            }
            if (match < 0) return {"/" + name, tagLine, tagLine};  // a close tag nothing opened
            if (match + 1 < int(stack.size())) {
                const Open& o = stack[size_t(match) + 1];
                return {o.name, o.line, tagLine};
            }
            stack.pop_back();
        }
    }
    // Elements are still open at the end: the innermost is reported, with closeLine 0 because no
    // close tag exposed it.
    if (!stack.empty()) return {stack.back().name, stack.back().line, 0};
    return {};
}

std::string describeUnclosedElement(std::string_view text) {
    XmlOpenElement o = findUnclosedElement(text);
    // Lines count from 1, so 0 means that no problem was found.
    if (!o.line) return "";
    std::string at = "line " + std::to_string(o.line) + ": ";
    if (o.name[0] == '/') return at + "<" + o.name + "> closes nothing that is open";
    if (!o.closeLine) return at + "<" + o.name + "> is never closed (the text ends first)";
    return at + "<" + o.name + "> is never closed (the close tag at line " +
           std::to_string(o.closeLine) + " lines up with an outer <" + o.name + ">)";
}

}  // namespace engine
