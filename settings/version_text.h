// Version texts of the settings file ("3.0.3", "3.0.3|rc12") turned into comparable numbers.
#pragma once

#include <optional>
#include <string>

namespace quorvelin {

// Removes the spaces and tabs at both ends, in place.
void trimWhitespace(std::string& text);

// "a.b.c|suffix" read as a * 10000 + b * 100 + c plus, when the suffix ends in a run of n digits of the
// value v, v / 10^n. The head is read the way scanf's "%d.%d.%d" reads it (numbers not read count 0),
// but in floating point, so no part can overflow. Empty when the trailing digit run exceeds 2147483647.
std::optional<double> parseVersion(const std::string& text);

}  // namespace quorvelin
