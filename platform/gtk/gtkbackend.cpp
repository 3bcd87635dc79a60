#include "platform/gtk/gtkbackend.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <typeinfo>
#include <utility>

#include "platform/drawing/cairodc.h"
#include "platform/drawing/gdi.h"
#include "platform/gtk/gtklibrary.h"
#include "platform/printing/printing.h"
#include "platform/printing/printpreview.h"
#include "platform/window/dialog.h"
#include "platform/window/headless.h"
#include "platform/window/input.h"
#include "platform/window/layout.h"
#include "platform/window/messagebox.h"
#include "platform/window/uienvironment.h"

// Of GDK's X11 backend (gdk/gdkx.h brings the X11 macros in).
extern "C" {
GType gdk_x11_window_get_type(void);
unsigned long gdk_x11_window_get_xid(GdkWindow* window);
}

namespace platform {
namespace {

// Layout of a dialog, in pixels.
constexpr int kMargin = 12;
constexpr int kTallBody = 600;  // taller than this: the sections in two columns
constexpr int kFootButtonWidth = 88;
constexpr int kFootHeight = 30;
constexpr int kMinimumWidth = 260;
// What a dialog may take of the screen (ScreenRoom): the monitor's work
// area less what a window manager adds above and below it (a title bar, a
// panel); its body scrolls beyond. Without a monitor: a front desk's screen.
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;
constexpr int kDecorationReserve = 100;

// The widgets' look: compact rows, the Liberation faces the drawing uses.
constexpr char kCss[] =
    "* { font-family: \"Liberation Sans\"; font-size: 9pt; }\n"
    "entry, button, combobox button, spinbutton { min-height: 0; padding-top: 2px; "
    "padding-bottom: 2px; }\n"
    "checkbutton, radiobutton { min-height: 0; padding: 0; }\n"
    // The focus as plainly as the original's: a ring the eye finds at once;
    // a field that takes no typing in the colour of the dialog, not white.
    "button:focus, checkbutton:focus, radiobutton:focus, treeview:focus, "
    "combobox button:focus { outline: 2px solid #1c71d8; outline-offset: -3px; }\n"
    "entry:focus { border-color: #1c71d8; box-shadow: inset 0 0 0 1px #1c71d8; }\n"
    "entry.tekra-read-only, textview.tekra-read-only text { background-image: none; "
    "background-color: #ececec; }\n"
    "entry.tekra-read-only { box-shadow: none; }\n"
    // Only the field with the focus shows its selection: a second blue mark
    // would look like a second focus.
    "entry:not(:focus) selection { background-color: transparent; color: inherit; }\n";

gpointer Tag(HWND hwnd) {
    return reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(hwnd));
}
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

// Keys and focus as a user of the original dialogs knows them.

// Alt and a letter or digit reach the model as its mnemonic: WM_SYSCHAR
// between the key's down and up. False for any other key.
bool PostMnemonic(HWND to, const GdkEventKey* event) {
    if ((event->state & GDK_MOD1_MASK) == 0) return false;
    const guint32 c = gdk_keyval_to_unicode(gdk_keyval_to_lower(event->keyval));
    if (c == 0 || c >= 0x80 || !std::isalnum(static_cast<int>(c))) return false;
    const auto key = static_cast<WPARAM>(std::toupper(static_cast<int>(c)));
    PostMessage(to, WM_SYSKEYDOWN, key, 0);
    PostMessage(to, WM_SYSCHAR, static_cast<WPARAM>(c), 0);
    PostMessage(to, WM_SYSKEYUP, key, 0);
    return true;
}

// The ring the style sheet draws around a focused widget, over a control
// that draws itself (its own dotted line is too faint to find).
void DrawFocusRing(GtkWidget* widget, cairo_t* cr) {
    if (!widget || !gtk_widget_has_focus(widget)) return;
    const double width = gtk_widget_get_allocated_width(widget);
    const double height = gtk_widget_get_allocated_height(widget);
    cairo_save(cr);
    cairo_set_source_rgb(cr, 0x1c / 255.0, 0x71 / 255.0, 0xd8 / 255.0);
    cairo_set_line_width(cr, 2);
    cairo_rectangle(cr, 1, 1, width - 2, height - 2);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// A read-only field looks it and takes no caret: an entry takes no focus; a
// text view, which keys may still scroll, shows no cursor.
void ShowReadOnly(GtkWidget* field, bool readOnly) {
    GtkStyleContext* style = gtk_widget_get_style_context(field);
    if (readOnly)
        gtk_style_context_add_class(style, "tekra-read-only");
    else
        gtk_style_context_remove_class(style, "tekra-read-only");
    if (GTK_IS_TEXT_VIEW(field))
        gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(field), !readOnly);
    else
        gtk_widget_set_can_focus(field, !readOnly);
}

// The focus stays visible after a click as after a key (GTK hides it until
// the keyboard is used).
void OnFocusVisible(GObject* window, GParamSpec*, gpointer) {
    if (!gtk_window_get_focus_visible(GTK_WINDOW(window)))
        gtk_window_set_focus_visible(GTK_WINDOW(window), TRUE);
}
// The underlined letters of captions and labels stay shown (GTK shows them
// only while Alt is held), as the original dialogs show them.
void OnMnemonicsVisible(GObject* window, GParamSpec*, gpointer) {
    if (!gtk_window_get_mnemonics_visible(GTK_WINDOW(window)))
        gtk_window_set_mnemonics_visible(GTK_WINDOW(window), TRUE);
}
void KeepFocusVisible(GtkWindow* window) {
    gtk_window_set_focus_visible(window, TRUE);
    g_signal_connect(window, "notify::focus-visible", G_CALLBACK(OnFocusVisible), nullptr);
    gtk_window_set_mnemonics_visible(window, TRUE);
    g_signal_connect(window, "notify::mnemonics-visible", G_CALLBACK(OnMnemonicsVisible), nullptr);
}

// A control's caption with its mnemonic, the one its dialog gives it where
// it has none of its own.
std::string CaptionOf(const Control& control) {
    if (auto* dialog = dynamic_cast<const Dialog*>(control.GetParent()))
        return dialog->MnemonicText(control);
    return control.GetWindowText();
}

bool DrawsItself(const Control& c) {
    if (c.Kind() == ControlKind::OwnerDrawn) return true;
    const std::type_info& type = typeid(c);
    return type != typeid(Static) && type != typeid(Edit) && type != typeid(Button) &&
           type != typeid(ItemList) && type != typeid(ListCtrl) && type != typeid(DateTimeCtrl) &&
           type != typeid(ProgressCtrl) && type != typeid(Control);
}

bool IsPushButton(const Control& c) {
    return c.Kind() == ControlKind::Button;
}

// Fields take the column after the labels.
bool IsField(ControlKind kind) {
    return kind == ControlKind::Edit || kind == ControlKind::ComboBox ||
           kind == ControlKind::DropDownList || kind == ControlKind::DatePicker;
}

// Widgets that fill the width their grid cell gives them.
bool IsFlexible(GtkWidget* widget) {
    return GTK_IS_SCROLLED_WINDOW(widget) || GTK_IS_PROGRESS_BAR(widget);
}

// The size a control that draws itself asks for: its own rectangle, at
// least wide and tall enough for its text in the dialog font.
Size DrawnSize(Control& c) {
    const Rect own = c.GetWindowRect();
    Size size{std::max(own.Width(), 16), std::max(own.Height(), 16)};
    if (c.Kind() == ControlKind::Static || c.Kind() == ControlKind::ColouredStatic) {
        // A text the program changes while the dialog is up (a status
        // line): room for two lines of a long one.
        size.cx = std::max(size.cx, 480);
        size.cy = std::max(size.cy, 54);
    }
    const std::string text = Plain(c.GetWindowText());
    if (!text.empty()) {
        auto dc = CreateScreenDC(1, 1);
        dc->SelectFont(DialogFont());
        const Size extent = dc->GetTextExtent(text);
        size.cx = std::max(size.cx, extent.cx + 16);
        size.cy = std::max(size.cy, extent.cy + 8);
    }
    return size;
}

std::vector<Control*> ControlsOf(Wnd& window) {
    std::vector<Control*> controls;
    for (Wnd* child : window.Children())
        if (auto* control = dynamic_cast<Control*>(child); control && control->IsChild())
            controls.push_back(control);
    return controls;
}

// The monitor's work area (the first monitor when none is primary).
Rect ScreenArea() {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor && display && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return {0, 0, kScreenWidth, kScreenHeight + kDecorationReserve};
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    return {area.x, area.y, area.x + area.width, area.y + area.height};
}

// What a window may take of the work area.
Size ScreenRoom() {
    const Rect area = ScreenArea();
    return {area.Width(), std::max(area.Height() - kDecorationReserve, 200)};
}

// The print preview's toolbar: its commands go to the frame as the buttons'
// WM_COMMAND; "&Two Page" reads "&One Page" while two pages are shown.
struct PreviewTool {
    int command;
    const char* caption;
};
constexpr PreviewTool kPreviewTools[] = {
    {AFX_ID_PREVIEW_PRINT, "&Print..."}, {AFX_ID_PREVIEW_NEXT, "&Next Page"},
    {AFX_ID_PREVIEW_PREV, "Pre&v Page"}, {AFX_ID_PREVIEW_NUMPAGE, "&Two Page"},
    {AFX_ID_PREVIEW_ZOOMIN, "Zoom &In"}, {AFX_ID_PREVIEW_ZOOMOUT, "Zoom &Out"},
    {AFX_ID_PREVIEW_CLOSE, "&Close"},
};
constexpr int kPageGap = 16;     // around and between the preview's pages
constexpr int kScrollStep = 40;  // an arrow key's scroll in the preview

// The view of a preview frame.
PreviewView* PreviewOf(Wnd& frame) {
    for (Wnd* child : frame.Children())
        if (auto* view = dynamic_cast<PreviewView*>(child)) return view;
    return nullptr;
}

// A report list is as wide as its columns (or its own window), as far as
// the screen allows; its columns scroll within it beyond.
int ReportWidth(const ListCtrl& list) {
    int width = 0;
    for (int i = 0; i < list.GetColumnCount(); ++i)
        width += list.GetColumnWidth(i) > 0 ? list.GetColumnWidth(i) : 100;
    const int own = list.GetWindowRect().Width();
    const int most = std::min(1180, ScreenRoom().cx - 2 * kMargin - 40);
    return std::clamp(std::max(width, own), std::min(360, most), most);
}

// A column of a report list: at least the width it was inserted with, its
// heading and cells aligned as its format says.
GtkTreeViewColumn* ReportColumn(const ListCtrl& list, int index, int backgroundColumn) {
    GtkCellRenderer* cell = gtk_cell_renderer_text_new();
    GtkTreeViewColumn* column = gtk_tree_view_column_new_with_attributes(
        list.GetColumnHeading(index).c_str(), cell, "text", index, "cell-background",
        backgroundColumn, nullptr);
    const int format = list.GetColumnFormat(index);
    const float align = format == LVCFMT_RIGHT ? 1.0f : format == LVCFMT_CENTER ? 0.5f : 0.0f;
    g_object_set(cell, "xalign", align, nullptr);
    gtk_tree_view_column_set_alignment(column, align);
    gtk_tree_view_column_set_resizable(column, TRUE);
    if (list.GetColumnWidth(index) > 0)
        gtk_tree_view_column_set_min_width(column, list.GetColumnWidth(index));
    return column;
}

// Each row's own background ("#rrggbb"), as the list's owner paints it
// through its custom draw (the pending transactions' green rows); empty
// where the row keeps the list's own colours.
std::vector<std::string> RowBackgrounds(ListCtrl& list) {
    constexpr int kRowHeight = 16;  // a row of the model's own painting
    const int rows = list.GetItemCount();
    std::vector<std::string> backgrounds(static_cast<std::size_t>(rows));
    if (rows == 0) return backgrounds;
    // A strip of the rows' left edges: a cell's top-left pixel is its fill.
    ImageDC strip(2, rows * kRowHeight);
    list.OnPaint(strip);
    for (int row = 0; row < rows; ++row) {
        const COLORREF colour = strip.GetPixel(0, row * kRowHeight);
        const bool selected = row == list.GetSelectionMark();
        const COLORREF own = selected ? RGB(0, 120, 215) : RGB(255, 255, 255);
        const COLORREF system = GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
        if (colour == own || colour == system) continue;
        char text[8];
        std::snprintf(text, sizeof text, "#%02x%02x%02x", colour & 0xFF, (colour >> 8) & 0xFF,
                      (colour >> 16) & 0xFF);
        backgrounds[static_cast<std::size_t>(row)] = text;
    }
    return backgrounds;
}

struct TopLevel {
    GtkWidget* window = nullptr;
    GtkWidget* fixed = nullptr;    // a frame's controls
    GtkWidget* body = nullptr;     // a dialog's scrolled rows
    GtkWidget* content = nullptr;  // what the body scrolls
    GtkWidget* foot = nullptr;     // a dialog's button row
    // Labels and what each names (the label column, a grid's row labels).
    std::vector<std::pair<GtkWidget*, GtkWidget*>> names;
    std::vector<GtkWidget*> extras;  // labels of the layout's own
    // Each radio group's hidden member, active while the model has no choice.
    std::map<std::string, GtkWidget*> noChoice;
    GtkWidget* page = nullptr;                 // a preview's page area
    GtkWidget* pageScroll = nullptr;           // what scrolls it
    std::vector<cairo_surface_t*> pageImages;  // the pages shown, left to right
    std::map<int, GtkWidget*> tools;           // the preview's toolbar, by command
    bool dialog = false;
    bool modal = false;
    // Placed beside its owner once it is shown with its size (BesideOwner).
    bool besideOwner = false;
    int frames = 0;
    // Changed since its last frame was drawn: GTK may not yet have given
    // the change its room, so the layout check keeps what the last frame
    // showed.
    bool undrawn = true;
    int focusMoves = 0;
};

struct Widget {
    HWND top = 0;
    ControlKind kind = ControlKind::Static;
    bool drawn = false;
    GtkWidget* widget = nullptr;  // what takes focus and input
    GtkWidget* outer = nullptr;   // what is placed
    GtkWidget* label = nullptr;   // the text beside it
    GtkListStore* store = nullptr;
    std::vector<std::string> items;        // what the widget lists now
    std::vector<std::string> backgrounds;  // a report list's rows' own colours
    int columns = -1;
    std::string radioGroup;
    // What a control that draws itself drew in its last paint.
    struct Text {
        int paint = 0;
        std::string text;
        Size extent;
        bool wraps = false;
    };
    std::vector<Text> texts;
    const void* watched = nullptr;  // the surface whose texts are watched
    Rect placed;                    // in a frame of our own: where it stands
};

class GtkBackend : public UiBackend {
  public:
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

