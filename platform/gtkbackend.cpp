/*
 * Shows the program's own window model (Wnd, Dialog, Control) as GTK 3 windows and feeds what the
 * user does there back into that model; windows, previews and the message, file and print dialogs
 * are also handed to Headless() for its record. WindowOpened builds a GTK window and one widget
 * per control, kept in tops_ and widgets_ by handle. Later model changes reach WindowChanged,
 * which only queues the handle in dirty_; Idle flushes that queue through Sync before and after
 * running GTK's loop. GTK signals enter through free functions that reach the single backend in
 * g_gtk, and the handlers for edits, clicks, choices, focus and the mouse ignore signals raised
 * while syncing_ is nonzero, so the backend's own changes are not taken for the user's. Idle also
 * publishes the on-screen geometry of drawn windows into shown_, which other threads read under
 * mutex_; GTK opens on the thread that first calls Ready, and most entry points fall back to base
 * or headless behaviour on any other thread.
 */
#include "platform/gtkbackend.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <typeinfo>
#include <utility>

#include "platform/cairodc.h"
#include "platform/dialog.h"
#include "platform/headless.h"
#include "platform/input.h"
#include "platform/messagebox.h"
#include "platform/printing.h"
#include "platform/uienvironment.h"

// Of GDK's X11 backend (gdk/gdkx.h brings the X11 macros in).
extern "C" {
// Declared here by hand. Publish uses the type to test whether a GdkWindow belongs to the X11
// backend before asking for its X window id, so under another GDK backend the id is never asked
// for.
GType gdk_x11_window_get_type(void);
unsigned long gdk_x11_window_get_xid(GdkWindow* window);
}

namespace platform {
namespace {

// Layout of a dialog, in pixels.
constexpr int kMargin = 12;
// The least height of each laid-out row. A control more than 24 pixels tall gets its own height
// plus 6 instead; for example, a 120-pixel list box gets a 126-pixel row.
constexpr int kRow = 30;
// Room kept left of each indented control for its label column; the label itself is given 6 pixels
// less, so it stops short of the control.
constexpr int kLabelWidth = 160;
constexpr int kFrameTop = 22;  // a frame's caption
// Space between the two columns that a tall dialog is split into; it is subtracted again after the
// last column when the dialog's width is worked out.
constexpr int kColumnGap = 16;
// The figure is compared with the sum of all section heights, each counted with the 8-pixel gap
// below it.
constexpr int kTallDialog = 640;  // taller than this: the groups in two columns
// Also the size LayOutDialog gives every native push button, both in its section and in the row
// along the foot.
constexpr int kButtonWidth = 110;
constexpr int kButtonHeight = 28;

// The widgets' look: compact rows, the Liberation faces the drawing uses.
constexpr char kCss[] =
    "* { font-family: \"Liberation Sans\"; font-size: 9pt; }\n"
    "entry, button, combobox button, spinbutton { min-height: 0; padding-top: 2px; "
    "padding-bottom: 2px; }\n"
    "checkbutton, radiobutton { min-height: 0; padding: 0; }\n";

// Carries a handle value, as an integer, in the pointer-sized user data GTK passes back to each
// callback; nothing is pointed to, so no GTK object keeps a model object alive.
gpointer Tag(HWND hwnd) {
    return reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(hwnd));
}
// The inverse of Tag. The handlers pass its result to Wnd::FromHandle and stop when no window is
// found for it.
HWND Untag(gpointer data) {
    return static_cast<HWND>(reinterpret_cast<std::uintptr_t>(data));
}

// "&x" is a mnemonic: for labels the '&' goes, for buttons it becomes '_'.
std::string Plain(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}
// Converts to GTK's mnemonic syntax. '_' is doubled so GTK shows it literally, "&&" becomes "&",
// and "&x" becomes "_x". For example, "Save_&As" becomes "Save___As": a literal underscore, then A
// as the access key.
std::string Mnemonic(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '_') {
            out += "__";
        } else if (text[i] == '&' && i + 1 < text.size()) {
            out += text[i + 1] == '&' ? "&" : "_";
            if (text[i + 1] == '&') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Chooses between a native GTK widget and a drawing area that shows the model's own painting.
// typeid compares exact types, so every owner-drawn control, and any class derived from Static,
// Edit, Button or the other listed types, is drawn by the model. Only the plain listed classes get
// native widgets.
bool DrawsItself(const Control& c) {
    if (c.Kind() == ControlKind::OwnerDrawn) return true;
    const std::type_info& type = typeid(c);
    return type != typeid(Static) && type != typeid(Edit) && type != typeid(Button) &&
           type != typeid(ItemList) && type != typeid(ListCtrl) && type != typeid(DateTimeCtrl) &&
           type != typeid(ProgressCtrl) && type != typeid(Control);
}

// Only the Button kind counts; check boxes and radio buttons are laid out as rows and never go in
// the foot row.
bool IsPushButton(const Control& c) {
    return c.Kind() == ControlKind::Button;
}

// Keeps the order of Children(), which LayOutDialog and the tab chain in Build rely on. Children
// that are not controls, or not marked IsChild, are left out.
std::vector<Control*> ControlsOf(Wnd& window) {
    std::vector<Control*> controls;
    for (Wnd* child : window.Children())
        if (auto* control = dynamic_cast<Control*>(child); control && control->IsChild())
            controls.push_back(control);
    return controls;
}

// The GTK side of one shown model top-level window, stored in tops_ by its handle, or in pending_
// while it holds only a page waiting for its frame.
struct TopLevel {
    GtkWidget* window = nullptr;
    // The GtkFixed in which labels and controls sit at the pixel positions the model gives them.
    GtkWidget* fixed = nullptr;
    GtkWidget* page = nullptr;  // a preview's page
    // Owned here: PreviewPage replaces it, WindowClosing destroys it, and DrawPage scales it into
    // page.
    cairo_surface_t* pageImage = nullptr;
    bool dialog = false;
    // Set by Idle the first time the window is the modal one, and never cleared.
    bool modal = false;
    // How many times GTK has drawn the window, counted after its own drawing. Publish leaves out a
    // window still at zero, since it is not yet on screen.
    int frames = 0;
};

// The GTK side of one model control, stored in widgets_ by the control's handle.
struct Widget {
    // Handle of the top-level window the control was built in; WindowClosing erases entries by it
    // and Publish groups controls by it.
    HWND top = 0;
    ControlKind kind = ControlKind::Static;
    // True for a drawing area painted from the model. SyncControl then refreshes only its tooltip
    // and drawing, and Key sends Space to it.
    bool drawn = false;
    GtkWidget* widget = nullptr;  // what takes focus and input
    // Differs from widget only for multi-line edits and lists, whose view sits in a scrolled
    // window. Visibility, sensitivity and placement apply to this one.
    GtkWidget* outer = nullptr;   // what is placed
    GtkWidget* label = nullptr;   // the text beside it
    // Set for list boxes and report lists. The tree view holds the reference, so this pointer is
    // never unreferenced here.
    GtkListStore* store = nullptr;
    // For a report list these are the cells, flattened row by row.
    std::vector<std::string> items;  // what the widget lists now
    // Starts at -1, so the first SyncReport always builds the columns.
    int columns = -1;
};

// One instance serves the process (see GtkUi). mutex_ guards only report_ and shown_, which other
// threads reach through SetReport and Shown; the maps and counters below are used by GTK's
// callbacks and the entry points that check the thread.
class GtkBackend : public UiBackend {
  public:
    // report receives the one line written when no display can be opened.
    explicit GtkBackend(std::function<void(const std::string&)> report)
        : report_(std::move(report)) {}

    int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
    bool GetOpenFileName(const FileOpenRequest& request, std::string& chosen) override;
    bool BrowseForFolder(const FolderBrowseRequest& request, std::string& chosen) override;
    bool Idle(const IdleContext& context) override;
    bool Failed() const override;
    void WindowOpened(Wnd& window) override;
    void WindowClosing(Wnd& window, int result) override;
    int PrintDialog(PrintDlg& data, const std::vector<int>& hidden) override;
    void PreviewPage(Wnd& preview, int page, const ImageDC& image,
                     const std::vector<DrawnText>& texts) override;
    void WindowChanged(Wnd& window) override;

    // An empty function leaves the current reporter in place, so a later GtkUi call made without
    // one does not silence the first.
    void SetReport(std::function<void(const std::string&)> report) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (report) report_ = std::move(report);
    }
    // Returns a copy made under the lock, so the caller can read it while Publish replaces shown_.
    std::vector<ShownWindow> Shown() {
        std::lock_guard<std::mutex> lock(mutex_);
        return shown_;
    }

    // Signal handlers.
    void EntryChanged(HWND hwnd, GtkWidget* entry);
    void EntryInsert(HWND hwnd, GtkEditable* editable, const gchar* text);
    void TextChanged(HWND hwnd, GtkTextBuffer* buffer);
    void Clicked(HWND hwnd);
    void ComboChanged(HWND hwnd, GtkComboBox* combo);
    void RowChosen(HWND hwnd, GtkTreeSelection* selection);
    void DateEntered(HWND hwnd, GtkEntry* entry);
    void FocusIn(HWND hwnd);
    gboolean Draw(HWND hwnd, cairo_t* cr);
    gboolean DrawPage(HWND top, GtkWidget* area, cairo_t* cr);
    gboolean TopDrawn(HWND top);
    void Mouse(HWND hwnd, double x, double y, int what);
    gboolean Key(HWND top, GdkEventKey* event);
    gboolean Close(HWND top);
    // Only sets a flag; Idle publishes once, however many size, configure and draw signals came
    // in.
    void LayoutChanged() { layoutChanged_ = true; }

  private:
    // True when GTK runs on this thread (opening it on the first call).
    bool Ready();
    void Build(Wnd& window);
    void LayOutDialog(Dialog& dialog, std::vector<std::pair<std::string, Rect>>& labels);
    GtkWidget* MakeWidget(Control& control, Widget& widget);
    void Sync(HWND hwnd);
    void SyncTop(Wnd& window, TopLevel& top);
    void SyncControl(Control& control, Widget& widget);
    void SyncList(ItemList& list, Widget& widget);
    void SyncReport(ListCtrl& list, Widget& widget);
    void Flush();
    void Publish();
    GtkWindow* OwnerWindow();
    // Runs the loops until `done`.
    void WaitFor(const bool& done);

    std::function<void(const std::string&)> report_;
    std::mutex mutex_;  // report_, shown_
    std::vector<ShownWindow> shown_;
    // Set by the first Ready whether or not a display opens, so opening is attempted once per
    // process.
    bool opened_ = false;
    bool failed_ = false;  // no display: headless
    // The thread of the first Ready call. GTK is driven from it, and the other entry points
    // compare against it.
    std::thread::id thread_;
    // Keyed by the model handle of each shown top-level window.
    std::map<HWND, TopLevel> tops_;
    std::map<HWND, TopLevel> pending_;  // pages of frames not shown yet
    // Keyed by each control's handle; the entries go when their top-level window closes.
    std::map<HWND, Widget> widgets_;
    // Handles whose widgets must catch up with the model at the next Flush. Being a set, many
    // changes to one window cost a single sync.
    std::set<HWND> dirty_;
    // Message boxes and the other windows of GTK's own, by caption.
    struct SystemWindow {
        GtkWidget* window = nullptr;
        std::string caption;
        // Counted like TopLevel::frames; Publish skips the window while this is zero.
        int frames = 0;
    };
    std::vector<SystemWindow> system_;

  public:
    // Public because the plain GTK callback needs SystemDrawn; ShowSystem and HideSystem bracket
    // each system dialog's life.
    void ShowSystem(GtkWidget* window, const std::string& caption);
    void SystemDrawn(GtkWidget* window);
    void HideSystem(GtkWidget* window);

  private:
    // A counter rather than a flag, so nested brackets unwind correctly. While it is above zero,
    // the handlers for edits, clicks, choices, focus and the mouse ignore their signals, since the
    // backend itself raised them.
    int syncing_ = 0;
    // Above zero while Draw has the model paint. WindowChanged ignores changes then, so a paint
    // does not queue its own window for another sync.
    int painting_ = 0;
    // Set by size, configure and draw signals and by WindowClosing; Idle clears it and calls
    // Publish.
    bool layoutChanged_ = false;
};

// Every GTK callback is a plain function and reaches the backend through this pointer. GtkUi sets
// it once and never deletes it.
GtkBackend* g_gtk = nullptr;

// --- GTK callbacks ---

void OnEntryChanged(GtkEditable* editable, gpointer data) {
    g_gtk->EntryChanged(Untag(data), GTK_WIDGET(editable));
}
// GTK's insert-text passes the new text, its length in bytes and the insert position. Only the
// text is used, and it is read up to its first zero byte.
void OnEntryInsert(GtkEditable* editable, const gchar* text, gint, gpointer, gpointer data) {
    g_gtk->EntryInsert(Untag(data), editable, text);
}
void OnTextChanged(GtkTextBuffer* buffer, gpointer data) {
    g_gtk->TextChanged(Untag(data), buffer);
}
void OnClicked(GtkButton*, gpointer data) {
    g_gtk->Clicked(Untag(data));
}
void OnComboChanged(GtkComboBox* combo, gpointer data) {
    g_gtk->ComboChanged(Untag(data), combo);
}
void OnRowChosen(GtkTreeSelection* selection, gpointer data) {
    g_gtk->RowChosen(Untag(data), selection);
}
// Enter in a date entry commits its text at once, as leaving the entry does.
void OnDateActivate(GtkEntry* entry, gpointer data) {
    g_gtk->DateEntered(Untag(data), entry);
}
// FALSE lets GTK's own focus-out handling run after the date is taken.
gboolean OnDateFocusOut(GtkWidget* entry, GdkEvent*, gpointer data) {
    g_gtk->DateEntered(Untag(data), GTK_ENTRY(entry));
    return FALSE;
}
// FALSE so GTK still moves focus normally; the model learns of the move through FocusIn.
gboolean OnFocusIn(GtkWidget*, GdkEvent*, gpointer data) {
    g_gtk->FocusIn(Untag(data));
    return FALSE;
}
// Draw returns TRUE, which ends the draw emission once the model's image is painted.
gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer data) {
    return g_gtk->Draw(Untag(data), cr);
}
gboolean OnDrawPage(GtkWidget* area, cairo_t* cr, gpointer data) {
    return g_gtk->DrawPage(Untag(data), area, cr);
}
gboolean OnTopDrawn(GtkWidget*, cairo_t*, gpointer data) {
    return g_gtk->TopDrawn(Untag(data));
}
// Motion, entering and leaving all just move the model's pointer to the reported point; TRUE keeps
// GTK from handling them further.
gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
    g_gtk->Mouse(Untag(data), event->x, event->y, 0);
    return TRUE;
}
gboolean OnCrossing(GtkWidget*, GdkEventCrossing* event, gpointer data) {
    g_gtk->Mouse(Untag(data), event->x, event->y, 0);
    return TRUE;
}
// Only a single press of the first button is passed on. Double and triple presses arrive as other
// event types and, like other buttons, are swallowed, so the model sees one press per click. Focus
// is requested before the press is passed on, when the area can take it.
gboolean OnPress(GtkWidget* widget, GdkEventButton* event, gpointer data) {
    if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return TRUE;
    if (gtk_widget_get_can_focus(widget)) gtk_widget_grab_focus(widget);
    g_gtk->Mouse(Untag(data), event->x, event->y, 1);
    return TRUE;
}
// Releases of other buttons are swallowed without reaching the model.
gboolean OnRelease(GtkWidget*, GdkEventButton* event, gpointer data) {
    if (event->button == 1) g_gtk->Mouse(Untag(data), event->x, event->y, 2);
    return TRUE;
}
// Key's answer decides whether GTK still handles the key.
gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
    return g_gtk->Key(Untag(data), event);
}
// Close returns TRUE, so GTK never destroys a top-level window on its own; the model closes it,
// and WindowClosing destroys the GTK window.
gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
    return g_gtk->Close(Untag(data));
}
// A new allocation of a placement area can move controls on screen, so the geometry is published
// again.
void OnSizeAllocate(GtkWidget*, GdkRectangle*, gpointer) {
    g_gtk->LayoutChanged();
}
// Counts the frame and returns FALSE so drawing goes on.
gboolean OnSystemDrawn(GtkWidget* window, cairo_t*, gpointer) {
    g_gtk->SystemDrawn(window);
    return FALSE;
}
// A move or resize of a top-level window changes what Publish reports.
gboolean OnConfigure(GtkWidget*, GdkEvent*, gpointer) {
    g_gtk->LayoutChanged();
    return FALSE;
}

