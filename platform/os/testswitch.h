#pragma once
// Settings that only the test suite may give through the environment: the
// scratch machine hive, the access check and its key. A build without the
// test switches (CMake option TEKRA_TEST_SWITCHES, off by default and in the
// package build) reads none of them: the places are the build's own.
#include <string>

namespace platform {

// The environment variable `name` when this build has the test switches on
// and it is set and not empty; "" otherwise.
std::string TestSwitch(const char* name);
// True when this build has the test switches on.
bool TestSwitchesOn();
// True when the test switch TEKRA_TEST_FAULT names `fault` (a comma-separated
// list): the suite's way to make a system call fail that it cannot make fail
// from outside ("folder-lock": a folder's change lock cannot be taken;
// "folder-sync": a folder cannot be synced after a rename).
bool TestFault(const char* fault);
// True when the test switch TEKRA_TEST_NO_SYNC is "1": the file seam then
// leaves out the system's syncs of files and folders (fdatasync, fsync) and
// still records each as done. A sync costs the suite real time on a shared
// disk and shows nothing a test can see short of a power cut; the tests of
// the syncs' order read the seam's record, and the entries of the platform's
// own tests sync for real.
bool TestSkipsSyncs();
// Holds the program at `point` when the test switch TEKRA_TEST_HOLD names it
// ("<point>:<FIFO path>"): the FIFO is opened for reading (a test that opens
// it for writing so learns the program has come this far) and the program
// waits until a line is written to it or the writer closes it. The suite's
// way to make two programs meet at a given step; nothing without the switch.
void TestHold(const char* point);

}  // namespace platform
