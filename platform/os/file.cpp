#include "platform/os/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>

#include "platform/os/paths.h"
#include "platform/os/testswitch.h"

namespace platform {

namespace {

// The test seam's recorder: null unless a test set one.
std::function<void(const FileEvent&)>* g_recorder = nullptr;

void Record(FileEvent::Kind kind, const std::string& path, std::uint64_t offset = 0,
            const void* bytes = nullptr, std::size_t length = 0) {
    (*g_recorder)(
        FileEvent{kind, path, offset,
                  std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(bytes), length)});
}

// How often an open-always open makes a new file whose name another open
// takes first before it gives up and says so (each time the other file
// was gone again before it could be opened).
constexpr int kCreateAttempts = 100;
constexpr std::uint64_t kMarkerReading = kShareBase + 1;
constexpr std::uint64_t kMarkerWriting = kShareBase + 2;
constexpr std::uint64_t kMarkerDenyRead = kShareBase + 3;
constexpr std::uint64_t kMarkerDenyWrite = kShareBase + 4;
// The span the kernel maps into a view around a page it faults in (its
// fault-around: 16 pages, aligned in the address space). A copy from any
// page of a window a copy faulted in before takes no fault of its own.
constexpr std::uint64_t kFaultWindow = 64 * 1024;

struct flock MakeLock(std::uint64_t offset, std::uint64_t length, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    lock.l_len = static_cast<off_t>(length);
    lock.l_pid = 0;
    return lock;
}

// True when another open file description holds a lock on the byte that
// conflicts with a write lock.
bool HeldElsewhere(int fd, std::uint64_t offset, std::uint64_t length = 1) {
    struct flock probe = MakeLock(offset, length, F_WRLCK);
    if (fcntl(fd, F_OFD_GETLK, &probe) != 0) return false;
    return probe.l_type != F_UNLCK;
}

bool Readable(Access access) {
    return access != Access::Write;
}
bool Writable(Access access) {
    return access != Access::Read;
}

// True when another open's share markers refuse an open with `access` and
// `share` (tested under the guard).
bool ShareConflict(int fd, Access access, ShareMode share) {
    return (Readable(access) && HeldElsewhere(fd, kMarkerDenyRead)) ||
           (Writable(access) && HeldElsewhere(fd, kMarkerDenyWrite)) ||
           (share.denyRead && HeldElsewhere(fd, kMarkerReading)) ||
           (share.denyWrite && HeldElsewhere(fd, kMarkerWriting));
}

// Holds the guard byte for the life of the object: the guard under which
// share markers are tested and taken. A write lock where the descriptor may
// write, else a read lock (which still shuts out every opener that writes).
// An OFD lock of one byte, as the markers are: a network file system takes it
// to the server, where a workstation's flock would lock the whole file and
// so clash with every lock of the file's other users, its own probes included.
class GuardLock {
  public:
    explicit GuardLock(int fd) : fd_(fd) {
        const short type = (fcntl(fd_, F_GETFL) & O_ACCMODE) == O_RDONLY ? F_RDLCK : F_WRLCK;
        struct flock lock = MakeLock(kShareBase, 1, type);
        while (fcntl(fd_, F_OFD_SETLKW, &lock) != 0 && errno == EINTR) {
        }
    }
    ~GuardLock() {
        struct flock lock = MakeLock(kShareBase, 1, F_UNLCK);
        fcntl(fd_, F_OFD_SETLK, &lock);
    }
    GuardLock(const GuardLock&) = delete;
    GuardLock& operator=(const GuardLock&) = delete;

  private:
    int fd_;
};

}  // namespace

FileStatus StatusFromErrno(int error) {
    switch (error) {
        case 0:
            return FileStatus::Ok;
        case ENOENT:
        case ENOTDIR:
            return FileStatus::NotFound;
        case EEXIST:
            return FileStatus::Exists;
        case EACCES:
        case EPERM:
        case EROFS:
            return FileStatus::AccessDenied;
        case EMFILE:
        case ENFILE:
            return FileStatus::TooManyOpen;
        case EAGAIN:
            return FileStatus::LockConflict;
        default:
            return FileStatus::Failed;
    }
}

File::~File() {
    Close();
}

File::File(File&& other) noexcept {
    *this = std::move(other);
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        errno_ = other.errno_;
        access_ = other.access_;
        path_ = std::move(other.path_);
        holds_ = std::move(other.holds_);
        unpublished_ = other.unpublished_;
        temporaryName_ = std::move(other.temporaryName_);
        other.fd_ = -1;
        other.holds_.clear();
        other.unpublished_ = false;
        other.temporaryName_.clear();
    }
    return *this;
}

