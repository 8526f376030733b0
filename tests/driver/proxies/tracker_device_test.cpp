// The proxy tracker over the fake host: activation properties with their type tags and sizes, the
// render model, publishing before and after activation, the disconnected pose, a repeated activation,
// the fixed answers of the other slots, and concurrent use by the loop and the host.
#include "driver/proxies/tracker_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "driver/host/host_context.h"
#include "tools/simulation/host/fake_host.h"

namespace quorvelin {
namespace {

using testing::FakeHost;
using testing::PropertyValue;

// GoogleTest builds a new fixture for each test, so recorded writes and poses do not carry over
// through the fake host. The devices are locals of the test bodies and are gone before TearDown
// releases the context they use.
class TrackerDeviceTest : public ::testing::Test {
protected:
    // A failed assertion here is fatal and GoogleTest then skips the test body, so no device runs
    // against a context that was not set up.
    void SetUp() override { ASSERT_EQ(host::initServerDriverContext(fake.context()), vr::VRInitError_None); }
    // The release comes while the fake host still exists, because the fixture's members are
    // destroyed only after TearDown.
    void TearDown() override { host::releaseServerDriverContext(); }

    // The checks are non-fatal because ASSERT macros cannot be used in a function that returns a
    // value. A missing property therefore reports a failure and the function goes on with the
    // default value.
    std::string stringProperty(uint32_t index, vr::ETrackedDeviceProperty prop) {
        PropertyValue v;
        EXPECT_TRUE(fake.property(index, prop, v)) << prop;
        EXPECT_EQ(v.tag, vr::k_unStringPropertyTag) << prop;
        return v.asString();
    }

