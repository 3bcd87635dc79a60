#pragma once
#include "QN_TEKRA/isam/instance.h"
namespace isam {
class LockTable {
  public:
    int ReleaseFileLocks(EngineInstance& inst, FileControlBlock& fcb, bool force);
};
}  // namespace isam