    void SetReport(std::function<void(const std::string&)> report) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (report) report_ = std::move(report);
    }
    std::vector<ShownWindow> Shown() {
        std::lock_guard<std::mutex> lock(mutex_);
        return shown_;
    }
    std::optional<ShownWindow> Closed(std::uint64_t window) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (auto found = closed_.find(window); found != closed_.end()) return found->second;
        return std::nullopt;
    }

    // Signal handlers.
    void EntryChanged(HWND hwnd, GtkWidget* entry);
    void EntryInsert(HWND hwnd, GtkEditable* editable, const gchar* text);
    void TextChanged(HWND hwnd, GtkTextBuffer* buffer);
    void ChangedUndrawn(TopLevel& top);
    void Clicked(HWND hwnd);
    void ComboChanged(HWND hwnd, GtkComboBox* combo);
    void RowChosen(HWND hwnd, GtkTreeSelection* selection);
    void DateEntered(HWND hwnd, GtkEntry* entry);
    void FocusIn(HWND hwnd);
    gboolean Draw(HWND hwnd, cairo_t* cr);
    gboolean DrawPage(HWND top, GtkWidget* area, cairo_t* cr);
    void ToolClicked(HWND top, int command);
    gboolean TopDrawn(HWND top);
    void FocusMoved(HWND top);
    void Mouse(HWND hwnd, double x, double y, int what);
    gboolean Key(HWND top, GdkEventKey* event);
    gboolean Close(HWND top);
    void LayoutChanged() { layoutChanged_ = true; }

  private:
    // True when GTK runs on this thread (opening it on the first call).
    bool Ready();
    void Build(Wnd& window);
    // A preview frame's toolbar and its scrolled page area, into `box`.
    void BuildPreview(HWND hwnd, TopLevel& top, GtkWidget* box);
    // The toolbar as the preview's state allows; what it shows, published.
    void SyncPreviews();
    // A dialog that would run off the screen's edge moves back onto it.
    void KeepOnScreen();
    void PlaceBesideOwners();
    void PublishPreview(Wnd& frame, TopLevel& top, ShownWindow& entry);
    // Page and arrow keys scroll a preview's pages; false for other keys.
    bool ScrollPreview(TopLevel& top, guint key);
    // Page Down at a preview page's foot shows the next page, Page Up at its
    // head the one before (true when the key did so).
    bool TurnPreviewPage(HWND hwnd, TopLevel& top, guint key);
    // The button shown as the default: the one Enter presses.
    void ShowDefault(Dialog& dialog, TopLevel& top);
    GtkWidget* LayOutDialog(Dialog& dialog, TopLevel& top);
    GtkWidget* MakeWidget(Control& control, Widget& widget);
    void Sync(HWND hwnd);
    void SyncTop(Wnd& window, TopLevel& top);
    void SyncControl(Control& control, Widget& widget);
    void SyncList(ItemList& list, Widget& widget);
    void SyncReport(ListCtrl& list, Widget& widget);
    void Flush();
    void Publish();
    // Frames of our own: their controls where the model now puts them.
    void PlaceFrames();
    std::vector<std::string> LayoutFaults(HWND hwnd, TopLevel& top, const Rect& frame);
    void FieldLabelFaults(HWND hwnd, TopLevel& top, std::vector<std::string>& faults);
    // The layout check's rules of the keyboard (see SetGtkLayoutCheck).
    void KeyboardFaults(Dialog& dialog, HWND hwnd, std::vector<std::string>& faults);
    GtkWindow* OwnerWindow();
    // Runs the loops until `done`.
    void WaitFor(const bool& done);

    std::function<void(const std::string&)> report_;
    std::mutex mutex_;  // report_, shown_
    std::vector<ShownWindow> shown_;
    // With the layout check on: each closed window as it was last laid out.
    std::map<std::uint64_t, ShownWindow> closed_;
    bool opened_ = false;
    bool failed_ = false;  // no display: headless
    std::thread::id thread_;
    std::map<HWND, TopLevel> tops_;
    std::map<HWND, TopLevel> pending_;  // pages of frames not shown yet
    std::map<HWND, Widget> widgets_;
    std::set<HWND> dirty_;
    // Message boxes and the other windows of GTK's own, by caption.
    struct SystemWindow {
        GtkWidget* window = nullptr;
        std::string caption;
        int frames = 0;
        const bool* answered = nullptr;  // set once the window has its answer
    };
    std::vector<SystemWindow> system_;

  public:
    // Shows a window of GTK's own over ours; `answered` is its answer's
    // flag, which its wait watches until the window is hidden.
    void ShowSystem(GtkWidget* window, const std::string& caption, const bool& answered);
    void SystemDrawn(GtkWidget* window);
    gboolean SystemKey(GtkWidget* window, GdkEventKey* event);
    void HideSystem(GtkWidget* window);

  private:
    int syncing_ = 0;
    int painting_ = 0;
    bool layoutChanged_ = false;
    HWND focusShown_ = 0;  // the model's focus as last published
    // Typeahead, as the original platform keeps it: a key handed to the
    // model (Enter, Escape, an Alt letter) may open or close a window; the
    // keys typed after it wait until the model has taken it and go then to
    // the window that has the focus (the dialog Enter opened), never to the
    // window they were typed at while it was still on top.
    bool keysInFlight_ = false;
    bool replaying_ = false;
    std::deque<GdkEvent*> typeahead_;
    void PostToModel(HWND to, unsigned key, char c);
    void ReplayTypeahead();
    GdkWindow* FocusedWindow();
};

GtkBackend* g_gtk = nullptr;

// --- GTK callbacks ---

void OnEntryChanged(GtkEditable* editable, gpointer data) {
    g_gtk->EntryChanged(Untag(data), GTK_WIDGET(editable));
}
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
void OnDateActivate(GtkEntry* entry, gpointer data) {
    g_gtk->DateEntered(Untag(data), entry);
}
gboolean OnDateFocusOut(GtkWidget* entry, GdkEvent*, gpointer data) {
    g_gtk->DateEntered(Untag(data), GTK_ENTRY(entry));
    return FALSE;
}
// A drop list's focus is on the button inside it.
void OnFocusChild(GtkContainer*, GtkWidget* child, gpointer data) {
    if (child) g_gtk->FocusIn(Untag(data));
}
gboolean OnFocusIn(GtkWidget*, GdkEvent*, gpointer data) {
    g_gtk->FocusIn(Untag(data));
    return FALSE;
}
gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer data) {
    return g_gtk->Draw(Untag(data), cr);
}
gboolean OnDrawPage(GtkWidget* area, cairo_t* cr, gpointer data) {
    return g_gtk->DrawPage(Untag(data), area, cr);
}
void OnPreviewTool(GtkButton* button, gpointer data) {
    g_gtk->ToolClicked(Untag(g_object_get_data(G_OBJECT(button), "tekra-top")),
                       GPOINTER_TO_INT(data));
}
void OnScrolled(GtkAdjustment*, gpointer) {
    g_gtk->LayoutChanged();
}
gboolean OnTopDrawn(GtkWidget*, cairo_t*, gpointer data) {
    return g_gtk->TopDrawn(Untag(data));
}
void OnSetFocus(GtkWindow*, GtkWidget*, gpointer data) {
    g_gtk->FocusMoved(Untag(data));
}
gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
    g_gtk->Mouse(Untag(data), event->x, event->y, 0);
    return TRUE;
}
gboolean OnCrossing(GtkWidget*, GdkEventCrossing* event, gpointer data) {
    g_gtk->Mouse(Untag(data), event->x, event->y, 0);
    return TRUE;
}
gboolean OnPress(GtkWidget* widget, GdkEventButton* event, gpointer data) {
    if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return TRUE;
    if (gtk_widget_get_can_focus(widget)) gtk_widget_grab_focus(widget);
    g_gtk->Mouse(Untag(data), event->x, event->y, 1);
    return TRUE;
}
gboolean OnRelease(GtkWidget*, GdkEventButton* event, gpointer data) {
    if (event->button == 1) g_gtk->Mouse(Untag(data), event->x, event->y, 2);
    return TRUE;
}
gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
    return g_gtk->Key(Untag(data), event);
}
gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
    return g_gtk->Close(Untag(data));
}
void OnSizeAllocate(GtkWidget*, GdkRectangle*, gpointer) {
    g_gtk->LayoutChanged();
}
gboolean OnSystemDrawn(GtkWidget* window, cairo_t*, gpointer) {
    g_gtk->SystemDrawn(window);
    return FALSE;
}
gboolean OnSystemKey(GtkWidget* window, GdkEventKey* event, gpointer) {
    return g_gtk->SystemKey(window, event);
}
gboolean OnConfigure(GtkWidget*, GdkEvent*, gpointer) {
    g_gtk->LayoutChanged();
    return FALSE;
}

// Posts what a key stroke gives: key down, the character, key up.
void PostKey(HWND to, unsigned key, char c) {
    PostMessage(to, WM_KEYDOWN, key, 0);
    if (c) PostMessage(to, WM_CHAR, static_cast<unsigned char>(c), 0);
    PostMessage(to, WM_KEYUP, key, 0);
}

// --- the backend ---

bool GtkBackend::Ready() {
    if (!opened_) {
        opened_ = true;
        thread_ = std::this_thread::get_id();
        const char* display = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        const bool any = (display && *display) || (wayland && *wayland);
        std::string unloaded;
        const bool loaded = any && LoadGtk(unloaded);
        if (!loaded || !gtk_init_check(nullptr, nullptr)) {
            failed_ = true;
            std::function<void(const std::string&)> report;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                report = report_;
            }
            const std::string line =
                (any && !loaded
                     ? "user interface: GTK cannot be loaded (" + unloaded + ")"
                     : "user interface: GTK cannot open a display" +
                           std::string(any ? " (" + std::string(display ? display : wayland) + ")"
                                           : "")) +
                "; the dialogs run headless";
            if (report) report(line);
            return false;
        }
        GtkCssProvider* css = gtk_css_provider_new();
        gtk_css_provider_load_from_data(css, kCss, -1, nullptr);
        gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(css);
    }
    return !failed_ && std::this_thread::get_id() == thread_;
}

bool GtkBackend::Failed() const {
    // A scripted user's run can fail in real windows too.
    return UiBackend::Failed();
}

bool Scripted() {
    return Headless().StepsLeft() > 0;
}

