#pragma once
// HID report descriptors and the values of input reports: what a reader needs
// of a device's report layout to take a usage's value (or array of values)
// out of a report it read.
//
// A descriptor is a string of items. Each item starts with a prefix byte:
//
// | bits | meaning                                               |
// |------|-------------------------------------------------------|
// | 0-1  | data size: 0, 1, 2 or 4 bytes (3 means 4)             |
// | 2-3  | type: 0 main, 1 global, 2 local                       |
// | 4-7  | tag                                                   |
// 0xFE starts a long item (data size in the next byte, then a tag byte):
// skipped. Data are little-endian.
//
// | type   | tag | item          | used here                                  |
// |--------|-----|---------------|--------------------------------------------|
// | main   | 8   | Input         | adds fields to the input report            |
// | main   | 9,B | Output,Feature| counted in their own reports, not kept     |
// | main   | A,C | Collection,End| clear the local items                      |
// | global | 0   | Usage Page    |                                            |
// | global | 7   | Report Size   | bits of one field                          |
// | global | 8   | Report ID     | the report's first byte                    |
// | global | 9   | Report Count  | fields of the next main item               |
// | global | A,B | Push, Pop     | the global state stack                     |
// | local  | 0   | Usage         | 4 data bytes: page in the high word        |
// | local  | 1,2 | Usage Min/Max | a range of usages                          |
//
// Input flags: bit 0 constant (padding), bit 1 variable (else an array of
// selectors). Each variable input item gives one value per usage; the last
// usage takes the rest of the count, so one usage with count N is an array
// of N values. Constant and selector-array items only take their bits.
//
// A report as read starts with its report id byte (0 when the device uses
// no report ids); the fields of each id follow from bit 8 on, in the order
// of the descriptor.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

struct HidValueField {
    std::uint8_t reportId = 0;
    std::uint16_t usagePage = 0;
    std::uint16_t usage = 0;
    std::uint32_t bitOffset = 0;  // from the start of the report, id byte included
    std::uint32_t bitSize = 0;    // of one value
    std::uint32_t count = 0;      // values
};

struct HidReportLayout {
    std::vector<HidValueField> inputValues;
    // Bytes of the longest input report, the id byte included; 0 when the
    // device has no input report.
    std::size_t inputReportLength = 0;
    bool usesReportIds = false;
};

// Parses `size` bytes of a report descriptor. False (and `layout` empty) for
// a truncated item, a Pop without a Push, a field wider than 32 bits or a
// report of more than 64 KiB.
bool ParseReportDescriptor(const unsigned char* data, std::size_t size, HidReportLayout& layout);

// The single value of usage (page, usage) in `report`. False when the layout
// has no such input value, the report is for another id, or is too short.
bool GetUsageValue(const HidReportLayout& layout, std::uint16_t usagePage, std::uint16_t usage,
                   const unsigned char* report, std::size_t size, std::uint32_t& value);
// The array of values of usage (page, usage) as bytes (values of 8 bits),
// in order. False as above, or when the values are not 8 bits wide.
bool GetUsageValueArray(const HidReportLayout& layout, std::uint16_t usagePage, std::uint16_t usage,
                        const unsigned char* report, std::size_t size,
                        std::vector<unsigned char>& bytes);

}  // namespace platform
