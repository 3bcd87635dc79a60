/*
 * Keeps the headless user's cursor position and held left button in one process-wide record under
 * a mutex, and turns each user action into a posted message. Mouse actions first update that state
 * and then post to the window under the cursor, with the point converted to that window's client
 * coordinates. Key actions post to the focused window. The cursor shape is kept apart in an atomic
 * that is only stored and returned.
 */
#include "platform/window/input.h"

#include <atomic>
#include <mutex>

namespace platform {

namespace {

// Both fields are read and written only while `mutex` is held.
struct InputState {
    std::mutex mutex;
    Point cursor;
    bool leftDown = false;
};

InputState& Input() {
    static InputState* state = new InputState;  // lives to process end
    return *state;
}

std::atomic<HCURSOR> g_cursor{0};

Point Cursor() {
    std::lock_guard<std::mutex> lock(Input().mutex);
    return Input().cursor;
}

// Cursor() and IsLeftButtonDown() each take the lock and release it, so this runs without holding
// the non-recursive mutex and never locks it twice. With no window under the point, nothing is
// posted.
void PostMouse(unsigned message) {
    const Point at = Cursor();
    const HWND target = WindowFromPoint(at);
    Wnd* window = Wnd::FromHandle(target);
    if (!window) return;
    const Point client = window->ScreenToClient(at);
    // The button state is read after the caller changed it, so WM_LBUTTONDOWN carries MK_LBUTTON
    // and WM_LBUTTONUP does not.
    window->PostMessage(message, IsLeftButtonDown() ? MK_LBUTTON : 0,
                        MAKELPARAM(client.x, client.y));
}

void PostKey(unsigned message, WPARAM value) {
    // With no window holding the focus, the key is dropped.
    if (Wnd* focus = Wnd::GetFocus()) focus->PostMessage(message, value, 0);
}

}  // namespace

Point GetCursorPos() {
    return Cursor();
}

void SetCursorPos(Point screen) {
    std::lock_guard<std::mutex> lock(Input().mutex);
    Input().cursor = screen;
}

bool IsLeftButtonDown() {
    std::lock_guard<std::mutex> lock(Input().mutex);
    return Input().leftDown;
}

void MoveMouseTo(Point screen) {
    SetCursorPos(screen);
    PostMouse(WM_MOUSEMOVE);
}

void PressLeftButton() {
    {
        std::lock_guard<std::mutex> lock(Input().mutex);
        Input().leftDown = true;
    }
    PostMouse(WM_LBUTTONDOWN);
}

void ReleaseLeftButton() {
    {
        std::lock_guard<std::mutex> lock(Input().mutex);
        Input().leftDown = false;
    }
    PostMouse(WM_LBUTTONUP);
}

void PressKey(unsigned virtualKey) {
    PostKey(WM_KEYDOWN, virtualKey);
}

void ReleaseKey(unsigned virtualKey) {
    PostKey(WM_KEYUP, virtualKey);
}

void TypeCharacter(char c) {
    // Going through unsigned char makes bytes above 127 arrive as 128 to 255 instead of
    // sign-extending into a huge WPARAM.
    PostKey(WM_CHAR, static_cast<unsigned char>(c));
}

void ResetInput() {
    std::lock_guard<std::mutex> lock(Input().mutex);
    Input().cursor = Point{};
    Input().leftDown = false;
}

HCURSOR SetCursor(HCURSOR cursor) {
    return g_cursor.exchange(cursor);
}

HCURSOR GetCursor() {
    return g_cursor.load();
}

}  // namespace platform