GtkWidget* GtkBackend::LayOutDialog(Dialog& dialog, TopLevel& top) {
    const HWND hwnd = dialog.GetSafeHwnd();
    const DialogLayout layout = DeclaredLayout(dialog.TemplateId());
    const std::vector<Control*> controls = ControlsOf(dialog);
    std::map<int, Control*> byId;
    for (Control* c : controls) byId.emplace(c->GetDlgCtrlID(), c);
    // Every control's widget, in declaration order; radio buttons of one
    // group join one GTK group, which also holds a hidden member that is
    // active while the model has no choice. Joining turns members on and
    // off: that is no user's click (it would move the model's focus and
    // choice to the group's last member).
    ++syncing_;
    for (Control* c : controls) {
        Widget widget;
        widget.top = hwnd;
        MakeWidget(*c, widget);
        if (c->Kind() == ControlKind::RadioButton && !widget.drawn) {
            widget.radioGroup = c->Declaration().group;
            GtkWidget*& none = top.noChoice[widget.radioGroup];
            if (!none) {
                none = gtk_radio_button_new(nullptr);
                g_object_ref_sink(none);
            }
            gtk_radio_button_join_group(GTK_RADIO_BUTTON(widget.widget), GTK_RADIO_BUTTON(none));
        }
        widgets_[c->GetSafeHwnd()] = widget;
    }
    --syncing_;
    auto widgetOf = [&](int id) -> Widget* {
        auto c = byId.find(id);
        if (c == byId.end()) return nullptr;
        auto w = widgets_.find(c->second->GetSafeHwnd());
        return w == widgets_.end() ? nullptr : &w->second;
    };
    // What the declared layout places elsewhere than a row of its own.
    std::map<int, std::vector<int>> namers;
    std::map<int, std::vector<int>> followers;
    std::set<int> placed;
    for (const auto& [label, field] : layout.labels)
        if (byId.count(label) && byId.count(field)) {
            namers[field].push_back(label);
            placed.insert(label);
        }
    for (const auto& [id, anchor] : layout.beside)
        if (byId.count(id) && byId.count(anchor)) {
            followers[anchor].push_back(id);
            placed.insert(id);
        }
    std::map<int, const DialogLayout::Grid*> gridAt;
    for (const DialogLayout::Grid& grid : layout.grids) {
        if (grid.cells.empty() || grid.cells[0].empty()) continue;
        gridAt[grid.cells[0][0]] = &grid;
        for (const auto& row : grid.cells)
            for (int id : row) placed.insert(id);
    }
    const std::set<int> inRows(layout.inRows.begin(), layout.inRows.end());
    const std::map<int, std::string> captions(layout.captions.begin(), layout.captions.end());
    const std::set<int> sharing(layout.sharedLabels.begin(), layout.sharedLabels.end());
    // Sections by group, in the order they first appear; the foot row.
    struct Section {
        std::string group;
        Control* frame = nullptr;
        std::vector<Control*> rows;
    };
    std::vector<Section> sections;
    std::vector<Control*> foot;
    for (Control* c : controls) {
        const ControlDeclaration& d = c->Declaration();
        const int id = c->GetDlgCtrlID();
        if (d.kind == ControlKind::GroupBox || (placed.count(id) && !gridAt.count(id))) continue;
        if (IsPushButton(*c) && d.group.empty() && !inRows.count(id) && !gridAt.count(id)) {
            foot.push_back(c);
            continue;
        }
        auto found = std::find_if(sections.begin(), sections.end(),
                                  [&](const Section& s) { return s.group == d.group; });
        if (found == sections.end()) {
            sections.push_back(Section{d.group, nullptr, {}});
            found = sections.end() - 1;
        }
        found->rows.push_back(c);
    }
    for (Control* c : controls)
        if (c->Kind() == ControlKind::GroupBox) {
            const std::string name =
                c->Declaration().group.empty() ? c->Declaration().caption : c->Declaration().group;
            for (Section& s : sections)
                if (!s.group.empty() && s.group == name && !s.frame) s.frame = c;
        }
    // A label of the layout's own shows its text as it is.
    auto newLabel = [](const std::string& text) {
        GtkWidget* label = gtk_label_new(text.c_str());
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        gtk_widget_set_valign(label, GTK_ALIGN_CENTER);
        return label;
    };
    // A section is a grid: the label column, then the control and what
    // stands beside it; a control with neither label nor followers that is
    // no field spans the whole row.
    std::vector<GtkWidget*> sectionWidgets;
    for (Section& s : sections) {
        GtkWidget* grid = gtk_grid_new();
        gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
        gtk_grid_set_column_spacing(GTK_GRID(grid), 10);
        struct Cell {
            GtkWidget* widget;
            int column;
            bool span;
        };
        std::vector<std::vector<Cell>> rows;
        int columns = 1;
        bool labelled = false;
        for (Control* c : s.rows)
            if (!c->Declaration().label.empty() || namers.count(c->GetDlgCtrlID())) labelled = true;
        for (Control* c : s.rows) {
            const int id = c->GetDlgCtrlID();
            std::vector<Cell> row;
            if (auto g = gridAt.find(id); g != gridAt.end()) {
                // A grid of values with its row labels and column heads.
                const DialogLayout::Grid& spec = *g->second;
                GtkWidget* table = gtk_grid_new();
                gtk_grid_set_row_spacing(GTK_GRID(table), 4);
                gtk_grid_set_column_spacing(GTK_GRID(table), 16);
                for (std::size_t column = 0; column < spec.columnHeads.size(); ++column) {
                    GtkWidget* head = newLabel(spec.columnHeads[column]);
                    gtk_label_set_xalign(GTK_LABEL(head), 1);
                    gtk_grid_attach(GTK_GRID(table), head, static_cast<int>(column) + 1, 0, 1, 1);
                    top.extras.push_back(head);
                }
                for (std::size_t r = 0; r < spec.cells.size(); ++r) {
                    GtkWidget* name = nullptr;
                    if (r < spec.rowLabels.size()) {
                        name = newLabel(spec.rowLabels[r]);
                        gtk_grid_attach(GTK_GRID(table), name, 0, static_cast<int>(r) + 1, 1, 1);
                        top.extras.push_back(name);
                    }
                    for (std::size_t column = 0; column < spec.cells[r].size(); ++column)
                        if (Widget* cell = widgetOf(spec.cells[r][column])) {
                            if (GTK_IS_LABEL(cell->outer))
                                gtk_label_set_xalign(GTK_LABEL(cell->outer), 1);
                            gtk_grid_attach(GTK_GRID(table), cell->outer,
                                            static_cast<int>(column) + 1, static_cast<int>(r) + 1,
                                            1, 1);
                            if (name && column == 0) top.names.push_back({name, cell->outer});
                        }
                }
                row.push_back({table, 0, true});
                rows.push_back(row);
                continue;
            }
            Widget* own = widgetOf(id);
            if (!own) continue;
            std::vector<GtkWidget*> names;
            const ControlKind kind = c->Kind();
            const bool captioned = kind == ControlKind::Button || kind == ControlKind::CheckBox ||
                                   kind == ControlKind::RadioButton;
            if (captioned && !c->Declaration().label.empty()) {
                // Beside a button the label says what it does; the button's
                // caption carries its letter.
                own->label = newLabel(Plain(c->Declaration().label));
                names.push_back(own->label);
            } else if (!c->Declaration().label.empty()) {
                // The label shows the field's letter underlined.
                own->label = gtk_label_new_with_mnemonic(Mnemonic(dialog.MnemonicText(*c)).c_str());
                gtk_label_set_xalign(GTK_LABEL(own->label), 0);
                gtk_widget_set_valign(own->label, GTK_ALIGN_CENTER);
                gtk_label_set_mnemonic_widget(GTK_LABEL(own->label), own->widget);
                names.push_back(own->label);
            } else if (auto caption = captions.find(id); caption != captions.end()) {
                own->label = newLabel(caption->second);
                names.push_back(own->label);
            }
            for (int namer : namers[id])
                if (Widget* w = widgetOf(namer)) {
                    gtk_widget_set_valign(w->outer, GTK_ALIGN_CENTER);
                    names.push_back(w->outer);
                }
            for (GtkWidget* name : names) top.names.push_back({name, own->outer});
            // Followers of followers stand on the same row.
            std::vector<int> chain;
            for (std::vector<int> next = followers[id]; !next.empty();) {
                const int f = next.front();
                next.erase(next.begin());
                chain.push_back(f);
                const std::vector<int>& more = followers[f];
                next.insert(next.begin(), more.begin(), more.end());
            }
            int column = 0;
            if (!names.empty()) {
                GtkWidget* cell = names.front();
                if (names.size() > 1) {
                    cell = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
                    for (GtkWidget* name : names) gtk_box_pack_start(GTK_BOX(cell), name, 0, 0, 0);
                    gtk_widget_set_valign(cell, GTK_ALIGN_CENTER);
                }
                row.push_back({cell, 0, false});
                column = 1;
            } else if (chain.empty() && IsField(c->Kind()) && labelled) {
                column = 1;
            }
            const bool span = names.empty() && chain.empty() && !IsField(c->Kind());
            row.push_back({own->outer, column, span});
            for (int f : chain)
                if (Widget* w = widgetOf(f)) {
                    if (auto caption = captions.find(f); caption != captions.end()) {
                        w->label = newLabel(caption->second);
                        top.names.push_back({w->label, w->outer});
                        row.push_back({w->label, ++column, false});
                    } else if (sharing.count(f)) {
                        for (GtkWidget* name : names) top.names.push_back({name, w->outer});
                    }
                    row.push_back({w->outer, ++column, false});
                }
            columns = std::max(columns, column + 1);
            rows.push_back(row);
        }
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (const Cell& cell : rows[r]) {
                if (!cell.span && GTK_IS_WIDGET(cell.widget) && !IsFlexible(cell.widget))
                    gtk_widget_set_halign(cell.widget, GTK_ALIGN_START);
                gtk_grid_attach(GTK_GRID(grid), cell.widget, cell.column, static_cast<int>(r),
                                cell.span ? columns + 1 - cell.column : 1, 1);
            }
        // The width a spanning row needs beyond the columns goes to an empty
        // last column, not to the labels'.
        GtkWidget* filler = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_widget_set_hexpand(filler, TRUE);
        gtk_grid_attach(GTK_GRID(grid), filler, columns, 0, 1, 1);
        GtkWidget* section = grid;
        if (!s.frame && !s.group.empty()) {
            // A group whose box the declarations left out (or declared under
            // an id another box took): a frame of its own, named as its group.
            section = gtk_frame_new(s.group.c_str());
            gtk_container_set_border_width(GTK_CONTAINER(grid), 8);
            gtk_container_add(GTK_CONTAINER(section), grid);
        }
        if (s.frame) {
            if (auto frame = widgets_.find(s.frame->GetSafeHwnd()); frame != widgets_.end()) {
                gtk_container_set_border_width(GTK_CONTAINER(grid), 8);
                gtk_container_add(GTK_CONTAINER(frame->second.outer), grid);
                section = frame->second.outer;
            }
        }
        sectionWidgets.push_back(section);
    }
    // The sections down one column, or two when one would be too tall.
    GtkWidget* body = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 16);
    std::vector<int> heights;
    int total = 0;
    for (GtkWidget* section : sectionWidgets) {
        gtk_widget_show_all(section);
        int minimum = 0, natural = 0;
        gtk_widget_get_preferred_height(section, &minimum, &natural);
        heights.push_back(natural);
        total += natural + 10;
    }
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
    gtk_box_pack_start(GTK_BOX(body), column, TRUE, TRUE, 0);
    int filled = 0;
    bool second = false;
    for (std::size_t i = 0; i < sectionWidgets.size(); ++i) {
        if (total > kTallBody && !second && filled > 0 && filled + heights[i] / 2 > total / 2) {
            second = true;
            column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
            gtk_box_pack_start(GTK_BOX(body), column, TRUE, TRUE, 0);
        }
        gtk_box_pack_start(GTK_BOX(column), sectionWidgets[i], FALSE, FALSE, 0);
        filled += heights[i] + 10;
    }
    // The buttons at the foot stay visible; the body scrolls when it does
    // not fit the screen.
    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    for (Control* c : foot)
        if (Widget* w = widgetOf(c->GetDlgCtrlID())) {
            if (!w->drawn) gtk_widget_set_size_request(w->outer, kFootButtonWidth, -1);
            gtk_box_pack_start(GTK_BOX(buttons), w->outer, FALSE, FALSE, 0);
        }
    top.body = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(top.body), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(top.body), TRUE);
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(top.body), TRUE);
    // Scrollbars beside the rows, never over them.
    gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(top.body), FALSE);
    const Size room = ScreenRoom();
    gtk_scrolled_window_set_max_content_width(GTK_SCROLLED_WINDOW(top.body),
                                              room.cx - 2 * kMargin - 16);
    gtk_scrolled_window_set_max_content_height(
        GTK_SCROLLED_WINDOW(top.body),
        room.cy - 2 * kMargin - (foot.empty() ? 0 : kFootHeight + 10) - 16);
    gtk_container_add(GTK_CONTAINER(top.body), body);
    top.content = body;
    GtkWidget* window = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
    gtk_container_set_border_width(GTK_CONTAINER(window), kMargin);
    gtk_box_pack_start(GTK_BOX(window), top.body, TRUE, TRUE, 0);
    if (!foot.empty()) gtk_box_pack_end(GTK_BOX(window), buttons, FALSE, FALSE, 0);
    top.foot = buttons;
    // Widgets the layout left out (a frame of an empty group) still exist
    // for the model, unplaced.
    return window;
}

GtkWidget* GtkBackend::MakeWidget(Control& control, Widget& widget) {
    const HWND hwnd = control.GetSafeHwnd();
    const ControlDeclaration& d = control.Declaration();
    GtkWidget* w = nullptr;
    widget.kind = control.Kind();
    widget.drawn = DrawsItself(control);
    if (widget.drawn) {
        w = gtk_drawing_area_new();
        gtk_widget_add_events(w, GDK_POINTER_MOTION_MASK | GDK_ENTER_NOTIFY_MASK |
                                     GDK_LEAVE_NOTIFY_MASK | GDK_BUTTON_PRESS_MASK |
                                     GDK_BUTTON_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK);
        gtk_widget_set_can_focus(w, d.tabStop && control.Kind() != ControlKind::Static &&
                                        control.Kind() != ControlKind::ColouredStatic);
        g_signal_connect(w, "draw", G_CALLBACK(OnDraw), Tag(hwnd));
        g_signal_connect(w, "motion-notify-event", G_CALLBACK(OnMotion), Tag(hwnd));
        g_signal_connect(w, "enter-notify-event", G_CALLBACK(OnCrossing), Tag(hwnd));
        g_signal_connect(w, "leave-notify-event", G_CALLBACK(OnCrossing), Tag(hwnd));
        g_signal_connect(w, "button-press-event", G_CALLBACK(OnPress), Tag(hwnd));
        g_signal_connect(w, "button-release-event", G_CALLBACK(OnRelease), Tag(hwnd));
        // In a layout of rows the control is as large as it draws itself.
        if (dynamic_cast<Dialog*>(control.GetParent())) {
            const Size size = DrawnSize(control);
            gtk_widget_set_size_request(w, size.cx, size.cy);
        }
        widget.widget = widget.outer = w;
    } else {
        switch (control.Kind()) {
            case ControlKind::Static:
            case ControlKind::ColouredStatic:
                w = gtk_label_new("");
                gtk_label_set_xalign(GTK_LABEL(w), 0);
                gtk_label_set_line_wrap(GTK_LABEL(w), TRUE);
                gtk_label_set_max_width_chars(GTK_LABEL(w), 64);
                widget.widget = widget.outer = w;
                break;
            case ControlKind::Edit:
                if (d.style & kStyleMultiLine) {
                    GtkWidget* view = gtk_text_view_new();
                    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
                    g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), "changed",
                                     G_CALLBACK(OnTextChanged), Tag(hwnd));
                    widget.outer = gtk_scrolled_window_new(nullptr, nullptr);
                    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(widget.outer),
                                                        GTK_SHADOW_IN);
                    gtk_widget_set_size_request(widget.outer, 360, 90);
                    gtk_container_add(GTK_CONTAINER(widget.outer), view);
                    widget.widget = view;
                } else {
                    w = gtk_entry_new();
                    // As wide as its most characters, within reason.
                    gtk_entry_set_width_chars(GTK_ENTRY(w),
                                              d.limit > 0 ? std::clamp(d.limit + 1, 5, 40) : 28);
                    if (d.style & kStylePassword) {
                        gtk_entry_set_visibility(GTK_ENTRY(w), FALSE);
                        gtk_entry_set_input_purpose(GTK_ENTRY(w), GTK_INPUT_PURPOSE_PASSWORD);
                    }
                    if (d.style & (kStyleCardData | kStylePassword))
                        gtk_entry_set_input_hints(
                            GTK_ENTRY(w), static_cast<GtkInputHints>(GTK_INPUT_HINT_NO_SPELLCHECK |
                                                                     GTK_INPUT_HINT_NO_EMOJI));
                    if (d.style & kStyleNumber)
                        gtk_entry_set_input_purpose(GTK_ENTRY(w), GTK_INPUT_PURPOSE_DIGITS);
                    g_signal_connect(w, "insert-text", G_CALLBACK(OnEntryInsert), Tag(hwnd));
                    g_signal_connect(w, "changed", G_CALLBACK(OnEntryChanged), Tag(hwnd));
                    widget.widget = widget.outer = w;
                }
                break;
            case ControlKind::Button:
                w = gtk_button_new_with_mnemonic("");
                // Shown as the default while it has the focus, as Enter
                // presses it then.
                gtk_widget_set_can_default(w, TRUE);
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
                w = control.Kind() == ControlKind::ComboBox ? gtk_combo_box_text_new_with_entry()
                                                            : gtk_combo_box_text_new();
                gtk_widget_set_size_request(w, 180, -1);
                g_signal_connect(w, "changed", G_CALLBACK(OnComboChanged), Tag(hwnd));
                g_signal_connect(w, "set-focus-child", G_CALLBACK(OnFocusChild), Tag(hwnd));
                widget.widget = widget.outer = w;
                break;
            case ControlKind::ListBox:
            case ControlKind::ReportList: {
                GtkWidget* view = gtk_tree_view_new();
                gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view),
                                                  control.Kind() == ControlKind::ReportList);
                g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)), "changed",
                                 G_CALLBACK(OnRowChosen), Tag(hwnd));
                widget.outer = gtk_scrolled_window_new(nullptr, nullptr);
                gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(widget.outer),
                                                    GTK_SHADOW_IN);
                gtk_container_add(GTK_CONTAINER(widget.outer), view);
                widget.widget = view;
                if (auto* report = dynamic_cast<ListCtrl*>(&control)) {
                    gtk_widget_set_size_request(widget.outer, ReportWidth(*report), 180);
                } else {
                    gtk_widget_set_size_request(widget.outer, 360, 120);
                }
                break;
            }
            case ControlKind::DatePicker:
                w = gtk_entry_new();
                gtk_entry_set_width_chars(GTK_ENTRY(w), 11);
                gtk_entry_set_max_length(GTK_ENTRY(w), 10);
                g_signal_connect(w, "activate", G_CALLBACK(OnDateActivate), Tag(hwnd));
                g_signal_connect(w, "focus-out-event", G_CALLBACK(OnDateFocusOut), Tag(hwnd));
                widget.widget = widget.outer = w;
                break;
            case ControlKind::ProgressBar:
                w = gtk_progress_bar_new();
                gtk_widget_set_size_request(w, 360, -1);
                widget.widget = widget.outer = w;
                break;
            case ControlKind::OwnerDrawn:
                break;
        }
    }
    g_signal_connect(widget.widget, "focus-in-event", G_CALLBACK(OnFocusIn), Tag(hwnd));
    // A control's accessible name is its label or caption, never its text.
    if (AtkObject* accessible = gtk_widget_get_accessible(widget.widget)) {
        const std::string name = Plain(d.label.empty() ? d.caption : d.label);
        if (!name.empty() && control.Kind() != ControlKind::Edit)
            atk_object_set_name(accessible, name.c_str());
        else if (!d.label.empty())
            atk_object_set_name(accessible, name.c_str());
    }
    return widget.outer;
}

