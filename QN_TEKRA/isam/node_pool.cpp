#include "QN_TEKRA/isam/node_pool.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <new>

#include "QN_TEKRA/isam/engine_internal.h"
#include "QN_TEKRA/isam/pool.h"
#include "QN_TEKRA/isam/status_log.h"
#include "QN_TEKRA/isam/undo_log.h"

namespace isam {
namespace {

constexpr int kReadTries = 3;
constexpr int kExtraEntry = 132;  // room for one entry beyond the node

// A file may have smaller nodes than the engine's buffers.
std::size_t FileNodeSize(FileControlBlock& keyFile) {
    return keyFile.Host()->header.nodeSize;
}

// The epoch a buffer of the host's file read or written now carries.
std::uint32_t StampOf(const FileControlBlock& host) {
    return host.nodeImagesInChange ? host.nodeImageEpoch : 0;
}

}  // namespace

bool InAnyChange(const EngineInstance& inst) {
    for (const auto& slot : inst.slots) {
        const FileControlBlock* fcb = slot.get();
        if (fcb && fcb->IsHost() && fcb->IsShared() && fcb->changeDepth > 0) return true;
    }
    return false;
}

namespace {

// Reads a node of a shared file whole. A positioned read (or a copy out of
// the file's view) is not atomic against another process's write of the
// same bytes, so a reader could see half of a node being changed.
//
// Where the file has a head view, the node sequence's second word
// (file_header.h) says whether a node was written while the copy went on:
// every node write of a shared index, a change's or a bulk load's, is
// framed by it. A copy begun with the word even that ends with the word
// where it stood is a node as some write left it whole, with no lock call.
// A write takes a moment: an odd word or one that moved is looked at again
// a few times first.
//
// Else (a write that lasts: its writer stopped by the machine's load or
// killed in it; or a file with no view, a network file system) the read
// goes under the file's change lock, which every writer in a change holds
// throughout: no node of such a writer is written meanwhile. There, where
// the word still does not stand (a bulk load's write, which takes node
// lock bytes and no change lock, or a dead writer's odd word, mended by the
// next change), the read also takes the node's lock byte. A process that
// holds no other lock of the file and is in no change of another waits for
// the change lock like a waiting lock; any other only spins (the writer may
// wait for one of its locks). When the locks stay taken, two images read in
// a row that agree are taken as whole, so that a reader still never fails
// for a writer's lock. 36 when they never agree.
int ReadSharedNode(EngineInstance& inst, FileControlBlock& keyFile, std::uint32_t position,
                   std::uint8_t* image) {
    constexpr int kSpins = 64;   // tries before the first pause
    constexpr int kLooks = 256;  // looks at the sequence before the locks
    constexpr int kCopies = 4;   // copies whose sequence moved
    const std::size_t size = FileNodeSize(keyFile);
    FileControlBlock& host = *keyFile.Host();
    NodeSequence before;
    const bool viewed = PeekNodeSequence(host, &before);
    for (int look = 0, copies = 0; viewed && look < kLooks && copies < kCopies; ++look) {
        if (look > 0) PeekNodeSequence(host, &before);
        if (!before.Even()) continue;
        const int rc = ReadAtPosition(inst, keyFile, position, image, size);
        if (rc != kOk || NodeSequenceStands(host, before)) return rc;
        ++copies;
    }
    // A handle closed for the open-file limit is opened again for the locks.
    const int opened = EnsureFileHandle(inst, keyFile);
    if (opened != kOk) return opened;
    const int tries =
        host.locksHeld == 0 && !InAnyChange(inst) ? 1 + Settings().lockRetries : kSpins;
    for (LockWait wait(tries, kSpins); wait.Next();) {
        if (!TryChangeLockToRead(host)) continue;
        int rc = kNodeLockRefused;
        if (!viewed || (PeekNodeSequence(host, &before) && before.Even())) {
            rc = ReadAtPosition(inst, keyFile, position, image, size);
            if (rc == kOk && viewed && !NodeSequenceStands(host, before)) rc = kNodeLockRefused;
        }
        if (rc == kNodeLockRefused) {
            const std::uint32_t n = NodeLockNumber(keyFile, position);
            rc = LockFileRegion(inst, keyFile, n, LockAction::Trial, LockTarget::Node);
            if (rc == kOk) {
                rc = ReadAtPosition(inst, keyFile, position, image, size);
                LockFileRegion(inst, keyFile, n, LockAction::Unlock, LockTarget::Node);
            } else if (rc == kLockRegionReached) {
                rc = ReadAtPosition(inst, keyFile, position, image, size);
            }
        }
        FreeChangeLockToRead(host);
        if (rc != kNodeLockRefused) return rc;
    }
    std::vector<std::uint8_t> again(size);
    for (int attempt = 0; attempt <= Settings().lockRetries; ++attempt) {
        int rc = ReadAtPosition(inst, keyFile, position, image, size);
        if (rc == kOk) rc = ReadAtPosition(inst, keyFile, position, again.data(), size);
        if (rc != kOk || std::equal(again.begin(), again.end(), image)) return rc;
    }
    return kShortRead;
}

}  // namespace

NodePool::NodePool(MemoryPools& pools, int buffers, int nodeSize, int nodeShift)
    : pools_(pools), nodeSize_(nodeSize), nodeShift_(nodeShift) {
    buckets_.resize(static_cast<std::size_t>((buffers + 3) / 4), nullptr);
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
        if (buffer.bucketPrevious) {
            buffer.bucketPrevious->bucketNext = buffer.bucketNext;
        } else {
            buckets_[buffer.bucket] = buffer.bucketNext;
        }
        if (buffer.bucketNext) buffer.bucketNext->bucketPrevious = buffer.bucketPrevious;
        buffer.bucketNext = nullptr;
        buffer.bucketPrevious = nullptr;
        buffer.bucket = -1;
    }
}

