/*
 * Implements String's growable NUL-terminated buffer. Every growth goes through SetLength, which
 * clamps the length and allocates a zeroed buffer rounded up to a multiple of 16. The assign,
 * append, pad and insert steps then copy bounded by that capacity. Until it owns a buffer, a
 * String points at one static empty array that no method writes, so each mutator checks OwnsBuffer
 * first. The comparisons and the free operator+ overloads build on AssignText and AppendText.
 */
#include "QN_TEKRA/data/String.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "QN_TEKRA/data/Resources.h"

namespace tekra {

namespace {

int ClampLength(int n) {
    // Negative requests become 0 and larger ones stop at kMaxLength, so the rounded capacity fits
    // the 16-bit field.
    return std::clamp(n, 0, String::kMaxLength);
}

int CompareTexts(const char* a, const char* b) {
    return std::strcmp(a, b);  // strcmp compares as unsigned char
}

}  // namespace

bool IsSpaceChar(char c) {
    // The range tab through carriage return covers tab, newline, vertical tab, form feed and
    // carriage return.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

char* String::SharedEmpty() {
    // Read only: every writer tests against it first.
    static char empty[1] = {'\0'};
    return empty;
}

int String::RoundCapacity(int n) {
    // For n = 20: 20 / 16 = 1, plus 1 is 2, times 16 gives 32.
    return (std::max(n, 0) / 16 + 1) * 16;
}

String::String() : text_(SharedEmpty()) {
    // With length 0 the rounded capacity is 16, so a default String already owns a zeroed buffer.
    SetLength(0);
}

String::String(const char* text) : text_(SharedEmpty()) {
    AssignText(text);
}

String::String(const String& other) : text_(SharedEmpty()) {
    AssignText(other.GetText());
}

String::String(char c) : text_(SharedEmpty()) {
    // Length 1 gives a 16-byte buffer, so writing index 1 stays inside it.
    SetLength(1);
    text_[0] = c;
    text_[1] = '\0';
}

String::String(int count, char fill) : text_(SharedEmpty()) {
    SetLengthFill(count, fill);
}

String::~String() {
    Empty();
}

void String::Empty() {
    // Only a heap buffer is freed; the shared array is static.
    if (OwnsBuffer()) delete[] text_;
    text_ = SharedEmpty();
    capacity_ = 0;
    length_ = 0;
}

void String::SetLength(int n) {
    n = ClampLength(n);
    const int wanted = RoundCapacity(n);
    if (wanted > capacity_) {
        // The () zero-fills the buffer, so every byte past the copied text is already a NUL.
        char* fresh = new char[static_cast<std::size_t>(wanted)]();
        std::size_t old = std::strlen(text_);
        // The copy stops at the old NUL, not at the old length, and leaves the last byte for a
        // terminator.
        std::memcpy(fresh, text_, std::min<std::size_t>(old, static_cast<std::size_t>(wanted - 1)));
        if (OwnsBuffer()) delete[] text_;
        text_ = fresh;
        capacity_ = static_cast<std::uint16_t>(wanted);
    }
    length_ = static_cast<std::uint16_t>(n);
}

char* String::At(int index) {
    return text_ + std::clamp(index, 0, static_cast<int>(length_));
}

const char* String::At(int index) const {
    return text_ + std::clamp(index, 0, static_cast<int>(length_));
}

void String::CopyAtEnd(const char* text) {
    if (!OwnsBuffer()) return;
    std::size_t end = std::strlen(text_);
    // The last byte of the capacity stays free for the NUL.
    std::size_t room = static_cast<std::size_t>(capacity_) - 1 - end;
    std::size_t count = std::min(std::strlen(text), room);
    std::memcpy(text_ + end, text, count);
    text_[end + count] = '\0';
}

String& String::AssignText(const char* text) {
    if (text == nullptr) text = "";
    // Assigning a String its own text does nothing. A pointer into the middle of the buffer falls
    // through to the copy below.
    if (text == text_) return *this;
    // A text that lies inside our own buffer survives the growth as a copy.
    std::string source(text);
    SetLength(static_cast<int>(source.size()));
    std::size_t count = std::min(source.size(), static_cast<std::size_t>(capacity_) - 1);
    std::memcpy(text_, source.data(), count);
    text_[count] = '\0';
    return *this;
}

String& String::Assign(const String& other) {
    if (other.text_ == text_) return *this;
    return AssignText(other.GetText());
}

String& String::AppendText(const char* text) {
    if (text == nullptr) text = "";
    std::string source(text);
    // The length grows by the full source size even when the copy is cut, and CopyAtEnd appends
    // after the current NUL.
    SetLength(length_ + static_cast<int>(source.size()));
    CopyAtEnd(source.c_str());
    return *this;
}

String& String::AppendChar(char c) {
    int old = length_;
    SetLength(old + 1);
    // When the length was already kMaxLength, SetLength changed nothing and the character is
    // dropped.
    if (old + 1 > kMaxLength || old >= capacity_ - 1) return *this;
    text_[old] = c;
    text_[old + 1] = '\0';
    return *this;
}

bool String::EqualsText(const char* text) const {
    if (text == nullptr) text = "";
    // Comparing the lengths first keeps memcmp within both texts.
    return std::strlen(text) == length_ && std::memcmp(text_, text, length_) == 0;
}

bool String::EqualsString(const String& other) const {
    return length_ == other.length_ && std::memcmp(text_, other.text_, length_) == 0;
}

int String::NotEquals(const String& other) const {
    return EqualsString(other) ? 0 : 1;
}

bool String::IsLess(const String& other) const {
    // Ordering stops at the first NUL, so characters past it within the length are ignored, unlike
    // in equality.
    return CompareTexts(text_, other.text_) < 0;
}
bool String::IsLessOrEqual(const String& other) const {
    return CompareTexts(text_, other.text_) <= 0;
}
bool String::IsGreater(const String& other) const {
    return CompareTexts(text_, other.text_) > 0;
}
bool String::IsGreaterOrEqual(const String& other) const {
    return CompareTexts(text_, other.text_) >= 0;
}

bool String::IsBlank() const {
    // A String without a buffer has length 0 and counts as blank.
    if (!OwnsBuffer()) return true;
    for (int i = 0; i < length_; ++i) {
        if (!IsSpaceChar(text_[i])) return false;
    }
    return true;
}

String& String::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    // This pass, with a null buffer, only measures. The copied list is needed because args cannot
    // be used again after it.
    int needed = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (needed < 0) {
        va_end(again);
        return AssignText("");
    }
    std::vector<char> result(static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(result.data(), result.size(), format, again);
    va_end(again);
    // The cut at kMaxLength keeps AssignText from being given more than fits.
    if (needed > kMaxLength) result[kMaxLength] = '\0';
    return AssignText(result.data());
}

bool String::LoadString(std::uint32_t id) {
    return LoadResourceString(*this, id) != 0;
}

void String::FillBlanks() {
    if (!OwnsBuffer() || capacity_ == 0) return;
    // For length 3 in a 16-byte buffer the result is three spaces followed by thirteen NULs.
    std::memset(text_, 0, capacity_);
    std::memset(text_, ' ', length_);
}

void String::SetLengthFill(int n, char c) {
    SetLength(n);
    if (!OwnsBuffer()) return;
    std::memset(text_, 0, capacity_);
    std::memset(text_, c, length_);
}

void String::PadTo(int width) {
    if (width < 1) return;  // no caller passes a width below 1
    width = std::min(width, kMaxLength);
    if (width > length_) SetLength(width);
    if (!OwnsBuffer()) return;
    std::size_t end = std::strlen(text_);
    // Spaces run from the current NUL up to width - 1, and the NUL sits at width - 1, so "ab"
    // padded to 5 reads "ab" plus two spaces while its length is 5.
    for (std::size_t i = end; i < static_cast<std::size_t>(width - 1); ++i) text_[i] = ' ';
    text_[width - 1] = '\0';
}

void String::DeleteBlankFill(int pos, int count) {
    if (!OwnsBuffer() || pos < 0 || pos >= length_ || count <= 0) return;
    int removed = std::min(count, length_ - pos);
    // The tail moves left over the removed span and the freed end fills with spaces, so the length
    // stays the same: deleting 2 at position 1 of "abcdef" gives "adef" plus two spaces.
    std::memmove(text_ + pos, text_ + pos + removed,
                 static_cast<std::size_t>(length_ - pos - removed));
    std::memset(text_ + length_ - removed, ' ', static_cast<std::size_t>(removed));
}

void String::InsertChar(int pos, char c) {
    int old = length_;
    if (pos < 0 || pos > old || old >= kMaxLength) return;  // outside what callers pass
    SetLength(old + 1);
    std::size_t end = std::strlen(text_);
    if (static_cast<std::size_t>(pos) > end) {
        text_[pos] = c;  // surplus length: the gap before pos stays NUL
        return;
    }
    std::size_t tail =
        std::min(end - static_cast<std::size_t>(pos),
                 static_cast<std::size_t>(capacity_) - 2 - static_cast<std::size_t>(pos));
    std::memmove(text_ + pos + 1, text_ + pos, tail);
    text_[pos] = c;
    text_[pos + 1 + tail] = '\0';
}

void String::MakeUpper() {
    if (!OwnsBuffer()) return;
    // Stops at the NUL, not at the length, and raises only ASCII a-z.
    for (char* p = text_; *p != '\0'; ++p) {
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    }
}

void String::TrimRight() {
    if (!OwnsBuffer() || length_ == 0) return;
    while (length_ > 0 && IsSpaceChar(text_[length_ - 1])) --length_;
    // The NUL goes right after the last kept character.
    text_[length_] = '\0';
}

void String::TrimLeft() {
    if (!OwnsBuffer() || length_ == 0) return;
    int count = 0;
    while (count < length_ && IsSpaceChar(text_[count])) ++count;
    std::string kept(text_ + count, static_cast<std::size_t>(length_ - count));
    // The old length is blanked before the kept text is copied back, so "  ab" becomes "ab" plus
    // two spaces with length 2, and the NUL stays where it was.
    std::memset(text_, ' ', length_);
    std::memcpy(text_, kept.data(), kept.size());
    length_ = static_cast<std::uint16_t>(length_ - count);
}

String String::Mid(int index, int count) const {
    String result;
    // An index at or past the length, or a String without a buffer, gives an empty result. A
    // negative index starts at 0.
    if (!OwnsBuffer() || index >= length_) return result;
    index = std::max(index, 0);
    count = ClampLength(count);
    result.SetLength(count);
    int i = 0;
    // Copying also stops at the source NUL or the capacity, so the result can be shorter than its
    // length: Mid(3, 10) of "abcde" gives "de" with length 10.
    for (; i < count && text_[index + i] != '\0' && index + i < capacity_ - 1; ++i) {
        result.text_[i] = text_[index + i];
    }
    result.text_[i] = '\0';
    return result;
}

String operator+(const String& left, const String& right) {
    // Each overload copies the left operand and then appends, so its result stops at kMaxLength
    // like any append.
    String result(left);
    return result.Append(right);
}
String operator+(const char* left, const String& right) {
    String result(left);
    return result.Append(right);
}
String operator+(const String& left, const char* right) {
    String result(left);
    return result.AppendText(right);
}
String operator+(char left, const String& right) {
    String result(left);
    return result.Append(right);
}
String operator+(const String& left, char right) {
    String result(left);
    return result.AppendChar(right);
}

}  // namespace tekra