void GtkBackend::Build(Wnd& window) {
    const HWND hwnd = window.GetSafeHwnd();
    GtkWindow* owner = OwnerWindow();  // before this window is one of ours
    TopLevel& top = tops_[hwnd];
    if (auto waiting = pending_.find(hwnd); waiting != pending_.end()) {
        top.pageImages = std::move(waiting->second.pageImages);
        pending_.erase(waiting);
    }
    auto* dialog = dynamic_cast<Dialog*>(&window);
    top.dialog = dialog != nullptr;
    top.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* gtkWindow = GTK_WINDOW(top.window);
    Rect rect = window.GetWindowRect();
    if (rect.Width() <= 0 || rect.Height() <= 0)
        rect = {rect.left, rect.top, rect.left + 860, rect.top + 900};
    gtk_window_set_resizable(gtkWindow, !top.dialog);
    if (!top.dialog) gtk_window_set_default_size(gtkWindow, rect.Width(), rect.Height());
    // A dialog opened over another stands centred over it, or beside it
    // when it asks to (a help over its sale, placed once it has its size);
    // the others near the screen's corner.
    if (owner && dialog && dialog->GetPlacement() == Dialog::Placement::BesideOwner)
        top.besideOwner = true;
    else if (owner && dialog)
        gtk_window_set_position(gtkWindow, GTK_WIN_POS_CENTER_ON_PARENT);
    else
        gtk_window_move(gtkWindow, std::clamp(rect.left, 0, 40), std::clamp(rect.top, 0, 40));
    if (owner) gtk_window_set_transient_for(gtkWindow, owner);
    g_signal_connect(top.window, "key-press-event", G_CALLBACK(OnKey), Tag(hwnd));
    g_signal_connect(top.window, "delete-event", G_CALLBACK(OnDelete), Tag(hwnd));
    g_signal_connect_after(top.window, "draw", G_CALLBACK(OnTopDrawn), Tag(hwnd));
    g_signal_connect(top.window, "configure-event", G_CALLBACK(OnConfigure), nullptr);
    g_signal_connect(top.window, "size-allocate", G_CALLBACK(OnSizeAllocate), nullptr);
    if (dialog) {
        // A dialog: rows and columns from its declarations and its layout.
        GtkWidget* content = LayOutDialog(*dialog, top);
        gtk_widget_set_size_request(content, kMinimumWidth, -1);
        gtk_container_add(GTK_CONTAINER(top.window), content);
    } else {
        // A frame of our own: its controls where the model puts them (the
        // progress window), or a page filling it (the print preview).
        top.fixed = gtk_fixed_new();
        g_signal_connect(top.fixed, "size-allocate", G_CALLBACK(OnSizeAllocate), nullptr);
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_box_pack_start(GTK_BOX(box), top.fixed, FALSE, FALSE, 0);
        if (ControlsOf(window).empty()) BuildPreview(hwnd, top, box);
        gtk_container_add(GTK_CONTAINER(top.window), box);
        for (Control* c : ControlsOf(window)) {
            Widget widget;
            widget.top = hwnd;
            GtkWidget* outer = MakeWidget(*c, widget);
            if (!outer) continue;
            const Rect place = c->GetWindowRect();
            gtk_widget_set_size_request(outer, std::max(place.Width(), 1),
                                        std::max(place.Height(), 1));
            gtk_fixed_put(GTK_FIXED(top.fixed), outer, place.left, place.top);
            widget.placed = place;
            widgets_[c->GetSafeHwnd()] = widget;
        }
    }
    gtk_widget_show_all(top.window);
    KeepFocusVisible(gtkWindow);
    g_signal_connect_after(top.window, "set-focus", G_CALLBACK(OnSetFocus), Tag(hwnd));
    // The model's state, hidden controls included.
    SyncTop(window, top);
    for (Control* c : ControlsOf(window)) Sync(c->GetSafeHwnd());
    if (Wnd* focus = Wnd::GetFocus()) Sync(focus->GetSafeHwnd());
    // The default button takes Enter through the model; show which it is.
    if (dialog) ShowDefault(*dialog, top);
}

void GtkBackend::ShowDefault(Dialog& dialog, TopLevel& top) {
    // GTK shows a focused button of its own as the default; a button that
    // draws itself shows it itself, and the dialog's default shows none
    // meanwhile.
    Control* focus = dynamic_cast<Control*>(Wnd::GetFocus());
    auto focused = focus ? widgets_.find(focus->GetSafeHwnd()) : widgets_.end();
    const bool drawnHasIt =
        focused != widgets_.end() && focused->second.drawn && dialog.EnterButton(focus) == focus;
    GtkWidget* shown = nullptr;
    if (Control* def = dialog.GetDlgItem(dialog.GetDefID()); def && !drawnHasIt)
        if (auto found = widgets_.find(def->GetSafeHwnd());
            found != widgets_.end() && !found->second.drawn &&
            found->second.kind == ControlKind::Button)
            shown = found->second.widget;
    if (gtk_window_get_default_widget(GTK_WINDOW(top.window)) != shown)
        gtk_window_set_default(GTK_WINDOW(top.window), shown);
}

GtkWindow* GtkBackend::OwnerWindow() {
    // The innermost window a user can reach now.
    const std::vector<Wnd*> reachable = ReachableWindows();
    for (auto it = reachable.rbegin(); it != reachable.rend(); ++it) {
        auto found = tops_.find((*it)->GetSafeHwnd());
        if (found != tops_.end()) return GTK_WINDOW(found->second.window);
    }
    return nullptr;
}

namespace {
std::atomic<bool> g_layoutCheck{false};  // SetGtkLayoutCheck
std::mutex g_shownObserverMutex;
std::function<void()> g_shownObserver;  // SetGtkShownObserver

// Tells the observer, outside every lock of the backend's.
void TellShownObserver() {
    std::function<void()> observer;
    {
        std::lock_guard<std::mutex> lock(g_shownObserverMutex);
        observer = g_shownObserver;
    }
    if (observer) observer();
}
}  // namespace

void GtkBackend::WindowOpened(Wnd& window) {
    Headless().WindowOpened(window);
    if (Ready()) Build(window);
}

void GtkBackend::WindowClosing(Wnd& window, int result) {
    Headless().WindowClosing(window, result);
    if (auto waiting = pending_.find(window.GetSafeHwnd()); waiting != pending_.end()) {
        for (cairo_surface_t* image : waiting->second.pageImages) cairo_surface_destroy(image);
        pending_.erase(waiting);
    }
    auto found = tops_.find(window.GetSafeHwnd());
    if (found == tops_.end()) return;
    const HWND hwnd = found->first;
    if (g_layoutCheck) {
        // The last layout, settled by GTK on this thread before the check
        // reads it, whatever the time the window was given on the screen;
        // a change made since the last frame is not judged (Publish).
        gtk_container_check_resize(GTK_CONTAINER(found->second.window));
        Publish();
        std::lock_guard<std::mutex> lock(mutex_);
        for (const ShownWindow& entry : shown_)
            if (entry.window == hwnd) closed_[hwnd] = entry;
    }
    std::erase_if(widgets_, [&](const auto& entry) { return entry.second.top == hwnd; });
    for (auto& [group, none] : found->second.noChoice) g_object_unref(none);
    for (cairo_surface_t* image : found->second.pageImages) cairo_surface_destroy(image);
    // What the widgets say as they go (focus leaving) is no user's doing.
    ++syncing_;
    gtk_widget_destroy(found->second.window);
    --syncing_;
    tops_.erase(found);
    layoutChanged_ = true;
    Publish();
}

void GtkBackend::WindowChanged(Wnd& window) {
    if (!opened_ || failed_ || std::this_thread::get_id() != thread_) return;
    if (painting_ > 0) return;
    dirty_.insert(window.GetSafeHwnd());
}

void GtkBackend::Flush() {
    while (!dirty_.empty()) {
        std::set<HWND> dirty;
        dirty.swap(dirty_);
        for (HWND hwnd : dirty) Sync(hwnd);
    }
}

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
    ++syncing_;
    SyncControl(*control, found->second);
    --syncing_;
}

void GtkBackend::SyncTop(Wnd& window, TopLevel& top) {
    ++syncing_;
    ChangedUndrawn(top);
    gtk_window_set_title(GTK_WINDOW(top.window), window.GetWindowText().c_str());
    gtk_widget_set_sensitive(top.window, window.IsWindowEnabled());
    if (window.IsWindowVisible() != static_cast<bool>(gtk_widget_get_visible(top.window)))
        gtk_widget_set_visible(top.window, window.IsWindowVisible());
    // The default button may have moved on with the dialog's state.
    if (auto* dialog = dynamic_cast<Dialog*>(&window)) ShowDefault(*dialog, top);
    --syncing_;
}

void GtkBackend::ChangedUndrawn(TopLevel& top) {
    if (!g_layoutCheck) return;
    top.undrawn = true;
    // A frame follows even when nothing shown changed.
    gtk_widget_queue_draw(top.window);
}

void GtkBackend::SyncControl(Control& control, Widget& widget) {
    if (auto top = tops_.find(widget.top); top != tops_.end()) ChangedUndrawn(top->second);
    GtkWidget* w = widget.widget;
    const bool visible = control.IsWindowVisible();
    gtk_widget_set_visible(widget.outer, visible);
    if (widget.label) gtk_widget_set_visible(widget.label, visible);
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
        gtk_widget_queue_draw(w);
    } else {
        switch (widget.kind) {
            case ControlKind::Static:
            case ControlKind::ColouredStatic: {
                auto* label = dynamic_cast<Static*>(&control);
                const COLORREF colour = label ? label->TextColour() : 0;
                // A label naming a field shows its letter underlined.
                auto* dialog = dynamic_cast<Dialog*>(control.GetParent());
                const bool letter = dialog && control.Declaration().label.empty() &&
                                    (control.GetStyle() & SS_NOPREFIX) == 0 &&
                                    dialog->MnemonicOf(control) != 0;
                gchar* escaped = g_markup_escape_text(
                    letter ? Mnemonic(dialog->MnemonicText(control)).c_str() : Plain(text).c_str(),
                    -1);
                char colourText[8];
                std::snprintf(colourText, sizeof colourText, "#%02x%02x%02x", colour & 0xFF,
                              (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
                const std::string markup =
                    "<span foreground=\"" + std::string(colourText) + "\">" + escaped + "</span>";
                g_free(escaped);
                if (letter)
                    gtk_label_set_markup_with_mnemonic(GTK_LABEL(w), markup.c_str());
                else
                    gtk_label_set_markup(GTK_LABEL(w), markup.c_str());
                // At least this wide before it wraps: a wrapping label asks
                // for the height of its narrowest width otherwise.
                gtk_label_set_width_chars(GTK_LABEL(w),
                                          static_cast<int>(std::min<std::size_t>(
                                              g_utf8_strlen(Plain(text).c_str(), -1), 48)));
                break;
            }
            case ControlKind::Edit: {
                auto* edit = dynamic_cast<Edit*>(&control);
                if (GTK_IS_TEXT_VIEW(w)) {
                    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(w));
                    GtkTextIter start, end;
                    gtk_text_buffer_get_bounds(buffer, &start, &end);
                    gchar* now = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
                    if (text != now) gtk_text_buffer_set_text(buffer, text.c_str(), -1);
                    g_free(now);
                    if (edit) gtk_text_view_set_editable(GTK_TEXT_VIEW(w), !edit->IsReadOnly());
                    if (edit) ShowReadOnly(w, edit->IsReadOnly());
                } else {
                    if (edit) {
                        gtk_entry_set_max_length(GTK_ENTRY(w), std::max(edit->GetLimitText(), 0));
                        gtk_editable_set_editable(GTK_EDITABLE(w), !edit->IsReadOnly());
                        ShowReadOnly(w, edit->IsReadOnly());
                    }
                    if (text != gtk_entry_get_text(GTK_ENTRY(w)))
                        gtk_entry_set_text(GTK_ENTRY(w), text.c_str());
                }
                break;
            }
            case ControlKind::Button:
                gtk_button_set_label(GTK_BUTTON(w), Mnemonic(CaptionOf(control)).c_str());
                break;
            case ControlKind::CheckBox:
            case ControlKind::RadioButton: {
                gtk_button_set_label(GTK_BUTTON(w), Mnemonic(CaptionOf(control)).c_str());
                auto* button = dynamic_cast<Button*>(&control);
                const int check = button ? button->GetCheck() : 0;
                gtk_toggle_button_set_inconsistent(GTK_TOGGLE_BUTTON(w),
                                                   check == BST_INDETERMINATE);
                if (check == BST_CHECKED || widget.kind == ControlKind::CheckBox) {
                    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), check == BST_CHECKED);
                } else if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w))) {
                    // The group's choice goes to its hidden member until the
                    // model checks another.
                    auto top = tops_.find(widget.top);
                    if (top != tops_.end())
                        if (auto none = top->second.noChoice.find(widget.radioGroup);
                            none != top->second.noChoice.end())
                            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(none->second), TRUE);
                }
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
                    const std::string date = picker->ShownText();
                    if (date != gtk_entry_get_text(GTK_ENTRY(w)))
                        gtk_entry_set_text(GTK_ENTRY(w), date.c_str());
                }
                break;
            case ControlKind::ProgressBar:
                if (auto* bar = dynamic_cast<ProgressCtrl*>(&control)) {
                    int lower = 0, upper = 0;
                    bar->GetRange(lower, upper);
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
    // The model's focus is its window's focus widget. Whether the window is
    // the active one yet does not matter: taking the focus again selects a
    // field's whole text, and keys typed on as a dialog opens (before the
    // window manager makes it active) would each replace the one before.
    if (Wnd::GetFocus() == &control && visible && !gtk_widget_is_focus(w)) {
        if (gtk_widget_get_can_focus(w)) {
            gtk_widget_grab_focus(w);
        } else if (GTK_IS_COMBO_BOX(w)) {
            // A drop list takes it on its button, once.
            GtkWidget* has = gtk_window_get_focus(GTK_WINDOW(gtk_widget_get_toplevel(w)));
            if (!has || !gtk_widget_is_ancestor(has, w))
                gtk_widget_child_focus(w, GTK_DIR_TAB_FORWARD);
        }
    }
}

