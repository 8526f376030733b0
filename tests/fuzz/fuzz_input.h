// What the fuzz targets share: the input as text, and a split of it into a few texts at NUL bytes, so that
// one input can carry a name and a file's content, or the parts of a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace quorvelin::fuzz {

inline std::string text(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// At most `count` parts: the last one keeps every NUL byte after the earlier splits.
inline std::vector<std::string> split(const std::string& input, size_t count) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (parts.size() + 1 < count) {
        const size_t end = input.find('\0', start);
        if (end == std::string::npos) break;
        parts.push_back(input.substr(start, end - start));
        start = end + 1;
    }
    parts.push_back(input.substr(start));
    return parts;
}

// A fault that the sanitizers cannot see (a broken promise of the code under test) ends the run as a
// crash would, so that libFuzzer keeps the input and the replay fails.
inline void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace quorvelin::fuzz
