// HashTree: a map from a 32-bit name hash to a 32-bit value, kept as a bitwise
// trie with two children per node.
//
//   Find      (tree, key)              -> value, or 0 when the key is absent
//   Insert    (key, value, tree)       -> the key's node, or null when no free node is left
//   AddNodes  (count, free list, block) puts a block of nodes in front of a free list
//
// The tree never allocates: its owner hands it node blocks (usually carved out
// of its own record or a pool) through AddNodes. The node at depth d sends a
// different key on by bit (d mod 32) of that key, lowest bit first, so a path
// is as long as the number of keys that share its leading bits.
//
// Values are 32-bit: callers store ids or indices, never pointers.
#pragma once
#include <cstdint>

struct HashTreeNode {
    HashTreeNode* m_child[2];  // a free node's child 0 links the free list
    uint32_t m_key;
    uint32_t m_value;
};

struct HashTree {
    HashTreeNode* m_freeList = nullptr;
    HashTreeNode* m_root = nullptr;

    static uint32_t Find(const HashTree* tree, uint32_t key);
    // An empty link on the key's path takes the first free node. A key that is
    // already present answers its node; a different value is reported
    // ("Hash collision\n") and the first value stays. An exhausted free list is
    // reported ("Ran out of hash tree items\n") and answers null.
    static HashTreeNode* Insert(uint32_t key, uint32_t value, HashTree* tree);
    // Clears count nodes of the block, chains them in order and puts the chain
    // in front of *freeList.
    static void AddNodes(uint32_t count, HashTreeNode** freeList, HashTreeNode* block);
};
