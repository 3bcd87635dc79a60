#pragma once
// Folders and names of the file system that the data layer asks for: the
// temporary folder, access tests, exclusively created temporary files and
// UUID texts.
#include <string>

namespace platform {

// The temporary folder: $TMPDIR when set and not empty, else "/tmp". No
// trailing separator is added.
std::string TempPath();

// True when `path` names an existing folder.
bool FolderExists(const std::string& path);

// Access tests with the desktop runtime's mode numbers: 0 existence, 2 write,
// 4 read, 6 read and write. True when the test passes.
bool PathAccessible(const std::string& path, int mode);

// Creates a new empty file "<folder>/<prefix><random>" exclusively (no other
// caller can get the same name) with mode 0600 and returns its path; empty
// on failure, with `systemError` set when given.
std::string CreateUniqueFile(const std::string& folder, const std::string& prefix,
                             int* systemError = nullptr);

// Creates the new empty file `path` exclusively (an existing name fails) with
// mode 0600, so that only this account can read what is written to it. False
// on failure, with `systemError` set when given.
bool CreatePrivateFile(const std::string& path, int* systemError = nullptr);

// A new random UUID in its 36-character lower-case text form.
std::string NewUuidText();

}  // namespace platform