// Posts what a key stroke gives: key down, the character, key up.
void PostKey(HWND to, unsigned key, char c) {
    PostMessage(to, WM_KEYDOWN, key, 0);
    // A zero character posts no WM_CHAR, as for Escape in a dialog. The cast keeps bytes above 127
    // from being posted as negative values.
    if (c) PostMessage(to, WM_CHAR, static_cast<unsigned char>(c), 0);
    PostMessage(to, WM_KEYUP, key, 0);
}

// --- the backend ---

bool GtkBackend::Ready() {
    // Only the first call does the work, and its outcome holds for the whole process.
    if (!opened_) {
        opened_ = true;
        thread_ = std::this_thread::get_id();
        // GTK is tried only when an X11 or Wayland display is named in the environment. Both unset
        // or empty means headless, without calling GTK at all.
        const char* display = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        const bool any = (display && *display) || (wayland && *wayland);
        // gtk_init_check returns FALSE when the display cannot be opened, where gtk_init would end
        // the process.
        if (!any || !gtk_init_check(nullptr, nullptr)) {
            failed_ = true;
            // The reporter is copied under the lock and called after the lock is released, so the
            // lock is not held while the report runs.
            std::function<void(const std::string&)> report;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                report = report_;
            }
            // With DISPLAY set to :0, for example, the line reads "user interface: GTK cannot open
            // a display (:0); the dialogs run headless".
            const std::string line =
                "user interface: GTK cannot open a display" +
                std::string(any ? " (" + std::string(display ? display : wayland) + ")" : "") +
                "; the dialogs run headless";
            if (report) report(line);
            return false;
        }
        // The stylesheet is added to the whole default screen at application priority, so every
        // window and system dialog opened later uses it. The screen keeps its own reference, so
        // the local one is dropped.
        GtkCssProvider* css = gtk_css_provider_new();
        gtk_css_provider_load_from_data(css, kCss, -1, nullptr);
        gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(css);
    }
    // Later calls from another thread get false even when GTK is up, so their callers take the
    // headless path.
    return !failed_ && std::this_thread::get_id() == thread_;
}

// Reports failure only through the base class: from a thread other than GTK's, before the first
// Ready, or after opening failed. On the GTK thread with a display it is never failed.
bool GtkBackend::Failed() const {
    if (failed_ || !opened_ || std::this_thread::get_id() != thread_) return UiBackend::Failed();
    return false;
}

