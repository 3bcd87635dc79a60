// The exports that look at stored card transactions without changing them:
// the transaction view, the card number boxes, the CCInfo string and the
// single questions (status, authorization number, brand, merchant number,
// expiry). Card numbers leave them masked to their last four characters.
//
// Output buffers. The host passes no length; each export writes at most the
// size below (text and NUL), cut to it, and reads an old buffer text only
// within it. The sizes follow from the stored field widths:
//
// | export                | buffer size | longest text                                  |
// |-----------------------|-------------|-----------------------------------------------|
// | RetrieveCCInfo,       | 257         | 15 lines and their "\n": a Canadian record    |
// | GetLastCCNumForAcct   |             | 15+15+22+4+9+20+1+11+19+20+29+49+12+10+5 =    |
// |                       |             | 241 characters, + 15 + NUL (United States:    |
// |                       |             | 163 + 15 + NUL)                               |
// | RetrieveCCAuthNumber  | 50          | a Canadian approval code, 49                  |
// | GetMerchantID         | 64          | the merchant number setting, cut to 63        |
// | GetCardExpirationDate | 5           | the stored expiry, 4 ("MMYY")                 |
//
// CCInfo string (one line each, ended by "\n"; each line cut to the width
// of its field):
//
// | line | United States            | Canadian          | most |
// |------|--------------------------|-------------------|------|
// | 1    | FName                    | FName             | 15   |
// | 2    | LName                    | LName             | 15   |
// | 3    | AcctNo, masked           | CardNum, masked   | 22   |
// | 4    | ExpDate                  | ExpDate           | 4    |
// | 5    | ZipCode                  | Zip               | 9    |
// | 6    | Code                     | TransType         | 2/20 |
// | 7    | CardholderIdCode         | CardholderIdCode  | 1    |
// | 8    | ResponseCode             | Result            | 2/11 |
// | 9    | AcctDataSourceCode       | EntryMode         | 1/19 |
// | 10   | "NO MAG DATA RETURNED"   | the same          | 20   |
// | 11   | PatientName              | PatientName       | 29   |
// | 12   | strResponseText          | ResultText        | 16/49|
// | 13   | AuthAmt, "%.2lf"         | AuthAmt_100       | 12   |
// | 14   | DateSettled, date text   | SettleDate        | 10   |
// | 15   | wBatchNum, "%u"          | wBatchNum         | 5    |
//
// A one-character field that holds NUL gives an empty line (a NUL would end
// the host's string early).
//
// The CCInfo strings these exports log (the returned one, and the old text
// of the host's buffer) go through the log's masking rule: names '*',
// card number all but the last four '*', expiry and ZIP '#'.
//
// The newest transaction of an account is the last key of exactly that
// account in "CC BY ACCOUNT" (account id, creation date, creation time):
// the search starts after the account's highest date and time and steps
// back once, so an account whose id extends this one ("120" after "12") is
// never taken for it.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "QN_TEKRA/cards/TransactionTexts.h"
#include "QN_TEKRA/cards/ViewCCTrans.h"
#include "QN_TEKRA/data/Cents.h"
#include "QN_TEKRA/data/DBManager.h"
#include "QN_TEKRA/data/LibraryMessages.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/frame/CCInfo.h"
#include "QN_TEKRA/frame/ExportFrame.h"
#include "QN_TEKRA/frame/HostExports.h"
#include "QN_TEKRA/records/host/CountryRecord.h"
#include "QN_TEKRA/records/payments/CardNumbers.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "platform/os/export.h"
#include "platform/window/messagebox.h"

