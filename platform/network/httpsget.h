#pragma once
// One HTTPS GET whose answer is read as JSON, over cpprestsdk (kept in its
// own static library, tekra_platform_httpsget, so that only the programs
// that fetch link the REST library and its thread pool).
//
// The rules of platform/network/https.h hold: certificate and host-name checks are
// always on; redirects are never followed (a 3xx answer is returned as its
// status); only https is spoken; the trust store is the CA file of the
// registry store (`HttpsCaFile`) when one is set, and then the only one,
// else the system's; no proxy. The whole request is limited to 30 s. TLS 1.2
// is the floor whatever the OpenSSL configuration allows. A body longer than
// `kHttpsGetBodyLimit` bytes is refused (failure Request, "the answer is
// larger than 1048576 bytes and was refused"): its reading stops there, so
// memory stays bounded whatever the server sends.
//
// The REST library's thread pool lives as long as the process: a library
// that links this one must stay loaded once it has fetched (link it with
// "-z nodelete"), or an unload would leave the pool's threads in unmapped
// code.
#include <cstdint>
#include <string>

namespace platform {

constexpr std::uint64_t kHttpsGetBodyLimit = 1 << 20;

struct HttpsJsonAnswer {
    // Where the GET stopped:
    // | failure | meaning                                                      |
    // |---------|--------------------------------------------------------------|
    // | None    | an answer came (`status`; for 200 the body was read as JSON) |
    // | Request | the request failed: a URL that is not https, no connection,  |
    // |         | name resolution, TLS, time-out, a 200 answer whose content   |
    // |         | type is not JSON (the REST library's http_exception), a body |
    // |         | over the limit                                               |
    // | Other   | anything else: a URL that does not parse, a 200 body that is |
    // |         | not JSON                                                     |
    enum class Failure { None, Request, Other };
    Failure failure = Failure::None;
    std::string error;  // the failure's text; "" for None
    int status = 0;     // HTTP status; 0 when none was read
    // For status 200 without failure: the body's JSON value serialised, or
    // "" with `isNull` when the body was JSON null (or empty, or untyped).
    std::string json;
    bool isNull = false;
};

// Fetches `url` (UTF-8; must start with "https://", without regard to case).
// Blocks until the answer is read or the request failed; never throws.
HttpsJsonAnswer HttpsGetJson(const std::string& url);

}  // namespace platform
