#pragma once
// Files with the desktop platform's semantics over POSIX descriptors.
//
// Share modes. POSIX has none, so they are emulated with open-file-description
// locks (F_OFD_SETLK) on marker bytes beyond 4 GiB, clear of every 32-bit
// offset that the engine or the data layer locks:
//
// | offset            | marker     | held (read lock) by an open that ...   |
// |-------------------|------------|----------------------------------------|
// | kShareBase + 0    | guard      | (locked while markers are tested)      |
// | kShareBase + 1    | reading    | asks for read access                   |
// | kShareBase + 2    | writing    | asks for write access                  |
// | kShareBase + 3    | deny-read  | denies read to later opens             |
// | kShareBase + 4    | deny-write | denies write to later opens            |
//
// An open is refused with `FileStatus::SharingViolation` when it asks for an
// access that another open denies, or denies an access that another open
// holds. The test and the taking of markers happen under the guard byte, so
// two openers cannot both pass (two that only read can, together; they clash
// only where one of them denies reading). OFD locks belong to the open file, so a close
// of another descriptor of the same file in this process cannot drop them.
//
// Byte-range locks. `LockRange` takes a non-blocking OFD lock; the caller owns
// any retry loop. The desktop platform refuses a second lock of the same range
// through the same handle and unlocks once per lock, while an OFD lock would
// silently merge: each `File` keeps a hold count per (offset, length) and calls
// the system only on 0 <-> 1. A file opened read-only takes read locks, which
// still exclude writers.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace platform {

enum class FileStatus {
    Ok,
    NotFound,          // no such file or folder
    Exists,            // create-new of an existing name
    SharingViolation,  // another open's share mode refuses this one
    AccessDenied,      // permissions
    TooManyOpen,       // the process is out of descriptors
    LockConflict,      // a byte-range lock is held elsewhere
    ShortTransfer,     // fewer bytes than asked were read or written
    Failed,            // any other system failure (see `SystemError`)
};

struct ShareMode {
    bool denyRead = false;
    bool denyWrite = false;
    static ShareMode None() { return {}; }
    static ShareMode Exclusive() { return {true, true}; }
    static ShareMode DenyWrite() { return {false, true}; }
    static ShareMode DenyRead() { return {true, false}; }
};

enum class Access { Read, Write, ReadWrite };

// How an open treats an existing or missing file.
enum class Disposition {
    OpenExisting,  // fail with NotFound when missing
    CreateNew,     // fail with Exists when present
    OpenAlways,    // create when missing
    CreateAlways,  // create, or truncate an existing file
};

constexpr std::uint64_t kShareBase = 0x100000000ull + 0x1000;  // just beyond 4 GiB

// A view of the first bytes of an open file that shows every write to them by
// any process of this machine at once, without a transfer (the view and every
// open share the file's pages). Made only for a file on a local file system:
// on a network file system the writes of another workstation need not show
// in a view. A file cut short below the view by another program faults on
// access: read such a view with `CopyOut`, which catches the fault. A view
// asked for writing (of a file open for reading and writing) also takes
// single-word stores (`StoreWord`).
class MappedHead {
  public:
    MappedHead(std::uint8_t* bytes, std::size_t length, bool writable, std::string path = {})
        : bytes_(bytes), length_(length), writable_(writable), path_(std::move(path)) {}
    ~MappedHead();
    MappedHead(const MappedHead&) = delete;
    MappedHead& operator=(const MappedHead&) = delete;
    const std::uint8_t* Bytes() const { return bytes_; }
    std::size_t Length() const { return length_; }
    // Copies [offset, offset + length) of the view (inside it). False when
    // the file was cut short below those bytes by another program meanwhile:
    // the access fault is caught and nothing is copied for certain.
    bool CopyOut(std::uint64_t offset, void* out, std::size_t length) const;
    bool Writable() const { return writable_; }
    // Stores the `width` bytes at `bytes` (1, 2, 4 or 8, at an offset that is
    // a multiple of `width`) into the file at `offset` with one store
    // instruction: another process sees the word old or new, never part of
    // it, and a process killed at any instruction has stored all of it or
    // nothing, as with a write of the same bytes. The file's pages are the
    // view's, so the word is in the file at once. False, with nothing
    // stored, for a view not writable, a word outside the view or not
    // aligned, or a file cut short below it by another program.
    bool StoreWord(std::uint64_t offset, const void* bytes, std::size_t width);
    // Copies `length` bytes into the file at `offset` (inside the view)
    // through the view: in the file at once, as with a write, but with no
    // system call. Another process may see part of them until its lock says
    // they are whole, and a process killed during the copy may leave part of
    // them. False, with the file holding some or none of them, as
    // `StoreWord`.
    bool Store(std::uint64_t offset, const void* bytes, std::size_t length);
    // Whether every page of [offset, offset + length) lies in a window of
    // the view a copy faulted in before (the kernel maps the pages around a
    // page it faults in). Such a page stays in the view: a copy from it
    // takes no fault, which costs more than a transfer where the first touch
    // is the only one.
    bool Touched(std::uint64_t offset, std::size_t length) const;

