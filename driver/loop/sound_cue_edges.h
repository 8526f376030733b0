// Which sound cues a frame plays: the estimator's calibrating and bed-mode flags compared with the
// previous enabled frame's. The first frame only takes the flags in, so a calibration or bed mode that is
// already on when the loop starts plays nothing; its end still plays.
#pragma once

#include "driver/sound/sound_cues.h"

namespace quorvelin {

struct SoundCueEdges {
    bool primed = false;
    bool lastCalibratingCue = false;
    bool lastBedModeCue = false;

    // Calls play(cue) for each edge: the calibration's before the bed mode's.
    template <typename Play>
    void update(bool calibrating, bool bedMode, Play&& play) {
        if (!primed) {
            lastCalibratingCue = calibrating;
            lastBedModeCue = bedMode;
            primed = true;
        }
        if (calibrating && !lastCalibratingCue) play(kCueStartCalibration);
        if (!calibrating && lastCalibratingCue) play(kCueEndCalibration);
        lastCalibratingCue = calibrating;
        if (bedMode && !lastBedModeCue) play(kCueBedModeOn);
        if (!bedMode && lastBedModeCue) play(kCueBedModeOff);
        lastBedModeCue = bedMode;
    }
};

}  // namespace quorvelin
