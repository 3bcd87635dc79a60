#pragma once
// HID devices: the list of present devices with their ids and report
// layouts, and reading their input reports.
//
// The system's source walks the hidraw class folder:
//
// | path                                        | what                          |
// |---------------------------------------------|-------------------------------|
// | /sys/class/hidraw/<name>/device/uevent      | line "HID_ID=<bus>:<vendor>:  |
// |                                             | <product>", hex numbers       |
// | /sys/class/hidraw/<name>/device/            | the report descriptor, bytes  |
// |   report_descriptor                         |                               |
// | /dev/<name>                                 | the device node; each read    |
// |                                             | gives one input report        |
//
// Reports are handed on as the reader expects them: the report id byte first,
// 0 for a device without report ids (hidraw leaves that byte out).
//
// Tests put a source of their own in place of the system's (`SetHidSource`);
// a source hands out a readable descriptor for each device it lists.
#include <cstddef>
#include <string>
#include <vector>

#include "platform/devices/hidreport.h"

namespace platform {

struct HidDeviceInfo {
    std::string path;  // what Open takes
    unsigned vendorId = 0;
    unsigned productId = 0;
    HidReportLayout layout;
};

class HidSource {
  public:
    virtual ~HidSource() = default;
    // The present devices whose ids and descriptor could be read, in a fixed
    // order.
    virtual std::vector<HidDeviceInfo> Enumerate() = 0;
    // A descriptor open for reading (non-blocking, close-on-exec), or -1
    // with errno set.
    virtual int Open(const std::string& path) = 0;
};

// The hidraw class folder under `sysRoot` and the nodes under `devRoot`.
class SysfsHidSource : public HidSource {
  public:
    explicit SysfsHidSource(std::string sysRoot = "/sys/class/hidraw", std::string devRoot = "/dev")
        : sysRoot_(std::move(sysRoot)), devRoot_(std::move(devRoot)) {}
    std::vector<HidDeviceInfo> Enumerate() override;
    int Open(const std::string& path) override;

  private:
    std::string sysRoot_;
    std::string devRoot_;
};

// The active source (the system's unless replaced; null restores it).
HidSource& ActiveHidSource();
void SetHidSource(HidSource* source);

// Vendor and product of a uevent text's "HID_ID=" line; false without one.
bool ParseHidUevent(const std::string& text, unsigned& vendorId, unsigned& productId);

// A device open for reading reports; any thread may wake a waiting read.
class HidDevice {
  public:
    HidDevice() = default;
    ~HidDevice();
    HidDevice(const HidDevice&) = delete;
    HidDevice& operator=(const HidDevice&) = delete;

    // Opens `info` through the active source; false with errno set.
    bool Open(const HidDeviceInfo& info);
    bool IsOpen() const { return fd_ >= 0; }
    void Close();

    enum class ReadResult { Ok, Interrupted, Failed };
    // Waits (no limit) for the next report and copies at most `max` bytes of
    // it, id byte first, into `buffer`; `got` gets the count.
    ReadResult ReadReport(unsigned char* buffer, std::size_t max, std::size_t* got);
    // Wakes a ReadReport that waits now (or the next one).
    void Interrupt();

  private:
    int fd_ = -1;
    int wake_[2] = {-1, -1};
    bool prefixId_ = false;
};

}  // namespace platform
