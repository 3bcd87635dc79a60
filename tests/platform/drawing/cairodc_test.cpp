/*
 * Checks the Cairo-backed device contexts against GDI conventions by drawing into ImageDC bitmaps
 * and reading pixels back, and by writing PdfDC files that pdfinfo and pdftotext then inspect.
 * Fills and rectangles leave out their right and bottom edges, and lines leave out their last
 * point. Saved states are numbered and restorable, font faces resolve to Liberation metrics, and
 * DrawText measures, aligns, clips and reports to an observer. Letter-sized devices use 600 units
 * an inch.
 */
#include "platform/drawing/cairodc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/testsupport.h"

namespace {

using namespace platform;
using testsupport::TempDirTest;

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 128, 0);

TEST(CairoDC, FillsAndRectanglesLeaveOutTheirRightAndBottomEdges) {
    // A fresh ImageDC is white, so untouched pixels read kWhite; FillSolidRect {2,2,5,5} covers x
    // and y from 2 to 4 only.
    ImageDC dc(20, 20);
    dc.FillSolidRect({2, 2, 5, 5}, kRed);
    EXPECT_EQ(dc.GetPixel(2, 2), kRed);
    EXPECT_EQ(dc.GetPixel(4, 4), kRed);
    EXPECT_EQ(dc.GetPixel(5, 4), kWhite);
    EXPECT_EQ(dc.GetPixel(4, 5), kWhite);
    // Fills are fully opaque: alpha 255.
    EXPECT_EQ(dc.GetAlpha(4, 4), 255u);

    struct Case {
        Pen pen;
        Rect rect;
        std::vector<std::pair<Point, COLORREF>> pixels;
    };
    const Case cases[] = {
        // A thin pen outlines left..right-1, the brush fills inside.
        {{PS_SOLID, 1, kBlack},
         {0, 0, 10, 10},
         {{{0, 0}, kBlack},
          {{9, 9}, kBlack},
          {{9, 5}, kBlack},
          {{5, 5}, kGreen},
          {{10, 10}, kWhite},
          {{10, 5}, kWhite}}},
        // No pen: the filled area is one narrower and lower.
        {{PS_NULL, 1, kBlack},
         {0, 0, 10, 10},
         {{{0, 0}, kGreen}, {{8, 8}, kGreen}, {{9, 9}, kWhite}, {{9, 0}, kWhite}}},
        // An inside frame keeps the whole pen in the rectangle.
        {{PS_INSIDEFRAME, 3, kBlack},
         {2, 2, 12, 12},
         {{{2, 2}, kBlack},
          {{4, 4}, kBlack},
          {{5, 5}, kGreen},
          {{11, 11}, kBlack},
          {{9, 9}, kBlack},
          {{8, 8}, kGreen},
          {{12, 12}, kWhite},
          {{1, 1}, kWhite}}},
    };
    // Each case draws into its own fresh 20x20 image so earlier shapes cannot change later checks.
    // For the 3-wide inside frame on {2,2,12,12}, the pen covers 2 to 4 and 9 to 11, leaving 5 to
    // 8 green.
    for (const auto& c : cases) {
        ImageDC box(20, 20);
        box.SelectPen(c.pen);
        box.SelectBrush(kGreen);
        box.Rectangle(c.rect);
        for (const auto& [p, colour] : c.pixels)
            EXPECT_EQ(box.GetPixel(p.x, p.y), colour) << c.pen.style << " at " << p.x << "," << p.y;
    }
    ImageDC hollow(20, 20);
    // HOLLOW_BRUSH leaves the inside untouched, while the default pen still draws a black outline.
    hollow.SelectBrush(HOLLOW_BRUSH);
    hollow.Rectangle({0, 0, 10, 10});
    EXPECT_EQ(hollow.GetPixel(0, 0), kBlack);
    EXPECT_EQ(hollow.GetPixel(5, 5), kWhite);
}

