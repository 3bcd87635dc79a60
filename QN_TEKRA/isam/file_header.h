#pragma once
#ifndef TEKRA_ISAM_INTERNAL
#error "engine-internal header: outside the storage engine include QN_TEKRA/isam/engine.h"
#endif
// The 128-byte header at offset 0 of every data and index file; each member
// index of an index file has its own header at 128 x member number. All
// numbers little-endian. "Value - 1" fields store the named value less one.
//
// clang-format off
// | offset | size | type | field            | meaning                                            |
// |--------|------|------|------------------|----------------------------------------------------|
// | 0      | 4    | u32  | physicalEndLess1 | last byte of the space allocated so far            |
// | 4      | 4    | u32  | chainHead        | head of the deleted-record chain, 0 = empty        |
// | 8      | 4    | u32  | logicalEndLess1  | next record or node goes behind it                 |
// | 12     | 4    | u32  | rootNode         | index: root node position, 0 = no root yet         |
// | 16     | 4    | u32  | firstLeaf        | index: first leaf position                         |
// | 20     | 4    | u32  | serial           | record serial counter                              |
// | 24     | 4    | u32  | count            | active records (data) or key entries (index)       |
// | 28     | 4    | u32  | changeCounter    | index (each member its own): +1 under the header   |
// |        |      |      |                  | lock after a shared open changed its nodes; 0 at   |
// |        |      |      |                  | creation and in files never changed shared         |
// | 32     | 8    | raw  | reserved32       | 0 at creation; changing writers: bit n (byte n/8,  |
// |        |      |      |                  | bit n%8) set while the shared open holding writer  |
// |        |      |      |                  | mark n has changes open; read only while the       |
// |        |      |      |                  | update flag is 255 (file_control.cpp)              |
// | 40     | 2    | u16  | formatWord       | 129                                                |
// | 42     | 2    | u16  | nodeSize         | index node size; 0 for a fixed-length data file    |
// | 44     | 2    | u16  | recordLength     | data record length; 0 for an index                 |
// | 46     | 2    | u16  | extentSize       | step of the physical end                           |
// | 48     | 2    | u16  | modeWord         | file mode, bits 0x7ff6                             |
// | 50     | 2    | u16  | secondModeWord   | file mode, bits 0x06f4                             |
// | 52     | 2    | u16  | leafArea         | index: bytes of key entries one node holds         |
// | 54     | 2    | u16  | nodeArea         | index: node size - 18                              |
// | 56     | 1    | u8   | updateFlag       | 0 clean, 255 changed, 'c' compacted                |
// | 57     | 1    | u8   | keyType          | index key type; 0 for a data file                  |
// | 58     | 1    | u8   | duplicates       | 1 duplicates allowed (always 1 for data)           |
// | 59     | 1    | u8   | keyTypeBit10     | bit 0x10 of the key type given at creation         |
// | 60     | 1    | u8   | padByte          | 32 for an index, 0 for a data file                 |
// | 61     | 1    | u8   | formatByte61     | 2                                                  |
// | 62     | 1    | u8   | formatByte62     | 1                                                  |
// | 63     | 1    | u8   | formatByte63     | 4                                                  |
// | 64     | 2    | u16  | fileType         | 0 fixed data, 1 index, 2 variable-length data      |
// | 66     | 2    | u16  | keyLength        | index key length; 12 variable data; 0 fixed data   |
// | 68     | 2    | u16  | memberCount      | members of a host index file                       |
// | 70     | 2    | u16  | memberNumber     | 0 for a data file or a host index                  |
// | 72     | 4    | u32  | word72           | 0                                                  |
// | 76     | 4    | u32  | word76           | 0                                                  |
// | 80     | 4    | u32  | headerOffset     | 0, or 128 x member number                          |
// | 84     | 4    | u32  | word84           | 0                                                  |
// | 88     | 4    | u32  | word88           | 0 (header value kind 4)                            |
// | 92     | 2    | u16  | optionWord       | 0; files with 1 close last                         |
// | 94     | 2    | u16  | quarterNode      | index: node size / 4                               |
// | 96     | 2    | u16  | lengthMarker     | 255 (variable data: 128 below 1024-byte nodes)     |
// | 98     | 2    | u16  | extendedFlags    | 0x01 mirror, 0x20 filter allowed                   |
// | 100    | 4    | u32  | headerKind       | 47 data file, 40 index file                        |
// | 104    | 4    | u32  | word104          | 0                                                  |
// | 108    | 4    | u32  | writeCounter     | +1 at every whole-header write                     |
// | 112    | 4    | u32  | closeTime        | seconds since 1970 of the last close after changes |
// | 116    | 12   | raw  | reserved116      | 0; host header byte 116 'U' beside an update flag  |
// |        |      |      |                  | of 255: the changes are kept in the undo log       |
// |        |      |      |                  | (undo_log.h), so a flag left by a dead writer      |
// |        |      |      |                  | needs no check once the log is mended; 0 with the  |
// |        |      |      |                  | flag cleared                                       |
// |        |      |      |                  | host header byte 117 'C': a change of a shared     |
// |        |      |      |                  | file is under way (or its writer died in it): a    |
// |        |      |      |                  | reader that finds the change lock free mends it    |
// |        |      |      |                  | first (undo_log.h); 0 otherwise                    |
// |        |      |      |                  | index host header bytes 120-127: the node          |
// |        |      |      |                  | sequence, two u32 words that tell a reader whether |
// |        |      |      |                  | a node it read without a lock is whole             |
// |        |      |      |                  | (node_pool.cpp): 120 moves on when the change mark |
// |        |      |      |                  | is set and when it is cleared (odd while set), 124 |
// |        |      |      |                  | before and after every node write (odd during it), |
// |        |      |      |                  | and around a mend's writes into the index;         |
// |        |      |      |                  | 0 at creation, never read back into a copy         |
// clang-format on
#include <array>
#include <cstdint>

