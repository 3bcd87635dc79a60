/*
 * Turns a HID report descriptor into the list of variable input fields of each report id, then
 * looks values up in reports as read. ParseReportDescriptor walks the items once. It keeps the
 * global state with its Push/Pop stack, the local usages collected since the last main item, and a
 * next-free-bit counter per report id and report kind. Each Input item places its fields at its
 * counter and advances it; Output and Feature items only advance their own. GetUsageValue and
 * GetUsageValueArray find a field by page, usage and the report's first byte, then extract its
 * bits least significant first.
 */
#include "platform/devices/hidreport.h"

#include <algorithm>
#include <map>

namespace platform {
namespace {

// The 64 KiB report limit, counted in bits.
constexpr std::uint32_t kMaxReportBits = 8u * 65536u;

enum ItemType { kMain = 0, kGlobal = 1, kLocal = 2 };

struct GlobalState {
    std::uint16_t usagePage = 0;
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint8_t reportId = 0;
};

// A usage as a local item gives it: with its own page (4 data bytes) or on
// the page in force at the main item.
struct Usage {
    bool ownPage;
    std::uint16_t page;
    std::uint16_t usage;

    // A usage given with fewer than 4 data bytes takes the Usage Page that is in force when the
    // main item is reached.
    std::uint16_t PageAt(std::uint16_t current) const { return ownPage ? page : current; }
};

struct LocalState {
    std::vector<Usage> usages;
    // Set by Usage Minimum and cleared once a Usage Maximum turns it into a range; a Maximum
    // without a Minimum is ignored.
    bool haveMinimum = false;
    std::uint32_t minimum = 0;

