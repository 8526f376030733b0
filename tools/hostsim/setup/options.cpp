/*
 * Turns hostsim's command-line arguments into an Options record plus a list of error lines, and
 * builds the help and list texts. parseOptions walks the arguments once, collecting errors instead
 * of stopping at the first, and looks up the motion and the device set by name only after the
 * walk. The error lines, the help and the listing take their names from the tables behind
 * motions::motionList and motions::deviceSets, so a new device set or motion appears in them
 * without a change here.
 */
#include "tools/hostsim/setup/options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace quorvelin::hostsim {

namespace {

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// A finite number written whole, such as "10", "-2.5" or "1e1".
bool readNumber(const std::string& text, double& value) {
    // strtod on empty text stops where it began, which is also the text's end, so without this
    // line the whole-text test below would pass and give 0.
    if (text.empty()) return false;
    // strtod reports a range error through errno and does not clear it on success, so a value left
    // by an earlier call would reject a good number.
    errno = 0;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // The end pointer must reach the text's end: "10cm" stops at the c and fails. "inf" and "nan"
    // are read without an error, so isfinite rejects them. The value is overwritten even when the
    // result is false.
    return errno == 0 && end == text.c_str() + text.size() && std::isfinite(value);
}

std::string motionNames() {
    std::string names;
    for (const auto& m : motions::motionList()) names += (names.empty() ? "" : ", ") + std::string(m.name);
    return names;
}

// The separator differs by use: a comma in the error line, a bar in the help text.
std::string deviceSetNames(const char* separator) {
    std::string names;
    for (const auto& s : motions::deviceSets()) names += (names.empty() ? "" : separator) + std::string(s.name);
    return names;
}

}  // namespace

ParsedOptions parseOptions(const std::vector<std::string>& args) {
    ParsedOptions parsed;
    Options& o = parsed.options;
    std::vector<std::string>& errors = parsed.errors;
    // The defaults are names, not entries, so they pass through the same lookup as names given by
    // the user.
    std::string motionName = "standing";
    std::string setName = "hips-feet";
    bool bind = false;
    bool free = false;

    // An option with a value takes the next argument, whatever it looks like.
    const auto number = [&](const std::string& name, const std::string& text, const char* wanted,
                            const std::function<bool(double)>& acceptable, double& out) {
        // Parsed into a local first, so that a rejected text leaves the caller's variable, and
        // with it the option's default, untouched.
        double value = 0.0;
        if (readNumber(text, value) && acceptable(value)) {
            out = value;
        } else {
            errors.push_back(name + " needs " + wanted + ", not " + quoted(text));
        }
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Must list the same options as the branches below that use the value; one left out here
        // would get an empty value and its argument would be read as an option of its own.
        const bool takesValue = a == "--motion" || a == "--devices" || a == "--floor" || a == "--seconds" ||
                                a == "--dll" || a == "--picture" || a == "--print-every";
        // Only the last argument can lack a value. The option then keeps its default and the
        // lookups after the loop still run, so other errors are reported too.
        if (takesValue && i + 1 >= args.size()) {
            errors.push_back(a + " needs a value");
            continue;
        }
        // Advancing i consumes the value, so "--motion --list" looks for a motion called "--list"
        // and does not set the list flag.
        const std::string value = takesValue ? args[++i] : std::string();
        if (a == "--motion") {
            motionName = value;
        } else if (a == "--devices") {
            setName = value;
        } else if (a == "--floor") {
            // A double in between, because the checker writes doubles and the option is a float.
            // Negative heights are accepted; a text that is not a number leaves 0 beside the
            // error.
            double floorCm = 0.0;
            number(
                a, value, "a height in centimetres", [](double) { return true; }, floorCm);
            o.floorCm = static_cast<float>(floorCm);
        } else if (a == "--seconds") {
            // 0 is refused because Options uses it to mean that the run lasts until the motion has
            // ended.
            number(
                a, value, "a number of seconds above 0", [](double s) { return s > 0.0; }, o.seconds);
        } else if (a == "--dll") {
            o.dllPath = value;
        } else if (a == "--picture") {
            o.picture = value;
        } else if (a == "--print-every") {
            number(
                a, value, "a number of seconds, at least 0.1", [](double s) { return s >= 0.1; }, o.printEveryS);
        } else if (a == "--bind-trackers") {
            bind = true;
        } else if (a == "--free-trackers") {
            free = true;
        } else if (a == "--fresh-saves") {
            o.freshSaves = true;
        } else if (a == "--companion") {
            o.companion = true;
        } else if (a == "--list") {
            o.list = true;
        } else if (a == "--help" || a == "-h") {
            o.help = true;
        } else {
            errors.push_back("unknown option " + quoted(a) + " (hostsim --help lists the options)");
        }
    }
    // Tested after the loop, so the order of the two flags does not matter. With both given the
    // line below picks BindTrackers, but the error is already recorded.
    if (bind && free) errors.push_back("--bind-trackers and --free-trackers exclude each other");
    o.saves = bind ? SavesSetup::BindTrackers : free ? SavesSetup::FreeTrackers : SavesSetup::AsFound;
    // Of a repeated option the last one counts, and an earlier wrong name brings no error. An
    // unknown name leaves a null pointer together with an error line.
    o.motion = motions::findMotion(motionName);
    if (!o.motion) errors.push_back("no motion " + quoted(motionName) + "; the motions: " + motionNames());
    o.devices = motions::findDeviceSet(setName);
    if (!o.devices) errors.push_back("no device set " + quoted(setName) + "; the sets: " + deviceSetNames(", "));
    return parsed;
}

