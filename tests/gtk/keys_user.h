#pragma once
// A user at the real windows of the test's X server: finds the shown
// windows, types and presses keys into them (xdotool) from a thread beside
// the dialogs' loop, and waits on what the windows show, never on time.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gtk/gtkbackend.h"
#include "platform/window/headless.h"
#include "tests/support/testsupport.h"
#include "tests/support/xserver.h"

namespace keystest {

using platform::ShownWindow;

// The shown window `match` picks once it has painted; nothing (and a
// failure) after the hang guard.
inline std::optional<ShownWindow> Shown(const std::function<bool(const ShownWindow&)>& match) {
    std::optional<ShownWindow> found;
    testsupport::WaitUntil([&] {
        for (const ShownWindow& w : platform::GtkShownWindows())
            if (w.xid != 0 && w.frames > 0 && match(w)) {
                found = w;
                return true;
            }
        return false;
    });
    if (!found) ADD_FAILURE() << "no such window within the hang guard";
    return found;
}
inline std::optional<ShownWindow> ShownTemplate(int templateId) {
    return Shown([=](const ShownWindow& w) { return w.templateId == templateId; });
}
// The same window as `w` once `also` holds for it.
inline std::optional<ShownWindow> Again(const ShownWindow& w,
                                        const std::function<bool(const ShownWindow&)>& also) {
    return Shown([&](const ShownWindow& now) { return now.window == w.window && also(now); });
}
// Whether every window `match` picks has gone, within the hang guard.
inline bool Gone(const std::function<bool(const ShownWindow&)>& match) {
    return testsupport::WaitUntil([&] {
        for (const ShownWindow& w : platform::GtkShownWindows())
            if (match(w)) return false;
        return true;
    });
}

inline std::optional<platform::Rect> Place(const ShownWindow& w, int id) {
    for (const ShownWindow::Item& item : w.controls)
        if (item.id == id) return item.rect;
    ADD_FAILURE() << "\"" << w.caption << "\" shows no control " << id;
    return std::nullopt;
}

// Keys to the window `w` (xdotool's names: "Return", "alt+s", "Tab").
inline bool Press(const ShownWindow& w, const std::string& key) {
    return testsupport::Xdo({"windowfocus", "--sync", std::to_string(w.xid)}) &&
           testsupport::Xdo({"key", key});
}
inline bool ClickOn(const ShownWindow& w, int id) {
    const auto rect = Place(w, id);
    return rect &&
           testsupport::Xdo({"mousemove", "--sync", "--window", std::to_string(w.xid),
                             std::to_string((rect->left + rect->right) / 2),
                             std::to_string((rect->top + rect->bottom) / 2)}) &&
           testsupport::Xdo({"windowfocus", "--sync", std::to_string(w.xid)}) &&
           testsupport::Xdo({"click", "1"});
}
// Types into control `id` once the click has given it the focus (so no
// focus move is still on its way when the next key goes out).
inline bool TypeInto(const ShownWindow& w, int id, const std::string& text) {
    return ClickOn(w, id) && Again(w, [&](const ShownWindow& now) { return now.focus == id; }) &&
           testsupport::Xdo({"type", "--delay", "15", text});
}
// Keys to a box that may close before they arrive (a box already answered
// by its first key): true when it took them or has gone.
inline void PressIfShown(const ShownWindow& w, const std::string& key) {
    int code = 0;
    testsupport::XdoOutput({"windowfocus", "--sync", std::to_string(w.xid)}, &code);
    if (code == 0) testsupport::XdoOutput({"key", key}, &code);
}

// Tab until control `id` has the focus (each Tab waits for the focus to
// move); the window as it is then.
inline std::optional<ShownWindow> TabTo(const ShownWindow& start, int id) {
    // The window as it is now, not as `start` saw it: the focus moves
    // counted since then would make the first Tab seem to have landed.
    std::optional<ShownWindow> w = Again(start, [](const ShownWindow&) { return true; });
    for (int tabs = 0; w && w->focus != id && tabs < 80; ++tabs) {
        const int moves = w->focusMoves;
        if (!Press(*w, "Tab")) return std::nullopt;
        w = Again(*w, [&](const ShownWindow& now) { return now.focusMoves > moves; });
    }
    if (w && w->focus != id) ADD_FAILURE() << "Tab never reached control " << id;
    return w && w->focus == id ? w : std::nullopt;
}

// The user at the screen on a thread of its own; a body that gives up
// fails the run, which ends every loop (no hang).
class User {
  public:
    explicit User(std::function<void()> body)
        : thread_([body = std::move(body)] {
              body();
              if (::testing::Test::HasFailure()) platform::Headless().Fail("the user gave up");
          }) {}
    ~User() { thread_.join(); }

  private:
    std::thread thread_;
};

// Tabs to field `id` of `w` (none when it has the focus already) and types
// `text` there, the window given the keys first.
inline bool KeyInto(const ShownWindow& w, int id, const std::string& text) {
    const auto at = TabTo(w, id);
    return at && testsupport::Xdo({"windowfocus", "--sync", std::to_string(at->xid)}) &&
           testsupport::Xdo({"type", "--delay", "15", text});
}

// The static texts the windows show (status lines, boxes' texts aside), as
// the backend tells them, from the moment it is made.
class ShownTexts {
  public:
    ShownTexts() {
        platform::Headless().SetObserver([this](const platform::RecordEntry& entry) {
            if (entry.kind != platform::RecordEntry::Kind::StatusText) return;
            std::lock_guard<std::mutex> lock(mutex_);
            texts_.push_back(entry.text);
        });
    }
    ~ShownTexts() { platform::Headless().SetObserver(nullptr); }
    ShownTexts(const ShownTexts&) = delete;
    ShownTexts& operator=(const ShownTexts&) = delete;
    // Whether a text holding `part` was shown since `from` texts
    // (`Count()` before the step that shows it); a failure after the hang guard.
    bool Seen(const std::string& part, std::size_t from = 0) {
        const bool seen = testsupport::WaitUntil([&] {
            std::lock_guard<std::mutex> lock(mutex_);
            for (std::size_t i = from; i < texts_.size(); ++i)
                if (texts_[i].find(part) != std::string::npos) return true;
            return false;
        });
        if (!seen) ADD_FAILURE() << "never shown: \"" << part << "\"";
        return seen;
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
    std::vector<unsigned long> answered;
    testsupport::WaitUntil([&] {
        bool open = false;
        for (const ShownWindow& now : platform::GtkShownWindows()) {
            if (now.window == 0 && now.xid != 0 && now.frames > 0 &&
                std::find(answered.begin(), answered.end(), now.xid) == answered.end()) {
                answered.push_back(now.xid);
                PressIfShown(now, "Return");
            }
            if (now.window == w.window) open = true;
        }
        return !open;
    });
}

}  // namespace keystest
