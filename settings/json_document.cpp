#include "settings/json_document.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace quorvelin {

namespace {
using json = nlohmann::json;

// nlohmann's own document builder, with a depth count in front of it. The library parses without
// recursion; the cap protects the recursive walks of the parsed value (conversion, dump).
class DepthLimitedBuilder {
public:
    explicit DepthLimitedBuilder(json& result) : inner_(result, true) {}

    bool null() { return inner_.null(); }
    bool boolean(bool value) { return inner_.boolean(value); }
    bool number_integer(json::number_integer_t value) { return inner_.number_integer(value); }
    bool number_unsigned(json::number_unsigned_t value) { return inner_.number_unsigned(value); }
    bool number_float(json::number_float_t value, const json::string_t& text) {
        return inner_.number_float(value, text);
    }
    bool string(json::string_t& value) { return inner_.string(value); }
    bool binary(json::binary_t& value) { return inner_.binary(value); }
    bool start_object(std::size_t elements) { return enter() && inner_.start_object(elements); }
    bool key(json::string_t& value) { return inner_.key(value); }
    bool end_object() {
        --depth_;
        return inner_.end_object();
    }
    bool start_array(std::size_t elements) { return enter() && inner_.start_array(elements); }
    bool end_array() {
        --depth_;
        return inner_.end_array();
    }
    template <class Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
        return inner_.parse_error(position, token, error);  // throws `error`
    }

    bool tooDeep() const { return tooDeep_; }

private:
    bool enter() {
        if (++depth_ > kMaxJsonDepth) tooDeep_ = true;
        return !tooDeep_;
    }

    nlohmann::detail::json_sax_dom_parser<json> inner_;
    int depth_ = 0;
    bool tooDeep_ = false;
};
}  // namespace

void parseJsonDocument(const std::string& text, json& out) {
    json result;
    DepthLimitedBuilder builder(result);
    const bool ok = json::sax_parse(text, &builder, json::input_format_t::json, /*strict=*/false,
                                    /*ignore_comments=*/false);
    if (builder.tooDeep()) {
        throw std::runtime_error("JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    }
    if (!ok) throw std::runtime_error("JSON could not be read");
    out = std::move(result);
}

float narrowToFloat(double value) {
    // The midpoint between FLT_MAX and the next power of two: from there on the nearest float is infinity.
    constexpr double kOverflowFrom = 3.4028235677973366e38;
    const double magnitude = std::fabs(value);
    if (std::isnan(value) || magnitude <= static_cast<double>(FLT_MAX)) return static_cast<float>(value);
    const float result = magnitude >= kOverflowFrom ? std::numeric_limits<float>::infinity() : FLT_MAX;
    return std::signbit(value) ? -result : result;
}

}  // namespace quorvelin
