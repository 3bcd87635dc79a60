#pragma once
// The cells of the operation x state table as the support guide gives them,
// and the money states made on stored records as the exports and their
// faults leave them (records, the journals' lines, another workstation's
// lock or settlement claim), for the table's tests of the library and of
// the exports.
//
// Header only: the programs that use it link the payment rules; the support
// library links only the platform.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "QN_TEKRA/data/DBManager.h"
#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/payments/BatchAuthorization.h"
#include "QN_TEKRA/payments/MoneyState.h"
#include "QN_TEKRA/payments/Outbox.h"
#include "QN_TEKRA/payments/SettlementBatches.h"
#include "QN_TEKRA/payments/SettlementClaim.h"
#include "QN_TEKRA/payments/SettlementJournal.h"
#include "QN_TEKRA/records/host/CountryRecord.h"
#include "tests/support/stored_sale.h"
#include "tests/support/workstation.h"

namespace tekra::moneycells {

// The guide's table: the cell of each (operation, state) by their names,
// and the reason of each letter.
struct GuideTable {
    std::map<std::string, std::map<std::string, std::string>> cells;
    std::map<std::string, std::string> reasons;
};

inline std::vector<std::string> CellsOf(const std::string& line) {
    std::vector<std::string> cells;
    std::istringstream in(line.substr(1));
    for (std::string cell; std::getline(in, cell, '|');) {
        const auto first = cell.find_first_not_of(' ');
        const auto last = cell.find_last_not_of(' ');
        cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
    }
    return cells;
}

// The table of the guide at `path`, read once.
inline const GuideTable& Guide(const char* path) {
    static const GuideTable table = [path] {
        GuideTable t;
        std::ifstream in(path);
        std::vector<std::string> states;
        bool legend = false;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("| operation | none |", 0) == 0) {
                states = CellsOf(line);
                continue;
            }
            if (line.rfind("| letter | reason shown |", 0) == 0) {
                legend = true;
                continue;
            }
            if (line.empty() || line[0] != '|') {
                if (!t.reasons.empty()) legend = false;
                if (!t.cells.empty() && t.cells.size() == kMoneyOperationCount) states.clear();
                continue;
            }
            const std::vector<std::string> cells = CellsOf(line);
            if (cells.empty() || cells[0].rfind("---", 0) == 0) continue;
            if (legend && cells.size() >= 2) {
                t.reasons[cells[0]] = cells[1];
            } else if (!states.empty() && cells.size() == states.size()) {
                for (std::size_t i = 1; i < cells.size(); ++i)
                    t.cells[cells[0]][states[i]] = cells[i];
            }
        }
        return t;
    }();
    return table;
}

// One cell: "yes", or the letter and the reason the user is told (of
// transaction `id`).
struct GuideCell {
    bool found = false;
    bool allowed = false;
    std::string letter;
    std::string reason;
};
inline GuideCell CellOf(const GuideTable& guide, MoneyOperation operation, MoneyState state,
                        std::uint32_t id = 0) {
    GuideCell cell;
    const auto row = guide.cells.find(MoneyOperationName(operation));
    if (row == guide.cells.end()) return cell;
    const auto at = row->second.find(MoneyStateName(state));
    if (at == row->second.end()) return cell;
    cell.letter = at->second;
    cell.allowed = cell.letter == "yes";
    if (!cell.allowed) {
        const auto reason = guide.reasons.find(cell.letter);
        if (reason == guide.reasons.end()) return cell;
        cell.reason = reason->second;
        if (const auto at = cell.reason.find("<id>"); at != std::string::npos)
            cell.reason.replace(at, 4, std::to_string(id));
    }
    cell.found = true;
    return cell;
}

// The log line of a refusal.
inline std::string RefusalLine(MoneyOperation operation, std::uint32_t linkedId, MoneyState state,
                               const std::string& reason) {
    return std::string("***** ") + MoneyOperationName(operation) + " of LinkedTrans- " +
           std::to_string(linkedId) + " refused (" + MoneyStateName(state) + "): " + reason +
           " *****";
}

// A test's name for a state.
inline std::string StateTestName(MoneyState state) {
    std::string name = MoneyStateName(state);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}
// The name of a test given a state's number.
inline std::string StateParamName(const testing::TestParamInfo<int>& info) {
    return StateTestName(static_cast<MoneyState>(info.param));
}

// Makes one money state on United States transactions of merchant 59999
// (keyed sales of $25.00 on Ann Holloway's Visa) in the open data folder
// `folder`, one transaction a linked id of `ids`, as the exports and their
// faults leave them. The records are written with the library files open
// in this process; another workstation's lock or claim is held by a child
// process until `LetGo` (or the end).
class StateMaker {
  public:
    static constexpr std::uint16_t kBatch = 7;
    static constexpr std::uint16_t kProvider = 59999;
    // The linked id of a charge's refund: the charge's and this.
    static constexpr std::uint32_t kRefundOffset = 400;

