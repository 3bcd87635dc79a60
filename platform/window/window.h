#pragma once
// Windows and their messages: handles, a thread-safe queue per thread, modal
// loops that nest, a wait that pumps, window timers on the platform clock.
//
// A window belongs to the thread that creates it; its messages are handled on
// that thread. Any thread may post to a window (never blocks) or send to it
// (the handler runs on the window's thread, the sender waits for the result
// and meanwhile serves the messages sent to its own windows, so two threads
// sending to each other, or a sender aimed at a window whose thread sits in a
// nested modal loop, cannot deadlock). Handles are never reused: a message for
// a window that has been destroyed is dropped (a send to it answers 0), so a
// worker that posts after the window closed is harmless.
//
// Loops take, in this order: messages sent from other threads, posted
// messages, then the due timer with the earliest due time (as WM_TIMER;
// equal times in the order they were armed). A timer of period p set at t
// falls due at t + p, t + 2p, ...; a timer whose falls were missed (the clock
// moved on by several periods before a loop looked) is delivered once and
// next falls at its first due time after now. With the fake clock nothing
// falls due until the clock is advanced.
// When a loop has nothing to take it lets the user-interface backend act (the
// headless backend plays its script there) and then waits for work.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/drawing/drawing.h"

namespace platform {

class WindowQueue;
class Event;

using HWND = std::uint64_t;  // 0 is no window
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

constexpr unsigned WM_NULL = 0x0000;
constexpr unsigned WM_CREATE = 0x0001;
constexpr unsigned WM_DESTROY = 0x0002;
constexpr unsigned WM_SETFOCUS = 0x0007;
constexpr unsigned WM_KILLFOCUS = 0x0008;
constexpr unsigned WM_SETTEXT = 0x000C;
constexpr unsigned WM_PAINT = 0x000F;
constexpr unsigned WM_CLOSE = 0x0010;
constexpr unsigned WM_ENABLE = 0x000A;
constexpr unsigned WM_ERASEBKGND = 0x0014;
constexpr unsigned WM_SETCURSOR = 0x0020;
constexpr unsigned WM_SETFONT = 0x0030;
constexpr unsigned WM_GETFONT = 0x0031;
constexpr unsigned WM_WINDOWPOSCHANGED = 0x0047;
constexpr unsigned WM_NOTIFY = 0x004E;
constexpr unsigned WM_GETDLGCODE = 0x0087;
constexpr unsigned WM_KEYDOWN = 0x0100;
constexpr unsigned WM_KEYUP = 0x0101;
constexpr unsigned WM_CHAR = 0x0102;
// A key pressed with Alt held, and its character (a mnemonic).
constexpr unsigned WM_SYSKEYDOWN = 0x0104;
constexpr unsigned WM_SYSKEYUP = 0x0105;
constexpr unsigned WM_SYSCHAR = 0x0106;
constexpr unsigned WM_KEYFIRST = 0x0100;
constexpr unsigned WM_KEYLAST = 0x0109;
constexpr unsigned WM_INITDIALOG = 0x0110;
constexpr unsigned WM_COMMAND = 0x0111;
constexpr unsigned WM_TIMER = 0x0113;
constexpr unsigned WM_CTLCOLORSTATIC = 0x0138;
constexpr unsigned WM_MOUSEMOVE = 0x0200;
constexpr unsigned WM_LBUTTONDOWN = 0x0201;
constexpr unsigned WM_LBUTTONUP = 0x0202;
constexpr unsigned WM_LBUTTONDBLCLK = 0x0203;
constexpr unsigned WM_RBUTTONDOWN = 0x0204;
constexpr unsigned WM_RBUTTONUP = 0x0205;
constexpr unsigned WM_RBUTTONDBLCLK = 0x0206;
constexpr unsigned WM_MBUTTONDOWN = 0x0207;
constexpr unsigned WM_MBUTTONUP = 0x0208;
constexpr unsigned WM_FLOATSTATUS = 0x036D;
constexpr unsigned WM_IDLEUPDATECMDUI = 0x0363;
constexpr unsigned WM_QUIT = 0x0012;
constexpr unsigned WM_USER = 0x0400;
constexpr unsigned WM_APP = 0x8000;

constexpr unsigned VK_LBUTTON = 0x01;
constexpr unsigned VK_TAB = 0x09;
constexpr unsigned VK_RETURN = 0x0D;
constexpr unsigned VK_ESCAPE = 0x1B;
constexpr unsigned VK_SPACE = 0x20;

// Mouse message key flags (wParam).
constexpr WPARAM MK_LBUTTON = 0x0001;

// Window styles (GetStyle), extended styles (GetExStyle) and the button
// styles that share the low word.
constexpr unsigned WS_POPUP = 0x80000000;
constexpr unsigned WS_CHILD = 0x40000000;
constexpr unsigned WS_VISIBLE = 0x10000000;
constexpr unsigned WS_DISABLED = 0x08000000;
constexpr unsigned WS_CLIPSIBLINGS = 0x04000000;
constexpr unsigned WS_CLIPCHILDREN = 0x02000000;
constexpr unsigned WS_CAPTION = 0x00C00000;
constexpr unsigned WS_TABSTOP = 0x00010000;
constexpr unsigned BS_PUSHBUTTON = 0x0000;
constexpr unsigned BS_DEFPUSHBUTTON = 0x0001;
constexpr unsigned BS_LEFT = 0x0100;
constexpr unsigned BS_RIGHT = 0x0200;
constexpr unsigned BS_CENTER = 0x0300;
constexpr unsigned BS_TOP = 0x0400;
constexpr unsigned BS_BOTTOM = 0x0800;
constexpr unsigned BS_VCENTER = 0x0C00;
constexpr unsigned BS_MULTILINE = 0x2000;
// A button with it tells its parent when it gets and loses the focus
// (BN_SETFOCUS, BN_KILLFOCUS).
constexpr unsigned BS_NOTIFY = 0x4000;
constexpr unsigned BS_FLAT = 0x8000;
constexpr unsigned WS_EX_DLGMODALFRAME = 0x00000001;
constexpr unsigned WS_EX_CLIENTEDGE = 0x00000200;
constexpr unsigned WS_EX_STATICEDGE = 0x00020000;

// Dialog codes (WM_GETDLGCODE) and the default-button query.
constexpr LRESULT DLGC_DEFPUSHBUTTON = 0x0010;
constexpr LRESULT DLGC_UNDEFPUSHBUTTON = 0x0020;
constexpr LRESULT DLGC_BUTTON = 0x2000;
constexpr unsigned DM_GETDEFID = WM_USER + 0;
constexpr unsigned DC_HASDEFID = 0x534B;

// Button messages.
constexpr unsigned BM_SETSTATE = 0x00F3;

// Window class styles and RedrawWindow flags. A window class, its cursor and
// its class styles belong to a screen: the window model keeps the class name
// only (Wnd::ClassName).
constexpr unsigned CS_VREDRAW = 0x0001;
constexpr unsigned CS_HREDRAW = 0x0002;
constexpr unsigned CS_OWNDC = 0x0020;
constexpr unsigned RDW_INVALIDATE = 0x0001;
constexpr unsigned RDW_ERASE = 0x0004;
constexpr unsigned RDW_FRAME = 0x0400;

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWNA = 8;

constexpr WPARAM MAKEWPARAM(unsigned low, unsigned high) {
    return static_cast<WPARAM>((low & 0xFFFF) | ((high & 0xFFFF) << 16));
}
constexpr unsigned LOWORD(WPARAM value) {
    return static_cast<unsigned>(value & 0xFFFF);
}
// Mouse positions travel as two signed 16-bit halves of lParam.
constexpr LPARAM MAKELPARAM(int x, int y) {
    return static_cast<LPARAM>((static_cast<unsigned>(x) & 0xFFFF) |
                               ((static_cast<unsigned>(y) & 0xFFFF) << 16));
}
constexpr int GET_X_LPARAM(LPARAM value) {
    return static_cast<std::int16_t>(value & 0xFFFF);
}
constexpr int GET_Y_LPARAM(LPARAM value) {
    return static_cast<std::int16_t>((value >> 16) & 0xFFFF);
}
constexpr unsigned HIWORD(WPARAM value) {
    return static_cast<unsigned>((value >> 16) & 0xFFFF);
}

// A message as a loop takes it from the queue.
struct Message {
    HWND hwnd = 0;
    unsigned message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// WM_WINDOWPOSCHANGED: lParam points to the change.
constexpr unsigned SWP_SHOWWINDOW = 0x0040;
struct WINDOWPOS {
    HWND hwnd = 0;
    unsigned flags = 0;
};
// WM_FLOATSTATUS: wParam FS_ENABLE when the frame is enabled again.
constexpr WPARAM FS_ENABLE = 0x0010;

// The header of a WM_NOTIFY; lParam points to it (or to a larger record that
// starts with it).
struct NMHDR {
    HWND hwndFrom = 0;
    int idFrom = 0;
    int code = 0;
};

// The id of a message registered by name: the same name gives the same id
// (0xC000 to 0xFFFF) for the life of the process; an empty name gives 0.
unsigned RegisterWindowMessage(const std::string& name);

// Something a command can be offered to before its window sees it (the
// protocol object of a link). Returns true when it handled the command.
class CommandTarget {
  public:
    virtual ~CommandTarget() = default;
    virtual bool OnCmdMsg(int id, int code) = 0;
};

class Wnd : public CommandTarget {
  public:
    Wnd();
    ~Wnd() override;  // destroys the window when it still exists
    Wnd(const Wnd&) = delete;
    Wnd& operator=(const Wnd&) = delete;

