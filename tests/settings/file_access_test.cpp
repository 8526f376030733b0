// The file layer: the atomic write leaves no temporary file and replaces whole files, the in-place
// write of last resort, and on Windows the wide paths: non-ASCII, longer than MAX_PATH, and prefixed
// paths that still hold ".." (as a module loaded through "\\?\" reports its own name).
#include "settings/file_access.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/settings/test_folder.h"

namespace quorvelin {
namespace {

using testing::fileExists;
using testing::readBytes;
using testing::TestFolder;
using testing::writeBytes;

TEST(FileAccess, AtomicWriteReplacesTheWholeFileAndLeavesNoTemporary) {
    TestFolder folder;
    const std::string path = folder.file("settings.json");
    // The old content is 5000 bytes and the new one only 5, so a write that overwrote the target
    // without cutting it would leave x's behind "short".
    writeBytes(path, std::string(5000, 'x'));
    EXPECT_EQ(file_access::writeFileAtomically(path, "short"), file_access::WriteOutcome::Written);
    EXPECT_EQ(readBytes(path), "short");
    EXPECT_FALSE(fileExists(path + ".tmp"));
    std::string bytes;
    EXPECT_TRUE(file_access::readFile(path, bytes));
    EXPECT_EQ(bytes, "short");
}

TEST(FileAccess, FailuresAreReportedAndKeepTheTarget) {
    TestFolder folder;
    const std::string path = folder.file("f.json");
    writeBytes(path, "old");
    struct Case {
        unsigned fault;
        file_access::WriteOutcome outcome;
    };
    // The target must keep "old" whichever step fails. The rename case is the strictest for the
    // temporary file, because by then the new bytes have been written to it and it still has to be
    // gone afterwards.
    for (const Case& c : {Case{file_access::kFailRename, file_access::WriteOutcome::RenameFailed},
                          Case{file_access::kFailWrite, file_access::WriteOutcome::TempWriteFailed},
                          Case{file_access::kFailOpen, file_access::WriteOutcome::TempOpenFailed}}) {
        file_access::injectFaultsForTesting(c.fault);
        EXPECT_EQ(file_access::writeFileAtomically(path, "new"), c.outcome);
        // The fault is cleared inside the loop, since the last case leaves kFailOpen set and the
        // missing-folder check below must fail for its own reason.
        file_access::injectFaultsForTesting(file_access::kNoFaults);
        EXPECT_EQ(readBytes(path), "old");
        EXPECT_FALSE(fileExists(path + ".tmp"));
    }
    // The atomic write does not create folders. With the parent missing, the temporary file beside
    // the target cannot be opened; creating the folder first is up to the caller.
    EXPECT_EQ(file_access::writeFileAtomically(folder.file("missing") + testing::kSep + "f.json", "x"),
              file_access::WriteOutcome::TempOpenFailed);
    EXPECT_TRUE(file_access::writeFileInPlace(path, "in place"));
    EXPECT_EQ(readBytes(path), "in place");
}

TEST(FileAccess, ReadingWhatIsNotAFileFails) {
    TestFolder folder;
    // A failed read must leave the caller's string alone, so the string starts with text that both
    // failing calls have to preserve.
    std::string bytes = "unchanged";
    EXPECT_FALSE(file_access::readFile(folder.file("nothing"), bytes));
    EXPECT_FALSE(file_access::readFile(folder.path(), bytes));
    EXPECT_EQ(bytes, "unchanged");
}

TEST(FileAccess, ParentFolder) {
    EXPECT_EQ(file_access::parentFolder("C:\\a\\b.json"), "C:\\a");
    // The split is purely textual: only the last separator, of either kind, and what follows it
    // are dropped. The ".." and the doubled "\/" earlier in the path stay as written.
    EXPECT_EQ(file_access::parentFolder("C:\\a\\..\\saves\\/Custom Poses/p.json"), "C:\\a\\..\\saves\\/Custom Poses");
    EXPECT_EQ(file_access::parentFolder("b.json"), "");
}

#if defined(_WIN32)
TEST(FileAccess, LongNonAsciiAndPrefixedPaths) {
    std::string deep = "\xc3\x84rger \xe6\xb8\xac";
    // Six components of 45 letters, each with its separator, add 276 bytes, which takes the path
    // past MAX_PATH.
    for (int i = 0; i < 6; ++i) deep += "\\" + std::string(45, static_cast<char>('p' + i));
    TestFolder folder(deep);
    ASSERT_GT(folder.path().size(), 300u);
    const std::string file = folder.file("bin\\..\\b\xc3\xa4r.json");
    EXPECT_TRUE(file_access::createDirectories(folder.file("bin")));
    EXPECT_EQ(file_access::writeFileAtomically(file, "one"), file_access::WriteOutcome::Written);
    EXPECT_EQ(readBytes(folder.file("b\xc3\xa4r.json")), "one");

    // The same file through the prefixed spelling, ".." and "/" included.
    const std::string prefixed = "\\\\?\\" + folder.path() + "\\bin\\../b\xc3\xa4r.json";
    std::string bytes;
    // Windows passes a "\\?\" path on without resolving ".." or turning "/" into a backslash, so
    // this read works only if the file layer does both itself.
    EXPECT_TRUE(file_access::readFile(prefixed, bytes));
    EXPECT_EQ(bytes, "one");
    EXPECT_EQ(file_access::writeFileAtomically(prefixed, "two"), file_access::WriteOutcome::Written);
    EXPECT_EQ(readBytes(folder.file("b\xc3\xa4r.json")), "two");
    EXPECT_TRUE(file_access::createDirectories("\\\\?\\" + folder.path() + "\\bin\\..\\x\\y"));
    EXPECT_TRUE(fileExists(folder.file("x\\y")));

    const std::wstring wide = file_access::win32Path(folder.file("a"));
    // A search with rfind from position 0 can match only at the very start, so this tests for a
    // leading prefix.
    EXPECT_EQ(wide.rfind(L"\\\\?\\", 0), 0u) << "long paths get the prefix";
    EXPECT_EQ(file_access::wideToUtf8(file_access::utf8ToWide("\xc3\x84 \xe6\xb8\xac")), "\xc3\x84 \xe6\xb8\xac");
}
#endif

}  // namespace
}  // namespace quorvelin
