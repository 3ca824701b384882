#include "engine/storage/UserDefault.h"

#include <tinyxml2.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "engine/assets/FileUtils.h"
#include "engine/base/Log.h"

namespace engine {

namespace {

const char* typeName(UserDefault::Type t) {
    switch (t) {
        case UserDefault::Type::Bool: return "bool";
        case UserDefault::Type::Int: return "int";
        case UserDefault::Type::Float: return "float";
        case UserDefault::Type::String: return "string";
    }
    return "string";
}

std::optional<UserDefault::Type> typeFromName(const char* n) {
    if (!n) return std::nullopt;
    std::string s(n);
    if (s == "bool") return UserDefault::Type::Bool;
    if (s == "int") return UserDefault::Type::Int;
    if (s == "float") return UserDefault::Type::Float;
    if (s == "string") return UserDefault::Type::String;
    return std::nullopt;
}

std::string floatText(float v) {
    char b[32];
    // Nine significant digits read back to the same float.
    std::snprintf(b, sizeof b, "%.9g", double(v));
    return b;
}

}  // namespace

UserDefault* UserDefault::getInstance() {
    static UserDefault* u = new UserDefault();
    return u;
}

std::string UserDefault::getFilePath() {
    if (path_.empty()) return FileUtils::getInstance()->getWritablePath() + "UserDefault.xml";
    return path_;
}

void UserDefault::setFilePathForTesting(const std::string& path) {
    path_ = path;
    loaded_ = false;
}

void UserDefault::reload() { loaded_ = false; }

void UserDefault::ensureLoaded() {
    if (loaded_) return;
    loaded_ = true;
    values_.clear();
    std::string file = getFilePath();
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return;
    tinyxml2::XMLDocument doc;
    std::string problem;
    if (doc.LoadFile(file.c_str()) != tinyxml2::XML_SUCCESS) {
        problem = doc.ErrorStr() ? doc.ErrorStr() : "unreadable";
    } else if (!doc.RootElement() || std::string(doc.RootElement()->Name()) != "store") {
        problem = "no <store> root element";
    }
    if (problem.empty()) {
        for (auto* e = doc.RootElement()->FirstChildElement("entry"); e;
             e = e->NextSiblingElement("entry")) {
            const char* key = e->Attribute("key");
            auto type = typeFromName(e->Attribute("type"));
            const char* value = e->Attribute("value");
            if (!key || !type || !value) {
                problem = "an entry lacks key, type or value";
                break;
            }
            values_[key] = Value{*type, value};
        }
    }
    if (problem.empty()) return;
    values_.clear();
    // Keep the damaged file for a human to look at; never overwrite an earlier one.
    std::string aside;
    for (int n = 1; n < 1000; ++n) {
        aside = file + ".corrupt-" + std::to_string(n);
        if (!std::filesystem::exists(aside, ec)) break;
    }
    std::filesystem::rename(file, aside, ec);
    logLine(LogLevel::Error, "tenrooms", "store: '%s' cannot be read (%s); kept aside as '%s', starting empty",
            file.c_str(), problem.c_str(), ec ? "(rename failed)" : aside.c_str());
}

const UserDefault::Value* UserDefault::find(const char* key) {
    ensureLoaded();
    if (!key) return nullptr;
    auto it = values_.find(key);
    return it == values_.end() ? nullptr : &it->second;
}

bool UserDefault::getBoolForKey(const char* key, bool fallback) {
    const Value* v = find(key);
    if (!v || v->type != Type::Bool) return fallback;
    return v->text == "true";
}

int UserDefault::getIntegerForKey(const char* key, int fallback) {
    const Value* v = find(key);
    if (!v) return fallback;
    if (v->type == Type::Int) return std::atoi(v->text.c_str());
    if (v->type == Type::Float) {
        double d = std::strtod(v->text.c_str(), nullptr);
        return std::isfinite(d) ? int(d) : fallback;
    }
    return fallback;
}

float UserDefault::getFloatForKey(const char* key, float fallback) {
    const Value* v = find(key);
    if (!v || (v->type != Type::Float && v->type != Type::Int)) return fallback;
    return std::strtof(v->text.c_str(), nullptr);
}

std::string UserDefault::getStringForKey(const char* key, const std::string& fallback) {
    const Value* v = find(key);
    if (!v || v->type != Type::String) return fallback;
    return v->text;
}

void UserDefault::set(const char* key, Type type, std::string text) {
    ensureLoaded();
    if (!key) return;
    values_[key] = Value{type, std::move(text)};
    save();
}

void UserDefault::setBoolForKey(const char* key, bool v) { set(key, Type::Bool, v ? "true" : "false"); }
void UserDefault::setIntegerForKey(const char* key, int v) { set(key, Type::Int, std::to_string(v)); }
void UserDefault::setFloatForKey(const char* key, float v) { set(key, Type::Float, floatText(v)); }
void UserDefault::setStringForKey(const char* key, const std::string& v) { set(key, Type::String, v); }

void UserDefault::deleteValueForKey(const char* key) {
    ensureLoaded();
    if (key && values_.erase(key)) save();
}

void UserDefault::flush() {
    ensureLoaded();
    ++flushes_;
    save();
}

bool UserDefault::hasKey(const char* key) { return find(key) != nullptr; }

std::vector<std::string> UserDefault::keys() {
    ensureLoaded();
    std::vector<std::string> k;
    for (auto& [name, v] : values_) k.push_back(name);
    return k;
}

std::optional<UserDefault::Type> UserDefault::typeOf(const char* key) {
    const Value* v = find(key);
    if (!v) return std::nullopt;
    return v->type;
}

std::optional<std::string> UserDefault::textOf(const char* key) {
    const Value* v = find(key);
    if (!v) return std::nullopt;
    return v->text;
}

bool UserDefault::save() {
    tinyxml2::XMLDocument doc;
    doc.InsertEndChild(doc.NewDeclaration());
    auto* root = doc.NewElement("store");
    doc.InsertEndChild(root);
    for (auto& [key, v] : values_) {
        auto* e = doc.NewElement("entry");
        e->SetAttribute("key", key.c_str());
        e->SetAttribute("type", typeName(v.type));
        e->SetAttribute("value", v.text.c_str());
        root->InsertEndChild(e);
    }
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    std::string text(printer.CStr(), size_t(printer.CStrSize() > 0 ? printer.CStrSize() - 1 : 0));
    lastSaveOk_ = atomicWriteFile(getFilePath(), text,
                                  FileUtils::getInstance()->getBeforeRenameHookForTesting());
    if (!lastSaveOk_)
        logLine(LogLevel::Error, "tenrooms", "store: could not save '%s'; values stay in memory",
                getFilePath().c_str());
    return lastSaveOk_;
}

}  // namespace engine
