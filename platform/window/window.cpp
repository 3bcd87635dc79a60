/*
 * Emulates a window and message system in-process. Each thread has a WindowQueue that holds
 * messages sent or posted to its windows, windows waiting to repaint, and timers, and a
 * process-wide registry maps each handle to its Wnd and the queue of the thread that created it.
 * SendMessage calls WindowProc directly on the owning thread; from any other thread it queues an
 * item carrying a Reply and waits, serving messages sent to its own windows meanwhile. The pump
 * functions (PumpOne, PumpUntil, PumpUntilSet, PeekMessage, RunModalLoop) take items in priority
 * order and deliver them, and let the UI backend's Idle step run when nothing is due. Wnd routes a
 * message through its mapped handlers, then command and notify tables, then DefWindowProc, and
 * reports opening, changes and closing to ActiveUi().
 */
#include "platform/window/window.h"

#include <cxxabi.h>
#include <poll.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>
#include <typeinfo>
#include <unordered_map>
#include <utility>

#include "platform/drawing/cairodc.h"
#include "platform/drawing/gdi.h"
#include "platform/os/clock.h"
#include "platform/os/event.h"
#include "platform/window/uibackend.h"

namespace platform {

namespace {

// How long an idle loop sleeps before it looks again at what cannot wake it
// (a condition of a wait, the headless script, a timer of a fake clock).
constexpr std::int64_t kIdleSliceMs = 10;

// Result of a cross-thread send. `sender` is the waiting thread's queue: Complete is called on it,
// so `done` and `result` are written under the same mutex AwaitReply reads them with.
struct Reply {
    bool done = false;
    LRESULT result = 0;
    std::shared_ptr<WindowQueue> sender;
};

// A window message, or (hwnd 0 with `task` set) a loop timer whose function runs on delivery.
struct QueueItem {
    HWND hwnd = 0;
    unsigned message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::shared_ptr<Reply> reply;                 // set for a message sent from another thread
    std::shared_ptr<std::function<void()>> task;  // a loop timer's fall
};

// `due` is in ActiveClock().SteadyMs() milliseconds; `order` breaks ties between timers due at the
// same moment, the one set or fired earlier going first.
struct Timer {
    HWND hwnd = 0;
    std::uintptr_t id = 0;
    std::int64_t period = 0;
    std::int64_t due = 0;
    std::uint64_t order = 0;
    std::shared_ptr<std::function<void()>> task;  // a loop timer (hwnd 0), one-shot
};

// Counts messages handed to a live window by Deliver or DispatchMessage; same-thread SendMessage
// calls and loop-timer tasks are not counted.
std::atomic<std::uint64_t> g_dispatched{0};
// Raised and lowered by BusyWorker's constructor and destructor.
std::atomic<int> g_busyWorkers{0};

}  // namespace

// One thread's queue: messages sent to and posted to its windows, and the
// timers of its windows.
class WindowQueue {
  public:
    // Sends go to their own deque so Take and AwaitReply can serve them ahead of posts. False once
    // Close has run, which makes SendMessage return 0 and PostMessage false.
    bool Post(QueueItem item) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (closed_) return false;
            if (item.reply)
                sent_.push_back(std::move(item));
            else
                posted_.push_back(std::move(item));
        }
        // Notified outside the lock; wakes WaitForWork and AwaitReply sleepers on this queue.
        wake_.notify_all();
        return true;
    }

    // Takes a sent message, else a posted one, else a window's paint, else
    // the earliest due timer.
    bool Take(QueueItem& item, std::int64_t now) {
        // Order of preference: sent, posted, paint, then due timers. A paint is made only when
        // both message deques are empty, so queued input reaches a window before it repaints.
        std::lock_guard<std::mutex> lock(mutex_);
        if (TakeSentLocked(item)) return true;
        if (!posted_.empty()) {
            item = std::move(posted_.front());
            posted_.pop_front();
            return true;
        }
        if (!invalid_.empty()) {
            // The paint is synthesized from the invalid list; because MarkInvalid keeps no
            // duplicates, a window invalidated many times gets one WM_PAINT.
            item = QueueItem{invalid_.front(), WM_PAINT, 0, 0, nullptr, {}};
            invalid_.erase(invalid_.begin());
            return true;
        }
        // Among timers already due, picks the smallest (due, order).
        Timer* next = nullptr;
        for (Timer& t : timers_)
            if (t.due <= now &&
                (!next || std::tie(t.due, t.order) < std::tie(next->due, next->order)))
                next = &t;
        if (!next) return false;
        if (next->task) {
            // A loop timer fires once: its task moves into the item and the timer is removed.
            item = QueueItem{0, WM_TIMER, next->id, 0, nullptr, std::move(next->task)};
            timers_.erase(timers_.begin() + (next - timers_.data()));
            return true;
        }
        item = QueueItem{next->hwnd, WM_TIMER, next->id, 0, nullptr, {}};
        // Falls missed meanwhile are not made up: the next is the first one
        // after now.
        next->due += next->period * (1 + (now - next->due) / next->period);
        // A new order puts a repeating timer behind others due at the same moment, so one fast
        // timer cannot starve the rest.
        next->order = ++order_;
        return true;
    }

    // Waits until the reply is in, serving the messages that other threads
    // send to this thread's windows meanwhile.
    template <typename Deliver>
    LRESULT AwaitReply(const std::shared_ptr<Reply>& reply, Deliver deliver) {
        // The lock is dropped around deliver because delivering may post to or complete replies on
        // this very queue, which locks mutex_. Only sent items are served here; posts wait until
        // the caller's own loop runs again.
        std::unique_lock<std::mutex> lock(mutex_);
        while (!reply->done) {
            QueueItem item;
            if (TakeSentLocked(item)) {
                lock.unlock();
                deliver(item);
                lock.lock();
                continue;
            }
            // Woken by Complete or Post on this queue; the loop re-checks `done` after any wakeup.
            wake_.wait(lock);
        }
        return reply->result;
    }

    // Called on the sender's queue, not the target's, so the wakeup reaches the thread blocked in
    // AwaitReply.
    void Complete(Reply& reply, LRESULT result) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            reply.result = result;
            reply.done = true;
        }
        wake_.notify_all();
    }

    // Returns at once when anything is queued; otherwise sleeps until woken, until the earliest
    // timer is due, or for min(kIdleSliceMs, limitMs). Example: limit 50 and a timer due in 3 ms
    // sleeps 3 ms; an overdue timer makes wait zero or less and it returns immediately.
    void WaitForWork(std::int64_t now, std::int64_t limitMs) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!sent_.empty() || !posted_.empty() || !invalid_.empty()) return;
        std::int64_t wait = std::min(kIdleSliceMs, limitMs);
        for (const Timer& t : timers_) wait = std::min(wait, t.due - now);
        if (wait <= 0) return;
        wake_.wait_for(lock, std::chrono::milliseconds(wait));
    }

    void SetTimer(HWND hwnd, std::uintptr_t id, std::int64_t period, std::int64_t now) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // At least 1 ms, which also keeps Take's catch-up division from dividing by zero.
            period = std::max<std::int64_t>(period, 1);
            // Setting an existing (hwnd, id) again restarts its period from now rather than adding
            // a second timer.
            for (Timer& t : timers_)
                if (t.hwnd == hwnd && t.id == id) {
                    t.period = period;
                    t.due = now + period;
                    t.order = ++order_;
                    return;
                }
            timers_.push_back(Timer{hwnd, id, period, now + period, ++order_, {}});
        }
        wake_.notify_all();
    }

    void SetLoopTimer(std::uintptr_t id, std::int64_t delay, std::int64_t now,
                      std::shared_ptr<std::function<void()>> task) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // A negative delay fires on the next pump.
            delay = std::max<std::int64_t>(delay, 0);
            // One pending fall per loop-timer id: arming again replaces the earlier one.
            std::erase_if(timers_, [&](const Timer& t) { return t.hwnd == 0 && t.id == id; });
            // Take removes a timer with a task when it fires, so its period is not used for
            // rescheduling.
            timers_.push_back(Timer{0, id, 1, now + delay, ++order_, std::move(task)});
        }
        wake_.notify_all();
    }

    bool HasLoopTimer(std::uintptr_t id) {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::any_of(timers_.begin(), timers_.end(),
                           [&](const Timer& t) { return t.hwnd == 0 && t.id == id; });
    }

    // LoopTimer::Cancel uses hwnd 0 here to match its loop timer.
    bool KillTimer(HWND hwnd, std::uintptr_t id) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = std::find_if(timers_.begin(), timers_.end(),
                                  [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
        if (found == timers_.end()) return false;
        timers_.erase(found);
        return true;
    }

    void KillTimers(HWND hwnd) {
        if (hwnd == 0) return;  // the loop timers are nobody's window
        std::lock_guard<std::mutex> lock(mutex_);
        std::erase_if(timers_, [&](const Timer& t) { return t.hwnd == hwnd; });
    }

    // Kept free of duplicates and in marking order, so paints come out first-invalidated first.
    void MarkInvalid(HWND hwnd) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (std::find(invalid_.begin(), invalid_.end(), hwnd) == invalid_.end())
            invalid_.push_back(hwnd);
    }

    void MarkValid(HWND hwnd) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::erase(invalid_, hwnd);
    }

    bool HasTimers() {
        std::lock_guard<std::mutex> lock(mutex_);
        return !timers_.empty();
    }

    bool HasMessages() {
        std::lock_guard<std::mutex> lock(mutex_);
        return !sent_.empty() || !posted_.empty() || !invalid_.empty();
    }

    // The thread has ended: sends still waiting are answered 0, later posts
    // and sends are refused.
    void Close() {
        // Pending sends are answered after the lock is released, through each sender's own queue;
        // posted messages and timers are dropped.
        std::deque<QueueItem> waiting;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
            waiting.swap(sent_);
            posted_.clear();
            timers_.clear();
        }
        for (QueueItem& item : waiting) item.reply->sender->Complete(*item.reply, 0);
    }

  private:
    // The caller must hold mutex_.
    bool TakeSentLocked(QueueItem& item) {
        if (sent_.empty()) return false;
        item = std::move(sent_.front());
        sent_.pop_front();
        return true;
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<QueueItem> sent_;
    std::deque<QueueItem> posted_;
    std::vector<Timer> timers_;
    std::vector<HWND> invalid_;  // windows to paint, in the order marked
    std::uint64_t order_ = 0;
    bool closed_ = false;
};

