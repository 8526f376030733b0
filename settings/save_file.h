// The JSON save store: a small key/value store backed by one file (the device settings, the bind
// offsets, custom poses). Loading keeps the entries when the file does not parse; saving writes a
// temporary file, flushes it to disk and renames it over the old one, so readers see the old file or
// the new one, never half of one.
#pragma once

#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <unordered_map>

#include "settings/save_value.h"

namespace quorvelin {

class SaveFile {
public:
    using Logger = std::function<void(const std::string&)>;

    explicit SaveFile(const std::string& pathUtf8);

    // False, with no entries left, when the file cannot be opened; false, with the entries kept, when
    // it does not parse (syntax, comments, nesting deeper than kMaxJsonDepth).
    bool load();
    // The same from text already read: false, with the entries kept, when it does not parse.
    bool loadText(const std::string& text);
    // False when anything fails; the target file is then untouched.
    bool save();

    void set(const std::string& key, const SaveValue& value);
    // The getters never convert between alternatives and never insert.
    float getFloat(const std::string& key, float fallback) const;
    int32_t getNestedInt(const std::string& key, const std::string& subKey, int32_t fallback) const;
    float getNestedFloat(const std::string& key, const std::string& subKey, float fallback) const;
    bool getNestedBool(const std::string& key, const std::string& subKey, bool fallback) const;

    std::unordered_map<std::string, SaveValue> entries;
    Logger logger;     // empty: no log lines
    std::string path;  // UTF-8

private:
    void log(const std::string& text) const;
};

// Conversions between JSON and SaveValue. A JSON integer keeps its low 32 bits; a JSON double is
// narrowed to float; null, arrays and binary values become int32 0.
SaveValue jsonToSaveValue(const nlohmann::json& value);
nlohmann::json saveValueToJson(const SaveValue& value);
nlohmann::json saveMapToJson(const SaveMap& map);
nlohmann::json saveStringToJson(const std::string& text);

}  // namespace quorvelin