TEST(CairoDC, LinesLeaveOutTheirLastPointAndANullPenDrawsNothing) {
    ImageDC dc(20, 20);
    dc.SelectPen({PS_SOLID, 1, kRed});
    dc.MoveTo(1, 5);
    // The line from (1,5) to (6,5) sets x 1 to 5; the next LineTo starts at (6,5), so that point
    // is drawn by the second line, which then stops at y 8.
    dc.LineTo(6, 5);
    dc.LineTo(6, 9);
    EXPECT_EQ(dc.GetPixel(1, 5), kRed);
    EXPECT_EQ(dc.GetPixel(5, 5), kRed);
    EXPECT_EQ(dc.GetPixel(6, 5), kRed);  // the second line's first point
    EXPECT_EQ(dc.GetPixel(6, 8), kRed);
    EXPECT_EQ(dc.GetPixel(6, 9), kWhite);
    EXPECT_EQ(dc.GetPixel(0, 5), kWhite);

    // With a PS_NULL pen, MoveTo and LineTo still run but leave no pixels.
    dc.SelectPen({PS_NULL, 1, kRed});
    dc.MoveTo(1, 15);
    dc.LineTo(10, 15);
    EXPECT_EQ(dc.GetPixel(5, 15), kWhite);
}

TEST(CairoDC, SavedStateComesBack) {
    ImageDC dc(10, 10);
    dc.SelectFont({"Arial", -20, 700});
    dc.SetBkMode(TRANSPARENT);
    // SaveDC returns the new depth, 1 for the first save. RestoreDC(3) fails because only depth 2
    // exists, and restoring to 1 brings back Arial and TRANSPARENT from before that save.
    int level = dc.SaveDC();
    EXPECT_EQ(level, 1);
    dc.SelectFont({"Courier", -10});
    dc.SetBkMode(OPAQUE);
    dc.SaveDC();
    dc.SelectPen({PS_DOT, 1, kRed});
    EXPECT_FALSE(dc.RestoreDC(3));
    EXPECT_TRUE(dc.RestoreDC(level));
    // SetBkMode and SelectFont return the previous mode and font, which is how the restored state
    // is read here.
    EXPECT_EQ(dc.SetBkMode(OPAQUE), TRANSPARENT);
    EXPECT_EQ(dc.SelectFont({}).face, "Arial");
    EXPECT_FALSE(dc.RestoreDC(-1));  // nothing left
}

TEST(CairoDC, FacesMapToTheLiberationFamilies) {
    // The cell of a font is its ascent plus descent: 1.107 em for Liberation
    // Serif, 1.117 for Liberation Sans, 1.133 for Liberation Mono.
    struct Case {
        const char* face;
        int cell;
    };
    // With an em of 83 (the negative height), the cells come to 83 x 1.107 = 91.9 -> 92, 83 x
    // 1.117 = 92.7 -> 93 and 83 x 1.133 = 94.0 -> 94; underscores in a face name match like
    // spaces.
    const Case cases[] = {{"Times_New_Roman", 92},
                          {"Times New Roman", 92},
                          {"Arial", 93},
                          {"Courier", 94},
                          {"Liberation Serif", 92}};
    ImageDC dc(10, 10);
    for (const auto& c : cases) {
        dc.SelectFont({c.face, -83, 400});
        EXPECT_EQ(dc.GetTextExtent("Ag").cy, c.cell) << c.face;
    }
    dc.SelectFont({"Times_New_Roman", -83, 400});
    int serif = dc.GetTextExtent("Receipt").cx;
    dc.SelectFont({"Times New Roman", -83, 400});
    EXPECT_EQ(dc.GetTextExtent("Receipt").cx, serif);
    dc.SelectFont({"Times New Roman", -83, 700});
    EXPECT_NE(dc.GetTextExtent("Receipt").cx, serif);  // bold from 600
    dc.SelectFont({"Courier", -83, 400});
    // Courier maps to a monospace family, so narrow and wide letters give the same width.
    EXPECT_EQ(dc.GetTextExtent("iii").cx, dc.GetTextExtent("WWW").cx);
    // A positive height is the cell, not the em.
    dc.SelectFont({"Arial", 95, 400});
    EXPECT_EQ(dc.GetTextExtent("Ag").cy, 95);
}

