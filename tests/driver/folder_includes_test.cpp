// The folders of driver/ include downwards only: no folder includes one that includes it back, directly
// or through others. The sources are scanned as they stand; a failure names the include lines of the
// loop. (Across libraries the include roots already refuse such an include at build time; inside one
// library only this check does.)
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace quorvelin {
namespace {

namespace fs = std::filesystem;

// For each folder, the folders it includes, each with one include line that shows it.
using FolderIncludes = std::map<std::string, std::map<std::string, std::string>>;

// Each loop of folders, as "a -> b -> a" followed by the include lines that make it; empty when none.
std::vector<std::string> includeLoops(const FolderIncludes& includes) {
    std::vector<std::string> loops;
    std::set<std::set<std::string>> seen;
    for (const auto& [start, targets] : includes) {
        // The shortest road back to start from each folder start includes.
        std::map<std::string, std::string> cameFrom{{start, ""}};
        std::vector<std::string> queue{start};
        for (size_t i = 0; i < queue.size(); ++i) {
            const auto found = includes.find(queue[i]);
            if (found == includes.end()) continue;
            for (const auto& [next, line] : found->second) {
                if (next != start) {
                    if (cameFrom.emplace(next, queue[i]).second) queue.push_back(next);
                    continue;
                }
                std::vector<std::string> road{start};
                for (std::string at = queue[i]; at != start; at = cameFrom[at]) road.insert(road.begin() + 1, at);
                road.push_back(start);
                if (!seen.insert(std::set<std::string>(road.begin(), road.end())).second) continue;
                std::string text;
                for (size_t k = 0; k < road.size(); ++k) text += (k ? " -> " : "") + road[k];
                for (size_t k = 0; k + 1 < road.size(); ++k) text += "\n    " + includes.at(road[k]).at(road[k + 1]);
                loops.push_back(text);
            }
        }
    }
    return loops;
}

// The folder of a path under driver/ ("loop" for "loop/main_loop.h"); the files at the top are "(top)".
std::string folderOf(const std::string& pathUnderDriver) {
    const size_t slash = pathUnderDriver.find('/');
    return slash == std::string::npos ? "(top)" : pathUnderDriver.substr(0, slash);
}

FolderIncludes driverFolderIncludes(const fs::path& driver) {
    static const std::regex include(R"re(^\s*#\s*include\s*"driver/([^"]+)")re");
    FolderIncludes includes;
    for (const auto& entry : fs::recursive_directory_iterator(driver)) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) continue;
        const std::string file = fs::relative(entry.path(), driver).generic_string();
        const std::string from = folderOf(file);
        includes[from];
        std::ifstream in(entry.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            std::smatch match;
            if (!std::regex_search(line, match, include)) continue;
            const std::string to = folderOf(match[1].str());
            if (to != from) includes[from].emplace(to, "driver/" + file + ":" + std::to_string(number) + " " + line);
        }
    }
    return includes;
}

TEST(DriverFolders, NoFolderIncludesOneThatIncludesItBack) {
    const FolderIncludes includes = driverFolderIncludes(fs::path(QUORVELIN_SOURCE_DIR) / "driver");
    size_t crossings = 0;
    for (const auto& entry : includes) crossings += entry.second.size();
    ASSERT_GT(includes.size(), 10u) << "the scan found the driver's folders";
    ASSERT_GT(crossings, 10u) << "the scan read include lines";
    for (const std::string& loop : includeLoops(includes)) ADD_FAILURE() << loop;
}

TEST(DriverFolders, LoopsAreFoundWhateverTheirLength) {
    struct Row {
        const char* name;
        FolderIncludes includes;
        size_t loops;
    };
    const Row rows[] = {
        {"a line of folders", {{"loop", {{"pipes", "l1"}}}, {"pipes", {{"devices", "p1"}}}, {"devices", {}}}, 0},
        {"two folders each other", {{"loop", {{"devices", "l1"}}}, {"devices", {{"loop", "d1"}}}}, 1},
        {"three in a ring",
         {{"loop", {{"pipes", "l1"}}}, {"pipes", {{"devices", "p1"}}}, {"devices", {{"loop", "d1"}}}},
         1},
        {"two rings through one folder",
         {{"loop", {{"pipes", "l1"}, {"poses", "l2"}}}, {"pipes", {{"loop", "p1"}}}, {"poses", {{"loop", "o1"}}}},
         2},
    };
    for (const Row& row : rows) {
        const std::vector<std::string> loops = includeLoops(row.includes);
        EXPECT_EQ(loops.size(), row.loops) << row.name;
        for (const std::string& loop : loops) EXPECT_NE(loop.find("\n    "), std::string::npos) << row.name;
    }
}

}  // namespace
}  // namespace quorvelin