    // Creates a top-level window on the calling thread, owned by `owner`
    // when one is given. Sends WM_CREATE. False when it already exists.
    bool CreateWindow(const std::string& caption, Wnd* owner = nullptr);
    // Creates a child window of `parent` (on the calling thread).
    bool CreateChild(const std::string& text, Wnd& parent);
    // Destroys the windows it owns and its children first, then itself: its
    // timers stop, a modal loop of it ends (its DoModal returns -1 unless
    // EndDialog came first), WM_DESTROY is sent, the handle dies.
    void DestroyWindow();

    HWND GetSafeHwnd() const { return hwnd_; }
    bool IsWindow() const { return hwnd_ != 0; }
    Wnd* GetParent() const { return parent_; }
    bool IsChild() const { return child_; }
    const std::vector<Wnd*>& Children() const { return children_; }
    // The window of `hwnd` when it exists and belongs to the calling thread.
    static Wnd* FromHandle(HWND hwnd);

    // Messages. SendMessage runs the window procedure at once on the
    // window's own thread, else waits for it (see the file comment); 0 when
    // the window does not exist. PostMessage queues and returns at once;
    // false (message dropped) when the window does not exist. Another thread
    // posts by handle (the free functions below), never through the object.
    LRESULT SendMessage(unsigned message, WPARAM wParam = 0, LPARAM lParam = 0);
    bool PostMessage(unsigned message, WPARAM wParam = 0, LPARAM lParam = 0);

