// The estimator's accuracy against the true body: every scripted motion of the motions library and every
// recorded clip of tests/data/mocap, in every device set, run as the driver's main loop runs them
// (settings at the registry's defaults with "User Height" stated, the worn trackers' saved binds,
// 120 Hz, from the first frame), and for each of the eight proxies the mean distance of its smoothed
// joint from the true joint, with and without the run's constant offset of that joint (its mean offset
// subtracted). scripts/accuracy records the figures under a label and writes docs/accuracy.md from all
// the labels recorded, one column each.
//
//   accuracy record LABEL RUNS.tsv [CLIPS-FOLDER]   replaces the label's rows of RUNS.tsv (or adds them)
//   accuracy page RUNS.tsv [NOTES.md]               prints the page, Markdown, with the notes (what each
//                                                   recorded change did) after the totals
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "estimation/estimator/body_estimator.h"
#include "settings/setting_targets.h"
#include "settings/settings_manager.h"
#include "tools/simulation/mocap/recorded_motion.h"
#include "tools/simulation/motions/motion.h"

namespace quorvelin {
namespace {

using motions::DeviceSet;
using motions::Vector;

// The name is both the text printed on the page and the value stored in a row's proxy column,
// which the page later uses as a lookup key; the joint picks the element of a joint set to
// compare.
struct Proxy {
    const char* name;
    SolvedJoint joint;
};
// The order here is the order of measured rows and of the page's lines and columns. After a name
// is changed, rows recorded under the old one still count in the totals but no longer fill any
// cell of that proxy.
constexpr Proxy kProxies[] = {
    {"hips", JointHips},    {"chest", JointChest},  {"knee L", JointKneeL},   {"knee R", JointKneeR},
    {"foot L", JointFootL}, {"foot R", JointFootR}, {"elbow L", JointElbowL}, {"elbow R", JointElbowR},
};
// Loops and buffers follow this count, but the printed text says "eight" in words, so a new entry
// needs that text edited too.
constexpr size_t kProxyCount = sizeof(kProxies) / sizeof(kProxies[0]);

// One row of the runs file: a label's figures of one proxy over one run.
struct Row {
    // The five text fields are written as they are, with tabs between them, so none may hold a tab
    // or a line break.
    std::string label;
    std::string source;  // "simulated" or "recorded"
    std::string motion;
    std::string devices;
    std::string proxy;
    // The weight of this row when runs of different length are pooled on the page.
    size_t frames = 0;
    double meanCm = 0.0;
    double withoutOffsetCm = 0.0;
};

// Plays one motion through a newly built estimator, so nothing carries over from the run before,
// and returns one row per proxy in the order of kProxies. A first pass over the frames stores the
// offset vectors; the figures are worked out afterwards.
std::vector<Row> measure(const motions::MotionSource& motion, DeviceSet set, const std::string& source,
                         const std::string& label) {
    SettingsManager settings("accuracy-settings.json");  // never loaded or saved
    // Must come before the settings are copied to the estimator below, or the run would use the
    // default height.
    settings.current.at("User Height").value = motion.user().height;
    // Declared before the estimator that is built on it, so that it is destroyed after it.
    auto state = std::make_unique<EstimatorPersistentState>();
    auto est = std::make_unique<BodyEstimator>(*state);
    copySettingsToTargets(settings, est->floatTargets, est->intTargets, est->boolSettings, est->stringSettings);
    est->savedBinds = motion.savedBinds(set);
    est->proportions.update(est->eyeHeight > 0.0f ? est->eyeHeight : 163.0f);

    const int fps = 120;
    // Rounds to the nearest whole frame and adds one for the frame at time 0: a motion of 2 s
    // gives 240 + 1 = 241 frames, the last at 240 / 120 = 2.0 s. The count is therefore at least 1
    // for any duration from 0 up, and the divisions by n below hold.
    const size_t n = static_cast<size_t>(std::floor(motion.duration() * fps + 0.5)) + 1;
    // Indexed by proxy first, then by frame.
    std::vector<std::vector<Vector>> offsets(kProxyCount);  // estimate minus truth, per frame
    std::vector<DeviceRecord> devices;
    motions::Skeleton truth;
    for (size_t i = 0; i < n; ++i) {
        // The time is worked out from the frame number instead of being summed step by step, so
        // rounding does not build up over a long clip. The call fills both the devices and the
        // true skeleton for the same instant.
        motion.devices(static_cast<double>(i) / fps, set, devices, truth);
        // The order matters: this frame's devices go in, the update runs, and only then are the
        // joints read, so that estimate and truth belong to the same frame.
        est->inputDevices = devices;
        est->update(1.0f / static_cast<float>(fps));
        const JointSet smoothed = est->smoothOutputJoints(est->outputHeightOffset);
        const JointSet trueJoints = truth.solvedJoints();
        for (size_t p = 0; p < kProxyCount; ++p) {
            const size_t j = static_cast<size_t>(kProxies[p].joint);
            offsets[p].push_back(motions::toVector(smoothed[j].position) - motions::toVector(trueJoints[j].position));
        }
    }

    std::vector<Row> rows;
    for (size_t p = 0; p < kProxyCount; ++p) {
        Vector constant;
        double mean = 0.0;
        // Sums the vectors and their lengths separately, since opposite offsets cancel in the
        // first and not in the second. Offsets of 3 and 5 cm along one axis give a mean of 4 and a
        // constant of 4; offsets of 3 and -3 give a mean of 3 and a constant of 0.
        for (const Vector& d : offsets[p]) {
            constant += d;
            mean += motions::length(d);
        }
        constant = constant * (1.0 / static_cast<double>(n));
        double without = 0.0;
        // Needs a second pass because the constant is known only after the last frame. In the
        // examples above the remaining distances are 1 and 1, so 1 cm, and 3 and 3, so still 3 cm.
        for (const Vector& d : offsets[p]) without += motions::length(d - constant);
        rows.push_back(Row{label, source, motion.name(), motions::deviceSetInfo(set).name, kProxies[p].name, n,
                           mean / static_cast<double>(n), without / static_cast<double>(n)});
    }
    return rows;
}

// Appends the file's rows to the vector. A file that does not open counts as one without rows,
// which lets the first recording create it. The first malformed row is reported and ends the read
// with false.
bool readRows(const char* path, std::vector<Row>& rows) {
    std::ifstream in(path);
    if (!in) return true;  // no runs yet
    std::string line;
    size_t number = 0;
    while (std::getline(in, line)) {
        // Counted before blank and comment lines are skipped, so the number in the error message
        // is the line's place in the file.
        ++number;
        // The heading that writeRows puts first starts with '#' and is passed over here.
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::stringstream fields(line);
        // An empty field between two tabs is kept as an empty string, but a tab at the very end
        // adds no field, so a row whose last figure is missing has seven fields and is refused.
        for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
        Row r;
        char* end = nullptr;
        bool ok = f.size() == 8;
        if (ok) {
            // The field order must match the one writeRows uses; the three numbers are filled in
            // below.
            r = Row{f[0], f[1], f[2], f[3], f[4], 0, 0.0, 0.0};
            r.frames = std::strtoul(f[5].c_str(), &end, 10);
            // The parser leaves its end pointer at the first character it did not use, so text
            // such as "12x" is refused. The test has to come before the next parse, which moves
            // the same pointer.
            ok = *end == '\0';
            r.meanCm = std::strtod(f[6].c_str(), &end);
            // strtod also accepts "nan" and "inf", and one such value would spoil every sum it
            // enters.
            ok = ok && *end == '\0' && std::isfinite(r.meanCm);
            r.withoutOffsetCm = std::strtod(f[7].c_str(), &end);
            ok = ok && *end == '\0' && std::isfinite(r.withoutOffsetCm);
        }
        if (!ok) {
            std::fprintf(stderr, "%s:%zu: not a row of label, source, motion, devices, proxy, frames, two means\n",
                         path, number);
            // Refusing the whole file makes record stop before it writes, so rows that could not
            // be read are not lost by a rewrite.
            return false;
        }
        rows.push_back(r);
    }
    return true;
}

// Replaces the whole file, so the caller must pass the rows to keep as well as the new ones. Means
// are stored to 0.001 cm, which is finer than the page prints.
bool writeRows(const char* path, const std::vector<Row>& rows) {
    // Binary mode keeps the line ends as a single newline on every platform. If the open fails,
    // the writes below do nothing and the final check reports it.
    std::ofstream out(path, std::ios::binary);
    out << "# label\tsource\tmotion\tdevices\tproxy\tframes\tmean cm\tmean cm without the constant offset\n";
    char number[64];
    for (const Row& r : rows) {
        out << r.label << '\t' << r.source << '\t' << r.motion << '\t' << r.devices << '\t' << r.proxy << '\t'
            << r.frames;
        std::snprintf(number, sizeof(number), "\t%.3f\t%.3f\n", r.meanCm, r.withoutOffsetCm);
        out << number;
    }
    // The flush pushes out what is still buffered, so a full disk shows in the stream's state
    // before it is returned.
    return static_cast<bool>(out.flush());
}

// Returns the process's exit status. The file is written only after the old rows are read, all
// clips loaded and all runs measured, so an earlier error return leaves it as it was.
int record(const std::string& label, const char* path, const std::string& clips) {
    // A tab in the label would shift the columns of its rows, and a line break would split them.
    if (label.empty() || label.find_first_of("\t\n") != std::string::npos) {
        std::fprintf(stderr, "a label is one line of text without tabs\n");
        return 2;
    }
    std::vector<Row> rows;
    if (!readRows(path, rows)) return 2;
    std::vector<Row> kept;
    for (Row& r : rows) {
        // New rows go after the kept ones, so recording a label again moves it to the end: with A
        // and B on file, recording A again leaves B first and A second, and the page's columns
        // follow.
        if (r.label != label) kept.push_back(std::move(r));
    }
    // Every clip is loaded before any run is measured, so an unreadable one ends the command
    // early; the shared pointers let each device set reuse the same loaded clip.
    std::vector<std::shared_ptr<const mocap::RecordedClip>> recorded;
    for (const mocap::ClipInfo& info : mocap::clipList()) {
        std::string error;
        auto clip = mocap::RecordedClip::load(info, clips, error);
        if (!clip) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 2;
        }
        recorded.push_back(std::move(clip));
    }
    for (const motions::DeviceSetInfo& set : motions::deviceSets()) {
        for (const motions::MotionInfo& info : motions::motionList()) {
            for (Row& r : measure(motions::Motion(info.kind), set.set, "simulated", label)) kept.push_back(r);
        }
        for (const auto& clip : recorded) {
            for (Row& r : measure(mocap::RecordedMotion(clip), set.set, "recorded", label)) kept.push_back(r);
        }
    }
    if (!writeRows(path, kept)) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return 2;
    }
    // The label's old rows were dropped above, so this counts just the rows measured now.
    const auto recordedRows = std::count_if(kept.begin(), kept.end(), [&](const Row& r) { return r.label == label; });
    std::printf("\"%s\": %td rows in %s\n", label.c_str(), recordedRows, path);
    return 0;
}

