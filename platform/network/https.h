#pragma once
// HTTPS posts over libcurl.
//
// Certificate and host-name checks are always on; redirects are never
// followed (a 3xx answer is returned as it stands); no "Expect:" header is
// sent; only https is spoken. The trust store is the CA file of the registry
// store (platform/devices/comports.h, `HttpsCaFile`) when one is set, and then it is
// the only trust anchor (no CA folder, no native store); else the system's.
// TLS 1.2 is the lowest version spoken, whatever the process's OpenSSL
// configuration allows, and no session secret is ever written to a key log
// ($SSLKEYLOGFILE is ignored). The host may carry ":port" (default 443).
//
// Time limits: connecting (TCP and TLS) 30 s; sending stops when no byte
// could be sent for 500 s, receiving when none came for 400 s. The answer's
// body is read whole up to `maxBody` bytes; a longer one is an error of the
// read.
//
// libcurl is loaded at the first post (netlibraries.h); when it cannot be,
// the post fails as at an unknown host (Failure::Host, `unreached`: nothing
// was sent), its error "could not load the network library ..." with the
// loader's words.
#include <cstddef>
#include <string>
#include <vector>

namespace platform {

struct HttpsRequest {
    std::string host;  // "name" or "name:port"
    std::string path;  // starts with '/'
    std::string agent;
    std::vector<std::string> headers;  // "Name: value" lines without CR LF
    std::string body;                  // raw bytes
    long connectTimeoutMs = 30000;
    long sendIdleMs = 500000;
    long receiveIdleMs = 400000;
    std::size_t maxBody = 65536;
};

struct HttpsResponse {
    // Where a post stopped: at the host (bad or unknown name), while
    // connecting or sending (TCP, TLS, the request), or reading the answer.
    enum class Failure { None, Host, Send, Read };
    Failure failure = Failure::None;
    std::string error;  // libcurl's text of the failure
    // True once the TLS handshake with the host was done (a failure after
    // it happened while sending or reading).
    bool connected = false;
    // True when no connection with the host was made at all (its name
    // unknown, the connection refused or without a route): nothing was sent.
    bool unreached = false;
    // The system error (errno) the failed post itself left, 0 when it left
    // none; never a value of an earlier call.
    int systemError = 0;
    long status = 999;        // HTTP status; 999 when none was read
    std::string contentType;  // "" when the answer had none
    std::string body;
};

// Posts `request` and returns the answer; never throws.
HttpsResponse HttpsPost(const HttpsRequest& request);

// Tests: `folder` (a CA folder hashed as /etc/ssl/certs is) stands for the
// system's trust store; "" gives the system's back.
void SetSystemCaFolderForTests(const std::string& folder);

// True when `host` is a host name or address, optionally with ":port".
bool ValidHttpsHost(const std::string& host);

// True when `url` starts with "https://" (the scheme without regard to case).
bool IsHttpsUrl(const std::string& url);

}  // namespace platform
