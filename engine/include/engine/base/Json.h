// JSON for the engine's own data files (texture atlases of skeletons): nlohmann-json
// behind a parse that never throws and bounds nesting, and member reads that never
// throw whatever the document holds.
// Depends on: nlohmann-json.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

using Json = nlohmann::json;

// Deeper documents are refused before a tree is built: no data file of ours nests
// more than a few levels.
constexpr int kMaxJsonDepth = 200;

// One JSON document; nullopt with the reason in *error ("line L, column C: why") when
// the text is not one, or nests arrays and objects more than kMaxJsonDepth deep.
std::optional<Json> parseJson(std::string_view text, std::string* error);

// Members of an object: null when `object` is no object or has no such member.
const Json* jsonMember(const Json& object, const char* key);
// The same read as a number, a text or an array: a missing member or one of another
// type reads as the fallback, as "" or as no elements.
double jsonNumber(const Json& object, const char* key, double fallback = 0);
const std::string& jsonString(const Json& object, const char* key);
const Json::array_t& jsonArray(const Json& object, const char* key);

}  // namespace engine
