#pragma once
// The class library's 8-bit string, as the exported functions and dialogs use
// it. Bytes, not characters: no code page, no locale. Upper- and lower-casing
// touch only the ASCII letters.
#include <cstdarg>
#include <string>
#include <string_view>

namespace platform {

class CString {
  public:
    CString() = default;
    CString(const char* text) : text_(text ? text : "") {}  // NOLINT: implicit as in the design
    CString(const char* text, int length);
    CString(std::string text) : text_(std::move(text)) {}  // NOLINT
    CString(char ch, int repeat);

    int GetLength() const { return static_cast<int>(text_.size()); }
    bool IsEmpty() const { return text_.empty(); }
    void Empty() { text_.clear(); }
    const char* GetString() const { return text_.c_str(); }
    operator const char*() const { return text_.c_str(); }  // NOLINT
    const std::string& str() const { return text_; }

    // Character at `index`; 0 outside the text.
    char GetAt(int index) const;
    // Replaces the character at `index`; ignored outside the text.
    void SetAt(int index, char ch);

    // printf rules. The result has exactly the formatted size: nothing is
    // cut and nothing overruns. A format error leaves the text empty.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* format, va_list args);
    void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Counts are clamped to the text: Left(-1) is empty, Mid(99) is empty.
    CString Left(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString Right(int count) const;

    // Zero-based position of the first match at or after `start`; -1 when none.
    int Find(char ch, int start = 0) const;
    int Find(const char* sub, int start = 0) const;
    int ReverseFind(char ch) const;

    // Number of replacements made. An empty `old` replaces nothing.
    int Replace(char oldCh, char newCh);
    int Replace(const char* oldText, const char* newText);

    // Without arguments trims white space (blank, tab, CR, LF, VT, FF).
    CString& Trim();
    CString& TrimLeft();
    CString& TrimRight();
    CString& Trim(char target);
    CString& TrimLeft(char target);
    CString& TrimRight(char target);
    CString& TrimLeft(const char* targets);
    CString& TrimRight(const char* targets);

    CString& MakeUpper();
    CString& MakeLower();

    // <0, 0, >0 by unsigned bytes.
    int Compare(const char* other) const;
    int CompareNoCase(const char* other) const;

    CString& operator+=(const CString& more);
    CString& operator+=(const char* more);
    CString& operator+=(char ch);

  private:
    std::string text_;
};

CString operator+(const CString& a, const CString& b);
CString operator+(const CString& a, const char* b);
CString operator+(const char* a, const CString& b);
CString operator+(const CString& a, char b);

bool operator==(const CString& a, const CString& b);
bool operator==(const CString& a, const char* b);
inline bool operator==(const char* a, const CString& b) {
    return b == a;
}
bool operator<(const CString& a, const CString& b);
inline bool operator!=(const CString& a, const CString& b) {
    return !(a == b);
}
inline bool operator!=(const CString& a, const char* b) {
    return !(a == b);
}
inline bool operator!=(const char* a, const CString& b) {
    return !(b == a);
}
inline bool operator>(const CString& a, const CString& b) {
    return b < a;
}
inline bool operator<=(const CString& a, const CString& b) {
    return !(b < a);
}
inline bool operator>=(const CString& a, const CString& b) {
    return !(a < b);
}

// The class library's one-argument formatting: every "%1" of `format` becomes
// `argument`; the result goes to `out`.
void FormatString1(CString& out, const char* format, const char* argument);

}  // namespace platform
