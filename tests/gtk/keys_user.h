#pragma once
// A user at the real windows of the test's X server: finds the shown
// windows, types and presses keys into them (real X input through the
// server, xinput.h) from a thread beside the dialogs' loop, and waits on
// what the windows show, never on time.
//
// The user's walk goes step by step (a window to wait for, a key, a Tab to a
// control, a text to see). A step that cannot be done (a window never shown,
// a key after which the awaited change never comes, a window that closed
// under the walk) fails the walk at once with the step named: "step 4 (Tab
// to control 1042 in "Access Code"): ...". The run fails with it, which ends
// every loop of the dialogs, and no later step is taken. A window awaited
// while the program's side has already ended fails at once; one that never
// comes fails after the walk's guard (the headless scripted user's guard
// unless a test sets another for one step).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gtk/gtkbackend.h"
#include "platform/window/headless.h"
#include "tests/gtk/screen_wait.h"
#include "tests/support/testsupport.h"
#include "tests/support/xinput.h"

namespace keystest {

using platform::ShownWindow;

// The walk under way (one at a time, on the user's thread): its steps
// counted and named, its failure.
class Walk {
  public:
    static Walk& Now() {
        static Walk walk;
        return walk;
    }
    // A new walk: no step taken, no failure; a failure is a test failure
    // unless `expectFailure`.
    void Begin(bool expectFailure) {
        std::lock_guard<std::mutex> lock(mutex_);
        steps_ = 0;
        step_.clear();
        failure_.clear();
        expectFailure_ = expectFailure;
        ended_ = false;
        guardMs_ = -1;
    }
    // The next step: `what` names it in a failure (never card data). False
    // once the walk has failed (no further step is taken).
    bool Step(const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!failure_.empty()) return false;
        ++steps_;
        step_ = what;
        guardMs_ = nextGuardMs_;
        nextGuardMs_ = -1;
        return true;
    }
    // Fails the walk at its step: told once, the run failed with it (every
    // dialog's loop ends). Always false.
    bool Fail(const std::string& why) {
        std::string message;
        bool expected = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!failure_.empty()) return false;
            failure_ = "step " + std::to_string(steps_) + " (" + step_ + "): " + why;
            message = failure_;
            expected = expectFailure_;
        }
        if (!expected) ADD_FAILURE() << "the user's walk failed at " << message;
        platform::Headless().Fail("the user's walk failed at " + message);
        gtktest::ScreenChanges::Now().Tell();
        return false;
    }
    // Looks at `done` on each change of the screen (gtktest::ScreenChanges)
    // until it holds (true). The step fails (false) when the run has failed,
    // when the program's windows have all closed (its side has ended:
    // nothing awaited can come), or after the guard.
    bool Until(const std::function<bool()>& done, const std::string& what) {
        gtktest::ScreenChanges& changes = gtktest::ScreenChanges::Now();
        const auto start = std::chrono::steady_clock::now();
        const std::int64_t guard = GuardMs();
        for (;;) {
            const std::uint64_t seen = changes.Count();
            if (Failed()) return false;
            if (done()) return true;
            if (Ended()) return done() || Fail(what + ": the program's windows closed first");
            if (platform::Headless().Failed())
                return Fail(what + ": the run failed (" + platform::Headless().Failure() + ")");
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - start)
                                    .count();
            if (waited > guard) return Fail(what + " within the guard");
            changes.Await(seen, std::min(gtktest::ScreenChanges::kSliceMs,
                                         std::chrono::milliseconds(guard - waited + 1)));
        }
    }
    // Waits within the step for the program's side to end (true); fails
    // the step with `why` after the guard.
    bool UntilEnded(const std::string& why) {
        gtktest::ScreenChanges& changes = gtktest::ScreenChanges::Now();
        const auto start = std::chrono::steady_clock::now();
        const std::int64_t guard = GuardMs();
        for (;;) {
            const std::uint64_t seen = changes.Count();
            if (Ended()) return true;
            if (Failed() || platform::Headless().Failed()) return false;
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - start)
                                    .count();
            if (waited > guard) return Fail(why);
            changes.Await(seen, std::min(gtktest::ScreenChanges::kSliceMs,
                                         std::chrono::milliseconds(guard - waited + 1)));
        }
    }
    // The next step's guard only (a step meant to fail, in a test of the
    // walk itself); the others keep the headless user's guard.
    void NextStepGuard(std::int64_t ms) {
        std::lock_guard<std::mutex> lock(mutex_);
        nextGuardMs_ = ms;
    }
    // The program's side has ended (its dialogs returned).
    void End() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
        }
        gtktest::ScreenChanges::Now().Tell();
    }
    bool Failed() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return !failure_.empty();
    }
    std::string Failure() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return failure_;
    }
    int Steps() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return steps_;
    }

  private:
    bool Ended() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return ended_;
    }
    std::int64_t GuardMs() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return guardMs_ >= 0 ? guardMs_ : platform::Headless().GuardMs();
    }

    mutable std::mutex mutex_;
    int steps_ = 0;
    std::string step_;
    std::string failure_;
    bool expectFailure_ = false;
    bool ended_ = false;
    std::int64_t guardMs_ = -1;
    std::int64_t nextGuardMs_ = -1;
};

