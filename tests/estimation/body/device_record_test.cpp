#include "estimation/body/device_record.h"

#include <gtest/gtest.h>

#include "estimation/body/joint_sets.h"

namespace quorvelin {
namespace {

TEST(BodyRecordTexts, RoleNamesCoverEveryRoleAndUnknownOutside) {
    // The table has the sixteen valid roles and then the values around them: 16 is the first past
    // the end, and the negative ones must not be taken as positions in a list of names.
    const std::pair<int32_t, const char*> rows[] = {
        {0, "Unbound"},
        {1, "Head"},
        {2, "Chest"},
        {3, "Hips"},
        {4, "Left Upper Arm"},
        {5, "Left Forearm"},
        {6, "Left Hand"},
        {7, "Left Thigh"},
        {8, "Left Shin"},
        {9, "Left Foot"},
        {10, "Right Upper Arm"},
        {11, "Right Forearm"},
        {12, "Right Hand"},
        {13, "Right Thigh"},
        {14, "Right Shin"},
        {15, "Right Foot"},
        {16, "Unknown"},
        {-1, "Unknown"},
        {INT32_MIN, "Unknown"},
    };
    for (const auto& [role, text] : rows) EXPECT_EQ(bodyRoleName(role), text) << role;
}

TEST(BodyRecordTexts, TrackingTypeNames) {
    // The value 1 lies between valid types and still reads "Unknown", the same text as for the
    // numbers outside 0 to 4.
    const std::pair<int32_t, const char*> rows[] = {
        {0, "Virtual"}, {1, "Unknown"}, {2, "RotationOnly"}, {3, "PositionOnly"},
        {4, "6DOF"},    {5, "Unknown"}, {-1, "Unknown"},
    };
    for (const auto& [type, text] : rows) EXPECT_EQ(trackingTypeName(type), text) << type;
}

TEST(BodyRecords, NewRecordAndJointSetDefaults) {
    SolvedJoints set;
    for (const DeviceRecord& r : set) {
        EXPECT_TRUE(r.name.empty());
        EXPECT_EQ(r.index, -1);
        EXPECT_EQ(r.role, 0);
        EXPECT_FALSE(r.lockRole);
        EXPECT_EQ(r.deviceType, 0);
        EXPECT_EQ(r.trackingType, 0);
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(r.hidden);
        EXPECT_EQ(r.priority, 0);
        EXPECT_EQ(r.influenceWeight, 1.0f);
        EXPECT_EQ(r.position.x, 0.0f);
        EXPECT_EQ(r.rotation.z, 0.0f);
        EXPECT_EQ(r.velocity.y, 0.0f);
    }
    EXPECT_EQ(CustomPose{}.name, "None");
    EXPECT_EQ(DeviceSettings{}.influenceWeight, 1.0f);
}

TEST(BodyRecords, RoleBinsTakeRolesZeroToFifteenOnly) {
    RoleBins bins;
    DeviceRecord r;
    // The role is left at its default of 0, which has a bin of its own: an unbound record is kept,
    // not dropped.
    r.name = "unbound";
    addToRoleBin(bins, r);
    r.role = RoleRightFoot;
    r.name = "foot";
    addToRoleBin(bins, r);
    // Roles without a bin are ignored without an error: 16 is one past the last bin, and -1 would
    // lie before the first.
    for (int32_t bad : {16, -1, 1000}) {
        r.role = bad;
        addToRoleBin(bins, r);
    }
    ASSERT_EQ(bins[0].size(), 1u);
    EXPECT_EQ(bins[0][0].name, "unbound");
    ASSERT_EQ(bins[15].size(), 1u);
    EXPECT_EQ(bins[15][0].name, "foot");
    // The sum over the bins shows that the three bad roles were not put into some other bin, which
    // the checks of bins 0 and 15 alone would miss.
    size_t total = 0;
    for (const auto& bin : bins) total += bin.size();
    EXPECT_EQ(total, 2u);
}

// Copies skip the string's assignment only when both names are empty; every other pairing, short or
// long (past the string's inline buffer), must carry the source's name, and every field must come along.
TEST(BodyRecords, CopiesCarryTheNameAndEveryFieldWhateverTheTargetHeld) {
    const std::string longName(40, 'x');
    const std::pair<std::string, std::string> rows[] = {
        {"", ""}, {"", "LHR-1A2B3C4D"}, {"LHR-1A2B3C4D", ""}, {"A", "B"}, {longName, ""}, {"", longName},
    };
    for (const auto& [from, to] : rows) {
        DeviceRecord source;
        source.name = from;
        source.index = 7;
        source.role = RoleLeftShin;
        source.lockRole = true;
        source.deviceType = DeviceControllerRight;
        source.trackingType = TrackingPositionOnly;
        source.status = StatusDegraded;
        source.hidden = true;
        source.priority = 3;
        source.influenceWeight = 0.25f;
        source.position = Vec3{1, 2, 3};
        source.rotation = Vec3{4, 5, 6};
        source.velocity = Vec3{7, 8, 9};
        DeviceRecord assigned;
        assigned.name = to;
        assigned = source;
        SolvedJoints sourceSet;
        sourceSet[JointShoulderR] = source;
        SolvedJoints set;
        set[JointShoulderR].name = to;
        set = sourceSet;
        const DeviceRecord constructed = source;
        const DeviceRecord* const copies[] = {&assigned, &set[JointShoulderR], &constructed};
        for (const DeviceRecord* r : copies) {
            EXPECT_EQ(r->name, from) << "from \"" << from << "\" to \"" << to << "\"";
            EXPECT_EQ(r->index, 7);
            EXPECT_EQ(r->role, RoleLeftShin);
            EXPECT_TRUE(r->lockRole);
            EXPECT_EQ(r->deviceType, DeviceControllerRight);
            EXPECT_EQ(r->trackingType, TrackingPositionOnly);
            EXPECT_EQ(r->status, StatusDegraded);
            EXPECT_TRUE(r->hidden);
            EXPECT_EQ(r->priority, 3);
            EXPECT_EQ(r->influenceWeight, 0.25f);
            EXPECT_EQ(r->position, source.position);
            EXPECT_EQ(r->rotation, source.rotation);
            EXPECT_EQ(r->velocity, source.velocity);
        }
    }
}

}  // namespace
}  // namespace quorvelin
