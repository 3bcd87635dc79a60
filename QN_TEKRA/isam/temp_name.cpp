// Temporary names "T1234567": seven hexadecimal digits from the generator
// x = x * 11737 + 3731 (seeded by the start time). A name is only handed out
// once a file of that name was made exclusively and removed again: the name
// was free, and the caller's own create of it is exclusive too, so a file
// another process slips in under that name makes the create fail (17) rather
// than be used.
#include <cstdio>
#include <cstring>

#include "QN_TEKRA/isam/engine_internal.h"
#include "QN_TEKRA/isam/handlers.h"
#include "QN_TEKRA/isam/param_blocks.h"
#include "platform/os/file.h"
#include "platform/os/paths.h"

namespace isam {
namespace {

constexpr std::uint16_t kUserFlagTempNames = 0x80;
constexpr int kTries = 5;
constexpr std::size_t kNameTail = 8;  // "T1234567"

std::string NextTail(EngineInstance& inst) {
    inst.tempSeed = inst.tempSeed * 11737u + 3731u;
    char tail[16];
    std::snprintf(tail, sizeof tail, "T%07X", static_cast<unsigned>(inst.tempSeed & 0x0FFFFFFF));
    return tail;
}

// Proves a name free by creating it exclusively as a data file of record
// length 128 under a free file number, and deleting it again.
int ProveFreeByCreate(EngineInstance& inst, const std::string& name) {
    std::int32_t freeBlock[2] = {-1, 1};
    CallArgs find;
    find.pointer = freeBlock;
    HandleFindFreeFiles(inst, find);
    if (freeBlock[0] < 0) return kCannotCreateData;
    CreateDataBlock block{};
    block.recordLength = 128;
    CopyBoundedText(block.fileName, sizeof block.fileName, name.c_str());
    CallArgs make;
    make.file = static_cast<std::int16_t>(freeBlock[0]);
    make.pointer = &block;
    const int rc = HandleMakeDataFile(inst, make);
    if (rc != kOk) return rc;
    CallArgs remove;
    remove.file = make.file;
    return HandleDeleteFile(inst, remove);
}

}  // namespace

int HandleTempName(EngineInstance& inst, CallArgs& args) {
    char* buffer = static_cast<char*>(args.pointer);
    if (!buffer) return kNullBlock;
    const std::size_t size = static_cast<std::size_t>(*args.length > 0 ? *args.length : 0);
    const std::string base(buffer, strnlen(buffer, size));
    const bool engineNames = !base.empty() && (inst.userFlags & kUserFlagTempNames);
    if (!engineNames) {
        for (int attempt = 0; attempt < kTries; ++attempt) {
            const std::string name = platform::TempPath() + "/" + NextTail(inst);
            if (name.size() + 1 > size) return kNameTooLong;
            platform::File file;
            if (file.Open(name, platform::Access::ReadWrite, platform::ShareMode::None(),
                          platform::Disposition::CreateNew) == platform::FileStatus::Ok) {
                file.Close();
                platform::RemoveFile(name);
                std::memcpy(buffer, name.c_str(), name.size() + 1);
                return kOk;
            }
        }
        return kNoTempName;
    }
    if (base.size() + kNameTail + 1 > size) return kNameTooLong;
    std::string name;
    const int rc = MakeTempNameAt(inst, base, &name);
    if (rc == kOk) std::memcpy(buffer, name.c_str(), name.size() + 1);
    return rc;
}

int MakeTempNameAt(EngineInstance& inst, const std::string& base, std::string* name) {
    for (int attempt = 0; attempt < kTries; ++attempt) {
        *name = base + NextTail(inst);
        if (ProveFreeByCreate(inst, *name) == kOk) return kOk;
    }
    name->clear();
    return kCannotCreateData;
}

void CopyBoundedText(char* field, std::size_t width, const char* source) {
    std::memset(field, 0, width);
    if (!source || width == 0) return;
    std::strncpy(field, source, width - 1);
}

}  // namespace isam
