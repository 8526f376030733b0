// The model numbers of the proxy trackers: a fixed pool of 30 names, eight of which are drawn at every
// start of the driver, favouring the first 13. Free of the host, so it also builds and tests natively.
#pragma once

#include <array>
#include <random>
#include <string>
#include <vector>

namespace quorvelin {

struct ProxyModelName {
    const char* name;
    double weight;
};

inline constexpr int kProxyModelPoolSize = 30;

// The pool in its fixed order; the weights sum to 56.
const std::array<ProxyModelName, kProxyModelPoolSize>& proxyModelPool();

// count distinct names, each index drawn with probability weight / 56 (repeats skipped), then shuffled.
// A count above the pool size throws std::invalid_argument; a count of 0 or less gives no names.
std::vector<std::string> drawProxyModelNames(int count, std::mt19937& generator);

// The same with a generator seeded from the platform's non-deterministic source.
std::vector<std::string> drawProxyModelNames(int count);

}  // namespace quorvelin
