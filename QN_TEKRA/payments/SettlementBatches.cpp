/*
 * Turns pending card records into settlement batches and settles them afterwards. A run calls
 * RunBatchNumberPass (one number per provider, written into its pending records), then
 * PrepareBatches with those numbers, then FillSettlementBatch for each batch, then
 * MarkBatchSettled or ReturnBatch once the processor answers. The pass and the preparation read
 * the same three sources: the journal's held ids, its ids sent without an answer, and the outbox's
 * voids. Both return empty when any of them cannot be read. Walks only collect; every change goes
 * through RewriteLocked, whose change lambdas recheck the record under its lock, so a record
 * changed elsewhere in the meantime is skipped.
 */
#include "QN_TEKRA/payments/SettlementBatches.h"

#include <cstdlib>
#include <cstring>
#include <set>
#include <type_traits>

#include "QN_TEKRA/data/Cents.h"
#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/links/Settlement.h"
#include "QN_TEKRA/payments/Outbox.h"
#include "QN_TEKRA/payments/SettlementJournal.h"
#include "QN_TEKRA/records/host/CountryRecord.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "QN_TEKRA/settings/SettingsFiles.h"
#include "platform/os/file.h"

namespace tekra {
namespace {

// Only 1..998 may be a provider's batch number. A record at 0 counts as unnumbered, and 999 is
// redrawn whenever the counter hands it out.
constexpr std::uint16_t kFirstBatch = 1;
constexpr std::uint16_t kLastBatch = 998;
constexpr std::uint16_t kSkippedBatch = 999;
constexpr const char kCannotLock[] = "Cannot Lock the Visanet record\n";

// Walks the pending records of `country` ("NOT SETTLED", by linked id).
template <class Visit>
void WalkPending(Country country, Visit&& visit) {
    // Visit hands the lambda the country's own record type, so `visit` must be generic (auto&).
    // Without the index nothing is visited.
    CountryRecord(country).Visit([&](auto& record) {
        const IndexDefinition* index = IndexNamed(*record.File(), kNotSettledIndex);
        if (index == nullptr) return;
        // The loop ends at the first non-positive position. `visit` must not rewrite the record,
        // because that would move it within the index being walked.
        for (std::int32_t at = record.FindFirst(*index, nullptr, nullptr); at > 0;
             at = record.FindNext(*index, false, nullptr, nullptr)) {
            if (IsPending(record)) visit(record);
        }
    });
}

// Finds `linkedId`, locks it and reads it again under the lock; `change`
// then says whether to rewrite it. False when it is gone, not changed or
// cannot be locked (logged).
template <class Change>
bool RewriteLocked(Country country, std::uint32_t linkedId, Change&& change) {
    bool written = false;
    CountryRecord(country).Visit([&](auto& record) {
        const IndexDefinition* index = IndexNamed(*record.File(), kLinkedTransIdIndex);
        // A missing index or an id that is not found returns false and writes no log line.
        if (index == nullptr || record.FindByValues(*index, true, {linkedId}) <= 0) return;
        record.SetQuiet(1);
        if (!record.LockRecord()) {
            WriteVitalLog(kCannotLock);
            return;
        }
        // Another workstation may have changed it since it was read.
        if (record.Reread() == 0 && change(record)) written = record.Update() == 1;
        record.UnlockRecord();
    });
    return written;
}

}  // namespace

std::vector<PendingEntry> CollectPending(Country country) {
    std::vector<PendingEntry> entries;
    // Copies out only id, provider and batch, so callers can rewrite records after the walk has
    // finished.
    WalkPending(country, [&](auto& r) {
        entries.push_back({r.LinkedTransId.Value(), static_cast<std::int32_t>(r.ProviderId.Value()),
                           r.wBatchNum.Value()});
    });
    return entries;
}

std::string InvoiceOf(const BaseVISANETTRANS_LIB& r) {
    return Trimmed(r.strInvoiceId.GetText(), kSpaces);
}

std::string InvoiceOf(const BaseGLOBALTRANS_LIB& r) {
    return Trimmed(r.InvoiceId.GetText(), kSpaces);
}

std::map<std::int32_t, std::uint16_t> RunBatchNumberPass(const std::string& dataPath,
                                                         Country country, std::int32_t provider,
                                                         PaymentSettings& counter) {
    // What the processor holds already is marked first and never renumbered;
    // a journal that cannot be read leaves every number as it is.
    if (SettleFromJournal(dataPath, country) < 0) return {};
    bool read = true, readSent = true;
    const std::set<std::uint32_t> held = JournalHeldIds(dataPath, country, &read);
    // A batch sent without an answer keeps its number and its records: the
    // processor may hold it, and no other record may ever join it.
    const std::map<std::uint32_t, std::uint16_t> unanswered =
        UnansweredIds(dataPath, country, &readSent);
    // A sale waiting for its void is left out of the batch, and so unnumbered.
    bool readVoids = true;
    const std::set<std::uint32_t> voiding = OutboxVoidsOf(dataPath, country, &readVoids);
    // If any of the three reads fails, the pass returns before a record is touched, so numbers are
    // never changed on a partial view.
    if (!read || !readSent || !readVoids) return {};
    std::vector<PendingEntry> pending;
    std::map<std::int32_t, std::set<std::uint16_t>> taken;
    // A held record is left out. An outbox void without a sent batch is left out. A
    // sent-without-answer record reserves its batch number for its provider and is not renumbered.
    // Every other record is a candidate.
    for (const PendingEntry& e : CollectPending(country)) {
        if (held.count(e.linkedId) != 0) continue;
        if (voiding.count(e.linkedId) != 0 && unanswered.count(e.linkedId) == 0) continue;
        const auto sent = unanswered.find(e.linkedId);
        if (sent != unanswered.end()) {
            taken[e.provider].insert(sent->second);
            continue;
        }
        pending.push_back(e);
    }
    auto isTaken = [&taken](std::int32_t p, std::uint16_t number) {
        const auto found = taken.find(p);
        return found != taken.end() && found->second.count(number) != 0;
    };
    // Step 1 considers every provider, not only the pass's one. emplace keeps the first in-range
    // number met: with pending batches 0, 5, 3 for provider 7, and 5 not reserved, provider 7 gets
    // 5.
    std::map<std::int32_t, std::uint16_t> numbers;
    for (const PendingEntry& e : pending)
        if (e.batch >= kFirstBatch && e.batch <= kLastBatch && !isTaken(e.provider, e.batch))
            numbers.emplace(e.provider, e.batch);
    // A `provider` of -1 selects every provider.
    auto ofPass = [provider](std::int32_t p) { return provider == -1 || p == provider; };
    for (const PendingEntry& e : pending) {
        if (!ofPass(e.provider) || numbers.count(e.provider) != 0) continue;
        // Step 2. Each draw consumes a counter value. The loop redraws while the value is 999 or
        // reserved for this provider, at most taken.size()+2 times. taken.size() counts providers
        // with a reservation, not reserved numbers; with one such provider there are up to three
        // redraws. A value still unusable, 0 included, is logged, and the provider's next pending
        // entry draws again.
        std::uint16_t next = counter.TakeNextBatchID();
        for (std::size_t skipped = 0;
             (next == kSkippedBatch || isTaken(e.provider, next)) && skipped <= taken.size() + 1;
             ++skipped)
            next = counter.TakeNextBatchID();
        if (next < kFirstBatch || next > kLastBatch || isTaken(e.provider, next)) {
            WriteVitalLog(FormatText("\tNo batch number for provider %d\n", e.provider));
            continue;
        }
        numbers.emplace(e.provider, next);
    }
    // Step 3 rewrites only records of the pass's providers whose number differs. The lambda
    // rechecks pending and number under the lock, so a record settled or already renumbered in the
    // meantime is left as it is.
    for (const PendingEntry& e : pending) {
        if (!ofPass(e.provider)) continue;
        const auto number = numbers.find(e.provider);
        if (number == numbers.end() || number->second == e.batch) continue;
        const std::uint16_t batch = number->second;
        RewriteLocked(country, e.linkedId, [&](auto& r) {
            if (!IsPending(r) || r.wBatchNum.Value() == batch) return false;
            r.wBatchNum.SetValue(batch);
            SettledDateOf(r).SetSerial(0);
            return true;
        });
    }
    // The map can also hold step-1 numbers of providers outside the pass, whose records were not
    // rewritten.
    return numbers;
}

bool LoadProviderSettings(const std::string& dataPath, std::int32_t provider,
                          PaymentSettings& settings) {
    // kDefaultMerchantId selects the unsuffixed pair; provider 12 reads Practice_12.ini and
    // Merchant_12.ini.
    const bool plain = provider == kDefaultMerchantId;
    const std::string merchantIni =
        plain ? std::string(kMerchantIni) : FormatText("Merchant_%d.ini", provider);
    const std::string practiceIni =
        plain ? std::string(kPracticeIni) : FormatText("Practice_%d.ini", provider);
    // A missing file would start the terminal-settings import.
    if (!platform::FileExists(SettingsFilePath(dataPath, practiceIni)) ||
        !platform::FileExists(SettingsFilePath(dataPath, merchantIni)))
        return false;
    // MerchantId is set even when LoadSettings then fails; a LoadSettings result of zero means
    // failure.
    settings.MerchantId = provider;
    return settings.LoadSettings(practiceIni, merchantIni, dataPath) != 0;
}

std::vector<PreparedBatch> PrepareBatches(const std::string& dataPath, Country country,
                                          const std::vector<std::int32_t>& providers,
                                          const std::map<std::int32_t, std::uint16_t>* numbers,
                                          bool* journalRead) {
    // The US groups records by listed provider, one new batch each plus resends. Every other
    // country groups by (provider, batch number), with all providers included.
    const bool visaNet = country == Country::Us;
    std::vector<PreparedBatch> batches;
    std::map<std::pair<std::int32_t, std::uint16_t>, std::size_t> gatewayAt, resendAt;
    std::map<std::int32_t, std::size_t> providerAt;
    std::set<std::int32_t> numbered;
    // Records the processor holds already (accepted, not yet marked, or a
    // duplicate batch) are never sent again.
    bool read = true, readSent = true;
    const std::set<std::uint32_t> held = JournalHeldIds(dataPath, country, &read);
    // A batch sent without an answer goes again as it went: its number and
    // its records, nothing added.
    const std::map<std::uint32_t, std::uint16_t> unanswered =
        UnansweredIds(dataPath, country, &readSent);
    // A sale whose void (or partial approval's reversal) is owed or may be
    // on the processor waits for it, or for the operator: never deposited.
    bool readVoids = true;
    const std::set<std::uint32_t> voiding = OutboxVoidsOf(dataPath, country, &readVoids);
    // This is set before the early return, so a caller can tell a failed read from an empty
    // result.
    if (journalRead != nullptr) *journalRead = read && readSent && readVoids;
    if (!read || !readSent || !readVoids) return {};
    std::map<std::int32_t, std::set<std::uint16_t>> taken;
    // Each distinct listed provider gets one empty batch slot, in list order, numbered from
    // `numbers` when the pass gave one. Repeated providers are ignored.
    if (visaNet) {
        for (std::int32_t p : providers) {
            if (providerAt.count(p) != 0) continue;
            providerAt.emplace(p, batches.size());
            batches.push_back(PreparedBatch{});
            batches.back().provider = p;
            if (numbers == nullptr) continue;
            const auto number = numbers->find(p);
            if (number == numbers->end()) continue;
            batches.back().batchNumber = number->second;
            numbered.insert(p);
        }
        // This first walk reserves every sent-without-answer number before any record is placed,
        // so an unsent record met earlier in index order still sees its number as taken.
        WalkPending(country, [&](auto& r) {
            const auto sent = unanswered.find(r.LinkedTransId.Value());
            if (sent != unanswered.end())
                taken[static_cast<std::int32_t>(r.ProviderId.Value())].insert(sent->second);
        });
    }
    WalkPending(country, [&](auto& r) {
        if (held.count(r.LinkedTransId.Value()) != 0) return;
        if (voiding.count(r.LinkedTransId.Value()) != 0 &&
            unanswered.count(r.LinkedTransId.Value()) == 0)
            return;
        const auto provider = static_cast<std::int32_t>(r.ProviderId.Value());
        const std::uint16_t number = r.wBatchNum.Value();
        PreparedBatch* batch = nullptr;
        if (visaNet) {
            const auto at = providerAt.find(provider);
            // An unlisted provider contributes nothing on VisaNet.
            if (at == providerAt.end()) return;
            const auto sent = unanswered.find(r.LinkedTransId.Value());
            if (sent != unanswered.end()) {
                // A record whose number changed since its batch was sent is dropped from the
                // resend, which carries only records still under the number it went with.
                if (sent->second != number) return;
                auto again = resendAt.find({provider, number});
                if (again == resendAt.end()) {
                    again =
                        resendAt.emplace(std::make_pair(provider, number), batches.size()).first;
                    batches.push_back(PreparedBatch{});
                    batches.back().provider = provider;
                    batches.back().batchNumber = number;
                }
                batch = &batches[again->second];
            } else {
                // A number the processor may hold is never joined.
                if (taken[provider].count(number) != 0) return;
                batch = &batches[at->second];
                // Without the pass's number, the first pending one in 1..998.
                if (numbered.count(provider) == 0) {
                    if (number < kFirstBatch || number > kLastBatch) return;
                    numbered.insert(provider);
                    batch->batchNumber = number;
                }
                if (number != batch->batchNumber) return;
            }
        } else {
            // Records at 0 form their own group here, which is dropped below.
            const auto key = std::make_pair(provider, number);
            auto at = gatewayAt.find(key);
            if (at == gatewayAt.end()) {
                at = gatewayAt.emplace(key, batches.size()).first;
                batches.push_back(PreparedBatch{});
                batches.back().provider = provider;
                batches.back().batchNumber = number;
            }
            batch = &batches[at->second];
        }
        const std::int32_t cents = AuthorizedAmountOf(r).Cents();
        batch->linkedIds.push_back(r.LinkedTransId.Value());
        batch->amounts.push_back(cents);
        batch->invoices.push_back(InvoiceOf(r));
        batch->descriptions.push_back(
            FormatText("Pat ID = %s, Amount = %s, Date = %s", r.PatientName.GetText(),
                       CentsText(Cents(cents)).c_str(), r.Date.FormatStyle(3).GetText()));
        batch->hashCents += cents;
        // Refunds lower the net and add to the refund total; the hash total adds both.
        if (IsRefund(r)) {
            batch->netCents -= cents;
            batch->refundCents += cents;
        } else {
            batch->netCents += cents;
            batch->chargeCents += cents;
        }
    });
    // A provider without pending records (or without a number) sends
    // nothing; a batch sent again goes before the provider's new one.
    std::vector<PreparedBatch> kept;
    for (std::int32_t p : providers) {
        const auto at = providerAt.find(p);
        // A provider with no slot, or one already handled (its slot set to batches.size() below),
        // is skipped. Moving a batch out does not shrink `batches`, so the marker stays valid.
        if (visaNet && (at == providerAt.end() || at->second == batches.size())) continue;
        // resendAt is ordered by (provider, number), so a provider's resends go out in ascending
        // batch number.
        for (const auto& [key, index] : resendAt)
            if (key.first == p && !batches[index].linkedIds.empty())
                kept.push_back(std::move(batches[index]));
        if (visaNet) {
            PreparedBatch& b = batches[at->second];
            if (!b.linkedIds.empty() && b.batchNumber != 0) kept.push_back(std::move(b));
            // Once a provider: a repeated id finds its batch moved.
            at->second = batches.size();
        }
    }
    // For Canada resendAt is empty, so the provider loop adds nothing. Every non-empty numbered
    // group follows in the order first met.
    if (!visaNet)
        for (PreparedBatch& b : batches)
            if (!b.linkedIds.empty() && b.batchNumber != 0) kept.push_back(std::move(b));
    return kept;
}

std::uint16_t SettlementDateMMDD() {
    const DateParts today = DateParts::FromSysDate(SYSDATE::Today());
    // Example: March 7 gives 307.
    return static_cast<std::uint16_t>(today.month * 100 + today.day);
}

namespace {

std::string MMDDOf(const DateVar& date) {
    const DateParts parts = DateParts::FromSysDate(date);
    // This is zero-padded text: March 7 gives "0307", unlike the numeric header value 307.
    return FormatText("%02u%02u", static_cast<unsigned>(parts.month),
                      static_cast<unsigned>(parts.day));
}

void FillDetail(const BaseVISANETTRANS_LIB& r, const PaymentSettings& settings,
                CDetailRecord& detail) {
    detail.TransactionCode = r.Code.GetText();
    detail.CardholderIdCode = r.CardholderIdCode.Value();
    detail.AccountDataSource = r.AcctDataSourceCode.Value();
    detail.RequestedACI = settings.Merchant.RequestedACI.Value();
    detail.ReturnedACI = r.ReturnedACI.Value();
    detail.AuthSourceCode = r.AuthSourceCode.Value();
    detail.AVSResultCode = r.AVSResultCode.Value();
    detail.SequenceNumber = r.SequenceNo.Value();
    detail.SettlementAmount = r.AuthAmt.Cents();
    detail.AccountNumber = r.AcctNo.GetText();
    detail.ResponseCode = r.ResponseCode.GetText();
    detail.AuthorizationCode = r.AuthCode.GetText();
    // The time goes out as its plain decimal value, without padding.
    detail.LocalDate = MMDDOf(r.Date);
    detail.LocalTime = FormatText("%u", static_cast<unsigned>(r.Time.Value()));
    detail.TransactionIdentifier = r.Identifier.GetText();
    detail.ValidationCode = r.ValidationCode.GetText();
    detail.CardProductionCode = r.strCardProductCode.GetText();
    detail.Group061Indicator = r.strSpendQualID.GetText();
    const MerchantSettings& merchant = settings.Merchant;
    detail.LocationName = merchant.Name.GetText();
    detail.LocationAddress = merchant.Address.GetText();
    detail.LocationCity = merchant.City.GetText();
    detail.LocationRegion = merchant.State.GetText();
    detail.LocationPostalCode = merchant.CityCode.GetText();
    detail.Carried[0] = r.PatientName.GetText();
}

void FillDetail(const BaseGLOBALTRANS_LIB& r, const PaymentSettings&, CDetailRecord& detail) {
    // Only an exact match with kManualEntryMode counts as manual; any other mode, the empty one
    // included, is taken as not manual.
    const bool manual = std::strcmp(r.EntryMode.GetText(), kManualEntryMode) == 0;
    detail.AccountDataSource = manual ? 'X' : 'D';
    detail.Carried[1] = manual ? "TRUE" : "FALSE";
    detail.TransactionCode = IsRefund(r) ? "CR" : "54";
    detail.SettlementAmount = r.AuthAmt_100.Cents();
    detail.SequenceNumber = r.SequenceNo.Value();
    detail.LocalDate = MMDDOf(r.Date);
    detail.Carried[0] = r.PatientName.GetText();
}

}  // namespace

void FillSettlementBatch(Country country, const PreparedBatch& prepared,
                         const PaymentSettings& settings, std::uint16_t mmdd,
                         CSettlementBatch& batch) {
    const PracticeSettings& practice = settings.Practice;
    const MerchantSettings& merchant = settings.Merchant;
    CHeaderRecord& h = batch.Header;
    h.AcquirerBIN = merchant.AcquirerBIN.Value();
    h.AgentBankNumber = merchant.AgentBankNumber.Value();
    h.AgentChainNumber = merchant.AgentChainNumber.Value();
    // atof yields 0.0 when the text does not start with a number.
    h.MerchantNumber = std::atof(merchant.VisaMerchantNumber.GetText());
    h.StoreNumber = static_cast<std::uint16_t>(practice.StoreNumber.Value());
    // The terminal number is the one value that defaults: 0 goes out as 1.
    const unsigned terminal = settings.Workstation.TerminalNumber.Value();
    h.TerminalNumber = static_cast<std::uint16_t>(terminal == 0 ? 1 : terminal);
    h.DeviceCode = practice.DeviceCode.Value();
    h.CurrencyCode = static_cast<std::uint16_t>(practice.CurrencyCode.Value());
    h.LanguageIndicator = static_cast<std::uint16_t>(practice.LanguageInd.Value());
    h.TimeZoneDiff = static_cast<std::uint16_t>(practice.TimeZone.Value());
    h.BatchTransmissionDate = mmdd;
    h.BatchNumber = prepared.batchNumber;
    h.Build(0);

    CParameterRecord& p = batch.Parameter;
    p.CountryCode = static_cast<std::uint16_t>(practice.CountryCode.Value());
    p.MerchantCategoryCode = static_cast<std::uint16_t>(merchant.MerchantCategoryCode.Value());
    p.TerminalIdNumber = merchant.TerminalID.Value();
    p.CityCode = merchant.CityCode.GetText();
    p.MerchantName = merchant.Name.GetText();
    p.MerchantCity = merchant.City.GetText();
    p.MerchantState = merchant.State.GetText();
    p.LocationNumber = merchant.LocationCode.GetText();
    p.Build(0);

    // The details are read again by linked id: exactly the prepared ones.
    // The trailer's figures are those of the details as they go out.
    std::int64_t hash = 0, net = 0;
    // Each id is looked up again. One that is no longer found adds no detail, so the detail count
    // and the trailer's totals can fall below those of `prepared`.
    for (std::uint32_t id : prepared.linkedIds) {
        CountryRecord(country).Visit([&](auto& record) {
            const IndexDefinition* index = IndexNamed(*record.File(), kLinkedTransIdIndex);
            if (index == nullptr || record.FindByValues(*index, true, {id}) <= 0) return;
            CDetailRecord& detail = batch.AddDetail();
            FillDetail(record, settings, detail);
            hash += detail.SettlementAmount;
            net += IsRefund(record) ? -detail.SettlementAmount : detail.SettlementAmount;
            detail.Build(0);
        });
    }

    CTrailerRecord& t = batch.Trailer;
    t.BatchTransmissionDate = mmdd;
    t.BatchNumber = prepared.batchNumber;
    // This counts the details plus the header, parameter and trailer records: 5 details give 8.
    t.BatchRecordCount = static_cast<std::uint32_t>(batch.Details.size() + 3);
    t.BatchHashingTotal = static_cast<double>(hash);
    // The net is sent as its magnitude: 100.00 of charges against 150.00 of refunds gives -5000
    // cents, sent as 5000.
    t.BatchNetDeposit = static_cast<double>(net < 0 ? -net : net);
    t.Build(0);
}

int MarkBatchSettled(Country country, const PreparedBatch& batch, std::uint32_t settleBatchNumber) {
    int marked = 0;
    const SYSDATE today = SYSDATE::Today();
    for (std::uint32_t id : batch.linkedIds) {
        const bool written = RewriteLocked(country, id, [&](auto& r) {
            // A record settled elsewhere, or moved to another number since the batch was prepared,
            // is not marked and not counted.
            if (!IsPending(r) || r.wBatchNum.Value() != batch.batchNumber) return false;
            SettledDateOf(r).SetDate(today);
            // Only the gateway record type stores `settleBatchNumber`; VisaNet records ignore it.
            if constexpr (std::is_same_v<std::decay_t<decltype(r)>, BaseGLOBALTRANS_LIB>)
                r.SettleBatchNumber.SetValue(settleBatchNumber);
            return true;
        });
        if (written) ++marked;
    }
    // A count below batch.linkedIds.size() means some records were skipped, gone, or could not be
    // locked.
    return marked;
}

int ReturnBatch(Country country, const PreparedBatch& batch) {
    int returned = 0;
    for (std::uint32_t id : batch.linkedIds) {
        std::string line;
        const bool written = RewriteLocked(country, id, [&](auto& r) {
            if (!IsPending(r) || r.wBatchNum.Value() != batch.batchNumber) return false;
            // Back at batch 0 with its settled date cleared, the record is unnumbered again, so
            // the next pass gives it a number.
            r.wBatchNum.SetValue(0);
            SettledDateOf(r).SetSerial(0);
            line = FormatText(
                "\tDuplicate CC Trans NOT MARKED AS SETTLED: Pat Name: %s,   Amount: %s\n",
                r.PatientName.GetText(), CentsText(Cents(AuthorizedAmountOf(r).Cents())).c_str());
            return true;
        });
        // The line is built under the lock but logged only when the rewrite succeeded, so each log
        // line matches a record actually returned.
        if (!written) continue;
        WriteVitalLog(line);
        ++returned;
    }
    return returned;
}

}  // namespace tekra
