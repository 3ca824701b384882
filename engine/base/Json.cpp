/*
 * Builds, reads and writes JSON documents as trees of tagged values. Reading goes through
 * parseJson, which runs a recursive-descent Parser over the text with one shared offset and hands
 * back either the whole tree or a default value plus the first error. Writing goes the other way:
 * dump walks the tree and appends compact text to a single string. On a wrong type or a missing
 * key the accessors return a fallback, an empty string or a shared null, so callers can read
 * optional data without checking first.
 */
#include "engine/base/Json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/base/Utf8.h"

namespace engine {

// The make functions start from a default value and set type_ along with any payload, because the
// typed getters and dump choose what to read by type_.
JsonValue JsonValue::makeBool(bool b) {
    JsonValue v;
    v.type_ = Type::Bool;
    v.bool_ = b;
    return v;
}
JsonValue JsonValue::makeNumber(double d) {
    JsonValue v;
    v.type_ = Type::Number;
    v.number_ = d;
    return v;
}
JsonValue JsonValue::makeString(std::string s) {
    JsonValue v;
    v.type_ = Type::String;
    v.string_ = std::move(s);
    return v;
}
JsonValue JsonValue::makeArray() {
    JsonValue v;
    v.type_ = Type::Array;
    return v;
}
JsonValue JsonValue::makeObject() {
    JsonValue v;
    v.type_ = Type::Object;
    return v;
}

bool JsonValue::asBool(bool fallback) const { return type_ == Type::Bool ? bool_ : fallback; }
double JsonValue::asNumber(double fallback) const {
    return type_ == Type::Number ? number_ : fallback;
}
const std::string& JsonValue::asString() const {
    // The result is a reference, so the fallback must be a static that outlives the call.
    static const std::string empty;
    return type_ == Type::String ? string_ : empty;
}
// A missing key gives a shared null and inserts nothing, so lookups chain: v["a"]["b"] is still
// valid when "a" is absent.
const JsonValue& JsonValue::operator[](const std::string& key) const {
    static const JsonValue null;
    auto it = object_.find(key);
    return it == object_.end() ? null : it->second;
}
bool JsonValue::has(const std::string& key) const { return object_.count(key) != 0; }
// Makes the value an Object whatever it was, so a default value can be filled directly. An
// existing key is overwritten; in parsed text the last duplicate wins.
void JsonValue::set(const std::string& key, JsonValue v) {
    type_ = Type::Object;
    object_[key] = std::move(v);
}
// Switches the type to Array in the same way, then appends, so order is kept.
void JsonValue::push(JsonValue v) {
    type_ = Type::Array;
    array_.push_back(std::move(v));
}

namespace {

void dumpString(const std::string& s, std::string& out) {
    out += '"';
    // Unsigned matters: as signed chars, bytes of 0x80 and up would be negative and pass the c <
    // 0x20 test. This way UTF-8 text goes out unchanged.
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char b[8];
                    std::snprintf(b, sizeof b, "\\u%04x", c);
                    out += b;
                } else {
                    out += char(c);
                }
        }
    }
    out += '"';
}

void dumpValue(const JsonValue& v, std::string& out) {
    switch (v.type()) {
        case JsonValue::Type::Null: out += "null"; break;
        case JsonValue::Type::Bool: out += v.asBool() ? "true" : "false"; break;
        case JsonValue::Type::Number: {
            double d = v.asNumber();
            char b[32];
            // Whole numbers below 1e15 print without exponent or fraction, so 1234567890 stays
            // exact where %.9g would give 1.23456789e+09. Infinity and NaN have no JSON form and
            // are written as 0.
            if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15)
                std::snprintf(b, sizeof b, "%.0f", d);
            else
                std::snprintf(b, sizeof b, "%.9g", std::isfinite(d) ? d : 0.0);
            out += b;
            break;
        }
        case JsonValue::Type::String: dumpString(v.asString(), out); break;
        case JsonValue::Type::Array: {
            out += '[';
            bool first = true;
            for (auto& i : v.items()) {
                if (!first) out += ',';
                first = false;
                dumpValue(i, out);
            }
            out += ']';
            break;
        }
        case JsonValue::Type::Object: {
            out += '{';
            bool first = true;
            for (auto& [k, m] : v.members()) {
                if (!first) out += ',';
                first = false;
                dumpString(k, out);
                out += ':';
                dumpValue(m, out);
            }
            out += '}';
            break;
        }
    }
}

// Holds a reference to the text, which must outlive the parser. Each method starts at i and leaves
// it just past what it consumed; a false return means err is set and parsing is over.
struct Parser {
    const std::string& s;
    size_t i = 0;
    std::string err;
    int depth = 0;