    // The message map, checked in this order: a handler of the message;
    // WM_COMMAND by OnCmdMsg (then the parent's); WM_NOTIFY by code and
    // control id; WM_TIMER, WM_CLOSE and WM_DESTROY by their virtuals.
    virtual LRESULT WindowProc(unsigned message, WPARAM wParam, LPARAM lParam);
    // Sees every posted message before it is handled, walked from the
    // target window up through its parents; true eats it.
    virtual bool PreTranslateMessage(Message& message);
    // Offers a command: first to the command target, then to this window's
    // map (id, then id range); true when handled.
    bool OnCmdMsg(int id, int code) override;
    void SetCommandTarget(CommandTarget* target) { commandTarget_ = target; }

    // Message map entries.
    using MessageHandler = std::function<LRESULT(WPARAM, LPARAM)>;
    void MapMessage(unsigned message, MessageHandler handler);
    // A command (BN_CLICKED, a menu or a posted command) of control `id`.
    void MapCommand(int id, std::function<void()> handler);
    void MapCommandRange(int first, int last, std::function<void(int id)> handler);
    // A WM_COMMAND notification (EN_CHANGE, CBN_SELCHANGE, ...) of a control.
    void MapControl(int code, int id, std::function<void()> handler);
    // A WM_NOTIFY notification (LVN_ITEMCHANGED, NM_CUSTOMDRAW, ...).
    void MapNotify(int code, int id, std::function<LRESULT(NMHDR*)> handler);

