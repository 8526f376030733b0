// The two measurement lines as the ECMAScript expressions they were first described by, searched with the
// standard regex engine: the reference that the driver's scanners are compared with. The engine recurses
// per character, so callers run it on a large stack and on short lines only.
#pragma once

#include <regex>
#include <string_view>

#include "driver/vrchat/vrchat_log_lines.h"

namespace quorvelin::test {

inline const std::regex& playerHeightExpression() {
    static const std::regex pattern(
        R"(Changed player height.*?tracking scale:([+-]?\d+(?:\.\d+)?)\s+eye height:([+-]?\d+(?:\.\d+)?))",
        std::regex::ECMAScript);
    return pattern;
}

inline const std::regex& eyeToNeckExpression() {
    static const std::regex pattern(
        R"(eyeToNeck:\([^)]*\)\s+scaled:\(\s*([+-]?\d+(?:\.\d+)?)\s*,\s*([+-]?\d+(?:\.\d+)?)\s*,\s*([+-]?\d+(?:\.\d+)?)\s*\))",
        std::regex::ECMAScript);
    return pattern;
}

// The search's result in the scanners' form: the whole match and the captures as views into the line.
inline LogLinePatternMatch searchExpression(std::string_view line, const std::regex& pattern) {
    LogLinePatternMatch result;
    std::match_results<std::string_view::const_iterator> match;
    if (!std::regex_search(line.begin(), line.end(), match, pattern)) return result;
    result.matched = true;
    result.begin = static_cast<std::size_t>(match.position(0));
    result.length = static_cast<std::size_t>(match.length(0));
    for (std::size_t i = 1; i < match.size() && i <= result.numbers.size(); ++i) {
        if (match[i].matched) {
            result.numbers[i - 1] =
                line.substr(static_cast<std::size_t>(match.position(i)), static_cast<std::size_t>(match.length(i)));
        }
    }
    return result;
}

// Equal when both missed, or both matched the same bytes with the same captures at the same places.
inline bool sameMatch(const LogLinePatternMatch& a, const LogLinePatternMatch& b) {
    if (a.matched != b.matched) return false;
    if (!a.matched) return true;
    if (a.begin != b.begin || a.length != b.length) return false;
    for (std::size_t i = 0; i < a.numbers.size(); ++i) {
        if (a.numbers[i].data() != b.numbers[i].data() && !(a.numbers[i].empty() && b.numbers[i].empty())) {
            return false;
        }
        if (a.numbers[i].size() != b.numbers[i].size()) return false;
    }
    return true;
}

}  // namespace quorvelin::test