void GtkBackend::SyncList(ItemList& list, Widget& widget) {
    std::vector<std::string> items;
    for (int i = 0; i < list.GetCount(); ++i) items.push_back(list.GetText(i));
    GtkWidget* w = widget.widget;
    if (widget.kind == ControlKind::ListBox) {
        if (!widget.store) {
            widget.store = gtk_list_store_new(1, G_TYPE_STRING);
            gtk_tree_view_set_model(GTK_TREE_VIEW(w), GTK_TREE_MODEL(widget.store));
            g_object_unref(widget.store);
            // A long line (a status) wraps within the list's width, whole.
            GtkCellRenderer* text = gtk_cell_renderer_text_new();
            g_object_set(text, "wrap-mode", PANGO_WRAP_WORD_CHAR, "wrap-width", 330, nullptr);
            gtk_tree_view_append_column(GTK_TREE_VIEW(w), gtk_tree_view_column_new_with_attributes(
                                                              "", text, "text", 0, nullptr));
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
    if (gtk_combo_box_get_active(GTK_COMBO_BOX(w)) != list.GetCurSel())
        gtk_combo_box_set_active(GTK_COMBO_BOX(w), list.GetCurSel());
    if (widget.kind == ControlKind::ComboBox && list.GetCurSel() < 0) {
        GtkWidget* entry = gtk_bin_get_child(GTK_BIN(w));
        if (list.GetWindowText() != gtk_entry_get_text(GTK_ENTRY(entry)))
            gtk_entry_set_text(GTK_ENTRY(entry), list.GetWindowText().c_str());
    }
}

void GtkBackend::SyncReport(ListCtrl& list, Widget& widget) {
    GtkTreeView* view = GTK_TREE_VIEW(widget.widget);
    const int columns = std::max(1, list.GetColumnCount());
    if (widget.columns != columns) {
        while (GtkTreeViewColumn* column = gtk_tree_view_get_column(view, 0))
            gtk_tree_view_remove_column(view, column);
        // The cells, then each row's background.
        std::vector<GType> types(columns + 1, G_TYPE_STRING);
        widget.store = gtk_list_store_newv(columns + 1, types.data());
        gtk_tree_view_set_model(view, GTK_TREE_MODEL(widget.store));
        g_object_unref(widget.store);
        for (int i = 0; i < columns; ++i)
            gtk_tree_view_append_column(view, ReportColumn(list, i, columns));
        widget.columns = columns;
        widget.items.clear();
        widget.backgrounds.clear();
    }
    std::vector<std::string> cells;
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
        widget.backgrounds.assign(static_cast<std::size_t>(list.GetItemCount()), std::string());
    }
    // The rows' colours follow the selection and the owner's choice: each
    // changed one set in its place (the rows, their cursor and scroll kept).
    const std::vector<std::string> backgrounds = RowBackgrounds(list);
    for (std::size_t row = 0; row < backgrounds.size() && row < widget.backgrounds.size(); ++row) {
        if (backgrounds[row] == widget.backgrounds[row]) continue;
        GtkTreeIter iter;
        if (gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(widget.store), &iter, nullptr,
                                          static_cast<int>(row)))
            gtk_list_store_set(widget.store, &iter, columns,
                               backgrounds[row].empty() ? nullptr : backgrounds[row].c_str(), -1);
        widget.backgrounds[row] = backgrounds[row];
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
    if (text != edit->GetWindowText()) edit->ReplaceByUser(text);
}

void GtkBackend::EntryInsert(HWND hwnd, GtkEditable* editable, const gchar* text) {
    if (syncing_) return;
    auto* edit = dynamic_cast<Edit*>(Wnd::FromHandle(hwnd));
    if (!edit || !edit->HasStyle(kStyleNumber)) return;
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
    // A radio button that GTK turns off as another of its group is chosen:
    // the model does that itself.
    if (auto found = widgets_.find(hwnd);
        found != widgets_.end() && found->second.kind == ControlKind::RadioButton &&
        GTK_IS_TOGGLE_BUTTON(found->second.widget) &&
        !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(found->second.widget))) {
        dirty_.insert(hwnd);
        return;
    }
    if (button->Declaration().tabStop && Wnd::GetFocus() != button) button->SetFocus();
    if (button->IsWindow()) button->Click();
    // The model decides the check: the widget follows it.
    if (Wnd::FromHandle(hwnd)) dirty_.insert(hwnd);
}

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
    if (!picker->ParseShown(gtk_entry_get_text(entry), date) || date == picker->GetTime() ||
        !picker->PickDate(date))
        dirty_.insert(hwnd);  // back to the model's date
}

void GtkBackend::FocusIn(HWND hwnd) {
    if (syncing_) return;
    Wnd* window = Wnd::FromHandle(hwnd);
    if (window && Wnd::GetFocus() != window) window->SetFocus();
}

gboolean GtkBackend::Draw(HWND hwnd, cairo_t* cr) {
    Wnd* window = Wnd::FromHandle(hwnd);
    if (!window) return FALSE;
    ++painting_;
    if (!window->PaintSurface() && !window->IsInvalid()) window->Invalidate();
    window->UpdateWindow();
    // The texts it draws, for the layout's check; a new surface is watched
    // from a fresh paint on.
    if (auto found = widgets_.find(hwnd); found != widgets_.end())
        if (auto* surface = dynamic_cast<CairoDC*>(window->PaintSurface());
            surface && found->second.watched != surface) {
            found->second.watched = surface;
            found->second.texts.clear();
            surface->SetTextObserver([this, hwnd, surface](const DrawnText& drawn) {
                Wnd* painted = Wnd::FromHandle(hwnd);
                auto w = widgets_.find(hwnd);
                if (!painted || w == widgets_.end() || drawn.text.empty() ||
                    (drawn.format & DT_CALCRECT))
                    return;
                std::vector<Widget::Text>& texts = w->second.texts;
                const int paint = painted->PaintCount();
                if (!texts.empty() && texts.back().paint != paint) texts.clear();
                const bool wraps = (drawn.format & DT_WORDBREAK) != 0;
                Size extent = surface->GetTextExtent(Plain(drawn.text));
                if (wraps) {
                    // Wrapped in its rectangle: as tall as its lines.
                    Rect room = drawn.rect;
                    extent.cy = surface->DrawText(drawn.text, room, drawn.format | DT_CALCRECT);
                    extent.cx = room.Width();
                }
                texts.push_back({paint, drawn.text, extent, wraps});
            });
            window->Invalidate(false);
            window->UpdateWindow();
        }
    --painting_;
    if (auto* image = dynamic_cast<ImageDC*>(window->PaintSurface())) {
        cairo_set_source_surface(cr, static_cast<cairo_surface_t*>(image->CairoSurface()), 0, 0);
        cairo_paint(cr);
    }
    if (auto found = widgets_.find(hwnd); found != widgets_.end())
        DrawFocusRing(found->second.widget, cr);
    return TRUE;
}

gboolean GtkBackend::DrawPage(HWND top, GtkWidget* area, cairo_t* cr) {
    auto found = tops_.find(top);
    cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
    cairo_paint(cr);
    if (found == tops_.end()) return TRUE;
    // The pages side by side, centred across the area: at their size, or
    // scaled down to be seen whole.
    int width = kPageGap, height = 0;
    for (cairo_surface_t* image : found->second.pageImages) {
        width += cairo_image_surface_get_width(image) + kPageGap;
        height = std::max(height, cairo_image_surface_get_height(image));
    }
    const int areaWidth = gtk_widget_get_allocated_width(area);
    const int areaHeight = gtk_widget_get_allocated_height(area);
    double scale = 1.0;
    Wnd* frame = Wnd::FromHandle(top);
    const PreviewView* view = frame ? PreviewOf(*frame) : nullptr;
    if (view && view->WholePage() && width > 0 && height > 0) {
        const double across = static_cast<double>(areaWidth - kPageGap) / (width - kPageGap);
        const double down = static_cast<double>(areaHeight - 2 * kPageGap) / height;
        scale = std::clamp(std::min(across, down), 0.05, 1.0);
    }
    const double gap = kPageGap / scale;
    double x = std::max(gap, (areaWidth / scale - width) / 2 + gap);
    cairo_scale(cr, scale, scale);
    for (cairo_surface_t* image : found->second.pageImages) {
        cairo_set_source_surface(cr, image, x, gap);
        cairo_paint(cr);
        x += cairo_image_surface_get_width(image) + gap;
    }
    return TRUE;
}

void GtkBackend::ToolClicked(HWND top, int command) {
    if (syncing_ || !Wnd::FromHandle(top)) return;
    PostMessage(top, WM_COMMAND, static_cast<WPARAM>(command));
}

gboolean GtkBackend::TopDrawn(HWND top) {
    auto found = tops_.find(top);
    if (found != tops_.end()) {
        ++found->second.frames;
        found->second.undrawn = false;
        layoutChanged_ = true;
    }
    return FALSE;
}

void GtkBackend::FocusMoved(HWND top) {
    if (auto found = tops_.find(top); found != tops_.end()) {
        ++found->second.focusMoves;
        layoutChanged_ = true;
    }
}

void GtkBackend::Mouse(HWND hwnd, double x, double y, int what) {
    if (syncing_) return;
    Wnd* window = Wnd::FromHandle(hwnd);
    if (!window) return;
    const Point screen = window->ClientToScreen({static_cast<int>(x), static_cast<int>(y)});
    MoveMouseTo(screen);
    if (what == 1) PressLeftButton();
    if (what == 2) ReleaseLeftButton();
}