// Places every control of a dialog by kind and group, ignoring where the model had it, then sizes
// the dialog to fit. Controls go into sections by their declared group, the ungrouped section
// first; ungrouped push buttons form a row along the foot. A group box becomes the frame of the
// section with its name. Each section stacks one control per row, and each label is collected into
// labels for Build to place as a GTK label.
void GtkBackend::LayOutDialog(Dialog& dialog, std::vector<std::pair<std::string, Rect>>& labels) {
    struct Section {
        std::string group;
        Control* frame = nullptr;
        std::vector<Control*> rows;
        int width = 0;
        int height = 0;
    };
    // Starts with one section of empty group name, so ungrouped controls come first, ahead of the
    // named groups in the order first met.
    std::vector<Section> sections(1);
    std::vector<Control*> foot;
    std::vector<Control*> controls = ControlsOf(dialog);
    for (Control* c : controls) {
        const ControlDeclaration& d = c->Declaration();
        // Group boxes are not rows; they are matched to sections below.
        if (d.kind == ControlKind::GroupBox) continue;
        // A push button that has a group stays in its section as a row.
        if (IsPushButton(*c) && d.group.empty()) {
            foot.push_back(c);
            continue;
        }
        auto found = std::find_if(sections.begin(), sections.end(),
                                  [&](const Section& s) { return s.group == d.group; });
        if (found == sections.end()) {
            Section section;
            section.group = d.group;
            sections.push_back(section);
            found = sections.end() - 1;
        }
        found->rows.push_back(c);
    }
    for (Control* c : controls)
        if (c->Kind() == ControlKind::GroupBox) {
            // A group box names its section by its group, or by its caption when it has no group.
            const std::string name =
                c->Declaration().group.empty() ? c->Declaration().caption : c->Declaration().group;
            for (Section& s : sections)
                if (!s.group.empty() && s.group == name && !s.frame) s.frame = c;
        }
    // The size each control takes.
    auto sizeOf = [](Control& c) -> Size {
        const ControlDeclaration& d = c.Declaration();
        const Rect own = c.GetWindowRect();
        // A control that draws itself keeps the size the model gave it, when that size is
        // positive; every other control gets a fixed size by kind.
        if (DrawsItself(c) && own.Width() > 0 && own.Height() > 0)
            return {own.Width(), own.Height()};
        switch (d.kind) {
            case ControlKind::Edit:
                if (d.style & kStyleMultiLine) return {360, 90};
                // A single-line edit gets about 9 pixels per allowed character plus 24, kept
                // within 60 to 320. A limit of 10 gives 114, a limit of 40 gives 320, and no limit
                // gives 240.
                return {d.limit > 0 ? std::clamp(d.limit * 9 + 24, 60, 320) : 240, 26};
            case ControlKind::ComboBox:
            case ControlKind::DropDownList:
                return {240, 26};
            case ControlKind::ListBox:
                return {360, 120};
            case ControlKind::ReportList:
                return {520, 160};
            case ControlKind::DatePicker:
                return {140, 26};
            case ControlKind::ProgressBar:
                return {360, 20};
            case ControlKind::Button:
                return {kButtonWidth, kButtonHeight};
            case ControlKind::ColouredStatic:
                return {440, 22};
            default:
                return {360, 22};
        }
    };
    // Whether the control sits right of a label column. The entry-type kinds always do; others
    // only when declared with a label.
    auto indented = [](Control& c) {
        switch (c.Kind()) {
            case ControlKind::Edit:
            case ControlKind::ComboBox:
            case ControlKind::DropDownList:
            case ControlKind::DatePicker:
            case ControlKind::ListBox:
                return true;
            default:
                return !c.Declaration().label.empty();
        }
    };
    for (Section& s : sections) {
        int height = 0;
        for (Control* c : s.rows) {
            const Size size = sizeOf(*c);
            // A section is as wide as its widest row, label column included: an indented 240-pixel
            // combo box needs 400.
            s.width = std::max(s.width, (indented(*c) ? kLabelWidth : 0) + size.cx);
            // Rows follow kRow: a 26-pixel edit gets 32, a 22-pixel check box 30.
            height += std::max(kRow, size.cy + 6);
        }
        // A frame adds its caption strip above, 8 pixels below the last row, and 16 to the width.
        s.height = height + (s.frame ? kFrameTop + 8 : 0);
        s.width += s.frame ? 16 : 0;
    }
    // Sections are created only when a row joins them, so only the ungrouped one can be empty
    // here; dropping it lets the layout start with the first group.
    std::erase_if(sections, [](const Section& s) { return s.rows.empty(); });
    int total = 0;
    for (const Section& s : sections) total += s.height + 8;
    // Sections in order down one column, or two when that is too tall.
    std::vector<std::vector<Section*>> columns(1);
    int filled = 0;
    // Sections of height 300, 200 and 300 give a total of 824 (each plus 8). The second stays in
    // the first column (308 + 100 = 408, not past 412); the third starts a second column, since
    // 516 + 150 passes 412. The split happens at most once.
    for (Section& s : sections) {
        if (total > kTallDialog && columns.size() == 1 && filled > 0 &&
            filled + s.height / 2 > total / 2)
            columns.emplace_back();
        columns.back().push_back(&s);
        filled += s.height + 8;
    }
    int left = kMargin;
    int bottom = kMargin;
    for (const auto& column : columns) {
        int width = 0;
        for (Section* s : column) width = std::max(width, s->width);
        int top = kMargin;
        for (Section* s : column) {
            // Inside a frame, rows move 8 pixels right and start below its caption.
            const int inner = left + (s->frame ? 8 : 0);
            int y = top + (s->frame ? kFrameTop : 0);
            for (Control* c : s->rows) {
                const Size size = sizeOf(*c);
                const int x = inner + (indented(*c) ? kLabelWidth : 0);
                const int row = std::max(kRow, size.cy + 6);
                // Each control sits 2 pixels down from the top of its row.
                c->MoveWindow({x, y + 2, x + size.cx, y + 2 + size.cy});
                // The label is one 22-pixel line in the label column, with the mnemonic marker
                // removed.
                if (!c->Declaration().label.empty())
                    labels.emplace_back(Plain(c->Declaration().label),
                                        Rect{inner, y + 2, inner + kLabelWidth - 6, y + 2 + 22});
                y += row;
            }
            // The frame spans the whole column width, not just its own section's, so all frames in
            // a column line up.
            if (s->frame) s->frame->MoveWindow({left, top, left + width, y + 8});
            // The next section starts 8 pixels below the frame, or 8 below an unframed section's
            // last row.
            top = y + (s->frame ? 8 : 0) + 8;
        }
        // The foot row goes under the taller column.
        bottom = std::max(bottom, top);
        left += width + kColumnGap;
    }
    // left now holds the margin plus every column and gap. Dropping the last gap and adding the
    // right margin gives the width: one 400-pixel column gives 12 + 416 - 16 + 12 = 424.
    int width = left - kColumnGap + kMargin;
    int x = kMargin;
    for (Control* c : foot) {
        const Size size = sizeOf(*c);
        // Foot buttons run left to right in the model's order, 8 pixels apart and 4 below the
        // columns.
        c->MoveWindow({x, bottom + 4, x + size.cx, bottom + 4 + size.cy});
        x += size.cx + 8;
    }
    if (!foot.empty()) bottom += kButtonHeight + 12;
    // x already includes a trailing 8-pixel gap, so x + kMargin - 8 ends the row one margin after
    // the last button. 260 is the least width.
    width = std::max({width, x + kMargin - 8, 260});
    const Rect was = dialog.GetWindowRect();
    // Keeps the dialog's origin and changes only its size; Build reads this rectangle for the GTK
    // window.
    dialog.MoveWindow({was.left, was.top, was.left + width, was.top + bottom + kMargin});
}

// Creates the GTK widget for one control, fills in widget, and returns what Build places. Every
// signal carries the control's handle as user data, so the handlers find the model control rather
// than the widget.
GtkWidget* GtkBackend::MakeWidget(Control& control, Widget& widget) {
    const HWND hwnd = control.GetSafeHwnd();
    const ControlDeclaration& d = control.Declaration();
    GtkWidget* w = nullptr;
    widget.kind = control.Kind();
    widget.drawn = DrawsItself(control);
    if (widget.drawn) {
        // A drawing area gets the pointer, button and focus events it would not receive by
        // default, and passes them to the model as mouse input.
        w = gtk_drawing_area_new();
        gtk_widget_add_events(w, GDK_POINTER_MOTION_MASK | GDK_ENTER_NOTIFY_MASK |
                                     GDK_LEAVE_NOTIFY_MASK | GDK_BUTTON_PRESS_MASK |
                                     GDK_BUTTON_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK);
        // Only tab-stop controls that are not static text take keyboard focus.
        gtk_widget_set_can_focus(w, d.tabStop && control.Kind() != ControlKind::Static &&
                                        control.Kind() != ControlKind::ColouredStatic);
        g_signal_connect(w, "draw", G_CALLBACK(OnDraw), Tag(hwnd));
        g_signal_connect(w, "motion-notify-event", G_CALLBACK(OnMotion), Tag(hwnd));
        g_signal_connect(w, "enter-notify-event", G_CALLBACK(OnCrossing), Tag(hwnd));
        g_signal_connect(w, "leave-notify-event", G_CALLBACK(OnCrossing), Tag(hwnd));
        g_signal_connect(w, "button-press-event", G_CALLBACK(OnPress), Tag(hwnd));
        g_signal_connect(w, "button-release-event", G_CALLBACK(OnRelease), Tag(hwnd));
        widget.widget = widget.outer = w;
    } else {
        switch (control.Kind()) {
            case ControlKind::Static:
            case ControlKind::ColouredStatic:
                // Static text is a left-aligned, wrapping label; SyncControl sets its text as
                // markup in the model's colour.
                w = gtk_label_new("");
                gtk_label_set_xalign(GTK_LABEL(w), 0);
                gtk_label_set_line_wrap(GTK_LABEL(w), TRUE);
                widget.widget = widget.outer = w;
                break;
            case ControlKind::Edit:
                if (d.style & kStyleMultiLine) {
                    GtkWidget* view = gtk_text_view_new();
                    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
                    // The buffer, not the view, emits changed, so the handler is tied to the
                    // buffer.
                    g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), "changed",
                                     G_CALLBACK(OnTextChanged), Tag(hwnd));
                    widget.outer = gtk_scrolled_window_new(nullptr, nullptr);
                    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(widget.outer),
                                                        GTK_SHADOW_IN);
                    gtk_container_add(GTK_CONTAINER(widget.outer), view);
                    widget.widget = view;
                } else {
                    w = gtk_entry_new();
                    // Keeps the entry's own width need small, so the size request from Build sets
                    // its width.
                    gtk_entry_set_width_chars(GTK_ENTRY(w), 1);
                    if (d.style & kStylePassword) {
                        gtk_entry_set_visibility(GTK_ENTRY(w), FALSE);
                        gtk_entry_set_input_purpose(GTK_ENTRY(w), GTK_INPUT_PURPOSE_PASSWORD);
                    }
                    // Password and card-data fields ask input methods for no spell checking and no
                    // emoji.
                    if (d.style & (kStyleCardData | kStylePassword))
                        gtk_entry_set_input_hints(
                            GTK_ENTRY(w), static_cast<GtkInputHints>(GTK_INPUT_HINT_NO_SPELLCHECK |
                                                                     GTK_INPUT_HINT_NO_EMOJI));
                    // The digits purpose is only a hint to input methods; EntryInsert is what
                    // rejects other characters.
                    if (d.style & kStyleNumber)
                        gtk_entry_set_input_purpose(GTK_ENTRY(w), GTK_INPUT_PURPOSE_DIGITS);
                    g_signal_connect(w, "insert-text", G_CALLBACK(OnEntryInsert), Tag(hwnd));
                    g_signal_connect(w, "changed", G_CALLBACK(OnEntryChanged), Tag(hwnd));
                    widget.widget = widget.outer = w;
                }
                break;
            case ControlKind::Button:
                w = gtk_button_new_with_mnemonic("");
                g_signal_connect(w, "clicked", G_CALLBACK(OnClicked), Tag(hwnd));
                widget.widget = widget.outer = w;
                break;
            case ControlKind::CheckBox:
                w = gtk_check_button_new_with_mnemonic("");
                g_signal_connect(w, "clicked", G_CALLBACK(OnClicked), Tag(hwnd));
                widget.widget = widget.outer = w;
                break;
            case ControlKind::RadioButton:
                // Each on its own: the model keeps the group.
                w = gtk_radio_button_new_with_mnemonic(nullptr, "");
                g_signal_connect(w, "clicked", G_CALLBACK(OnClicked), Tag(hwnd));
                widget.widget = widget.outer = w;
                break;
            case ControlKind::GroupBox:
                w = gtk_frame_new("");
                widget.widget = widget.outer = w;
                break;
            case ControlKind::ComboBox:
            case ControlKind::DropDownList:
                // A ComboBox gets an entry for typing; a DropDownList gets only the choice list.
                w = control.Kind() == ControlKind::ComboBox ? gtk_combo_box_text_new_with_entry()
                                                            : gtk_combo_box_text_new();
                g_signal_connect(w, "changed", G_CALLBACK(OnComboChanged), Tag(hwnd));
                widget.widget = widget.outer = w;
                break;
            case ControlKind::ListBox:
            case ControlKind::ReportList: {
                GtkWidget* view = gtk_tree_view_new();
                // Headings show only for a report list.
                gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view),
                                                  control.Kind() == ControlKind::ReportList);
                g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)), "changed",
                                 G_CALLBACK(OnRowChosen), Tag(hwnd));
                widget.outer = gtk_scrolled_window_new(nullptr, nullptr);
                gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(widget.outer),
                                                    GTK_SHADOW_IN);
                gtk_container_add(GTK_CONTAINER(widget.outer), view);
                widget.widget = view;
                break;
            }
            case ControlKind::DatePicker:
                w = gtk_entry_new();
                gtk_entry_set_width_chars(GTK_ENTRY(w), 1);
                // Dates are typed as text of at most 10 characters and read back with
                // DateValue::Parse.
                gtk_entry_set_max_length(GTK_ENTRY(w), 10);
                g_signal_connect(w, "activate", G_CALLBACK(OnDateActivate), Tag(hwnd));
                g_signal_connect(w, "focus-out-event", G_CALLBACK(OnDateFocusOut), Tag(hwnd));
                widget.widget = widget.outer = w;
                break;
            case ControlKind::ProgressBar:
                w = gtk_progress_bar_new();
                widget.widget = widget.outer = w;
                break;
            case ControlKind::OwnerDrawn:
                break;
        }
    }
    // Connected to the inner widget, since that is the one that takes focus.
    g_signal_connect(widget.widget, "focus-in-event", G_CALLBACK(OnFocusIn), Tag(hwnd));
    // A control's accessible name is its label or caption, never its text.
    if (AtkObject* accessible = gtk_widget_get_accessible(widget.widget)) {
        // An edit's name comes only from its label; other controls fall back to their caption.
        // Both branches set the same string.
        const std::string name = Plain(d.label.empty() ? d.caption : d.label);
        if (!name.empty() && control.Kind() != ControlKind::Edit)
            atk_object_set_name(accessible, name.c_str());
        else if (!d.label.empty())
            atk_object_set_name(accessible, name.c_str());
    }
    return widget.outer;
}

