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