  private:
    // The fault-around window of the view's byte `offset`, counted from the
    // view's first.
    std::uint64_t Window(std::uint64_t offset) const;

    std::uint8_t* bytes_;
    std::size_t length_;
    bool writable_;
    std::string path_;                            // the file's, as opened: for the file recorder
    mutable std::vector<std::uint64_t> touched_;  // a bit a window
};

// Tests: treat every file as one on a network file system (no views).
void SetFilesAsRemoteForTests(bool remote);

// Tests: what this process does to files' contents, and what makes it last
// a power cut, as the system took it. `path` is the file's as opened (the
// folder's for FolderSynced).
struct FileEvent {
    enum class Kind {
        Written,       // `bytes` at `offset`: a transfer, or a store into a view
        Truncated,     // the file cut or grown to `offset` bytes
        Synced,        // the file's data on the disk (fdatasync); with `bytes`, only
                       // those at `offset` (a write that syncs itself)
        Created,       // a new name in its folder, lasting only once the folder is synced
        FolderSynced,  // the folder's names on the disk
    };
    Kind kind;
    const std::string& path;
    std::uint64_t offset = 0;
    std::span<const std::uint8_t> bytes = {};
};
// Calls `recorder` with every event of every file of this process from now
// on, on the thread that caused it; empty: none (the default, which costs
// one test of a pointer a call). Set it while no other thread uses files.
void SetFileRecorderForTests(std::function<void(const FileEvent&)> recorder);

// Syncs the folder of `path` (its names: a file made there lasts a power
// cut only once it is synced): Ok or the system's failure.
FileStatus SyncFolderOf(const std::string& path, int* systemError = nullptr);

// A file's identity: two paths name the same file when theirs are equal.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t number = 0;
    bool operator==(const FileIdentity&) const = default;
};

class File {
  public:
    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;

    // Opens `path`. On failure the object stays closed and the status says why;
    // `SystemError()` keeps the errno value. An open that makes the file
    // (create-new, or open-always or create-always of a name not there)
    // takes its share markers before the name appears (OpenUnpublished, then
    // Publish), so no other open ever meets the new file without them. A file the open
    // creates gets the permissions `createMode` (less the umask); an
    // existing file keeps its own.
    FileStatus Open(const std::string& path, Access access, ShareMode share,
                    Disposition disposition = Disposition::OpenExisting,
                    unsigned createMode = 0666);
    // Makes a new file for `path` in its folder that no other open can see
    // yet, holding the share markers of `access` and `share`; `mode` gives its
    // permissions (less the umask). It is written like any open file.
    // `Publish` then gives it the name `path`: Exists when the name was taken
    // meanwhile, and the new file is dropped (as it is by a close before the
    // publish). A file made and written this way appears whole or not at all.
    FileStatus OpenUnpublished(const std::string& path, Access access, ShareMode share,
                               unsigned mode = 0666);
    FileStatus Publish();
    // Closes the descriptor (all of its locks go with it). 0 on success, -1 on
    // a failed close; closing a closed file is 0.
    int Close();

    bool IsOpen() const { return fd_ >= 0; }
    int SystemError() const { return errno_; }
    const std::string& Path() const { return path_; }
    Access GetAccess() const { return access_; }