TEST(CairoDC, DrawTextAlignsClipsAndReportsEachText) {
    ImageDC dc(200, 60);
    std::vector<DrawnText> seen;
    // The observer is called for each text that is drawn, not for DT_CALCRECT measuring.
    dc.SetTextObserver([&](const DrawnText& t) { seen.push_back(t); });
    dc.SelectFont({"Arial", -20, 700});
    dc.SetBkMode(TRANSPARENT);
    Rect measure{0, 0, 0, 0};
    // DT_CALCRECT returns the height and sets measure.right to the text width, matching
    // GetTextExtent.
    int height = dc.DrawText("MMMM", measure, DT_CALCRECT);
    Size extent = dc.GetTextExtent("MMMM");
    EXPECT_EQ(measure.right, extent.cx);
    EXPECT_EQ(height, extent.cy);
    EXPECT_TRUE(seen.empty());  // measuring draws nothing

    // Gives the first and last x holding any non-white pixel in rows top to bottom-1, or {-1,-1}
    // when there is none.
    auto inkColumns = [&](int top, int bottom) {
        std::pair<int, int> span{-1, -1};
        for (int x = 0; x < dc.Width(); ++x)
            for (int y = top; y < bottom; ++y)
                if (dc.GetPixel(x, y) != kWhite) {
                    if (span.first < 0) span.first = x;
                    span.second = x;
                }
        return span;
    };
    Rect right{0, 0, 200, 30};
    dc.DrawText("MMMM", right, DT_RIGHT);
    auto ink = inkColumns(0, 30);
    // Right alignment in the 200-wide rectangle puts the first ink within 3 pixels of 200 minus
    // the text width, with ink reaching column 190 or beyond.
    EXPECT_GT(ink.first, 200 - extent.cx - 3);
    EXPECT_GE(ink.second, 190);

    // Clipped to a rectangle narrower than the text.
    Rect narrow{10, 30, 30, 60};
    dc.DrawText("MMMM", narrow, DT_LEFT);
    ink = inkColumns(30, 60);
    // Clipping keeps every ink column within 10 to 29, the rectangle's left to right-1.
    EXPECT_GE(ink.first, 10);
    EXPECT_LE(ink.second, 29);

    // Only the two real draws were reported, each with the rectangle and format it was given.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].text, "MMMM");
    EXPECT_EQ(seen[1].rect.left, 10);
    EXPECT_EQ(seen[1].rect.bottom, 60);
    EXPECT_EQ(seen[0].format, DT_RIGHT);

    // Lines: two lines stand twice as high; "&&" is one "&".
    Rect two{0, 0, 0, 0};
    EXPECT_EQ(dc.DrawText("a\r\nb", two, DT_CALCRECT), 2 * extent.cy);
    Rect amp{0, 0, 0, 0}, one{0, 0, 0, 0};
    dc.DrawText("A&&B", amp, DT_CALCRECT);
    dc.DrawText("A&B", one, DT_CALCRECT | DT_NOPREFIX);
    EXPECT_EQ(amp.right, one.right);
    Rect wrapped{0, 0, extent.cx + 5, 0};
    // A rectangle 5 wider than one "MMMM" holds one word per line, so the three words wrap to
    // three lines.
    EXPECT_EQ(dc.DrawText("MMMM MMMM MMMM", wrapped, DT_CALCRECT | DT_WORDBREAK), 3 * extent.cy);
}

TEST(CairoDC, OpaqueTextFillsItsCellWithTheBackground) {
    ImageDC dc(100, 40);
    dc.SelectFont({"Arial", -20, 400});
    dc.SetBkColor(kGreen);
    Rect r{0, 0, 100, 40};
    // In the default opaque mode even spaces fill their cell with the background. Pixel (1,30)
    // lies below an Arial cell of about 22 rows (20 x 1.117).
    dc.DrawText("  ", r, DT_LEFT);
    EXPECT_EQ(dc.GetPixel(1, 1), kGreen);
    EXPECT_EQ(dc.GetPixel(1, 30), kWhite);  // below the cell
    dc.SetBkMode(TRANSPARENT);
    dc.SetBkColor(kRed);
    // In TRANSPARENT mode the red background is not painted, so the earlier green stays.
    dc.DrawText("  ", r, DT_LEFT);
    EXPECT_EQ(dc.GetPixel(1, 1), kGreen);
}

TEST(CairoDC, Windows1252BecomesUtf8) {
    struct Case {
        std::string in, out;
    };
    // ASCII passes unchanged; each other case turns one byte into a multi-byte UTF-8 sequence.
    const Case cases[] = {{"Total", "Total"},         {"\x80", "\xE2\x82\xAC"},
                          {"caf\xE9", "caf\xC3\xA9"}, {"\x93q\x94", "\xE2\x80\x9Cq\xE2\x80\x9D"},
                          {"\x81", "\xC2\x81"},       {"\xFF", "\xC3\xBF"}};
    for (const auto& c : cases) EXPECT_EQ(Windows1252ToUtf8(c.in), c.out);
}

class PdfDCTest : public TempDirTest {};

