// The log watcher and its file tailer on real files in a folder of their own: the newest file, the switch
// to a newer one, the fallback file, starting at the end, appended and unfinished lines, truncated and
// replaced files, and prompt stops.
#include "driver/vrchat/log_watcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/vrchat/file_tailer.h"
#include "tests/driver/vrchat/log_folder.h"
#include "tests/support/wait_until.h"
#include "tools/simulation/pipes/pipe_peer.h"

namespace quorvelin {
namespace {

using test::returnsWithin;
using test::waitForPasses;
using test::waitUntil;
using testing::LineCollector;
using testing::LogFolder;
using testing::syncWith;

// Pauses far beyond the wait limit: a stop that waited one out would not return in time.
constexpr int32_t kLongPauseMs = 600000;

// With startAtEnd set, whatever a file holds when it is opened is skipped. A test therefore has to
// call syncWith before appending the lines it expects, or they might land before the open and be
// lost.
LogWatcherConfig fastConfig(const std::wstring& dir) {
    LogWatcherConfig config;
    config.directory = dir;
    config.pattern = L"output_log_*.txt";
    config.dirPollMs = 100;
    config.tailPollMs = 20;
    // Ten times the tail poll, so an unfinished line sees several empty polls before it is handed
    // over.
    config.flushIdleMs = 200;
    config.startAtEnd = true;
    return config;
}

// Steady-clock milliseconds; only the difference of two readings means anything.
int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// True when nobody else holds the file open (an open without sharing succeeds).
bool openedByNobody(const std::wstring& path) {
    // A share mode of 0 makes the open fail while any other handle is open. It fails for a missing
    // file as well, so a false result shows a holder only when the caller knows that the file
    // exists.
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

TEST(LogPaths, JoinAndExpand) {
    EXPECT_EQ(joinPath(L"", L"a.txt"), L"a.txt");
    EXPECT_EQ(joinPath(L"C:\\logs", L"a.txt"), L"C:\\logs\\a.txt");
    EXPECT_EQ(joinPath(L"C:\\logs\\", L"a.txt"), L"C:\\logs\\a.txt");
    // A trailing forward slash counts as a separator too, so no backslash is added after it.
    EXPECT_EQ(joinPath(L"C:/logs/", L"a.txt"), L"C:/logs/a.txt");

    // Has to be set before the watcher below is built, because the constructor is what expands the
    // directory.
    SetEnvironmentVariableW(L"QUORVELIN_TEST_ROOT", L"C:\\root dir");
    EXPECT_EQ(expandEnvironmentPath(L"%QUORVELIN_TEST_ROOT%\\VRChat"), L"C:\\root dir\\VRChat");
    EXPECT_EQ(expandEnvironmentPath(L"%QUORVELIN_NO_SUCH_VARIABLE%\\x"), L"%QUORVELIN_NO_SUCH_VARIABLE%\\x");
    // The variable exists, so only the length can stop this expansion: 21 characters of name
    // become 11, and with the 5000 that follow the result would be 5011 characters.
    const std::wstring tooLong = L"%QUORVELIN_TEST_ROOT%" + std::wstring(5000, L'x');
    EXPECT_EQ(expandEnvironmentPath(tooLong), tooLong) << "an expansion over 4096 characters leaves the path";
    EXPECT_EQ(expandEnvironmentPath(L""), L"");

    LogWatcherConfig config;
    config.directory = L"%QUORVELIN_TEST_ROOT%\\logs";
    const LogWatcher watcher(config, {}, {});
    EXPECT_EQ(watcher.config.directory, L"C:\\root dir\\logs") << "expanded once, at construction";
    EXPECT_FALSE(watcher.running.load());
}

TEST(FindNewestLogFile, LatestWriteTimeWinsDirectoriesAreSkippedTiesKeepTheFirst) {
    LogFolder folder;
    LogWatcherConfig config = fastConfig(folder.dir());
    // An empty folder and, below, a missing one both give an empty path rather than an error.
    EXPECT_EQ(findNewestLogFile(config), L"");
    config.directory = folder.dir() + L"\\missing";
    EXPECT_EQ(findNewestLogFile(config), L"");
    config.directory = folder.dir();

    folder.append(L"output_log_a.txt", "a\n");
    folder.append(L"output_log_b.txt", "b\n");
    folder.append(L"other_c.txt", "c\n");
    // Appending stamps a file with the present, so the times are set afterwards. The newest entry
    // of all is the matching directory (+200 s), then other_c.txt (+100 s), which the pattern
    // excludes. That leaves b at -50 s ahead of a at -100 s.
    folder.setWriteTime(L"output_log_a.txt", -100);
    folder.setWriteTime(L"output_log_b.txt", -50);
    folder.setWriteTime(L"other_c.txt", 100);
    CreateDirectoryW(folder.path(L"output_log_dir.txt").c_str(), nullptr);
    folder.setWriteTime(L"output_log_dir.txt", 200);
    EXPECT_EQ(findNewestLogFile(config), folder.path(L"output_log_b.txt"));

    // 500000000 ticks of 100 ns are 50 s. The value is computed once for both files, since two
    // calls of setWriteTime would each read the clock and could differ by a few ticks, which would
    // be no tie.
    const uint64_t same = LogFolder::nowTicks() - 500000000ull;
    folder.setWriteTimeTicks(L"output_log_a.txt", same);
    folder.setWriteTimeTicks(L"output_log_b.txt", same);
    // The enumeration order belongs to the file system, so the test asks for it instead of
    // assuming that a comes before b.
    WIN32_FIND_DATAW entry{};
    const HANDLE search = FindFirstFileW(folder.path(L"output_log_*.txt").c_str(), &entry);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    std::wstring firstFile;
    do {
        // The directory made above matches the pattern too and may be listed first, so it has to
        // be passed over here as well.
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && firstFile.empty()) firstFile = entry.cFileName;
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    EXPECT_EQ(findNewestLogFile(config), folder.path(firstFile)) << "equal times keep the enumeration's first";
}

TEST(LogWatcher, FollowsTheNewestFileFromItsEndAndSwitchesToANewerOne) {
    LogFolder folder;
    folder.append(L"output_log_old.txt", "old before\n");
    folder.append(L"output_log_new.txt", "new before\n");
    folder.setWriteTime(L"output_log_old.txt", -200);
    folder.setWriteTime(L"output_log_new.txt", -100);
    // The handler keeps a pointer to this collector. Declaring it before the watcher means it is
    // destroyed after it, so no late line reaches a dead object.
    LineCollector lines;
    LogWatcher watcher(fastConfig(folder.dir()), lines.handler(), {});
    watcher.start();
    watcher.start();  // a second start does nothing
    // Once a probe has come through, the tailer has the file open and is reading at its end, so
    // the lines appended next cannot be skipped as old content.
    ASSERT_TRUE(syncWith(folder, L"output_log_new.txt", lines, "new"));
    folder.setWriteTime(L"output_log_new.txt", -100);

    // The first line ends in CRLF and is expected as plain "abc": contains compares whole lines,
    // so a carriage return left on it would fail the check.
    folder.append(L"output_log_new.txt", "abc\r\ndef\n");
    folder.setWriteTime(L"output_log_new.txt", -100);
    folder.append(L"output_log_old.txt", "old after\n");
    folder.setWriteTime(L"output_log_old.txt", -200);
    ASSERT_TRUE(lines.waitFor("def", 5000));
    EXPECT_TRUE(lines.contains("abc"));

    // A newer file: its earlier lines are skipped, and the old file is no longer followed.
    folder.append(L"output_log_newer.txt", "newer before\n");
    // One day ahead, so appends to the other files, stamped with the present, cannot make them the
    // newest again.
    folder.setWriteTime(L"output_log_newer.txt", 86400);
    ASSERT_TRUE(syncWith(folder, L"output_log_newer.txt", lines, "newer"));
    // The probes reset this time to the present. It goes back to a day ahead before the older file
    // is written, or that write could win the next look.
    folder.setWriteTime(L"output_log_newer.txt", 86400);
    folder.append(L"output_log_new.txt", "new after switch\n");
    folder.append(L"output_log_newer.txt", "newer after\n");
    ASSERT_TRUE(lines.waitFor("newer after", 5000));
    // The skipped lines are looked for only after the stop, when nothing can deliver them any
    // more.
    watcher.stop();
    watcher.stop();

    for (const char* skipped : {"old before", "new before", "old after", "newer before", "new after switch"}) {
        EXPECT_FALSE(lines.contains(skipped)) << skipped;
    }
    // Lines arrive in file order.
    const std::vector<std::string> got = lines.lines();
    // A missing line gets the index got.size(), beyond every line found, so the order checks alone
    // would accept a lost later line. The waits above already established that "def" and "newer
    // after" arrived.
    const auto at = [&got](const std::string& line) { return std::find(got.begin(), got.end(), line) - got.begin(); };
    EXPECT_LT(at("abc"), at("def"));
    EXPECT_LT(at("def"), at("newer after"));
}

TEST(LogWatcher, PlayerLogIsFollowedUntilAMatchingFileAppears) {
    LogFolder folder;
    folder.append(L"Player.log", "player before\n");
    // This directory fits the pattern. If it counted as a match, the watcher would not fall back
    // to Player.log and the first sync would time out.
    CreateDirectoryW(folder.path(L"output_log_folder.txt").c_str(), nullptr);
    LineCollector lines;
    LogWatcher watcher(fastConfig(folder.dir()), lines.handler(), {});
    watcher.start();
    ASSERT_TRUE(syncWith(folder, L"Player.log", lines, "player")) << "a matching directory is never chosen";
    folder.append(L"output_log_1.txt", "first before\n");
    ASSERT_TRUE(syncWith(folder, L"output_log_1.txt", lines, "first"));
    // This write gives Player.log a fresh time, yet its line must not arrive now that a matching
    // file is followed.
    folder.append(L"Player.log", "player after\n");
    folder.append(L"output_log_1.txt", "first after\n");
    ASSERT_TRUE(lines.waitFor("first after", 5000));
    watcher.stop();
    EXPECT_FALSE(lines.contains("player before"));
    EXPECT_FALSE(lines.contains("first before"));
    EXPECT_FALSE(lines.contains("player after"));
}

TEST(LogWatcher, AnUnfinishedLineWaitsForFlushIdleAndFilteredLinesAreDropped) {
    LogFolder folder;
    // Appending nothing still creates the file, so the watcher has something to follow from its
    // first look.
    folder.append(L"output_log_1.txt", "");
    LineCollector lines;
    // The filter returns true for lines to keep; here those that begin with "skip" are refused.
    LogWatcher watcher(fastConfig(folder.dir()), lines.handler(),
                       [](std::string_view line) { return line.rfind("skip", 0) != 0; });
    watcher.start();
    ASSERT_TRUE(syncWith(folder, L"output_log_1.txt", lines, "p"));

    // Read before the append, so the measured span includes the write and cannot come out shorter
    // than the real idle time.
    const int64_t writtenMs = nowMs();
    // "skip me" is complete and goes to the filter at once, while "abc" has no line end and stays
    // pending until 200 ms pass without new bytes.
    folder.append(L"output_log_1.txt", "skip me\nabc");
    ASSERT_TRUE(lines.waitFor("abc", 5000));
    // The tick counter steps in about 16 ms under some systems: a little slack below the 200 ms.
    EXPECT_GE(nowMs() - writtenMs, 200 - 40) << "delivered before the idle time passed";
    // "abc" has already been handed over by now, so the rest of that line arrives as a line of its
    // own, "def", and is not joined to it.
    folder.append(L"output_log_1.txt", "def\n");
    ASSERT_TRUE(lines.waitFor("def", 5000));
    watcher.stop();
    EXPECT_FALSE(lines.contains("skip me"));
    EXPECT_FALSE(lines.contains("abcdef"));
}

TEST(LogWatcher, StopEndsBothThreadsInTheirPausesAndClosesTheFile) {
    LogFolder folder;
    folder.append(L"output_log_1.txt", "x\n");
    LogWatcherConfig config = fastConfig(folder.dir());
    // Ten minutes for each thread: one look and one open happen, then both sleep for the rest of
    // the test, so the stop has to interrupt two pauses.
    config.dirPollMs = kLongPauseMs;
    config.tailPollMs = kLongPauseMs;
    LineCollector lines;
    LogWatcher watcher(config, lines.handler(), {});
    watcher.start();
    const std::wstring path = folder.path(L"output_log_1.txt");
    ASSERT_TRUE(waitUntil([&] { return watcher.looks.load() >= 1; }));  // the watcher pauses after its look
    // The tailer was handed its file before that look was counted, and nothing newer appears.
    ASSERT_TRUE(watcher.tailer);
    ASSERT_TRUE(waitUntil([&] { return watcher.tailer->opens.load() >= 1; }));  // and pauses after its open
    EXPECT_FALSE(openedByNobody(path)) << "the tailer holds the file open";

    EXPECT_TRUE(returnsWithin([&] { watcher.stop(); })) << "a stop does not wait out the pauses";
    // The exclusive open that failed before the stop now succeeds, which shows that the file
    // handle was closed and not merely that the threads ended.
    EXPECT_TRUE(openedByNobody(path));
    EXPECT_FALSE(watcher.tailer);
}

TEST(LogWatcher, AMissingFolderChangesNothingAndStopsAtOnce) {
    LogFolder folder;
    LineCollector lines;
    LogWatcher watcher(fastConfig(folder.dir() + L"\\not here"), lines.handler(), {});
    watcher.start();
    // Repeated looks show that a missing folder does not end the watcher's loop, and that such
    // looks are counted too.
    ASSERT_TRUE(waitForPasses([&] { return watcher.looks.load(); }, 3));
    EXPECT_FALSE(watcher.tailer) << "nothing to follow";
    EXPECT_TRUE(watcher.currentPath.empty());
    EXPECT_TRUE(returnsWithin([&] { watcher.stop(); }));
    EXPECT_TRUE(lines.lines().empty());
}

TEST(FileTailer, ATruncatedOrReplacedFileIsFollowedAgain) {
    LogFolder folder;
    // Puts the read position beyond 20000 bytes, far more than the later probes can write.
    folder.append(L"output_log_1.txt", std::string(20000, 'x') + "\n");
    LineCollector lines;
    LogWatcher watcher(fastConfig(folder.dir()), lines.handler(), {});
    watcher.start();
    ASSERT_TRUE(syncWith(folder, L"output_log_1.txt", lines, "a"));

    // Truncated: the read position now lies beyond the end, where reads bring nothing.
    const HANDLE file = CreateFileW(folder.path(L"output_log_1.txt").c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, TRUNCATE_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    // A probe is about 19 bytes and at most about 100 fit into the ten seconds, so the file
    // regrows to some 2000 bytes and stays short of the old position. A probe can only arrive if
    // the tailer notices the truncation.
    EXPECT_TRUE(syncWith(folder, L"output_log_1.txt", lines, "truncated"));

    // Rotated: moved away and replaced under the same name by a file longer than the read position (so
    // that only the file's identity tells); the old handle would see no more data.
    ASSERT_TRUE(MoveFileW(folder.path(L"output_log_1.txt").c_str(), folder.path(L"rotated.1").c_str()));
    // The new file starts at 30001 bytes against a read position of at most about 2000, so by size
    // alone it looks like ordinary growth. The moved file, rotated.1, no longer fits the pattern.
    folder.append(L"output_log_1.txt", std::string(30000, 'y') + "\n");
    ASSERT_TRUE(folder.exists(L"output_log_1.txt"));
    EXPECT_TRUE(syncWith(folder, L"output_log_1.txt", lines, "replaced"));
    watcher.stop();
}

TEST(FileTailer, AHandlerThatThrowsDoesNotEndTheTailer) {
    LogFolder folder;
    folder.append(L"output_log_1.txt", "");
    LineCollector lines;
    const LogLineHandler collect = lines.handler();
    LogWatcher watcher(fastConfig(folder.dir()),
                       [collect](std::string_view line) {
                           // Thrown on the tailer's thread, where an exception that escaped would
                           // terminate the whole program.
                           if (line == "throw") throw std::runtime_error("handler failure");
                           collect(line);
                       },
                       {});
    watcher.start();
    ASSERT_TRUE(syncWith(folder, L"output_log_1.txt", lines, "a"));
    folder.append(L"output_log_1.txt", "throw\nafter\nthrow");
    ASSERT_TRUE(lines.waitFor("after", 5000));
    // The last "throw" has no line end, so the first probe may be joined to it as "throwprobe b 0"
    // and not be recognised. syncWith keeps sending, and a later probe comes through by itself.
    EXPECT_TRUE(syncWith(folder, L"output_log_1.txt", lines, "b"));
    watcher.stop();
}

// A path that names a pipe whose server offers lines: the tailer closes the pipe at once instead of
// reading it (a read would wait on the server, and so would the stop that joins the tailer), and no
// line arrives. The server, which never waits itself, sees its client go.
TEST(FileTailer, APipeIsNotFollowed) {
    const std::wstring name = testing::uniquePipeName("log");
    HANDLE server =
        CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_NOWAIT, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    LineCollector lines;
    // Built directly, because the watcher takes its paths from a folder's listing. The pointer
    // lets the test run the destructor inside returnsWithin and time it.
    auto tailer = std::make_unique<FileTailer>(name, 20, 200, false, lines.handler(), LogLineFilter{});
    tailer->start();
    const auto clientGone = [&] {
        // In PIPE_NOWAIT mode this call returns at once, and success means only that the pipe is
        // now listening, not that a client is there. The state of the client shows in the error
        // code.
        if (ConnectNamedPipe(server, nullptr)) return false;
        const DWORD error = GetLastError();
        if (error == ERROR_NO_DATA) return true;  // connected and closed again
        if (error != ERROR_PIPE_CONNECTED) return false;
        DWORD written = 0;
        // With a client connected, each call offers it a 17-byte line. A write that succeeds means
        // the client is still there, so the answer is false and the poll goes on.
        return !WriteFile(server, "Restore tracking\n", 17, &written, nullptr) && GetLastError() == ERROR_NO_DATA;
    };
    EXPECT_TRUE(waitUntil(clientGone));
    EXPECT_TRUE(returnsWithin([&] { tailer.reset(); })) << "the stop waits on the pipe";
    // Closed only after the tailer is gone: closing it earlier would end a read blocked on the
    // pipe and hide a stop that waits.
    CloseHandle(server);
    EXPECT_TRUE(lines.lines().empty());
}

TEST(FileTailer, AFileWithoutLineEndsIsDeliveredInBoundedPieces) {
    LogFolder folder;
    folder.append(L"output_log_1.txt", "");
    std::atomic<std::size_t> longest{0};
    std::atomic<std::size_t> total{0};
    LineCollector lines;
    const LogLineHandler collect = lines.handler();
    LogWatcher watcher(fastConfig(folder.dir()),
                       [&, collect](std::string_view line) {
                           if (line.size() > longest) longest = line.size();
                           // Counts only pieces made wholly of z, which leaves out the probe lines
                           // of syncWith.
                           if (line.find_first_not_of('z') == std::string_view::npos) total += line.size();
                           collect(line);
                       },
                       {});
    watcher.start();
    ASSERT_TRUE(syncWith(folder, L"output_log_1.txt", lines, "a"));
    // With no line end in the text, only the size bound and, for whatever remains at the end, the
    // idle flush can deliver it.
    const std::size_t bytes = 4 * kMaxPendingLogBytes + 123;
    folder.append(L"output_log_1.txt", std::string(bytes, 'z'));
    EXPECT_TRUE(waitUntil([&] { return total.load() >= bytes; }));
    watcher.stop();
    // The wait above accepts any total from bytes upwards; the exact comparison after the stop
    // also catches pieces delivered twice.
    EXPECT_EQ(total.load(), bytes) << "every byte is delivered once";
    EXPECT_LE(longest.load(), kMaxPendingLogBytes + 8192);
}

}  // namespace
}  // namespace quorvelin
