/*
 * Turns the bytes of a RIFF/WAVE file into a WavClip by walking its chunks in file order, starting
 * after the 12-byte RIFF header. A "fmt " chunk fills and checks the format fields, and the first
 * "data" chunk after it ends the walk with the samples. The two little-endian readers check no
 * bounds, so parseWavClip establishes that the bytes exist before it calls them. A false return
 * can leave the clip partly filled.
 */
#include "driver/sound/wav_clip.h"

namespace quorvelin {

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;

uint16_t readU16(const std::string& bytes, size_t at) {
    // Each char goes through uint8_t first, since a signed char of 0x80 or more would otherwise
    // smear its sign over the other byte. The bytes 0x44 0xAC give 0xAC44, which is 44100.
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8));
}

uint32_t readU32(const std::string& bytes, size_t at) {
    return static_cast<uint32_t>(readU16(bytes, at)) | (static_cast<uint32_t>(readU16(bytes, at + 2)) << 16);
}

bool validFormat(const WavClip& clip) {
    if (clip.channels < 1 || clip.channels > 8) return false;
    if (clip.sampleRate < 1 || clip.sampleRate > 384000) return false;
    if (clip.formatTag == kFormatPcm) {
        return clip.bitsPerSample == 8 || clip.bitsPerSample == 16 || clip.bitsPerSample == 24 ||
               clip.bitsPerSample == 32;
    }
    if (clip.formatTag == kFormatFloat) return clip.bitsPerSample == 32 || clip.bitsPerSample == 64;
    return false;
}

}  // namespace

bool parseWavClip(const std::string& bytes, WavClip& clip) {
    clip = WavClip{};
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return false;

    bool haveFormat = false;
    size_t at = 12;
    // Every chunk header is checked against the bytes that remain; sizes are never added past the end.
    while (bytes.size() - at >= 8) {
        const std::string id = bytes.substr(at, 4);
        const uint32_t size = readU32(bytes, at + 4);
        const size_t body = at + 8;
        const size_t available = bytes.size() - body;
        if (id == "fmt ") {
            if (size < 16 || size > available) return false;
            clip.formatTag = readU16(bytes, body);
            clip.channels = readU16(bytes, body + 2);
            clip.sampleRate = readU32(bytes, body + 4);
            clip.bitsPerSample = readU16(bytes, body + 14);
            if (clip.formatTag == kFormatExtensible) {
                // The sub-format GUID starts with the plain format tag.
                if (size < 40) return false;
                clip.formatTag = readU16(bytes, body + 24);
            }
            // This must pass before blockAlign is used: at least 1 channel and 8 bits make it at
            // least 1, so the remainder in the data branch never divides by zero.
            if (!validFormat(clip)) return false;
            // Worked out rather than trusted: the output call rejects a mismatch anyway.
            clip.blockAlign = static_cast<uint16_t>(clip.channels * (clip.bitsPerSample / 8));
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat) return false;
            const size_t length = size < available ? size : available;
            // Drops a cut-off last frame: 16-bit stereo has a blockAlign of 4, so 1003 bytes keep
            // 1000.
            const size_t whole = length - length % clip.blockAlign;
            if (whole == 0) return false;
            clip.samples = bytes.substr(body, whole);
            return true;
        }
        if (size > available) return false;
        // Chunks are padded to an even length.
        const size_t next = static_cast<size_t>(size) + (size & 1u);
        if (next > available) return false;
        // As next is at most available, at never passes the end and the unsigned subtraction in
        // the loop condition cannot wrap.
        at = body + next;
    }
    return false;
}

}  // namespace quorvelin