FileStatus File::Open(const std::string& path, Access access, ShareMode share,
                      Disposition disposition, unsigned createMode) {
    if (disposition == Disposition::CreateNew) {
        FileStatus status = OpenUnpublished(path, access, share, createMode);
        return status == FileStatus::Ok ? Publish() : status;
    }
    if (disposition == Disposition::OpenAlways || disposition == Disposition::CreateAlways) {
        // The file as it is when it exists; else a new one that takes its
        // name with its share markers already held, as a create-new open
        // does (a name another open gave a file meanwhile is opened after
        // all). Made by open(O_CREAT), a new file would be there, empty and
        // unguarded, until its markers were taken: another workstation
        // loading it then would read nothing where the saver's lines were
        // about to be.
        for (int attempt = 0;; ++attempt) {
            FileStatus status = Open(path, access, share, Disposition::OpenExisting);
            if (status == FileStatus::Ok && disposition == Disposition::CreateAlways) {
                if (::ftruncate(fd_, 0) != 0) {
                    errno_ = errno;
                    Close();
                    return StatusFromErrno(errno_);
                }
                if (g_recorder) Record(FileEvent::Kind::Truncated, path_, 0);
            }
            if (status != FileStatus::NotFound || attempt == kCreateAttempts) return status;
            status = OpenUnpublished(path, access, share, createMode);
            if (status == FileStatus::Ok) status = Publish();
            if (status != FileStatus::Exists) {
                if (status == FileStatus::Ok && g_recorder &&
                    disposition == Disposition::CreateAlways)
                    Record(FileEvent::Kind::Truncated, path_, 0);
                return status;
            }
        }
    }
    Close();
    int flags = O_CLOEXEC;
    switch (access) {
        case Access::Read:
            flags |= O_RDONLY;
            break;
        case Access::Write:
            flags |= O_RDWR;
            break;  // read too, for the share markers
        case Access::ReadWrite:
            flags |= O_RDWR;
            break;
    }
    int fd = ::open(path.c_str(), flags);
    if (fd < 0 && access == Access::Write && errno == EACCES) {
        flags = (flags & ~O_RDWR) | O_WRONLY;
        fd = ::open(path.c_str(), flags);
    }
    if (fd < 0) {
        errno_ = errno;
        return StatusFromErrno(errno_);
    }
    fd_ = fd;
    access_ = access;
    path_ = path;
    FileStatus status = TakeShareMarkers(access, share);
    if (status != FileStatus::Ok) {
        Abandon();
        return status;
    }
    return FileStatus::Ok;
}

FileStatus File::TakeShareMarkers(Access access, ShareMode share) {
    GuardLock guard(fd_);
    const bool wantRead = Readable(access);
    const bool wantWrite = Writable(access);
    if (ShareConflict(fd_, access, share)) {
        errno_ = EBUSY;
        return FileStatus::SharingViolation;
    }
    const short type = (fcntl(fd_, F_GETFL) & O_ACCMODE) == O_WRONLY ? F_WRLCK : F_RDLCK;
    const std::pair<bool, std::uint64_t> markers[] = {
        {wantRead, kMarkerReading},
        {wantWrite, kMarkerWriting},
        {share.denyRead, kMarkerDenyRead},
        {share.denyWrite, kMarkerDenyWrite},
    };
    for (const auto& [wanted, offset] : markers) {
        if (!wanted) continue;
        if (SystemLock(offset, 1, type, false) != 0) {
            return errno_ == EAGAIN ? FileStatus::SharingViolation : FileStatus::Failed;
        }
    }
    return FileStatus::Ok;
}

FileStatus File::OpenUnpublished(const std::string& path, Access access, ShareMode share,
                                 unsigned mode) {
    Close();
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? std::string("/")
                                                          : path.substr(0, slash);
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    std::string temporary;
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without nameless files: a hidden name beside the
        // target, unlinked again once the file has its own.
        static unsigned counter = 0;
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            const std::string name = path.substr(0, slash + 1) + "." + path.substr(slash + 1) +
                                     "." + std::to_string(::getpid()) + "." +
                                     std::to_string(++counter) + ".new";
            fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (fd >= 0)
                temporary = name;
            else if (errno != EEXIST)
                break;
        }
    }
    if (fd < 0) {
        errno_ = errno;
        return StatusFromErrno(errno_);
    }
    fd_ = fd;
    access_ = access;
    path_ = path;
    unpublished_ = true;
    temporaryName_ = temporary;
    const FileStatus status = TakeShareMarkers(access, share);
    if (status != FileStatus::Ok) Abandon();
    return status;
}

FileStatus File::Publish() {
    if (fd_ < 0 || !unpublished_) {
        errno_ = EBADF;
        return FileStatus::Failed;
    }
    int rc;
    if (temporaryName_.empty()) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        rc = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW);
    } else {
        rc = ::link(temporaryName_.c_str(), path_.c_str());
    }
    if (rc != 0) {
        errno_ = errno;
        Abandon();
        return StatusFromErrno(errno_);
    }
    if (!temporaryName_.empty()) ::unlink(temporaryName_.c_str());
    if (g_recorder) Record(FileEvent::Kind::Created, path_);
    unpublished_ = false;
    temporaryName_.clear();
    return FileStatus::Ok;
}

void File::Abandon() {
    const int saved = errno_;
    Close();
    errno_ = saved;
}

