// Test helpers for the log watcher and the automatic calibration: a folder of log files written the way
// a logging program writes them (appended, shared with readers), files' last-write times set explicitly,
// and a thread-safe collector of delivered lines that waits for what it expects.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "driver/vrchat/log_line_splitter.h"
#include "tests/settings/test_folder.h"

namespace quorvelin::testing {

inline std::wstring widen(const std::string& utf8) { return fsPath(utf8).wstring(); }

class LogFolder {
public:
    LogFolder() : folder_("logs") {}
    std::wstring dir() const { return widen(folder_.path()); }
    std::wstring path(const std::wstring& name) const { return dir() + L"\\" + name; }

    // Appends bytes (creating the file), sharing it with every reader as a logging program does.
    void append(const std::wstring& name, const std::string& bytes) const {
        const HANDLE file =
            CreateFileW(path(name).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return;
        DWORD written = 0;
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
    }

    bool exists(const std::wstring& name) const {
        return GetFileAttributesW(path(name).c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    static uint64_t nowTicks() {
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        return (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    }

    // Sets a file's (or folder's) last-write time, in file-time ticks of 100 ns.
    void setWriteTimeTicks(const std::wstring& name, uint64_t ticks) const {
        FILETIME when{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
        const HANDLE file = CreateFileW(path(name).c_str(), FILE_WRITE_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file == INVALID_HANDLE_VALUE) return;
        SetFileTime(file, nullptr, nullptr, &when);
        CloseHandle(file);
    }

    // Sets a file's last-write time to now plus offsetS seconds.
    void setWriteTime(const std::wstring& name, int64_t offsetS) const {
        setWriteTimeTicks(name, nowTicks() + static_cast<uint64_t>(offsetS * 10000000));
    }

private:
    TestFolder folder_;
};

class LineCollector {
public:
    LogLineHandler handler() {
        return [this](std::string_view line) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.emplace_back(line);
            changed_.notify_all();
        };
    }
    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    bool contains(const std::string& line) const {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::string& l : lines_) {
            if (l == line) return true;
        }
        return false;
    }
    bool waitFor(const std::string& line, int32_t timeoutMs) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (const std::string& l : lines_) {
                if (l == line) return true;
            }
            return false;
        });
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> lines_;
};

// Appends numbered probe lines to a file until one comes through: from then on the tailer follows that
// file and sits at its end. False when none arrived within timeoutMs.
inline bool syncWith(const LogFolder& folder, const std::wstring& name, LineCollector& lines, const std::string& tag,
                     int32_t timeoutMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
        const std::string probe = "probe " + tag + " " + std::to_string(i);
        folder.append(name, probe + "\n");
        if (lines.waitFor(probe, 100)) return true;
    }
    return false;
}

}  // namespace quorvelin::testing
