// Every setting that estimation/ and driver/ read by name is in the settings table, with a type that the
// read can take. The sources are scanned as they stand: each call of the estimator's readers
// (floatSetting, intSetting, boolSetting, stringSetting), of the registry's getters (getBool, getInt,
// getString and their Ref forms), and each lookup in the estimator's setting maps or the registry's
// `current` map. A read with a literal name is checked at once (each literal of a conditional); a read
// through a table of names must be listed below with that table, whose literals are checked in turn. A
// read whose name this check cannot see fails, so that a new kind of read gets listed rather than missed.
//
// Types: the estimator's numeric readers and maps take float and int settings alike (the driver copies
// each number into both maps); everything else takes its own type only (the registry's getters convert
// nothing).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "settings/setting.h"

namespace quorvelin {
namespace {

namespace fs = std::filesystem;

enum class Accepts { Number, Int, Bool, String, Any };

const char* acceptsText(Accepts a) {
    switch (a) {
        case Accepts::Number:
            return "a float or int setting";
        case Accepts::Int:
            return "an int setting";
        case Accepts::Bool:
            return "a bool setting";
        case Accepts::String:
            return "a string setting";
        case Accepts::Any:
            return "any setting";
    }
    return "";
}

// The readers and lookups that take a setting's name, with what each accepts.
const std::map<std::string, Accepts>& readers() {
    static const std::map<std::string, Accepts> table = {
        {"floatSetting", Accepts::Number},
        {"intSetting", Accepts::Number},
        {"statedFloatSetting", Accepts::Number},
        {"boolSetting", Accepts::Bool},
        {"stringSetting", Accepts::String},
        {"getBool", Accepts::Bool},
        {"getBoolRef", Accepts::Bool},
        {"getInt", Accepts::Int},
        {"getIntRef", Accepts::Int},
        {"getString", Accepts::String},
        {"getStringRef", Accepts::String},
        {"floatSettings", Accepts::Number},
        {"intSettings", Accepts::Number},
        {"floatTargets", Accepts::Number},
        {"intTargets", Accepts::Number},
        {"boolSettings", Accepts::Bool},
        {"stringSettings", Accepts::String},
        {"current", Accepts::Any},
    };
    return table;
}

// Reads whose argument is not a literal: the file, the argument as written, and the table (in tableFile)
// whose string literals are the names it reads. An empty table marks a read that walks the maps rather
// than naming a setting.
struct IndirectRead {
    const char* file;
    const char* argument;
    const char* tableFile;
    const char* table;
};

constexpr IndirectRead kIndirectReads[] = {
    {"estimation/estimator/frame_settings.cpp", "kDevFloatNames[i]", "estimation/estimator/frame_settings.cpp",
     "kDevFloatNames"},
    {"driver/loop/main_loop.cpp", "bone.name", "driver/proxies/proxy_bones.h", "kProxyBones"},
    {"driver/poses/custom_pose_slots.cpp", "kPoseSelections[i].setting", "driver/poses/custom_pose_slots.cpp",
     "kPoseSelections"},
    // The eight part settings: "Estimated" part modes, and which parts automatic binding may choose.
    {"estimation/binding/part_modes_and_binding.cpp", "kPartRecords[i].setting",
     "estimation/binding/part_modes_and_binding.cpp", "kPartRecords"},
    // The easing walks every target by its map key.
    {"estimation/estimator/live_settings.cpp", "name", "", ""},
    // The stated value looks up the name its caller gave.
    {"estimation/estimator/live_settings.cpp", "settingKey_", "", ""},
};

// The source with comments blanked (newlines kept) and string and character literals left as they are.
std::string withoutComments(const std::string& text) {
    std::string out = text;
    size_t i = 0;
    while (i < out.size()) {
        const char c = out[i];
        if (c == '"' || c == '\'') {
            for (++i; i < out.size() && out[i] != c; ++i) {
                if (out[i] == '\\') ++i;
            }
            ++i;
        } else if (c == '/' && i + 1 < out.size() && out[i + 1] == '/') {
            for (; i < out.size() && out[i] != '\n'; ++i) out[i] = ' ';
        } else if (c == '/' && i + 1 < out.size() && out[i + 1] == '*') {
            for (; i < out.size() && !(out[i] == '*' && i + 1 < out.size() && out[i + 1] == '/'); ++i) {
                if (out[i] != '\n') out[i] = ' ';
            }
            if (i < out.size()) out[i] = out[i + 1] = ' ';
            i += 2;
        } else {
            ++i;
        }
    }
    return out;
}

// The text between the bracket at `open` and its partner, literals skipped; npos-terminated text when
// unbalanced.
std::string bracketed(const std::string& text, size_t open) {
    const char opening = text[open];
    const char closing = opening == '(' ? ')' : opening == '[' ? ']' : '}';
    int depth = 0;
    for (size_t i = open; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            for (++i; i < text.size() && text[i] != c; ++i) {
                if (text[i] == '\\') ++i;
            }
        } else if (c == opening) {
            ++depth;
        } else if (c == closing && --depth == 0) {
            return text.substr(open + 1, i - open - 1);
        }
    }
    return text.substr(open + 1);
}

std::string trimmed(const std::string& s) {
    const size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// The string literals in an expression, unescaped for the simple escapes a setting name could hold.
std::vector<std::string> literals(const std::string& expression) {
    std::vector<std::string> found;
    for (size_t i = 0; i < expression.size(); ++i) {
        if (expression[i] == '\'') {
            for (++i; i < expression.size() && expression[i] != '\''; ++i) {
                if (expression[i] == '\\') ++i;
            }
            continue;
        }
        if (expression[i] != '"') continue;
        std::string value;
        for (++i; i < expression.size() && expression[i] != '"'; ++i) {
            if (expression[i] == '\\' && i + 1 < expression.size()) ++i;
            value += expression[i];
        }
        found.push_back(value);
    }
    return found;
}

// Literals joined by a conditional or standing alone name settings; anything else that computes a name
// (a concatenation, a call) counts as indirect.
bool namesOnlyLiterals(const std::string& argument) {
    std::string outside;
    bool inLiteral = false;
    for (size_t i = 0; i < argument.size(); ++i) {
        if (argument[i] == '"') {
            inLiteral = !inLiteral;
            continue;
        }
        if (inLiteral) {
            if (argument[i] == '\\') ++i;
            continue;
        }
        outside += argument[i];
    }
    if (argument.find('"') == std::string::npos) return false;
    return outside.find('+') == std::string::npos && outside.find('(') == std::string::npos;
}

// A declaration's parameter ("std::string_view name", "const std::string& name") rather than an argument.
bool isParameter(const std::string& argument) {
    static const std::regex parameter(R"(^(const\s+)?[A-Za-z_][\w:<>]*\s*[&*]?\s+[&*]?\s*[A-Za-z_]\w*$)");
    return std::regex_match(argument, parameter);
}

struct Read {
    std::string file;  // relative to the source root, with "/"
    int line = 0;
    std::string reader;
    std::string argument;
};

int lineOf(const std::string& text, size_t offset) {
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(offset), '\n'));
}

