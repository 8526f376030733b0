#include "tools/simulation/host/sound_cue_watch.h"

#include <mmsystem.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace quorvelin::testing {

namespace {

// Shared with the stand-in, which the DLL's threads call at any time; it outlives every watch, so a call
// that is still inside the stand-in when a watch goes away finds it intact.
struct Recorder {
    std::mutex mutex;  // guards cues
    std::vector<SoundCueWatch::Cue> cues;
    std::atomic<bool> installed{false};
};

Recorder& recorder() {
    static Recorder* r = new Recorder;  // never destroyed: the DLL's threads may still call in at exit
    return *r;
}

std::string utf8Of(const wchar_t* text) {
    // With length -1 the size includes the terminator: "a.wav" gives 6 and a string of 5. An empty
    // text gives 1 and a failed conversion 0, and both return an empty string.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return std::string();
    std::string out(static_cast<size_t>(size - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

void noteOpen(const wchar_t* path) {
    if (!path) return;
    const std::string text = utf8Of(path);
    // The match is exact in case and needs backslashes.
    // "C:\drv\resources\sounds\Start_Calibration.wav" passes and is kept as "Start_Calibration".
    const size_t folder = text.find("resources\\sounds\\");
    if (folder == std::string::npos) return;
    std::string name = text.substr(text.find_last_of("\\/") + 1);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".wav") == 0) name.resize(name.size() - 4);
    Recorder& r = recorder();
    // The time is taken under the lock too, so the times in the list never run backwards.
    std::lock_guard<std::mutex> lock(r.mutex);
    r.cues.push_back(SoundCueWatch::Cue{name, std::chrono::steady_clock::now()});
}

HANDLE WINAPI watchedCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                 DWORD disposition, DWORD flags, HANDLE templateFile) {
    // Noted before the open, so a missing file counts as well, and the last-error value that
    // CreateFileW leaves for the caller is not disturbed. The call below uses this module's own
    // import, not the patched slot, so it does not come back here.
    noteOpen(name);
    return CreateFileW(name, access, share, security, disposition, flags, templateFile);
}

// The answer of a machine without a sound device, given at once.
MMRESULT WINAPI noDeviceWaveOutOpen(LPHWAVEOUT, UINT, LPCWAVEFORMATEX, DWORD_PTR, DWORD_PTR, DWORD) {
    return MMSYSERR_NODRIVER;
}

// The module's import address table entry for `function` of `dllName`, or null.
void** importSlot(HMODULE module, const char* dllName, const char* function) {
    // A module handle is the address where its image is mapped, and the offsets in its headers
    // count from there.
    auto* base = reinterpret_cast<unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (!base || dos->e_magic != IMAGE_DOS_SIGNATURE) return nullptr;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE) return nullptr;
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return nullptr;
    // The descriptor list ends with a zeroed entry. A DLL may have more than one descriptor, so
    // the search goes on after one without the function.
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name != 0; ++d) {
        if (_stricmp(reinterpret_cast<const char*>(base + d->Name), dllName) != 0) continue;
        // The names stay in the lookup table; the address table beside it holds what the loader bound.
        if (d->OriginalFirstThunk == 0) continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        // Both tables run in step: the name at position n belongs to the slot at position n.
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // An import by ordinal has no name, and its value must not be followed as an offset.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0) {
                return reinterpret_cast<void**>(&slots->u1.Function);
            }
        }
    }
    return nullptr;
}

bool writeSlot(void** slot, void* value) {
    DWORD old = 0;
    // The loader may leave this page read-only, so it is made writable for the one store and then
    // gets its old protection back.
    if (!VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &old)) return false;
    *reinterpret_cast<void* volatile*>(slot) = value;
    DWORD ignored = 0;
    // VirtualProtect fails without a place for the previous protection, even where nobody needs
    // it.
    VirtualProtect(slot, sizeof(void*), old, &ignored);
    return true;
}

}  // namespace

SoundCueWatch::~SoundCueWatch() { uninstall(); }

bool SoundCueWatch::install(HMODULE module) {
    Recorder& r = recorder();
    // patches_ is checked first, so a second install on the same watch returns without touching
    // the shared flag.
    if (!patches_.empty() || r.installed.exchange(true)) return false;
    const struct {
        const char* dll;
        const char* function;
        void* standIn;
    } wanted[] = {
        {"KERNEL32.dll", "CreateFileW", reinterpret_cast<void*>(&watchedCreateFileW)},
        {"WINMM.dll", "waveOutOpen", reinterpret_cast<void*>(&noDeviceWaveOutOpen)},
    };
    for (const auto& w : wanted) {
        void** slot = importSlot(module, w.dll, w.function);
        void* const original = slot ? *slot : nullptr;
        if (!slot || !writeSlot(slot, w.standIn)) {
            // Undoes what was done so far: if CreateFileW was patched but waveOutOpen is not
            // imported, the first slot gets its pointer back and the flag is released.
            uninstall();
            return false;
        }
        patches_.push_back(Patch{slot, original});
    }
    // Cleared only once both slots are patched, so a failed install leaves the earlier cues in
    // place.
    std::lock_guard<std::mutex> lock(r.mutex);
    r.cues.clear();
    return true;
}

void SoundCueWatch::uninstall() {
    for (const Patch& p : patches_) writeSlot(p.slot, p.original);
    patches_.clear();
    recorder().installed.store(false);
}

std::vector<SoundCueWatch::Cue> SoundCueWatch::cues() const {
    Recorder& r = recorder();
    // Returns a copy made under the lock, so the caller can walk it while the DLL's threads go on
    // adding cues.
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.cues;
}

}  // namespace quorvelin::testing