    // Timers of this window. SetTimer (re)arms timer `id` (not 0) to fall due
    // every `elapseMs` from now and returns `id`; 0 when the window does not
    // exist. KillTimer stops it at once (a fall already taken is still
    // handled); false when there was none.
    std::uintptr_t SetTimer(std::uintptr_t id, unsigned elapseMs);
    bool KillTimer(std::uintptr_t id);

    // Text, state, focus.
    virtual void SetWindowText(const std::string& text);
    std::string GetWindowText() const { return text_; }
    // Returns true when it was disabled; a change sends WM_ENABLE.
    bool EnableWindow(bool enable);
    bool IsWindowEnabled() const { return enabled_; }
    bool ShowWindow(int command);  // returns true when it was visible
    bool IsWindowVisible() const { return visible_; }
    // Gives the focus to this window; returns the window that had it on
    // this thread. The windows are told (WM_KILLFOCUS, WM_SETFOCUS); when
    // the old window's WM_KILLFOCUS moved the focus on elsewhere, this
    // window is not told it has it.
    Wnd* SetFocus();
    static Wnd* GetFocus();
    // The window's rectangle: a child's in its parent's client coordinates,
    // a top-level window's on the screen. The client area is all of it.
    void MoveWindow(const Rect& rect) { rect_ = rect; }
    Rect GetClientRect() const {
        return {0, 0, rect_.right - rect_.left, rect_.bottom - rect_.top};
    }
    Rect GetWindowRect() const { return rect_; }
    Point ClientToScreen(Point point) const;
    Point ScreenToClient(Point point) const;

    // Styles (WS_*, with a control's own in the low word) and extended
    // styles (WS_EX_*). Modify returns true when the style changed.
    unsigned GetStyle() const { return style_; }
    unsigned GetExStyle() const { return exStyle_; }
    bool ModifyStyle(unsigned remove, unsigned add);
    bool ModifyStyleEx(unsigned remove, unsigned add);

    // Painting. Invalidating marks the window; a loop that finds no message
    // waiting paints the marked windows (WM_PAINT, after the posted messages
    // and before the timers); UpdateWindow paints a marked window at once.
    // WM_PAINT draws into the window's own surface (see PaintSurface):
    // WM_ERASEBKGND first when an erase was asked, then OnPaint.
    void Invalidate(bool erase = true);
    void InvalidateRect(const Rect* rect, bool erase = true);
    void UpdateWindow();
    bool IsInvalid() const { return invalid_; }
    // The surface WM_PAINT draws into, of the client area's size at 96 dots
    // per inch (kept from paint to paint while the size stays); null before
    // the first paint.
    DC* PaintSurface() const { return surface_.get(); }
    // WM_PAINT messages this window has handled.
    int PaintCount() const { return paintCount_; }