namespace {

// Per-thread state made on first use. Its destructor runs at thread exit and closes the queue, so
// threads blocked sending to this thread's windows get 0 and later posts are refused even though
// registry entries still hold the queue.
struct ThreadState {
    std::shared_ptr<WindowQueue> queue = std::make_shared<WindowQueue>();
    std::vector<Wnd*> topLevel;  // in the order they were created
    std::vector<Wnd*> modal;     // windows in a modal loop, innermost last
    Wnd* focus = nullptr;
    Wnd* mainWindow = nullptr;
    // Closing releases every sender still waiting on this thread.
    ~ThreadState() { queue->Close(); }
};

ThreadState& ThisThread() {
    thread_local ThreadState state;
    return state;
}

// Caption, template id and class name are copied here so OpenWindows can report windows of every
// thread without touching a Wnd owned by another thread; SetWindowText keeps the caption current
// for top-level windows.
struct RegistryEntry {
    Wnd* window = nullptr;
    std::shared_ptr<WindowQueue> queue;
    std::thread::id thread;
    bool topLevel = false;
    std::string caption;
    int templateId = 0;
    std::string className;
};

// Every live window by handle. Handles count up and are never reused.
struct Registry {
    std::mutex mutex;
    std::unordered_map<HWND, RegistryEntry> windows;
    HWND next = 0x10000;
};

Registry& Windows() {
    static Registry* registry = new Registry;  // lives to process end
    return *registry;
}

// Works for a window of any thread; null for an unknown or destroyed handle.
std::shared_ptr<WindowQueue> QueueOf(HWND hwnd) {
    Registry& registry = Windows();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto found = registry.windows.find(hwnd);
    return found == registry.windows.end() ? nullptr : found->second.queue;
}

// Offers the message to the target and then each ancestor via GetParent, innermost first; the
// first that returns true swallows it.
bool WalkPreTranslate(Wnd* target, Message& message) {
    for (Wnd* w = target; w; w = w->GetParent())
        if (w->PreTranslateMessage(message)) return true;
    return false;
}

// Posted items pass through PreTranslateMessage; sent items go straight to WindowProc, as a
// same-thread SendMessage would.
void Deliver(QueueItem& item) {
    if (item.task) {
        // Moved into a local so the item no longer holds it; the shared_ptr keeps the function
        // alive even if its LoopTimer is rearmed or destroyed during the call.
        auto task = std::move(item.task);
        (*task)();
        return;
    }
    Wnd* window = Wnd::FromHandle(item.hwnd);
    // A send to a window destroyed meanwhile is answered 0 so its sender does not wait forever.
    if (!window) {
        if (item.reply) item.reply->sender->Complete(*item.reply, 0);
        return;
    }
    g_dispatched.fetch_add(1, std::memory_order_relaxed);
    if (item.reply) {
        LRESULT result = 0;
        // If WindowProc throws, the sender is still released with 0 before the exception continues
        // up this thread.
        try {
            result = window->WindowProc(item.message, item.wParam, item.lParam);
        } catch (...) {
            item.reply->sender->Complete(*item.reply, 0);
            throw;
        }
        item.reply->sender->Complete(*item.reply, result);
        return;
    }
    // Passed by reference, so a PreTranslateMessage hook may retarget or rewrite the message
    // before it is delivered.
    Message message{item.hwnd, item.message, item.wParam, item.lParam};
    if (WalkPreTranslate(window, message)) return;
    // A hook may have destroyed the window.
    if (Wnd* target = Wnd::FromHandle(message.hwnd))
        target->WindowProc(message.message, message.wParam, message.lParam);
}

// False when nothing is queued or due; delivers at most one item.
bool PumpOne() {
    QueueItem item;
    if (!ThisThread().queue->Take(item, ActiveClock().SteadyMs())) return false;
    Deliver(item);
    return true;
}

// __cxa_demangle returns a malloc'd buffer that must be freed; on failure the mangled name is
// kept, and freeing a null pointer does nothing.
std::string Demangled(const char* name) {
    int status = 0;
    char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string result = status == 0 && plain ? plain : name;
    std::free(plain);
    return result;
}

}  // namespace