// Takes a step named `what`; false once the walk has failed.
inline bool Step(const std::string& what) {
    return Walk::Now().Step(what);
}
// Waits within the step for `done` (see Walk::Until).
inline bool WaitFor(const std::function<bool()>& done, const std::string& what) {
    return Walk::Now().Until(done, what);
}
// Fails the walk at its step.
inline bool Fail(const std::string& why) {
    return Walk::Now().Fail(why);
}

inline std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}
inline std::string Named(const ShownWindow& w) {
    return w.window == 0 ? "box " + Quoted(w.caption) : Quoted(w.caption);
}

// The shown window `match` picks once it has painted (`what` names it).
inline std::optional<ShownWindow> FindShown(const std::function<bool(const ShownWindow&)>& match,
                                            const std::string& what) {
    std::optional<ShownWindow> found;
    WaitFor(
        [&] {
            for (const ShownWindow& w : platform::GtkShownWindows())
                if (w.xid != 0 && w.frames > 0 && match(w)) {
                    found = w;
                    return true;
                }
            return false;
        },
        what + " never shown");
    return found;
}
inline std::optional<ShownWindow> Shown(const std::function<bool(const ShownWindow&)>& match,
                                        const std::string& what = "the window awaited") {
    if (!Step("wait for " + what)) return std::nullopt;
    return FindShown(match, what);
}
inline std::optional<ShownWindow> ShownTemplate(int templateId) {
    const std::string what = "the window of template " + std::to_string(templateId);
    return Shown([=](const ShownWindow& w) { return w.templateId == templateId; }, what);
}
// A message box of GTK's own (none of the program's windows).
inline std::optional<ShownWindow> ShownBox() {
    return Shown([](const ShownWindow& w) { return w.window == 0; }, "a box");
}
// The same window as `w` once `also` holds for it (`what` names the change).
inline std::optional<ShownWindow> Again(const ShownWindow& w,
                                        const std::function<bool(const ShownWindow&)>& also,
                                        const std::string& what = "the change awaited") {
    if (!Step("wait in " + Named(w) + " for " + what)) return std::nullopt;
    return FindShown([&](const ShownWindow& now) { return now.window == w.window && also(now); },
                     Named(w) + " with " + what);
}
// `w` once control `id` has the focus.
inline std::optional<ShownWindow> FocusedOn(const ShownWindow& w, int id) {
    return Again(
        w, [=](const ShownWindow& now) { return now.focus == id; },
        "the focus on control " + std::to_string(id));
}
// Whether every window `match` picks has gone (`what` names them).
inline bool Gone(const std::function<bool(const ShownWindow&)>& match,
                 const std::string& what = "the window") {
    if (!Step("wait for " + what + " to close")) return false;
    return WaitFor(
        [&] {
            for (const ShownWindow& w : platform::GtkShownWindows())
                if (match(w)) return false;
            return true;
        },
        what + " stayed open");
}

