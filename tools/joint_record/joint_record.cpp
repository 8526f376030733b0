// Records, frame by frame, the joints the estimator publishes and the smoothed joints the proxies would
// carry, for every scripted motion with every device set, run as the driver's main loop runs them
// (settings at the registry's defaults with "User Height" stated and "Motion Smoothing" 5, the worn
// trackers' saved binds, 120 Hz);
// and compares two records joint by joint. scripts/compare-joints builds this program against the tree
// of an older commit too, so that a change meant to keep the results can be checked against them.
//
//   joint_record record FILE [nudged]
//   joint_record compare BEFORE AFTER
//
// "nudged" moves the x of every device position one float step up in every frame: the smallest change
// of the input there is. Its record compared with a plain one shows how far the estimator carries a
// difference of one rounding, the scale against which a change "within float rounding" is judged.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "estimation/estimator/body_estimator.h"
#include "settings/setting_targets.h"
#include "settings/settings_manager.h"
#include "tools/simulation/motions/motion.h"

namespace quorvelin {
namespace {

constexpr char kMagic[8] = {'Q', 'J', 'O', 'I', 'N', 'T', 'S', '1'};
constexpr int kSequences = 2;  // published, smoothed
constexpr const char* kSequenceNames[kSequences] = {"published", "smoothed"};
constexpr int kJoints = 13;  // solved order, without the two spare slots
constexpr const char* kJointNames[kJoints] = {"head",    "chest",   "hips",   "shoulder L", "shoulder R",
                                              "elbow L", "elbow R", "hand L", "hand R",     "knee L",
                                              "knee R",  "foot L",  "foot R"};
constexpr int kFloatsPerJoint = 6;  // position, rotation
constexpr int kFloatsPerFrame = kSequences * kJoints * kFloatsPerJoint;

struct Run {
    int32_t set = 0;
    int32_t motion = 0;
    std::vector<float> values;  // kFloatsPerFrame per frame

    size_t frames() const { return values.size() / kFloatsPerFrame; }
};

void put(std::vector<float>& out, const JointSet& joints) {
    for (int j = 0; j < kJoints; ++j) {
        const DeviceRecord& r = joints[static_cast<size_t>(j)];
        for (float v : {r.position.x, r.position.y, r.position.z, r.rotation.x, r.rotation.y, r.rotation.z}) {
            out.push_back(v);
        }
    }
}

Run record(const motions::Motion& motion, motions::DeviceSet set, bool nudged) {
    SettingsManager settings("joint-record-settings.json");  // never loaded or saved
    settings.current.at("User Height").value = motion.user().height;
    // The output smoothing on, so that its filters are compared too.
    settings.current.at("Motion Smoothing").value = 5.0f;
    auto state = std::make_unique<EstimatorPersistentState>();
    auto est = std::make_unique<BodyEstimator>(*state);
    copySettingsToTargets(settings, est->floatTargets, est->intTargets, est->boolSettings, est->stringSettings);
    est->savedBinds = motion.savedBinds(set);
    est->proportions.update(est->eyeHeight > 0.0f ? est->eyeHeight : 163.0f);

    Run run;
    run.set = static_cast<int32_t>(set);
    run.motion = static_cast<int32_t>(motion.info().kind);
    const int fps = 120;
    const size_t n = static_cast<size_t>(std::floor(motion.duration() * fps + 0.5)) + 1;
    run.values.reserve(n * kFloatsPerFrame);
    std::vector<DeviceRecord> devices;
    for (size_t i = 0; i < n; ++i) {
        motion.devices(static_cast<double>(i) / fps, set, devices);
        if (nudged) {
            for (DeviceRecord& d : devices) d.position.x = std::nextafter(d.position.x, INFINITY);
        }
        est->inputDevices = devices;
        est->update(1.0f / static_cast<float>(fps));
        const JointSet smoothed = est->smoothOutputJoints(est->outputHeightOffset);
        put(run.values, est->published);
        put(run.values, smoothed);
    }
    return run;
}

bool writeRuns(const char* path, const std::vector<Run>& runs) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    bool ok = std::fwrite(kMagic, 1, sizeof(kMagic), f) == sizeof(kMagic);
    for (const Run& r : runs) {
        const uint64_t count = r.values.size();
        ok = ok && std::fwrite(&r.set, sizeof(r.set), 1, f) == 1 &&
             std::fwrite(&r.motion, sizeof(r.motion), 1, f) == 1 && std::fwrite(&count, sizeof(count), 1, f) == 1 &&
             std::fwrite(r.values.data(), sizeof(float), r.values.size(), f) == r.values.size();
    }
    return std::fclose(f) == 0 && ok;
}

bool readRuns(const char* path, std::vector<Run>& runs) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    char magic[sizeof(kMagic)];
    bool ok =
        std::fread(magic, 1, sizeof(magic), f) == sizeof(magic) && std::memcmp(magic, kMagic, sizeof(kMagic)) == 0;
    while (ok) {
        Run r;
        uint64_t count = 0;
        if (std::fread(&r.set, sizeof(r.set), 1, f) != 1) break;
        ok = std::fread(&r.motion, sizeof(r.motion), 1, f) == 1 && std::fread(&count, sizeof(count), 1, f) == 1 &&
             count % kFloatsPerFrame == 0 && count < (1u << 28);
        if (!ok) break;
        r.values.resize(count);
        ok = std::fread(r.values.data(), sizeof(float), count, f) == count;
        runs.push_back(std::move(r));
    }
    std::fclose(f);
    return ok;
}

