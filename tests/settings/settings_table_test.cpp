// The registry against the table of settings: every row's category, name, type, default, range, step,
// options and help text, in registration order. The rows here are written out independently of the
// registry's own table; float defaults are given as decimal text and compared with the float nearest it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "settings/settings_manager.h"

namespace quorvelin {
namespace {

// Checks the contents of settingsTable() and the state of a newly built SettingsManager against a
// fixed list of expected rows. Type is the bridge between the two sides: a Row states it outright,
// and typeOf derives it from the alternative held by a SettingValue. The row-by-row tests first
// assert that the two agree, and then let expectDefault read the value as that type. Further tests
// take totals, category order and a few delicate values straight from the registry, with their own
// expected figures, so an edit made alike in both tables still has to be acknowledged there. The
// expected rows are shared and read-only, and each test can run alone.
enum class Type { Float, Int, Bool, String };

// One expected setting. Members are filled by position in the initialisers below, so reordering or
// inserting a member means changing every row. The text pointers refer to string literals, which
// live as long as the program, so copying a Row is harmless.
struct Row {
    // Position in registration order, starting at 0. It is compared with the row's real place in
    // the list, so inserting a row means renumbering all rows after it.
    int index;
    const char* category;
    const char* name;
    // Decides how defaultText is parsed and which alternative the registry's value must hold. The
    // text alone would not settle it: "0" is the default of Float settings such as Sit Depth and
    // of Int settings such as Floor Offset.
    Type type;
    const char* defaultText;  // decimal text, true/false, or the string itself
    // Floats for every type, Int rows included. All zeros stands for no stated range and not for a
    // limit of 0 to 0: Calibration Activation Time has the default 1 with zeros here. A range may
    // also come without a step, as in Background Hue Shift with 0 to 360 and step 0.
    float min, max, step;
    // Choices in the order the registry lists them, empty where there are none. The default need
    // not be among them: Theme defaults to "The Quorv" while its single option is "<Theme Name>".
    std::vector<std::string> options;
    // Compared character for character, so spelling, line breaks and runs of spaces must be the
    // same as in the registry. Settings without a help text of their own carry the word
    // "Description".
    const char* description;
};

// One row per setting, as in the table itself.
// clang-format off
const std::vector<Row>& expectedRows() {
    // Built on the first call and then shared by reference, so callers must not expect a fresh
    // copy. Adding a setting takes more than a row here: the size 104 in two tests, the total for
    // its type, the help text total if it has one, and the category list if its category is new
    // all have to follow.
    static const std::vector<Row> rows = {
        {0, "User Interface", "Language", Type::String, "nil", 0.0f, 0.0f, 0.0f, {}, "This is the Language Tooltip"},
        {1, "User Interface", "UI Scale", Type::Float, "1", 0.5f, 2.0f, 0.1f, {}, "Description"},
        {2, "User Interface", "Show in SteamVR Dashboard", Type::Bool, "true", 0.0f, 0.0f, 0.0f, {}, "Display as a tab in the SteamVR dashboard so you can access it directly in VR."},
        {3, "User Interface", "Minimize On Start", Type::Bool, "false", 0.0f, 0.0f, 0.0f, {}, "Minimizes the app to the taskbar when launched."},
        {4, "User Interface HIDDEN", "Close with SteamVR", Type::Bool, "true", 0.0f, 0.0f, 0.0f, {}, "Close the Quorvelin UI when SteamVR closes."},
        {5, "UI Theme", "Theme", Type::String, "The Quorv", 0.0f, 0.0f, 0.0f, {"<Theme Name>"}, "Description"},
        {6, "UI Theme", "Background Hue Shift", Type::Float, "0", 0.0f, 360.0f, 0.0f, {}, "Description"},
        {7, "General", "Hips", Type::String, "Dynamic", 0.0f, 0.0f, 0.0f, {"Off", "Estimated", "Dynamic"}, "Description"},
        {8, "General", "Chest", Type::String, "Dynamic", 0.0f, 0.0f, 0.0f, {"Off", "Estimated", "Dynamic"}, "Description"},
        {9, "General", "Foot Left", Type::String, "Dynamic", 0.0f, 0.0f, 0.0f, {"Off", "Estimated", "Dynamic"}, "Description"},
        {10, "General", "Foot Right", Type::String, "Dynamic", 0.0f, 0.0f, 0.0f, {"Off", "Estimated", "Dynamic"}, "Description"},
        {11, "General", "Elbow Left", Type::String, "Dynamic", 0.0f, 0.0f, 0.0f, {"Off", "Estimated", "Dynamic"}, "Description"},
        {12, "General", "Elbow Right", Type::String, "Dynamic", 0.0f, 0.0f, 0.0f, {"Off", "Estimated", "Dynamic"}, "Description"},
        {13, "General", "Knee Left", Type::String, "Dynamic", 0.0f, 0.0f, 0.0f, {"Off", "Estimated", "Dynamic"}, "Description"},
        {14, "General", "Knee Right", Type::String, "Dynamic", 0.0f, 0.0f, 0.0f, {"Off", "Estimated", "Dynamic"}, "Description"},
        {15, "General", "Sit Depth", Type::Float, "0", 0.0f, 1.0f, 0.05f, {}, "How far legs are extended while Sitting."},
        {16, "General", "Sit Spread", Type::Float, "0", 0.0f, 1.0f, 0.05f, {}, "Cross/Spread of legs while Sitting."},
        {17, "General", "Lay Depth", Type::Float, "1", 0.0f, 1.0f, 0.05f, {}, "How far legs are extended while Laying."},
        {18, "General", "Lay Spread", Type::Float, "0.7", 0.0f, 1.0f, 0.05f, {}, "Cross/Spread of legs while Laying."},
        {19, "General", "Seat Depth", Type::Float, "0.2", 0.0f, 1.0f, 0.05f, {}, "How far legs are extended while Seated (Seat Estimation)"},
        {20, "General", "Seat Spread", Type::Float, "0.7", 0.0f, 1.0f, 0.05f, {}, "Spread of legs while Seated (Seat Estimation)"},
        {21, "General", "Calibration Mode", Type::Int, "1", 0.0f, 0.0f, 0.0f, {}, "Description"},
        {22, "General", "Manual Depth Alignment", Type::Bool, "false", 0.0f, 0.0f, 0.0f, {}, "Description"},
        {23, "General", "Manual Stance Alignment", Type::Bool, "false", 0.0f, 0.0f, 0.0f, {}, "Description"},
        {24, "General", "Manual Rotation Alignment", Type::Bool, "false", 0.0f, 0.0f, 0.0f, {}, "Description"},
        {25, "General", "T-Pose Calibration", Type::Bool, "true", 0.0f, 0.0f, 0.0f, {}, "Hold a T-pose to enter Calibration mode."},
        {26, "General", "Flash Online Manual", Type::Bool, "true", 0.0f, 0.0f, 0.0f, {}, "Description"},
        {27, "World Floor", "Floor Offset", Type::Int, "0", -500.0f, 500.0f, 0.0f, {}, "Description"},
        {28, "World Floor", "Bed Height", Type::Int, "55", -500.0f, 500.0f, 0.0f, {}, "Description"},
        {29, "World Floor", "Double Tap Toggle", Type::Bool, "true", 0.0f, 0.0f, 0.0f, {}, "Description"},
        {30, "World Floor", "Auto Leave Bed", Type::Bool, "true", 0.0f, 0.0f, 0.0f, {}, "Description"},
        {31, "World Floor", "Floor Collision", Type::Bool, "true", 0.0f, 0.0f, 0.0f, {}, "Keep all proxy trackers above the set floor."},
        {32, "General", "User Height", Type::Float, "0", 0.0f, 250.0f, 0.0f, {}, "Description"},
        {33, "Calibration", "Calibration Style", Type::String, "VRChat (T-Pose)", 0.0f, 0.0f, 0.0f, {"VRChat (T-Pose)"}, "Description"},
        {34, "Calibration", "Calibration Activation Time", Type::Float, "1", 0.0f, 0.0f, 0.0f, {}, "Time (in seconds) the calibration pose must be held to enter calibration mode."},
        {35, "Calibration", "Sync Quorvelin Floor to SteamVR", Type::Bool, "true", 0.0f, 0.0f, 0.0f, {}, "Overrides SteamVR's floor height using Quorvelin's calibrated floor. After you set your IRL height, tpose to automatically adjust the floor height."},
        {36, "Alignment Offsets", "Stance Adjustment Offset", Type::Float, "0", -1.0f, 1.0f, 0.05f, {}, "Description"},
        {37, "Alignment Offsets", "Rotation Adjustment Offset", Type::Float, "0", -45.0f, 45.0f, 1.0f, {}, "Description"},
        {38, "Alignment Offsets", "Depth Adjustment Offset", Type::Float, "0", -1.0f, 1.0f, 0.05f, {}, "Description"},
        {39, "Mixed Tracking Calibration", "Pencil Pose (Feet Together)", Type::Bool, "true", 0.0f, 0.0f, 0.0f, {}, "Stand straight with both feet together during calibration to keep offsets consistent without needing perfect alignment."},
        {40, "Mixed Tracking Calibration", "Link Range", Type::Float, "35", 0.0f, 100.0f, 0.0f, {}, "Distance (in cm) at which a tracker device can link to a proxy tracker."},
        {41, "Proportions", "Neck Length", Type::Float, "0.09", 0.03f, 0.16f, 0.01f, {}, "Description"},
        {42, "Proportions", "Shoulder Width", Type::Float, "0.18", 0.05f, 0.25f, 0.01f, {}, "Description"},
        {43, "Proportions", "Arm Length", Type::Float, "0.3", 0.2f, 0.4f, 0.01f, {}, "Description"},
        {44, "Proportions", "Hip Width", Type::Float, "0.12", 0.05f, 0.25f, 0.01f, {}, "Description"},
        {45, "Proportions", "Leg Length", Type::Float, "0.63", 0.5f, 0.7f, 0.01f, {}, "Description"},
        {46, "Pose Preference", "Cross Preference", Type::String, "Right", 0.0f, 0.0f, 0.0f, {"Left", "Right"}, "Swap the preferred leg for crossing over the other when sitting or laying."},
        {47, "Pose Preference", "Elbow Rotation Represents", Type::String, "Upper Arm", 0.0f, 0.0f, 0.0f, {"Upper Arm", "Forearm"}, "Description"},
        {48, "Pose Preference", "Knee Rotation Represents", Type::String, "Thigh", 0.0f, 0.0f, 0.0f, {"Thigh", "Shin"}, "Description"},
        {49, "Pose Adjustment", "Elbow Roll Offset", Type::Int, "0", -45.0f, 45.0f, 1.0f, {}, "Offset of elbow roll in degrees."},
        {50, "Pose Adjustment", "Knee Roll Offset", Type::Int, "0", -45.0f, 45.0f, 1.0f, {}, "Offset of knee roll in degrees."},
        {51, "Movement", "Hip Sway Amount", Type::Float, "0.5", 0.0f, 5.0f, 0.1f, {}, "Amount estimated hips sway when shifting weight."},
        {52, "Movement", "Hip Counterbalance", Type::Float, "1", 0.0f, 3.0f, 0.1f, {}, "Amount estimated hips move to counteract head movement."},
        {53, "Seat Estimation", "Seat Estimation", Type::Bool, "true", 0.0f, 0.0f, 0.0f, {}, "When sitting in a chair (or other seat) transition into a seated pose."},
        {54, "Seat Estimation", "Seat Estimation Trigger Sensitivity", Type::Float, "0.3", 0.0f, 1.0f, 0.1f, {}, "How easy it is to trigger Seat Estimation."},
        {55, "Movement2", "Push To Realign", Type::Bool, "true", 0.0f, 0.0f, 0.0f, {}, "When laying down use controllers to push hips back into place if torso got mis-algined."},
        {56, "Movement2", "Advanced Chest", Type::Bool, "true", 0.0f, 0.0f, 0.0f, {}, "Use a more dynamic chest/shoulder estimation"},
        {57, "Movement2", "No Stick Mode", Type::Bool, "false", 0.0f, 0.0f, 0.0f, {}, "Feet don't 'stick' in place when planted. Causes estimation to feel less stiff but less controlled."},
        {58, "Movement2", "Experimental Lean", Type::Bool, "false", 0.0f, 0.0f, 0.0f, {}, "Option to allow torso lean while feet are in a wider stance.                !!! MAY CAUSE ESTIMATION TO FEEL LESS STABLE !!!"},
        {59, "Motion Smoothing", "Motion Smoothing", Type::Float, "0", 0.0f, 10.0f, 1.0f, {}, "Smooths final tracker motion. Reacts fast to motion while smoothing out idle wobble.\n\nHigher = steadier, lower = tracks finer detail."},
        {60, "Motion Smoothing", "Reduce Vertical Smoothing", Type::Bool, "true", 0.0f, 0.0f, 0.0f, {}, "Reduces smoothing on vertical motion to prevent the chest and hips from compressing during crouching or stretching during jumps."},
        {61, "Custom Poses", "Use Custom Poses", Type::Bool, "false", 0.0f, 0.0f, 0.0f, {}, "NOTE: Custom Poses is an advanced feature intended for experienced users and may produce unintended results."},
        {62, "Custom Poses", "Selected Seat Pose", Type::String, "", 0.0f, 0.0f, 0.0f, {}, "Description"},
        {63, "Custom Poses", "Selected Sitting Pose", Type::String, "", 0.0f, 0.0f, 0.0f, {}, "Description"},
        {64, "Custom Poses", "Selected Lay Back Pose", Type::String, "", 0.0f, 0.0f, 0.0f, {}, "Description"},
        {65, "Custom Poses", "Selected Lay Side Pose", Type::String, "", 0.0f, 0.0f, 0.0f, {}, "Description"},
        {66, "Custom Poses", "Selected Lay Front Pose", Type::String, "", 0.0f, 0.0f, 0.0f, {}, "Description"},
        {67, "Fallback Triggers", "Tracking Status", Type::Bool, "true", 0.0f, 0.0f, 0.0f, {}, "Trigger Fallback based on device's SteamVR tracking status"},
        {68, "Fallback Triggers", "Distance", Type::Bool, "true", 0.0f, 0.0f, 0.0f, {}, "Trigger Fallback when tracker gets an unrealistic distance away from body's center of mass"},
        {69, "Fallback Triggers", "Complete Tracking Loss", Type::Bool, "true", 0.0f, 0.0f, 0.0f, {}, "Trigger Fallback when device completely looses tracking"},
        {70, "Fallback", "Fallback Blend Speed", Type::Float, "3", 1.0f, 20.0f, 0.5f, {}, "Description"},
        {71, "Fallback Padding", "Start Fallback Padding", Type::Float, "1", 0.0f, 5.0f, 0.0f, {}, "Duration (in seconds) to wait after tracking loss before entering fallback."},
        {72, "Fallback Padding", "End Fallback Padding", Type::Float, "1", 0.0f, 5.0f, 0.0f, {}, "Duration (in seconds) of consistent tracking required for a tracker to exit fallback."},
        {73, "Mixed Tracking", "Use Proxy Trackers", Type::Bool, "true", 0.0f, 0.0f, 0.0f, {}, "Use virtual proxy trackers and hide linked tracker device (fallback not supported if disabled)."},
        {74, "Mixed Tracking", "Preserve Trackers", Type::Bool, "false", 0.0f, 0.0f, 0.0f, {}, "Don't hide linked tracker devices when using proxy trackers."},
        {75, "Mixed Tracking", "Restore Binds on Start", Type::Bool, "true", 0.0f, 0.0f, 0.0f, {}, "Restore previous session's device roles & offsets"},
        {76, "Mixed Tracking", "Lock Offsets with Device Lock", Type::Bool, "false", 0.0f, 0.0f, 0.0f, {}, "Locking a device in Device Manager prevents its offsets from being recalculated."},
        {77, "Other", "Tracker Model Style", Type::String, "Standard", 0.0f, 0.0f, 0.0f, {"Standard", "0.5x", "Debug"}, "Description"},
        {78, "Other", "Author Name", Type::String, "", 0.0f, 0.0f, 0.0f, {}, "Default Author Name to use when creating new Custom Poses."},
        {79, "Other", "Hide Unbound Devices", Type::Bool, "false", 0.0f, 0.0f, 0.0f, {}, "Any devices marked as Unbound and Locked in the Device Manager will be visually hidden in SteamVR."},
        {80, "Other", "Disable Velocity Math", Type::Bool, "false", 0.0f, 0.0f, 0.0f, {}, "Can prevent overshoot from velocity prediction, but removes frame smoothing, causing more visible jitter."},
        {81, "Other", "Log Verbose Debug Messages", Type::Bool, "false", 0.0f, 0.0f, 0.0f, {}, "Description"},
        {82, "Other", "Configure VRChat for Auto Calibration", Type::Bool, "true", 0.0f, 0.0f, 0.0f, {}, "Enable OSC, One Handed Calibration, and IK logging in VRChat to allow for automatic calibration in VRChat."},
        {83, "_Developer", "Send Debug Info", Type::String, "NONE", 0.0f, 0.0f, 0.0f, {"NONE", "General", "Step Logic", "Seat Estimation", "other"}, "Description"},
        {84, "_Developer", "Dev Bool 1", Type::Bool, "false", 0.0f, 0.0f, 0.0f, {}, "Description"},
        {85, "_Developer", "Dev Bool 2", Type::Bool, "false", 0.0f, 0.0f, 0.0f, {}, "Description"},
        {86, "_Developer", "Dev Bool 3", Type::Bool, "false", 0.0f, 0.0f, 0.0f, {}, "Description"},
        {87, "_Developer", "Dev Float 1", Type::Float, "0", 0.0f, 0.0f, 0.0f, {}, "Description"},
        {88, "_Developer", "Dev Float 2", Type::Float, "0", 0.0f, 0.0f, 0.0f, {}, "Description"},
        {89, "_Developer", "Dev Float 3", Type::Float, "0", 0.0f, 0.0f, 0.0f, {}, "Description"},
        {90, "_Developer", "Dev Float 4", Type::Float, "0", 0.0f, 0.0f, 0.0f, {}, "Description"},
        {91, "_Developer", "Dev Float 5", Type::Float, "0", 0.0f, 0.0f, 0.0f, {}, "Description"},
        {92, "_Developer", "Dev Float 6", Type::Float, "0", 0.0f, 0.0f, 0.0f, {}, "Description"},
        {93, "_Developer", "Dev Float 7", Type::Float, "0", 0.0f, 0.0f, 0.0f, {}, "Description"},
        {94, "_Developer", "Dev Float 8", Type::Float, "0", 0.0f, 0.0f, 0.0f, {}, "Description"},
        {95, "_Developer", "Dev Float 9", Type::Float, "0", 0.0f, 0.0f, 0.0f, {}, "Description"},
        {96, "_Developer", "Dev Float 10", Type::Float, "0", 0.0f, 0.0f, 0.0f, {}, "Description"},
        {97, "_Developer", "RECORDING", Type::Bool, "false", 0.0f, 0.0f, 0.0f, {}, "Description"},
        {98, "_Developer", "Send Debug Config Strings", Type::Bool, "false", 0.0f, 0.0f, 0.0f, {}, "Description"},
        {99, "_Developer", "Auto Calibration Wait Delay", Type::Float, "0.1", 0.0f, 0.0f, 0.0f, {}, "Description"},
        {100, "HIDDEN", "Always Calculate Velocity", Type::Bool, "false", 0.0f, 0.0f, 0.0f, {}, "Always calculate velocity from motion rather than pulling velocity from the linked tracker."},
        {101, "HIDDEN", "ShowWelcomeMessagePopup", Type::Bool, "true", 0.0f, 0.0f, 0.0f, {}, "Description"},
        {102, "HIDDEN", "Tracker Init Delay", Type::Int, "0", 0.0f, 1000.0f, 1.0f, {}, "Description"},
        {103, "HIDDEN", "Proxy Disable Is Visual Only", Type::Bool, "false", 0.0f, 0.0f, 0.0f, {}, "Disabling proxy trackers in the main UI won't affect the functionality or binding in any way, just hides it from SteamVR. Allows bound trackers to stay hidden even if unbound."},
    };
    // clang-format on
    return rows;
}

// Translates the variant's alternative index into the tag used by the rows. This relies on
// SettingValue declaring its alternatives in the order float, int32_t, bool, string; reordering
// them there means reordering the cases here.
Type typeOf(const SettingValue& value) {
    switch (value.index()) {
        case 0:
            return Type::Float;
        case 1:
            return Type::Int;
        case 2:
            return Type::Bool;
        // Stands for index 3, the string. A further alternative added to the variant would also
        // land here, so it needs its own case and its own Type value.
        default:
            return Type::String;
    }
}

// Compares a registry value with the row's text after parsing it as the row's type. The caller
// must already have asserted that typeOf(value) equals row.type, because std::get throws
// std::bad_variant_access on any other alternative. The checks inside are EXPECTs, so a wrong
// default is reported and the caller's loop goes on.
void expectDefault(const Row& row, const SettingValue& value) {
    switch (row.type) {
        case Type::Float:
            // Exact equality is intended. Parsing with strtof gives a float, so "0.7" becomes the
            // same value as 0.7f; parsing to double and comparing without narrowing would fail for
            // such fractions.
            EXPECT_EQ(std::get<float>(value), std::strtof(row.defaultText, nullptr)) << row.name;
            break;
        case Type::Int:
            EXPECT_EQ(std::get<int32_t>(value), std::atoi(row.defaultText)) << row.name;
            break;
        case Type::Bool:
            // Wrapping the text in std::string makes this a comparison of characters and not of
            // pointers. Any text other than "true" counts as false, so a Bool row must spell its
            // default exactly.
            EXPECT_EQ(std::get<bool>(value), std::string(row.defaultText) == "true") << row.name;
            break;
        case Type::String:
            // The text is taken literally. The Language default "nil" is a three-letter string
            // here, not a missing value.
            EXPECT_EQ(std::get<std::string>(value), row.defaultText) << row.name;
            break;
    }
}

// Walks both lists in step, so position matters as much as content: a setting moved in the
// registry fails here even if none of its fields changed. A single inserted row shows up first as
// a size mismatch.
TEST(SettingsTable, EveryRowInRegistrationOrder) {
    const auto& table = settingsTable();
    const auto& rows = expectedRows();
    // Both sizes must be asserted before the loop, which indexes the registry's table with
    // positions taken from rows. If the table were shorter, table[i] would run past its end;
    // ASSERT leaves the test before that can happen.
    ASSERT_EQ(table.size(), 104u);
    ASSERT_EQ(rows.size(), 104u);
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const Setting& setting = table[i];
        // Adds the setting's name to every failure reported in this iteration. The comparisons of
        // range, step and options below would otherwise not say which row they belong to.
        SCOPED_TRACE(row.name);
        // Checks the expected list against itself, not the registry: it catches a row pasted in
        // the wrong place or left with an old number.
        EXPECT_EQ(row.index, static_cast<int>(i));
        EXPECT_EQ(setting.category, row.category);
        EXPECT_EQ(setting.name, row.name);
        // Must be an ASSERT and must come before expectDefault, whose std::get would throw on a
        // mismatch. The price is that the first wrong type ends the test, and later rows go
        // unchecked in that run.
        ASSERT_EQ(typeOf(setting.value), row.type);
        expectDefault(row, setting.value);
        // Range and step are compared exactly, without tolerance. This works because both sides
        // are meant to be the float nearest the same decimal; a limit obtained through arithmetic
        // could differ in its last bit and fail.
        EXPECT_EQ(setting.min, row.min);
        EXPECT_EQ(setting.max, row.max);
        EXPECT_EQ(setting.step, row.step);
        // Vector equality covers the number of options and their order as well as their text, so
        // swapping "Left" and "Right" in Cross Preference would fail.
        EXPECT_EQ(setting.options, row.options);
        EXPECT_EQ(setting.description, row.description);
    }
}

// Looks settings up by name in the manager, where the previous test went by position in the table.
// It inspects the object as its constructor leaves it, with no further call made on it.
TEST(SettingsTable, RegistryHoldsEveryRowByName) {
    SettingsManager settings("unused.json");
    EXPECT_EQ(settings.version, "3.0.3");
    // Together with the lookups below this rules out extra entries: 104 entries, and each of the
    // 104 distinct expected names found, leaves no room for another one.
    ASSERT_EQ(settings.current.size(), 104u);
    ASSERT_EQ(settings.defaults.size(), 104u);
    for (const Row& row : expectedRows()) {
        SCOPED_TRACE(row.name);
        const auto found = settings.current.find(row.name);
        // Has to stop the test on a missing name, since the following lines dereference the
        // iterator and the end iterator must not be dereferenced.
        ASSERT_NE(found, settings.current.end());
        // The entry carries its name a second time besides the key it is stored under; the two
        // must stay equal.
        EXPECT_EQ(found->second.name, row.name);
        ASSERT_EQ(typeOf(found->second.value), row.type);
        expectDefault(row, found->second.value);
        EXPECT_EQ(found->second.description, row.description);
        // For the defaults, presence and type are compared here. A missing name makes at() throw
        // std::out_of_range, which the test framework reports as a failure of this test.
        ASSERT_EQ(typeOf(settings.defaults.at(row.name).value), row.type);
    }
}

// Totals taken from the registry alone, without the expected rows. Changing a setting from Int to
// Float in both tables would satisfy the row tests but move two of these counts, here 6 to 5 and
// 37 to 38.
TEST(SettingsTable, CountsByTypeAndHelpTexts) {
    std::map<Type, int> counts;
    int helpTexts = 0;
    for (const Setting& setting : settingsTable()) {
        // operator[] creates a missing counter with the value 0, so the first setting of a type
        // brings it to 1. For the same reason a type that never occurs would read as 0 in the
        // checks below.
        ++counts[typeOf(setting.value)];
        // Anything but the exact word "Description" counts as a help text, including the Language
        // row's "This is the Language Tooltip".
        if (setting.description != "Description") ++helpTexts;
    }
    // The four totals must add up to the table size: 37 + 6 + 39 + 22 = 104. A new setting raises
    // exactly one of them.
    EXPECT_EQ(counts[Type::Float], 37);
    EXPECT_EQ(counts[Type::Int], 6);
    EXPECT_EQ(counts[Type::Bool], 39);
    EXPECT_EQ(counts[Type::String], 22);
    // The remaining 59 of the 104 settings carry the plain word "Description". Writing a real text
    // for one of them raises this number by one.
    EXPECT_EQ(helpTexts, 45);
}

// Pins the order in which categories first turn up when the table is read from the start, and
// checks on the same pass that no setting name occurs twice.
TEST(SettingsTable, CategoriesInOrderOfFirstAppearance) {
    const std::vector<std::string> expected = {"User Interface",
                                               "User Interface HIDDEN",
                                               "UI Theme",
                                               "General",
                                               "World Floor",
                                               "Calibration",
                                               "Alignment Offsets",
                                               "Mixed Tracking Calibration",
                                               "Proportions",
                                               "Pose Preference",
                                               "Pose Adjustment",
                                               "Movement",
                                               "Seat Estimation",
                                               "Movement2",
                                               "Motion Smoothing",
                                               "Custom Poses",
                                               "Fallback Triggers",
                                               "Fallback",
                                               "Fallback Padding",
                                               "Mixed Tracking",
                                               "Other",
                                               "_Developer",
                                               "HIDDEN"};
    std::vector<std::string> seen;
    std::set<std::string> names;
    for (const Setting& setting : settingsTable()) {
        // Searches the whole list and not just its last entry, because a category's rows need not
        // be adjacent. "General" first appears at row 7 and returns at row 32, after the World
        // Floor rows; the second time it is found already and keeps its fourth place.
        if (std::find(seen.begin(), seen.end(), setting.category) == seen.end()) seen.push_back(setting.category);
        // insert returns false in second when the name is already in the set. Names must be unique
        // across all categories, not just within one, because the manager's entries are looked up
        // by name alone. A category may share its text with a setting, as "Seat Estimation" does,
        // since categories are not put into this set.
        EXPECT_TRUE(names.insert(setting.name).second) << "duplicate " << setting.name;
    }
    EXPECT_EQ(seen, expected);
}

// Spot checks on values where a small change of type, rounding or white space would be easy to
// overlook in the long table. The manager is const, so entries are read with at(), which throws
// for an unknown name and cannot add an entry.
TEST(SettingsTable, DefaultsThatAreEasyToGetWrong) {
    const SettingsManager settings("unused.json");
    // Single-precision values, not doubles: the file shows them widened.
    EXPECT_EQ(std::get<float>(settings.current.at("Leg Length").value), 0.63f);
    // Widening a float to double is exact, so this shows the stored value itself: the float
    // nearest 0.63 lies about 4.8e-9 below it. A comparison with the double 0.63 would fail.
    EXPECT_EQ(static_cast<double>(std::get<float>(settings.current.at("Leg Length").value)), 0.6299999952316284);
    // The f suffix matters: against a plain 0.7 the float would be promoted to double, and the two
    // would not be equal.
    EXPECT_EQ(std::get<float>(settings.current.at("Lay Spread").value), 0.7f);
    EXPECT_EQ(std::get<float>(settings.current.at("Seat Spread").value), 0.7f);
    // Int settings with float range fields.
    for (const char* name :
         {"Floor Offset", "Bed Height", "Elbow Roll Offset", "Knee Roll Offset", "Tracker Init Delay"}) {
        // Asks for the alternative by type, so unlike typeOf it does not depend on the order of
        // alternatives in the variant. A default of 0 held as a float would fail here.
        EXPECT_TRUE(std::holds_alternative<int32_t>(settings.current.at(name).value)) << name;
    }
    // The braces hold a single option. With two or more, the expression would need parentheses
    // around it, because the preprocessor splits macro arguments at commas inside braces.
    EXPECT_EQ(settings.current.at("Calibration Style").options, std::vector<std::string>{"VRChat (T-Pose)"});
    EXPECT_EQ(settings.current.at("Theme").options, std::vector<std::string>{"<Theme Name>"});
    EXPECT_EQ(std::get<std::string>(settings.current.at("Theme").value), "The Quorv");
    const std::string lean = settings.current.at("Experimental Lean").description;
    // Building the gap with std::string(16, ' ') keeps its length readable. The text on both sides
    // anchors it, so a run of 15 or 17 spaces, or one collapsed by an editor, is not found.
    EXPECT_NE(lean.find("stance." + std::string(16, ' ') + "!!! MAY"), std::string::npos);
    // Looks for two real newline characters between the sentences. A text holding a backslash
    // followed by the letter n, or just one line break, would not match.
    EXPECT_NE(settings.current.at("Motion Smoothing").description.find("wobble.\n\nHigher"), std::string::npos);
    // Empty string defaults are strings, not bools.
    EXPECT_EQ(std::get<std::string>(settings.current.at("Author Name").value), "");
}

}  // namespace
}  // namespace quorvelin
