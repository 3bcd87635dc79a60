// HID report descriptors, the hidraw device list on a folder laid out as
// sysfs, and reports read from a device node (a named pipe here).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/devices/hidraw.h"
#include "platform/devices/hidreport.h"
#include "tests/support/testsupport.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A swipe reader's descriptor without report ids: three status bytes, the
// three track lengths, then the track arrays of 16, 16 and 8 bytes.
// clang-format off
const Bytes kReaderDescriptor = {
    0x06, 0x00, 0xFF,        // Usage Page (0xFF00)
    0x09, 0x01,              // Usage (1)
    0xA1, 0x01,              // Collection (Application)
    0x15, 0x00,              //   Logical Minimum (0)
    0x26, 0xFF, 0x00,        //   Logical Maximum (255)
    0x75, 0x08,              //   Report Size (8)
    0x09, 0x20, 0x09, 0x21,  //   Usages 0x20, 0x21, 0x22
    0x09, 0x22,              //
    0x95, 0x03,              //   Report Count (3)
    0x81, 0x02,              //   Input (Data, Variable)
    0x09, 0x28, 0x09, 0x29,  //   Usages 0x28, 0x29, 0x2A
    0x09, 0x2A,              //
    0x95, 0x03,              //   Report Count (3)
    0x81, 0x02,              //   Input (Data, Variable)
    0x09, 0x30, 0x95, 0x10,  //   Usage 0x30, Report Count (16)
    0x82, 0x02, 0x01,        //   Input (Data, Variable, Buffered)
    0x09, 0x31, 0x95, 0x10,  //   Usage 0x31, Report Count (16)
    0x82, 0x02, 0x01,        //   Input
    0x09, 0x32, 0x95, 0x08,  //   Usage 0x32, Report Count (8)
    0x82, 0x02, 0x01,        //   Input
    0xC0,                    // End Collection
};
// clang-format on

TEST(HidReportDescriptor, EachUsageGetsItsIdOffsetSizeAndCount) {
    platform::HidReportLayout layout;
    ASSERT_TRUE(platform::ParseReportDescriptor(kReaderDescriptor.data(), kReaderDescriptor.size(),
                                                layout));
    EXPECT_FALSE(layout.usesReportIds);
    EXPECT_EQ(layout.inputReportLength, 1u + 3 + 3 + 16 + 16 + 8);
    struct Expected {
        std::uint16_t usage;
        std::uint32_t bitOffset;
        std::uint32_t count;
    };
    const Expected expected[] = {{0x20, 8, 1},   {0x21, 16, 1},   {0x22, 24, 1},
                                 {0x28, 32, 1},  {0x29, 40, 1},   {0x2A, 48, 1},
                                 {0x30, 56, 16}, {0x31, 184, 16}, {0x32, 312, 8}};
    ASSERT_EQ(layout.inputValues.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const platform::HidValueField& field = layout.inputValues[i];
        EXPECT_EQ(field.reportId, 0) << i;
        EXPECT_EQ(field.usagePage, 0xFF00) << i;
        EXPECT_EQ(field.usage, expected[i].usage) << i;
        EXPECT_EQ(field.bitOffset, expected[i].bitOffset) << i;
        EXPECT_EQ(field.bitSize, 8u) << i;
        EXPECT_EQ(field.count, expected[i].count) << i;
    }

    Bytes report(layout.inputReportLength, 0);
    report[4] = 5;
    for (int i = 0; i < 16; ++i) report[7 + i] = static_cast<unsigned char>('a' + i);
    std::uint32_t value = 0;
    ASSERT_TRUE(platform::GetUsageValue(layout, 0xFF00, 0x28, report.data(), report.size(), value));
    EXPECT_EQ(value, 5u);
    Bytes track;
    ASSERT_TRUE(
        platform::GetUsageValueArray(layout, 0xFF00, 0x30, report.data(), report.size(), track));
    EXPECT_EQ(std::string(track.begin(), track.end()), "abcdefghijklmnop");
    // Wrong page, an array asked as a value, a report cut short.
    EXPECT_FALSE(
        platform::GetUsageValue(layout, 0xFF01, 0x28, report.data(), report.size(), value));
    EXPECT_FALSE(
        platform::GetUsageValue(layout, 0xFF00, 0x30, report.data(), report.size(), value));
    EXPECT_FALSE(platform::GetUsageValueArray(layout, 0xFF00, 0x32, report.data(), 40, track));
}

