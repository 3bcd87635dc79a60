// Quillon: the refund vendor web client (see Quillon.h).
#include "Quillon/Quillon.h"

#include <cstring>
#include <exception>

#include "platform/network/httpsget.h"

namespace quillon {
namespace {

// Copies `text` into a buffer of `size` bytes: at most `size` - 1 of them,
// then the terminating NUL.
void CopyBounded(const std::string& text, char* buffer, std::size_t size) {
    // A worked case: a 5-character text into a 4-byte buffer fails 5 < 4, so length is 3 and the
    // NUL goes to index 3. A 3-character text copies whole, with its NUL also at index 3.
    const std::size_t length = text.size() < size ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

// Takes its text by value and edits that copy. Trace of a, backslash, quote, b: the backslash is
// erased, the quote slides to the same position and is erased too, and the scan does not advance,
// so the result is "ab".
std::string Flatten(std::string text) {
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == '\\') text.erase(at, 1);
        // The bound check matters when a trailing backslash was just erased, which leaves `at`
        // equal to the new size.
        if (at < text.size() && text[at] == '"')
            text.erase(at, 1);
        else
            ++at;
    }
    return text;
}

// Runs the GET and spreads its answer over the three out buffers. The result is 1 only when the
// service answered 200.
int Fetch(const char* url, char* json, char* error, char* status) {
    const platform::HttpsJsonAnswer answer = platform::HttpsGetJson(url);
    switch (answer.failure) {
        case platform::HttpsJsonAnswer::Failure::None:
            break;
        case platform::HttpsJsonAnswer::Failure::Request:
            CopyBounded("400", status, kStatusBufferSize);
            CopyBounded(kGetFailedPrefix + answer.error, error, kErrorBufferSize);
            return 0;
        case platform::HttpsJsonAnswer::Failure::Other:
            CopyBounded("400", status, kStatusBufferSize);
            CopyBounded(answer.error, error, kErrorBufferSize);
            return 0;
    }
    // The status is written before the 200 check. So a 404 leaves "404" in status and "" in error,
    // and json stays untouched.
    CopyBounded(std::to_string(answer.status), status, kStatusBufferSize);
    if (answer.status != 200) {
        CopyBounded("", error, kErrorBufferSize);
        return 0;
    }
    // A null JSON value skips Flatten and yields an empty json buffer.
    CopyBounded(answer.isNull ? std::string() : Flatten(answer.json), json, kJsonBufferSize);
    return 1;
}

}  // namespace
}  // namespace quillon

// Every pointer is checked before anything is written. The try block keeps any exception inside
// this export, and both catch branches report "400", as Fetch does for its own failures.
TEKRA_EXPORT int GetRefundVendorList(const char* url, char* json, char* error, char* status) {
    if (url == nullptr || json == nullptr || error == nullptr || status == nullptr) return 0;
    try {
        return quillon::Fetch(url, json, error, status);
    } catch (const std::exception& failure) {
        quillon::CopyBounded("400", status, quillon::kStatusBufferSize);
        quillon::CopyBounded(failure.what(), error, quillon::kErrorBufferSize);
    } catch (...) {
        quillon::CopyBounded("400", status, quillon::kStatusBufferSize);
        quillon::CopyBounded("unknown failure", error, quillon::kErrorBufferSize);
    }
    return 0;
}
