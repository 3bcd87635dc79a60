// Creation of data files, index files and their member indexes.
#include <cstring>

#include "QN_TEKRA/isam/engine_internal.h"
#include "QN_TEKRA/isam/handlers.h"
#include "QN_TEKRA/isam/param_blocks.h"
#include "platform/os/file.h"

namespace isam {
namespace {

// CheckKey refuses any key longer than this with kKeyTooLong.
constexpr int kMaxKeyLength = 128;
// These are the bytes of each index node outside its key area. SetIndexGeometry stores the node
// size less this as nodeArea, so a 512-byte node gives 494.
constexpr int kNodeHeaderSize = 18;

// The name field of a parameter block: up to its first 0 byte, or the whole
// field when the caller left no 0 in it.
template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
    // strnlen stops at N, so a field with no 0 byte still gives at most N characters. A field
    // holding "ab" followed by 0s gives "ab".
    return std::string(field, strnlen(field, N));
}

// Header fields every new file carries.
FileHeader NewHeader(const EngineInstance& inst, std::uint16_t mode, std::uint16_t extent) {
    // Fields not set here keep the FileHeader defaults of 0, so the counters, chain head and root
    // of a new file start empty.
    FileHeader h;
    h.formatWord = kFormatWord;
    h.extentSize = extent;
    // The one mode value is split over two header words, and each word keeps only its own bit
    // mask.
    h.modeWord = mode & kModeWordBits;
    h.secondModeWord = mode & kSecondModeWordBits;
    h.formatByte61 = inst.formatBytes[0];
    h.formatByte62 = inst.formatBytes[1];
    h.formatByte63 = inst.formatBytes[2];
    h.lengthMarker = 255;
    return h;
}

// Key checks shared by index and member creation: 20, 45, 52.
int CheckKey(int nodeSize, int keyLength, int keyType, bool duplicates) {
    if (keyLength < 1) return kKeyTooLong;  // no key at all (and no division by zero)
    // With node size 64 and key length 12, (64-18)/16 = 2, so the key is refused. With node size
    // 512 and key length 8, 494/12 = 41, so it passes. Because this runs before the length test,
    // an over-long key in a small node gets kTooFewKeysPerNode.
    if ((nodeSize - kNodeHeaderSize) / (keyLength + 4) <= 2) return kTooFewKeysPerNode;
    if (keyLength > kMaxKeyLength || keyLength < 1 || (duplicates && keyLength <= 4)) {
        return kKeyTooLong;
    }
    // A key type with any of its low four bits set is refused; bit 0x10 and the higher bits pass.
    if (keyType & 0x0f) return kBadKeyType;
    return kOk;
}

// Sets the key fields and node geometry of an index header.
void SetIndexGeometry(FileHeader& h, int nodeSize, int keyLength, int keyType, bool duplicates) {
    const int area = nodeSize - kNodeHeaderSize;
    // With node size 512 and key length 8, area is 494, so fit is 494/8 = 61 with duplicates and
    // 494/12 = 41 without.
    const int fit = duplicates ? area / keyLength : area / (keyLength + 4);
    h.fileType = kIndexFile;
    h.headerKind = kIndexHeaderKind;
    h.nodeSize = static_cast<std::uint16_t>(nodeSize);
    h.keyLength = static_cast<std::uint16_t>(keyLength);
    h.keyType = static_cast<std::uint8_t>(keyType);
    h.keyTypeBit10 = static_cast<std::uint8_t>(keyType & 0x10);
    h.duplicates = duplicates ? 1 : 0;
    h.padByte = 32;
    // For the same numbers, leafArea is 8 x 60 = 480 with duplicates and 12 x 41 - 8 = 484
    // without.
    h.leafArea = static_cast<std::uint16_t>(duplicates ? keyLength * (fit - 1)
                                                       : (keyLength + 4) * fit - keyLength);
    h.nodeArea = static_cast<std::uint16_t>(area);
    h.quarterNode = static_cast<std::uint16_t>(nodeSize / 4);
}

// Freeing the slot lets the file number be used again.
void ReleaseSlot(FileControlBlock& fcb) {
    fcb.handle.reset();
    fcb.state = kSlotFree;
    fcb.name.clear();
}

// Creates the system file, writes the header and the space up to `end`.
// A create that went through with an error pending (other than 18 or 19)
// deletes the new file and returns that error.
int CreateAndFill(EngineInstance& inst, FileControlBlock& fcb, const std::string& name,
                  std::uint32_t end, int createError) {
    // A failed system create returns the caller's code, not the system's, and leaves no slot
    // claimed.
    if (CreateFileHandle(inst, fcb, name) != 0) {
        ReleaseSlot(fcb);
        return createError;
    }
    fcb.name = name;
    // A data file or a host index is its own host and has member number 0.
    fcb.host = &fcb;
    fcb.member = 0;
    fcb.mode = 0;
    int rc = WriteFileHeader(fcb);
    if (rc == kOk) rc = FillNewSpace(inst, fcb, kHeaderSize, end);
    // Codes 18 and 19 from the header write or the fill keep the file and open the slot, and the
    // function then returns kOk rather than that code.
    if (rc != kOk && rc != 18 && rc != 19) {
        CloseFileHandle(inst, fcb);
        // The file is closed before it is removed and the slot is freed after, so a failed create
        // leaves neither a file nor a claimed slot.
        platform::RemoveFile(name);
        ReleaseSlot(fcb);
        return rc;
    }
    fcb.state = kSlotOpen;
    return kOk;
}

}  // namespace