// Creates the GTK window for a model top-level window and every control in it. A dialog is laid
// out first, because placement reads the rectangles LayOutDialog sets. A page that PreviewPage
// stored for this window before it was shown is adopted. The window is filled, stored in tops_,
// shown, and then synced so it starts from the model's state.
void GtkBackend::Build(Wnd& window) {
    const HWND hwnd = window.GetSafeHwnd();
    TopLevel top;
    // A waiting page passes to the new TopLevel. The pending entry is erased, not destroyed,
    // because ownership of the surface moves.
    if (auto waiting = pending_.find(hwnd); waiting != pending_.end()) {
        top.pageImage = waiting->second.pageImage;
        pending_.erase(waiting);
    }
    auto* dialog = dynamic_cast<Dialog*>(&window);
    top.dialog = dialog != nullptr;
    std::vector<std::pair<std::string, Rect>> labels;
    if (dialog) LayOutDialog(*dialog, labels);
    top.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* gtkWindow = GTK_WINDOW(top.window);
    Rect rect = window.GetWindowRect();
    // A window without a size gets 860 by 900 at its own origin.
    if (rect.Width() <= 0 || rect.Height() <= 0)
        rect = {rect.left, rect.top, rect.left + 860, rect.top + 900};
    gtk_window_set_default_size(gtkWindow, rect.Width(), rect.Height());
    // Dialogs are fixed in size, with a size request so GTK cannot shrink them; other windows can
    // be resized.
    gtk_window_set_resizable(gtkWindow, !top.dialog);
    if (top.dialog) gtk_widget_set_size_request(top.window, rect.Width(), rect.Height());
    // Negative model coordinates are clamped to the screen edge.
    gtk_window_move(gtkWindow, std::max(rect.left, 0), std::max(rect.top, 0));
    // Asked before this window is in tops_, so the owner found is another window, never this one.
    if (GtkWindow* owner = OwnerWindow()) gtk_window_set_transient_for(gtkWindow, owner);
    g_signal_connect(top.window, "key-press-event", G_CALLBACK(OnKey), Tag(hwnd));
    g_signal_connect(top.window, "delete-event", G_CALLBACK(OnDelete), Tag(hwnd));
    // Connected after GTK's own drawing, so a frame is counted only once it has been drawn.
    g_signal_connect_after(top.window, "draw", G_CALLBACK(OnTopDrawn), Tag(hwnd));
    g_signal_connect(top.window, "configure-event", G_CALLBACK(OnConfigure), nullptr);
    top.fixed = gtk_fixed_new();
    g_signal_connect(top.fixed, "size-allocate", G_CALLBACK(OnSizeAllocate), nullptr);
    if (!top.dialog) {
        // A frame of our own (the print preview): its page fills it.
        top.page = gtk_drawing_area_new();
        gtk_widget_set_hexpand(top.page, TRUE);
        gtk_widget_set_vexpand(top.page, TRUE);
        g_signal_connect(top.page, "draw", G_CALLBACK(OnDrawPage), Tag(hwnd));
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        // The placement area keeps its natural height at the top; the page takes all the space
        // that remains.
        gtk_box_pack_start(GTK_BOX(box), top.fixed, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), top.page, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(top.window), box);
    } else {
        gtk_container_add(GTK_CONTAINER(top.window), top.fixed);
    }
    // Labels are put in before controls, so a control placed over a label covers it.
    for (const auto& [text, place] : labels) {
        GtkWidget* label = gtk_label_new(text.c_str());
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        gtk_widget_set_size_request(label, place.Width(), place.Height());
        gtk_fixed_put(GTK_FIXED(top.fixed), label, place.left, place.top);
    }
    GList* chain = nullptr;
    // Group frames first, so that they lie under their rows.
    std::vector<Control*> controls = ControlsOf(window);
    // stable_partition keeps the model's order within the group boxes and within the other
    // controls; the tab chain below restores the full order.
    std::stable_partition(controls.begin(), controls.end(),
                          [](Control* c) { return c->Kind() == ControlKind::GroupBox; });
    for (Control* c : controls) {
        Widget widget;
        widget.top = hwnd;
        GtkWidget* outer = MakeWidget(*c, widget);
        if (!outer) continue;
        const Rect place = c->GetWindowRect();
        // A control with an empty or negative rectangle still gets a 1-by-1 request.
        gtk_widget_set_size_request(outer, std::max(place.Width(), 1), std::max(place.Height(), 1));
        gtk_fixed_put(GTK_FIXED(top.fixed), outer, place.left, place.top);
        // Only tab-stop controls whose widget can take focus join the chain.
        if (c->Declaration().tabStop && gtk_widget_get_can_focus(widget.widget))
            chain = g_list_append(chain, widget.widget);
        widgets_[c->GetSafeHwnd()] = widget;
    }
    // Tab goes in declaration order.
    GList* ordered = nullptr;
    // chain is in placement order, group boxes first. Walking ControlsOf again puts the same
    // widgets back in the model's order.
    for (Control* c : ControlsOf(window)) {
        auto found = widgets_.find(c->GetSafeHwnd());
        if (found != widgets_.end() && g_list_find(chain, found->second.outer))
            ordered = g_list_append(ordered, found->second.outer);
        else if (found != widgets_.end() && g_list_find(chain, found->second.widget))
            ordered = g_list_append(ordered, found->second.widget);
    }
    // The focus chain call is deprecated in GTK 3, hence the bracket around it.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_container_set_focus_chain(GTK_CONTAINER(top.fixed), ordered);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_list_free(chain);
    g_list_free(ordered);
    // Stored before showing, so draw and configure handlers that run from here on find the window;
    // SyncTop below works on the stored copy.
    tops_[hwnd] = top;
    // show_all makes every widget visible, so the syncs after it hide whatever the model hides.
    gtk_widget_show_all(top.window);
    // The model's state, hidden controls included.
    SyncTop(window, tops_[hwnd]);
    for (Control* c : ControlsOf(window)) Sync(c->GetSafeHwnd());
    // The focused window is synced once more, last, so its widget takes GTK focus after every
    // other control is set.
    if (Wnd* focus = Wnd::GetFocus()) Sync(focus->GetSafeHwnd());
    // The default button takes Enter through the model; show which it is.
    if (dialog)
        if (Control* def = dialog->GetDlgItem(dialog->GetDefID()))
            if (auto found = widgets_.find(def->GetSafeHwnd());
                found != widgets_.end() && !found->second.drawn &&
                found->second.kind == ControlKind::Button) {
                // Only a native push button can be GTK's default; a drawn default button gets no
                // mark here.
                gtk_widget_set_can_default(found->second.widget, TRUE);
                gtk_window_set_default(gtkWindow, found->second.widget);
            }
}

// Walks the reachable windows from the last back and returns the first one that has a GTK window.
// It returns null when none does, and then the new window has no transient parent.
GtkWindow* GtkBackend::OwnerWindow() {
    // The innermost window a user can reach now.
    const std::vector<Wnd*> reachable = ReachableWindows();
    for (auto it = reachable.rbegin(); it != reachable.rend(); ++it) {
        auto found = tops_.find((*it)->GetSafeHwnd());
        if (found != tops_.end()) return GTK_WINDOW(found->second.window);
    }
    return nullptr;
}

void GtkBackend::WindowOpened(Wnd& window) {
    // The headless record is kept whatever happens; GTK windows are built only on the GTK thread
    // with a display.
    Headless().WindowOpened(window);
    if (Ready()) Build(window);
}

