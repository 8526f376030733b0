// One value of the JSON save store: a tagged value whose alternative index is its tag (0 int32, 1 float,
// 2 bool, 3 string, 4 nested map with keys in byte order). Copies copy the whole tree.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>

namespace quorvelin {

struct SaveValue;
using SaveMap = std::map<std::string, SaveValue>;

struct SaveValue : std::variant<int32_t, float, bool, std::string, SaveMap> {
    using Base = std::variant<int32_t, float, bool, std::string, SaveMap>;
    using Base::Base;
    SaveValue() : Base(int32_t{0}) {}
    // A text literal would otherwise become the bool alternative.
    SaveValue(const char* text) : Base(std::string(text)) {}  // NOLINT(google-explicit-constructor)

    const Base& base() const { return *this; }
};

}  // namespace quorvelin