TEST(HidReportDescriptor, ReportIdsPushPopAndPaddingPlaceTheFields) {
    // clang-format off
    const Bytes descriptor = {
        0x05, 0x01,              // Usage Page (1)
        0x85, 0x02,              // Report ID (2)
        0x75, 0x04, 0x95, 0x01,  // Report Size (4), Count (1)
        0x81, 0x01,              // Input (Constant): 4 bits of padding
        0xA4,                    // Push
        0x0B, 0x07, 0x00, 0x00, 0xFF,  // Usage (page 0xFF00, usage 7), 4 bytes
        0x75, 0x0C,              // Report Size (12)
        0x81, 0x02,              // Input: 12 bits
        0xB4,                    // Pop: size 4 again
        0x19, 0x10, 0x29, 0x11,  // Usage Minimum 0x10, Maximum 0x11
        0x95, 0x02, 0x81, 0x02,  // Count (2), Input: two 4-bit values
        0x85, 0x05,              // Report ID (5)
        0x09, 0x20, 0x75, 0x08, 0x95, 0x01, 0x91, 0x02,  // an Output: not an input
    };
    // clang-format on
    platform::HidReportLayout layout;
    ASSERT_TRUE(platform::ParseReportDescriptor(descriptor.data(), descriptor.size(), layout));
    EXPECT_TRUE(layout.usesReportIds);
    EXPECT_EQ(layout.inputReportLength, 4u);  // id + 4 + 12 + 4 + 4 bits
    ASSERT_EQ(layout.inputValues.size(), 3u);
    EXPECT_EQ(layout.inputValues[0].usagePage, 0xFF00);
    EXPECT_EQ(layout.inputValues[0].usage, 7);
    EXPECT_EQ(layout.inputValues[0].bitOffset, 12u);
    EXPECT_EQ(layout.inputValues[0].bitSize, 12u);
    EXPECT_EQ(layout.inputValues[1].usagePage, 1);
    EXPECT_EQ(layout.inputValues[1].usage, 0x10);
    EXPECT_EQ(layout.inputValues[2].usage, 0x11);
    EXPECT_EQ(layout.inputValues[2].bitOffset, 28u);

    // Report 2: 0xABC in bits 12-23, 0x5 and 0x6 in the last two nibbles.
    const Bytes report = {2, 0xC0, 0xAB, 0x65};
    std::uint32_t value = 0;
    ASSERT_TRUE(platform::GetUsageValue(layout, 0xFF00, 7, report.data(), report.size(), value));
    EXPECT_EQ(value, 0xABCu);
    ASSERT_TRUE(platform::GetUsageValue(layout, 1, 0x11, report.data(), report.size(), value));
    EXPECT_EQ(value, 6u);
    const Bytes other = {3, 0xC0, 0xAB, 0x65};  // another report id
    EXPECT_FALSE(platform::GetUsageValue(layout, 0xFF00, 7, other.data(), other.size(), value));
}

TEST(HidReportDescriptor, DamagedDescriptorsAreRefused) {
    // clang-format off
    const Bytes cases[] = {
        {0x06, 0x00},                          // item cut short
        {0xB4},                                // Pop without Push
        {0x75, 0x28, 0x95, 0x01, 0x81, 0x02},  // a 40-bit field
        {0x75, 0x20, 0x97, 0xFF, 0xFF, 0x00, 0x00, 0x81, 0x02},  // a report of 256 KiB
        {0xFE, 0x05, 0x00, 0x01},              // long item cut short
    };
    // clang-format on
    for (const Bytes& descriptor : cases) {
        platform::HidReportLayout layout;
        layout.inputReportLength = 9;
        EXPECT_FALSE(platform::ParseReportDescriptor(descriptor.data(), descriptor.size(), layout))
            << descriptor.size();
        EXPECT_EQ(layout.inputReportLength, 0u);
        EXPECT_TRUE(layout.inputValues.empty());
    }
}

