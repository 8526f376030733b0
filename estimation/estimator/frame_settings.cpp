// The bindings of the frame's settings by name (see frame_settings.h).
#include "estimation/estimator/frame_settings.h"

#include <string_view>

namespace quorvelin {

namespace {

constexpr std::string_view kDevFloatNames[10] = {
    "Dev Float 1", "Dev Float 2", "Dev Float 3", "Dev Float 4", "Dev Float 5",
    "Dev Float 6", "Dev Float 7", "Dev Float 8", "Dev Float 9", "Dev Float 10",
};

}  // namespace

void DeviceLoopSettings::bind(SettingsReader& settings) {
    completeTrackingLoss = settings.boolSetting("Complete Tracking Loss");
    useProxyTrackers = settings.boolSetting("Use Proxy Trackers");
    distance = settings.boolSetting("Distance");
    trackingStatus = settings.boolSetting("Tracking Status");
    startFallbackPadding = settings.floatSetting("Start Fallback Padding");
    endFallbackPadding = settings.floatSetting("End Fallback Padding");
    fallbackBlendSpeed = settings.floatSetting("Fallback Blend Speed");
    linkRange = settings.floatSetting("Link Range");
    lockOffsetsWithDeviceLock = settings.boolSetting("Lock Offsets with Device Lock");
}

void ProportionSettings::bind(SettingsReader& settings) {
    neckLength = settings.floatSetting("Neck Length");
    shoulderWidth = settings.floatSetting("Shoulder Width");
    hipWidth = settings.floatSetting("Hip Width");
    armLength = settings.floatSetting("Arm Length");
    legLength = settings.floatSetting("Leg Length");
    userHeight = settings.floatSetting("User Height");
}

void SolverPatternSettings::bind(SettingsReader& settings) {
    disableVelocityMath = settings.boolSetting("Disable Velocity Math");
    alwaysCalculateVelocity = settings.boolSetting("Always Calculate Velocity");
    floorCollision = settings.boolSetting("Floor Collision");
}

void OutputSmoothingSettings::bind(SettingsReader& settings) {
    motionSmoothing = settings.floatSetting("Motion Smoothing");
    reduceVerticalSmoothing = settings.boolSetting("Reduce Vertical Smoothing");
}

void FrameSettings::bind(SettingsReader& settings) {
    for (size_t i = 0; i < devFloats.size(); ++i) devFloats[i] = settings.floatSetting(kDevFloatNames[i]);
    calibrationMode = settings.intSetting("Calibration Mode");
    sendDebugInfo = settings.stringSetting("Send Debug Info");
    bed.bind(settings);
    devices.bind(settings);
    parts.bind(settings);
    calibration.bind(settings);
    proportions.bind(settings);
    pattern.bind(settings);
    seat.bind(settings);
    hips.bind(settings);
    chest.bind(settings);
    legs.bind(settings);
    elbows.bind(settings);
    knees.bind(settings);
    smoothing.bind(settings);
}

}  // namespace quorvelin
