#pragma once
// `CPrintHelper`: the base of every printed report. A report draws each page
// once, in `PrintPage`, on whatever device it is given: `Print` sends the
// pages to a printer chosen in the print dialog (`PRSEL`), `PrintPreview`
// shows them in a preview window (`CPrintPreviewFrame` with its
// `PrintPreviewView`) and returns when that window closes.
//
// Page coordinates are device units with no scaling: on the 600-dot-an-inch
// page the body is 4500 units wide (left 0 at the printable area's edge, a
// quarter inch into the sheet), the header takes 90 to 320 and the footer
// band 6100 to 6250; only font heights follow the device's resolution.
//
// Page furniture:
//
// | part   | font                                 | rectangle (l, t, r, b) | content                           |
// |--------|--------------------------------------|------------------------|-----------------------------------|
// | header | "Times_New_Roman" 10 pt, weight 300  | 100, 90, 4500, 220     | "<app> Tollis" left, the right-   |
// |        |                                      |                        | hand text right                   |
// | header | "Arial" 14 pt, weight 700, italic    | 0, 180, 4500, 320      | the title, centred                |
// | footer | "Times_New_Roman" 10 pt, weight 300  | 0, 6100, 4500, 6250    | "Page n of m" centred, today      |
// |        |                                      |                        | (style 3) and a blank, right      |
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/drawing/drawing.h"
#include "platform/printing/printing.h"
#include "platform/printing/printpreview.h"
#include "platform/window/window.h"

namespace tekra {

class CPrintHelper;

// The document template resource of the preview and the print job's
// document name (the application title string).
constexpr int kPreviewTemplateResource = 3169;
constexpr std::uint32_t AFX_IDS_APP_TITLE = 0xE000;

// What `Print` tells when a document is not printed ("%s": the printer,
// then the print command's first line of standard error or its status).
constexpr char kNoPrinterText[] =
    "There is no printer to print on: the document was not printed. Set up a printer, or "
    "choose a default printer.";
constexpr char kPrintFailedText[] = "The document was not printed on printer \"%s\": %s";
constexpr char kPrintHeldText[] =
    "Printer \"%s\" is disabled: the document waits in its queue until the printer is enabled.";

// A LOGFONT as `MakeLogFont` fills it.
struct LOGFONT {
    int lfHeight = 0;
    int lfWidth = 0;
    int lfEscapement = 0;
    int lfOrientation = 0;
    int lfWeight = 0;
    std::uint8_t lfItalic = 0;
    std::uint8_t lfUnderline = 0;
    std::uint8_t lfStrikeOut = 0;
    std::uint8_t lfCharSet = 0;
    std::uint8_t lfOutPrecision = 0;
    std::uint8_t lfClipPrecision = 0;
    std::uint8_t lfQuality = 0;
    std::uint8_t lfPitchAndFamily = 0;
    std::string lfFaceName;  // up to 31 characters

    platform::Font ToFont() const;
};

// The print dialog of `Print`: printing (not set-up), no selection, no page
// numbers, collated, no print-to-file; the Collate check box hidden.
class PRSEL : public platform::PrintDialog {
  public:
    PRSEL();
    // Presets the copies: into the DEVMODE when it carries copies (else the
    // dialog's count) and collation likewise; nothing without a DEVMODE.
    void SetCopies(int copies);

  protected:
    bool OnInitDialog() override;
};

// The preview's view: the printing steps go to the report.
class PrintPreviewView : public platform::PreviewView {
  public:
    std::string ClassName() const override { return "PrintPreviewView"; }
    void SetReport(CPrintHelper* report) { report_ = report; }
    void SetPreviousMainWindow(platform::Wnd* window);
    // Ends the preview now, as its close command does.
    void ClosePreview() { OnEndPrintPreview(); }

  protected:
    bool OnPreparePrinting(platform::PrintInfo& info) override;
    void OnBeginPrinting(platform::DC& dc, platform::PrintInfo& info) override;
    void OnPrint(platform::DC& dc, platform::PrintInfo& info) override;
    void OnEndPrinting(platform::DC& dc, platform::PrintInfo& info) override;
    // The platform's end, then the remembered main window comes back, the
    // report's preview ends and the view and its frame are destroyed.
    void OnEndPrintPreview() override;

