/*
 * Declares the date and time fields as DBVar subclasses that also inherit the value types SYSDATE
 * and Time. The date and time arithmetic and text conversion come from those bases, while the
 * DBVar overrides add record storage, cloning, equality and a display option. DateVar keeps a
 * style, storing the default style 28 as 0. TimeVar keeps a flag that Format passes to
 * Time::Format.
 */
#pragma once
// Date and time fields.
//
// | type | class   | w     | stored bytes                                        |
// |------|---------|-------|-----------------------------------------------------|
// | 8    | DateVar | any   | 2, little-endian: the serial day (0 = no date)      |
// | 13   | TimeVar | 1     | 1: the scheduler slot index (`Time::SlotIndex`)     |
// |      |         | other | 2, little-endian: HHMM                              |
#include <cstdint>

#include "QN_TEKRA/data/DBVar.h"
#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/data/TimeOfDay.h"

namespace tekra {

class DateVar : public DBVar, public SYSDATE {
  public:
    // The default style, kept as style 0.
    static constexpr int kDefaultStyle = 28;

    // Serial 0 is "no date", and the default style is stored as 0.
    DateVar() : DateVar(std::uint16_t{0}, kDefaultStyle) {}
    DateVar(std::uint16_t serial, int style) : SYSDATE(serial), style_(StyleOf(style)) {}
    DateVar(const String& text, int style);
    DateVar(unsigned month, unsigned day, unsigned year, int style);

    int Style() const { return style_; }
    void SetDate(SYSDATE date) { SYSDATE::SetSerial(date.Serial()); }
    void SetText(const char* text) { SetFromText(text ? text : ""); }

    String Format() const override { return SYSDATE::Format(static_cast<unsigned>(style_)); }
    // The given style goes to SYSDATE::Format without StyleOf, so 28 is passed as 28.
    String FormatStyle(int style) const { return SYSDATE::Format(static_cast<unsigned>(style)); }
    void Parse(const String& text) override { SetFromText(text.GetText()); }
    int GetNumber() const override { return Serial(); }
    void SetNumber(const void* raw) override;
    void ToRecord(unsigned char* field, int width) const override;
    void FromRecord(unsigned char* field, int width) override;
    // Leaves the style at 0, the same as the default style.
    void Clear() override {
        SYSDATE::Clear();
        style_ = 0;
    }
    int TypeId() const override { return kTypeDate; }
    // This is the size of the whole object, not of the two stored bytes.
    int Size() const override { return static_cast<int>(sizeof(*this)); }
    std::unique_ptr<DBVar> Clone() const override;
    int Equals(const DBVar& other) const override;

  private:
    // Only 28 is changed; every other style, 0 included, is kept as given.
    static int StyleOf(int style) { return style == kDefaultStyle ? 0 : style; }

    int style_ = 0;
};

class TimeVar : public DBVar, public Time {
  public:
    TimeVar() = default;
    // The flag defaults to 0, as after Clear.
    explicit TimeVar(std::uint16_t hhmm, int flag = 0) : Time(hhmm), flag_(flag) {}

    int Flag() const { return flag_; }
    void SetHHMM(std::uint16_t hhmm) { SetValue(hhmm); }
    // Hours and minutes, normalised through the minutes since midnight
    // (10:75 is 11:15); a negative total gives 0.
    void SetTime(int hours, int minutes);
    void SetText(const char* text) { SetFromText(text ? text : ""); }

    // Formats with the stored flag; FormatStyle uses the caller's flag instead.
    String Format() const override { return Time::Format(flag_); }
    String FormatStyle(int flag) const { return Time::Format(flag); }
    void Parse(const String& text) override { SetFromText(text.GetText()); }
    int GetNumber() const override { return Value(); }
    void SetNumber(const void* raw) override;
    void ToRecord(unsigned char* field, int width) const override;
    void FromRecord(unsigned char* field, int width) override;
    void Clear() override {
        SetValue(0);
        flag_ = 0;
    }
    int TypeId() const override { return kTypeTime; }
    // This is the size of the whole object, not of the one or two stored bytes.
    int Size() const override { return static_cast<int>(sizeof(*this)); }
    std::unique_ptr<DBVar> Clone() const override;
    int Equals(const DBVar& other) const override;

  private:
    int flag_ = 0;
};

}  // namespace tekra
