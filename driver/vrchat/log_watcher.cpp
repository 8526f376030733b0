/*
 * Keeps one file tailer on the newest matching log file of a folder. The watcher's thread looks at
 * the folder, picks a file and, when the path differs from the last one handed over, replaces the
 * tailer through switchFile. Stopping clears the running flag, wakes the sleeping thread and joins
 * it before the tailer is destroyed, so the two threads do not change the tailer at the same time.
 */
#include "driver/vrchat/log_watcher.h"

#include <windows.h>

#include <chrono>
#include <system_error>
#include <utility>

namespace quorvelin {

namespace {

constexpr DWORD kExpandBufferChars = 4096;
constexpr const wchar_t* kFallbackLogName = L"Player.log";

uint64_t lastWriteTime(const WIN32_FIND_DATAW& entry) {
    // The high half goes on top so that comparing two results as plain integers orders them by
    // time.
    return (static_cast<uint64_t>(entry.ftLastWriteTime.dwHighDateTime) << 32) | entry.ftLastWriteTime.dwLowDateTime;
}

}  // namespace

std::wstring expandEnvironmentPath(const std::wstring& path) {
    std::wstring buffer(kExpandBufferChars, L'\0');
    const DWORD count = ExpandEnvironmentStringsW(path.c_str(), buffer.data(), kExpandBufferChars);
    // Zero means failure and a count above the buffer size means it was too small; either way the
    // path is used unexpanded.
    if (count == 0 || count > kExpandBufferChars) return path;
    // The count includes the terminating null, which must not stay in the string: "C:\Logs" gives
    // 8 and keeps 7 characters.
    buffer.resize(count - 1);
    return buffer;
}

std::wstring joinPath(const std::wstring& directory, const std::wstring& name) {
    if (directory.empty()) return name;
    const wchar_t last = directory.back();
    if (last == L'\\' || last == L'/') return directory + name;
    return directory + L"\\" + name;
}

LogWatcherConfig prepareLogWatcherConfig(LogWatcherConfig config) {
    config.directory = expandEnvironmentPath(config.directory);
    return config;
}

std::wstring findNewestLogFile(const LogWatcherConfig& config) {
    WIN32_FIND_DATAW entry{};
    const HANDLE search = FindFirstFileW(joinPath(config.directory, config.pattern).c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return {};
    std::wstring best;
    uint64_t bestTime = 0;
    bool found = false;
    do {
        // In a do-while loop, continue goes to the condition, so the next entry is still fetched.
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const uint64_t time = lastWriteTime(entry);
        // The found flag lets a first file with a time of 0 win, and on equal times the earlier
        // find stays.
        if (!found || time > bestTime) {
            best = entry.cFileName;
            bestTime = time;
            found = true;
        }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return found ? joinPath(config.directory, best) : std::wstring();
}

LogWatcher::LogWatcher(LogWatcherConfig config_, LogLineHandler handler_, LogLineFilter filter_)
    : config(prepareLogWatcherConfig(std::move(config_))), handler(std::move(handler_)), filter(std::move(filter_)) {}

LogWatcher::~LogWatcher() { stop(); }

void LogWatcher::start() {
    if (running.exchange(true)) return;
    try {
        // The flag is already true here because run leaves as soon as it reads false; a failed
        // start sets it back so that start can be called again.
        thread = std::thread(&LogWatcher::run, this);
    } catch (...) {
        running.store(false);
        throw;
    }
}

void LogWatcher::stop() {
    if (!running.exchange(false)) return;
    // The wake-up works only after the flag is cleared, since the sleeper checks it before it
    // gives up its wait.
    stopSignal.wakeAll();
    if (thread.joinable()) thread.join();
    tailer.reset();
    currentPath.clear();
}

void LogWatcher::run() {
    std::wstring lastHanded;
    while (running.load()) {
        // Nothing may escape this thread: a pass that fails (out of memory) is tried again next time.
        try {
            std::wstring candidate = findNewestLogFile(config);
            if (candidate.empty()) {
                const std::wstring fallback = joinPath(config.directory, kFallbackLogName);
                const DWORD attributes = GetFileAttributesW(fallback.c_str());
                if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
                    candidate = fallback;
                }
            }
            // lastHanded moves on only after a successful switch, so a tailer that could not start
            // is tried again on the next pass.
            if (!candidate.empty() && candidate != lastHanded && switchFile(candidate)) lastHanded = candidate;
        } catch (...) {
        }
        // Passes that threw are counted too.
        looks.fetch_add(1);
        stopSignal.waitWhileRunning(std::chrono::milliseconds(config.dirPollMs), running);
    }
}

bool LogWatcher::switchFile(const std::wstring& path) {
    // The path alone is not enough: if creating the tailer throws, currentPath is already set
    // while tailer is empty, and the next pass must still try.
    if (tailer && currentPath == path) return true;
    currentPath = path;
    // The old tailer has stopped and joined before the new one starts: lines stay in file order.
    tailer.reset();
    tailer =
        std::make_unique<FileTailer>(path, config.tailPollMs, config.flushIdleMs, config.startAtEnd, handler, filter);
    try {
        tailer->start();
    } catch (const std::system_error&) {
        // Tried again at the next look at the folder.
        tailer.reset();
        currentPath.clear();
        return false;
    }
    return true;
}

}  // namespace quorvelin
