// The configuration choice of the hips, the chest and each foot: by what the part's fused record
// supplies while it is tracked, the estimate otherwise, and a calibration state name as it is.
#include <gtest/gtest.h>

#include <functional>
#include <string_view>

#include "estimation/solvers/chest_solver.h"
#include "estimation/solvers/feet_solver.h"
#include "estimation/solvers/hips_solver.h"

namespace quorvelin {
namespace {

struct Part {
    const char* name;
    BodyRole role;
    std::function<std::string_view(const RoleJoints&, std::string_view)> choose;
    const char* names[4];  // 6DOF, position, rotation, estimate
};

TEST(TorsoConfigurations, ByWhatThePartsRecordSupplies) {
    const Part parts[] = {
        {"hips", RoleHips, chooseHipsConfig, {"Hips 6DOF", "Chest | Hips Position", "Chest | Hips Rotation", "Chest"}},
        {"chest",
         RoleChest,
         chooseChestConfig,
         {"Chest 6DOF", "NeckAtlas | Chest Position", "NeckAtlas | Chest Rotation", "NeckAtlas"}},
        {"left foot",
         RoleLeftFoot,
         [](const RoleJoints& j, std::string_view c) { return chooseFootConfig(j, Side::Left, c); },
         {"Foot 6DOF", "Foot Position", "Foot Rotation", "Hip"}},
        {"right foot",
         RoleRightFoot,
         [](const RoleJoints& j, std::string_view c) { return chooseFootConfig(j, Side::Right, c); },
         {"Foot 6DOF", "Foot Position", "Foot Rotation", "Hip"}},
    };
    struct Row {
        int32_t trackingType;
        int32_t status;
        const char* calibration;
        int expected;  // index into the part's names; -1: the calibration name
    };
    const Row rows[] = {
        {Tracking6Dof, StatusTracked, "", 0},
        {TrackingPositionOnly, StatusTracked, "", 1},
        {TrackingRotationOnly, StatusTracked, "", 2},
        {TrackingVirtual, StatusTracked, "", 3},
        {1, StatusTracked, "", 3},              // a type without a name
        {Tracking6Dof, StatusDegraded, "", 3},  // not tracked: estimated
        {TrackingPositionOnly, StatusLost, "", 3},
        {Tracking6Dof, StatusTracked, "CALIBRATING_TPOSE", -1},
        {TrackingVirtual, StatusLost, "CALIBRATING_REACH", -1},
    };
    for (const Part& part : parts) {
        SCOPED_TRACE(part.name);
        for (const Row& row : rows) {
            RoleJoints joints;
            joints[part.role].trackingType = row.trackingType;
            joints[part.role].status = row.status;
            const std::string_view chosen = part.choose(joints, row.calibration);
            EXPECT_EQ(chosen, row.expected < 0 ? row.calibration : part.names[row.expected]);
            // Another part's record does not count.
            RoleJoints others;
            for (BodyRole role : {RoleHips, RoleChest, RoleLeftFoot, RoleRightFoot}) {
                if (role != part.role) others[role] = joints[part.role];
            }
            if (row.calibration[0] == '\0') {
                EXPECT_EQ(part.choose(others, ""), part.names[3]);
            }
        }
    }
}

}  // namespace
}  // namespace quorvelin