gboolean GtkBackend::Key(HWND top, GdkEventKey* event) {
    auto found = tops_.find(top);
    if (found == tops_.end()) return FALSE;
    if (!replaying_ && (keysInFlight_ || !typeahead_.empty())) {
        typeahead_.push_back(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
        return TRUE;
    }
    Wnd* focus = Wnd::GetFocus();
    Wnd* window = Wnd::FromHandle(top);
    if (!window) return FALSE;
    const HWND target =
        focus && (focus == window || focus->GetParent() == window) ? focus->GetSafeHwnd() : top;
    const guint key = event->keyval;
    if (key == GDK_KEY_Escape) {
        // A frame of our own takes Escape as a character too.
        PostToModel(target, VK_ESCAPE, found->second.dialog ? 0 : 0x1B);
        return TRUE;
    }
    if (found->second.dialog && PostMnemonic(target, event)) {
        keysInFlight_ = true;
        return TRUE;
    }
    GtkWidget* focused = gtk_window_get_focus(GTK_WINDOW(found->second.window));
    if (key == GDK_KEY_Return || key == GDK_KEY_KP_Enter || key == GDK_KEY_ISO_Enter) {
        if (focused && GTK_IS_TEXT_VIEW(focused)) return FALSE;
        // A preview's focused tool is pressed by GTK.
        if (!found->second.dialog && focused && GTK_IS_BUTTON(focused)) return FALSE;
        PostToModel(target, VK_RETURN, '\r');
        return TRUE;
    }
    auto drawn = widgets_.find(target);
    if (key == GDK_KEY_space && drawn != widgets_.end() && drawn->second.drawn) {
        PostToModel(target, VK_SPACE, ' ');
        return TRUE;
    }
    if (!found->second.dialog) {
        // Tab moves among the toolbar's tools; Space presses the focused one.
        if (key == GDK_KEY_Tab || key == GDK_KEY_ISO_Left_Tab || key == GDK_KEY_KP_Tab ||
            (key == GDK_KEY_space && focused && GTK_IS_BUTTON(focused)))
            return FALSE;
        if (TurnPreviewPage(top, found->second, key) || ScrollPreview(found->second, key))
            return TRUE;
        // A frame of our own: its keys are its commands.
        const guint32 c = gdk_keyval_to_unicode(key);
        if (c > 0 && c < 0x80) {
            const char ch = static_cast<char>(c);
            const unsigned virtualKey =
                ch >= 'a' && ch <= 'z' ? static_cast<unsigned>(ch - 32) : static_cast<unsigned>(ch);
            PostToModel(target, virtualKey, ch);
            return TRUE;
        }
    }
    return FALSE;
}

void GtkBackend::PostToModel(HWND to, unsigned key, char c) {
    PostKey(to, key, c);
    keysInFlight_ = true;
}

GdkWindow* GtkBackend::FocusedWindow() {
    // A window of GTK's own (a box, a file dialog) over ours, else the
    // innermost of ours a user can reach.
    for (auto it = system_.rbegin(); it != system_.rend(); ++it)
        if (GdkWindow* window = gtk_widget_get_window(it->window)) return window;
    GtkWindow* owner = OwnerWindow();
    return owner ? gtk_widget_get_window(GTK_WIDGET(owner)) : nullptr;
}

void GtkBackend::ReplayTypeahead() {
    // The loop found its queue empty: the model has taken every key handed
    // to it.
    keysInFlight_ = false;
    while (!typeahead_.empty() && !keysInFlight_) {
        GdkEvent* event = typeahead_.front();
        typeahead_.pop_front();
        if (GdkWindow* to = FocusedWindow()) {
            if (event->key.window != to) {
                if (event->key.window) g_object_unref(event->key.window);
                event->key.window = GDK_WINDOW(g_object_ref(to));
            }
            replaying_ = true;
            gtk_main_do_event(event);
            replaying_ = false;
        }
        gdk_event_free(event);
    }
}

gboolean GtkBackend::Close(HWND top) {
    PostMessage(top, WM_CLOSE);
    return TRUE;  // the model destroys the window
}

void GtkBackend::ShowSystem(GtkWidget* window, const std::string& caption, const bool& answered) {
    system_.push_back({window, caption, 0, &answered});
    // The focus and the underlined letters seen from the start, as in ours.
    KeepFocusVisible(GTK_WINDOW(window));
    // Modal over ours: a modal dialog of ours holds GTK's grab, which would
    // take this window's clicks and keys.
    gtk_window_set_modal(GTK_WINDOW(window), TRUE);
    g_signal_connect_after(window, "draw", G_CALLBACK(OnSystemDrawn), nullptr);
    g_signal_connect(window, "key-press-event", G_CALLBACK(OnSystemKey), nullptr);
    gtk_widget_show_all(window);
}

gboolean GtkBackend::SystemKey(GtkWidget* window, GdkEventKey* event) {
    // A key that reaches the window after its answer (typed on after the
    // Enter that answered it, and taken in the same pass of the loop, while
    // the window still holds the grab) is typeahead: it goes to the window
    // that has the focus once this one is hidden, as the original platform
    // gives it, and never to the window it answered.
    for (const SystemWindow& shown : system_) {
        if (shown.window != window || !shown.answered || !*shown.answered) continue;
        typeahead_.push_back(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
        return TRUE;
    }
    return FALSE;
}

void GtkBackend::SystemDrawn(GtkWidget* window) {
    for (SystemWindow& shown : system_)
        if (shown.window == window) ++shown.frames;
    layoutChanged_ = true;
}

void GtkBackend::HideSystem(GtkWidget* window) {
    std::erase_if(system_, [&](const SystemWindow& shown) { return shown.window == window; });
    gtk_widget_destroy(window);
    Publish();
}

namespace {

// `widget`'s rectangle in `space`'s coordinates; false when it has none.
bool PlaceIn(GtkWidget* widget, GtkWidget* space, Rect& rect) {
    int x = 0, y = 0;
    if (!gtk_widget_get_mapped(widget) ||
        !gtk_widget_translate_coordinates(widget, space, 0, 0, &x, &y))
        return false;
    rect = {x, y, x + gtk_widget_get_allocated_width(widget),
            y + gtk_widget_get_allocated_height(widget)};
    return true;
}

bool SameRect(const Rect& a, const Rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool Overlap(const Rect& a, const Rect& b) {
    return std::min(a.right, b.right) > std::max(a.left, b.left) &&
           std::min(a.bottom, b.bottom) > std::max(a.top, b.top);
}

// A label cut or ellipsized in the room GTK gave it.
bool LabelCut(GtkLabel* label) {
    PangoLayout* layout = gtk_label_get_layout(label);
    if (!layout || pango_layout_is_ellipsized(layout)) return layout != nullptr;
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    GtkWidget* w = GTK_WIDGET(label);
    return width > gtk_widget_get_allocated_width(w) + 1 ||
           height > gtk_widget_get_allocated_height(w) + 1;
}

std::string Quoted(const std::string& text) {
    return "\"" + (text.size() > 40 ? text.substr(0, 40) + "..." : text) + "\"";
}

}  // namespace

std::vector<std::string> GtkBackend::LayoutFaults(HWND hwnd, TopLevel& top, const Rect& frame) {
    std::vector<std::string> faults;
    auto* dialog = dynamic_cast<Dialog*>(Wnd::FromHandle(hwnd));
    if (!dialog || !top.body) return faults;
    const Size room = ScreenRoom();
    const Rect area = ScreenArea();
    if (frame.Width() > room.cx || frame.Height() > room.cy)
        faults.push_back("the window is " + std::to_string(frame.Width()) + " x " +
                         std::to_string(frame.Height()) + ", larger than the screen's " +
                         std::to_string(room.cx) + " x " + std::to_string(room.cy));
    else if (frame.left < area.left || frame.top < area.top || frame.right > area.right ||
             frame.bottom > area.bottom)
        faults.push_back("the window runs off the screen");
    // What is shown: each in the space it lies in (the scrolled body or the
    // foot row), with its name for the lines.
    struct Shown {
        std::string name;
        GtkWidget* widget;
        GtkWidget* space;
        Rect rect;
    };
    std::vector<Shown> shown;
    auto add = [&](const std::string& name, GtkWidget* widget) {
        GtkWidget* space = gtk_widget_is_ancestor(widget, top.content) ? top.content : top.window;
        Rect rect;
        if (gtk_widget_is_visible(widget) && PlaceIn(widget, space, rect))
            shown.push_back({name, widget, space, rect});
    };
    std::map<std::string, std::pair<int, int>> radios;  // group: shown on screen, in the model
    for (auto& [child, widget] : widgets_) {
        if (widget.top != hwnd) continue;
        auto* control = dynamic_cast<Control*>(Wnd::FromHandle(child));
        if (!control || !control->IsWindowVisible() || !gtk_widget_is_visible(widget.outer) ||
            !gtk_widget_get_parent(widget.outer))
            continue;
        const std::string name = "control " + std::to_string(control->GetDlgCtrlID());
        const std::string text = Plain(control->GetWindowText());
        add(name, widget.outer);
        if (widget.label) add("the label of " + name, widget.label);
        if (widget.drawn) {
            const Rect own = control->GetClientRect();
            const int width = std::min(gtk_widget_get_allocated_width(widget.outer), own.Width());
            const int height =
                std::min(gtk_widget_get_allocated_height(widget.outer), own.Height());
            bool caption = false;
            for (const Widget::Text& t : widget.texts) {
                caption = true;
                if (!t.wraps && t.extent.cx > width)
                    faults.push_back(name + ": its text " + Quoted(t.text) + " (" +
                                     std::to_string(t.extent.cx) + " px) is cut to " +
                                     std::to_string(width) + " px");
                if (t.wraps && t.extent.cy > height)
                    faults.push_back(name + ": its text " + Quoted(t.text) + " needs " +
                                     std::to_string(t.extent.cy) + " px, cut to " +
                                     std::to_string(height) + " px");
            }
            if (widget.kind == ControlKind::Button && !caption)
                faults.push_back(name + ": the button shows no caption");
            continue;
        }
        switch (widget.kind) {
            case ControlKind::Static:
            case ControlKind::ColouredStatic:
                if (!text.empty() && LabelCut(GTK_LABEL(widget.widget)))
                    faults.push_back(name + ": its text " + Quoted(text) + " is cut");
                break;
            case ControlKind::Button:
            case ControlKind::CheckBox:
            case ControlKind::RadioButton: {
                GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget.widget));
                if (text.empty() && widget.kind == ControlKind::Button)
                    faults.push_back(name + ": the button shows no caption");
                else if (child && GTK_IS_LABEL(child) && LabelCut(GTK_LABEL(child)))
                    faults.push_back(name + ": its caption " + Quoted(text) + " is cut");
                if (widget.kind == ControlKind::RadioButton) {
                    auto& [onScreen, inModel] = radios[widget.radioGroup];
                    if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget.widget))) ++onScreen;
                    if (auto* radio = dynamic_cast<Button*>(control);
                        radio && radio->GetCheck() == BST_CHECKED)
                        ++inModel;
                }
                break;
            }
            case ControlKind::Edit:
                if (GTK_IS_ENTRY(widget.widget) && !control->HasStyle(kStyleCardData) &&
                    !control->HasStyle(kStylePassword)) {
                    PangoLayout* layout = gtk_entry_get_layout(GTK_ENTRY(widget.widget));
                    int width = 0, height = 0;
                    pango_layout_get_pixel_size(layout, &width, &height);
                    GdkRectangle area;
                    gtk_entry_get_text_area(GTK_ENTRY(widget.widget), &area);
                    if (!text.empty() && width > area.width + 1)
                        faults.push_back(name + ": its text " + Quoted(text) + " is cut");
                }
                break;
            case ControlKind::GroupBox:
                if (GtkWidget* label = gtk_frame_get_label_widget(GTK_FRAME(widget.widget));
                    label && GTK_IS_LABEL(label) && LabelCut(GTK_LABEL(label)))
                    faults.push_back(name + ": its caption " + Quoted(text) + " is cut");
                break;
            default:
                break;
        }
    }
    for (GtkWidget* extra : top.extras) add("a label of the layout", extra);
    // The body's scrollbars stand beside its rows, never over them.
    if (GtkWidget* rows = gtk_bin_get_child(GTK_BIN(top.body)))
        for (GtkWidget* bar : {gtk_scrolled_window_get_hscrollbar(GTK_SCROLLED_WINDOW(top.body)),
                               gtk_scrolled_window_get_vscrollbar(GTK_SCROLLED_WINDOW(top.body))}) {
            Rect b, r;
            if (bar && gtk_widget_get_child_visible(bar) && PlaceIn(bar, top.window, b) &&
                PlaceIn(rows, top.window, r) && Overlap(b, r))
                faults.push_back("a scrollbar of the window lies over its rows");
        }
    for (const auto& [group, counts] : radios) {
        if (counts.first != 1)
            faults.push_back("radio group " + Quoted(group) + " shows " +
                             std::to_string(counts.first) + " choices");
        if (counts.second != 1)
            faults.push_back("radio group " + Quoted(group) + " has " +
                             std::to_string(counts.second) + " choices in the model");
    }
    // Inside, and apart.
    for (const Shown& s : shown) {
        const int width = gtk_widget_get_allocated_width(s.space);
        const int height = gtk_widget_get_allocated_height(s.space);
        if (s.rect.left < 0 || s.rect.top < 0 || s.rect.right > width || s.rect.bottom > height)
            faults.push_back(s.name + " lies outside its window");
    }
    for (std::size_t i = 0; i < shown.size(); ++i)
        for (std::size_t j = i + 1; j < shown.size(); ++j) {
            const Shown& a = shown[i];
            const Shown& b = shown[j];
            if (a.space != b.space || !Overlap(a.rect, b.rect) ||
                gtk_widget_is_ancestor(a.widget, b.widget) ||
                gtk_widget_is_ancestor(b.widget, a.widget))
                continue;
            faults.push_back(a.name + " overlaps " + b.name);
        }
    // A static whose text ends in ':' is a label: something must stand on
    // its row, to its right.
    for (const auto& [child, widget] : widgets_) {
        auto* control = dynamic_cast<Control*>(Wnd::FromHandle(child));
        if (widget.top != hwnd || widget.drawn || !control || !control->IsWindowVisible() ||
            (widget.kind != ControlKind::Static && widget.kind != ControlKind::ColouredStatic))
            continue;
        std::string text = Plain(control->GetWindowText());
        while (!text.empty() && text.back() == ' ') text.pop_back();
        Rect l;
        if (text.empty() || text.back() != ':' || !PlaceIn(widget.outer, top.window, l)) continue;
        const int middle = (l.top + l.bottom) / 2;
        bool named = false;
        for (const auto& [other, field] : widgets_) {
            Rect f;
            if (other != child && field.top == hwnd && gtk_widget_is_visible(field.outer) &&
                PlaceIn(field.outer, top.window, f) && f.left >= l.right - 1 && middle >= f.top &&
                middle <= f.bottom)
                named = true;
        }
        if (!named)
            faults.push_back("the label " + Quoted(text) + " (control " +
                             std::to_string(control->GetDlgCtrlID()) +
                             ") names nothing on its row");
    }
    // A value (a static showing a number or an amount) has something in
    // front of it on its row: its label, or its grid's row label.
    for (const auto& [child, widget] : widgets_) {
        auto* control = dynamic_cast<Control*>(Wnd::FromHandle(child));
        if (widget.top != hwnd || widget.drawn || !control || !control->IsWindowVisible() ||
            (widget.kind != ControlKind::Static && widget.kind != ControlKind::ColouredStatic))
            continue;
        const std::string text = Plain(control->GetWindowText());
        const bool value = !text.empty() && std::isdigit(static_cast<unsigned char>(text.back())) &&
                           text.find_first_not_of("0123456789.,$- ") == std::string::npos;
        Rect v;
        if (!value || !PlaceIn(widget.outer, top.window, v)) continue;
        const int middle = (v.top + v.bottom) / 2;
        bool named = false;
        for (GtkWidget* before : top.extras) {
            Rect b;
            if (gtk_widget_is_visible(before) && PlaceIn(before, top.window, b) &&
                b.right <= v.left + 1 && middle >= b.top && middle <= b.bottom)
                named = true;
        }
        for (const auto& [other, field] : widgets_) {
            Rect b;
            for (GtkWidget* w : {other == child ? nullptr : field.outer, field.label})
                if (w && field.top == hwnd && gtk_widget_is_visible(w) &&
                    PlaceIn(w, top.window, b) && b.right <= v.left + 1 && middle >= b.top &&
                    middle <= b.bottom)
                    named = true;
        }
        if (!named)
            faults.push_back("control " + std::to_string(control->GetDlgCtrlID()) + ": the value " +
                             Quoted(text) + " has no label on its row");
    }
    // Each label on its control's row, in front of it.
    for (const auto& [label, field] : top.names) {
        Rect l, f;
        if (!gtk_widget_is_visible(label) || !gtk_widget_is_visible(field) ||
            !PlaceIn(label, top.window, l) || !PlaceIn(field, top.window, f))
            continue;
        const int middle = (l.top + l.bottom) / 2;
        if (middle < f.top || middle > f.bottom || l.left >= f.left) {
            std::string text = GTK_IS_LABEL(label) ? gtk_label_get_text(GTK_LABEL(label)) : "";
            std::string target = "a control";
            for (const auto& [child, widget] : widgets_)
                if (widget.outer == field)
                    if (auto* c = dynamic_cast<Control*>(Wnd::FromHandle(child)))
                        target = "control " + std::to_string(c->GetDlgCtrlID());
            faults.push_back("the label " + Quoted(text) + " is not on the row of " + target);
        }
    }
    FieldLabelFaults(hwnd, top, faults);
    KeyboardFaults(*dialog, hwnd, faults);
    return faults;
}

void GtkBackend::FieldLabelFaults(HWND hwnd, TopLevel& top, std::vector<std::string>& faults) {
    // Every field has its label: a label naming it (one may name two fields
    // side by side when the layout says so), or a text (a label, a check
    // box) nearest in front of it on its row; never only another field.
    for (const auto& [child, widget] : widgets_) {
        auto* control = dynamic_cast<Control*>(Wnd::FromHandle(child));
        Rect f;
        if (widget.top != hwnd || widget.drawn || !IsField(widget.kind) || !control ||
            !control->IsWindowVisible() || !gtk_widget_is_visible(widget.outer) ||
            !PlaceIn(widget.outer, top.window, f))
            continue;
        // A text to read (a log) is no field to fill in.
        if (control->HasStyle(kStyleMultiLine) && control->HasStyle(kStyleReadOnly)) continue;
        bool named = false;
        for (const auto& [label, field] : top.names)
            named = named || (field == widget.outer && gtk_widget_is_visible(label));
        if (named) continue;
        const int middle = (f.top + f.bottom) / 2;
        int nearest = -1;
        int before = 0;  // the control in front, when it is a field
        auto consider = [&](GtkWidget* w, int field) {
            Rect b;
            if (w && w != widget.outer && gtk_widget_is_visible(w) &&
                !gtk_widget_is_ancestor(widget.outer, w) && PlaceIn(w, top.window, b) &&
                b.right <= f.left + 1 && middle >= b.top && middle <= b.bottom &&
                b.right > nearest) {
                nearest = b.right;
                before = field;
            }
        };
        for (GtkWidget* extra : top.extras) consider(extra, 0);
        for (const auto& [other, w] : widgets_) {
            if (w.top != hwnd) continue;
            const auto* c = dynamic_cast<Control*>(Wnd::FromHandle(other));
            consider(w.outer, !w.drawn && IsField(w.kind) && c ? c->GetDlgCtrlID() : 0);
            consider(w.label, 0);
        }
        const std::string name = "control " + std::to_string(control->GetDlgCtrlID());
        if (nearest < 0)
            faults.push_back(name + ": the field has no label");
        else if (before != 0)
            faults.push_back(name + ": the field has no label (control " + std::to_string(before) +
                             " stands in front of it)");
    }
}