int File::Close() {
    if (unpublished_ && !temporaryName_.empty()) ::unlink(temporaryName_.c_str());
    unpublished_ = false;
    temporaryName_.clear();
    if (fd_ < 0) return 0;
    int rc = ::close(fd_);
    fd_ = -1;
    holds_.clear();
    if (rc != 0) {
        errno_ = errno;
        return -1;
    }
    return 0;
}

std::int64_t File::Size() {
    struct stat st {};
    if (fd_ < 0 || fstat(fd_, &st) != 0) {
        errno_ = fd_ < 0 ? EBADF : errno;
        return -1;
    }
    return st.st_size;
}

namespace {

std::atomic<bool> filesAsRemote{false};

// File systems whose page cache every open of a file on this machine shares
// and that only this machine writes: a view shows every write at once.
bool OnLocalFileSystem(int fd) {
    if (filesAsRemote) return false;
    struct statfs info {};
    if (fstatfs(fd, &info) != 0) return false;
    switch (static_cast<unsigned long>(info.f_type)) {
        case 0xEF53:      // ext2, ext3, ext4
        case 0x58465342:  // xfs
        case 0x9123683E:  // btrfs
        case 0xF2F52010:  // f2fs
        case 0x01021994:  // tmpfs
        case 0x794C7630:  // overlayfs
        case 0x2FC12FC1:  // zfs
            return true;
        default:
            return false;
    }
}

}  // namespace

void SetFileRecorderForTests(std::function<void(const FileEvent&)> recorder) {
    delete g_recorder;
    g_recorder =
        recorder ? new std::function<void(const FileEvent&)>(std::move(recorder)) : nullptr;
}

void SetFilesAsRemoteForTests(bool remote) {
    filesAsRemote = remote;
}

namespace {

// The bus error of a view whose file was cut short is caught while a copy out
// of a view or a store into one runs on this thread; any other goes to the
// disposition found before. Static TLS: the library is loaded with dlopen, and the leak
// checker's stop-the-world crashes on a dynamic TLS block made for it.
thread_local sigjmp_buf* t_viewAccess __attribute__((tls_model("initial-exec"))) = nullptr;
struct sigaction g_busErrorBefore;

void OnBusError(int signal, siginfo_t* info, void* context) {
    if (t_viewAccess) siglongjmp(*t_viewAccess, 1);
    if (g_busErrorBefore.sa_flags & SA_SIGINFO) {
        if (g_busErrorBefore.sa_sigaction) {
            g_busErrorBefore.sa_sigaction(signal, info, context);
            return;
        }
    } else if (g_busErrorBefore.sa_handler != SIG_DFL && g_busErrorBefore.sa_handler != SIG_IGN) {
        g_busErrorBefore.sa_handler(signal);
        return;
    }
    ::signal(SIGBUS, SIG_DFL);
    ::raise(SIGBUS);
}

void CatchViewBusErrors() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        // No mask change: the jump out of the handler leaves the mask as it was.
        action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &g_busErrorBefore);
    });
}

// Runs `access` of a view's bytes; false when it faulted: the file was cut
// short below them by another program.
template <typename Access>
bool WithoutBusError(Access access) {
    CatchViewBusErrors();
    sigjmp_buf landing;
    if (sigsetjmp(landing, 0) != 0) {
        t_viewAccess = nullptr;
        return false;
    }
    t_viewAccess = &landing;
    access();
    t_viewAccess = nullptr;
    return true;
}

// One aligned store of a `Word`: one instruction.
template <typename Word>
void StoreAs(std::uint8_t* at, const void* bytes) {
    Word word;
    std::memcpy(&word, bytes, sizeof word);
    __atomic_store_n(reinterpret_cast<Word*>(at), word, __ATOMIC_RELEASE);
}

}  // namespace

bool MappedHead::CopyOut(std::uint64_t offset, void* out, std::size_t length) const {
    if (offset > length_ || length > length_ - offset) return false;
    if (!WithoutBusError([&] { std::memcpy(out, bytes_ + offset, length); })) return false;
    if (length == 0) return true;
    if (touched_.empty()) touched_.resize((Window(length_) + 64) / 64);
    for (std::uint64_t w = Window(offset); w <= Window(offset + length - 1); ++w) {
        touched_[w / 64] |= std::uint64_t{1} << (w % 64);
    }
    return true;
}

std::uint64_t MappedHead::Window(std::uint64_t offset) const {
    const auto base = reinterpret_cast<std::uintptr_t>(bytes_);
    return (base + offset) / kFaultWindow - base / kFaultWindow;
}

bool MappedHead::Touched(std::uint64_t offset, std::size_t length) const {
    if (touched_.empty() || length == 0 || offset > length_ || length > length_ - offset)
        return false;
    for (std::uint64_t w = Window(offset); w <= Window(offset + length - 1); ++w) {
        if (!(touched_[w / 64] & (std::uint64_t{1} << (w % 64)))) return false;
    }
    return true;
}

