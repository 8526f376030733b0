/*
 * Waits for a point on the steady clock: on Windows with a waitable timer and a plain sleep as
 * fallback, elsewhere with the plain sleep alone. The constructor acquires what the waits use and
 * the destructor gives it back.
 */
#include "driver/loop/precise_sleeper.h"

#include <thread>

#ifdef _WIN32
#include <windows.h>
// mmsystem.h needs windows.h first.
#include <mmsystem.h>
#endif

namespace quorvelin {

#ifdef _WIN32
namespace {
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
constexpr DWORD CREATE_WAITABLE_TIMER_HIGH_RESOLUTION = 0x00000002;
#endif
}  // namespace

PreciseSleeper::PreciseSleeper() {
    raisedResolution = timeBeginPeriod(1) == TIMERR_NOERROR;
    // Windows 10 1803 and later; older systems refuse the flag and the 1 ms period above carries the waits.
    timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
}

PreciseSleeper::~PreciseSleeper() {
    if (timer) CloseHandle(static_cast<HANDLE>(timer));
    // Each successful timeBeginPeriod() needs one matching timeEndPeriod().
    if (raisedResolution) timeEndPeriod(1);
}

void PreciseSleeper::sleepUntil(std::chrono::steady_clock::time_point deadline) {
    const auto remaining = deadline - std::chrono::steady_clock::now();
    if (remaining <= std::chrono::steady_clock::duration::zero()) return;
    if (timer) {
        LARGE_INTEGER due;
        // Relative due time, negative, in 100 ns units.
        due.QuadPart =
            -static_cast<LONGLONG>(std::chrono::duration_cast<std::chrono::nanoseconds>(remaining).count() / 100);
        // Less than 100 ns left rounds to 0, which the timer would not read as a relative time. A
        // full period of 8333333 ns gives -83333.
        if (due.QuadPart == 0) return;
        if (SetWaitableTimer(static_cast<HANDLE>(timer), &due, 0, nullptr, nullptr, FALSE) &&
            WaitForSingleObject(static_cast<HANDLE>(timer), INFINITE) == WAIT_OBJECT_0) {
            return;
        }
    }
    // Reached without a timer or when its wait fails. The deadline is absolute, so time already
    // spent is not added.
    std::this_thread::sleep_until(deadline);
}
#else
PreciseSleeper::PreciseSleeper() = default;
PreciseSleeper::~PreciseSleeper() = default;

void PreciseSleeper::sleepUntil(std::chrono::steady_clock::time_point deadline) {
    std::this_thread::sleep_until(deadline);
}
#endif

}  // namespace quorvelin
