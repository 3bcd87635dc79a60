#pragma once
// Runs the host driver tekra-host in a scratch setting of its own: a
// registry store, application-data folders and a current folder, all inside
// `scratch`, which the caller owns and removes.
#include <string>
#include <vector>

namespace testsupport {

struct HostResult {
    int exitCode = -1;  // -1: did not exit normally
    std::string out;
    std::string err;
};

struct HostScratch {
    std::string root;  // holds reg/, appdata/, common/, cwd/ and tmp/
    std::string Registry() const { return root + "/reg"; }
    std::string AppData() const { return root + "/appdata"; }
    std::string Current() const { return root + "/cwd"; }
};

// Makes the scratch folders under `root`.
HostScratch MakeHostScratch(const std::string& root);

// The driver as built with the tests.
std::string HostProgram();

// Runs the driver with `args` in the scratch setting and waits for it.
HostResult RunHost(const HostScratch& scratch, const std::vector<std::string>& args);

// The same, started and left running: `Start` gives the process id, `Finish`
// waits for it.
struct RunningHost {
    int pid = -1;
    std::string outPath;
    std::string errPath;
};
RunningHost StartHost(const HostScratch& scratch, const std::vector<std::string>& args,
                      const std::string& tag);
HostResult FinishHost(const RunningHost& running);

}  // namespace testsupport
