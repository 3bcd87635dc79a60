#pragma once
// The real window backend: the window model shown as GTK 3 windows.
//
// The dialogs stay as they are; each top-level window the model shows gets a
// GTK window, each of its controls a widget, and the two are kept in step:
//
// | model                            | widget                                   |
// |----------------------------------|------------------------------------------|
// | static, coloured static          | label (the static's text colour)         |
// | edit (password: never echoed;    | entry with the limit, read-only and      |
// | multi-line)                      | digits-only kept; text view              |
// | button, check box, radio button  | button (default: Enter), check button,   |
// |                                  | radio button (the model keeps the group) |
// | group box                        | frame around its group's rows            |
// | combo box, drop-down list        | combo box (with an entry for a combo)    |
// | list box, report list            | tree view (one column; the columns)      |
// | date picker                      | entry holding yyyy-mm-dd                 |
// | progress bar                     | progress bar                             |
// | owner-drawn, or a control class  | drawing area: WM_PAINT into the window's |
// | of the program's own             | surface (our DC), shown over the widget; |
// |                                  | mouse and Space reach the model as the   |
// |                                  | headless user's input (platform/window/input.h) |
//
// What the user does arrives as the notifications the scripted user gives
// (EN_CHANGE, BN_CLICKED, CBN_SELCHANGE, NM_CLICK, focus); what the program
// changes in the model is shown when its thread next idles. Enter and Escape
// go to the model as keys (the dialog clicks its default button or cancels),
// the close box as WM_CLOSE. A dialog's controls are laid out by the backend
// from their declarations: rows in declaration order with the label beside,
// each group in its frame, ungrouped push buttons in a row at the foot; the
// places are written back into the model, so that mouse positions agree.
//
// A script of user actions (the headless backend's, TEKRA_UI_SCRIPT or
// tekra-host --ui-script) plays in the real windows: while steps are left the
// scripted user acts on the model when GTK has nothing to do, and answers the
// message boxes, file, folder and print dialogs as headless; a real user
// takes over when the script is done. A run that has failed (a step of the
// script, or a test's user at the screen telling the headless backend of its
// failure) ends every loop at once as headless does, and answers any later
// box or dialog as headless: a failed walk never waits on a window.
//
// The model's loops run GTK's main context when they idle (never gtk_main);
// GTK is opened lazily by the first window on the first thread that shows
// one, and only that thread touches it (windows of other threads stay
// headless). Message boxes, the file-open and folder dialogs, the print
// dialog and the print preview are GTK windows too. Everything shown is
// recorded as the headless backend records it.
//
// The print preview takes the screen's room: a toolbar ("Print...", "Next
// Page", "Prev Page", "Two Page" or "One Page", "Zoom In", "Zoom Out",
// "Close"), each button posting its preview command to the frame and usable
// as the preview's state allows, over its pages at their size, scrolled by
// the wheel, Page Up/Down, the arrows, Home and End (the other keys are the
// frame's, as before).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/drawing/drawing.h"
#include "platform/window/uibackend.h"

namespace platform {

// Makes the GTK backend the real window backend that TEKRA_UI=gtk selects
// (see uienvironment.h).
void RegisterGtkBackend();

// The process's GTK backend. `report` is told once when GTK cannot open a
// display; the backend then acts as the headless one.
UiBackend& GtkUi(std::function<void(const std::string&)> report = nullptr);

// What another thread (a test driving the screen) can see of the windows on
// the screen: published on the window's thread once a window has painted
// its first frame and whenever its layout changes.
struct ShownWindow {
    std::string caption;
    std::uint64_t window = 0;  // the model's window (0: a window of GTK's own)
    int templateId = 0;
    unsigned long xid = 0;  // the X window
    Rect frame;             // on the screen
    struct Item {
        int id = 0;
        Rect rect;  // in the window's client coordinates
    };
    // Its controls (a dialog of GTK's own, a box: its buttons by their
    // answers, IDOK to IDNO).
    std::vector<Item> controls;
    int focus = 0;       // the id of its control with the focus (0: none)
    int focusMoves = 0;  // times the focus moved from widget to widget in it
    int frames = 0;      // frames painted so far
    // A print preview (its toolbar's buttons are among the controls, by
    // their commands): what it shows and how far its pages are scrolled.
    struct Preview {
        int page = 0;        // the first page shown
        int pagesShown = 0;  // side by side
        bool zoomedIn = false;
        bool wholePage = false;  // scaled to be seen whole
        Size area;               // the pages' area, whole
        Rect inView;             // the part of it in view
    };
    std::optional<Preview> preview;
    // With the layout check on: what a user would find wrong with the
    // window's layout, one line each naming the control (see
    // SetGtkLayoutCheck); empty when nothing.
    std::vector<std::string> faults;
};
std::vector<ShownWindow> GtkShownWindows();
// Calls `observer` on the windows' thread each time GtkShownWindows is
// published anew (nullptr: no one is told), so that a test at the screen
// can wake on a change in place of looking again and again.
void SetGtkShownObserver(std::function<void()> observer);
// With the layout check on: the window `window` of the model as it was laid
// out when it closed (its layout settled first on its own thread); nothing
// for a window not closed under the check.
std::optional<ShownWindow> GtkClosedWindow(std::uint64_t window);

// Turns the layout check of every shown dialog on or off (off by default).
// It is computed from the widgets' own geometry as GTK placed them:
// - the window fits the room of the screen it is on (the work area less
//   100 pixels of height for a title bar and a panel) and lies on it; a
//   scrolled body's scrollbars stand beside its rows, never over them;
// - every visible control lies inside its window (or the scrolled body) and
//   overlaps no other (a group's frame holds its rows);
// - every text fits its control: no label, button caption or read-only
//   field cut or ellipsized, no text a control draws itself wider than it;
// - every push button shows a caption;
// - each visible radio group shows exactly one choice, the model's one;
// - every label stands in front of the control it names, on its row;
// - every value a static shows (a number or an amount) has its label, or
//   its grid's row label, in front of it on its row;
// - every field has its label: one naming it, or a text in front of it on
//   its row, never only another field (a read-only multi-line text is read,
//   not filled in).
// - a push button with the focus is the one Enter presses (and is shown as
//   the default then), and a button shown as the default is the one Enter
//   presses now;
// - no read-only field takes a caret.
void SetGtkLayoutCheck(bool on);

}  // namespace platform
