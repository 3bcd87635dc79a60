#pragma once
#ifndef TEKRA_ISAM_INTERNAL
#error "engine-internal header: outside the storage engine include QN_TEKRA/isam/engine.h"
#endif
// The dispatcher: the one door into the engine's handlers.
#include <cstdint>

#include "QN_TEKRA/isam/instance.h"

namespace isam {

// Argument slots of one call, in order.
struct CallArgs {
    std::uint16_t function = 0;
    std::int16_t file = 0;
    void* pointer = nullptr;
    std::int32_t* value = nullptr;  // flag 0x200 (a private cell when null)
    void* pointer2 = nullptr;
    std::int32_t* length = nullptr;  // flag 0x400 (a private cell when null)
    std::int32_t integer = 0;
    // Set by a handler whose error stays in `eng_errcode` while the call
    // answers 0.
    bool answerZero = false;
};

// A handler returns the call's error code; values go out through the slots.
using Handler = int (*)(EngineInstance& inst, CallArgs& args);

// Slots a number takes (documentation of the table and the null-ing of
// unused arguments).
enum Slot : std::uint8_t {
    kSlotFile = 0x01,
    kSlotPointer = 0x02,
    kSlotValue = 0x04,
    kSlotPointer2 = 0x08,
    kSlotLength = 0x10,
    kSlotInteger = 0x20,
};

struct FunctionEntry {
    std::uint16_t number;
    Handler handler;
    std::uint8_t slots;
};

// The accepted numbers; null when `number` (all 16 bits) is not one.
const FunctionEntry* FindFunction(std::uint16_t number);

// Checks, routes and answers one call, then gives the serializer back. The
// caller took it with `eng_acquire(function)` (or a registration left it
// taken). Returns the call's error code (the ISAM error with flag 0x100).
int DispatchRawFunction(std::uint16_t function, std::int16_t file, void* pointer,
                        std::int32_t* value, void* pointer2, std::int32_t* length,
                        std::int32_t integer);

}  // namespace isam
