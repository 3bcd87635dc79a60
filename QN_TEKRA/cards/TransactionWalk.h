#pragma once
// Reading the card transaction file of a country mode (0 the US records of
// "CCtrans.dat", 1 the Canadian ones of "GTtrans.dat") by one of its
// indexes. Both files carry the same index table:
//
// | # | name                      | holds                                       |
// |---|---------------------------|---------------------------------------------|
// | 0 | "LINKED TRANS ID"         | every transaction                           |
// | 3 | "BY DATE-PROVIDER SETTLED"| settled and authorised: date, provider, id  |
// | 5 | "NOT SETTLED"             | authorised, not settled: by linked id       |
// | 6 | "BY PROVIDER NOT SETTLED" | neither settled nor authorised (the queue   |
// |   | (the second of the name)  | of stored authorizations): provider, id     |
#include <cstring>

#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/payments/GlobalTransLib.h"
#include "QN_TEKRA/records/payments/VisanetTransLib.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"

namespace tekra {

constexpr const char kNotSettledIndex[] = "NOT SETTLED";
constexpr const char kSettledByDateIndex[] = "BY DATE-PROVIDER SETTLED";
constexpr const char kByProviderNotSettledIndex[] = "BY PROVIDER NOT SETTLED";

// The `nth` (from 0) index of `file` named `name`; null when there is none.
inline const IndexDefinition* NthIndexNamed(const DBFile& file, const char* name, int nth) {
    if (file.Indexes() == nullptr) return nullptr;
    for (int i = 0; i < file.Descriptor().indexCount; ++i) {
        const IndexDefinition& index = file.Indexes()[i];
        if (index.name != nullptr && std::strcmp(index.name, name) == 0 && nth-- == 0)
            return &index;
    }
    return nullptr;
}

// The queue of stored authorizations: the second "BY PROVIDER NOT SETTLED".
inline const IndexDefinition* AuthorizationQueueIndex(const DBFile& file) {
    return NthIndexNamed(file, kByProviderNotSettledIndex, 1);
}

// Runs `visit` with a record of the mode's transaction file; nothing for
// another mode or a file that is not registered.
template <class Visit>
void WithTransactionRecord(int mode, Visit&& visit) {
    if (mode == 0) {
        if (DBFile* file = HostDBFile(HostFile::CreditcardTransaction)) {
            BaseVISANETTRANS_LIB record(*file);
            visit(record);
        }
    } else if (mode == 1) {
        if (DBFile* file = HostDBFile(HostFile::GlobaltransportTransaction)) {
            BaseGLOBALTRANS_LIB record(*file);
            visit(record);
        }
    }
}

inline const DateVar& SettledDateOf(const BaseVISANETTRANS_LIB& r) {
    return r.DateSettled;
}
inline const DateVar& SettledDateOf(const BaseGLOBALTRANS_LIB& r) {
    return r.SettleDate;
}
inline DateVar& SettledDateOf(BaseVISANETTRANS_LIB& r) {
    return r.DateSettled;
}
inline DateVar& SettledDateOf(BaseGLOBALTRANS_LIB& r) {
    return r.SettleDate;
}

}  // namespace tekra
