#include "QN_TEKRA/data/IndexCalls.h"

#include "QN_TEKRA/data/EngineCalls.h"
#include "QN_TEKRA/isam/engine.h"

namespace tekra {

namespace {

int ErrorCall(int error) {
    LastIsamError() = static_cast<std::int16_t>(error);
    return error;
}

template <class Call>
std::uint32_t PositionCall(Call call) {
    LastIsamError() = 0;
    const std::uint32_t position = call();
    LastIsamError() = static_cast<std::int16_t>(isam::EngineErrorCode());
    return position;
}

}  // namespace

int InsertKey(int keyFile, const void* key, std::uint32_t position) {
    LastIsamError() = 0;
    return ErrorCall(isam::InsertIndexKey(keyFile, key, position, isam::kAddMiddleSplit));
}

int RemoveKey(int keyFile, const void* key, std::uint32_t position) {
    LastIsamError() = 0;
    return ErrorCall(isam::RemoveIndexKey(keyFile, key, position));
}

std::uint32_t FirstKey(int keyFile, void* keyOut) {
    return PositionCall([&] { return isam::FindFirstKey(keyFile, keyOut); });
}

std::uint32_t LastKey(int keyFile, void* keyOut) {
    return PositionCall([&] { return isam::FindLastKey(keyFile, keyOut); });
}

std::uint32_t KeyAtOrAfter(int keyFile, const void* target, void* keyOut) {
    return PositionCall([&] { return isam::FindKeyAtOrAfter(keyFile, target, keyOut); });
}

std::uint32_t KeyAfter(int keyFile, const void* target, void* keyOut) {
    return PositionCall([&] { return isam::FindKeyAfter(keyFile, target, keyOut); });
}

std::uint32_t KeyBefore(int keyFile, const void* target, void* keyOut) {
    return PositionCall([&] { return isam::FindKeyBefore(keyFile, target, keyOut); });
}

std::uint32_t KeyAtOrBefore(int keyFile, const void* target, void* keyOut) {
    return PositionCall([&] { return isam::FindKeyAtOrBefore(keyFile, target, keyOut); });
}

int RecordLock(int file, int lockMode, std::uint32_t position) {
    LastIsamError() = 0;
    return ErrorCall(isam::SetRecordLock(file, lockMode, position));
}

}  // namespace tekra
