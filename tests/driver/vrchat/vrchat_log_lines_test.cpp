// The calibration phrases and the measurement patterns on sample lines written here from the phrases and
// patterns the driver knows (not taken from VRChat's files), with bad and overlong numbers.
#include "driver/vrchat/vrchat_log_lines.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace quorvelin {
namespace {

TEST(VrchatLogLines, TheFilterPassesTheSixPhrasesAnywhereCaseSensitive) {
    const struct {
        std::string line;
        bool passes;
    } cases[] = {
        {"12:00:01 Log - Calibrate FBT and reload avatar", true},
        {"Preparing for calibration", true},
        {"x [IK Debug Log] Calibrating trackers y", true},
        {"Changed player height to something", true},
        {"eyeToNeck", true},
        {"[Behaviour] Restore tracking now", true},
        {"preparing for calibration", false},
        {"Restore Tracking", false},
        {"eyetoneck:(1,2,3)", false},
        {"Preparing for calibratio", false},
        {"", false},
        {std::string(100000, 'x') + "Restore tracking", true},
    };
    for (const auto& c : cases) EXPECT_EQ(isCalibrationLogLine(c.line), c.passes) << c.line.substr(0, 60);
}

TEST(VrchatLogLines, EyeToNeckScaledValuesAreReadInOrder) {
    const EyeToNeckMatch m = matchEyeToNeck("[IK] eyeToNeck:(0.0, 0.1, 0.2) scaled:(0.01, 0.12, -0.10) end");
    ASSERT_TRUE(m.matched);
    ASSERT_TRUE(m.converted);
    EXPECT_FLOAT_EQ(m.scaled[0], 0.01f);
    EXPECT_FLOAT_EQ(m.scaled[1], 0.12f);
    EXPECT_FLOAT_EQ(m.scaled[2], -0.10f);

    const EyeToNeckMatch spaced = matchEyeToNeck("eyeToNeck:() \t scaled:( +1 ,2.5,  -3 )");
    ASSERT_TRUE(spaced.converted);
    EXPECT_FLOAT_EQ(spaced.scaled[0], 1.0f);
    EXPECT_FLOAT_EQ(spaced.scaled[2], -3.0f);
}

TEST(VrchatLogLines, LinesThatDoNotMatchOrDoNotConvert) {
    const struct {
        const char* name;
        std::string line;
        bool matched;
        bool converted;
    } cases[] = {
        {"exponent", "eyeToNeck:(0,0,0) scaled:(1e-2, 0.1, 0.2)", false, false},
        {"leading point", "eyeToNeck:(0,0,0) scaled:(.5, 0.1, 0.2)", false, false},
        {"two values", "eyeToNeck:(0,0,0) scaled:(0.5, 0.1)", false, false},
        {"no scaled part", "eyeToNeck:(0,0,0)", false, false},
        {"letters", "eyeToNeck:(0,0,0) scaled:(a, b, c)", false, false},
        {"unclosed raw part", "eyeToNeck:(0,0,0 scaled:(1, 2, 3)", false, false},
        {"beyond float range", "eyeToNeck:(0) scaled:(1, " + std::string(60, '9') + ", 3)", true, false},
        {"below float range", "eyeToNeck:(0) scaled:(1, 2, 0." + std::string(60, '0') + "1)", true, false},
        {"overlong line", "eyeToNeck:(" + std::string(kMaxPatternLineBytes, ' ') + ") scaled:(1, 2, 3)", false, false},
    };
    for (const auto& c : cases) {
        const EyeToNeckMatch m = matchEyeToNeck(c.line);
        EXPECT_EQ(m.matched, c.matched) << c.name;
        EXPECT_EQ(m.converted, c.converted) << c.name;
    }
}

TEST(VrchatLogLines, PlayerHeightPattern) {
    EXPECT_TRUE(matchesPlayerHeight("Changed player height from 1 to 2, tracking scale:1.05  eye height:1.62"));
    EXPECT_TRUE(matchesPlayerHeight("Changed player height tracking scale:-1 eye height:+2"));
    EXPECT_FALSE(matchesPlayerHeight("Changed player height tracking scale:1.05eye height:1.62"));
    EXPECT_FALSE(matchesPlayerHeight("Changed player height tracking scale:x eye height:1.62"));
    EXPECT_FALSE(matchesPlayerHeight("tracking scale:1 eye height:2 Changed player height"));
}

TEST(VrchatLogLines, ALineJustUnderTheLimitIsSearchedWithoutTrouble) {
    const std::string line =
        "Changed player height" + std::string(kMaxPatternLineBytes - 80, '.') + " tracking scale:1 eye height:2";
    ASSERT_LE(line.size(), kMaxPatternLineBytes);
    EXPECT_TRUE(matchesPlayerHeight(line));
    const std::string neck = "eyeToNeck:(" + std::string(kMaxPatternLineBytes - 60, ',') + ") scaled:(1, 2, 3)";
    ASSERT_LE(neck.size(), kMaxPatternLineBytes);
    EXPECT_TRUE(matchEyeToNeck(neck).converted);
}

TEST(VrchatLogLines, NumbersReadTheSameUnderACommaDecimalLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    // Not every system has such a locale; where none is found the check runs in "C".
    for (const char* name : {"de_DE.UTF-8", "de_DE", "German_Germany.1252", "fr_FR.UTF-8"}) {
        if (std::setlocale(LC_NUMERIC, name)) break;
    }
    const EyeToNeckMatch m = matchEyeToNeck("eyeToNeck:(0) scaled:(0.25, 1.5, -0.75)");
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_TRUE(m.converted);
    EXPECT_FLOAT_EQ(m.scaled[0], 0.25f);
    EXPECT_FLOAT_EQ(m.scaled[1], 1.5f);
    EXPECT_FLOAT_EQ(m.scaled[2], -0.75f);
}

}  // namespace
}  // namespace quorvelin
