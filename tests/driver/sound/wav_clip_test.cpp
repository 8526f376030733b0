// WAV parsing of files that the user may have replaced or that were cut short: what plays and what is
// refused, with no read past the bytes given (the native sanitizer run checks that).
#include "driver/sound/wav_clip.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "settings/file_access.h"

namespace quorvelin {
namespace {

// Builds small WAV files in memory, byte by byte, and checks what parseWavClip makes of them. The
// helpers nest: u16 and u32 write little-endian numbers, fmtBody and chunk use them to form the
// parts, and riff wraps the result in the file header. The tests then cover accepted formats,
// refused ones, a data size that is too large, and a good file cut at each length. The last test
// reads the cue files from the source tree, and is built only when that folder is defined.
std::string u16(uint32_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
std::string u32(uint32_t v) { return u16(v & 0xFFFF) + u16(v >> 16); }

// The size field holds the body's length without the pad byte. An "abc" body is stored with size 3
// but takes up four bytes, so a parser has to round up when it steps to the next chunk.
std::string chunk(const std::string& id, const std::string& body, bool pad = true) {
    std::string c = id + u32(static_cast<uint32_t>(body.size())) + body;
    if (pad && body.size() % 2) c += '\0';
    return c;
}

// Gives the basic 16 bytes of a fmt chunk. Rows that need the longer forms append their extra
// fields to it.
std::string fmtBody(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t bits) {
    // Whole-number division: stereo 16-bit gives 2 * 16 / 8 = 4, while the 4-bit mono row gives 0.
    const uint32_t align = channels * bits / 8;
    return u16(tag) + u16(channels) + u32(rate) + u32(rate * align) + u16(align) + u16(bits);
}

// The size counts the four letters of WAVE plus the chunks, but not the eight bytes before them.
std::string riff(const std::string& chunks) {
    return "RIFF" + u32(static_cast<uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

// In the extensible row the real format is the 1 at the start of the 16-byte subformat, so the
// clip must report tag 1 and not 0xFFFE. In the half frame row, 7 bytes with frames of 4 leave 4.
TEST(WavClip, ReadsPcmAndFloatFormatsAndSkipsOtherChunks) {
    // Eight bytes are a whole number of frames for each alignment used with the full string (1, 2,
    // 4 and 8), so nothing is trimmed there.
    const std::string samples(8, '\x11');
    const struct {
        const char* name;
        std::string bytes;
        uint16_t tag, channels, bits, align;
        uint32_t rate;
        size_t sampleBytes;
    } rows[] = {
        {"16-bit mono", riff(chunk("fmt ", fmtBody(1, 1, 16000, 16)) + chunk("data", samples)), 1, 1, 16, 2, 16000, 8},
        {"list chunk with odd size before data",
         riff(chunk("fmt ", fmtBody(1, 2, 44100, 16)) + chunk("LIST", "abc") + chunk("data", samples)), 1, 2, 16, 4,
         44100, 8},
        {"float stereo", riff(chunk("fmt ", fmtBody(3, 2, 48000, 32)) + chunk("data", samples)), 3, 2, 32, 8, 48000, 8},
        {"extensible PCM",
         riff(
             chunk("fmt ", fmtBody(0xFFFE, 1, 8000, 16) + u16(22) + u16(16) + u32(4) + u16(1) + std::string(14, '\0')) +
             chunk("data", samples)),
         1, 1, 16, 2, 8000, 8},
        {"8-bit, a fmt chunk of 18 bytes",
         riff(chunk("fmt ", fmtBody(1, 1, 11025, 8) + u16(0)) + chunk("data", samples)), 1, 1, 8, 1, 11025, 8},
        {"a trailing half frame is dropped",
         riff(chunk("fmt ", fmtBody(1, 2, 22050, 16)) + chunk("data", samples.substr(0, 7))), 1, 2, 16, 4, 22050, 4},
    };
    for (const auto& row : rows) {
        WavClip clip;
        ASSERT_TRUE(parseWavClip(row.bytes, clip)) << row.name;
        EXPECT_EQ(clip.formatTag, row.tag) << row.name;
        EXPECT_EQ(clip.channels, row.channels) << row.name;
        EXPECT_EQ(clip.sampleRate, row.rate) << row.name;
        EXPECT_EQ(clip.bitsPerSample, row.bits) << row.name;
        EXPECT_EQ(clip.blockAlign, row.align) << row.name;
        EXPECT_EQ(clip.samples.size(), row.sampleBytes) << row.name;
    }
}

// The data chunk is added outside riff, so the RIFF size does not cover it either. The clip must
// be bounded by the bytes really present: six here, which is three whole 16-bit frames.
TEST(WavClip, ADataChunkLongerThanTheFileKeepsWhatIsThere) {
    // Streamed writers leave the size at its maximum.
    const std::string bytes = riff(chunk("fmt ", fmtBody(1, 1, 16000, 16))) + "data" + u32(0xFFFFFFFFu) + "abcdef";
    WavClip clip;
    ASSERT_TRUE(parseWavClip(bytes, clip));
    EXPECT_EQ(clip.samples, "abcdef");
}

// An overlong fmt chunk is refused, unlike overlong data. In the wrapping row the JUNK body starts
// at offset 44, and 44 + 0xFFFFFFF0 in 32 bits is 28, which would send a careless parser backwards
// into the file.
TEST(WavClip, RefusesWhatCannotBePlayed) {
    // This chunk and fmt16 are valid together, so a row that combines one of them with a broken
    // part fails because of that part.
    const std::string good = chunk("data", std::string(8, '\x01'));
    const std::string fmt16 = chunk("fmt ", fmtBody(1, 1, 16000, 16));
    const struct {
        const char* name;
        std::string bytes;
    } rows[] = {
        {"empty", ""},
        {"not RIFF", "RIFX" + u32(4) + "WAVE" + fmt16 + good},
        {"not WAVE", "RIFF" + u32(4) + "AVI " + fmt16 + good},
        {"header only", riff("")},
        {"no data chunk", riff(fmt16)},
        {"data before fmt", riff(good + fmt16)},
        {"fmt too short", riff(chunk("fmt ", fmtBody(1, 1, 16000, 16).substr(0, 14)) + good)},
        {"fmt larger than the file", riff("fmt " + u32(1000) + fmtBody(1, 1, 16000, 16))},
        {"a chunk size that wraps past the end", riff(fmt16 + "JUNK" + u32(0xFFFFFFF0u) + "xx" + good)},
        {"compressed format", riff(chunk("fmt ", fmtBody(2, 1, 16000, 4)) + good)},
        {"zero channels", riff(chunk("fmt ", fmtBody(1, 0, 16000, 16)) + good)},
        {"nine channels", riff(chunk("fmt ", fmtBody(1, 9, 16000, 16)) + good)},
        {"zero rate", riff(chunk("fmt ", fmtBody(1, 1, 0, 16)) + good)},
        {"12-bit PCM", riff(chunk("fmt ", fmtBody(1, 1, 16000, 12)) + good)},
        {"16-bit float", riff(chunk("fmt ", fmtBody(3, 1, 16000, 16)) + good)},
        {"extensible without its extension", riff(chunk("fmt ", fmtBody(0xFFFE, 1, 16000, 16)) + good)},
        {"empty data", riff(fmt16 + chunk("data", ""))},
        {"less than one frame", riff(chunk("fmt ", fmtBody(1, 2, 16000, 16)) + chunk("data", "abc"))},
        {"cut inside a chunk header", riff(fmt16).append("da")},
    };
    for (const auto& row : rows) {
        // A new clip for each row keeps one result from showing up in the next.
        WavClip clip;
        EXPECT_FALSE(parseWavClip(row.bytes, clip)) << row.name;
    }
}

// The headers take 12 + 8 + 16 + 8 = 44 bytes and the samples 64, so the cuts run from 0 to 108
// bytes. The size fields keep their full values throughout, as in a download that stopped early.
TEST(WavClip, EveryCutOfAGoodFileIsHandled) {
    const std::string whole = riff(chunk("fmt ", fmtBody(1, 1, 16000, 16)) + chunk("data", std::string(64, '\x02')));
    for (size_t n = 0; n <= whole.size(); ++n) {
        WavClip clip;
        const bool ok = parseWavClip(whole.substr(0, n), clip);
        // Playable as soon as one whole frame of the data chunk is present.
        EXPECT_EQ(ok, n >= 44 + 2) << n;
        if (ok) {
            // Rounds down to whole frames of two bytes: at n = 47 three bytes are present and two
            // are kept.
            EXPECT_EQ(clip.samples.size(), (n - 44) / 2 * 2) << n;
        }
    }
}

#ifdef QUORVELIN_SOURCE_DIR
TEST(WavClip, TheShippedCueFilesParse) {
    for (const char* cue : {"Start_Calibration", "End_Calibration", "Bed_Mode_On", "Bed_Mode_Off"}) {
        std::string bytes;
        ASSERT_TRUE(
            file_access::readFile(std::string(QUORVELIN_SOURCE_DIR) + "/resources/sounds/" + cue + ".wav", bytes))
            << cue;
        WavClip clip;
        ASSERT_TRUE(parseWavClip(bytes, clip)) << cue;
        // Tag 1 is plain integer PCM.
        EXPECT_EQ(clip.formatTag, 1) << cue;
        // Parsing succeeds with a single frame, so the length check is what catches a cue that is
        // almost empty.
        EXPECT_GT(clip.samples.size(), 1000u) << cue;
    }
}
#endif

}  // namespace
}  // namespace quorvelin