namespace tekra {

constexpr std::size_t kCCInfoBufferSize = 257;
constexpr std::size_t kAuthNumberBufferSize = 50;
constexpr std::size_t kMerchantIdBufferSize = 64;
constexpr std::size_t kExpiryBufferSize = 5;

namespace {

constexpr const char kNoTransaction[] =
    "There was no Credit Card transaction found with the specified ID.";
constexpr const char kAccessingCardholderData[] = "***** Accessing Cardholder Data *****\n";
constexpr const char kNoMagData[] = "NO MAG DATA RETURNED";
constexpr const char kAccountIndex[] = "CC BY ACCOUNT";

// Copies `text` into the host's buffer of `size` bytes, cut to size - 1.
void CopyOut(char* out, std::size_t size, const std::string& text) {
    // A null buffer or a zero size writes nothing. An empty `text` still writes a lone NUL, which
    // is how the exports clear the host's buffer.
    if (out == nullptr || size == 0) return;
    // The count leaves room for the NUL. With size 5, "1225" copies 4 bytes and the NUL lands at
    // out[4]. "12345" is also cut to 4 bytes, so a text as long as the buffer loses its last
    // character.
    const std::size_t n = text.size() < size ? text.size() : size - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// The host buffer's current text, read only within its agreed size.
std::string BufferText(const char* buffer, std::size_t size) {
    if (buffer == nullptr) return {};
    // The scan stops at the first NUL or at `size`. A buffer with no NUL inside its agreed size
    // gives all `size` bytes and is never read past.
    std::size_t n = 0;
    while (n < size && buffer[n] != '\0') ++n;
    return std::string(buffer, n);
}

std::string Cut(std::string text, std::size_t most) {
    // Cuts a text to its field width, e.g. most 4 turns "12/25" into "12/2". Shorter texts pass
    // unchanged.
    if (text.size() > most) text.resize(most);
    return text;
}

std::string CharText(char c) {
    // A NUL field becomes an empty line rather than a one-character string holding NUL.
    return c == '\0' ? std::string() : std::string(1, c);
}

// The transaction record of the country mode, found by linked id or by
// account; read only, never locked.
class Lookup {
  public:
    // The country record is opened from the settings' country mode. Each accessor below reads the
    // US fields when Us() is non-null and otherwise the Canadian ones.
    explicit Lookup(int mode) : mode_(mode), record_(mode) {}
    bool HasRecordSet() const { return record_.Usable(); }
    // Null when the record set cannot be used. The finders check this before touching the record.
    CardTransactionRec* Record() const { return record_.Usable() ? &record_.Record() : nullptr; }
    BaseVISANETTRANS_LIB* Us() const { return record_.Us(); }
    BaseGLOBALTRANS_LIB* Ca() const { return record_.Ca(); }

    bool FindLinked(std::uint32_t id) {
        // Gives false without searching when the record set is unusable or the database is not
        // opened. A false result leaves the record's fields unread.
        if (!record_.Usable() || !Database().Opened()) return false;
        return record_.FindLinked(id);
    }

    bool FindNewestOfAccount(const std::string& account) {
        CardTransactionRec* record = Record();
        if (record == nullptr || !Database().Opened()) return false;
        const IndexDefinition* index = IndexNamed(*record->File(), kAccountIndex);
        // A record file without the "CC BY ACCOUNT" index gives false, so the account exports
        // report nothing found.
        if (index == nullptr) return false;
        // After the account's highest date and time, then one step back.
        if (Us()) {
            // The fields are cleared first so that no value left from an earlier read becomes part
            // of the search key.
            Us()->ClearFields();
            Us()->strAccountID = account.c_str();
            Us()->DateCreated.SetSerial(0xFFFF);
            Us()->LastUpdateTime.SetValue(0xFFFF);
        } else {
            Ca()->ClearFields();
            Ca()->strAccountID = account.c_str();
            Ca()->DateCreated.SetSerial(0xFFFF);
            Ca()->LastUpdateTime.SetValue(0xFFFF);
        }
        record->SetPosition(0);
        // Only a positive result counts as a key found. Zero or below means no key lies before the
        // search point.
        if (record->FindPrev(*index, false, nullptr, nullptr) <= 0) return false;
        // The key before the search point may belong to an earlier account. When account "12" has
        // no transaction and the previous key is of "11", the ids differ and the answer is false.
        return AccountId() == account;
    }

    std::string AccountId() const {
        return (Us() ? Us()->strAccountID : Ca()->strAccountID).ToStd();
    }
    std::uint32_t LinkedId() const {
        return Us() ? Us()->LinkedTransId.Value() : Ca()->LinkedTransId.Value();
    }
    std::string MaskedCard() const {
        return MaskCardNumber(Us() ? Us()->AcctNo : Ca()->CardNum).ToStd();
    }
    std::string FirstName() const { return (Us() ? Us()->FName : Ca()->FName).ToStd(); }
    std::string LastName() const { return (Us() ? Us()->LName : Ca()->LName).ToStd(); }

    // The 15-line CCInfo string; `trim` cuts trailing white space from the
    // text fields.
    std::string CCInfo(bool trim) const {
        // Trimming touches only the text fields passed through this lambda. The masked card
        // number, amounts, dates and the batch number are never trimmed.
        auto text = [trim](const String& s) { return trim ? TrimmedRight(s.ToStd()) : s.ToStd(); };
        std::string lines[15];
        if (Us()) {
            const BaseVISANETTRANS_LIB& r = *Us();
            lines[0] = Cut(text(r.FName), 15);
            lines[1] = Cut(text(r.LName), 15);
            lines[2] = Cut(MaskCardNumber(r.AcctNo).ToStd(), 22);
            lines[3] = Cut(text(r.ExpDate), 4);
            lines[4] = Cut(text(r.ZipCode), 9);
            lines[5] = Cut(text(r.Code), 2);
            // CharText turns a NUL code into an empty line (see the header).
            lines[6] = CharText(r.CardholderIdCode.Value());
            lines[7] = Cut(text(r.ResponseCode), 2);
            lines[8] = CharText(r.AcctDataSourceCode.Value());
            lines[10] = Cut(text(r.PatientName), 29);
            lines[11] = Cut(text(r.strResponseText), 16);
            // AuthAmt is read in cents and written by CentsText; the header gives the "%.2lf"
            // form.
            lines[12] = Cut(CentsText(Cents(r.AuthAmt.Cents())), 12);
            lines[13] = Cut(r.DateSettled.Format().ToStd(), 10);
            lines[14] = FormatText("%u", static_cast<unsigned>(r.wBatchNum.Value()));
        } else {
            const BaseGLOBALTRANS_LIB& r = *Ca();
            lines[0] = Cut(text(r.FName), 15);
            lines[1] = Cut(text(r.LName), 15);
            lines[2] = Cut(MaskCardNumber(r.CardNum).ToStd(), 22);
            lines[3] = Cut(text(r.ExpDate), 4);
            lines[4] = Cut(text(r.Zip), 9);
            lines[5] = Cut(text(r.TransType), 20);
            lines[6] = CharText(r.CardholderIdCode.Value());
            // The numeric Result is written as signed decimal, so a negative result keeps its
            // minus sign, e.g. -1 gives "-1".
            lines[7] = Cut(FormatText("%ld", static_cast<long>(r.Result.Value())), 11);
            lines[8] = Cut(text(r.EntryMode), 19);
            lines[10] = Cut(text(r.PatientName), 29);
            lines[11] = Cut(text(r.ResultText), 49);
            lines[12] = Cut(CentsText(Cents(r.AuthAmt_100.Cents())), 12);
            lines[13] = Cut(r.SettleDate.Format().ToStd(), 10);
            lines[14] = FormatText("%u", static_cast<unsigned>(r.wBatchNum.Value()));
        }
        lines[9] = kNoMagData;
        std::string out;
        // Every line, empty ones included, is followed by "\n", so the string always holds 15
        // newlines.
        for (const std::string& line : lines) out += line + "\n";
        return out;
    }

  private:
    int mode_;
    CountryRecord record_;
};

int CountryMode() {
    // Mode 0 is read as the United States record and 1 as the Canadian one throughout. Most
    // exports refuse any other value.
    return Settings().GetCountryMode();
}

void Log(const std::string& text) {
    WriteVitalLog(text);
}

void ShowCardBox(const std::string& id, const Lookup& found) {
    // The expiry is never shown here: the box always prints "##/##" in its place. The card number
    // comes masked from MaskedCard.
    ShowLibraryMessage(FormatText("For ID: %s\n\nLast CC #: %s\n\nExp. Date: %s\n\nName: %s %s",
                                  id.c_str(), found.MaskedCard().c_str(), "##/##",
                                  found.FirstName().c_str(), found.LastName().c_str()),
                       platform::MB_OK);
}

bool ManualMark(char c) {
    // Only 'Y' or 'y' counts as a manual-settlement mark. Any other value, NUL included, does not.
    return c == 'Y' || c == 'y';
}

std::int32_t ViewTransaction(std::uint32_t linkedId) {
    // A missing id, a country mode other than 0 or 1, or no record found all return 0. Only the
    // not-found case shows a box.
    if (LinkedIdMissing(linkedId, "ViewCCTrans")) return 0;
    const int mode = CountryMode();
    if (mode != 0 && mode != 1) return 0;
    Lookup found(mode);
    if (!found.FindLinked(linkedId)) {
        ShowLibraryMessage(kNoTransaction, platform::MB_OK);
        return 0;
    }
    CViewCCTrans view(mode);
    std::int32_t cents = 0;
    std::string settledText;
    bool settled = false;
    unsigned batch = 0;
    if (const BaseVISANETTRANS_LIB* r = found.Us()) {
        view.AuthNumber = r->AuthCode.ToStd();
        cents = r->AuthAmt.Cents();
        view.CardPresent = r->CardholderIdCode.Value() != 'N';
        view.Expiry = r->ExpDate.ToStd();
        view.Offline = r->AuthSourceCode.Value() == 'E';
        view.Zip = r->ZipCode.ToStd();
        const std::string code = r->Code.ToStd();
        // US status by transaction code: "54" and "56" are charges, shown as "Manually Settled"
        // when the manual mark is set. "5A" is a reversal, the stored-card code is capture data,
        // and any other code, unknown ones included, shows as "REFUND".
        if (code == "54" || code == "56") {
            view.Status =
                ManualMark(r->ManualSettle.Value()) ? "Manually Settled" : "CHARGE/PURCHASE";
        } else if (code == "5A") {
            view.Status = "REVERSAL";
        } else if (code == kStoredCardCode) {
            view.Status = "CAPTURE DATA";
        } else {
            view.Status = "REFUND";
        }
        view.PaymentPlan = r->IsPaymentPlan.Value() ? "Yes" : "No";
        view.MerchantId = MerchantText(r->ProviderId.Value());
        view.Patient = r->PatientName.ToStd();
        view.AccountId = r->strAccountID.ToStd();
        view.MadeOn = FormatText("%s", r->DateCreated.FormatStyle(2).ToStd().c_str());
        settled = !r->DateSettled.IsEmpty();
        settledText = r->DateSettled.FormatStyle(2).ToStd();
        batch = r->wBatchNum.Value();
        view.Response = TrimmedRight(r->strResponseText.ToStd());
        view.ManuallySettled = ManualMark(r->ManualSettle.Value());
        view.Reference = r->strRefNumber.ToStd();
    } else {
        const BaseGLOBALTRANS_LIB* g = found.Ca();
        view.AuthNumber = g->ApprovalCode.ToStd();
        cents = g->AuthAmt_100.Cents();
        view.CardPresent = g->CardholderIdCode.Value() != 'N';
        view.Expiry = g->ExpDate.ToStd();
        view.Offline = g->IsOffLine.Value();
        view.Zip = g->Zip.ToStd();
        const std::string type = g->TransType.ToStd();
        // The Canadian status comes from the transaction type. It has no reversal or
        // manual-settlement case, and any type not matched shows as "REFUND".
        if (type == "Sale" || type == "Force") {
            view.Status = "CHARGE/PURCHASE";
        } else if (type == kStoredCardTransType) {
            view.Status = "CAPTURE DATA";
        } else {
            view.Status = "REFUND";
        }
        view.MerchantId = MerchantText(g->ProviderId.Value());
        view.Patient = g->PatientName.ToStd();
        view.AccountId = g->strAccountID.ToStd();
        view.MadeOn = FormatText("%s", g->DateCreated.FormatStyle(2).ToStd().c_str());
        settled = !g->SettleDate.IsEmpty();
        settledText = g->SettleDate.FormatStyle(2).ToStd();
        batch = g->wBatchNum.Value();
        view.Response = TrimmedRight(g->ResultText.ToStd());
        view.ManuallySettled = ManualMark(g->ManualSettle.Value());
        view.Reference = FormatText("%ld", static_cast<long>(g->PNRef.Value()));
    }
    view.AccountNumber = found.MaskedCard();
    // The label says "Amount $:"; the value is the amount alone.
    view.Amount = CentsText(Cents(cents));
    // The raw stored expiry read in the branches is replaced here by its display text from
    // ExpiryText.
    view.Expiry = ExpiryText(view.Expiry);
    view.FirstName = found.FirstName();
    view.LastName = found.LastName();
    // The batch is shown only for a settled transaction, judged by a non-empty settlement date.
    // Otherwise both fields get fixed texts.
    if (settled) {
        view.SettledOn = settledText;
        view.Batch = FormatText("%u", batch);
    } else {
        view.SettledOn = "Not Settled";
        view.Batch = "N/A";
    }
    // An empty response text, after the US and Canadian trimming above, reads "Not Authorized".
    if (view.Response.empty()) view.Response = "Not Authorized";
    view.TransId = FormatText("%lu", static_cast<unsigned long>(linkedId));
    std::string line = FormatText(
        "\tViewed Transaction: Trans ID %u\n\t\tName: %s %s\n\t\tAmount: $%s\n\t\tPat ID: %s\n",
        linkedId, view.FirstName.c_str(), view.LastName.c_str(), CentsText(Cents(cents)).c_str(),
        view.Patient.c_str());
    // Canadian mode adds one more line break after the log entry.
    if (mode == 1) line += "\n";
    Log(line);
    view.DoModal();
    // Record() is non-null here because FindLinked succeeded only on a usable record set. The
    // record position is read after the dialog closes.
    return found.Record()->Position();
}

int ViewLastCard(const std::string& account) {
    // The access line is logged before the mode check and the search, so it is written even when
    // no card is found.
    Log(std::string(kAccessingCardholderData) +
        FormatText("\t Viewing last card number for account %s\n", account.c_str()));
    const int mode = CountryMode();
    if (mode != 0 && mode != 1) return 0;
    Lookup found(mode);
    // An account with no transaction of exactly its id returns 0 with no box shown.
    if (!found.FindNewestOfAccount(account)) return 0;
    ShowCardBox(account, found);
    return 1;
}

int ViewCardOfTransaction(std::uint32_t linkedId) {
    if (LinkedIdMissing(linkedId, "ViewCCNumForTrans")) return 0;
    const int mode = CountryMode();
    if (mode != 0 && mode != 1) return 0;
    Lookup found(mode);
    if (!found.FindLinked(linkedId)) return 0;
    // Unlike ViewLastCard, the access line is logged only once the transaction is found.
    Log(std::string(kAccessingCardholderData) +
        FormatText("\t Viewing card number for trans ID %ul\n", linkedId));
    // The box is titled with the record's own account id, not with the transaction id asked for.
    ShowCardBox(found.AccountId(), found);
    return 1;
}

std::uint32_t RetrieveInfo(std::uint32_t linkedId, char* info) {
    // The host buffer's old text is logged through the masking rule before anything is written to
    // it.
    Log(FormatText("RetrieveCCInfo Params:\nLinkedId: %u\nCCInfo: %s\n", linkedId,
                   MaskCCInfoForLog(BufferText(info, kCCInfoBufferSize)).c_str()));
    Log("**** Accessing Cardholder Data RetrieveCCInfo *****\n");
    // A zero id is refused after logging, and the host's buffer keeps its old text.
    if (linkedId == 0) {
        Log("Cannot have a Linked ID of 0\n");
        return 0;
    }
    const int mode = CountryMode();
    if (mode != 0 && mode != 1) return 0;
    Lookup found(mode);
    if (!found.FindLinked(linkedId)) {
        Log(FormatText("\tTransaction with TransID %u not found\n", linkedId));
        ShowLibraryMessage(kNoTransaction, platform::MB_OK);
        // On a missing transaction the buffer is cleared, so the host never reads an older CCInfo
        // string as this one.
        CopyOut(info, kCCInfoBufferSize, "");
        return 0;
    }
    // Text fields are trimmed only in Canadian mode (mode 1); US fields keep their trailing
    // spaces.
    const std::string text = found.CCInfo(mode == 1);
    Log(FormatText("Returned CCInfo String:\n%s\n", MaskCCInfoForLog(text).c_str()));
    CopyOut(info, kCCInfoBufferSize, text);
    // Success returns the id that was asked for, so 0 means failure.
    return linkedId;
}

std::uint32_t LastInfoOfAccount(const std::string& account, char* info) {
    Log("***** Accessing Cardholder Data- GetLastCCNumForAcct *****\n");
    const int mode = CountryMode();
    // The record is opened before the mode test. The condition checks the mode before it searches.
    Lookup found(mode);
    if ((mode == 0 || mode == 1) && found.FindNewestOfAccount(account)) {
        // This export always trims, whatever the mode.
        CopyOut(info, kCCInfoBufferSize, found.CCInfo(true));
        Log(FormatText("\tTransaction %u found for AccountID %s\n", found.LinkedId(),
                       account.c_str()));
        // Returns the linked id of the newest transaction found. On failure it returns 0 and
        // leaves the buffer untouched.
        return found.LinkedId();
    }
    Log(FormatText("\tTransaction for AccountID %s not found\n", account.c_str()));
    return 0;
}

int TransactionStatus(std::uint32_t linkedId) {
    if (LinkedIdMissing(linkedId, "RetrieveCCTransStatus")) return 0;
    const int mode = CountryMode();
    if (mode != 0 && mode != 1) return 0;
    Lookup found(mode);
    if (!found.FindLinked(linkedId)) return 0;
    const bool authorized =
        found.Us() ? found.Us()->bAuthorized.Value() : found.Ca()->bAuthorized.Value();
    // The result is 0 when nothing is found, 1 when not authorized, 2 when authorized but
    // unsettled, and 3 when settled (a non-empty settlement date).
    if (!authorized) return 1;
    const bool settled =
        found.Us() ? !found.Us()->DateSettled.IsEmpty() : !found.Ca()->SettleDate.IsEmpty();
    return settled ? 3 : 2;
}

int AuthNumber(std::uint32_t linkedId, char* out) {
    if (LinkedIdMissing(linkedId, "RetrieveCCAuthNumber")) return 0;
    const int mode = CountryMode();
    Lookup found(mode);
    // A country mode other than 0 or 1 or a transaction not found clears the buffer and returns
    // -1, apart from the 0 given for a missing id.
    if ((mode != 0 && mode != 1) || !found.FindLinked(linkedId)) {
        CopyOut(out, kAuthNumberBufferSize, "");
        return -1;
    }
    if (const BaseVISANETTRANS_LIB* r = found.Us()) {
        // A US "CR" transaction gives "REFUND" whether or not it was authorized, because this test
        // comes before the authorization test.
        if (r->Code.ToStd() == "CR") {
            CopyOut(out, kAuthNumberBufferSize, "REFUND");
            return 1;
        }
        if (r->bAuthorized.Value()) {
            CopyOut(out, kAuthNumberBufferSize, r->AuthCode.ToStd());
            return 1;
        }
    } else if (found.Ca()->bAuthorized.Value()) {
        CopyOut(out, kAuthNumberBufferSize, found.Ca()->ApprovalCode.ToStd());
        return 1;
    }
    // An unauthorized transaction gives an empty buffer and 0.
    CopyOut(out, kAuthNumberBufferSize, "");
    return 0;
}

int CaseInsensitiveEqual(const std::string& a, const char* b) {
    // Compares two texts ignoring case, so "visa" matches "Visa".
    return strcasecmp(a.c_str(), b) == 0;
}

int CardType(std::uint32_t linkedId) {
    if (LinkedIdMissing(linkedId, "RetrieveCCType")) return 0;
    const int mode = CountryMode();
    if (mode != 0 && mode != 1) return -1;
    Lookup found(mode);
    if (!found.FindLinked(linkedId)) return -1;
    // A US card's brand always comes from its number.
    if (const BaseVISANETTRANS_LIB* r = found.Us()) return GetCardTypeFromNumber(r->AcctNo);
    struct Brand {
        const char* name;
        int code;
    };
    // A Canadian account type is matched by name, ignoring case. "Amex" gives 3, and no name maps
    // to 5.
    static const Brand kBrands[] = {{"Visa", 1},     {"Mastercard", 2}, {"AMEX", 3},
                                    {"DISCOVER", 4}, {"DINERS", 6},     {"JCB", 7}};
    const std::string type = found.Ca()->AccountType.ToStd();
    for (const Brand& b : kBrands) {
        if (CaseInsensitiveEqual(type, b.name)) return b.code;
    }
    // A Canadian account type with no listed name falls back to the card number.
    return GetCardTypeFromNumber(found.Ca()->CardNum);
}

int MerchantNumber(char* out) {
    const PaymentSettings& s = Settings();
    // Mode 1 takes the online merchant id. Any other mode, not just 0, takes the Visa merchant
    // number.
    const StringVar& number =
        CountryMode() == 1 ? s.Merchant.OnlineMerchantId : s.Merchant.VisaMerchantNumber;
    // The number is cut to 63 characters and NUL, and the export always returns 1.
    CopyOut(out, kMerchantIdBufferSize, number.ToStd());
    return 1;
}

int ExpirationDate(std::uint32_t linkedId, char* out) {
    if (linkedId == 0) {
        Log("lLinkedTransId set to 0, cannot look up 0 records\n");
        return 0;
    }
    const int mode = CountryMode();
    Lookup found(mode);
    // This export looks the record up without first checking the country mode.
    if (!found.FindLinked(linkedId)) {
        Log(FormatText("Cannot find transaction - GetCardExpirationDate: LinkedTransId: %d\n",
                       static_cast<int>(linkedId)));
        return 0;
    }
    // Only stored (captured) card records give an expiry. Any other transaction is logged and
    // returns 0, and the buffer is left as it was.
    const bool cardData = found.Us() ? IsStoredCard(*found.Us()) : IsStoredCard(*found.Ca());
    if (!cardData) {
        Log(
            FormatText("Data LinkedId %d is not Captured Credit card data cannot be used: "
                       "GetCardExpirationDate\n",
                       static_cast<int>(linkedId)));
        return 0;
    }
    // The stored expiry is copied cut to 4 characters and NUL.
    CopyOut(out, kExpiryBufferSize,
            (found.Us() ? found.Us()->ExpDate : found.Ca()->ExpDate).ToStd());
    return 1;
}

// The frame of the query exports: the initialisation test without a
// merchant; a failed test gives 0 without a line.
template <class Result, class Body>
Result Query(const char* name, Result failure, Body&& body) noexcept {
    return RunExport(name, failure, [&]() -> Result {
        // A failed initialisation test gives 0 for every result type, not the `failure` value
        // passed to RunExport.
        if (EnterExport(name, false, 0) == 0) return 0;
        return body();
    });
}

}  // namespace

}  // namespace tekra

using tekra::HostText;
using tekra::Query;

// The second argument is ignored. The result is the transaction record's position, or 0.
TEKRA_EXPORT std::int32_t ViewCCTransaction(std::uint32_t lLinkedTransId, int /*unused*/) {
    return Query("ViewCCTransaction", std::int32_t{0},
                 [&] { return tekra::ViewTransaction(lLinkedTransId); });
}

// The host text is converted with HostText before the account lookup.
TEKRA_EXPORT int ViewLastCCNumForAcct(const char* p_strAccountID) {
    return Query("ViewLastCCNumForAcct", 0,
                 [&] { return tekra::ViewLastCard(HostText(p_strAccountID)); });
}

TEKRA_EXPORT int ViewCCNumForTrans(std::uint32_t lLinkedTransId) {
    return Query("ViewCCNumForTrans", 0,
                 [&] { return tekra::ViewCardOfTransaction(lLinkedTransId); });
}

// p_strCCInfo: 257 bytes (see the table at the top).
TEKRA_EXPORT std::uint32_t RetrieveCCInfo(std::uint32_t lLinkedTransId, char* p_strCCInfo) {
    // The result is the linked id on success, or 0.
    return Query("RetrieveCCInfo", std::uint32_t{0},
                 [&] { return tekra::RetrieveInfo(lLinkedTransId, p_strCCInfo); });
}

// p_strCCInfo: 257 bytes.
TEKRA_EXPORT std::uint32_t GetLastCCNumForAcct(const char* p_strAccountID, char* p_strCCInfo) {
    // The result is the newest transaction's linked id, or 0.
    return Query("GetLastCCNumForAcct", std::uint32_t{0},
                 [&] { return tekra::LastInfoOfAccount(HostText(p_strAccountID), p_strCCInfo); });
}

TEKRA_EXPORT int RetrieveCCTransStatus(std::uint32_t lLinkedTransId) {
    // The result is 0 to 3 as described in TransactionStatus.
    return Query("RetrieveCCTransStatus", 0,
                 [&] { return tekra::TransactionStatus(lLinkedTransId); });
}

// p_strAuthNum: 50 bytes.
TEKRA_EXPORT int RetrieveCCAuthNumber(std::uint32_t lLinkedTransId, char* p_strAuthNum) {
    // The result is 1 with a number, 0 without, and -1 when the mode is refused or nothing is
    // found.
    return Query("RetrieveCCAuthNumber", 0,
                 [&] { return tekra::AuthNumber(lLinkedTransId, p_strAuthNum); });
}

TEKRA_EXPORT int RetrieveCCType(std::uint32_t lLinkedTransId) {
    // The result is a brand code, -1 when not found, or 0 for a missing id.
    return Query("RetrieveCCType", 0, [&] { return tekra::CardType(lLinkedTransId); });
}

// p_strMerchantID: 64 bytes.
TEKRA_EXPORT int GetMerchantID(char* p_strMerchantID) {
    // The result is always 1 when the initialisation test passes.
    return Query("GetMerchantID", 0, [&] { return tekra::MerchantNumber(p_strMerchantID); });
}

// p_strExpDate: 5 bytes. Runs without the initialisation test.
TEKRA_EXPORT int GetCardExpirationDate(std::uint32_t lLinkedTransId, char* p_strExpDate) {
    return tekra::RunExport("GetCardExpirationDate", 0, [&] {
        // Only the library-loaded check gates this export. If the library is not loaded it returns
        // 0 and leaves the buffer untouched.
        if (!tekra::LibraryLoaded()) return 0;
        return tekra::ExpirationDate(lLinkedTransId, p_strExpDate);
    });
}