// R = Rz(z) * Ry(-y) * Rx(-x), in double (see vec3.h).
void matrixOf(const float* e, double m[3][3]) {
    const double d = 3.14159265358979323846 / 180.0;
    const double a = -static_cast<double>(e[0]) * d, b = -static_cast<double>(e[1]) * d,
                 c = static_cast<double>(e[2]) * d;
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cc = std::cos(c),
                 sc = std::sin(c);
    const double rx[3][3] = {{1, 0, 0}, {0, ca, -sa}, {0, sa, ca}};
    const double ry[3][3] = {{cb, 0, sb}, {0, 1, 0}, {-sb, 0, cb}};
    const double rz[3][3] = {{cc, -sc, 0}, {sc, cc, 0}, {0, 0, 1}};
    double t[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            t[i][j] = 0;
            for (int k = 0; k < 3; ++k) t[i][j] += ry[i][k] * rx[k][j];
        }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            m[i][j] = 0;
            for (int k = 0; k < 3; ++k) m[i][j] += rz[i][k] * t[k][j];
        }
}

// The angle between two rotations, degrees: ||Ra - Rb|| = 2 sqrt(2) sin(angle / 2).
double rotationDifference(const float* a, const float* b) {
    double ma[3][3], mb[3][3];
    matrixOf(a, ma);
    matrixOf(b, mb);
    double s = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) s += (ma[i][j] - mb[i][j]) * (ma[i][j] - mb[i][j]);
    const double h = std::sqrt(s) / (2.0 * std::sqrt(2.0));
    return 2.0 * std::asin(h < 1.0 ? h : 1.0) * 180.0 / 3.14159265358979323846;
}

struct Largest {
    double position = 0.0;  // cm
    double rotation = 0.0;  // degrees between the rotations
    double euler = 0.0;     // largest difference of one Euler angle, wrapped, degrees
    long differing = 0;     // frames whose six floats are not all bit-identical
    long nanMismatch = 0;   // frames where one record has a NaN the other has not
    std::string where;
};

std::string runName(const Run& r) {
    return std::string(motions::motionList()[static_cast<size_t>(r.motion)].name) + " / " +
           motions::deviceSets()[static_cast<size_t>(r.set)].name;
}

