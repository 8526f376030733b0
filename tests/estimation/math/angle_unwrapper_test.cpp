// AngleUnwrapper.
#include "estimation/math/angle_unwrapper.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace quorvelin {
namespace {

// One table row. The steps go in order through a single unwrapper, because each expected output
// depends on the inputs before it as well as on its own.
struct Sequence {
    const char* what;
    float min, max;
    std::vector<std::pair<float, float>> steps;  // input, expected output
};

// The step between two raw inputs is taken the short way round and added to the output: 170 to
// -170 is +20, giving 190, and -10 then gives 350. The next input, 10, would make 370, past the
// window's 360, so the output falls back to the raw 10.
TEST(AngleUnwrapper, Sequences) {
    const Sequence rows[] = {
        {"crossing 180 and leaving the window", -360, 360, {{170, 170}, {-170, 190}, {-10, 350}, {10, 10}}},
        {"a jump of exactly 180 counts", -360, 360, {{90, 90}, {-90, 270}}},
        {"downward crossing", -360, 360, {{-170, -170}, {170, -190}, {100, -260}}},
        {"narrow window resets at once", -180, 180, {{170, 170}, {-170, -170}}},
        {"two turns", -1000, 1000, {{170, 170}, {-170, 190}, {-90, 270}, {0, 360}, {90, 450}, {179, 539}, {-179, 541}}},
    };
    for (const Sequence& s : rows) {
        // A fresh unwrapper for each row, so that no turns carry over from the previous one.
        AngleUnwrapper u;
        u.min = s.min;
        u.max = s.max;
        for (const auto& [in, out] : s.steps) {
            EXPECT_EQ(u.unwrap(in), out) << s.what << ", input " << in;
            EXPECT_EQ(u.output, out) << s.what;
            // The raw input is what must be remembered, even when the output is turns away from
            // it: after 190 it is still -170.
            EXPECT_EQ(u.lastRaw, in) << s.what;
        }
    }
}

// The first input leaves a non-zero output, so the zero after the NaN shows a real reset. The 20
// that follows would come out as NaN if the bad input stayed in the sum.
TEST(AngleUnwrapper, NanGivesZeroAndRecovers) {
    AngleUnwrapper u;
    u.min = -360;
    u.max = 360;
    u.unwrap(170);
    EXPECT_EQ(u.unwrap(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(u.output, 0.0f);
    EXPECT_EQ(u.unwrap(20), 20.0f);
}

}  // namespace
}  // namespace quorvelin
