/*
 * Opens and drives the plain files of the data layer. `Open` looks up the numeric access flags in
 * a rule table, which gives the platform access, whether to create or truncate, append and the
 * stream mode. It maps the share type, sends device names to the given name rather than the full
 * path, and repeats a refused open while the user agrees. `FHandle` keeps its own position and
 * reads and writes there with positioned platform calls. `FStream` opens through `FHandle::Open`
 * and then attaches a buffered stream to the same platform file. Failures are reported through
 * `ActiveFileReports()`.
 */
#include "QN_TEKRA/data/SysFile.h"

#include <algorithm>
#include <cerrno>

#include "QN_TEKRA/data/FileReports.h"
#include "platform/os/paths.h"

namespace tekra {

namespace {

struct AccessRule {
    unsigned flags;
    platform::Access access;
    bool create;
    bool append;
    const char* streamMode;
};

constexpr AccessRule kAccessRules[] = {
    {1, platform::Access::Read, false, false, "r"},
    {2, platform::Access::Write, true, false, "w"},
    {3, platform::Access::ReadWrite, true, false, "r+"},
    {6, platform::Access::Write, true, true, "a"},
    {7, platform::Access::ReadWrite, true, true, "a+"},
};

// Linear search of the table; flags such as 0, 4 or 5 have no row and give null, which `Open`
// reports as an access-flags error.
const AccessRule* FindAccessRule(unsigned flags) {
    for (const AccessRule& rule : kAccessRules) {
        if (rule.flags == flags) return &rule;
    }
    return nullptr;
}

platform::ShareMode ShareOfType(unsigned share) {
    static const platform::ShareMode kShares[] = {
        platform::ShareMode::None(),
        platform::ShareMode::DenyWrite(),
        platform::ShareMode::DenyRead(),
        platform::ShareMode::Exclusive(),
    };
    // Any share type from 4 up falls back to deny none instead of indexing past the table.
    return share < 4 ? kShares[share] : platform::ShareMode::None();
}

// A path is a device only when it equals one of these names whole once uppercased, so "com1"
// matches but "COM1:" or a path ending in "NUL" does not.
constexpr const char* kDeviceNames[] = {"LPT1", "LPT2", "LPT3", "LPT4", "PRN",  "COM1", "COM2",
                                        "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "NUL"};
constexpr const char kNullDevice[] = "/dev/null";

// Only ASCII a-z are changed; every other byte, including non-ASCII, passes through as it is.
std::string Upper(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

bool IsDeviceName(const std::string& path) {
    const std::string upper = Upper(path);
    return std::any_of(std::begin(kDeviceNames), std::end(kDeviceNames),
                       [&](const char* name) { return upper == name; });
}

// Only these two refusals lead to the retry question; any other failure, such as a missing file,
// ends the loop at once.
bool AsksForRetry(platform::FileStatus status) {
    return status == platform::FileStatus::SharingViolation ||
           status == platform::FileStatus::AccessDenied;
}

}  // namespace

FHandle::FHandle(const std::string& path, unsigned mode, unsigned access, unsigned share,
                 int retry) {
    Open(path, mode, access, share, retry);
}

FHandle::~FHandle() {
    Close();
}

std::int16_t FHandle::Open(const std::string& path, unsigned mode, unsigned access, unsigned share,
                           int retry) {
    // An open object answers 1 and ignores the new path, flags and share, so reopening needs
    // `Close` first.
    if (openFlag_ != 0) return openFlag_;
    givenPath_ = path;
    fullPath_ = platform::AbsolutePath(path);

    const AccessRule* rule = FindAccessRule(access);
    if (rule == nullptr) {
        ActiveFileReports().AccessFlagsError(givenPath_);
        return openFlag_;
    }
    const bool device = IsDeviceName(path);
    std::string target = device ? path : fullPath_;
    platform::ShareMode shareMode = ShareOfType(share);
    platform::Disposition disposition = platform::Disposition::OpenExisting;
    if (rule->create) {
        // Truncation needs both a creating rule and a non-device path; read only (flags 1) keeps
        // OpenExisting, so the truncate bit has no effect there.
        const bool truncate = (mode & kModeTruncate) != 0 && !device;
        disposition =
            truncate ? platform::Disposition::CreateAlways : platform::Disposition::OpenAlways;
    }
    if (device && Upper(path) == "NUL") {
        target = kNullDevice;
        shareMode = platform::ShareMode::None();  // the one null device is never held
    }

    platform::FileStatus status;
    // With retry flag 0 this makes exactly one attempt; otherwise it loops until success, a
    // non-retryable status or the user declining.
    for (;;) {
        status = file_.Open(target, rule->access, shareMode, disposition);
        if (status == platform::FileStatus::Ok || retry == 0 || !AsksForRetry(status)) break;
        if (!ActiveFileReports().AskRetry(givenPath_)) break;
    }
    if (status != platform::FileStatus::Ok) {
        // The open failure is reported only when the retry flag is set; with flag 0 the caller
        // just gets 0.
        if (retry != 0) {
            const int error = file_.SystemError();
            ActiveFileReports().FileError(error, givenPath_, platform::SystemErrorText(error));
        }
        return openFlag_;
    }
    // The position starts at 0 even in append mode, where writes ignore it and go to the end.
    position_ = 0;
    append_ = rule->append;
    accessFlags_ = access;
    openFlag_ = 1;
    return openFlag_;
}

int FHandle::Close() {
    // Closing an object that is not open only clears the flag and answers 0.
    if (!file_.IsOpen()) {
        openFlag_ = 0;
        return 0;
    }
    int result = file_.Close();
    openFlag_ = 0;
    return result;
}

void FHandle::ReportFailure(int error) {
    // Error 0 means "use the file's last system error", and EIO when the platform has none.
    if (error == 0) error = file_.SystemError() != 0 ? file_.SystemError() : EIO;
    ActiveFileReports().FileError(error, givenPath_, platform::SystemErrorText(error));
}

std::uint32_t FHandle::Read(void* buffer, std::uint32_t count) {
    if (!file_.IsOpen()) {
        ReportFailure(EBADF);
        return 0;
    }
    std::size_t done = 0;
    platform::FileStatus status =
        file_.ReadAt(static_cast<std::uint64_t>(position_), buffer, count, &done);
    // Only a hard failure is reported; a short read at end of file returns the bytes that arrived,
    // and the position advances by that count.
    if (status == platform::FileStatus::Failed) {
        ReportFailure(0);
        return 0;
    }
    position_ += static_cast<std::int64_t>(done);
    return static_cast<std::uint32_t>(done);
}

std::uint32_t FHandle::Write(const void* data, std::uint32_t count) {
    if (!file_.IsOpen() || file_.GetAccess() == platform::Access::Read) {
        ReportFailure(EBADF);
        return 0;
    }
    std::int64_t offset = position_;
    // In append mode every write goes at the file's size as it is now, so data written meanwhile
    // by others is not overwritten.
    if (append_) {
        offset = file_.Size();
        if (offset < 0) {
            ReportFailure(0);
            return 0;
        }
    }
    if (file_.WriteAt(static_cast<std::uint64_t>(offset), data, count) !=
        platform::FileStatus::Ok) {
        ReportFailure(0);
        return 0;
    }
    // The position moves past the written block; with append, for example a 10-byte write to a
    // 100-byte file leaves it at 110.
    position_ = offset + count;
    return count;
}

int FHandle::Seek(std::int64_t offset) {
    if (!file_.IsOpen()) {
        ReportFailure(EBADF);
        return 0;
    }
    // Seeking beyond the end is allowed; only a negative offset is refused, with EINVAL.
    if (offset < 0) {
        ReportFailure(EINVAL);
        return 0;
    }
    position_ = offset;
    return 1;
}

// The position set by the seek stays even when the read then fails.
std::uint32_t FHandle::ReadAt(std::int64_t offset, void* buffer, std::uint32_t count) {
    if (Seek(offset) == 0) return 0;
    return Read(buffer, count);
}

std::uint32_t FHandle::WriteAt(std::int64_t offset, const void* data, std::uint32_t count) {
    if (Seek(offset) == 0) return 0;
    return Write(data, count);
}

FStream::FStream(const std::string& path, unsigned mode, unsigned access, unsigned share,
                 std::size_t bufferSize, int retry) {
    Open(path, mode, access, share, bufferSize, retry);
}

FStream::~FStream() {
    if (stream_.IsAttached()) stream_.Close();  // closes the descriptor too
    openFlag_ = 0;
}

int FStream::Open(const std::string& path, unsigned mode, unsigned access, unsigned share,
                  std::size_t bufferSize, int retry) {
    if (IsOpen()) return 1;
    if (FHandle::Open(path, mode, access, share, retry) == 0) return 0;
    // The rule cannot be null here, because `FHandle::Open` only succeeds for flags that are in
    // the table.
    std::string modeText = FindAccessRule(access)->streamMode;
    // Untranslated mode adds "b", so access 3 with mode bit 1 gives "r+b".
    if ((mode & kModeUntranslated) != 0) modeText += "b";
    bufferSize_ = std::min(bufferSize, kMaxStreamBuffer);
    buffer_.reset(bufferSize_ != 0 ? new char[bufferSize_] : nullptr);
    // When attaching fails, the handle is closed and the buffer freed, so the object is left fully
    // closed and can be opened again.
    if (!stream_.Attach(file_, modeText, buffer_.get(), bufferSize_)) {
        FHandle::Close();
        buffer_.reset();
        bufferSize_ = 0;
        return 0;
    }
    return 1;
}

int FStream::Close() {
    if (!stream_.IsAttached()) return FHandle::Close();
    int result = stream_.Close();
    if (result != 0) {
        ActiveFileReports().CloseError(givenPath_,
                                       platform::SystemErrorText(stream_.SystemError()));
    }
    openFlag_ = 0;
    // The buffer is freed only after the stream is closed, because the closing flush may still use
    // it.
    buffer_.reset();
    bufferSize_ = 0;
    return result;
}

int FStream::Seek(std::int64_t offset) {
    if (!stream_.IsAttached()) {
        ReportFailure(EBADF);
        return -1;
    }
    // The stream keeps its own position; `position_` of the handle is not updated here.
    int result = stream_.Seek(offset);
    if (result != 0) ReportFailure(stream_.SystemError());
    return result;
}

int FStream::Read(void* buffer, std::size_t length) {
    if (!stream_.IsAttached()) {
        ReportFailure(EBADF);
        return 0;
    }
    if (stream_.Read(buffer, length) == length) return 1;
    // A short read at end of file without a stream error gives `kEndOfFileIndication` and no
    // message; any other short read is reported.
    if (stream_.Eof() && !stream_.Error()) return kEndOfFileIndication;
    ReportFailure(stream_.SystemError());
    return 0;
}

int FStream::Write(const void* data, std::size_t length) {
    if (!stream_.IsAttached()) {
        ReportFailure(EBADF);
        return 0;
    }
    if (stream_.Write(data, length) == length) return 1;
    ReportFailure(stream_.SystemError());
    return 0;
}

}  // namespace tekra