void NodePool::ToBack(NodeBuffer& buffer) {
    use_.splice(use_.end(), use_, buffer.useAt);
}

void NodePool::ReleaseNodeBuffer(NodeBuffer& buffer) {
    Unlink(buffer);
    buffer.state = 'n';
    buffer.checked = false;
    buffer.epoch = 0;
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
    buffer.checked = false;
    buffer.epoch = 0;
    buffer.compressed = keyFile.header.keyType & 0x0C;
    buffer.bucket = BucketOf(position, keyFile.number);
    NodeBuffer*& head = buckets_[buffer.bucket];
    buffer.bucketNext = head;
    if (head) head->bucketPrevious = &buffer;
    head = &buffer;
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
        const int rc = keyFile.Host()->IsShared()
                           ? ReadSharedNode(inst, keyFile, position, image)
                           : ReadAtPosition(inst, keyFile, position, image, FileNodeSize(keyFile));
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
    for (NodeBuffer* buffer = buckets_[BucketOf(position, keyFile.number)]; buffer;
         buffer = buffer->bucketNext) {
        if (buffer->position != position || buffer->keyFile != keyFile.number) continue;
        if (request == kNodeProbe) return buffer;
        ++inst.stats.nodeHits;
        if (buffer->state == 'y') InternalStop(kStopDirtyNode);
        FileControlBlock& host = *keyFile.Host();
        // In a change that began where this open's last one left the nodes,
        // the buffer is the file's: nobody wrote a node since.
        const bool current =
            host.nodeImagesTrusted && buffer->epoch != 0 && buffer->epoch == host.nodeImageEpoch;
        if (request == kNodeReadFresh && host.IsShared() && !current) {
            --inst.stats.nodeHits;
            // An image read again that equals the checked one it replaces
            // needs no check.
            const bool wasChecked = buffer->checked;
            const std::size_t size = FileNodeSize(keyFile);
            if (wasChecked) previous_.assign(buffer->image.begin(), buffer->image.begin() + size);
            const int rc = ReadNodeChecked(inst, *buffer, position, keyFile);
            if (rc != kOk) {
                ReleaseNodeBuffer(*buffer);
                inst.eng_errcode = static_cast<std::int16_t>(rc);
                return nullptr;
            }
            buffer->checked =
                wasChecked && std::equal(previous_.begin(), previous_.end(), buffer->image.begin());
            buffer->epoch = StampOf(host);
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
    buffer->epoch = StampOf(*keyFile.Host());
    return buffer;
}

int NodePool::WriteNodeBuffer(EngineInstance& inst, NodeBuffer& buffer, FileControlBlock& keyFile) {
    const std::uint8_t* image = buffer.image.data();
    if (image[16] != keyFile.member && GetU32(image + 4) != 0xFFFFFFFF) {
        InternalStop(kStopForeignNode);
    }
    buffer.state = 'y';
    buffer.checked = false;
    if (keyFile.Host()->IsShared()) keyFile.nodesChanged = true;
    const int rc = WriteAtPosition(inst, keyFile, buffer.position, image, FileNodeSize(keyFile));
    buffer.state = 'n';
    if (rc != kOk) {
        ReleaseNodeBuffer(buffer);
        return rc;
    }
    buffer.epoch = StampOf(*keyFile.Host());
    return rc;
}

int NodePool::FlushFile(EngineInstance&, FileControlBlock&) {
    return kOk;
}

void NodePool::ForgetFile(FileControlBlock& fcb) {
    for (auto& buffer : buffers_) {
        if (buffer->keyFile == fcb.number) ReleaseNodeBuffer(*buffer);
    }
    fcb.Host()->soundNodes.clear();
}

namespace {

// Epochs of every host, never 0 (a buffer read outside a change).
std::atomic<std::uint32_t> g_nodeImageEpochs{0};

std::uint32_t NextNodeImageEpoch() {
    std::uint32_t epoch = 0;
    while (epoch == 0) epoch = ++g_nodeImageEpochs;
    return epoch;
}

}  // namespace

void NodeImagesAtChangeStart(FileControlBlock& host) {
    if (!host.IsIndex() || !host.IsShared()) return;
    NodeSequence now;
    const bool viewed = PeekNodeSequence(host, &now);
    host.nodeImagesTrusted = viewed && host.nodeImagesKnown && now.words == host.nodeImagesAt;
    // Buffers of the file read or written before are not taken as its own.
    if (!host.nodeImagesTrusted || host.nodeImageEpoch == 0)
        host.nodeImageEpoch = NextNodeImageEpoch();
    host.nodeImagesInChange = true;
}

void NodeImagesAtChangeEnd(FileControlBlock& host, bool whole) {
    if (!host.IsIndex() || !host.IsShared()) return;
    host.nodeImagesTrusted = false;
    host.nodeImagesInChange = false;
    NodeSequence now;
    host.nodeImagesKnown = whole && PeekNodeSequence(host, &now);
    host.nodeImagesAt = host.nodeImagesKnown ? now.words : 0;
}

namespace {

// The bit of the node at `position`: nodes never overlap, so two nodes
// never share one.
std::uint64_t SoundBit(const FileControlBlock& host, std::uint64_t position) {
    return position / host.header.nodeSize;
}

}  // namespace

bool NodeKnownSound(const FileControlBlock& host, std::uint32_t position) {
    if (host.IsShared() || host.header.nodeSize == 0) return false;
    const std::uint64_t bit = SoundBit(host, position);
    return bit / 64 < host.soundNodes.size() &&
           (host.soundNodes[bit / 64] & (std::uint64_t{1} << (bit % 64))) != 0;
}

void RememberSoundNode(FileControlBlock& host, std::uint32_t position) {
    if (host.IsShared() || host.header.nodeSize == 0) return;
    const std::uint64_t bit = SoundBit(host, position);
    if (bit / 64 >= host.soundNodes.size()) host.soundNodes.resize(bit / 64 + 1);
    host.soundNodes[bit / 64] |= std::uint64_t{1} << (bit % 64);
}

void ForgetSoundNodes(FileControlBlock& host, std::uint64_t position, std::size_t length) {
    if (host.soundNodes.empty() || length == 0) return;
    const std::uint64_t size = host.header.nodeSize;
    // A node that starts up to a node's length before the bytes may reach into them.
    const std::uint64_t first = SoundBit(host, position >= size ? position - size + 1 : 0);
    const std::uint64_t last = SoundBit(host, position + length - 1);
    for (std::uint64_t bit = first; bit <= last && bit / 64 < host.soundNodes.size(); ++bit) {
        host.soundNodes[bit / 64] &= ~(std::uint64_t{1} << (bit % 64));
    }
}

}  // namespace isam