// Controls are keyed (notification code, id), with plain commands under code 0; ranges are
// searched in the order added, first match wins.
struct Wnd::MapEntries {
    std::map<unsigned, MessageHandler> messages;
    std::map<std::pair<int, int>, std::function<void()>> controls;  // (code, id)
    std::vector<std::tuple<int, int, std::function<void(int)>>> ranges;
    std::map<std::pair<int, int>, std::function<LRESULT(NMHDR*)>> notifies;
};

// The same name returns the same number on every call; names get numbers counting up from 0xC000
// in order of first registration, since size() is read before the insertion. Example: "a" gives
// 0xC000, then "b" 0xC001, then "a" again 0xC000. Empty names give 0.
unsigned RegisterWindowMessage(const std::string& name) {
    static std::mutex mutex;
    static auto* names = new std::map<std::string, unsigned>;  // lives to process end
    if (name.empty()) return 0;
    std::lock_guard<std::mutex> lock(mutex);
    auto [found, added] = names->emplace(name, 0xC000 + static_cast<unsigned>(names->size()));
    return found->second;
}

Wnd::Wnd() = default;

Wnd::~Wnd() {
    DestroyForDestructor();
}

// Mapped handlers, the command target and the paint hook are dropped first, so the WM_DESTROY that
// DestroyWindow delivers reaches none of them; inside a destructor, virtual calls such as
// OnDestroy also resolve to Wnd's own.
void Wnd::DestroyForDestructor() {
    map_.reset();
    commandTarget_ = nullptr;
    paintHook_ = nullptr;
    DestroyWindow();
}

