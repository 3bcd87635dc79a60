// The ACH exports.
//
// | export                | arguments                                     | result          |
// |-----------------------|-----------------------------------------------|-----------------|
// | ACH_GetMerchantCount  | data folder                                   | merchants: 1    |
// |                       |                                               | for a Canadian  |
// |                       |                                               | file, else the  |
// |                       |                                               | registry list's |
// | ACH_LoadConfigFile    | owner window (taken, not used), start folder  | merchants       |
// |                       |                                               | imported, 0     |
// |                       |                                               | failed, -1      |
// |                       |                                               | cancelled       |
// | ACH_SubmitTransaction | merchant index (negative: the dialog), route, | United States:  |
// |                       | account, name on check, amount (float; below  | TransID, 0      |
// |                       | zero a credit), description, business flag,   | failed, -1      |
// |                       | savings flag, patient name, (unused), last    | cancelled;      |
// |                       | payment flag, data folder (the last three and | Canadian: 1 or  |
// |                       | the patient name Canadian only)               | 0               |
//
// A route starting with "C" or "c" is a Canadian payment: "C", 5 transit
// and 3 bank characters.
#include <cstdint>

#include "QN_TEKRA/eft/AchMerchants.h"
#include "QN_TEKRA/eft/AchTransaction.h"
#include "QN_TEKRA/frame/ExportFrame.h"
#include "QN_TEKRA/frame/HostExports.h"
#include "platform/os/export.h"
#include "platform/window/messagebox.h"

namespace tekra {

namespace {

template <class Body>
int Ach(const char* name, Body&& body) noexcept {
    return RunExport(name, 0, [&]() -> int {
        if (EnterExport(name, false, 0) == 0) return 0;
        return body();
    });
}

}  // namespace

}  // namespace tekra

using tekra::Ach;
using tekra::HostText;

TEKRA_EXPORT int ACH_GetMerchantCount(const char* dataFolder) {
    return Ach("ACH_GetMerchantCount",
               [&] { return tekra::AchMerchantCount(HostText(dataFolder)); });
}

TEKRA_EXPORT int ACH_LoadConfigFile(std::int32_t /*ownerWindow*/, const char* startFolder) {
    return Ach("ACH_LoadConfigFile",
               [&] { return tekra::LoadAchConfigFile(HostText(startFolder)); });
}

TEKRA_EXPORT int ACH_SubmitTransaction(std::int32_t merchantIndex, const char* route,
                                       const char* account, const char* name, float amount,
                                       const char* description, std::int32_t business,
                                       std::int32_t savings, const char* patientName,
                                       std::int32_t /*unused*/, std::int32_t lastPayment,
                                       const char* dataFolder) {
    return Ach("ACH_SubmitTransaction", [&] {
        tekra::ACH_Transaction transaction;
        transaction.route = HostText(route);
        transaction.account = HostText(account);
        transaction.name = HostText(name);
        transaction.description = HostText(description);
        transaction.amount = amount;
        transaction.savings = savings;
        transaction.business = business;
        transaction.dataFolder = HostText(dataFolder);
        if (!transaction.route.empty() &&
            (transaction.route[0] == 'C' || transaction.route[0] == 'c'))
            return transaction.SubmitCanadian(HostText(patientName), lastPayment != 0);
        if (merchantIndex >= 0) return transaction.SubmitUS(merchantIndex);
        if (transaction.DoModal() != platform::IDOK || !transaction.submitted) return -1;
        return transaction.result.TransID;
    });
}
