// Vec3 and Pose6: the geometric values of the body model.
//
// Body-model frame: x forward, y right, z up (a left-handed frame); the x-y plane is the floor of the
// tracking space. Positions in centimetres, velocities in cm/s, angles in degrees, times in seconds.
// A rotation is three Euler angles (x, y, z) in degrees applied about the fixed x, then y, then z axes:
// R = Rz(z) * Ry(-y) * Rx(-x) with the ordinary right-handed elementary matrices on column vectors.
// Quaternions are stored x, y, z, w. The operations on these types live in body_math.h.
#pragma once

namespace quorvelin {

struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// Position followed by Euler rotation: six floats px, py, pz, rx, ry, rz.
struct Pose6 {
    Vec3 position;
    Vec3 rotation;
};

}  // namespace quorvelin