// False when this object already has a window. The registry entry is made before WM_CREATE so
// handlers can already look the window up by handle.
bool Wnd::CreateWindow(const std::string& caption, Wnd* owner) {
    if (hwnd_) return false;
    ThreadState& state = ThisThread();
    {
        Registry& registry = Windows();
        std::lock_guard<std::mutex> lock(registry.mutex);
        hwnd_ = registry.next++;
        registry.windows[hwnd_] =
            RegistryEntry{this,         state.queue, std::this_thread::get_id(), true, caption,
                          TemplateId(), ClassName()};
    }
    queue_ = state.queue;
    parent_ = owner;
    child_ = false;
    if (owner) owner->children_.push_back(this);
    state.topLevel.push_back(this);
    text_ = caption;
    // The window starts hidden and unannounced; the first ShowWindow reports it to the backend.
    // Resetting the modal state lets a destroyed Wnd be created again.
    visible_ = false;
    announced_ = false;
    continueModal_ = true;
    modalResult_ = -1;
    // Same thread, so this is a direct WindowProc call that finishes before CreateWindow returns.
    SendMessage(WM_CREATE);
    return true;
}

// Children are not listed in ThreadState::topLevel, and their registry entries carry no template
// id or class name and are left out of OpenWindows.
bool Wnd::CreateChild(const std::string& text, Wnd& parent) {
    if (hwnd_) return false;
    ThreadState& state = ThisThread();
    {
        Registry& registry = Windows();
        std::lock_guard<std::mutex> lock(registry.mutex);
        hwnd_ = registry.next++;
        registry.windows[hwnd_] = RegistryEntry{
            this, state.queue, std::this_thread::get_id(), false, text, 0, std::string()};
    }
    queue_ = state.queue;
    parent_ = &parent;
    child_ = true;
    style_ |= WS_CHILD;
    parent.children_.push_back(this);
    text_ = text;
    SendMessage(WM_CREATE);
    return true;
}

// The backend hears of the close first, with modalResult_, while the window and its children still
// exist.
void Wnd::DestroyWindow() {
    if (!hwnd_) return;
    if (announced_) {
        announced_ = false;
        ActiveUi().WindowClosing(*this, modalResult_);
    }
    // A copy, because each child's DestroyWindow erases it from children_; children go newest
    // first.
    std::vector<Wnd*> owned = children_;
    for (auto it = owned.rbegin(); it != owned.rend(); ++it) (*it)->DestroyWindow();
    WindowProc(WM_DESTROY, 0, 0);
    // Timers and a pending paint for this handle are dropped; posted messages still queued are
    // discarded when delivered, because FromHandle no longer finds the handle.
    queue_->KillTimers(hwnd_);
    queue_->MarkValid(hwnd_);
    invalid_ = false;
    // Ends a RunModalLoop running on this window.
    continueModal_ = false;
    ThreadState& state = ThisThread();
    if (state.focus == this) state.focus = nullptr;
    if (state.mainWindow == this) state.mainWindow = nullptr;
    std::erase(state.topLevel, this);
    {
        Registry& registry = Windows();
        std::lock_guard<std::mutex> lock(registry.mutex);
        registry.windows.erase(hwnd_);
    }
    if (parent_) std::erase(parent_->children_, this);
    parent_ = nullptr;
    hwnd_ = 0;
    visible_ = false;
}

// Only the calling thread's windows are returned; another thread's handle gives null, which is how
// SendMessage chooses between a direct call and the queue.
Wnd* Wnd::FromHandle(HWND hwnd) {
    Registry& registry = Windows();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto found = registry.windows.find(hwnd);
    if (found == registry.windows.end() || found->second.thread != std::this_thread::get_id())
        return nullptr;
    return found->second.window;
}

LRESULT Wnd::SendMessage(unsigned message, WPARAM wParam, LPARAM lParam) {
    return platform::SendMessage(hwnd_, message, wParam, lParam);
}

bool Wnd::PostMessage(unsigned message, WPARAM wParam, LPARAM lParam) {
    return platform::PostMessage(hwnd_, message, wParam, lParam);
}

LRESULT SendMessage(HWND hwnd, unsigned message, WPARAM wParam, LPARAM lParam) {
    // A same-thread send skips PreTranslateMessage and the dispatch count.
    if (Wnd* window = Wnd::FromHandle(hwnd)) return window->WindowProc(message, wParam, lParam);
    // Cross-thread: 0 for an unknown handle or a closed target thread.
    std::shared_ptr<WindowQueue> target = QueueOf(hwnd);
    if (!target) return 0;
    auto reply = std::make_shared<Reply>();
    reply->sender = ThisThread().queue;
    if (!target->Post(QueueItem{hwnd, message, wParam, lParam, reply, {}})) return 0;
    // While waiting, messages other threads send to this thread's windows are served, so two
    // threads sending to each other do not both block.
    return reply->sender->AwaitReply(reply, [](QueueItem& item) { Deliver(item); });
}

// Usable from any thread, including for the caller's own windows; the message waits for that
// thread's pump.
bool PostMessage(HWND hwnd, unsigned message, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<WindowQueue> target = QueueOf(hwnd);
    return target && target->Post(QueueItem{hwnd, message, wParam, lParam, nullptr, {}});
}