// Forgets the window's widgets, destroys its GTK window and any page, and publishes at once, so
// shown_ stops listing it.
void GtkBackend::WindowClosing(Wnd& window, int result) {
    Headless().WindowClosing(window, result);
    // A page that arrived for a window never shown is freed here, since no Build will take it.
    if (auto waiting = pending_.find(window.GetSafeHwnd()); waiting != pending_.end()) {
        if (waiting->second.pageImage) cairo_surface_destroy(waiting->second.pageImage);
        pending_.erase(waiting);
    }
    auto found = tops_.find(window.GetSafeHwnd());
    if (found == tops_.end()) return;
    const HWND hwnd = found->first;
    // The widget entries go before the destroy, because the widgets die with the window.
    std::erase_if(widgets_, [&](const auto& entry) { return entry.second.top == hwnd; });
    if (found->second.pageImage) cairo_surface_destroy(found->second.pageImage);
    // What the widgets say as they go (focus leaving) is no user's doing.
    ++syncing_;
    gtk_widget_destroy(found->second.window);
    --syncing_;
    tops_.erase(found);
    layoutChanged_ = true;
    // Published now, not at the next Idle, so readers of shown_ do not see a closed window.
    Publish();
}

// Only queues the handle; the GTK widgets change at the next Flush on the GTK thread. Calls from
// other threads, before GTK opens, or after it failed are dropped.
void GtkBackend::WindowChanged(Wnd& window) {
    if (!opened_ || failed_ || std::this_thread::get_id() != thread_) return;
    if (painting_ > 0) return;
    dirty_.insert(window.GetSafeHwnd());
}

void GtkBackend::Flush() {
    // Swaps the set out, so handles queued while syncing land in a fresh set that the next pass
    // takes; the loop ends after a pass that queues none.
    while (!dirty_.empty()) {
        std::set<HWND> dirty;
        dirty.swap(dirty_);
        for (HWND hwnd : dirty) Sync(hwnd);
    }
}

// Sends one handle's model state to its GTK window or widget. A handle with no live window, or a
// control with no widget, is skipped.
void GtkBackend::Sync(HWND hwnd) {
    Wnd* window = Wnd::FromHandle(hwnd);
    if (!window) return;
    if (auto top = tops_.find(hwnd); top != tops_.end()) {
        SyncTop(*window, top->second);
        return;
    }
    auto found = widgets_.find(hwnd);
    auto* control = dynamic_cast<Control*>(window);
    if (found == widgets_.end() || !control) return;
    // syncing_ brackets the change so the widget's own signals are ignored.
    ++syncing_;
    SyncControl(*control, found->second);
    --syncing_;
}

// Syncs title, sensitivity and visibility. Visibility is set only when it differs, so an unchanged
// window is not shown again.
void GtkBackend::SyncTop(Wnd& window, TopLevel& top) {
    ++syncing_;
    gtk_window_set_title(GTK_WINDOW(top.window), window.GetWindowText().c_str());
    gtk_widget_set_sensitive(top.window, window.IsWindowEnabled());
    if (window.IsWindowVisible() != static_cast<bool>(gtk_widget_get_visible(top.window)))
        gtk_widget_set_visible(top.window, window.IsWindowVisible());
    --syncing_;
}

// Brings one widget in line with its control: visibility and sensitivity, then content by kind,
// then GTK focus when the model's focus is here. It runs with syncing_ raised, so the widget
// changes below do not come back as user input.
void GtkBackend::SyncControl(Control& control, Widget& widget) {
    GtkWidget* w = widget.widget;
    const bool visible = control.IsWindowVisible();
    gtk_widget_set_visible(widget.outer, visible);
    // The inner view stays visible; hiding applies to outer only.
    if (widget.outer != w) gtk_widget_set_visible(w, TRUE);
    gtk_widget_set_sensitive(widget.outer, control.IsWindowEnabled());
    const std::string text = control.GetWindowText();
    if (widget.drawn) {
        // Tips of the control's own tooltip window, never its text.
        std::string tip;
        for (Wnd* owned : control.Children())
            if (auto* tooltip = dynamic_cast<ToolTipCtrl*>(owned); tooltip && tooltip->IsActive())
                tip = tooltip->GetToolText(control);
        gtk_widget_set_tooltip_text(w, tip.empty() ? nullptr : tip.c_str());
        // The redraw runs Draw, which has the model paint the control.
        gtk_widget_queue_draw(w);
    } else {
        switch (widget.kind) {
            case ControlKind::Static:
            case ControlKind::ColouredStatic: {
                auto* label = dynamic_cast<Static*>(&control);
                const COLORREF colour = label ? label->TextColour() : 0;
                // The text is escaped so characters such as < and & show as text rather than
                // markup.
                gchar* escaped = g_markup_escape_text(Plain(text).c_str(), -1);
                char colourText[8];
                // Red is printed from the low byte, so 0x0000FF becomes #ff0000. The eight bytes
                // hold '#', six digits and the terminator.
                std::snprintf(colourText, sizeof colourText, "#%02x%02x%02x", colour & 0xFF,
                              (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
                const std::string markup =
                    "<span foreground=\"" + std::string(colourText) + "\">" + escaped + "</span>";
                g_free(escaped);
                gtk_label_set_markup(GTK_LABEL(w), markup.c_str());
                break;
            }
            case ControlKind::Edit: {
                auto* edit = dynamic_cast<Edit*>(&control);
                if (GTK_IS_TEXT_VIEW(w)) {
                    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(w));
                    GtkTextIter start, end;
                    gtk_text_buffer_get_bounds(buffer, &start, &end);
                    gchar* now = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
                    // The text is set only when it differs, so text the user just typed, which the
                    // model already holds, is not written back.
                    if (text != now) gtk_text_buffer_set_text(buffer, text.c_str(), -1);
                    g_free(now);
                    if (edit) gtk_text_view_set_editable(GTK_TEXT_VIEW(w), !edit->IsReadOnly());
                } else {
                    if (edit) {
                        // A negative limit becomes 0, which GTK takes as no limit.
                        gtk_entry_set_max_length(GTK_ENTRY(w), std::max(edit->GetLimitText(), 0));
                        gtk_editable_set_editable(GTK_EDITABLE(w), !edit->IsReadOnly());
                    }
                    if (text != gtk_entry_get_text(GTK_ENTRY(w)))
                        gtk_entry_set_text(GTK_ENTRY(w), text.c_str());
                }
                break;
            }
            case ControlKind::Button:
                // Button labels go through Mnemonic, so '&' marks the access key.
                gtk_button_set_label(GTK_BUTTON(w), Mnemonic(text).c_str());
                break;
            case ControlKind::CheckBox:
            case ControlKind::RadioButton: {
                gtk_button_set_label(GTK_BUTTON(w), Mnemonic(text).c_str());
                auto* button = dynamic_cast<Button*>(&control);
                const int check = button ? button->GetCheck() : 0;
                // An indeterminate check shows as GTK's inconsistent state and is not active.
                gtk_toggle_button_set_inconsistent(GTK_TOGGLE_BUTTON(w),
                                                   check == BST_INDETERMINATE);
                gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), check == BST_CHECKED);
                break;
            }
            case ControlKind::GroupBox:
                gtk_frame_set_label(GTK_FRAME(w), Plain(text).c_str());
                break;
            case ControlKind::ComboBox:
            case ControlKind::DropDownList:
            case ControlKind::ListBox:
                if (auto* list = dynamic_cast<ItemList*>(&control)) SyncList(*list, widget);
                break;
            case ControlKind::ReportList:
                if (auto* list = dynamic_cast<ListCtrl*>(&control)) SyncReport(*list, widget);
                break;
            case ControlKind::DatePicker:
                if (auto* picker = dynamic_cast<DateTimeCtrl*>(&control)) {
                    const std::string date = picker->GetTime().Text();
                    if (date != gtk_entry_get_text(GTK_ENTRY(w)))
                        gtk_entry_set_text(GTK_ENTRY(w), date.c_str());
                }
                break;
            case ControlKind::ProgressBar:
                if (auto* bar = dynamic_cast<ProgressCtrl*>(&control)) {
                    int lower = 0, upper = 0;
                    bar->GetRange(lower, upper);
                    // The bar shows the position within the range: a range of 0 to 200 at 50 gives
                    // 0.25. Positions outside the range are clamped to 0 or 1, and an empty range
                    // gives 0.
                    const double span = upper - lower;
                    gtk_progress_bar_set_fraction(
                        GTK_PROGRESS_BAR(w),
                        span == 0 ? 0 : std::clamp((bar->GetPos() - lower) / span, 0.0, 1.0));
                }
                break;
            case ControlKind::OwnerDrawn:
                break;
        }
    }
    // GTK focus follows the model's, but only for a visible widget that can take focus and does
    // not already have it.
    if (Wnd::GetFocus() == &control && visible && !gtk_widget_has_focus(w) &&
        gtk_widget_get_can_focus(w))
        gtk_widget_grab_focus(w);
}

// For a list box, the one-column store and its column are made on the first sync. Items are
// rebuilt only when the model's list differs from what was last pushed, and the selection is set
// every time. Combo boxes keep their items in the combo itself.
void GtkBackend::SyncList(ItemList& list, Widget& widget) {
    std::vector<std::string> items;
    for (int i = 0; i < list.GetCount(); ++i) items.push_back(list.GetText(i));
    GtkWidget* w = widget.widget;
    if (widget.kind == ControlKind::ListBox) {
        if (!widget.store) {
            widget.store = gtk_list_store_new(1, G_TYPE_STRING);
            gtk_tree_view_set_model(GTK_TREE_VIEW(w), GTK_TREE_MODEL(widget.store));
            // The tree view now holds the store, and widget.store stays a borrowed pointer.
            g_object_unref(widget.store);
            gtk_tree_view_append_column(GTK_TREE_VIEW(w),
                                        gtk_tree_view_column_new_with_attributes(
                                            "", gtk_cell_renderer_text_new(), "text", 0, nullptr));
        }
        if (items != widget.items) {
            gtk_list_store_clear(widget.store);
            for (const std::string& item : items)
                gtk_list_store_insert_with_values(widget.store, nullptr, -1, 0, item.c_str(), -1);
            widget.items = items;
        }
        GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(w));
        if (list.GetCurSel() < 0) {
            gtk_tree_selection_unselect_all(selection);
        } else {
            GtkTreePath* path = gtk_tree_path_new_from_indices(list.GetCurSel(), -1);
            gtk_tree_selection_select_path(selection, path);
            gtk_tree_path_free(path);
        }
        return;
    }
    if (items != widget.items) {
        gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(w));
        for (const std::string& item : items)
            gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(w), item.c_str());
        widget.items = items;
    }
    // The active item is set only when it differs from the model's choice.
    if (gtk_combo_box_get_active(GTK_COMBO_BOX(w)) != list.GetCurSel())
        gtk_combo_box_set_active(GTK_COMBO_BOX(w), list.GetCurSel());
    // A ComboBox with no chosen item shows the model's text in its entry instead.
    if (widget.kind == ControlKind::ComboBox && list.GetCurSel() < 0) {
        GtkWidget* entry = gtk_bin_get_child(GTK_BIN(w));
        if (list.GetWindowText() != gtk_entry_get_text(GTK_ENTRY(entry)))
            gtk_entry_set_text(GTK_ENTRY(entry), list.GetWindowText().c_str());
    }
}