TEST_F(PdfDCTest, PagesAreLetterAtSixHundredUnitsAnInch) {
    // Letter is 8.5 x 11 inches. At 600 units an inch that is 5100 x 6600, and a 150-unit (quarter
    // inch) offset on each side leaves 4800 x 6300 printable.
    DeviceCaps caps = DeviceCaps::LetterPrinter();
    EXPECT_EQ(caps.Get(LOGPIXELSX), 600);
    EXPECT_EQ(caps.Get(HORZRES), 4800);
    EXPECT_EQ(caps.Get(VERTRES), 6300);
    EXPECT_EQ(caps.Get(PHYSICALOFFSETX), 150);

    PdfDC dc(PathOf("job.pdf"));
    EXPECT_EQ(dc.StartPage(), SP_ERROR);  // no document yet
    ASSERT_GT(dc.StartDoc("Caf\xE9 receipts"), 0);
    // A second StartDoc while a document is open fails.
    EXPECT_EQ(dc.StartDoc("again"), SP_ERROR);
    dc.SelectFont({"Times New Roman", -83, 400});
    for (const char* text : {"First page", "Second \x80 page"}) {
        ASSERT_GT(dc.StartPage(), 0);
        Rect r{600, 1200, 4800, 1400};  // one inch in, two inches down
        dc.DrawText(text, r, DT_LEFT);
        ASSERT_GT(dc.EndPage(), 0);
    }
    // EndPage with no page open fails with SP_ERROR.
    EXPECT_EQ(dc.EndPage(), SP_ERROR);
    ASSERT_GT(dc.EndDoc(), 0);
    EXPECT_EQ(dc.PagesDone(), 2);
    struct stat st {};
    ASSERT_EQ(::stat(PathOf("job.pdf").c_str(), &st), 0);
    // The file is created readable and writable by its owner only: mode 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::string info = testsupport::ProgramOutput({"pdfinfo", PathOf("job.pdf")});
    EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
    // 612 x 792 points is 8.5 x 11 inches at 72 points an inch; the title passed to StartDoc is
    // stored converted to UTF-8.
    EXPECT_NE(info.find("612 x 792 pts"), std::string::npos) << info;
    EXPECT_NE(info.find("Caf\xC3\xA9 receipts"), std::string::npos) << info;
    std::string text = testsupport::ProgramOutput({"pdftotext", "-bbox", PathOf("job.pdf"), "-"});
    // (600 + 150) units = 90 points from the left; (1200 + 150) = 162 down.
    EXPECT_NE(text.find("xMin=\"90.0"), std::string::npos) << text;
    EXPECT_NE(text.find("yMin=\"162."), std::string::npos) << text;
    EXPECT_NE(text.find(">\xE2\x82\xAC<"), std::string::npos) << text;
}

TEST_F(PdfDCTest, AnUnwritableFileRefusesTheDocument) {
    // A path whose folder does not exist makes StartDoc fail, and EndDoc fails too since no
    // document is open.
    PdfDC dc(PathOf("missing/folder/job.pdf"));
    EXPECT_EQ(dc.StartDoc("x"), SP_ERROR);
    EXPECT_EQ(dc.EndDoc(), SP_ERROR);
    PdfDC aborted(PathOf("aborted.pdf"));
    ASSERT_GT(aborted.StartDoc("x"), 0);
    aborted.StartPage();
    // AbortDoc ends the document mid-page, after which EndPage has no page to end.
    EXPECT_GT(aborted.AbortDoc(), 0);
    EXPECT_EQ(aborted.EndPage(), SP_ERROR);
}

TEST_F(PdfDCTest, AnImageWritesAPng) {
    // The scale 100/600 draws at 100 pixels an inch, so the 150-unit offset becomes 25 pixels and
    // the 600-unit fill covers pixels 25 to 124.
    ImageDC dc(850, 1100, DeviceCaps::LetterPrinter(), 100.0 / 600);
    dc.FillSolidRect({0, 0, 600, 600}, kRed);  // an inch at the quarter-inch offset
    EXPECT_EQ(dc.GetPixel(24, 24), kWhite);
    EXPECT_EQ(dc.GetPixel(26, 26), kRed);
    EXPECT_EQ(dc.GetPixel(124, 124), kRed);
    EXPECT_EQ(dc.GetPixel(126, 126), kWhite);
    ASSERT_TRUE(dc.WritePng(PathOf("page.png")));
    // Bytes 1 to 3 of a PNG file spell "PNG", after the first signature byte.
    EXPECT_EQ(testsupport::ReadFileBytes(PathOf("page.png")).substr(1, 3), "PNG");
}

}  // namespace
