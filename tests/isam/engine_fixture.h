#pragma once
// A fresh folder, short lock waits and a set-up thread layer for every engine
// test; the engine is stopped and the thread layer torn down afterwards.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "QN_TEKRA/isam/engine.h"
#include "QN_TEKRA/isam/engine_internal.h"
#include "QN_TEKRA/isam/param_blocks.h"
#include "QN_TEKRA/isam/status_log.h"
#include "platform/os/clock.h"
#include "tests/support/testsupport.h"

namespace isam::test {

// A fake clock that runs `onFirstPause` at the first pause it is asked
// for: where a waiting lock waits.
using FirstPauseProbe = testsupport::PausingClock;

class EngineTest : public testsupport::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        Settings() = EngineSettings{};
        Settings().lockRetries = 3;
        Settings().lockPauseMs = 1;
        InitEngineThreads(2, 0);
    }
    void TearDown() override {
        if (Instance()) StopEngine();
        TermEngineThreads();
        Settings() = EngineSettings{};
        TempDirTest::TearDown();
    }
    // Starts with 16 buffers, `files` slots and `sectors` x 128-byte nodes.
    void Start(int files = 16, int sectors = 4) { ASSERT_EQ(StartEngine(16, files, sectors), 0); }
    static EngineInstance* Instance() {
        EngineInstance* inst = GetThreadInstance();
        return inst && inst->registered ? inst : nullptr;
    }
    static FileControlBlock* Slot(int number) { return Instance()->slots[number].get(); }
    std::string Bytes(const std::string& name) { return testsupport::ReadFileBytes(PathOf(name)); }
    static std::uint32_t U32At(const std::string& bytes, std::size_t offset) {
        return GetU32(reinterpret_cast<const std::uint8_t*>(bytes.data()) + offset);
    }
};

}  // namespace isam::test
