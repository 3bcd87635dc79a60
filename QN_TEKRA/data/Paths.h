#pragma once
// The data layer's folder table, its path joins, unique and temporary file
// names, and the two small file routines every caller shares.
//
// Folders (all empty at load):
//
// | folder    | set by          | used by                          |
// |-----------|-----------------|----------------------------------|
// | program   | `SetProgramDir` | `GetProgramDir`, `MakeProgramPath` |
// | data      | `SetDataDir`    | `GetDataDir`, `MakeDataPath`     |
// | temporary | `SetTempDir`    | `GetTempDir`, `MakeTempPath`     |
// | graphics  | nothing         | `MakeGraphicsPath`               |
// | template  | nothing         | `GetTemplateBaseDir`             |
//
// The design joins with "\"; here every join goes through
// `EnsureTrailingSeparator` and uses '/'. Names that come from outside are
// never rewritten.
#include <string>

namespace tekra {

constexpr char kPathSeparator = '/';

// Appends one separator unless `folder` already ends in one.
void EnsureTrailingSeparator(std::string& folder);

std::string GetProgramDir();
std::string GetDataDir();
std::string GetTempDir();
std::string GetTemplateBaseDir();
void SetProgramDir(const std::string& folder);
void SetDataDir(const std::string& folder);
void SetTempDir(const std::string& folder);

// `JoinPath` with the named folder.
std::string MakeProgramPath(const std::string& name);
std::string MakeDataPath(const std::string& name);
std::string MakeTempPath(const std::string& name);
std::string MakeGraphicsPath(const std::string& name);

// Joins `folder` and `name`: an empty folder means the platform's temporary
// path; trailing white space of the folder is dropped and one separator
// ensured. A result that is not absolute, or has no folder part or no file
// name, is placed inside the temporary path (temp + folder + name).
std::string JoinPath(const std::string& folder, const std::string& name);

// prefix + "_" (only when the prefix is not empty), a new UUID's 36-character
// text, then `suffix`.
std::string MakeUniqueFileName(const std::string& prefix, const std::string& suffix);

// Creates a new empty file named "HXWIN" + a random suffix in `folder` (the
// platform's temporary path when empty) and returns its path; the file is
// made exclusively, so no other caller gets the name. On failure message
// 8012 and an empty text.
std::string MakeTempFileName(const std::string& folder = std::string());
// The same, copied into `out`; false on failure.
bool MakeTempFileNameInto(std::string& out, const std::string& folder = std::string());

// 1 when the full path passes the access test of the open type: 1 read, 3
// and 7 read and write, 6 write, anything else (8 is used) existence; else 0.
int FileAccessible(const std::string& path, int openType);

// 0 when the file was deleted or did not exist. A file held open by another
// open (sharing refusal) or refused by permissions: message 8020 (error
// number, path, system text) and -1; any other failure: -1 silently.
int RemoveFile(const std::string& path);

}  // namespace tekra
