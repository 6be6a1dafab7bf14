// Lists of pointer-sized values whose nodes come from fixed-size pools.
//
//   KIV_List          doubly linked list
//   KIV_SortedList    the same interface over an ordered binary tree (not
//                     balanced) sorted by a compare callback
//   KIV_ListIterator  the walk used by the game's loops
//
// A walk holds its current node by raising the node's use count. The loop
// body may remove entries, the current one included: a held node is only
// marked removed and keeps its links, so the walk still finds what follows
// it. Marked nodes are given back to the pool later, when a walk passes them
// with no holds left. When the whole list is emptied at once (Clear, or
// RemoveAll of a sorted list) held nodes are detached instead: they leave the
// list with their links cleared, so a walk standing on one ends cleanly at its
// next step, and the walk that drops the last hold gives the node back. A walk
// must end before its list is destroyed.
//
// A list made without a pool makes a private pool of its own, named
// "KIV_List::m_listData", and destroys it with the list; a list given a pool
// shares it with the pool's other users and never resets or destroys it.
#pragma once
#include <cstdint>

#include "engine/core/kiv_memory.h"

// Answers negative, zero or positive as a orders before, equal to or after b.
using KIV_CompareFunc = int (*)(const void* a, const void* b);

// Node states kept in KIV_ListNode::removed.
constexpr uint8_t KIV_NODE_LIVE = 0;
constexpr uint8_t KIV_NODE_REMOVED = 1;   // still linked; freed when passed with no holds
constexpr uint8_t KIV_NODE_DETACHED = 2;  // no longer linked; freed when its last hold goes

// Node pools made by the lists themselves: private, extension chunks kept on reset.
constexpr uint16_t KIV_LIST_POOL_FLAGS = KIV_POOL_PRIVATE | KIV_POOL_KEEP_EXTENSIONS;

struct KIV_ListNode {
    KIV_ListNode* next;    // list: following node; trees: child comparing greater or equal
    KIV_ListNode* prev;    // list: preceding node; trees: child comparing less
    KIV_ListNode* parent;  // trees only
    void* value;
    uint32_t insertion;  // sorted list: the list's count when the node went in
    uint8_t removed;     // KIV_NODE_...; red-black tree: colour (1 red, 0 black)
    uint32_t useCount;   // walks standing on the node
};

class KIV_ListIterator;

class KIV_List {
  public:
    // Without a pool the list makes its own, whose first chunk holds nodeCount
    // nodes (64 KB when 0).
    explicit KIV_List(KIV_PoolDesc* pool = nullptr, uint32_t nodeCount = 0);
    KIV_List(const KIV_List&) = delete;
    KIV_List& operator=(const KIV_List&) = delete;

    // Unlinks the node and gives it back to the pool, or only marks it
    // removed while a walk holds it. The count is not changed.
    virtual void RemoveNode(KIV_ListNode* node);
    // Start of a walk: the head.
    virtual KIV_ListNode* GetFirst();
    // The node after this one (null for null or at the end).
    virtual KIV_ListNode* GetNext(KIV_ListNode* node);
    // A walk left early at this node; nothing to undo for either kind of list.
    virtual void EndIteration(KIV_ListNode* node);
    // Clears the list; destroys the pool when the list owns it.
    virtual ~KIV_List();
    virtual void AddHead(void* value);
    virtual void AddTail(void* value);
    // The first live node holding the value, or null.
    virtual KIV_ListNode* FindNode(void* value);
    // The value when a live node holds it, else null.
    virtual void* Contains(void* value);
    // Treats the values as texts: the first one equal to the name ignoring case, or null.
    virtual const char* FindByName(const char* name);
    // Finds the value's node, clears its value, lowers the count and removes
    // the node. Answers whether a node was found.
    virtual bool Remove(void* value);
    // Removes every value; held nodes stay marked until their walks pass them.
    virtual void RemoveAll();
    // Empties the list at once; held nodes are detached, the rest go back to the pool.
    virtual void Clear();
    virtual uint32_t GetCount();