LRESULT Wnd::WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) {
    // A mapped message handler overrides everything below, WM_COMMAND and WM_PAINT included.
    if (map_) {
        if (auto found = map_->messages.find(message); found != map_->messages.end())
            return found->second(wParam, lParam);
    }
    switch (message) {
        case WM_COMMAND: {
            int id = static_cast<int>(LOWORD(wParam));
            int code = static_cast<int>(HIWORD(wParam));
            // Low word id, high word code. An unhandled command is offered to the parent's
            // OnCmdMsg only, one level up.
            if (!OnCmdMsg(id, code) && parent_) parent_->OnCmdMsg(id, code);
            return 0;
        }
        case WM_NOTIFY: {
            // lParam carries an NMHDR pointer; the handler is looked up by (code, idFrom).
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            if (map_ && header) {
                auto found = map_->notifies.find({header->code, header->idFrom});
                if (found != map_->notifies.end()) return found->second(header);
            }
            return 0;
        }
        case WM_TIMER:
            OnTimer(wParam);
            return 0;
        case WM_CLOSE:
            OnClose();
            return 0;
        case WM_DESTROY:
            OnDestroy();
            return 0;
        default:
            return DefWindowProc(message, wParam, lParam);
    }
}

LRESULT Wnd::DefWindowProc(unsigned message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_GETFONT:
            return static_cast<LRESULT>(font_);
        case WM_SETFONT:
            // A non-zero lParam asks for a repaint.
            font_ = static_cast<std::uintptr_t>(wParam);
            if (lParam) Invalidate();
            return 0;
        case WM_ERASEBKGND:
            // wParam carries the DC to fill; 1 tells the caller the background was erased.
            if (auto* dc = reinterpret_cast<DC*>(wParam)) {
                dc->FillSolidRect(GetClientRect(), GetSysColor(COLOR_BTNFACE));
                return 1;
            }
            return 0;
        case WM_PAINT: {
            if (!hwnd_) return 0;
            // The window is marked valid before drawing, so an invalidation made while painting
            // queues another paint.
            invalid_ = false;
            queue_->MarkValid(hwnd_);
            const Rect client = GetClientRect();
            // The offscreen surface is reused until the client size changes.
            if (!surface_ || surfaceSize_.cx != client.Width() ||
                surfaceSize_.cy != client.Height()) {
                surface_ = CreateScreenDC(client.Width(), client.Height());
                surfaceSize_ = {client.Width(), client.Height()};
            }
            // The background is erased only when some invalidation since the last paint asked for
            // it.
            if (std::exchange(eraseAsked_, false))
                WindowProc(WM_ERASEBKGND, reinterpret_cast<WPARAM>(surface_.get()), 0);
            ++paintCount_;
            OnPaint(*surface_);
            return 0;
        }
        default:
            return 0;
    }
}

void Wnd::Invalidate(bool erase) {
    InvalidateRect(nullptr, erase);
}

// The rectangle is not used: the whole window is marked for repainting. An erase request sticks
// until the next paint.
void Wnd::InvalidateRect(const Rect*, bool erase) {
    if (!hwnd_) return;
    invalid_ = true;
    eraseAsked_ = eraseAsked_ || erase;
    queue_->MarkInvalid(hwnd_);
    ActiveUi().WindowChanged(*this);
}

// Paints now, outside the queue, and only when invalid; the WM_PAINT handling also removes the
// queued paint.
void Wnd::UpdateWindow() {
    if (hwnd_ && invalid_) WindowProc(WM_PAINT, 0, 0);
}

bool Wnd::ModifyStyle(unsigned remove, unsigned add) {
    const unsigned old = style_;
    // Removal applies before addition, so a bit in both ends up set. Returns whether anything
    // changed.
    style_ = (style_ & ~remove) | add;
    return style_ != old;
}

bool Wnd::ModifyStyleEx(unsigned remove, unsigned add) {
    const unsigned old = exStyle_;
    exStyle_ = (exStyle_ & ~remove) | add;
    return exStyle_ != old;
}

// Adds this window's own offset, then climbs through parents for child windows only; a top-level
// window's rect_ is already in screen coordinates. Example: a child at (10, 20) in a top-level
// window at (100, 50) maps (1, 1) to (111, 71).
Point Wnd::ClientToScreen(Point point) const {
    point.x += rect_.left;
    point.y += rect_.top;
    return child_ && parent_ ? parent_->ClientToScreen(point) : point;
}

// The inverse, applied from the top down.
Point Wnd::ScreenToClient(Point point) const {
    if (child_ && parent_) point = parent_->ScreenToClient(point);
    point.x -= rect_.left;
    point.y -= rect_.top;
    return point;
}

