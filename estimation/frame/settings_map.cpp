#include "estimation/frame/settings_map.h"

#include <atomic>

namespace quorvelin {

uint64_t newSettingsMapGeneration() noexcept {
    // Maps are made and changed on more than one thread.
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace quorvelin
