// Long runs of the whole frame with random device input, settings and flags (fixed seeds, bounded
// count): nothing non-finite leaves the frame, and no container grows without bound.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <string>

#include "estimation/estimator/body_estimator.h"
#include "tests/support/estimator_harness.h"

namespace quorvelin {
namespace {

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// set: either joint set; records are counted in their order.
template <class Set>
void expectFinite(const Set& set, const char* what, int frame) {
    size_t i = 0;
    for (const DeviceRecord& r : set) {
        // A fatal assertion in a helper ends just the helper. The frame loop that called it goes
        // on, so one bad record can be reported again for later sets and frames, whereas a failing
        // assertion written in the test body stops the run there.
        ASSERT_TRUE(finite(r.position) && finite(r.rotation) && finite(r.velocity))
            << what << " record " << i << " at frame " << frame;
        ++i;
    }
}

class LongRun : public ::testing::TestWithParam<unsigned> {};

TEST_P(LongRun, RandomDevicesKeepTheFrameFiniteAndBounded) {
    // The seed fixes the whole run, because every random choice below draws from this one
    // generator. Adding, removing or reordering a draw therefore shifts all later ones and gives a
    // different run for the same seed.
    std::mt19937 rng(GetParam());
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const auto uniform = [&](float lo, float hi) { return lo + (hi - lo) * unit(rng); };
    const auto chance = [&](float p) { return unit(rng) < p; };

    test::EstimatorHarness h;
    h.defaults();
    h.setFloat("Motion Smoothing", 5.0f);
    h.setFloat("Dev Float 1", 4.0f);
    h.setFloat("Bed Height", 55.0f);
    // This is a reference to the estimator's own list, so the changes made to the devices in the
    // frame loop are what the next update reads, with no copying back.
    std::vector<DeviceRecord>& devices = h.est->inputDevices;
    devices = {test::headset(), test::device("CTRL-L", 1, DeviceControllerLeft, Vec3{20, -20, 100}),
               test::device("CTRL-R", 2, DeviceControllerRight, Vec3{20, 20, 100})};
    // Even trackers come with settings, odd ones with a saved bind. Tracker 4 gets role 8,
    // tracking type 0, priority 0 and weight 0.75; tracker 6 gets role 10, type 2, priority -1 and
    // weight 0.5. The binds of trackers 3, 5 and 7 start with 8, 10 and 12, the same numbers as
    // the roles of trackers 4, 6 and 8.
    for (int i = 3; i < 9; ++i) {
        devices.push_back(test::tracker("TRK-" + std::to_string(i), i, Vec3{0, 0, 50}));
        if (i % 2 == 0) {
            DeviceSettings s;
            s.role = i + 4;
            s.trackingType = i % 4;
            s.priority = i % 3 - 1;
            s.influenceWeight = 0.5f + 0.25f * static_cast<float>(i % 3);
            h.est->deviceSettings[devices.back().name] = s;
        } else {
            h.est->savedBinds[devices.back().name] = SavedBind{i + 5, Pose6{Vec3{1, 2, 3}, Vec3{10, 20, 30}}};
        }
    }
    const char* modes[] = {"NONE", "General", "Step Logic", "Seat Estimation", "other"};

    const int frames = 6000;
    // Every container once the run has seen every kind of input; it must not grow from then on.
    std::vector<size_t> halfway;
    const auto sizes = [&] {
        return std::vector<size_t>{h.est->floatSettings.size(),   h.est->intSettings.size(),
                                   h.est->boolSettings.size(),    h.est->stringSettings.size(),
                                   h.est->savedBinds.size(),      h.state.fallbackPadStates.size(),
                                   h.state.fusion.weights.size(), h.state.fusion.devices.size()};
    };
    for (int frame = 0; frame < frames; ++frame) {
        // The sizes are taken at frame 3000, before that frame's changes, which leaves as many
        // frames again for a slow growth to show.
        if (frame == frames / 2) halfway = sizes();
        for (DeviceRecord& d : devices) {
            d.position += Vec3{uniform(-2, 2), uniform(-2, 2), uniform(-2, 2)};
            // The walk has no pull back to its start, so height is clamped after each step while x
            // and y may drift.
            d.position.z = std::fmin(std::fmax(d.position.z, -20.0f), 250.0f);
            d.rotation = Vec3{uniform(-180, 180), uniform(-89, 89), uniform(-180, 180)};
            d.velocity = chance(0.5f) ? Vec3{} : Vec3{uniform(-300, 300), uniform(-300, 300), uniform(-300, 300)};
            if (chance(0.01f)) d.status = static_cast<int32_t>(rng() % 4);
            // The two jumps come after the walk and the clamp and replace their result. If both
            // happen in one frame the random place wins, and the next frame walks on from there.
            if (chance(0.005f)) d.position = Vec3{};
            if (chance(0.002f)) d.position = Vec3{uniform(-500, 500), uniform(-500, 500), uniform(0, 250)};
        }
        // The flags are toggled rather than drawn anew, so a state lasts about a hundred frames on
        // average and the estimator gets well into it before it changes.
        if (chance(0.01f)) h.est->calibrating = !h.est->calibrating;
        if (chance(0.01f)) h.est->armsRaised = !h.est->armsRaised;
        if (chance(0.01f)) h.est->recomputeBinds = !h.est->recomputeBinds;
        if (chance(0.005f)) h.est->deviceSettingsReloaded = true;
        if (chance(0.005f)) h.est->externalCalibration = !h.est->externalCalibration;
        if (chance(0.01f)) h.setString("Send Debug Info", modes[rng() % 5]);
        // Half of the height changes set 0, the others a height from 100 to 220.
        if (chance(0.005f)) h.setFloat("User Height", chance(0.5f) ? 0.0f : uniform(100, 220));
        // The range runs past 10, where the blend factor made from this setting is clamped to 1.
        if (chance(0.005f)) h.setFloat("Motion Smoothing", uniform(0, 12));
        if (chance(0.003f)) {
            auto it = h.est->deviceSettings.begin();
            // The modulus needs at least one entry; the set-up above put in three.
            std::advance(it, static_cast<long>(rng() % h.est->deviceSettings.size()));
            it->second.role = static_cast<int32_t>(rng() % 16);
        }
        h.est->legs.poses.state.hipsPoseCorrection =
            Pose6{Vec3{uniform(-0.2f, 0.2f), 0, 0}, Vec3{0, uniform(-20, 20), 0}};
        h.est->steamVrFloorHeight = uniform(-5, 60);
        if (chance(0.005f)) h.est->bedMode = !h.est->bedMode;
        // One frame in ten puts both feet on the same spot, so the estimator also meets a distance
        // of zero between them.
        h.est->published[JointFootL].position =
            chance(0.1f) ? h.est->published[JointFootR].position : Vec3{uniform(-30, 30), uniform(-30, 30), 0};
        // One frame in a hundred has no time step at all, and about one in a hundred of the rest
        // has a random one of up to half a second.
        const float dt = chance(0.01f) ? 0.0f : (chance(0.01f) ? uniform(0, 0.5f) : 1.0f / 120.0f);
        h.est->update(dt);
        const JointSet out = h.est->smoothOutputJoints(h.est->outputHeightOffset);
        expectFinite(h.est->published, "published", frame);
        expectFinite(h.est->working, "working", frame);
        expectFinite(h.est->fromDevices, "fromDevices", frame);
        expectFinite(out, "output", frame);
        for (const auto& [name, value] : h.est->debugValues) ASSERT_TRUE(std::isfinite(value)) << name;
        ASSERT_TRUE(std::isfinite(h.est->guessedEyeHeight));
        ASSERT_TRUE(std::isfinite(h.est->savedFloorOffset));
        ASSERT_TRUE(std::isfinite(h.est->weightDistribution));
        ASSERT_TRUE(std::isfinite(h.est->proportions.armLength));
    }
    // About 98 percent of 6000 frames at 1/120 s make some 49 seconds, so the bound of 10 holds
    // whatever the seed draws.
    EXPECT_GT(h.est->elapsedTime, 10.0);
    const size_t n = devices.size();
    // There are nine devices. The saved binds began with three entries and must end with one for
    // each device, while the fusion list may hold fewer.
    EXPECT_EQ(h.state.fallbackPadStates.size(), n);
    EXPECT_EQ(h.state.fusion.weights.size(), n);
    EXPECT_EQ(h.est->savedBinds.size(), n);
    EXPECT_LE(h.state.fusion.devices.size(), n);
    // A device that landed in two bins, or in none, would shift this total away from the device
    // count.
    size_t binned = 0;
    for (const auto& bin : h.est->roleBins) binned += bin.size();
    EXPECT_EQ(binned, n);
    // Only the frame's own debug names, however the modes and flags went: the map cannot grow.
    const std::set<std::string> debugNames = {"bedTapHeight",
                                              "calculated_eye_level",
                                              "calibrating",
                                              "calibrationMode",
                                              "eyelevel",
                                              "foot_layingBlend",
                                              "hmd_to_origin_z",
                                              "layFlatValue",
                                              "layingBlend",
                                              "leftHandInTapRange",
                                              "rightHandInTapRange",
                                              "saved_floor_offset",
                                              "sitBlend",
                                              "sitHeight",
                                              "sitLayValue",
                                              "sitTriggerCounter",
                                              "sitting",
                                              "standUpPercent",
                                              "weightDistribution"};
    for (const auto& [name, value] : h.est->debugValues) EXPECT_EQ(debugNames.count(name), 1u) << name;
    EXPECT_EQ(sizes(), halfway);
}

// Each seed is a test of its own whose name ends in its index here, so a failing run can be
// repeated alone.
INSTANTIATE_TEST_SUITE_P(Seeds, LongRun, ::testing::Values(1u, 77u, 2026u));

}  // namespace
}  // namespace quorvelin
