/*
 * Derives a message box's buttons, default answer and close answer from its flags, and passes
 * MessageBox to the active backend.
 */
#include "platform/window/messagebox.h"

#include <algorithm>

namespace platform {

std::vector<int> BoxButtons(unsigned flags) {
    switch (flags & 0x0F) {
        case MB_OKCANCEL:
            return {IDOK, IDCANCEL};
        case MB_ABORTRETRYIGNORE:
            return {IDABORT, IDRETRY, IDIGNORE};
        case MB_YESNOCANCEL:
            return {IDYES, IDNO, IDCANCEL};
        case MB_YESNO:
            return {IDYES, IDNO};
        case MB_RETRYCANCEL:
            return {IDRETRY, IDCANCEL};
        default:
            return {IDOK};
    }
}

int DefaultAnswer(unsigned flags) {
    std::vector<int> buttons = BoxButtons(flags);
    // Bits 8 to 11 pick the default button, and values above 2 fall back to the first. For
    // MB_YESNO | MB_DEFBUTTON3, which is 2, past the two buttons, so the last one, IDNO, is
    // returned.
    std::size_t which = (flags & 0x0F00) >> 8;
    if (which > 2) which = 0;
    return which < buttons.size() ? buttons[which] : buttons.back();
}

int CloseAnswer(unsigned flags) {
    std::vector<int> buttons = BoxButtons(flags);
    if ((flags & MB_ESCAPEISNO) != 0 &&
        std::find(buttons.begin(), buttons.end(), IDNO) != buttons.end())
        return IDNO;
    for (int button : buttons)
        if (button == IDCANCEL) return IDCANCEL;
    // A lone OK button closes with IDOK. A box with several buttons and neither Cancel nor an
    // allowed No, such as Abort/Retry/Ignore or Yes/No without MB_ESCAPEISNO, gives 0.
    return buttons.size() == 1 ? IDOK : 0;
}

int MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
    return ActiveUi().MessageBox(text, caption, flags);
}

}  // namespace platform
