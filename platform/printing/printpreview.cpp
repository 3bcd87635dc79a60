/*
 * Runs a print preview in a window. OnFilePrintPreview calls the derived class's steps in order
 * (OnPreparePrinting, then OnBeginPrinting), and ShowPages then renders each shown page into an
 * image handed to the active backend. While the preview is active, OnCmdMsg turns preview commands
 * into changes of page, page count or zoom and renders again. OnEndPrintPreview calls
 * OnEndPrinting once and leaves the preview. DocTemplate only wraps a frame factory.
 */
#include "platform/printing/printpreview.h"

#include <vector>

#include "platform/window/uibackend.h"

namespace platform {

PreviewView::PreviewView() = default;

PreviewView::~PreviewView() {
    DestroyForDestructor();
}

// A second call while active does nothing and reports success; info_ is reset so a previous
// preview's page or count does not carry over.
bool PreviewView::OnFilePrintPreview() {
    if (active_) return true;
    info_ = PrintInfo{};
    info_.preview = true;
    if (!OnPreparePrinting(info_)) return false;
    DeviceCaps caps = DeviceCaps::LetterPrinter();
    info_.drawRect = {0, 0, caps.horzRes, caps.vertRes};
    info_.currentPage = info_.GetMinPage();
    zoom_ = Zoom::WholePage;
    dpi_ = kPreviewDpi;
    // OnBeginPrinting gets a 1x1 image that carries the printer's caps, so the metrics it reads
    // match the printed page.
    page_ = std::make_unique<ImageDC>(1, 1, caps, 1.0);
    OnBeginPrinting(*page_, info_);
    active_ = true;
    ShowPages();
    return true;
}

void PreviewView::ShowPages() {
    DeviceCaps caps = DeviceCaps::LetterPrinter();
    // Pixels per printer unit: at 100 dpi over 600 units an inch, scale is 1/6, so a width of 6000
    // units becomes 1000 pixels; the +0.5 rounds.
    double scale = static_cast<double>(dpi_) / caps.logPixelsX;
    int width = static_cast<int>(caps.physicalWidth * scale + 0.5);
    int height = static_cast<int>(caps.physicalHeight * scale + 0.5);
    Wnd* shownIn = GetParent() ? GetParent() : this;
    int first = info_.currentPage;
    // The loop stops at the last page, so a two-page view on the final page renders only one.
    for (int page = first; page < first + info_.previewPages && page <= info_.GetMaxPage();
         ++page) {
        page_ = std::make_unique<ImageDC>(width, height, caps, scale);
        std::vector<DrawnText> texts;
        page_->SetTextObserver([&](const DrawnText& drawn) { texts.push_back(drawn); });
        // currentPage names the page only during OnPrint and is put back to the first page, as the
        // backend and later commands expect.
        info_.currentPage = page;
        OnPrint(*page_, info_);
        page_->SetTextObserver(nullptr);
        info_.currentPage = first;
        ActiveUi().PreviewPage(*shownIn, page, *page_, texts);
    }
}

bool PreviewView::OnCmdMsg(int id, int code) {
    if (!active_) return Wnd::OnCmdMsg(id, code);
    switch (id) {
        case AFX_ID_PREVIEW_CLOSE:
            OnEndPrintPreview();
            return true;
        case AFX_ID_PREVIEW_NUMPAGE:
            // Toggles between one page and two; any other value becomes 1.
            info_.previewPages = info_.previewPages == 1 ? 2 : 1;
            ShowPages();
            return true;
        case AFX_ID_PREVIEW_NEXT:
            // Steps a single page even in the two-page view; a step past the range is ignored but
            // still counts as handled.
            if (info_.currentPage + 1 <= info_.GetMaxPage()) {
                ++info_.currentPage;
                ShowPages();
            }
            return true;
        case AFX_ID_PREVIEW_PREV:
            if (info_.currentPage - 1 >= info_.GetMinPage()) {
                --info_.currentPage;
                ShowPages();
            }
            return true;
        case AFX_ID_PREVIEW_ZOOMIN:
            if (zoom_ != Zoom::Closer) {
                // WholePage goes to PageWidth at kPreviewDpi, and PageWidth goes to Closer at 200
                // dpi. The whole page and the page width render alike; only the backend's scaling
                // differs.
                zoom_ = zoom_ == Zoom::WholePage ? Zoom::PageWidth : Zoom::Closer;
                dpi_ = zoom_ == Zoom::Closer ? 2 * kPreviewDpi : kPreviewDpi;
                ShowPages();
            }
            return true;
        case AFX_ID_PREVIEW_ZOOMOUT:
            if (zoom_ != Zoom::WholePage) {
                zoom_ = zoom_ == Zoom::Closer ? Zoom::PageWidth : Zoom::WholePage;
                dpi_ = kPreviewDpi;
                ShowPages();
            }
            return true;
        default:
            return Wnd::OnCmdMsg(id, code);
    }
}

void PreviewView::OnEndPrintPreview() {
    if (!active_) return;
    // active_ is cleared before OnEndPrinting, so a repeated close cannot end the printing twice.
    active_ = false;
    if (page_) OnEndPrinting(*page_, info_);
    page_.reset();
}

DocTemplate::DocTemplate(int resourceId, std::function<std::unique_ptr<Wnd>()> makeFrame)
    : resourceId_(resourceId), makeFrame_(std::move(makeFrame)) {}

std::unique_ptr<Wnd> DocTemplate::CreateNewFrame() const {
    return makeFrame_ ? makeFrame_() : nullptr;
}

void DocTemplate::InitialUpdateFrame(Wnd& frame) const {
    frame.ShowWindow(SW_SHOW);
}

}  // namespace platform
