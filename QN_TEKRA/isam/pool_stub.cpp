/*
 * Supplies do-nothing definitions of the node pool and lock table calls, each returning success,
 * so code linking them runs without caching or locks.
 */
#include "QN_TEKRA/isam/lock_table.h"
#include "QN_TEKRA/isam/node_pool.h"
namespace isam {
NodePool::NodePool(int, int) {}
int NodePool::FlushFile(EngineInstance&, FileControlBlock&) {
    return 0;
}
void NodePool::ForgetFile(const FileControlBlock&) {}
int LockTable::ReleaseFileLocks(EngineInstance&, FileControlBlock&, bool) {
    return 0;
}
}  // namespace isam
