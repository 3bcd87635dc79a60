#pragma once
// Print preview: the page state the printing steps share (`PrintInfo`), the
// view that shows printed pages on screen (`PreviewView`), and the document
// template that makes a frame with its view.
//
// A preview lays the pages out on a printer of DeviceCaps::LetterPrinter
// (600 units an inch) and renders each page shown into an ARGB image at
// kPreviewDpi (twice that when zoomed in), which the active backend receives
// with the texts drawn on it (headless: recorded, and written as PNG when a
// preview folder is set).
//
// Preview commands (WM_COMMAND ids) the view handles:
//
// | id                      | value  | effect                                         |
// |-------------------------|--------|------------------------------------------------|
// | AFX_ID_PREVIEW_CLOSE    | 0xE300 | ends the preview (OnEndPrintPreview)           |
// | AFX_ID_PREVIEW_NUMPAGE  | 0xE301 | one page or two pages side by side             |
// | AFX_ID_PREVIEW_NEXT     | 0xE302 | the next page, within the page range           |
// | AFX_ID_PREVIEW_PREV     | 0xE303 | the previous page                              |
// | AFX_ID_PREVIEW_PRINT    | 0xE304 | nothing here: the frame prints                 |
// | AFX_ID_PREVIEW_ZOOMIN   | 0xE305 | one step closer (see the zoom steps below)     |
// | AFX_ID_PREVIEW_ZOOMOUT  | 0xE306 | one step back                                  |
//
// Zoom steps: a preview opens on the whole page, as large as the window
// shows it whole; Zoom In shows it at kPreviewDpi (the page's width fills
// the window, its foot scrolled to), then at twice that. Zoom In is greyed
// at the last step, Zoom Out at the whole page.
#include <functional>
#include <memory>

#include "platform/drawing/cairodc.h"
#include "platform/printing/printing.h"
#include "platform/window/window.h"

namespace platform {

constexpr int AFX_ID_PREVIEW_CLOSE = 0xE300;
constexpr int AFX_ID_PREVIEW_NUMPAGE = 0xE301;
constexpr int AFX_ID_PREVIEW_NEXT = 0xE302;
constexpr int AFX_ID_PREVIEW_PREV = 0xE303;
constexpr int AFX_ID_PREVIEW_PRINT = 0xE304;
constexpr int AFX_ID_PREVIEW_ZOOMIN = 0xE305;
constexpr int AFX_ID_PREVIEW_ZOOMOUT = 0xE306;
constexpr int ID_FILE_CLOSE = 0xE106;

constexpr int kPreviewDpi = 100;

// What the printing steps of one job share (the page range lives in the
// job's own print dialog data).
struct PrintInfo {
    PrintDlg dialog;
    bool preview = false;
    bool continuePrinting = true;
    int currentPage = 1;
    int previewPages = 1;  // pages shown side by side
    Rect drawRect;

    int GetMinPage() const { return dialog.minPage; }
    int GetMaxPage() const { return dialog.maxPage; }
    void SetMaxPage(int page) { dialog.maxPage = page; }
};

// The view of a preview: the printing steps are its virtuals; the preview
// machinery calls them on a page image device.
class PreviewView : public Wnd {
  public:
    PreviewView();
    ~PreviewView() override;

    // Starts the preview on this view: OnPreparePrinting (false: no
    // preview), OnBeginPrinting, then the first page is shown. True when
    // the preview runs.
    bool OnFilePrintPreview();
    bool PreviewActive() const { return active_; }
    // What the preview shows: from page CurrentPage, PagesShown pages side
    // by side (within the job's range, FirstPage to LastPage), zoomed in or
    // not. A backend reads them for its toolbar; while a page is handed to
    // it, CurrentPage is already the first page shown.
    int CurrentPage() const { return info_.currentPage; }
    int FirstPage() const { return info_.GetMinPage(); }
    int LastPage() const { return info_.GetMaxPage(); }
    int PagesShown() const { return info_.previewPages; }
    bool ZoomedIn() const { return zoom_ == Zoom::Closer; }
    // Shown whole: the backend scales the page image to fit its window.
    bool WholePage() const { return zoom_ == Zoom::WholePage; }
    bool OnCmdMsg(int id, int code) override;

  protected:
    // The printing steps.
    virtual bool OnPreparePrinting(PrintInfo& info) = 0;
    virtual void OnBeginPrinting(DC& dc, PrintInfo& info) = 0;
    virtual void OnPrint(DC& dc, PrintInfo& info) = 0;
    virtual void OnEndPrinting(DC& dc, PrintInfo& info) = 0;
    // The end of the preview: the base ends the printing (OnEndPrinting)
    // and leaves the preview state.
    virtual void OnEndPrintPreview();

  private:
    void ShowPages();

    enum class Zoom { WholePage, PageWidth, Closer };

    bool active_ = false;
    PrintInfo info_;
    Zoom zoom_ = Zoom::WholePage;
    int dpi_ = kPreviewDpi;
    std::unique_ptr<ImageDC> page_;
};

// A document template: its resource id and the frame (with its view) it
// makes.
class DocTemplate {
  public:
    DocTemplate(int resourceId, std::function<std::unique_ptr<Wnd>()> makeFrame);
    int ResourceId() const { return resourceId_; }
    // A new frame window with its view, created and hidden; null on failure.
    std::unique_ptr<Wnd> CreateNewFrame() const;
    // The frame's initial update: it becomes visible.
    void InitialUpdateFrame(Wnd& frame) const;

  private:
    int resourceId_;
    std::function<std::unique_ptr<Wnd>()> makeFrame_;
};

}  // namespace platform
