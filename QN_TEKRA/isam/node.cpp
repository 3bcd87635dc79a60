/*
 * Converts index nodes between their on-disk image and a decoded Node, and reaches entries by
 * 1-based number. Entries lie packed in Node::entries, with entry i at (i-1) x entry size, so Key,
 * Pointer, SetPointer, Insert and Remove all work on that one buffer. DecodeNode sets the entry
 * size from the leaf flag, and EncodeNode writes the node back padded to the node size. MakeEntry
 * builds the images that Insert takes, and CompareKeys orders keys.
 */
#include "QN_TEKRA/isam/node.h"

#include <bit>
#include <cstring>

#include "QN_TEKRA/isam/file_header.h"

namespace isam {

const std::uint8_t* Node::Key(int i, const KeyShape& shape) const {
    const std::uint8_t* entry = Entry(i);
    // In a duplicates leaf the entry is the key alone; every other entry starts with a 4-byte
    // pointer, so its key begins 4 bytes in.
    return leaf && shape.duplicates ? entry : entry + 4;
}

std::uint32_t Node::Pointer(int i, const KeyShape& shape) const {
    const std::uint8_t* entry = Entry(i);
    if (leaf && shape.duplicates) {
        // The position is the key's own last 4 bytes, assembled big-endian here, unlike the
        // leading pointer of other entries.
        const std::uint8_t* p = entry + shape.keyLength - 4;
        return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
               (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
    }
    return GetU32(entry);
}

void Node::SetPointer(int i, std::uint32_t value, const KeyShape& shape) {
    std::uint8_t* entry = Entry(i);
    if (leaf && shape.duplicates) {
        std::uint8_t* p = entry + shape.keyLength - 4;
        for (int b = 0; b < 4; ++b) p[b] = static_cast<std::uint8_t>(value >> (24 - 8 * b));
        return;
    }
    PutU32(entry, value);
}

void Node::Insert(int i, const std::vector<std::uint8_t>& entry) {
    // i may run to Count()+1, which appends; the entry must be entrySize bytes long, or every
    // later entry loses its alignment.
    entries.insert(entries.begin() + (i - 1) * entrySize, entry.begin(), entry.end());
}

void Node::Remove(int i) {
    auto at = entries.begin() + (i - 1) * entrySize;
    entries.erase(at, at + entrySize);
}

void EncodeNode(const Node& node, const KeyShape& shape, std::uint8_t* out) {
    // Zeroing first leaves every byte behind the used entries, and any unused high-key area, as 0.
    std::memset(out, 0, static_cast<std::size_t>(shape.nodeSize));
    PutU32(out + 0, node.right);
    PutU32(out + 4, node.left);
    PutU16(out + 8, static_cast<std::uint16_t>(node.Count()));
    PutU16(out + 10, static_cast<std::uint16_t>(node.Bytes()));
    PutU32(out + 12, node.reserved);
    out[16] = node.member;
    out[17] = node.leaf ? 1 : 0;
    if (!node.entries.empty()) {  // an empty leaf may have no entry storage at all
        std::memcpy(out + kNodeHeader, node.entries.data(), node.entries.size());
    }
    if (node.leaf && !node.highKey.empty()) {
        std::memcpy(out + kNodeHeader + shape.leafArea, node.highKey.data(), node.highKey.size());
    }
}

bool DecodeNode(const std::uint8_t* in, const KeyShape& shape, std::uint32_t position, Node* node) {
    node->position = position;
    node->right = GetU32(in + 0);
    node->left = GetU32(in + 4);
    const int count = GetU16(in + 8);
    const int bytes = GetU16(in + 10);
    node->reserved = GetU32(in + 12);
    node->member = in[16];
    node->leaf = in[17] == 1;
    node->entrySize = node->leaf ? shape.LeafEntrySize() : shape.BranchEntrySize();
    const int area = node->leaf ? shape.leafArea : shape.BranchArea();
    node->entries.clear();
    node->highKey.clear();
    // A freed node's count and bytes are not checked, and it decodes as true with both vectors
    // empty.
    if (node->Freed()) return true;
    // Example: with key length 10 and a leaf without duplicates, the entry size is 14, so a count
    // of 3 must come with exactly 42 bytes that fit the leaf area.
    if (bytes != count * node->entrySize || bytes > area || (in[17] != 0 && in[17] != 1)) {
        return false;
    }
    // Room for one more entry than the area holds: an insert into the node,
    // full or not, moves no bytes to a new buffer.
    node->entries.reserve(static_cast<std::size_t>(area + node->entrySize));
    node->entries.assign(in + kNodeHeader, in + kNodeHeader + bytes);
    if (node->leaf) {
        const std::uint8_t* high = in + kNodeHeader + shape.leafArea;
        node->highKey.assign(high, high + shape.keyLength);
    }
    return true;
}

std::vector<std::uint8_t> MakeEntry(const KeyShape& shape, bool leaf, std::uint32_t pointer,
                                    const std::uint8_t* key) {
    std::vector<std::uint8_t> entry;
    if (leaf && shape.duplicates) {
        // The pointer argument is ignored here: the record position is already part of the key.
        entry.assign(key, key + shape.keyLength);
        return entry;
    }
    entry.resize(4 + static_cast<std::size_t>(shape.keyLength));
    PutU32(entry.data(), pointer);
    std::memcpy(entry.data() + 4, key, static_cast<std::size_t>(shape.keyLength));
    return entry;
}

int CompareKeys(const std::uint8_t* a, const std::uint8_t* b, int length) {
    int i = 0;
    // Eight bytes at a time: the first that differs is the lowest differing
    // byte of the words as stored.
    for (; i + 8 <= length; i += 8) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x == y) continue;
        const std::uint64_t differ = x ^ y;
        // On a little-endian machine the lowest set bit of the XOR lies in the first differing
        // byte. For example, when bytes 0 and 1 are equal and byte 2 differs, there are 16 to 23
        // trailing zeros, so i advances by 2 and the result is ±3.
        i += (std::endian::native == std::endian::little ? std::countr_zero(differ)
                                                         : std::countl_zero(differ)) /
             8;
        return a[i] < b[i] ? -(i + 1) : i + 1;
    }
    // Handles keys shorter than 8 bytes and the bytes left after whole words, such as the last 2
    // of a 10-byte key.
    for (; i < length; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -(i + 1) : i + 1;
    }
    return 0;
}

}  // namespace isam
