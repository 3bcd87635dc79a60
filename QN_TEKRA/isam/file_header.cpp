/*
 * Converts FileHeader to and from the 128-byte little-endian layout and computes where a new
 * file's records or nodes begin and how its extent grows. Encode and Decode call EncodeLead and
 * DecodeLead for bytes 0-27. The part written alone under the header lock therefore uses the same
 * offsets as the whole header, and the remaining fields follow in layout order. The sizing helpers
 * feed the creates of data and index files.
 */
#include "QN_TEKRA/isam/file_header.h"

#include <cstring>

namespace isam {

void FileHeader::EncodeLead(std::uint8_t* out) const {
    PutU32(out + 0, physicalEndLess1);
    PutU32(out + 4, chainHead);
    PutU32(out + 8, logicalEndLess1);
    PutU32(out + 12, rootNode);
    PutU32(out + 16, firstLeaf);
    PutU32(out + 20, serial);
    PutU32(out + 24, count);
}

void FileHeader::DecodeLead(const std::uint8_t* in) {
    physicalEndLess1 = GetU32(in + 0);
    chainHead = GetU32(in + 4);
    logicalEndLess1 = GetU32(in + 8);
    rootNode = GetU32(in + 12);
    firstLeaf = GetU32(in + 16);
    serial = GetU32(in + 20);
    count = GetU32(in + 24);
}

void FileHeader::Encode(std::uint8_t* out) const {
    std::memset(out, 0, kHeaderSize);
    EncodeLead(out);
    PutU32(out + 28, changeCounter);
    // The two raw reserved ranges are copied byte for byte, so bytes 32-39 and 116-127 round-trip
    // exactly what Decode read.
    std::memcpy(out + 32, reserved32.data(), reserved32.size());
    PutU16(out + 40, formatWord);
    PutU16(out + 42, nodeSize);
    PutU16(out + 44, recordLength);
    PutU16(out + 46, extentSize);
    PutU16(out + 48, modeWord);
    PutU16(out + 50, secondModeWord);
    PutU16(out + 52, leafArea);
    PutU16(out + 54, nodeArea);
    out[56] = updateFlag;
    out[57] = keyType;
    out[58] = duplicates;
    out[59] = keyTypeBit10;
    out[60] = padByte;
    out[61] = formatByte61;
    out[62] = formatByte62;
    out[63] = formatByte63;
    PutU16(out + 64, fileType);
    PutU16(out + 66, keyLength);
    PutU16(out + 68, memberCount);
    PutU16(out + 70, memberNumber);
    PutU32(out + 72, word72);
    PutU32(out + 76, word76);
    PutU32(out + 80, headerOffset);
    PutU32(out + 84, word84);
    PutU32(out + 88, word88);
    PutU16(out + 92, optionWord);
    PutU16(out + 94, quarterNode);
    PutU16(out + 96, lengthMarker);
    PutU16(out + 98, extendedFlags);
    PutU32(out + 100, headerKind);
    PutU32(out + 104, word104);
    PutU32(out + 108, writeCounter);
    PutU32(out + 112, closeTime);
    std::memcpy(out + 116, reserved116.data(), reserved116.size());
}

FileHeader FileHeader::Decode(const std::uint8_t* in) {
    FileHeader h;
    h.DecodeLead(in);
    h.changeCounter = GetU32(in + 28);
    std::memcpy(h.reserved32.data(), in + 32, h.reserved32.size());
    h.formatWord = GetU16(in + 40);
    h.nodeSize = GetU16(in + 42);
    h.recordLength = GetU16(in + 44);
    h.extentSize = GetU16(in + 46);
    h.modeWord = GetU16(in + 48);
    h.secondModeWord = GetU16(in + 50);
    h.leafArea = GetU16(in + 52);
    h.nodeArea = GetU16(in + 54);
    h.updateFlag = in[56];
    h.keyType = in[57];
    h.duplicates = in[58];
    h.keyTypeBit10 = in[59];
    h.padByte = in[60];
    h.formatByte61 = in[61];
    h.formatByte62 = in[62];
    h.formatByte63 = in[63];
    h.fileType = GetU16(in + 64);
    h.keyLength = GetU16(in + 66);
    h.memberCount = GetU16(in + 68);
    h.memberNumber = GetU16(in + 70);
    h.word72 = GetU32(in + 72);
    h.word76 = GetU32(in + 76);
    h.headerOffset = GetU32(in + 80);
    h.word84 = GetU32(in + 84);
    h.word88 = GetU32(in + 88);
    h.optionWord = GetU16(in + 92);
    h.quarterNode = GetU16(in + 94);
    h.lengthMarker = GetU16(in + 96);
    h.extendedFlags = GetU16(in + 98);
    h.headerKind = GetU32(in + 100);
    h.word104 = GetU32(in + 104);
    h.writeCounter = GetU32(in + 108);
    h.closeTime = GetU32(in + 112);
    std::memcpy(h.reserved116.data(), in + 116, h.reserved116.size());
    return h;
}

std::uint32_t FirstRecordOffset(std::uint32_t recordLength) {
    // A length of 0 puts the first record right behind the header and avoids a division by zero.
    if (recordLength == 0) return kHeaderSize;
    // This rounds 128 up to a multiple of the record length: 100 gives 200, 5 gives 130 and 200
    // gives 200.
    return (kHeaderSize + recordLength - 1) / recordLength * recordLength;
}

std::uint32_t FirstNodeEnd(std::uint32_t nodeSize, std::uint32_t members) {
    // With node size 1024 and no members, least is 1151, which rounds up to 2048.
    const std::uint32_t least = kHeaderSize * members + nodeSize + 127;
    return (least + nodeSize - 1) / nodeSize * nodeSize;
}

std::uint16_t AdjustedExtent(std::uint16_t extent, std::uint32_t length) {
    // A given extent is kept only when it exceeds the length and is at least 16384. Extent 20000
    // stays 20000 for length 100 but becomes 32768 for length 30000.
    if (extent > length && extent > 16383) return extent;
    if (length <= 2048) return 16384;
    if (length <= 32768) return 32768;
    // Lengths above 32768 become the extent themselves, cast to 16 bits.
    return static_cast<std::uint16_t>(length);
}

}  // namespace isam
