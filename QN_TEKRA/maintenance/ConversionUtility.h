#pragma once
// The conversion utility: copies settled US card transactions and stored
// cards of an old data folder, one at a time, into the US transaction file
// of a new data folder under the new database's ids. Every outcome is one
// line of "QN_CONVERSION.log" (current folder); nothing is shown.
//
// A record is captured card data (a stored card):
//
// | routine             | test                                                 |
// |---------------------|------------------------------------------------------|
// | MoveTransactionInfo | batch 2000, or date "01021850" with code "CD"        |
// | MoveStoredCCInfo    | date "01021850" with batch 2000, or code "CD"        |
//
// Each move opens the old, then the new folder in the record layer (the
// library-wide data folder switches), so no other call may run meanwhile.
#include <cstdint>
#include <string>

namespace tekra {

constexpr const char kConversionLog[] = "QN_CONVERSION.log";

// 1 when the conversion is ready for the two folders, else 0.
int InitDBConversion(const std::string& oldPath, const std::string& newPath);
// The new linked id when the settled transaction was copied, else 0.
std::uint32_t MoveDBTrans(std::uint32_t oldId, std::uint32_t newId, const std::string& newPartyId);
// The linked id the new stored card got, else 0.
std::uint32_t MoveStored(std::uint32_t oldId, const std::string& newPartyId);

}  // namespace tekra
