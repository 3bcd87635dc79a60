/*
 * Checks a POST request's host and path, loads libcurl through the table that is bound on first
 * use, and sets up one easy handle: https only, peer and host checked, TLS 1.2 as the floor, no
 * proxy and no redirects. The transfer then runs synchronously. A Transfer record, shared by
 * pointer with the body and progress callbacks, caps the answer's size and times idle periods. Its
 * flags later decide whether a failure counts as one of sending or of reading. A test-only CA
 * folder, guarded by a mutex, can stand in for the system store.
 */
#include "platform/network/https.h"

#include <openssl/ssl.h>

#include <cctype>
#include <chrono>
#include <mutex>

#include "platform/devices/comports.h"
#include "platform/network/netlibraries.h"

namespace platform {
namespace {

// Guards systemCaFolderForTests, because the test setter and a post may run on different threads;
// an empty folder means the system store is used.
std::mutex systemStoreMutex;
std::string systemCaFolderForTests;

// Returns a copy taken under the lock, so the caller may use it after the lock is released.
std::string SystemCaFolderForTests() {
    std::lock_guard<std::mutex> lock(systemStoreMutex);
    return systemCaFolderForTests;
}

// Last word on every TLS context before its handshake: the floor of TLS 1.2
// whatever the process's OpenSSL configuration allows, and no key log (libcurl
// writes the session secrets to $SSLKEYLOGFILE when that is set).
CURLcode HardenContext(CURL*, void* context, void*) {
    // Only raises the minimum, so a configuration that already asks for TLS 1.3 keeps it; a floor
    // that cannot be set aborts the handshake with a TLS error before anything is sent.
    auto* ctx = static_cast<SSL_CTX*>(context);
    if (SSL_CTX_get_min_proto_version(ctx) < TLS1_2_VERSION &&
        SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1)
        return CURLE_SSL_CIPHER;
    SSL_CTX_set_keylog_callback(ctx, nullptr);
    return CURLE_OK;
}

// State for one post, shared by OnBody and OnProgress; it lives on HttpsPost's stack and outlives
// easy_perform. `sending` starts true and turns false for good once an answer byte arrives or the
// whole request body has gone up. It chooses which idle limit applies and, after a failure,
// whether that failure counts as Send or Read.
struct Transfer {
    const HttpsRequest* request = nullptr;
    HttpsResponse* response = nullptr;
    bool tooLong = false;
    bool stalled = false;
    bool sending = true;
    curl_off_t lastUp = 0, lastDown = 0;
    // The idle clock starts when the record is made, so a connection that never moves is timed
    // from before it was opened.
    std::chrono::steady_clock::time_point lastMove = std::chrono::steady_clock::now();
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    size_t bytes = size * count;
    // Returning fewer bytes than offered makes libcurl abort with a write error, and tooLong tells
    // HttpsPost it was the cap. Example: maxBody 65536, 65000 held, 1000 offered gives 66000 >
    // 65536, so the post stops; a body of exactly maxBody is kept.
    if (transfer->response->body.size() + bytes > transfer->request->maxBody) {
        transfer->tooLong = true;
        return 0;
    }
    transfer->response->body.append(data, bytes);
    return bytes;
}

int OnProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto* transfer = static_cast<Transfer*>(user);
    auto now = std::chrono::steady_clock::now();
    // Any change in either counter restarts the idle clock; the first downloaded byte ends the
    // sending phase.
    if (uploaded != transfer->lastUp || downloaded != transfer->lastDown) {
        if (downloaded > 0) transfer->sending = false;
        transfer->lastUp = uploaded;
        transfer->lastDown = downloaded;
        transfer->lastMove = now;
        return 0;
    }
    // With no movement in this call, a fully uploaded request body also ends sending, so the wait
    // for the first answer byte is held to receiveIdleMs. Example: body 200 bytes, uploaded 200,
    // so the receive limit applies.
    if (uploaded >= static_cast<curl_off_t>(transfer->request->body.size()))
        transfer->sending = false;
    long limit =
        transfer->sending ? transfer->request->sendIdleMs : transfer->request->receiveIdleMs;
    auto idle =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - transfer->lastMove).count();
    // Strictly greater: with a limit of 400000 ms, exactly 400000 ms idle goes on. A nonzero
    // return makes libcurl abort the transfer; `stalled` keeps the reason for the error text.
    if (idle > limit) {
        transfer->stalled = true;
        return 1;
    }
    return 0;
}

}  // namespace

