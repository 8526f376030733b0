// The driver log: one writer that joins its arguments into one text and hands it, unchanged, to the
// host's driver log. It adds nothing (no time stamp, tag or line end) and never fails towards its caller.
//
// The host side is bound by the driver: the host's driver context and two functions that fetch the log
// interface from it and write one line through it. This keeps the writer free of the host's headers.
#pragma once

#include <cstdint>
#include <string>

namespace quorvelin {

// Conversions of one log argument to text.
void appendLogText(std::string& out, const char* text);
void appendLogText(std::string& out, const std::string& text);
void appendLogText(std::string& out, int32_t value);   // decimal
void appendLogText(std::string& out, uint64_t value);  // decimal (sizes and counts)
void appendLogText(std::string& out, float value);     // like printf's %g: 6 significant digits

class DriverLogger {
public:
    using FetchLogFn = void* (*)(void* context);  // null when the host has no log interface
    using WriteLineFn = void (*)(void* logInterface, const char* text);

    template <typename... Args>
    static void log(const Args&... args) {
        std::string text;
        (appendLogText(text, args), ...);
        emit(text);
    }

    // Keeps the context until releaseHost; the log interface is fetched on first use.
    static void bindHost(void* context, FetchLogFn fetchLog, WriteLineFn writeLine);
    // Forgets the context and the interface, then waits for lines being written on other threads: once it
    // returns, no line reaches the host.
    static void releaseHost();

private:
    static void emit(const std::string& text);
};

}  // namespace quorvelin
