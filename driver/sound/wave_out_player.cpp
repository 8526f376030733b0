#include "driver/sound/wave_out_player.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <mmsystem.h>

#include <chrono>
#include <exception>
#include <list>
#include <memory>
#include <system_error>
#include <utility>

#include "driver/sound/wav_clip.h"
#include "settings/file_access.h"

namespace quorvelin {

namespace {

// How often the thread looks for finished sounds while any is playing.
constexpr std::chrono::milliseconds kReapPeriod{20};

// One playing sound: its stream and the header and samples that Windows reads until it marks it done.
// Destroying it stops and closes the stream first, so Windows never reads freed samples, whichever way
// the voice goes (finished, stopped by close, or dropped by a failure half-way).
struct Voice {
    HWAVEOUT stream = nullptr;
    bool prepared = false;
    WAVEHDR header{};
    WavClip clip;

    Voice() = default;
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;
    ~Voice() {
        if (!stream) return;
        waveOutReset(stream);
        if (prepared) waveOutUnprepareHeader(stream, &header, sizeof header);
        waveOutClose(stream);
    }
};

// Null when the file is missing, not a playable WAV file or the device refuses it (no device at all).
std::unique_ptr<Voice> startVoice(const std::string& path) {
    std::string bytes;
    if (!file_access::readFile(path, bytes)) return nullptr;
    auto voice = std::make_unique<Voice>();
    if (!parseWavClip(bytes, voice->clip)) return nullptr;
    bytes.clear();
    bytes.shrink_to_fit();
    const WavClip& clip = voice->clip;
    WAVEFORMATEX format{};
    format.wFormatTag = clip.formatTag;
    format.nChannels = clip.channels;
    format.nSamplesPerSec = clip.sampleRate;
    format.wBitsPerSample = clip.bitsPerSample;
    format.nBlockAlign = clip.blockAlign;
    format.nAvgBytesPerSec = clip.sampleRate * clip.blockAlign;
    format.cbSize = 0;
    HWAVEOUT stream = nullptr;
    if (waveOutOpen(&stream, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) return nullptr;
    voice->stream = stream;
    voice->header.lpData = voice->clip.samples.data();
    voice->header.dwBufferLength = static_cast<DWORD>(voice->clip.samples.size());
    if (waveOutPrepareHeader(stream, &voice->header, sizeof voice->header) != MMSYSERR_NOERROR) return nullptr;
    voice->prepared = true;
    if (waveOutWrite(stream, &voice->header, sizeof voice->header) != MMSYSERR_NOERROR) return nullptr;
    return voice;
}

}  // namespace

WaveOutPlayer::~WaveOutPlayer() {
    if (worker_.joinable()) close();
}

bool WaveOutPlayer::open() {
    if (worker_.joinable()) return true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = false;
        pending_.clear();
    }
    try {
        worker_ = std::thread(&WaveOutPlayer::run, this);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void WaveOutPlayer::playFile(const std::string& path) {
    try {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!worker_.joinable() || stopping_ || pending_.size() >= kMaxPending) return;
        pending_.push_back(path);
    } catch (const std::exception&) {
        return;  // out of memory: the cue is dropped like any other failed play
    }
    wake_.notify_one();
}

void WaveOutPlayer::close() {
    if (!worker_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    worker_.join();
}

void WaveOutPlayer::run() {
    // Stable addresses: Windows holds a pointer to each header until the stream is closed.
    std::list<std::unique_ptr<Voice>> voices;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (voices.empty()) {
            wake_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
        } else {
            wake_.wait_for(lock, kReapPeriod, [&] { return stopping_ || !pending_.empty(); });
        }
        if (stopping_) break;
        std::deque<std::string> paths;
        paths.swap(pending_);
        lock.unlock();
        for (const std::string& path : paths) {
            try {
                if (std::unique_ptr<Voice> voice = startVoice(path)) voices.push_back(std::move(voice));
            } catch (const std::exception&) {
                // A file too large to hold plays nothing, like any other unplayable file.
            }
        }
        for (auto it = voices.begin(); it != voices.end();) {
            if ((*it)->header.dwFlags & WHDR_DONE) {
                it = voices.erase(it);
            } else {
                ++it;
            }
        }
        lock.lock();
    }
    lock.unlock();
    voices.clear();
}

std::unique_ptr<AudioPlayer> makeSystemAudioPlayer() { return std::make_unique<WaveOutPlayer>(); }

}  // namespace quorvelin
