#pragma once
// `Base_MERCHANT`: one merchant and the names of its two settings files, in
// "merchant.dat" / "merchant.idx", record "MERCHANT", 569 bytes. The record
// base packs it over its four catalogued fields; the class answers
// `RecordType` with 0 (its file registration says 100).
//
// | offset | width | member           | id    | class     |
// |--------|-------|------------------|-------|-----------|
// | 0      | 5     | record header    |       |           |
// | 5      | 4     | _Id              | 43000 | UlongVar  |
// | 9      | 255   | _strPracticeINI  | 43001 | StringVar |
// | 264    | 255   | _strMerchantINI  | 43002 | StringVar |
// | 519    | 40    | _strMerchantName | 43003 | StringVar |
// | 559    | 10    | (unused)         |       |           |
//
// Index "PLACEHOLDER DATA NAME": `_Id`, unique.
#include "QN_TEKRA/data/DBRec.h"
#include "QN_TEKRA/data/NumberVars.h"
#include "QN_TEKRA/data/StringVar.h"

namespace tekra {

class Base_MERCHANT : public DBRec {
  public:
    explicit Base_MERCHANT(DBFile& file);
    Base_MERCHANT(const Base_MERCHANT&) = delete;
    Base_MERCHANT& operator=(const Base_MERCHANT&) = delete;

    // The member of field-table entry `field` (by its id); null when none.
    DBVar* GetFieldVar(std::int32_t field) override;
    // A newly built record: id 0, texts empty.
    void Reset() override;
    int RecordType() const override { return 0; }
    void Assign(const Base_MERCHANT& other);

    UlongVar _Id;
    StringVar _strPracticeINI;
    StringVar _strMerchantINI;
    StringVar _strMerchantName;
};

}  // namespace tekra
