#pragma once
// File times and folder listings that the transaction log's archive purge
// needs, and the platform's message text for a system error code.
#include <ctime>
#include <string>
#include <vector>

namespace platform {

// The creation time of `path` in seconds since the epoch: the birth time
// (statx) where the file system keeps one, else the last modification time.
// -1 when the file cannot be examined.
std::time_t FileCreationTime(const std::string& path);

// Sets the last access and modification times of `path`. False on failure.
bool SetFileModificationTime(const std::string& path, std::time_t when);

// The names of the regular files directly inside `folder` ("" is the current
// folder), in the order the system lists them. Empty when it cannot be read.
std::vector<std::string> ListFiles(const std::string& folder);

// The system's message text for an errno value. False, with `text` left
// alone, when the value is not a code the system knows.
bool KnownSystemErrorText(int code, std::string* text);

}  // namespace platform