// Columns are rebuilt with a new store whenever the model's column count changes. The store is
// refilled when any cell differs, and the selection follows the model's selection mark.
void GtkBackend::SyncReport(ListCtrl& list, Widget& widget) {
    GtkTreeView* view = GTK_TREE_VIEW(widget.widget);
    // At least one column, so a report list without columns still shows its rows.
    const int columns = std::max(1, list.GetColumnCount());
    if (widget.columns != columns) {
        while (GtkTreeViewColumn* column = gtk_tree_view_get_column(view, 0))
            gtk_tree_view_remove_column(view, column);
        std::vector<GType> types(columns, G_TYPE_STRING);
        // The view drops the old store when given the new one. widget.items is cleared so the new
        // store is always filled.
        widget.store = gtk_list_store_newv(columns, types.data());
        gtk_tree_view_set_model(view, GTK_TREE_MODEL(widget.store));
        g_object_unref(widget.store);
        for (int i = 0; i < columns; ++i)
            gtk_tree_view_append_column(
                view, gtk_tree_view_column_new_with_attributes(list.GetColumnHeading(i).c_str(),
                                                               gtk_cell_renderer_text_new(), "text",
                                                               i, nullptr));
        widget.columns = columns;
        widget.items.clear();
    }
    std::vector<std::string> cells;
    // Cells are flattened row by row: with 2 columns, row 1 column 0 sits at index 2.
    for (int row = 0; row < list.GetItemCount(); ++row)
        for (int column = 0; column < columns; ++column)
            cells.push_back(list.GetItemText(row, column));
    if (cells != widget.items) {
        gtk_list_store_clear(widget.store);
        for (int row = 0; row < list.GetItemCount(); ++row) {
            GtkTreeIter iter;
            gtk_list_store_append(widget.store, &iter);
            for (int column = 0; column < columns; ++column)
                gtk_list_store_set(widget.store, &iter, column,
                                   list.GetItemText(row, column).c_str(), -1);
        }
        widget.items = cells;
    }
    GtkTreeSelection* selection = gtk_tree_view_get_selection(view);
    if (list.GetSelectionMark() < 0) {
        gtk_tree_selection_unselect_all(selection);
    } else {
        GtkTreePath* path = gtk_tree_path_new_from_indices(list.GetSelectionMark(), -1);
        gtk_tree_selection_select_path(selection, path);
        gtk_tree_path_free(path);
    }
}

// --- what the user does ---

void GtkBackend::EntryChanged(HWND hwnd, GtkWidget* entry) {
    if (syncing_) return;
    auto* edit = dynamic_cast<Edit*>(Wnd::FromHandle(hwnd));
    if (!edit) return;
    const std::string text = gtk_entry_get_text(GTK_ENTRY(entry));
    // The model hears only real changes; a changed signal whose text matches the model does
    // nothing.
    if (text != edit->GetWindowText()) edit->ReplaceByUser(text);
}

void GtkBackend::EntryInsert(HWND hwnd, GtkEditable* editable, const gchar* text) {
    if (syncing_) return;
    auto* edit = dynamic_cast<Edit*>(Wnd::FromHandle(hwnd));
    // Only number-style edits are filtered; every other edit takes any insertion.
    if (!edit || !edit->HasStyle(kStyleNumber)) return;
    // Any byte that is not a digit stops the whole insertion: pasting "12a" inserts nothing.
    for (const gchar* c = text; *c; ++c)
        if (*c < '0' || *c > '9') {
            g_signal_stop_emission_by_name(editable, "insert-text");
            return;
        }
}

void GtkBackend::TextChanged(HWND hwnd, GtkTextBuffer* buffer) {
    if (syncing_) return;
    auto* edit = dynamic_cast<Edit*>(Wnd::FromHandle(hwnd));
    if (!edit) return;
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gchar* now = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    const std::string text = now;
    g_free(now);
    if (text != edit->GetWindowText()) edit->ReplaceByUser(text);
}

void GtkBackend::Clicked(HWND hwnd) {
    if (syncing_) return;
    auto* button = dynamic_cast<Button*>(Wnd::FromHandle(hwnd));
    if (!button) return;
    // A tab-stop button takes model focus before its click, as a real click would give it.
    if (button->Declaration().tabStop && Wnd::GetFocus() != button) button->SetFocus();
    // Click runs only if the button still exists after focus moved.
    if (button->IsWindow()) button->Click();
    // The model decides the check: the widget follows it.
    if (Wnd::FromHandle(hwnd)) dirty_.insert(hwnd);
}

// An index of -1, as when the user types in a ComboBox's entry, is not passed on.
void GtkBackend::ComboChanged(HWND hwnd, GtkComboBox* combo) {
    if (syncing_) return;
    auto* list = dynamic_cast<ItemList*>(Wnd::FromHandle(hwnd));
    if (!list) return;
    const int index = gtk_combo_box_get_active(combo);
    if (index >= 0 && index != list->GetCurSel()) list->Choose(index);
}

void GtkBackend::RowChosen(HWND hwnd, GtkTreeSelection* selection) {
    if (syncing_) return;
    Wnd* window = Wnd::FromHandle(hwnd);
    GtkTreeModel* model = nullptr;
    GtkTreeIter iter;
    if (!window || !gtk_tree_selection_get_selected(selection, &model, &iter)) return;
    GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
    // The row index is the first element of the selected path; the same handler serves list boxes
    // and report lists.
    const int row = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    if (auto* list = dynamic_cast<ItemList*>(window); list && row != list->GetCurSel())
        list->Choose(row);
    else if (auto* report = dynamic_cast<ListCtrl*>(window);
             report && row != report->GetSelectionMark())
        report->SelectRow(row);
}

void GtkBackend::DateEntered(HWND hwnd, GtkEntry* entry) {
    if (syncing_) return;
    auto* picker = dynamic_cast<DateTimeCtrl*>(Wnd::FromHandle(hwnd));
    if (!picker) return;
    DateValue date;
    // A parsed date that differs and that PickDate accepts goes to the model. For anything else
    // the handle is queued, so the next Flush writes the model's date back into the entry,
    // replacing unparsable text and reformatting an equal date.
    if (!DateValue::Parse(gtk_entry_get_text(entry), date) || date == picker->GetTime() ||
        !picker->PickDate(date))
        dirty_.insert(hwnd);  // back to the model's date
}

void GtkBackend::FocusIn(HWND hwnd) {
    if (syncing_) return;
    Wnd* window = Wnd::FromHandle(hwnd);
    // Model focus follows GTK focus; nothing is done when the model already agrees.
    if (window && Wnd::GetFocus() != window) window->SetFocus();
}

// Has the model paint the control into its paint surface, then copies that image into GTK's cairo
// context at the area's origin.
gboolean GtkBackend::Draw(HWND hwnd, cairo_t* cr) {
    Wnd* window = Wnd::FromHandle(hwnd);
    if (!window) return FALSE;
    ++painting_;
    // Without a surface yet, the window is invalidated so that UpdateWindow paints one.
    if (!window->PaintSurface() && !window->IsInvalid()) window->Invalidate();
    window->UpdateWindow();
    --painting_;
    if (auto* image = dynamic_cast<ImageDC*>(window->PaintSurface())) {
        cairo_set_source_surface(cr, static_cast<cairo_surface_t*>(image->CairoSurface()), 0, 0);
        cairo_paint(cr);
    }
    return TRUE;
}

// Paints grey, then the stored page scaled to fit with 8 pixels on each side and centred, never
// enlarged. A 800-by-1000 page in a 616-by-516 area gives min(0.75, 0.5, 1) = 0.5, drawn 400 by
// 500 at (108, 8).
gboolean GtkBackend::DrawPage(HWND top, GtkWidget* area, cairo_t* cr) {
    auto found = tops_.find(top);
    cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
    cairo_paint(cr);
    if (found == tops_.end() || !found->second.pageImage) return TRUE;
    cairo_surface_t* image = found->second.pageImage;
    const double width = cairo_image_surface_get_width(image);
    const double height = cairo_image_surface_get_height(image);
    const double areaWidth = gtk_widget_get_allocated_width(area);
    const double areaHeight = gtk_widget_get_allocated_height(area);
    const double scale = std::min({(areaWidth - 16) / width, (areaHeight - 16) / height, 1.0});
    // An area 16 pixels or less across leaves no room, so only grey shows.
    if (scale <= 0) return TRUE;
    cairo_translate(cr, (areaWidth - width * scale) / 2, (areaHeight - height * scale) / 2);
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_paint(cr);
    return TRUE;
}

// Connected after GTK's drawing; any draw may change what Publish reports, hence the flag.
gboolean GtkBackend::TopDrawn(HWND top) {
    auto found = tops_.find(top);
    if (found != tops_.end()) {
        ++found->second.frames;
        layoutChanged_ = true;
    }
    return FALSE;
}

// what is 0 for a move, 1 for a left press and 2 for a left release. Coordinates are cut to whole
// pixels and made screen-relative for the model.
void GtkBackend::Mouse(HWND hwnd, double x, double y, int what) {
    if (syncing_) return;
    Wnd* window = Wnd::FromHandle(hwnd);
    if (!window) return;
    const Point screen = window->ClientToScreen({static_cast<int>(x), static_cast<int>(y)});
    MoveMouseTo(screen);
    if (what == 1) PressLeftButton();
    if (what == 2) ReleaseLeftButton();
}

