// Reading one JSON document from a file's text, the way every file of the driver is read: the first
// complete value counts and text after it is ignored, comments are refused, and nesting is capped so
// that a shared file cannot drive the recursive conversions after it into a stack overflow.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace quorvelin {

inline constexpr int kMaxJsonDepth = 64;  // a top-level object or array is level 1

// Throws nlohmann's parse_error for bad syntax and std::runtime_error for a document nested deeper than
// kMaxJsonDepth; `out` is only assigned on success.
void parseJsonDocument(const std::string& text, nlohmann::json& out);

// A JSON double narrowed to float as the hardware rounds it, without the undefined behaviour of a cast
// outside float's range: beyond the largest float it rounds to it or to infinity.
float narrowToFloat(double value);

}  // namespace quorvelin
