// The body model's fixed directions (x forward, y right, z up; see vec3.h) and the mask that keeps a
// vector's horizontal part, written once for every solver.
#pragma once

#include "estimation/math/vec3.h"

namespace quorvelin {

constexpr Vec3 kUp{0.0f, 0.0f, 1.0f};
constexpr Vec3 kDown{0.0f, 0.0f, -1.0f};
// v.multiply(kHorizontal) is v with z 0.
constexpr Vec3 kHorizontal{1.0f, 1.0f, 0.0f};

}  // namespace quorvelin
