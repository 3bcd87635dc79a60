#pragma once
// Parameter blocks that client entry points fill on their stack and pass as
// the call's pointer argument. Packed: the fields lie back to back in the
// order and widths below. Text fields are bounded copies whose last byte is
// always 0 (a null source gives an all-zero field).
#include <cstddef>
#include <cstdint>

namespace isam {

#pragma pack(push, 1)

// | offset | size | field                         |
// | 0      | 2    | record length                 |
// | 2      | 2    | extent size                   |
// | 4      | 2    | file mode                     |
// | 6      | 4    | extended mode                 |
// | 10     | 32   | owner name                    |
// | 42     | 10   | password                      |
// | 52     | 256  | file name                     |
struct CreateDataBlock {
    std::int16_t recordLength;
    std::int16_t extentSize;
    std::uint16_t fileMode;
    std::int32_t extendedMode;
    char owner[32];
    char password[10];
    char fileName[256];
};

// | offset | size | field                         |
// | 0      | 2    | key length                    |
// | 2      | 2    | extent size                   |
// | 4      | 2    | file mode                     |
// | 6      | 2    | key type                      |
// | 8      | 2    | duplicates flag               |
// | 10     | 2    | number of member indexes      |
// | 12     | 4    | extended mode                 |
// | 16     | 32   | owner name                    |
// | 48     | 10   | password                      |
// | 58     | 256  | file name                     |
struct CreateIndexBlock {
    std::int16_t keyLength;
    std::int16_t extentSize;
    std::uint16_t fileMode;
    std::int16_t keyType;
    std::int16_t duplicates;
    std::int16_t members;
    std::int32_t extendedMode;
    char owner[32];
    char password[10];
    char fileName[256];
};

// | offset | size | field                         |
// | 0      | 2    | key length                    |
// | 2      | 4    | two words, 0                  |
// | 6      | 2    | key type                      |
// | 8      | 2    | duplicates flag               |
// | 10     | 2    | member number                 |
// | 12     | 8    | further words, 0              |
struct DefineMemberBlock {
    std::int16_t keyLength;
    std::int16_t zero1;
    std::int16_t zero2;
    std::int16_t keyType;
    std::int16_t duplicates;
    std::int16_t member;
    std::int16_t zero3[4];
};

// | offset | size | field                         |
// | 0      | 2    | open mode                     |
// | 2      | 10   | password                      |
// | 12     | 256  | file name                     |
struct OpenFileBlock {
    std::uint16_t openMode;
    char password[10];
    char fileName[256];
};

// | offset | size | field                         |
// | 0      | 2    | files                         |
// | 2      | 2    | user-profile flags            |
// | 4      | 2    | index buffers                 |
// | 6      | 2    | data buffers                  |
// | 8      | 2    | node sectors                  |
// | 10     | 32   | user id                       |
// | 42     | 10   | password                      |
// | 52     | 256  | server name                   |
struct StartEngineBlock {
    std::int16_t files;
    std::uint16_t userFlags;
    std::int16_t indexBuffers;
    std::int16_t dataBuffers;
    std::int16_t nodeSectors;
    char userId[32];
    char password[10];
    char serverName[256];
};

// File set (kFnMakeFileSet): a data file, its index file and the index file's members
// made in one call. The data file takes the call's file number, the index
// file the next number and its members the numbers after that. The layout is
// this engine's own: the create and define blocks above, back to back.
// | offset | size    | field                                              |
// | 0      | 308     | create data file block: the data file              |
// | 308    | 314     | create index file block: the index file, its own   |
// |        |         | key and its number of members                      |
// | 622    | 2       | member definitions that follow                     |
// | 624    | 31 x 20 | define-member blocks; entry m - 1 defines member m |
//
// Checks before any file is made: more than 31 members or definitions (more
// than 32 indexes) kSetTooManyIndexes; a definition count other than the index
// file's member count, or an entry naming another member than its place,
// kSetMemberCount; a key length or type that the index file cannot take (its
// own or a member's) kSetKeyDiffers. The
// engine works on a copy whose text fields end in 0 at their last byte.
constexpr int kFileSetMostMembers = 31;

struct FileSetBlock {
    CreateDataBlock data;
    CreateIndexBlock index;
    std::int16_t definitions;
    DefineMemberBlock members[kFileSetMostMembers];
};

#pragma pack(pop)

// The tables above, checked by the compiler.
static_assert(offsetof(CreateDataBlock, recordLength) == 0);
static_assert(offsetof(CreateDataBlock, extentSize) == 2);
static_assert(offsetof(CreateDataBlock, fileMode) == 4);
static_assert(offsetof(CreateDataBlock, extendedMode) == 6);
static_assert(offsetof(CreateDataBlock, owner) == 10);
static_assert(offsetof(CreateDataBlock, password) == 42);
static_assert(offsetof(CreateDataBlock, fileName) == 52);
static_assert(sizeof(CreateDataBlock) == 308);

static_assert(offsetof(CreateIndexBlock, keyLength) == 0);
static_assert(offsetof(CreateIndexBlock, extentSize) == 2);
static_assert(offsetof(CreateIndexBlock, fileMode) == 4);
static_assert(offsetof(CreateIndexBlock, keyType) == 6);
static_assert(offsetof(CreateIndexBlock, duplicates) == 8);
static_assert(offsetof(CreateIndexBlock, members) == 10);
static_assert(offsetof(CreateIndexBlock, extendedMode) == 12);
static_assert(offsetof(CreateIndexBlock, owner) == 16);
static_assert(offsetof(CreateIndexBlock, password) == 48);
static_assert(offsetof(CreateIndexBlock, fileName) == 58);
static_assert(sizeof(CreateIndexBlock) == 314);

static_assert(offsetof(DefineMemberBlock, keyLength) == 0);
static_assert(offsetof(DefineMemberBlock, zero1) == 2);
static_assert(offsetof(DefineMemberBlock, keyType) == 6);
static_assert(offsetof(DefineMemberBlock, duplicates) == 8);
static_assert(offsetof(DefineMemberBlock, member) == 10);
static_assert(offsetof(DefineMemberBlock, zero3) == 12);
static_assert(sizeof(DefineMemberBlock) == 20);

static_assert(offsetof(OpenFileBlock, openMode) == 0);
static_assert(offsetof(OpenFileBlock, password) == 2);
static_assert(offsetof(OpenFileBlock, fileName) == 12);
static_assert(sizeof(OpenFileBlock) == 268);

static_assert(offsetof(StartEngineBlock, files) == 0);
static_assert(offsetof(StartEngineBlock, userFlags) == 2);
static_assert(offsetof(StartEngineBlock, indexBuffers) == 4);
static_assert(offsetof(StartEngineBlock, dataBuffers) == 6);
static_assert(offsetof(StartEngineBlock, nodeSectors) == 8);
static_assert(offsetof(StartEngineBlock, userId) == 10);
static_assert(offsetof(StartEngineBlock, password) == 42);
static_assert(offsetof(StartEngineBlock, serverName) == 52);
static_assert(sizeof(StartEngineBlock) == 308);

static_assert(offsetof(FileSetBlock, data) == 0);
static_assert(offsetof(FileSetBlock, index) == 308);
static_assert(offsetof(FileSetBlock, definitions) == 622);
static_assert(offsetof(FileSetBlock, members) == 624);
static_assert(sizeof(FileSetBlock) == 624 + kFileSetMostMembers * 20);

// Two key images of the count-keys-between call: at byte 0 and byte 128.
constexpr std::size_t kCountKeysBlockSize = 256;
constexpr std::size_t kCountKeysSecondKey = 128;

// Bounded text copy: at most `width` bytes, the last byte of the field 0, a
// null source giving zeros.
void CopyBoundedText(char* field, std::size_t width, const char* source);

}  // namespace isam