    FakeHost fake;
};

// The numbers make the change of axes and units visible in the published pose. Position, rotation
// and velocity each have a zero on at least one axis, so a swapped axis shows up as a wrong zero.
DeviceRecord trackedRecord(int32_t trackingType, int32_t status) {
    DeviceRecord r;
    r.trackingType = trackingType;
    r.status = status;
    r.position = {100, 0, 150};
    r.rotation = {0, 0, 90};
    r.velocity = {0, 50, 0};
    return r;
}

TEST_F(TrackerDeviceTest, ConstructedState) {
    TrackerDevice d("Hips");
    EXPECT_EQ(d.name, "Hips");
    EXPECT_EQ(d.objectId.load(), vr::k_unTrackedDeviceIndexInvalid);
    EXPECT_FALSE(d.activated.load());
    EXPECT_FALSE(d.reportDisconnected.load());
    EXPECT_EQ(d.renderCategory.load(), RenderEstimated);
    EXPECT_TRUE(d.renderModelPathCopy().empty());
    const DeviceRecord r = d.recordCopy();
    EXPECT_EQ(r.index, -1);
    EXPECT_EQ(r.influenceWeight, 1.0f);
}

// The write order is part of the expectation, not just the set of properties. No style has been
// applied yet, so the render model is the bare prefix with an empty path behind it.
TEST_F(TrackerDeviceTest, ActivateWritesTheFivePropertiesInOrderThenTheRenderModel) {
    TrackerDevice d("Elbow Left");
    d.modelNumber = "qrvlin_dab";
    EXPECT_EQ(d.Activate(5), vr::VRInitError_None);
    EXPECT_EQ(d.objectId.load(), 5u);
    EXPECT_TRUE(d.activated.load());

    const auto writes = fake.propertyWrites();
    // This has to be fatal: the loop below indexes the seven expected entries by the number of
    // writes, and more writes would read past the array.
    ASSERT_EQ(writes.size(), 7u);
    struct Expected {
        vr::ETrackedDeviceProperty prop;
        vr::PropertyTypeTag_t tag;
        uint32_t size;
    };
    // sizeof on a literal counts the terminating null, so string sizes must include it:
    // "Quorvelin" has 9 letters and is written with size 10.
    const Expected expected[] = {
        {vr::Prop_DeviceClass_Int32, vr::k_unInt32PropertyTag, 4},
        {vr::Prop_RegisteredDeviceType_String, vr::k_unStringPropertyTag, sizeof("quorvelin/Elbow Left")},
        {vr::Prop_ManufacturerName_String, vr::k_unStringPropertyTag, sizeof("Quorvelin")},
        {vr::Prop_InputProfilePath_String, vr::k_unStringPropertyTag, sizeof("{htc}/input/vive_tracker_profile.json")},
        {vr::Prop_DeviceCanPowerOff_Bool, vr::k_unBoolPropertyTag, 1},
        {vr::Prop_ModelNumber_String, vr::k_unStringPropertyTag, sizeof("qrvlin_dab")},
        {vr::Prop_RenderModelName_String, vr::k_unStringPropertyTag, sizeof("{quorvelin}/rendermodels/")},
    };
    for (size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(writes[i].first, 5u) << i;
        EXPECT_EQ(writes[i].second.prop, expected[i].prop) << i;
        EXPECT_EQ(writes[i].second.writeType, vr::PropertyWrite_Set) << i;
        EXPECT_EQ(writes[i].second.unTag, expected[i].tag) << i;
        EXPECT_EQ(writes[i].second.unBufferSize, expected[i].size) << i;
    }

    PropertyValue v;
    ASSERT_TRUE(fake.property(5, vr::Prop_DeviceClass_Int32, v));
    EXPECT_EQ(v.asInt32(), 3);
    ASSERT_TRUE(fake.property(5, vr::Prop_DeviceCanPowerOff_Bool, v));
    EXPECT_FALSE(v.asBool());
    EXPECT_EQ(stringProperty(5, vr::Prop_RegisteredDeviceType_String), "quorvelin/Elbow Left");
    EXPECT_EQ(stringProperty(5, vr::Prop_ManufacturerName_String), "Quorvelin");
    EXPECT_EQ(stringProperty(5, vr::Prop_InputProfilePath_String), "{htc}/input/vive_tracker_profile.json");
    EXPECT_EQ(stringProperty(5, vr::Prop_ModelNumber_String), "qrvlin_dab");
    EXPECT_EQ(stringProperty(5, vr::Prop_RenderModelName_String), "{quorvelin}/rendermodels/");
    EXPECT_EQ(fake.poseUpdates().size(), 0u) << "the first activation publishes nothing";
}

// The record is a tracked one, so the silence can only come from the missing activation. Storing
// an index by hand leaves the activated flag false, and publishPose needs that flag too.
TEST_F(TrackerDeviceTest, NothingIsPublishedBeforeActivation) {
    TrackerDevice d("Hips");
    d.setRecord(trackedRecord(Tracking6Dof, StatusTracked));
    d.publishPose();
    d.objectId.store(3);  // an index alone is not enough
    d.publishPose();
    EXPECT_TRUE(fake.poseUpdates().empty());
}

// The status affects the render model but not the pose: even StatusLost goes out as connected,
// valid and running. Only reportDisconnected changes that, as the next test shows.
TEST_F(TrackerDeviceTest, PublishedPoseCarriesTheRecordAsTrackedWhateverItsStatus) {
    TrackerDevice d("Foot Left");
    d.Activate(2);
    for (int32_t status : {StatusTracked, StatusDegraded, StatusFallback, StatusLost}) {
        // Clearing in each round keeps the count at one, so updates[0] belongs to the status being
        // tested and not to an earlier one.
        fake.clearRecords();
        d.setRecord(trackedRecord(Tracking6Dof, status));
        d.publishPose();
        const auto updates = fake.poseUpdates();
        ASSERT_EQ(updates.size(), 1u);
        EXPECT_EQ(updates[0].index, 2u);
        // The size is a literal instead of a sizeof, so a change in the layout of the pose
        // structure fails here instead of passing unnoticed.
        EXPECT_EQ(updates[0].size, 280u);
        const vr::DriverPose_t& p = updates[0].pose;
        EXPECT_TRUE(p.deviceIsConnected) << "status " << status << " is not published";
        EXPECT_TRUE(p.poseIsValid);
        EXPECT_EQ(p.result, vr::TrackingResult_Running_OK);
        // Centimetres become metres and the axes are remapped: the record's z of 150 becomes y =
        // 1.5, its x of 100 becomes z = -1.0, and its y velocity of 50 becomes x = 0.5.
        EXPECT_NEAR(p.vecPosition[1], 1.5, 1e-9);
        EXPECT_NEAR(p.vecPosition[2], -1.0, 1e-9);
        EXPECT_NEAR(p.vecVelocity[0], 0.5, 1e-9);
        // A turn of 90 degrees about the record's z becomes a turn about the host's vertical y
        // axis with the sign reversed: -sin(45°) = -0.7071.
        EXPECT_NEAR(p.qRotation.y, -std::sqrt(0.5), 1e-6);
        // Both frame rotations have to be the identity. A zeroed quaternion is not a rotation, so
        // w must be set to 1 explicitly.
        EXPECT_EQ(p.qWorldFromDriverRotation.w, 1.0);
        EXPECT_EQ(p.qDriverFromHeadRotation.w, 1.0);
    }
}

// The record holds a position, a turn and a velocity, so the zeros and the identity rotation below
// must come from the disconnected flag. The pose stays valid with a running result; only
// deviceIsConnected reports the loss.
TEST_F(TrackerDeviceTest, DisconnectedPoseIsAtTheOriginAndNotConnected) {
    TrackerDevice d("Knee Right");
    d.Activate(4);
    d.setRecord(trackedRecord(Tracking6Dof, StatusTracked));
    d.reportDisconnected.store(true);
    d.publishPose();
    vr::DriverPose_t p;
    ASSERT_TRUE(fake.lastPose(4, p));
    for (double c : p.vecPosition) EXPECT_EQ(c, 0.0);
    for (double c : p.vecVelocity) EXPECT_EQ(c, 0.0);
    EXPECT_EQ(p.qRotation.w, 1.0);
    EXPECT_EQ(p.qRotation.x, 0.0);
    EXPECT_EQ(p.qRotation.y, 0.0);
    EXPECT_EQ(p.qRotation.z, 0.0);
    EXPECT_EQ(p.result, vr::TrackingResult_Running_OK);
    EXPECT_TRUE(p.poseIsValid);
    EXPECT_FALSE(p.deviceIsConnected);
    EXPECT_EQ(d.recordCopy().position.x, 100.0f) << "the record itself is kept";
}

// The first activation stays silent, but one on a device already activated publishes the current
// record immediately. It also writes the render model path kept from updateRenderModel, not the
// empty path of a new device.
TEST_F(TrackerDeviceTest, SecondActivateRewritesEverythingAndPublishesAtOnce) {
    TrackerDevice d("Knee Left");
    d.modelNumber = "qrvlin_wave";
    d.Activate(6);
    d.setRecord(trackedRecord(Tracking6Dof, StatusTracked));
    d.updateRenderModel("0.5x");
    // This drops the writes of the first activation and of updateRenderModel, so the seven writes
    // and the single pose below belong to the second Activate.
    fake.clearRecords();

    EXPECT_EQ(d.Activate(6), vr::VRInitError_None);
    const auto writes = fake.propertyWrites();
    ASSERT_EQ(writes.size(), 7u);
    EXPECT_EQ(writes[0].second.prop, vr::Prop_DeviceClass_Int32);
    EXPECT_EQ(writes[4].second.prop, vr::Prop_DeviceCanPowerOff_Bool);
    EXPECT_EQ(stringProperty(6, vr::Prop_RenderModelName_String), "{quorvelin}/rendermodels/0.5x/SixDOF/Knee");
    const auto updates = fake.poseUpdates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].index, 6u);
    EXPECT_EQ(updates[0].size, 280u);
    EXPECT_TRUE(updates[0].pose.deviceIsConnected);
}

