#pragma once
// Shared test fixtures: a fresh working folder per test, and child processes
// that hold files and locks against the test process.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/clock.h"

namespace testsupport {

// Sets or clears an environment value for the life of the object.
class EnvValue {
  public:
    EnvValue(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) previous_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~EnvValue() {
        if (previous_) {
            ::setenv(name_, previous_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    EnvValue(const EnvValue&) = delete;
    EnvValue& operator=(const EnvValue&) = delete;

  private:
    const char* name_;
    std::optional<std::string> previous_;
};

// A new empty folder "tekra-test-XXXXXX" under $TMPDIR (or /tmp), for what
// outlives one test (a suite's peers); "" when it cannot be made. The
// caller removes it.
std::string MakeTestFolder();

// Runs each test in a new empty temporary folder that is also the current
// directory; both are restored and the folder removed afterwards. The child
// of a "threadsafe" death test works in its parent test's folder. Before
// the folder goes, every file in it is scanned for the tests' card numbers
// in any form (card_scan.h): a file that holds one fails the test.
class TempDirTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    const std::string& Dir() const { return dir_; }
    std::string PathOf(const std::string& name) const { return dir_ + "/" + name; }
    // A file into which the test itself puts a card number in clear (the
    // plain file it hands to an encryption, the plain file it asks a
    // decryption for): the scan passes over it.
    void AllowCardNumbersIn(const std::string& path) { allowedCardFiles_.push_back(path); }

  private:
    std::string dir_;
    std::string previous_;
    bool ownsFolder_ = false;
    std::vector<std::string> allowedCardFiles_;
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

// A child that holds the file `path` unshared (as a workstation saving or
// making it does) until told; it then closes it and says 'r'. It says 'h'
// once it holds the file, and exits 1 when it cannot open it.
ChildProcess::Body HoldUnshared(std::string path);

// A clock that runs `onFirstPause` at its first pause: another process
// lets go of a file while the code under test waits for it. On the fake
// clock (`PausingClock`) the pauses take no time; on the system clock
// (`RealPausingClock`) they are real, for a wait on another process that
// is only a guard against a hang.
template <class Base>
class FirstPauseClock : public Base {
  public:
    void SleepMs(std::int64_t ms) override {
        if (pauses++ == 0 && onFirstPause) onFirstPause();
        Base::SleepMs(ms);
    }
    // The first pause tells `holder` (a `HoldUnshared` child) to let go and
    // waits until it has.
    void LetGoAtFirstPause(ChildProcess& holder) {
        onFirstPause = [&holder] {
            holder.Tell();
            EXPECT_EQ(holder.Hear(), 'r');
        };
    }
    std::function<void()> onFirstPause;
    int pauses = 0;
};
using PausingClock = FirstPauseClock<platform::FakeClock>;
using RealPausingClock = FirstPauseClock<platform::SystemClock>;

// The real-time bound a test puts on a wait for another thread or process:
// only a guard against a hang, never what decides the outcome.
inline constexpr std::chrono::minutes kHangGuard{3};

// Polls `done` until it holds (true) or the hang guard has passed (false).
bool WaitUntil(const std::function<bool()>& done);

// Reads a whole file as bytes ("" when missing).
std::string ReadFileBytes(const std::string& path);
// Writes bytes to a file, replacing it.
void WriteFileBytes(const std::string& path, const std::string& bytes);

// This process's own copy of a sample file of tools/samples (made at the
// first call, removed when the process ends). The library opens a settings
// file to import exclusively, as a workstation does: test processes that
// ran side by side and shared one file would refuse each other's imports.
std::string PrivateSample(const std::string& name);

// Transcripts of the test peers keep bytes as hexadecimal text with "**" for
// each byte of card data or a secret they keep back. True when `maskedHex`
// is `fullHex` with some bytes kept back; `maskedBytes` gets how many.
bool SameBytesMasked(const std::string& maskedHex, const std::string& fullHex,
                     int* maskedBytes = nullptr);
// The text of `"key": "..."` in a transcript line ("" when absent).
std::string TranscriptText(const std::string& line, const std::string& key);

// Runs a program (looked up on PATH, no shell) and returns what it wrote to
// standard output; `exitCode` gets its exit code (-1 when it did not exit).
std::string ProgramOutput(const std::vector<std::string>& argv, int* exitCode = nullptr);

// In a child process: every write that would take a file past `bytes` fails
// (EFBIG) from now on, as on a full disk; the process is not signalled.
void LimitFileSize(std::uint64_t bytes);

}  // namespace testsupport

namespace testsupport {

// A test peer from tools/peers (a Python 3 program) run as a child process:
// it is started with its arguments, its "READY ..." line is read (within a
// real-time hang guard), and it is ended by its pid when the object goes.
class PeerProcess {
  public:
    PeerProcess(const std::string& program, const std::vector<std::string>& arguments);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;
    bool Ready() const { return !ready_.empty(); }
    // The words of the ready line after "READY".
    const std::vector<std::string>& ReadyWords() const { return ready_; }
    void Stop();

  private:
    int pid_ = -1;
    std::vector<std::string> ready_;
};

// A peer whose own check of what the terminal sent fails answers as the
// processor would (NAK, EOT, an error status) and notes the failure in its
// transcript; when the peer goes, a failure noted fails the test.
class CheckedPeer {
  public:
    virtual ~CheckedPeer() = default;
    // The transcript's lines so far.
    std::vector<std::string> Transcript() const;
    const std::string& TranscriptPath() const { return transcript_; }
    // The processor's own ledger (tools/peers/ledger.py): what it took, as
    // it took it, whatever the terminal made of the answers.
    const std::string& LedgerPath() const { return ledger_; }
    // The transcript's lines that note a failed check.
    std::vector<std::string> Failures() const;
    // The same, taken over by the caller: they no longer fail the test when
    // the peer goes.
    std::vector<std::string> TakeFailures() {
        taken_ = true;
        return Failures();
    }
    // One peer for the cases of a loop, in place of a peer a case: the peer
    // was started with "restart_on_change" and starts over with `script`
    // (a JSON object) at its next dial or post. A failure noted so far
    // fails the test as when a peer goes; from here on Transcript() and
    // Failures() hold this case's lines only. The ledger keeps going.
    void NextCase(const std::string& script);

  protected:
    CheckedPeer(std::string transcript, std::string failureMark, std::string ledger = "",
                std::string script = "")
        : transcript_(std::move(transcript)),
          ledger_(std::move(ledger)),
          script_(std::move(script)),
          failureMark_(std::move(failureMark)) {}
    // Ends the peer and fails the test on any failure noted.
    void Finish();
    std::string transcript_;
    std::string ledger_;
    std::string script_;
    std::unique_ptr<PeerProcess> peer_;

  private:
    void FailOnFailures();
    std::string failureMark_;
    bool taken_ = false;
    // The transcript's lines of the cases before this one.
    std::size_t caseStart_ = 0;
    int cases_ = 0;
};

// The modem simulator on a pseudo-terminal, with `script` (JSON) and its
// transcript in the test's folder; COM `comPort` maps to its pty and is the
// modem of the registry store.
class ModemPeer : public CheckedPeer {
  public:
    ModemPeer(const std::string& folder, const std::string& script, int comPort = 3);
    ~ModemPeer() override { Finish(); }
    bool Ready() const { return peer_ && peer_->Ready(); }
    const std::string& Device() const { return device_; }

  private:
    std::string device_;
};

// The HTTPS processor on 127.0.0.1 with a CA made now; the registry store's
// CA file names that CA.
class ProcessorPeer : public CheckedPeer {
  public:
    ProcessorPeer(const std::string& folder, const std::string& script);
    ~ProcessorPeer() override { Finish(); }
    bool Ready() const { return peer_ && peer_->Ready(); }
    // "127.0.0.1:<port>".
    const std::string& Host() const { return host_; }
    // The transcript lines of the forms it received, in order.
    std::vector<std::string> Forms() const {
        std::vector<std::string> forms;
        for (const std::string& line : Transcript())
            if (line.find("\"form\"") != std::string::npos) forms.push_back(line);
        return forms;
    }

  private:
    std::string host_;
};

// The refund vendor service on 127.0.0.1 (refund_vendor_service.py) with a
// CA made now; the registry store's CA file names that CA. Its transcript
// lies in `folder`.
class RefundVendorPeer {
  public:
    // `options` go to the service as they stand (e.g. "--max-tls", "1.1").
    explicit RefundVendorPeer(const std::string& folder,
                              const std::vector<std::string>& options = {});
    bool Ready() const { return peer_ && peer_->Ready(); }
    // "https://127.0.0.1:<port>" + path, of the server whose certificate
    // names 127.0.0.1, or of the one whose certificate names another host.
    std::string Url(const std::string& path) const;
    std::string WrongNameUrl(const std::string& path) const;
    // The service's own path, which answers ["Visa","Amex"].
    static constexpr const char kServicePath[] = "/v1.0/api/tollis/refundAuthorization";
    std::vector<std::string> Transcript() const;

  private:
    std::string transcript_, port_, wrongPort_;
    std::unique_ptr<PeerProcess> peer_;
};

// The folder of the peers' programs.
std::string PeersFolder();

}  // namespace testsupport
