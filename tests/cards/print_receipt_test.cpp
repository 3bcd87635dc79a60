/*
 * Prints and previews CPrintReceipt receipts for stored US and Canadian card transactions, then
 * checks the text pdftotext takes from each recorded job. ReceiptTest sets a merchant name and id
 * and receipt option 1. AddUs and AddCanadian store sales with fixed holder, date, time and
 * approval values. Receipt fills a CPrintReceipt, prints it through the scripted dialog, and
 * returns the job's text or word boxes. The cases cover which rows each transaction code and
 * caller kind shows, masked card numbers, date and time formats, row positions in points, the
 * treatment table, another merchant's settings, and the preview and print functions with their log
 * lines.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "QN_TEKRA/cards/PrintReceipt.h"
#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "platform/drawing/cairodc.h"
#include "platform/window/uienvironment.h"
#include "tests/cards/print_fixture.h"
#include "tests/support/card_scan.h"
#include "tests/support/stored_sale.h"

namespace printtest {
namespace {

// The receipts may show these numbers only in the masked forms below, which keep just the last
// four digits.
constexpr const char kCardNumber[] = "4111111111111111";
constexpr const char kMasked[] = "************1111";
constexpr const char kCanadianCard[] = "5500000000000004";
constexpr const char kCanadianMasked[] = "************0004";
// A date in any form but the practice's "MM/DD/YYYY".
const std::regex kOtherDateForms(
    R"(\b\d{2}/\d{2}/\d{2}\b|\d{4}-\d{2}-\d{2}|(January|February|March|April|May|June|July|)"
    R"(August|September|October|November|December) \d)");

// provider defaults to the default merchant id; AddUs passes it to Merchant, so a receipt can be
// tied to another merchant's settings.
struct UsTransaction {
    std::uint32_t linkedId;
    const char* code;
    std::int32_t cents;
    std::uint16_t provider = kDefaultMerchantId;
};

// pnRef 0 stands for no PNRef, and a failed void receipt then shows the transaction id in its
// place.
struct CanadianTransaction {
    std::uint32_t linkedId;
    const char* transType;
    std::int32_t cents;
    std::int32_t pnRef = 0;
};

class ReceiptTest : public PrintTest {
  protected:
    void SetUp() override {
        PrintTest::SetUp();
        Settings().Merchant.Name = "Main Street Dental";
        Settings().MerchantId = kDefaultMerchantId;
        // Option 1 leaves the treatment table out; option 2 adds it.
        ReceiptOption() = 1;
    }

    void AddUs(const UsTransaction& t) {
        // The receipt shows date parts 3, 2, 2026 as 02/03/2026 and time 143005 as 02:30 pm.
        testsupport::StoredSale::Us(t.linkedId)
            .Code(t.code)
            .Card(kCardNumber)
            .Holder("Jane", "Holloway")
            .Date(SYSDATE::FromParts(3, 2, 2026))
            .Time(143005)
            .AuthAmount(t.cents)
            .Authorized()
            .Approval("OK1234")
            .UsFields([](BaseVISANETTRANS_LIB& record) {
                record.Identifier = "ID778899";
                record.strRefNumber = "REF4455";
            })
            .Merchant(t.provider)
            .Add();
    }
    void AddCanadian(const CanadianTransaction& t) {
        testsupport::StoredSale::Canadian(t.linkedId)
            .Code(t.transType)
            .Card(kCanadianCard)
            .Holder("Marc", "Tremblay")
            .Date(SYSDATE::FromParts(5, 4, 2026))
            .Time(90500)
            .AuthAmount(t.cents)
            .Authorized()
            .Approval("CA7788")
            .CanadianFields([&](BaseGLOBALTRANS_LIB& record) {
                // pnRef is stored as given, including the 0 that means none.
                record.TransactionId = "GT5566";
                record.PNRef.SetValue(t.pnRef);
            })
            .Add();
    }

    // Prints the receipt through the scripted print dialog; the job's text.
    std::string PrintReceipt(CPrintReceipt& receipt, bool boxes = false) {
        // Counts before and after, so each call has to add exactly one job, which is then the
        // highest-numbered one read back.
        const int before = JobCount();
        AnswerPrintDialog(true);
        receipt.Print();
        EXPECT_EQ(JobCount(), before + 1);
        EXPECT_TRUE(TempFiles().empty());
        return PdfText(JobPdf(JobCount()), boxes);
    }
    std::string Receipt(int mode, std::uint32_t linkedId, int kind = 0, bool boxes = false) {
        CPrintReceipt receipt;
        receipt.CountryMode = mode;
        receipt.LinkedId = linkedId;
        receipt.Kind = kind;
        // Both texts are split at their newlines; the tests look for single lines such as 12 Elm
        // Road and Invoice 42.
        receipt.HeadingText = "Pat Smith\n12 Elm Road";
        receipt.DetailsText = "Main Street Dental\n1 Main St\nSpringfield\nInvoice 42";
        return PrintReceipt(receipt, boxes);
    }
};

// The top of the first word `word` that follows the word `after` in a
// pdftotext -bbox page, in points; -1 when none.
double WordTop(const std::string& boxes, const std::string& after, const std::string& word) {
    // Captures the yMin and the text of each word element, in the order pdftotext writes them.
    std::regex pattern(
        "<word xMin=\"[0-9.]+\" yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" "
        "yMax=\"[0-9.]+\">([^<]*)</word>");
    std::string previous;
    for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), pattern);
         it != std::sregex_iterator(); ++it) {
        // Matches the first word equal to word whose previous word equals after; previous starts
        // empty, so the first word on the page matches only when after is empty.
        if ((*it)[2] == word && previous == after) return std::stod((*it)[1]);
        previous = (*it)[2];
    }
    return -1;
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(ReceiptTest, UsReceiptsShowTheRowsOfTheirKind) {
    AddUs({101, "54", 12550});
    AddUs({102, "CR", 4000});
    AddUs({103, "5A", 9900});
    AddUs({104, "56", 1500});
    // Reads the stored row for linked id 103 to learn the void date and time the receipt must
    // show.
    BaseVISANETTRANS_LIB voided(*HostDBFile(HostFile::CreditcardTransaction));
    ASSERT_GT(voided.FindByValues(*IndexNamed(*voided.File(), "LINKED TRANS ID"), true, {103u}), 0);
    struct Case {
        std::uint32_t linkedId;
        int callerKind;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // 101 (code 54) is a charge, 102 (CR) a refund, 103 (5A) a void, and 104 (56) printed with
    // caller kind 3 a failed void request.
    const Case cases[] = {
        {101,
         0,
         {"CREDIT CARD RECEIPT", "Main Street Dental",
          "Transaction Date:",   "02/03/2026",
          "Transaction Time:",   "02:30 pm",
          "Card Holder Name:",   "Jane Holloway",
          "Card Number:",        kMasked,
          "Amount Charged:",     "$125.50",
          "Authorization:",      "OK1234",
          "Transaction ID:",     "ID778899",
          "Signature:",          "Pat Smith",
          "12 Elm Road",         "Invoice 42",
          "Page 1 of 1"},
         {"VOIDED", "Void Date:", "PATIENT"}},
        {102,
         0,
         {"Amount Refunded:", "$40.00", "Transaction ID:", "Signature:"},
         {"Authorization:", "$40.00 CR", "VOIDED"}},
        {103,
         0,
         {"TRANSACTION VOIDED", "Void Date:", voided.LastUpdate.FormatStyle(2).ToStd(),
          "Void Time:", TwelveHourFromHhmm(voided.LastUpdateTime.Value()),
          "Amount Voided:", "$99.00", "Authorization:", "Transaction ID:"},
         {"Signature:", "Retrieval Number:"}},
        {104,
         3,
         {"VOID REQUEST FAILED", "Void Date:", "Void Time:", "Amount:", "$15.00",
          "Retrieval Number:", "REF4455"},
         {"Signature:", "Transaction ID:", "Amount Charged:"}},
    };
    for (const Case& c : cases) {
        std::string text = Receipt(0, c.linkedId, c.callerKind);
        for (const std::string& part : c.present)
            EXPECT_TRUE(Has(text, part)) << c.linkedId << " lacks " << part << "\n" << text;
        for (const std::string& part : c.absent)
            EXPECT_FALSE(Has(text, part)) << c.linkedId << " shows " << part;
        // The card number may appear only masked, neither whole nor split into groups.
        EXPECT_TRUE(testsupport::HoldsNoCardNumber(text));
        EXPECT_FALSE(Has(text, "4111 1111"));
        // Every date on it, today's in the heading and the footer too, reads
        // one way: no month's name, no two-digit year.
        EXPECT_TRUE(Has(text, SYSDATE::Today().Format(2).ToStd())) << text;
        EXPECT_FALSE(std::regex_search(text, kOtherDateForms)) << text;
    }
    // The failed void's void date and time stay empty.
    std::string failed = Receipt(0, 104, 3);
    std::smatch match;
    // Void Date: followed only by spaces and a line end means its value is empty.
    ASSERT_TRUE(std::regex_search(failed, match, std::regex("Void Date: *\\n")));
}

// A sale placed in the batch to be authorized later has charged nothing
// yet, and no processor gave it a transaction id.
TEST_F(ReceiptTest, ASalePlacedInTheBatchIsNotReceiptedAsCharged) {
    // The identifier is only zeros; the receipt must not print it and shows None as the
    // transaction ID.
    testsupport::StoredSale::Us(111)
        .Code("54")
        .Card(kCardNumber)
        .Holder("Jane", "Holloway")
        .AuthAmount(4500)
        .Authorized(false)
        .UsFields([](BaseVISANETTRANS_LIB& record) { record.Identifier = "000000000000000"; })
        .Add();
    const std::string text = Receipt(0, 111);
    for (const char* part : {"Amount To Be Charged:", "$45.00", "NOT YET AUTHORIZED - IN THE BATCH",
                             "Transaction ID:", "None"})
        EXPECT_TRUE(Has(text, part)) << part << "\n" << text;
    EXPECT_FALSE(Has(text, "Amount Charged:"));
    EXPECT_FALSE(Has(text, "000000000000000"));
}

TEST_F(ReceiptTest, ARefundsLastRowStandsHigherAndTheFooterInItsBand) {
    AddUs({201, "54", 100});
    AddUs({202, "CR", 100});
    // With boxes, the text is pdftotext -bbox output, so word positions can be compared.
    const std::string sale = Receipt(0, 201, 0, true);
    const std::string refund = Receipt(0, 202, 0, true);
    // 612 by 792 points is a letter page, 8.5 by 11 inches at 72 points an inch.
    EXPECT_TRUE(Has(sale, "<page width=\"612.000000\" height=\"792.000000\">"))
        << sale.substr(0, 600);
    const double saleTop = WordTop(sale, "Transaction", "ID:");
    const double refundTop = WordTop(refund, "Transaction", "ID:");
    ASSERT_GT(saleTop, 0);
    // 180 units at 600 an inch are 21.6 points.
    EXPECT_NEAR(saleTop - refundTop, 21.6, 0.5);
    // "Page 1 of 1" in the band 6100-6250 units below the quarter-inch
    // offset: 750 to 768 points.
    const double page = WordTop(sale, "Page", "1");
    EXPECT_GE(page, 750.0);
    EXPECT_LE(page, 768.0);
}

TEST_F(ReceiptTest, CanadianReceiptsAndTheirPnRefFallback) {
    AddCanadian({301, "Sale", 2575});
    AddCanadian({302, "Void", 2575, 0});
    AddCanadian({303, "Void", 2575, 880011});
    // Mode 1 picks the Canadian layout; date parts 5, 4, 2026 print as 04/05/2026 and time 90500
    // as 09:05 am.
    std::string sale = Receipt(1, 301);
    for (const char* part : {"Transaction Date:", "04/05/2026", "09:05 am", "Marc Tremblay",
                             kCanadianMasked, "Amount Charged:", "$25.75",
                             "Authorization:", "CA7788", "Transaction ID:", "GT5566", "Signature:"})
        EXPECT_TRUE(Has(sale, part)) << part << "\n" << sale;
    EXPECT_TRUE(testsupport::HoldsNoCardNumber(sale));

    std::string failed = Receipt(1, 302, 3);
    EXPECT_TRUE(Has(failed, "VOID REQUEST FAILED"));
    EXPECT_TRUE(Has(failed, "Amount:"));
    EXPECT_TRUE(Has(failed, "Transaction ID:")) << "no PNRef: the transaction id";
    EXPECT_TRUE(Has(failed, "GT5566"));
    EXPECT_FALSE(Has(failed, "Signature:"));
    std::string withRef = Receipt(1, 303, 3);
    EXPECT_TRUE(Has(withRef, "PNRef Number:"));
    EXPECT_TRUE(Has(withRef, "880011"));
}

TEST_F(ReceiptTest, AMissingTransactionOrAnUnknownModeGivesTheBarePage) {
    struct Case {
        int mode;
        const char* title;
    };
    // No row has linked id 999. Modes 0 and 1 say no transaction was found, mode 2 gives the plain
    // title, and none of them draws the heading boxes.
    for (const Case& c :
         {Case{0, "NO CREDIT CARD TRANSACTION FOUND"}, Case{1, "NO CREDIT CARD TRANSACTION FOUND"},
          Case{2, "CREDIT CARD RECEIPT"}}) {
        std::string text = Receipt(c.mode, 999);
        EXPECT_TRUE(Has(text, c.title)) << c.mode;
        EXPECT_TRUE(Has(text, "Page 1 of 1"));
        EXPECT_FALSE(Has(text, "Card Number:"));
        EXPECT_FALSE(Has(text, "Pat Smith")) << "no boxes";
    }
}

TEST_F(ReceiptTest, TheTreatmentTableComesWithReceiptOptionTwoAndKeepsToItsBox) {
    AddUs({401, "54", 100});
    std::string treatment;
    // 25 tab-separated rows, of which only the first 20 fit the table's box.
    for (int i = 1; i <= 25; ++i)
        treatment +=
            "Row" + std::to_string(i) + "\tD1110\tCleaning\t3\tMO\t$80.00\t$0.00\t$40.00\n";
    for (int option : {1, 2}) {
        ReceiptOption() = option;
        CPrintReceipt receipt;
        receipt.LinkedId = 401;
        receipt.TreatmentText = treatment;
        std::string text = PrintReceipt(receipt);
        EXPECT_EQ(Has(text, "DESCRIPTION"), option == 2) << option;
        EXPECT_EQ(Has(text, "Row1 "), option == 2);
        EXPECT_EQ(Has(text, "Row20"), option == 2);
        EXPECT_FALSE(Has(text, "Row21")) << "rows past the box are not drawn";
        EXPECT_TRUE(Has(text, "Signature:"));
        EXPECT_TRUE(Has(text, "Page 1 of 1"));
    }
}

TEST(ReceiptTimes, TwelveHourTexts) {
    struct Case {
        std::uint32_t value;
        bool hhmm;
        const char* text;
    };
    // As hhmmss, 500 is 00:05:00, so 12:05 am, and 130000 is 01:00 pm; as hhmm, 5 is 00:05 and 905
    // is 09:05. Seconds never show.
    const Case cases[] = {
        {500, false, "12:05 am"},   {120000, false, "12:00 pm"}, {235900, false, "11:59 pm"},
        {93000, false, "09:30 am"}, {130000, false, "01:00 pm"}, {125959, false, "12:59 pm"},
        {5, true, "12:05 am"},      {1200, true, "12:00 pm"},    {2359, true, "11:59 pm"},
        {905, true, "09:05 am"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.hhmm ? TwelveHourFromHhmm(c.value) : TwelveHourFromHhmmss(c.value), c.text)
            << c.value;
}

TEST_F(ReceiptTest, AnotherMerchantsReceiptNamesItAndTheSettingsStay) {
    PaymentSettings other;
    FillKnown(other);
    other.Merchant.Name = "Harbor Dental";
    // Saves merchant 77's settings to files of its own; the receipt for provider 77 names that
    // merchant, and the checks after it show the active settings were not replaced.
    ASSERT_EQ(other.SaveSettings("Practice_77.ini", "Merchant_77.ini", Dir(), 1, 0), 1);
    AddUs({501, "54", 100, 77});
    std::string text = Receipt(0, 501);
    EXPECT_TRUE(Has(text, "Harbor Dental"));
    EXPECT_STREQ(Settings().Merchant.Name.GetText(), "Main Street Dental");
    EXPECT_EQ(Settings().MerchantId, kDefaultMerchantId);
}

// Keeps each preview page's pixels at a few points.
class PixelBackend : public platform::UiBackend {
  public:
    int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override {
        return platform::Headless().MessageBox(text, caption, flags);
    }
    void PreviewPage(platform::Wnd& preview, int page, const platform::ImageDC& image,
                     const std::vector<platform::DrawnText>& texts) override {
        // The heading box at 2250, 870 units; the page margin at 0, 0.
        box.push_back(image.GetPixel((2250 + 150) / 6, (870 + 150) / 6));
        margin.push_back(image.GetPixel(2, 2));
        // Passes the page on to the headless backend so it is still recorded.
        platform::Headless().PreviewPage(preview, page, image, texts);
    }
    std::vector<platform::COLORREF> box, margin;
};

TEST_F(ReceiptTest, ThePreviewShowsTheMaskedPageAndTheExportsLogTwoLines) {
    AddUs({601, "54", 12550});
    PixelBackend pixels;
    platform::SetUiBackend(&pixels);
    // Preview images go to tmp; the one read below is removed before the print part checks that
    // tmp is empty.
    platform::Headless().SetPreviewFolder(PathOf("tmp"));
    platform::Headless().Run(platform::Script().In(PreviewCaption()).Keys(0, "\x1b"));
    EXPECT_EQ(PreviewReceiptOfTransaction(601, "details", "", "Pat Smith"), 0);
    platform::Headless().SetPreviewFolder("");
    EXPECT_EQ(platform::Headless().Failure(), "");
    ASSERT_EQ(pixels.box.size(), 1u);
    EXPECT_EQ(pixels.box[0], platform::RGB(200, 200, 200));
    EXPECT_EQ(pixels.margin[0], platform::RGB(255, 255, 255));
    auto pages = Entries(platform::RecordEntry::Kind::PreviewPage);
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_FALSE(pages[0].text.empty());
    // A PNG file starts with one byte followed by the letters PNG.
    EXPECT_EQ(testsupport::ReadFileBytes(pages[0].text).substr(1, 3), "PNG");
    bool masked = false;
    for (const std::string& drawn : pages[0].texts) {
        EXPECT_TRUE(testsupport::HoldsNoCardNumber(drawn));
        masked = masked || drawn == kMasked;
    }
    EXPECT_TRUE(masked);
    std::filesystem::remove(pages[0].text);

    // Printing from the export; linked id 0 is refused.
    EXPECT_EQ(PrintReceiptOfTransaction(0, "", "", ""), 0);
    AnswerPrintDialog(true);
    EXPECT_EQ(PrintReceiptOfTransaction(601, "details", "", "Pat Smith"), 0);
    EXPECT_EQ(JobCount(), 1);
    EXPECT_TRUE(TempFiles().empty());
    const std::string log = Log();
    EXPECT_TRUE(Has(log,
                    "***** Accessing Cardholder Data *****\r\n\t Previewing receipt for linked "
                    "trans ID 601\r\n"));
    EXPECT_TRUE(Has(log,
                    "***** Accessing Cardholder Data *****\r\n\t Printing receipt for linked trans "
                    "ID 601\r\n"));
    EXPECT_TRUE(Has(log, "Cannot have a Linked ID of 0 - PrintReceipt\r\n"));
    EXPECT_TRUE(testsupport::HoldsNoCardNumber(log));
    EXPECT_TRUE(testsupport::HoldsNoCardNumber(platform::RecordText()));
    // Unsets the backend before pixels goes out of scope.
    platform::SetUiBackend(nullptr);
}

}  // namespace
}  // namespace printtest
