#pragma once
// libQuillon.so: the refund vendor web client. One export fetches the list of
// card brands (refund vendors) whose refunds the refund authorization service
// takes, and hands the answer back as flat text.
//
// int GetRefundVendorList(const char* url, char* json, char* error, char* status)
//
// | argument | direction | buffer (bytes, NUL included) | content                          |
// |----------|-----------|------------------------------|----------------------------------|
// | url      | in        | -                            | the full "https://" URL (UTF-8)  |
// | json     | out       | 300                          | the answer's JSON, flattened     |
// |          |           |                              | (200 only; else left unchanged)  |
// | error    | out       | 1000                         | the error text (not 200 only;    |
// |          |           |                              | "" for an HTTP error status)     |
// | status   | out       | 200                          | the HTTP status in decimal;      |
// |          |           |                              | "400" for any failure            |
//
// Result: 1 when the service answered 200, else 0. Texts longer than a buffer
// are cut to its size less one. A null argument gives 0 and writes nothing.
//
// Flattening: the JSON value is serialised; null gives "". Scanning from the
// start, a backslash at the scan position is removed, then a double quote
// standing there is removed, else the scan moves on. So ["Visa","Amex"]
// becomes [Visa,Amex], every double quote goes, and an escaped backslash
// becomes a single one.
//
// Failures:
// | case                                       | status   | error                                 |
// |--------------------------------------------|----------|---------------------------------------|
// | request failed (not https, connection,     | "400"    | "Refund Vendor List GET failed Error  |
// | name, TLS, time-out, content type)         |          | Message: " + the failure's text       |
// | any other failure (a 200 body that is not  | "400"    | the failure's text                    |
// | JSON, a URL that does not parse)           |          |                                       |
// | HTTP status other than 200                 | its code | ""                                    |
//
// The call blocks until the answer is read (at most 30 s); the HTTP work runs
// on the REST library's threads. The library is linked "-z nodelete": once
// loaded it stays, so that those threads never outlive its code.
#include <cstddef>
#include <string>

#include "platform/os/export.h"

namespace quillon {

constexpr std::size_t kJsonBufferSize = 300;
constexpr std::size_t kErrorBufferSize = 1000;
constexpr std::size_t kStatusBufferSize = 200;
constexpr const char kGetFailedPrefix[] = "Refund Vendor List GET failed Error Message: ";

}  // namespace quillon

TEKRA_EXPORT int GetRefundVendorList(const char* url, char* json, char* error, char* status);