bool MappedHead::StoreWord(std::uint64_t offset, const void* bytes, std::size_t width) {
    const bool word = width == 1 || width == 2 || width == 4 || width == 8;
    if (!writable_ || !word || offset > length_ || width > length_ - offset || offset % width != 0)
        return false;
    // The view starts on a page, so the word is aligned in memory too.
    std::uint8_t* at = bytes_ + offset;
    const bool stored = WithoutBusError([&] {
        switch (width) {
            case 1:
                StoreAs<std::uint8_t>(at, bytes);
                break;
            case 2:
                StoreAs<std::uint16_t>(at, bytes);
                break;
            case 4:
                StoreAs<std::uint32_t>(at, bytes);
                break;
            default:
                StoreAs<std::uint64_t>(at, bytes);
        }
    });
    if (stored && g_recorder) Record(FileEvent::Kind::Written, path_, offset, bytes, width);
    return stored;
}

bool MappedHead::Store(std::uint64_t offset, const void* bytes, std::size_t length) {
    if (!writable_ || offset > length_ || length > length_ - offset) return false;
    const bool stored = WithoutBusError([&] { std::memcpy(bytes_ + offset, bytes, length); });
    if (stored && g_recorder) Record(FileEvent::Kind::Written, path_, offset, bytes, length);
    return stored;
}

MappedHead::~MappedHead() {
    munmap(bytes_, length_);
}

std::unique_ptr<MappedHead> File::MapHead(std::size_t length, std::uint64_t atLeast,
                                          bool writable) {
    const std::int64_t size = Size();
    if (size < 0 || static_cast<std::uint64_t>(size) < atLeast || length == 0 ||
        !OnLocalFileSystem(fd_)) {
        return nullptr;
    }
    writable = writable && access_ == Access::ReadWrite;
    void* view =
        mmap(nullptr, length, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd_, 0);
    if (view == MAP_FAILED) return nullptr;
    return std::make_unique<MappedHead>(static_cast<std::uint8_t*>(view), length, writable, path_);
}

bool File::Identity(FileIdentity* identity) const {
    struct stat open {};
    if (fd_ < 0 || ::fstat(fd_, &open) != 0) return false;
    *identity = {static_cast<std::uint64_t>(open.st_dev), static_cast<std::uint64_t>(open.st_ino)};
    return true;
}

bool IdentifyFile(const std::string& path, FileIdentity* identity) {
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0) return false;
    *identity = {static_cast<std::uint64_t>(named.st_dev),
                 static_cast<std::uint64_t>(named.st_ino)};
    return true;
}

bool File::IsFileAt(const std::string& path) const {
    FileIdentity open;
    FileIdentity named;
    return Identity(&open) && IdentifyFile(path, &named) && open == named;
}

bool File::OnlyThisMachineWrites() const {
    return fd_ >= 0 && OnLocalFileSystem(fd_);
}

std::int64_t File::ChangeTime() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
    return std::int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
}

FileStatus File::ReadAt(std::uint64_t offset, void* buffer, std::size_t length, std::size_t* done) {
    std::size_t total = 0;
    auto* out = static_cast<char*>(buffer);
    while (total < length) {
        ssize_t n = ::pread(fd_, out + total, length - total, static_cast<off_t>(offset + total));
        if (n < 0) {
            if (errno == EINTR) continue;
            errno_ = errno;
            if (done) *done = total;
            return FileStatus::Failed;
        }
        if (n == 0) break;
        total += static_cast<std::size_t>(n);
    }
    if (done) *done = total;
    return total == length ? FileStatus::Ok : FileStatus::ShortTransfer;
}

namespace {

// Writes all `length` bytes, as many transfers as `transfer(bytes, count,
// done)` takes (each answering as pwrite, `done` bytes written before it):
// Ok, Failed (the system's error in `*error`) or ShortTransfer (no room).
// `*total`: the bytes written.
template <typename Transfer>
FileStatus WriteWhole(Transfer&& transfer, const char* in, std::size_t length, std::size_t* total,
                      int* error) {
    while (*total < length) {
        const ssize_t n = transfer(in + *total, length - *total, *total);
        if (n < 0) {
            if (errno == EINTR) continue;
            *error = errno;
            return FileStatus::Failed;
        }
        if (n == 0) {
            *error = ENOSPC;
            return FileStatus::ShortTransfer;
        }
        *total += static_cast<std::size_t>(n);
    }
    return FileStatus::Ok;
}

}  // namespace

FileStatus File::WriteAt(std::uint64_t offset, const void* buffer, std::size_t length) {
    std::size_t total = 0;
    const FileStatus status = WriteWhole(
        [&](const char* in, std::size_t count, std::size_t done) {
            return ::pwrite(fd_, in, count, static_cast<off_t>(offset + done));
        },
        static_cast<const char*>(buffer), length, &total, &errno_);
    if (status != FileStatus::Ok) return status;
    if (g_recorder) Record(FileEvent::Kind::Written, path_, offset, buffer, length);
    return FileStatus::Ok;
}

