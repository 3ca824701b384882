// A small JSON reader and writer for the engine's own data files (texture
// atlases of skeletons). Parsing never throws; malformed input gives an error text.
// Depends on: nothing.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class JsonValue {
public:
    enum class Type { Null, Bool, Number, String, Array, Object };

    JsonValue() = default;
    static JsonValue makeBool(bool b);
    static JsonValue makeNumber(double d);
    static JsonValue makeString(std::string s);
    static JsonValue makeArray();
    static JsonValue makeObject();

    Type type() const { return type_; }
    bool isNull() const { return type_ == Type::Null; }
    bool isObject() const { return type_ == Type::Object; }
    bool isArray() const { return type_ == Type::Array; }

    // Typed reads with a fallback for a missing member or a wrong type.
    bool asBool(bool fallback = false) const;
    double asNumber(double fallback = 0) const;
    const std::string& asString() const;  // "" unless a string

    // Object members in key order; a missing key reads as null.
    const JsonValue& operator[](const std::string& key) const;
    bool has(const std::string& key) const;
    void set(const std::string& key, JsonValue v);
    const std::map<std::string, JsonValue>& members() const { return object_; }

    // Array elements.
    const std::vector<JsonValue>& items() const { return array_; }
    void push(JsonValue v);

    // Compact, deterministic text (object keys sorted).
    std::string dump() const;

private:
    Type type_ = Type::Null;
    bool bool_ = false;
    double number_ = 0;
    std::string string_;
    std::vector<JsonValue> array_;
    std::map<std::string, JsonValue> object_;
};

// Parses text; on failure returns null and sets *error ("offset N: why").
JsonValue parseJson(const std::string& text, std::string* error);

}  // namespace engine
