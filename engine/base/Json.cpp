#include "engine/base/Json.h"

namespace engine {
namespace {

// A first pass over the text that builds nothing: it keeps the library's reason for a
// syntax error and stops at the depth bound, so the tree is only built for a document
// that is whole and shallow.
class Checker final : public nlohmann::json_sax<Json> {
public:
    std::string error;

    bool null() override { return true; }
    bool boolean(bool /*val*/) override { return true; }
    bool number_integer(number_integer_t /*val*/) override { return true; }
    bool number_unsigned(number_unsigned_t /*val*/) override { return true; }
    bool number_float(number_float_t /*val*/, const string_t& /*s*/) override { return true; }
    bool string(string_t& /*val*/) override { return true; }
    bool binary(binary_t& /*val*/) override { return true; }
    bool key(string_t& /*val*/) override { return true; }
    bool start_object(std::size_t /*elements*/) override { return enter(); }
    bool start_array(std::size_t /*elements*/) override { return enter(); }
    bool end_object() override { return leave(); }
    bool end_array() override { return leave(); }
    bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                     const nlohmann::detail::exception& ex) override {
        // "[json.exception.parse_error.101] parse error at line 1, column 3: ..."
        std::string_view what = ex.what();
        size_t at = what.find("] ");
        if (at != std::string_view::npos) what.remove_prefix(at + 2);
        if (what.substr(0, 15) == "parse error at ") what.remove_prefix(15);
        error = what;
        return false;
    }

private:
    int depth_ = 0;

    bool enter() {
        if (++depth_ <= kMaxJsonDepth) return true;
        error = "arrays and objects nested more than " + std::to_string(kMaxJsonDepth) + " deep";
        return false;
    }
    bool leave() {
        --depth_;
        return true;
    }
};

}  // namespace

std::optional<Json> parseJson(std::string_view text, std::string* error) {
    Checker check;
    if (!Json::sax_parse(text, &check)) {
        if (error) *error = check.error.empty() ? "not valid JSON" : check.error;
        return std::nullopt;
    }
    Json doc = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) {
        if (error) *error = "not valid JSON";
        return std::nullopt;
    }
    if (error) error->clear();
    return doc;
}

const Json* jsonMember(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

double jsonNumber(const Json& object, const char* key, double fallback) {
    const Json* v = jsonMember(object, key);
    return v && v->is_number() ? v->get<double>() : fallback;
}

const std::string& jsonString(const Json& object, const char* key) {
    static const std::string empty;
    const Json* v = jsonMember(object, key);
    const auto* s = v ? v->get_ptr<const std::string*>() : nullptr;
    return s ? *s : empty;
}

const Json::array_t& jsonArray(const Json& object, const char* key) {
    static const Json::array_t none;
    const Json* v = jsonMember(object, key);
    const auto* a = v ? v->get_ptr<const Json::array_t*>() : nullptr;
    return a ? *a : none;
}

}  // namespace engine
