// The table of every setting the driver knows: category, name, help text, options, default, range and
// step, in registration order. Everything else reads settings by these names.
#include "settings/setting.h"

namespace quorvelin {

namespace {
// Stands in for the description in rows that have no help text of their own. It is ordinary
// non-empty text: each such row gets its own std::string copy of it in Setting::description, so a
// test for an empty description does not find these rows. Comparing with this exact word would
// find them, as no row spells out the same text by hand.
constexpr const char* kNoHelpText = "Description";

// One row per setting, so that a row reads as the table it is.
// clang-format off
std::vector<Setting> buildTable() {
    // Rows fill Setting by position, so field order matters. SettingValue spells out the type
    // because the alternative held decides which getter finds it: "Floor Offset" holds int32 0 and
    // getInt returns it, while "Sit Depth" holds 0.0f, so getInt would log a warning and return
    // the fallback 0. Names must be unique across categories, since registerDefaults keys by name
    // alone and a later duplicate replaces the earlier row; "version" is taken too, because save()
    // puts the program's version under that member first. Three zeros mean no range: "Calibration
    // Activation Time" defaults to 1 with 0 to 0. Defaults are copied unclamped, so keep them
    // within their range.
    return {
        {"User Interface", "Language", "This is the Language Tooltip", {}, SettingValue{std::string("nil")}, 0.0f, 0.0f, 0.0f},  // 0
        {"User Interface", "UI Scale", kNoHelpText, {}, SettingValue{1.0f}, 0.5f, 2.0f, 0.1f},  // 1
        {"User Interface", "Show in SteamVR Dashboard", "Display as a tab in the SteamVR dashboard so you can access it directly in VR.", {}, SettingValue{true}, 0.0f, 0.0f, 0.0f},  // 2
        {"User Interface", "Minimize On Start", "Minimizes the app to the taskbar when launched.", {}, SettingValue{false}, 0.0f, 0.0f, 0.0f},  // 3
        {"User Interface HIDDEN", "Close with SteamVR", "Close the Quorvelin UI when SteamVR closes.", {}, SettingValue{true}, 0.0f, 0.0f, 0.0f},  // 4
        {"UI Theme", "Theme", kNoHelpText, {"<Theme Name>"}, SettingValue{std::string("The Quorv")}, 0.0f, 0.0f, 0.0f},  // 5
        {"UI Theme", "Background Hue Shift", kNoHelpText, {}, SettingValue{0.0f}, 0.0f, 360.0f, 0.0f},  // 6
        {"General", "Hips", kNoHelpText, {"Off", "Estimated", "Dynamic"}, SettingValue{std::string("Dynamic")}, 0.0f, 0.0f, 0.0f},  // 7
        {"General", "Chest", kNoHelpText, {"Off", "Estimated", "Dynamic"}, SettingValue{std::string("Dynamic")}, 0.0f, 0.0f, 0.0f},  // 8
        {"General", "Foot Left", kNoHelpText, {"Off", "Estimated", "Dynamic"}, SettingValue{std::string("Dynamic")}, 0.0f, 0.0f, 0.0f},  // 9
        {"General", "Foot Right", kNoHelpText, {"Off", "Estimated", "Dynamic"}, SettingValue{std::string("Dynamic")}, 0.0f, 0.0f, 0.0f},  // 10
        {"General", "Elbow Left", kNoHelpText, {"Off", "Estimated", "Dynamic"}, SettingValue{std::string("Dynamic")}, 0.0f, 0.0f, 0.0f},  // 11
        {"General", "Elbow Right", kNoHelpText, {"Off", "Estimated", "Dynamic"}, SettingValue{std::string("Dynamic")}, 0.0f, 0.0f, 0.0f},  // 12
        {"General", "Knee Left", kNoHelpText, {"Off", "Estimated", "Dynamic"}, SettingValue{std::string("Dynamic")}, 0.0f, 0.0f, 0.0f},  // 13
        {"General", "Knee Right", kNoHelpText, {"Off", "Estimated", "Dynamic"}, SettingValue{std::string("Dynamic")}, 0.0f, 0.0f, 0.0f},  // 14
        {"General", "Sit Depth", "How far legs are extended while Sitting.", {}, SettingValue{0.0f}, 0.0f, 1.0f, 0.05f},  // 15
        {"General", "Sit Spread", "Cross/Spread of legs while Sitting.", {}, SettingValue{0.0f}, 0.0f, 1.0f, 0.05f},  // 16
        {"General", "Lay Depth", "How far legs are extended while Laying.", {}, SettingValue{1.0f}, 0.0f, 1.0f, 0.05f},  // 17
        {"General", "Lay Spread", "Cross/Spread of legs while Laying.", {}, SettingValue{0.7f}, 0.0f, 1.0f, 0.05f},  // 18
        {"General", "Seat Depth", "How far legs are extended while Seated (Seat Estimation)", {}, SettingValue{0.2f}, 0.0f, 1.0f, 0.05f},  // 19
        {"General", "Seat Spread", "Spread of legs while Seated (Seat Estimation)", {}, SettingValue{0.7f}, 0.0f, 1.0f, 0.05f},  // 20
        {"General", "Calibration Mode", kNoHelpText, {}, SettingValue{int32_t{1}}, 0.0f, 0.0f, 0.0f},  // 21
        {"General", "Manual Depth Alignment", kNoHelpText, {}, SettingValue{false}, 0.0f, 0.0f, 0.0f},  // 22
        {"General", "Manual Stance Alignment", kNoHelpText, {}, SettingValue{false}, 0.0f, 0.0f, 0.0f},  // 23
        {"General", "Manual Rotation Alignment", kNoHelpText, {}, SettingValue{false}, 0.0f, 0.0f, 0.0f},  // 24
        {"General", "T-Pose Calibration", "Hold a T-pose to enter Calibration mode.", {}, SettingValue{true}, 0.0f, 0.0f, 0.0f},  // 25
        {"General", "Flash Online Manual", kNoHelpText, {}, SettingValue{true}, 0.0f, 0.0f, 0.0f},  // 26
        {"World Floor", "Floor Offset", kNoHelpText, {}, SettingValue{int32_t{0}}, -500.0f, 500.0f, 0.0f},  // 27
        {"World Floor", "Bed Height", kNoHelpText, {}, SettingValue{int32_t{55}}, -500.0f, 500.0f, 0.0f},  // 28
        {"World Floor", "Double Tap Toggle", kNoHelpText, {}, SettingValue{true}, 0.0f, 0.0f, 0.0f},  // 29
        {"World Floor", "Auto Leave Bed", kNoHelpText, {}, SettingValue{true}, 0.0f, 0.0f, 0.0f},  // 30
        {"World Floor", "Floor Collision", "Keep all proxy trackers above the set floor.", {}, SettingValue{true}, 0.0f, 0.0f, 0.0f},  // 31
        {"General", "User Height", kNoHelpText, {}, SettingValue{0.0f}, 0.0f, 250.0f, 0.0f},  // 32
        {"Calibration", "Calibration Style", kNoHelpText, {"VRChat (T-Pose)"}, SettingValue{std::string("VRChat (T-Pose)")}, 0.0f, 0.0f, 0.0f},  // 33
        {"Calibration", "Calibration Activation Time", "Time (in seconds) the calibration pose must be held to enter calibration mode.", {}, SettingValue{1.0f}, 0.0f, 0.0f, 0.0f},  // 34
        {"Calibration", "Sync Quorvelin Floor to SteamVR", "Overrides SteamVR's floor height using Quorvelin's calibrated floor. After you set your IRL height, tpose to automatically adjust the floor height.", {}, SettingValue{true}, 0.0f, 0.0f, 0.0f},  // 35
        {"Alignment Offsets", "Stance Adjustment Offset", kNoHelpText, {}, SettingValue{0.0f}, -1.0f, 1.0f, 0.05f},  // 36
        {"Alignment Offsets", "Rotation Adjustment Offset", kNoHelpText, {}, SettingValue{0.0f}, -45.0f, 45.0f, 1.0f},  // 37
        {"Alignment Offsets", "Depth Adjustment Offset", kNoHelpText, {}, SettingValue{0.0f}, -1.0f, 1.0f, 0.05f},  // 38
        {"Mixed Tracking Calibration", "Pencil Pose (Feet Together)", "Stand straight with both feet together during calibration to keep offsets consistent without needing perfect alignment.", {}, SettingValue{true}, 0.0f, 0.0f, 0.0f},  // 39
        {"Mixed Tracking Calibration", "Link Range", "Distance (in cm) at which a tracker device can link to a proxy tracker.", {}, SettingValue{35.0f}, 0.0f, 100.0f, 0.0f},  // 40
        {"Proportions", "Neck Length", kNoHelpText, {}, SettingValue{0.09f}, 0.03f, 0.16f, 0.01f},  // 41
        {"Proportions", "Shoulder Width", kNoHelpText, {}, SettingValue{0.18f}, 0.05f, 0.25f, 0.01f},  // 42
        {"Proportions", "Arm Length", kNoHelpText, {}, SettingValue{0.3f}, 0.2f, 0.4f, 0.01f},  // 43
        {"Proportions", "Hip Width", kNoHelpText, {}, SettingValue{0.12f}, 0.05f, 0.25f, 0.01f},  // 44
        {"Proportions", "Leg Length", kNoHelpText, {}, SettingValue{0.63f}, 0.5f, 0.7f, 0.01f},  // 45
        {"Pose Preference", "Cross Preference", "Swap the preferred leg for crossing over the other when sitting or laying.", {"Left", "Right"}, SettingValue{std::string("Right")}, 0.0f, 0.0f, 0.0f},  // 46
        {"Pose Preference", "Elbow Rotation Represents", kNoHelpText, {"Upper Arm", "Forearm"}, SettingValue{std::string("Upper Arm")}, 0.0f, 0.0f, 0.0f},  // 47
        {"Pose Preference", "Knee Rotation Represents", kNoHelpText, {"Thigh", "Shin"}, SettingValue{std::string("Thigh")}, 0.0f, 0.0f, 0.0f},  // 48
        {"Pose Adjustment", "Elbow Roll Offset", "Offset of elbow roll in degrees.", {}, SettingValue{int32_t{0}}, -45.0f, 45.0f, 1.0f},  // 49
        {"Pose Adjustment", "Knee Roll Offset", "Offset of knee roll in degrees.", {}, SettingValue{int32_t{0}}, -45.0f, 45.0f, 1.0f},  // 50
        {"Movement", "Hip Sway Amount", "Amount estimated hips sway when shifting weight.", {}, SettingValue{0.5f}, 0.0f, 5.0f, 0.1f},  // 51
        {"Movement", "Hip Counterbalance", "Amount estimated hips move to counteract head movement.", {}, SettingValue{1.0f}, 0.0f, 3.0f, 0.1f},  // 52
        {"Seat Estimation", "Seat Estimation", "When sitting in a chair (or other seat) transition into a seated pose.", {}, SettingValue{true}, 0.0f, 0.0f, 0.0f},  // 53
        {"Seat Estimation", "Seat Estimation Trigger Sensitivity", "How easy it is to trigger Seat Estimation.", {}, SettingValue{0.3f}, 0.0f, 1.0f, 0.1f},  // 54
        {"Movement2", "Push To Realign", "When laying down use controllers to push hips back into place if torso got mis-algined.", {}, SettingValue{true}, 0.0f, 0.0f, 0.0f},  // 55
        {"Movement2", "Advanced Chest", "Use a more dynamic chest/shoulder estimation", {}, SettingValue{true}, 0.0f, 0.0f, 0.0f},  // 56
        {"Movement2", "No Stick Mode", "Feet don't 'stick' in place when planted. Causes estimation to feel less stiff but less controlled.", {}, SettingValue{false}, 0.0f, 0.0f, 0.0f},  // 57
        {"Movement2", "Experimental Lean", "Option to allow torso lean while feet are in a wider stance.                !!! MAY CAUSE ESTIMATION TO FEEL LESS STABLE !!!", {}, SettingValue{false}, 0.0f, 0.0f, 0.0f},  // 58
        {"Motion Smoothing", "Motion Smoothing", "Smooths final tracker motion. Reacts fast to motion while smoothing out idle wobble.\n\nHigher = steadier, lower = tracks finer detail.", {}, SettingValue{0.0f}, 0.0f, 10.0f, 1.0f},  // 59
        {"Motion Smoothing", "Reduce Vertical Smoothing", "Reduces smoothing on vertical motion to prevent the chest and hips from compressing during crouching or stretching during jumps.", {}, SettingValue{true}, 0.0f, 0.0f, 0.0f},  // 60
        {"Custom Poses", "Use Custom Poses", "NOTE: Custom Poses is an advanced feature intended for experienced users and may produce unintended results.", {}, SettingValue{false}, 0.0f, 0.0f, 0.0f},  // 61
        {"Custom Poses", "Selected Seat Pose", kNoHelpText, {}, SettingValue{std::string("")}, 0.0f, 0.0f, 0.0f},  // 62
        {"Custom Poses", "Selected Sitting Pose", kNoHelpText, {}, SettingValue{std::string("")}, 0.0f, 0.0f, 0.0f},  // 63
        {"Custom Poses", "Selected Lay Back Pose", kNoHelpText, {}, SettingValue{std::string("")}, 0.0f, 0.0f, 0.0f},  // 64
        {"Custom Poses", "Selected Lay Side Pose", kNoHelpText, {}, SettingValue{std::string("")}, 0.0f, 0.0f, 0.0f},  // 65
        {"Custom Poses", "Selected Lay Front Pose", kNoHelpText, {}, SettingValue{std::string("")}, 0.0f, 0.0f, 0.0f},  // 66
        {"Fallback Triggers", "Tracking Status", "Trigger Fallback based on device's SteamVR tracking status", {}, SettingValue{true}, 0.0f, 0.0f, 0.0f},  // 67
        {"Fallback Triggers", "Distance", "Trigger Fallback when tracker gets an unrealistic distance away from body's center of mass", {}, SettingValue{true}, 0.0f, 0.0f, 0.0f},  // 68
        {"Fallback Triggers", "Complete Tracking Loss", "Trigger Fallback when device completely looses tracking", {}, SettingValue{true}, 0.0f, 0.0f, 0.0f},  // 69
        {"Fallback", "Fallback Blend Speed", kNoHelpText, {}, SettingValue{3.0f}, 1.0f, 20.0f, 0.5f},  // 70
        {"Fallback Padding", "Start Fallback Padding", "Duration (in seconds) to wait after tracking loss before entering fallback.", {}, SettingValue{1.0f}, 0.0f, 5.0f, 0.0f},  // 71
        {"Fallback Padding", "End Fallback Padding", "Duration (in seconds) of consistent tracking required for a tracker to exit fallback.", {}, SettingValue{1.0f}, 0.0f, 5.0f, 0.0f},  // 72
        {"Mixed Tracking", "Use Proxy Trackers", "Use virtual proxy trackers and hide linked tracker device (fallback not supported if disabled).", {}, SettingValue{true}, 0.0f, 0.0f, 0.0f},  // 73
        {"Mixed Tracking", "Preserve Trackers", "Don't hide linked tracker devices when using proxy trackers.", {}, SettingValue{false}, 0.0f, 0.0f, 0.0f},  // 74
        {"Mixed Tracking", "Restore Binds on Start", "Restore previous session's device roles & offsets", {}, SettingValue{true}, 0.0f, 0.0f, 0.0f},  // 75
        {"Mixed Tracking", "Lock Offsets with Device Lock", "Locking a device in Device Manager prevents its offsets from being recalculated.", {}, SettingValue{false}, 0.0f, 0.0f, 0.0f},  // 76
        {"Other", "Tracker Model Style", kNoHelpText, {"Standard", "0.5x", "Debug"}, SettingValue{std::string("Standard")}, 0.0f, 0.0f, 0.0f},  // 77
        {"Other", "Author Name", "Default Author Name to use when creating new Custom Poses.", {}, SettingValue{std::string("")}, 0.0f, 0.0f, 0.0f},  // 78
        {"Other", "Hide Unbound Devices", "Any devices marked as Unbound and Locked in the Device Manager will be visually hidden in SteamVR.", {}, SettingValue{false}, 0.0f, 0.0f, 0.0f},  // 79
        {"Other", "Disable Velocity Math", "Can prevent overshoot from velocity prediction, but removes frame smoothing, causing more visible jitter.", {}, SettingValue{false}, 0.0f, 0.0f, 0.0f},  // 80
        {"Other", "Log Verbose Debug Messages", kNoHelpText, {}, SettingValue{false}, 0.0f, 0.0f, 0.0f},  // 81
        {"Other", "Configure VRChat for Auto Calibration", "Enable OSC, One Handed Calibration, and IK logging in VRChat to allow for automatic calibration in VRChat.", {}, SettingValue{true}, 0.0f, 0.0f, 0.0f},  // 82
        {"_Developer", "Send Debug Info", kNoHelpText, {"NONE", "General", "Step Logic", "Seat Estimation", "other"}, SettingValue{std::string("NONE")}, 0.0f, 0.0f, 0.0f},  // 83
        {"_Developer", "Dev Bool 1", kNoHelpText, {}, SettingValue{false}, 0.0f, 0.0f, 0.0f},  // 84
        {"_Developer", "Dev Bool 2", kNoHelpText, {}, SettingValue{false}, 0.0f, 0.0f, 0.0f},  // 85
        {"_Developer", "Dev Bool 3", kNoHelpText, {}, SettingValue{false}, 0.0f, 0.0f, 0.0f},  // 86
        {"_Developer", "Dev Float 1", kNoHelpText, {}, SettingValue{0.0f}, 0.0f, 0.0f, 0.0f},  // 87
        {"_Developer", "Dev Float 2", kNoHelpText, {}, SettingValue{0.0f}, 0.0f, 0.0f, 0.0f},  // 88
        {"_Developer", "Dev Float 3", kNoHelpText, {}, SettingValue{0.0f}, 0.0f, 0.0f, 0.0f},  // 89
        {"_Developer", "Dev Float 4", kNoHelpText, {}, SettingValue{0.0f}, 0.0f, 0.0f, 0.0f},  // 90
        {"_Developer", "Dev Float 5", kNoHelpText, {}, SettingValue{0.0f}, 0.0f, 0.0f, 0.0f},  // 91
        {"_Developer", "Dev Float 6", kNoHelpText, {}, SettingValue{0.0f}, 0.0f, 0.0f, 0.0f},  // 92
        {"_Developer", "Dev Float 7", kNoHelpText, {}, SettingValue{0.0f}, 0.0f, 0.0f, 0.0f},  // 93
        {"_Developer", "Dev Float 8", kNoHelpText, {}, SettingValue{0.0f}, 0.0f, 0.0f, 0.0f},  // 94
        {"_Developer", "Dev Float 9", kNoHelpText, {}, SettingValue{0.0f}, 0.0f, 0.0f, 0.0f},  // 95
        {"_Developer", "Dev Float 10", kNoHelpText, {}, SettingValue{0.0f}, 0.0f, 0.0f, 0.0f},  // 96
        {"_Developer", "RECORDING", kNoHelpText, {}, SettingValue{false}, 0.0f, 0.0f, 0.0f},  // 97
        {"_Developer", "Send Debug Config Strings", kNoHelpText, {}, SettingValue{false}, 0.0f, 0.0f, 0.0f},  // 98
        {"_Developer", "Auto Calibration Wait Delay", kNoHelpText, {}, SettingValue{0.1f}, 0.0f, 0.0f, 0.0f},  // 99
        {"HIDDEN", "Always Calculate Velocity", "Always calculate velocity from motion rather than pulling velocity from the linked tracker.", {}, SettingValue{false}, 0.0f, 0.0f, 0.0f},  // 100
        {"HIDDEN", "ShowWelcomeMessagePopup", kNoHelpText, {}, SettingValue{true}, 0.0f, 0.0f, 0.0f},  // 101
        {"HIDDEN", "Tracker Init Delay", kNoHelpText, {}, SettingValue{int32_t{0}}, 0.0f, 1000.0f, 1.0f},  // 102
        {"HIDDEN", "Proxy Disable Is Visual Only", "Disabling proxy trackers in the main UI won't affect the functionality or binding in any way, just hides it from SteamVR. Allows bound trackers to stay hidden even if unbound.", {}, SettingValue{false}, 0.0f, 0.0f, 0.0f},  // 103
    };
}
// clang-format on
}  // namespace

// SettingsManager copies these rows into its maps, so loading or changing a setting leaves the
// table as built, and registerDefaults can run again to bring the live values back to it. Those
// maps are unordered; registration order survives only here. The names double as members of the
// settings file: after a rename, load() no longer finds the old member, the setting keeps its
// default, and the next save() drops the old one. A changed default reaches only users whose file
// lacks that member, because save() writes every setting, including those still at their defaults.
const std::vector<Setting>& settingsTable() {
    // Built on the first call and kept until the program exits. Being local to the function, it is
    // ready even for a SettingsManager constructed before main, where a global table in this file
    // might not be initialised yet. The language lets one thread build it while others calling at
    // the same moment wait, so the first call needs no lock. If building throws, for example when
    // memory runs out, the table counts as not built and the next call tries again.
    static const std::vector<Setting> table = buildTable();
    // Hands out the one shared table without copying it. As the vector is const after it is built,
    // it never reallocates, so references and pointers to its rows stay valid until static objects
    // are destroyed at exit. A caller that stores the result in a plain vector instead of a
    // reference copies all 104 rows with their strings.
    return table;
}

}  // namespace quorvelin