// Moves the handle and the window's state from `existing` to this object, leaving `existing`
// without a handle so destroying it no longer affects the window. Timers and queued messages
// follow, since they are keyed by handle. Mapped handlers, the command target and the paint hook
// stay with `existing`.
bool Wnd::SubclassWindow(Wnd& existing) {
    if (hwnd_ || !existing.hwnd_ || &existing == this) return false;
    hwnd_ = std::exchange(existing.hwnd_, 0);
    {
        Registry& registry = Windows();
        std::lock_guard<std::mutex> lock(registry.mutex);
        // Later lookups by handle now reach this object; the recorded class name and template id
        // stay those of `existing`.
        if (auto found = registry.windows.find(hwnd_); found != registry.windows.end())
            found->second.window = this;
    }
    queue_ = existing.queue_;
    parent_ = std::exchange(existing.parent_, nullptr);
    child_ = std::exchange(existing.child_, false);
    children_ = std::move(existing.children_);
    existing.children_.clear();
    for (Wnd* child : children_) child->parent_ = this;
    if (parent_)
        std::replace(parent_->children_.begin(), parent_->children_.end(), &existing, this);
    ThreadState& state = ThisThread();
    std::replace(state.topLevel.begin(), state.topLevel.end(), &existing, this);
    std::replace(state.modal.begin(), state.modal.end(), &existing, this);
    if (state.focus == &existing) state.focus = this;
    text_ = existing.text_;
    enabled_ = existing.enabled_;
    visible_ = std::exchange(existing.visible_, false);
    rect_ = existing.rect_;
    style_ = existing.style_;
    exStyle_ = existing.exStyle_;
    font_ = existing.font_;
    invalid_ = std::exchange(existing.invalid_, false);
    eraseAsked_ = existing.eraseAsked_;
    announced_ = std::exchange(existing.announced_, false);
    continueModal_ = existing.continueModal_;
    modalResult_ = existing.modalResult_;
    return true;
}

namespace {

// Half-open: the right and bottom edges are outside. Example: left 0, right 10 holds x 9 but not x
// 10.
bool Holds(const Rect& rect, Point point) {
    return point.x >= rect.left && point.x < rect.right && point.y >= rect.top &&
           point.y < rect.bottom;
}

// The deepest visible child of `window` under `point` (in its client
// coordinates), the window itself when none.
Wnd* DeepestAt(Wnd* window, Point point) {
    const auto& children = window->Children();
    // Newest first, since Paint draws children in creation order and the last drawn is on top;
    // owned top-level windows in the list are skipped.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        Wnd* child = *it;
        if (!child->IsChild() || !child->IsWindowVisible()) continue;
        const Rect rect = child->GetWindowRect();
        if (Holds(rect, point)) return DeepestAt(child, {point.x - rect.left, point.y - rect.top});
    }
    return window;
}

}  // namespace

std::unique_ptr<DC> CreateScreenDC(int width, int height) {
    // At least 1 by 1, so a zero-sized window still gets a surface.
    return std::make_unique<ImageDC>(std::max(width, 1), std::max(height, 1));
}

// The newest visible top-level window containing the point wins; 0 when none does.
HWND WindowFromPoint(Point screen) {
    const std::vector<Wnd*>& windows = ThisThread().topLevel;
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        Wnd* window = *it;
        if (!window->IsWindowVisible() || !Holds(window->GetWindowRect(), screen)) continue;
        const Rect rect = window->GetWindowRect();
        return DeepestAt(window, {screen.x - rect.left, screen.y - rect.top})->GetSafeHwnd();
    }
    return 0;
}

bool Wnd::PreTranslateMessage(Message&) {
    return false;
}

bool Wnd::OnCmdMsg(int id, int code) {
    // The command target is offered each command first.
    if (commandTarget_ && commandTarget_->OnCmdMsg(id, code)) return true;
    if (!map_) return false;
    if (auto found = map_->controls.find({code, id}); found != map_->controls.end()) {
        auto handler = found->second;  // the handler may change the map
        handler();
        return true;
    }
    // Ranges serve only plain commands (code 0), and only when no exact entry matched.
    if (code != 0) return false;
    for (const auto& [first, last, handler] : map_->ranges)
        if (id >= first && id <= last) {
            // Copied for the same reason as above: the handler may change the map.
            auto call = handler;
            call(id);
            return true;
        }
    return false;
}

// The maps are created on first use; mapping the same key again replaces the earlier handler.
void Wnd::MapMessage(unsigned message, MessageHandler handler) {
    if (!map_) map_ = std::make_unique<MapEntries>();
    map_->messages[message] = std::move(handler);
}

void Wnd::MapCommand(int id, std::function<void()> handler) {
    MapControl(0, id, std::move(handler));
}

void Wnd::MapCommandRange(int first, int last, std::function<void(int id)> handler) {
    if (!map_) map_ = std::make_unique<MapEntries>();
    // Ranges are appended, so when ranges overlap the one added first wins.
    map_->ranges.emplace_back(first, last, std::move(handler));
}

void Wnd::MapControl(int code, int id, std::function<void()> handler) {
    if (!map_) map_ = std::make_unique<MapEntries>();
    map_->controls[{code, id}] = std::move(handler);
}

void Wnd::MapNotify(int code, int id, std::function<LRESULT(NMHDR*)> handler) {
    if (!map_) map_ = std::make_unique<MapEntries>();
    map_->notifies[{code, id}] = std::move(handler);
}

std::uintptr_t Wnd::SetTimer(std::uintptr_t id, unsigned elapseMs) {
    // Id 0 is refused with 0; otherwise returns the id. An elapse of 0 becomes 1 ms in the queue.
    if (!hwnd_ || id == 0) return 0;
    queue_->SetTimer(hwnd_, id, elapseMs, ActiveClock().SteadyMs());
    return id;
}

bool Wnd::KillTimer(std::uintptr_t id) {
    return hwnd_ && queue_->KillTimer(hwnd_, id);
}

void Wnd::OnTimer(std::uintptr_t) {}

void Wnd::OnClose() {
    DestroyWindow();
}

