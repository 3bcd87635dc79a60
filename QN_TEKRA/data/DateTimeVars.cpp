/*
 * Gives the date and time fields their record storage, copying and equality. Each stores its value
 * as two bytes through PutU16 and GetU16, except that TimeVar writes a one-byte slot index when
 * the field width is 1. Equality requires the other field to be the same class, checked by
 * dynamic_cast, with the same value.
 */
#include "QN_TEKRA/data/DateTimeVars.h"

#include <cstring>

namespace tekra {

DateVar::DateVar(const String& text, int style)
    : SYSDATE(SYSDATE::ParseText(text.GetText())), style_(StyleOf(style)) {}

// FromParts takes the day first, so the arguments are reordered.
DateVar::DateVar(unsigned month, unsigned day, unsigned year, int style)
    : SYSDATE(SYSDATE::FromParts(day, month, year)), style_(StyleOf(style)) {}

void DateVar::SetNumber(const void* raw) {
    // memcpy reads the two bytes wherever raw points, aligned or not.
    std::uint16_t serial;
    std::memcpy(&serial, raw, sizeof serial);
    SYSDATE::SetSerial(serial);
}

// The width is ignored; a date always takes two bytes.
void DateVar::ToRecord(unsigned char* field, int) const {
    PutU16(field, Serial());
}

void DateVar::FromRecord(unsigned char* field, int) {
    SYSDATE::SetSerial(GetU16(field));
}

std::unique_ptr<DBVar> DateVar::Clone() const {
    return std::make_unique<DateVar>(*this);
}

int DateVar::Equals(const DBVar& other) const {
    const auto* same = dynamic_cast<const DateVar*>(&other);
    return same && same->Serial() == Serial() ? 1 : 0;
}

void TimeVar::SetTime(int hours, int minutes) {
    // No wrap at midnight: 25:10 gives 1510 minutes, stored as 2510. A time of -1:30 gives -30,
    // stored as 0.
    int total = hours * 60 + minutes;
    if (total < 0) total = 0;
    SetValue(static_cast<std::uint16_t>(total / 60 * 100 + total % 60));
}

void TimeVar::SetNumber(const void* raw) {
    std::uint16_t hhmm;
    std::memcpy(&hhmm, raw, sizeof hhmm);
    SetValue(hhmm);
}

void TimeVar::ToRecord(unsigned char* field, int width) const {
    // The slot index is cut to one byte by the cast.
    if (width == 1)
        field[0] = static_cast<unsigned char>(SlotIndex());
    else
        PutU16(field, Value());
}

void TimeVar::FromRecord(unsigned char* field, int width) {
    SetValue(width == 1 ? Time::FromSlotIndex(field[0]) : GetU16(field));
}

std::unique_ptr<DBVar> TimeVar::Clone() const {
    return std::make_unique<TimeVar>(*this);
}

int TimeVar::Equals(const DBVar& other) const {
    const auto* same = dynamic_cast<const TimeVar*>(&other);
    return same && same->Value() == Value() ? 1 : 0;
}

}  // namespace tekra
