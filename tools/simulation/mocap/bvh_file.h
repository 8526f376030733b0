// A BVH motion-capture file: its hierarchy of joints with their offsets and channels, its frames, and
// the forward kinematics that turns one frame into every joint's pose, in double precision.
//
// The file is outside input: readBvh never throws nor crashes on a malformed text; it returns false with
// an error that names the line and what is wrong there. Poses are in the file's own axes and units
// (a joint's translation is its offset plus its position channels; rotations apply in the order of the
// channels, each a right-handed turn about the parent's frame axis: R = R1 * R2 * R3).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tools/simulation/motions/motion_math.h"

namespace quorvelin::mocap {

enum class BvhChannel : int { XPosition, YPosition, ZPosition, XRotation, YRotation, ZRotation };

struct BvhJoint {
    std::string name;  // an End Site takes its parent's name with " end" appended
    int parent = -1;   // -1 for a root; parents come before their children
    bool endSite = false;
    motions::Vector offset;  // from the parent, in the parent's frame
    std::vector<BvhChannel> channels;
    size_t firstChannel = 0;  // of this joint's channels within a frame's values
};

struct BvhFile {
    std::vector<BvhJoint> joints;
    size_t channelCount = 0;  // values per frame
    size_t frameCount = 0;
    double frameTimeS = 0.0;     // as the header states it
    std::vector<double> values;  // frameCount rows of channelCount values

    const double* frame(size_t index) const { return values.data() + index * channelCount; }
    // The joint's index, or -1.
    int find(std::string_view name) const;
};

// Parses a whole BVH text. On failure out is left empty and error says why.
bool readBvh(std::string_view text, BvhFile& out, std::string& error);
// Reads and parses a file; a file that cannot be read is an error too.
bool loadBvh(const std::string& path, BvhFile& out, std::string& error);

// One frame as each joint's local rotation and translation (its offset plus its position channels).
struct BvhPose {
    std::vector<motions::Frame> local;
};

BvhPose poseOf(const BvhFile& file, size_t frame);
// u = 0 gives a, 1 gives b: translations linear, rotations on the sphere (so bones keep their lengths).
BvhPose blendPoses(const BvhPose& a, const BvhPose& b, double u);
// Every joint's pose in the file's world frame: world is resized to the joints.
void forwardKinematics(const BvhFile& file, const BvhPose& pose, std::vector<motions::Frame>& world);

}  // namespace quorvelin::mocap
