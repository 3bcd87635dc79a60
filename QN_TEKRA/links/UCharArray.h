#pragma once
// The byte buffer of every processor message: a growable array of bytes,
// never NUL-terminated by itself. New bytes are zero.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tekra {

class CUCharArray {
  public:
    CUCharArray() = default;
    explicit CUCharArray(std::string_view bytes) : bytes_(bytes.begin(), bytes.end()) {}

    int GetSize() const { return static_cast<int>(bytes_.size()); }
    bool IsEmpty() const { return bytes_.empty(); }
    // Grows with zero bytes or cuts.
    void SetSize(int size) { bytes_.resize(size < 0 ? 0 : static_cast<std::size_t>(size)); }
    void RemoveAll() { bytes_.clear(); }

    // The byte at `index`; `MessageBufferError` outside the array.
    unsigned char GetAt(int index) const;
    // Replaces the byte at `index`; `MessageBufferError` outside the array.
    void SetAt(int index, unsigned char value);
    void Add(unsigned char value) { bytes_.push_back(value); }
    void Append(const CUCharArray& other) {
        bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end());
    }
    void Append(std::string_view bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }

    const unsigned char* GetData() const { return bytes_.data(); }
    // Every byte, NULs included.
    std::string ToBytes() const { return std::string(bytes_.begin(), bytes_.end()); }
    // The bytes up to the first zero byte.
    std::string ToText() const;

    bool operator==(const CUCharArray& other) const = default;

  private:
    std::vector<unsigned char> bytes_;
};

}  // namespace tekra
