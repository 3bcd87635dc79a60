/*
 * Takes and returns record ids through counters kept in system data. Adjust picks the SYSVARS call
 * that matches the counter's width and signedness and narrows the expected value and step to that
 * width. TakeId passes 1 as the add argument and GiveIdBack passes 0.
 */
#include "QN_TEKRA/records/host/HostRecord.h"

namespace tekra {
namespace {

std::uint32_t Adjust(SYSVARS& system, const IdCounter& counter, std::uint32_t expected, int add) {
    unsigned char* at = counter.address;
    // A counter with no address yields 0 without touching the system data, and so does an unlisted
    // kind.
    if (at == nullptr) return 0;
    switch (counter.kind) {
        case CounterKind::kUint16:
            return system.AdjustUintCounter(at, static_cast<std::uint16_t>(expected),
                                            static_cast<std::uint16_t>(counter.step), add);
        case CounterKind::kUint32:
            return system.AdjustUlongCounter(at, expected, counter.step, add);
        case CounterKind::kInt32:
            return static_cast<std::uint32_t>(
                system.AdjustLongCounter(at, static_cast<std::int32_t>(expected),
                                         static_cast<std::int32_t>(counter.step), add));
    }
    return 0;
}

}  // namespace

std::uint32_t TakeId(SYSVARS& system, const IdCounter& counter, std::uint32_t currentId) {
    return Adjust(system, counter, currentId, 1);
}

void GiveIdBack(SYSVARS& system, const IdCounter& counter, std::uint32_t id) {
    Adjust(system, counter, id, 0);
}

}  // namespace tekra
