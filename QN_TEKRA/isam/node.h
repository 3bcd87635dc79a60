#pragma once
#ifndef TEKRA_ISAM_INTERNAL
#error "engine-internal header: outside the storage engine include QN_TEKRA/isam/engine.h"
#endif
// The on-disk index node (N = node size bytes, little-endian integers):
//
// | offset | size | type | field     | meaning                                              |
// |--------|------|------|-----------|------------------------------------------------------|
// | 0      | 4    | u32  | right     | next node on the same level, 0 = none                |
// | 4      | 4    | u32  | left      | previous node (leaves only), 0 = none; 0xFFFFFFFF freed |
// | 8      | 2    | u16  | count     | number of entries                                    |
// | 10     | 2    | u16  | bytes     | bytes used by the entries                            |
// | 12     | 4    | u32  | reserved  | not interpreted (0 in new nodes)                     |
// | 16     | 1    | u8   | member    | member number of the owning index                    |
// | 17     | 1    | u8   | leaf      | 1 leaf, 0 branch                                     |
// | 18     | ...  |      | entries   | packed back to back, entry 1 first                   |
// | 18+A   | k    | raw  | high key  | leaves only: A = leaf area (header offset 52)        |
//
// Entries (k = key length):
//
// | index kind          | leaf entry                          | branch entry              |
// |---------------------|-------------------------------------|---------------------------|
// | without duplicates  | LE record position (4) + key (k)    | LE child (4) + key (k)    |
// | with duplicates     | key (k), its last 4 bytes the BE position | LE child (4) + key (k) |
//
// A branch entry's key is the highest key of its child's subtree; the last
// entry of the rightmost node of each level is all 0xFF, as is the rightmost
// leaf's high key. Bytes behind the used entries are written as 0.
#include <cstdint>
#include <vector>

namespace isam {

constexpr int kNodeHeader = 18;
constexpr std::uint32_t kFreedNode = 0xFFFFFFFF;

// Shape of one index: what its nodes hold.
struct KeyShape {
    int keyLength = 0;
    bool duplicates = false;
    int nodeSize = 0;
    int leafArea = 0;  // header offset 52
    int member = 0;
    int LeafEntrySize() const { return duplicates ? keyLength : keyLength + 4; }
    int BranchEntrySize() const { return keyLength + 4; }
    int BranchArea() const { return nodeSize - kNodeHeader; }
    int MostEntries() const { return nodeSize / 4; }
};

// A decoded node, owned by the operation that works on it.
struct Node {
    std::uint32_t position = 0;
    std::uint32_t right = 0;
    std::uint32_t left = 0;
    std::uint32_t reserved = 0;
    std::uint8_t member = 0;
    bool leaf = false;
    std::vector<std::uint8_t> entries;  // count x entry size bytes
    std::vector<std::uint8_t> highKey;  // leaves: k bytes
    int entrySize = 0;

    int Count() const { return entrySize ? static_cast<int>(entries.size()) / entrySize : 0; }
    int Bytes() const { return static_cast<int>(entries.size()); }
    bool Freed() const { return left == kFreedNode; }
    std::uint8_t* Entry(int i) { return entries.data() + (i - 1) * entrySize; }
    const std::uint8_t* Entry(int i) const { return entries.data() + (i - 1) * entrySize; }
    // The key bytes of entry i (1-based).
    const std::uint8_t* Key(int i, const KeyShape& shape) const;
    // Record position (leaf) or child (branch) of entry i.
    std::uint32_t Pointer(int i, const KeyShape& shape) const;
    void SetPointer(int i, std::uint32_t value, const KeyShape& shape);
    void Insert(int i, const std::vector<std::uint8_t>& entry);
    void Remove(int i);
};

// Node <-> N bytes. `Decode` answers false for a node whose count or byte
// count does not fit the node (a damaged node).
void EncodeNode(const Node& node, const KeyShape& shape, std::uint8_t* out);
bool DecodeNode(const std::uint8_t* in, const KeyShape& shape, std::uint32_t position, Node* node);

// An entry image: pointer (or nothing, for a duplicates leaf) and key.
std::vector<std::uint8_t> MakeEntry(const KeyShape& shape, bool leaf, std::uint32_t pointer,
                                    const std::uint8_t* key);

// Unsigned byte comparison over `length` bytes: 0 when equal, else the
// 1-based position of the first differing byte, negative when `a` is smaller.
int CompareKeys(const std::uint8_t* a, const std::uint8_t* b, int length);

}  // namespace isam
