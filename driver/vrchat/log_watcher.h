// Watches a folder for the newest file of a name pattern (VRChat's log folder) on a thread of its own and
// keeps one FileTailer on it, replacing the tailer when a newer file appears. With no match, the fixed
// "Player.log" of the folder is followed. Windows only.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "driver/threads/stop_signal.h"
#include "driver/vrchat/file_tailer.h"
#include "driver/vrchat/log_line_splitter.h"

namespace quorvelin {

struct LogWatcherConfig {
    std::wstring directory;  // environment references ("%Name%") expanded once, at construction
    std::wstring pattern;    // "*" and "?" wildcards
    int32_t dirPollMs = 1000;
    int32_t tailPollMs = 50;
    int32_t flushIdleMs = 200;
    bool startAtEnd = true;
};

class LogWatcher {
public:
    // Starts nothing.
    LogWatcher(LogWatcherConfig config, LogLineHandler handler, LogLineFilter filter);
    ~LogWatcher();
    LogWatcher(const LogWatcher&) = delete;
    LogWatcher& operator=(const LogWatcher&) = delete;

    // Starts the watcher thread unless it runs; a thread that cannot start raises std::system_error
    // (and the watcher is left stopped).
    void start();
    // Joins the watcher thread, then stops and releases the tailer. Each pause ends at once on a stop.
    void stop();
    void run();
    // Watcher thread only. False when the new tailer's thread could not start (no tailer is left then).
    bool switchFile(const std::wstring& path);

    LogWatcherConfig config;
    LogLineHandler handler;
    LogLineFilter filter;
    std::atomic<bool> running{false};
    std::thread thread;
    std::unique_ptr<FileTailer> tailer;
    std::wstring currentPath;
    // Looks at the folder finished so far, counted before each pause: what the thread found in a look
    // can be read once the count has moved past it (tests wait on this instead of sleeping).
    std::atomic<uint64_t> looks{0};

private:
    StopSignal stopSignal;
};

// The config with its directory expanded.
LogWatcherConfig prepareLogWatcherConfig(LogWatcherConfig config);
// The newest (last-write time, the first on ties) non-directory entry of the pattern; empty when none.
std::wstring findNewestLogFile(const LogWatcherConfig& config);
std::wstring joinPath(const std::wstring& directory, const std::wstring& name);
// ExpandEnvironmentStringsW into 4096 wide characters; the path unchanged when that fails or is too short.
std::wstring expandEnvironmentPath(const std::wstring& path);

}  // namespace quorvelin
