#pragma once
// A structural walk of one index of an open key file: the faults it finds,
// each as one line (none for a sound index).
//
// - every level from the root: the nodes along a level's right links are
//   exactly the children its parent level names, in order (so every node is
//   reachable from the root, and the rightmost node of a level has no right
//   link), and each parent entry's key equals its child's high key (a leaf's
//   high key, a branch's last key; all 0xFF for the rightmost);
// - the leaf level: it starts at the header's first leaf, left links point
//   back, keys ascend across the chain within each leaf's bounds, and they add
//   up to the header's count;
// - every node of the file that carries the index's member number is in the
//   tree.
#include <cstdint>
#include <string>
#include <vector>

namespace isam::test {

std::vector<std::string> WalkIndex(int keyFile,
                                   std::vector<std::vector<std::uint8_t>>* keys = nullptr);

}  // namespace isam::test
