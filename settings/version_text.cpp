/*
 * Turns version text into one number so that versions can be compared with plain operators. Up to
 * three dotted numbers before a '|' are weighted 10000, 100 and 1, and the digits ending the part
 * after it become a fraction: "3.1.2|beta4" gives 30102.4.
 */
#include "settings/version_text.h"

#include <cctype>
#include <cmath>
#include <cstdint>

namespace quorvelin {

namespace {
bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// One scanf "%d": white space skipped, an optional sign, then at least one digit.
bool readNumber(const std::string& text, size_t& pos, double& value) {
    // Works on a copy of the position, so a failed read leaves both `pos` and `value` as they
    // were.
    size_t at = pos;
    while (at < text.size() && isSpace(text[at])) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    if (at >= text.size() || !isDigit(text[at])) return false;
    // A double, so a long run of digits loses precision instead of overflowing.
    double result = 0.0;
    while (at < text.size() && isDigit(text[at])) result = result * 10.0 + (text[at++] - '0');
    value = negative ? -result : result;
    pos = at;
    return true;
}
}  // namespace

void trimWhitespace(std::string& text) {
    size_t begin = 0;
    while (begin < text.size() && isBlank(text[begin])) ++begin;
    size_t end = text.size();
    while (end > begin && isBlank(text[end - 1])) --end;
    text = text.substr(begin, end - begin);
}

std::optional<double> parseVersion(const std::string& text) {
    const size_t bar = text.find('|');
    std::string head = bar == std::string::npos ? text : text.substr(0, bar);
    std::string tail = bar == std::string::npos ? std::string() : text.substr(bar + 1);
    trimWhitespace(head);
    trimWhitespace(tail);

    double parts[3] = {0.0, 0.0, 0.0};
    size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            // The first misfit ends the reading and later parts stay 0: "3.x.5" gives 30000.
            if (pos >= head.size() || head[pos] != '.') break;
            ++pos;
        }
        if (!readNumber(head, pos, parts[i])) break;
    }
    const double base = parts[0] * 10000.0 + parts[1] * 100.0 + parts[2];

    size_t end = tail.size();
    while (end > 0 && isSpace(tail[end - 1])) --end;
    size_t begin = end;
    while (begin > 0 && isDigit(tail[begin - 1])) --begin;
    // No digits at the end of the tail, or no tail at all: the dotted part alone counts.
    if (begin == end) return base;

    // The run's value, checked against 2147483647 before it can grow past 64 bits.
    size_t significant = begin;
    while (significant < end && tail[significant] == '0') ++significant;
    // Leading zeros aside, eleven digits are always above the limit, and ten fit easily in 64
    // bits.
    if (end - significant > 10) return std::nullopt;
    uint64_t run = 0;
    for (size_t i = significant; i < end; ++i) run = run * 10 + static_cast<uint64_t>(tail[i] - '0');
    if (run > 2147483647u) return std::nullopt;
    // Leading zeros count here, so a tail "05" adds 0.05 and "5" adds 0.5.
    const double digits = static_cast<double>(end - begin);
    return base + static_cast<double>(run) / std::pow(10.0, digits);
}

}  // namespace quorvelin
