// Handlers of the record calls.
#include "QN_TEKRA/isam/data_records.h"
#include "QN_TEKRA/isam/engine_internal.h"
#include "QN_TEKRA/isam/handlers.h"

namespace isam {
namespace {

// The record position travels in the call's 32-bit value slot and is read back as unsigned, so a
// negative value there becomes a position above 2^31.
std::uint32_t PositionOf(const CallArgs& args) {
    return static_cast<std::uint32_t>(*args.value);
}

}  // namespace

int HandleAllocateRecord(EngineInstance& inst, CallArgs& args) {
    *args.value = 0;
    int error = kOk;
    FileControlBlock* fcb = LookupOpenFile(inst, args.file, &error);
    if (!fcb) return error;
    ChangeScope change(inst);
    // Only data files take the change scope; index files go straight on. A failed take returns
    // before any position is allocated, so the value slot keeps the 0 set above.
    if (!fcb->IsIndex() && change.Take(*fcb) != kOk) return change.Failed();
    // The position goes back through the value slot even when `error` is set, so callers must test
    // the returned code before using it.
    const std::uint32_t position = NewRecordPosition(inst, *fcb, &error);
    *args.value = static_cast<std::int32_t>(position);
    return error;
}

int HandleWriteRecord(EngineInstance& inst, CallArgs& args) {
    int error = kOk;
    FileControlBlock* fcb = LookupOpenFile(inst, args.file, &error);
    if (!fcb) return error;
    ChangeScope change(inst);
    if (!fcb->IsIndex() && change.Take(*fcb) != kOk) return change.Failed();
    return WriteRecord(inst, *fcb, PositionOf(args), args.pointer);
}

int HandleReadRecord(EngineInstance& inst, CallArgs& args) {
    int error = kOk;
    FileControlBlock* fcb = LookupOpenFile(inst, args.file, &error);
    if (!fcb) return error;
    // Reads take no change scope, unlike allocate, write and free; `integer` is passed through to
    // the read unchanged.
    return ReadRecord(inst, *fcb, PositionOf(args), args.pointer, args.integer);
}

int HandleFreeRecord(EngineInstance& inst, CallArgs& args) {
    int error = kOk;
    FileControlBlock* fcb = LookupOpenFile(inst, args.file, &error);
    if (!fcb) return error;
    ChangeScope change(inst);
    if (!fcb->IsIndex() && change.Take(*fcb) != kOk) return change.Failed();
    return ReleaseRecord(inst, *fcb, PositionOf(args));
}

int HandleCountActive(EngineInstance& inst, CallArgs& args) {
    *args.value = 0;
    int error = kOk;
    FileControlBlock* fcb = LookupOpenFile(inst, args.file, &error);
    if (!fcb) return error;
    std::uint32_t count = 0;
    // The second argument picks which header count is read: false here, true in
    // HandleCountEntries. The count is stored even when `rc` reports an error.
    const int rc = HeaderCount(*fcb, false, &count);
    *args.value = static_cast<std::int32_t>(count);
    return rc;
}

int HandleCountEntries(EngineInstance& inst, CallArgs& args) {
    *args.value = 0;
    int error = kOk;
    FileControlBlock* fcb = LookupOpenFile(inst, args.file, &error);
    if (!fcb) return error;
    std::uint32_t count = 0;
    const int rc = HeaderCount(*fcb, true, &count);
    *args.value = static_cast<std::int32_t>(count);
    return rc;
}

int HandleRecordLock(EngineInstance& inst, CallArgs& args) {
    int error = kOk;
    FileControlBlock* fcb = LookupOpenFile(inst, args.file, &error);
    if (!fcb) return error;
    // Lock requests take no change scope; the mode comes from `integer` and the record from the
    // value slot.
    return SetRecordLockMode(inst, *fcb, args.integer, PositionOf(args));
}

}  // namespace isam
