/*
 * Supplies every default of UiBackend by handing the call on to the process-wide headless backend,
 * and holds the pointer that decides which backend ActiveUi returns. The free file and folder
 * functions go to whichever backend is active at the time of the call. The file-open one first
 * clears the stored dialog error, so CommDlgExtendedError reports only what the latest dialog set.
 * WindowChanged is left empty because the headless backend has nothing to draw.
 */
#include "platform/window/uibackend.h"

#include <atomic>

#include "platform/window/headless.h"

namespace platform {

namespace {
// Atomic so that a backend stored by one thread is seen by loads on any other. Null means the
// headless backend.
std::atomic<UiBackend*> g_backend{nullptr};
}

bool UiBackend::GetOpenFileName(const FileOpenRequest& request, std::string& chosen) {
    return Headless().GetOpenFileName(request, chosen);
}

bool UiBackend::BrowseForFolder(const FolderBrowseRequest& request, std::string& chosen) {
    return Headless().BrowseForFolder(request, chosen);
}

bool UiBackend::Idle(const IdleContext& context) {
    return Headless().Idle(context);
}

bool UiBackend::Failed() const {
    return Headless().Failed();
}

void UiBackend::WindowOpened(Wnd& window) {
    Headless().WindowOpened(window);
}

void UiBackend::WindowClosing(Wnd& window, int result) {
    Headless().WindowClosing(window, result);
}

int UiBackend::PrintDialog(PrintDlg& data, const std::vector<int>& hidden) {
    return Headless().PrintDialog(data, hidden);
}

void UiBackend::PrintJob(const std::string& document, const std::string& printer, int copies,
                         int pages) {
    Headless().PrintJob(document, printer, copies, pages);
}

void UiBackend::PreviewPage(Wnd& preview, int page, const ImageDC& image,
                            const std::vector<DrawnText>& texts) {
    Headless().PreviewPage(preview, page, image, texts);
}

void UiBackend::WindowFlashed(std::uint64_t window, unsigned count) {
    Headless().WindowFlashed(window, count);
}

void UiBackend::StaticTextShown(const std::string& caption, const std::string& text) {
    Headless().StaticTextShown(caption, text);
}

void UiBackend::WindowChanged(Wnd&) {}

UiBackend& ActiveUi() {
    UiBackend* backend = g_backend.load();
    // With nothing stored, the headless backend is returned. This is why SetUiBackend(nullptr)
    // restores the default.
    return backend ? *backend : Headless();
}

void SetUiBackend(UiBackend* backend) {
    g_backend.store(backend);
}

namespace {
unsigned commDlgError = 0;
}  // namespace

bool GetOpenFileName(const FileOpenRequest& request, std::string& chosen) {
    // Cleared before the dialog runs, so a backend that calls SetCommDlgError during it leaves
    // that code, and a confirmed or cancelled dialog leaves 0.
    commDlgError = 0;
    return ActiveUi().GetOpenFileName(request, chosen);
}

unsigned CommDlgExtendedError() {
    return commDlgError;
}

void SetCommDlgError(unsigned code) {
    commDlgError = code;
}

bool BrowseForFolder(const FolderBrowseRequest& request, std::string& chosen) {
    return ActiveUi().BrowseForFolder(request, chosen);
}

}  // namespace platform
