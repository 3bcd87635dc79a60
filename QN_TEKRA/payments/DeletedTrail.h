#pragma once
// The money trail of settled transactions deleted from the books: one line
// each in "CCDeleted.log" of the data folder (written by DeleteCCTrans,
// flushed, never archived or purged). The processor holds what such a
// transaction moved: the practice reads it there for a refund or a
// dispute, and its linked id is never taken by another transaction.
#include <cstdint>
#include <string>
#include <vector>

#include "QN_TEKRA/records/payments/Country.h"

namespace tekra {

inline constexpr const char kDeletedTrailName[] = "CCDeleted.log";

// One settled transaction deleted from the books, as its trail line reads.
struct DeletedSettled {
    Country country = Country::Us;
    std::uint32_t linkedId = 0;
    bool refund = false;
    std::int64_t cents = 0;
    std::string invoice;
};

// The trail's lines of the data folder `dataPath`, in the order written
// (none when the file is missing or cannot be read).
std::vector<DeletedSettled> DeletedSettledOf(const std::string& dataPath);

// True when the trail names `linkedId` of `country`: the id stays taken.
bool DeletedSettledId(const std::string& dataPath, Country country, std::uint32_t linkedId);

}  // namespace tekra
