// Follows one growing text file on a thread of its own: reads what is appended in 8192-byte blocks,
// cuts it into lines (log_line_splitter.h) and hands each line through the filter to the handler, in
// file order. An unfinished last line is delivered once no data came for flushIdleMs. The file is
// opened shared (the writer is never locked out), and only when it is a disk file, never a pipe or a
// device; a failed read, a truncation or the file being replaced under its name makes the tailer reopen
// it. Windows only.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "driver/threads/stop_signal.h"
#include "driver/vrchat/log_line_splitter.h"

namespace quorvelin {

class FileTailer {
public:
    FileTailer(std::wstring path, int32_t pollMs, int32_t flushIdleMs, bool startAtEnd, LogLineHandler handler,
               LogLineFilter filter);
    // Stops and joins the thread when it runs; a stop ends the tailer's current pause at once.
    ~FileTailer();
    FileTailer(const FileTailer&) = delete;
    FileTailer& operator=(const FileTailer&) = delete;

    // Starts the thread unless it runs; a thread that cannot start raises std::system_error (and the
    // tailer is left stopped).
    void start();
    void run();

    std::wstring path;
    int32_t pollMs;
    int32_t flushIdleMs;
    bool startAtEnd;
    LogLineHandler handler;
    LogLineFilter filter;
    std::atomic<bool> running{false};
    std::thread thread;
    // Opens of the file so far, counted before the pause that follows each: tests wait on this, since a
    // probe that opens the file alone would lock the tailer's own open out.
    std::atomic<uint64_t> opens{0};

private:
    StopSignal stopSignal;
};

}  // namespace quorvelin