void SetSystemCaFolderForTests(const std::string& folder) {
    std::lock_guard<std::mutex> lock(systemStoreMutex);
    systemCaFolderForTests = folder;
}

bool ValidHttpsHost(const std::string& host) {
    if (host.empty() || host.size() > 253) return false;
    std::string name = host;
    auto colon = host.rfind(':');
    if (colon != std::string::npos) {
        std::string port = host.substr(colon + 1);
        // The port must be 1 to 5 digits and within 1..65535: "name:0", "name:65536" and a
        // trailing ':' are refused.
        if (port.empty() || port.size() > 5) return false;
        for (char c : port)
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        if (std::stol(port) < 1 || std::stol(port) > 65535) return false;
        name = host.substr(0, colon);
    }
    if (name.empty()) return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
    // Only letters, digits, dots and hyphens, with no leading hyphen or dot; the 253-character
    // limit above counts any ":port" too.
    return name.front() != '-' && name.front() != '.';
}

bool IsHttpsUrl(const std::string& url) {
    static constexpr char kScheme[] = "https://";
    if (url.size() < sizeof kScheme - 1) return false;
    for (std::size_t i = 0; i + 1 < sizeof kScheme; ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
    return true;
}

HttpsResponse HttpsPost(const HttpsRequest& request) {
    HttpsResponse response;
    // The path must start with '/' and hold no control character, space, DEL or '#', so the URL
    // built below cannot carry a line break, a space or a fragment.
    bool pathOk = !request.path.empty() && request.path[0] == '/';
    for (char c : request.path)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F || c == '#') pathOk = false;
    if (!ValidHttpsHost(request.host) || !pathOk) {
        response.failure = HttpsResponse::Failure::Host;
        response.error = "invalid host name or object path";
        return response;
    }
    // On failure Curl has already put the loader's words into response.error.
    const CurlLibrary* loaded = Curl(response.error);
    if (loaded == nullptr) {
        // As an unreachable host: nothing was sent.
        response.failure = HttpsResponse::Failure::Host;
        response.unreached = true;
        return response;
    }
    const CurlLibrary& libcurl = *loaded;
    CURL* curl = libcurl.easy_init();
    if (!curl) {
        response.failure = HttpsResponse::Failure::Host;
        response.error = "no internet session";
        return response;
    }
    Transfer transfer;
    transfer.request = &request;
    transfer.response = &response;
    std::string url = "https://" + request.host + request.path;
    curl_slist* headers = nullptr;
    for (const auto& line : request.headers) headers = libcurl.slist_append(headers, line.c_str());
    // An "Expect:" header with no value removes the Expect header that libcurl would add for a
    // POST body.
    headers = libcurl.slist_append(headers, "Expect:");
    char errorText[CURL_ERROR_SIZE] = {};
    std::string caFile = HttpsCaFile();

    libcurl.easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Limits both the request and any redirect target to https; following is switched off as well.
    libcurl.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    libcurl.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    libcurl.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    libcurl.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 requires the certificate to match the host name.
    libcurl.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    const std::string systemFolder = SystemCaFolderForTests();
    if (!systemFolder.empty()) {
        // Tests: the folder stands for the system's store (libcurl's
        // built-in CA folder).
        libcurl.easy_setopt(curl, CURLOPT_CAINFO, nullptr);
        libcurl.easy_setopt(curl, CURLOPT_CAPATH, systemFolder.c_str());
    }
    // Set after the test folder, so a CA file from HttpsCaFile wins over it; an empty caFile
    // leaves the default store.
    if (!caFile.empty()) {
        // The CA file is then the only trust anchor: no CA folder, no
        // native store beside it.
        libcurl.easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
        libcurl.easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    }
    // Zero leaves none of libcurl's TLS option flags set.
    libcurl.easy_setopt(curl, CURLOPT_SSL_OPTIONS, 0L);
    libcurl.easy_setopt(curl, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
    // setopt reports an error when the TLS backend has no SSL context callback. In that case the
    // handle and header list are freed here, because the common cleanup at the end is never
    // reached.
    if (libcurl.easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, HardenContext) != CURLE_OK) {
        // A libcurl over another TLS library: the floor and the key log
        // cannot be held, so nothing is sent.
        libcurl.slist_free_all(headers);
        libcurl.easy_cleanup(curl);
        response.failure = HttpsResponse::Failure::Send;
        response.error = "the TLS library cannot be set up safely";
        return response;
    }
    // Keeps libcurl from using signals for its time-outs, since posts may run on any thread.
    libcurl.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // "*" turns proxies off for every host, including proxies named in environment variables.
    libcurl.easy_setopt(curl, CURLOPT_NOPROXY, "*");
    libcurl.easy_setopt(curl, CURLOPT_USERAGENT, request.agent.c_str());
    libcurl.easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    libcurl.easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl uses request.body where it lies, without copying; the request outlives easy_perform.
    // The explicit size lets bodies that contain NUL bytes go out whole.
    libcurl.easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    libcurl.easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                        static_cast<curl_off_t>(request.body.size()));
    // Only the connect phase has a fixed limit; after it, only OnProgress's idle limits stop a
    // transfer.
    libcurl.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
    libcurl.easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    libcurl.easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    libcurl.easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    libcurl.easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    libcurl.easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    // libcurl fills errorText on failure; its detailed text is preferred below over
    // easy_strerror's generic one.
    libcurl.easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);

    CURLcode code = libcurl.easy_perform(curl);
    // status stays 999 when no status line was read, because getinfo then gives 0.
    long status = 0;
    if (libcurl.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status > 0)
        response.status = status;
    char* type = nullptr;
    if (libcurl.easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        response.contentType = type;
    curl_off_t handshake = 0;
    // The handshake time is nonzero only once TLS completed, which tells a failure after the
    // handshake from one before it.
    response.connected =
        libcurl.easy_getinfo(curl, CURLINFO_APPCONNECT_TIME_T, &handshake) == CURLE_OK &&
        handshake > 0;
    if (code != CURLE_OK) {
        long osError = 0;
        if (libcurl.easy_getinfo(curl, CURLINFO_OS_ERRNO, &osError) == CURLE_OK)
            response.systemError = static_cast<int>(osError);
        response.error = errorText[0] ? errorText : libcurl.easy_strerror(code);
        // Only failures to resolve or to connect happen before any byte reaches the host.
        response.unreached = code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_CONNECT;
        // Host errors come first, then the size cap; otherwise a status already read, or a sending
        // phase that has ended, makes the failure Read, else it is Send. Example: a 200 answer
        // followed by a stall gives Read with "no data received for too long".
        if (code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_URL_MALFORMAT) {
            response.failure = HttpsResponse::Failure::Host;
        } else if (transfer.tooLong) {
            response.failure = HttpsResponse::Failure::Read;
            response.error = "answer longer than " + std::to_string(request.maxBody) + " bytes";
        } else if (response.status != 999 && !transfer.sending) {
            response.failure = HttpsResponse::Failure::Read;
            if (transfer.stalled) response.error = "no data received for too long";
        } else {
            response.failure = HttpsResponse::Failure::Send;
            if (transfer.stalled) response.error = "no data sent for too long";
        }
    }
    // Reached on success and on every failure after the perform, so the header list and the handle
    // are each freed exactly once.
    libcurl.slist_free_all(headers);
    libcurl.easy_cleanup(curl);
    return response;
}

}  // namespace platform
