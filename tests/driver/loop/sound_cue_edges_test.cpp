// The main loop's cue decision over a run of frames: edges of the calibrating and bed-mode flags, with
// the first frame taking the flags in silently.
#include "driver/loop/sound_cue_edges.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvelin {
namespace {

struct Frame {
    bool calibrating;
    bool bedMode;
};

struct EdgeCase {
    const char* name;
    std::vector<Frame> frames;
    std::vector<std::string> expected;  // every cue of the run, in order
};

std::vector<std::string> run(const std::vector<Frame>& frames) {
    SoundCueEdges edges;
    std::vector<std::string> cues;
    for (const Frame& f : frames) edges.update(f.calibrating, f.bedMode, [&](const char* cue) { cues.push_back(cue); });
    return cues;
}

TEST(SoundCueEdges, PlaysOnEdgesOnlyAndNothingForFlagsAlreadySetOnTheFirstFrame) {
    const std::vector<EdgeCase> cases = {
        {"nothing happens", {{false, false}, {false, false}}, {}},
        {"calibration running on the first frame", {{true, false}, {true, false}}, {}},
        {"its end still plays", {{true, false}, {false, false}}, {"End_Calibration"}},
        {"bed mode on at the first frame, then off", {{false, true}, {false, true}, {false, false}}, {"Bed_Mode_Off"}},
        {"a calibration starts and ends",
         {{false, false}, {true, false}, {true, false}, {false, false}},
         {"Start_Calibration", "End_Calibration"}},
        {"bed on then off", {{false, false}, {false, true}, {false, false}}, {"Bed_Mode_On", "Bed_Mode_Off"}},
        {"both flags rise in one frame: calibration first",
         {{false, false}, {true, true}},
         {"Start_Calibration", "Bed_Mode_On"}},
        {"both fall in one frame",
         {{false, false}, {true, true}, {false, false}},
         {"Start_Calibration", "Bed_Mode_On", "End_Calibration", "Bed_Mode_Off"}},
        {"a one-frame flicker plays both edges",
         {{false, false}, {false, true}, {false, false}, {false, false}},
         {"Bed_Mode_On", "Bed_Mode_Off"}},
    };
    for (const EdgeCase& c : cases) EXPECT_EQ(run(c.frames), c.expected) << c.name;
}

TEST(SoundCueEdges, OnlyTheVeryFirstFrameIsSilent) {
    // The memory lives on across loop runs: a later "first" frame of another run is an ordinary frame.
    SoundCueEdges edges;
    std::vector<std::string> cues;
    auto play = [&](const char* cue) { cues.push_back(cue); };
    edges.update(false, false, play);
    edges.update(true, false, play);  // as a second run of the loop would see it
    EXPECT_EQ(cues, std::vector<std::string>{"Start_Calibration"});
}

}  // namespace
}  // namespace quorvelin