int HandleMakeDataFile(EngineInstance& inst, CallArgs& args) {
    const auto* block = static_cast<const CreateDataBlock*>(args.pointer);
    if (!block) return kNullBlock;
    const std::uint16_t mode = block->fileMode;
    // These mode bits are refused before the file number is looked up, while the variable-length
    // bit is checked only after the slot is found free.
    if (mode & (kModeTransactions | kModeCreateRefused)) return kNotSupported;
    int error = kOk;
    FileControlBlock* fcb = SlotForNumber(inst, args.file, &error);
    if (!fcb) return error;
    if (fcb->state != kSlotFree) return kFileNumberInUse;
    if (mode & kModeVariable) return kNotSupported;
    if (block->recordLength < 5) return kRecordTooShort;
    const std::uint32_t length = static_cast<std::uint32_t>(block->recordLength);
    std::uint16_t extent = static_cast<std::uint16_t>(block->extentSize);
    // With the adjust bit the extent follows the record length: extent 4096 for 100-byte records
    // becomes 16384.
    if (mode & kModeAdjustExtent) extent = AdjustedExtent(extent, length);
    FileHeader h = NewHeader(inst, mode, extent);
    h.recordLength = static_cast<std::uint16_t>(length);
    h.duplicates = 1;
    h.fileType = kFixedDataFile;
    h.headerKind = kDataHeaderKind;
    // Records start at the first multiple of the record length at or past the header. For 100-byte
    // records that is 200, so both ends less one are 199 and the fill runs from 128 to 200.
    const std::uint32_t first = FirstRecordOffset(length);
    h.physicalEndLess1 = first - 1;
    h.logicalEndLess1 = first - 1;
    fcb->header = h;
    return CreateAndFill(inst, *fcb, FieldText(block->fileName), first, kCannotCreateData);
}