    // Size in bytes, or -1.
    std::int64_t Size();
    // A view of the file's first `length` bytes; null when the file is on a
    // network file system, is shorter than `atLeast` bytes, or cannot be mapped.
    // `writable`: the view takes stores when the file is open for reading and
    // writing (else it is read-only).
    std::unique_ptr<MappedHead> MapHead(std::size_t length, std::uint64_t atLeast,
                                        bool writable = false);
    // Whether the file lies on a file system whose page cache every open of
    // it on this machine shares and that only this machine writes (a local
    // one), as for `MapHead`; false on a network file system or when it
    // cannot be told. A file server on this machine may still share the
    // folder: the other machines' writes then come through this one's page
    // cache, and what they write tells their own boots, not this one's.
    bool OnlyThisMachineWrites() const;
    // When the file's contents or attributes last changed, as the kernel of
    // the machine that holds it noted (its status change time, which no
    // process can set), in nanoseconds since 1970; -1 when unknown.
    std::int64_t ChangeTime() const;
    // Whether `path` names the file this one has open (the same file system
    // and file number, whatever links or relative parts either path went
    // through). False when either cannot be read.
    bool IsFileAt(const std::string& path) const;
    // The open file's identity (`IdentifyFile`); false when it cannot be read.
    bool Identity(FileIdentity* identity) const;
    // Positioned transfers: Ok, ShortTransfer or Failed. `done` gets the count.
    FileStatus ReadAt(std::uint64_t offset, void* buffer, std::size_t length,
                      std::size_t* done = nullptr);
    FileStatus WriteAt(std::uint64_t offset, const void* buffer, std::size_t length);
    // A positioned write that answers once its bytes are on the disk, as
    // after Flush, with what the file system needs to find them; the
    // file's other unsynced bytes are left as they are. Ok or as WriteAt.
    FileStatus WriteAtSynced(std::uint64_t offset, const void* buffer, std::size_t length);
    FileStatus Flush();
    FileStatus Truncate(std::uint64_t length);

    // Non-blocking lock of [offset, offset + length): Ok, LockConflict or Failed.
    // Nested locks of the same range only count.
    FileStatus LockRange(std::uint64_t offset, std::uint64_t length);
    // Ok, or Failed when the range is not held by this object.
    FileStatus UnlockRange(std::uint64_t offset, std::uint64_t length);
    // Takes the one-byte locks of the `count` bytes from `first` in one system
    // call; each is then held as LockRange(byte, 1) would hold it, and goes
    // back on its own. Ok; LockConflict when another open holds one of them
    // or this object holds a lock inside the span (nothing is taken); Failed.
    FileStatus LockBytes(std::uint64_t first, std::uint64_t count);
    // Gives back the one-byte locks at `bytes` (each held) as UnlockRange
    // calls would, in one system call when this object holds no other lock
    // inside their span. Another process sees them all free at once.
    FileStatus UnlockBytes(std::span<const std::uint64_t> bytes);
    FileStatus UnlockPair(std::uint64_t first, std::uint64_t second) {
        const std::uint64_t pair[] = {first, second};
        return UnlockBytes(pair);
    }
    // Whether another open file holds a lock that conflicts with a write lock
    // of the range (a probe, takes nothing).
    bool RangeLockedElsewhere(std::uint64_t offset, std::uint64_t length);
    std::size_t LocksHeld() const { return holds_.size(); }

  private:
    FileStatus TakeShareMarkers(Access access, ShareMode share);
    int SystemLock(std::uint64_t offset, std::uint64_t length, short type, bool wait);
    // The close of a failed open: the descriptor goes, errno_ stays.
    void Abandon();

    friend FileStatus OpenForAppendNoFollow(File& file, const std::string& path, Access access,
                                            ShareMode share, unsigned mode, bool* created);

    int fd_ = -1;
    // Set between OpenUnpublished and Publish; the temporary name is empty
    // for a file that has no name at all (O_TMPFILE).
    bool unpublished_ = false;
    std::string temporaryName_;
    int errno_ = 0;
    Access access_ = Access::Read;
    std::string path_;
    // The ranges held, in (offset, length) order, with their hold counts: a
    // few at a time, so a sorted array.
    struct Hold {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
        unsigned count = 0;
    };
    std::vector<Hold> holds_;
    // The first hold not below (offset, length).
    std::vector<Hold>::iterator HoldFrom(std::uint64_t offset, std::uint64_t length);
};