// Turns some keys into model messages, posted to the focused control or to the top window when
// focus is elsewhere. TRUE stops GTK from handling the key as well.
gboolean GtkBackend::Key(HWND top, GdkEventKey* event) {
    auto found = tops_.find(top);
    if (found == tops_.end()) return FALSE;
    Wnd* focus = Wnd::GetFocus();
    Wnd* window = Wnd::FromHandle(top);
    if (!window) return FALSE;
    // Focus counts only when it is the window itself or one of its direct children.
    const HWND target =
        focus && (focus == window || focus->GetParent() == window) ? focus->GetSafeHwnd() : top;
    const guint key = event->keyval;
    if (key == GDK_KEY_Escape) {
        // A frame of our own takes Escape as a character too.
        PostKey(target, VK_ESCAPE, found->second.dialog ? 0 : 0x1B);
        return TRUE;
    }
    GtkWidget* focused = gtk_window_get_focus(GTK_WINDOW(found->second.window));
    if (key == GDK_KEY_Return || key == GDK_KEY_KP_Enter || key == GDK_KEY_ISO_Enter) {
        // A multi-line text view keeps Enter as a newline.
        if (focused && GTK_IS_TEXT_VIEW(focused)) return FALSE;
        PostKey(target, VK_RETURN, '\r');
        return TRUE;
    }
    auto drawn = widgets_.find(target);
    // Space is posted only to a drawn control; native widgets handle it themselves.
    if (key == GDK_KEY_space && drawn != widgets_.end() && drawn->second.drawn) {
        PostKey(target, VK_SPACE, ' ');
        return TRUE;
    }
    if (!found->second.dialog) {
        // A frame of our own: its keys are its commands.
        const guint32 c = gdk_keyval_to_unicode(key);
        if (c > 0 && c < 0x80) {
            const char ch = static_cast<char>(c);
            // Lower-case letters post the upper-case virtual key: 'p' (112) gives 80, with 'p' as
            // the character.
            const unsigned virtualKey =
                ch >= 'a' && ch <= 'z' ? static_cast<unsigned>(ch - 32) : static_cast<unsigned>(ch);
            PostKey(target, virtualKey, ch);
            return TRUE;
        }
    }
    // Anything else, including every other key in a dialog, goes on to GTK.
    return FALSE;
}

gboolean GtkBackend::Close(HWND top) {
    PostMessage(top, WM_CLOSE);
    return TRUE;  // the model destroys the window
}

void GtkBackend::ShowSystem(GtkWidget* window, const std::string& caption) {
    // Tracked with zero frames before it is shown, so its first draw is counted.
    system_.push_back({window, caption, 0});
    g_signal_connect_after(window, "draw", G_CALLBACK(OnSystemDrawn), nullptr);
    gtk_widget_show_all(window);
}

void GtkBackend::SystemDrawn(GtkWidget* window) {
    for (SystemWindow& shown : system_)
        if (shown.window == window) ++shown.frames;
    layoutChanged_ = true;
}

void GtkBackend::HideSystem(GtkWidget* window) {
    // Untracked before it is destroyed, then published so shown_ drops it.
    std::erase_if(system_, [&](const SystemWindow& shown) { return shown.window == window; });
    gtk_widget_destroy(window);
    Publish();
}

// Rebuilds shown_ from the system dialogs and then the model's windows, each only once it has a
// GdkWindow and has been drawn. Each entry gets its caption, screen frame and frame count, and
// model windows also list their visible controls by dialog ID.
void GtkBackend::Publish() {
    std::vector<ShownWindow> shown;
    for (const SystemWindow& system : system_) {
        GdkWindow* gdkWindow = gtk_widget_get_window(system.window);
        if (!gdkWindow || system.frames == 0) continue;
        ShownWindow entry;
        entry.caption = system.caption;
        // The X window id is filled only under the X11 backend.
        if (G_TYPE_CHECK_INSTANCE_TYPE(gdkWindow, gdk_x11_window_get_type()))
            entry.xid = gdk_x11_window_get_xid(gdkWindow);
        int x = 0, y = 0;
        gdk_window_get_origin(gdkWindow, &x, &y);
        // The frame is in screen coordinates, taken from the GdkWindow's origin and the widget's
        // allocated size.
        entry.frame = {x, y, x + gtk_widget_get_allocated_width(system.window),
                       y + gtk_widget_get_allocated_height(system.window)};
        entry.frames = system.frames;
        shown.push_back(std::move(entry));
    }
    for (const auto& [hwnd, top] : tops_) {
        Wnd* window = Wnd::FromHandle(hwnd);
        GdkWindow* gdkWindow = gtk_widget_get_window(top.window);
        if (!window || !gdkWindow || top.frames == 0) continue;
        ShownWindow entry;
        entry.caption = window->GetWindowText();
        if (G_TYPE_CHECK_INSTANCE_TYPE(gdkWindow, gdk_x11_window_get_type()))
            entry.xid = gdk_x11_window_get_xid(gdkWindow);
        int x = 0, y = 0;
        gdk_window_get_origin(gdkWindow, &x, &y);
        entry.frame = {x, y, x + gtk_widget_get_allocated_width(top.window),
                       y + gtk_widget_get_allocated_height(top.window)};
        entry.frames = top.frames;
        for (const auto& [child, widget] : widgets_) {
            if (widget.top != hwnd) continue;
            auto* control = dynamic_cast<Control*>(Wnd::FromHandle(child));
            int cx = 0, cy = 0;
            // Hidden controls, and those whose position cannot be translated, are left out.
            // Control rectangles are relative to the top-level widget, not the screen.
            if (!control || !gtk_widget_get_visible(widget.outer) ||
                !gtk_widget_translate_coordinates(widget.outer, top.window, 0, 0, &cx, &cy))
                continue;
            entry.controls.push_back(
                {control->GetDlgCtrlID(),
                 Rect{cx, cy, cx + gtk_widget_get_allocated_width(widget.outer),
                      cy + gtk_widget_get_allocated_height(widget.outer)}});
        }
        shown.push_back(std::move(entry));
    }
    // The lock covers only the swap, so every GTK call above runs without it.
    std::lock_guard<std::mutex> lock(mutex_);
    shown_ = std::move(shown);
}

// On the GTK thread, sends queued model changes to GTK, runs its pending events, sends the changes
// those caused, and publishes when layout or drawing moved. It returns whether GTK had anything to
// do; other threads get the base behaviour.
bool GtkBackend::Idle(const IdleContext& context) {
    if (!opened_ || failed_ || std::this_thread::get_id() != thread_)
        return UiBackend::Idle(context);
    Flush();
    if (context.modal) {
        auto found = tops_.find(context.modal->GetSafeHwnd());
        // A modal model window is made modal in GTK once, the first time it is the modal one.
        if (found != tops_.end() && !found->second.modal) {
            found->second.modal = true;
            gtk_window_set_modal(GTK_WINDOW(found->second.window), TRUE);
        }
    }
    bool any = false;
    // Handles at most 64 pending events per call, none waited for, so one Idle does not run on
    // through a flood of events.
    for (int i = 0; i < 64 && g_main_context_iteration(nullptr, FALSE); ++i) any = true;
    // Flushed again, because handlers that ran above may have queued handles.
    Flush();
    if (std::exchange(layoutChanged_, false)) Publish();
    return any;
}

void GtkBackend::WaitFor(const bool& done) {
    // done is read by reference, so the response handler that sets it ends the pumping.
    PumpUntil([&] { return done; });
}

// --- system windows ---

int GtkBackend::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
    // Shows a GTK message box built from the flags and waits for an answer. Headless is told of
    // the box before it shows, and Add records the box with its answer afterwards.
    if (!Ready()) return Headless().MessageBox(text, caption, flags);
    RecordEntry entry;
    entry.kind = RecordEntry::Kind::MessageBox;
    entry.className = "MessageBox";
    entry.caption = caption;
    entry.text = text;
    entry.flags = flags;
    Headless().Tell(entry);
    struct Choice {
        const char* label;
        int id;
    };
    std::vector<Choice> choices;
    // The low four bits pick the button set; any value not listed gives a lone OK.
    switch (flags & 0x0F) {
        case MB_OKCANCEL:
            choices = {{"OK", IDOK}, {"Cancel", IDCANCEL}};
            break;
        case MB_ABORTRETRYIGNORE:
            choices = {{"_Abort", IDABORT}, {"_Retry", IDRETRY}, {"_Ignore", IDIGNORE}};
            break;
        case MB_YESNOCANCEL:
            choices = {{"_Yes", IDYES}, {"_No", IDNO}, {"Cancel", IDCANCEL}};
            break;
        case MB_YESNO:
            choices = {{"_Yes", IDYES}, {"_No", IDNO}};
            break;
        case MB_RETRYCANCEL:
            choices = {{"_Retry", IDRETRY}, {"Cancel", IDCANCEL}};
            break;
        default:
            choices = {{"OK", IDOK}};
    }
    GtkMessageType type = GTK_MESSAGE_OTHER;
    // The next four bits pick the icon, which sets GTK's message type; none, or a value not
    // listed, gives GTK_MESSAGE_OTHER.
    switch (flags & 0xF0) {
        case MB_ICONSTOP:
            type = GTK_MESSAGE_ERROR;
            break;
        case MB_ICONQUESTION:
            type = GTK_MESSAGE_QUESTION;
            break;
        case MB_ICONEXCLAMATION:
            type = GTK_MESSAGE_WARNING;
            break;
        case MB_ICONINFORMATION:
            type = GTK_MESSAGE_INFO;
            break;
    }
    GtkWidget* box = gtk_message_dialog_new(OwnerWindow(), GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE,
                                            "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), caption.c_str());
    for (const Choice& choice : choices)
        gtk_dialog_add_button(GTK_DIALOG(box), choice.label, choice.id);
    // Bits 8 to 11 give the default button's index, capped at the last button. Yes/No with 1 there
    // defaults to No; with 3 it also defaults to No.
    const std::size_t defaultIndex = std::min<std::size_t>((flags >> 8) & 0x0F, choices.size() - 1);
    gtk_dialog_set_default_response(GTK_DIALOG(box), choices[defaultIndex].id);
    // Escape and the close box: Cancel when there is one, OK for a lone OK.
    int escape = 0;
    for (const Choice& choice : choices)
        if (choice.id == IDCANCEL) escape = IDCANCEL;
    // A lone OK also answers Escape. Sets such as Yes/No with no Cancel have no escape answer, so
    // non-button responses are ignored and the box waits for a button.
    if (choices.size() == 1) escape = IDOK;
    struct State {
        bool done = false;
        int answer = 0;
        int escape = 0;
    } state{false, 0, escape};
    g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog*, gint response, gpointer data) {
                         auto* s = static_cast<State*>(data);
                         // Button responses are the positive IDs added above; the other responses
                         // are GTK's own.
                         if (response > 0) {
                             s->answer = response;
                         } else if (s->escape) {
                             s->answer = s->escape;
                         } else {
                             return;
                         }
                         s->done = true;
                     }),
                     &state);
    // The close box never destroys the dialog; HideSystem destroys it after the wait.
    g_signal_connect(box, "delete-event", G_CALLBACK(gtk_true), nullptr);
    ShowSystem(box, caption);
    // state lives in this frame, and the dialog that points its handler at it is destroyed by
    // HideSystem before the function returns.
    WaitFor(state.done);
    HideSystem(box);
    entry.result = state.answer;
    Headless().Add(std::move(entry));
    return state.answer;
}

