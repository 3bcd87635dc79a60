#pragma once
// The node buffer pool (its write-back and forgetting of a closed file).
#include "QN_TEKRA/isam/instance.h"
namespace isam {
class NodePool {
  public:
    NodePool(int buffers, int nodeSize);
    int FlushFile(EngineInstance& inst, FileControlBlock& fcb);
    void ForgetFile(const FileControlBlock& fcb);
};
}  // namespace isam
