// The settlement reports and the authorization queue report on records
// written by the record classes: printed through the recorder (pdftotext),
// previewed (the recorded texts), and laid out page by page on a recording
// device for the large cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "QN_TEKRA/cards/PendingTransDlg.h"
#include "QN_TEKRA/cards/PrintBatchAuth.h"
#include "QN_TEKRA/cards/SettlementReports.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/payments/BatchAuthorization.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/payments/GlobalTransLib.h"
#include "QN_TEKRA/records/payments/VisanetTransLib.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "platform/drawing/cairodc.h"
#include "platform/window/uienvironment.h"
#include "tests/cards/print_fixture.h"
#include "tests/support/card_scan.h"
#include "tests/support/held_merchant.h"
#include "tests/support/stored_sale.h"

namespace printtest {
namespace {

using testsupport::HeldMerchant;

constexpr const char kVisa[] = "4111111111111111";
constexpr const char kMc[] = "5500000000000004";
constexpr const char kAmex[] = "378282246310005";
constexpr const char kDiscover[] = "6011111111111117";

struct Tx {
    std::uint32_t id;
    const char* code = "54";  // US code; Canada: "Sale", "Return"
    std::int32_t cents = 1000;
    std::uint16_t provider = static_cast<std::uint16_t>(kDefaultMerchantId);
    bool authorized = true;
    // A settle-day serial; 0 leaves the record unsettled, which is what the pending report lists,
    // while any non-zero value, even 1 as one case uses, makes it a settled record.
    std::uint16_t settled = 0;
    std::uint16_t batch = 0;
    const char* card = kVisa;
    bool keyed = false;
    bool plan = false;
    const char* authCode = "OK1234";
    std::uint16_t date = 0;  // authorization date; 0: 3 Feb 2026
    const char* account = "ACC1";
};

// Serial day number of the given day, month and year, the form the records store and the report
// dates are set from.
std::uint16_t Day(unsigned day, unsigned month, unsigned year) {
    return SYSDATE::FromParts(day, month, year);
}

// Serial of the current system day, so records settled with it match the confirmation's own date.
std::uint16_t Today() {
    return SYSDATE::Today().Serial();
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Overlapping matches count too, since each search resumes one character past the previous hit.
int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The top of the first word `word` after `after` in pdftotext -bbox output.
double WordTop(const std::string& boxes, const std::string& after, const std::string& word) {
    // Group 1 captures a word's top (yMin), group 2 its text; with an empty after the first match
    // of word wins, otherwise word must directly follow after. Returns -1 when nothing matches,
    // which none of the positive positions checked with EXPECT_NEAR accepts.
    std::regex pattern(
        "<word xMin=\"[0-9.]+\" yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" "
        "yMax=\"[0-9.]+\">([^<]*)</word>");
    std::string previous;
    for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), pattern);
         it != std::sregex_iterator(); ++it) {
        if ((*it)[2] == word && (after.empty() || previous == after)) return std::stod((*it)[1]);
        previous = (*it)[2];
    }
    return -1;
}

// Device units of the page (600 an inch, a quarter inch in) as points.
double Points(int units) {
    // Example: 470 units (360 + 110) give 470 * 72 / 600 = 56.4 points, plus the 18-point margin,
    // 74.4.
    return units * 72.0 / 600.0 + 18.0;
}

// One drawn text of a recording device: "text l,t,r,b 0xf text".
struct Drawn {
    int left, top, right, bottom;
    std::string text;
    unsigned format = 0;
};

// Each call reads "text l,t,r,b flags text"; %n records where the hex flags end, and the single
// character skipped after it is the separating blank, so the rest, blanks included, is the drawn
// text. Calls of any other shape fail the count of 5 and are left out.
std::vector<Drawn> TextsOf(const platform::RecordingDC& dc) {
    std::vector<Drawn> texts;
    for (const std::string& call : dc.Calls()) {
        int l, t, r, b;
        unsigned format;
        int consumed = 0;
        if (std::sscanf(call.c_str(), "text %d,%d,%d,%d %x%n", &l, &t, &r, &b, &format,
                        &consumed) == 5)
            texts.push_back(
                {l, t, r, b, call.substr(static_cast<std::size_t>(consumed) + 1), format});
    }
    return texts;
}

