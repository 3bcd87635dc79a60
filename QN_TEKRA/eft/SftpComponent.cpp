/*
 * Passes the platform SFTP client's events, queued by the client and signalled to a window by a
 * message, to one sink on that window's thread, in queue order. Advise stores the sink, maps the
 * event message to Deliver and then tells the client which window and message to post. Unadvise
 * clears both, and the destructor calls it before shutting the client down. Deliver drains the
 * queue and caches each Done's upload path, uncertain path and found result before the sink sees
 * that Done, so the dialog can query them from its handler. The known-hosts file is set once, at
 * construction.
 */
#include "QN_TEKRA/eft/SftpComponent.h"

#include <vector>

#include "QN_TEKRA/eft/OnlinePayments.h"
#include "QN_TEKRA/eft/WodSftpDlg.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "platform/os/paths.h"
#include "platform/os/registry.h"

namespace tekra {

// Reads the registry value as raw bytes and keeps the text before the first NUL, so bytes "p\0"
// give "p", and bytes with no NUL are kept whole. A missing value, a failed read or an empty
// result falls back to the per-user folder; if that folder is also empty, the result is "".
std::string KnownHostsFile() {
    std::uint32_t type = 0;
    std::vector<unsigned char> data;
    if (platform::RegQueryValue(platform::HKEY_LOCAL_MACHINE, kSettingsRegistryKey,
                                kKnownHostsValue, &type, &data) == platform::RegStatus::Ok) {
        std::string text(data.begin(), data.end());
        text = text.substr(0, text.find('\0'));
        if (!text.empty()) return text;
    }
    const std::string folder = platform::UserAppDataFolder();
    return folder.empty() ? std::string() : folder + "/Calvora/Velmor/known_hosts";
}

// Each forwarder drops its event while no dialog has been set through SetDialog.
void CEventSink::Connected(int errorNumber, const std::string& errorText) {
    if (dialog_ != nullptr) dialog_->OnConnected(errorNumber, errorText);
}
void CEventSink::Disconnected() {
    if (dialog_ != nullptr) dialog_->OnDisconnected();
}
void CEventSink::Progress(std::int64_t position, std::int64_t total) {
    if (dialog_ != nullptr) dialog_->OnProgress(position, total);
}
void CEventSink::ListItems(const std::string& listing) {
    if (dialog_ != nullptr) dialog_->OnListItems(listing);
}
void CEventSink::Done(int errorNumber, const std::string& errorText) {
    if (dialog_ != nullptr) dialog_->OnDone(errorNumber, errorText);
}

// Forwards the same four events as CEventSink; this sink's Disconnected is empty, so a cut session
// never reaches the CFtpProgress dialog.
void CVisaNetEventSink::Connected(int errorNumber, const std::string& errorText) {
    if (dialog_ != nullptr) dialog_->OnConnected(errorNumber, errorText);
}
void CVisaNetEventSink::Progress(std::int64_t position, std::int64_t total) {
    if (dialog_ != nullptr) dialog_->OnProgress(position, total);
}
void CVisaNetEventSink::ListItems(const std::string& listing) {
    if (dialog_ != nullptr) dialog_->OnListItems(listing);
}
void CVisaNetEventSink::Done(int errorNumber, const std::string& errorText) {
    if (dialog_ != nullptr) dialog_->OnDone(errorNumber, errorText);
}

SftpComponent::SftpComponent() {
    client_.SetKnownHostsFile(KnownHostsFile());
}

SftpComponent::~SftpComponent() {
    Unadvise();
    client_.Shutdown();
}

// The message is mapped before the client is told to post it, so the first event cannot arrive
// unhandled. The mapped handler captures this, so delivery relies on the component still existing
// when the message is handled.
void SftpComponent::Advise(platform::Wnd& window, SftpEventSink* sink) {
    sink_ = sink;
    window.MapMessage(kSftpEventMessage, [this](platform::WPARAM, platform::LPARAM) {
        Deliver();
        return platform::LRESULT{0};
    });
    client_.SetEventWindow(window.GetSafeHwnd(), kSftpEventMessage);
}

// The client is detached first so it posts nothing more. A Deliver already running stops at its
// next loop check, because sink_ is then null.
void SftpComponent::Unadvise() {
    client_.SetEventWindow(0, 0);
    sink_ = nullptr;
}

void SftpComponent::Deliver() {
    // A handler may show a box, whose loop delivers further messages: the
    // events still go to the sink one after the other, in order.
    if (delivering_) return;
    // The flag is cleared only once the queue is empty or the sink is gone.
    delivering_ = true;
    using Kind = platform::SftpEvent::Kind;
    while (sink_ != nullptr) {
        std::optional<platform::SftpEvent> event = client_.TakeEvent();
        if (!event) break;
        switch (event->kind) {
            case Kind::Connected:
                sink_->Connected(event->error, event->text);
                break;
            case Kind::Disconnected:
                sink_->Disconnected();
                break;
            case Kind::Progress:
                sink_->Progress(event->position, event->total);
                break;
            case Kind::ListItems:
                sink_->ListItems(event->text);
                break;
            case Kind::Done:
                // Only a Done that carries a path replaces lastUploadPath_, so the Done of a
                // listing or a deletion keeps the last upload's path. Every Done overwrites
                // uncertainPath_ and found_.
                if (!event->path.empty()) lastUploadPath_ = event->path;
                uncertainPath_ = event->uncertainPath;
                found_ = event->found;
                sink_->Done(event->error, event->text);
                break;
        }
    }
    delivering_ = false;
}

// chosen starts as `port`, so SplitHostPort changes it only when the host text carries one; e.g.
// "h:2222" with 22 sets host name "h" and connects on 2222, and "h" alone connects on 22.
bool SftpComponent::Connect(const std::string& host, int port) {
    std::string name;
    int chosen = port;
    platform::SplitHostPort(host, port, name, chosen);
    client_.SetHostName(name);
    return client_.Connect(name, chosen);
}

}  // namespace tekra
