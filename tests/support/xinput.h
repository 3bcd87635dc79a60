#pragma once
// The user's keyboard and mouse at the test's X server, from the test process
// itself: key presses, pointer moves and clicks go to the server through its
// XTEST extension, which takes them as a real keyboard's and mouse's and
// delivers them as it delivers those (to the window with the focus, to the
// window under the pointer), never as events sent to a window. One
// connection a process, to the display DISPLAY names, opened at the first
// use and shared by the threads under a lock; the XServer ends it before its
// server goes.
//
// Key names are the X key names (keysyms: "Return", "Escape", "Tab", "Next",
// "Down", "p"), joined by '+' to modifiers ("alt+s", "shift+Tab",
// "ctrl+l"; "alt", "ctrl" and "shift" are the left Alt, Control and Shift):
// the modifiers are pressed first, then the key, and released the other way
// round, as a user holds them. A character of the second level of its key
// (an upper-case letter, '_', ':') is typed with Shift held.
//
// Each call returns false when it could not be done (no display, a window
// gone, a key the keyboard does not have); XInputFailure() says why.
#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

// Gives the X focus to window `xid` (its keys go there) and sees that it
// has it.
bool FocusWindow(unsigned long xid);
// Presses each key of `keys` in turn ("Return", "alt+y"), each released
// before the next is pressed.
bool PressKeys(const std::vector<std::string>& keys);
inline bool PressKey(const std::string& key) {
    return PressKeys({key});
}
// Types `text` (printable ASCII) where the X focus is, a key every `delay`
// (held half of it). What is typed is never named in a failure: it may be
// card data.
bool TypeText(const std::string& text,
              std::chrono::milliseconds delay = std::chrono::milliseconds(15));
// Moves the pointer to (x, y) of window `xid`.
bool MovePointer(unsigned long xid, int x, int y);
// Presses and releases mouse button `button` where the pointer is (1 the
// left button; 4 and 5 the wheel up and down).
bool ClickButton(int button);
// The viewable windows whose title matches `pattern` (a regular expression,
// case ignored), in the order of the window tree.
std::vector<unsigned long> VisibleWindowsTitled(const std::string& pattern);
// Why the calling thread's last call failed.
std::string XInputFailure();

// Ends the process's connection (the next use opens one again).
void CloseXConnection();

}  // namespace testsupport
