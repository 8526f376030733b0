// Files at the platform boundary. Paths are UTF-8 text everywhere in the driver; on Windows they become
// wide strings here (long ones with the "\\?\" prefix), so that a driver installed under a folder with
// non-ASCII letters or a path longer than MAX_PATH keeps working. Everything reports failure by result.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quorvelin::file_access {

// Reads the whole file. False when it cannot be opened or read.
bool readFile(const std::string& path, std::string& bytes);

// The names of the regular files directly inside the folder (and of links to regular files; no folders,
// devices or pipes), as the folder lists them. Empty when the folder cannot be listed.
std::vector<std::string> listRegularFiles(const std::string& folder);

// True when the two names name the same file in one folder: on Windows without regard to case (as its
// own letter tables fold them), elsewhere byte for byte.
bool sameFileName(const std::string& a, const std::string& b);

// Reads the whole file named `name` in `folder` when it is a regular file on a disk; false for anything
// else, without blocking: the name is taken as it stands (on Windows through the "\\?\" form, so that
// "COM1.txt" names a file there and never the serial port), the file is opened without waiting (a FIFO
// refuses instead of waiting for a writer), and the opened handle is checked before the first read.
bool readRegularFile(const std::string& folder, const std::string& name, std::string& bytes);

// The file named `name` in `folder`, read only when the folder lists it as a regular file (under that
// name as the file system compares names) and it opens as one (readRegularFile): the road for every file
// whose path comes from outside, so that no such path reaches a device or a pipe and no read blocks.
bool readListedRegularFile(const std::string& folder, const std::string& name, std::string& bytes);

// A file open for writing, created or truncated. Closed by close() or the destructor.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool open(const std::string& path);
    bool write(const std::string& bytes);
    bool write(const void* data, size_t size);
    // Hands the written bytes to the disk (FlushFileBuffers, fsync), so that a rename after it never
    // exposes a file whose content is still only in the cache.
    bool flushToDisk();
    bool close();

private:
#if defined(_WIN32)
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

// Moves `from` over `to`, replacing it in one step (MoveFileExW with replace and write-through).
bool replaceFile(const std::string& from, const std::string& to);

bool removeFile(const std::string& path);
bool fileExists(const std::string& path);

// Creates the folder and every missing ancestor; an existing folder is no error.
bool createDirectories(const std::string& folder);

// The path up to its last "\" or "/" (exclusive); empty when it has none.
std::string parentFolder(const std::string& path);

// The system's text for why the last failed file call of this thread failed, with its code (GetLastError,
// errno): "Access is denied, error 5". For a log line; read it straight after the failure.
std::string lastFailureReason();

enum class WriteOutcome {
    Written,
    TempOpenFailed,   // nothing was touched
    TempWriteFailed,  // the target is untouched; the temporary file was removed
    RenameFailed,     // the target is untouched; the temporary file was removed
};

// Writes bytes to path + ".tmp" in the same folder, flushes it to disk and renames it over path.
WriteOutcome writeFileAtomically(const std::string& path, const std::string& bytes);

// Truncates and rewrites the file where it is; the road of last resort when a rename is refused.
bool writeFileInPlace(const std::string& path, const std::string& bytes);

#if defined(_WIN32)
std::wstring utf8ToWide(const std::string& text);
std::string wideToUtf8(const std::wstring& text);
// The wide form handed to the file calls: absolute and "\\?\"-prefixed when it is too long for
// MAX_PATH-limited calls.
std::wstring win32Path(const std::string& path);
#endif

// Faults that tests force into the file calls above; none in normal operation.
enum FaultMask : unsigned {
    kNoFaults = 0,
    kFailRename = 1u << 0,  // replaceFile fails
    kFailWrite = 1u << 1,   // OutputFile::write writes half of its bytes, then fails (a full disk)
    kFailOpen = 1u << 2,    // OutputFile::open fails
    kFailFlush = 1u << 3,   // OutputFile::flushToDisk fails
};
void injectFaultsForTesting(unsigned mask);

}  // namespace quorvelin::file_access