// The lowest y any call of the page reaches, footer texts aside.
int LowestDrawn(const platform::RecordingDC& dc) {
    // Starts at 0, so a page with no calls reports 0.
    int lowest = 0;
    for (const std::string& call : dc.Calls()) {
        int a, b, c, d;
        if (call.rfind("text", 0) == 0 &&
            std::sscanf(call.c_str(), "text %d,%d,%d,%d", &a, &b, &c, &d) == 4) {
            if (b >= 6100) continue;  // the footer's band
            // A text counts by its bottom edge, not its top.
            lowest = std::max(lowest, d);
        } else if (std::sscanf(call.c_str(), "%*s %d,%d,%d,%d", &a, &b, &c, &d) == 4) {
            lowest = std::max(lowest, std::max(b, d));
        } else if (std::sscanf(call.c_str(), "%*s %d,%d", &a, &b) == 2) {
            lowest = std::max(lowest, b);
        }
    }
    return lowest;
}

// Every test starts from the print fixture with a merchant name, which the report headings show,
// and the default merchant id.
class SettlementReportTest : public PrintTest {
  protected:
    void SetUp() override {
        PrintTest::SetUp();
        Settings().Merchant.Name = "Main Street Dental";
        Settings().MerchantId = kDefaultMerchantId;
    }

    // `t` as either country's record: Jane Holloway's card in the United
    // States, Marc Tremblay's in Canada.
    static void Add(bool canadian, const Tx& t) {
        // Builds one record through the builder; the identifier is T (US) or G (Canada) followed
        // by 100000 + id, so id 12 gives T100012, and each patient is "Patient " plus the id, the
        // string the tests search for. A zero date falls back to the default authorization day.
        testsupport::StoredSale::Of(canadian, t.id)
            .Code(t.code)
            .Card(t.card)
            .Holder(canadian ? "Marc" : "Jane", canadian ? "Tremblay" : "Holloway")
            .Patient("Patient " + std::to_string(t.id))
            .Account(t.account)
            .Approval(t.authCode)
            .Date(t.date != 0 ? t.date : Day(3, 2, 2026))
            .Time(93005)
            .AuthAmount(t.cents)
            .Merchant(t.provider)
            .Authorized(t.authorized)
            .Settled(t.settled)
            .Batch(t.batch)
            .Keyed(t.keyed, "SWIPED")
            .UsFields([&](BaseVISANETTRANS_LIB& r) {
                r.Identifier = ("T" + std::to_string(100000 + t.id)).c_str();
                r.IsPaymentPlan.SetValue(t.plan);
            })
            .CanadianFields([&](BaseGLOBALTRANS_LIB& r) {
                r.TransactionId = ("G" + std::to_string(100000 + t.id)).c_str();
            })
            .Add();
    }
    static void AddUs(const Tx& t) { Add(false, t); }
    static void AddCanadian(const Tx& t) { Add(true, t); }

    // Prints through the scripted print dialog; the job's text.
    std::string Printed(CPrintHelper& report, bool boxes = false) {
        // Jobs are counted before and after so exactly one new job must come from this print; no
        // temp file may be left behind, and no printed text may carry a full card number.
        const int before = JobCount();
        AnswerPrintDialog(true);
        report.Print();
        EXPECT_EQ(JobCount(), before + 1);
        EXPECT_TRUE(TempFiles().empty());
        const std::string text = PdfText(JobPdf(JobCount()), boxes);
        EXPECT_TRUE(testsupport::HoldsNoCardNumber(text));
        return text;
    }

    // Lays the report out and draws every page on a recording device.
    static std::vector<platform::RecordingDC> Pages(CPrintHelper& report) {
        // PreparePrinting must run first because it fixes PageCount; a negative count yields no
        // pages. Each page gets a fresh Letter-sized device and runs BeginPrinting, the page
        // number, then PrintPage, so one device holds exactly one page's calls.
        platform::PrintInfo info;
        report.PreparePrinting(info);
        std::vector<platform::RecordingDC> pages(
            static_cast<std::size_t>(std::max(report.PageCount(), 0)),
            platform::RecordingDC(platform::DeviceCaps::LetterPrinter()));
        for (int p = 1; p <= report.PageCount(); ++p) {
            platform::RecordingDC& dc = pages[static_cast<std::size_t>(p - 1)];
            report.BeginPrinting(dc, info);
            info.currentPage = p;
            report.PrintPage(dc, info);
        }
        return pages;
    }
};

// ---- pending report ---------------------------------------------------------------

