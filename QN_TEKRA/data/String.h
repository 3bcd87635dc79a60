#pragma once
// The data layer's own 8-bit text: field values, dates, phone and zip texts,
// record descriptions and message texts.
//
// Layout of the value (kept in this order):
//
// | member    | type      | meaning                                              |
// |-----------|-----------|------------------------------------------------------|
// | text      | char*     | always NUL-terminated; the shared empty text or a    |
// |           |           | zero-filled heap buffer of `capacity` bytes          |
// | capacity  | uint16    | bytes owned by the buffer (0 for the shared text)    |
// | length    | uint16    | logical length                                       |
//
// The capacity of a length n is (n / 16 + 1) * 16: always room for the NUL.
// The buffer grows through `SetLength` only and never shrinks.
//
// The logical length normally equals the characters before the NUL, but
// `SetLength`, `PadTo`, `Mid` and `TrimLeft` can leave it apart (see each).
// Equality compares the logical length; ordering reads the text up to the NUL.
//
// Lengths stop at `kMaxLength` (65,519: its capacity 65,520 is the largest
// that fits 16 bits). A longer request is cut there, and every copy into the
// buffer is bounded by the capacity, so no sequence of operations writes past
// the buffer.
#include <cstdint>
#include <string>

namespace tekra {

class String {
  public:
    static constexpr int kMaxLength = 65519;

    // Empty text that already owns a zeroed 16-byte buffer.
    String();
    String(const char* text);  // NOLINT: texts convert as in the design
    String(const String& other);
    explicit String(char c);
    // `count` copies of `fill`.
    String(int count, char fill);
    virtual ~String();

    String& operator=(const String& other) { return Assign(other); }
    String& operator=(const char* text) { return AssignText(text); }

    // (max(n, 0) / 16 + 1) * 16: 0 -> 16, 15 -> 16, 16 -> 32, 100 -> 112.
    static int RoundCapacity(int n);

    // Releases the buffer; the object points at the shared empty text with
    // capacity and length 0.
    void Empty();
    // Grows the buffer (zeroed, old text copied up to its NUL) when the
    // capacity of `n` is larger, then sets the length to `n` (cut to
    // [0, kMaxLength]). Writes no character besides the copy.
    void SetLength(int n);

    const char* GetText() const { return text_; }
    int GetLength() const { return length_; }
    int GetCapacity() const { return capacity_; }
    bool OwnsBuffer() const { return text_ != SharedEmpty(); }
    // The character at `index`; an index at or past the length gives the
    // position at the length. Never write through it on a String that owns
    // no buffer.
    char* At(int index);
    const char* At(int index) const;

    String& AssignText(const char* text);
    String& Assign(const String& other);
    String& AppendText(const char* text);
    String& CatText(const char* text) { return AppendText(text); }
    String& Append(const String& other) { return AppendText(other.GetText()); }
    String& Cat(const String& other) { return Append(other); }
    String& AppendChar(char c);
    String& CatChar(char c) { return AppendChar(c); }

    bool EqualsText(const char* text) const;
    bool EqualsString(const String& other) const;
    // 0 when equal by `EqualsString`, otherwise 1.
    int NotEquals(const String& other) const;
    bool IsLess(const String& other) const;
    bool IsLessOrEqual(const String& other) const;
    bool IsGreater(const String& other) const;
    bool IsGreaterOrEqual(const String& other) const;
    // True for no text or white space only within the length.
    bool IsBlank() const;

    // printf-style formatting to the exact size of the result (cut at
    // kMaxLength), then assignment.
    String& Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The text of string resource `id` (library first, then each registered
    // resource library); empty when none holds it. True when found.
    bool LoadString(std::uint32_t id);

    void FillBlanks();
    void SetLengthFill(int n, char c);
    void PadTo(int width);
    void DeleteBlankFill(int pos, int count);
    void InsertChar(int pos, char c);
    void MakeUpper();
    void TrimRight();
    void TrimLeft();

    String Mid(int index, int count) const;
    String Left(int n) const { return Mid(0, n); }
    String Right(int n) const { return Mid(length_ - n, n); }

    std::string ToStd() const { return std::string(text_); }

  private:
    static char* SharedEmpty();
    // Copies `text` to the current NUL, bounded by the capacity.
    void CopyAtEnd(const char* text);

    char* text_;
    std::uint16_t capacity_ = 0;
    std::uint16_t length_ = 0;
};

String operator+(const String& left, const String& right);
String operator+(const char* left, const String& right);
String operator+(const String& left, const char* right);
String operator+(char left, const String& right);
String operator+(const String& left, char right);

// White space as the C locale's isspace has it, independent of any locale the
// host may set.
bool IsSpaceChar(char c);

}  // namespace tekra