// OpenVR has device slots 0 to 63, so 64 is the first index out of range. Both routes to a pose
// are tried, the repeated activation and the direct publishPose, and neither may reach the host.
TEST_F(TrackerDeviceTest, ActivationAtAnIndexOf64OrMoreNeverPublishes) {
    TrackerDevice d("Chest");
    d.Activate(64);
    d.Activate(64);
    d.publishPose();
    EXPECT_TRUE(fake.poseUpdates().empty());
}

TEST_F(TrackerDeviceTest, RenderModelsOfTheExamplesAndTheUnknownCombination) {
    struct Row {
        const char* bone;
        int32_t type, status;
        const char* style;
        const char* model;
        RenderCategory category;
    };
    const Row rows[] = {
        {"Elbow Left", 4, 0, "Standard", "{quorvelin}/rendermodels/Standard/SixDOF/Elbow", RenderSixDof},
        {"Hips", 0, 0, "Standard", "{quorvelin}/rendermodels/Standard/Estimated/Hips", RenderEstimated},
        {"Foot Right", 3, 1, "Debug", "{quorvelin}/rendermodels/Debug/Fallback/Debug", RenderFallback},
        {"Foot Left", 4, 2, "", "{quorvelin}/rendermodels/Standard/Fallback/Foot", RenderFallback},
        {"Knee Left", 4, 0, "0.5x", "{quorvelin}/rendermodels/0.5x/SixDOF/Knee", RenderSixDof},
        {"Knee Left", 4, 0, "debug", "{quorvelin}/rendermodels/debug/SixDOF/Knee", RenderSixDof},
        {"Chest", 2, 0, "Standard", "{quorvelin}/rendermodels/Standard/IMU/Chest", RenderImu},
        {"Chest", 3, 0, "Standard", "{quorvelin}/rendermodels/Standard/Positional/Chest", RenderPositional},
        {"Chest", 4, 3, "Standard", "{quorvelin}/rendermodels/Standard/ERROR/Chest", RenderError},
    };
    // Each row has its own device at its own index, 10 to 18, so a property read back cannot be
    // left over from an earlier row. Index 30 further down is clear of that range.
    uint32_t index = 10;
    for (const Row& row : rows) {
        TrackerDevice d(row.bone);
        d.modelNumber = "qrvlin_run";
        // Activation comes first, because it gives the device the index its properties are written
        // under. It writes the bare prefix, which updateRenderModel then replaces with the full
        // path.
        d.Activate(index);
        d.setRecord(trackedRecord(row.type, row.status));
        d.updateRenderModel(row.style);
        EXPECT_EQ(stringProperty(index, vr::Prop_RenderModelName_String), row.model);
        EXPECT_EQ(stringProperty(index, vr::Prop_ModelNumber_String), "qrvlin_run");
        EXPECT_EQ(d.renderCategory.load(), row.category) << row.model;
        ++index;
    }

    // Tracking type 4 with status 5: no folder, and the category stays as the last choice left it.
    TrackerDevice hips("Hips");
    hips.Activate(30);
    // This first choice moves the category away from the constructed RenderEstimated. Without it,
    // a category that was kept and one that was reset to the default could look the same.
    hips.setRecord(trackedRecord(Tracking6Dof, StatusTracked));
    hips.updateRenderModel("Standard");
    hips.setRecord(trackedRecord(Tracking6Dof, 5));
    hips.updateRenderModel("Standard");
    EXPECT_EQ(stringProperty(30, vr::Prop_RenderModelName_String), "{quorvelin}/rendermodels/Standard/Hips");
    EXPECT_EQ(hips.renderCategory.load(), RenderSixDof);
}