FileStatus File::WriteAtSynced(std::uint64_t offset, const void* buffer, std::size_t length) {
    std::size_t total = 0;
    const auto* in = static_cast<const char*>(buffer);
    // Tests that skip syncs: the write alone, heard as one that synced.
    const int flags = TestSkipsSyncs() ? 0 : RWF_DSYNC;
    int error = 0;
    const FileStatus status = WriteWhole(
        [&](const char* from, std::size_t count, std::size_t done) {
            iovec piece{const_cast<char*>(from), count};
            return ::pwritev2(fd_, &piece, 1, static_cast<off_t>(offset + done), flags);
        },
        in, length, &total, &error);
    // A kernel without per-write syncs: the write, then the file's sync.
    if (status == FileStatus::Failed &&
        (error == EOPNOTSUPP || error == ENOSYS || error == EINVAL)) {
        const FileStatus written = WriteAt(offset + total, in + total, length - total);
        return written == FileStatus::Ok ? Flush() : written;
    }
    if (status != FileStatus::Ok) {
        errno_ = error;
        return status;
    }
    if (g_recorder) {
        Record(FileEvent::Kind::Written, path_, offset, buffer, length);
        Record(FileEvent::Kind::Synced, path_, offset, buffer, length);
    }
    return FileStatus::Ok;
}

FileStatus File::Flush() {
    if (!TestSkipsSyncs() && ::fdatasync(fd_) != 0) {
        errno_ = errno;
        return FileStatus::Failed;
    }
    if (g_recorder) Record(FileEvent::Kind::Synced, path_);
    return FileStatus::Ok;
}

FileStatus File::Truncate(std::uint64_t length) {
    if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
        errno_ = errno;
        return StatusFromErrno(errno_);
    }
    if (g_recorder) Record(FileEvent::Kind::Truncated, path_, length);
    return FileStatus::Ok;
}

int File::SystemLock(std::uint64_t offset, std::uint64_t length, short type, bool wait) {
    struct flock lock = MakeLock(offset, length, type);
    int rc;
    do {
        rc = fcntl(fd_, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) errno_ = errno;
    return rc;
}

std::vector<File::Hold>::iterator File::HoldFrom(std::uint64_t offset, std::uint64_t length) {
    return std::lower_bound(holds_.begin(), holds_.end(), std::make_pair(offset, length),
                            [](const Hold& h, const std::pair<std::uint64_t, std::uint64_t>& key) {
                                return std::make_pair(h.offset, h.length) < key;
                            });
}

FileStatus File::LockRange(std::uint64_t offset, std::uint64_t length) {
    if (fd_ < 0) {
        errno_ = EBADF;
        return FileStatus::Failed;
    }
    const auto it = HoldFrom(offset, length);
    if (it != holds_.end() && it->offset == offset && it->length == length) {
        ++it->count;
        return FileStatus::Ok;
    }
    const std::ptrdiff_t at = it - holds_.begin();
    const short type = access_ == Access::Read ? F_RDLCK : F_WRLCK;
    if (SystemLock(offset, length, type, false) != 0) {
        return (errno_ == EAGAIN || errno_ == EACCES) ? FileStatus::LockConflict
                                                      : FileStatus::Failed;
    }
    holds_.insert(holds_.begin() + at, Hold{offset, length, 1});
    return FileStatus::Ok;
}

FileStatus File::UnlockRange(std::uint64_t offset, std::uint64_t length) {
    const auto it = HoldFrom(offset, length);
    if (fd_ < 0 || it == holds_.end() || it->offset != offset || it->length != length) {
        errno_ = ENOLCK;
        return FileStatus::Failed;
    }
    if (--it->count > 0) return FileStatus::Ok;
    holds_.erase(it);
    if (SystemLock(offset, length, F_UNLCK, false) != 0) return FileStatus::Failed;
    return FileStatus::Ok;
}

FileStatus File::LockBytes(std::uint64_t first, std::uint64_t count) {
    if (fd_ < 0) {
        errno_ = EBADF;
        return FileStatus::Failed;
    }
    if (count == 0) return FileStatus::Ok;
    // A lock of ours inside the span would merge with the new one and go
    // with the first of the bytes given back.
    const auto next = HoldFrom(first, 0);
    const bool ours =
        (next != holds_.end() && next->offset < first + count) ||
        (next != holds_.begin() && std::prev(next)->offset + std::prev(next)->length > first);
    if (ours) return FileStatus::LockConflict;
    const std::ptrdiff_t at = next - holds_.begin();
    const short type = access_ == Access::Read ? F_RDLCK : F_WRLCK;
    if (SystemLock(first, count, type, false) != 0) {
        return (errno_ == EAGAIN || errno_ == EACCES) ? FileStatus::LockConflict
                                                      : FileStatus::Failed;
    }
    holds_.insert(holds_.begin() + at, static_cast<std::size_t>(count), Hold{});
    for (std::uint64_t b = 0; b < count; ++b)
        holds_[static_cast<std::size_t>(at) + b] = Hold{first + b, 1, 1};
    return FileStatus::Ok;
}

FileStatus File::UnlockBytes(std::span<const std::uint64_t> bytes) {
    if (bytes.empty()) return FileStatus::Ok;
    const auto [low, high] = std::minmax_element(bytes.begin(), bytes.end());
    const std::uint64_t first = *low;
    const std::uint64_t last = *high;
    // Together when every byte is held once and nothing else of ours lies
    // inside the span: holds sort by offset, so those from the first byte to
    // the last are exactly the bytes given back, and the one before them
    // ends before the span.
    const auto from = HoldFrom(first, 0);
    std::size_t inside = 0;
    bool together = fd_ >= 0;
    for (auto it = from; together && it != holds_.end() && it->offset <= last; ++it, ++inside)
        together = it->length == 1 && it->count == 1 &&
                   std::find(bytes.begin(), bytes.end(), it->offset) != bytes.end();
    together =
        together && inside == bytes.size() &&
        (from == holds_.begin() || std::prev(from)->offset + std::prev(from)->length <= first);
    if (!together) {
        FileStatus result = FileStatus::Ok;
        for (const std::uint64_t b : bytes) {
            const FileStatus s = UnlockRange(b, 1);
            if (result == FileStatus::Ok) result = s;
        }
        return result;
    }
    holds_.erase(from, from + static_cast<std::ptrdiff_t>(inside));
    if (SystemLock(first, last - first + 1, F_UNLCK, false) != 0) return FileStatus::Failed;
    return FileStatus::Ok;
}

bool File::RangeLockedElsewhere(std::uint64_t offset, std::uint64_t length) {
    return fd_ >= 0 && HeldElsewhere(fd_, offset, length);
}

FileStatus HoldExclusively(const std::string& path, File& file) {
    FileStatus status = file.Open(path, Access::ReadWrite, ShareMode::Exclusive());
    if (status == FileStatus::AccessDenied) {
        status = file.Open(path, Access::Read, ShareMode::Exclusive());
    }
    return status;
}

FileStatus DeleteFileExclusive(const std::string& path, int* systemError) {
    File file;
    const FileStatus status = HoldExclusively(path, file);
    if (status != FileStatus::Ok) {
        if (systemError) *systemError = file.SystemError();
        return status;
    }
    if (::unlink(path.c_str()) != 0) {
        if (systemError) *systemError = errno;
        return StatusFromErrno(errno);
    }
    return FileStatus::Ok;
}

FileStatus RenameHeldFile(const std::string& from, const std::string& to, int* systemError) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        if (systemError) *systemError = errno;
        return StatusFromErrno(errno);
    }
    return FileStatus::Ok;
}

