#pragma once
// A small counter record for the flat-record and counter tests: little-endian
// field members that store themselves the way the field classes do.
#include <cstdint>
#include <cstring>
#include <string>

#include "QN_TEKRA/data/SysVars.h"

namespace flattest {

template <class Value>
struct NumberField {
    Value value = 0;
    void ToRecord(unsigned char* place, std::int32_t width) const {
        auto bits = static_cast<std::uint64_t>(value);
        for (std::int32_t i = 0; i < width; ++i)
            place[i] = static_cast<unsigned char>(bits >> (8 * i));
    }
    void FromRecord(const unsigned char* place, std::int32_t width) {
        std::uint64_t bits = 0;
        for (std::int32_t i = width; i-- > 0;) bits = (bits << 8) | place[i];
        value = static_cast<Value>(bits);
    }
};

struct TextField {
    std::string text;
    void ToRecord(unsigned char* place, std::int32_t width) const {
        std::memset(place, 0, static_cast<std::size_t>(width));
        std::memcpy(place, text.data(), std::min<std::size_t>(text.size(), width - 1));
    }
    void FromRecord(const unsigned char* place, std::int32_t width) {
        text.assign(reinterpret_cast<const char*>(place),
                    strnlen(reinterpret_cast<const char*>(place), width));
    }
};

constexpr std::int32_t kRecordLength = 240;

// Counters at the system record's fixed places (0, 2, 22, 40, 120, 122), a
// text at 60 and a member with no stored place.
class CounterRecord : public tekra::SYSVARS {
  public:
    NumberField<std::uint16_t> practice;  // 0, 2 bytes
    NumberField<std::uint32_t> account;   // 2, 4 bytes
    NumberField<std::int32_t> claim;      // 22, 4 bytes, signed
    NumberField<std::uint32_t> reminder;  // 40, 4 bytes (the test counter)
    NumberField<std::uint16_t> medHist;   // 120, 2 bytes
    NumberField<std::uint32_t> adaCase;   // 122, 4 bytes
    TextField name;                       // 60, 20 bytes
    NumberField<std::uint32_t> unstored;  // width 0

    void Reset() override {
        practice.value = 1;
        account.value = 1;
        claim.value = -5;
        reminder.value = 100;
        medHist.value = 8;
        adaCase.value = 2;
        name.text = "CORPORATION NAME";
        unstored.value = 7;
    }
    int OpenCounters(const std::string& path, unsigned share = 0);
    unsigned char* At(std::size_t position) { return buffer_ + position; }

  private:
    unsigned char buffer_[kRecordLength] = {};
};

inline const tekra::FlatFieldDefinition kCounterFields[] = {
    tekra::FlatField<CounterRecord, &CounterRecord::practice>(1, 0, 2),
    tekra::FlatField<CounterRecord, &CounterRecord::account>(2, 2, 4),
    tekra::FlatField<CounterRecord, &CounterRecord::claim>(3, 22, 4),
    tekra::FlatField<CounterRecord, &CounterRecord::reminder>(4, 40, 4),
    tekra::FlatField<CounterRecord, &CounterRecord::name>(5, 60, 20),
    tekra::FlatField<CounterRecord, &CounterRecord::unstored>(6, 90, 0),
    tekra::FlatField<CounterRecord, &CounterRecord::medHist>(7, 120, 2),
    tekra::FlatField<CounterRecord, &CounterRecord::adaCase>(8, 122, 4),
};

inline int CounterRecord::OpenCounters(const std::string& path, unsigned share) {
    const int result =
        Open(path, kCounterFields, std::size(kCounterFields), kRecordLength, share, 0);
    Pack(buffer_);
    SetImage(buffer_);
    return result;
}

}  // namespace flattest