// Four writes for two calls mean two writes per call, so the second call with the same style is
// not skipped. The clear before them removes the writes made by Activate.
TEST_F(TrackerDeviceTest, RenderModelIsWrittenOnEveryCallChangedOrNot) {
    TrackerDevice d("Hips");
    d.Activate(1);
    fake.clearRecords();
    d.updateRenderModel("Standard");
    d.updateRenderModel("Standard");
    EXPECT_EQ(fake.propertyWrites().size(), 4u);
}

TEST_F(TrackerDeviceTest, OtherSlotsGiveTheirFixedAnswers) {
    TrackerDevice d("Hips");
    // Calls go through the base interface, as the host makes them, so the overrides are reached by
    // virtual dispatch.
    vr::ITrackedDeviceServerDriver* base = &d;
    EXPECT_EQ(base->GetComponent("IVRDisplayComponent_003"), nullptr);
    EXPECT_EQ(base->GetComponent(nullptr), nullptr);
    char buffer[4] = {'x', 'y', 'z', 'w'};
    base->DebugRequest("anything", buffer, sizeof buffer);
    // Only the terminator is written: the first character becomes null and 'y' behind it is
    // untouched. The answer is an empty string, not a cleared buffer.
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], 'y');
    // The earlier request left a null here, so a visible character is put back to prove that a
    // size of 0 writes nothing, not even the terminator.
    buffer[0] = 'q';
    base->DebugRequest("anything", buffer, 0);
    EXPECT_EQ(buffer[0], 'q');
    // A null buffer must be left alone even when the size claims 16 bytes.
    base->DebugRequest(nullptr, nullptr, 16);
    base->Deactivate();
    base->EnterStandby();

    d.setRecord(trackedRecord(Tracking6Dof, StatusLost));
    // The device was never activated, yet GetPose builds a pose from the record. The activation
    // check belongs to publishing, not to computing the pose.
    const vr::DriverPose_t p = base->GetPose();
    EXPECT_TRUE(p.deviceIsConnected);
    EXPECT_NEAR(p.vecPosition[1], 1.5, 1e-9);
    EXPECT_EQ(p.result, vr::TrackingResult_Running_OK);
}

