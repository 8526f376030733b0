// A motion-capture clip as any bytes: refused with an error, or a hierarchy whose parents come before
// their children, whose channels add up to a frame's values and whose frames are whole and finite; its
// poses then run through the forward kinematics.
#include <cmath>

#include "tests/fuzz/fuzz_input.h"
#include "tools/simulation/mocap/bvh_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quorvelin::mocap;
    BvhFile file;
    std::string error;
    if (!readBvh(quorvelin::fuzz::text(data, size), file, error)) {
        quorvelin::fuzz::require(!error.empty() && file.joints.empty() && file.values.empty());
        return 0;
    }
    quorvelin::fuzz::require(!file.joints.empty() && file.joints[0].parent == -1);
    size_t channels = 0;
    for (size_t j = 0; j < file.joints.size(); ++j) {
        const BvhJoint& joint = file.joints[j];
        quorvelin::fuzz::require(joint.parent < static_cast<int>(j));
        quorvelin::fuzz::require(!joint.endSite || joint.channels.empty());
        if (!joint.channels.empty()) quorvelin::fuzz::require(joint.firstChannel == channels);
        channels += joint.channels.size();
    }
    quorvelin::fuzz::require(channels == file.channelCount && file.frameCount > 0 && file.frameTimeS > 0.0);
    quorvelin::fuzz::require(file.values.size() == file.frameCount * file.channelCount);
    for (const double v : file.values) quorvelin::fuzz::require(std::isfinite(v));
    std::vector<quorvelin::motions::Frame> world;
    forwardKinematics(file, blendPoses(poseOf(file, 0), poseOf(file, file.frameCount - 1), 0.5), world);
    quorvelin::fuzz::require(world.size() == file.joints.size());
    return 0;
}