inline std::optional<platform::Rect> Place(const ShownWindow& w, int id) {
    for (const ShownWindow::Item& item : w.controls)
        if (item.id == id) return item.rect;
    Fail(Named(w) + " shows no control " + std::to_string(id));
    return std::nullopt;
}

// Fails the walk's step with why the X input could not be done.
inline bool FailInput(const std::string& what) {
    return Fail(what + ": " + testsupport::XInputFailure());
}
// The window `w` given the keys, then `key` (X key names: "Return",
// "alt+s", "Tab").
inline bool Press(const ShownWindow& w, const std::string& key) {
    if (!Step("press " + key + " in " + Named(w))) return false;
    return (testsupport::FocusWindow(w.xid) && testsupport::PressKey(key)) ||
           FailInput("could not press it");
}
// Types `text` where the X focus is now, as a user typing on (what is typed
// is never named: it may be card data).
inline bool TypeOn(const std::string& text) {
    if (!Step("type " + std::to_string(text.size()) + " characters")) return false;
    return testsupport::TypeText(text) || FailInput("could not type");
}
// Types `text` into the window `w` (to its focused field or list).
inline bool TypeAt(const ShownWindow& w, const std::string& text) {
    if (!Step("type " + std::to_string(text.size()) + " characters in " + Named(w))) return false;
    return (testsupport::FocusWindow(w.xid) && testsupport::TypeText(text)) ||
           FailInput("could not type");
}
// The pointer to the middle of control `id`, the window given the keys, and
// a click of the left button there.
inline bool ClickOn(const ShownWindow& w, int id) {
    if (!Step("click control " + std::to_string(id) + " in " + Named(w))) return false;
    const auto rect = Place(w, id);
    return rect && ((testsupport::MovePointer(w.xid, (rect->left + rect->right) / 2,
                                              (rect->top + rect->bottom) / 2) &&
                     testsupport::FocusWindow(w.xid) && testsupport::ClickButton(1)) ||
                    FailInput("could not click it"));
}
// Types into control `id` once the click has given it the focus (so no
// focus move is still on its way when the next key goes out).
inline bool TypeInto(const ShownWindow& w, int id, const std::string& text) {
    return ClickOn(w, id) && FocusedOn(w, id) && TypeOn(text);
}
// Keys to a box that may close before they arrive (a box already answered
// by its first key): nothing is wrong when it has gone.
inline void PressIfShown(const ShownWindow& w, const std::string& key) {
    if (!Step("press " + key + " in " + Named(w) + " if still shown")) return;
    if (testsupport::FocusWindow(w.xid)) testsupport::PressKey(key);
}

// Tab until control `id` has the focus (each Tab waits for the focus to
// move); the window as it is then.
inline std::optional<ShownWindow> TabTo(const ShownWindow& start, int id) {
    if (!Step("Tab to control " + std::to_string(id) + " in " + Named(start))) return std::nullopt;
    // The window as it is now, not as `start` saw it: the focus moves
    // counted since then would make the first Tab seem to have landed.
    std::optional<ShownWindow> w =
        FindShown([&](const ShownWindow& now) { return now.window == start.window; }, Named(start));
    for (int tabs = 0; w && w->focus != id && tabs < 80; ++tabs) {
        const int moves = w->focusMoves;
        if (!testsupport::FocusWindow(w->xid) || !testsupport::PressKey("Tab")) {
            FailInput("could not press Tab");
            return std::nullopt;
        }
        w = FindShown(
            [&](const ShownWindow& now) {
                return now.window == start.window && now.focusMoves > moves;
            },
            "a focus move after Tab");
    }
    if (w && w->focus != id) Fail("Tab never reached it");
    return w && w->focus == id ? w : std::nullopt;
}