// A file written or read once from start to end (a listing, an extract, a
// rejected-record file), in whole buffers. A writer is made new
// (`Disposition::CreateNew`: Exists when the name is taken) or replaces the
// file only when the caller asks for `CreateAlways`. A failed write sticks:
// every later write and the close report it, so a caller may check once at
// the end. Reads answer Ok with `*done` short of the length at the end.
class StreamFile {
  public:
    StreamFile() = default;
    ~StreamFile();
    StreamFile(const StreamFile&) = delete;
    StreamFile& operator=(const StreamFile&) = delete;

    FileStatus Create(const std::string& path, Disposition disposition = Disposition::CreateNew);
    FileStatus OpenForReading(const std::string& path);
    FileStatus Write(const void* bytes, std::size_t length);
    FileStatus Write(const std::string& text) { return Write(text.data(), text.size()); }
    FileStatus Read(void* bytes, std::size_t length, std::size_t* done);
    // Writes what is buffered and closes: Ok only when every write and the
    // close succeeded. Closing a closed stream answers the stored status.
    FileStatus Close();
    bool IsOpen() const { return file_.IsOpen(); }
    int SystemError() const { return file_.SystemError(); }

  private:
    FileStatus Drain();
    File file_;
    std::uint64_t offset_ = 0;
    std::string buffer_;
    FileStatus failed_ = FileStatus::Ok;
};

// Maps an errno value to a status.
FileStatus StatusFromErrno(int error);

// Opens `path` exclusively through `file` (for writing, else, where that
// is denied, for reading): while it stays open no other open here or
// elsewhere holds the file. Ok or the open's failure.
FileStatus HoldExclusively(const std::string& path, File& file);
// Deletes `path` after proving that no other open holds it (the desktop
// platform refuses to delete an open file; unlink here would not).
FileStatus DeleteFileExclusive(const std::string& path, int* systemError = nullptr);
// Renames without replacing an existing target, after the same proof.
FileStatus RenameFileExclusive(const std::string& from, const std::string& to,
                               int* systemError = nullptr);
// Renames without replacing an existing target, the proof the caller's:
// it holds `from` open exclusively through its own handle (which another
// open here would meet), and renames it under that hold.
FileStatus RenameHeldFile(const std::string& from, const std::string& to,
                          int* systemError = nullptr);
// Renames `from` over `to` in one atomic step, replacing it, after proving
// that no other open holds either file (both are held exclusively during the
// rename). A missing target is simply renamed to. SharingViolation when
// another open holds one of them.
FileStatus ReplaceFileExclusive(const std::string& from, const std::string& to,
                                int* systemError = nullptr);
// Plain deletion and existence test.
FileStatus RemoveFile(const std::string& path, int* systemError = nullptr);
bool FileExists(const std::string& path);
// The identity of the file `path` names (its file system's number and its
// own), the same whatever links or relative parts reach it; false when it
// cannot be read. `File::Identity` gives an open file's.
bool IdentifyFile(const std::string& path, FileIdentity* identity);
// Size in bytes of the file `path`, or -1 when it cannot be read (missing,
// a folder in its place, no permission).
std::int64_t FileSizeOf(const std::string& path);

// What an open of `path` with `access` and `share` would meet, without
// opening it: Ok when nothing stands in the way, SharingViolation when
// another open's share mode refuses it, NotFound, AccessDenied (permissions),
// or Failed (e.g. a folder in its place). Takes nothing.
FileStatus ProbeOpen(const std::string& path, Access access, ShareMode share);

// Appends `text` to the file `path`, creating it (with `createMode` less
// the umask; an existing file keeps its own). False when it cannot be
// opened or written.
bool AppendToFile(const std::string& path, const std::string& text);
bool AppendToFile(const std::string& path, const std::string& text, unsigned createMode);
// The same, writing `header()` first when this call made the file.
bool AppendToFile(const std::string& path, const std::string& text,
                  const std::function<std::string()>& header, unsigned createMode = 0666);

