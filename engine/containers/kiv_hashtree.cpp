/*
 * Maps 32-bit keys to values in a binary tree where each node holds a key and one key bit per
 * level, lowest first, picks the child. Insert takes its nodes from a free list that AddNodes must
 * have filled beforehand.
 */
#include "engine/containers/kiv_hashtree.h"

#include "engine/core/kiv_debug.h"

namespace {

// The child a key goes on to from a node at the given depth.
inline uint32_t Branch(uint32_t key, uint32_t depth) {
    // Key 6 (binary 110) takes child 0, then 1, then 1. The mask keeps the shift count below 32,
    // as larger shifts are undefined.
    return (key >> (depth & 31)) & 1;
}

}  // namespace

uint32_t HashTree::Find(const HashTree* tree, uint32_t key) {
    if (tree == nullptr) return 0;
    const HashTreeNode* node = tree->m_root;
    for (uint32_t depth = 0; node != nullptr; ++depth) {
        if (node->m_key == key) return node->m_value;
        node = node->m_child[Branch(key, depth)];
    }
    // A missing key looks the same as a stored value of 0.
    return 0;
}

HashTreeNode* HashTree::Insert(uint32_t key, uint32_t value, HashTree* tree) {
    if (tree == nullptr) return nullptr;
    HashTreeNode** link = &tree->m_root;
    for (uint32_t depth = 0; *link != nullptr; ++depth) {
        HashTreeNode* node = *link;
        if (node->m_key == key) {
            // The first value stays; the caller still gets the existing node.
            if (node->m_value != value) KIV_DebugPrint("Hash collision\n");
            return node;
        }
        link = &node->m_child[Branch(key, depth)];
    }
    HashTreeNode* node = tree->m_freeList;
    if (node == nullptr) {
        KIV_DebugPrint("Ran out of hash tree items\n");
        return nullptr;
    }
    // Free nodes are chained through m_child[0], so the list must advance before that link is
    // cleared.
    tree->m_freeList = node->m_child[0];
    node->m_child[0] = nullptr;
    node->m_child[1] = nullptr;
    node->m_key = key;
    node->m_value = value;
    *link = node;
    return node;
}

void HashTree::AddNodes(uint32_t count, HashTreeNode** freeList, HashTreeNode* block) {
    if (count == 0 || freeList == nullptr || block == nullptr) return;
    for (uint32_t i = 0; i < count; ++i) {
        // The last node links to the old list, so earlier free nodes are kept.
        block[i].m_child[0] = i + 1 < count ? &block[i + 1] : *freeList;
        block[i].m_child[1] = nullptr;
        block[i].m_key = 0;
        block[i].m_value = 0;
    }
    *freeList = block;
}
