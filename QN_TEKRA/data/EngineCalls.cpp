/*
 * Wraps each storage-engine call so that the last ISAM error, kept in the library context, is
 * cleared before the call and holds the call's error after it. Write and free calls first consult
 * a pending fault for their kind; once that fault is due, it is returned in place of the engine
 * call and recorded like an engine error. StoredRecordLength calls the engine directly and leaves
 * the last error alone, and the trailing helpers only inspect raw record bytes.
 */
#include "QN_TEKRA/data/EngineCalls.h"

#include "QN_TEKRA/data/DBVar.h"
#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/isam/engine.h"

namespace tekra {

std::int16_t& LastIsamError() {
    return Context().lastIsamError;
}

namespace {

struct PendingFault {
    int callsLeft = 0;  // 0: none
    int error = 0;
};

PendingFault& FaultOf(EngineCallFault call) {
    // One slot for each EngineCallFault value, indexed by the enumerator's value.
    static PendingFault faults[2];
    return faults[static_cast<int>(call)];
}

// The injected error of this call, else 0.
int TakeFault(EngineCallFault call) {
    PendingFault& fault = FaultOf(call);
    // Counts down on each call and fires on the call that reaches 0. Example: nth 3 answers 0,
    // then 0, then the error; callsLeft is then 0, so later calls pass through.
    if (fault.callsLeft == 0 || --fault.callsLeft > 0) return 0;
    return fault.error;
}

}  // namespace

int CreateDataFile(int file, const std::string& path, std::uint16_t recordLength) {
    return ErrorCall([&] {
        return isam::MakeDataFile(file, path.c_str(), recordLength, kCreateExtentSize,
                                  kCreateDataFileMode);
    });
}

int CreateIndexFile(int keyFile, const std::string& path, int keyLength, int duplicates,
                    int members) {
    return ErrorCall([&] {
        return isam::MakeIndexFile(keyFile, path.c_str(), keyLength, 0, duplicates, members,
                                   kCreateExtentSize, kCreateIndexFileMode);
    });
}

int CreateIndexMember(int hostKeyFile, int keyLength, int duplicates, int member) {
    return ErrorCall(
        [&] { return isam::DefineIndexMember(hostKeyFile, keyLength, 0, duplicates, member); });
}

int OpenFile(int file, const std::string& path, int fileMode) {
    return ErrorCall([&] { return isam::OpenFileNumber(file, path.c_str(), fileMode); });
}

int CloseFile(int file) {
    return ErrorCall([&] { return isam::CloseFileNumber(file); });
}

std::uint32_t NewRecord(int file) {
    return ValueCall([&] { return isam::AllocateRecord(file); });
}

void InjectEngineFault(EngineCallFault call, int nth, int error) {
    FaultOf(call) = PendingFault{nth, error};
}

void ClearEngineFaults() {
    FaultOf(EngineCallFault::WriteRecord) = PendingFault{};
    FaultOf(EngineCallFault::FreeRecord) = PendingFault{};
}

int FreeRecordAt(int file, std::uint32_t position) {
    return ErrorCall([&] {
        const int fault = TakeFault(EngineCallFault::FreeRecord);
        // A fired fault skips the engine, yet ErrorCall still stores it as the last ISAM error.
        return fault != 0 ? fault : isam::FreeRecord(file, position);
    });
}

int ReadRecord(int file, std::uint32_t position, void* buffer, bool checkDeleted) {
    int error = ErrorCall([&] { return isam::ReadRecordAt(file, position, buffer); });
    // The deleted mark is tested only after a successful read, and then replaces the 0 that
    // ErrorCall left.
    if (error == 0 && checkDeleted &&
        static_cast<unsigned char*>(buffer)[0] == isam::kDeletedRecordMark) {
        LastIsamError() = kDeletedRecord;
        return kDeletedRecord;
    }
    return error;
}

int WriteRecord(int file, std::uint32_t position, const void* buffer) {
    return ErrorCall([&] {
        const int fault = TakeFault(EngineCallFault::WriteRecord);
        return fault != 0 ? fault : isam::WriteRecordAt(file, position, buffer);
    });
}

std::uint32_t IndexKeyCount(int keyFile) {
    return ValueCall([&] { return isam::CountIndexEntries(keyFile); });
}

std::uint32_t IsamRecordCount(int file) {
    return ValueCall([&] { return isam::CountActiveRecords(file); });
}

std::int32_t StoredRecordLength(int file) {
    return isam::QueryFileInfo(file, isam::kInfoRecordLength);
}

std::uint32_t CountKeysInRange(int keyFile, const void* low, const void* high) {
    return ValueCall([&] { return isam::CountKeysBetween(keyFile, low, high); });
}

bool IsDeletedRecord(const unsigned char* image, std::size_t length) {
    // An empty image never counts as deleted.
    return length >= 1 && image[0] == isam::kDeletedRecordMark;
}

bool IsResourceRecord(const unsigned char* image, std::size_t length) {
    return length >= 2 && image[0] == 0xFE && image[1] == 0xFE;
}

std::uint32_t ResourceRecordLength(const unsigned char* image, std::size_t length) {
    // Needs the 2 mark bytes plus 4 length bytes, so an image shorter than 6 gives 0.
    return length >= 6 ? GetU32(image + 2) : 0;
}

}  // namespace tekra