void GtkBackend::KeyboardFaults(Dialog& dialog, HWND hwnd, std::vector<std::string>& faults) {
    auto named = [](Control* c) {
        return c ? "control " + std::to_string(c->GetDlgCtrlID()) : std::string("nothing");
    };
    Control* pressedNow = dialog.EnterButton(Wnd::GetFocus());
    std::map<char, Control*> letters;
    // The statics the layout puts in front of a field as its name.
    std::map<int, int> namedBy;  // label -> field
    for (const auto& [label, field] : DeclaredLayout(dialog.TemplateId()).labels)
        namedBy[label] = field;
    for (const auto& [child, widget] : widgets_) {
        auto* control = dynamic_cast<Control*>(Wnd::FromHandle(child));
        if (widget.top != hwnd || !control || !control->IsWindow() || !control->IsWindowVisible() ||
            !gtk_widget_is_visible(widget.outer))
            continue;
        const std::string name = named(control);
        // Every button and labelled field shows a letter of its own for Alt;
        // a disabled one shows it too, so no other control may share it.
        const bool usable = control->IsWindowEnabled();
        const bool captioned = widget.kind == ControlKind::Button ||
                               widget.kind == ControlKind::CheckBox ||
                               widget.kind == ControlKind::RadioButton;
        const auto* field = dynamic_cast<Edit*>(control);
        const bool labelled = !captioned && !control->Declaration().label.empty() &&
                              IsField(widget.kind) && !(field && field->IsReadOnly());
        // A static naming a field that takes typing or a choice.
        Control* namedField = nullptr;
        if (auto found = namedBy.find(control->GetDlgCtrlID());
            found != namedBy.end() && !captioned && !IsField(widget.kind))
            namedField = dialog.GetDlgItem(found->second);
        const auto* namedEdit = dynamic_cast<Edit*>(namedField);
        const bool naming = namedField && namedField->IsWindowVisible() &&
                            IsField(namedField->Kind()) && !(namedEdit && namedEdit->IsReadOnly());
        const std::string text =
            Plain(captioned || naming ? control->GetWindowText() : control->Declaration().label);
        bool inText = false;
        for (unsigned char ch : text) inText = inText || (ch < 128 && std::isalnum(ch));
        if ((captioned || labelled || naming) && inText) {
            const char letter = dialog.MnemonicOf(*control);
            // Every usable one has one: the dialog moves others to other
            // letters of their texts to give it one.
            if (letter == 0 && (naming ? namedField->IsWindowEnabled() : usable)) {
                faults.push_back(name + ": no underlined letter");
            } else if (letter != 0 && !letters.emplace(letter, control).second) {
                faults.push_back(name + ": its letter '" + std::string(1, letter) + "' is also " +
                                 named(letters[letter]) + "'s");
            }
        }
        if (!usable) continue;
        if (widget.kind == ControlKind::Button) {
            if (Control* pressed = dialog.EnterButton(control); pressed != control)
                faults.push_back(name + ": with the focus on it Enter presses " + named(pressed));
            if (!widget.drawn && !gtk_widget_get_can_default(widget.widget))
                faults.push_back(name + ": not shown as the default while it has the focus");
            if (!widget.drawn && gtk_widget_has_default(widget.widget) && pressedNow != control)
                faults.push_back(name + ": shown as the default while Enter presses " +
                                 named(pressedNow));
        }
        if (auto* edit = dynamic_cast<Edit*>(control); edit && edit->IsReadOnly()) {
            const bool caret = GTK_IS_TEXT_VIEW(widget.widget)
                                   ? gtk_text_view_get_cursor_visible(GTK_TEXT_VIEW(widget.widget))
                                   : gtk_widget_get_can_focus(widget.widget);
            if (caret) faults.push_back(name + ": the read-only field takes a caret");
        }
        // Every list is in the Tab order: its rows can be chosen by keys.
        if ((widget.kind == ControlKind::ListBox || widget.kind == ControlKind::ReportList) &&
            control->Declaration().tabStop && !gtk_widget_get_can_focus(widget.widget))
            faults.push_back(name + ": the list cannot be reached by Tab");
    }
    // The focus is never left on a control that cannot be used (it would
    // show a focus box beside the real one).
    if (auto* focus = dynamic_cast<Control*>(Wnd::GetFocus());
        focus && focus->GetParent() == &dialog && focus->IsWindowVisible() &&
        !focus->IsWindowEnabled())
        faults.push_back(named(focus) + ": has the focus while disabled");
    // The default button is the next step: never one that cannot be used
    // while a button declared before it can.
    if (Control* def = dialog.GetDlgItem(dialog.GetDefID());
        def && def->IsWindowVisible() && !def->IsWindowEnabled()) {
        for (Control* c : dialog.ControlsInOrder()) {
            if (c == def) break;
            if (c->Kind() == ControlKind::Button && c->IsUsable() && c->Declaration().tabStop &&
                c->GetDlgCtrlID() != IDCANCEL) {
                faults.push_back(named(def) + ": the default button is disabled while " + named(c) +
                                 " can be used");
                break;
            }
        }
    }
}

void GtkBackend::Publish() {
    std::vector<ShownWindow> shown;
    for (const SystemWindow& system : system_) {
        GdkWindow* gdkWindow = gtk_widget_get_window(system.window);
        if (!gdkWindow || system.frames == 0) continue;
        ShownWindow entry;
        entry.caption = system.caption;
        if (G_TYPE_CHECK_INSTANCE_TYPE(gdkWindow, gdk_x11_window_get_type()))
            entry.xid = gdk_x11_window_get_xid(gdkWindow);
        int x = 0, y = 0;
        gdk_window_get_origin(gdkWindow, &x, &y);
        entry.frame = {x, y, x + gtk_widget_get_allocated_width(system.window),
                       y + gtk_widget_get_allocated_height(system.window)};
        entry.frames = system.frames;
        // A dialog's buttons by their answers, and the one with the focus.
        if (GTK_IS_DIALOG(system.window)) {
            GtkDialog* dialog = GTK_DIALOG(system.window);
            GtkWidget* focused = gtk_window_get_focus(GTK_WINDOW(system.window));
            for (int answer = IDOK; answer <= IDNO; ++answer) {
                GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, answer);
                Rect rect;
                if (!button || !PlaceIn(button, system.window, rect)) continue;
                entry.controls.push_back({answer, rect});
                if (button == focused) entry.focus = answer;
            }
        }
        shown.push_back(std::move(entry));
    }
    for (auto& [hwnd, top] : tops_) {
        Wnd* window = Wnd::FromHandle(hwnd);
        GdkWindow* gdkWindow = gtk_widget_get_window(top.window);
        if (!window || !gdkWindow || top.frames == 0) continue;
        ShownWindow entry;
        entry.caption = window->GetWindowText();
        entry.window = hwnd;
        entry.templateId = window->TemplateId();
        if (G_TYPE_CHECK_INSTANCE_TYPE(gdkWindow, gdk_x11_window_get_type()))
            entry.xid = gdk_x11_window_get_xid(gdkWindow);
        int x = 0, y = 0;
        gdk_window_get_origin(gdkWindow, &x, &y);
        entry.frame = {x, y, x + gtk_widget_get_allocated_width(top.window),
                       y + gtk_widget_get_allocated_height(top.window)};
        entry.frames = top.frames;
        entry.focusMoves = top.focusMoves;
        if (Wnd* focus = Wnd::GetFocus(); focus && focus->IsChild() && focus->GetParent() == window)
            if (auto* control = dynamic_cast<Control*>(focus))
                entry.focus = control->GetDlgCtrlID();
        // The model learns where GTK placed a dialog and its controls, so
        // that mouse positions agree.
        if (top.dialog && !SameRect(window->GetWindowRect(), entry.frame))
            window->MoveWindow(entry.frame);
        for (const auto& [child, widget] : widgets_) {
            if (widget.top != hwnd) continue;
            auto* control = dynamic_cast<Control*>(Wnd::FromHandle(child));
            int cx = 0, cy = 0;
            if (!control || !gtk_widget_get_visible(widget.outer) ||
                !gtk_widget_translate_coordinates(widget.outer, top.window, 0, 0, &cx, &cy))
                continue;
            const Rect rect{cx, cy, cx + gtk_widget_get_allocated_width(widget.outer),
                            cy + gtk_widget_get_allocated_height(widget.outer)};
            if (top.dialog && !SameRect(control->GetWindowRect(), rect)) {
                control->MoveWindow(rect);
                // A control that draws itself paints again at its new size.
                if (widget.drawn) {
                    control->Invalidate();
                    gtk_widget_queue_draw(widget.outer);
                }
            }
            entry.controls.push_back({control->GetDlgCtrlID(), rect});
        }
        if (top.page) PublishPreview(*window, top, entry);
        if (g_layoutCheck) {
            // A change not yet drawn is judged once it is: until then, what
            // the last frame showed.
            const ShownWindow* before = nullptr;
            if (top.undrawn)
                for (const ShownWindow& last : shown_)
                    if (last.window == hwnd) before = &last;
            entry.faults = before ? before->faults : LayoutFaults(hwnd, top, entry.frame);
        }
        shown.push_back(std::move(entry));
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        shown_ = std::move(shown);
    }
    TellShownObserver();
}

bool GtkBackend::Idle(const IdleContext& context) {
    if (!opened_ || failed_ || std::this_thread::get_id() != thread_)
        return UiBackend::Idle(context);
    Flush();
    if (context.modal) {
        auto found = tops_.find(context.modal->GetSafeHwnd());
        if (found != tops_.end() && !found->second.modal) {
            found->second.modal = true;
            gtk_window_set_modal(GTK_WINDOW(found->second.window), TRUE);
        }
    }
    PlaceFrames();
    SyncPreviews();
    PlaceBesideOwners();
    KeepOnScreen();
    ReplayTypeahead();
    bool any = false;
    for (int i = 0; i < 64 && g_main_context_iteration(nullptr, FALSE); ++i) any = true;
    Flush();
    // A test at the screen sees where the focus went.
    if (Wnd* focus = Wnd::GetFocus(); (focus ? focus->GetSafeHwnd() : 0) != focusShown_) {
        focusShown_ = focus ? focus->GetSafeHwnd() : 0;
        layoutChanged_ = true;
        for (auto& [hwnd, top] : tops_)
            if (auto* dialog = dynamic_cast<Dialog*>(Wnd::FromHandle(hwnd)))
                ShowDefault(*dialog, top);
    }
    if (std::exchange(layoutChanged_, false)) Publish();
    // A script of user actions plays in the real windows as it does
    // headless; a real user takes over when it is done. A failed run (a
    // script's step, or a test's user at the screen) ends every loop at once,
    // as headless.
    if (Scripted() || Failed()) {
        any = UiBackend::Idle(context) || any;
        Flush();
    }
    return any;
}

void GtkBackend::PlaceFrames() {
    for (auto& [hwnd, top] : tops_) {
        Wnd* window = Wnd::FromHandle(hwnd);
        if (!window || top.dialog || !top.fixed) continue;
        // The window follows the model's size (a frame has no page to fill).
        const Rect want = window->GetWindowRect();
        int width = 0, height = 0;
        gtk_window_get_size(GTK_WINDOW(top.window), &width, &height);
        if (!top.page && want.Width() > 0 && want.Height() > 0 &&
            (width != want.Width() || height != want.Height()))
            gtk_window_resize(GTK_WINDOW(top.window), want.Width(), want.Height());
        for (auto& [child, widget] : widgets_) {
            if (widget.top != hwnd) continue;
            Wnd* control = Wnd::FromHandle(child);
            if (!control) continue;
            const Rect place = control->GetWindowRect();
            if (SameRect(place, widget.placed)) continue;
            widget.placed = place;
            gtk_widget_set_size_request(widget.outer, std::max(place.Width(), 1),
                                        std::max(place.Height(), 1));
            gtk_fixed_move(GTK_FIXED(top.fixed), widget.outer, place.left, place.top);
        }
    }
}

void GtkBackend::PlaceBesideOwners() {
    for (auto& [hwnd, top] : tops_) {
        // Its size is known once it has drawn its first frame.
        if (!top.besideOwner || !gtk_widget_get_mapped(top.window) || top.frames == 0) continue;
        GtkWindow* owner = gtk_window_get_transient_for(GTK_WINDOW(top.window));
        top.besideOwner = false;
        if (!owner) continue;
        int x = 0, y = 0, width = 0, height = 0, ownWidth = 0, ownHeight = 0;
        gtk_window_get_position(owner, &x, &y);
        gtk_window_get_size(owner, &width, &height);
        ownWidth = gtk_widget_get_allocated_width(top.window);
        ownHeight = gtk_widget_get_allocated_height(top.window);
        const Rect place =
            PlaceBesideOwner({x, y, x + width, y + height}, ownWidth, ownHeight, ScreenArea());
        gtk_window_move(GTK_WINDOW(top.window), place.left, place.top);
    }
}

void GtkBackend::KeepOnScreen() {
    const Rect area = ScreenArea();
    for (auto& [hwnd, top] : tops_) {
        if (!top.dialog || !gtk_widget_get_mapped(top.window)) continue;
        int x = 0, y = 0, width = 0, height = 0;
        gtk_window_get_position(GTK_WINDOW(top.window), &x, &y);
        gtk_window_get_size(GTK_WINDOW(top.window), &width, &height);
        const int left = std::max(area.left, std::min(x, area.right - width));
        const int upper = std::max(area.top, std::min(y, area.bottom - height));
        if (left != x || upper != y) gtk_window_move(GTK_WINDOW(top.window), left, upper);
    }
}

void GtkBackend::WaitFor(const bool& done) {
    PumpUntil([&] { return done; });
}

// --- system windows ---

int GtkBackend::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
    if (!Ready() || Scripted() || Failed()) return Headless().MessageBox(text, caption, flags);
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
    switch (flags & 0x0F) {
        case MB_OKCANCEL:
            choices = {{"_OK", IDOK}, {"_Cancel", IDCANCEL}};
            break;
        case MB_ABORTRETRYIGNORE:
            choices = {{"_Abort", IDABORT}, {"_Retry", IDRETRY}, {"_Ignore", IDIGNORE}};
            break;
        case MB_YESNOCANCEL:
            choices = {{"_Yes", IDYES}, {"_No", IDNO}, {"_Cancel", IDCANCEL}};
            break;
        case MB_YESNO:
            choices = {{"_Yes", IDYES}, {"_No", IDNO}};
            break;
        case MB_RETRYCANCEL:
            choices = {{"_Retry", IDRETRY}, {"_Cancel", IDCANCEL}};
            break;
        default:
            choices = {{"_OK", IDOK}};
    }
    GtkMessageType type = GTK_MESSAGE_OTHER;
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
    GtkWindow* owner = OwnerWindow();
    GtkWidget* box =
        gtk_message_dialog_new(owner, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), caption.c_str());
    // Over the window it speaks for, or the screen's middle when none of
    // ours is open (a box of an export the host called).
    gtk_window_set_position(GTK_WINDOW(box),
                            owner ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    for (const Choice& choice : choices)
        gtk_dialog_add_button(GTK_DIALOG(box), choice.label, choice.id);
    const std::size_t defaultIndex = std::min<std::size_t>((flags >> 8) & 0x0F, choices.size() - 1);
    gtk_dialog_set_default_response(GTK_DIALOG(box), choices[defaultIndex].id);
    // Escape and the close box answer as the model says (Cancel when there
    // is one, OK for a lone OK).
    const int escape = CloseAnswer(flags);
    struct State {
        bool done = false;
        int answer = 0;
        int escape = 0;
    } state{false, 0, escape};
    g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog*, gint response, gpointer data) {
                         auto* s = static_cast<State*>(data);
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
    g_signal_connect(box, "delete-event", G_CALLBACK(gtk_true), nullptr);
    ShowSystem(box, caption, state.done);
    WaitFor(state.done);
    HideSystem(box);
    entry.result = state.answer;
    Headless().Add(std::move(entry));
    return state.answer;
}

// A file chooser at a size the screen holds whole (GTK would give it the size
// it was last left at), centred on its owner and kept on the screen.
static void FitChooser(GtkWindow* chooser, GtkWindow* owner) {
    const Rect area = ScreenArea();
    const Size room = ScreenRoom();
    const int width = std::min(800, room.cx - 40);
    const int height = std::min(560, room.cy - 40);
    gtk_window_resize(chooser, width, height);
    int x = area.left + (area.Width() - width) / 2;
    int y = area.top + (room.cy - height) / 2;
    if (owner) {
        int left = 0, top = 0, ownerWidth = 0, ownerHeight = 0;
        gtk_window_get_position(owner, &left, &top);
        gtk_window_get_size(owner, &ownerWidth, &ownerHeight);
        x = left + (ownerWidth - width) / 2;
        y = top + (ownerHeight - height) / 2;
    }
    x = std::max(area.left, std::min(x, area.right - width));
    y = std::max(area.top, std::min(y, area.top + room.cy - height));
    gtk_window_move(chooser, x, y);
}

// A button GTK would grey stays pressable.
static void KeepSensitive(GtkWidget* button, GParamSpec*, gpointer) {
    if (!gtk_widget_get_sensitive(button)) gtk_widget_set_sensitive(button, TRUE);
}

