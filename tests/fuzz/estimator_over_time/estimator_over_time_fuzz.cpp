// The whole estimator over time, fed as the driver feeds it: a simulated user standing, whose devices,
// settings, device save files, custom poses, frame times and calibration values the input makes hostile
// for up to twenty seconds, each value going in through the driver's own road (the settings file and
// "S_UPD", "dm_devices.json" and "DMSettings_updated", "bind_offsets.json" and the chaperone file as a
// start reads them, a pose file, the bridge's message, VRChat's eye-to-neck measurement, any request
// text). Then every value is made sane again the same way, and after a minute of the user standing the body must stand
// again: finite, the hips above the knees and near the true hips, facing the user's way, the feet on the floor. Nothing
// is reset and nothing restarts: one bad frame or one bad file must be forgotten.
//
// The input: a first byte whose lowest bit picks the devices (headset and controllers, or hips and foot
// trackers besides), then operations, each an opcode byte and its operands (runHostileOperations). The
// corpus holds the five ways a body was once broken for good.
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "driver/devices/device_save_files.h"
#include "driver/frame/frame_state.h"
#include "driver/pipes/pipe_requests.h"
#include "driver/poses/custom_pose_file.h"
#include "driver/poses/custom_pose_slots.h"
#include "driver/poses/steamvr_floor.h"
#include "driver/threads/stop_signal.h"
#include "driver/vrchat/vrchat_log_lines.h"
#include "estimation/math/body_math.h"
#include "settings/file_locations.h"
#include "settings/save_file.h"
#include "settings/settings_manager.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/scratch_folder.h"
#include "tools/simulation/motions/motion.h"