    void ws() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    }
    // Keeps only the first reason, the one nearest the cause. Returning false lets callers write
    // "return fail(...)".
    bool fail(const std::string& why) {
        if (err.empty()) err = "offset " + std::to_string(i) + ": " + why;
        return false;
    }
    bool lit(const char* w) {
        size_t n = std::char_traits<char>::length(w);
        // compare stops at the end of the text, so a cut-off "tru" is simply unequal and nothing
        // is read out of range.
        if (s.compare(i, n, w) != 0) return fail(std::string("expected ") + w);
        i += n;
        return true;
    }
    // Reads exactly four hex digits, shifting four bits for each: "00e9" becomes 0xE9. *out is
    // written only on success.
    bool hex4(uint32_t* out) {
        if (i + 4 > s.size()) return fail("short \\u escape");
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            char c = s[i++];
            v <<= 4;
            if (c >= '0' && c <= '9') v |= uint32_t(c - '0');
            else if (c >= 'a' && c <= 'f') v |= uint32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v |= uint32_t(c - 'A' + 10);
            else return fail("bad \\u escape");
        }
        *out = v;
        return true;
    }
    // Expects i on the opening quote and appends the unescaped text to *out. After a failure *out
    // may hold a partial string.
    bool str(std::string* out) {
        if (i >= s.size() || s[i] != '"') return fail("expected string");
        ++i;
        while (i < s.size() && s[i] != '"') {
            char c = s[i++];
            if (c != '\\') {
                *out += c;
                continue;
            }
            // A backslash as the last byte leaves the loop and is reported below as an
            // unterminated string.
            if (i >= s.size()) break;
            char e = s[i++];
            switch (e) {
                case '"': *out += '"'; break;
                case '\\': *out += '\\'; break;
                case '/': *out += '/'; break;
                case 'b': *out += '\b'; break;
                case 'f': *out += '\f'; break;
                case 'n': *out += '\n'; break;
                case 'r': *out += '\r'; break;
                case 't': *out += '\t'; break;
                case 'u': {
                    uint32_t cp = 0;
                    if (!hex4(&cp)) return false;
                    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i] == '\\' &&
                        s[i + 1] == 'u') {
                        i += 2;
                        uint32_t lo = 0;
                        if (!hex4(&lo)) return false;
                        cp = lo >= 0xDC00 && lo < 0xE000
                                 ? 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00)
                                 : 0xFFFD;
                    } else if (cp >= 0xD800 && cp < 0xE000) {
                        cp = 0xFFFD;  // a lone surrogate is no character
                    }
                    *out += utf8::encode(cp);
                    break;
                }
                default: return fail("bad escape");
            }
        }
        if (i >= s.size()) return fail("unterminated string");
        ++i;
        return true;
    }
    bool value(JsonValue* out) {
        // Bounds the recursion so that deep input cannot exhaust the stack. Scalars count as a
        // level too: a number inside 200 nested arrays is level 201 and is refused. Early returns
        // leave depth raised, which has no effect because the whole parse then stops.
        if (++depth > 200) return fail("nested too deeply");
        ws();
        if (i >= s.size()) return fail("unexpected end");
        char c = s[i];
        bool ok = true;
        if (c == '{') {
            ++i;
            *out = JsonValue::makeObject();
            ws();
            if (i < s.size() && s[i] == '}') {
                ++i;
            } else {
                // After a comma the loop demands another key, so {"a":1,} fails with "expected
                // string".
                for (;;) {
                    ws();
                    std::string k;
                    if (!str(&k)) return false;
                    ws();
                    if (i >= s.size() || s[i] != ':') return fail("expected ':'");
                    ++i;
                    JsonValue v;
                    if (!value(&v)) return false;
                    out->set(k, std::move(v));
                    ws();
                    if (i < s.size() && s[i] == ',') { ++i; continue; }
                    if (i < s.size() && s[i] == '}') { ++i; break; }
                    return fail("expected ',' or '}'");
                }
            }
        } else if (c == '[') {
            ++i;
            *out = JsonValue::makeArray();
            ws();
            if (i < s.size() && s[i] == ']') {
                ++i;
            } else {
                // As with objects, a comma must be followed by a value: [1,] fails on the closing
                // bracket.
                for (;;) {
                    JsonValue v;
                    if (!value(&v)) return false;
                    out->push(std::move(v));
                    ws();
                    if (i < s.size() && s[i] == ',') { ++i; continue; }
                    if (i < s.size() && s[i] == ']') { ++i; break; }
                    return fail("expected ',' or ']'");
                }
            }
        } else if (c == '"') {
            std::string t;
            ok = str(&t);
            *out = JsonValue::makeString(std::move(t));
        } else if (c == 't') {
            ok = lit("true");
            *out = JsonValue::makeBool(true);
        } else if (c == 'f') {
            ok = lit("false");
            *out = JsonValue::makeBool(false);
        } else if (c == 'n') {
            ok = lit("null");
            *out = JsonValue();
        } else {
            // strtod relies on the terminating zero of c_str() to stop at the end of the text. It
            // reports where the number ended, and that distance moves i: for "12.5," it is 4.
            const char* start = s.c_str() + i;
            char* end = nullptr;
            double d = std::strtod(start, &end);
            if (end == start) return fail("unexpected character");
            i += size_t(end - start);
            *out = JsonValue::makeNumber(d);
        }
        --depth;
        return ok;
    }
};

}  // namespace

std::string JsonValue::dump() const {
    std::string out;
    dumpValue(*this, out);
    return out;
}

// Clears *error on success, so a string reused between calls holds no stale message. A null error
// pointer is allowed.
JsonValue parseJson(const std::string& text, std::string* error) {
    Parser p{text, 0, {}, 0};
    JsonValue v;
    bool ok = p.value(&v);
    if (ok) {
        p.ws();
        // One value must fill the whole text apart from whitespace, so "1 2" is an error.
        if (p.i != text.size()) ok = p.fail("trailing characters");
    }
    if (!ok) {
        if (error) *error = p.err;
        return JsonValue();
    }
    if (error) error->clear();
    return v;
}

}  // namespace engine