// Every call of a reader and every lookup in a settings map: name(...), map.find(...), map.at(...),
// map.count(...), map[...].
std::vector<Read> findReads(const std::string& file, const std::string& source) {
    const std::string text = withoutComments(source);
    static const std::regex reader(
        R"(\b(floatSetting|intSetting|boolSetting|stringSetting|getBoolRef|getIntRef|getStringRef|getBool|getInt|getString)\s*\(|\b(floatSettings|intSettings|floatTargets|intTargets|boolSettings|stringSettings|current)\s*(?:\.\s*(?:find|at|count)\s*\(|\[))");
    std::vector<Read> reads;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), reader); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        const size_t start = static_cast<size_t>(m.position(0));
        // A definition (BodyEstimator::floatSetting) or a member of something else (x.floatSetting is a call).
        if (start >= 2 && text.compare(start - 2, 2, "::") == 0) continue;
        const size_t open = start + static_cast<size_t>(m.length(0)) - 1;
        Read read;
        read.file = file;
        read.line = lineOf(text, start);
        read.reader = m[1].matched ? m[1].str() : m[2].str();
        read.argument = trimmed(bracketed(text, open));
        if (isParameter(read.argument)) continue;
        reads.push_back(read);
    }
    return reads;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The string literals of a table's initializer: from the table's name to the end of its braces.
