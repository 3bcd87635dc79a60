#include "QN_TEKRA/isam/node_pool.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "QN_TEKRA/isam/engine_internal.h"
#include "QN_TEKRA/isam/pool.h"
#include "QN_TEKRA/isam/status_log.h"

namespace isam {
namespace {

constexpr int kReadTries = 3;
constexpr int kExtraEntry = 132;  // room for one entry beyond the node

// A file may have smaller nodes than the engine's buffers.
std::size_t FileNodeSize(FileControlBlock& keyFile) {
    return keyFile.Host()->header.nodeSize;
}

}  // namespace

NodePool::NodePool(MemoryPools& pools, int buffers, int nodeSize, int nodeShift)
    : pools_(pools), nodeSize_(nodeSize), nodeShift_(nodeShift) {
    buckets_.resize(static_cast<std::size_t>((buffers + 3) / 4));
    const std::size_t size = static_cast<std::size_t>(nodeSize + kExtraEntry);
    for (int i = 0; i < buffers; ++i) {
        auto buffer = std::make_unique<NodeBuffer>();
        void* image = pools_.Take(kPoolIndexBuffers);
        if (!image) throw std::bad_alloc();
        buffer->image = std::span<std::uint8_t>(static_cast<std::uint8_t*>(image), size);
        std::fill(buffer->image.begin(), buffer->image.end(), 0);
        use_.push_back(buffer.get());
        buffer->useAt = std::prev(use_.end());
        buffers_.push_back(std::move(buffer));
    }
}

NodePool::~NodePool() {
    for (auto& buffer : buffers_) pools_.Give(kPoolIndexBuffers, buffer->image.data());
}

int NodePool::BucketOf(std::uint32_t position, int keyFile) const {
    const std::uint32_t hash = (position >> nodeShift_) + static_cast<std::uint32_t>(keyFile);
    return static_cast<int>(hash % static_cast<std::uint32_t>(buckets_.size()));
}

void NodePool::Unlink(NodeBuffer& buffer) {
    if (buffer.bucket >= 0) {
        buckets_[buffer.bucket].erase(buffer.bucketAt);
        buffer.bucket = -1;
    }
}

void NodePool::ToBack(NodeBuffer& buffer) {
    use_.splice(use_.end(), use_, buffer.useAt);
}

void NodePool::ReleaseNodeBuffer(NodeBuffer& buffer) {
    Unlink(buffer);
    buffer.state = 'n';
    buffer.position = 0;
    buffer.keyFile = -1;
    use_.splice(use_.begin(), use_, buffer.useAt);
}

void NodePool::Assign(NodeBuffer& buffer, std::uint32_t position, FileControlBlock& keyFile) {
    Unlink(buffer);
    buffer.position = position;
    buffer.keyFile = keyFile.number;
    buffer.dataFile = -1;
    buffer.state = 'n';
    buffer.compressed = keyFile.header.keyType & 0x0C;
    buffer.bucket = BucketOf(position, keyFile.number);
    buckets_[buffer.bucket].push_front(&buffer);
    buffer.bucketAt = buckets_[buffer.bucket].begin();
    ToBack(buffer);
}

NodeBuffer* NodePool::TakeFreeNodeBuffer(EngineInstance&) {
    NodeBuffer* buffer = use_.front();
    ReleaseNodeBuffer(*buffer);
    ToBack(*buffer);
    return buffer;
}

int NodePool::ReadNodeChecked(EngineInstance& inst, NodeBuffer& buffer, std::uint32_t position,
                              FileControlBlock& keyFile) {
    Assign(buffer, position, keyFile);
    std::uint8_t* image = buffer.image.data();
    for (int attempt = 0; attempt < kReadTries; ++attempt) {
        const int rc = ReadAtPosition(inst, keyFile, position, image, FileNodeSize(keyFile));
        if (rc != kOk) return rc;
        const std::uint32_t right = GetU32(image);
        const std::uint32_t left = GetU32(image + 4);
        if (image[16] == keyFile.member || (left == 0xFFFFFFFF && right != 0xFFFFFFFF)) return kOk;
    }
    char line[160];
    std::snprintf(
        line, sizeof line, "E69: f#=%d km=%d bm=%d node=%lxx predsr=%lxx sucesr=%lxx numrec=%lxx",
        keyFile.number, keyFile.member, image[16], static_cast<unsigned long>(position),
        static_cast<unsigned long>(GetU32(image + 4)), static_cast<unsigned long>(GetU32(image)),
        static_cast<unsigned long>(keyFile.Host()->header.LogicalEnd()));
    WriteStatusLine(keyFile.Host()->name);
    WriteStatusLine(line);
    return kBadNodeMember;
}

NodeBuffer* NodePool::GetNode(EngineInstance& inst, int request, std::uint32_t position,
                              FileControlBlock& keyFile) {
    if (request != kNodeProbe) ++inst.stats.nodeRequests;
    if (position == 0) {
        WriteStatusLine("Zero node request (getnode)...");
        WriteStatusLine(keyFile.Host()->name);
        inst.eng_errcode = kNoLeafNode;
        return nullptr;
    }
    for (NodeBuffer* buffer : buckets_[BucketOf(position, keyFile.number)]) {
        if (buffer->position != position || buffer->keyFile != keyFile.number) continue;
        if (request == kNodeProbe) return buffer;
        ++inst.stats.nodeHits;
        if (buffer->state == 'y') InternalStop(kStopDirtyNode);
        if (keyFile.Host()->IsShared()) {
            --inst.stats.nodeHits;
            const int rc = ReadNodeChecked(inst, *buffer, position, keyFile);
            if (rc != kOk) {
                ReleaseNodeBuffer(*buffer);
                inst.eng_errcode = static_cast<std::int16_t>(rc);
                return nullptr;
            }
        }
        ToBack(*buffer);
        return buffer;
    }
    if (request == kNodeProbe) return nullptr;
    NodeBuffer* buffer = TakeFreeNodeBuffer(inst);
    const int rc = ReadNodeChecked(inst, *buffer, position, keyFile);
    if (rc != kOk) {
        ReleaseNodeBuffer(*buffer);
        inst.eng_errcode = static_cast<std::int16_t>(rc);
        return nullptr;
    }
    return buffer;
}

int NodePool::WriteNodeBuffer(EngineInstance& inst, NodeBuffer& buffer, FileControlBlock& keyFile) {
    const std::uint8_t* image = buffer.image.data();
    if (image[16] != keyFile.member && GetU32(image + 4) != 0xFFFFFFFF) {
        InternalStop(kStopForeignNode);
    }
    buffer.state = 'y';
    const int rc = WriteAtPosition(inst, keyFile, buffer.position, image, FileNodeSize(keyFile));
    buffer.state = 'n';
    if (rc != kOk || keyFile.Host()->IsShared()) ReleaseNodeBuffer(buffer);
    return rc;
}

int NodePool::FlushFile(EngineInstance&, FileControlBlock&) {
    return kOk;
}

void NodePool::ForgetFile(const FileControlBlock& fcb) {
    for (auto& buffer : buffers_) {
        if (buffer->keyFile == fcb.number) ReleaseNodeBuffer(*buffer);
    }
}

}  // namespace isam
