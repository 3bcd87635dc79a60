#pragma once
// Running another program: its arguments go to it as they are, never through
// a shell, so no text in them (a printer name, a title, a file name) can
// change what runs.
#include <string>
#include <vector>

namespace platform {

struct ProgramRun {
    bool started = false;  // false: the program could not be started
    int exitCode = -1;     // -1 when it did not exit normally
    int systemError = 0;   // errno of a failed start
    std::string output;    // what it wrote to standard output, when asked for
    std::string error;     // what it wrote to standard error, when asked for
};

// Runs `argv[0]` (looked up on PATH when it holds no '/') with the
// arguments `argv`, standard input from /dev/null; waits for it. With
// `captureOutput` its standard output is collected, with `captureError` its
// standard error (up to 1 MiB each); an output not collected is inherited.
ProgramRun RunProgram(const std::vector<std::string>& argv, bool captureOutput = false,
                      bool captureError = false);
// The same with `input` (at most 4096 bytes) as its standard input: a
// secret it needs goes there, never into its arguments, which every user of
// the machine can list.
ProgramRun RunProgramWithInput(const std::vector<std::string>& argv, const std::string& input,
                               bool captureOutput = false, bool captureError = false);

// The same with `environment` ("NAME=value" entries; none at all when
// empty) as the program's whole environment in place of the caller's: a
// program of more rights (setgid) learns nothing from the caller's variables
// and is steered by none of them.
ProgramRun RunProgramInEnvironment(const std::vector<std::string>& argv, const std::string& input,
                                   const std::vector<std::string>& environment,
                                   bool captureOutput = false, bool captureError = false);

// Splits a command line into words at blanks; a word may be written in
// double quotes (\" and \\ inside) to hold blanks. False for an unclosed
// quote.
bool SplitCommandLine(const std::string& line, std::vector<std::string>& words);

}  // namespace platform
