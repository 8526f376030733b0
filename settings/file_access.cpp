#include "settings/file_access.h"

#include <algorithm>
#include <atomic>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#endif

namespace quorvelin::file_access {

namespace {
// Bit mask shared by the whole process; it stays in force until injectFaultsForTesting stores
// another value.
std::atomic<unsigned> gFaults{kNoFaults};

bool faulted(unsigned fault) { return (gFaults.load() & fault) != 0; }
}  // namespace

void injectFaultsForTesting(unsigned mask) { gFaults.store(mask); }

std::string parentFolder(const std::string& path) {
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

bool readListedRegularFile(const std::string& folder, const std::string& name, std::string& bytes) {
    for (const std::string& entry : listRegularFiles(folder)) {
        if (sameFileName(entry, name)) return readRegularFile(folder, entry, bytes);
    }
    return false;
}

#if defined(_WIN32)

std::wstring utf8ToWide(const std::string& text) {
    // The conversion call reports an error for a length of 0, so empty text is answered here.
    if (text.empty()) return std::wstring();
    const int size = static_cast<int>(text.size());
    // The first call measures, the second fills. Because the length is passed explicitly, the
    // count includes no terminator and the string gets exactly the converted characters.
    const int count = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    if (count <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), count);
    return wide;
}

std::string wideToUtf8(const std::wstring& text) {
    if (text.empty()) return std::string();
    const int size = static_cast<int>(text.size());
    const int count = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (count <= 0) return std::string();
    std::string narrow(static_cast<size_t>(count), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), count, nullptr, nullptr);
    return narrow;
}

namespace {
// CreateDirectoryW refuses more than MAX_PATH - 12 characters without the prefix.
constexpr size_t kLongPathFrom = MAX_PATH - 12;

std::wstring fullPath(const std::wstring& path) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        // On success the result is the length without the terminator, hence below the buffer size;
        // when the buffer is too small it is the size needed, terminator included. That difference
        // tells the two cases apart below.
        const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        // A path that can't be resolved is handed back as it came, leaving the error to the call
        // that uses it.
        if (length == 0) return path;
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        // The loop tries again because the current directory, and with it the needed length, may
        // change between two calls.
        buffer.assign(length + 1, L'\0');
    }
}

bool hasPrefix(const std::wstring& path) { return path.rfind(L"\\\\?\\", 0) == 0; }

// The prefix turns off the name parsing that resolves "..", "." and "/", so a prefixed path (a module
// loaded through one reports it) is unprefixed, resolved, and prefixed again.
std::wstring extendedPath(std::wstring wide) {
    const bool prefixed = hasPrefix(wide);
    // The UNC form must be tested first, as it also starts with the plain prefix:
    // "\\?\UNC\srv\share" becomes "\\srv\share", and "\\?\C:\x" becomes "C:\x".
    if (prefixed) wide = wide.rfind(L"\\\\?\\UNC\\", 0) == 0 ? L"\\\\" + wide.substr(8) : wide.substr(4);
    // With MAX_PATH at 260 the limit is 248: an unprefixed path of 247 characters passes
    // unchanged, relative or not. One that came with the prefix gets it back whatever its length.
    if (wide.size() < kLongPathFrom && !prefixed) return wide;
    const std::wstring full = fullPath(wide);
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}
}  // namespace

std::wstring win32Path(const std::string& path) { return extendedPath(utf8ToWide(path)); }

// Collects into a local string and swaps at the end, so the caller's bytes stay untouched when
// opening or reading fails. The sharing flags let other processes write, rename or delete the file
// meanwhile.
bool readFile(const std::string& path, std::string& bytes) {
    HANDLE file =
        CreateFileW(win32Path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::string content;
    char chunk[65536];
    bool ok = true;
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file, chunk, sizeof chunk, &read, nullptr)) {
            ok = false;
            break;
        }
        // A successful read of 0 bytes marks the end of the file.
        if (read == 0) break;
        content.append(chunk, read);
    }
    CloseHandle(file);
    if (ok) bytes.swap(content);
    return ok;
}

