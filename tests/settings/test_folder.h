// A fresh folder per test under the system's temporary folder, removed afterwards, and byte-exact file
// helpers that go through std::filesystem (wide paths on Windows), independent of the code under test.
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#if defined(_WIN32)
#include <process.h>
#define QUORVELIN_TEST_PID _getpid()
#else
#include <unistd.h>
#define QUORVELIN_TEST_PID getpid()
#endif

namespace quorvelin::testing {

#if defined(_WIN32)
inline constexpr const char* kSep = "\\";
#else
inline constexpr const char* kSep = "/";
#endif

inline std::filesystem::path fsPath(const std::string& utf8) { return std::filesystem::u8path(utf8); }

inline std::string utf8Of(const std::filesystem::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

class TestFolder {
public:
    // `inner` names folders inside the unique one (created); the test's files go into the innermost.
    explicit TestFolder(const std::string& inner = "") {
        static std::atomic<int> counter{0};
        // Process ids are reused (under wine within one prefix, too), and a killed run leaves its folders
        // behind: a name is taken only when this call created the folder itself.
        static const unsigned salt = std::random_device{}();
        do {
            root_ =
                std::filesystem::temp_directory_path() / ("quorvelin-settings-" + std::to_string(QUORVELIN_TEST_PID) +
                                                          "-" + std::to_string(salt) + "-" + std::to_string(counter++));
        } while (!std::filesystem::create_directory(root_));
        std::filesystem::path folder = root_;
        if (!inner.empty()) folder /= fsPath(inner);
        std::filesystem::create_directories(folder);
        path_ = utf8Of(folder);
    }
    ~TestFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + kSep + name; }

private:
    std::filesystem::path root_;
    std::string path_;
};

inline bool fileExists(const std::string& utf8Path) {
    std::error_code ignored;
    return std::filesystem::exists(fsPath(utf8Path), ignored);
}

inline std::string readBytes(const std::string& utf8Path) {
    std::ifstream in(fsPath(utf8Path), std::ios::binary | std::ios::ate);
    if (!in) return std::string();
    std::string bytes(static_cast<size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

inline void writeBytes(const std::string& utf8Path, const std::string& bytes) {
    std::ofstream out(fsPath(utf8Path), std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The platform's text-mode line ends, as the settings file is written.
inline std::string textMode(const std::string& text) {
#if defined(_WIN32)
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
#else
    return text;
#endif
}

}  // namespace quorvelin::testing
