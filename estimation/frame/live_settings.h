// The estimator's live settings and the one way the frame reads them. Each stage keeps a settings
// struct of LiveSettings, bound by name to the entries of the live maps; the estimator binds them again
// whenever one of the maps has freed or re-keyed a node (its generation changed), so a read between
// bindings is the entry's current value: what a lookup by name would find, without the lookup. The
// maps are written in place by the easing (floats and ints) and by the driver (bools and strings take
// effect on the next frame).
//
// A name missing from its map reads as 0, false or empty and is added to the map with that value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "estimation/frame/settings_map.h"

namespace quorvelin {

using FloatSettingsMap = SettingsMap<float>;
using IntSettingsMap = SettingsMap<int32_t>;
using BoolSettingsMap = SettingsMap<bool>;
using StringSettingsMap = SettingsMap<std::string>;

// One setting's live value: a view of its map entry. Unbound, it reads as 0, false or empty.
template <class T>
class LiveSetting {
public:
    LiveSetting() = default;
    explicit LiveSetting(const T& entry) : entry_(&entry) {}

    const T& value() const { return *entry_; }
    operator const T&() const { return *entry_; }

private:
    static inline const T kUnset{};
    const T* entry_ = &kUnset;
};

// The live maps, read by name: the only place that looks a setting's name up. key is a buffer the reads
// reuse (C++17's unordered_map has no lookup by string_view), so that a read builds no string.
class SettingsReader {
public:
    SettingsReader(FloatSettingsMap& floats, IntSettingsMap& ints, BoolSettingsMap& bools, StringSettingsMap& strings,
                   std::string& key)
        : floats_(floats), ints_(ints), bools_(bools), strings_(strings), key_(key) {}

    LiveSetting<float> floatSetting(std::string_view name);
    LiveSetting<int32_t> intSetting(std::string_view name);
    LiveSetting<bool> boolSetting(std::string_view name);
    LiveSetting<std::string> stringSetting(std::string_view name);

    // The maps' generations together: a binding made at one set of them stays valid while they last.
    struct Generations {
        uint64_t floats = 0;
        uint64_t ints = 0;
        uint64_t bools = 0;
        uint64_t strings = 0;

        bool operator==(const Generations& b) const {
            return floats == b.floats && ints == b.ints && bools == b.bools && strings == b.strings;
        }
        bool operator!=(const Generations& b) const { return !(*this == b); }
    };
    Generations generations() const {
        return Generations{floats_.generation(), ints_.generation(), bools_.generation(), strings_.generation()};
    }

private:
    FloatSettingsMap& floats_;
    IntSettingsMap& ints_;
    BoolSettingsMap& bools_;
    StringSettingsMap& strings_;
    std::string& key_;
};

}  // namespace quorvelin
