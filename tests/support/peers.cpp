/*
 * Starts the Python test peers as child processes and wraps them for tests. PeerProcess spawns the
 * interpreter on a peer module, reads one "READY ..." line from its standard output and keeps the
 * words after READY. The peer classes turn those words into a device, port or CA file, writing
 * some into the registry store. CheckedPeer reads the transcript file, skips the lines of earlier
 * cases, and turns lines carrying its failure mark into test failures when the peer finishes or
 * the next case begins.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/os/registry.h"
#include "tests/support/hostrun.h"
#include "tests/support/testsupport.h"

namespace testsupport {

std::string PeersFolder() {
    return std::string(TEKRA_SOURCE_DIR) + "/tools/peers";
}

PeerProcess::PeerProcess(const std::string& program, const std::vector<std::string>& arguments) {
    int out[2];
    // On failure pid_ stays -1 and ready_ empty, so Ready() is false and Stop() does nothing; dup2
    // onto descriptor 1 leaves the peer only the pipe's write end as stdout.
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    // The peer runs as a module of the peers' folder, so that its own code is
    // compiled once for the build like the modules it imports: the bytecode
    // is kept in the build tree, never beside the sources. No site packages
    // (the peers use the standard library only), and not the current folder
    // on the module path (-P). Its main() is called from a one-line program,
    // not through -m: the module runner imports more than any peer needs,
    // at every start.
    const std::string module = program.substr(0, program.rfind(".py"));
    std::vector<std::string> words{TEKRA_PYTHON,
                                   "-S",
                                   "-P",
                                   "-X",
                                   std::string("pycache_prefix=") + TEKRA_PEER_BYTECODE,
                                   "-c",
                                   "import sys, " + module + "; sys.exit(" + module + ".main())"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers point into `words`, which is not changed afterwards, so they stay valid through
    // posix_spawn.
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // The peers' certificates are made once for the build's test runs and
    // copied for each peer (make_ca in https_processor.py).
    std::vector<std::string> environment =
        EnvironmentWith({{"TEKRA_TEST_CA_CACHE", std::string(TEKRA_TEST_CA_CACHE)},
                         {"PYTHONPATH", PeersFolder()},
                         {"PYTHONDONTWRITEBYTECODE", std::nullopt}});
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    // Started without a copy of this process (posix_spawn).
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid = -1;
    if (::posix_spawn(&pid, TEKRA_PYTHON, &actions, nullptr, argv.data(), envp.data()) == 0)
        pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    // poll's 100 ms timeout lets the deadline be checked while the peer stays silent; a failed
    // spawn leaves pid_ at -1 and nothing is read.
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd item{out[0], POLLIN, 0};
        if (::poll(&item, 1, 100) <= 0) continue;
        char c;
        if (::read(out[0], &c, 1) != 1) break;
        if (c == '\n') break;
        line += c;
    }
    ::close(out[0]);
    std::istringstream words_in(line);
    std::string word;
    words_in >> word;
    // "READY 40123 /tmp/d/ca.pem" gives ready_ {"40123", "/tmp/d/ca.pem"}; a bare "READY" leaves
    // ready_ empty, so Ready() is false.
    if (word != "READY") return;
    while (words_in >> word) ready_.push_back(word);
}

PeerProcess::~PeerProcess() {
    Stop();
}

void PeerProcess::Stop() {
    // pid_ is reset after the wait, so the destructor after an explicit Stop() does nothing.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

namespace {
std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}
void SetString(const char* key, const std::string& name, const std::string& value) {
    platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, key);
    // The size counts the terminating NUL.
    platform::RegSetValue(platform::HKEY_LOCAL_MACHINE, key, name, platform::REG_SZ, value.c_str(),
                          value.size() + 1);
}
}  // namespace

std::vector<std::string> CheckedPeer::Transcript() const {
    std::vector<std::string> lines = Lines(transcript_);
    // min keeps erase in range when the file holds fewer lines than earlier cases counted.
    lines.erase(lines.begin(), lines.begin() + std::min(caseStart_, lines.size()));
    return lines;
}

std::vector<std::string> CheckedPeer::Failures() const {
    std::vector<std::string> failures;
    for (const std::string& line : Transcript())
        if (line.find(failureMark_) != std::string::npos) failures.push_back(line);
    return failures;
}

void CheckedPeer::FailOnFailures() {
    std::vector<std::string> failures = Failures();
    // After TakeFailures() this case's failures belong to the caller.
    if (failures.empty() || taken_) return;
    std::string text;
    for (const std::string& line : failures) text += line + "\n";
    ADD_FAILURE() << "the peer refused what the terminal sent:\n" << text;
}

void CheckedPeer::Finish() {
    // Stopping first lets the peer complete its transcript before it is read.
    if (peer_) peer_->Stop();
    FailOnFailures();
}

void CheckedPeer::NextCase(const std::string& script) {
    // The previous case is checked before caseStart_ moves; Transcript() counts only lines past
    // caseStart_, so the sum is the file's total: 12 lines, then 20, gives 12, then 20.
    FailOnFailures();
    taken_ = false;
    caseStart_ += Transcript().size();
    // The case's number keeps the text new for the peer when two cases run
    // the same script.
    const std::size_t open = script.find('{');
    const std::size_t first = script.find_first_not_of(" \t\r\n", open + 1);
    // With only whitespace before '}' no comma is added: "{}" becomes {"restart_on_change": true,
    // "case": 1 }, {"a": 1} becomes {"restart_on_change": true, "case": 1, "a": 1}.
    const bool empty = first == std::string::npos || script[first] == '}';
    WriteFileBytes(script_, "{\"restart_on_change\": true, \"case\": " + std::to_string(++cases_) +
                                (empty ? " " : ", ") + script.substr(open + 1));
}

ModemPeer::ModemPeer(const std::string& folder, const std::string& script, int comPort)
    : CheckedPeer(folder + "/modem.jsonl", R"("event": "failure")", folder + "/ledger.jsonl",
                  folder + "/modem_script.json") {
    // The script is on disk before the peer starts with its path.
    WriteFileBytes(script_, script);
    peer_ = std::make_unique<PeerProcess>(
        "modem_sim.py", std::vector<std::string>{"--script", script_, "--transcript", transcript_,
                                                 "--ledger", ledger_});
    // Without a ready line the registry is untouched; the destructor still stops the peer.
    if (!Ready()) return;
    device_ = peer_->ReadyWords().at(0);
    // Word 0 is the pty's device path; the port number is also stored as a four-byte REG_DWORD.
    SetString("Software\\Calvora\\TEKRA\\Ports", "COM" + std::to_string(comPort), device_);
    platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, "Software\\Calvora\\TEKRA\\Modem");
    std::uint32_t port = static_cast<std::uint32_t>(comPort);
    platform::RegSetValue(platform::HKEY_LOCAL_MACHINE, "Software\\Calvora\\TEKRA\\Modem", "Port",
                          platform::REG_DWORD, &port, 4);
}

ProcessorPeer::ProcessorPeer(const std::string& folder, const std::string& script)
    : CheckedPeer(folder + "/processor.jsonl", R"("failed": [)", folder + "/ledger.jsonl",
                  folder + "/processor_script.json") {
    WriteFileBytes(script_, script);
    peer_ = std::make_unique<PeerProcess>(
        "https_processor.py",
        std::vector<std::string>{"--make-ca", folder + "/ca", "--script", script_, "--transcript",
                                 transcript_, "--ledger", ledger_});
    if (!Ready()) return;
    // Word 0 is the listening port, word 1 the CA file.
    host_ = "127.0.0.1:" + peer_->ReadyWords().at(0);
    SetString("Software\\Calvora\\TEKRA\\Https", "CAFile", peer_->ReadyWords().at(1));
}

RefundVendorPeer::RefundVendorPeer(const std::string& folder,
                                   const std::vector<std::string>& options)
    : transcript_(folder + "/refund_vendor.jsonl") {
    std::vector<std::string> arguments{"--make-ca", folder + "/ca", "--transcript", transcript_};
    arguments.insert(arguments.end(), options.begin(), options.end());
    // There is no failure check here; the peer ends when peer_'s destructor stops it.
    peer_ = std::make_unique<PeerProcess>("refund_vendor_service.py", arguments);
    if (!Ready()) return;
    port_ = peer_->ReadyWords().at(0);
    wrongPort_ = peer_->ReadyWords().at(1);
    SetString("Software\\Calvora\\TEKRA\\Https", "CAFile", peer_->ReadyWords().at(2));
}

std::string RefundVendorPeer::Url(const std::string& path) const {
    return "https://127.0.0.1:" + port_ + path;
}

std::string RefundVendorPeer::WrongNameUrl(const std::string& path) const {
    return "https://127.0.0.1:" + wrongPort_ + path;
}

std::vector<std::string> RefundVendorPeer::Transcript() const {
    return Lines(transcript_);
}

}  // namespace testsupport