bool GtkBackend::GetOpenFileName(const FileOpenRequest& request, std::string& chosen) {
    if (!Ready() || Scripted() || Failed()) return UiBackend::GetOpenFileName(request, chosen);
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
    // Open stays pressable, as the original dialog's: GTK greys it until a
    // moment after the location's text last changed, and Enter typed at the
    // end of a name was lost then. The chooser itself still answers nothing
    // while nothing is named or chosen.
    g_signal_connect(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT),
                     "notify::sensitive", G_CALLBACK(KeepSensitive), nullptr);
    GtkWindow* owner = OwnerWindow();
    ShowSystem(dialog, gtk_window_get_title(GTK_WINDOW(dialog)), state.done);
    FitChooser(GTK_WINDOW(dialog), owner);
    WaitFor(state.done);
    bool ok = false;
    if (state.response == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
            chosen = name;
            g_free(name);
            std::string extension = request.defaultExtension;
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

bool GtkBackend::BrowseForFolder(const FolderBrowseRequest& request, std::string& chosen) {
    if (!Ready() || Scripted() || Failed()) return UiBackend::BrowseForFolder(request, chosen);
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
    GtkWindow* owner = OwnerWindow();
    ShowSystem(dialog, gtk_window_get_title(GTK_WINDOW(dialog)), state.done);
    FitChooser(GTK_WINDOW(dialog), owner);
    WaitFor(state.done);
    bool ok = false;
    if (state.response == GTK_RESPONSE_ACCEPT)
        if (gchar* folder = gtk_file_chooser_get_filename(chooser)) {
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

int GtkBackend::PrintDialog(PrintDlg& data, const std::vector<int>& hidden) {
    if (!Ready() || Scripted() || Failed()) return UiBackend::PrintDialog(data, hidden);
    // The printer and copies as the data holds them; the user confirms.
    GtkWidget* dialog = gtk_dialog_new_with_buttons("Print", OwnerWindow(), GTK_DIALOG_MODAL,
                                                    "_Cancel", IDCANCEL, "_OK", IDOK, nullptr);
    // Room for its buttons whole, whatever the printer's name.
    gtk_window_set_default_size(GTK_WINDOW(dialog), 320, -1);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
    gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
    gtk_container_set_border_width(GTK_CONTAINER(grid), 12);
    GtkWidget* printer = gtk_label_new(data.Printer().c_str());
    gtk_label_set_xalign(GTK_LABEL(printer), 0);
    GtkWidget* copies = gtk_spin_button_new_with_range(1, 999, 1);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(copies), std::max(1, data.copies));
    gtk_grid_attach(GTK_GRID(grid), gtk_label_new("Printer:"), 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), printer, 1, 0, 1, 1);
    GtkWidget* copiesLabel = gtk_label_new_with_mnemonic("Co_pies:");
    gtk_label_set_mnemonic_widget(GTK_LABEL(copiesLabel), copies);
    gtk_grid_attach(GTK_GRID(grid), copiesLabel, 0, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), copies, 1, 1, 1, 1);
    gtk_container_add(GTK_CONTAINER(area), grid);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), IDOK);
    gtk_entry_set_activates_default(GTK_ENTRY(copies), TRUE);
    struct State {
        bool done = false;
        int response = 0;
    } state;
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog*, gint response, gpointer d) {
                         auto* s = static_cast<State*>(d);
                         s->response = response == IDOK ? IDOK : IDCANCEL;
                         s->done = true;
                     }),
                     &state);
    g_signal_connect(dialog, "delete-event", G_CALLBACK(gtk_true), nullptr);
    ShowSystem(dialog, gtk_window_get_title(GTK_WINDOW(dialog)), state.done);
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

void GtkBackend::PreviewPage(Wnd& preview, int page, const ImageDC& image,
                             const std::vector<DrawnText>& texts) {
    Headless().PreviewPage(preview, page, image, texts);
    if (!opened_ || failed_ || std::this_thread::get_id() != thread_) return;
    Wnd* top = &preview;
    while (top->IsChild() && top->GetParent()) top = top->GetParent();
    auto found = tops_.find(top->GetSafeHwnd());
    // The page's own pixels, shared: the view draws each page it shows on
    // a new image and never draws again on one it has shown, so the window
    // keeps what was drawn without a copy of its own.
    auto* source = static_cast<cairo_surface_t*>(image.CairoSurface());
    cairo_surface_flush(source);
    cairo_surface_t* copy = cairo_surface_reference(source);
    // A page drawn before its frame is shown waits for it. The first page
    // shown starts the pages afresh; the next stands beside it.
    TopLevel& shown = found != tops_.end() ? found->second : pending_[top->GetSafeHwnd()];
    const PreviewView* view = PreviewOf(*top);
    const std::size_t slot = view && page > view->CurrentPage()
                                 ? static_cast<std::size_t>(page - view->CurrentPage())
                                 : 0;
    if (slot == 0 || slot > shown.pageImages.size()) {
        for (cairo_surface_t* old : shown.pageImages) cairo_surface_destroy(old);
        shown.pageImages.clear();
    }
    if (slot < shown.pageImages.size()) {
        cairo_surface_destroy(shown.pageImages[slot]);
        shown.pageImages.resize(slot);
    }
    shown.pageImages.push_back(copy);
    if (!shown.page) return;
    if (view && view->WholePage()) {
        // Drawn to fit the area the window gives it: nothing to scroll.
        gtk_widget_set_size_request(shown.page, -1, -1);
        gtk_widget_queue_draw(shown.page);
        return;
    }
    // The area as large as its pages: the scrolled window scrolls them.
    int width = kPageGap, height = 0;
    for (cairo_surface_t* image : shown.pageImages) {
        width += cairo_image_surface_get_width(image) + kPageGap;
        height = std::max(height, cairo_image_surface_get_height(image));
    }
    gtk_widget_set_size_request(shown.page, width, height + 2 * kPageGap);
    gtk_widget_queue_draw(shown.page);
}

void GtkBackend::BuildPreview(HWND hwnd, TopLevel& top, GtkWidget* box) {
    GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    gtk_container_set_border_width(GTK_CONTAINER(bar), 4);
    for (const PreviewTool& tool : kPreviewTools) {
        // Tab reaches each tool, its focus seen; Enter or Space presses
        // the focused one. Other keys stay with the preview's own table.
        GtkWidget* button = gtk_button_new_with_mnemonic(Mnemonic(tool.caption).c_str());
        g_object_set_data(G_OBJECT(button), "tekra-top", Tag(hwnd));
        g_signal_connect(button, "clicked", G_CALLBACK(OnPreviewTool),
                         GINT_TO_POINTER(tool.command));
        gtk_box_pack_start(GTK_BOX(bar), button, FALSE, FALSE, 0);
        top.tools[tool.command] = button;
    }
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    top.page = gtk_drawing_area_new();
    g_signal_connect(top.page, "draw", G_CALLBACK(OnDrawPage), Tag(hwnd));
    top.pageScroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(top.pageScroll), FALSE);
    gtk_widget_set_hexpand(top.pageScroll, TRUE);
    gtk_widget_set_vexpand(top.pageScroll, TRUE);
    gtk_container_add(GTK_CONTAINER(top.pageScroll), top.page);
    for (GtkAdjustment* adjustment :
         {gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(top.pageScroll)),
          gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(top.pageScroll))}) {
        g_signal_connect(adjustment, "value-changed", G_CALLBACK(OnScrolled), nullptr);
        g_signal_connect(adjustment, "changed", G_CALLBACK(OnScrolled), nullptr);
    }
    gtk_box_pack_start(GTK_BOX(box), top.pageScroll, TRUE, TRUE, 0);
    // Shown maximised: the whole work area, the pages scrolled within it.
    const Rect area = ScreenArea();
    const Size room = ScreenRoom();
    gtk_window_set_default_size(GTK_WINDOW(top.window), room.cx, room.cy);
    gtk_window_move(GTK_WINDOW(top.window), area.left, area.top);
}

void GtkBackend::SyncPreviews() {
    for (auto& [hwnd, top] : tops_) {
        Wnd* frame = Wnd::FromHandle(hwnd);
        const PreviewView* view = frame && top.page ? PreviewOf(*frame) : nullptr;
        if (!view || !view->PreviewActive()) continue;
        const bool two = view->PagesShown() > 1;
        const std::map<int, bool> usable = {
            {AFX_ID_PREVIEW_NEXT, view->CurrentPage() < view->LastPage()},
            {AFX_ID_PREVIEW_PREV, view->CurrentPage() > view->FirstPage()},
            {AFX_ID_PREVIEW_NUMPAGE, two || view->LastPage() > view->FirstPage()},
            {AFX_ID_PREVIEW_ZOOMIN, !view->ZoomedIn()},
            {AFX_ID_PREVIEW_ZOOMOUT, !view->WholePage()},
        };
        ++syncing_;
        for (const auto& [command, on] : usable)
            if (auto tool = top.tools.find(command); tool != top.tools.end())
                gtk_widget_set_sensitive(tool->second, on);
        if (auto tool = top.tools.find(AFX_ID_PREVIEW_NUMPAGE); tool != top.tools.end()) {
            const std::string caption = Mnemonic(two ? "&One Page" : "&Two Page");
            if (caption != gtk_button_get_label(GTK_BUTTON(tool->second))) {
                gtk_button_set_label(GTK_BUTTON(tool->second), caption.c_str());
                layoutChanged_ = true;
            }
        }
        --syncing_;
    }
}

void GtkBackend::PublishPreview(Wnd& frame, TopLevel& top, ShownWindow& entry) {
    for (const auto& [command, button] : top.tools) {
        if (gtk_widget_has_focus(button)) entry.focus = command;
        int x = 0, y = 0;
        if (gtk_widget_get_visible(button) &&
            gtk_widget_translate_coordinates(button, top.window, 0, 0, &x, &y))
            entry.controls.push_back({command,
                                      {x, y, x + gtk_widget_get_allocated_width(button),
                                       y + gtk_widget_get_allocated_height(button)}});
    }
    const PreviewView* view = PreviewOf(frame);
    if (!view || !top.pageScroll) return;
    ShownWindow::Preview preview;
    preview.page = view->CurrentPage();
    preview.pagesShown = static_cast<int>(top.pageImages.size());
    preview.zoomedIn = view->ZoomedIn();
    preview.wholePage = view->WholePage();
    GtkScrolledWindow* scroll = GTK_SCROLLED_WINDOW(top.pageScroll);
    GtkAdjustment* across = gtk_scrolled_window_get_hadjustment(scroll);
    GtkAdjustment* down = gtk_scrolled_window_get_vadjustment(scroll);
    preview.area = {static_cast<int>(gtk_adjustment_get_upper(across)),
                    static_cast<int>(gtk_adjustment_get_upper(down))};
    const int left = static_cast<int>(gtk_adjustment_get_value(across));
    const int upper = static_cast<int>(gtk_adjustment_get_value(down));
    preview.inView = {left, upper, left + static_cast<int>(gtk_adjustment_get_page_size(across)),
                      upper + static_cast<int>(gtk_adjustment_get_page_size(down))};
    entry.preview = preview;
}

bool GtkBackend::TurnPreviewPage(HWND hwnd, TopLevel& top, guint key) {
    const bool down = key == GDK_KEY_Page_Down || key == GDK_KEY_KP_Page_Down;
    const bool up = key == GDK_KEY_Page_Up || key == GDK_KEY_KP_Page_Up;
    if (!top.pageScroll || (!down && !up)) return false;
    // The page's end reached (or the page seen whole): the key turns it.
    GtkAdjustment* adjustment =
        gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(top.pageScroll));
    const double value = gtk_adjustment_get_value(adjustment);
    const bool atEnd = down ? value + gtk_adjustment_get_page_size(adjustment) >=
                                  gtk_adjustment_get_upper(adjustment) - 1
                            : value <= gtk_adjustment_get_lower(adjustment) + 1;
    if (!atEnd) return false;
    ToolClicked(hwnd, down ? AFX_ID_PREVIEW_NEXT : AFX_ID_PREVIEW_PREV);
    keysInFlight_ = true;  // the next key waits for the page turned
    return true;
}

bool GtkBackend::ScrollPreview(TopLevel& top, guint key) {
    if (!top.pageScroll) return false;
    GtkScrolledWindow* scroll = GTK_SCROLLED_WINDOW(top.pageScroll);
    GtkAdjustment* down = gtk_scrolled_window_get_vadjustment(scroll);
    GtkAdjustment* across = gtk_scrolled_window_get_hadjustment(scroll);
    GtkAdjustment* adjustment = down;
    double by = 0;
    switch (key) {
        case GDK_KEY_Page_Down:
        case GDK_KEY_KP_Page_Down:
            by = gtk_adjustment_get_page_increment(down);
            break;
        case GDK_KEY_Page_Up:
        case GDK_KEY_KP_Page_Up:
            by = -gtk_adjustment_get_page_increment(down);
            break;
        case GDK_KEY_Down:
        case GDK_KEY_KP_Down:
            by = kScrollStep;
            break;
        case GDK_KEY_Up:
        case GDK_KEY_KP_Up:
            by = -kScrollStep;
            break;
        case GDK_KEY_Right:
        case GDK_KEY_KP_Right:
            adjustment = across;
            by = kScrollStep;
            break;
        case GDK_KEY_Left:
        case GDK_KEY_KP_Left:
            adjustment = across;
            by = -kScrollStep;
            break;
        case GDK_KEY_Home:
            by = -gtk_adjustment_get_upper(down);
            break;
        case GDK_KEY_End:
            by = gtk_adjustment_get_upper(down);
            break;
        default:
            return false;
    }
    // set_value keeps the value within the adjustment's range.
    gtk_adjustment_set_value(adjustment, gtk_adjustment_get_value(adjustment) + by);
    return true;
}

std::mutex g_gtkMutex;

}  // namespace

UiBackend& GtkUi(std::function<void(const std::string&)> report) {
    std::lock_guard<std::mutex> lock(g_gtkMutex);
    if (!g_gtk)
        g_gtk = new GtkBackend(std::move(report));  // lives to process end
    else
        g_gtk->SetReport(std::move(report));
    return *g_gtk;
}

std::optional<ShownWindow> GtkClosedWindow(std::uint64_t window) {
    {
        std::lock_guard<std::mutex> lock(g_gtkMutex);
        if (!g_gtk) return std::nullopt;
    }
    return g_gtk->Closed(window);
}

std::vector<ShownWindow> GtkShownWindows() {
    {
        std::lock_guard<std::mutex> lock(g_gtkMutex);
        if (!g_gtk) return {};
    }
    return g_gtk->Shown();
}

void SetGtkShownObserver(std::function<void()> observer) {
    std::lock_guard<std::mutex> lock(g_shownObserverMutex);
    g_shownObserver = std::move(observer);
}

void SetGtkLayoutCheck(bool on) {
    g_layoutCheck = on;
}

void RegisterGtkBackend() {
    RegisterRealBackend([](std::function<void(const std::string&)> report) -> UiBackend* {
        return &GtkUi(std::move(report));
    });
}

}  // namespace platform
