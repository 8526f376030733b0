#include "settings/driver_log.h"

#include <atomic>
#include <cstdio>
#include <thread>

namespace quorvelin {

namespace {
// The writer takes no lock: the context and the interface are atomics, and a count of lines in flight
// lets releaseHost wait for writers that saw the context before it was forgotten.
std::atomic<void*> gContext{nullptr};
std::atomic<void*> gLogInterface{nullptr};
std::atomic<DriverLogger::FetchLogFn> gFetch{nullptr};
std::atomic<DriverLogger::WriteLineFn> gWrite{nullptr};
std::atomic<int> gInFlight{0};
}  // namespace

void appendLogText(std::string& out, const char* text) {
    if (text) out += text;
}

void appendLogText(std::string& out, const std::string& text) { out += text; }

void appendLogText(std::string& out, int32_t value) { out += std::to_string(value); }

void appendLogText(std::string& out, uint64_t value) { out += std::to_string(value); }

void appendLogText(std::string& out, float value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(value));
    out += buf;
}

void DriverLogger::bindHost(void* context, FetchLogFn fetchLog, WriteLineFn writeLine) {
    gFetch.store(fetchLog);
    gWrite.store(writeLine);
    gLogInterface.store(nullptr);
    gContext.store(context);
}

void DriverLogger::releaseHost() {
    gContext.store(nullptr);
    gLogInterface.store(nullptr);
    while (gInFlight.load() > 0) std::this_thread::yield();
    // A writer that fetched the interface just before the release may have stored it again.
    gLogInterface.store(nullptr);
}

void DriverLogger::emit(const std::string& text) {
    gInFlight.fetch_add(1);
    void* context = gContext.load();
    if (context) {
        void* logInterface = gLogInterface.load();
        FetchLogFn fetch = gFetch.load();
        if (!logInterface && fetch) {
            logInterface = fetch(context);
            void* expected = nullptr;
            if (logInterface && !gLogInterface.compare_exchange_strong(expected, logInterface)) {
                logInterface = expected;
            }
        }
        WriteLineFn write = gWrite.load();
        if (logInterface && write) write(logInterface, text.c_str());
    }
    gInFlight.fetch_sub(1);
}

}  // namespace quorvelin
