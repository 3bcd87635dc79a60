/*
 * Lays out and prints the queue of card transactions still waiting for authorization.
 * PreparePrinting walks the country's transaction records, turns each unauthorised one into an
 * AuthorizationLine tagged with its page number, and adds it to totals_. PrintPage then draws, for
 * the page asked, the heading, that page's lines and, on the last page, the totals grid, and logs
 * the account and date of each line it drew. Lines, totals and the last page are rebuilt on each
 * PreparePrinting.
 */
#include "QN_TEKRA/cards/PrintBatchAuth.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <type_traits>

#include "QN_TEKRA/cards/PendingAuthDlg.h"
#include "QN_TEKRA/cards/SettlementReports.h"
#include "QN_TEKRA/cards/TransactionTexts.h"
#include "QN_TEKRA/data/Cents.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/payments/BatchAuthorization.h"
#include "QN_TEKRA/records/host/CountryRecord.h"
#include "QN_TEKRA/settings/PaymentSettings.h"

namespace tekra {

using platform::DC;
using platform::Rect;

namespace {

constexpr platform::COLORREF kBlack = platform::RGB(0, 0, 0);
constexpr unsigned kHeadFormat = platform::DT_CENTER | platform::DT_WORDBREAK;
// As in the settlement reports, DT_VCENTER alone leaves these at the top.
constexpr unsigned kVCentredHeadFormat = kHeadFormat | platform::DT_VCENTER;
constexpr int kLayoutFirstY = 932;
constexpr int kLayoutLimit = 5500;
constexpr int kHeadingHeight = 402;

struct Head {
    const char* text;
    int left;
    int right;
    unsigned format;
};
// Each heading is drawn within its left..right span; the spans meet at the x values of kRuleX,
// where the heading and every line draw their vertical rules.
const Head kHeads[] = {
    {"Patient Name                 Card Holder Name", 100, 1200, kHeadFormat},
    {"Dr  Id", 1200, 1550, kHeadFormat},
    {" Last 4  Digits ", 1550, 1900, kHeadFormat},
    {"Date", 1900, 2250, kVCentredHeadFormat},
    {"Time hhmmss", 2250, 2650, kHeadFormat},
    {"Account ID", 2650, 3400, kHeadFormat},
    {"Auth. Amount", 3400, 3825, kHeadFormat},
    {"Swiped?", 3825, 4250, kVCentredHeadFormat},
    {"Card Info", 4250, 4500, kHeadFormat},
};
constexpr int kRuleX[] = {1200, 1550, 1900, 2250, 2650, 3400, 3825, 4250};

}  // namespace

CPrintBatchAuth::CPrintBatchAuth() = default;

CPrintBatchAuth::~CPrintBatchAuth() = default;

// Copies one US record into a line and adds it to totals_, whose returned brand becomes the card
// type. Code "CR" prints the amount as a refund, and an account data source of 'X' prints "N"
// under swiped.
void CPrintBatchAuth::AddLine(const BaseVISANETTRANS_LIB& r, int page) {
    AuthorizationLine line;
    line.page = page;
    line.used = true;
    line.patient = r.PatientName.ToStd();
    line.cardHolder = FormatText("%s %s", r.FName.GetText(), r.LName.GetText());
    line.lastFour = CardTail(r.AcctNo.ToStd());
    line.provider = MerchantText(r.ProviderId.Value());
    line.date = DateText(r.Date, 0);
    line.logDate = r.Date.FormatStyle(3).ToStd();
    // Zero-padded to six digits: a time of 80012 prints "080012".
    line.time = FormatText("%6.6u", static_cast<unsigned>(r.Time.Value()));
    line.amount =
        CentsText(Cents(r.AuthAmt.Cents()),
                  std::strcmp(r.Code.GetText(), "CR") == 0 ? MoneyForm::Refund : MoneyForm::Plain);
    line.swiped = r.AcctDataSourceCode.Value() == 'X' ? "N" : "Y";
    cardName_ = CardTypeName(totals_.Add(r));
    line.cardType = cardName_;
    line.account = r.strAccountID.ToStd();
    lines_.push_back(std::move(line));
}

// The gateway form of the same line. A TransType of "Return" is the refund, the manual entry mode
// prints "N", and the date uses style 1 where the US record uses 0.
void CPrintBatchAuth::AddLine(const BaseGLOBALTRANS_LIB& r, int page) {
    AuthorizationLine line;
    line.page = page;
    line.used = true;
    line.patient = r.PatientName.ToStd();
    line.cardHolder = FormatText("%s %s", r.FName.GetText(), r.LName.GetText());
    line.lastFour = CardTail(r.CardNum.ToStd());
    line.provider = MerchantText(r.ProviderId.Value());
    line.date = DateText(r.Date, 1);
    line.logDate = r.Date.FormatStyle(3).ToStd();
    line.time = FormatText("%6.6u", static_cast<unsigned>(r.Time.Value()));
    line.amount = CentsText(
        Cents(r.AuthAmt_100.Cents()),
        std::strcmp(r.TransType.GetText(), "Return") == 0 ? MoneyForm::Refund : MoneyForm::Plain);
    line.swiped = std::strcmp(r.EntryMode.GetText(), kManualEntryMode) == 0 ? "N" : "Y";
    cardName_ = CardTypeName(totals_.Add(r));
    line.cardType = cardName_;
    line.account = r.strAccountID.ToStd();
    lines_.push_back(std::move(line));
}

int CPrintBatchAuth::PreparePrinting(platform::PrintInfo& info) {
    // Without these resets, a preview followed by a print would add every record to lines_ and
    // totals_ a second time.
    lines_.clear();
    totals_.Reset();
    cardName_.clear();
    int y = kLayoutFirstY;
    int page = 1;
    // A sale sent with no answer stored may be charged: the report marks it
    // as the pending list does, so that the day to ask the bank about shows.
    const std::set<std::uint32_t> waiting =
        CountryMode == 0 || CountryMode == 1
            ? SentWithoutAnswer(GetDataDir(), CountryMode == 1 ? Country::Canada : Country::Us)
            : std::set<std::uint32_t>{};
    // Visit hands the lambda the country's record type, so one loop serves both AddLine overloads;
    // a file with no queue index lists nothing.
    CountryRecord(CountryMode).Visit([&](auto& r) {
        const IndexDefinition* index = AuthorizationQueueIndex(*r.File());
        if (index == nullptr) return;
        r.Reset();
        for (std::int32_t at = r.FindFirst(*index, nullptr, nullptr); at > 0;
             at = r.FindNext(*index, false, nullptr, nullptr)) {
            // The walk ends at the first authorised record in index order, and no record after it
            // is looked at.
            if (r.bAuthorized.Value()) break;
            // y grows before the check, so the line that crosses the limit opens the next page at
            // 932. With a 250 step, page 1 takes 18 lines (932 + 18·250 = 5432), and the 19th
            // would reach 5682, so it goes to page 2.
            y += kReportLineHeight;
            if (y > kLayoutLimit) {
                ++page;
                y = kLayoutFirstY;
            }
            AddLine(r, page);
            if (waiting.count(r.LinkedTransId.Value()) != 0)
                lines_.back().patient = kSentNoAnswerMark + lines_.back().patient;
        }
    });
    // An empty queue still has one page, for the "no unauthorized" title. A last line too low for
    // the totals adds a page that holds no line, so PrintPage draws only the totals on it.
    lastPage_ = lines_.empty() ? 1 : page;
    if (!lines_.empty() && y > kTotalsOnOwnPageBelow) ++lastPage_;
    SetPageCount(lastPage_);
    return CPrintHelper::PreparePrinting(info);
}

void CPrintBatchAuth::EndPrinting(DC&, platform::PrintInfo&) {}

// Draws the bold headings in the band y+150..y+400 with their rules, then the full-width rule at
// y+402, and returns that y for the first line.
int CPrintBatchAuth::DrawHeading(DC& dc, int y) {
    LOGFONT font;
    MakeLogFont(font, "Times_New_Roman", 10, 700, 0, 0);
    const platform::Font previous = dc.SelectFont(font.ToFont());
    for (const Head& head : kHeads) {
        Rect rect{head.left, y + 150, head.right, y + 400};
        dc.DrawText(head.text, rect, head.format);
    }
    for (int x : kRuleX) DrawVertLine(dc, x, y + 150, 250, 3, platform::PS_SOLID, kBlack);
    DrawHorzLine(dc, 100, y + kHeadingHeight, 4500, 3, platform::PS_SOLID, kBlack);
    dc.SelectFont(previous);
    return y + kHeadingHeight;
}

// Draws one two-band line in regular weight and returns the y of the next. The last four digits
// show twice: in their own column and under the card type.
int CPrintBatchAuth::DrawLine(DC& dc, int y, const AuthorizationLine& line) {
    LOGFONT font;
    MakeLogFont(font, "Times_New_Roman", 10, 400, 0, 0);
    const platform::Font previous = dc.SelectFont(font.ToFont());
    const int top = y + 35;
    const int bottom = y + 125;
    auto text = [&dc](const std::string& s, Rect rect, unsigned format) {
        dc.DrawText(s, rect, format);
    };
    constexpr unsigned centre = platform::DT_CENTER;
    text(line.patient, {100, top, 1200, bottom}, platform::DT_LEFT);
    text(line.cardHolder, {100, y + 160, 1200, y + 250}, platform::DT_LEFT);
    text(line.provider, {1220, top, 1550, bottom}, centre);
    text(line.lastFour, {1550, top, 1900, bottom}, centre);
    text(line.date, {1900, top, 2250, bottom}, centre);
    text(line.time, {2250, top, 2650, bottom}, centre);
    text(line.account, {2650, top, 3400, bottom}, centre);
    text(line.amount, {3400, top, 3815, bottom}, centre);
    text(line.swiped, {3825, top, 4250, bottom}, centre);
    text(line.cardType, {4250, top, 4500, bottom}, centre);
    text(line.lastFour, {4250, y + 160, 4500, y + 250}, centre);
    for (int x : kRuleX) DrawVertLine(dc, x, y, kReportLineHeight, 3, platform::PS_SOLID, kBlack);
    DrawHorzLine(dc, 100, y + 252, 4500, 3, platform::PS_SOLID, kBlack);
    dc.SelectFont(previous);
    return y + kReportLineHeight;
}

void CPrintBatchAuth::PrintPage(DC& dc, platform::PrintInfo& info) {
    const int page = info.currentPage;
    // AddLine sets used on every line, so this holds exactly when the queue had lines.
    const bool any = !lines_.empty() && lines_.front().used;
    std::string log = "***** Accessing Cardholder Data *****\n";
    PrintHeader(dc, any ? kQueueTitle : kNoQueueTitle, Settings().Merchant.Name.ToStd());
    int y = DrawHeading(dc, kReportFirstY);
    // lines_ was filled in nondecreasing page order, so a binary search finds this page's first
    // line, and the loop stops at the next page's first.
    auto first = std::lower_bound(lines_.begin(), lines_.end(), page,
                                  [](const AuthorizationLine& l, int p) { return l.page < p; });
    for (auto it = first; it != lines_.end() && it->page == page; ++it) {
        if (!it->used) continue;
        y = DrawLine(dc, y, *it);
        log += FormatText("\tAccount: %s  Date: %s\n", it->account.c_str(), it->logDate.c_str());
    }
    if (page == lastPage_) ReportDrawing(*this).TotalsGrid(dc, y, totals_, kQueueNote);
    PrintFooter(dc, page, CountryMode);
    // Only a non-empty queue writes the access record, and a page that holds only totals writes
    // just the opening line.
    if (any) WriteVitalLog(log);
}

}  // namespace tekra
