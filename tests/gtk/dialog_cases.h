#pragma once
// The table of the library's dialogs for the layout check: each dialog's
// class and how the program opens it (dialog_layout_test.cpp). The tables
// live in files of their own, as some dialogs' headers name the same ids.
#include <functional>
#include <string>
#include <vector>

#include "platform/gtk/gtkbackend.h"

namespace gtktest {

struct DialogCase {
    const char* className;
    std::function<int()> open;  // runs the dialog; returns when it closed
    // A window of no template (the progress window): found by its caption.
    const char* caption = nullptr;
    // The command that closes it (0: the close box).
    int closeCommand = 0;
    // When its window shows the work it is pictured at (none: at once).
    std::function<bool(const platform::ShownWindow&)> ready = nullptr;
    // The picture's name (none: the class's).
    const char* picture = nullptr;
};

template <class D, class... Args>
std::function<int()> Modal(Args... args) {
    return [=] {
        D dialog(args...);
        return dialog.DoModal();
    };
}

std::vector<DialogCase> CardDialogs();
std::vector<DialogCase> ViewDialogs();
std::vector<DialogCase> SettingsDialogs();
std::vector<DialogCase> OtherDialogs(const std::string& folder);
// The dialogs that work with a peer (dialog_cases_work.cpp).
std::vector<DialogCase> BankDialogs();
std::vector<DialogCase> TransferDialogs(const std::string& folder);

}  // namespace gtktest