void Wnd::SetWindowText(const std::string& text) {
    text_ = text;
    // The backend is told even when only the text changed.
    if (hwnd_) ActiveUi().WindowChanged(*this);
    // Top-level captions are mirrored into the registry for OpenWindows.
    if (!hwnd_ || child_) return;
    Registry& registry = Windows();
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (auto found = registry.windows.find(hwnd_); found != registry.windows.end())
        found->second.caption = text;
}

bool Wnd::EnableWindow(bool enable) {
    bool wasDisabled = !enabled_;
    enabled_ = enable;
    // Returns the previous disabled state; WM_ENABLE and the backend notice come only on a real
    // change. Example: enabled before (wasDisabled false) and enable false makes the two equal, so
    // the change is sent.
    if (hwnd_ && wasDisabled == enable) {
        WindowProc(WM_ENABLE, enable ? 1 : 0, 0);
        // The WM_ENABLE handler may have destroyed the window.
        if (hwnd_) ActiveUi().WindowChanged(*this);
    }
    return wasDisabled;
}

bool Wnd::ShowWindow(int command) {
    bool wasVisible = visible_;
    // Any command other than SW_HIDE shows the window.
    visible_ = command != SW_HIDE;
    // The first show of a top-level window announces it once; announced_ stays set through later
    // hides until DestroyWindow, so later visibility changes are reported as changes.
    if (visible_ && hwnd_ && !child_ && !announced_) {
        announced_ = true;
        ActiveUi().WindowOpened(*this);
    } else if (hwnd_ && wasVisible != visible_) {
        ActiveUi().WindowChanged(*this);
    }
    return wasVisible;
}

Wnd* Wnd::SetFocus() {
    ThreadState& state = ThisThread();
    Wnd* old = state.focus;
    if (old == this || !hwnd_) return old;
    // Focus moves before WM_KILLFOCUS, so the losing window's handler already sees the new focus.
    // Returns the previous focus.
    state.focus = this;
    if (old && old->IsWindow()) old->WindowProc(WM_KILLFOCUS, static_cast<WPARAM>(hwnd_), 0);
    // The loss notice gave the focus to another window (or closed this one).
    if (state.focus != this || !hwnd_) return old;
    WindowProc(WM_SETFOCUS, old ? static_cast<WPARAM>(old->hwnd_) : 0, 0);
    if (hwnd_ && state.focus == this) ActiveUi().WindowChanged(*this);
    return old;
}

Wnd* Wnd::GetFocus() {
    return ThisThread().focus;
}

// -1 without a window. The modal stack lets ReachableWindows limit input to this window and those
// created after it.
int Wnd::RunModalLoop() {
    if (!hwnd_) return -1;
    ThreadState& state = ThisThread();
    state.modal.push_back(this);
    inModalLoop_ = true;
    // Runs until EndModalLoop or the window is destroyed; queued items come first, then the
    // backend's Idle step (such as the headless script), then a sleep of at most one slice.
    while (continueModal_ && hwnd_) {
        if (PumpOne()) continue;
        if (ActiveUi().Idle(IdleContext{this})) continue;
        state.queue->WaitForWork(ActiveClock().SteadyMs(), kIdleSliceMs);
    }
    inModalLoop_ = false;
    std::erase(state.modal, this);
    // Stays -1, set by CreateWindow, when the loop ended through destruction rather than
    // EndModalLoop.
    return modalResult_;
}

// Only sets flags; the loop notices after the current message has returned.
void Wnd::EndModalLoop(int result) {
    modalResult_ = result;
    continueModal_ = false;
}

void Wnd::Paint(DC& dc) {
    OnPaint(dc);
    // The same DC goes to every visible child in creation order; the list is copied in case
    // painting changes it.
    for (Wnd* child : std::vector<Wnd*>(children_))
        if (child->child_ && child->visible_) child->Paint(dc);
}

void Wnd::OnPaint(DC& dc) {
    if (paintHook_) paintHook_(dc, GetClientRect());
}

std::string Wnd::ClassName() const {
    return Demangled(typeid(*this).name());
}

// A negative timeout means no limit. Returns false early when the UI backend has failed, and on
// timeout gives `done` one last check.
bool PumpUntil(const std::function<bool()>& done, std::int64_t timeoutMs) {
    std::int64_t start = ActiveClock().SteadyMs();
    while (true) {
        if (done()) return true;
        if (ActiveUi().Failed()) return false;
        std::int64_t now = ActiveClock().SteadyMs();
        if (timeoutMs >= 0 && now - start >= timeoutMs) return done();
        if (PumpOne()) continue;
        if (ActiveUi().Idle(IdleContext{nullptr})) continue;
        // Example: timeout 100, start 0 and now 95 leave 5, so WaitForWork sleeps at most 5 ms;
        // the wait is never below 1 ms.
        std::int64_t left = timeoutMs >= 0 ? start + timeoutMs - now : kIdleSliceMs;
        ThisThread().queue->WaitForWork(now, std::max<std::int64_t>(1, left));
    }
}

// The interval is not used; only the flash count reaches the backend.
void FlashWindowEx(HWND hwnd, unsigned count, unsigned /*intervalMs*/) {
    if (hwnd != 0) ActiveUi().WindowFlashed(hwnd, count);
}