    // Takes over the window of `existing` (the subclassing of a dialog's
    // control): its handle, place among parent and children, text, state,
    // rectangle, styles, font and timers become this object's, and from then
    // on this object's procedure handles its messages. `existing` is left
    // without a window. False when this object has a window already or
    // `existing` has none.
    bool SubclassWindow(Wnd& existing);
    // No-ops here: stacking, flashing and the cursor belong to a screen.
    void BringWindowToTop() {}
    void SetForegroundWindow() {}
    void FlashWindow(bool) {}
    void CenterWindow() {}
    // Marks the window for painting (RDW_INVALIDATE), with its background
    // erased first (RDW_ERASE); the frame (RDW_FRAME) is the screen's.
    void RedrawWindow(unsigned flags) {
        if ((flags & RDW_INVALIDATE) != 0) Invalidate((flags & RDW_ERASE) != 0);
    }

    // Modal loops: runs this window's thread queue until EndModalLoop (or
    // the window is destroyed); returns the value given to EndModalLoop, -1
    // when the window was destroyed first. Loops nest.
    int RunModalLoop();
    void EndModalLoop(int result);
    bool InModalLoop() const { return inModalLoop_; }
    // False once EndModalLoop was called (or the window destroyed).
    bool ContinueModal() const { return continueModal_; }

    // Paints the window into `dc`: OnPaint of it, then of its children.
    void Paint(DC& dc);
    virtual void OnPaint(DC& dc);
    // A paint hook for an owner-drawn window; runs from the base OnPaint.
    void SetPaintHook(std::function<void(DC&, const Rect&)> hook) { paintHook_ = std::move(hook); }

    // For the record and the scripted user.
    virtual std::string ClassName() const;
    virtual int TemplateId() const { return 0; }

  protected:
    // What a window does with a message nobody handled: WM_GETFONT and
    // WM_SETFONT keep the font, WM_ERASEBKGND fills the client area with the
    // button face, WM_PAINT paints; the rest answer 0.
    LRESULT DefWindowProc(unsigned message, WPARAM wParam, LPARAM lParam);
    int ModalResult() const { return modalResult_; }
    // For destructors: destroys the window without running the message map
    // (its handlers may use members that are already gone).
    void DestroyForDestructor();
    virtual void OnTimer(std::uintptr_t id);
    // The close box; the base destroys the window.
    virtual void OnClose();
    virtual void OnDestroy() {}

  private:
    struct MapEntries;