int HandleMakeIndexFile(EngineInstance& inst, CallArgs& args) {
    const auto* block = static_cast<const CreateIndexBlock*>(args.pointer);
    if (!block) return kNullBlock;
    const int members = block->members;
    // A member count of 0 makes a plain index with no members.
    if (members > kMostMembers || members < 0) return kBadMember;
    int error = kOk;
    // The last slot the set needs is looked up first, so an out-of-range number is reported before
    // any slot is checked for use.
    if (args.file < 0 || !SlotForNumber(inst, args.file + members, &error)) {
        return error != kOk ? error : kBadFileNumber;
    }
    FileControlBlock* host = SlotForNumber(inst, args.file, &error);
    if (!host) return error;
    const std::uint16_t mode = block->fileMode;
    if (mode & kModeTransactions) return kNotSupported;
    // Every slot from the host to the last member must be free. One slot in use refuses the whole
    // create before anything is written.
    for (int m = 0; m <= members; ++m) {
        FileControlBlock* slot = SlotForNumber(inst, args.file + m, &error);
        if (!slot) return error;
        if (slot->state != kSlotFree) return kFileNumberInUse;
    }
    const bool duplicates = block->duplicates != 0;
    const int rc = CheckKey(inst.nodeSize, block->keyLength, block->keyType, duplicates);
    if (rc != kOk) return rc;
    std::uint16_t extent = static_cast<std::uint16_t>(block->extentSize);
    // Index extents adjust to the node size rather than to a record length.
    if (mode & kModeAdjustExtent) extent = AdjustedExtent(extent, inst.nodeSize);
    FileHeader h = NewHeader(inst, mode, extent);
    SetIndexGeometry(h, inst.nodeSize, block->keyLength, block->keyType, duplicates);
    h.memberCount = static_cast<std::uint16_t>(members);
    // This leaves room for the host and member headers plus one node, rounded up. Node size 512
    // with 2 members gives 1024, so both ends less one are 1023.
    const std::uint32_t end = FirstNodeEnd(inst.nodeSize, members);
    h.physicalEndLess1 = end - 1;
    h.logicalEndLess1 = end - 1;
    host->header = h;
    const int created =
        CreateAndFill(inst, *host, FieldText(block->fileName), end, kCannotCreateIndex);
    // Member slots are reserved only once the file exists, so a failed create leaves them free.
    if (created != kOk) return created;
    for (int m = 1; m <= members; ++m) {
        FileControlBlock* member = inst.slots[args.file + m].get();
        // Reserved members share the host's name but are not open; HandleDefineMember opens each
        // one.
        member->state = kSlotMember;
        member->host = host;
        member->member = static_cast<std::uint16_t>(m);
        member->name = host->name;
    }
    return kOk;
}

int HandleDefineMember(EngineInstance& inst, CallArgs& args) {
    const auto* block = static_cast<const DefineMemberBlock*>(args.pointer);
    if (!block) return kNullBlock;
    int error = kOk;
    FileControlBlock* host = LookupOpenFile(inst, args.file, &error);
    if (!host) return error;
    // Only an open host index may take member definitions; a member's own file number is refused
    // here.
    if (!host->IsIndex() || !host->IsHost()) return kWrongFileKind;
    const int m = block->member;
    if (m < 1 || m > host->header.memberCount) return kBadMember;
    FileControlBlock* member = inst.slots[args.file + m].get();
    // A member that is already defined is open rather than kSlotMember, so defining it twice
    // returns kFileNumberInUse.
    if (!member || member->state != kSlotMember) return kFileNumberInUse;
    const bool duplicates = block->duplicates != 0;
    const int rc = CheckKey(host->header.nodeSize, block->keyLength, block->keyType, duplicates);
    if (rc != kOk) return rc;
    // The member starts from the host's header so that its mode, extent and format fields match.
    // Its counters, ends and member fields are then cleared.
    FileHeader h = host->header;
    // Both ends less one are all ones, so PhysicalEnd() and LogicalEnd() wrap to 0.
    h.physicalEndLess1 = 0xFFFFFFFF;
    h.logicalEndLess1 = 0xFFFFFFFF;
    h.chainHead = 0;
    h.rootNode = h.firstLeaf = h.serial = h.count = 0;
    h.memberCount = 0;
    h.memberNumber = static_cast<std::uint16_t>(m);
    // Following the header layout, member 2's header sits at offset 256.
    h.headerOffset = static_cast<std::uint32_t>(kHeaderSize * m);
    h.writeCounter = 0;
    h.updateFlag = 0;
    SetIndexGeometry(h, host->header.nodeSize, block->keyLength, block->keyType, duplicates);
    member->header = h;
    member->host = host;
    member->member = static_cast<std::uint16_t>(m);
    member->mode = host->mode;
    member->name = host->name;
    const int written = WriteFileHeader(*member);
    if (written != kOk) return written;
    // The slot opens only after its header is written; a failed write leaves it reserved.
    member->state = kSlotOpen;
    // New members go at the tail of the host's nextMember chain, so the chain follows the order of
    // definition.
    FileControlBlock* last = host;
    while (last->nextMember) last = last->nextMember;
    last->nextMember = member;
    return kOk;
}

