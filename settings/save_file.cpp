/*
 * Keeps a key/value tree in memory and moves it between that form and a JSON file. Loading parses
 * the text under the depth cap and turns each top-level member into an entry; saving converts the
 * entries back and writes them to a temporary file that then replaces the old one. The setter and
 * getters touch only the entries in memory, so a change reaches the file only through save().
 * Parse and write errors end as a log line and a false result.
 */
#include "settings/save_file.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "settings/file_access.h"
#include "settings/json_document.h"

namespace quorvelin {

using json = nlohmann::json;

SaveValue jsonToSaveValue(const json& value) {
    switch (value.type()) {
        case json::value_t::boolean:
            return SaveValue(value.get<bool>());
        case json::value_t::number_integer:
            // Going through uint32_t keeps the low 32 bits: 4294967297 becomes 1, and -1 stays -1.
            return SaveValue(static_cast<int32_t>(static_cast<uint32_t>(value.get<int64_t>())));
        case json::value_t::number_unsigned:
            return SaveValue(static_cast<int32_t>(static_cast<uint32_t>(value.get<uint64_t>())));
        case json::value_t::number_float:
            return SaveValue(narrowToFloat(value.get<double>()));
        case json::value_t::string:
            return SaveValue(value.get<std::string>());
        case json::value_t::object: {
            SaveMap map;
            for (const auto& item : value.items()) map[item.key()] = jsonToSaveValue(item.value());
            return SaveValue(std::move(map));
        }
        // An array inside the document ends up here and loses its elements; only a top-level one
        // is split into entries, by loadText().
        default:
            return SaveValue(int32_t{0});
    }
}

json saveStringToJson(const std::string& text) { return json(text); }

json saveMapToJson(const SaveMap& map) {
    // Starts as an object so that an empty map is written as {} and not as null, which would load
    // back as int32 0.
    json object = json::object();
    for (const auto& [key, value] : map) object[key] = saveValueToJson(value);
    return object;
}

json saveValueToJson(const SaveValue& value) {
    switch (value.index()) {
        case 0:
            return json(std::get<int32_t>(value));
        case 1:
            // Widening is exact, so 0.1f is written as 0.10000000149011612 and narrows back to the
            // same float on loading.
            return json(static_cast<double>(std::get<float>(value)));
        case 2:
            return json(std::get<bool>(value));
        case 3:
            return saveStringToJson(std::get<std::string>(value));
        default:
            return saveMapToJson(std::get<SaveMap>(value));
    }
}

SaveFile::SaveFile(const std::string& pathUtf8) : path(pathUtf8) {}

void SaveFile::log(const std::string& text) const {
    if (logger) logger(text);
}

bool SaveFile::load() {
    std::string text;
    if (!file_access::readFile(path, text)) {
        log("WARNING: Failed to load save file \"" + path + "\"\n");
        entries.clear();
        return false;
    }
    return loadText(text);
}

bool SaveFile::loadText(const std::string& text) {
    try {
        json document;
        parseJsonDocument(text, document);
        // Cleared only once the parse has succeeded: a syntax error throws before this line and so
        // leaves the entries alone.
        entries.clear();
        if (document.is_array()) {
            size_t index = 0;
            // [5, true] becomes "0" with 5 and "1" with true; a later save() writes them as an
            // object with those keys.
            for (const json& element : document) entries[std::to_string(index++)] = jsonToSaveValue(element);
        } else if (document.is_object()) {
            for (const auto& item : document.items()) entries[item.key()] = jsonToSaveValue(item.value());
        } else if (!document.is_null()) {
            entries[""] = jsonToSaveValue(document);
        }
        log("Successfully loaded save file \"" + path + "\"\n");
        return true;
    } catch (const std::exception& e) {
        log(std::string("ERROR: JSON LOAD ERROR: ") + e.what() + "\n");
        return false;
    }
}

bool SaveFile::save() {
    try {
        // Stays null until a key is assigned, so an empty store is written as null, which
        // loadText() accepts as no entries.
        json document;
        for (const auto& [key, value] : entries) document[key] = saveValueToJson(value);

        if (!file_access::createDirectories(file_access::parentFolder(path))) {
            throw std::runtime_error("folder creation failed");
        }
        const std::string temp = path + ".tmp";
        file_access::OutputFile file;
        if (!file.open(temp)) throw std::runtime_error("temp open failed");
        // The strict handler throws on text that is not valid UTF-8, which leads to the catch
        // below before the rename.
        const std::string text = document.dump(4, ' ', false, json::error_handler_t::strict);
        // The flush to disk comes before the rename, so that a power cut leaves the old file or the new one.
        if (!file.write(text) || !file.flushToDisk()) throw std::runtime_error("temp write failed");
        // Closed explicitly, because a failed close must stop the rename and the destructor could
        // not report it.
        if (!file.close()) throw std::runtime_error("temp write failed");
        if (!file_access::replaceFile(temp, path)) throw std::runtime_error("rename failed");

        log("Successfully saved to \"" + path + "\"\n");
        return true;
    } catch (...) {
        log("ERROR: Failed to save state to \"" + path + "\"\n");
        return false;
    }
}

void SaveFile::set(const std::string& key, const SaveValue& value) { entries[key] = value; }

float SaveFile::getFloat(const std::string& key, float fallback) const {
    const auto found = entries.find(key);
    if (found == entries.end()) return fallback;
    // A JSON 1 loads as int32_t and so gives the fallback here, while 1.0 loads as a float and is
    // returned.
    const float* value = std::get_if<float>(&found->second.base());
    return value ? *value : fallback;
}

namespace {
// T must be exactly the stored alternative. A missing key, an entry that is not a map, a missing
// subKey and a value of another type all give the fallback.
template <typename T>
T nestedOr(const std::unordered_map<std::string, SaveValue>& entries, const std::string& key, const std::string& subKey,
           T fallback) {
    const auto found = entries.find(key);
    if (found == entries.end()) return fallback;
    const SaveMap* map = std::get_if<SaveMap>(&found->second.base());
    if (!map) return fallback;
    const auto sub = map->find(subKey);
    if (sub == map->end()) return fallback;
    const T* value = std::get_if<T>(&sub->second.base());
    return value ? *value : fallback;
}
}  // namespace

int32_t SaveFile::getNestedInt(const std::string& key, const std::string& subKey, int32_t fallback) const {
    return nestedOr<int32_t>(entries, key, subKey, fallback);
}

float SaveFile::getNestedFloat(const std::string& key, const std::string& subKey, float fallback) const {
    return nestedOr<float>(entries, key, subKey, fallback);
}

bool SaveFile::getNestedBool(const std::string& key, const std::string& subKey, bool fallback) const {
    return nestedOr<bool>(entries, key, subKey, fallback);
}

}  // namespace quorvelin
