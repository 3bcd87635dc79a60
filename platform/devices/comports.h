#pragma once
// Serial ports by the desktop platform's names ("COM1", "COM2", ...) and the
// devices that stand for the telephony line and the HTTPS trust store.
//
// Registry values (HKEY_LOCAL_MACHINE):
//
// | key                              | value     | type         | meaning                              |
// |----------------------------------|-----------|--------------|--------------------------------------|
// | "Software\Calvora\TEKRA\Ports"   | "COM<n>"  | REG_SZ       | device path of port n; default       |
// |                                  |           |              | "/dev/ttyS<n-1>"                     |
// | "Software\Calvora\TEKRA\Modem"   | "Port"    | REG_DWORD or | the COM number of the modem that     |
// |                                  |           | REG_SZ       | dials; none or 0: no modem installed |
// | "Software\Calvora\TEKRA\Https"   | "CAFile"  | REG_SZ       | when set, the only trust store of    |
// |                                  |           |              | HTTPS posts                          |
#include <string>

namespace platform {

constexpr const char kPortsKey[] = "Software\\Calvora\\TEKRA\\Ports";
constexpr const char kModemKey[] = "Software\\Calvora\\TEKRA\\Modem";
constexpr const char kHttpsKey[] = "Software\\Calvora\\TEKRA\\Https";

// The device path of COM port `number` (1 and up); "" for a number below 1.
std::string ComPortDevice(int number);

// The device of a port name "COM<n>" or "COM<n>:" (any case); "" when the
// name is not of that form.
std::string ComPortDeviceByName(const std::string& name);

// The COM number of the modem; 0 when none is configured.
int ModemComPort();

// The CA file of HTTPS posts; "" for the system's trust store.
std::string HttpsCaFile();

}  // namespace platform
