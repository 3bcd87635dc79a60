/*
 * Defines the field tables of the discount and override-access flat files, the two records'
 * constructors, clears and discount id assignment, and the process-wide file objects behind them.
 * Build and Destroy set and reset a file-scope pointer that the `The...File` accessors return, and
 * the default record constructors bind to that pointer, so records made before `BuildDiscountFile`
 * or `BuildOverrideAccessFile` get null. `DISCOUNT::SeekEnd` holds the file's end lock when it
 * returns an id. `OverrideAccessFile::OpenTable` seeds an empty table under that same lock.
 */
#include "QN_TEKRA/records/host/DiscountRecords.h"

#include <memory>
#include <vector>

namespace tekra {
namespace {

// Field ids of the two tables: a block of their own.
constexpr std::uint32_t kDiscountFieldIds = 49500;
// The ids of each table run on from its base in field order: discount fields are 49500-49515 and
// override fields 49550-49556.
constexpr std::uint32_t kOverrideFieldIds = 49550;

// Each entry gives field id, byte offset, width, type and display name. Every offset is the
// previous offset plus its width (for example `Name` at 2 with width 41 puts `Percent` at 43), so
// the table has to stay in record order.
const FlatFileField kDiscountFields[kDiscountFieldCount] = {
    FlatFileEntry<DISCOUNT, &DISCOUNT::Id>(kDiscountFieldIds + 0, 0, 2, kTypeUint, "Discount ID"),
    FlatFileEntry<DISCOUNT, &DISCOUNT::Name>(kDiscountFieldIds + 1, 2, 41, kTypeString,
                                             "Discount Name"),
    FlatFileEntry<DISCOUNT, &DISCOUNT::Percent>(kDiscountFieldIds + 2, 43, 2, kTypeUint,
                                                "Discount Percent"),
    FlatFileEntry<DISCOUNT, &DISCOUNT::Amount>(kDiscountFieldIds + 3, 45, 4, kTypeDollar,
                                               "Discount Amount"),
    FlatFileEntry<DISCOUNT, &DISCOUNT::FormType>(kDiscountFieldIds + 4, 49, 1, kTypeUint,
                                                 "Form Type"),
    FlatFileEntry<DISCOUNT, &DISCOUNT::FreqType>(kDiscountFieldIds + 5, 50, 1, kTypeUint,
                                                 "Regularity Type"),
    FlatFileEntry<DISCOUNT, &DISCOUNT::UseType>(kDiscountFieldIds + 6, 51, 1, kTypeUint,
                                                "Use Type"),
    FlatFileEntry<DISCOUNT, &DISCOUNT::Code>(kDiscountFieldIds + 7, 52, 4, kTypeAdaCode,
                                             "ADA Code"),
    FlatFileEntry<DISCOUNT, &DISCOUNT::Date0>(kDiscountFieldIds + 8, 56, 2, kTypeDate,
                                              "Begin Date"),
    FlatFileEntry<DISCOUNT, &DISCOUNT::Date1>(kDiscountFieldIds + 9, 58, 2, kTypeDate, "End Date"),
    FlatFileEntry<DISCOUNT, &DISCOUNT::ProcInsStat>(kDiscountFieldIds + 10, 60, 2, kTypeUint,
                                                    "Procedure Insured Status"),
    FlatFileEntry<DISCOUNT, &DISCOUNT::Notes>(kDiscountFieldIds + 11, 62, 51, kTypeString, "Notes"),
    FlatFileEntry<DISCOUNT, &DISCOUNT::CodeRange0>(kDiscountFieldIds + 12, 113, 4, kTypeAdaCode,
                                                   "Begin Code"),
    FlatFileEntry<DISCOUNT, &DISCOUNT::CodeRange1>(kDiscountFieldIds + 13, 117, 4, kTypeAdaCode,
                                                   "End Code"),
    FlatFileEntry<DISCOUNT, &DISCOUNT::RoundDirection>(kDiscountFieldIds + 14, 121, 1, kTypeUint,
                                                       "Round Direction"),
    FlatFileEntry<DISCOUNT, &DISCOUNT::RoundValue>(kDiscountFieldIds + 15, 122, 1, kTypeUint,
                                                   "Round Value"),
};

const FlatFileField kOverrideFields[kOverrideAccessFieldCount] = {
    FlatFileEntry<OVERRIDEACCESS, &OVERRIDEACCESS::EventId>(kOverrideFieldIds + 0, 0, 2, kTypeUint,
                                                            "Event Id"),
    FlatFileEntry<OVERRIDEACCESS, &OVERRIDEACCESS::AllowSecurityOverride>(
        kOverrideFieldIds + 1, 2, 2, kTypeBool, "Allow Security Override"),
    FlatFileEntry<OVERRIDEACCESS, &OVERRIDEACCESS::OverrideType>(kOverrideFieldIds + 2, 4, 2,
                                                                 kTypeUint, "Override Type"),
    FlatFileEntry<OVERRIDEACCESS, &OVERRIDEACCESS::Password>(kOverrideFieldIds + 3, 6, 8,
                                                             kTypeString, "Override Password"),
    FlatFileEntry<OVERRIDEACCESS, &OVERRIDEACCESS::Timer>(kOverrideFieldIds + 4, 14, 2, kTypeUint,
                                                          "Timer"),
    FlatFileEntry<OVERRIDEACCESS, &OVERRIDEACCESS::ErrorString>(kOverrideFieldIds + 5, 16, 80,
                                                                kTypeString, "Error Msg"),
    FlatFileEntry<OVERRIDEACCESS, &OVERRIDEACCESS::DeleteFlag>(kOverrideFieldIds + 6, 96, 1,
                                                               kTypeChar, "Delete Flag"),
};

// Owned by this file: the Build functions set them and the Destroy functions delete them.
DiscountFile* discountFile = nullptr;
OverrideAccessFile* overrideAccessFile = nullptr;

}  // namespace

const FlatFileField* DiscountFields() {
    return kDiscountFields;
}

const FlatFileField* OverrideAccessFields() {
    return kOverrideFields;
}

// Takes whatever `TheDiscountFile` returns at construction time, which is null until
// `BuildDiscountFile` has run.
DISCOUNT::DISCOUNT() : DISCOUNT(TheDiscountFile()) {}

DISCOUNT::DISCOUNT(FlatFile* file) : NewFlatRec(file) {
    Clear();
}

// `FormType` starts at 1 and every other stored field at 0 or empty. `Flag0` and `Flag1` are not
// stored but are still reset here, so a reused record keeps no stale flags.
void DISCOUNT::Clear() {
    Id.SetValue(0);
    Name = "";
    Percent.SetValue(0);
    Amount.SetCents(0);
    FormType.SetValue(1);
    FreqType.SetValue(0);
    UseType.SetValue(0);
    Code.SetValue(0);
    Date0.SetSerial(0);
    Date1.SetSerial(0);
    ProcInsStat.SetValue(0);
    Notes = "";
    CodeRange0.SetValue(0);
    CodeRange1.SetValue(0);
    RoundDirection.SetValue(0);
    RoundValue.SetValue(0);
    Flag0.SetValue(false);
    Flag1.SetValue(false);
}

// On success the end lock stays held for the following append. Each failure path returns 0 with
// the lock not held: a lock that cannot be taken is never held, and a lock that was taken is
// released.
std::int32_t DISCOUNT::SeekEnd() {
    if (LockEnd() == 0) return 0;
    const std::int32_t count = NewFlatRec::SeekEnd();
    // With 65534 records the new id is 65535 and is kept. With 65535 records the count + 1 is
    // 65536, which will not fit the 2-byte `Id`, so the lock is dropped and 0 is returned.
    if (count < 0 || count + 1 > 0xFFFF) {
        UnlockEnd();
        return 0;
    }
    Id.SetValue(static_cast<std::uint16_t>(count + 1));
    Id.SetStatus(0);
    return Id.Value();
}

OVERRIDEACCESS::OVERRIDEACCESS() : OVERRIDEACCESS(TheOverrideAccessFile()) {}

OVERRIDEACCESS::OVERRIDEACCESS(FlatFile* file) : NewFlatRec(file) {
    Clear();
}

// `DeleteFlag` is set to '0' here, replacing the member's ' ' initialiser, so each cleared or
// seeded entry holds '0'.
void OVERRIDEACCESS::Clear() {
    EventId.SetValue(0);
    AllowSecurityOverride.SetValue(false);
    OverrideType.SetValue(0);
    Password = "";
    Timer.SetValue(0);
    ErrorString = "";
    DeleteFlag.SetValue('0');
}

// If the end lock cannot be taken, this returns 0 with the file already open.
int OverrideAccessFile::OpenTable() {
    if (Open() == 0) return 0;
    OVERRIDEACCESS entry(this);
    if (entry.LockEnd() == 0) return 0;
    int ok = 1;
    // Seeding happens only on an empty file. A file that already has entries is left unchanged,
    // even if it holds fewer than `kOverrideEvents`.
    if (RecordCount() == 0) {
        // The loop stops at the first failed write, leaving entries 0 up to the failure in place
        // and returning 0.
        for (std::int32_t i = 0; i < kOverrideEvents && ok != 0; ++i) {
            entry.Clear();
            entry.EventId.SetValue(static_cast<std::uint16_t>(i));
            // A fresh zeroed image for each entry means bytes that no field covers are written as
            // zero.
            std::vector<unsigned char> image(static_cast<std::size_t>(recordLength_), 0);
            entry.Pack(image.data());
            ok = WriteImage(i, image.data());
        }
    }
    // The lock is released whether seeding succeeded, failed or was skipped.
    entry.UnlockEnd();
    return ok;
}

DiscountFile* TheDiscountFile() {
    return discountFile;
}

OverrideAccessFile* TheOverrideAccessFile() {
    return overrideAccessFile;
}

// A repeated call keeps the existing object, so a second Build does not replace or leak it.
void BuildDiscountFile() {
    if (discountFile == nullptr)
        discountFile = new DiscountFile(kDiscountFileName, kDiscountRecordLength, kDiscountFields,
                                        kDiscountFieldCount);
}

// Nulling the pointer lets a later Build create a fresh object, and the accessors return null in
// between.
void DestroyDiscountFile() {
    delete discountFile;
    discountFile = nullptr;
}

void BuildOverrideAccessFile() {
    if (overrideAccessFile == nullptr)
        overrideAccessFile =
            new OverrideAccessFile(kOverrideAccessFileName, kOverrideAccessRecordLength,
                                   kOverrideFields, kOverrideAccessFieldCount);
}

void DestroyOverrideAccessFile() {
    delete overrideAccessFile;
    overrideAccessFile = nullptr;
}

}  // namespace tekra
