// The render-model table (every row, the combinations without a folder), the part word and the path
// with its style rules.
#include "driver/proxies/render_model.h"

#include <gtest/gtest.h>

#include <array>

namespace quorvelin {
namespace {

// The rows show the status being ignored for types 0 and 1, even when negative, so type 0 with
// status -1 is still Estimated. Types 2 to 4 depend on it: status 0 picks the type's own folder, 1
// and 2 share Fallback, and 3 gives ERROR.
TEST(ChooseRenderModel, EveryRowOfTheTable) {
    struct Row {
        int32_t type, status;
        const char* folder;
        RenderCategory category;
    };
    // The size is spelled out, so it must change with the rows: an extra row does not compile,
    // while a missing one leaves a zeroed Row whose null folder would reach the comparison below.
    const std::array<Row, 19> rows = {{
        {0, 0, "Estimated/", RenderEstimated},
        {0, 3, "Estimated/", RenderEstimated},
        {0, 7, "Estimated/", RenderEstimated},
        {1, 0, "ERROR/", RenderError},
        {1, 2, "ERROR/", RenderError},
        {1, -4, "ERROR/", RenderError},
        {2, 0, "IMU/", RenderImu},
        {3, 0, "Positional/", RenderPositional},
        {4, 0, "SixDOF/", RenderSixDof},
        {2, 1, "Fallback/", RenderFallback},
        {3, 1, "Fallback/", RenderFallback},
        {4, 1, "Fallback/", RenderFallback},
        {2, 2, "Fallback/", RenderFallback},
        {3, 2, "Fallback/", RenderFallback},
        {4, 2, "Fallback/", RenderFallback},
        {2, 3, "ERROR/", RenderError},
        {3, 3, "ERROR/", RenderError},
        {4, 3, "ERROR/", RenderError},
        {0, -1, "Estimated/", RenderEstimated},
    }};
    for (const Row& row : rows) {
        const RenderModelChoice c = chooseRenderModel(row.type, row.status);
        EXPECT_TRUE(c.known) << row.type << "/" << row.status;
        EXPECT_EQ(c.folder, row.folder) << row.type << "/" << row.status;
        EXPECT_EQ(c.category, row.category) << row.type << "/" << row.status;
    }
}

// Types 2 to 4 lose their folder once the status leaves 0 to 3, and types outside 0 to 4 have none
// at any status tried. The pair 9 and 3 shows that status 3 alone does not select ERROR; the type
// must be known too.
TEST(ChooseRenderModel, OtherCombinationsHaveNoFolder) {
    const std::array<std::pair<int32_t, int32_t>, 7> rows = {
        {{4, 5}, {2, -1}, {3, 4}, {5, 0}, {-1, 0}, {9, 3}, {4, 100}}};
    for (const auto& [type, status] : rows) {
        const RenderModelChoice c = chooseRenderModel(type, status);
        EXPECT_FALSE(c.known) << type << "/" << status;
        EXPECT_TRUE(c.folder.empty()) << type << "/" << status;
    }
}

// The word is looked for inside the name, not cut off at a space: "KneeFoot" has no space and
// still gives "Knee", which also shows that Knee wins over Foot. A name with none of the three
// words comes back whole.
TEST(RenderModelPartWord, ElbowKneeFootElseTheName) {
    const std::array<std::pair<const char*, const char*>, 9> rows = {{{"Elbow Left", "Elbow"},
                                                                      {"Elbow Right", "Elbow"},
                                                                      {"Knee Left", "Knee"},
                                                                      {"Knee Right", "Knee"},
                                                                      {"Foot Left", "Foot"},
                                                                      {"Foot Right", "Foot"},
                                                                      {"Hips", "Hips"},
                                                                      {"Chest", "Chest"},
                                                                      {"KneeFoot", "Knee"}}};
    for (const auto& [name, word] : rows) EXPECT_EQ(renderModelPartWord(name), word) << name;
}

// The folder brings its own trailing slash, so an empty one leaves "Standard/Hips" without a
// doubled slash. An empty style falls back to Standard. Only the exact spelling "Debug" replaces
// the part word with "Debug"; lower-case "debug" is treated like any other style and keeps "Knee".
TEST(RenderModelPath, StylesFromThePartsExamples) {
    const std::array<std::array<const char*, 4>, 9> rows = {{
        {"Standard", "SixDOF/", "Elbow Left", "Standard/SixDOF/Elbow"},
        {"Standard", "Estimated/", "Hips", "Standard/Estimated/Hips"},
        {"Debug", "Fallback/", "Foot Right", "Debug/Fallback/Debug"},
        {"", "SixDOF/", "Knee Left", "Standard/SixDOF/Knee"},
        {"0.5x", "SixDOF/", "Knee Left", "0.5x/SixDOF/Knee"},
        {"debug", "SixDOF/", "Knee Left", "debug/SixDOF/Knee"},
        {"Standard", "", "Hips", "Standard/Hips"},
        {"Whatever", "IMU/", "Chest", "Whatever/IMU/Chest"},
        {"Debug", "", "Chest", "Debug/Debug"},
    }};
    for (const auto& row : rows) EXPECT_EQ(renderModelPath(row[0], row[1], row[2]), row[3]) << row[0] << " " << row[2];
}

}  // namespace
}  // namespace quorvelin
