#pragma once
#ifndef TEKRA_ISAM_INTERNAL
#error "engine-internal header: outside the storage engine include QN_TEKRA/isam/engine.h"
#endif
// The pool of index node buffers: a hash of (node position, key file) into
// (buffers + 3) / 4 buckets and one strict least-recently-used order.
//
// Nodes are written through at once. For a file opened shared a node is
// read whole (under its lock byte, as writers write it). A shared index's
// buffers (the ones this open wrote among them) stay good while its change counter
// (file_header.h) stands where it stood when they were read: every call that
// reads nodes refreshes the counter first, and a moved counter drops them, so
// other processes' published changes are always seen. A writer reads the node
// it holds locked afresh (`kNodeReadFresh`). A buffer handed out stays valid
// only until the next request may evict it: callers copy what they keep.
#include <cstdint>
#include <list>
#include <memory>
#include <span>
#include <vector>

#include "QN_TEKRA/isam/instance.h"

namespace isam {

struct NodeBuffer {
    std::int16_t keyFile = -1;  // -1: a free slot
    std::int16_t dataFile = -1;
    std::uint32_t position = 0;
    char state = 'n';  // 'n' clean, 'y' dirty (only during a write)
    std::uint8_t compressed = 0;
    // The image passed the order checks of a node read (btree.cpp) since it
    // was last read or written.
    bool checked = false;
    // The change epoch of its file under which the image was read or
    // written in a change of this open (0: outside one), see
    // `FileControlBlock::nodeImageEpoch`.
    std::uint32_t epoch = 0;
    std::span<std::uint8_t> image;  // an index-buffer element of the memory pools
    int bucket = -1;
    // The bucket's chain, newest first, linked through its buffers.
    NodeBuffer* bucketNext = nullptr;
    NodeBuffer* bucketPrevious = nullptr;
    std::list<NodeBuffer*>::iterator useAt;
};

enum NodeRequest { kNodeRead = 0, kNodeReadFresh = 1, kNodeProbe = 3 };

// A change of a shared index host by this open, begun (its change lock
// taken, a dead writer's change mended, before its own mark) and ended
// (`whole`: its writes are in the file and its mark is off): node buffers
// read or written in the change are the file's at its end, and a fresh
// read in the next change takes them as they are when no node was written
// or mended since (the node sequence stands where this change left it).
void NodeImagesAtChangeStart(FileControlBlock& host);
void NodeImagesAtChangeEnd(FileControlBlock& host, bool whole);

// What an index opened exclusively knows of its nodes' soundness
// (`FileControlBlock::soundNodes`): whether node `position` passed the order
// checks since it was last written; that it did; and that the bytes from
// `position` on are written (every node they touch is checked again).
bool NodeKnownSound(const FileControlBlock& host, std::uint32_t position);
void RememberSoundNode(FileControlBlock& host, std::uint32_t position);
void ForgetSoundNodes(FileControlBlock& host, std::uint64_t position, std::size_t length);

class NodePool {
  public:
    // Takes the buffers' images from the index-buffer class of `pools`, which
    // must outlive the pool; throws std::bad_alloc when one cannot be had.
    NodePool(MemoryPools& pools, int buffers, int nodeSize, int nodeShift);
    ~NodePool();
    NodePool(const NodePool&) = delete;
    NodePool& operator=(const NodePool&) = delete;

    // The buffer holding node `position` of `keyFile`, reading it on a miss;
    // null with the error in `eng_errcode` (kNoLeafNode for position 0, kBadNodeMember, kShortRead
    // ...). `kNodeProbe` only looks (no count, no read). A dirty buffer met here is kStopDirtyNode.
    NodeBuffer* GetNode(EngineInstance& inst, int request, std::uint32_t position,
                        FileControlBlock& keyFile);
    // The least recently used buffer, emptied, at the back of the use order.
    NodeBuffer* TakeFreeNodeBuffer(EngineInstance& inst);
    // Gives `buffer` the identity of node `position` of `keyFile`.
    void Assign(NodeBuffer& buffer, std::uint32_t position, FileControlBlock& keyFile);
    // Reads node `position` into `buffer` (3 tries for the right member): 0 or
    // kBadNodeMember (logged), or the transfer error.
    int ReadNodeChecked(EngineInstance& inst, NodeBuffer& buffer, std::uint32_t position,
                        FileControlBlock& keyFile);
    // Writes the buffer's node: 0 or the transfer error. A node of another
    // member that is not freed is kStopForeignNode.
    int WriteNodeBuffer(EngineInstance& inst, NodeBuffer& buffer, FileControlBlock& keyFile);
    void ReleaseNodeBuffer(NodeBuffer& buffer);
    // Moves a buffer used without a request to the back of the use order.
    void Touch(NodeBuffer& buffer) { ToBack(buffer); }

    // Nothing is ever left dirty (write-through): 0.
    int FlushFile(EngineInstance& inst, FileControlBlock& fcb);
    // Drops every buffer of the file (and of its members), and what is
    // known of its nodes' soundness.
    void ForgetFile(FileControlBlock& fcb);

    int BucketOf(std::uint32_t position, int keyFile) const;
    int BucketCount() const { return static_cast<int>(buckets_.size()); }
    int NodeSize() const { return nodeSize_; }

  private:
    void Unlink(NodeBuffer& buffer);
    void ToBack(NodeBuffer& buffer);

    MemoryPools& pools_;
    int nodeSize_;
    int nodeShift_;
    std::vector<std::unique_ptr<NodeBuffer>> buffers_;
    std::vector<NodeBuffer*> buckets_;    // each bucket's newest buffer
    std::list<NodeBuffer*> use_;          // front: least recently used
    std::vector<std::uint8_t> previous_;  // a checked image being read again
};

}  // namespace isam
