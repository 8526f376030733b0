// The calibration phrases and the measurement lines on sample lines written here from the phrases and
// patterns the driver knows (not taken from VRChat's files), with bad and overlong numbers; the scanners
// against the regular expressions they replace, and on a small stack over very long lines.
#include "driver/vrchat/vrchat_log_lines.h"

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <random>
#include <string>
#include <vector>

#include "tests/driver/vrchat/vrchat_line_expressions.h"
#include "tests/support/thread_with_stack.h"

namespace quorvelin {
namespace {

// The refused lines differ from a phrase by case alone or by one missing last letter, so a filter
// that folds case or accepts a prefix fails here. The 100,000-character line puts its phrase at
// the very end, so a search that gives up early fails too.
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
    // The message is cut to 60 characters so that a failure on the long line stays readable;
    // substr clamps the count on shorter lines and gives an empty string for the empty one.
    for (const auto& c : cases) EXPECT_EQ(isCalibrationLogLine(c.line), c.passes) << c.line.substr(0, 60);
}

TEST(VrchatLogLines, EyeToNeckScaledValuesAreReadInOrder) {
    // The first bracket holds different numbers from the scaled one, so reading the raw values by
    // mistake fails the checks below.
    const EyeToNeckMatch m = matchEyeToNeck("[IK] eyeToNeck:(0.0, 0.1, 0.2) scaled:(0.01, 0.12, -0.10) end");
    ASSERT_TRUE(m.matched);
    ASSERT_TRUE(m.converted);
    EXPECT_FLOAT_EQ(m.scaled[0], 0.01f);
    EXPECT_FLOAT_EQ(m.scaled[1], 0.12f);
    EXPECT_FLOAT_EQ(m.scaled[2], -0.10f);

    // The loosest form the pattern allows: nothing in the raw part, mixed white space before
    // "scaled:", and spaces on either side of a number. The plus sign has to survive conversion as
    // well, which is not a given: std::from_chars, for one, refuses it.
    const EyeToNeckMatch spaced = matchEyeToNeck("eyeToNeck:() \t scaled:( +1 ,2.5,  -3 )");
    ASSERT_TRUE(spaced.converted);
    EXPECT_FLOAT_EQ(spaced.scaled[0], 1.0f);
    EXPECT_FLOAT_EQ(spaced.scaled[2], -3.0f);
}

// The measurement in cm from the scaled metres: the spec's example, a 38-digit number that overflows in
// cm (the line is not used), and numbers beyond the neck's reach (clamped; the depth follows).
TEST(VrchatLogLines, TheEyeToNeckMeasurementIsCheckedInCentimetres) {
    // About 1.23e37, which still fits a float (the largest is about 3.4e38), while the same length
    // in centimetres, about 1.23e39, does not. The overflow therefore happens in the unit change
    // and not when the text is read.
    const std::string big38 = "12345678901234567890123456789012345678";
    // The line gives sideways, vertical, forward in metres, and eyeToNeckCm holds forward,
    // sideways, vertical: (0.01, 0.12, -0.10) becomes -10, 1, 12. The expected depth is -0.9 times
    // the forward value after clamping: -10 gives 9, and 6.67 m is 667 cm, clamped to 50, which
    // gives -45.
    const struct {
        std::string line;
        bool usable;
        std::array<float, 3> eyeToNeckCm;
        float depthCm;
        std::vector<std::string> corrections;
    } cases[] = {
        {"eyeToNeck:(0.0, 0.1, 0.2) scaled:(0.01, 0.12, -0.10)", true, {-10.0f, 1.0f, 12.0f}, 9.0f, {}},
        {"eyeToNeck:() scaled:(0.0, 0.0, " + big38 + ")",
         false,
         {},
         0.0f,
         {"Failed to use the eyeToNeck line: its forward number 1.23457e+37 m is not finite in cm; the last "
          "measurement stays"}},
        {"eyeToNeck:() scaled:(-0.75, 0.6, 6.67)",
         true,
         {50.0f, -50.0f, 50.0f},
         -45.0f,
         {"eyeToNeck forward (cm) 667 is outside -50 to 50: using 50",
          "eyeToNeck sideways (cm) -75 is outside -50 to 50: using -50",
          "eyeToNeck vertical (cm) 60 is outside -50 to 50: using 50"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const EyeToNeckMatch m = matchEyeToNeck(c.line);
        // The 38-digit line has to pass this point too; its refusal is expected from
        // measureEyeToNeck and not from the matching step.
        ASSERT_TRUE(m.converted);
        EyeToNeckMeasurement measured;
        std::vector<std::string> corrections;
        EXPECT_EQ(measureEyeToNeck(m.scaled, measured, corrections), c.usable);
        // Compared for usable lines as well, so the first case also proves that a good line yields
        // no message. Vector equality makes the order count: forward, sideways, vertical.
        EXPECT_EQ(corrections, c.corrections);
        // A refused line makes no promise here about what is in measured, so the values are
        // compared for usable lines alone.
        if (!c.usable) continue;
        for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(measured.eyeToNeckCm[i], c.eyeToNeckCm[i], 1e-4f) << i;
        EXPECT_NEAR(measured.eyeToHipDepthCm, c.depthCm, 1e-4f);
    }
}

// matched says that the text has the right form, converted that its numbers also fit a float. The
// two range cases separate them: sixty nines is about 1e60, far above the largest float, and
// 0.000...1 with sixty zeros is 1e-61, below the smallest one above zero. Both match and neither
// converts.
TEST(VrchatLogLines, LinesThatDoNotMatchOrDoNotConvert) {
    // The raw part ends at the first closing parenthesis. With "(0)) scaled:" a second one stands
    // where white space is required, and with "(0,0,0 scaled:(1, 2, 3)" the raw part swallows
    // everything up to the last character, leaving no scaled part to find.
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
        {"two closing parentheses", "eyeToNeck:(0)) scaled:(1, 2, 3)", false, false},
        {"four values", "eyeToNeck:(0) scaled:(1, 2, 3, 4)", false, false},
        {"no space before scaled", "eyeToNeck:(0)scaled:(1, 2, 3)", false, false},
        {"trailing point", "eyeToNeck:(0) scaled:(1., 2, 3)", false, false},
        {"two signs", "eyeToNeck:(0) scaled:(+-1, 2, 3)", false, false},
        {"long raw part", "eyeToNeck:(" + std::string(5000, ' ') + ") scaled:(1, 2, 3)", true, true},
    };
    for (const auto& c : cases) {
        // The 5000-space case must come out true for both flags, so there is no length limit on
        // the raw part that a padded line could run into.
        const EyeToNeckMatch m = matchEyeToNeck(c.line);
        EXPECT_EQ(m.matched, c.matched) << c.name;
        EXPECT_EQ(m.converted, c.converted) << c.name;
    }
}

TEST(VrchatLogLines, PlayerHeightPattern) {
    EXPECT_TRUE(matchesPlayerHeight("Changed player height from 1 to 2, tracking scale:1.05  eye height:1.62"));
    // Signs and whole numbers are part of the form. A negative scale matches because this function
    // looks at the text and does not judge whether the value is sensible.
    EXPECT_TRUE(matchesPlayerHeight("Changed player height tracking scale:-1 eye height:+2"));
    // The white space between the first number and "eye height:" is required, unlike the text
    // between "height" and "tracking scale:", which may be any run without a line break.
    EXPECT_FALSE(matchesPlayerHeight("Changed player height tracking scale:1.05eye height:1.62"));
    EXPECT_FALSE(matchesPlayerHeight("Changed player height tracking scale:x eye height:1.62"));
    EXPECT_FALSE(matchesPlayerHeight("tracking scale:1 eye height:2 Changed player height"));
}

TEST(VrchatLogLines, TheFirstMatchInTheLineCounts) {
    // Three starts: the first has two values and must be given up, the second is complete, and the
    // third is complete but later. A scanner that stops after one failed start finds nothing, and
    // one that keeps the last match returns 7, 8, 9.
    const std::string neck = "eyeToNeck:(x) scaled:(1, 2) eyeToNeck:(y) scaled:(4, 5, 6) eyeToNeck:() scaled:(7,8,9)";
    const LogLinePatternMatch m = scanEyeToNeck(neck);
    ASSERT_TRUE(m.matched);
    // The match begins at the start that succeeded, not at the first "eyeToNeck:(" that was tried.
    EXPECT_EQ(m.begin, neck.find("eyeToNeck:(y)"));
    EXPECT_EQ(neck.substr(m.begin, m.length), "eyeToNeck:(y) scaled:(4, 5, 6)");
    EXPECT_EQ(m.numbers[0], "4");
    EXPECT_EQ(m.numbers[2], "6");

    // The lazy gap takes the nearest "tracking scale:" that completes the line, and crosses no line break.
    const std::string height = "Changed player height tracking scale:x tracking scale:-1.50 \t eye height:+2.25 more";
    const LogLinePatternMatch h = scanPlayerHeight(height);
    ASSERT_TRUE(h.matched);
    // Here the failed attempt is inside the gap, so the match still begins at the phrase at 0, and
    // "tracking scale:x" becomes part of the gap.
    EXPECT_EQ(h.begin, 0u);
    // The captures are the text as written, with sign and trailing zero, because they are views
    // into the line; the string they point into must outlive them.
    EXPECT_EQ(h.numbers[0], "-1.50");
    EXPECT_EQ(h.numbers[1], "+2.25");
    // In ECMAScript the dot matches neither \r nor \n, so the gap stops there, while \s accepts
    // both. That is why a line break fails before "tracking scale:" and passes before "eye
    // height:" in the next check.
    EXPECT_FALSE(scanPlayerHeight("Changed player height\rtracking scale:1 eye height:2").matched);
    EXPECT_TRUE(scanPlayerHeight("Changed player height tracking scale:1\r\neye height:2").matched);
}

// Lines written like VRChat's, and lines that almost match: every place where the expressions could
// backtrack, each white-space byte, bytes outside ASCII, NUL and line breaks.
std::vector<std::string> nearMissCorpus() {
    // Some literals are split after \xa0 because a hex escape takes every hex digit that follows,
    // and the "e" of "eye" would join it. The line with a NUL is given its length, 51 (21 for the
    // phrase, 1 for the NUL, 29 for the rest); without it the string would end after the phrase.
    // Keep that count in step when editing the text.
    std::vector<std::string> lines = {
        "2026.01.01 12:00:00 Log        -  [Behaviour] Changed player height from 1.70 to 1.80, tracking scale:1.05 "
        "eye height:1.62",
        "2026.01.01 12:00:00 Log        -  [IK] eyeToNeck:(0.0, 0.1, 0.2) scaled:(0.01, 0.12, -0.10)",
        "Changed player height tracking scale:1.05eye height:1.62",
        "Changed player height tracking scale:1.05 eye height:",
        "Changed player height tracking scale:1.05 eye height:.5",
        "Changed player height tracking scale:1. eye height:2",
        "Changed player height tracking scale:1.5.5 eye height:2",
        "Changed player height tracking scale:+ eye height:2",
        "Changed player height tracking scale:1 eye height:2.5.5",
        "Changed player height tracking scale:1 eye height:-",
        "Changed player height tracking scale:1 eye height:2e5",
        "Changed player heighttracking scale:1 eye height:2",
        "Changed player height tracking scale: 1 eye height:2",
        "Changed player height tracking scale:1\teye height:2",
        "Changed player height tracking scale:1\veye height:2",
        "Changed player height tracking scale:1\feye height:2",
        "Changed player height tracking scale:1\neye height:2",
        "Changed player height\ntracking scale:1 eye height:2",
        "Changed player height\ntracking scale:1 eye height:2 Changed player height tracking scale:3 eye height:4",
        "Changed player height tracking scale:1\xa0"
        "eye height:2",
        "Changed player height tracking scale:1\xc2\xa0"
        "eye height:2",
        std::string("Changed player height\0tracking scale:1 eye height:2", 51),
        "Changed player height Changed player height tracking scale:7 eye height:8",
        "changed player height tracking scale:1 eye height:2",
        "Changed player height tracking Scale:1 eye height:2",
        "eyeToNeck:(0.0, 0.1, 0.2) scaled:(0.01, 0.12, -0.10) trailing",
        "eyeToNeck:() scaled:(1,2,3)",
        "eyeToNeck:(() scaled:(1,2,3)",
        "eyeToNeck:((0) scaled:(1,2,3)",
        "eyeToNeck:(0)\tscaled:(1,2,3)",
        "eyeToNeck:(0)\nscaled:(\n1\n,\n2\n,\n3\n)",
        "eyeToNeck:(0)\r\nscaled:(1,2,3)",
        "eyeToNeck:(a\nb) scaled:(1,2,3)",
        "eyeToNeck:(0) scaled:(1,2,3",
        "eyeToNeck:(0) scaled:(1,2,)",
        "eyeToNeck:(0) scaled:(1,,3)",
        "eyeToNeck:(0) scaled:( 1 , 2 , 3 )",
        "eyeToNeck:(0) scaled:(1 ,2 ,3 ) )",
        "eyeToNeck:(0) scaled:(1.5.5, 2, 3)",
        "eyeToNeck:(0) scaled:(-.5, 2, 3)",
        "eyeToNeck:(0) scaled:(1e5, 2, 3)",
        "eyeToNeck:(0) scaled:(0x10, 2, 3)",
        "eyeToNeck:(0) scaled:(1\xa0, 2, 3)",
        "eyeToNeck:(0) scaled :(1, 2, 3)",
        "eyeToNeck (0) scaled:(1, 2, 3)",
        "eyeToNeck:(0) scaled:(1, 2, 3) eyeToNeck:(1) scaled:(4, 5, 6)",
        "eyeToNeck:(0) scaled:(1, 2) eyeToNeck:(1) scaled:(4, 5, 6)",
        "eyeToNeck:(eyeToNeck:(0) scaled:(1, 2, 3)",
        "eyeToNeck:(0 eyeToNeck:(1) scaled:(1, 2, 3)",
        "scaled:(1, 2, 3) eyeToNeck:(0)",
        "eyeToNeck:(0) scaled:(" + std::string(40, '9') + ", 2, 3)",
        "",
        "eyeToNeck",
        "Changed player height",
    };
    return lines;
}

// Lines put together at random (fixed seed): one of the two measurement lines built from right and wrong
// forms of each of its parts, some parts then dropped, doubled or replaced by a piece of the other line.
std::vector<std::string> generatedCorpus(std::size_t count) {
    using Choices = std::vector<std::string>;
    // Right and wrong forms mixed. A wrong form can still match as the last number of a height
    // line, since nothing has to follow it there: "1.2.3" gives 1.2 and "1e3" gives 1. Followed by
    // more of the pattern, the same text fails.
    const Choices numbers = {"1", "-2.5", "+0.01", "12", "3.", "-.5", "1.2.3", "+", "07", "1e3"};
    // The empty choice breaks the match where white space is required and is harmless where it is
    // optional, as around the commas.
    const Choices spaces = {" ", "  ", "\t", "\n", "", "\xa0", " \r", "\v\f"};
    // "a)b" closes the raw part too early, and "eyeToNeck:(" plants a second start inside the
    // first.
    const Choices raws = {"", "0.0, 0.1, 0.2", "(", "a)b", "\n", "eyeToNeck:("};
    const Choices gaps = {" ", " from 1 to 2, ", "\r", "", " tracking scale:x ", "\n"};
    // Used at both ends of a line. The last choice is a complete match by itself, so in front it
    // must win over the line's own measurement, and it can also turn up in a height line.
    const Choices ends = {"", " end", "Changed player height", ")", "eyeToNeck:(1) scaled:(1,2,3)"};
    // The NUL is built with a count because the literal "\0" would convert to an empty string.
    const Choices pieces = {"Changed player height",
                            "tracking scale:",
                            "eye height:",
                            "eyeToNeck:(",
                            "scaled:(",
                            "(",
                            ")",
                            ",",
                            " ",
                            "\r",
                            "1",
                            ".",
                            "-",
                            std::string(1, '\0')};
    // Each entry is one part of the line, in order; a part with a single choice is fixed text
    // unless the roll below changes it.
    const std::vector<Choices> height = {
        ends, {"Changed player height"}, gaps, {"tracking scale:"}, numbers, spaces, {"eye height:"}, numbers, ends};
    const std::vector<Choices> neck = {ends,    {"eyeToNeck:("}, raws,   {")"},  spaces,  {"scaled:("}, spaces,
                                       numbers, spaces,          {","},  spaces, numbers, spaces,       {","},
                                       spaces,  numbers,         spaces, {")"},  ends};
    // The engine's sequence is fixed by the standard, but the distributions are not, so another
    // standard library may build other lines from this seed.
    std::mt19937 random(20260101u);
    // A list must hold at least one choice: for an empty one size() - 1 wraps round to a huge
    // upper bound.
    const auto any = [&random](const Choices& choices) {
        return choices[std::uniform_int_distribution<std::size_t>(0, choices.size() - 1)(random)];
    };
    std::uniform_int_distribution<int> percent(0, 99);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < count; ++i) {
        std::string line;
        for (const Choices& part : (i % 2 ? neck : height)) {
            // One roll from 0 to 99 settles what happens to the part: 0 to 3 drops it, 4 to 9 puts
            // a piece in its place, 10 to 96 keeps it, and 97 to 99 doubles it. A 98 on "eye
            // height:" gives "eye height:eye height:".
            const int roll = percent(random);
            if (roll < 4) continue;
            std::string text = roll < 10 ? any(pieces) : any(part);
            if (roll >= 97) text += text;
            line += text;
        }
        lines.push_back(line);
    }
    return lines;
}

TEST(VrchatLogLines, TheScannersFindWhatTheExpressionsFind) {
    std::vector<std::string> lines = nearMissCorpus();
    // The moved strings belong to the temporary vector, which lives until the loop ends and is not
    // used again.
    for (std::string& line : generatedCorpus(4000)) lines.push_back(std::move(line));
    // Differences are gathered in the lambda and judged after it, so one run covers all lines and
    // reports how many differ.
    std::vector<std::string> differences;
    std::size_t matches = 0;
    // The expressions recurse per character: a large stack keeps them safe on these short lines.
    ASSERT_TRUE(test::runWithStack(64u << 20, [&] {
        for (const std::string& line : lines) {
            const LogLinePatternMatch height = scanPlayerHeight(line);
            const LogLinePatternMatch neck = scanEyeToNeck(line);
            // Comparing position, length and captures catches a scanner that agrees a line matches
            // but picks another start or another number.
            if (!test::sameMatch(height, test::searchExpression(line, test::playerHeightExpression()))) {
                differences.push_back("player height: " + line);
            }
            if (!test::sameMatch(neck, test::searchExpression(line, test::eyeToNeckExpression()))) {
                differences.push_back("eyeToNeck: " + line);
            }
            matches += (height.matched ? 1 : 0) + (neck.matched ? 1 : 0);
        }
    }));
    // front() on an empty vector would be undefined, but the message is evaluated only when the
    // check fails, and then there is at least one entry.
    EXPECT_TRUE(differences.empty()) << differences.size() << " lines differ, the first: " << differences.front();
    // The random lines must reach the matching paths too, or the comparison shows little.
    EXPECT_GT(matches, 300u);
}

TEST(VrchatLogLines, LinesOf64KiBAreScannedOnASmallStack) {
    constexpr std::size_t kLine = 64 * 1024;
    // Each line stretches one part that a matcher might handle by recursion or by retrying. The
    // 65,536 sevens match in form but are far beyond a float, hence matched without converted.
    const struct {
        const char* name;
        std::string line;
        bool height;
        bool neckMatched;
        bool neckConverted;
    } cases[] = {
        {"spaces in the raw part", "eyeToNeck:(" + std::string(kLine, ' ') + ") scaled:(1, 2, 3)", false, true, true},
        {"spaces before the numbers", "eyeToNeck:() scaled:(" + std::string(kLine, ' ') + "1, 2, 3)", false, true,
         true},
        {"digits", "eyeToNeck:() scaled:(" + std::string(kLine, '7') + ", 2, 3)", false, true, false},
        {"opening parentheses", "eyeToNeck:(" + std::string(kLine, '('), false, false, false},
        {"closing parentheses", "eyeToNeck:(" + std::string(kLine, ')'), false, false, false},
        {"gap before the height", "Changed player height" + std::string(kLine, '.') + "tracking scale:1 eye height:2",
         true, false, false},
        {"spaces in the height", "Changed player height tracking scale:1" + std::string(kLine, ' ') + "eye height:2",
         true, false, false},
        {"unfinished heights",
         "Changed player height" + std::string(kLine / 16, ' ') +
             [] {
                 // 2048 copies of 17 characters: each offers a full "tracking scale:1 " and then
                 // continues with something other than "eye height:", so the search has to move on
                 // to the next copy every time.
                 std::string repeated;
                 for (int i = 0; i < 2048; ++i) repeated += "tracking scale:1 ";
                 return repeated;
             }(),
         false, false, false},
        {"repeated starts",
         [] {
             // 4096 copies of 32 characters, 131,072 in all, with no closing parenthesis anywhere:
             // from every start the raw part runs to the end of the line without success.
             std::string repeated;
             for (int i = 0; i < 4096; ++i) repeated += "eyeToNeck:(Changed player height";
             return repeated;
         }(),
         false, false, false},
    };
    for (const auto& c : cases) {
        // Kept outside the lambda so that the results are still there for the checks after the
        // run.
        bool height = false;
        EyeToNeckMatch neck;
        // 262,144 bytes is four per character of a 65,536-character line, too little for a matcher
        // that makes a nested call for each one.
        ASSERT_TRUE(test::runWithStack(256 * 1024, [&] {
            height = matchesPlayerHeight(c.line);
            neck = matchEyeToNeck(c.line);
        })) << c.name;
        EXPECT_EQ(height, c.height) << c.name;
        EXPECT_EQ(neck.matched, c.neckMatched) << c.name;
        EXPECT_EQ(neck.converted, c.neckConverted) << c.name;
    }

    // Random lines of spaces, digits and parentheses (fixed seed), with the patterns' texts among them.
    std::mt19937 random(64u);
    // No letters among them, so neither "scaled:(" nor "eye height:" can arise by chance and the
    // expected count is exactly zero. Both parentheses are listed twice to come up twice as often
    // as any other character.
    const std::string bytes = " 0123456789()(),.";
    std::uniform_int_distribution<std::size_t> pick(0, bytes.size() - 1);
    std::size_t found = 0;
    ASSERT_TRUE(test::runWithStack(256 * 1024, [&] {
        for (int n = 0; n < 8; ++n) {
            std::string line = n % 2 ? "eyeToNeck:(" : "Changed player height tracking scale:";
            while (line.size() < kLine) line += bytes[pick(random)];
            found += matchEyeToNeck(line).matched ? 1 : 0;
            found += matchesPlayerHeight(line) ? 1 : 0;
        }
    }));
    EXPECT_EQ(found, 0u);
}

TEST(VrchatLogLines, NumbersReadTheSameUnderACommaDecimalLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string the pointer refers to.
    const std::string saved = previous ? previous : "C";
    // Not every system has such a locale; where none is found the check runs in "C".
    for (const char* name : {"de_DE.UTF-8", "de_DE", "German_Germany.1252", "fr_FR.UTF-8"}) {
        // A failed setlocale returns null and leaves the locale as it was, so the next name can
        // simply be tried.
        if (std::setlocale(LC_NUMERIC, name)) break;
    }
    // A conversion that follows the locale, such as strtof, would stop at the point under a
    // decimal comma and read 0.25 as 0 and 1.5 as 1.
    const EyeToNeckMatch m = matchEyeToNeck("eyeToNeck:(0) scaled:(0.25, 1.5, -0.75)");
    // Restored before the first ASSERT, which returns from the test on failure and would otherwise
    // leave the changed locale to the tests that run after it in this process.
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_TRUE(m.converted);
    EXPECT_FLOAT_EQ(m.scaled[0], 0.25f);
    EXPECT_FLOAT_EQ(m.scaled[1], 1.5f);
    EXPECT_FLOAT_EQ(m.scaled[2], -0.75f);
}

}  // namespace
}  // namespace quorvelin