namespace quorvelin {
namespace {

constexpr float kFrameS = 1.0f / 120.0f;
constexpr int kHostileFramesAtMost = 20 * 120;
constexpr int kSaneFrames = 60 * 120;
constexpr float kUserHeightCm = 175.0f;

// The operands, taken from the input in order; an input that runs out reads zeros.
class Operands {
public:
    Operands(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t word() {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i) w = w << 8 | byte();
        return w;
    }
    // A float of the kinds that have broken bodies, or any bit pattern.
    float number() {
        static const float kTable[] = {std::nanf(""), INFINITY, -INFINITY, 3.4e38f, -3.4e38f, 1e30f,
                                       -1e30f,        1e36f,    0.0f,      -0.0f,   1e-45f,   1e6f,
                                       -667.0f,       -708.0f,  250.0f,    0.63f,   175.0f,   -854.0f};
        const uint8_t pick = byte();
        if (pick < sizeof kTable / sizeof kTable[0]) return kTable[pick];
        const uint32_t bits = word();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    // A JSON number (or another JSON value) as a file could hold it.
    std::string jsonNumber() {
        static const char* const kTexts[] = {
            "1e39",  "-1e39", "3.4e38", "-3.4e38",    "1e30", "-1e30",
            "1e300", "-854",  "0",      "4294967297", "-1",   "12345678901234567890123456789012345678",
            "true",  "\"x\"", "null",   "[]",         "{}"};
        const uint8_t pick = byte();
        if (pick < sizeof kTexts / sizeof kTexts[0]) return kTexts[pick];
        const float f = number();
        if (!std::isfinite(f)) return "1e39";
        char text[48];
        std::snprintf(text, sizeof text, "%.9g", static_cast<double>(f));
        std::string out = text;
        // Written with a fraction, or the file holds an integer.
        if (byte() & 1 && out.find_first_of(".e") == std::string::npos) out += ".0";
        return out;
    }
    std::string text() {
        const size_t length = byte() % 64;
        std::string out;
        for (size_t i = 0; i < length && !done(); ++i) out += static_cast<char>(byte());
        return out;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// A stand-in for the pipes: every message is dropped, as with no companion program running.
class NoCompanion : public OutboundMessages {
public:
    void sendToUi(const std::string&, bool) override {}
    std::shared_ptr<const PipeDelivery> sendToUiTracked(const std::string&, bool) override { return nullptr; }
    bool sendToBridge(const std::string&, bool) override { return true; }
};

// One field of one device made hostile on every frame until the overlays are cleared.
struct Overlay {
    size_t device;
    uint8_t field;
    float value;
    int32_t integer;
};

void applyOverlay(const Overlay& o, std::vector<DeviceRecord>& devices) {
    if (devices.empty()) return;
    DeviceRecord& d = devices[o.device % devices.size()];
    float* const numbers[] = {&d.position.x, &d.position.y, &d.position.z, &d.rotation.x, &d.rotation.y,
                              &d.rotation.z, &d.velocity.x, &d.velocity.y, &d.velocity.z};
    int32_t* const codes[] = {&d.status, &d.trackingType, &d.index, &d.deviceType};
    const size_t field = o.field % 13;
    if (field < 9) {
        *numbers[field] = o.value;
    } else {
        *codes[field - 9] = o.integer;
    }
}

struct Run {
    std::string saves;
    motions::Motion motion{motions::MotionKind::Standing, motions::SimulatedUser{kUserHeightCm}};
    motions::DeviceSet set = motions::DeviceSet::HeadsetAndControllers;
    std::atomic<bool> running{false};
    StopSignal stopSignal;
    NoCompanion companion;
    std::unique_ptr<FrameState> frame;
    std::unique_ptr<DeviceSaveFiles> saveFiles;
    std::unique_ptr<CustomPoseSlots> poses;
    std::unique_ptr<PipeRequests> requests;
    std::vector<Overlay> overlays;
    std::vector<DeviceRecord> devices;
    motions::Skeleton truth;
    double timeS = 0.0;
    float loopDt = kFrameS;

    std::string savesFile(const std::string& name) const { return getSavesPath(name); }

    void request(const std::string& text) { requests->handlePipeRequest(text); }

    // One frame as the main loop runs it, the devices from the motion (which starts over after it ends).
    void frameOnce(float dt) {
        timeS += static_cast<double>(dt);
        const double motionS = std::fmod(timeS, motion.duration());
        motion.devices(motionS, set, devices, truth);
        for (const Overlay& o : overlays) applyOverlay(o, devices);
        std::lock_guard<std::recursive_mutex> lock(frame->mutex);
        BodyEstimator& estimator = frame->estimator;
        estimator.inputDevices = devices;
        // The main loop's clamp of its frame time.
        loopDt = dt < 0.0f || !(dt == dt) ? 0.0f : (dt > 0.5f ? 0.5f : dt);
        estimator.update(loopDt);
        saveFiles->saveBindOffsetsIfChanged(loopDt);
        (void)estimator.smoothOutputJoints(estimator.outputHeightOffset);
    }

    // VRChat's lines as the automatic calibration takes them: "Preparing for calibration", then the
    // measurement.
    void vrchatMeasurement(const std::array<float, 3>& scaled) {
        std::lock_guard<std::recursive_mutex> lock(frame->mutex);
        BodyEstimator& estimator = frame->estimator;
        estimator.externalCalibration = true;
        estimator.finishResult = false;
        estimator.externalCalibrationTimer = 0.0f;
        EyeToNeckMeasurement measured;
        std::vector<std::string> corrections;
        if (measureEyeToNeck(scaled, measured, corrections)) {
            estimator.eyeToNeck = measured.eyeToNeckCm;
            estimator.eyeToHipDepth = measured.eyeToHipDepthCm;
        }
    }
};

void writeText(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

std::string serialOf(Run& run, Operands& in) {
    const auto& worn = run.motion.worn(run.set);
    const size_t pick = in.byte() % (worn.size() + 1);
    return pick < worn.size() ? worn[pick].serial : "LHR-STRANGER";
}

// The sane saves: every setting at its default with the user's height, the worn trackers bound and
// locked as the UI program leaves them, and no floor offset.
void restoreSaneFiles(Run& run) {
    SettingsManager sane(run.frame->settings.path);
    sane.current.at("User Height").value = kUserHeightCm;
    (void)sane.save();
    run.request("S_UPD");
    SaveFile devices(run.saveFiles->deviceSettingsFile.path);
    SaveFile offsets(run.saveFiles->bindOffsetsFile.path);
    for (const auto& [serial, bind] : run.motion.savedBinds(run.set)) {
        SaveMap settings;
        settings["role"] = SaveValue{bind.role};
        settings["lockRole"] = SaveValue{true};
        devices.set(serial, SaveValue{settings});
        offsets.set(serial, bindOffsetValue(bind));
    }
    offsets.set("Floor Offset", SaveValue{0.0f});
    {
        // SteamVR's floor is the user's floor, as a start reads it from the chaperone file.
        std::lock_guard<std::recursive_mutex> lock(run.frame->mutex);
        run.frame->estimator.steamVrFloorHeight = 0.0f;
    }
    (void)devices.save();
    run.request("DMSettings_updated");
    // The stated height's change moves the floor on the frame it is seen; the saved floor offset, loaded
    // as a start loads it, then puts the floor back where the user's floor is.
    run.frameOnce(kFrameS);
    (void)offsets.save();
    run.saveFiles->loadBindOffsets();
}

void runHostileOperations(Run& run, Operands& in) {
    int frames = 0;
    while (!in.done() && frames < kHostileFramesAtMost) {
        switch (in.byte() % 11) {
            case 0: {  // frames
                const int count = 1 + in.byte() % 120;
                static const float kDts[] = {kFrameS, 0.0f, 0.5f, 1e-6f, 0.25f, 1.0f / 30.0f, -1.0f, 7.0f};
                const uint8_t d = in.byte();
                const float dt = d < 8 ? kDts[d] : static_cast<float>(d) / 255.0f * 0.5f;
                for (int i = 0; i < count && frames < kHostileFramesAtMost; ++i, ++frames) run.frameOnce(dt);
                break;
            }
            case 1: {  // a device field
                Overlay o{in.byte(), in.byte(), in.number(), static_cast<int32_t>(in.word())};
                if (in.byte() & 1) o.integer = o.integer % 5;
                run.overlays.push_back(o);
                break;
            }
            case 2:
                run.overlays.clear();
                break;
            case 3: {  // settings.json, then "S_UPD"
                const auto& table = settingsTable();
                std::string text = "{\"version\": \"3.0.3\"";
                const int count = 1 + in.byte() % 4;
                for (int i = 0; i < count; ++i) {
                    const std::string& name = table[in.byte() % table.size()].name;
                    text += ", \"" + name + "\": " + in.jsonNumber();
                }
                writeText(run.frame->settings.path, text + "}");
                run.request("S_UPD");
                break;
            }
            case 4: {  // dm_devices.json, then "DMSettings_updated"
                static const char* const kKeys[] = {"role", "influenceWeight", "priority", "trackingType"};
                std::string text = "{\"" + serialOf(run, in) + "\": {";
                const int count = 1 + in.byte() % 4;
                for (int i = 0; i < count; ++i) {
                    const char* key = kKeys[in.byte() % 4];
                    text += std::string(i ? ", \"" : "\"") + key + "\": " + in.jsonNumber();
                }
                writeText(run.saveFiles->deviceSettingsFile.path,
                          text + (in.byte() & 1 ? ", \"lockRole\": true}}" : "}}"));
                run.request("DMSettings_updated");
                break;
            }
            case 5: {  // bind_offsets.json, loaded as a start loads it
                static const char* const kKeys[] = {"role", "posX", "posY", "posZ", "rotX", "rotY", "rotZ"};
                std::string text = "{\"Floor Offset\": " + in.jsonNumber();
                text += ", \"" + serialOf(run, in) + "\": {";
                const int count = 1 + in.byte() % 7;
                for (int i = 0; i < count; ++i) {
                    const char* key = kKeys[in.byte() % 7];
                    text += std::string(i ? ", \"" : "\"") + key + "\": " + in.jsonNumber();
                }
                writeText(run.saveFiles->bindOffsetsFile.path, text + "}}");
                run.saveFiles->loadBindOffsets();
                break;
            }
            case 6: {  // a custom pose file, selected for every slot
                static const char* const kSections[] = {"Hips", "Left", "Right"};
                static const char* const kMembers[] = {"X", "Y", "Z", "Roll", "Pitch", "Yaw"};
                std::string text = "{";
                for (int s = 0; s < 3; ++s) {
                    text += std::string(s ? ", \"" : "\"") + kSections[s] + "\": {";
                    for (int m = 0; m < 6; ++m)
                        text += std::string(m ? ", \"" : "\"") + kMembers[m] + "\": " + in.jsonNumber();
                    text += "}";
                }
                std::filesystem::create_directories(std::filesystem::path(customPosePath("Fuzz")).parent_path());
                writeText(customPosePath("Fuzz"), text + "}");
                writeText(run.frame->settings.path,
                          "{\"version\": \"3.0.3\", \"Use Custom Poses\": true, \"Selected Seat Pose\": \"Fuzz\", "
                          "\"Selected Sitting Pose\": \"Fuzz\", \"Selected Lay Back Pose\": \"Fuzz\", "
                          "\"Selected Lay Front Pose\": \"Fuzz\", \"Selected Lay Side Pose\": \"Fuzz\"}");
                run.request("S_UPD");
                break;
            }
            case 7: {  // the calibration bridge
                std::string text = "AutoCalibrationBridge\n";
                for (int i = 0; i < 3; ++i) text += "\n" + in.jsonNumber();
                run.request(text);
                break;
            }
            case 8:  // VRChat's eye-to-neck measurement, the scaled numbers as the log line's reader gives them
                run.vrchatMeasurement({in.number(), in.number(), in.number()});
                break;
            case 9: {  // the chaperone file's text, read as a start reads it
                float floorCm = 0.0f;
                (void)floorHeightFromChaperone(in.text(), floorCm);
                std::lock_guard<std::recursive_mutex> lock(run.frame->mutex);
                run.frame->estimator.steamVrFloorHeight = floorCm;
                break;
            }
            default: {  // any request
                static const char* const kRequests[] = {
                    "S_UPD",   "DMSettings_updated",       "setBED", "setFLOOR", "RESET", "InitRequest", "CPO_UPD",
                    "SB_dlt|", "requesting_guessed_height"};
                const uint8_t pick = in.byte();
                run.request(pick < 9 ? std::string(kRequests[pick]) : in.text());
                break;
            }
        }
    }
}

// The body as the proxies publish it, against the simulated user's true body: each of the eight proxy
// joints finite and near its true joint (the torso and the arms within a hand's breadth or two; a knee or
// a foot within a step, since without trackers a foot that the hostile frames planted elsewhere stays
// there while the user stands still), the hips above the knees and facing the user's way, the feet on
// the floor.
void requireStanding(Run& run) {
    struct Proxy {
        int joint;
        motions::Joint truth;
        float withinCm;
    };
    static const Proxy kProxies[] = {
        {JointHips, motions::Joint::Hips, 20.0f},        {JointChest, motions::Joint::Chest, 20.0f},
        {JointElbowL, motions::Joint::ElbowLeft, 30.0f}, {JointElbowR, motions::Joint::ElbowRight, 30.0f},
        {JointKneeL, motions::Joint::KneeLeft, 50.0f},   {JointKneeR, motions::Joint::KneeRight, 50.0f},
        {JointFootL, motions::Joint::FootLeft, 50.0f},   {JointFootR, motions::Joint::FootRight, 50.0f},
    };
    std::lock_guard<std::recursive_mutex> lock(run.frame->mutex);
    BodyEstimator& estimator = run.frame->estimator;
    const JointSet out = estimator.smoothOutputJoints(estimator.outputHeightOffset);
    for (const Proxy& p : kProxies) {
        const DeviceRecord& r = out[static_cast<size_t>(p.joint)];
        fuzz::require(isFinite(r.position) && isFinite(r.rotation) && isFinite(r.velocity));
        fuzz::require(length(r.position - run.truth[p.truth].position) < p.withinCm);
    }
    const Vec3 hips = out[JointHips].position;
    for (const int knee : {JointKneeL, JointKneeR}) {
        fuzz::require(hips.z > out[static_cast<size_t>(knee)].position.z + 20.0f);
    }
    for (const int foot : {JointFootL, JointFootR}) {
        const float z = out[static_cast<size_t>(foot)].position.z;
        fuzz::require(z > -3.0f && z < 20.0f);
    }
    const Vec3 hipsForward = rotatedAxisX(out[JointHips].rotation);
    const Vec3 trueForward = rotatedAxisX(run.truth[motions::Joint::Hips].rotation);
    fuzz::require(hipsForward.x * trueForward.x + hipsForward.y * trueForward.y > 0.5f);
}

}  // namespace
}  // namespace quorvelin

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quorvelin;
    const std::string driverFolder = fuzz::scratch().file("drivers");
    std::filesystem::remove_all(driverFolder);
    std::filesystem::create_directories(driverFolder + "/quorvelin/bin/win64");
    overrideModulePath(driverFolder + "/quorvelin/bin/win64/driver_quorvelin.dll");

    Operands in(data, size);
    Run run;
    run.set = in.byte() & 1 ? motions::DeviceSet::HipsAndFeet : motions::DeviceSet::HeadsetAndControllers;
    run.frame = std::make_unique<FrameState>();
    run.saveFiles = std::make_unique<DeviceSaveFiles>(*run.frame);
    run.poses = std::make_unique<CustomPoseSlots>(*run.frame);
    run.requests =
        std::make_unique<PipeRequests>(*run.frame, run.companion,
                                       PipeRequests::Actions{[&run] { run.saveFiles->loadDeviceSettings(); },
                                                             [&run] { run.poses->loadSelectedCustomPoses(); }, [] {}},
                                       run.running, run.stopSignal);

    // A start as Init makes it: the proportions before the first frame, the sane saves and the settings
    // copied in.
    run.frame->estimator.proportions.update(163.0f);
    restoreSaneFiles(run);
    for (int i = 0; i < 120; ++i) run.frameOnce(kFrameS);

    runHostileOperations(run, in);

    run.overlays.clear();
    restoreSaneFiles(run);
    for (int i = 0; i < kSaneFrames; ++i) run.frameOnce(kFrameS);
    requireStanding(run);
    overrideModulePath("");
    return 0;
}
