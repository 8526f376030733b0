// The bone table (output records and role bins per bone) and the disconnected decision.
#include "driver/proxies/proxy_bones.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace quorvelin {
namespace {

TEST(ProxyBones, OrderOutputRecordsAndRoleBins) {
    // These names, the joints and the bins below are matched to kProxyBones by position. The loops
    // run to the table's size, so a bone added to the table needs an entry in all three lists.
    const char* names[] = {"Hips",      "Chest",      "Elbow Left", "Elbow Right",
                           "Knee Left", "Knee Right", "Foot Left",  "Foot Right"};
    const int joints[] = {2, 1, 5, 6, 9, 10, 11, 12};
    for (size_t i = 0; i < kProxyBones.size(); ++i) {
        EXPECT_STREQ(kProxyBones[i].name, names[i]);
        EXPECT_EQ(kProxyBones[i].outputJoint, joints[i]) << names[i];
    }
    // Each bone counts exactly its own bins as a real device, and no other bin.
    const std::vector<std::vector<int32_t>> bins = {{3}, {2}, {4, 5}, {10, 11}, {7, 8}, {13, 14}, {9}, {15}};
    for (size_t i = 0; i < kProxyBones.size(); ++i) {
        // One device sits in one bin at a time. With role 4 filled, Elbow Left alone must find a
        // device; with role 0 filled, no bone may, since no list above holds 0.
        for (int32_t role = 0; role < kBodyRoleCount; ++role) {
            RoleBins roleBins;
            roleBins[static_cast<size_t>(role)].push_back(DeviceRecord{});
            const bool counts = std::find(bins[i].begin(), bins[i].end(), role) != bins[i].end();
            EXPECT_EQ(boneHasNoDevice(kProxyBones[i], roleBins), !counts) << names[i] << " bin " << role;
        }
        EXPECT_TRUE(boneHasNoDevice(kProxyBones[i], RoleBins{})) << names[i];
    }
}

TEST(ProxyReportsDisconnected, DecisionTable) {
    struct Row {
        const char* setting;
        bool useProxyTrackers, noDevice, disconnected;
    };
    // "Off" disconnects whatever the flags say. The other settings, unknown and empty ones
    // included, disconnect when both flags are false: "Dynamic" with a device present and no use
    // of proxies gives true, and a missing device turns it to false. The match is case-sensitive,
    // so "off" follows the second rule.
    const Row rows[] = {
        {"Off", true, true, true},       {"Off", false, true, true},        {"Off", false, false, true},
        {"Dynamic", true, false, false}, {"Dynamic", true, true, false},    {"Dynamic", false, true, false},
        {"Dynamic", false, false, true}, {"Estimated", false, false, true}, {"Estimated", true, false, false},
        {"off", false, true, false},     {"MISSING", true, true, false},    {"", false, false, true},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(proxyReportsDisconnected(r.setting, r.useProxyTrackers, r.noDevice), r.disconnected)
            << r.setting << " use " << r.useProxyTrackers << " none " << r.noDevice;
    }
}

}  // namespace
}  // namespace quorvelin