    StateMaker(std::string folder, std::vector<std::uint32_t> ids)
        : folder_(std::move(folder)), ids_(std::move(ids)) {}
    ~StateMaker() { LetGo(); }
    StateMaker(const StateMaker&) = delete;
    StateMaker& operator=(const StateMaker&) = delete;

    static testsupport::StoredSale Sale(std::uint32_t id) {
        return testsupport::StoredSale::KeyedUsSale(id);
    }
    // The processor's reference of a charge: one of its own a linked id, so
    // that a request names the record it concerns.
    static std::string Reference(std::uint32_t id) {
        const std::string digits = std::to_string(1000 + id % 1000);
        return "123456789" + digits.substr(1);
    }
    static testsupport::StoredSale Charged(std::uint32_t id) {
        testsupport::StoredSale sale = Sale(id);
        const std::string reference = Reference(id);
        sale.Authorized().Approval("123456").UsFields([reference](BaseVISANETTRANS_LIB& r) {
            r.ResponseCode = "00";
            r.strRefNumber = reference.c_str();
        });
        return sale;
    }
    static testsupport::StoredSale Refund(std::uint32_t id) {
        testsupport::StoredSale sale = Sale(id);
        sale.Code("CR");
        return sale;
    }

    void Make(MoneyState state) {
        const std::int32_t today = SYSDATE::Today().Serial();
        switch (state) {
            case MoneyState::None:
                return;
            case MoneyState::CardOnFile:
                return Each(
                    [](auto id) { Sale(id).Code("CD").Authorized().Settled(1).Batch(2000).Add(); });
            case MoneyState::Queued:
                return Each([](auto id) { Sale(id).Add(); });
            case MoneyState::Sending:
                Each([this](auto id) {
                    Sale(id).Add();
                    MarkPosted(id);
                });
                return HeldElsewhere();
            case MoneyState::Unknown:
                return Each([this](auto id) {
                    Sale(id).Add();
                    MarkPosted(id);
                });
            case MoneyState::Declined:
                return Each([](auto id) {
                    Sale(id)
                        .UsFields([](BaseVISANETTRANS_LIB& r) { r.strResponseText = "DECLINED"; })
                        .Add();
                });
            case MoneyState::Authorized:
                return Each([](auto id) { Charged(id).Add(); });
            case MoneyState::PartialOwed:
                return Each([this](auto id) {
                    Charged(id).Add();
                    Outbox(id, OutboxRequest::Reversal, OutboxState::Owed);
                });
            case MoneyState::BatchUnanswered:
                Each([](auto id) { Charged(id).Batch(kBatch).Add(); });
                return Journal('S');
            case MoneyState::Held:
                Each([](auto id) { Charged(id).Batch(kBatch).Add(); });
                return Journal('D');
            case MoneyState::Accepted:
                Each([](auto id) { Charged(id).Batch(kBatch).Add(); });
                return Journal('A');
            case MoneyState::Settled:
                return Each([today](auto id) { Charged(id).Settled(today).Batch(3).Add(); });
            case MoneyState::Voided:
                return Each([today](auto id) {
                    Charged(id)
                        .Settled(today)
                        .UsFields([](BaseVISANETTRANS_LIB& r) {
                            r.ResponseCode = "XX";
                            r.Code = "5A";
                        })
                        .Add();
                });
            case MoneyState::RefundQueued:
                return Each([](auto id) { Refund(id).Add(); });
            case MoneyState::RefundSending:
                Each([this](auto id) {
                    Refund(id).Add();
                    MarkPosted(id);
                });
                return HeldElsewhere();
            case MoneyState::RefundUnknown:
                return Each([this](auto id) {
                    Refund(id).Add();
                    MarkPosted(id);
                });
            case MoneyState::RefundCredited:
                return Each([](auto id) { Refund(id).Authorized().Add(); });
            case MoneyState::JournalsUnusable:
                Each([](auto id) { Charged(id).Add(); });
                // Not a regular file: the journal cannot be read.
                std::filesystem::create_directory(folder_ + "/" + kOutboxJournal);
                return;
            case MoneyState::VoidUnknown:
                return Each([this](auto id) {
                    Charged(id).Add();
                    Outbox(id, OutboxRequest::Void, OutboxState::Unknown);
                });
            case MoneyState::RefundSettled:
                return Each(
                    [today](auto id) { Refund(id).Authorized().Settled(today).Batch(3).Add(); });
            case MoneyState::RefundOfItSending:
                Each([this](auto id) {
                    Charged(id).Add();
                    Outbox(id, OutboxRequest::RefundOf, OutboxState::Sending);
                });
                return HeldElsewhere();
            case MoneyState::RefundOfItUnknown:
                return Each([this, today](auto id) {
                    Charged(id).Settled(today).Batch(3).Add();
                    Outbox(id, OutboxRequest::RefundOf, OutboxState::Unknown);
                });
            case MoneyState::BatchSending:
                Each([](auto id) { Charged(id).Batch(kBatch).Add(); });
                return ClaimedElsewhere();
            case MoneyState::RefundOfItCredited:
                // Each charge's refund, credited, under a linked id of its own.
                return Each([this](auto id) {
                    Charged(id).Add();
                    Refund(id + kRefundOffset).Authorized().Add();
                    ASSERT_TRUE(OutboxCredited(folder_, Country::Us, id, id + kRefundOffset));
                });
        }
    }

