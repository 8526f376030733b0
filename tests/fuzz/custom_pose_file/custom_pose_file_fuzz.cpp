// Custom pose files and the pose names that select them, both from the user (pose files are shared).
// The input is the file's text, or a pose name, a NUL byte and the text of the folder's file "Fuzz.json".
// Every load ends (no name reaches a device or leaves the folder), and a loaded pose holds finite values.
#include <cmath>
#include <filesystem>
#include <fstream>

#include "driver/poses/custom_pose_file.h"
#include "settings/file_locations.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/scratch_folder.h"

namespace {

void requireSound(const quorvelin::CustomPose& pose, const std::string& name) {
    using quorvelin::fuzz::require;
    require(pose.name == "None" || pose.name == name);
    for (const quorvelin::Pose6* p : {&pose.hips, &pose.left, &pose.right}) {
        for (const float v :
             {p->position.x, p->position.y, p->position.z, p->rotation.x, p->rotation.y, p->rotation.z}) {
            require(std::isfinite(v));
        }
    }
}

const std::string& posesFolder() {
    static const std::string folder = [] {
        const std::string bin = quorvelin::fuzz::scratch().file("driver/bin/win64");
        std::filesystem::create_directories(std::filesystem::u8path(bin));
        quorvelin::overrideModulePath(bin + "/driver_quorvelin.dll");
        const auto poses = std::filesystem::u8path(quorvelin::customPosePath("x")).parent_path();
        std::filesystem::create_directories(poses);
        const auto text = poses.u8string();
        return std::string(text.begin(), text.end());
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quorvelin;
    std::vector<std::string> parts = fuzz::split(fuzz::text(data, size), 2);
    if (parts.size() == 1) parts.insert(parts.begin(), "Fuzz");
    {
        std::ofstream out(std::filesystem::u8path(posesFolder() + "/Fuzz.json"), std::ios::binary | std::ios::trunc);
        out << parts[1];
    }
    requireSound(loadCustomPose("Fuzz"), "Fuzz");
    requireSound(loadCustomPose(parts[0]), parts[0]);
    return 0;
}
