// Serial ports on the modem simulator's pseudo-terminal, and the COM map.
#include "platform/devices/serialport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/devices/comports.h"
#include "platform/os/registry.h"
#include "tests/support/testsupport.h"

namespace {

using platform::SerialPort;

class ComMapTest : public testsupport::RegistryTempDirTest {};

// Without a Ports key, COM n maps to /dev/ttyS(n-1), so COM1 is ttyS0 and COM4 is ttyS3. Port 0
// has no device and gives an empty string.
TEST_F(ComMapTest, PortsDefaultToTheSerialDevicesAndFollowTheMap) {
    EXPECT_EQ(platform::ComPortDevice(1), "/dev/ttyS0");
    EXPECT_EQ(platform::ComPortDevice(4), "/dev/ttyS3");
    EXPECT_EQ(platform::ComPortDevice(0), "");
    platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, platform::kPortsKey);
    std::string device = "/dev/ttyUSB0";
    // The size counts the terminating NUL: 12 characters plus 1 gives 13. Only COM4 changes; the
    // other ports keep their defaults.
    platform::RegSetValue(platform::HKEY_LOCAL_MACHINE, platform::kPortsKey, "COM4",
                          platform::REG_SZ, device.c_str(), device.size() + 1);
    EXPECT_EQ(platform::ComPortDevice(4), "/dev/ttyUSB0");
    // Name lookup accepts a trailing colon and any letter case. Names that are not COM followed by
    // a number, such as LPT1: or COM: with no digit, give an empty string.
    EXPECT_EQ(platform::ComPortDeviceByName("COM4:"), "/dev/ttyUSB0");
    EXPECT_EQ(platform::ComPortDeviceByName("com2"), "/dev/ttyS1");
    EXPECT_EQ(platform::ComPortDeviceByName("LPT1:"), "");
    EXPECT_EQ(platform::ComPortDeviceByName("COM:"), "");
    // With no modem key the modem port reads 0; after a 4-byte DWORD Port value of 4 it reads 4.
    EXPECT_EQ(platform::ModemComPort(), 0);
    platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, platform::kModemKey);
    std::uint32_t port = 4;
    platform::RegSetValue(platform::HKEY_LOCAL_MACHINE, platform::kModemKey, "Port",
                          platform::REG_DWORD, &port, 4);
    EXPECT_EQ(platform::ModemComPort(), 4);
    // The CA file setting is empty while no value has been written for it.
    EXPECT_EQ(platform::HttpsCaFile(), "");
}

class SerialPortTest : public testsupport::RegistryTempDirTest {
  protected:
    // Reads until `text` has come (the hang guard passed: what came).
    std::string ReadUntil(SerialPort& port, const std::string& text) {
        std::string got;
        // The hang guard bounds the whole loop, so a peer that never sends the text ends the read
        // instead of hanging the test.
        auto deadline = std::chrono::steady_clock::now() + testsupport::kHangGuard;
        while (got.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            unsigned char chunk[64];
            int n = port.Read(chunk, sizeof chunk, 100);
            // A negative count ends the loop at once, while a count of 0 just loops again until
            // the text or the deadline comes.
            if (n < 0) break;
            got.append(reinterpret_cast<char*>(chunk), static_cast<std::size_t>(n));
        }
        return got;
    }
};

// Exclusivity is checked within the process through a second object, and from a forked child that
// exits 0 only when it too gets InUse. After Close, the same second object can open the device.
TEST_F(SerialPortTest, OpenIsExclusiveAcrossProcesses) {
    testsupport::ModemPeer modem(Dir(), "{}");
    ASSERT_TRUE(modem.Ready());
    SerialPort first;
    ASSERT_EQ(first.Open(modem.Device()), SerialPort::OpenResult::Ok);
    SerialPort second;
    EXPECT_EQ(second.Open(modem.Device()), SerialPort::OpenResult::InUse);
    std::string device = modem.Device();
    testsupport::ChildProcess child([device](testsupport::ChildProcess&) {
        SerialPort port;
        return port.Open(device) == SerialPort::OpenResult::InUse ? 0 : 1;
    });
    EXPECT_EQ(child.Wait(), 0);
    first.Close();
    EXPECT_EQ(second.Open(modem.Device()), SerialPort::OpenResult::Ok);
    SerialPort missing;
    // A path that does not exist gives NotFound rather than InUse.
    EXPECT_EQ(missing.Open(Dir() + "/no-such-device"), SerialPort::OpenResult::NotFound);
}

TEST_F(SerialPortTest, RawModePassesEveryByteAndPurgeKeepsWhatCameAfterTheWrite) {
    testsupport::ModemPeer modem(Dir(), "{}");
    ASSERT_TRUE(modem.Ready());
    SerialPort port;
    ASSERT_EQ(port.Open(modem.Device()), SerialPort::OpenResult::Ok);
    // Settings are saved before switching to raw 8N1 at 2400 and restored at the end.
    ASSERT_TRUE(port.SaveSettings());
    ASSERT_TRUE(port.SetRaw8N1(2400));
    ASSERT_TRUE(port.Write("ATZ\r", 4));
    // The first answer is in before the next write.
    auto deadline = std::chrono::steady_clock::now() + testsupport::kHangGuard;
    // 6 is the length of "\r\nOK\r\n", so the ATZ answer is fully in and Purge has bytes from
    // before the second write to drop.
    while (port.BytesWaiting() < 6 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(port.Write("ATI\r", 4));
    port.Purge();  // drops the first answer only
    std::string got = ReadUntil(port, "OK");
    // Exactly one "\r\nOK\r\n" is left, so the ATZ answer did not survive the purge.
    EXPECT_EQ(got, "\r\nOK\r\n");
    unsigned char extra[16];
    // With nothing more sent, a read given a timeout of 200 returns 0.
    EXPECT_EQ(port.Read(extra, sizeof extra, 200), 0);
    // A byte given back is read again.
    const unsigned char back[] = {0x82, 0x03};
    // Unread puts bytes back ahead of the device input, so a Read with timeout 0 returns them at
    // once and in the same order.
    port.Unread(back, 2);
    EXPECT_EQ(port.Read(extra, sizeof extra, 0), 2);
    EXPECT_EQ(std::memcmp(extra, back, 2), 0);
    EXPECT_TRUE(port.RestoreSettings());
}

TEST_F(SerialPortTest, AReadIsWokenByInterrupt) {
    testsupport::ModemPeer modem(Dir(), "{}");
    ASSERT_TRUE(modem.Ready());
    SerialPort port;
    ASSERT_EQ(port.Open(modem.Device()), SerialPort::OpenResult::Ok);
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        port.Interrupt();
    });
    unsigned char byte;
    // A timeout of -1 has no limit. Interrupt, called from another thread 50 ms later, makes Read
    // return 0 instead of blocking forever.
    EXPECT_EQ(port.Read(&byte, 1, -1), 0);
    waker.join();
}

}  // namespace