    // The other workstation lets go of what it holds.
    void LetGo() {
        for (testsupport::ChildProcess* child :
             {static_cast<testsupport::ChildProcess*>(holder_.get()), other_.get()}) {
            if (!child) continue;
            child->Tell('q');
            child->Wait();
        }
        holder_.reset();
        other_.reset();
    }

  private:
    template <class Add>
    void Each(Add&& add) {
        for (const std::uint32_t id : ids_) add(id);
    }
    void MarkPosted(std::uint32_t id) {
        CountryRecord r(Country::Us);
        ASSERT_TRUE(r.FindLinked(id));
        ASSERT_TRUE(MarkPostOutside(folder_, *r.Us()));
    }
    void Outbox(std::uint32_t id, OutboxRequest request, OutboxState state) {
        OutboxEntry e;
        e.request = request;
        e.linkedId = id;
        e.cents = 2500;
        if (state == OutboxState::Owed) {
            ASSERT_TRUE(OutboxOwed(folder_, e));
            return;
        }
        ASSERT_TRUE(OutboxSending(folder_, e));
        if (state == OutboxState::Unknown) {
            ASSERT_TRUE(OutboxUnknown(folder_, Country::Us, id, request));
        }
    }
    // The settlement run's line of the sales in batch 7 ('S' sent, 'D'
    // held, 'A' accepted).
    void Journal(char kind) {
        PreparedBatch batch;
        batch.provider = kProvider;
        batch.batchNumber = kBatch;
        for (const std::uint32_t id : ids_) {
            CountryRecord r(Country::Us);
            ASSERT_TRUE(r.FindLinked(id));
            batch.linkedIds.push_back(id);
            batch.amounts.push_back(AuthorizedAmountOf(*r.Us()).Cents());
            batch.invoices.push_back(InvoiceOf(*r.Us()));
        }
        ASSERT_TRUE(JournalBatch(folder_, kind, Country::Us, batch));
    }
    // Another workstation holds the records while their requests are out
    // (this process's files are opened again after the fork).
    void HeldElsewhere() {
        const std::vector<std::uint32_t> ids = ids_;
        holder_ = std::make_unique<testsupport::AnotherWorkstationProcess>(
            [ids](testsupport::ChildProcess& self) {
                DBFile& file = *HostDBFile(HostFile::CreditcardTransaction);
                std::vector<std::unique_ptr<BaseVISANETTRANS_LIB>> held;
                for (const std::uint32_t id : ids) {
                    held.push_back(std::make_unique<BaseVISANETTRANS_LIB>(file));
                    if (held.back()->FindByValues(*IndexNamed(file, "LINKED TRANS ID"), false,
                                                  {id}) <= 0)
                        return 2;
                    if (held.back()->LockHeld() != 1) return 3;
                }
                self.TellParent();
                self.HearParent();
                return 0;
            });
        ASSERT_EQ(holder_->Hear(), 'x');
        ASSERT_EQ(Database().Open(DBManager::kLibraryFiles), 1);
    }
    // Another workstation's settlement run holds the merchant's claim.
    void ClaimedElsewhere() {
        const std::string folder = folder_;
        other_ =
            std::make_unique<testsupport::ChildProcess>([folder](testsupport::ChildProcess& self) {
                const SettlementClaim claim(folder, {kProvider}, nullptr);
                if (!claim.Held()) return 1;
                self.TellParent();
                self.HearParent();
                return 0;
            });
        ASSERT_EQ(other_->Hear(), 'x');
    }

    std::string folder_;
    std::vector<std::uint32_t> ids_;
    std::unique_ptr<testsupport::AnotherWorkstationProcess> holder_;
    std::unique_ptr<testsupport::ChildProcess> other_;
};

}  // namespace tekra::moneycells