bool PumpUntilSet(Event& event, std::int64_t timeoutMs) {
    if (event.IsSet()) return true;  // no wait to show on a fake clock
    // Follows ActiveClock, so a fake clock's deadline can expire without real waiting.
    ClockDeadline deadline(timeoutMs);
    while (true) {
        if (event.IsSet()) return true;
        if (ActiveUi().Failed() || deadline.Expired()) return event.IsSet();
        if (PumpOne()) continue;
        if (ActiveUi().Idle(IdleContext{nullptr})) continue;
        // Posted messages wake no descriptor: look at the queue every slice.
        pollfd items[2] = {{event.Fd(), POLLIN, 0}, {deadline.WakeFd(), POLLIN, 0}};
        // A negative poll timeout is treated as no limit and capped to one slice like any other.
        int wait = deadline.PollTimeoutMs();
        wait = wait < 0 ? static_cast<int>(kIdleSliceMs)
                        : std::min(wait, static_cast<int>(kIdleSliceMs));
        ::poll(items, deadline.WakeFd() >= 0 ? 2 : 1, wait);
        // Clears the deadline's wake descriptor so the next poll does not return at once.
        deadline.Drain();
    }
}

// Delivers everything queued or due now, timers included; returns how many items were delivered.
int PumpPending() {
    int handled = 0;
    while (PumpOne()) ++handled;
    return handled;
}

// Sends and loop-timer tasks are handled inline; only posted messages, paints and window timers go
// back to the caller, for DispatchMessage. PreTranslateMessage is not applied here.
bool PeekMessage(Message& message) {
    ThreadState& state = ThisThread();
    QueueItem item;
    while (state.queue->Take(item, ActiveClock().SteadyMs())) {
        if (item.reply || item.task) {
            Deliver(item);
            continue;
        }
        message = Message{item.hwnd, item.message, item.wParam, item.lParam};
        return true;
    }
    return false;
}

// Goes straight to WindowProc; messages for a destroyed window or another thread's window are
// dropped.
void DispatchMessage(const Message& message) {
    Wnd* window = Wnd::FromHandle(message.hwnd);
    if (!window) return;
    g_dispatched.fetch_add(1, std::memory_order_relaxed);
    window->WindowProc(message.message, message.wParam, message.lParam);
}

// Sleeps at least 1 ms and at most one slice, less when something is queued or a timer is due.
void WaitMessage(std::int64_t limitMs) {
    ThisThread().queue->WaitForWork(ActiveClock().SteadyMs(), std::max<std::int64_t>(1, limitMs));
}

Wnd* ThreadMainWindow() {
    return ThisThread().mainWindow;
}

void SetThreadMainWindow(Wnd* window) {
    ThisThread().mainWindow = window;
}

// With a modal loop running, only windows from the innermost modal one onward in creation order
// count; a modal window not found among the top-level ones leaves all of them in.
std::vector<Wnd*> ReachableWindows() {
    ThreadState& state = ThisThread();
    auto from = state.topLevel.begin();
    if (!state.modal.empty()) {
        from = std::find(state.topLevel.begin(), state.topLevel.end(), state.modal.back());
        if (from == state.topLevel.end()) from = state.topLevel.begin();
    }
    std::vector<Wnd*> reachable;
    for (auto it = from; it != state.topLevel.end(); ++it)
        if ((*it)->IsWindowVisible() || (*it)->InModalLoop()) reachable.push_back(*it);
    return reachable;
}

// Covers every thread's top-level windows, read from the registry copies; the order follows the
// unordered map and is not stable.
std::vector<OpenWindow> OpenWindows() {
    Registry& registry = Windows();
    std::lock_guard<std::mutex> lock(registry.mutex);
    std::vector<OpenWindow> open;
    for (const auto& [hwnd, entry] : registry.windows)
        if (entry.topLevel) open.push_back({entry.caption, entry.templateId, entry.className});
    return open;
}

namespace {
// Process-wide, so loop-timer ids are unique across threads; the first id is 1.
std::atomic<std::uintptr_t> g_loopTimers{0};
}  // namespace

// The fall is held by shared_ptr so a queued fall stays alive even if this LoopTimer goes away
// before it runs.
LoopTimer::LoopTimer(std::function<void()> fall)
    : fall_(std::make_shared<std::function<void()>>(std::move(fall))), id_(++g_loopTimers) {}

LoopTimer::~LoopTimer() {
    Cancel();
}

// Cancels any earlier arming, which may be on another thread's queue, then binds to the calling
// thread's queue; the fall runs there when that thread pumps.
void LoopTimer::Arm(std::int64_t ms) {
    Cancel();
    queue_ = ThisThread().queue;
    queue_->SetLoopTimer(id_, ms, ActiveClock().SteadyMs(), fall_);
}

// After the timer has fired, KillTimer finds nothing, which is harmless.
void LoopTimer::Cancel() {
    if (queue_) queue_->KillTimer(0, id_);
    queue_.reset();
}

// False once the timer has fired, because Take removed it.
bool LoopTimer::Armed() const {
    return queue_ && queue_->HasLoopTimer(id_);
}

bool ThreadHasTimers() {
    return ThisThread().queue->HasTimers();
}

bool ThreadHasMessages() {
    return ThisThread().queue->HasMessages();
}

// Each live BusyWorker adds one to Count for its lifetime.
BusyWorker::BusyWorker() {
    g_busyWorkers.fetch_add(1);
}

BusyWorker::~BusyWorker() {
    g_busyWorkers.fetch_sub(1);
}

int BusyWorker::Count() {
    return g_busyWorkers.load();
}

// Relaxed reads: the count only grows, but gives no ordering with other memory.
std::uint64_t DispatchCount() {
    return g_dispatched.load(std::memory_order_relaxed);
}

}  // namespace platform