namespace {

// The description's own checks: kSetTooManyIndexes, kSetMemberCount,
// kSetKeyDiffers or 0.
int CheckFileSet(const EngineInstance& inst, const FileSetBlock& set) {
    const int members = set.index.members;
    // The definitions must match the member count exactly and be listed in order, starting with
    // member 1.
    if (members > kFileSetMostMembers || set.definitions > kFileSetMostMembers) {
        return kSetTooManyIndexes;
    }
    if (members < 0 || set.definitions != members) return kSetMemberCount;
    for (int m = 1; m <= members; ++m) {
        if (set.members[m - 1].member != m) return kSetMemberCount;
    }
    // Any key error, whether in the index or in a member, becomes kSetKeyDiffers. All of these
    // checks run before any file is made, so a refused set creates nothing.
    if (CheckKey(inst.nodeSize, set.index.keyLength, set.index.keyType,
                 set.index.duplicates != 0) != kOk) {
        return kSetKeyDiffers;
    }
    for (int m = 1; m <= members; ++m) {
        const DefineMemberBlock& key = set.members[m - 1];
        if (CheckKey(inst.nodeSize, key.keyLength, key.keyType, key.duplicates != 0) != kOk) {
            return kSetKeyDiffers;
        }
    }
    return kOk;
}

// Closes what a failed set made: the data file, the index file and the member
// slots the index file reserved and no definition took.
void UndoFileSet(EngineInstance& inst, int file, bool indexMade) {
    CallArgs close;
    close.function = kFnCloseFile;
    close.file = static_cast<std::int16_t>(file);
    // The data file always exists by the time this runs, so it is closed first.
    HandleCloseFile(inst, close);
    if (!indexMade) return;
    FileControlBlock* index = inst.slots[file + 1].get();
    // The member count is read while the index slot is still open, before it is closed.
    const int members = index->header.memberCount;
    close.file = static_cast<std::int16_t>(file + 1);
    HandleCloseFile(inst, close);
    for (int m = 1; m <= members; ++m) {
        FileControlBlock* member = inst.slots[file + 1 + m].get();
        // Only slots that this index still holds merely reserved are freed; this loop does not
        // touch members that a definition opened.
        if (member && member->state == kSlotMember && member->host == index) {
            member->state = kSlotFree;
            member->host = nullptr;
        }
    }
}

}  // namespace

int HandleMakeFileSet(EngineInstance& inst, CallArgs& args) {
    if (!args.pointer) return kNullBlock;
    // Unlike the single creates, a set requires a started engine.
    if (!inst.started) return kNotStarted;
    // A copy whose text fields end in 0 whatever the caller left there.
    FileSetBlock set = *static_cast<const FileSetBlock*>(args.pointer);
    set.data.owner[sizeof set.data.owner - 1] = 0;
    set.data.password[sizeof set.data.password - 1] = 0;
    set.data.fileName[sizeof set.data.fileName - 1] = 0;
    set.index.owner[sizeof set.index.owner - 1] = 0;
    set.index.password[sizeof set.index.password - 1] = 0;
    set.index.fileName[sizeof set.index.fileName - 1] = 0;
    int rc = CheckFileSet(inst, set);
    if (rc != kOk) return rc;
    // The data file goes at args.file and the index at args.file + 1, with its members on the
    // numbers after that, as HandleMakeIndexFile reserves them.
    CallArgs step = args;
    step.pointer = &set.data;
    rc = HandleMakeDataFile(inst, step);
    if (rc != kOk) return rc;
    step.file = static_cast<std::int16_t>(args.file + 1);
    step.pointer = &set.index;
    rc = HandleMakeIndexFile(inst, step);
    if (rc != kOk) {
        // Only the data file exists at this point, so there is nothing of the index to undo.
        UndoFileSet(inst, args.file, false);
        return rc;
    }
    // The definitions run against the index host's number and stop at the first failure.
    for (int m = 1; m <= set.index.members && rc == kOk; ++m) {
        step.pointer = &set.members[m - 1];
        rc = HandleDefineMember(inst, step);
    }
    // A failure in any member undoes the whole set, closing both the data file and the index file.
    if (rc != kOk) UndoFileSet(inst, args.file, true);
    return rc;
}

}  // namespace isam
