// The bounds of every number that reaches the driver from outside (the settings file, the device save
// files, custom pose files, the calibration bridge's message and VRChat's log lines), and the one check
// that each place where such a number enters applies: a number that is not finite takes a fallback (the
// default or the last good value), one outside its bounds is clamped into them, and the caller writes a
// log line saying which.
//
// The settings table's own ranges bound the settings that have one. The bounds here are for the values
// that have none: plausible for a body in a room, far beyond anything the UI program offers or a body
// measures, and small enough that the estimator's sums and products of them stay finite.
#pragma once

#include <cstdint>
#include <string>

#include "settings/setting.h"

namespace quorvelin {

struct ValueRange {
    float min = 0.0f;
    float max = 0.0f;
};

struct IntRange {
    int32_t min = 0;
    int32_t max = 0;
};

namespace value_bounds {

// A setting's number that neither the table nor a bound below limits ("Calibration Mode", the developer
// floats, a number that a hand-edited file put in a bool or string setting).
inline constexpr ValueRange kAnySettingNumber{-1.0e6f, 1.0e6f};
// "Calibration Activation Time" and "Auto Calibration Wait Delay", s: no pose is held, and no calibration
// waited for, longer than a minute.
inline constexpr ValueRange kCalibrationSeconds{0.0f, 60.0f};

// A floor's height, cm (the saved floor offset of "bind_offsets.json", SteamVR's standing floor from its
// chaperone file): the range that the setting "Floor Offset" offers; a floor five metres off is no room.
inline constexpr ValueRange kFloorOffsetCm{-500.0f, 500.0f};
// A length on the body, cm (a bind offset's or a custom pose's position): no part of a body lies further
// from another than the tallest "User Height" the table offers.
inline constexpr ValueRange kBodyLengthCm{-250.0f, 250.0f};
// An angle of a rotation, degrees (a bind offset's or a custom pose's): a turn holds every direction.
inline constexpr ValueRange kTurnDeg{-360.0f, 360.0f};
// A body role ("role" of both device save files): the sixteen BodyRole values.
inline constexpr IntRange kBodyRole{0, 15};
// "influenceWeight" of "dm_devices.json": a weight relative to the other devices of a joint; a hundred
// times another device's already hands the joint to it, and 0 (or less) leaves the device out.
inline constexpr ValueRange kInfluenceWeight{0.0f, 100.0f};

// The calibration bridge's and VRChat's measurements, cm and degrees. Eye-to-hip depth: how far the hips
// sit in front of the eyes; a standing body is never a metre out of line.
inline constexpr ValueRange kEyeToHipDepthCm{-100.0f, 100.0f};
// Feet separation: 0 stands for the hip width; legs spread wider than two metres do not stand.
inline constexpr ValueRange kFeetSeparationCm{0.0f, 200.0f};
// Foot splay: a foot turned out more than a right angle does not stand.
inline constexpr ValueRange kFootSplayDeg{-90.0f, 90.0f};
// Each component of VRChat's eye-to-neck measurement: the neck lies within half a metre of the eyes.
inline constexpr ValueRange kEyeToNeckCm{-50.0f, 50.0f};

}  // namespace value_bounds

// The bounds of a setting's numbers: the table's range when it has one (min or max not 0), else a bound
// of its own above, else kAnySettingNumber.
ValueRange settingBounds(const Setting& registered);

// Checks one number from outside in place: a value that is not finite becomes `fallback`, one outside
// `range` the nearer end. Returns what was done, for the caller's log line ("1e+39 is not a finite
// number: using 1", "-854 is outside -1 to 1: using -1"), or an empty text when the value is kept.
std::string boundNumber(float& value, ValueRange range, float fallback);
// The same for a choice among numbered values (a body role): one outside `range` becomes `fallback`.
std::string boundChoice(int32_t& value, IntRange range, int32_t fallback);

// A number as the driver log writes floats (printf's %g).
std::string numberText(double value);

}  // namespace quorvelin
