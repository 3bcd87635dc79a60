#pragma once
// The host record pattern that every record class of a registered file
// follows:
//
// - the class derives from `DBRec` (or a record base built on it) and is
//   constructed on its file's registered `DBFile`, then one field member per
//   field-table entry, then its defaults;
// - `GetFieldVar` answers the member of each field-table entry (the schema
//   tables carry no member accessors);
// - `Reset` builds a fresh object of the class and assigns it to this one:
//   the record base part through `DBRec::Assign`, then every member
//   (`ResetFromFresh`);
// - ids come from the file's counter in the system counter record: the
//   counter's value is the new id and the counter steps on (`TakeId`); an id
//   is given back only when it is the last one handed out (`GiveIdBack`).
#include <cstdint>
#include <memory>

#include "QN_TEKRA/data/DBRec.h"
#include "QN_TEKRA/data/RecordServices.h"
#include "QN_TEKRA/data/SysVars.h"

namespace tekra {

// Replaces `record` by a freshly constructed object of its class: `Record`
// must be default-constructible and offer `AssignRecord(const Record&)`,
// which calls `DBRec::Assign` and then copies every member.
template <class Record>
void ResetFromFresh(Record& record) {
    const auto fresh = std::make_unique<Record>();
    record.AssignRecord(*fresh);
}

// `Reset` of a host record class: a fresh object of the class, built on the
// record's file (without opening anything), assigned over `record` through
// `AssignRecord`. `Record` has a constructor on a `DBFile`.
template <class Record>
void ResetHostRecord(Record& record) {
    std::unique_ptr<Record> fresh;
    {
        AutoOpenSuppressed suppressed;
        fresh =
            record.File() ? std::make_unique<Record>(*record.File()) : std::make_unique<Record>();
    }
    record.AssignRecord(*fresh);
}

// A counter of the system counter record: its kind, its address in the
// record's image (the system record class hands it out) and its step.
enum class CounterKind { kUint16, kUint32, kInt32 };
struct IdCounter {
    CounterKind kind;
    unsigned char* address;
    std::uint32_t step = 1;  // 100 for the account counter
};

// The counter's value before the step (the new id), taken under the
// counter's lock; 0 when there is no counter or it could not be taken (a
// failed counter lock leaves the id 0).
std::uint32_t TakeId(SYSVARS& system, const IdCounter& counter, std::uint32_t currentId);
// Gives `id` back: the counter steps back only when it is the last id
// handed out (counter - step == id).
void GiveIdBack(SYSVARS& system, const IdCounter& counter, std::uint32_t id);

}  // namespace tekra
