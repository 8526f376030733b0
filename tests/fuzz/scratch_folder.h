// A folder of the fuzz run's own under the system's temporary folder, for the targets whose parser reads
// or writes files; removed when the process ends.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace quorvelin::fuzz {

class ScratchFolder {
public:
    ScratchFolder() {
        const unsigned salt = std::random_device{}();
        for (int i = 0;; ++i) {
            path_ = std::filesystem::temp_directory_path() /
                    ("quorvelin-fuzz-" + std::to_string(salt) + "-" + std::to_string(i));
            std::error_code error;
            if (std::filesystem::create_directory(path_, error)) break;
        }
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string file(const std::string& name) const {
        const auto text = (path_ / name).u8string();
        return std::string(text.begin(), text.end());
    }
    std::string path() const { return file(""); }

private:
    std::filesystem::path path_;
};

// One per process: the targets run one input at a time.
inline const ScratchFolder& scratch() {
    static const ScratchFolder folder;
    return folder;
}

}  // namespace quorvelin::fuzz
