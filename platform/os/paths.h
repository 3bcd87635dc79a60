#pragma once
// Folders and names of the file system that the data layer asks for: the
// temporary folder, access tests, exclusively created temporary files and
// UUID texts.
#include <cstdint>
#include <string>

#include "platform/os/file.h"

namespace platform {

// The temporary folder: $TMPDIR when set and not empty, else "/tmp". No
// trailing separator is added.
std::string TempPath();

// `path` made absolute against the current folder (lexically: nothing is
// resolved or required to exist); `path` itself when that fails.
std::string AbsolutePath(const std::string& path);

// True when `path` names an existing folder.
bool FolderExists(const std::string& path);

// What names a folder on this machine: its path with every link and "."
// or ".." resolved (empty when it cannot be resolved), and its number in
// its file system (the inode, 0 when it cannot be read). A copy of a folder
// is another folder with another number; a folder renamed keeps its own.
std::string ResolvedFolderPath(const std::string& path);
std::uint64_t FolderNumber(const std::string& path);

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

// The per-user application-data folder: $XDG_CONFIG_HOME when set and not
// empty, else "$HOME/.config"; empty when neither is known.
std::string UserAppDataFolder();

// The all-users application-data folder, which has no XDG counterpart: the
// environment setting TEKRA_COMMON_APPDATA; empty when it is not set.
std::string CommonAppDataFolder();
constexpr const char kCommonAppDataSetting[] = "TEKRA_COMMON_APPDATA";

// Creates `path` and any missing parent folders (`mode` less the umask,
// 0700 by default). True when the folder exists afterwards; an existing file
// in the way gives false.
bool CreateFolderPath(const std::string& path, unsigned mode = 0700);
// Makes the folder `path` below the folder `root` (`path` is `root`, a '/'
// and further components, none of them "." or ".."), each missing component
// with `mode` less the umask, and checks on the way that every component
// below `root` is a folder and no link: each is opened in turn below the one
// before (openat with O_NOFOLLOW | O_DIRECTORY), so a link planted anywhere
// inside the data folder, not only at a file's own name, is never passed
// through. `root` itself is taken as it is. Ok when the whole chain is real
// folders; AccessDenied when a component is a link or no folder; NotFound
// when `path` is not below `root`; Failed when a folder cannot be made.
FileStatus MakeFolderBelow(const std::string& root, const std::string& path, unsigned mode);
// The same check without making anything: NotFound when a component is
// missing.
FileStatus CheckFolderBelow(const std::string& root, const std::string& path);
// Removes the folder `path` when it is empty; false when it is not, is
// missing or cannot be removed.
bool RemoveEmptyFolder(const std::string& path);

// Copies `from` to a new file `to`, only when no file of that name exists
// (`mode` before the umask: private by default; files that every workstation
// of a shared folder reads pass 0666). The copy takes the name only when it
// is whole, so another process never reads part of it. True when copied; a
// failed copy leaves nothing.
bool CopyFileIfMissing(const std::string& from, const std::string& to, unsigned mode = 0600);

// The existing file whose name matches the last component of `path` without
// regard to case: `path` itself when it exists, else the first entry of its
// folder (in directory order) whose name equals it ignoring ASCII case, else
// `path` unchanged (a later open then fails as "not found").
std::string FindExistingFileNoCase(const std::string& path);

// The remote-desktop session: the endpoint of the channel agent (a stream
// socket path) named by the setting TEKRA_REMOTE_CHANNEL; empty when the
// session is local.
constexpr const char kRemoteChannelSetting[] = "TEKRA_REMOTE_CHANNEL";
std::string RemoteChannelEndpoint();

}  // namespace platform