std::vector<std::string> tableNames(const std::string& source, const std::string& table) {
    const std::string text = withoutComments(source);
    const std::regex definition("\\b" + table + "\\b[^;={]*=?\\s*\\{");
    std::smatch m;
    if (!std::regex_search(text, m, definition)) return {};
    const size_t open = static_cast<size_t>(m.position(0) + m.length(0)) - 1;
    return literals(bracketed(text, open));
}

bool accepts(Accepts a, const SettingValue& value) {
    switch (a) {
        case Accepts::Number:
            return std::holds_alternative<float>(value) || std::holds_alternative<int32_t>(value);
        case Accepts::Int:
            return std::holds_alternative<int32_t>(value);
        case Accepts::Bool:
            return std::holds_alternative<bool>(value);
        case Accepts::String:
            return std::holds_alternative<std::string>(value);
        case Accepts::Any:
            return true;
    }
    return false;
}

const char* typeText(const SettingValue& value) {
    if (std::holds_alternative<float>(value)) return "float";
    if (std::holds_alternative<int32_t>(value)) return "int";
    if (std::holds_alternative<bool>(value)) return "bool";
    return "string";
}

// What is wrong with one named read, or empty.
std::string checkName(const std::string& name, Accepts a, const std::map<std::string, SettingValue>& table) {
    const auto found = table.find(name);
    if (found == table.end()) return "\"" + name + "\" is not in the settings table";
    if (!accepts(a, found->second)) {
        return "\"" + name + "\" is a " + typeText(found->second) + " setting, read where " + acceptsText(a) +
               " is expected";
    }
    return "";
}

std::map<std::string, SettingValue> settingTypes() {
    std::map<std::string, SettingValue> types;
    for (const Setting& s : settingsTable()) types[s.name] = s.value;
    return types;
}

