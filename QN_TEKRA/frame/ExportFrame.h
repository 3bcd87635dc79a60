#pragma once
// The frame every export runs in: whatever its body throws stays inside the
// library; the export's name goes to the log and the failure value is the
// result. Text arguments of the host may be null: they read as empty.
#include <cstdint>
#include <exception>
#include <string>

#include "QN_TEKRA/payments/MerchantContext.h"

namespace tekra {

// A host text: null reads as empty.
inline std::string HostText(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

// Logs "<name>: <what>" for an exception that reached the frame.
void LogExportFailure(const char* name, const char* what) noexcept;

template <class Result, class Body>
Result RunExport(const char* name, Result failure, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& e) {
        LogExportFailure(name, e.what());
    } catch (...) {
        LogExportFailure(name, "unknown exception");
    }
    return failure;
}

// True when the library's load-time objects and application object were
// all built; when not, the first call says so on stderr and every export
// fails.
bool LibraryLoaded() noexcept;

// The frame's steps after the log line: the initialisation test, then the
// merchant switch when the export takes a merchant id (a merchant that will
// not load is refused with a log line naming it). 1 to go on, else 0.
int EnterExport(const char* name, bool takesMerchant, long merchantId);

// The merchant a run works for, built here and given to the run: the
// merchant the current call loaded (`HeldMerchantContext`), or merchant
// `merchantId`'s own pair (`LoadMerchantContext`, false when it does not
// load).
MerchantContext HeldMerchantContext();
bool LoadMerchantContext(std::int32_t merchantId, MerchantContext& into);

// True for 0, the id no host record is linked by.
inline bool IsUnlinkedId(long id) {
    return id == 0;
}

// How the refusal lines name the two host ids.
inline constexpr char kLinkedIdName[] = "Linked ID";
inline constexpr char kCardDataIdName[] = "Credit card data Linked ID";

// The refusal of an unlinked id: true, after the log line
// "Cannot have a <idName> of 0 - <exportName>", when `id` is 0.
bool LinkedIdMissing(long id, const char* exportName, const char* idName = kLinkedIdName);

// A new transaction under `linkedId` refused because a settled
// transaction of that id was deleted from the books (its money trail in
// "CCDeleted.log" names it): true, after a log line naming `exportName`,
// when so. `mode`: the country mode (0 United States, 1 Canada).
bool DeletedSettledIdRefused(int mode, std::uint32_t linkedId, const char* exportName);

// The start of the exports on a host record: the initialisation test
// (`EnterExport` without a merchant), then the refusal of an unlinked
// `linkedId` and, when the export takes one, of an unlinked card-data id
// (`LinkedIdMissing`, with the export's `name`). 1 to go on, else 0.
int EnterLinkedExport(const char* name, long linkedId);
int EnterLinkedExport(const char* name, long linkedId, long cardDataId);

}  // namespace tekra