// The user at the screen on a thread of its own, walking `body`. A step
// that fails ends the walk and the run at once (every loop of the dialogs
// ends: no hang); so does the end of the program's side while a step waits,
// and a walk that ends while the program's windows stay open (after the
// guard).
class User {
  public:
    enum class Expect { kSuccess, kFailure };
    explicit User(std::function<void()> body, Expect expect = Expect::kSuccess) {
        Walk::Now().Begin(expect == Expect::kFailure);
        thread_ = std::thread([body = std::move(body)] {
            body();
            // A failure checked by the body itself ends the run too.
            if (::testing::Test::HasFailure() && !Walk::Now().Failed()) {
                Walk::Now().Fail("the user gave up");
                return;
            }
            // A walk done while the program's windows stay open (a step
            // left out, a key that did not close them) fails after the
            // guard: their loops end instead of waiting on a user who left.
            if (Step("wait for the program's windows to close"))
                Walk::Now().UntilEnded("the walk ended with them open");
        });
    }
    ~User() { Finish(); }
    // The program's side has ended: a step still waiting fails at once.
    void Finish() {
        Walk::Now().End();
        if (thread_.joinable()) thread_.join();
    }
    // After Finish: the walk's failure ("" when none), its steps taken.
    std::string Failure() const { return Walk::Now().Failure(); }
    int Steps() const { return Walk::Now().Steps(); }

  private:
    std::thread thread_;
};

// Tabs to field `id` of `w` (none when it has the focus already) and types
// `text` there, the window given the keys first.
inline bool KeyInto(const ShownWindow& w, int id, const std::string& text) {
    const auto at = TabTo(w, id);
    return at && Step("give " + Named(*at) + " the keys") &&
           (testsupport::FocusWindow(at->xid) || FailInput("could not focus it")) && TypeOn(text);
}

// The static texts the windows show (status lines, boxes' texts aside), as
// the backend tells them, from the moment it is made.
class ShownTexts {
  public:
    ShownTexts() {
        platform::Headless().SetObserver([this](const platform::RecordEntry& entry) {
            if (entry.kind != platform::RecordEntry::Kind::StatusText) return;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                texts_.push_back(entry.text);
            }
            gtktest::ScreenChanges::Now().Tell();
        });
    }
    ~ShownTexts() { platform::Headless().SetObserver(nullptr); }
    ShownTexts(const ShownTexts&) = delete;
    ShownTexts& operator=(const ShownTexts&) = delete;
    // Whether a text holding `part` was shown since `from` texts
    // (`Count()` before the step that shows it): a step of the walk.
    bool Seen(const std::string& part, std::size_t from = 0) {
        if (!Step("see " + Quoted(part))) return false;
        return WaitFor(
            [&] {
                std::lock_guard<std::mutex> lock(mutex_);
                for (std::size_t i = from; i < texts_.size(); ++i)
                    if (texts_[i].find(part) != std::string::npos) return true;
                return false;
            },
            Quoted(part) + " never shown");
    }
    std::size_t Count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return texts_.size();
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> texts_;
};

// Answers each message box now shown with Return, once, until the window
// `w` has closed (a box answered may already be gone while the list still
// shows it).
inline void AnswerBoxesUntilClosed(const ShownWindow& w) {
    if (!Step("answer the boxes until " + Named(w) + " closes")) return;
    std::vector<unsigned long> answered;
    WaitFor(
        [&] {
            bool open = false;
            for (const ShownWindow& now : platform::GtkShownWindows()) {
                if (now.window == 0 && now.xid != 0 && now.frames > 0 &&
                    std::find(answered.begin(), answered.end(), now.xid) == answered.end()) {
                    answered.push_back(now.xid);
                    if (testsupport::FocusWindow(now.xid)) testsupport::PressKey("Return");
                }
                if (now.window == w.window) open = true;
            }
            return !open;
        },
        Named(w) + " stayed open");
}

}  // namespace keystest
