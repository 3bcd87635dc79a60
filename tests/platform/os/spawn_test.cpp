/*
 * Covers the spawn layer. SplitCommandLine splits a line into words with quoting. RunProgram runs
 * an argument vector directly and reports started, the exit code, a system error and, on request,
 * captured output and error. RunProgramInEnvironment replaces the child's environment.
 */
#include "platform/os/spawn.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace platform;

TEST(Spawn, CommandLinesSplitIntoWords) {
    struct Case {
        std::string line;
        bool ok;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"lp -d <printer> -n <copies>", true, {"lp", "-d", "<printer>", "-n", "<copies>"}},
        {"  python3  \"/a b/rec.py\"\t x ", true, {"python3", "/a b/rec.py", "x"}},
        {"say \"\\\"quoted\\\" \\\\ back\"", true, {"say", "\"quoted\" \\ back"}},
        {"empty \"\" word", true, {"empty", "", "word"}},
        {"open \"quote", false, {}},
        {"", true, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words;
        EXPECT_EQ(SplitCommandLine(c.line, words), c.ok) << c.line;
        // The words from a failed split are not checked.
        if (c.ok) {
            EXPECT_EQ(words, c.words) << c.line;
        }
    }
}

TEST(Spawn, ProgramsRunWithoutAShell) {
    // The second argument captures standard output. printf repeats its format for each argument,
    // and "$(id); echo x" comes back literally, so nothing expanded it.
    ProgramRun echo = RunProgram({"printf", "%s|", "a b", "$(id); echo x"}, true);
    EXPECT_TRUE(echo.started);
    EXPECT_EQ(echo.exitCode, 0);
    EXPECT_EQ(echo.output, "a b|$(id); echo x|");

    // The child's exit status comes through unchanged.
    ProgramRun failing = RunProgram({"sh", "-c", "exit 7"});
    EXPECT_EQ(failing.exitCode, 7);

    // A program that cannot be found is reported as not started with a nonzero systemError, and an
    // empty argument vector is not started either.
    ProgramRun missing = RunProgram({"no-such-program-anywhere"});
    EXPECT_FALSE(missing.started);
    EXPECT_NE(missing.systemError, 0);
    EXPECT_FALSE(RunProgram({}).started);
}

// Both streams are collected together, also when one of them is larger
// than a pipe holds.
TEST(Spawn, StandardErrorIsCollectedBesideTheOutput) {
    // The third argument captures standard error. The child writes 200000 bytes there before its
    // one output line, so both pipes must be drained together or the child stalls and never exits.
    ProgramRun run = RunProgram(
        {"sh", "-c", "head -c 200000 /dev/zero | tr '\\0' e >&2; echo out; echo last >&2; exit 3"},
        true, true);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.output, "out\n");
    EXPECT_EQ(run.error, std::string(200000, 'e') + "last\n");
    // Capturing only standard error leaves output empty.
    ProgramRun errorOnly = RunProgram({"sh", "-c", "echo why >&2; exit 1"}, false, true);
    EXPECT_EQ(errorOnly.error, "why\n");
    EXPECT_EQ(errorOnly.output, "");
}

// A program run in a given environment sees that and nothing of the
// caller's.
TEST(Spawn, AGivenEnvironmentIsTheProgramsWhole) {
    ::setenv("TEKRA_SPAWN_PROBE", "leaked", 1);
    // /usr/bin/env prints the environment it sees. With an explicit list that is only ONLY=this,
    // and with an empty list it is nothing.
    const ProgramRun given = RunProgramInEnvironment({"/usr/bin/env"}, "", {"ONLY=this"}, true);
    const ProgramRun none = RunProgramInEnvironment({"/usr/bin/env"}, "", {}, true);
    // The inherited run shows the probe variable really was set, so its absence above comes from
    // the replaced environment.
    const ProgramRun inherited = RunProgram({"/usr/bin/env"}, true);
    ::unsetenv("TEKRA_SPAWN_PROBE");
    ASSERT_TRUE(given.started);
    EXPECT_EQ(given.output, "ONLY=this\n");
    EXPECT_EQ(none.output, "");
    EXPECT_NE(inherited.output.find("TEKRA_SPAWN_PROBE=leaked"), std::string::npos);
}

}  // namespace
