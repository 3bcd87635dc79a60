#pragma once
// `MerchantContext`: the merchant a run works for, given to the run when it
// is made. It holds that merchant's own settings pair and what the links
// and records take of it: its country, its gateway host and login (with the
// workstation's modem strings and online flag), terminal and store, its
// phones and timers. The exports build it from the merchant id they are
// given; nothing in a run looks up the process-wide settings for these.
#include <cstdint>
#include <functional>
#include <string>

#include "QN_TEKRA/links/HostLinkSettings.h"
#include "QN_TEKRA/settings/Country.h"
#include "QN_TEKRA/settings/PaymentSettings.h"

namespace tekra {

// The waits and attempts of a run, in milliseconds and counts.
struct LinkTimers {
    unsigned timer0Ms = 45000;
    unsigned timer1Ms = 15000;
    unsigned timer2AuthMs = 0;    // a request's answer
    unsigned timer2SettleMs = 0;  // a settlement record's acknowledgement
    unsigned timer3Ms = 0;
    unsigned timer4Ms = 0;
    unsigned redialAttempts = 0;
    unsigned sendAttempts = 0;
    unsigned receiveAttempts = 0;
};

struct MerchantContext {
    std::int32_t merchantId = 0;
    PaymentSettings settings;  // the merchant's own pair
    Country country = Country::Us;
    HostLinkSettings link;
    unsigned terminal = 1;
    unsigned store = 0;
    std::string authPrimaryPhone;
    std::string authSecondaryPhone;
    std::string settlePrimaryPhone;
    std::string settleSecondaryPhone;
    LinkTimers timers;
    std::string dataPath;  // the installation's data folder
};

// The context of merchant `merchantId` from its own pair `pair` (its
// country its practice file's; a pair of neither country counts as the
// United States). `dataPath` the installation's data folder.
MerchantContext MerchantContextOf(std::int32_t merchantId, const PaymentSettings& pair,
                                  const std::string& dataPath);

// The data folder of `merchant`'s run: its own, or the installation's (as
// it is now) when it names none (a run made without a merchant of its own).
std::string DataFolderOf(const MerchantContext& merchant);

// Loads the context of merchant `merchantId` into `into`; false (`into`
// unchanged) when it cannot. A run that meets a record of another merchant
// than its own takes that merchant's context through one of these.
using MerchantLoader = std::function<bool(std::int32_t merchantId, MerchantContext& into)>;

// The merchant's own pair from its settings files in the installation's
// data folder.
bool LoadOwnMerchantContext(std::int32_t merchantId, MerchantContext& into);
// The same for a run: a settings file another workstation holds is told to
// `problem` (see PaymentSettings::LoadSettings), nothing is asked.
bool LoadOwnMerchantContextForRun(std::int32_t merchantId, MerchantContext& into,
                                  SettingsProblem* problem);

}  // namespace tekra
