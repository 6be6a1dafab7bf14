/*
 * Keeps a search tree balanced while values are inserted one at a time. Insert descends by the
 * compare callback, links a red node at the empty place and then repairs the colours upwards,
 * using the two rotations. The colour shares the removed byte with the list node states, and red
 * has the same value as KIV_NODE_REMOVED, so these nodes must not be passed to list code that
 * reads that state.
 */
#include "engine/containers/kiv_rbtree.h"

#include "engine/containers/kiv_tree_node.h"

namespace {

// A missing child counts as black, which lets Insert test an absent uncle or the root's null
// parent without a special case.
bool IsRed(const KIV_ListNode* node) {
    return node != nullptr && node->removed == KIV_RB_RED;
}

}  // namespace

KIV_RBTree::KIV_RBTree(KIV_CompareFunc compare, KIV_PoolDesc* pool) : m_pool(pool), m_compare(compare) {}

KIV_RBTree::~KIV_RBTree() {}

// The node must have a greater child. That child's less subtree lies between the two in order, so
// it becomes the node's greater subtree and the in-order sequence is unchanged.
void KIV_RBTree::RotateLess(KIV_ListNode* node) {
    KIV_ListNode* up = KIV_TreeGreater(node);
    KIV_TreeGreater(node) = KIV_TreeLess(up);
    if (KIV_TreeLess(up) != nullptr) KIV_TreeLess(up)->parent = node;
    up->parent = node->parent;
    if (node->parent == nullptr)
        m_root = up;
    else if (node == KIV_TreeLess(node->parent))
        KIV_TreeLess(node->parent) = up;
    else
        KIV_TreeGreater(node->parent) = up;
    KIV_TreeLess(up) = node;
    node->parent = up;
}

void KIV_RBTree::RotateGreater(KIV_ListNode* node) {
    KIV_ListNode* up = KIV_TreeLess(node);
    KIV_TreeLess(node) = KIV_TreeGreater(up);
    if (KIV_TreeGreater(up) != nullptr) KIV_TreeGreater(up)->parent = node;
    up->parent = node->parent;
    if (node->parent == nullptr)
        m_root = up;
    else if (node == KIV_TreeGreater(node->parent))
        KIV_TreeGreater(node->parent) = up;
    else
        KIV_TreeLess(node->parent) = up;
    KIV_TreeGreater(up) = node;
    node->parent = up;
}

void KIV_RBTree::Insert(void* value) {
    if (m_pool == nullptr) return;
    KIV_ListNode* parent = nullptr;
    bool less = false;
    for (KIV_ListNode* at = m_root; at != nullptr; at = less ? KIV_TreeLess(at) : KIV_TreeGreater(at)) {
        parent = at;
        // Without a callback each value goes to the greater side, which gives insertion order.
        less = m_compare != nullptr && m_compare(value, at->value) < 0;
    }
    auto* node = static_cast<KIV_ListNode*>(KIV_Pool::AllocItem(m_pool));
    node->next = nullptr;
    node->prev = nullptr;
    node->parent = parent;
    node->value = value;
    node->insertion = m_count;
    // Red adds no black node to any path, so the only rule it can break is that a red node has no
    // red parent.
    node->removed = KIV_RB_RED;
    node->useCount = 0;
    if (parent == nullptr)
        m_root = node;
    else if (less)
        KIV_TreeLess(parent) = node;
    else
        KIV_TreeGreater(parent) = node;
    ++m_count;

    // Restore the colour rules: while the node and its parent are both red,
    // recolour when the uncle is red, else rotate the pair into place.
    while (IsRed(node->parent)) {
        KIV_ListNode* up = node->parent;
        KIV_ListNode* grand = up->parent;  // exists: a red node is never the root
        if (up == KIV_TreeLess(grand)) {
            KIV_ListNode* uncle = KIV_TreeGreater(grand);
            // The red moves up two levels and the loop checks again there: adding 4 to a black 2
            // with red children 1 and 3 blackens 1 and 3 and reddens 2.
            if (IsRed(uncle)) {
                up->removed = KIV_RB_BLACK;
                uncle->removed = KIV_RB_BLACK;
                grand->removed = KIV_RB_RED;
                node = grand;
                continue;
            }
            // An inner grandchild is first turned into an outer one, since a single rotation of
            // the grandparent would leave the two reds adjacent. The rotation swaps their roles,
            // so up is read again.
            if (node == KIV_TreeGreater(up)) {
                node = up;
                RotateLess(node);
                up = node->parent;
            }
            up->removed = KIV_RB_BLACK;
            grand->removed = KIV_RB_RED;
            RotateGreater(grand);
        } else {
            KIV_ListNode* uncle = KIV_TreeLess(grand);
            if (IsRed(uncle)) {
                up->removed = KIV_RB_BLACK;
                uncle->removed = KIV_RB_BLACK;
                grand->removed = KIV_RB_RED;
                node = grand;
                continue;
            }
            if (node == KIV_TreeLess(up)) {
                node = up;
                RotateGreater(node);
                up = node->parent;
            }
            up->removed = KIV_RB_BLACK;
            grand->removed = KIV_RB_RED;
            // Inserting 1, 2, 3 ends here: 2 turns black and rises to the root, with 1 and 3 as
            // red children.
            RotateLess(grand);
        }
    }
    // Recolouring may have reddened the root; the loop relies on a black root for its grandparent
    // to exist.
    m_root->removed = KIV_RB_BLACK;
}

void KIV_RBTree::RemoveAll() {
    // Use counts are not consulted, so no caller may still be standing on a node.
    KIV_ReleaseTree(m_root, [this](KIV_ListNode* node) { KIV_Pool::FreeItem(m_pool, node); });
    m_root = nullptr;
    m_count = 0;
}

KIV_ListNode* KIV_RBTree::GetFirst() const {
    return KIV_TreeFirst(m_root);
}

KIV_ListNode* KIV_RBTree::GetNext(KIV_ListNode* node) {
    return KIV_TreeNext(node);
}