TEST_F(SettlementReportTest, OnePendingTransactionFillsOnePageWithItsTotals) {
    // A refund without an authorization code comes first; the queued, the
    // settled and the stored card are no pending lines.
    AddUs({.id = 11,
           .code = "CR",
           .cents = 400,
           .provider = 60001,
           .card = kMc,
           .keyed = true,
           .authCode = ""});
    // A payment-plan charge of 125.50 on the default provider; with the 4.00 refund above it
    // yields the deposit 125.50 - 4.00 = 121.50 drawn in the grid.
    AddUs({.id = 12, .cents = 12550, .plan = true});
    // Not authorized, so it belongs to the authorization queue and must stay off the pending list.
    AddUs({.id = 13, .authorized = false});
    AddUs({.id = 14, .settled = Today(), .batch = 9});
    // A settle day of 1 and a batch make this record settled; it must stay off the pending list.
    AddUs({.id = 15, .code = "CD", .cents = 0, .authorized = true, .settled = 1, .batch = 2000});
    CPrintSettlement report;
    const std::string text = Printed(report);
    for (const char* part : {"PENDING CREDIT CARD TRANSACTIONS",
                             "Main Street Dental",
                             "Provider ID: 59999",
                             "Provider ID: 60001",
                             "Patient 11",
                             "Patient 12",
                             "Jane Holloway",
                             "OK1234",
                             "093005",
                             "T100012",
                             "125.50",
                             "-4.00",
                             "Visa *",
                             "Charge Total:",
                             "Refund Total:",
                             "Deposit Total:",
                             "# Of Charges:",
                             "$ Not Swiped:",
                             "Novus",
                             "American",
                             "After these transactions have been settled",
                             "Denotes Payment Plan",
                             "Page 1 of 1"})
        EXPECT_TRUE(Has(text, part)) << part << "\n" << text;
    // The texts as drawn, blanks and all.
    std::set<std::string> drawn;
    const platform::RecordingDC page = Pages(report).at(0);
    // Counts the two amounts drawn at the amount column's left edge of 3400 that carry the
    // right-align flag.
    int amountsRight = 0;
    for (const Drawn& d : TextsOf(page)) {
        drawn.insert(d.text);
        // A line's amount stands to the right of its column, as on screen.
        if (d.left == 3400 && (d.text == "-4.00" || d.text == "125.50"))
            amountsRight += (d.format & platform::DT_RIGHT) != 0 ? 1 : 0;
    }
    EXPECT_EQ(amountsRight, 2);
    // The grid's even rows are grey: four rows of seven boxes.
    int grey = 0;
    // Grey rows are counted by their brush calls: 4 grey rows of 7 boxes give 28.
    for (const std::string& call : page.Calls()) grey += call == "brush 0xc8c8c8" ? 1 : 0;
    EXPECT_EQ(grey, 4 * 7);
    // drawn holds each distinct text once, so a count of 1 means the exact string, padding
    // included, was drawn on the page.
    for (const char* part : {"02/03/2026",  // a pending line's own date
                             "Patient Name               Card Holder Name",
                             " Auth.    Code ",
                             "Transaction   Identifier",
                             "MC Visa Total",
                             "Discover Novus",
                             "American Express",
                             "Visa *",
                             "MC",
                             "-4.00",
                             "1111",
                             "0004",
                             "N",
                             "Y",
                             "125.50",
                             "4.00",
                             "121.50",
                             "# Swiped:",
                             "# Not Swiped:",
                             "$ Swiped:",
                             kPendingNote})
        EXPECT_EQ(drawn.count(part), 1u) << "[" << part << "]";
    for (const char* absent : {"Patient 13", "Patient 14", "Patient 15", "THERE ARE NO"})
        EXPECT_FALSE(Has(text, absent)) << absent;
    // Lines come out grouped by provider: 59999 with id 12's card ending 1111 before 60001 with id
    // 11's card ending 0004.
    ASSERT_EQ(report.Lines().size(), 2u);
    EXPECT_EQ(report.Lines()[0].provider, "59999") << "grouped by provider";
    EXPECT_EQ(report.Lines()[0].cardTail, "1111");
    EXPECT_EQ(report.Lines()[1].cardTail, "0004");
    EXPECT_EQ(report.Lines()[1].swiped, "N");
    EXPECT_EQ(report.PageCount(), 1);
    // Charges hold only the 125.50 sale; the 4.00 refund is booked in the refund row's MC column.
    EXPECT_EQ(report.Totals().Text(CardTotals::kCharges, CardTotals::kTotal), "125.50");
    EXPECT_EQ(report.Totals().Text(CardTotals::kRefund, CardTotals::kMC), "4.00");

    // Where the first heading, its line and the grid stand.
    const std::string boxes = Printed(report, true);
    // Expected tops: ID: at 360 + 110 = 470 units, 74.4 points; Patient 12 at 360 + 572 + 35;
    // Description after two heading-and-line groups at 360 + 2 * 822 + 370 = 2374 units, about
    // 302.9 points; each within 4 points.
    EXPECT_NEAR(WordTop(boxes, "Provider", "ID:"), Points(360 + 110), 4.0);
    EXPECT_NEAR(WordTop(boxes, "Patient", "12"), Points(360 + 572 + 35), 4.0);
    EXPECT_NEAR(WordTop(boxes, "", "Description"), Points(360 + 2 * (572 + 250) + 370), 4.0);
}

