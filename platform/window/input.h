#pragma once
// The mouse and keyboard of the headless user, and the cursor's shape.
//
// The position is in screen coordinates; a window's place on the screen
// comes from the rectangles set with MoveWindow (see Wnd::ClientToScreen).
// The user's actions post the messages a desktop posts: mouse messages go to
// the window under the cursor (WindowFromPoint) with the position in its
// client coordinates and MK_LBUTTON while the left button is held; key
// messages go to the window with the focus. Nothing captures the mouse.
// State is per process; the messages are handled when the window's thread
// pumps.
#include <cstdint>

#include "platform/window/window.h"

namespace platform {

Point GetCursorPos();
// Moves the cursor without a message (as a program may).
void SetCursorPos(Point screen);
// Whether the left button is held (GetAsyncKeyState(VK_LBUTTON) < 0).
bool IsLeftButtonDown();

// The user moves the mouse: WM_MOUSEMOVE to the window under the point.
void MoveMouseTo(Point screen);
// The user presses and releases the left button where the cursor is.
void PressLeftButton();
void ReleaseLeftButton();
// The user presses and releases a key, and a character arrives.
void PressKey(unsigned virtualKey);
void ReleaseKey(unsigned virtualKey);
void TypeCharacter(char c);
// Forgets the held button and puts the cursor at 0,0 (for tests).
void ResetInput();

// Cursor shapes by resource id (0: the arrow). Setting one is recorded only.
using HCURSOR = std::uintptr_t;
HCURSOR SetCursor(HCURSOR cursor);  // returns the previous one
HCURSOR GetCursor();

}  // namespace platform
