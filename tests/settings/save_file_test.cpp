// The JSON save store: conversions both ways, the load's roads, the atomic save and its failures, the
// nesting cap, and raw UTF-8.
#include "settings/save_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "settings/file_access.h"
#include "settings/json_document.h"
#include "tests/settings/test_folder.h"

namespace quorvelin {
namespace {

using testing::fileExists;
using testing::readBytes;
using testing::TestFolder;
using testing::writeBytes;
using Lines = std::vector<std::string>;

class SaveStore : public ::testing::Test {
protected:
    SaveStore() : path(folder.file("bind_offsets.json")), store(path) {
        // Collecting the log lines lets the tests compare the exact messages, including how many
        // there are.
        store.logger = [this](const std::string& text) { lines.push_back(text); };
    }
    // An injected fault stays set until it is replaced, so it is cleared here even when a test
    // ends early; otherwise later saves would fail.
    ~SaveStore() override { file_access::injectFaultsForTesting(file_access::kNoFaults); }

    // The log messages end with the path in quotes and a line feed.
    std::string q(const std::string& text) const { return "\"" + text + "\"\n"; }

    // The order of these members matters: they are initialized in the order of declaration, and
    // path is made from folder, then store from path.
    TestFolder folder;
    std::string path;
    SaveFile store;
    Lines lines;
};

// The levels count objects: nested(2) gives {"k":{"k":1}}.
std::string nested(int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "{\"k\":";
    text += "1";
    for (int i = 0; i < levels; ++i) text += "}";
    return text;
}

TEST_F(SaveStore, AnEmptyStoreSavesNullAndLoadsBackEmpty) {
    EXPECT_TRUE(store.save());
    EXPECT_EQ(readBytes(path), "null");
    EXPECT_FALSE(fileExists(path + ".tmp"));
    // This entry is added after the save, so the store ends up empty only if the load replaces the
    // entries instead of merging into them.
    store.set("x", SaveValue(int32_t{1}));
    EXPECT_TRUE(store.load());
    EXPECT_TRUE(store.entries.empty());
    EXPECT_EQ(lines, (Lines{"Successfully saved to " + q(path), "Successfully loaded save file " + q(path)}));
}

TEST_F(SaveStore, MembersInKeyOrderWithIndentFourAndLineFeedsOnly) {
    store.set("b", SaveValue(SaveMap{{"y", SaveValue(0.5f)}, {"x", SaveValue(true)}}));
    store.set("a", SaveValue(int32_t{1}));
    // JSON numbers are written as doubles, so 0.1f appears as the double nearest to what the float
    // really holds. Narrowing it on the load gives exactly 0.1f again.
    store.set("c", SaveValue(0.1f));
    // The ".0" has to stay in the file: written as a bare 1, the value would come back as an int
    // and getFloat would return its default.
    store.set("d", SaveValue(1.0f));
    store.set("e", SaveValue(int32_t{-7}));
    store.set("f", "text");
    ASSERT_TRUE(store.save());
    EXPECT_EQ(readBytes(path),
              "{\n    \"a\": 1,\n    \"b\": {\n        \"x\": true,\n        \"y\": 0.5\n    },\n"
              "    \"c\": 0.10000000149011612,\n    \"d\": 1.0,\n    \"e\": -7,\n    \"f\": \"text\"\n}");

    SaveFile back(path);
    ASSERT_TRUE(back.load());
    EXPECT_EQ(back.entries.size(), 6u);
    EXPECT_EQ(std::get<float>(back.entries.at("c")), 0.1f);
    EXPECT_EQ(back.entries.at("d").index(), 1u) << "1.0 reads back as a float";
    EXPECT_EQ(std::get<int32_t>(back.entries.at("e")), -7);
    EXPECT_EQ(std::get<std::string>(back.entries.at("f")), "text");
    EXPECT_EQ(back.getNestedFloat("b", "y", 9.0f), 0.5f);
    EXPECT_TRUE(back.getNestedBool("b", "x", false));
}

TEST_F(SaveStore, JsonKindsBecomeTheirAlternatives) {
    struct Case {
        const char* json;
        size_t index;
        SaveValue expected;
    };
    // The index is the position of the type in the variant: 0 int, 1 float, 2 bool, 3 string, 4
    // map. Integers keep their low 32 bits, so 3000000000 becomes 3000000000 - 4294967296 =
    // -1294967296 and the largest 64-bit number becomes -1. Null and arrays become the int 0, and
    // 1e39, beyond the range of a float, becomes infinity.
    const Case cases[] = {
        {"4294967297", 0, SaveValue(int32_t{1})},
        {"3000000000", 0, SaveValue(int32_t{-1294967296})},
        {"-5", 0, SaveValue(int32_t{-5})},
        {"18446744073709551615", 0, SaveValue(int32_t{-1})},
        {"null", 0, SaveValue(int32_t{0})},
        {"[1, 2]", 0, SaveValue(int32_t{0})},
        {"true", 2, SaveValue(true)},
        {"2.5", 1, SaveValue(2.5f)},
        {"1e39", 1, SaveValue(std::numeric_limits<float>::infinity())},
        {"\"\xc3\xa9\"", 3, SaveValue(std::string("\xc3\xa9"))},
        {"{\"z\": 1, \"a\": {\"m\": false}}", 4,
         SaveValue(SaveMap{{"a", SaveValue(SaveMap{{"m", SaveValue(false)}})}, {"z", SaveValue(int32_t{1})}})},
    };
    for (const Case& c : cases) {
        const SaveValue value = jsonToSaveValue(nlohmann::json::parse(c.json));
        EXPECT_EQ(value.index(), c.index) << c.json;
        EXPECT_TRUE(value.base() == c.expected.base()) << c.json;
    }
}

TEST_F(SaveStore, TopLevelsOtherThanObjects) {
    struct Case {
        const char* content;
        std::vector<std::string> keys;
    };
    // An array's elements are stored under their positions as text, a lone number or string under
    // the empty key, and null gives no entries. Text after the first complete value is ignored, so
    // "{} and then text" loads as an empty object.
    for (const Case& c : {Case{"[\"p\", 2]", {"0", "1"}}, Case{"7", {""}}, Case{"null", {}},
                          Case{"{} and then text", {}}, Case{"\"s\"", {""}}}) {
        writeBytes(path, c.content);
        store.set("old", SaveValue(int32_t{1}));
        EXPECT_TRUE(store.load()) << c.content;
        std::vector<std::string> keys;
        for (const auto& entry : store.entries) keys.push_back(entry.first);
        // The keys are sorted before the comparison, so the test does not depend on the order in
        // which the store holds them.
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(keys, c.keys) << c.content;
    }
    writeBytes(path, "[\"p\", 2]");
    ASSERT_TRUE(store.load());
    EXPECT_EQ(std::get<std::string>(store.entries.at("0")), "p");
    EXPECT_EQ(std::get<int32_t>(store.entries.at("1")), 2);
    writeBytes(path, "7");
    ASSERT_TRUE(store.load());
    EXPECT_EQ(std::get<int32_t>(store.entries.at("")), 7);
}

TEST_F(SaveStore, UnparsableFilesKeepTheEntries) {
    // These cover cut-off and empty text, a comment, a trailing comma, one level more than the
    // cap, and extreme nesting. A file that exists but does not parse must not cost the entries
    // already in memory.
    for (const std::string& content :
         {std::string("{"), std::string(""), std::string("// c\n{}"), std::string("{\"a\": 1,}"),
          nested(kMaxJsonDepth + 1), std::string(100000, '[')}) {
        store.entries.clear();
        store.set("kept", SaveValue(int32_t{5}));
        writeBytes(path, content);
        lines.clear();
        EXPECT_FALSE(store.load()) << content.substr(0, 40);
        ASSERT_EQ(store.entries.size(), 1u);
        EXPECT_EQ(std::get<int32_t>(store.entries.at("kept")), 5);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("ERROR: JSON LOAD ERROR: ", 0), 0u);
        EXPECT_EQ(lines[0].back(), '\n');
    }
    // The lines still hold the last case, the 100000 open brackets: it is refused for its depth,
    // not for its missing closing brackets.
    EXPECT_NE(lines[0].find("nested deeper than 64 levels"), std::string::npos) << lines[0];
}

TEST_F(SaveStore, NestingUpToTheCapLoads) {
    writeBytes(path, nested(kMaxJsonDepth));
    ASSERT_TRUE(store.load());
    const SaveValue* level = &store.entries.at("k");
    int depth = 1;
    // The depth starts at 1 for the value inside the outermost object and grows with each map
    // entered, so it ends at the number of nested objects.
    while (const SaveMap* map = std::get_if<SaveMap>(&level->base())) {
        level = &map->at("k");
        ++depth;
    }
    EXPECT_EQ(depth, kMaxJsonDepth);
    EXPECT_TRUE(store.save());
    // Both sides are parsed because the saved text is indented and the generated one is not.
    EXPECT_EQ(nlohmann::json::parse(readBytes(path)), nlohmann::json::parse(nested(kMaxJsonDepth)));
}

// Unlike a file that does not parse, a missing one clears the entries, and it is logged as a
// warning rather than an error. The load returns false in both cases.
TEST_F(SaveStore, AMissingFileEmptiesTheStore) {
    store.set("x", SaveValue(int32_t{1}));
    EXPECT_FALSE(store.load());
    EXPECT_TRUE(store.entries.empty());
    EXPECT_EQ(lines, (Lines{"WARNING: Failed to load save file " + q(path)}));
}

TEST_F(SaveStore, GettersNeverConvertOrInsert) {
    store.set("int", SaveValue(int32_t{3}));
    store.set("float", SaveValue(2.5f));
    store.set("map", SaveValue(SaveMap{{"i", SaveValue(int32_t{4})}, {"f", SaveValue(1.5f)}, {"b", SaveValue(true)}}));
    // An int is not converted for a float getter; the caller gets its default, just as for a
    // missing name.
    EXPECT_EQ(store.getFloat("int", -1.0f), -1.0f);
    EXPECT_EQ(store.getFloat("float", -1.0f), 2.5f);
    EXPECT_EQ(store.getFloat("missing", -1.0f), -1.0f);
    EXPECT_EQ(store.getNestedInt("map", "i", -1), 4);
    EXPECT_EQ(store.getNestedInt("map", "f", -1), -1);
    EXPECT_EQ(store.getNestedFloat("map", "f", -1.0f), 1.5f);
    EXPECT_EQ(store.getNestedFloat("map", "i", -1.0f), -1.0f);
    EXPECT_TRUE(store.getNestedBool("map", "b", false));
    EXPECT_FALSE(store.getNestedBool("map", "missing", false));
    // A nested lookup through an entry that is not a map gives the default as well.
    EXPECT_FALSE(store.getNestedBool("int", "b", false));
    EXPECT_FALSE(store.getNestedBool("missing", "b", false));
    // Still three entries: looking up a missing name must not add it, or it would end up in the
    // file at the next save.
    EXPECT_EQ(store.entries.size(), 3u);
}

TEST_F(SaveStore, SaveCreatesTheFolderChain) {
    SaveFile deep(folder.file("a") + testing::kSep + "b" + testing::kSep + "dm_devices.json");
    deep.set("k", SaveValue(int32_t{1}));
    EXPECT_TRUE(deep.save());
    EXPECT_EQ(readBytes(deep.path), "{\n    \"k\": 1\n}");
}

TEST_F(SaveStore, InvalidUtf8FailsAndKeepsThePreviousFile) {
    writeBytes(path, "previous");
    // The bytes 0xff and 0xfe never occur in valid UTF-8, so making the JSON text fails.
    store.set("bad", SaveValue(std::string("\xff\xfe")));
    EXPECT_FALSE(store.save());
    EXPECT_EQ(lines, (Lines{"ERROR: Failed to save state to " + q(path)}));
    EXPECT_EQ(readBytes(path), "previous");
    EXPECT_TRUE(fileExists(path + ".tmp"));
    EXPECT_EQ(readBytes(path + ".tmp"), "") << "the temporary file was opened before the text was made";

    store.entries.clear();
    store.set("good", SaveValue(int32_t{1}));
    EXPECT_TRUE(store.save());
    EXPECT_FALSE(fileExists(path + ".tmp")) << "the next good save renames it away";
}

TEST_F(SaveStore, NonAsciiIsWrittenRaw) {
    store.set(
        "Gr\xc3\xb6\xc3\x9f"
        "e",
        "\xe6\xb8\xac\xe8\xa9\xa6");
    ASSERT_TRUE(store.save());
    EXPECT_EQ(readBytes(path),
              "{\n    \"Gr\xc3\xb6\xc3\x9f"
              "e\": \"\xe6\xb8\xac\xe8\xa9\xa6\"\n}");
}

TEST_F(SaveStore, FailedSavesLeaveThePreviousFileByteForByte) {
    writeBytes(path, "{\"previous\": true}");
    store.set("k", SaveValue(int32_t{1}));
    // A failing flush to disk fails the save before the rename: the rename never exposes unflushed bytes.
    for (unsigned fault : {unsigned{file_access::kFailRename}, unsigned{file_access::kFailWrite},
                           unsigned{file_access::kFailOpen}, unsigned{file_access::kFailFlush}}) {
        // Each fault logs the same single line, so the lines of the previous round have to go
        // first.
        lines.clear();
        file_access::injectFaultsForTesting(fault);
        EXPECT_FALSE(store.save()) << fault;
        EXPECT_EQ(lines, (Lines{"ERROR: Failed to save state to " + q(path)}));
        EXPECT_EQ(readBytes(path), "{\"previous\": true}");
    }
    file_access::injectFaultsForTesting(file_access::kNoFaults);
    EXPECT_TRUE(store.save());
    EXPECT_EQ(readBytes(path), "{\n    \"k\": 1\n}");
    EXPECT_FALSE(fileExists(path + ".tmp"));
}

// A failed rename leaves the store's temporary file behind, which makes its name visible: ".tmp"
// follows the full file name instead of replacing ".json".
TEST(SaveStoreTemp, TheTemporaryNameAppendsToTheLastComponent) {
    TestFolder folder;
    const std::string path = folder.file("bind_offsets.json");
    file_access::injectFaultsForTesting(file_access::kFailRename);
    SaveFile store(path);
    EXPECT_FALSE(store.save());
    // This test does not use the fixture, so it has to clear the fault itself.
    file_access::injectFaultsForTesting(file_access::kNoFaults);
    EXPECT_EQ(readBytes(folder.file("bind_offsets.json.tmp")), "null");
    EXPECT_FALSE(fileExists(path));
}

}  // namespace
}  // namespace quorvelin