TEST_F(SettlementReportTest, ThePendingListsPrintButtonPrintsThePendingReport) {
    AddUs({.id = 16, .cents = 700});
    // The script clicks the pending list's print button, accepts the print dialog with Enter and
    // leaves with Escape, so exactly one job must exist afterwards.
    CPendingTransDlg dlg(HeldMerchant(), 0, true);
    platform::Headless().Run(platform::Script()
                                 .In(kPendingTransDialog)
                                 .Click(kIdcPrintPending)
                                 .In("Print")
                                 .Enter()
                                 .In(kPendingTransDialog)
                                 .Escape());
    dlg.DoModal();
    EXPECT_EQ(platform::Headless().Failure(), "");
    ASSERT_EQ(JobCount(), 1);
    const std::string text = PdfText(JobPdf(1));
    EXPECT_TRUE(Has(text, "PENDING CREDIT CARD TRANSACTIONS")) << text;
    EXPECT_TRUE(Has(text, "Patient 16"));
}

TEST_F(SettlementReportTest, TheTotalsTakeAPageOfTheirOwnOnlyBelow3500) {
    // One heading (572) and n lines (250) from 360: ten end at 3432, eleven
    // at 3682.
    struct Case {
        int lines;
        int pages;
    };
    std::uint32_t id = 100;
    int added = 0;
    // The cases share one growing set of records: the first adds ten, the second adds one more.
    for (const Case c : {Case{10, 1}, Case{11, 2}}) {
        while (added < c.lines) {
            AddUs({.id = ++id});
            ++added;
        }
        CPrintSettlement report;
        const std::vector<platform::RecordingDC> pages = Pages(report);
        ASSERT_EQ(static_cast<int>(pages.size()), c.pages) << c.lines;
        const std::vector<Drawn> last = TextsOf(pages.back());
        bool grid = false;
        int lines = 0;
        for (const Drawn& d : last) {
            // The grid is found by its label; the last page holds all ten patient lines when one
            // page suffices and none when the totals take their own page.
            grid = grid || d.text == "Charge Total:";
            if (std::regex_match(d.text, std::regex("Patient [0-9]+"))) ++lines;
        }
        EXPECT_TRUE(grid) << c.lines;
        EXPECT_EQ(lines, c.pages == 1 ? c.lines : 0) << "the totals' own page holds no line";
        // Nothing but footer text may reach the footer band at 6100 or further down.
        EXPECT_LE(LowestDrawn(pages.back()), 6100 - 1);
    }
}

TEST_F(SettlementReportTest, NothingFoundSaysSoOverAZeroGrid) {
    struct Case {
        int which;  // 0 pending, 1 settled, 2 confirmation
        const char* title;
    };
    // Each iteration builds all three reports and prints only the one chosen by which; with no
    // records stored, each must print its empty title over a 0.00 grid on one page. The settled
    // report needs a date range to search.
    for (const Case c :
         {Case{0, kNoPendingTitle}, Case{1, kNoSettledTitle}, Case{2, kNoSettledTitle}}) {
        CPrintSettlement pending;
        CPrintOldSettlement settled;
        settled.FromDate.SetSerial(Day(1, 1, 2026));
        settled.ToDate.SetSerial(Day(31, 1, 2026));
        CPrintConfirmation confirmation;
        CPrintHelper* reports[] = {&pending, &settled, &confirmation};
        const std::string text = Printed(*reports[c.which]);
        EXPECT_TRUE(Has(text, c.title)) << c.which << "\n" << text;
        EXPECT_TRUE(Has(text, "Charge Total:"));
        EXPECT_TRUE(Has(text, "0.00"));
        EXPECT_TRUE(Has(text, "Page 1 of 1"));
    }
}

