// SteamVR's standing floor from the chaperone file's text, and the reader's road when Steam's install
// path is unknown (the registry-backed roads run against the provider in tests/driver).
#include "driver/poses/steamvr_floor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "driver/host/host_context.h"
#include "settings/file_locations.h"
#include "tools/simulation/host/fake_host.h"

namespace quorvelin {
namespace {

// The shape SteamVR writes: tab-indented, one space each side of the colons.
std::string chaperone(const std::string& standingTranslation) {
    // The seated block comes first and has its own translation, with -0.5 as its second number, so
    // a reader that took the first translation in the text would be caught giving 50. The argument
    // goes between the standing brackets as it is: the caller supplies the line breaks, commas and
    // broken pieces it wants tested.
    return "{\n\t\"jsonid\" : \"chaperone_info\",\n\t\"universes\" : [\n\t\t{\n"
           "\t\t\t\"collision_bounds\" : [ [ [ -1.0, 0.0, 1.0 ], [ 1.0, 0.0, 1.0 ] ] ],\n"
           "\t\t\t\"seated\" : {\n\t\t\t\t\"translation\" : [ 0.0, -0.5, 0.0 ],\n\t\t\t\t\"yaw\" : 0.0\n\t\t\t},\n"
           "\t\t\t\"standing\" : {\n\t\t\t\t\"translation\" : [" +
           standingTranslation + "],\n\t\t\t\t\"yaw\" : 1.25\n\t\t\t},\n\t\t\t\"universeID\" : \"1\"\n\t\t}\n\t]\n}\n";
}

TEST(SteamVrFloor, FloorHeightFromTheText) {
    struct Case {
        const char* what;
        std::string text;
        ChaperoneFloor result;
        // Centimetres, with the sign turned: the second number of the translation times -100, so
        // -1.5 gives 150 and 0.25 gives -25.
        float height;
    };
    // The two range limits differ by the step to centimetres: 4e36 is a valid float, but times 100
    // it is 4e38, above float's maximum of about 3.4028e38, while 3.4e36 becomes 3.4e38 and still
    // fits. The garbage text passes its length of 10 because it starts with a NUL, which would
    // otherwise end the string at once.
    const Case cases[] = {
        {"SteamVR's layout", chaperone("\n\t\t\t\t\t0.1,\n\t\t\t\t\t-1.5,\n\t\t\t\t\t0.2\n\t\t\t\t"),
         ChaperoneFloor::Found, 150.0f},
        {"one line", chaperone(" 0.1, -1.5, 0.2 "), ChaperoneFloor::Found, 150.0f},
        {"the last standing counts",
         chaperone(" 0.0, -1.0, 0.0 ") + "\"standing\" : {\n\"translation\" : [ 0.0, 0.25, 0.0 ]}",
         ChaperoneFloor::Found, -25.0f},
        {"more than three numbers", chaperone(" 0, -2, 0, 5 "), ChaperoneFloor::Found, 200.0f},
        {"trailing text after a number", chaperone(" 0.1x, -1.5e0 cm, 0.2"), ChaperoneFloor::Found, 150.0f},
        {"no closing bracket", "\"standing\" : { \"translation\" : [ 0.1, -1.5, 0.2", ChaperoneFloor::Found, 150.0f},
        {"two numbers", chaperone(" 0.1, 0.2 "), ChaperoneFloor::BadNumbers, 0.0f},
        {"an empty piece", chaperone(" 0.1, , 0.2 "), ChaperoneFloor::BadNumbers, 0.0f},
        {"a piece that is no number", chaperone(" 0.1, abc, 0.2 "), ChaperoneFloor::BadNumbers, 0.0f},
        {"the third missing", chaperone(" 0.1, -1.5, "), ChaperoneFloor::BadNumbers, 0.0f},
        {"not a number", chaperone(" 0.1, nan, 0.2 "), ChaperoneFloor::BadNumbers, 0.0f},
        {"infinite", chaperone(" 0.1, -inf, 0.2 "), ChaperoneFloor::BadNumbers, 0.0f},
        {"beyond float's range", chaperone(" 0.1, -1e39, 0.2 "), ChaperoneFloor::BadNumbers, 0.0f},
        {"nothing in the brackets", chaperone(""), ChaperoneFloor::BadNumbers, 0.0f},
        {"beyond float's range in cm", chaperone(" 0, 4e36, 0 "), ChaperoneFloor::BadNumbers, 0.0f},
        {"beyond float's range in cm, downwards", chaperone(" 0, -4e36, 0 "), ChaperoneFloor::BadNumbers, 0.0f},
        {"the highest floor that fits", chaperone(" 0, -3.4e36, 0 "), ChaperoneFloor::Found, 3.4e38f},
        {"no space before the colon", "\"standing\" : { \"translation\": [ 0.1, -1.5, 0.2 ] }",
         ChaperoneFloor::NoTranslation, 0.0f},
        {"the translation only before the last standing",
         "\"translation\" : [ 0.1, -1.5, 0.2 ] \"standing\" : { \"yaw\" : 0.0 }", ChaperoneFloor::NoTranslation, 0.0f},
        {"standing without spaces", "\"standing\":{ \"translation\" : [ 0.1, -1.5, 0.2 ] }", ChaperoneFloor::NoStanding,
         0.0f},
        {"not JSON at all", std::string("\0\xff\x01garbage", 10), ChaperoneFloor::NoStanding, 0.0f},
        {"empty", "", ChaperoneFloor::NoStanding, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A value no case expects, so the rows that expect 0 prove the height is written on
        // failure too, not left as the caller had it.
        float height = 12345.0f;
        EXPECT_EQ(floorHeightFromChaperone(c.text, height), c.result);
        EXPECT_EQ(height, c.height);
    }
    float level = 1.0f;
    // Turning the sign of 0.0 gives -0.0, which compares equal to 0, so an equality check can't
    // tell them apart and the sign bit is tested below.
    EXPECT_EQ(floorHeightFromChaperone(chaperone("0.0, 0.0, 0.0"), level), ChaperoneFloor::Found);
    EXPECT_FALSE(std::signbit(level)) << "a level floor is logged as 0, not -0";
}

TEST(SteamVrFloor, WithoutSteamsInstallPathNothingIsRead) {
    testing::FakeHost fake;
    // The fake host must be in place before the read, since the log lines compared at the end are
    // collected through it.
    ASSERT_EQ(host::initServerDriverContext(fake.context()), vr::VRInitError_None);
    // Points the lookup at a key that should not exist, so the result doesn't depend on whether
    // Steam is installed on the machine running the test.
    overrideSteamRegistryKey("SOFTWARE\\Quorvelin Tests\\No Such Steam");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(readSteamVrFloorHeight(), 0.0f);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Failed to open registry key for Steam.\n");
    overrideSteamRegistryKey("");
    // Released while the fake is still alive, as the driver context was set up from the fake's own
    // context.
    host::releaseServerDriverContext();
    // The registry failure goes to stderr and not to this log. The read carries on with an empty
    // path, so the path line ends after its colon and the failure logged here is that of the file.
    EXPECT_EQ(fake.logLines(), (std::vector<std::string>{"Looking for Base Floor height...", "Chaperone path: ",
                                                         "Failed to read chaperone file or file is empty"}));
}

}  // namespace
}  // namespace quorvelin
