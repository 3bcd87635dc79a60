#pragma once
// Shared test fixtures: a fresh working folder per test, and child processes
// that hold files and locks against the test process.
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace testsupport {

// Runs each test in a new empty temporary folder that is also the current
// directory; both are restored and the folder removed afterwards. The child
// of a "threadsafe" death test works in its parent test's folder.
class TempDirTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    const std::string& Dir() const { return dir_; }
    std::string PathOf(const std::string& name) const { return dir_ + "/" + name; }

  private:
    std::string dir_;
    std::string previous_;
    bool ownsFolder_ = false;
};

// A `TempDirTest` whose registry store lives in the test's folder
// ("reg", through TEKRA_REGISTRY_ROOT), so no test sees another's values.
class RegistryTempDirTest : public TempDirTest {
  protected:
    void SetUp() override;
    void TearDown() override;
};

// A forked child that runs `body` and exits with its result. The parent and
// the child can hand each other single bytes through two pipes, to step
// through a scenario ("child holds the lock" -> "parent tried" -> ...).
class ChildProcess {
  public:
    using Body = std::function<int(ChildProcess& self)>;
    explicit ChildProcess(Body body);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // In the parent: send a byte to the child / wait for one from it.
    void Tell(char byte = 'x');
    char Hear();
    // In the child: the same in the other direction.
    void TellParent(char byte = 'x');
    char HearParent();

    // Waits for the child; its exit code, or -1 when it did not exit normally.
    int Wait();
    // Kills the child at once (as a crash would), then waits for it.
    void Kill();

  private:
    int toChild_[2] = {-1, -1};
    int toParent_[2] = {-1, -1};
    int pid_ = -1;
    bool waited_ = false;
};

// Reads a whole file as bytes ("" when missing).
std::string ReadFileBytes(const std::string& path);
// Writes bytes to a file, replacing it.
void WriteFileBytes(const std::string& path, const std::string& bytes);

}  // namespace testsupport
