// Which sound cues a loaded driver DLL plays, seen from outside it: the cue files it opens. The watch
// takes the place of CreateFileW in the DLL's import address table, so every file the DLL opens passes
// through it on its way to Windows, unchanged; it keeps the opens of files in a "resources\sounds\"
// folder, which is where the driver's cues lie ("Start_Calibration.wav", ...). Whether the file exists or
// a sound device plays it does not matter: the open is the driver's decision to play that cue.
//
// It also stands in for the sound device, as a machine without one: the DLL's waveOutOpen answers "no
// driver" at once. Under wine the first real open probes for a sound server for seconds, holding the
// player's thread, so the next cue's file would be read late (or after the run).
//
// Windows only. One watch at a time in a process (the stand-ins are plain functions).
#pragma once

#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

namespace quorvelin::testing {

class SoundCueWatch {
public:
    struct Cue {
        std::string name;  // the file's name without ".wav": "Start_Calibration"
        std::chrono::steady_clock::time_point at;
    };

    SoundCueWatch() = default;
    ~SoundCueWatch();
    SoundCueWatch(const SoundCueWatch&) = delete;
    SoundCueWatch& operator=(const SoundCueWatch&) = delete;

    // False, with nothing changed, when the module does not import CreateFileW from KERNEL32.dll and
    // waveOutOpen from WINMM.dll by name, or another watch is installed.
    bool install(HMODULE module);
    // Puts Windows' functions back. Call it before the module is freed (the destructor does it too, and
    // must then also run before).
    void uninstall();

    // In the order the files were opened.
    std::vector<Cue> cues() const;

private:
    struct Patch {
        void** slot;
        void* original;  // what the loader had bound there
    };
    std::vector<Patch> patches_;
};

}  // namespace quorvelin::testing
