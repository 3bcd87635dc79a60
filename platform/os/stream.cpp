/*
 * Implements Stream over a File with optional CR LF translation. Reads and writes share one work
 * buffer, the caller's or a 512-byte scratch when unbuffered, and pending_ records which direction
 * it holds: reading after writing flushes first, writing after reading drops the cache. position_
 * is the raw file offset of the next byte, and every file access goes through ReadAt or WriteAt at
 * an explicit offset.
 */
#include "platform/os/stream.h"

#include <cerrno>
#include <cstring>

namespace platform {

namespace {
constexpr std::size_t kScratchSize = 512;
}

bool Stream::Attach(File& file, const std::string& mode, char* buffer, std::size_t size) {
    if (!file.IsOpen() || mode.empty()) return false;
    // Only the first character picks the kind; '+' and 'b' may appear anywhere after it, so "r+b"
    // is readable, writable and binary.
    const char kind = mode[0];
    if (kind != 'r' && kind != 'w' && kind != 'a') return false;
    const bool plus = mode.find('+') != std::string::npos;
    const bool readable = kind == 'r' || plus;
    const bool writable = kind != 'r' || plus;
    // A mode that needs an access the file lacks is refused, such as "r+" on a write-only file.
    if ((readable && file.GetAccess() == Access::Write) ||
        (writable && file.GetAccess() == Access::Read)) {
        return false;
    }
    file_ = &file;
    readable_ = readable;
    writable_ = writable;
    append_ = kind == 'a';
    text_ = mode.find('b') == std::string::npos;
    buffer_ = size >= 2 ? buffer : nullptr;
    capacity_ = size >= 2 ? size : 0;
    if (capacity_ == 0) scratch_.assign(kScratchSize, '\0');
    pending_ = Pending::None;
    position_ = 0;
    readStart_ = readLength_ = readIndex_ = writeLength_ = 0;
    eof_ = error_ = false;
    systemError_ = 0;
    return true;
}

char* Stream::WorkBuffer() {
    return capacity_ >= 2 ? buffer_ : scratch_.data();
}

std::size_t Stream::WorkSize() const {
    return capacity_ >= 2 ? capacity_ : scratch_.size();
}

void Stream::Fail(int error) {
    error_ = true;
    systemError_ = error;
}

void Stream::DropReadCache() {
    readLength_ = readIndex_ = 0;
    readStart_ = position_;
    if (pending_ == Pending::Reading) pending_ = Pending::None;
}

void Stream::EndUnbufferedCall() {
    if (IsBuffered()) return;
    DropReadCache();
}

bool Stream::Fill(std::uint64_t offset) {
    std::size_t done = 0;
    FileStatus status = file_->ReadAt(offset, WorkBuffer(), WorkSize(), &done);
    readStart_ = offset;
    readIndex_ = 0;
    readLength_ = done;
    if (status == FileStatus::Failed) {
        Fail(file_->SystemError());
        return false;
    }
    if (done == 0) {
        eof_ = true;
        return false;
    }
    return true;
}

bool Stream::WriteRaw(const char* data, std::size_t size) {
    std::uint64_t offset = position_;
    if (append_) {
        // In append mode each raw write lands at the file's size taken just before it, whatever
        // Seek set.
        std::int64_t end = file_->Size();
        if (end < 0) {
            Fail(file_->SystemError());
            return false;
        }
        offset = static_cast<std::uint64_t>(end);
    }
    if (file_->WriteAt(offset, data, size) != FileStatus::Ok) {
        Fail(file_->SystemError() != 0 ? file_->SystemError() : EIO);
        return false;
    }
    position_ = offset + size;
    return true;
}

std::size_t Stream::Read(void* out, std::size_t size) {
    if (file_ == nullptr || !readable_) {
        Fail(EBADF);
        return 0;
    }
    if (pending_ == Pending::Writing && Flush() != 0) return 0;
    if (pending_ != Pending::Reading) {
        readLength_ = readIndex_ = 0;
        pending_ = Pending::Reading;
    }
    auto* target = static_cast<char*>(out);
    std::size_t delivered = 0;
    while (delivered < size) {
        // In unbuffered mode the previous cache was dropped, so this refill starts just past the
        // bytes already delivered.
        if (readIndex_ >= readLength_ && !Fill(position_)) break;
        const char* cache = WorkBuffer();
        char c = cache[readIndex_];
        if (text_ && c == '\r') {
            // With a 4-byte buffer over "abc\r\nd" the first fill holds "abc\r"; the CR is last,
            // so Fill(3) loads "\r\nd" and the pair yields one LF with position_ at 5. A CR
            // already at index 0 is not refilled again, so a lone final CR is kept.
            if (readIndex_ + 1 >= readLength_ && readIndex_ > 0) {
                // The CR ends the cache: read again from it to see what follows.
                if (!Fill(position_)) break;
                cache = WorkBuffer();
            }
            if (readIndex_ + 1 < readLength_ && cache[readIndex_ + 1] == '\n') {
                target[delivered++] = '\n';
                readIndex_ += 2;
                position_ += 2;
                continue;
            }
        }
        target[delivered++] = c;
        ++readIndex_;
        ++position_;
    }
    EndUnbufferedCall();
    return delivered;
}

bool Stream::GetLine(char* out, std::size_t size) {
    if (size == 0) return false;
    std::size_t count = 0;
    // Stops one short of size to leave room for the NUL; a size of 1 gives an empty string and
    // false.
    while (count + 1 < size) {
        char c;
        if (Read(&c, 1) != 1) break;
        out[count++] = c;
        if (c == '\n') break;
    }
    out[count] = '\0';
    return count > 0;
}

bool Stream::GetLine(std::string& line) {
    line.clear();
    char c;
    while (Read(&c, 1) == 1) {
        line.push_back(c);
        if (c == '\n') break;
    }
    return !line.empty();
}

std::size_t Stream::Write(const void* data, std::size_t size) {
    if (file_ == nullptr || !writable_) {
        Fail(EBADF);
        return 0;
    }
    if (pending_ == Pending::Reading) DropReadCache();
    const auto* source = static_cast<const char*>(data);
    if (!IsBuffered()) {
        std::string raw;
        // Unbuffered output is translated into one string and reaches the file in a single raw
        // write; the reserve allows one CR per eight bytes.
        raw.reserve(size + size / 8);
        for (std::size_t i = 0; i < size; ++i) {
            if (text_ && source[i] == '\n') raw.push_back('\r');
            raw.push_back(source[i]);
        }
        pending_ = Pending::None;
        return WriteRaw(raw.data(), raw.size()) ? size : 0;
    }
    pending_ = Pending::Writing;
    char* cache = WorkBuffer();
    auto put = [&](char c) {
        // Flush resets pending_ to None, so it is set back to Writing; on a flush failure the
        // count of source bytes already taken is returned.
        if (writeLength_ == WorkSize() && Flush() != 0) return false;
        pending_ = Pending::Writing;
        cache[writeLength_++] = c;
        return true;
    };
    for (std::size_t i = 0; i < size; ++i) {
        if (text_ && source[i] == '\n' && !put('\r')) return i;
        if (!put(source[i])) return i;
    }
    return size;
}

int Stream::Flush() {
    if (file_ == nullptr) return -1;
    if (pending_ == Pending::Reading) {
        DropReadCache();
        return 0;
    }
    if (pending_ == Pending::Writing && writeLength_ > 0) {
        std::size_t length = writeLength_;
        // The buffer is emptied before the write, so a failed write loses its bytes instead of
        // retrying them.
        writeLength_ = 0;
        pending_ = Pending::None;
        if (!WriteRaw(WorkBuffer(), length)) return -1;
    }
    pending_ = Pending::None;
    return 0;
}

int Stream::Seek(std::int64_t offset) {
    if (file_ == nullptr || offset < 0) {
        Fail(EINVAL);
        return -1;
    }
    if (Flush() != 0) return -1;
    position_ = static_cast<std::uint64_t>(offset);
    DropReadCache();
    eof_ = false;
    return 0;
}

std::int64_t Stream::Tell() {
    if (file_ == nullptr) return -1;
    if (pending_ == Pending::Writing) {
        // Waiting bytes count at position_ plus their length; in append mode they are flushed
        // first because they land at the file's end, not at position_.
        if (append_ && Flush() != 0) return -1;
        return static_cast<std::int64_t>(position_ + writeLength_);
    }
    return static_cast<std::int64_t>(position_);
}

int Stream::Close() {
    if (file_ == nullptr) return -1;
    int rc = Flush();
    // The file is closed and the stream detached even after a failed flush; the result is then -1.
    if (file_->Close() != 0) {
        Fail(file_->SystemError());
        rc = -1;
    }
    file_ = nullptr;
    pending_ = Pending::None;
    return rc;
}

}  // namespace platform
