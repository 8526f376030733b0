// The two texts that the pipe status thread sends to the UI program: the device list and the debug
// configuration text.
#include <algorithm>

#include "estimation/estimator/body_estimator.h"

namespace quorvelin {

namespace {

// All devices of the bins, ordered by host index (bin order breaks ties).
std::vector<const DeviceRecord*> devicesByIndex(const RoleBins& bins) {
    // The pointers lead into the bins, so they hold only until a bin is changed; both texts use
    // them up before returning.
    std::vector<const DeviceRecord*> devices;
    for (const std::vector<DeviceRecord>& bin : bins) {
        for (const DeviceRecord& d : bin) devices.push_back(&d);
    }
    std::stable_sort(devices.begin(), devices.end(),
                     [](const DeviceRecord* a, const DeviceRecord* b) { return a->index < b->index; });
    return devices;
}

}  // namespace

std::vector<std::string> BodyEstimator::deviceListLines() const {
    std::vector<std::string> lines;
    for (const DeviceRecord* d : devicesByIndex(roleBins)) {
        // A lost device keeps its line but reports role -1: one named T with role 3 and type 2 is
        // sent as T|-1|2.
        const int32_t role = d->status == StatusLost ? -1 : d->role;
        lines.push_back(d->name + "|" + std::to_string(role) + "|" + std::to_string(d->deviceType));
    }
    return lines;
}

std::vector<std::string> BodyEstimator::debugConfigLines() const {
    std::vector<std::string> lines;
    lines.push_back("-- Devices [boundInputDevices] --");
    for (const DeviceRecord* d : devicesByIndex(roleBins)) {
        // Unlike the device list, this shows the stored role of a lost device too.
        lines.push_back(d->name + "  |  " + trackingTypeName(d->trackingType) + "  |  " + bodyRoleName(d->role));
    }
    lines.push_back("");
    lines.push_back("-- Active Solver Configs --");
    // The rows set the order of the text. Each slot needs a row: a missing one would leave a null
    // label, which cannot be joined to a string.
    static const std::pair<const char*, int> kSlotLines[kSolverSlotCount] = {
        {"HIPS: ", SlotHips},      {"CHEST: ", SlotChest},          {"COG: ", SlotCog},
        {"FOOT L: ", SlotFootL},   {"FOOT R: ", SlotFootR},         {"HAND L: ", SlotHandL},
        {"HAND R: ", SlotHandR},   {"SHOULDER L: ", SlotShoulderL}, {"SHOULDER R: ", SlotShoulderR},
        {"ELBOW L: ", SlotElbowL}, {"ELBOW R: ", SlotElbowR},       {"KNEE L: ", SlotKneeL},
        {"KNEE R: ", SlotKneeR},
    };
    for (const auto& [label, slot] : kSlotLines) {
        // While a slot blends, this names the configuration being blended to, which can differ
        // from the active one.
        lines.push_back(label + solverSlots[static_cast<size_t>(slot)].target());
    }
    lines.push_back("");
    return lines;
}

}  // namespace quorvelin
