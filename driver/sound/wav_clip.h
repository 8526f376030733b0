// A WAV file's sound read from its bytes: the PCM or float format and the samples, ready for the
// platform's output call. Separate from playback so that the parsing of a file that the user may have
// replaced runs (and is tested) without any audio device.
#pragma once

#include <cstdint>
#include <string>

namespace quorvelin {

struct WavClip {
    uint16_t formatTag = 0;  // 1 integer PCM, 3 IEEE float (an extensible file gives its sub-format's tag)
    uint16_t channels = 0;
    uint32_t sampleRate = 0;  // frames per second
    uint16_t bitsPerSample = 0;
    uint16_t blockAlign = 0;  // bytes per frame
    std::string samples;      // whole frames only
};

// False for anything that is not a playable RIFF/WAVE file: no "fmt " or "data" chunk, a format other
// than integer PCM (8, 16, 24 or 32 bits) or float (32 or 64 bits), 1 to 8 channels, a sample rate
// outside 1 to 384000, or no whole frame of samples. A data chunk that claims more bytes than the file
// holds (as streamed writers leave it) keeps the bytes that are there.
bool parseWavClip(const std::string& bytes, WavClip& clip);

}  // namespace quorvelin