// --- The page ---------------------------------------------------------------------------------------

struct Sum {
    double mean = 0.0;
    double without = 0.0;
    size_t frames = 0;

    void add(const Row& r) {
        mean += r.meanCm * static_cast<double>(r.frames);
        // Each run had its own constant offset removed, so the pooled figure does not count
        // differences between the runs' constants.
        without += r.withoutOffsetCm * static_cast<double>(r.frames);
        frames += r.frames;
    }
    std::string text(int decimals = 1) const {
        // No frames gives an empty cell and avoids a division by zero.
        if (frames == 0) return "";
        char t[64];
        std::snprintf(t, sizeof(t), "%.*f / %.*f", decimals, mean / static_cast<double>(frames), decimals,
                      without / static_cast<double>(frames));
        return t;
    }
};

// Indexing the map with a new key creates a zero Sum, so rows can be added without a check first.
template <class Key>
using Sums = std::map<Key, Sum>;

// Printed exactly as typed. Its figures are not computed, so they must be edited when what they
// describe changes. A closing parenthesis directly followed by a double quote would end the
// literal.
const char* kPageHead = R"(# Accuracy

How far each proxy the driver publishes stands from the user's true joint, in centimetres: the mean
distance over every frame of a run, and after the slash the same with the run's constant offset of that
joint removed (its mean offset from the true joint over the run subtracted), which leaves what moves
wrongly and not what sits a fixed few centimetres off (where the offset turns with the user, as a foot's
does in a turn, the second figure can come out the larger). The runs are those of the body tests: every
scripted motion of `tools/simulation/motions` (the simulated user, 175 cm, whose bones are the
estimator's own proportions) and every recorded clip of `tests/data/mocap` (real people, one fixed
figure of 165 cm stated height), each in the three device sets, through `BodyEstimator::update` and
`smoothOutputJoints` at 120 Hz from the first frame, with the settings' defaults and "User Height"
stated. `scripts/accuracy LABEL` records a run of the estimator under a label and writes this page; each
label recorded is a column.

