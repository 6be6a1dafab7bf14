// Tree use of the list node, shared by the sorted list and the red-black tree:
// the first link holds the greater-or-equal child, the second the less one.
#pragma once
#include "engine/containers/kiv_list.h"

inline KIV_ListNode*& KIV_TreeLess(KIV_ListNode* node) {
    return node->prev;
}
inline KIV_ListNode*& KIV_TreeGreater(KIV_ListNode* node) {
    return node->next;
}

// The smallest node of the subtree under node (null for null).
inline KIV_ListNode* KIV_TreeFirst(KIV_ListNode* node) {
    while (node != nullptr && KIV_TreeLess(node) != nullptr) node = KIV_TreeLess(node);
    return node;
}

// The node after this one in ascending order, by the parent links (null for
// null or at the end).
inline KIV_ListNode* KIV_TreeNext(KIV_ListNode* node) {
    if (node == nullptr) return nullptr;
    if (KIV_TreeGreater(node) != nullptr) return KIV_TreeFirst(KIV_TreeGreater(node));
    KIV_ListNode* parent = node->parent;
    while (parent != nullptr && node == KIV_TreeGreater(parent)) {
        node = parent;
        parent = parent->parent;
    }
    return parent;
}

// Hands every node of the tree to release, children before parents, walking
// by the parent links (no stack, whatever the depth). Each node is unlinked
// from its parent before release sees it.
template <class Release>
void KIV_ReleaseTree(KIV_ListNode* root, Release release) {
    KIV_ListNode* node = root;
    while (node != nullptr) {
        if (KIV_TreeLess(node) != nullptr) {
            node = KIV_TreeLess(node);
        } else if (KIV_TreeGreater(node) != nullptr) {
            node = KIV_TreeGreater(node);
        } else {
            KIV_ListNode* parent = node->parent;
            if (parent != nullptr)
                (KIV_TreeLess(parent) == node ? KIV_TreeLess(parent) : KIV_TreeGreater(parent)) = nullptr;
            release(node);
            node = parent;
        }
    }
}
