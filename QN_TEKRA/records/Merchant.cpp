/*
 * Record class for merchant rows: field indexes are resolved through the file's field table to one
 * of four members, and Reset copies in a freshly built record on the same file.
 */
#include "QN_TEKRA/records/payments/Merchant.h"

namespace tekra {

Base_MERCHANT::Base_MERCHANT(DBFile& file) : DBRec(file) {}

DBVar* Base_MERCHANT::GetFieldVar(std::int32_t field) {
    const DBFile* file = File();
    // Takes a field index, not a field id: the index is checked against the file's field count,
    // its fieldId picks the member, and unknown ids give null.
    if (!file || !file->Fields() || field < 0 || field >= file->FieldCount()) return nullptr;
    switch (file->Fields()[field].fieldId) {
        case 43000:
            return &_Id;
        case 43001:
            return &_strPracticeINI;
        case 43002:
            return &_strMerchantINI;
        case 43003:
            return &_strMerchantName;
        default:
            return nullptr;
    }
}

void Base_MERCHANT::Reset() {
    Base_MERCHANT fresh(*File());
    Assign(fresh);
}

void Base_MERCHANT::Assign(const Base_MERCHANT& other) {
    DBRec::Assign(other);
    _Id = other._Id;
    _strPracticeINI = other._strPracticeINI;
    _strMerchantINI = other._strMerchantINI;
    _strMerchantName = other._strMerchantName;
}

}  // namespace tekra
