// hostsim's command line: every option the parser takes has its line in the help, every motion and
// device set of the libraries is taken by name, and each wrong command line gets errors that name what is
// wrong and nothing else.
#include "tools/hostsim/setup/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quorvelin::hostsim::parseOptions;
using quorvelin::hostsim::SavesSetup;

// The table is written by hand, not derived from the parser, so a new option needs its own row
// here. Each row gives a command line that must parse without errors and the start of the option's
// help line; whether the values land in the options is left to TheValuesArrive.
TEST(HostsimOptions, EveryOptionHasOneHelpLineAndIsTaken) {
    const std::string help = quorvelin::hostsim::helpText();
    const struct {
        std::vector<std::string> args;
        const char* helpLine;
    } rows[] = {
        {{"--motion", "walking"}, "  --motion NAME "},
        {{"--devices", "headset"}, "  --devices SET "},
        {{"--floor", "-6"}, "  --floor CM "},
        {{"--seconds", "2.5"}, "  --seconds N "},
        {{"--bind-trackers"}, "  --bind-trackers "},
        {{"--free-trackers"}, "  --free-trackers "},
        {{"--fresh-saves"}, "  --fresh-saves "},
        {{"--companion"}, "  --companion "},
        {{"--picture", "x.svg"}, "  --picture FILE.svg "},
        {{"--dll", "a.dll"}, "  --dll PATH "},
        {{"--print-every", "0.1"}, "  --print-every S "},
        {{"--list"}, "  --list "},
        {{"--help"}, "  --help "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args[0]);
        EXPECT_TRUE(parseOptions(row.args).errors.empty());
        // The newline ties the match to the start of a line and the trailing space ends the name,
        // so an option mentioned inside another line's text does not count.
        const size_t at = help.find(std::string("\n") + row.helpLine);
        // Must stop the test: npos + 1 wraps to 0, and the next search would then start from the
        // top of the help.
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(help.find(std::string("\n") + row.helpLine, at + 1), std::string::npos) << "one line only";
    }
    // Unlike the option lines, these two phrases may stand anywhere in the help.
    for (const std::string& line : {std::string("usage: hostsim"), std::string("never on a real installation")}) {
        EXPECT_NE(help.find(line), std::string::npos) << line;
    }
}

TEST(HostsimOptions, TheValuesArrive) {
    const auto parsed =
        parseOptions({"--motion", "tpose", "--devices", "elbows-knees", "--floor", "6", "--seconds", "12",
                      "--free-trackers", "--fresh-saves", "--print-every", "2", "--dll", "d.dll"});
    // The motion and devices pointers are followed below, so a failed parse ends the test here.
    ASSERT_TRUE(parsed.errors.empty());
    const auto& o = parsed.options;
    EXPECT_STREQ(o.motion->name, "tpose");
    EXPECT_STREQ(o.devices->name, "elbows-knees");
    // Exact comparison works because 6, like the 12 and 2 below, has an exact binary form.
    EXPECT_EQ(o.floorCm, 6.0f);
    EXPECT_EQ(o.seconds, 12.0);
    // Both tracker options end up in this one field, which is why giving them together is an error
    // in the table further down.
    EXPECT_EQ(o.saves, SavesSetup::FreeTrackers);
    EXPECT_TRUE(o.freshSaves);
    EXPECT_EQ(o.printEveryS, 2.0);
    EXPECT_EQ(o.dllPath, "d.dll");

    const auto defaults = parseOptions({});
    ASSERT_TRUE(defaults.errors.empty());
    EXPECT_STREQ(defaults.options.motion->name, "standing");
    EXPECT_STREQ(defaults.options.devices->name, "hips-feet");
    EXPECT_EQ(defaults.options.saves, SavesSetup::AsFound);
    // Zero is a value --seconds itself refuses, so this default cannot be confused with a length
    // the user typed.
    EXPECT_EQ(defaults.options.seconds, 0.0);
}

// Whatever the libraries hold, the command line takes it and --list prints it.
TEST(HostsimOptions, EveryMotionAndDeviceSetIsTakenByNameAndListed) {
    const std::string list = quorvelin::hostsim::listText();
    for (const auto& m : quorvelin::motions::motionList()) {
        const auto parsed = parseOptions({"--motion", m.name});
        EXPECT_TRUE(parsed.errors.empty()) << m.name;
        // The spaces on both sides keep a name from being found as part of a longer one.
        EXPECT_NE(list.find(std::string("  ") + m.name + " "), std::string::npos) << m.name;
    }
    for (const auto& s : quorvelin::motions::deviceSets()) {
        const auto parsed = parseOptions({"--devices", s.name});
        EXPECT_TRUE(parsed.errors.empty()) << s.name;
        EXPECT_NE(list.find(std::string("  ") + s.name + " "), std::string::npos) << s.name;
    }
}

// The rows also fix the edges of the number parsing: 0 is refused for --seconds, 0.05 is below the
// 0.1 that --print-every accepts, and "10s" fails although it starts with a number. "-2" must be
// quoted back as the value, not taken for another option.
TEST(HostsimOptions, EachErrorNamesOnlyWhatIsWrong) {
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> named;    // each in the one error
        std::vector<std::string> unnamed;  // in none
    } rows[] = {
        {{"--motion", "nosuch"}, {"motion \"nosuch\"", "walking"}, {"device set", "hips-feet\""}},
        {{"--devices", "gloves"}, {"device set \"gloves\"", "elbows-knees"}, {"motion \""}},
        {{"--seconds", "abc"}, {"--seconds", "\"abc\""}, {"motion", "device set"}},
        {{"--seconds", "0"}, {"--seconds", "above 0"}, {}},
        {{"--seconds", "-2"}, {"--seconds", "\"-2\""}, {}},
        {{"--seconds", "10s"}, {"--seconds", "\"10s\""}, {}},
        {{"--floor", "six"}, {"--floor", "\"six\""}, {"--seconds"}},
        {{"--print-every", "0.05"}, {"--print-every", "at least 0.1"}, {}},
        {{"--bind-trackers", "--free-trackers"}, {"--bind-trackers", "--free-trackers"}, {"motion", "device set"}},
        {{"--bogus"}, {"unknown option \"--bogus\"", "--help"}, {"motion", "device set"}},
        {{"--motion"}, {"--motion needs a value"}, {"no motion"}},
        {{"--dll"}, {"--dll needs a value"}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args[0] + (row.args.size() > 1 ? " " + row.args[1] : std::string()));
        const auto parsed = parseOptions(row.args);
        // Stops before errors[0] is read, which would be undefined on an empty list.
        ASSERT_EQ(parsed.errors.size(), 1u);
        const std::string& error = parsed.errors[0];
        for (const std::string& n : row.named) EXPECT_NE(error.find(n), std::string::npos) << error;
        // An empty list of unnamed texts checks nothing for that row.
        for (const std::string& n : row.unnamed) EXPECT_EQ(error.find(n), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
    }
    // Two wrong things, two errors.
    EXPECT_EQ(parseOptions({"--motion", "nosuch", "--devices", "gloves"}).errors.size(), 2u);
    // --help and --list are asked for even beside an error, so the caller can honour them.
    const auto help = parseOptions({"--bogus", "--help"});
    // The unknown option comes first, so this holds only if parsing goes on after an error.
    EXPECT_TRUE(help.options.help);
    EXPECT_TRUE(parseOptions({"--motion", "nosuch", "--list"}).options.list);
}

}  // namespace