// Reads the whole file `path` (opened for reading, sharing nothing) into
// `bytes`. false when it cannot be opened or read; `bytes` then holds what
// was read, if anything.
bool ReadFileContents(const std::string& path, std::string& bytes);
// Replaces the file `path` with `bytes` in one step: a new file with a
// unique name beside it ("<path>.<uuid>.tmp") is made exclusively (never
// through a link, never over an existing name) with exactly `mode`, written
// whole, flushed and renamed over `path`, and the folder is synced after
// the rename. A reader sees the old file or the new one, never a part. On
// a failure before the rename the new file is removed and `path` is
// untouched; a folder that cannot be synced after it fails too (the new
// contents are in place, but a power cut may still undo them).
FileStatus ReplaceFileContents(const std::string& path, const std::string& bytes, unsigned mode,
                               int* systemError = nullptr);
// Makes the new file `path` holding `bytes`, written only through the
// descriptor that made it: the folder of `path` is opened once and must be
// one that nobody but its owner may change (group or others' write bit:
// AccessDenied, `*systemError` EPERM); the name is made in that folder with
// O_CREAT|O_EXCL|O_NOFOLLOW (Exists when the name is taken, by a link too);
// its permission bits become exactly `mode` on the descriptor (fchmod); the
// bytes are written and synced. The name is never opened again: swapping it
// for a link meanwhile leads no write anywhere else. On a failure after the
// file was made it is emptied through its descriptor and its name removed
// while the name still is that file.
FileStatus CreateFileThroughDescriptor(const std::string& path, const std::string& bytes,
                                       unsigned mode, int* systemError = nullptr);
// The permission bits of the regular file `path`, or -1 when it is missing,
// is not a regular file or is a link (which is never followed).
int FileMode(const std::string& path);
// Ok when `path` is a folder (not a link) of the calling user that no other
// user may use (no group or other permission bits); NotFound when missing;
// AccessDenied when it is another user's, open to others, or not a folder.
FileStatus CheckPrivateFolder(const std::string& path);

// Holds an exclusive lock of the folder of `path` for its life: a lock of
// the folder itself, and a write lock of the first byte of the folder's lock
// file (`kFolderLockName`, made empty at the first use and kept), which a
// network file system takes to its server for every machine. Writers that
// read a file, change it and replace it take it, so that no change of
// another process, on this machine or another, is lost. `Held` is false
// when the folder cannot be opened or its lock file not opened for writing.
constexpr const char kFolderLockName[] = ".tekra-folder.lock";
class FolderChangeLock {
  public:
    explicit FolderChangeLock(const std::string& path);
    ~FolderChangeLock();
    FolderChangeLock(const FolderChangeLock&) = delete;
    FolderChangeLock& operator=(const FolderChangeLock&) = delete;
    bool Held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
    int lockFd_ = -1;
};

// Text of an errno value.
std::string SystemErrorText(int error);
// The error of the calling thread's last failed system call.
int LastSystemError();

// Opens `path` to append to it (`access` and `share` as `File::Open`),
// never through a link at its last component: an existing name is opened
// only when it is a regular file, and its permission bits are brought down
// to `mode` when they allow more (a file of another user keeps its own); a
// missing one is made with `mode` (less the umask) and `*created` is set.
// A link or anything but a regular file at the name: Failed, with
// `SystemError` ELOOP or EINVAL, nothing opened. Exists when another process
// made the file between the two steps (the caller tries again).
FileStatus OpenForAppendNoFollow(File& file, const std::string& path, Access access,
                                 ShareMode share, unsigned mode, bool* created);

// What `ReadBoundedRegularFile` met.
enum class RegularFileRead {
    Ok,
    Missing,     // no such file
    NotRegular,  // a link, a FIFO, a folder, a device: never opened through
    TooLarge,    // larger than the limit
    Failed,      // any other failure
};
// Reads the whole of `path` into `bytes` when it is a regular file of at
// most `limit` bytes: a link is not followed, a FIFO is not waited on, and
// the size is checked before anything is read (a huge sparse file costs no
// memory). `bytes` is empty unless Ok.
RegularFileRead ReadBoundedRegularFile(const std::string& path, std::size_t limit,
                                       std::string& bytes);
// The permission bits a file created with `mode` gets under the process's
// umask (as every open that creates a file applies it).
unsigned ModeUnderUmask(unsigned mode);

}  // namespace platform