// Every problem of the reads in the files given (path relative to the root, and its text).
std::vector<std::string> problems(const std::vector<std::pair<std::string, std::string>>& files,
                                  std::vector<Read>* seen = nullptr) {
    const auto table = settingTypes();
    std::map<std::string, std::string> byPath(files.begin(), files.end());
    std::vector<std::string> out;
    for (const auto& [path, source] : files) {
        for (const Read& read : findReads(path, source)) {
            if (seen) seen->push_back(read);
            const std::string where =
                path + ":" + std::to_string(read.line) + " " + read.reader + "(" + read.argument + "): ";
            const Accepts a = readers().at(read.reader);
            if (namesOnlyLiterals(read.argument)) {
                for (const std::string& name : literals(read.argument)) {
                    const std::string problem = checkName(name, a, table);
                    if (!problem.empty()) out.push_back(where + problem);
                }
                continue;
            }
            const IndirectRead* listed = nullptr;
            for (const IndirectRead& indirect : kIndirectReads) {
                if (path == indirect.file && read.argument == indirect.argument) listed = &indirect;
            }
            if (!listed) {
                out.push_back(where + "a name this check cannot see; list the table it comes from in kIndirectReads");
                continue;
            }
            if (std::string(listed->table).empty()) continue;
            const auto tableSource = byPath.find(listed->tableFile);
            const std::vector<std::string> names = tableSource == byPath.end()
                                                       ? std::vector<std::string>{}
                                                       : tableNames(tableSource->second, listed->table);
            if (names.empty()) {
                out.push_back(where + "no names found in " + listed->table + " of " + listed->tableFile);
                continue;
            }
            for (const std::string& name : names) {
                const std::string problem = checkName(name, a, table);
                if (!problem.empty()) out.push_back(where + listed->table + ": " + problem);
            }
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> sourceTree() {
    std::vector<std::pair<std::string, std::string>> files;
    const fs::path root(QUORVELIN_SOURCE_DIR);
    for (const char* folder : {"estimation", "driver"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
            files.emplace_back(entry.path().lexically_relative(root).generic_string(), readText(entry.path()));
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(SettingReads, EveryNameTheCodeReadsIsInTheTableWithATypeItCanTake) {
    std::vector<Read> seen;
    const auto files = sourceTree();
    const std::vector<std::string> found = problems(files, &seen);
    for (const std::string& problem : found) ADD_FAILURE() << problem;

    // The walk itself reached both trees and their reads (a wrong root would pass with nothing read).
    const auto read = [&](const std::string& file, const std::string& reader, const std::string& argument) {
        return std::any_of(seen.begin(), seen.end(), [&](const Read& r) {
            return r.file == file && r.reader == reader && r.argument == argument;
        });
    };
    EXPECT_TRUE(read("driver/loop/main_loop.cpp", "getInt", "\"Tracker Init Delay\""));
    EXPECT_TRUE(read("driver/loop/main_loop.cpp", "getStringRef", "bone.name"));
    EXPECT_TRUE(read("estimation/estimator/frame_settings.cpp", "floatSetting", "kDevFloatNames[i]"));
    EXPECT_TRUE(read("driver/loop/main_loop.cpp", "stringSettings", "\"Tracker Model Style\""));
}

// The check on small sources: what it finds, and what it reports.
TEST(SettingReads, TheScanFindsReadsAndReportsEachKindOfMistake) {
    struct Case {
        const char* source;
        std::vector<std::string> expected;  // the problems, each from its "): " on
    };
    const std::vector<Case> cases = {
        {R"(x = floatSetting("Hip Width") + intSetting("Hip Width") + intSetting("Bed Height");)", {}},
        {"// floatSetting(\"Not A Setting\")\n/* getBool(\"Nor This\") */ y = boolSetting(\"Floor Collision\");", {}},
        {"z = stringSetting(\n    side == 0 ? \"Cross Preference\" : \"Sit Depth\");",
         {"\"Sit Depth\" is a float setting, read where a string setting is expected"}},
        {R"(a = settings.getInt("User Height");)",
         {"\"User Height\" is a float setting, read where an int setting is expected"}},
        {R"(b = settings.getBool("Use Proxy Tracker");)", {"\"Use Proxy Tracker\" is not in the settings table"}},
        {R"(c = estimator.boolSettings.find("Hips");)",
         {"\"Hips\" is a string setting, read where a bool setting is expected"}},
        {R"(d = floatTargets["Calibration Mode"]; e = settings.current.at("Hips");)", {}},
        {R"(f = floatSetting(prefix + "Width");)",
         {"a name this check cannot see; list the table it comes from in kIndirectReads"}},
        {R"(g = boolSetting(name);)", {"a name this check cannot see; list the table it comes from in kIndirectReads"}},
        {"float BodyEstimator::floatSetting(std::string_view name) { return 0; }\nbool boolSetting(std::string_view "
         "name);",
         {}},
        {R"(h = text.find("\"standing\" : {"); i = file.getFloat("Floor Offset", 0.0f);)", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        for (const std::string& problem : problems({{"example.cpp", c.source}})) {
            got.push_back(problem.substr(problem.find("): ") + 3));
        }
        EXPECT_EQ(got, c.expected) << c.source;
    }
}

TEST(SettingReads, ATableOfNamesIsReadFromItsInitializer) {
    const std::string source = R"(
constexpr std::string_view kNames[2] = {"Dev Float 1", /* "Not This" */ "Dev Float 2"};
constexpr std::array<Pick, 2> kPicks{{
    {"Selected Seat Pose", 0},
    {"Selected Lay Side Pose", 3},
}};)";
    EXPECT_EQ(tableNames(source, "kNames"), (std::vector<std::string>{"Dev Float 1", "Dev Float 2"}));
    EXPECT_EQ(tableNames(source, "kPicks"), (std::vector<std::string>{"Selected Seat Pose", "Selected Lay Side Pose"}));
    EXPECT_TRUE(tableNames(source, "kMissing").empty());
}

}  // namespace
}  // namespace quorvelin