// ---- the device list ---------------------------------------------------------

class HidSourceTest : public testsupport::TempDirTest {
  protected:
    void AddDevice(const std::string& name, const std::string& uevent, const Bytes& descriptor) {
        const std::string folder = PathOf("sys/" + name + "/device");
        ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
        testsupport::WriteFileBytes(folder + "/uevent", uevent);
        testsupport::WriteFileBytes(folder + "/report_descriptor",
                                    std::string(descriptor.begin(), descriptor.end()));
        ::mkdir(PathOf("dev").c_str(), 0700);
        ASSERT_EQ(::mkfifo(PathOf("dev/" + name).c_str(), 0600), 0);
    }
};

TEST_F(HidSourceTest, DevicesAreListedWithIdsAndLayoutsInNumberOrder) {
    AddDevice("hidraw10", "DRIVER=hid-generic\nHID_ID=0003:00000801:00000001\nHID_NAME=x\n",
              kReaderDescriptor);
    AddDevice("hidraw2", "HID_ID=0003:00000801:00000002\n", kReaderDescriptor);
    AddDevice("hidraw3", "DRIVER=hid-generic\n", kReaderDescriptor);       // no ids
    AddDevice("hidraw4", "HID_ID=0003:0000046D:0000C31C\n", Bytes{0xB4});  // bad descriptor
    platform::SysfsHidSource source(PathOf("sys"), PathOf("dev"));
    const auto devices = source.Enumerate();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].path, PathOf("dev/hidraw2"));
    EXPECT_EQ(devices[0].productId, 2u);
    EXPECT_EQ(devices[1].path, PathOf("dev/hidraw10"));
    EXPECT_EQ(devices[1].vendorId, 0x0801u);
    EXPECT_EQ(devices[1].productId, 1u);
    EXPECT_EQ(devices[1].layout.inputReportLength, 47u);

    unsigned vendor = 0;
    unsigned product = 0;
    EXPECT_FALSE(platform::ParseHidUevent("HID_ID=0003:zz:00000001\n", vendor, product));
    EXPECT_FALSE(platform::ParseHidUevent("HID_ID=0003\n", vendor, product));
    EXPECT_FALSE(platform::SysfsHidSource(PathOf("none"), PathOf("dev")).Enumerate().size());
}

TEST_F(HidSourceTest, ReportsComeWithTheirIdByteAndAReadCanBeWoken) {
    AddDevice("hidraw0", "HID_ID=0003:00000801:00000002\n", kReaderDescriptor);
    platform::SysfsHidSource source(PathOf("sys"), PathOf("dev"));
    platform::SetHidSource(&source);
    const auto devices = platform::ActiveHidSource().Enumerate();
    ASSERT_EQ(devices.size(), 1u);
    platform::HidDevice device;
    ASSERT_TRUE(device.Open(devices[0]));
    const int writer = ::open(devices[0].path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "\x01\x02\x03", 3), 3);
    unsigned char buffer[48];
    std::size_t got = 0;
    ASSERT_EQ(device.ReadReport(buffer, sizeof buffer, &got), platform::HidDevice::ReadResult::Ok);
    EXPECT_EQ(Bytes(buffer, buffer + got), (Bytes{0, 1, 2, 3}));  // id 0 in front
    device.Interrupt();
    EXPECT_EQ(device.ReadReport(buffer, sizeof buffer, &got),
              platform::HidDevice::ReadResult::Interrupted);
    ::close(writer);
    platform::SetHidSource(nullptr);
}

}  // namespace
