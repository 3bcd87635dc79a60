#pragma once
// The host's two flat files (FlatFile.h): the practice's discount
// definitions ("discount.dat", 163-byte records) and the override-access
// table ("hxaccess.dat", 107-byte records), in which the host keeps, per
// protected event, whether a user may override a restriction and with which
// password. Both files begin with the 14-byte flat-file header. Records,
// from offset 0 of each record:
//
// clang-format off
// | DISCOUNT         | offset | width | kind        | display name               |
// |------------------|--------|-------|-------------|----------------------------|
// | `Id`             | 0      | 2     | UintVar     | "Discount ID"              |
// | `Name`           | 2      | 41    | StringVar   | "Discount Name"            |
// | `Percent`        | 43     | 2     | UintVar     | "Discount Percent"         |
// | `Amount`         | 45     | 4     | DollarVar   | "Discount Amount"          |
// | `FormType`       | 49     | 1     | UintVar     | "Form Type"                |
// | `FreqType`       | 50     | 1     | UintVar     | "Regularity Type"          |
// | `UseType`        | 51     | 1     | UintVar     | "Use Type"                 |
// | `Code`           | 52     | 4     | AdaCodeVar  | "ADA Code"                 |
// | `Date0`          | 56     | 2     | DateVar     | "Begin Date"               |
// | `Date1`          | 58     | 2     | DateVar     | "End Date"                 |
// | `ProcInsStat`    | 60     | 2     | UintVar     | "Procedure Insured Status" |
// | `Notes`          | 62     | 51    | StringVar   | "Notes"                    |
// | `CodeRange0`     | 113    | 4     | AdaCodeVar  | "Begin Code"               |
// | `CodeRange1`     | 117    | 4     | AdaCodeVar  | "End Code"                 |
// | `RoundDirection` | 121    | 1     | UintVar     | "Round Direction"          |
// | `RoundValue`     | 122    | 1     | UintVar     | "Round Value"              |
// |                  | 123    | 40    |             | no field                   |
//
// | OVERRIDEACCESS          | offset | width | kind        | display name              |
// |-------------------------|--------|-------|-------------|---------------------------|
// | `EventId`               | 0      | 2     | UintVar     | "Event Id"                |
// | `AllowSecurityOverride` | 2      | 2     | BoolVar     | "Allow Security Override" |
// | `OverrideType`          | 4      | 2     | UintVar     | "Override Type"           |
// | `Password`              | 6      | 8     | PasswordVar | "Override Password"       |
// | `Timer`                 | 14     | 2     | UintVar     | "Timer"                   |
// | `ErrorString`           | 16     | 80    | StringVar   | "Error Msg"               |
// | `DeleteFlag`            | 96     | 1     | CharVar     | "Delete Flag"             |
// clang-format on
//
// `Password` stays in the host's scrambled form on disk and is never
// logged or shown by this library.
//
// A new discount takes the id one above the records in the file: its
// `SeekEnd` takes the file's end lock, counts under it, and the next
// `Write` appends and releases it, so two workstations never take one id
// or one place. An id past 0xFFFF is refused (`SeekEnd` gives 0, nothing
// held).
//
// The override-access table has `kOverrideEvents` entries, one per
// protected event; a file this library makes holds them cleared, entry i
// with `EventId` i.
#include <cstdint>

#include "QN_TEKRA/data/DateTimeVars.h"
#include "QN_TEKRA/data/FlatFile.h"
#include "QN_TEKRA/data/NumberVars.h"
#include "QN_TEKRA/data/StringVar.h"
#include "QN_TEKRA/records/host/AdaCode.h"

namespace tekra {

constexpr std::int32_t kDiscountRecordLength = 163;
constexpr std::int32_t kDiscountFieldCount = 16;
constexpr std::int32_t kOverrideAccessRecordLength = 107;
constexpr std::int32_t kOverrideAccessFieldCount = 7;
constexpr std::int32_t kOverrideEvents = 129;
constexpr char kDiscountFileName[] = "discount.dat";
constexpr char kOverrideAccessFileName[] = "hxaccess.dat";

class DISCOUNT : public NewFlatRec {
  public:
    // On the process-wide discount file (or `file`), cleared.
    DISCOUNT();
    explicit DISCOUNT(FlatFile* file);

    void Clear();
    void Reset() override { Clear(); }
    // The file's end taken and counted: the count becomes the current index
    // and `Id` (status 0) the count + 1; that id. 0 when the end could not
    // be taken or the id would pass 0xFFFF (nothing held then).
    std::int32_t SeekEnd() override;
    // A copy of `Name`.
    String DiscountName() const { return Name; }

    UintVar Id;
    StringVar Name;
    UintVar Percent;
    DollarVar Amount;
    UintVar FormType, FreqType, UseType;
    AdaCodeVar Code;
    DateVar Date0, Date1;
    UintVar ProcInsStat;
    StringVar Notes;
    AdaCodeVar CodeRange0, CodeRange1;
    UintVar RoundDirection, RoundValue;
    // Not stored.
    BoolVar Flag0, Flag1;
};

class OVERRIDEACCESS : public NewFlatRec {
  public:
    OVERRIDEACCESS();
    explicit OVERRIDEACCESS(FlatFile* file);

    void Clear();
    void Reset() override { Clear(); }

    UintVar EventId;
    BoolVar AllowSecurityOverride;
    UintVar OverrideType;
    PasswordVar Password;
    UintVar Timer;
    StringVar ErrorString;
    CharVar DeleteFlag{' '};
};

class DiscountFile : public FlatFile {
  public:
    DiscountFile() = default;
    DiscountFile(std::string name, std::int32_t recordLength, const FlatFileField* fields,
                 std::int32_t fieldCount)
        : FlatFile(std::move(name), recordLength, fields, fieldCount, 1) {}
};

class OverrideAccessFile : public FlatFile {
  public:
    OverrideAccessFile() = default;
    OverrideAccessFile(std::string name, std::int32_t recordLength, const FlatFileField* fields,
                       std::int32_t fieldCount)
        : FlatFile(std::move(name), recordLength, fields, fieldCount, 1) {}
    // Opens the file; a file without entries gets its `kOverrideEvents`
    // cleared ones. 1 when open.
    int OpenTable();
};

// The field tables of the two files.
const FlatFileField* DiscountFields();
const FlatFileField* OverrideAccessFields();

// The process-wide file objects, built at load (null before and after).
DiscountFile* TheDiscountFile();
OverrideAccessFile* TheOverrideAccessFile();
// The load steps of the two objects.
void BuildDiscountFile();
void DestroyDiscountFile();
void BuildOverrideAccessFile();
void DestroyOverrideAccessFile();

}  // namespace tekra