    HWND hwnd_ = 0;
    Wnd* parent_ = nullptr;
    bool child_ = false;
    std::vector<Wnd*> children_;  // children and owned windows, in creation order
    std::string text_;
    bool enabled_ = true;
    bool visible_ = false;
    Rect rect_{};
    unsigned style_ = 0;
    unsigned exStyle_ = 0;
    std::uintptr_t font_ = 0;
    bool invalid_ = false;
    bool eraseAsked_ = false;
    int paintCount_ = 0;
    std::unique_ptr<DC> surface_;
    Size surfaceSize_{};
    CommandTarget* commandTarget_ = nullptr;
    std::unique_ptr<MapEntries> map_;
    std::function<void(DC&, const Rect&)> paintHook_;
    bool inModalLoop_ = false;
    bool continueModal_ = false;
    int modalResult_ = -1;
    bool announced_ = false;  // shown to the backend
    std::shared_ptr<WindowQueue> queue_;
};

// A drawing context of the screen (96 dots per inch) over a fresh surface of
// `width` by `height` pixels: what WM_PAINT draws into, and a context to
// measure texts in.
std::unique_ptr<DC> CreateScreenDC(int width, int height);

// The calling thread's window under a screen point: the topmost visible
// top-level window whose rectangle holds it (the last shown is topmost),
// then its deepest visible child there; 0 when none.
HWND WindowFromPoint(Point screen);

// Flashes a window `count` times, `intervalMs` apart, to draw the user's eye
// (any thread); the backend records it.
void FlashWindowEx(HWND hwnd, unsigned count, unsigned intervalMs);

// Sends or posts to a window by handle (from any thread).
LRESULT SendMessage(HWND hwnd, unsigned message, WPARAM wParam = 0, LPARAM lParam = 0);
bool PostMessage(HWND hwnd, unsigned message, WPARAM wParam = 0, LPARAM lParam = 0);

// The wait that pumps: runs the calling thread's queue (and lets the backend
// act) until `done` gives true or `timeoutMs` of the platform clock have
// passed (negative: no limit), or the headless script has failed. Returns the
// last value of `done`.
bool PumpUntil(const std::function<bool()>& done, std::int64_t timeoutMs = -1);
// The same wait on an event: pumps until `event` is set or `timeoutMs` of
// the active clock have passed, a fake clock's Advance passing the deadline
// ends it at once. True when the event is set.
bool PumpUntilSet(Event& event, std::int64_t timeoutMs);
// Handles what the calling thread's queue holds now (messages and due
// timers) without waiting; returns the number handled.
int PumpPending();

// A loop of one's own. PeekMessage removes the next posted message or due
// timer of the calling thread's queue (messages sent from other threads are
// handled on the way); false when there is none. DispatchMessage hands it to
// its window's procedure (nothing when the window is gone). WaitMessage
// waits until the queue has work, at most `limitMs` of real time.
bool PeekMessage(Message& message);
void DispatchMessage(const Message& message);
void WaitMessage(std::int64_t limitMs);

// The thread's main window (null when none).
Wnd* ThreadMainWindow();
void SetThreadMainWindow(Wnd* window);

// The top-level windows of the calling thread that a user can reach now: the
// innermost window in a modal loop and every top-level window shown after it
// (its own message boxes, a modeless window opened over it), topmost last.
// With no modal loop: every top-level window of the thread.
std::vector<Wnd*> ReachableWindows();
// The top-level windows open in the process (any thread), by caption and
// template id, as a snapshot.
struct OpenWindow {
    std::string caption;
    int templateId = 0;
    std::string className;
};
std::vector<OpenWindow> OpenWindows();
// Whether the calling thread has a timer armed.
bool ThreadHasTimers();
// Whether a message waits in the calling thread's queue.
bool ThreadHasMessages();

// A one-shot deadline on the calling thread's loop, with no window: once the
// active clock has passed it, whichever loop pumps the thread that armed it
// (PumpUntil, a modal loop, PumpPending, PeekMessage) calls `fall` there,
// after the messages already queued, as it would a window's due timer. Arm
// again to move it; Cancel (or the destructor) drops it. Use it on one
// thread.
class LoopTimer {
  public:
    explicit LoopTimer(std::function<void()> fall);
    ~LoopTimer();
    LoopTimer(const LoopTimer&) = delete;
    LoopTimer& operator=(const LoopTimer&) = delete;
    void Arm(std::int64_t ms);
    void Cancel();
    bool Armed() const;

  private:
    std::shared_ptr<std::function<void()>> fall_;
    std::shared_ptr<WindowQueue> queue_;
    std::uintptr_t id_;
};

// A worker that will post to a window marks itself busy for that time, so
// that the headless user does not close an idle modal window under it. It
// posts before it stops being busy: whoever sees no busy worker, and then
// looks at its queue, finds every message a worker posted.
class BusyWorker {
  public:
    BusyWorker();
    ~BusyWorker();
    BusyWorker(const BusyWorker&) = delete;
    BusyWorker& operator=(const BusyWorker&) = delete;
    static int Count();
};

// The wait cursor (a no-op here; kept at the call sites).
class WaitCursor {
  public:
    WaitCursor() {}
    ~WaitCursor() {}
    void Restore() {}
};

// The number of messages dispatched in the process so far (all threads).
std::uint64_t DispatchCount();

}  // namespace platform