TEST_F(SettlementReportTest, CanadianPendingLinesAndRefunds) {
    AddCanadian({.id = 21, .code = "Sale", .cents = 2575, .provider = 60002, .card = kAmex});
    AddCanadian({.id = 22, .code = "Return", .cents = 1000, .keyed = true, .authCode = ""});
    AddCanadian({.id = 23, .code = "Sale", .settled = Day(1, 2, 2026), .batch = 4});
    CPrintSettlement report;
    // CountryMode 1 reads the Canadian records, whose codes are words (Sale, Return) instead of
    // the US numeric codes.
    report.CountryMode = 1;
    const std::string text = Printed(report);
    for (const char* part :
         {"PENDING CREDIT CARD TRANSACTIONS", "Provider ID: 59999", "Provider ID: 60002", "G100021",
          "25.75", "-10.00", "Marc Tremblay", "AmEx"})
        EXPECT_TRUE(Has(text, part)) << part << "\n" << text;
    EXPECT_FALSE(Has(text, "Patient 23"));
    // Grouped by provider: the default provider's keyed return with the card ending 1111 precedes
    // the 60002 sale with the card ending 0005.
    ASSERT_EQ(report.Lines().size(), 2u);
    EXPECT_EQ(report.Lines()[0].cardTail, "1111");
    EXPECT_EQ(report.Lines()[1].cardTail, "0005");

    // The settled report for id 23's settle day must show its batch 4, its identifier G100023 and
    // that day, and no pending record.
    CPrintOldSettlement settled;
    settled.CountryMode = 1;
    settled.FromDate.SetSerial(Day(1, 2, 2026));
    settled.ToDate.SetSerial(Day(1, 2, 2026));
    const std::string day = Printed(settled);
    for (const char* part : {"SETTLED CREDIT CARD BATCHES", "Batch ID: 4", "G100023", "02/01/2026"})
        EXPECT_TRUE(Has(day, part)) << part << "\n" << day;
    EXPECT_FALSE(Has(day, "Patient 21"));
}

// ---- settled batches and the confirmation -----------------------------------------

TEST_F(SettlementReportTest, SettledBatchesOfADayOrARange) {
    // Three consecutive settle days, an earlier day and one pending sale; the first day holds a
    // hand-settled line (batch 0) of provider 100 and batch 5's charge and 2.50 refund.
    const std::uint16_t d1 = Day(10, 3, 2026), d2 = Day(11, 3, 2026), d3 = Day(12, 3, 2026);
    // A hand-settled line (batch 0) of a lower provider comes first on d1.
    AddUs({.id = 31, .provider = 100, .settled = d1, .batch = 0});
    AddUs({.id = 32, .settled = d1, .batch = 5});
    AddUs({.id = 33, .code = "CR", .cents = 250, .settled = d1, .batch = 5});
    AddUs({.id = 34, .provider = 60001, .settled = d2, .batch = 6, .card = kDiscover});
    AddUs({.id = 35, .settled = d3, .batch = 7});
    AddUs({.id = 36, .settled = Day(9, 3, 2026), .batch = 4});
    AddUs({.id = 37});  // pending
    struct Case {
        std::uint16_t from, to;
        int flag;
        std::string heading;
        std::vector<std::string> present, absent;
    };
    // A single-day case with RangeFlag 0 and a two-day case with RangeFlag 1; the heading's
    // wording follows the flag, and records outside the range or still pending must not appear.
    const Case cases[] = {
        {d1,
         d1,
         0,
         "Batches settled on: 03/10/2026",
         {"Patient 31", "Patient 32", "Patient 33", "-2.50", "Batch ID: 0", "Batch ID: 5"},
         {"Patient 34", "Patient 35", "Patient 36", "Patient 37", "Batch ID: 6"}},
        {d1,
         d2,
         1,
         "Batches settled from: 03/10/2026 to 03/11/2026",
         {"Patient 31", "Patient 34", "Batch ID: 6", "Disc"},
         {"Patient 35", "Patient 36", "Patient 37"}},
    };
    for (const Case& c : cases) {
        CPrintOldSettlement report;
        report.FromDate.SetSerial(c.from);
        report.ToDate.SetSerial(c.to);
        report.RangeFlag = c.flag;
        const std::string text = Printed(report);
        EXPECT_TRUE(Has(text, "SETTLED CREDIT CARD BATCHES")) << text;
        EXPECT_TRUE(Has(text, c.heading)) << c.heading << "\n" << text;
        for (const std::string& part : c.present) EXPECT_TRUE(Has(text, part)) << part;
        for (const std::string& part : c.absent) EXPECT_FALSE(Has(text, part)) << part;
        EXPECT_FALSE(Has(text, "Denotes Payment Plan")) << "no note";
    }
    // A single-day report with RangeFlag left as constructed, printed as word boxes to check where
    // the range heading and the first batch heading stand.
    CPrintOldSettlement day;
    day.FromDate.SetSerial(d1);
    day.ToDate.SetSerial(d1);
    const std::string boxes = Printed(day, true);
    // The range heading at 360, the first batch heading under it at 540.
    EXPECT_NEAR(WordTop(boxes, "Batches", "settled"), Points(360), 4.0);
    EXPECT_NEAR(WordTop(boxes, "Batch", "ID:"), Points(540 + 110), 4.0);
}

