#include "platform/os/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/testsupport.h"

namespace {

using platform::Access;
using platform::Disposition;
using platform::File;
using platform::FileStatus;
using platform::ShareMode;
using testsupport::ChildProcess;

class FileTest : public testsupport::TempDirTest {};

TEST_F(FileTest, CreateNewRefusesExistingAndOpenExistingNeedsFile) {
    File file;
    EXPECT_EQ(file.Open("a.dat", Access::ReadWrite, ShareMode::None()), FileStatus::NotFound);
    ASSERT_EQ(file.Open("a.dat", Access::ReadWrite, ShareMode::Exclusive(), Disposition::CreateNew),
              FileStatus::Ok);
    file.Close();
    EXPECT_EQ(file.Open("a.dat", Access::ReadWrite, ShareMode::None(), Disposition::CreateNew),
              FileStatus::Exists);
}

TEST_F(FileTest, PositionedTransfersReportShortReads) {
    File file;
    ASSERT_EQ(file.Open("a.dat", Access::ReadWrite, ShareMode::None(), Disposition::CreateNew),
              FileStatus::Ok);
    ASSERT_EQ(file.WriteAt(10, "hello", 5), FileStatus::Ok);
    EXPECT_EQ(file.Size(), 15);
    char buffer[8] = {};
    std::size_t done = 0;
    EXPECT_EQ(file.ReadAt(10, buffer, 5, &done), FileStatus::Ok);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(file.ReadAt(12, buffer, 8, &done), FileStatus::ShortTransfer);
    EXPECT_EQ(done, 3u);
}

// Share modes are checked between two opens of one process as well as across
// processes: the table gives the first open's mode and what a second may do.
struct ShareCase {
    Access firstAccess;
    ShareMode firstShare;
    Access secondAccess;
    ShareMode secondShare;
    FileStatus expected;
};

void PrintTo(const ShareCase& c, std::ostream* os) {
    *os << "access " << int(c.firstAccess) << "/" << int(c.secondAccess) << " deny "
        << c.firstShare.denyRead << c.firstShare.denyWrite << "/" << c.secondShare.denyRead
        << c.secondShare.denyWrite;
}

class ShareModeTest : public FileTest, public ::testing::WithParamInterface<ShareCase> {};

TEST_P(ShareModeTest, SecondOpenFollowsShareRules) {
    const ShareCase& c = GetParam();
    testsupport::WriteFileBytes("s.dat", "x");
    File first;
    ASSERT_EQ(first.Open("s.dat", c.firstAccess, c.firstShare), FileStatus::Ok);
    File second;
    EXPECT_EQ(second.Open("s.dat", c.secondAccess, c.secondShare), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShareModeTest,
    ::testing::Values(ShareCase{Access::ReadWrite, ShareMode::None(), Access::ReadWrite,
                                ShareMode::None(), FileStatus::Ok},
                      ShareCase{Access::ReadWrite, ShareMode::Exclusive(), Access::Read,
                                ShareMode::None(), FileStatus::SharingViolation},
                      ShareCase{Access::ReadWrite, ShareMode::None(), Access::ReadWrite,
                                ShareMode::Exclusive(), FileStatus::SharingViolation},
                      ShareCase{Access::Read, ShareMode::DenyWrite(), Access::Read,
                                ShareMode::DenyWrite(), FileStatus::Ok},
                      ShareCase{Access::Read, ShareMode::DenyWrite(), Access::ReadWrite,
                                ShareMode::None(), FileStatus::SharingViolation},
                      ShareCase{Access::ReadWrite, ShareMode::None(), Access::Read,
                                ShareMode::DenyWrite(), FileStatus::SharingViolation},
                      ShareCase{Access::Read, ShareMode::None(), Access::ReadWrite,
                                ShareMode::DenyRead(), FileStatus::SharingViolation}));

TEST_F(FileTest, ExclusiveOpenRefusesAnotherProcessUntilClosed) {
    testsupport::WriteFileBytes("x.dat", "x");
    ChildProcess child([](ChildProcess& self) {
        File file;
        if (file.Open("x.dat", Access::ReadWrite, ShareMode::Exclusive()) != FileStatus::Ok)
            return 1;
        self.TellParent();
        self.HearParent();
        return 0;
    });
    ASSERT_EQ(child.Hear(), 'x');
    File file;
    EXPECT_EQ(file.Open("x.dat", Access::Read, ShareMode::None()), FileStatus::SharingViolation);
    EXPECT_EQ(platform::DeleteFileExclusive("x.dat"), FileStatus::SharingViolation);
    child.Tell();
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(file.Open("x.dat", Access::Read, ShareMode::None()), FileStatus::Ok);
}

// A whole-file lock of another user of the file (another program's flock, or
// what a network file system's client makes of one on the server) holds up
// no open: the share markers are tested under a lock of one byte of their
// own, which nothing else takes.
TEST_F(FileTest, AWholeFileLockOfAnotherUserHoldsUpNoOpen) {
    testsupport::WriteFileBytes("x.dat", "x");
    ChildProcess holder([](ChildProcess& self) {
        const int fd = ::open("x.dat", O_RDWR | O_CLOEXEC);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return 1;
        self.TellParent();
        self.HearParent();
        return 0;
    });
    ASSERT_EQ(holder.Hear(), 'x');
    auto opened = std::async(std::launch::async, [] {
        File file;
        return file.Open("x.dat", Access::ReadWrite, ShareMode::None());
    });
    const bool answered = opened.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    EXPECT_TRUE(answered) << "the open waited for the other user's lock";
    holder.Tell();
    EXPECT_EQ(holder.Wait(), 0);
    EXPECT_EQ(opened.get(), FileStatus::Ok);
}

// The folder's turn taken on two machines, the folder's own and a
// workstation that reaches it over a network file system: each role runs in
// a process of its own, started by tools/network-folder-check.sh with
// TEKRA_NETWORK_FOLDER (the folder as this machine reaches it) and
// TEKRA_NETWORK_ROLE ("hold-folder" or "wait-folder"). Skipped without them.
TEST_F(FileTest, OneRoleOfTheNetworkFolderCheck) {
    const char* folder = std::getenv("TEKRA_NETWORK_FOLDER");
    const char* role = std::getenv("TEKRA_NETWORK_ROLE");
    if (!folder || !role) GTEST_SKIP() << "run by tools/network-folder-check.sh";
    const std::string in = std::string(folder) + "/";
    const auto waitFor = [](const std::string& path) {
        const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(15);
        while (!std::filesystem::exists(path)) {
            if (std::chrono::steady_clock::now() > guard) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    };
    if (std::string(role) == "hold-folder") {
        platform::FolderChangeLock lock(in + "x.ini");
        ASSERT_TRUE(lock.Held());
        testsupport::WriteFileBytes(in + "held", "x");
        EXPECT_TRUE(waitFor(in + "tried"));
        return;
    }
    ASSERT_EQ(std::string(role), "wait-folder");
    ASSERT_TRUE(waitFor(in + "held"));
    auto taken = std::async(std::launch::async, [&in] {
        platform::FolderChangeLock lock(in + "x.ini");
        return lock.Held();
    });
    // Until this side says it tried, the other holds the turn: whenever the
    // lock answers before, both had it at once.
    EXPECT_NE(taken.wait_for(std::chrono::seconds(3)), std::future_status::ready)
        << "the folder's turn was taken on both machines at once";
    testsupport::WriteFileBytes(in + "tried", "x");
    EXPECT_TRUE(taken.get());
}

// A settings file saved on one workstation (open-always, others kept from
// reading it) while another loads it the moment it appears: the loader is
// refused until the save is over, then reads it whole, never empty.
TEST_F(FileTest, AFileMadeByAnOpenAlwaysIsNeverMetWithoutItsShareMarkers) {
    constexpr int kFiles = 1000;
    const auto name = [](int i) { return "s" + std::to_string(i) + ".ini"; };
    ChildProcess saver([&](ChildProcess&) {
        for (int i = 0; i < kFiles; ++i) {
            File file;
            if (file.Open(name(i), Access::ReadWrite, ShareMode::DenyRead(),
                          Disposition::OpenAlways) != FileStatus::Ok ||
                file.WriteAt(0, "whole", 5) != FileStatus::Ok)
                return 1;
        }
        return 0;
    });
    int metEmpty = 0;
    for (int i = 0; i < kFiles; ++i) {
        for (;;) {
            File file;
            const FileStatus status =
                file.Open(name(i), Access::Read, ShareMode::DenyWrite(), Disposition::OpenExisting);
            if (status == FileStatus::NotFound || status == FileStatus::SharingViolation) continue;
            ASSERT_EQ(status, FileStatus::Ok);
            char bytes[5] = {};
            std::size_t done = 0;
            file.ReadAt(0, bytes, sizeof bytes, &done);
            if (std::string(bytes, done) != "whole") ++metEmpty;
            break;
        }
    }
    EXPECT_EQ(saver.Wait(), 0);
    EXPECT_EQ(metEmpty, 0);
}

// A new file is seen by no other open before it has its name, and it has its
// name only with its share markers held: another process meets it refused,
// never as an empty file without markers.
TEST_F(FileTest, ANewFileAppearsOnlyWholeAndWithItsShareMarkers) {
    File file;
    ASSERT_EQ(file.OpenUnpublished("n.dat", Access::ReadWrite, ShareMode::Exclusive()),
              FileStatus::Ok);
    ASSERT_EQ(file.WriteAt(0, "header", 6), FileStatus::Ok);
    EXPECT_FALSE(platform::FileExists("n.dat"));
    ASSERT_EQ(file.Publish(), FileStatus::Ok);
    ChildProcess refused([](ChildProcess&) {
        File other;
        return other.Open("n.dat", Access::Read, ShareMode::None()) == FileStatus::SharingViolation
                   ? 0
                   : 1;
    });
    EXPECT_EQ(refused.Wait(), 0);
    EXPECT_EQ(platform::ProbeOpen("n.dat", Access::ReadWrite, ShareMode::None()),
              FileStatus::SharingViolation);
    file.Close();
    EXPECT_EQ(testsupport::ReadFileBytes("n.dat"), "header");

    // A name taken meanwhile stays as it is; the new file leaves nothing.
    ASSERT_EQ(file.OpenUnpublished("n.dat", Access::ReadWrite, ShareMode::Exclusive()),
              FileStatus::Ok);
    ASSERT_EQ(file.WriteAt(0, "other", 5), FileStatus::Ok);
    EXPECT_EQ(file.Publish(), FileStatus::Exists);
    EXPECT_FALSE(file.IsOpen());
    ASSERT_EQ(file.OpenUnpublished("m.dat", Access::ReadWrite, ShareMode::None()), FileStatus::Ok);
    file.Close();
    EXPECT_FALSE(platform::FileExists("m.dat"));
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(Dir())) ++entries;
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(testsupport::ReadFileBytes("n.dat"), "header");
    EXPECT_EQ(file.OpenUnpublished(Dir() + "/missing/n.dat", Access::ReadWrite, ShareMode::None()),
              FileStatus::NotFound);
}

TEST_F(FileTest, AProbeTellsWhatAnOpenWouldMeetAndTakesNothing) {
    testsupport::WriteFileBytes("p.dat", "x");
    std::filesystem::create_directory("folder");
    EXPECT_EQ(platform::ProbeOpen("p.dat", Access::ReadWrite, ShareMode::Exclusive()),
              FileStatus::Ok);
    EXPECT_EQ(platform::ProbeOpen("none.dat", Access::Read, ShareMode::None()),
              FileStatus::NotFound);
    EXPECT_EQ(platform::ProbeOpen("folder", Access::Read, ShareMode::None()), FileStatus::Failed);
    ChildProcess child([](ChildProcess& self) {
        File file;
        if (file.Open("p.dat", Access::Read, ShareMode::DenyWrite()) != FileStatus::Ok) return 1;
        self.TellParent();
        self.HearParent();
        return 0;
    });
    ASSERT_EQ(child.Hear(), 'x');
    EXPECT_EQ(platform::ProbeOpen("p.dat", Access::Read, ShareMode::None()), FileStatus::Ok);
    EXPECT_EQ(platform::ProbeOpen("p.dat", Access::ReadWrite, ShareMode::None()),
              FileStatus::SharingViolation);
    // The probes took nothing: the holder's own share rules are all that counts.
    File reader;
    EXPECT_EQ(reader.Open("p.dat", Access::Read, ShareMode::None()), FileStatus::Ok);
    child.Tell();
    EXPECT_EQ(child.Wait(), 0);
}

TEST_F(FileTest, ByteLocksExcludeOtherProcessesAndNestWithinOne) {
    testsupport::WriteFileBytes("l.dat", "x");
    File file;
    ASSERT_EQ(file.Open("l.dat", Access::ReadWrite, ShareMode::None()), FileStatus::Ok);
    ASSERT_EQ(file.LockRange(0xFFFBFFFEull, 1), FileStatus::Ok);
    ASSERT_EQ(file.LockRange(0xFFFBFFFEull, 1), FileStatus::Ok);    // nested
    ASSERT_EQ(file.UnlockRange(0xFFFBFFFEull, 1), FileStatus::Ok);  // still held once

    auto tryFromChild = [] {
        ChildProcess child([](ChildProcess&) {
            File other;
            if (other.Open("l.dat", Access::ReadWrite, ShareMode::None()) != FileStatus::Ok)
                return 2;
            return other.LockRange(0xFFFBFFFEull, 1) == FileStatus::LockConflict ? 1 : 0;
        });
        return child.Wait();
    };
    EXPECT_EQ(tryFromChild(), 1);
    ASSERT_EQ(file.UnlockRange(0xFFFBFFFEull, 1), FileStatus::Ok);
    EXPECT_EQ(tryFromChild(), 0);
    EXPECT_EQ(file.UnlockRange(0xFFFBFFFEull, 1), FileStatus::Failed);
}

// Whether another process could take the byte at `offset` of l.dat now.
bool FreeElsewhere(std::uint64_t offset) {
    ChildProcess child([offset](ChildProcess&) {
        File other;
        if (other.Open("l.dat", Access::ReadWrite, ShareMode::None()) != FileStatus::Ok) return 2;
        return other.LockRange(offset, 1) == FileStatus::Ok ? 0 : 1;
    });
    return child.Wait() == 0;
}

TEST_F(FileTest, APairOfByteLocksGoesTogetherAndLeavesEveryOtherLockHeld) {
    testsupport::WriteFileBytes("l.dat", "x");
    File file;
    ASSERT_EQ(file.Open("l.dat", Access::ReadWrite, ShareMode::None()), FileStatus::Ok);
    constexpr std::uint64_t kLow = 0xFFFBF000ull;
    constexpr std::uint64_t kHigh = 0xFFFBF0FFull;

    // Nothing between: both go.
    ASSERT_EQ(file.LockRange(kLow, 1), FileStatus::Ok);
    ASSERT_EQ(file.LockRange(kHigh, 1), FileStatus::Ok);
    ASSERT_EQ(file.UnlockPair(kHigh, kLow), FileStatus::Ok);
    EXPECT_EQ(file.LocksHeld(), 0u);
    EXPECT_TRUE(FreeElsewhere(kLow));
    EXPECT_TRUE(FreeElsewhere(kHigh));

    // A lock between them, or next to either end, and a nested hold of one
    // of the pair: each stays held.
    struct Case {
        std::uint64_t offset, length;
    };
    for (const Case other : {Case{kLow + 0x80, 4}, Case{kLow - 1, 1}, Case{kHigh + 1, 1}}) {
        SCOPED_TRACE(other.offset);
        ASSERT_EQ(file.LockRange(kLow, 1), FileStatus::Ok);
        ASSERT_EQ(file.LockRange(kHigh, 1), FileStatus::Ok);
        ASSERT_EQ(file.LockRange(other.offset, other.length), FileStatus::Ok);
        ASSERT_EQ(file.UnlockPair(kLow, kHigh), FileStatus::Ok);
        EXPECT_FALSE(FreeElsewhere(other.offset + other.length - 1));
        EXPECT_TRUE(FreeElsewhere(kHigh));
        ASSERT_EQ(file.UnlockRange(other.offset, other.length), FileStatus::Ok);
        EXPECT_EQ(file.LocksHeld(), 0u);
    }
    ASSERT_EQ(file.LockRange(kLow, 1), FileStatus::Ok);
    ASSERT_EQ(file.LockRange(kLow, 1), FileStatus::Ok);
    ASSERT_EQ(file.LockRange(kHigh, 1), FileStatus::Ok);
    ASSERT_EQ(file.UnlockPair(kLow, kHigh), FileStatus::Ok);
    EXPECT_FALSE(FreeElsewhere(kLow));
    EXPECT_TRUE(FreeElsewhere(kHigh));
    ASSERT_EQ(file.UnlockRange(kLow, 1), FileStatus::Ok);

    // A byte not held is refused, as UnlockRange refuses it.
    ASSERT_EQ(file.LockRange(kLow, 1), FileStatus::Ok);
    EXPECT_EQ(file.UnlockPair(kLow, kHigh), FileStatus::Failed);
    EXPECT_EQ(file.LocksHeld(), 0u);
}

// Several bytes taken at once are held one by one; given back, they go at
// once unless another lock of ours lies among them.
TEST_F(FileTest, BytesTakenAtOnceAreHeldOneByOne) {
    testsupport::WriteFileBytes("l.dat", "x");
    File file;
    ASSERT_EQ(file.Open("l.dat", Access::ReadWrite, ShareMode::None()), FileStatus::Ok);
    constexpr std::uint64_t kFirst = 0xFFFBF0FDull;
    ASSERT_EQ(file.LockBytes(kFirst, 3), FileStatus::Ok);
    EXPECT_EQ(file.LocksHeld(), 3u);
    for (std::uint64_t b = kFirst; b < kFirst + 3; ++b) EXPECT_FALSE(FreeElsewhere(b));
    // One goes on its own; a nested hold of another only counts.
    ASSERT_EQ(file.UnlockRange(kFirst + 1, 1), FileStatus::Ok);
    EXPECT_TRUE(FreeElsewhere(kFirst + 1));
    ASSERT_EQ(file.LockRange(kFirst + 2, 1), FileStatus::Ok);
    ASSERT_EQ(file.UnlockRange(kFirst + 2, 1), FileStatus::Ok);
    EXPECT_FALSE(FreeElsewhere(kFirst + 2));

    // A lock of ours inside the span: nothing is taken.
    EXPECT_EQ(file.LockBytes(kFirst - 1, 3), FileStatus::LockConflict);
    EXPECT_TRUE(FreeElsewhere(kFirst - 1));
    EXPECT_EQ(file.LocksHeld(), 2u);

    // Given back with a byte between them held, or a byte not held: each held
    // byte goes, the other lock stays, the byte not held is refused.
    ASSERT_EQ(file.LockRange(kFirst + 1, 1), FileStatus::Ok);
    const std::uint64_t ends[] = {kFirst + 2, kFirst};
    ASSERT_EQ(file.UnlockBytes(ends), FileStatus::Ok);
    EXPECT_TRUE(FreeElsewhere(kFirst));
    EXPECT_TRUE(FreeElsewhere(kFirst + 2));
    EXPECT_FALSE(FreeElsewhere(kFirst + 1));
    const std::uint64_t notHeld[] = {kFirst + 1, kFirst + 5};
    EXPECT_EQ(file.UnlockBytes(notHeld), FileStatus::Failed);
    EXPECT_EQ(file.LocksHeld(), 0u);
    EXPECT_TRUE(FreeElsewhere(kFirst + 1));

    // Another process holds one of them: nothing is taken.
    ChildProcess holder([](ChildProcess& self) {
        File other;
        if (other.Open("l.dat", Access::ReadWrite, ShareMode::None()) != FileStatus::Ok) return 2;
        if (other.LockRange(kFirst + 2, 1) != FileStatus::Ok) return 3;
        self.TellParent();
        self.HearParent();
        return 0;
    });
    ASSERT_EQ(holder.Hear(), 'x');
    EXPECT_EQ(file.LockBytes(kFirst, 3), FileStatus::LockConflict);
    EXPECT_EQ(file.LocksHeld(), 0u);
    holder.Tell();
    EXPECT_EQ(holder.Wait(), 0);
    EXPECT_TRUE(FreeElsewhere(kFirst));
}

// A file of the tests' folder (a local file system: it gives views) is
// written by this machine alone; a file on a network file system, as the
// tests stand one in, is not, and gives no view either.
TEST_F(FileTest, OnlyAFileOnALocalFileSystemIsWrittenByThisMachineAlone) {
    File file;
    ASSERT_EQ(file.Open("m.dat", Access::ReadWrite, ShareMode::None(), Disposition::CreateNew),
              FileStatus::Ok);
    ASSERT_EQ(file.WriteAt(0, "bytes", 5), FileStatus::Ok);
    EXPECT_TRUE(file.OnlyThisMachineWrites());
    platform::SetFilesAsRemoteForTests(true);
    EXPECT_FALSE(file.OnlyThisMachineWrites());
    EXPECT_EQ(file.MapHead(5, 5), nullptr);
    platform::SetFilesAsRemoteForTests(false);
    EXPECT_TRUE(file.OnlyThisMachineWrites());
    file.Close();
    EXPECT_FALSE(file.OnlyThisMachineWrites());
}

// An open file is the one a path names by whatever way the path takes to
// it (relative, absolute, through a link to its folder), and not another.
TEST_F(FileTest, AnOpenFileIsAtEveryPathToItAndNoOther) {
    File file;
    ASSERT_EQ(file.Open("a.dat", Access::ReadWrite, ShareMode::None(), Disposition::CreateNew),
              FileStatus::Ok);
    File other;
    ASSERT_EQ(other.Open("b.dat", Access::ReadWrite, ShareMode::None(), Disposition::CreateNew),
              FileStatus::Ok);
    std::filesystem::create_directory_symlink(Dir(), PathOf("link"));
    EXPECT_TRUE(file.IsFileAt("a.dat"));
    EXPECT_TRUE(file.IsFileAt(PathOf("a.dat")));
    EXPECT_TRUE(file.IsFileAt(PathOf("link/a.dat")));
    EXPECT_TRUE(file.IsFileAt("./a.dat"));
    EXPECT_FALSE(file.IsFileAt("b.dat"));
    EXPECT_FALSE(file.IsFileAt("c.dat"));
    file.Close();
    EXPECT_FALSE(file.IsFileAt("a.dat"));
}

// A copy out of a view faults in the 64 KiB of the address space around it
// (the kernel's fault-around): every page of that window counts as touched,
// and no page outside it does.
TEST_F(FileTest, AViewCountsTheWindowAroundACopyAsTouched) {
    constexpr std::size_t kLength = 256 * 1024;
    constexpr std::uint64_t kWindow = 64 * 1024;
    File file;
    ASSERT_EQ(file.Open("v.dat", Access::ReadWrite, ShareMode::None(), Disposition::CreateNew),
              FileStatus::Ok);
    std::string bytes(kLength, '\0');
    for (std::size_t i = 0; i < kLength; ++i) bytes[i] = static_cast<char>(i * 7);
    ASSERT_EQ(file.WriteAt(0, bytes.data(), kLength), FileStatus::Ok);
    const auto view = file.MapHead(kLength, kLength);
    ASSERT_NE(view, nullptr);
    const auto base = reinterpret_cast<std::uintptr_t>(view->Bytes());
    const std::uint64_t at = 100000;
    const std::uint64_t first = (base + at) / kWindow * kWindow - base;  // its window's first byte
    EXPECT_FALSE(view->Touched(at, 10));
    char out[10];
    ASSERT_TRUE(view->CopyOut(at, out, sizeof out));
    EXPECT_EQ(std::string(out, sizeof out), bytes.substr(at, sizeof out));
    EXPECT_TRUE(view->Touched(first, 1));
    EXPECT_TRUE(view->Touched(first, kWindow));
    EXPECT_FALSE(view->Touched(first - 1, 1));
    EXPECT_FALSE(view->Touched(first + kWindow, 1));
    EXPECT_FALSE(view->Touched(first, kWindow + 1));
    // A copy across the end of a window touches both.
    ASSERT_TRUE(view->CopyOut(first + kWindow - 2, out, 4));
    EXPECT_TRUE(view->Touched(first, 2 * kWindow));
    EXPECT_FALSE(view->Touched(first + 2 * kWindow, 1));
}

// A word stored into a writable view is in the file at once, for every read
// of another open; a view of a file open for reading only, a word not
// aligned or outside the view, and a file cut short below the word take no
// store.
TEST_F(FileTest, AWritableViewStoresAlignedWordsIntoTheFile) {
    constexpr std::size_t kLength = 4096;
    File file;
    ASSERT_EQ(file.Open("w.dat", Access::ReadWrite, ShareMode::None(), Disposition::CreateNew),
              FileStatus::Ok);
    const std::string zeros(2 * kLength, '\0');
    ASSERT_EQ(file.WriteAt(0, zeros.data(), zeros.size()), FileStatus::Ok);
    const auto view = file.MapHead(kLength, kLength, true);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->Writable());
    const std::uint8_t word[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(view->StoreWord(24, word, 8));
    ASSERT_TRUE(view->StoreWord(34, word, 2));
    ASSERT_TRUE(view->StoreWord(37, word + 7, 1));
    EXPECT_FALSE(view->StoreWord(12, word, 8));       // not aligned
    EXPECT_FALSE(view->StoreWord(kLength, word, 4));  // outside the view
    EXPECT_FALSE(view->StoreWord(40, word, 3));       // no such word
    EXPECT_FALSE(view->StoreWord(40, word, 0));
    File other;
    ASSERT_EQ(other.Open("w.dat", Access::Read, ShareMode::None()), FileStatus::Ok);
    std::uint8_t read[16] = {};
    std::size_t done = 0;
    ASSERT_EQ(other.ReadAt(24, read, sizeof read, &done), FileStatus::Ok);
    const std::uint8_t expected[16] = {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 1, 2, 0, 8, 0, 0};
    EXPECT_EQ(std::memcmp(read, expected, sizeof read), 0);
    // Open for reading only: the view is read-only, whatever was asked.
    const auto readOnly = other.MapHead(kLength, kLength, true);
    ASSERT_NE(readOnly, nullptr);
    EXPECT_FALSE(readOnly->Writable());
    EXPECT_FALSE(readOnly->StoreWord(0, word, 8));
    EXPECT_FALSE(file.MapHead(kLength, kLength)->Writable());
    // Cut short by another program: the store faults, is caught, and says so.
    const auto whole = file.MapHead(2 * kLength, 2 * kLength, true);
    ASSERT_NE(whole, nullptr);
    ASSERT_EQ(truncate("w.dat", kLength), 0);
    EXPECT_FALSE(whole->StoreWord(kLength + 8, word, 8));
    EXPECT_TRUE(whole->StoreWord(8, word, 8));
}

TEST_F(FileTest, RenameNeverReplacesAnExistingTarget) {
    testsupport::WriteFileBytes("a", "1");
    testsupport::WriteFileBytes("b", "2");
    EXPECT_EQ(platform::RenameFileExclusive("a", "b"), FileStatus::Exists);
    EXPECT_EQ(platform::RenameFileExclusive("a", "c"), FileStatus::Ok);
    EXPECT_EQ(testsupport::ReadFileBytes("c"), "1");
    EXPECT_EQ(testsupport::ReadFileBytes("b"), "2");
}

// What the test recorder hears: each file's new name, writes (a transfer or
// a store into a view) with their bytes, truncations and syncs, and folder
// syncs; an open of an existing file and a refused store say nothing, and
// nothing is heard once it is taken off.
TEST_F(FileTest, TheRecorderHearsWhatReachesAFileAndWhatMakesItLast) {
    std::vector<std::string> heard;
    platform::SetFileRecorderForTests([&heard](const platform::FileEvent& event) {
        const char* kinds[] = {"write", "truncate", "sync", "create", "folder"};
        heard.push_back(std::string(kinds[static_cast<int>(event.kind)]) + " " + event.path + " " +
                        std::to_string(event.offset) + " " +
                        std::string(event.bytes.begin(), event.bytes.end()));
    });
    {
        File made;
        ASSERT_EQ(made.Open("n.dat", Access::ReadWrite, ShareMode::None(), Disposition::CreateNew),
                  FileStatus::Ok);
        File always;
        ASSERT_EQ(
            always.Open("a.dat", Access::ReadWrite, ShareMode::None(), Disposition::OpenAlways),
            FileStatus::Ok);
        File again;
        ASSERT_EQ(
            again.Open("a.dat", Access::ReadWrite, ShareMode::None(), Disposition::OpenAlways),
            FileStatus::Ok);
        EXPECT_EQ(heard, (std::vector<std::string>{"create n.dat 0 ", "create a.dat 0 "}));
        const std::string page(4096, '.');
        ASSERT_EQ(made.WriteAt(0, page.data(), page.size()), FileStatus::Ok);
        heard.clear();
        ASSERT_EQ(made.WriteAt(8, "ab", 2), FileStatus::Ok);
        const auto view = made.MapHead(4096, 4096, true);
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(view->StoreWord(16, "wxyz", 4));
        ASSERT_FALSE(view->StoreWord(17, "wxyz", 4));
        ASSERT_EQ(made.Flush(), FileStatus::Ok);
        ASSERT_EQ(made.WriteAtSynced(32, "cd", 2), FileStatus::Ok);
        ASSERT_EQ(made.Truncate(100), FileStatus::Ok);
        ASSERT_EQ(platform::SyncFolderOf(Dir() + "/n.dat"), FileStatus::Ok);
    }
    platform::SetFileRecorderForTests(nullptr);
    const std::vector<std::string> expected = {
        "write n.dat 8 ab", "write n.dat 16 wxyz", "sync n.dat 0 ",          "write n.dat 32 cd",
        "sync n.dat 32 cd", "truncate n.dat 100 ", "folder " + Dir() + " 0 "};
    EXPECT_EQ(heard, expected);
    File quiet;
    ASSERT_EQ(quiet.Open("q.dat", Access::ReadWrite, ShareMode::None(), Disposition::CreateNew),
              FileStatus::Ok);
    EXPECT_EQ(heard, expected);
}

// The suite's switch that leaves out the disk's syncs: without it a file's
// sync is made (a device that cannot be synced fails it); with it the system
// call is left out and the recorder still hears the sync, as it hears a
// write that syncs itself.
TEST_F(FileTest, TheNoSyncSwitchLeavesOutOnlyTheSystemsSync) {
    File device;
    ASSERT_EQ(device.Open("/dev/null", Access::ReadWrite, ShareMode::None()), FileStatus::Ok);
    ::unsetenv("TEKRA_TEST_NO_SYNC");
    EXPECT_EQ(device.Flush(), FileStatus::Failed);
    int syncs = 0;
    platform::SetFileRecorderForTests([&syncs](const platform::FileEvent& event) {
        syncs += event.kind == platform::FileEvent::Kind::Synced ? 1 : 0;
    });
    ::setenv("TEKRA_TEST_NO_SYNC", "1", 1);
    EXPECT_EQ(device.Flush(), FileStatus::Ok);
    EXPECT_EQ(device.WriteAtSynced(0, "x", 1), FileStatus::Ok);
    ::unsetenv("TEKRA_TEST_NO_SYNC");
    platform::SetFileRecorderForTests(nullptr);
    EXPECT_EQ(syncs, 2);
}

}  // namespace
