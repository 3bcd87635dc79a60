#pragma once
// `SettlementClaim`: one settlement a merchant at a time across the
// practice's workstations. A run claims each merchant it settles before its
// batch-number pass and holds the claim until its send is over: a byte-range
// lock of "CCSettle.lock" in the data folder, one byte a merchant (its id as
// the offset). The lock belongs to the open file, so it goes with the
// process that holds it, however that process ends: a killed run never
// blocks the next one.
//
// A merchant claimed elsewhere ends the run before anything is numbered or
// sent: the user is told that a settlement is running (`kSettlementRunning`),
// and the log says so.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QN_TEKRA/payments/RunNotices.h"

namespace platform {
class File;
}

namespace tekra {

constexpr const char kSettlementClaimFile[] = "CCSettle.lock";
constexpr const char kSettlementRunning[] =
    "A settlement for merchant %d is running on another workstation.\nNothing was sent: "
    "settle again when it is over.";

class SettlementClaim {
  public:
    // Claims `merchants` in data folder `dataPath`; a refusal is logged and
    // told to `notices` (when given).
    SettlementClaim(const std::string& dataPath, const std::vector<std::int32_t>& merchants,
                    RunNotices* notices);
    ~SettlementClaim();
    SettlementClaim(const SettlementClaim&) = delete;
    SettlementClaim& operator=(const SettlementClaim&) = delete;

    // True when every merchant is this run's until the claim ends.
    bool Held() const { return held_; }

  private:
    std::unique_ptr<platform::File> file_;
    bool held_ = false;
    std::string dataPath_;
    std::vector<std::int32_t> merchants_;  // held
};

// True when a run of another process holds `merchant`'s claim in
// `dataPath`: its batch may be on its way. A probe that takes nothing; false
// when the claim file cannot be opened or this process holds the claim.
bool SettlementClaimedElsewhere(const std::string& dataPath, std::int32_t merchant);
// True when a claim of this process holds `merchant` in `dataPath`.
bool SettlementClaimedHere(const std::string& dataPath, std::int32_t merchant);

}  // namespace tekra
