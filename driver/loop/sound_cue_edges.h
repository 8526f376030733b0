// Which sound cues a frame plays: the estimator's calibrating and bed-mode flags compared with the
// previous enabled frame's. The first frame only takes the flags in, so a calibration or bed mode that is
// already on when the loop starts plays nothing; its end still plays.
#pragma once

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
        if (calibrating && !lastCalibratingCue) play("Start_Calibration");
        if (!calibrating && lastCalibratingCue) play("End_Calibration");
        lastCalibratingCue = calibrating;
        if (bedMode && !lastBedModeCue) play("Bed_Mode_On");
        if (!bedMode && lastBedModeCue) play("Bed_Mode_Off");
        lastBedModeCue = bedMode;
    }
};

}  // namespace quorvelin