FileStatus RenameFileExclusive(const std::string& from, const std::string& to, int* systemError) {
    File file;
    const FileStatus status = HoldExclusively(from, file);
    if (status != FileStatus::Ok) {
        if (systemError) *systemError = file.SystemError();
        return status;
    }
    return RenameHeldFile(from, to, systemError);
}

FileStatus ReplaceFileExclusive(const std::string& from, const std::string& to, int* systemError) {
    File source;
    FileStatus status = HoldExclusively(from, source);
    if (status != FileStatus::Ok) {
        if (systemError) *systemError = source.SystemError();
        return status;
    }
    File target;
    status = HoldExclusively(to, target);
    if (status != FileStatus::Ok && status != FileStatus::NotFound) {
        if (systemError) *systemError = target.SystemError();
        return status;
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        if (systemError) *systemError = errno;
        return StatusFromErrno(errno);
    }
    return FileStatus::Ok;
}

FileStatus RemoveFile(const std::string& path, int* systemError) {
    if (::unlink(path.c_str()) != 0) {
        if (systemError) *systemError = errno;
        return StatusFromErrno(errno);
    }
    return FileStatus::Ok;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::int64_t FileSizeOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

FileStatus ProbeOpen(const std::string& path, Access access, ShareMode share) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return StatusFromErrno(errno);
    struct stat st {};
    FileStatus status = FileStatus::Ok;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        status = FileStatus::Failed;
    } else if (::access(path.c_str(), Writable(access) ? (R_OK | W_OK) : R_OK) != 0) {
        status = FileStatus::AccessDenied;
    } else {
        GuardLock guard(fd);
        if (ShareConflict(fd, access, share)) status = FileStatus::SharingViolation;
    }
    ::close(fd);
    return status;
}

bool AppendToFile(const std::string& path, const std::string& text) {
    return AppendToFile(path, text, nullptr);
}

bool AppendToFile(const std::string& path, const std::string& text, unsigned createMode) {
    return AppendToFile(path, text, nullptr, createMode);
}

bool AppendToFile(const std::string& path, const std::string& body,
                  const std::function<std::string()>& header, unsigned createMode) {
    bool made = true;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, createMode);
    if (fd < 0 && errno == EEXIST) {
        made = false;
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    }
    if (fd < 0) return false;
    const std::string text = made && header ? header() + body : body;
    std::size_t total = 0;
    bool ok = true;
    while (total < text.size()) {
        ssize_t n = ::write(fd, text.data() + total, text.size() - total);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        total += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) ok = false;
    return ok;
}

