#include "QN_TEKRA/isam/node_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <utility>

#include "QN_TEKRA/isam/engine_internal.h"

namespace isam::test {
namespace {

// Nodes of 512 bytes: at 1024 and 1536 (on node bounds) and at 2148 (off
// them, as a file with a member header area may place its nodes). A write
// must make every node it touches be checked again.
// After the write: a node it touches is forgotten; one a node's length or
// more away is kept; one nearer may be either.
enum After { kForgotten, kKept, kEither };

struct ForgetCase {
    const char* name;
    std::uint64_t position;
    std::size_t length;
    After at1024, at1536, at2148;
};

void PrintTo(const ForgetCase& c, std::ostream* os) {
    *os << c.name;
}

const ForgetCase kForgetCases[] = {
    {"OneNodeWhole", 1024, 512, kForgotten, kKept, kKept},
    {"LastByteOfANode", 1535, 1, kForgotten, kEither, kKept},
    {"FirstByteOfTheNext", 1536, 1, kEither, kForgotten, kKept},
    {"AcrossTwoNodes", 1500, 100, kForgotten, kForgotten, kKept},
    {"LastByteOfAnUnalignedNode", 2148 + 511, 1, kKept, kKept, kForgotten},
    {"FirstByteOfAnUnalignedNode", 2148, 1, kKept, kEither, kForgotten},
    {"ANodeLengthBehindEveryNode", 2660 + 512, 4096, kKept, kKept, kKept},
};

class SoundNodeTest : public ::testing::TestWithParam<ForgetCase> {};

TEST_P(SoundNodeTest, AWriteForgetsTheNodesItTouches) {
    const ForgetCase& c = GetParam();
    FileControlBlock host;
    host.mode = kModeExclusive;
    host.header.nodeSize = 512;
    for (std::uint32_t node : {1024u, 1536u, 2148u}) RememberSoundNode(host, node);
    ForgetSoundNodes(host, c.position, c.length);
    const std::pair<std::uint32_t, After> nodes[] = {
        {1024, c.at1024}, {1536, c.at1536}, {2148, c.at2148}};
    for (const auto& [node, after] : nodes) {
        if (after != kEither) EXPECT_EQ(NodeKnownSound(host, node), after == kKept) << node;
    }
}

INSTANTIATE_TEST_SUITE_P(Writes, SoundNodeTest, ::testing::ValuesIn(kForgetCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SoundNodes, ASharedFileKnowsNone) {
    FileControlBlock host;
    host.mode = kModeShared;
    host.header.nodeSize = 512;
    RememberSoundNode(host, 1024);
    EXPECT_FALSE(NodeKnownSound(host, 1024));
}

}  // namespace
}  // namespace isam::test
