#pragma once
// `CProgressWnd`: the modeless progress window of a long run. A caption that
// shows the percentage done ("%s [%d%%]", rewritten only when the
// percentage changes), a text of a few lines, a progress bar and a Cancel
// button. The owner drives it step by step from its own thread; the window
// runs no loop of its own and paints when the owner's thread next pumps.
//
// | child        | id | window styles                                      |
// |--------------|----|----------------------------------------------------|
// | text         | 11 | WS_CHILD WS_VISIBLE SS_NOPREFIX SS_LEFTNOWORDWRAP  |
// | progress bar | 12 | WS_CHILD WS_VISIBLE (PBS_SMOOTH when asked)        |
// | "Cancel"     | 10 | WS_CHILD WS_VISIBLE WS_TABSTOP                     |
//
// The window: WS_POPUP WS_CAPTION with WS_EX_DLGMODALFRAME, created at 0, 0
// and 390 by 130, then sized to its contents from the message font's
// metrics (see Layout). Cancel only sets the cancelled flag. Every operation
// does nothing when the window could not be created, so a failed window is
// harmless to drive.
#include <cstdint>
#include <string>

#include "platform/drawing/gdi.h"
#include "platform/window/controls.h"
#include "platform/window/window.h"

namespace tekra {

constexpr int kIdcProgressCancel = 10;
constexpr int kIdcProgressText = 11;
constexpr int kIdcProgressBar = 12;
constexpr const char kProgressWindowClass[] = "ProgressWnd";
// SetText's buffer: a longer text is cut to one byte less.
constexpr int kProgressTextBuffer = 512;

class CProgressWnd : public platform::Wnd {
  public:
    CProgressWnd(platform::Wnd* owner, const std::string& caption, int textLines, int textWidth,
                 bool smooth);
    ~CProgressWnd() override;

    // The bar's range and step (PBM_SETRANGE32, PBM_SETSTEP).
    void SetRange(int lower, int upper, int step);
    // Moves the bar; the bar's previous position (the stored position when
    // there is no window).
    int SetPos(int position);
    // SetPos(position + step).
    int StepIt();
    // The text, printf-style, cut to 511 characters.
    void SetText(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Shows the window without activating it, when it is hidden.
    void Show();

    bool Cancelled() const { return cancelled_ != 0; }
    int Position() const { return position_; }
    int PercentShown() const { return percentShown_; }
    const std::string& BaseCaption() const { return caption_; }
    std::string ClassName() const override { return kProgressWindowClass; }

  protected:
    platform::LRESULT WindowProc(unsigned message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;

  private:
    bool Create(platform::Wnd* owner, bool smooth);
    void Layout(int textLines, int textWidth);

    std::int32_t cancelled_ = 0;
    std::int32_t position_ = 0;
    std::int32_t percentShown_ = 0;
    std::int32_t step_ = 1;
    std::int32_t upper_ = 100;
    std::int32_t lower_ = 0;
    platform::Static text_;
    platform::ProgressCtrl bar_;
    platform::Button cancel_;
    std::string caption_ = "Progress";
    platform::Font fontDescription_;
    platform::HFONT font_ = 0;
};

// The percentage of `position` in lower..upper: (position - lower) * 100 /
// (upper - lower), clamped to 0..100; 0 when upper is not above lower.
int ProgressPercent(int position, int lower, int upper);

}  // namespace tekra
