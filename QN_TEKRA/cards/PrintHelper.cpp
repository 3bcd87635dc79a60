/*
 * Supplies the shared print and preview machinery the card reports build on. Print asks for a
 * printer through PRSEL, opens a printer device context and drives the report's virtual steps in a
 * fixed order: PreparePrinting, BeginPrinting, one PrintPage per page, then EndPrinting.
 * PrintPreview instead makes a CPrintPreviewFrame through a document template, points its
 * PrintPreviewView back at this report so the view's printing callbacks reach the same steps, and
 * runs its own message loop until the preview closes. The drawing helpers scale fonts by the
 * resolution BeginPrinting stores.
 */
#include "QN_TEKRA/cards/PrintHelper.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "QN_TEKRA/cards/TransactionTexts.h"
#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/LibraryMessages.h"
#include "QN_TEKRA/data/Resources.h"
#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/settings/Application.h"
#include "platform/window/messagebox.h"
#include "platform/window/uibackend.h"

namespace tekra {

using platform::DC;
using platform::PrintInfo;
using platform::Rect;

namespace {

// MakeLogFont cuts longer face names to this length.
constexpr std::size_t kFaceNameLength = 31;  // LF_FACESIZE less the NUL

// The job's document name: our own application title.
std::string ApplicationTitle() {
    // When the resource table has no title, "QN_TEKRA" is registered under the id and read back,
    // so later calls find it directly.
    std::string title = ResourceText(AFX_IDS_APP_TITLE);
    if (title.empty()) {
        LibraryResources().AddString(AFX_IDS_APP_TITLE, "QN_TEKRA");
        title = ResourceText(AFX_IDS_APP_TITLE);
    }
    return title;
}

// Selects `font` for the life of the object, then the previous one again.
class FontScope {
  public:
    // The font in place at construction is the one restored; Select changes the current font
    // without changing what is restored.
    FontScope(DC& dc, const LOGFONT& font) : dc_(dc), previous_(dc.SelectFont(font.ToFont())) {}
    ~FontScope() { dc_.SelectFont(previous_); }
    void Select(const LOGFONT& font) { dc_.SelectFont(font.ToFont()); }

