/*
 * Builds the card transaction record of one country on its registered host file and finds linked
 * ids through it. The constructors set at most one of the two owned records, so `Usable`, `Record`
 * and `FindLinked` each branch on which one is set.
 */
#include "QN_TEKRA/records/host/CountryRecord.h"

#include <cstring>

namespace tekra {

// The count in `nth` drops only on a name match, and `nth-- == 0` compares the value before the
// drop. With nth 1, the first match sees 1 and is skipped, and the second match sees 0 and is
// returned.
const IndexDefinition* NthIndexNamed(const DBFile& file, const char* name, int nth) {
    if (file.Indexes() == nullptr) return nullptr;
    for (int i = 0; i < file.Descriptor().indexCount; ++i) {
        const IndexDefinition& index = file.Indexes()[i];
        if (index.name != nullptr && std::strcmp(index.name, name) == 0 && nth-- == 0)
            return &index;
    }
    return nullptr;
}

const IndexDefinition* AuthorizationQueueIndex(const DBFile& file) {
    return NthIndexNamed(file, kByProviderNotSettledIndex, 1);
}

bool IsRefund(const BaseVISANETTRANS_LIB& r) {
    return std::strcmp(r.Code.GetText(), "CR") == 0;
}
bool IsRefund(const BaseGLOBALTRANS_LIB& r) {
    return std::strcmp(r.TransType.GetText(), "Return") == 0;
}

CountryRecord::CountryRecord(Country country) {
    if (country == Country::Us) {
        if (DBFile* file = HostDBFile(HostFile::CreditcardTransaction))
            us_ = std::make_unique<BaseVISANETTRANS_LIB>(*file);
    } else if (DBFile* file = HostDBFile(HostFile::GlobaltransportTransaction)) {
        ca_ = std::make_unique<BaseGLOBALTRANS_LIB>(*file);
    }
}

CountryRecord::CountryRecord(int mode) {
    // Move-assigns a temporary built for the mapped country. For a mode with no country, both
    // pointers stay null and the record is not `Usable`.
    if (const std::optional<Country> country = CountryOfMode(mode)) *this = CountryRecord(*country);
}

CardTransactionRec& CountryRecord::Record() const {
    if (us_) return *us_;
    return *ca_;
}

bool CountryRecord::FindLinked(std::uint32_t id) {
    if (!Usable()) return false;
    CardTransactionRec& record = Record();
    const IndexDefinition* index = IndexNamed(*record.File(), kLinkedTransIdIndex);
    // A missing index gives false before any search is made.
    return index != nullptr && record.FindByValues(*index, true, {id}) > 0;
}

bool LinkedIdExists(Country country, std::uint32_t id) {
    CountryRecord record(country);
    return record.FindLinked(id);
}

bool LinkedIdExists(int mode, std::uint32_t id) {
    CountryRecord record(mode);
    return record.FindLinked(id);
}

}  // namespace tekra