#include "QN_TEKRA/isam/engine.h"
#include "QN_TEKRA/isam/little_endian.h"

namespace isam {

constexpr int kHeaderSize = 128;
// The head of a file that shared opens may view in place of reading it.
constexpr int kHeadViewSize = 4096;
// Bytes 0-27: ends, chain head, root, first leaf, serial and count; the part of
// the header that changes under the header lock.
constexpr int kHeaderLeadSize = 28;
// The lead and the change counter behind it, as shared opens of an index
// read and publish them.
constexpr int kChangeCounterOffset = 28;
constexpr int kLeadAndCounterSize = 32;
constexpr std::uint16_t kFormatWord = 129;
constexpr std::uint32_t kDataHeaderKind = 47;
constexpr std::uint32_t kIndexHeaderKind = 40;
constexpr std::uint8_t kUpdateFlagChanged = 255;
constexpr int kUpdateFlagOffset = 56;
constexpr int kCloseTimeOffset = 112;
constexpr int kChangingWritersOffset = 32;
constexpr int kChangingWritersSize = 8;
constexpr std::uint8_t kUpdateFlagCompacted = 'c';
constexpr int kUndoMarkOffset = 116;
constexpr std::uint8_t kUndoMark = 'U';
constexpr int kChangeUnderWayOffset = 117;
constexpr std::uint8_t kChangeUnderWay = 'C';
constexpr int kNodeSequenceOffset = 120;
constexpr int kLoneWriteSequenceOffset = 124;
// Of a data file's first header (bytes 120-127, zero in files an earlier
// build wrote): the end of the published commits of a shared redo run in
// its log, and the run's generation, odd while a checkpoint or a mend
// writes the run's bytes in place (undo_log.h).
constexpr int kCommitWordOffset = 120;

enum FileType : std::uint16_t { kFixedDataFile = 0, kIndexFile = 1, kVariableDataFile = 2 };

struct FileHeader {
    std::uint32_t physicalEndLess1 = 0;
    std::uint32_t chainHead = 0;
    std::uint32_t logicalEndLess1 = 0;
    std::uint32_t rootNode = 0;
    std::uint32_t firstLeaf = 0;
    std::uint32_t serial = 0;
    std::uint32_t count = 0;
    std::uint32_t changeCounter = 0;
    std::array<std::uint8_t, 8> reserved32{};
    std::uint16_t formatWord = 0;
    std::uint16_t nodeSize = 0;
    std::uint16_t recordLength = 0;
    std::uint16_t extentSize = 0;
    std::uint16_t modeWord = 0;
    std::uint16_t secondModeWord = 0;
    std::uint16_t leafArea = 0;
    std::uint16_t nodeArea = 0;
    std::uint8_t updateFlag = 0;
    std::uint8_t keyType = 0;
    std::uint8_t duplicates = 0;
    std::uint8_t keyTypeBit10 = 0;
    std::uint8_t padByte = 0;
    std::uint8_t formatByte61 = 0;
    std::uint8_t formatByte62 = 0;
    std::uint8_t formatByte63 = 0;
    std::uint16_t fileType = 0;
    std::uint16_t keyLength = 0;
    std::uint16_t memberCount = 0;
    std::uint16_t memberNumber = 0;
    std::uint32_t word72 = 0;
    std::uint32_t word76 = 0;
    std::uint32_t headerOffset = 0;
    std::uint32_t word84 = 0;
    std::uint32_t word88 = 0;
    std::uint16_t optionWord = 0;
    std::uint16_t quarterNode = 0;
    std::uint16_t lengthMarker = 0;
    std::uint16_t extendedFlags = 0;
    std::uint32_t headerKind = 0;
    std::uint32_t word104 = 0;
    std::uint32_t writeCounter = 0;
    std::uint32_t closeTime = 0;
    std::array<std::uint8_t, 12> reserved116{};

    void Encode(std::uint8_t* out) const;  // 128 bytes
    static FileHeader Decode(const std::uint8_t* in);
    // The 28 lead bytes alone.
    void EncodeLead(std::uint8_t* out) const;
    void DecodeLead(const std::uint8_t* in);

    std::uint32_t PhysicalEnd() const { return physicalEndLess1 + 1; }
    std::uint32_t LogicalEnd() const { return logicalEndLess1 + 1; }
    bool IsIndex() const { return fileType == kIndexFile; }
};

// The initial end of an index file: the smallest multiple of the node size
// that is at least 128 x members + node size + 127.
std::uint32_t FirstNodeEnd(std::uint32_t nodeSize, std::uint32_t members);
// The extent after mode 0x20's adjustment for a record or node of `length`.
std::uint16_t AdjustedExtent(std::uint16_t extent, std::uint32_t length);

}  // namespace isam
