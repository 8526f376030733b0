/*
 * Draws distinct model names at random from a fixed weighted pool. The overload without a
 * generator seeds a fresh one and hands over to the other, so a caller that passes its own seeded
 * generator can repeat a draw. The draw works on pool indices: it collects them until there are
 * enough, shuffles them and only then turns them into strings.
 */
#include "driver/proxies/proxy_model_names.h"

#include <algorithm>
#include <stdexcept>

namespace quorvelin {

const std::array<ProxyModelName, kProxyModelPoolSize>& proxyModelPool() {
    static const std::array<ProxyModelName, kProxyModelPoolSize> pool = {{
        {"qrvlin_crisscross", 3.0},    {"qrvlin_dab", 3.0},        {"qrvlin_dance", 3.0},
        {"qrvlin_punch", 3.0},         {"qrvlin_relax1", 3.0},     {"qrvlin_relax2", 3.0},
        {"qrvlin_sillyLay", 3.0},      {"qrvlin_teehee", 3.0},     {"qrvlin_wave", 3.0},
        {"qrvlin_sprinklerTime", 3.0}, {"qrvlin_handstand1", 3.0}, {"qrvlin_casualLay", 3.0},
        {"qrvlin_stanced", 3.0},       {"qrvlin_handstand2", 1.0}, {"qrvlin_power", 1.0},
        {"qrvlin_propose", 1.0},       {"qrvlin_run", 1.0},        {"qrvlin_seated", 1.0},
        {"qrvlin_seductive", 1.0},     {"qrvlin_shake", 1.0},      {"qrvlin_splits", 1.0},
        {"qrvlin_stretch", 1.0},       {"qrvlin_suprised", 1.0},   {"qrvlin_walk", 1.0},
        {"qrvlin_crunch", 1.0},        {"qrvlin_kickDance", 1.0},  {"qrvlin_fusion1", 1.0},
        {"qrvlin_fusion2", 1.0},       {"qrvlin_kneel", 1.0},      {"qrvlin_notHim", 1.0},
    }};
    return pool;
}

std::vector<std::string> drawProxyModelNames(int count, std::mt19937& generator) {
    // This check also keeps the loop below finite: with 31 asked for and 30 in the pool, every
    // index would end up taken and the loop would never finish.
    if (count > kProxyModelPoolSize) {
        throw std::invalid_argument("selectCount must be less than or equal to poolSize");
    }
    std::vector<std::string> names;
    if (count <= 0) return names;

    const auto& pool = proxyModelPool();
    std::array<double, kProxyModelPoolSize> weights{};
    for (int i = 0; i < kProxyModelPoolSize; ++i) weights[static_cast<size_t>(i)] = pool[static_cast<size_t>(i)].weight;
    std::discrete_distribution<int> distribution(weights.begin(), weights.end());

    std::array<bool, kProxyModelPoolSize> taken{};
    std::vector<int> indices;
    indices.reserve(static_cast<size_t>(count));
    while (static_cast<int>(indices.size()) < count) {
        const int index = distribution(generator);
        // Skipping a taken index leaves the others in proportion: once one name of weight 3 is
        // gone, another of weight 3 comes next with chance 3/53 and one of weight 1 with 1/53.
        if (taken[static_cast<size_t>(index)]) continue;
        taken[static_cast<size_t>(index)] = true;
        indices.push_back(index);
    }
    // Heavier names tend to be drawn early, so the draw order would still show the weights; the
    // shuffle evens out the positions.
    std::shuffle(indices.begin(), indices.end(), generator);

    names.reserve(indices.size());
    for (int index : indices) names.emplace_back(pool[static_cast<size_t>(index)].name);
    return names;
}

std::vector<std::string> drawProxyModelNames(int count) {
    std::random_device source;
    std::mt19937 generator(source());
    return drawProxyModelNames(count, generator);
}

}  // namespace quorvelin
