#include "engine/containers/kiv_rbtree.h"

#include "engine/containers/kiv_tree_node.h"

namespace {

// The node's less-side and greater-or-equal-side children.
KIV_ListNode*& Less(KIV_ListNode* node) {
    return KIV_TreeLess(node);
}
KIV_ListNode*& Greater(KIV_ListNode* node) {
    return KIV_TreeGreater(node);
}

bool IsRed(const KIV_ListNode* node) {
    return node != nullptr && node->removed == KIV_RB_RED;
}

}  // namespace

KIV_RBTree::KIV_RBTree(KIV_CompareFunc compare, KIV_PoolDesc* pool) : m_pool(pool), m_compare(compare) {}

KIV_RBTree::~KIV_RBTree() {}

void KIV_RBTree::RotateLess(KIV_ListNode* node) {
    KIV_ListNode* up = Greater(node);
    Greater(node) = Less(up);
    if (Less(up) != nullptr) Less(up)->parent = node;
    up->parent = node->parent;
    if (node->parent == nullptr)
        m_root = up;
    else if (node == Less(node->parent))
        Less(node->parent) = up;
    else
        Greater(node->parent) = up;
    Less(up) = node;
    node->parent = up;
}

void KIV_RBTree::RotateGreater(KIV_ListNode* node) {
    KIV_ListNode* up = Less(node);
    Less(node) = Greater(up);
    if (Greater(up) != nullptr) Greater(up)->parent = node;
    up->parent = node->parent;
    if (node->parent == nullptr)
        m_root = up;
    else if (node == Greater(node->parent))
        Greater(node->parent) = up;
    else
        Less(node->parent) = up;
    Greater(up) = node;
    node->parent = up;
}

void KIV_RBTree::Insert(void* value) {
    if (m_pool == nullptr) return;
    KIV_ListNode* parent = nullptr;
    bool less = false;
    for (KIV_ListNode* at = m_root; at != nullptr; at = less ? Less(at) : Greater(at)) {
        parent = at;
        less = m_compare != nullptr && m_compare(value, at->value) < 0;
    }
    auto* node = static_cast<KIV_ListNode*>(KIV_Pool::AllocItem(m_pool));
    node->next = nullptr;
    node->prev = nullptr;
    node->parent = parent;
    node->value = value;
    node->insertion = m_count;
    node->removed = KIV_RB_RED;
    node->useCount = 0;
    if (parent == nullptr)
        m_root = node;
    else if (less)
        Less(parent) = node;
    else
        Greater(parent) = node;
    ++m_count;

    // Restore the colour rules: while the node and its parent are both red,
    // recolour when the uncle is red, else rotate the pair into place.
    while (IsRed(node->parent)) {
        KIV_ListNode* up = node->parent;
        KIV_ListNode* grand = up->parent;  // exists: a red node is never the root
        if (up == Less(grand)) {
            KIV_ListNode* uncle = Greater(grand);
            if (IsRed(uncle)) {
                up->removed = KIV_RB_BLACK;
                uncle->removed = KIV_RB_BLACK;
                grand->removed = KIV_RB_RED;
                node = grand;
                continue;
            }
            if (node == Greater(up)) {
                node = up;
                RotateLess(node);
                up = node->parent;
            }
            up->removed = KIV_RB_BLACK;
            grand->removed = KIV_RB_RED;
            RotateGreater(grand);
        } else {
            KIV_ListNode* uncle = Less(grand);
            if (IsRed(uncle)) {
                up->removed = KIV_RB_BLACK;
                uncle->removed = KIV_RB_BLACK;
                grand->removed = KIV_RB_RED;
                node = grand;
                continue;
            }
            if (node == Less(up)) {
                node = up;
                RotateGreater(node);
                up = node->parent;
            }
            up->removed = KIV_RB_BLACK;
            grand->removed = KIV_RB_RED;
            RotateLess(grand);
        }
    }
    m_root->removed = KIV_RB_BLACK;
}

void KIV_RBTree::RemoveAll() {
    KIV_ReleaseTree(m_root, [this](KIV_ListNode* node) { KIV_Pool::FreeItem(m_pool, node); });
    m_root = nullptr;
    m_count = 0;
}

KIV_ListNode* KIV_RBTree::GetFirst() const {
    KIV_ListNode* node = m_root;
    while (node != nullptr && Less(node) != nullptr) node = Less(node);
    return node;
}

KIV_ListNode* KIV_RBTree::GetNext(KIV_ListNode* node) {
    if (node == nullptr) return nullptr;
    if (Greater(node) != nullptr) {
        node = Greater(node);
        while (Less(node) != nullptr) node = Less(node);
        return node;
    }
    KIV_ListNode* parent = node->parent;
    while (parent != nullptr && node == Greater(parent)) {
        node = parent;
        parent = parent->parent;
    }
    return parent;
}
