/*
 * Writes formatted fields into message buffers and reads fixed-position fields back out, logging
 * fields to the vital log with sensitive values masked. Appends go through AppendField, which logs
 * a masked copy when the thread's FieldLogScope allows it, or otherwise when the practice's
 * RecordLog allows it. Reads check their range before touching anything. FinishRecord closes a
 * built record with its LRC and parity.
 */
#include "QN_TEKRA/links/MessageFields.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/links/ByteMessage.h"
#include "QN_TEKRA/links/LinkErrors.h"
#include "QN_TEKRA/records/payments/CardNumbers.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "platform/text/cstring.h"

namespace tekra {

namespace {

struct FieldMask {
    const char* label;
    const char* key;  // nullptr: masked from the first character
    char mask;
};

// Labels are matched exactly and the first match wins; two labels share the "&CVNum=" key, and
// entries with a null key mask the whole value.
constexpr FieldMask kFieldMasks[] = {
    {"CVNum", "&CVNum=", '#'},
    {"CVV2 or CID", "&CVNum=", '#'},
    {"ExpDate", "&ExpDate=", '#'},
    {"Customer Data", "&MagData=", '*'},
    {"NameOnCard", "&NameOnCard=", '*'},
    {"City Code (Zip)", "&Zip=", '#'},
    {"Cardholder Billing  Zip", nullptr, '#'},
    {"Cardholder Billing First Name", nullptr, '*'},
    {"Cardholder Billing Last Name", nullptr, '*'},
};

constexpr char kCardNumberLabel[] = "Cardholder Account No";
constexpr char kCardNumberKey[] = "&CardNum=";

std::string WithoutBlanks(const std::string& value) {
    std::string out;
    std::copy_if(value.begin(), value.end(), std::back_inserter(out),
                 [](char c) { return c != ' '; });
    return out;
}

// Index where masking starts: just after `key` when the value holds it.
std::size_t MaskStart(const std::string& value, const char* key) {
    if (key == nullptr) return 0;
    std::size_t at = value.find(key);
    // For the value "x&Zip=12345" and the key "&Zip=", the key is found at index 1, so masking
    // starts at 6 and the log shows "x&Zip=#####"; a value without the key is masked from index 0.
    return at == std::string::npos ? 0 : at + std::strlen(key);
}

std::string MaskedValue(const std::string& label, const std::string& value) {
    if (label == kCardNumberLabel) {
        std::string plain = WithoutBlanks(value);
        std::size_t start = MaskStart(plain, kCardNumberKey);
        // Everything up to and including the card-number key stays readable; only the part after
        // it goes through MaskCardNumber.
        String number(plain.substr(start).c_str());
        return plain.substr(0, start) + MaskCardNumber(number).ToStd();
    }
    for (const FieldMask& entry : kFieldMasks) {
        if (label != entry.label) continue;
        std::string plain = WithoutBlanks(value);
        std::size_t start = MaskStart(plain, entry.key);
        std::fill(plain.begin() + static_cast<std::ptrdiff_t>(start), plain.end(), entry.mask);
        return plain;
    }
    return value;
}

void CheckRange(const CUCharArray& buffer, int first, int count) {
    // Comparing count with size minus first avoids overflowing first + count. With 10 bytes, first
    // 8 and count 3 fail because 3 exceeds 2.
    if (first < 0 || count < 0 || count > buffer.GetSize() - first) {
        throw MessageBufferError("bytes " + std::to_string(first) + "+" + std::to_string(count) +
                                 " outside a buffer of " + std::to_string(buffer.GetSize()));
    }
}

}  // namespace

std::string FieldLogLine(const std::string& label, const std::string& value) {
    platform::CString line;
    if (!label.empty() && label[0] == '<') {
        line.Format("\t%s\n", label.c_str());
    } else {
        line.Format("\t%-25s = %s\n", label.c_str(), MaskedValue(label, value).c_str());
    }
    return line.str();
}

namespace {
// -1 means no scope is active on this thread, so the practice's RecordLog decides. Because the
// variable is thread_local, a scope on one thread never changes logging on another.
thread_local int t_fieldLog = -1;
bool FieldLogOn() {
    return t_fieldLog >= 0 ? t_fieldLog == 1 : Settings().Practice.RecordLog.Value();
}
}  // namespace

// Saving the previous value and restoring it in the destructor lets scopes nest and unwind in
// order.
FieldLogScope::FieldLogScope(bool on) : before_(t_fieldLog) {
    t_fieldLog = on ? 1 : 0;
}

FieldLogScope::~FieldLogScope() {
    t_fieldLog = before_;
}

void AppendField(CUCharArray& buffer, const char* label, const char* format, ...) {
    platform::CString value;
    va_list args;
    va_start(args, format);
    value.FormatV(format, args);
    va_end(args);
    buffer.Append(value.str());
    if (FieldLogOn()) WriteVitalLog(FieldLogLine(label, value.str()));
}

void AppendCharField(CUCharArray& buffer, const char* label, char value, FieldFill fill) {
    char sent = value == '\0' ? static_cast<char>(fill) : value;
    // The cast to unsigned char catches high bytes even where char is signed, so no byte above
    // 0x7F reaches the buffer.
    if (static_cast<unsigned char>(sent) > 0x7F) sent = '?';
    AppendField(buffer, label, "%c", sent);
}

void AppendBytes(CUCharArray& destination, const CUCharArray& source, int first, int count) {
    CheckRange(source, first, count);
    for (int i = first; i < first + count; ++i) destination.Add(source.GetAt(i));
}

void ExtractField(const CUCharArray& buffer, std::span<char> destination, int position, int count) {
    // Positions are 1-based, so position 0 becomes -1 and throws.
    CheckRange(buffer, position - 1, count);
    if (destination.size() < static_cast<std::size_t>(count) + 1) {
        throw MessageBufferError("destination of " + std::to_string(destination.size()) +
                                 " bytes for a field of " + std::to_string(count));
    }
    std::fill(destination.begin(), destination.begin() + count + 1, '\0');
    for (int i = 0; i < count; ++i)
        destination[i] = static_cast<char>(buffer.GetAt(position - 1 + i));
}

void ExtractLoggedField(const CUCharArray& buffer, const char* label, std::span<char> destination,
                        int position, int count) {
    ExtractField(buffer, destination, position, count);
    platform::CString line;
    line.Format("\t%-25s = %s\n", label, destination.data());
    WriteVitalLog(line.str());
}

void ExtractLoggedChar(const CUCharArray& buffer, const char* label, char& destination,
                       int position) {
    CheckRange(buffer, position - 1, 1);
    destination = static_cast<char>(buffer.GetAt(position - 1));
    platform::CString line;
    line.Format("\t%-25s = %c\n", label, destination);
    WriteVitalLog(line.str());
}

int FindByte(const CUCharArray& buffer, unsigned char value, int start) {
    if (start < 0) throw MessageBufferError("byte search from a negative index");
    for (int i = start; i < buffer.GetSize(); ++i) {
        // Returning i + 1 gives both the 1-based position of the match and the 0-based index after
        // it: a match at index 3 returns 4.
        if (buffer.GetAt(i) == value) return i + 1;
    }
    return -1;
}

void FinishRecord(CByteMessage& record, CUCharArray& buffer, const char* closingLine) {
    record.SetMessage(buffer);
    // The first SetMessage lets ComputeLRC see the bytes as built, before parity. The second
    // SetMessage stores the buffer with the LRC appended, so that SetParity covers the LRC too.
    const unsigned char lrc = record.ComputeLRC(1);
    buffer.Add(lrc);
    platform::CString line;
    line.Format("\t<LRC> = %x\n", lrc);
    WriteVitalLog(line.str());
    WriteVitalLog(closingLine);
    record.SetMessage(buffer);
    record.SetParity();
}

}  // namespace tekra