TEST_F(TrackerDeviceTest, LoopAndHostThreadsUseOneDeviceConcurrently) {
    TrackerDevice d("Hips");
    d.modelNumber = "qrvlin_dance";
    std::atomic<bool> stop{false};
    std::atomic<bool> activatedOnce{false};
    std::thread loop([&] {
        // Publishing before the first Activate reaches nobody; start once the host has activated it.
        while (!activatedOnce) std::this_thread::yield();
        for (int i = 0; i < 3000; ++i) {
            d.setRecord(trackedRecord(i % 2 ? Tracking6Dof : TrackingVirtual, i % 4));
            d.reportDisconnected.store(i % 3 == 0);
            d.publishPose();
            d.updateRenderModel(i % 2 ? "Standard" : "Debug");
        }
        stop = true;
    });
    std::thread hostThread([&] {
        int n = 0;
        while (!stop && n < 3000) {
            d.Activate(7);
            activatedOnce = true;
            const vr::DriverPose_t p = d.currentPose();
            EXPECT_FALSE(std::isnan(p.qRotation.w));
            ++n;
        }
    });
    std::thread reader([&] {
        while (!stop) {
            const int32_t c = d.renderCategory.load();
            EXPECT_GE(c, 0);
            EXPECT_LE(c, 5);
            (void)d.objectId.load();
        }
    });
    loop.join();
    hostThread.join();
    reader.join();
    EXPECT_GT(fake.poseUpdateCount(7), 0u);
    // Whichever ran last, the host holds the path the device holds.
    EXPECT_EQ(stringProperty(7, vr::Prop_RenderModelName_String), kRenderModelRoot + d.renderModelPathCopy());
}

}  // namespace
}  // namespace quorvelin