    // With 4 data bytes, the high 16 bits are the page and the low 16 bits are the usage; shorter
    // data keeps only the low 16 bits, as the usage.
    static Usage Make(std::uint32_t value, std::size_t dataSize) {
        if (dataSize == 4)
            return {true, static_cast<std::uint16_t>(value >> 16),
                    static_cast<std::uint16_t>(value)};
        return {false, 0, static_cast<std::uint16_t>(value)};
    }
};

std::uint32_t ReadData(const unsigned char* data, std::size_t size) {
    std::uint32_t value = 0;
    // Little-endian: byte i lands at bits 8*i. A size of 0 gives 0.
    for (std::size_t i = 0; i < size; ++i) value |= static_cast<std::uint32_t>(data[i]) << (8 * i);
    return value;
}

// The fields of one report id: the next free bit of each report kind.
struct ReportBits {
    // Fields start at bit 8 because byte 0 of every report is the id byte.
    std::uint32_t input = 8;
    std::uint32_t output = 8;
    std::uint32_t feature = 8;
};

bool ReadBits(const unsigned char* report, std::size_t size, std::uint32_t offset,
              std::uint32_t bits, std::uint32_t& value) {
    if (bits == 0 || bits > 32) return false;
    // Every byte touched must lie within size, and the sum is done in 64 bits so that a large
    // offset can't wrap. Bit 0 of each byte comes first: offset 12 with 4 bits reads the high
    // nibble of byte 1.
    if ((static_cast<std::uint64_t>(offset) + bits + 7) / 8 > size) return false;
    value = 0;
    for (std::uint32_t i = 0; i < bits; ++i) {
        const std::uint32_t at = offset + i;
        if ((report[at / 8] >> (at % 8)) & 1u) value |= 1u << i;
    }
    return true;
}

const HidValueField* FindValue(const HidReportLayout& layout, std::uint16_t usagePage,
                               std::uint16_t usage, const unsigned char* report, std::size_t size) {
    if (size == 0) return nullptr;
    for (const HidValueField& field : layout.inputValues) {
        if (field.usagePage != usagePage || field.usage != usage) continue;
        // A report is matched to its id by its first byte; for a device without ids, both the
        // field's id and the added prefix byte are 0.
        if (field.reportId != report[0]) continue;
        // The first matching field wins when a usage appears more than once.
        return &field;
    }
    return nullptr;
}

}  // namespace

bool ParseReportDescriptor(const unsigned char* data, std::size_t size, HidReportLayout& layout) {
    // The layout is cleared here and again by fail, so on false it never holds a partial result.
    layout = HidReportLayout();
    GlobalState global;
    std::vector<GlobalState> stack;
    LocalState local;
    std::map<std::uint8_t, ReportBits> reports;
    std::size_t at = 0;
    auto fail = [&layout] {
        layout = HidReportLayout();
        return false;
    };
    while (at < size) {
        const unsigned char prefix = data[at++];
        if (prefix == 0xFE) {  // long item: size, tag, data
            // A long item needs its size and tag bytes plus its data. The checks compare against
            // the bytes remaining, so they cannot wrap.
            if (size - at < 2) return fail();
            const std::size_t length = data[at];
            if (size - at - 2 < length) return fail();
            at += 2 + length;
            continue;
        }
        std::size_t dataSize = prefix & 3u;
        if (dataSize == 3) dataSize = 4;
        if (size - at < dataSize) return fail();
        const std::uint32_t value = ReadData(data + at, dataSize);
        at += dataSize;
        const unsigned type = (prefix >> 2) & 3u;
        const unsigned tag = prefix >> 4;
        if (type == kGlobal) {
            switch (tag) {
                case 0x0:
                    global.usagePage = static_cast<std::uint16_t>(value);
                    break;
                case 0x7:
                    global.reportSize = value;
                    break;
                case 0x8:
                    // Any Report ID item marks the whole layout as using ids, even when earlier
                    // fields were placed under id 0.
                    global.reportId = static_cast<std::uint8_t>(value);
                    layout.usesReportIds = true;
                    break;
                case 0x9:
                    global.reportCount = value;
                    break;
                case 0xA:
                    stack.push_back(global);
                    break;
                case 0xB:
                    // A Pop with nothing pushed fails the whole parse.
                    if (stack.empty()) return fail();
                    global = stack.back();
                    stack.pop_back();
                    break;
                default:
                    break;
            }
        } else if (type == kLocal) {
            if (tag == 0x0) {
                local.usages.push_back(LocalState::Make(value, dataSize));
            } else if (tag == 0x1) {
                local.haveMinimum = true;
                local.minimum = value;
            } else if (tag == 0x2 && local.haveMinimum) {
                // Both ends are decoded with the Maximum item's data size, and with 4 bytes the
                // range takes the Minimum's page. Example: Minimum 1 and Maximum 3 add usages 1, 2
                // and 3; a Maximum below the Minimum adds none.
                const Usage first = LocalState::Make(local.minimum, dataSize);
                const Usage last = LocalState::Make(value, dataSize);
                for (std::uint32_t u = first.usage; u <= last.usage; ++u)
                    local.usages.push_back(
                        {first.ownPage, first.page, static_cast<std::uint16_t>(u)});
                local.haveMinimum = false;
            }
        } else if (type == kMain) {
            if (tag == 0x8 || tag == 0x9 || tag == 0xB) {
                // ReadBits reads at most 32 bits, so a wider field rejects the descriptor.
                if (global.reportSize > 32) return fail();
                const std::uint64_t bits =
                    static_cast<std::uint64_t>(global.reportSize) * global.reportCount;
                ReportBits& report = reports[global.reportId];
                std::uint32_t& next = tag == 0x8   ? report.input
                                      : tag == 0x9 ? report.output
                                                   : report.feature;
                // Example: next at 8, size 8 and count 65536 give 524296 bits, over the 524288
                // limit.
                if (next + bits > kMaxReportBits) return fail();
                const bool constant = value & 1u;
                const bool variable = value & 2u;
                // Only variable inputs that are data, not constants, and have nonzero size and
                // count become fields. Padding and selector arrays still advance next below.
                if (tag == 0x8 && !constant && variable && global.reportCount > 0 &&
                    global.reportSize > 0) {
                    std::uint32_t offset = next;
                    std::uint32_t left = global.reportCount;
                    const std::vector<Usage>& usages = local.usages;
                    // Each usage but the last gets one value and the last takes the remaining
                    // count; usages beyond the count are dropped. Example: size 8, count 3 and
                    // usages X and Y at next 8 give X at bit 8 with count 1 and Y at bit 16 with
                    // count 2. With no usages, one field of usage 0 on the current page holds all
                    // 3 values.
                    for (std::size_t i = 0; left > 0; ++i) {
                        const bool lastUsage = usages.empty() || i + 1 >= usages.size();
                        const Usage usage = usages.empty() ? Usage{false, 0, 0}
                                                           : usages[std::min(i, usages.size() - 1)];
                        const std::uint32_t count = lastUsage ? left : 1;
                        layout.inputValues.push_back({global.reportId,
                                                      usage.PageAt(global.usagePage), usage.usage,
                                                      offset, global.reportSize, count});
                        offset += count * global.reportSize;
                        left -= count;
                    }
                }
                next += static_cast<std::uint32_t>(bits);
            }
            // Every main item, Collection and End Collection included, ends the scope of the local
            // items.
            local = LocalState();
        }
    }
    for (const auto& [id, bits] : reports) {
        // An id whose input counter never moved past its id byte has no input report.
        if (bits.input <= 8) continue;
        // Example: fields that end at bit 28 give (28 + 7) / 8 = 4 bytes, id byte included.
        const std::size_t length = (bits.input + 7) / 8;
        if (length > layout.inputReportLength) layout.inputReportLength = length;
    }
    return true;
}

bool GetUsageValue(const HidReportLayout& layout, std::uint16_t usagePage, std::uint16_t usage,
                   const unsigned char* report, std::size_t size, std::uint32_t& value) {
    const HidValueField* field = FindValue(layout, usagePage, usage, report, size);
    // A field with a count above 1 is an array and is refused here; GetUsageValueArray reads
    // those.
    if (field == nullptr || field->count != 1) return false;
    return ReadBits(report, size, field->bitOffset, field->bitSize, value);
}

bool GetUsageValueArray(const HidReportLayout& layout, std::uint16_t usagePage, std::uint16_t usage,
                        const unsigned char* report, std::size_t size,
                        std::vector<unsigned char>& bytes) {
    bytes.clear();
    const HidValueField* field = FindValue(layout, usagePage, usage, report, size);
    if (field == nullptr || field->bitSize != 8) return false;
    // The whole array is checked to fit before reading, so each ReadBits below succeeds and its
    // result need not be tested.
    if ((static_cast<std::uint64_t>(field->bitOffset) + 8ull * field->count + 7) / 8 > size)
        return false;
    bytes.reserve(field->count);
    for (std::uint32_t i = 0; i < field->count; ++i) {
        std::uint32_t v = 0;
        ReadBits(report, size, field->bitOffset + 8 * i, 8, v);
        bytes.push_back(static_cast<unsigned char>(v));
    }
    return true;
}

}  // namespace platform