TEST_F(SettlementReportTest, TheConfirmationListsOnlyTodaysAcceptedBatches) {
    const std::uint16_t today = Today();
    // Today's batches 7 and 9 hold 10.00 and 20.00 of charges and a 5.00 refund; batch 8 and the
    // batch 7 line settled the day before fall outside.
    AddUs({.id = 41, .cents = 1000, .settled = today, .batch = 7});
    AddUs({.id = 42, .cents = 2000, .settled = today, .batch = 9, .card = kMc});
    AddUs({.id = 43, .cents = 4000, .settled = today, .batch = 8});
    AddUs({.id = 44, .cents = 8000, .settled = static_cast<std::uint16_t>(today - 1), .batch = 7});
    AddUs({.id = 45, .code = "CR", .cents = 500, .settled = today, .batch = 9});
    CPrintConfirmation report;
    // The second number is below the first, so the blank-padded list is taken sorted as 7 9.
    report.ParseBatchList(" 9 7 ");
    const std::string text = Printed(report);
    EXPECT_TRUE(Has(text, "CREDIT CARD SETTLEMENT CONFIRMATION")) << text;
    EXPECT_TRUE(Has(text, "Batch Accepted #(s): 7 9")) << text;
    // Each accepted batch number is followed by two blanks.
    EXPECT_EQ(report.AcceptedBatchesText(), "7  9  ");
    EXPECT_TRUE(Has(text, "Batches settled on date: " + SYSDATE::Today().Format(2).ToStd()));
    EXPECT_FALSE(Has(text, "Patient 41")) << "the confirmation shows no lines";
    EXPECT_EQ(report.PageCount(), 1);
    // Charges 10.00 + 20.00 = 30.00, refunds 5.00, deposit 30.00 - 5.00 = 25.00; the confirmation
    // prints totals but no lines, on one page.
    EXPECT_EQ(report.Totals().Text(CardTotals::kCharges, CardTotals::kTotal), "30.00");
    EXPECT_EQ(report.Totals().Text(CardTotals::kRefund, CardTotals::kTotal), "5.00");
    EXPECT_EQ(report.Totals().Text(CardTotals::kDeposit, CardTotals::kTotal), "25.00");
    EXPECT_TRUE(Has(text, "30.00"));
    EXPECT_TRUE(Has(text, "25.00"));
}

TEST(ParseBatchList, NumbersAreTakenSortedOnlyWhenTheSecondIsBelowTheFirst) {
    struct Case {
        std::string text;
        std::vector<std::int32_t> list;
    };
    // 520 numbers, of which the expectation keeps only the first 500.
    std::string many;
    for (int i = 1; i <= 520; ++i) many += std::to_string(i) + " ";
    std::vector<std::int32_t> first500;
    for (int i = 1; i <= 500; ++i) first500.push_back(i);
    const Case cases[] = {
        {"12 7 9", {7, 9, 12}},
        {"7 9 12", {7, 9, 12}},
        {"7 12 9", {7, 12, 9}},  // the second is not below the first
        {"", {}},
        {"   ", {}},
        {"  15  ", {15}},
        {"9 0 3", {9}},  // a second of 0: no sort, and the list ends at it
        {many, first500},
    };
    // BatchList is read up to its first entry below 1, which is why "9 0 3" reads as just 9.
    for (const Case& c : cases) {
        CPrintConfirmation report;
        report.ParseBatchList(c.text);
        std::vector<std::int32_t> got;
        for (std::int32_t b : report.BatchList) {
            if (b < 1) break;
            got.push_back(b);
        }
        // Only the input's first 20 characters are echoed on failure, keeping the 520-number case
        // readable.
        EXPECT_EQ(got, c.list) << "\"" << c.text.substr(0, 20) << "\"";
    }
}

