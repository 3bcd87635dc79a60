/*
 * Maps COM port numbers and names to device paths, using per-port registry overrides with a
 * "/dev/ttyS" default. It also reads the modem's port number and the HTTPS CA file from the
 * machine's registry settings.
 */
#include "platform/devices/comports.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/os/registry.h"

namespace platform {
namespace {

// A string value of the machine's settings; "" when missing.
std::string StringValue(const char* key, const std::string& name) {
    return RegQueryString(HKEY_LOCAL_MACHINE, key, name);
}

}  // namespace

std::string ComPortDevice(int number) {
    if (number < 1) return "";
    std::string mapped = StringValue(kPortsKey, "COM" + std::to_string(number));
    if (!mapped.empty()) return mapped;
    // Numbering is shifted: COM1 gives "/dev/ttyS0".
    return "/dev/ttyS" + std::to_string(number - 1);
}

std::string ComPortDeviceByName(const std::string& name) {
    std::string rest = name;
    if (!rest.empty() && rest.back() == ':') rest.pop_back();
    // After an optional colon, 4 to 9 characters means "COM" plus 1 to 6 digits, so the number
    // stays at or below 999999 and fits an int. "COM0" passes here, but `ComPortDevice` returns
    // "".
    if (rest.size() < 4 || rest.size() > 9) return "";
    for (int i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(rest[i])) != "COM"[i]) return "";
    int number = 0;
    for (std::size_t i = 3; i < rest.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(rest[i]))) return "";
        number = number * 10 + (rest[i] - '0');
    }
    return ComPortDevice(number);
}

int ModemComPort() {
    std::uint32_t type = 0;
    std::vector<unsigned char> data;
    if (RegQueryValue(HKEY_LOCAL_MACHINE, kModemKey, "Port", &type, &data) != RegStatus::Ok)
        return 0;
    // A DWORD's four bytes are read little-endian, for example {3,0,0,0} gives port 3.
    if (type == REG_DWORD && data.size() == 4) {
        std::uint32_t value =
            data[0] | (data[1] << 8) | (data[2] << 16) | (std::uint32_t(data[3]) << 24);
        // Values above 255 count as no modem.
        return value > 255 ? 0 : static_cast<int>(value);
    }
    std::string text = StringValue(kModemKey, "Port");
    // A text value must be 1 to 3 digits, so the result is at most 999; "0" yields 0, the same as
    // no modem.
    if (text.empty() || text.size() > 3) return 0;
    int number = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
        number = number * 10 + (c - '0');
    }
    return number;
}

std::string HttpsCaFile() {
    return StringValue(kHttpsKey, "CAFile");
}

}  // namespace platform
