#pragma once
// Loaded modules: the folder of the library that holds an address, the
// folder of the running program, and loading libraries by name.
#include <string>

namespace platform {

// The folder (with a trailing '/') of the module that contains `address`;
// empty when it cannot be found.
std::string LibraryFolder(const void* address);
// The folder (with a trailing '/') of the running program's executable, or
// the folder a test set in its place.
std::string ProgramFolder();
// The file name (no folder) of the running program's executable; empty
// when it cannot be found.
std::string ProgramFileName();
// Tests: `ProgramFolder` answers `folder` (with a trailing '/' added when it
// has none); "" restores the executable's folder.
void SetProgramFolderForTests(const std::string& folder);

// Loads a shared library now (all symbols bound); null with `error` set.
void* LoadLibrary(const std::string& path, std::string& error);
// The address of an exported symbol; null when there is none.
void* LibrarySymbol(void* library, const std::string& name);
// Unloads the library; false with `error` set.
bool FreeLibrary(void* library, std::string& error);

}  // namespace platform