// A year of settled batches: every transaction on exactly one page, the
// page its line bears, nothing drawn at or past the footer, and totals that
// match sums taken from the records.
TEST_F(SettlementReportTest, AYearOfSettledBatchesIsLaidOutWhole) {
    const std::uint16_t first = Day(1, 1, 2025);
    const char* cards[] = {kVisa, kMc, kAmex, kDiscover};
    std::int64_t charges = 0, refunds = 0;
    std::uint32_t id = 1000;
    int transactions = 0;
    std::uint32_t chargeCount = 0;
    // 365 days, 9 a day: > 3000 lines, three providers, batch per day and
    // provider, a refund and a hand-settled line now and then.
    for (int day = 0; day < 365; ++day) {
        for (int k = 0; k < 9; ++k) {
            Tx t{.id = ++id};
            t.provider = static_cast<std::uint16_t>(k % 3 == 0 ? 100 : k % 3 == 1 ? 59999 : 60001);
            t.settled = static_cast<std::uint16_t>(first + day);
            t.batch = static_cast<std::uint16_t>(k == 8 ? 0 : 1 + (day * 3 + k % 3) % 999);
            t.card = cards[(day + k) % 4];
            // Amounts run from 100 to 9099 cents; day 1, k 2 gives 100 + (7 + 26) % 9000 = 133.
            t.cents = 100 + (day * 7 + k * 13) % 9000;
            if (k == 4) t.code = "CR";
            (k == 4 ? refunds : charges) += t.cents;
            if (k != 4) ++chargeCount;
            AddUs(t);
            ++transactions;
        }
    }
    CPrintOldSettlement report;
    report.FromDate.SetSerial(first);
    report.ToDate.SetSerial(static_cast<std::uint16_t>(first + 364));
    const std::vector<platform::RecordingDC> pages = Pages(report);
    ASSERT_EQ(static_cast<int>(report.Lines().size()), transactions);
    std::map<std::string, int> seenOn;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        for (const Drawn& d : TextsOf(pages[p])) {
            // Identifiers are T plus 100000 + id for ids 1001 to 4285, always 7 characters, so
            // they are picked out of all drawn texts by length and first letter; each must be
            // drawn once, and its page is recorded.
            if (d.text.size() == 7 && d.text[0] == 'T') {
                EXPECT_EQ(seenOn.count(d.text), 0u) << d.text << " twice";
                seenOn[d.text] = static_cast<int>(p) + 1;
            }
            EXPECT_TRUE(testsupport::HoldsNoCardNumber(d.text));
        }
        EXPECT_LT(LowestDrawn(pages[p]), 6100) << "page " << p + 1;
    }
    EXPECT_EQ(static_cast<int>(seenOn.size()), transactions);
    // Each line's page as the report laid it out must be the page it was actually drawn on.
    for (const SettlementLine& line : report.Lines())
        EXPECT_EQ(seenOn[line.identifier], line.page) << line.identifier;
    // Page count: the last line's page, plus one when the totals do not fit.
    const SettlementLine& last = report.Lines().back();
    // The last line ends at its y plus 572 when it opened a heading, plus its own 250; an end past
    // 3500 pushes the totals grid to one extra page.
    const int lastEnd = last.y + (last.heading ? 572 : 0) + 250;
    EXPECT_EQ(report.PageCount(), last.page + (lastEnd > 3500 ? 1 : 0));
    EXPECT_GT(report.PageCount(), 100);
    auto cents = [&](CardTotals::Row row) {
        return report.Totals().Cents(row, CardTotals::kTotal);
    };
    EXPECT_EQ(cents(CardTotals::kCharges), charges);
    EXPECT_EQ(cents(CardTotals::kRefund), refunds);
    EXPECT_EQ(cents(CardTotals::kDeposit), charges - refunds);
    EXPECT_EQ(report.Totals().Count(CardTotals::kChargeCount, CardTotals::kTotal), chargeCount);
    bool gridOnLast = false;
    for (const Drawn& d : TextsOf(pages.back()))
        gridOnLast = gridOnLast || d.text == FormatText("%.2lf", (charges - refunds) / 100.0);
    EXPECT_TRUE(gridOnLast);
}

// ---- the authorization queue ---------------------------------------------------

class QueueReportTest : public SettlementReportTest {};

TEST_F(QueueReportTest, TheQueueListsOnlyUnauthorisedTransactions) {
    // A card number with trailing blanks; its last four must come from the number with the blanks
    // cut.
    AddUs({.id = 51, .authorized = false, .card = "4111111111111111   ", .account = "A-51"});
    AddUs({.id = 52,
           .code = "CR",
           .cents = 300,
           .provider = 60001,
           .authorized = false,
           .card = kMc,
           .keyed = true,
           .account = "A-52"});
    // Authorized and settled records stay off the queue.
    AddUs({.id = 53});  // authorised
    AddUs({.id = 54, .settled = Day(2, 2, 2026), .batch = 3});
    CPrintBatchAuth report;
    const std::string text = Printed(report);
    for (const char* part : {"PENDING CREDIT CARD AUTHORIZATIONS", "Patient 51", "Patient 52",
                             "Practice", "60001", "A-51", "A-52", "02/03/2026", "093005", "-3.00",
                             "Last 4", "Account ID", "you will still need to settle them"})
        EXPECT_TRUE(Has(text, part)) << part << "\n" << text;
    EXPECT_FALSE(Has(text, "Patient 53"));
    EXPECT_FALSE(Has(text, "Patient 54"));
    ASSERT_EQ(report.Lines().size(), 2u);
    EXPECT_EQ(report.Lines()[0].lastFour, "1111") << "trailing blanks cut";
    EXPECT_EQ(report.Lines()[0].provider, "Practice");
    EXPECT_EQ(report.Lines()[1].swiped, "N");
    const std::string log = Log();
    // Printing the queue writes exactly one access record to the log, with a line for account A-51
    // and a two-digit year; the log may hold no full card number either.
    EXPECT_EQ(Count(log, "***** Accessing Cardholder Data *****"), 1);
    EXPECT_TRUE(Has(log, "\tAccount: A-51  Date: 02/03/26\r\n")) << log;
    EXPECT_TRUE(testsupport::HoldsNoCardNumber(log));
}

