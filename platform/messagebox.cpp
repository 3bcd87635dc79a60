/*
 * Answers message boxes through a swappable UI backend held in an atomic pointer, falling back to
 * a headless backend when none is set. The headless backend records each box it is asked to show
 * and returns either a queued answer or the default button implied by the flags.
 */
#include "platform/messagebox.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<UiBackend*> g_backend{nullptr};
}

// The low four bits pick the button row and bits 8 to 11 the default button; out-of-range values
// fall back to index 0. For example, flags 0x104 give row 4 (MB_YESNO) and index 1, so IDNO.
int DefaultAnswer(unsigned flags) {
    static const int kButtons[][3] = {
        {IDOK, IDOK, IDOK},             // MB_OK
        {IDOK, IDCANCEL, IDCANCEL},     // MB_OKCANCEL
        {IDABORT, IDRETRY, IDIGNORE},   // MB_ABORTRETRYIGNORE
        {IDYES, IDNO, IDCANCEL},        // MB_YESNOCANCEL
        {IDYES, IDNO, IDNO},            // MB_YESNO
        {IDRETRY, IDCANCEL, IDCANCEL},  // MB_RETRYCANCEL
    };
    unsigned buttons = flags & 0x0F;
    if (buttons > 5) buttons = 0;
    unsigned which = (flags & 0x0F00) >> 8;
    if (which > 2) which = 0;
    return kButtons[buttons][which];
}

int HeadlessBackend::MessageBox(const std::string& text, const std::string& caption,
                                unsigned flags) {
    std::lock_guard<std::mutex> lock(mutex_);
    int answer = DefaultAnswer(flags);
    // Queued answers are used first in, first out; once the queue is empty, the flags decide.
    if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
    }
    boxes_.push_back(ShownBox{text, caption, flags, answer});
    return answer;
}

void HeadlessBackend::QueueAnswer(int answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.push_back(answer);
}

std::vector<ShownBox> HeadlessBackend::Boxes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return boxes_;
}

void HeadlessBackend::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    boxes_.clear();
    answers_.clear();
}

HeadlessBackend& Headless() {
    // The object is never deleted, so it can still be reached during static destruction.
    static HeadlessBackend* backend = new HeadlessBackend;  // lives to process end
    return *backend;
}

UiBackend& ActiveUi() {
    UiBackend* backend = g_backend.load();
    // A null pointer, whether never set or stored by SetUiBackend(nullptr), routes calls to the
    // headless backend.
    return backend ? *backend : Headless();
}

void SetUiBackend(UiBackend* backend) {
    g_backend.store(backend);
}

int MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
    return ActiveUi().MessageBox(text, caption, flags);
}

}  // namespace platform