// ---- StreamFile ------------------------------------------------------------------

namespace {
constexpr std::size_t kStreamBuffer = 64 * 1024;
}

StreamFile::~StreamFile() {
    Close();
}

FileStatus StreamFile::Create(const std::string& path, Disposition disposition) {
    Close();
    offset_ = 0;
    buffer_.clear();
    failed_ = file_.Open(path, Access::Write, ShareMode::DenyWrite(), disposition);
    return failed_;
}

FileStatus StreamFile::OpenForReading(const std::string& path) {
    Close();
    offset_ = 0;
    buffer_.clear();
    failed_ = file_.Open(path, Access::Read, ShareMode::DenyWrite(), Disposition::OpenExisting);
    return failed_;
}

FileStatus StreamFile::Drain() {
    if (failed_ == FileStatus::Ok && !buffer_.empty()) {
        failed_ = file_.WriteAt(offset_, buffer_.data(), buffer_.size());
        offset_ += buffer_.size();
    }
    buffer_.clear();
    return failed_;
}

FileStatus StreamFile::Write(const void* bytes, std::size_t length) {
    if (!file_.IsOpen() && failed_ == FileStatus::Ok) failed_ = FileStatus::Failed;
    if (failed_ != FileStatus::Ok) return failed_;
    buffer_.append(static_cast<const char*>(bytes), length);
    return buffer_.size() >= kStreamBuffer ? Drain() : FileStatus::Ok;
}

FileStatus StreamFile::Read(void* bytes, std::size_t length, std::size_t* done) {
    *done = 0;
    if (!file_.IsOpen()) return FileStatus::Failed;
    const FileStatus status = file_.ReadAt(offset_, bytes, length, done);
    offset_ += *done;
    return status == FileStatus::ShortTransfer ? FileStatus::Ok : status;
}

FileStatus StreamFile::Close() {
    if (!file_.IsOpen()) return failed_;
    if (file_.GetAccess() != Access::Read) Drain();
    if (file_.Close() != 0 && failed_ == FileStatus::Ok) failed_ = FileStatus::Failed;
    return failed_;
}