bool GtkBackend::GetOpenFileName(const FileOpenRequest& request, std::string& chosen) {
    if (!Ready()) return UiBackend::GetOpenFileName(request, chosen);
    GtkWidget* dialog =
        gtk_file_chooser_dialog_new(request.title.empty() ? "Open" : request.title.c_str(),
                                    OwnerWindow(), GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                    GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    // "Name|pattern;pattern|Name|pattern||"
    std::vector<std::string> parts;
    std::string part;
    for (char c : request.filter) {
        if (c == '|') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        // An empty name ends the list, as the closing "||" does.
        if (parts[i].empty()) break;
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, parts[i].c_str());
        std::string pattern;
        for (char c : parts[i + 1] + ";") {
            if (c == ';') {
                if (!pattern.empty()) gtk_file_filter_add_pattern(filter, pattern.c_str());
                pattern.clear();
            } else {
                pattern += c;
            }
        }
        gtk_file_chooser_add_filter(chooser, filter);
    }
    if (!request.initialFolder.empty())
        gtk_file_chooser_set_current_folder(chooser, request.initialFolder.c_str());
    // A name containing * or ? is a pattern, not a file name, and is not offered.
    if (!request.initialName.empty() &&
        request.initialName.find_first_of("*?") == std::string::npos)
        gtk_file_chooser_set_current_name(chooser, request.initialName.c_str());
    struct State {
        bool done = false;
        int response = 0;
    } state;
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog*, gint response, gpointer data) {
                         auto* s = static_cast<State*>(data);
                         s->response = response;
                         s->done = true;
                     }),
                     &state);
    g_signal_connect(dialog, "delete-event", G_CALLBACK(gtk_true), nullptr);
    ShowSystem(dialog, gtk_window_get_title(GTK_WINDOW(dialog)));
    WaitFor(state.done);
    bool ok = false;
    if (state.response == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
            chosen = name;
            g_free(name);
            std::string extension = request.defaultExtension;
            // A default of "*.txt" becomes "txt", and "/tmp/report" is returned as
            // "/tmp/report.txt". A name that already has a dot after its last slash is left as
            // chosen.
            if (extension.rfind("*.", 0) == 0) extension = extension.substr(2);
            const std::size_t slash = chosen.rfind('/');
            if (!extension.empty() &&
                chosen.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos)
                chosen += "." + extension;
            ok = true;
        }
    }
    HideSystem(dialog);
    RecordEntry entry;
    entry.kind = RecordEntry::Kind::FileOpen;
    entry.className = "FileOpen";
    entry.caption = request.title;
    entry.text = ok ? chosen : std::string();
    entry.detail = request.filter;
    entry.result = ok ? IDOK : IDCANCEL;
    Headless().Add(std::move(entry));
    return ok;
}

// Lets the user pick a folder; OK is greyed out while the selection fails the request's
// validation. The chosen folder is validated again before it is returned.
bool GtkBackend::BrowseForFolder(const FolderBrowseRequest& request, std::string& chosen) {
    if (!Ready()) return UiBackend::BrowseForFolder(request, chosen);
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        request.title.empty() ? "Browse for Folder" : request.title.c_str(), OwnerWindow(),
        GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel", GTK_RESPONSE_CANCEL, "_OK",
        GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (!request.initialFolder.empty())
        gtk_file_chooser_set_current_folder(chooser, request.initialFolder.c_str());
    struct State {
        bool done = false;
        int response = 0;
        const FolderBrowseRequest* request = nullptr;
        GtkWidget* dialog = nullptr;
    } state{false, 0, &request, dialog};
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog*, gint response, gpointer data) {
                         auto* s = static_cast<State*>(data);
                         s->response = response;
                         s->done = true;
                     }),
                     &state);
    // OK only for a folder the validation takes.
    g_signal_connect(
        chooser, "selection-changed", G_CALLBACK(+[](GtkFileChooser* c, gpointer data) {
            auto* s = static_cast<State*>(data);
            gchar* folder = gtk_file_chooser_get_filename(c);
            const bool fine =
                folder && (!s->request->validate || s->request->validate(std::string(folder)));
            g_free(folder);
            gtk_dialog_set_response_sensitive(GTK_DIALOG(s->dialog), GTK_RESPONSE_ACCEPT, fine);
        }),
        &state);
    g_signal_connect(dialog, "delete-event", G_CALLBACK(gtk_true), nullptr);
    ShowSystem(dialog, gtk_window_get_title(GTK_WINDOW(dialog)));
    WaitFor(state.done);
    bool ok = false;
    if (state.response == GTK_RESPONSE_ACCEPT)
        if (gchar* folder = gtk_file_chooser_get_filename(chooser)) {
            // Checked again after acceptance, so ok is false for any folder the validation
            // rejects.
            ok = !request.validate || request.validate(folder);
            if (ok) chosen = folder;
            g_free(folder);
        }
    HideSystem(dialog);
    RecordEntry entry;
    entry.kind = RecordEntry::Kind::FolderBrowse;
    entry.className = "FolderBrowse";
    entry.caption = request.title;
    entry.text = ok ? chosen : std::string();
    entry.detail = request.initialFolder;
    entry.result = ok ? IDOK : IDCANCEL;
    Headless().Add(std::move(entry));
    return ok;
}

// Shows the printer from data and a copies field, and writes the copies back only on OK. The
// result and the hidden control IDs go to Headless as one record.
int GtkBackend::PrintDialog(PrintDlg& data, const std::vector<int>& hidden) {
    if (!Ready()) return UiBackend::PrintDialog(data, hidden);
    // The printer and copies as the data holds them; the user confirms.
    GtkWidget* dialog = gtk_dialog_new_with_buttons("Print", OwnerWindow(), GTK_DIALOG_MODAL,
                                                    "Cancel", IDCANCEL, "OK", IDOK, nullptr);
    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
    gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
    gtk_container_set_border_width(GTK_CONTAINER(grid), 12);
    GtkWidget* printer = gtk_label_new(data.Printer().c_str());
    gtk_label_set_xalign(GTK_LABEL(printer), 0);
    // Copies range from 1 to 999 in steps of 1; a data value below 1 starts at 1.
    GtkWidget* copies = gtk_spin_button_new_with_range(1, 999, 1);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(copies), std::max(1, data.copies));
    gtk_grid_attach(GTK_GRID(grid), gtk_label_new("Printer:"), 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), printer, 1, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), gtk_label_new("Copies:"), 0, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), copies, 1, 1, 1, 1);
    gtk_container_add(GTK_CONTAINER(area), grid);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), IDOK);
    // The spin button is an entry, so Enter in it confirms with OK.
    gtk_entry_set_activates_default(GTK_ENTRY(copies), TRUE);
    struct State {
        bool done = false;
        int response = 0;
    } state;
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog*, gint response, gpointer d) {
                         auto* s = static_cast<State*>(d);
                         // Any response but OK, closing the window included, counts as Cancel.
                         s->response = response == IDOK ? IDOK : IDCANCEL;
                         s->done = true;
                     }),
                     &state);
    g_signal_connect(dialog, "delete-event", G_CALLBACK(gtk_true), nullptr);
    ShowSystem(dialog, gtk_window_get_title(GTK_WINDOW(dialog)));
    WaitFor(state.done);
    if (state.response == IDOK) {
        data.copies = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(copies));
    }
    HideSystem(dialog);
    RecordEntry entry;
    entry.kind = RecordEntry::Kind::PrintDialog;
    entry.className = "PrintDialog";
    entry.caption = "Print";
    entry.text = data.Printer();
    entry.detail = "copies " + std::to_string(data.JobCopies());
    if (data.JobCollate()) entry.detail += " collate";
    for (int id : hidden) entry.detail += " hidden " + std::to_string(id);
    entry.flags = data.flags;
    entry.result = state.response;
    Headless().Add(std::move(entry));
    return state.response;
}

// Records the page for Headless, then, on the GTK thread, keeps a private copy of the image for
// the preview's frame and asks for a redraw.
void GtkBackend::PreviewPage(Wnd& preview, int page, const ImageDC& image,
                             const std::vector<DrawnText>& texts) {
    Headless().PreviewPage(preview, page, image, texts);
    if (!opened_ || failed_ || std::this_thread::get_id() != thread_) return;
    Wnd* top = &preview;
    while (top->IsChild() && top->GetParent()) top = top->GetParent();
    auto found = tops_.find(top->GetSafeHwnd());
    auto* source = static_cast<cairo_surface_t*>(image.CairoSurface());
    // Flushed so that drawing still pending on the source is in its pixels before the copy.
    cairo_surface_flush(source);
    // The backend keeps its own ARGB32 copy, so the page stays showable whatever later becomes of
    // image.
    cairo_surface_t* copy =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.Width(), image.Height());
    cairo_t* cr = cairo_create(copy);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    // A page drawn before its frame is shown waits for it.
    TopLevel& shown = found != tops_.end() ? found->second : pending_[top->GetSafeHwnd()];
    if (shown.pageImage) cairo_surface_destroy(shown.pageImage);
    shown.pageImage = copy;
    // page exists only once Build has made the frame's drawing area; a page still pending waits
    // for Build to adopt it.
    if (shown.page) gtk_widget_queue_draw(shown.page);
}

// Guards the creation of g_gtk and the handing over of a new reporter.
std::mutex g_gtkMutex;

}  // namespace

// Returns the one backend, creating it on the first call; later calls only hand it the new
// reporter.
UiBackend& GtkUi(std::function<void(const std::string&)> report) {
    std::lock_guard<std::mutex> lock(g_gtkMutex);
    if (!g_gtk)
        g_gtk = new GtkBackend(std::move(report));  // lives to process end
    else
        g_gtk->SetReport(std::move(report));
    return *g_gtk;
}

// The lock only checks that the backend exists. Since it is never deleted, Shown is called after
// the lock is released and takes the backend's own lock.
std::vector<ShownWindow> GtkShownWindows() {
    {
        std::lock_guard<std::mutex> lock(g_gtkMutex);
        if (!g_gtk) return {};
    }
    return g_gtk->Shown();
}

// Registers GtkUi as the factory for the real backend, so every request returns the same
// GtkBackend.
void RegisterGtkBackend() {
    RegisterRealBackend([](std::function<void(const std::string&)> report) -> UiBackend* {
        return &GtkUi(std::move(report));
    });
}

}  // namespace platform
