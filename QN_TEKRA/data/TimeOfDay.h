#pragma once
// Times of day as the data files store them: hour * 100 + minute (0-2359),
// one unsigned 16-bit value; 0xFFFF marks a text that could not be read.
#include <cstdint>
#include <string>
#include <string_view>

#include "QN_TEKRA/data/String.h"

namespace tekra {

class Time {
  public:
    static constexpr std::uint16_t kInvalid = 0xFFFF;

    Time() = default;
    explicit Time(std::uint16_t hhmm) : hhmm_(hhmm) {}
    std::uint16_t Value() const { return hhmm_; }
    void SetValue(std::uint16_t hhmm) { hhmm_ = hhmm; }

    // Minutes since midnight.
    int Minutes() const;
    // This time less `other` in minutes; 0 when negative.
    int MinutesSince(Time other) const;
    // Now less this time in minutes; 0 when negative.
    int MinutesUntilNow() const;

    // 12-hour text: flag 0 "%2d:%02da" / "%2d:%02dp", any other flag the
    // compact "%2d%02da" / "%2d%02dp".
    String Format(int flag) const;

    // The value a time text names (rules in TimeOfDay.cpp); kInvalid when it
    // names none.
    static std::uint16_t ParseText(std::string_view text);
    void SetFromText(std::string_view text) { hhmm_ = ParseText(text); }

    // The local time now from the active clock.
    static Time Now();
    void SetNow() { *this = Now(); }

    // Scheduler slots of 60 / u minutes, u being the units per hour of the
    // system data record (SetSlotUnitsPerHour). Each gives 0 while u is not
    // 1 to 60.
    int SlotIndex() const;
    static std::uint16_t FromSlotIndex(int index);
    void RoundToSlot();
    void SetNowSlot();

  private:
    std::uint16_t hhmm_ = 0;
};

// True when the text parses to a time below 2400 whose minutes are below 60.
bool IsValidTimeText(std::string_view text);

// The scheduler's units per hour; the system data record sets it when it is
// read. 0 until then.
void SetSlotUnitsPerHour(int unitsPerHour);
int SlotUnitsPerHour();

}  // namespace tekra