  private:
    platform::HWND previousMain_ = 0;
    CPrintHelper* report_ = nullptr;
};

// The preview's frame: prints on AFX_ID_PREVIEW_PRINT, closes through
// AFX_ID_PREVIEW_CLOSE, maps keys to preview commands (see the .cpp).
class CPrintPreviewFrame : public platform::Wnd {
  public:
    CPrintPreviewFrame();
    ~CPrintPreviewFrame() override;
    std::string ClassName() const override { return "CPrintPreviewFrame"; }
    // Creates the frame window (hidden) and its view.
    bool Create();
    PrintPreviewView* View() { return &view_; }
    void SetReport(CPrintHelper* report) { report_ = report; }
    bool TwoPages() const { return twoPages_; }
    platform::LRESULT WindowProc(unsigned message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;

  protected:
    void OnClose() override;

  private:
    void OnChar(unsigned key);

    CPrintHelper* report_ = nullptr;
    bool twoPages_ = false;
    PrintPreviewView view_;
};

class CPrintHelper {
  public:
    static constexpr int kTextLines = 40;

    CPrintHelper();
    virtual ~CPrintHelper();
    CPrintHelper(const CPrintHelper&) = delete;
    CPrintHelper& operator=(const CPrintHelper&) = delete;

    // The page count goes to the job's maximum page; 1.
    virtual int PreparePrinting(platform::PrintInfo& info);
    // MM_TEXT; the device's pixels per inch are kept.
    virtual void BeginPrinting(platform::DC& dc, platform::PrintInfo& info);
    virtual void PrintPage(platform::DC& dc, platform::PrintInfo& info);
    virtual void EndPrinting(platform::DC& dc, platform::PrintInfo& info);

    // Prints on a printer chosen in the print dialog; a cancelled dialog
    // prints nothing and says nothing. A document that is not printed (no
    // printer to offer, a job that could not start or was aborted, a print
    // command that failed) or that waits on a disabled printer is told to
    // the user in one box and written to the transaction log (texts below).
    // False when the dialog was cancelled (or had no printer to offer).
    bool Print();
    // Shows the preview and returns when it is closed; while it is open a
    // second call only gives it the focus. An empty caption gives
    // "<app> Tollis".
    void PrintPreview(const std::string& caption);

    int MakeLogFont(LOGFONT& font, const std::string& face, double points, int weight,
                    std::uint8_t italic, std::uint8_t underline) const;
    // Returns 360, the first free line below the header.
    int PrintHeader(platform::DC& dc, const std::string& title, const std::string& rightText);
    // The page number and today's date in the practice's form (country
    // mode 0 United States, 1 Canada).
    int PrintFooter(platform::DC& dc, int page, int countryMode);
    int DrawHorzLine(platform::DC& dc, int x, int y, int length, int thickness, int penStyle,
                     platform::COLORREF colour);
    void DrawVertLine(platform::DC& dc, int x, int y, int length, int penWidth, int penStyle,
                      platform::COLORREF colour);
    void DrawBox(platform::DC& dc, int left, int top, int width, int height, int penWidth,
                 platform::COLORREF fill, platform::COLORREF pen);
    // Up to 40 lines of `text` at line feeds, without CR or LF.
    void SplitTextLines(const std::string& text);

    int PageCount() const { return pageCount_; }
    void SetPageCount(int count) { pageCount_ = count; }
    int Copies() const { return copies_; }
    void SetCopies(int copies) { copies_ = copies; }
    int PixelsPerInchX() const { return pixelsX_; }
    int PixelsPerInchY() const { return pixelsY_; }
    const std::string& TextLine(int index) const { return lines_.at(index); }
    bool PreviewOpen() const { return previewOpen_ != 0; }
    // The preview's frame while it is open.
    CPrintPreviewFrame* PreviewFrame() const { return frame_.get(); }
    // The object's own copies of the printer blocks from its last Print.
    const std::optional<platform::DevMode>& DevModeCopy() const { return devMode_; }

  protected:
    // The device of a print job on the dialog's printer.
    virtual std::unique_ptr<platform::DC> CreatePrinterDC(const platform::PrintDlg& data);

    std::array<std::string, kTextLines> lines_;

  private:
    friend class PrintPreviewView;
    void EndPreview() { previewOpen_ = 0; }
    // The preview's own loop: serves only the preview's windows (and paint
    // messages of every window) until the view is gone.
    void PumpPreviewMessages(PrintPreviewView& view, CPrintPreviewFrame& frame);

    platform::DocTemplate* previewTemplate_ = nullptr;
    std::unique_ptr<platform::DocTemplate> ownTemplate_;  // without an application object
    int previewOpen_ = 0;
    int pixelsX_ = 0;
    int pixelsY_ = 0;
    int pageCount_ = 1;
    int copies_ = 1;
    std::optional<platform::DevMode> devMode_;
    std::optional<platform::DevNames> devNames_;
    std::unique_ptr<CPrintPreviewFrame> frame_;
};

// "%s %s" of the application name and "Tollis".
std::string PreviewCaption();

}  // namespace tekra