std::vector<std::string> listRegularFiles(const std::string& folder) {
    std::vector<std::string> names;
    // Resolved before extendedPath measures it, so a short relative folder below a deep current
    // directory still gets the prefix. An empty folder means the current directory.
    std::wstring pattern = extendedPath(fullPath(utf8ToWide(folder.empty() ? std::string(".") : folder)));
    if (pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    // A folder that can't be searched yields the same empty list as one without files.
    if (search == INVALID_HANDLE_VALUE) return names;
    // A link is listed too: what it leads to is checked on the opened handle.
    constexpr DWORD kNotRegular = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE;
    do {
        if ((found.dwFileAttributes & kNotRegular) == 0) names.push_back(wideToUtf8(found.cFileName));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// Compares ordinally and ignores case, independent of the user's locale: "Pose.json" equals
// "POSE.JSON".
bool sameFileName(const std::string& a, const std::string& b) {
    const std::wstring wideA = utf8ToWide(a);
    const std::wstring wideB = utf8ToWide(b);
    return CompareStringOrdinal(wideA.c_str(), static_cast<int>(wideA.size()), wideB.c_str(),
                                static_cast<int>(wideB.size()), TRUE) == CSTR_EQUAL;
}

bool readRegularFile(const std::string& folder, const std::string& name, std::string& bytes) {
    // The name must be a single component. A colon is refused too, since it would select a drive
    // or an alternate stream of a file.
    if (name.empty() || name.find_first_of("\\/:") != std::string::npos) return false;
    // The folder is resolved on its own; the name after the prefix is then taken literally.
    std::wstring path = fullPath(utf8ToWide(folder.empty() ? std::string(".") : folder));
    // Unlike extendedPath, this adds the prefix to short paths as well; otherwise Win32 parsing
    // would drop a trailing dot or take a name such as "NUL" for a device.
    if (!hasPrefix(path)) path = path.rfind(L"\\\\", 0) == 0 ? L"\\\\?\\UNC\\" + path.substr(2) : L"\\\\?\\" + path;
    if (path.back() != L'\\') path += L'\\';
    path += utf8ToWide(name);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    // Asks the opened handle rather than the path, so the object checked is the one read even if
    // the name is changed in between. The disk test keeps out pipes and consoles.
    const bool regular = GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
                         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    std::string content;
    bool ok = regular;
    char chunk[65536];
    while (ok) {
        DWORD read = 0;
        if (!ReadFile(file, chunk, sizeof chunk, &read, nullptr)) ok = false;
        if (!ok || read == 0) break;
        content.append(chunk, read);
    }
    CloseHandle(file);
    if (ok) bytes.swap(content);
    return ok;
}

OutputFile::~OutputFile() { close(); }

bool OutputFile::open(const std::string& path) {
    // Closing first lets one object serve several files in turn, and leaves it closed when this
    // open fails.
    close();
    if (faulted(kFailOpen)) return false;
    HANDLE file =
        CreateFileW(win32Path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // The failure value isn't null, so it must not reach handle_, where null alone stands for
    // closed.
    if (file == INVALID_HANDLE_VALUE) return false;
    handle_ = file;
    return true;
}

bool OutputFile::write(const std::string& bytes) { return write(bytes.data(), bytes.size()); }

bool OutputFile::write(const void* data, size_t size) {
    if (!handle_) return false;
    const char* bytes = static_cast<const char*>(data);
    size_t length = size;
    const bool failing = faulted(kFailWrite);
    // An injected fault really writes the first half, 5 of 10 bytes, and then reports failure,
    // which imitates a disk that fills up midway.
    if (failing) length /= 2;
    size_t done = 0;
    while (done < length) {
        // WriteFile takes a 32-bit count, so larger data goes out in parts of at most 1 GiB.
        const DWORD part = static_cast<DWORD>(std::min<size_t>(length - done, 1u << 30));
        DWORD written = 0;
        // Success with 0 bytes written counts as failure; otherwise the loop would never advance.
        if (!WriteFile(static_cast<HANDLE>(handle_), bytes + done, part, &written, nullptr) || written == 0) {
            return false;
        }
        done += written;
    }
    return !failing;
}

bool OutputFile::flushToDisk() {
    return handle_ && !faulted(kFailFlush) && FlushFileBuffers(static_cast<HANDLE>(handle_));
}

bool OutputFile::close() {
    // Closing twice is allowed and succeeds, which the destructor relies on after an explicit
    // close.
    if (!handle_) return true;
    const bool ok = CloseHandle(static_cast<HANDLE>(handle_)) != 0;
    handle_ = nullptr;
    return ok;
}

bool replaceFile(const std::string& from, const std::string& to) {
    if (faulted(kFailRename)) return false;
    // Without a flag permitting a copy, a move to another volume fails instead of becoming a slow
    // copy. Write-through delays the return until the move has reached the disk.
    return MoveFileExW(win32Path(from).c_str(), win32Path(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool removeFile(const std::string& path) { return DeleteFileW(win32Path(path).c_str()) != 0; }

bool fileExists(const std::string& path) {
    return GetFileAttributesW(win32Path(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {
bool isFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool createChain(const std::wstring& folder, int depthLeft) {
    if (folder.empty() || isFolder(folder)) return true;
    if (depthLeft == 0) return false;
    const size_t cut = folder.find_last_of(L"\\/");
    if (cut != std::wstring::npos && cut > 0) {
        const std::wstring parent = folder.substr(0, cut);
        // Stop at the root ("C:", "\\?\C:", a share): it is never created.
        if (parent.back() != L':' && parent.back() != L'?' && !createChain(parent, depthLeft - 1)) return false;
    }
    // Made meanwhile by someone else is no error; a file of that name is.
    return CreateDirectoryW(folder.c_str(), nullptr) || (GetLastError() == ERROR_ALREADY_EXISTS && isFolder(folder));
}
}  // namespace

std::string lastFailureReason() {
    const DWORD code = GetLastError();
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide = length > 0 && text ? std::wstring(text, length) : std::wstring();
    if (text) LocalFree(text);
    while (!wide.empty() &&
           (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ' || wide.back() == L'.')) {
        wide.pop_back();
    }
    const std::string reason = wideToUtf8(wide);
    return (reason.empty() ? std::string("system error") : reason) + ", error " + std::to_string(code);
}

bool createDirectories(const std::string& folder) {
    if (folder.empty()) return true;
    std::wstring wide = extendedPath(fullPath(utf8ToWide(folder)));
    while (wide.size() > 3 && (wide.back() == L'\\' || wide.back() == L'/')) wide.pop_back();
    return createChain(wide, 4096);
}

#else

std::string lastFailureReason() {
    const int code = errno;
    return std::string(std::strerror(code)) + ", error " + std::to_string(code);
}

bool readFile(const std::string& path, std::string& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string content;
    char chunk[65536];
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            // A signal interrupted the call before any data arrived, so the read is repeated.
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (got == 0) break;
        content.append(chunk, static_cast<size_t>(got));
    }
    ::close(fd);
    if (ok) bytes.swap(content);
    return ok;
}

std::vector<std::string> listRegularFiles(const std::string& folder) {
    std::vector<std::string> names;
    DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!listing) return names;
    while (const dirent* entry = ::readdir(listing)) {
        bool regular = entry->d_type == DT_REG;
        // A link counts by what it leads to (checked again on the opened descriptor).
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat info {};
            // Flag 0 follows links, and the lookup is relative to the open folder, so no path has
            // to be joined.
            regular = ::fstatat(::dirfd(listing), entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode);
        }
        if (regular) names.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    return names;
}

// Byte for byte, so case matters here, unlike in the Win32 version.
bool sameFileName(const std::string& a, const std::string& b) { return a == b; }

bool readRegularFile(const std::string& folder, const std::string& name, std::string& bytes) {
    // A backslash is an ordinary character in a POSIX name, so "/" is the one separator refused.
    if (name.empty() || name.find('/') != std::string::npos) return false;
    const std::string path = (folder.empty() ? std::string(".") : folder) + "/" + name;
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one; the fstat below then rejects both.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    std::string content;
    char chunk[65536];
    while (ok) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) ok = false;
        if (got <= 0) break;
        content.append(chunk, static_cast<size_t>(got));
    }
    ::close(fd);
    if (ok) bytes.swap(content);
    return ok;
}

OutputFile::~OutputFile() { close(); }

bool OutputFile::open(const std::string& path) {
    close();
    if (faulted(kFailOpen)) return false;
    // The process umask can narrow mode 0644. A failed open stores -1, which is also the closed
    // state.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return fd_ >= 0;
}

bool OutputFile::write(const std::string& bytes) { return write(bytes.data(), bytes.size()); }

bool OutputFile::write(const void* data, size_t size) {
    if (fd_ < 0) return false;
    const char* bytes = static_cast<const char*>(data);
    size_t length = size;
    const bool failing = faulted(kFailWrite);
    if (failing) length /= 2;
    size_t done = 0;
    while (done < length) {
        const ssize_t put = ::write(fd_, bytes + done, length - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        // write may accept fewer bytes than asked, so the next round continues after those taken.
        done += static_cast<size_t>(put);
    }
    return !failing;
}

bool OutputFile::flushToDisk() { return fd_ >= 0 && !faulted(kFailFlush) && ::fsync(fd_) == 0; }

bool OutputFile::close() {
    if (fd_ < 0) return true;
    const bool ok = ::close(fd_) == 0;
    // Cleared even if close reports an error, because the number may already belong to another
    // file by the time of a second close.
    fd_ = -1;
    return ok;
}

bool replaceFile(const std::string& from, const std::string& to) {
    if (faulted(kFailRename)) return false;
    // rename replaces an existing target in one step, but works only within one file system.
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool fileExists(const std::string& path) {
    struct stat info {};
    // stat follows links, so a link whose target is gone counts as absent; a folder counts as
    // present.
    return ::stat(path.c_str(), &info) == 0;
}

bool createDirectories(const std::string& folder) {
    if (folder.empty()) return true;
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
    const std::string parent = parentFolder(folder);
    // For "a/b/" the parent is "a/b", which the recursion creates; mkdir then finds it present,
    // and EEXIST below turns that into success.
    if (!parent.empty() && parent != folder && !createDirectories(parent)) return false;
    return ::mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST;
}

#endif

WriteOutcome writeFileAtomically(const std::string& path, const std::string& bytes) {
    // The temporary file lies beside the target, so the rename stays within one volume.
    const std::string temp = path + ".tmp";
    OutputFile file;
    if (!file.open(temp)) return WriteOutcome::TempOpenFailed;
    // The flush must come before the rename; otherwise a power loss could leave the new name
    // pointing at content that never reached the disk.
    const bool written = file.write(bytes) && file.flushToDisk();
    // close stands first so that it runs even after a failed write: Windows needs the handle
    // closed before the file can be renamed or is really gone. An error from close counts as a
    // failed write.
    if (!file.close() || !written) {
        removeFile(temp);
        return WriteOutcome::TempWriteFailed;
    }
    if (!replaceFile(temp, path)) {
        // The target still holds its former content here; just the temporary file is dropped.
        removeFile(temp);
        return WriteOutcome::RenameFailed;
    }
    return WriteOutcome::Written;
}

// Opening truncates the target, so its former content is gone before the first byte is written,
// and false can mean a partly written file.
bool writeFileInPlace(const std::string& path, const std::string& bytes) {
    OutputFile file;
    if (!file.open(path)) return false;
    const bool written = file.write(bytes) && file.flushToDisk();
    return file.close() && written;
}

}  // namespace quorvelin::file_access
