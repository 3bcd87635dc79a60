#pragma once
// The escape of one value of an URL-encoded form body (the gateway posts
// and the credentials of the HTTPS posts).
//
// Every byte but the unreserved ones (A-Z a-z 0-9 '-' '.' '_' '~') becomes
// '%' and two upper-case hexadecimal digits; the result has no length limit.
//
// | input byte                 | output            |
// |----------------------------|-------------------|
// | A-Z a-z 0-9 - . _ ~        | unchanged         |
// | blank                      | "%20"             |
// | any other byte, 0x00-0xFF  | "%" + 2 hex (A-F) |
#include <string>
#include <string_view>

namespace platform {

std::string FormEscape(std::string_view value);

}  // namespace platform
