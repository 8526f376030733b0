// The settings reader's lookups (see live_settings.h).
#include "estimation/frame/live_settings.h"

namespace quorvelin {

namespace {

template <class Map>
const typename Map::mapped_type& findOrAdd(Map& map, std::string& key, std::string_view name) {
    key.assign(name.data(), name.size());
    auto it = map.find(key);
    if (it == map.end()) it = map.emplace(key, typename Map::mapped_type{}).first;
    return it->second;
}

}  // namespace

LiveSetting<float> SettingsReader::floatSetting(std::string_view name) {
    return LiveSetting<float>(findOrAdd(floats_, key_, name));
}

LiveSetting<int32_t> SettingsReader::intSetting(std::string_view name) {
    return LiveSetting<int32_t>(findOrAdd(ints_, key_, name));
}

LiveSetting<bool> SettingsReader::boolSetting(std::string_view name) {
    return LiveSetting<bool>(findOrAdd(bools_, key_, name));
}

LiveSetting<std::string> SettingsReader::stringSetting(std::string_view name) {
    return LiveSetting<std::string>(findOrAdd(strings_, key_, name));
}

}  // namespace quorvelin
