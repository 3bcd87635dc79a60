#pragma once
// Message boxes through the active user-interface backend.
//
// The headless backend (the default, platform/window/headless.h) shows a box as a
// modal window of its own, records it and answers from its script; with no
// step left it answers the box's default button (IDOK for an OK box, the
// first button otherwise, the second with MB_DEFBUTTON2, the third with
// MB_DEFBUTTON3).
#include <string>
#include <vector>

#include "platform/window/headless.h"
#include "platform/window/uibackend.h"

namespace platform {

// Buttons (low 4 bits).
constexpr unsigned MB_OK = 0x00000000;
constexpr unsigned MB_OKCANCEL = 0x00000001;
constexpr unsigned MB_ABORTRETRYIGNORE = 0x00000002;
constexpr unsigned MB_YESNOCANCEL = 0x00000003;
constexpr unsigned MB_YESNO = 0x00000004;
constexpr unsigned MB_RETRYCANCEL = 0x00000005;
// Icons.
constexpr unsigned MB_ICONHAND = 0x00000010;
constexpr unsigned MB_ICONSTOP = MB_ICONHAND;
constexpr unsigned MB_ICONERROR = MB_ICONHAND;
constexpr unsigned MB_ICONQUESTION = 0x00000020;
constexpr unsigned MB_ICONEXCLAMATION = 0x00000030;
constexpr unsigned MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr unsigned MB_ICONASTERISK = 0x00000040;
constexpr unsigned MB_ICONINFORMATION = MB_ICONASTERISK;
// Default button.
constexpr unsigned MB_DEFBUTTON1 = 0x00000000;
constexpr unsigned MB_DEFBUTTON2 = 0x00000100;
constexpr unsigned MB_DEFBUTTON3 = 0x00000200;
// Modality.
constexpr unsigned MB_APPLMODAL = 0x00000000;
constexpr unsigned MB_SYSTEMMODAL = 0x00001000;
constexpr unsigned MB_TASKMODAL = 0x00002000;
constexpr unsigned MB_SETFOREGROUND = 0x00010000;
constexpr unsigned MB_TOPMOST = 0x00040000;
// This system's own: Escape and the close box answer No (a box whose Cancel
// opens something rather than stopping).
constexpr unsigned MB_ESCAPEISNO = 0x01000000;

// Answers (and the ids of the standard buttons).
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// The buttons of a box, in order.
std::vector<int> BoxButtons(unsigned flags);
// The answer a box gets when nobody chooses: its default button.
int DefaultAnswer(unsigned flags);
// The answer of Escape or the close box: IDNO with MB_ESCAPEISNO, else
// IDCANCEL when the box has Cancel, IDOK for an OK box, 0 when the box
// cannot be closed that way.
int CloseAnswer(unsigned flags);

int MessageBox(const std::string& text, const std::string& caption, unsigned flags);

}  // namespace platform
