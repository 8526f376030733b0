// Runs a function on a new thread with a stack of a chosen size and waits for it. A host process gives
// its threads less stack than a test program's main thread has, so code that reads outside input is
// tried on a small stack to show that it does not recurse per byte; the standard regex engine, which does,
// is run on a large one. False when the thread could not be created.
#pragma once

#include <cstddef>
#include <functional>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace quorvelin::test {

inline bool runWithStack(std::size_t stackBytes, const std::function<void()>& work) {
#if defined(_WIN32)
    const auto entry = [](LPVOID argument) -> DWORD {
        (*static_cast<const std::function<void()>*>(argument))();
        return 0;
    };
    // The size is the reservation, which is what limits the depth (the commit grows on demand).
    HANDLE thread = CreateThread(nullptr, stackBytes, entry, const_cast<std::function<void()>*>(&work),
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread) return false;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return true;
#else
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    const bool sized = pthread_attr_setstacksize(&attributes, stackBytes) == 0;
    pthread_t thread{};
    const auto entry = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    const bool created =
        sized && pthread_create(&thread, &attributes, entry, const_cast<std::function<void()>*>(&work)) == 0;
    pthread_attr_destroy(&attributes);
    if (!created) return false;
    pthread_join(thread, nullptr);
    return true;
#endif
}

}  // namespace quorvelin::test
