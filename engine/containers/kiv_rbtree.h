// KIV_RBTree: a red-black tree of pointer-sized values that only grows, then
// is emptied all at once. Its nodes have the list-node layout and come from a
// pool the owner supplies (often shared with lists); the colour lives in the
// node's removed byte. Equal values go to the greater-or-equal side, so a walk
// meets them in insertion order.
#pragma once
#include <cstdint>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_memory.h"

constexpr uint8_t KIV_RB_BLACK = 0;
constexpr uint8_t KIV_RB_RED = 1;

class KIV_RBTree {
  public:
    KIV_RBTree(KIV_CompareFunc compare, KIV_PoolDesc* pool);
    KIV_RBTree(const KIV_RBTree&) = delete;
    KIV_RBTree& operator=(const KIV_RBTree&) = delete;

    virtual void Insert(void* value);
    // Leaves the nodes alone: the pool belongs to the owner and may already be
    // gone. Owners empty the tree with RemoveAll.
    virtual ~KIV_RBTree();

    // Gives every node back to the pool; root and count become 0.
    void RemoveAll();

    // In-order walk from the smallest value, by the parent links.
    KIV_ListNode* GetFirst() const;
    static KIV_ListNode* GetNext(KIV_ListNode* node);

    uint32_t GetCount() const { return m_count; }
    KIV_ListNode* GetRoot() const { return m_root; }
    KIV_PoolDesc* GetPool() const { return m_pool; }

  private:
    void RotateLess(KIV_ListNode* node);     // the greater child rises
    void RotateGreater(KIV_ListNode* node);  // the less child rises

    KIV_PoolDesc* m_pool;
    uint32_t m_count = 0;
    KIV_ListNode* m_root = nullptr;
    KIV_CompareFunc m_compare;
};
