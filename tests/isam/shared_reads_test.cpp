// Readers of a shared index take no waiting node locks, yet never see half of
// a node that another process is writing under its lock byte.
#include <gtest/gtest.h>

#include <array>

#include "platform/file.h"
#include "tests/isam/engine_fixture.h"

namespace isam::test {
namespace {

std::array<std::uint8_t, 4> Key(std::uint32_t n) {
    return {0, 0, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
}

constexpr std::uint32_t kNode = 1024;  // the root leaf of a new index
constexpr std::uint32_t kNodeSize = 512;

class SharedReadTest : public EngineTest {
  protected:
    // The root leaf's bytes of a new index `name` at `file` holding the keys
    // first to last (positions 1000 + key).
    std::string LeafImage(const char* name, int file, std::uint32_t first, std::uint32_t last) {
        EXPECT_EQ(MakeIndexFile(file, name, 4, 0, 0, 0, 0, kModeExclusive), 0);
        for (std::uint32_t n = first; n <= last; ++n) {
            EXPECT_EQ(InsertIndexKey(file, Key(n).data(), 1000 + n, kAddMiddleSplit), 0);
        }
        EXPECT_EQ(Slot(file)->header.rootNode, kNode);
        EXPECT_EQ(CloseFileNumber(file), 0);
        return Bytes(name).substr(kNode, kNodeSize);
    }
};

// The child rewrites the leaf again and again, under its lock byte, as 60 keys
// or as 2; key 30 is in both, so every lookup must find it.
TEST_F(SharedReadTest, ANodeBeingRewrittenIsNeverReadHalfWritten) {
    Start(16, 4);
    const std::string wide = LeafImage("k.idx", 1, 1, 60);
    const std::string narrow = LeafImage("n.idx", 2, 30, 31);
    ASSERT_EQ(OpenFileNumber(1, "k.idx", kModeShared), 0);
    const std::uint64_t lockByte = LockByteOffset(NodeLockNumber(*Slot(1), kNode));
    testsupport::ChildProcess writer([&](testsupport::ChildProcess& self) {
        platform::File file;
        if (file.Open("k.idx", platform::Access::ReadWrite, platform::ShareMode::None()) !=
            platform::FileStatus::Ok) {
            return 1;
        }
        self.TellParent();
        for (std::uint32_t i = 0;; ++i) {
            if (i % 64 == 0 && platform::FileExists("stop")) return 0;
            if (file.LockRange(lockByte, 1) != platform::FileStatus::Ok) continue;
            const std::string& image = (i & 1) ? wide : narrow;
            if (file.WriteAt(kNode, image.data(), image.size()) != platform::FileStatus::Ok) {
                return 2;
            }
            file.UnlockRange(lockByte, 1);
        }
    });
    ASSERT_EQ(writer.Hear(), 'x');
    Settings().lockRetries = 180000;  // this writer never stops: room for a free moment
    int wrong = 0;
    for (int i = 0; i < 20000; ++i) {
        if (FindEqualKey(1, Key(30).data()) != 1030 || EngineErrorCode() != 0) ++wrong;
    }
    testsupport::WriteFileBytes("stop", "");
    EXPECT_EQ(writer.Wait(), 0);
    EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace isam::test
