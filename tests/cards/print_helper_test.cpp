/*
 * Tests CPrintHelper in two ways: direct calls on a recording device, and whole print and preview
 * runs under the print fixture. The direct calls cover font sizing, text splitting, drawing
 * primitives, and where the header and footer go. CountingReport records each printing hook it
 * passes and draws a header and footer on every page, calling onPage partway through a page when
 * one is set. ScriptedReport swaps in ScriptedPrinterDC, so the test sees StartDoc, EndDoc and
 * AbortDoc and can make a chosen EndPage fail. The fixture tests script dialogs and keys, then
 * check the steps, the recorded jobs, temp files, message boxes and UI record entries.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QN_TEKRA/cards/PrintHelper.h"
#include "QN_TEKRA/settings/Application.h"
#include "platform/drawing/cairodc.h"
#include "tests/cards/print_fixture.h"

namespace printtest {
namespace {

using platform::DC;
using platform::PrintInfo;

// A report that writes "Report page N" on each page and counts its steps.
class CountingReport : public CPrintHelper {
  public:
    // Each override records its step and then calls the base, so steps holds the order in which
    // CPrintHelper calls the hooks.
    int PreparePrinting(PrintInfo& info) override {
        steps.push_back("prepare");
        return CPrintHelper::PreparePrinting(info);
    }
    void BeginPrinting(DC& dc, PrintInfo& info) override {
        steps.push_back("begin");
        CPrintHelper::BeginPrinting(dc, info);
    }
    // onPage lets a test act while a page is being printed or previewed; the focus test uses it to
    // call PrintPreview again from inside the preview.
    void PrintPage(DC& dc, PrintInfo& info) override {
        steps.push_back("page " + std::to_string(info.currentPage));
        PrintHeader(dc, "Report page " + std::to_string(info.currentPage), "right side");
        PrintFooter(dc, info.currentPage, 0);
        if (onPage) onPage();
    }
    // Records the step without calling the base EndPrinting.
    void EndPrinting(DC&, PrintInfo&) override { steps.push_back("end"); }

    std::vector<std::string> steps;
    std::function<void()> onPage;
};

// A printer device that records the document calls; EndPage fails on the
// page `failingPage`.
class ScriptedPrinterDC : public platform::RecordingDC {
  public:
    // Takes the letter-printer device capabilities; log_ refers to the caller's vector, which has
    // to outlive the device.
    explicit ScriptedPrinterDC(std::vector<std::string>& log, int failingPage)
        : RecordingDC(platform::DeviceCaps::LetterPrinter()),
          log_(log),
          failingPage_(failingPage) {}
    int StartDoc(const std::string& name) override {
        log_.push_back("startdoc " + name);
        return 1;
    }
    int StartPage() override { return 1; }
    // pages_ counts finished pages from 1, so failingPage_ 0 never matches and no page fails; with
    // failingPage_ 2, the second EndPage returns SP_ERROR.
    int EndPage() override { return ++pages_ == failingPage_ ? platform::SP_ERROR : 1; }
    int EndDoc() override {
        log_.push_back("enddoc");
        return 1;
    }
    int AbortDoc() override {
        log_.push_back("abortdoc");
        return 1;
    }

  private:
    std::vector<std::string>& log_;
    int failingPage_;
    int pages_ = 0;
};

class ScriptedReport : public CountingReport {
  public:
    std::vector<std::string> documentCalls;
    int failingPage = 0;

  protected:
    // Gives the device this report's documentCalls and failingPage, so a test sets failingPage
    // before it calls Print.
    std::unique_ptr<DC> CreatePrinterDC(const platform::PrintDlg&) override {
        return std::make_unique<ScriptedPrinterDC>(documentCalls, failingPage);
    }
};

TEST(PrintHelperFonts, MakeLogFontFollowsTheDeviceResolution) {
    struct Case {
        const char* face;
        double points;
        int weight;
        std::uint8_t italic;
        int height;
    };
    // The expected heights are -(points × 600 / 72) cut toward zero: 10 pt gives 83.3, so -83; 14
    // pt gives 116.7, so -116; 8.5 pt gives 70.8, so -70.
    const Case cases[] = {
        {"Times_New_Roman", 10, 300, 0, -83},
        {"Times_New_Roman", 12, 600, 1, -100},
        {"Arial", 14, 700, 1, -116},
        {"Courier", 8.5, 400, 0, -70},
    };
    CPrintHelper helper;
    platform::RecordingDC printer(platform::DeviceCaps::LetterPrinter());
    PrintInfo info;
    // BeginPrinting takes the device resolution that MakeLogFont scales by; the 600 checked next
    // comes from the LetterPrinter capabilities.
    helper.BeginPrinting(printer, info);
    EXPECT_EQ(helper.PixelsPerInchY(), 600);
    for (const Case& c : cases) {
        LOGFONT font;
        // A nonzero escapement before the call shows that MakeLogFont sets this field to 0 instead
        // of leaving it as it was.
        font.lfEscapement = 9;
        EXPECT_EQ(helper.MakeLogFont(font, c.face, c.points, c.weight, c.italic, 1), 1);
        EXPECT_EQ(font.lfHeight, c.height) << c.face << " " << c.points;
        EXPECT_EQ(font.lfWeight, c.weight);
        EXPECT_EQ(font.lfItalic, c.italic);
        EXPECT_EQ(font.lfUnderline, 1);
        EXPECT_EQ(font.lfEscapement, 0);
        EXPECT_EQ(font.lfOutPrecision, 5);
        EXPECT_EQ(font.lfClipPrecision, 2);
        EXPECT_EQ(font.lfQuality, 2);
        EXPECT_EQ(font.lfFaceName, c.face);
    }
}

TEST(PrintHelperText, SplitTextLinesKeepsFortyLinesWithoutLineEnds) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;  // the first ones; the rest empty
    };
    std::string many;
    for (int i = 1; i <= 45; ++i) many += "L" + std::to_string(i) + "\n";
    std::vector<std::string> forty;
    for (int i = 1; i <= 40; ++i) forty.push_back("L" + std::to_string(i));
    // Line breaks are \n with \r dropped wherever it stands, so "cr\rinside" becomes one line and
    // "\r\n" acts as one break; empty text gives all empty lines, and 45 lines keep only the first
    // 40.
    const Case cases[] = {
        {"first\r\nsecond", {"first", "second"}},
        {"one line without breaks", {"one line without breaks"}},
        {"a\n\nc\n", {"a", "", "c"}},
        {"cr\rinside", {"crinside"}},
        {"", {}},
        {many, forty},
    };
    CPrintHelper helper;
    for (const Case& c : cases) {
        // Splitting other text first checks that each call clears the lines an earlier call left
        // behind.
        helper.SplitTextLines("stale\nlines");
        helper.SplitTextLines(c.text);
        for (int i = 0; i < CPrintHelper::kTextLines; ++i) {
            std::string expected = i < static_cast<int>(c.lines.size()) ? c.lines[i] : "";
            EXPECT_EQ(helper.TextLine(i), expected) << "line " << i << " of " << c.text;
        }
    }
}

TEST(PrintHelperDrawing, PrimitivesFollowTheirRulesAndRestoreTheDevice) {
    CPrintHelper helper;
    platform::RecordingDC dc(platform::DeviceCaps::LetterPrinter());
    dc.SetBkColor(0x123456);
    helper.DrawHorzLine(dc, 1, 50, 100, 1, platform::PS_SOLID, 0);          // a pen
    helper.DrawHorzLine(dc, 1, 60, 100, 6, platform::PS_DOT, 0);            // a pen, x not below 0
    helper.DrawHorzLine(dc, 10, 70, 100, 6, platform::PS_SOLID, 0x0000FF);  // a bar
    helper.DrawBox(dc, 10, 20, 300, 40, 3, 0xC8C8C8, 0);
    helper.DrawBox(dc, 10, 20, 300, 40, 0, 0xC8C8C8, 0);
    const auto& calls = dc.Calls();
    auto has = [&](const std::string& call) {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    };
    // A one-wide pen line ends at x + length: 1 + 100 = 101.
    EXPECT_TRUE(has("line 1,50,101,50"));
    EXPECT_TRUE(has("line 0,60,100,60"));
    // A six-high line in colour is filled as a bar from (10, 70) to (10 + 100, 70 + 6), in colour
    // 0xff.
    EXPECT_TRUE(has("fill 10,70,110,76 0xff"));
    EXPECT_TRUE(has("pen 6 3 0x0"));  // inside frame
    EXPECT_TRUE(has("pen 5 1 0x0"));  // no pen without a width
    EXPECT_TRUE(has("rectangle 10,20,310,60"));
    // These checks show that the primitives leave the device with its old background colour, an
    // opaque mode, a style-0 pen and a white brush.
    EXPECT_EQ(dc.BkColor(), 0x123456u) << "the bar keeps the background colour";
    EXPECT_EQ(dc.BkMode(), platform::OPAQUE);
    EXPECT_EQ(dc.SelectedPen().style, 0);
    EXPECT_EQ(dc.SelectedBrush(), 0xFFFFFFu);
}

TEST(PrintHelperDrawing, HeaderAndFooterStandWhereTheReportsExpectThem) {
    CPrintHelper helper;
    // Three pages, so the footer for page 2 reads "Page 2 of 3".
    helper.SetPageCount(3);
    platform::RecordingDC dc(platform::DeviceCaps::LetterPrinter());
    PrintInfo info;
    helper.BeginPrinting(dc, info);
    EXPECT_EQ(helper.PrintHeader(dc, "TITLE", "Right"), 360);
    EXPECT_EQ(helper.PrintFooter(dc, 2, 0), 0);
    const std::string date = SYSDATE::Today().Format(2).ToStd();
    // The whole record is compared in order, so an extra, missing or reordered font selection or
    // text call fails the test; the footer's texts share the band 6100 to 6250.
    const std::vector<std::string> expected = {
        "font Times_New_Roman -83 300",
        "text 100,90,4500,220 0x0 Norvale Tollis",
        "text 100,90,4500,220 0x2 Right",
        "font Arial -116 700 italic",
        "text 0,180,4500,320 0x1 TITLE",
        "font  0 400",
        "font Times_New_Roman -83 300",
        "text 0,6100,4500,6250 0x1 Page 2 of 3",
        "text 0,6100,4500,6250 0x2 " + date + " ",
        "font  0 400",
    };
    EXPECT_EQ(dc.Calls(), expected);
}

using PrintHelperTest = PrintTest;

// Cancelling the dialog leaves steps empty, so none of the report's hooks runs. There is no job,
// spool file or message box, yet the dialog record still shows the printer and the two copies.
TEST_F(PrintHelperTest, CancelPrintsNothingAndTheDialogShowedTheCopies) {
    CountingReport report;
    report.SetCopies(2);
    AnswerPrintDialog(false);
    report.Print();
    EXPECT_TRUE(report.steps.empty());
    EXPECT_EQ(JobCount(), 0);
    EXPECT_TRUE(TempFiles().empty());
    EXPECT_TRUE(BoxTexts().empty());
    auto dialogs = Entries(platform::RecordEntry::Kind::PrintDialog);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].text, kPrinter);
    EXPECT_EQ(dialogs[0].detail, "copies 2 collate hidden 1041");
    EXPECT_EQ(dialogs[0].result, platform::IDCANCEL);
    EXPECT_EQ(dialogs[0].flags, platform::PD_NOSELECTION | platform::PD_NOPAGENUMS |
                                    platform::PD_COLLATE | platform::PD_HIDEPRINTTOFILE);
}

TEST_F(PrintHelperTest, PagesGoToThePrintCommandAsArgumentsAndTheSpoolFileGoes) {
    // Shell characters in the printer name stay one argument.
    const std::string printer = "Front Desk; touch " + PathOf("pwned");
    // The name holds a space, a semicolon and a command; it has to arrive as one argument, and the
    // touch must never create the pwned file.
    SetPrinting("Printer", printer);
    CountingReport report;
    report.SetPageCount(2);
    report.SetCopies(3);
    AnswerPrintDialog(true);
    report.Print();
    EXPECT_EQ(report.steps,
              (std::vector<std::string>{"prepare", "begin", "page 1", "page 2", "end"}));
    ASSERT_EQ(JobCount(), 1);
    const std::vector<std::string> expected = {"-d", printer,        "-n", "3",
                                               "-o", "collate=true", "-t", "QN_TEKRA"};
    std::vector<std::string> args = JobArgs(1);
    // One more than expected: the last argument is the spool file path in tmp, whose name begins
    // with tekra-print-.
    ASSERT_EQ(args.size(), expected.size() + 1);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), args.begin()));
    EXPECT_NE(args.back().find(PathOf("tmp") + "/tekra-print-"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(PathOf("pwned")));
    EXPECT_TRUE(TempFiles().empty()) << "the spool file is removed";

    std::string text = PdfText(JobPdf(1));
    EXPECT_NE(text.find("Report page 1"), std::string::npos);
    EXPECT_NE(text.find("Page 2 of 2"), std::string::npos);
    auto jobs = Entries(platform::RecordEntry::Kind::PrintJob);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].result, 2);
    EXPECT_EQ(jobs[0].detail, "printer " + printer + " copies 3");
}

TEST_F(PrintHelperTest, AFailingPrintCommandLeavesNoSpoolFile) {
    // An empty jobs/fail file makes the recorder fail; the message below shows it exiting with
    // status 3.
    testsupport::WriteFileBytes(PathOf("jobs/fail"), "");
    CountingReport report;
    AnswerPrintDialog(true);
    report.Print();
    EXPECT_EQ(JobCount(), 0);
    EXPECT_TRUE(TempFiles().empty());
    EXPECT_TRUE(Entries(platform::RecordEntry::Kind::PrintJob).empty());
    // The user is told once, with the command's status, and the log says so.
    const std::string told =
        "The document was not printed on printer \"FrontDesk\": the print command exited with 3";
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{told});
    // The same sentence goes to the log, ended by \r\n.
    EXPECT_NE(Log().find(told + "\r\n"), std::string::npos) << Log();
}

TEST_F(PrintHelperTest, NoPagesEndsTheDocumentAndAFailedPageAbortsIt) {
    struct Case {
        int pageCount;
        int failingPage;
        std::vector<std::string> steps;
        const char* last;
    };
    // Zero pages still start and end the document. A failing EndPage on page 2 of 3 aborts it, and
    // page 3 is never drawn, though EndPrinting still runs.
    const Case cases[] = {
        {0, 0, {"prepare", "begin", "end"}, "enddoc"},
        {3, 2, {"prepare", "begin", "page 1", "page 2", "end"}, "abortdoc"},
        {2, 0, {"prepare", "begin", "page 1", "page 2", "end"}, "enddoc"},
    };
    for (const Case& c : cases) {
        ScriptedReport report;
        report.SetPageCount(c.pageCount);
        report.failingPage = c.failingPage;
        AnswerPrintDialog(true);
        report.Print();
        EXPECT_EQ(report.steps, c.steps) << c.pageCount;
        // Exactly two document calls, so there is no second StartDoc and no EndDoc after AbortDoc.
        ASSERT_EQ(report.documentCalls.size(), 2u);
        EXPECT_EQ(report.documentCalls[0], "startdoc QN_TEKRA");
        EXPECT_EQ(report.documentCalls[1], c.last);
    }
    // Without pages the real device hands nothing to the print command.
    CountingReport empty;
    empty.SetPageCount(0);
    AnswerPrintDialog(true);
    empty.Print();
    EXPECT_EQ(JobCount(), 0);
    EXPECT_TRUE(TempFiles().empty());
}

TEST_F(PrintHelperTest, PreviewKeysPrintAndClose) {
    platform::Wnd host;
    ASSERT_TRUE(host.CreateWindow("Host"));
    // The preview takes over as main window, and each case checks that host comes back afterwards.
    platform::SetThreadMainWindow(&host);
    struct Case {
        std::string keys;
        int jobs;
        bool printCancelled = false;  // Escape in the print dialog: the preview stays
    };
    // p and Enter go on to the Print dialog and print one job; Escape and c close the preview
    // without printing. In the last case p reaches the dialog, Escape there keeps the preview
    // open, and c then closes it.
    const Case cases[] = {{"p", 1}, {"\x1b", 0}, {"\r", 1}, {"c", 0}, {"p", 0, true}};
    // The jobs folder is shared by every case, so counts are compared with the total before each
    // case.
    int jobsBefore = 0;
    for (const Case& c : cases) {
        CountingReport report;
        platform::Script script;
        script.In("Preview of the report").Keys(0, c.keys);
        if (c.jobs) script.In("Print").Enter();
        if (c.printCancelled) script.In("Print").Escape().In("Preview of the report").Keys(0, "c");
        platform::Headless().Run(script);
        report.PrintPreview("Preview of the report");
        EXPECT_EQ(platform::Headless().Failure(), "");
        // No steps left means every scripted key and dialog answer was consumed by some window.
        EXPECT_EQ(platform::Headless().StepsLeft(), 0u);
        EXPECT_FALSE(report.PreviewOpen());
        EXPECT_EQ(JobCount(), jobsBefore + c.jobs) << "keys " << c.keys;
        jobsBefore = JobCount();
        EXPECT_EQ(platform::ThreadMainWindow(), &host) << "the main window comes back";
    }
    auto pages = Entries(platform::RecordEntry::Kind::PreviewPage);
    // One preview page entry per case.
    ASSERT_EQ(pages.size(), std::size(cases));
    EXPECT_EQ(pages[0].caption, "Preview of the report");
    EXPECT_EQ(pages[0].result, 1);
    EXPECT_NE(std::find(pages[0].texts.begin(), pages[0].texts.end(), "Report page 1"),
              pages[0].texts.end());
    platform::SetThreadMainWindow(nullptr);
}

TEST_F(PrintHelperTest, PreviewServesOnlyItsOwnWindowsAndASecondCallFocusesIt) {
    // A message posted to another window while the preview is open is
    // dropped; a second preview of the same report only gives the focus.
    class Counting : public platform::Wnd {
      public:
        platform::LRESULT WindowProc(unsigned message, platform::WPARAM w,
                                     platform::LPARAM l) override {
            if (message == platform::WM_USER) ++seen;
            return Wnd::WindowProc(message, w, l);
        }
        int seen = 0;
    } other;
    ASSERT_TRUE(other.CreateWindow("Other"));
    CountingReport report;
    int framesSeen = 0;
    // Runs while the first preview draws a page. It posts to another window and asks for a second
    // preview, which only moves the focus to the open preview's view.
    report.onPage = [&] {
        other.PostMessage(platform::WM_USER);
        report.PrintPreview("again");
        ++framesSeen;
        EXPECT_EQ(platform::Wnd::GetFocus(), report.PreviewFrame()->View());
    };
    // framesSeen counts the onPage calls across the redraws that t and then n cause.
    platform::Headless().Run(platform::Script().In(PreviewCaption()).Keys(0, "tn"));
    report.PrintPreview("");  // no steps left: the user closes it
    EXPECT_EQ(platform::Headless().Failure(), "");
    EXPECT_EQ(framesSeen, 2) << "the first page, then two pages side by side";
    int opened = 0;
    for (const auto& entry : Entries(platform::RecordEntry::Kind::Opened))
        if (entry.className == "CPrintPreviewFrame") {
            ++opened;
            EXPECT_EQ(entry.caption, "Norvale Tollis");
        }
    // Only one CPrintPreviewFrame opens despite the nested PrintPreview calls.
    EXPECT_EQ(opened, 1);
    // The WM_USER posted while the preview was open was dropped, so pumping now delivers nothing;
    // a fresh post after the preview is delivered.
    platform::PumpPending();
    EXPECT_EQ(other.seen, 0);
    other.PostMessage(platform::WM_USER);
    platform::PumpPending();
    EXPECT_EQ(other.seen, 1);
}

TEST_F(PrintHelperTest, TheApplicationKeepsItsOwnPrinterBlocksAndTemplates) {
    BuildApplication();
    CQN_TEKRAApp& app = *TheApp();
    platform::Wnd main;
    ASSERT_TRUE(main.CreateWindow("Main"));
    app.SetMainWindow(&main);
    platform::SetThreadMainWindow(&main);
    CountingReport report;
    report.SetCopies(4);
    AnswerPrintDialog(true);
    report.Print();
    // Four copies change only the report's own device mode copy; the application's defaults keep
    // one copy.
    ASSERT_TRUE(app.GetPrinterDeviceDefaults().devMode);
    EXPECT_EQ(app.GetPrinterDeviceDefaults().devMode->copies, 1) << "the application's block";
    ASSERT_TRUE(report.DevModeCopy());
    EXPECT_EQ(report.DevModeCopy()->copies, 4);
    // Argument 3 is the value that follows -n.
    EXPECT_EQ(JobArgs(1).at(3), "4");

    // The first preview of the object adds its template; a second reuses it.
    report.onPage = [&] { EXPECT_EQ(app.MainWindow(), report.PreviewFrame()); };
    report.PrintPreview("one");
    report.PrintPreview("two");
    // Two previews of the same object leave a single document template.
    EXPECT_EQ(app.DocTemplateCount(), 1u);
    EXPECT_EQ(app.MainWindow(), &main);
    EXPECT_EQ(platform::ThreadMainWindow(), &main);
    main.DestroyWindow();
    DestroyApplication();
}

}  // namespace
}  // namespace printtest
