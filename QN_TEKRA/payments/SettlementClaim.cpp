/*
 * Claims merchants for settlement by locking one byte per merchant, at the merchant's id as
 * offset, in the claim file of a data folder. The constructor opens that file without sharing and
 * locks each merchant in turn. Any failure logs the refusal, tells `notices` and leaves `Held()`
 * false. A process-wide multiset records the (folder, merchant) pairs this process holds, so the
 * probes can tell its own locks from another process's. The destructor drops those entries, then
 * closes the file, which releases its locks.
 */
#include "QN_TEKRA/payments/SettlementClaim.h"

#include <set>
#include <utility>

#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "platform/os/file.h"

namespace tekra {
namespace {

// The claims this process holds (data folder, merchant): its own run is not
// "another run".
std::multiset<std::pair<std::string, std::int32_t>>& ClaimedHere() {
    // A multiset keeps one entry per claim, so two claims of one pair in this process are both
    // counted.
    static std::multiset<std::pair<std::string, std::int32_t>> claimed;
    return claimed;
}

}  // namespace

SettlementClaim::SettlementClaim(const std::string& dataPath,
                                 const std::vector<std::int32_t>& merchants, RunNotices* notices)
    : file_(std::make_unique<platform::File>()) {
    const std::string path = dataPath + "/" + kSettlementClaimFile;
    const platform::FileStatus opened =
        file_->Open(path, platform::Access::ReadWrite, platform::ShareMode::None(),
                    platform::Disposition::OpenAlways);
    if (opened != platform::FileStatus::Ok) {
        // Without the claim file no run may know of another: nothing is sent.
        WriteVitalLog(
            FormatText("***** Settlement: %s cannot be opened (error %d): nothing "
                       "sent *****\n",
                       path.c_str(), file_->SystemError()));
        if (notices != nullptr)
            notices->Notice(FormatText("The settlement lock file %s cannot be opened. Nothing "
                                       "was sent; please call technical support.",
                                       path.c_str()),
                            std::string(), NoticeIcon::Stop);
        return;
    }
    for (std::int32_t merchant : merchants) {
        // Casting through uint32 maps a negative id to a high offset instead of sign-extending it:
        // -1 becomes 4294967295.
        const auto at = static_cast<std::uint64_t>(static_cast<std::uint32_t>(merchant));
        if (file_->LockRange(at, 1) == platform::FileStatus::Ok) continue;
        WriteVitalLog(
            FormatText("***** Settlement: merchant %d is being settled on another "
                       "workstation: nothing sent *****\n",
                       merchant));
        if (notices != nullptr)
            notices->Notice(FormatText(kSettlementRunning, merchant), std::string(),
                            NoticeIcon::Stop);
        // Closing releases the locks already taken on earlier merchants in this loop; `merchants_`
        // stays empty, so the destructor erases nothing.
        file_->Close();
        return;
    }
    held_ = true;
    dataPath_ = dataPath;
    merchants_ = merchants;
    for (std::int32_t merchant : merchants_) ClaimedHere().emplace(dataPath_, merchant);
}

bool SettlementClaimedElsewhere(const std::string& dataPath, std::int32_t merchant) {
    platform::File file;
    if (file.Open(dataPath + "/" + kSettlementClaimFile, platform::Access::Read,
                  platform::ShareMode::None(),
                  platform::Disposition::OpenExisting) != platform::FileStatus::Ok)
        return false;
    // A pair held by this process answers false before the file's locks are probed.
    return ClaimedHere().count({dataPath, merchant}) == 0 &&
           file.RangeLockedElsewhere(static_cast<std::uint32_t>(merchant), 1);
}

bool SettlementClaimedHere(const std::string& dataPath, std::int32_t merchant) {
    return ClaimedHere().count({dataPath, merchant}) != 0;
}

SettlementClaim::~SettlementClaim() {
    for (std::int32_t merchant : merchants_) {
        const auto at = ClaimedHere().find({dataPath_, merchant});
        // Erasing by iterator removes one occurrence only, so another claim of the same pair stays
        // recorded.
        if (at != ClaimedHere().end()) ClaimedHere().erase(at);
    }
    // The close lets go of every lock of the claim.
    if (file_) file_->Close();
}

}  // namespace tekra
