// The steady-state frame allocates nothing from the heap. A program of its own: it replaces the global
// operator new to count allocations while a window of frames runs.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "estimation/body_estimator.h"
#include "tests/support/estimator_scenario.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

// Not inlined, so the compiler does not pair the malloc of one with the free of the other at call sites.
[[gnu::noinline]] void* operator new(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace quorvelin {
namespace {

long allocationsOver(BodyEstimator& est, scenario::RealDevices& real, int& frame, int count) {
    allocations = 0;
    counting = true;
    for (int i = 0; i < count; ++i) scenario::frame(est, real, frame++);
    counting = false;
    return allocations.load();
}

TEST(FrameAllocations, SteadyFramesAllocateNothingInEveryDebugMode) {
    EstimatorPersistentState state;
    BodyEstimator est(state);
    scenario::RealDevices real;
    scenario::setUp(est, real);
    int frame = 0;
    for (const char* mode : {"NONE", "General", "Step Logic", "Seat Estimation", "NONE"}) {
        SCOPED_TRACE(mode);
        est.stringSettings["Send Debug Info"] = mode;
        for (int i = 0; i < 600; ++i) scenario::frame(est, real, frame++);  // settle: binds, weights, easing
        EXPECT_EQ(allocationsOver(est, real, frame, 1200), 0);
    }
    // The scenario is the intended one: every device bound and tracked, and the output published.
    EXPECT_TRUE(est.publishEnabled);
    EXPECT_EQ(est.fromDevices[RoleHips - 1].trackingType, Tracking6Dof);
    EXPECT_EQ(est.fromDevices[RoleRightFoot - 1].status, StatusTracked);
    EXPECT_EQ(est.fromDevices[RoleLeftHand - 1].status, StatusTracked);
}

TEST(FrameAllocations, TheCounterSeesAllocations) {
    counting = true;
    allocations = 0;
    auto* p = new std::string(100, 'x');
    counting = false;
    EXPECT_GE(allocations.load(), 1);
    delete p;
}

}  // namespace
}  // namespace quorvelin
