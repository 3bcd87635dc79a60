#pragma once
// A small counter record for the flat-record and counter tests, with field
// members of the field classes.
#include <cstdint>
#include <string>

#include "QN_TEKRA/data/NumberVars.h"
#include "QN_TEKRA/data/StringVar.h"
#include "QN_TEKRA/data/SysVars.h"

namespace flattest {

constexpr std::int32_t kRecordLength = 240;

// Counters at the system record's fixed places (0, 2, 22, 40, 120, 122), a
// text at 60 and a member with no stored place.
class CounterRecord : public tekra::SYSVARS {
  public:
    tekra::UintVar practice;   // 0, 2 bytes
    tekra::UlongVar account;   // 2, 4 bytes
    tekra::LongVar claim;      // 22, 4 bytes, signed
    tekra::UlongVar reminder;  // 40, 4 bytes (the test counter)
    tekra::UintVar medHist;    // 120, 2 bytes
    tekra::UlongVar adaCase;   // 122, 4 bytes
    tekra::StringVar name;     // 60, 20 bytes
    tekra::UlongVar unstored;  // width 0

    void Reset() override {
        practice.SetValue(1);
        account.SetValue(1);
        claim.SetValue(-5);
        reminder.SetValue(100);
        medHist.SetValue(8);
        adaCase.SetValue(2);
        name = "CORPORATION NAME";
        unstored.SetValue(7);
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
