#pragma once
// Writing fields into a message buffer and reading them back at fixed
// positions, with the field log.
//
// Field log line of `AppendField` (written only while the process-wide
// settings' `RecordLog` switch is on):
//
// | label                          | line                                   |
// |--------------------------------|----------------------------------------|
// | begins with "<" ("<STX>",      | "\t%s\n" with the label alone          |
// | "<FS>", "<GS>", "<ETB>",       |                                        |
// | "<EOT>")                       |                                        |
// | any other                      | "\t%-25s = %s\n" label, value (masked  |
// |                                | as below)                              |
//
// Masked labels. The logged value is the formatted value with every blank
// removed; from just after the key text (when the value holds it, else from
// its first character) to its end each character becomes the mask:
//
// | label                            | key text        | mask                 |
// |----------------------------------|-----------------|----------------------|
// | "CVNum"                          | "&CVNum="       | '#'                  |
// | "CVV2 or CID"                    | "&CVNum="       | '#'                  |
// | "ExpDate"                        | "&ExpDate="     | '#'                  |
// | "Customer Data"                  | "&MagData="     | '*'                  |
// | "NameOnCard"                     | "&NameOnCard="  | '*'                  |
// | "City Code (Zip)"                | "&Zip="         | '#'                  |
// | "Cardholder Billing  Zip"        | (none)          | '#'                  |
// | "Cardholder Billing First Name"  | (none)          | '*'                  |
// | "Cardholder Billing Last Name"   | (none)          | '*'                  |
// | "Cardholder Account No"          | "&CardNum="     | all but the last     |
// |                                  |                 | four become '*'      |
//
// The buffer always receives the plain value.
//
// One-character fields (`AppendCharField`): the value, made 7-bit ('?' above
// 0x7F); a value left unset (NUL) goes out as the field's fill, never as a
// NUL byte:
//
// | field kind | fill |
// |------------|------|
// | text       | ' '  |
// | digits     | '0'  |
#include <span>
#include <string>

#include "QN_TEKRA/links/UCharArray.h"

namespace tekra {

class CByteMessage;

// Formats the value (printf rules), appends its characters (no terminator)
// and, while the switch is on, logs the line of the table above.
// Whether the fields of the messages built on this thread are logged: the
// run's own merchant's practice setting while a run made for a merchant
// lives (a link made with its observer holds one of these), else the held
// practice's.
class FieldLogScope {
  public:
    explicit FieldLogScope(bool on);
    ~FieldLogScope();
    FieldLogScope(const FieldLogScope&) = delete;
    FieldLogScope& operator=(const FieldLogScope&) = delete;

  private:
    int before_;  // -1: none, else 0/1
};

void AppendField(CUCharArray& buffer, const char* label, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

enum class FieldFill : char { Text = ' ', Digits = '0' };

// Appends the one-character field `value` (the rule above) through
// `AppendField`.
void AppendCharField(CUCharArray& buffer, const char* label, char value,
                     FieldFill fill = FieldFill::Text);

// Ends a built record: stores `buffer` in `record`, appends the LRC of the
// bytes from position 1, logs "\t<LRC> = %x\n" and `closingLine`, stores
// the whole and gives every byte parity.
void FinishRecord(CByteMessage& record, CUCharArray& buffer, const char* closingLine);

// The log line `AppendField` writes for `label` and `value`.
std::string FieldLogLine(const std::string& label, const std::string& value);

// Appends source bytes [first, first + count); `MessageBufferError` when that
// range is not inside the source.
void AppendBytes(CUCharArray& destination, const CUCharArray& source, int first, int count);

// Copies `count` bytes from the 1-based `position` into `destination` and
// ends them with a NUL; the destination is cleared first and must hold
// count + 1 bytes. `MessageBufferError`, with the destination untouched,
// when the range is not inside the buffer or the destination is too small.
void ExtractField(const CUCharArray& buffer, std::span<char> destination, int position, int count);
// `ExtractField`, then logs "\t%-25s = %s\n" with the label and the text.
void ExtractLoggedField(const CUCharArray& buffer, const char* label, std::span<char> destination,
                        int position, int count);
// Takes the byte at the 1-based `position`, then logs "\t%-25s = %c\n".
void ExtractLoggedChar(const CUCharArray& buffer, const char* label, char& destination,
                       int position);

// The index just after the first `value` at or after `start` (0-based); -1
// when there is none or `start` is at or past the end. `MessageBufferError`
// for a negative start.
int FindByte(const CUCharArray& buffer, unsigned char value, int start);

}  // namespace tekra