std::string helpText() {
    // A default-constructed Options supplies the DLL path shown below, so the help follows a
    // change of that default.
    const Options defaults;
    char height[32];
    std::snprintf(height, sizeof height, "%.0f", static_cast<double>(motions::SimulatedUser{}.height));
    const std::string sets = deviceSetNames(" | ");
    // The other defaults and limits are spelled out by hand here, such as "default 1, at least
    // 0.1", and have to be changed together with parseOptions and Options.
    const std::pair<std::string, std::string> rows[] = {
        {"--motion NAME", "the simulated user's motion (default standing; --list prints them all)"},
        {"--devices SET", "what the user wears: " + sets + " (default hips-feet)"},
        {"--floor CM", "the user's floor that far above the tracking floor (default 0)"},
        {"--seconds N",
         "stop N s after Init (default: when the motion has ended); the motion starts with the "
         "proxies, 3 s in"},
        {"--bind-trackers", "first write the saves: \"User Height\", and the set's trackers bound and locked"},
        {"--free-trackers", "first write the saves: \"User Height\", and no tracker bound, for a T-pose calibration"},
        {"--fresh-saves", "first remove what earlier runs saved (settings.json, dm_devices.json, bind_offsets.json)"},
        {"--companion", "serve the UI program's and the calibration bridge's pipes"},
        {"--picture FILE.svg", "write a picture of what the host received"},
        {"--dll PATH", "the driver DLL (default " + defaults.dllPath + ")"},
        {"--print-every S", "print what the host receives every S seconds (default 1, at least 0.1)"},
        {"--list", "print the motions and the device sets"},
        {"--help", "print this help"},
    };
    std::string text =
        "usage: hostsim [OPTION]...\n"
        "Loads the driver DLL into a stand-in for the SteamVR server and plays a scripted motion of a simulated\n"
        "user (" +
        std::string(height) +
        " cm tall) on its devices; prints what the host receives, in the host's frame (metres).\n\n";
    for (const auto& [option, meaning] : rows) {
        // Options are padded to 19 characters to line up the meanings; the longest, "--picture
        // FILE.svg", has 18. A row that outgrew the buffer would be cut and lose its line break.
        char line[512];
        std::snprintf(line, sizeof line, "  %-19s %s\n", option.c_str(), meaning.c_str());
        text += line;
    }
    text +=
        "\nThe saves options write the saves folder beside the DLL (two levels up, \"saves\"): use them only on a "
        "driver\nfolder built for the simulator, never on a real installation.\n";
    return text;
}

std::string listText() {
    std::string text = "motions (--motion):\n";
    char line[512];
    for (const auto& m : motions::motionList()) {
        std::snprintf(line, sizeof line, "  %-12s %5.1f s  %s\n", m.name, m.durationS, m.description);
        text += line;
    }
    text += "device sets (--devices):\n";
    for (const auto& s : motions::deviceSets()) {
        std::snprintf(line, sizeof line, "  %-12s %s\n", s.name, s.description);
        text += line;
    }
    return text;
}

}  // namespace quorvelin::hostsim
