/*
 * Drives a HashTree, a binary tree that picks a child by one key bit per level, lowest bit first,
 * and takes its nodes from a free list filled by the caller. The fixture owns the node memory, so
 * tests can compare returned pointers with exact block addresses and tell which nodes were used.
 * Duplicate keys and an exhausted free list are reported as debug text, which tests read back
 * after flushing; an empty capture therefore proves that a call was silent.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "engine/containers/kiv_hashtree.h"
#include "engine/core/kiv_debug.h"
#include "tests/support/debug_capture.h"

namespace {

class HashTreeTest : public ::testing::Test {
  protected:
    // Node addresses stay valid across calls: when the outer vector grows it moves the inner
    // vectors, which keep their buffers. Each inner vector must keep its size, because the tree
    // links straight into it.
    void Give(uint32_t count) {
        blocks.emplace_back(count);
        HashTree::AddNodes(count, &tree.m_freeList, blocks.back().data());
    }
    std::string Printed() {
        KIV_DebugFlush();
        return capture.All();
    }

    std::vector<std::vector<HashTreeNode>> blocks;
    HashTree tree;
    DebugCapture capture;
};

TEST_F(HashTreeTest, AddNodesChainsBlockInOrderInFrontOfFreeList) {
    Give(2);
    Give(3);
    std::vector<HashTreeNode*> expected = {&blocks[1][0], &blocks[1][1], &blocks[1][2], &blocks[0][0],
                                           &blocks[0][1]};
    HashTreeNode* node = tree.m_freeList;
    for (HashTreeNode* want : expected) {
        ASSERT_EQ(node, want);
        EXPECT_EQ(node->m_child[1], nullptr);
        EXPECT_EQ(node->m_key, 0u);
        EXPECT_EQ(node->m_value, 0u);
        node = node->m_child[0];
    }
    EXPECT_EQ(node, nullptr);
    // Inserts take nodes from the front of the free list.
    EXPECT_EQ(HashTree::Insert(7, 70, &tree), &blocks[1][0]);
    EXPECT_EQ(HashTree::Insert(8, 80, &tree), &blocks[1][1]);
}

TEST_F(HashTreeTest, FindsEveryInsertedKeyAndZeroForAbsentOnes) {
    Give(16);
    // Key 0 is included because unused nodes also carry key 0. Values start at 100 so that no
    // stored value can be mistaken for the 0 that Find answers for an absent key.
    const uint32_t keys[] = {0x12345678, 0, 0xFFFFFFFF, 0x80000000, 1, 2, 3, 0xDEADBEEF, 0x9E3779B9};
    for (uint32_t i = 0; i < std::size(keys); ++i)
        ASSERT_NE(HashTree::Insert(keys[i], 100 + i, &tree), nullptr);
    for (uint32_t i = 0; i < std::size(keys); ++i)
        EXPECT_EQ(HashTree::Find(&tree, keys[i]), 100 + i) << keys[i];
    for (uint32_t absent : {4u, 0x7FFFFFFFu, 0x12345679u}) EXPECT_EQ(HashTree::Find(&tree, absent), 0u);
    EXPECT_EQ(HashTree::Find(nullptr, 1), 0u);
    EXPECT_EQ(Printed(), "");
}

TEST_F(HashTreeTest, KeysDifferingOnlyInBit31SeparateAtDepth31) {
    // The path takes 31 nodes and the two keys one each, 33 in all, so 40 cannot run out.
    Give(40);
    const uint32_t key = 0x2468ACE1;
    const uint32_t high = key | 0x80000000u;
    // Keys that share the key's lowest d bits and differ in bit d fill its path
    // down to depth 30, one node per depth.
    for (uint32_t d = 0; d < 31; ++d) ASSERT_NE(HashTree::Insert(key ^ (1u << d), d + 1, &tree), nullptr);
    HashTreeNode* low = HashTree::Insert(key, 1000, &tree);
    HashTreeNode* top = HashTree::Insert(high, 2000, &tree);
    ASSERT_NE(low, nullptr);
    ASSERT_NE(top, nullptr);

    uint32_t depth = 0;
    HashTreeNode* node = tree.m_root;
    while (node != nullptr && node != low) node = node->m_child[(key >> depth++) & 1];
    ASSERT_EQ(node, low);
    EXPECT_EQ(depth, 31u);
    // At depth 31 the two keys branch on bit 31.
    EXPECT_EQ(low->m_child[1], top);
    EXPECT_EQ(low->m_child[0], nullptr);
    EXPECT_EQ(HashTree::Find(&tree, key), 1000u);
    EXPECT_EQ(HashTree::Find(&tree, high), 2000u);
}

TEST_F(HashTreeTest, SameKeyAndValueTwiceAnswersSameNodeSilently) {
    Give(4);
    HashTreeNode* first = HashTree::Insert(0xABCD, 5, &tree);
    HashTreeNode* again = HashTree::Insert(0xABCD, 5, &tree);
    EXPECT_EQ(first, again);
    EXPECT_EQ(Printed(), "");
    EXPECT_EQ(tree.m_freeList, &blocks[0][1]);  // no second node was taken
}

TEST_F(HashTreeTest, CollisionKeepsFirstValueAndIsReported) {
    Give(4);
    HashTreeNode* first = HashTree::Insert(0xABCD, 5, &tree);
    HashTreeNode* clash = HashTree::Insert(0xABCD, 6, &tree);
    EXPECT_EQ(first, clash);
    EXPECT_EQ(HashTree::Find(&tree, 0xABCD), 5u);
    EXPECT_EQ(Printed(), "Hash collision\n");
}

TEST_F(HashTreeTest, FullTreeIsReportedAndAnswersNull) {
    EXPECT_EQ(HashTree::Insert(1, 10, &tree), nullptr);  // no nodes at all
    Give(2);
    ASSERT_NE(HashTree::Insert(1, 10, &tree), nullptr);
    ASSERT_NE(HashTree::Insert(2, 20, &tree), nullptr);
    EXPECT_EQ(HashTree::Insert(3, 30, &tree), nullptr);
    EXPECT_EQ(Printed(), "Ran out of hash tree items\nRan out of hash tree items\n");
    // The keys already present stay reachable and a present key still answers its node.
    EXPECT_EQ(HashTree::Find(&tree, 2), 20u);
    EXPECT_EQ(HashTree::Find(&tree, 3), 0u);
    // The free list is empty by now, so this succeeds only if the search for the key comes before
    // the attempt to take a node.
    EXPECT_NE(HashTree::Insert(1, 10, &tree), nullptr);
}

}  // namespace
