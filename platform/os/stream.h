#pragma once
// Buffered streams over a `File`, with the desktop runtime's text mode.
//
// A stream is attached to an open `File` with a mode text ("r", "w", "r+",
// "a", "a+", each optionally with "b"). Without "b" the stream translates line
// ends as the desktop runtime does: every LF written becomes CR LF on disk,
// and every CR LF read comes back as LF (a lone CR is kept). A text written
// as "key=value\r\n" therefore ends in CR CR LF on disk, which stored settings
// files rely on.
//
// Positions (`Tell`, `Seek`) are byte offsets in the file, whatever the
// translation. In an append mode every write goes to the end of the file.
// Attaching does not truncate; the opener decides that.
//
// Buffering: with a buffer of at least 2 bytes the stream is fully buffered
// in it; with a smaller one (0 = unbuffered) every write reaches the file
// before the call returns and nothing read is kept between calls. The
// buffer belongs to the caller and must outlive the stream.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/file.h"

namespace platform {

class Stream {
  public:
    Stream() = default;
    ~Stream() = default;  // the caller closes; nothing is flushed here
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Attaches to `file` (open, not owned). False for an unknown mode text or
    // a mode that asks for an access the file was not opened with.
    bool Attach(File& file, const std::string& mode, char* buffer, std::size_t size);
    bool IsAttached() const { return file_ != nullptr; }
    bool IsText() const { return text_; }
    bool IsBuffered() const { return capacity_ >= 2; }
    std::size_t BufferSize() const { return capacity_; }

    // Reads up to `size` bytes (after translation); fewer at end of file (the
    // end-of-file state is then set) or on a failure (the error state is set).
    std::size_t Read(void* out, std::size_t size);
    // Reads one line with its LF (fgets rules): at most `size` - 1 bytes, NUL
    // added. False when nothing was read (end of file or failure).
    bool GetLine(char* out, std::size_t size);
    // Reads one line into `line` (LF kept). False when nothing was read.
    bool GetLine(std::string& line);
    // Writes `size` bytes (before translation); the count taken, `size`
    // unless the error state was set.
    std::size_t Write(const void* data, std::size_t size);
    std::size_t WriteText(const std::string& text) { return Write(text.data(), text.size()); }
    // Writes buffered bytes to the file: 0, or -1 with the error state set.
    int Flush();
    // Moves to `offset` from the start (buffered writes go out first) and
    // clears the end-of-file state: 0, or -1 (negative offset or a failed
    // flush).
    int Seek(std::int64_t offset);
    // The current offset, or -1.
    std::int64_t Tell();

    bool Eof() const { return eof_; }
    bool Error() const { return error_; }
    void ClearError() {
        eof_ = false;
        error_ = false;
    }
    // errno of the last failure.
    int SystemError() const { return systemError_; }

    // Flushes and closes the file: 0, or -1 when either failed. Detaches.
    int Close();

  private:
    enum class Pending { None, Reading, Writing };

    char* WorkBuffer();
    std::size_t WorkSize() const;
    // Drops the read cache so that the next read goes to the file.
    void DropReadCache();
    // Reads the file from `offset` into the work buffer: false at end of file
    // (eof set) or on failure (error set).
    bool Fill(std::uint64_t offset);
    bool WriteRaw(const char* data, std::size_t size);
    void Fail(int error);
    // Ends a call in unbuffered mode: nothing stays cached.
    void EndUnbufferedCall();

    File* file_ = nullptr;
    bool readable_ = false;
    bool writable_ = false;
    bool append_ = false;
    bool text_ = true;
    char* buffer_ = nullptr;
    std::size_t capacity_ = 0;
    std::vector<char> scratch_;  // work buffer of an unbuffered stream

    Pending pending_ = Pending::None;
    std::uint64_t position_ = 0;   // file offset of the next byte
    std::uint64_t readStart_ = 0;  // file offset of work buffer byte 0
    std::size_t readLength_ = 0;   // bytes cached
    std::size_t readIndex_ = 0;    // next cached byte
    std::size_t writeLength_ = 0;  // translated bytes waiting
    bool eof_ = false;
    bool error_ = false;
    int systemError_ = 0;
};

}  // namespace platform
