#pragma once
// Plain files of the data layer: `FHandle` (unbuffered, with a current
// position) and `FStream` (a buffered stream, text mode by default).
//
// Open codes, shared by every caller:
//
// | argument     | value | meaning                                            |
// |--------------|-------|----------------------------------------------------|
// | mode flags   | bit 0 | truncate an existing file (ignored for read only)  |
// |              | bit 1 | untranslated; without it the stream is text mode   |
// | access flags | 1     | read only                           stream "r"     |
// |              | 2     | write only, create when missing     stream "w"     |
// |              | 3     | read and write, create when missing stream "r+"    |
// |              | 6     | write only, create, append          stream "a"     |
// |              | 7     | read and write, create, append      stream "a+"    |
// |              | other | refused: system-error 42901 with the path, even    |
// |              |       | without the retry flag; nothing is opened          |
// | share type   | 0     | deny none                                          |
// |              | 1     | deny write                                         |
// |              | 2     | deny read                                          |
// |              | 3     | deny read and write                                |
// |              | other | deny none                                          |
// | retry flag   | 1     | on a sharing or permission refusal ask the user    |
// |              |       | (8013/8009) and try again on Yes; report a failed  |
// |              |       | open with 8020                                     |
// |              | 0     | fail silently                                      |
//
// Share types hold between the opens of one process as between processes
// (see platform/os/file.h). Device names "LPT1"-"LPT4", "PRN", "COM1"-"COM8"
// and "NUL" (any case) open the given name rather than its full path; "NUL"
// is the null device. Reports go through `ActiveFileReports()`.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/os/file.h"
#include "platform/os/stream.h"

namespace tekra {

constexpr unsigned kModeTruncate = 0x1;
constexpr unsigned kModeUntranslated = 0x2;

// `FStream::Read`'s answer at end of file (the stream's end-of-file mark).
constexpr int kEndOfFileIndication = 0x10;
// Largest stream buffer.
constexpr std::size_t kMaxStreamBuffer = 65535;

class SysFile {
  public:
    virtual ~SysFile() = default;

    bool IsOpen() const { return openFlag_ != 0; }
    std::int16_t OpenFlag() const { return openFlag_; }
    // The path exactly as the caller passed it (used in every message).
    const std::string& GivenPath() const { return givenPath_; }
    // The absolute form of the given path; empty before the first open.
    const std::string& FullPath() const { return fullPath_; }

  protected:
    std::int16_t openFlag_ = 0;
    std::string givenPath_;
    std::string fullPath_;
};

class FHandle : public SysFile {
  public:
    FHandle() = default;
    // Constructs and opens at once (see `Open`).
    FHandle(const std::string& path, unsigned mode, unsigned access, unsigned share, int retry);
    ~FHandle() override;
    FHandle(const FHandle&) = delete;
    FHandle& operator=(const FHandle&) = delete;

    // The open flag: 1 when open. An object already open answers at once.
    std::int16_t Open(const std::string& path, unsigned mode, unsigned access, unsigned share,
                      int retry);
    // The result of the close: 0, or -1 when it failed; 0 when nothing was open.
    int Close();

    // Bytes moved at the current position (fewer at end of file); on failure
    // message 8020 and 0.
    std::uint32_t Read(void* buffer, std::uint32_t count);
    std::uint32_t Write(const void* data, std::uint32_t count);
    // Moves to `offset` from the start: 1, or message 8020 and 0.
    int Seek(std::int64_t offset);
    // Seek, then read or write: bytes moved, or message 8020 and 0.
    std::uint32_t ReadAt(std::int64_t offset, void* buffer, std::uint32_t count);
    std::uint32_t WriteAt(std::int64_t offset, const void* data, std::uint32_t count);

    // The underlying platform file (for byte-range locks).
    platform::File& File() { return file_; }

  protected:
    // Reports 8020 for the file's last system error (or `error`).
    void ReportFailure(int error);
    unsigned AccessFlags() const { return accessFlags_; }

    platform::File file_;
    std::int64_t position_ = 0;
    bool append_ = false;
    unsigned accessFlags_ = 0;
};

class FStream : public FHandle {
  public:
    FStream() = default;
    // Constructs and opens at once (see `Open`).
    FStream(const std::string& path, unsigned mode, unsigned access, unsigned share,
            std::size_t bufferSize, int retry);
    ~FStream() override;

    // 1 when open (also when it already was), 0 on failure. `bufferSize` is
    // cut to 65535; 0 gives an unbuffered stream.
    int Open(const std::string& path, unsigned mode, unsigned access, unsigned share,
             std::size_t bufferSize, int retry);
    // The stream's close result (0 or -1); a failure shows 8019 with the
    // path and the system text. The buffer is freed.
    int Close();
    // Moves to `offset` from the start: 0, or -1 after message 8020.
    int Seek(std::int64_t offset);
    // Reads one block of exactly `length` bytes: 1 when all arrived;
    // `kEndOfFileIndication` at end of file, with no message (callers test
    // the stream's end-of-file state); on any other failure 8020 and 0.
    int Read(void* buffer, std::size_t length);
    // Writes one block: 1, or message 8020 and 0.
    int Write(const void* data, std::size_t length);

    // The attached stream (line reads, flush, position); null when closed.
    platform::Stream* Stream() { return stream_.IsAttached() ? &stream_ : nullptr; }
    std::size_t BufferSize() const { return bufferSize_; }

  private:
    platform::Stream stream_;
    std::unique_ptr<char[]> buffer_;
    std::size_t bufferSize_ = 0;
};

}  // namespace tekra
