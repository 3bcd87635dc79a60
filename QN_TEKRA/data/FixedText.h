#pragma once
// Fixed-width text routines over C texts and fixed fields.
//
// "White space" is the C set: blank, tab, LF, VT, FF and CR.
#include <cstddef>
#include <cstdint>

namespace tekra {

// Zero-fills `field` (`width` bytes), then copies `text` up to its NUL or
// width - 1 characters. Returns field + width.
char* CopyTextToFixedField(const char* text, char* field, std::size_t width);
// Blanks from the first NUL of `field` up to its last byte, which becomes NUL
// (the form a text takes in a key).
void BlankPadFixedField(char* field, std::size_t width);
// Reverses `length` bytes in place.
void ReverseBytes(void* buffer, std::size_t length);
// Copies up to the source's NUL or count - 1 characters into `dest` and
// terminates it (nothing for a count of 0; a null source gives "").
char* CopyTextBounded(char* dest, const char* source, std::size_t count);
// A copy of at most 131 characters of `text` without trailing white space, in
// one shared buffer that the next call overwrites.
const char* TrimRightCopy(const char* text);
// 1 when any character of `text` is not white space, else 0.
int HasNonBlank(const char* text);

// Writes `text` (trimmed, leading white space skipped, cut to `width`)
// centred in exactly `width` characters into `out` (width + 1 bytes); the odd
// spare blank goes to the right.
void CenterText(const char* text, char* out, std::size_t width);
// The same, right-justified.
void RightJustifyText(const char* text, char* out, std::size_t width);
// The first character of `text` that is not white space.
const char* SkipBlanks(const char* text);
// Copies `source` to `dest` without trailing white space; returns dest.
char* CopyTrimRight(const char* source, char* dest);
// Removes `count` characters at `position` (or up to the end), shifts the
// rest left and blanks the vacated tail: the text keeps its length.
void DeleteCharsPadded(char* text, std::size_t position, std::size_t count);
// Shifts buffer[position .. end - 2] one place right (buffer[end - 1] is
// lost), stores `ch` at `position`; returns position.
std::size_t InsertCharShifting(char ch, char* buffer, std::size_t position, std::size_t end);
// Copies characters of `source` until its NUL or count - 1 of them; writes no
// terminator.
void CopyChars(char* dest, const char* source, std::size_t count);
// Ends `text` at the earliest occurrence of any of `characters`; returns 0.
int CutAtAnyOf(char* text, const char* characters);
// 1 when `text` begins with the whole `prefix`, else 0.
int HasPrefix(const char* text, const char* prefix);
// 1 when `ch` equals a character of `set` ignoring case; 0 for a null set.
int CharInSet(int ch, const char* set);
// The same over a zero-terminated array of character values.
int CharInIntSet(int ch, const std::int32_t* values);

}  // namespace tekra