int compare(const char* beforePath, const char* afterPath) {
    std::vector<Run> before, after;
    if (!readRuns(beforePath, before) || !readRuns(afterPath, after)) {
        std::fprintf(stderr, "cannot read %s or %s\n", beforePath, afterPath);
        return 2;
    }
    if (before.size() != after.size()) {
        std::fprintf(stderr, "the records hold %zu and %zu runs\n", before.size(), after.size());
        return 2;
    }
    Largest largest[kSequences][kJoints];
    long frames = 0;
    // Per run, over the published joints: the largest differences and the first frame that differs.
    std::string perRun;
    for (size_t r = 0; r < before.size(); ++r) {
        const Run& a = before[r];
        const Run& b = after[r];
        if (a.set != b.set || a.motion != b.motion || a.frames() != b.frames()) {
            std::fprintf(stderr, "run %zu differs in its motion, device set or length\n", r);
            return 2;
        }
        frames += static_cast<long>(a.frames());
        double runPosition = 0.0, runRotation = 0.0;
        long firstDiffering = -1;
        for (size_t f = 0; f < a.frames(); ++f) {
            for (int s = 0; s < kSequences; ++s) {
                for (int j = 0; j < kJoints; ++j) {
                    const size_t o = f * kFloatsPerFrame + static_cast<size_t>((s * kJoints + j) * kFloatsPerJoint);
                    const float* pa = &a.values[o];
                    const float* pb = &b.values[o];
                    Largest& l = largest[s][j];
                    if (std::memcmp(pa, pb, sizeof(float) * kFloatsPerJoint) == 0) continue;
                    ++l.differing;
                    bool nan = false;
                    for (int k = 0; k < kFloatsPerJoint; ++k) nan = nan || (std::isnan(pa[k]) != std::isnan(pb[k]));
                    if (nan) {
                        ++l.nanMismatch;
                        continue;
                    }
                    const double dx = static_cast<double>(pa[0]) - static_cast<double>(pb[0]);
                    const double dy = static_cast<double>(pa[1]) - static_cast<double>(pb[1]);
                    const double dz = static_cast<double>(pa[2]) - static_cast<double>(pb[2]);
                    const double dp = std::sqrt(dx * dx + dy * dy + dz * dz);
                    const double dr = rotationDifference(pa + 3, pb + 3);
                    double de = 0.0;
                    for (int k = 3; k < 6; ++k) {
                        double d = std::fabs(static_cast<double>(pa[k]) - static_cast<double>(pb[k]));
                        if (d > 180.0) d = 360.0 - d;
                        de = std::max(de, d);
                    }
                    if (dp > l.position || dr > l.rotation) {
                        l.where = runName(a) + " frame " + std::to_string(f);
                    }
                    l.position = std::max(l.position, dp);
                    l.rotation = std::max(l.rotation, dr);
                    l.euler = std::max(l.euler, de);
                    if (s == 0) {
                        runPosition = std::max(runPosition, dp);
                        runRotation = std::max(runRotation, dr);
                        if (firstDiffering < 0) firstDiffering = static_cast<long>(f);
                    }
                }
            }
        }
        char line[200];
        if (firstDiffering < 0) {
            std::snprintf(line, sizeof(line), "  %-32s  bit-identical\n", runName(a).c_str());
        } else {
            std::snprintf(line, sizeof(line), "  %-32s  %10.3g  %10.3g  from frame %ld\n", runName(a).c_str(),
                          runPosition, runRotation, firstDiffering);
        }
        perRun += line;
    }
    std::printf("%zu runs, %ld frames each of published and smoothed joints\n", before.size(), frames);
    bool identical = true;
    for (int s = 0; s < kSequences; ++s) {
        std::printf(
            "\n%s joints: largest position difference (cm), angle between the rotations (deg), largest "
            "Euler angle difference (deg), frames not bit-identical, NaN mismatches\n",
            kSequenceNames[s]);
        for (int j = 0; j < kJoints; ++j) {
            const Largest& l = largest[s][j];
            identical = identical && l.differing == 0;
            std::printf("  %-10s  %10.3g  %10.3g  %10.3g  %7ld  %ld  %s\n", kJointNames[j], l.position, l.rotation,
                        l.euler, l.differing, l.nanMismatch, l.where.c_str());
        }
    }
    std::printf(
        "\nper run, published joints: largest position difference (cm), angle between the rotations (deg), "
        "first frame that differs\n%s",
        perRun.c_str());
    std::printf("\n%s\n", identical ? "bit-identical" : "not bit-identical");
    return 0;
}

int recordAll(const char* path, bool nudged) {
    std::vector<Run> runs;
    for (const motions::DeviceSetInfo& set : motions::deviceSets()) {
        for (const motions::MotionInfo& info : motions::motionList()) {
            runs.push_back(record(motions::Motion(info.kind), set.set, nudged));
        }
    }
    if (!writeRuns(path, runs)) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return 2;
    }
    size_t frames = 0;
    for (const Run& r : runs) frames += r.frames();
    std::printf("%zu runs, %zu frames: %s\n", runs.size(), frames, path);
    return 0;
}

}  // namespace
}  // namespace quorvelin

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "record") == 0) return quorvelin::recordAll(argv[2], false);
    if (argc == 4 && std::strcmp(argv[1], "record") == 0 && std::strcmp(argv[3], "nudged") == 0) {
        return quorvelin::recordAll(argv[2], true);
    }
    if (argc == 4 && std::strcmp(argv[1], "compare") == 0) return quorvelin::compare(argv[2], argv[3]);
    std::fprintf(stderr, "usage: joint_record record FILE [nudged] | joint_record compare BEFORE AFTER\n");
    return 2;
}
