// A sound cue file the user may have replaced, as any bytes: refused, or a clip whose format the
// platform's output takes and whose samples are whole frames.
#include "driver/sound/wav_clip.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quorvelin;
    WavClip clip;
    if (!parseWavClip(fuzz::text(data, size), clip)) return 0;
    fuzz::require(clip.formatTag == 1 || clip.formatTag == 3);
    fuzz::require(clip.channels >= 1 && clip.channels <= 8);
    fuzz::require(clip.sampleRate >= 1 && clip.sampleRate <= 384000);
    fuzz::require(clip.blockAlign == clip.channels * (clip.bitsPerSample / 8));
    fuzz::require(!clip.samples.empty() && clip.samples.size() % clip.blockAlign == 0);
    fuzz::require(clip.samples.size() <= size);
    return 0;
}