// A sale sent with no answer stored may be charged: the report says so as
// the pending list does, beside the day it went out.
TEST_F(QueueReportTest, ASaleSentWithNoAnswerIsMarkedMayBeCharged) {
    AddUs({.id = 71, .authorized = false, .account = "A-71"});
    AddUs({.id = 72, .authorized = false, .account = "A-72"});
    {
        // Finds record 71 by its linked id and unlocks it before marking it as sent with no answer
        // stored.
        BaseVISANETTRANS_LIB r(*HostDBFile(HostFile::CreditcardTransaction));
        ASSERT_GT(r.FindByValues(*IndexNamed(*r.File(), "LINKED TRANS ID"), false, {71u}), 0);
        r.UnlockRecord();
        ASSERT_TRUE(MarkPostOutside(GetDataDir(), r));
    }
    CPrintBatchAuth report;
    Printed(report);
    ASSERT_EQ(report.Lines().size(), 2u);
    // Only the marked sale's patient text carries the prefix, and its date column shows the day it
    // went out.
    EXPECT_EQ(report.Lines()[0].patient, "SENT - MAY BE CHARGED: Patient 71");
    EXPECT_EQ(report.Lines()[0].date, SYSDATE(Day(3, 2, 2026)).Format(2).ToStd());
    EXPECT_EQ(report.Lines()[1].patient, "Patient 72");
}

TEST_F(QueueReportTest, APreviewWritesOneAccessRecordPerPageDrawnAndAnEmptyQueueNone) {
    // Eighteen lines fit page 1; the nineteenth starts page 2.
    for (std::uint32_t id = 61; id < 61 + 19; ++id) AddUs({.id = id, .authorized = false});
    {
        // Layout alone shows the break: line index 17, the eighteenth, stays on page 1 and the
        // last line falls on page 2.
        CPrintBatchAuth layout;
        const auto pages = Pages(layout);
        ASSERT_EQ(pages.size(), 2u);
        EXPECT_EQ(layout.Lines().back().page, 2);
        EXPECT_EQ(layout.Lines()[17].page, 1);
    }
    // The log is removed first so the access records counted below come from the preview alone.
    std::filesystem::remove(PathOf("QNVital.log"));
    // The keys n and Escape go to the preview; the two access records and two preview-page entries
    // expected below show both pages were drawn.
    platform::Headless().Run(platform::Script().In(PreviewCaption()).Keys(0, "n\x1b"));
    CPrintBatchAuth report;
    report.PrintPreview("");
    EXPECT_EQ(platform::Headless().Failure(), "");
    EXPECT_EQ(Count(Log(), "***** Accessing Cardholder Data *****"), 2) << Log();
    std::vector<platform::RecordEntry> pages = Entries(platform::RecordEntry::Kind::PreviewPage);
    ASSERT_EQ(pages.size(), 2u);
    for (const auto& page : pages)
        for (const std::string& drawn : page.texts)
            EXPECT_TRUE(testsupport::HoldsNoCardNumber(drawn));

    // An empty queue.
    for (std::uint32_t id = 61; id < 61 + 19; ++id) {
        // Deletes each of the 19 queued records by linked id, leaving the queue empty.
        BaseVISANETTRANS_LIB r(*HostDBFile(HostFile::CreditcardTransaction));
        ASSERT_GT(r.FindByValues(*IndexNamed(*r.File(), "LINKED TRANS ID"), false, {id}), 0);
        ASSERT_EQ(r.Delete(), 1);
        r.UnlockRecord();
    }
    // A fresh log again: printing an empty queue must write no access record.
    std::filesystem::remove(PathOf("QNVital.log"));
    CPrintBatchAuth empty;
    const std::string text = Printed(empty);
    EXPECT_TRUE(Has(text, "THERE ARE NO UNAUTHORIZED TRANSACTIONS!"));
    EXPECT_TRUE(Has(text, "Account ID"));
    EXPECT_TRUE(Has(text, "Charge Total:"));
    EXPECT_FALSE(Has(Log(), "Accessing Cardholder Data"));
}

}  // namespace
}  // namespace printtest