namespace {

// `bytes` written whole through `fd` after its mode is set, and synced;
// false with errno set at the first step that fails.
bool ModeWriteAndSync(int fd, const std::string& bytes, unsigned mode) {
    if (::fchmod(fd, mode & 07777) != 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return TestSkipsSyncs() || ::fsync(fd) == 0;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

bool ReadFileContents(const std::string& path, std::string& bytes) {
    File file;
    if (file.Open(path, Access::Read, ShareMode::None()) != FileStatus::Ok) return false;
    const std::int64_t size = file.Size();
    if (size < 0) return false;
    bytes.assign(static_cast<std::size_t>(size), '\0');
    std::size_t got = 0;
    if (!bytes.empty() && file.ReadAt(0, bytes.data(), bytes.size(), &got) == FileStatus::Failed)
        return false;
    bytes.resize(got);
    return true;
}

FileStatus CreateFileThroughDescriptor(const std::string& path, const std::string& bytes,
                                       unsigned mode, int* systemError) {
    const auto fail = [systemError](int error) {
        if (systemError) *systemError = error;
        return StatusFromErrno(error);
    };
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return fail(EINVAL);
    const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return fail(errno);
    struct Closer {
        int fd;
        ~Closer() {
            if (fd >= 0) ::close(fd);
        }
    } folderCloser{folder};
    struct stat folderInfo {};
    if (::fstat(folder, &folderInfo) != 0) return fail(errno);
    // Another user who may change the folder may swap the name; the writes
    // below go through the descriptor anyway, but such a folder is no
    // place for what root writes.
    if ((folderInfo.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        if (systemError) *systemError = EPERM;
        return FileStatus::AccessDenied;
    }
    const int fd =
        ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(errno);
    Closer fileCloser{fd};
    bool ok = ModeWriteAndSync(fd, bytes, mode);
    if (ok) return FileStatus::Ok;
    const int error = errno;
    // Nothing half written stays, and only this file's name goes.
    (void)::ftruncate(fd, 0);
    struct stat made {
    }, named{};
    if (::fstat(fd, &made) == 0 &&
        ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        made.st_dev == named.st_dev && made.st_ino == named.st_ino)
        ::unlinkat(folder, name.c_str(), 0);
    return fail(error);
}

FileStatus ReplaceFileContents(const std::string& path, const std::string& bytes, unsigned mode,
                               int* systemError) {
    const auto fail = [systemError](int error) {
        if (systemError) *systemError = error;
        return StatusFromErrno(error);
    };
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = path + "." + NewUuidText() + ".tmp";
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return fail(errno);
    bool ok = ModeWriteAndSync(fd, bytes, mode);
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return fail(error);
    }
    // The new name itself lasts a power cut only once the folder is synced:
    // a folder that cannot be synced is a failure the caller must hear of
    // (the new contents are in place, but may not outlive the machine).
    const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return fail(errno);
    const bool synced = !TestFault("folder-sync") && (TestSkipsSyncs() || ::fsync(folder) == 0);
    error = synced ? 0 : (errno != 0 ? errno : EIO);
    ::close(folder);
    return synced ? FileStatus::Ok : fail(error);
}

FileStatus SyncFolderOf(const std::string& path, int* systemError) {
    const std::string folder = FolderOf(path);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        if (!TestSkipsSyncs() && ::fsync(fd) != 0) error = errno;
        ::close(fd);
    }
    if (error != 0) {
        if (systemError) *systemError = error;
        return StatusFromErrno(error);
    }
    if (g_recorder) Record(FileEvent::Kind::FolderSynced, folder);
    return FileStatus::Ok;
}

int FileMode(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return static_cast<int>(info.st_mode & 07777);
}

FileStatus CheckPrivateFolder(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return StatusFromErrno(errno);
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
        return FileStatus::AccessDenied;
    return FileStatus::Ok;
}

FolderChangeLock::FolderChangeLock(const std::string& path) {
    if (TestFault("folder-lock")) return;
    const std::string folder = FolderOf(path);
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
    // A network file system keeps a folder's flock to the machine that takes
    // it: the turn is also a write lock of the first byte of the folder's
    // lock file, which the server holds for every machine.
    lockFd_ = ::open((folder + "/" + kFolderLockName).c_str(),
                     O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    int rc = -1;
    if (lockFd_ >= 0) {
        struct flock lock = MakeLock(0, 1, F_WRLCK);
        do {
            rc = fcntl(lockFd_, F_OFD_SETLKW, &lock);
        } while (rc != 0 && errno == EINTR);
    }
    if (rc != 0) {
        if (lockFd_ >= 0) ::close(lockFd_);
        ::close(fd_);
        lockFd_ = -1;
        fd_ = -1;
    }
}

FolderChangeLock::~FolderChangeLock() {
    if (lockFd_ >= 0) ::close(lockFd_);  // releases the lock of the byte
    if (fd_ >= 0) ::close(fd_);          // and then the folder's
}

int LastSystemError() {
    return errno;
}

std::string SystemErrorText(int error) {
    char buffer[256];
    const char* text = strerror_r(error, buffer, sizeof buffer);  // GNU form
    return text ? std::string(text) : std::string();
}

FileStatus OpenForAppendNoFollow(File& file, const std::string& path, Access access,
                                 ShareMode share, unsigned mode, bool* created) {
    *created = false;
    file.Close();
    const int flags =
        O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (access == Access::Read ? O_RDONLY : O_RDWR);
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        const int error = errno;
        if (error != ENOENT) {
            file.errno_ = error;
            return error == ELOOP ? FileStatus::Failed : StatusFromErrno(error);
        }
        // Made under a name of its own and published with link(), which
        // never follows a link planted meanwhile (Exists then).
        const FileStatus status = file.Open(path, access, share, Disposition::CreateNew, mode);
        *created = status == FileStatus::Ok;
        return status;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        file.errno_ = EINVAL;
        return FileStatus::Failed;
    }
    // Back to blocking transfers for a regular file.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if ((info.st_mode & 07777 & ~mode) != 0 && info.st_uid == ::geteuid())
        ::fchmod(fd, info.st_mode & mode & 07777);
    file.fd_ = fd;
    file.access_ = access;
    file.path_ = path;
    const FileStatus status = file.TakeShareMarkers(access, share);
    if (status != FileStatus::Ok) file.Abandon();
    return status;
}

RegularFileRead ReadBoundedRegularFile(const std::string& path, std::size_t limit,
                                       std::string& bytes) {
    bytes.clear();
    // O_NONBLOCK: a FIFO in the file's place does not hold the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return RegularFileRead::Missing;
        return errno == ELOOP ? RegularFileRead::NotRegular : RegularFileRead::Failed;
    }
    struct stat info {};
    RegularFileRead result = RegularFileRead::Ok;
    if (::fstat(fd, &info) != 0) {
        result = RegularFileRead::Failed;
    } else if (!S_ISREG(info.st_mode)) {
        result = RegularFileRead::NotRegular;
    } else if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > limit) {
        result = RegularFileRead::TooLarge;
    }
    // The size is taken before anything is read, and no more than the limit
    // is ever read: a file that grows meanwhile is refused as too large.
    if (result == RegularFileRead::Ok) {
        bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                result = RegularFileRead::Failed;
                break;
            }
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        if (result == RegularFileRead::Ok && done > limit) result = RegularFileRead::TooLarge;
        bytes.resize(result == RegularFileRead::Ok ? done : 0);
    }
    ::close(fd);
    return result;
}

unsigned ModeUnderUmask(unsigned mode) {
    // The umask read from the kernel's own account of the process: setting it
    // to read it back would race with the other threads' creations.
    unsigned mask = 022;
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr) {
            unsigned value = 0;
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = value;
                break;
            }
        }
        std::fclose(status);
    }
    return mode & ~mask & 07777;
}

}  // namespace platform