    KIV_PoolDesc* GetPool() const { return m_listData; }
    // A private pool of list nodes whose first chunk holds nodeCount nodes
    // (64 KB when 0), for lists that share one pool of their own.
    static KIV_PoolDesc* CreateNodePool(uint32_t nodeCount, const char* name);
    // Empty, with no node still held by a walk: the list uses none of its pool's nodes.
    bool HoldsNoNode() const { return m_head == nullptr && m_detached == 0 && m_holds == 0; }

  protected:
    friend class KIV_ListIterator;

    KIV_ListNode* NewNode(void* value);
    void FreeNode(KIV_ListNode* node) { KIV_Pool::FreeItem(m_listData, node); }
    // Takes a node out of the list for good while a walk still holds it.
    void Detach(KIV_ListNode* node);
    // Lowers a walk's hold; a detached node whose last hold this was goes back
    // to the pool. Answers whether it did.
    bool DropHold(KIV_ListNode* node);
    // Empties the list by one pool reset when the list owns its pool and no
    // node of it is held. Answers whether it did.
    bool ResetOwnedPool(bool anyHeld);

    bool m_ownsPool;
    KIV_PoolDesc* m_listData;
    KIV_ListNode* m_head;  // sorted list: the root
    KIV_ListNode* m_tail;  // sorted list: stays null
    uint32_t m_count;
    uint32_t m_detached = 0;  // detached nodes still held by walks
    uint32_t m_holds = 0;     // holds of walks on nodes still linked in the list
};

class KIV_SortedList : public KIV_List {
  public:
    // Always on a pool of its own, whose first chunk holds nodeCount nodes.
    KIV_SortedList(uint32_t nodeCount, KIV_CompareFunc compare);
    ~KIV_SortedList() override;

    // A node with two children is replaced by its in-order successor, which
    // moves into its place; no other node is freed.
    void RemoveNode(KIV_ListNode* node) override;
    // The smallest node.
    KIV_ListNode* GetFirst() override;
    // The next node in ascending order, by the parent links.
    KIV_ListNode* GetNext(KIV_ListNode* node) override;
    // Both insert in order, after the values that compare equal.
    void AddHead(void* value) override;
    void AddTail(void* value) override;
    // A live node whose value compares equal, or null.
    KIV_ListNode* FindNode(void* value) override;
    // Every node leaves at once (held nodes are detached); root and count become 0.
    void RemoveAll() override;
    void Clear() override;

    // The live node whose value compares equal, else a new node inserted in order.
    KIV_ListNode* FindOrInsert(void* value);

    KIV_ListNode* GetRoot() const { return m_head; }
    KIV_CompareFunc GetCompare() const { return m_compare; }

  private:
    int Compare(const void* a, const void* b) const;
    KIV_ListNode* Insert(void* value);
    // Which way a search for the value goes at the node: true for the less side.
    bool GoesLess(KIV_ListNode* node, void* value, bool finding);
    void Transplant(KIV_ListNode* node, KIV_ListNode* with);
    // Gives back every node, children before parents; held ones are detached.
    void ReleaseTree();

    KIV_CompareFunc m_compare;
};

// One walk over a list. The walk holds its current node until Next, Stop or
// the iterator's destruction.
class KIV_ListIterator {
  public:
    KIV_ListIterator() = default;
    ~KIV_ListIterator();
    KIV_ListIterator(const KIV_ListIterator&) = delete;
    KIV_ListIterator& operator=(const KIV_ListIterator&) = delete;

    // Starts a walk: the first live value, or null for an empty list.
    static void* First(KIV_List* list, KIV_ListIterator* iterator);
    // The next live value, or null at the end.
    static void* Next(KIV_ListIterator* iterator);
    // Leaves the walk early. Answers the node it stood on, or null when there
    // was none or the node has just gone back to its pool.
    static KIV_ListNode* Stop(KIV_ListIterator* iterator);

    KIV_List* m_list = nullptr;
    KIV_ListNode* m_current = nullptr;

  private:
    // From the node on, frees removed nodes nobody holds and stands on the first live one.
    static void* Advance(KIV_ListIterator* iterator, KIV_ListNode* node);
};