  private:
    DC& dc_;
    platform::Font previous_;
};

}  // namespace

// Only the face, height, weight, italic and underline carry over. The character set, precisions
// and quality that MakeLogFont sets never reach the platform font.
platform::Font LOGFONT::ToFont() const {
    platform::Font font;
    font.face = lfFaceName;
    font.height = lfHeight;
    font.weight = lfWeight;
    font.italic = lfItalic != 0;
    font.underline = lfUnderline != 0;
    return font;
}

std::string PreviewCaption() {
    return CaptionText();
}

// ---- PRSEL ------------------------------------------------------------------

PRSEL::PRSEL()
    : platform::PrintDialog(platform::PD_NOSELECTION | platform::PD_NOPAGENUMS |
                            platform::PD_COLLATE | platform::PD_HIDEPRINTTOFILE) {}

// The collate box is hidden, but SetCopies still turns collation on through the device mode or the
// dialog flags.
bool PRSEL::OnInitDialog() {
    platform::PrintDialog::OnInitDialog();
    HideControl(platform::kCollateCheckBox);
    return true;
}

// With no device mode, nothing changes. Copies and collation go into the device mode when its
// fields say the driver takes them there; otherwise they go into the dialog's own copies and
// flags.
void PRSEL::SetCopies(int copies) {
    platform::PrintDlg& pd = Data();
    if (!pd.devMode) return;
    if (pd.devMode->fields & platform::DM_COPIES)
        pd.devMode->copies = copies;
    else
        pd.copies = copies;
    if (pd.devMode->fields & platform::DM_COLLATE)
        pd.devMode->collate = 1;
    else
        pd.flags |= platform::PD_COLLATE;
}

// ---- preview view and frame -------------------------------------------------

bool PrintPreviewView::OnPreparePrinting(PrintInfo& info) {
    // No report, or a PreparePrinting that returns 0, stops the preview before it starts.
    return report_ != nullptr && report_->PreparePrinting(info) != 0;
}

void PrintPreviewView::OnBeginPrinting(DC& dc, PrintInfo& info) {
    if (report_) report_->BeginPrinting(dc, info);
}

void PrintPreviewView::OnPrint(DC& dc, PrintInfo& info) {
    if (report_) report_->PrintPage(dc, info);
}

void PrintPreviewView::OnEndPrinting(DC& dc, PrintInfo& info) {
    if (report_) report_->EndPrinting(dc, info);
}

// Gives back the main window remembered at the start, tells the report, then destroys the view and
// its frame. The parent is read before the view is destroyed, because it cannot be asked
// afterwards.
void PrintPreviewView::OnEndPrintPreview() {
    platform::PreviewView::OnEndPrintPreview();
    platform::Wnd* previous = platform::Wnd::FromHandle(previousMain_);
    if (previous) previous->ShowWindow(platform::SW_SHOW);
    if (CQN_TEKRAApp* app = TheApp()) app->SetMainWindow(previous);
    platform::SetThreadMainWindow(previous);
    if (report_) report_->EndPreview();
    if (IsWindow()) {
        platform::Wnd* frame = GetParent();
        DestroyWindow();
        if (frame) frame->DestroyWindow();
    }
}

void PrintPreviewView::SetPreviousMainWindow(platform::Wnd* window) {
    // A handle is kept rather than the pointer, so a window destroyed during the preview comes
    // back null from FromHandle and is skipped.
    previousMain_ = window ? window->GetSafeHwnd() : 0;
}

CPrintPreviewFrame::CPrintPreviewFrame() = default;

CPrintPreviewFrame::~CPrintPreviewFrame() {
    // The frame and its view go while both objects are whole.
    DestroyForDestructor();
}

// When the view fails to create, the frame is destroyed too, so a false return leaves no window.
bool CPrintPreviewFrame::Create() {
    if (!CreateWindow(std::string())) return false;
    if (!view_.CreateChild(std::string(), *this)) {
        DestroyWindow();
        return false;
    }
    view_.ShowWindow(platform::SW_SHOW);
    // Commands reach the active view first.
    SetCommandTarget(&view_);
    return true;
}

platform::LRESULT CPrintPreviewFrame::WindowProc(unsigned message, platform::WPARAM wParam,
                                                 platform::LPARAM lParam) {
    // Keys go to OnChar and stop here; the default handling never sees them.
    if (message == platform::WM_CHAR) {
        OnChar(static_cast<unsigned>(wParam));
        return 0;
    }
    // The focus goes on to the view, as a frame passes it to its active view.
    if (message == platform::WM_SETFOCUS && view_.IsWindow()) {
        platform::Wnd::WindowProc(message, wParam, lParam);
        view_.SetFocus();
        return 0;
    }
    if (message == platform::WM_COMMAND) {
        const int id = static_cast<int>(platform::LOWORD(wParam));
        // Print returns true once the user accepted the print dialog, even when the job then
        // failed, so the preview closes after any attempt.
        if (id == platform::AFX_ID_PREVIEW_PRINT) {
            // A print dialog cancelled (Escape) leaves the preview open.
            const bool printed = report_ != nullptr && report_->Print();
            if (printed && IsWindow())
                PostMessage(platform::WM_COMMAND, platform::AFX_ID_PREVIEW_CLOSE);
            return 0;
        }
        if (id == platform::AFX_ID_PREVIEW_NUMPAGE) twoPages_ = !twoPages_;
        if (id == platform::ID_FILE_CLOSE) {
            OnClose();
            return 0;
        }
    }
    return platform::Wnd::WindowProc(message, wParam, lParam);
}

void CPrintPreviewFrame::OnClose() {
    PostMessage(platform::WM_COMMAND, platform::AFX_ID_PREVIEW_CLOSE);
}

// Keys of the preview:
//
// | key                   | command posted                                     |
// |-----------------------|----------------------------------------------------|
// | Enter, "P", "p"       | AFX_ID_PREVIEW_PRINT                               |
// | Esc, "C", "c", "L", "l" | AFX_ID_PREVIEW_CLOSE                             |
// | "I", "i"              | AFX_ID_PREVIEW_ZOOMIN; two pages: NUMPAGE          |
// | "T", "t"              | AFX_ID_PREVIEW_NUMPAGE                             |
// | "N", "n"              | AFX_ID_PREVIEW_NEXT                                |
// | "V", "v"              | AFX_ID_PREVIEW_PREV                                |
// | "O", "o"              | AFX_ID_PREVIEW_ZOOMOUT; two pages: NUMPAGE         |
void CPrintPreviewFrame::OnChar(unsigned key) {
    int command = 0;
    switch (key) {
        case '\r':
        case 'P':
        case 'p':
            command = platform::AFX_ID_PREVIEW_PRINT;
            break;
        case 0x1B:
        case 'C':
        case 'c':
        case 'L':
        case 'l':
            command = platform::AFX_ID_PREVIEW_CLOSE;
            break;
        case 'I':
        case 'i':
            command =
                twoPages_ ? platform::AFX_ID_PREVIEW_NUMPAGE : platform::AFX_ID_PREVIEW_ZOOMIN;
            break;
        case 'T':
        case 't':
            command = platform::AFX_ID_PREVIEW_NUMPAGE;
            break;
        case 'N':
        case 'n':
            command = platform::AFX_ID_PREVIEW_NEXT;
            break;
        case 'V':
        case 'v':
            command = platform::AFX_ID_PREVIEW_PREV;
            break;
        case 'O':
        case 'o':
            command =
                twoPages_ ? platform::AFX_ID_PREVIEW_NUMPAGE : platform::AFX_ID_PREVIEW_ZOOMOUT;
            break;
        default:
            return;
    }
    PostMessage(platform::WM_COMMAND, static_cast<platform::WPARAM>(command));
}

// ---- CPrintHelper -------------------------------------------------------------

namespace {

// A document that was not printed: one box for the user and a log line.
void TellPrintFailure(const std::string& text) {
    // The log line is written before the box, so it is kept even while the box waits for the user.
    WriteVitalLog(text + "\n");
    ShowLibraryMessage(text, platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

// The first line of a command's message, without blanks around it (at most
// 200 characters).
std::string FirstLine(const std::string& text) {
    // The line runs from the first non-blank to the first CR or LF; when there is none, npos less
    // start still reaches the end. For example, "lp: no such printer\nusage" gives "lp: no such
    // printer".
    const std::size_t start = text.find_first_not_of(kLineBlanks);
    if (start == std::string::npos) return "";
    std::string line = TrimmedRight(text.substr(start, text.find_first_of("\r\n", start) - start));
    if (line.size() > 200) line.resize(200);
    return line;
}

// `format` with its "%s" filled in order.
std::string Filled(const char* format, const std::string& first, const std::string& second = "") {
    std::string text = format;
    std::size_t from = 0;
    // Each search resumes after the text just inserted, so a "%s" inside a value is never
    // replaced: "%s on %s" with "P1" and "jam" gives "P1 on jam". Values beyond the markers are
    // ignored, and markers beyond the values stay as "%s".
    for (const std::string* value : {&first, &second}) {
        const std::size_t at = text.find("%s", from);
        if (at == std::string::npos) break;
        text.replace(at, 2, *value);
        from = at + value->size();
    }
    return text;
}

}  // namespace

CPrintHelper::CPrintHelper() = default;

CPrintHelper::~CPrintHelper() {
    // A preview still open at this point belongs to a caller that failed
    // half-way; its windows go with the object.
    frame_.reset();
}

// pageCount_ must already be set by the report (SetPageCount), because the preview and the print
// loop read the last page from it.
int CPrintHelper::PreparePrinting(PrintInfo& info) {
    info.SetMaxPage(pageCount_);
    return 1;
}

// MakeLogFont scales by the resolution stored here, so report fonts are made after this call.
void CPrintHelper::BeginPrinting(DC& dc, PrintInfo&) {
    dc.SetMapMode(platform::MM_TEXT);
    pixelsX_ = dc.GetDeviceCaps(platform::LOGPIXELSX);
    pixelsY_ = dc.GetDeviceCaps(platform::LOGPIXELSY);
}

void CPrintHelper::PrintPage(DC&, PrintInfo&) {}

void CPrintHelper::EndPrinting(DC&, PrintInfo&) {}

// The job takes the printer, copy count and collation the dialog ended with.
std::unique_ptr<DC> CPrintHelper::CreatePrinterDC(const platform::PrintDlg& data) {
    return std::make_unique<platform::PrinterDC>(data.Printer(), data.JobCopies(),
                                                 data.JobCollate());
}

// Returns false when no printer is found or the dialog is cancelled. Once the dialog is accepted
// it returns true, whatever became of the job; failures go to the user and the log instead.
bool CPrintHelper::Print() {
    PRSEL dialog;
    PrinterDefaults defaults;
    if (CQN_TEKRAApp* app = TheApp()) {
        defaults = app->GetPrinterDeviceDefaults();
    } else {
        platform::DevMode devMode;
        platform::DevNames devNames;
        if (platform::DefaultPrinterBlocks(devMode, devNames)) {
            defaults.devMode = devMode;
            defaults.devNames = devNames;
        }
    }
    // The object's own copies of the defaults go to the dialog; the
    // application's blocks stay as they are.
    devMode_ = defaults.devMode;
    devNames_ = defaults.devNames;
    dialog.Data().devMode = devMode_;
    dialog.Data().devNames = devNames_;
    // An empty printer name means no default printer was found: the user is told and no dialog is
    // shown.
    if (dialog.Data().Printer().empty()) {
        TellPrintFailure(kNoPrinterText);
        return false;
    }
    dialog.SetCopies(copies_);
    if (dialog.DoModal() != platform::IDOK) return false;
    devMode_ = dialog.Data().devMode;
    devNames_ = dialog.Data().devNames;

    std::unique_ptr<DC> dc = CreatePrinterDC(dialog.Data());
    // A document that could not start prints no page and is aborted.
    bool continuing = dc->StartDoc(ApplicationTitle()) > 0;
    PrintInfo info;
    info.drawRect =
        Rect{0, 0, dc->GetDeviceCaps(platform::HORZRES), dc->GetDeviceCaps(platform::VERTRES)};
    // PreparePrinting runs once the device context exists and before BeginPrinting, so a report's
    // page count is set before the loop reads pageCount_.
    PreparePrinting(info);
    BeginPrinting(*dc, info);
    if (pageCount_ > 0) {
        // A failed EndPage stops the loop: the remaining pages are not drawn, and the document is
        // aborted below.
        for (int page = 1; continuing && page <= pageCount_; ++page) {
            dc->StartPage();
            info.currentPage = page;
            PrintPage(*dc, info);
            continuing = dc->EndPage() > 0;
        }
    }
    // EndPrinting runs for aborted documents too, so a report's cleanup always happens.
    EndPrinting(*dc, info);
    const bool ended = continuing && dc->EndDoc() > 0;
    if (!continuing) dc->AbortDoc();
    const std::string printer = dialog.Data().Printer();
    // A CreatePrinterDC that returns another kind of context has no outcome to read, so the
    // default outcome is used.
    const auto* job = dynamic_cast<const platform::PrinterDC*>(dc.get());
    const platform::PrintOutcome outcome = job ? job->Outcome() : platform::PrintOutcome{};
    // A job that ended but was held is reported with the printer's name. A job that did not end is
    // reported with the first reason found: the command's error text, then its exit code or system
    // error, then a general sentence.
    if (ended && outcome.state == platform::PrintOutcome::State::kHeld) {
        TellPrintFailure(Filled(kPrintHeldText, printer));
    } else if (!ended) {
        std::string why = FirstLine(outcome.error);
        if (why.empty() && outcome.state == platform::PrintOutcome::State::kFailed)
            why = outcome.exitCode >= 0
                      ? "the print command exited with " + std::to_string(outcome.exitCode)
                      : "the print command could not run (error " +
                            std::to_string(outcome.systemError) + ")";
        if (why.empty()) why = "the print job could not be completed";
        TellPrintFailure(Filled(kPrintFailedText, printer, why));
    }
    return true;
}

void CPrintHelper::PrintPreview(const std::string& caption) {
    CQN_TEKRAApp* app = TheApp();
    // Only one preview runs at a time. A second call brings the main window, which is then the
    // open preview's frame, to the front and returns.
    if (previewOpen_ != 0) {
        platform::Wnd* main = app ? app->MainWindow() : platform::ThreadMainWindow();
        if (main && main->IsWindow()) main->SetFocus();
        return;
    }
    platform::Wnd* remembered = platform::ThreadMainWindow();
    // The template is made once. The application owns it when there is one; otherwise this object
    // owns it through ownTemplate_.
    if (previewTemplate_ == nullptr) {
        auto made = std::make_unique<platform::DocTemplate>(
            kPreviewTemplateResource, []() -> std::unique_ptr<platform::Wnd> {
                auto frame = std::make_unique<CPrintPreviewFrame>();
                if (!frame->Create()) return nullptr;
                return frame;
            });
        if (app) {
            previewTemplate_ = app->AddDocTemplate(std::move(made));
        } else {
            ownTemplate_ = std::move(made);
            previewTemplate_ = ownTemplate_.get();
        }
    }
    std::unique_ptr<platform::Wnd> created = previewTemplate_->CreateNewFrame();
    auto* frame = dynamic_cast<CPrintPreviewFrame*>(created.get());
    // Anything but a preview frame is freed by created on return. A preview frame moves into
    // frame_, so it is destroyed with this object even if a later step fails.
    if (frame == nullptr) return;
    created.release();
    frame_.reset(frame);
    previewOpen_ = 1;
    frame->SetWindowText(caption.empty() ? PreviewCaption() : caption);
    previewTemplate_->InitialUpdateFrame(*frame);

    PrintPreviewView& view = *frame->View();
    view.SetReport(this);
    frame->SetReport(this);
    view.SetPreviousMainWindow(remembered);
    // The frame is the main window while the preview lasts; OnEndPrintPreview gives the remembered
    // one back.
    if (app) app->SetMainWindow(frame);
    platform::SetThreadMainWindow(frame);

    frame->ShowWindow(platform::SW_SHOWMAXIMIZED);
    view.SetFocus();
    // The pump runs only when the view started the preview; either way, the call returns with the
    // windows closed.
    if (view.OnFilePrintPreview()) PumpPreviewMessages(view, *frame);
    // The loop also ends on a close box that reached the frame directly:
    // the preview then ends here, so no window outlives this call.
    if (view.IsWindow()) view.ClosePreview();
    previewOpen_ = 0;
    frame_.reset();
}

// Runs a local loop that keeps the program's other windows inert while the preview is open. It
// dispatches paints, keys, and messages aimed at the frame, the view or their children; everything
// else is thrown away.
void CPrintHelper::PumpPreviewMessages(PrintPreviewView& view, CPrintPreviewFrame& frame) {
    // The hosts' own pause of 10 ms between passes is a bounded queue wait.
    constexpr std::int64_t kPassWaitMs = 10;
    const platform::HWND viewHandle = view.GetSafeHwnd();
    const platform::HWND frameHandle = frame.GetSafeHwnd();
    auto belongsToPreview = [&](platform::HWND hwnd) {
        for (platform::Wnd* w = platform::Wnd::FromHandle(hwnd); w; w = w->GetParent())
            if (w->GetSafeHwnd() == viewHandle || w->GetSafeHwnd() == frameHandle) return true;
        return false;
    };
    while (true) {
        bool finished = false;
        bool handled = false;
        platform::Message message;
        while (platform::PeekMessage(message)) {
            handled = true;
            // Once the frame is gone, the message is still dispatched and the loop ends.
            if (!platform::Wnd::FromHandle(frameHandle)) {
                platform::DispatchMessage(message);
                finished = true;
                break;
            }
            if (message.message == platform::WM_PAINT) {
                platform::DispatchMessage(message);
                continue;
            }
            if (message.message == platform::WM_CHAR) {
                platform::DispatchMessage(message);
                // A key is dispatched where it was aimed and then sent to the frame as well, so
                // OnChar also sees keys typed into the view.
                if (platform::Wnd::FromHandle(frameHandle))
                    frame.SendMessage(platform::WM_CHAR, message.wParam, message.lParam);
                continue;
            }
            if (!belongsToPreview(message.hwnd)) continue;  // dropped
            platform::DispatchMessage(message);
            // Close and quit end the loop only after dispatch, so the preview has already handled
            // them.
            if (message.message == platform::WM_CLOSE || message.message == platform::WM_QUIT) {
                finished = true;
                break;
            }
        }
        if (!finished && platform::Wnd::FromHandle(frameHandle)) {
            // The child list is copied because an update handler may create or destroy children.
            for (platform::Wnd* child : std::vector<platform::Wnd*>(frame.Children()))
                child->SendMessage(platform::WM_IDLEUPDATECMDUI, 1);
        }
        if (finished || !platform::Wnd::FromHandle(viewHandle)) return;
        // A pass that found messages looks again at once. An empty queue first gives the UI
        // backend idle work, and waits at most 10 ms only when there is none.
        if (handled) continue;
        if (platform::ActiveUi().Idle(platform::IdleContext{&frame})) continue;
        platform::WaitMessage(kPassWaitMs);
    }
}

// Fills a font description for a point size at the stored resolution; the negative height asks for
// character height. At 600 dots per inch, 10 points gives -(600·10/72) = -83 after truncation.
// Always returns 1.
int CPrintHelper::MakeLogFont(LOGFONT& font, const std::string& face, double points, int weight,
                              std::uint8_t italic, std::uint8_t underline) const {
    font = LOGFONT{};
    font.lfHeight = -static_cast<int>(pixelsY_ * points / 72.0);
    font.lfWeight = weight;
    font.lfItalic = italic;
    font.lfUnderline = underline;
    font.lfCharSet = 0;  // ANSI
    font.lfOutPrecision = 5;
    font.lfClipPrecision = 2;
    font.lfQuality = 2;
    font.lfFaceName = face.substr(0, kFaceNameLength);
    return 1;
}

// The caption and rightText share one band, left and right, in light Times; the title goes centred
// below in bold italic Arial. The 360 returned is the y where a report's content starts.
int CPrintHelper::PrintHeader(DC& dc, const std::string& title, const std::string& rightText) {
    LOGFONT times;
    LOGFONT arial;
    MakeLogFont(times, "Times_New_Roman", 10, 300, 0, 0);
    MakeLogFont(arial, "Arial", 14, 700, 1, 0);
    FontScope scope(dc, times);
    Rect line{100, 90, 4500, 220};
    dc.DrawText(CaptionText(), line, platform::DT_LEFT);
    dc.DrawText(rightText, line, platform::DT_RIGHT);
    scope.Select(arial);
    Rect heading{0, 180, 4500, 320};
    dc.DrawText(title, heading, platform::DT_CENTER);
    return 360;
}

// The page numbers count to pageCount_. The date is in countryMode's form, followed by one space.
// Always returns 0.
int CPrintHelper::PrintFooter(DC& dc, int page, int countryMode) {
    char pageText[64];
    std::snprintf(pageText, sizeof pageText, "Page %d of %d", page, pageCount_);
    const std::string date = DateText(SYSDATE::Today(), countryMode) + " ";
    LOGFONT times;
    MakeLogFont(times, "Times_New_Roman", 10, 300, 0, 0);
    FontScope scope(dc, times);
    Rect band{0, 6100, 4500, 6250};
    dc.DrawText(pageText, band, platform::DT_CENTER);
    dc.DrawText(date, band, platform::DT_RIGHT);
    return 0;
}

int CPrintHelper::DrawHorzLine(DC& dc, int x, int y, int length, int thickness, int penStyle,
                               platform::COLORREF colour) {
    // Width-1 or non-solid lines are drawn with a pen starting half the thickness left of x, never
    // left of 0. A thicker solid line is a filled bar from y downward: thickness 3 at y 402 fills
    // the rectangle 402 to 405.
    if (thickness == 1 || penStyle != platform::PS_SOLID) {
        platform::Pen previous = dc.SelectPen({penStyle, thickness, colour});
        const int from = std::max(0, x - thickness / 2);
        dc.MoveTo(from, y);
        dc.LineTo(from + length, y);
        dc.SelectPen(previous);
        return 1;
    }
    // A solid brush fills the bar; the background colour stays.
    const platform::COLORREF background = dc.SetBkColor(colour);
    dc.FillSolidRect({x, y, x + length, y + thickness}, colour);
    dc.SetBkColor(background);
    return 1;
}

void CPrintHelper::DrawVertLine(DC& dc, int x, int y, int length, int penWidth, int penStyle,
                                platform::COLORREF colour) {
    platform::Pen previous = dc.SelectPen({penStyle, penWidth, colour});
    dc.MoveTo(x, y);
    dc.LineTo(x, y + length);
    dc.SelectPen(previous);
}

void CPrintHelper::DrawBox(DC& dc, int left, int top, int width, int height, int penWidth,
                           platform::COLORREF fill, platform::COLORREF pen) {
    // A pen width of 0 draws no outline, and PS_INSIDEFRAME keeps a wider outline inside the box.
    platform::Pen outline = penWidth != 0 ? platform::Pen{platform::PS_INSIDEFRAME, penWidth, pen}
                                          : platform::Pen{platform::PS_NULL, 1, pen};
    platform::Pen previousPen = dc.SelectPen(outline);
    platform::COLORREF previousBrush = dc.SelectBrush(fill);
    int previousMode = dc.SetBkMode(platform::TRANSPARENT);
    dc.Rectangle({left, top, left + width, top + height});
    dc.SelectPen(previousPen);
    dc.SelectBrush(previousBrush);
    dc.SetBkMode(previousMode);
}

// Clears every stored line, then stores up to kTextLines lines, one per '\n'; CR characters are
// dropped and lines past kTextLines are lost. For example, "A\r\nB\n" gives "A" and "B", and the
// final '\n' adds no empty line.
void CPrintHelper::SplitTextLines(const std::string& text) {
    for (std::string& line : lines_) line.clear();
    std::size_t from = 0;
    for (int i = 0; i < kTextLines && from < text.size(); ++i) {
        std::size_t end = text.find('\n', from);
        std::string line =
            text.substr(from, end == std::string::npos ? std::string::npos : end - from);
        std::erase_if(line, [](char c) { return c == '\r' || c == '\n'; });
        lines_[i] = line;
        from = end == std::string::npos ? text.size() : end + 1;
    }
}

}  // namespace tekra