The true points, as the estimator's joints are its own points:

| proxy | simulated user | recorded clips (the clip's joints) |
|---|---|---|
| hips | the hips: halfway between the hip points | halfway between the hip joints "lThigh" and "rThigh" |
| chest | three quarters of the torso up from the hips | on the rib cage ("chest" to "neck"), three quarters of the spine's length up from the hips |
| knee | the knee | the knee joint "lShin" / "rShin" |
| foot | on the floor under the ankle (the ankle height below it along the foot's up axis) | the proportions' ankle height (8.1 cm) below the ankle "lFoot" / "rFoot" along the foot's up axis |
| elbow | the elbow | the elbow joint "lForeArm" / "rForeArm" |

For scale: the classic IK baseline of the research field reports a mean error of 18.1 cm on AMASS with a
headset and two controllers; its joint set includes the head and the wrists, which the devices nearly
give, so its figure is over an easier set than the eight proxies here.
)";

// Gives an empty cell for a key that has no rows, such as a motion that was not measured under an
// older label, so the table keeps its columns.
std::string cell(const Sums<std::string>& sums, const std::string& key, int decimals = 1) {
    auto it = sums.find(key);
    return it == sums.end() ? "" : it->second.text(decimals);
}

// Reads the rows and the notes before printing anything, so a failed read leaves no partial page
// on the output.
int page(const char* path, const char* notesPath) {
    std::vector<Row> rows;
    if (!readRows(path, rows)) return 2;
    std::string notes;
    if (notesPath != nullptr) {
        std::ifstream in(notesPath, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", notesPath);
            return 2;
        }
        std::stringstream text;
        text << in.rdbuf();
        notes = text.str();
    }
    // Kept in order of first appearance in the file, which decides the order of the columns.
    std::vector<std::string> labels;
    std::vector<std::string> motionsSeen;  // in the order recorded: simulated first
    for (const Row& r : rows) {
        if (std::find(labels.begin(), labels.end(), r.label) == labels.end()) labels.push_back(r.label);
        // Fields were split at tabs and so cannot contain one, which makes the tab a clear
        // separator in this key and those below. The source is included so that a scripted motion
        // and a clip of the same name stay apart.
        const std::string m = r.source + "\t" + r.motion;
        if (std::find(motionsSeen.begin(), motionsSeen.end(), m) == motionsSeen.end()) motionsSeen.push_back(m);
    }
    Sums<std::string> total, perProxy, perMotion;
    for (const Row& r : rows) {
        total[r.label + "\t" + r.devices + "\t" + r.source].add(r);
        // "all" takes the place of a source here, and of a proxy in the per-motion sums, so
        // neither may really have that name.
        total[r.label + "\t" + r.devices + "\tall"].add(r);
        perProxy[r.label + "\t" + r.devices + "\t" + r.source + "\t" + r.proxy].add(r);
        perMotion[r.label + "\t" + r.devices + "\t" + r.source + "\t" + r.motion + "\t" + r.proxy].add(r);
        perMotion[r.label + "\t" + r.devices + "\t" + r.source + "\t" + r.motion + "\tall"].add(r);
    }

    std::printf("%s", kPageHead);
    // The leading newline leaves the blank line Markdown wants before a table; the divider has one
    // group for the first column and one for each label.
    const auto header = [&](const char* first) {
        std::printf("\n| %s |", first);
        for (const std::string& l : labels) std::printf(" %s |", l.c_str());
        std::printf("\n|---|");
        for (size_t i = 0; i < labels.size(); ++i) std::printf("---|");
        std::printf("\n");
    };
    std::printf(
        "\n## Totals\n\nThe eight proxies over every frame of every run of the set, cm (mean / without the "
        "constant offsets), to a tenth of a millimetre so that a change shows.\n");
    header("device set: motions");
    for (const motions::DeviceSetInfo& set : motions::deviceSets()) {
        for (const char* source : {"simulated", "recorded", "all"}) {
            std::printf("| %s: %s |", set.name, source);
            for (const std::string& l : labels) {
                std::printf(" %s |", cell(total, l + "\t" + set.name + "\t" + source, 2).c_str());
            }
            std::printf("\n");
        }
    }
    std::printf("| classic IK baseline (AMASS, headset and two controllers; head and wrists included) |");
    // The same typed figure goes under every label, as it does not depend on the recorded runs.
    for (size_t i = 0; i < labels.size(); ++i) std::printf(" 18.1 |");
    std::printf("\n");
    if (!notes.empty()) std::printf("\n%s", notes.c_str());

    std::printf(
        "\n## Each proxy\n\nOver every frame of every run of the set, cm (mean / without the constant "
        "offset).\n");
    for (const motions::DeviceSetInfo& set : motions::deviceSets()) {
        std::printf("\n### %s (%s)\n", set.name, set.description);
        header("proxy: motions");
        // There is no "all" line here because the per-proxy sums are kept by source only.
        for (const char* source : {"simulated", "recorded"}) {
            for (const Proxy& p : kProxies) {
                std::printf("| %s: %s |", p.name, source);
                for (const std::string& l : labels) {
                    std::printf(" %s |", cell(perProxy, l + "\t" + set.name + "\t" + source + "\t" + p.name).c_str());
                }
                std::printf("\n");
            }
        }
    }

    // Proxies take the columns in these tables, so each label gets a section of its own.
    for (const std::string& l : labels) {
        std::printf(
            "\n## Each motion: %s\n\nPer run, cm (mean / without the constant offset); \"all\" is the "
            "eight proxies.\n",
            l.c_str());
        for (const motions::DeviceSetInfo& set : motions::deviceSets()) {
            std::printf("\n### %s, %s\n\n| motion |", l.c_str(), set.name);
            for (const Proxy& p : kProxies) std::printf(" %s |", p.name);
            std::printf(" all |\n|---|");
            // Runs one past the proxies to cover the "all" column.
            for (size_t i = 0; i <= kProxyCount; ++i) std::printf("---|");
            std::printf("\n");
            for (const std::string& m : motionsSeen) {
                // Undoes the join made above by cutting at the first tab.
                const std::string source = m.substr(0, m.find('\t'));
                const std::string motion = m.substr(m.find('\t') + 1);
                // Ends with a tab so that a proxy's name or "all" completes the key.
                const std::string key = l + "\t" + set.name + "\t" + source + "\t" + motion + "\t";
                // The "all" sum exists exactly when the label has a row for this motion and device
                // set; without it the line would be nothing but empty cells.
                if (perMotion.find(key + "all") == perMotion.end()) continue;
                std::printf("| %s (%s) |", motion.c_str(), source.c_str());
                for (const Proxy& p : kProxies) std::printf(" %s |", cell(perMotion, key + p.name).c_str());
                std::printf(" %s |\n", cell(perMotion, key + "all").c_str());
            }
        }
    }
    return 0;
}

}  // namespace
}  // namespace quorvelin

int main(int argc, char** argv) {
    // argc includes the program's name, so 4 or 5 means two or three operands after the command.
    // It is tested first, so argv[1] is read only when it exists.
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "record") == 0) {
        return quorvelin::record(argv[2], argv[3], argc == 5 ? argv[4] : quorvelin::mocap::defaultClipFolder());
    }
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "page") == 0) {
        // A null notes path tells page to leave the notes out.
        return quorvelin::page(argv[2], argc == 4 ? argv[3] : nullptr);
    }
    std::fprintf(stderr, "usage: accuracy record LABEL RUNS.tsv [CLIPS-FOLDER] | accuracy page RUNS.tsv [NOTES.md]\n");
    return 2;
}
