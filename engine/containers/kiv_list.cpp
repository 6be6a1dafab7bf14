/*
 * Implements the pooled list, its sorted-tree variant and the walk that serves both. Values enter
 * through NewNode, which takes an item from the pool, and nodes leave by RemoveNode, Detach or a
 * pool reset. The walk moves by the virtual GetFirst and GetNext and clears out marked nodes by
 * the virtual RemoveNode, so the same loop works on a chain and on a tree. Removal and walking
 * meet in a node's useCount and removed state and in the list's m_holds and m_detached; these must
 * change together, or a node could be freed under a walk.
 */
#include "engine/containers/kiv_list.h"

#include <cstddef>

#include "engine/containers/kiv_tree_node.h"
#include "engine/core/kiv_debug.h"

namespace {

constexpr const char* kPoolName = "KIV_List::m_listData";

// A pool's free items are chained through their first word: Clear hands the
// list back as such a chain.
static_assert(offsetof(KIV_ListNode, next) == 0);

// Rounds up to the next power of two: 8 gives 3, 9 gives 4, and both 0 and 1 give 0.
int Log2Of(size_t value) {
    int log2 = 0;
    while ((size_t(1) << log2) < value) ++log2;
    return log2;
}

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
}

// The loop ends at the first terminator of either text, so the last comparison is true only when
// both end together: "Ab" against "abc" compares a terminator with 'c' and fails.
bool EqualIgnoringCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (LowerAscii(*a) != LowerAscii(*b)) return false;
    return *a == *b;
}

KIV_ListNode* Largest(KIV_ListNode* node) {
    while (node != nullptr && KIV_TreeGreater(node) != nullptr) node = KIV_TreeGreater(node);
    return node;
}

// In-order step backwards. Without a less subtree it climbs until it arrives from a greater side;
// that parent is the answer, or null when the node was the smallest.
KIV_ListNode* Predecessor(KIV_ListNode* node) {
    if (KIV_TreeLess(node) != nullptr) return Largest(KIV_TreeLess(node));
    KIV_ListNode* parent = node->parent;
    while (parent != nullptr && node == KIV_TreeLess(parent)) {
        node = parent;
        parent = parent->parent;
    }
    return parent;
}

}  // namespace

// ---------------------------------------------------------------------------
// KIV_List

KIV_List::KIV_List(KIV_PoolDesc* pool, uint32_t nodeCount)
    : m_ownsPool(false), m_listData(pool), m_head(nullptr), m_tail(nullptr), m_count(0) {
    // NewNode writes a whole KIV_ListNode into each item, so smaller items would be overrun. Such
    // a pool is left untouched and the list falls back to a private one.
    if (pool != nullptr && pool->itemSize < sizeof(KIV_ListNode)) {
        KIV_DebugPrint("KIV_List: pool %s has %u-byte items, too small for list nodes\n",
                       pool->name != nullptr ? pool->name : "?", pool->itemSize);
        pool = nullptr;
    }
    if (pool == nullptr) {
        m_listData = CreateNodePool(nodeCount, kPoolName);
        m_ownsPool = true;
    }
}

KIV_PoolDesc* KIV_List::CreateNodePool(uint32_t nodeCount, const char* name) {
    // The pool takes its alignment as a power of two, so an alignment of 8 bytes is passed as 3.
    return KIV_Memory::Global().CreatePool(nodeCount, nullptr, name, sizeof(KIV_ListNode),
                                           Log2Of(alignof(KIV_ListNode)), KIV_LIST_POOL_FLAGS);
}

KIV_List::~KIV_List() {
    // Must come before DestroyPool, since Clear still hands nodes back to the pool or resets it.
    KIV_List::Clear();
    if (m_ownsPool) KIV_Memory::Global().DestroyPool(m_listData);
}

KIV_ListNode* KIV_List::NewNode(void* value) {
    auto* node = static_cast<KIV_ListNode*>(KIV_Pool::AllocItem(m_listData));
    node->next = nullptr;
    node->prev = nullptr;
    node->parent = nullptr;
    node->value = value;
    // Callers raise m_count only after this, so the first node of an empty list gets 0.
    node->insertion = m_count;
    node->removed = KIV_NODE_LIVE;
    node->useCount = 0;
    return node;
}

// The caller must have read the node's next link already, because it is wiped here. The node's
// holds move out of m_holds: with m_holds at 3 and two walks on this node, m_holds drops to 1 and
// m_detached rises by one.
void KIV_List::Detach(KIV_ListNode* node) {
    node->next = nullptr;
    node->prev = nullptr;
    node->parent = nullptr;
    node->value = nullptr;
    node->removed = KIV_NODE_DETACHED;
    ++m_detached;
    // Its holds now keep a detached node, not one of the list's.
    m_holds -= node->useCount < m_holds ? node->useCount : m_holds;
}

bool KIV_List::DropHold(KIV_ListNode* node) {
    if (node->useCount > 0) {
        --node->useCount;
        // Detach has already taken a detached node's holds out of m_holds, so they must not be
        // subtracted twice.
        if (node->removed != KIV_NODE_DETACHED && m_holds > 0) --m_holds;
    }
    // A node that is merely marked removed is still linked, so it is not freed here; a later walk
    // unlinks it through RemoveNode.
    if (node->useCount != 0 || node->removed != KIV_NODE_DETACHED) return false;
    --m_detached;
    FreeNode(node);
    return true;
}

bool KIV_List::ResetOwnedPool(bool anyHeld) {
    // A reset puts every item back on the free list, so it is only safe when
    // no walk stands on a node of this pool, in the list or detached from it.
    if (!m_ownsPool || anyHeld || m_detached != 0) return false;
    // The caller must forget its head and count after a true answer, because the nodes they
    // describe are free items again.
    KIV_Pool::Reset(m_listData, true);
    return true;
}

void KIV_List::RemoveNode(KIV_ListNode* node) {
    // A detached node has null links; unlinking it would look like removing the sole node and
    // would wipe m_head and m_tail.
    if (node == nullptr || node->removed == KIV_NODE_DETACHED) return;
    if (node->useCount != 0) {
        // The links stay intact for the walk. Advance calls this method again once the holds are
        // gone, and that second call does the unlinking.
        node->removed = KIV_NODE_REMOVED;
        return;
    }
    if (node->prev != nullptr)
        node->prev->next = node->next;
    else
        m_head = node->next;
    if (node->next != nullptr)
        node->next->prev = node->prev;
    else
        m_tail = node->prev;
    FreeNode(node);
}

KIV_ListNode* KIV_List::GetFirst() {
    return m_head;
}

KIV_ListNode* KIV_List::GetNext(KIV_ListNode* node) {
    return node != nullptr ? node->next : nullptr;
}

void KIV_List::EndIteration(KIV_ListNode*) {}

void KIV_List::AddHead(void* value) {
    KIV_ListNode* node = NewNode(value);
    node->next = m_head;
    if (m_head != nullptr)
        m_head->prev = node;
    else
        m_tail = node;
    m_head = node;
    ++m_count;
}

void KIV_List::AddTail(void* value) {
    KIV_ListNode* node = NewNode(value);
    node->prev = m_tail;
    if (m_tail != nullptr)
        m_tail->next = node;
    else
        m_head = node;
    m_tail = node;
    ++m_count;
}

KIV_ListNode* KIV_List::FindNode(void* value) {
    // The state check matters for a null value: Remove clears the value of a node that may stay
    // linked, and a search for null would otherwise match it.
    for (KIV_ListNode* node = m_head; node != nullptr; node = node->next)
        if (node->value == value && node->removed == KIV_NODE_LIVE) return node;
    return nullptr;
}

void* KIV_List::Contains(void* value) {
    KIV_ListNode* node = FindNode(value);
    // A stored null answers the same as a miss, so use FindNode to tell the two apart.
    return node != nullptr ? node->value : nullptr;
}

const char* KIV_List::FindByName(const char* name) {
    if (name == nullptr) return nullptr;
    // Goes through the virtual calls, so a sorted list is searched in its own order. It takes no
    // hold, and it skips marked nodes and null values.
    for (KIV_ListNode* node = GetFirst(); node != nullptr; node = GetNext(node)) {
        auto* text = static_cast<const char*>(node->value);
        if (node->removed == KIV_NODE_LIVE && text != nullptr && EqualIgnoringCase(text, name)) return text;
    }
    return nullptr;
}

bool KIV_List::Remove(void* value) {
    KIV_ListNode* node = FindNode(value);
    if (node == nullptr) return false;
    // Value and count are settled before RemoveNode, which may free the node. In a sorted list
    // FindNode matches by the compare callback, so the node removed may hold a different pointer
    // that compares equal.
    node->value = nullptr;
    --m_count;
    RemoveNode(node);
    return true;
}

void KIV_List::RemoveAll() {
    // One pass over the chain: held nodes are only marked, so repeating
    // "remove the head" would never see the list become empty.
    for (KIV_ListNode* node = m_head; node != nullptr;) {
        // Read first, because RemoveNode may give the node back to the pool.
        KIV_ListNode* next = node->next;
        // A node already marked had its count taken off when it was removed, so it must not be
        // counted again.
        if (node->removed == KIV_NODE_LIVE) {
            node->value = nullptr;
            --m_count;
        }
        RemoveNode(node);
        node = next;
    }
}

void KIV_List::Clear() {
    if (!m_ownsPool && m_holds == 0) {
        // No walk stands on a node: the chain head..tail goes back to the
        // shared pool at once (the next link is a free item's link).
        KIV_Pool::FreeChain(m_listData, m_head, m_tail);
        m_head = nullptr;
        m_tail = nullptr;
        m_count = 0;
        return;
    }
    bool anyHeld = false;
    for (KIV_ListNode* node = m_head; node != nullptr && !anyHeld; node = node->next)
        anyHeld = node->useCount != 0;
    if (!ResetOwnedPool(anyHeld)) {
        // The nodes no walk holds go back as one chain (their first word, the
        // next link, chains them), so the pool is locked once for the list.
        KIV_ListNode* first = nullptr;
        KIV_ListNode* last = nullptr;
        for (KIV_ListNode* node = m_head; node != nullptr;) {
            // Both branches can change the next link: Detach clears it, and chaining overwrites it
            // on a later pass.
            KIV_ListNode* next = node->next;
            if (node->useCount != 0) {
                Detach(node);
            } else {
                // Linking from the last kept node closes the gaps left by held ones: with A, B, C
                // and a walk on B, B is detached and the chain becomes A, C.
                if (last != nullptr)
                    last->next = node;
                else
                    first = node;
                last = node;
            }
            node = next;
        }
        KIV_Pool::FreeChain(m_listData, first, last);
    }
    m_head = nullptr;
    m_tail = nullptr;
    m_count = 0;
}

uint32_t KIV_List::GetCount() {
    return m_count;
}

// ---------------------------------------------------------------------------
// KIV_SortedList

KIV_SortedList::KIV_SortedList(uint32_t nodeCount, KIV_CompareFunc compare)
    : KIV_List(nullptr, nodeCount), m_compare(compare) {}

// Leaves m_head null, so the base destructor's own Clear finds no nodes and goes on to destroy the
// pool.
KIV_SortedList::~KIV_SortedList() {
    // The base destructor would walk the tree as a chain.
    KIV_SortedList::Clear();
}

int KIV_SortedList::Compare(const void* a, const void* b) const {
    // Without a callback every value compares equal: insertion order.
    return m_compare != nullptr ? m_compare(a, b) : 0;
}

bool KIV_SortedList::GoesLess(KIV_ListNode* node, void* value, bool finding) {
    if (node->removed == KIV_NODE_LIVE) return Compare(value, node->value) < 0;
    // A removed node's value is gone (and may have been a pointer to
    // something already destroyed). Its place in the order lies between the
    // nearest live nodes on either side, so steer by them instead.
    KIV_ListNode* after = KIV_TreeNext(node);
    while (after != nullptr && after->removed != KIV_NODE_LIVE) after = KIV_TreeNext(after);
    // With live values 3 and 7 around the removed node, 5 compares below 7 and goes to the less
    // side; 7 itself goes to the greater side, where equal values belong.
    if (after != nullptr) return Compare(value, after->value) < 0;
    KIV_ListNode* before = Predecessor(node);
    while (before != nullptr && before->removed != KIV_NODE_LIVE) before = Predecessor(before);
    if (before == nullptr) return false;
    int c = Compare(value, before->value);
    // Here the nearest live value lies before the node and none lies after. A search for an equal
    // value must turn back towards it, while an insertion must go past it to keep equal values in
    // insertion order.
    return finding ? c <= 0 : c < 0;
}

KIV_ListNode* KIV_SortedList::Insert(void* value) {
    KIV_ListNode* parent = nullptr;
    bool less = false;
    // The last turn is remembered in less, so after the loop parent and less name the empty link
    // that the new node fills.
    for (KIV_ListNode* node = m_head; node != nullptr;
         node = less ? KIV_TreeLess(node) : KIV_TreeGreater(node)) {
        parent = node;
        less = GoesLess(node, value, false);
    }
    KIV_ListNode* node = NewNode(value);
    node->parent = parent;
    if (parent == nullptr)
        m_head = node;
    else if (less)
        KIV_TreeLess(parent) = node;
    else
        KIV_TreeGreater(parent) = node;
    ++m_count;
    return node;
}

void KIV_SortedList::AddHead(void* value) {
    Insert(value);
}

void KIV_SortedList::AddTail(void* value) {
    Insert(value);
}

KIV_ListNode* KIV_SortedList::FindNode(void* value) {
    KIV_ListNode* node = m_head;
    while (node != nullptr) {
        if (node->removed == KIV_NODE_LIVE) {
            // Compares directly because the zero result is needed to stop; GoesLess only tells the
            // side and cannot report a match.
            int c = Compare(value, node->value);
            if (c == 0) return node;
            node = c < 0 ? KIV_TreeLess(node) : KIV_TreeGreater(node);
        } else {
            node = GoesLess(node, value, true) ? KIV_TreeLess(node) : KIV_TreeGreater(node);
        }
    }
    return nullptr;
}

KIV_ListNode* KIV_SortedList::FindOrInsert(void* value) {
    // Marked nodes do not match, so adding a value again after its removal makes a new node even
    // while the old one is still linked. A miss descends the tree twice.
    KIV_ListNode* node = FindNode(value);
    return node != nullptr ? node : Insert(value);
}

KIV_ListNode* KIV_SortedList::GetFirst() {
    // May be a node already marked removed; Advance steps over those, and other callers must check
    // the state.
    return KIV_TreeFirst(m_head);
}

KIV_ListNode* KIV_SortedList::GetNext(KIV_ListNode* node) {
    return KIV_TreeNext(node);
}

// Changes only the link between the parent and the subtree. The children of the node taken out are
// left for the caller to move.
void KIV_SortedList::Transplant(KIV_ListNode* node, KIV_ListNode* with) {
    KIV_ListNode* parent = node->parent;
    if (parent == nullptr)
        m_head = with;
    else if (node == KIV_TreeLess(parent))
        KIV_TreeLess(parent) = with;
    else
        KIV_TreeGreater(parent) = with;
    if (with != nullptr) with->parent = parent;
}

void KIV_SortedList::RemoveNode(KIV_ListNode* node) {
    if (node == nullptr || node->removed == KIV_NODE_DETACHED) return;
    if (node->useCount != 0) {
        node->removed = KIV_NODE_REMOVED;
        return;
    }
    // The node itself leaves the tree; with two children its in-order
    // successor moves into its place. Every other node stays where it is, so
    // a walk standing on any of them is unaffected.
    if (KIV_TreeLess(node) == nullptr) {
        Transplant(node, KIV_TreeGreater(node));
    } else if (KIV_TreeGreater(node) == nullptr) {
        Transplant(node, KIV_TreeLess(node));
    } else {
        // The leftmost node of the greater subtree has no less child, so its greater child alone
        // can fill the place it leaves.
        KIV_ListNode* successor = KIV_TreeFirst(KIV_TreeGreater(node));
        // Removing 5 with children 3 and 8, where 6 is the less child of 8: 6 leaves 8, takes 8 as
        // its greater child, then takes the place of 5 with 3 as its less child. Had 8 been the
        // successor itself, its greater subtree would simply stay.
        if (successor->parent != node) {
            Transplant(successor, KIV_TreeGreater(successor));
            KIV_TreeGreater(successor) = KIV_TreeGreater(node);
            KIV_TreeGreater(successor)->parent = successor;
        }
        Transplant(node, successor);
        KIV_TreeLess(successor) = KIV_TreeLess(node);
        KIV_TreeLess(successor)->parent = successor;
    }
    FreeNode(node);
}

void KIV_SortedList::ReleaseTree() {
    // Children come before parents, so freeing a node cannot cut off a part of the tree still to
    // be visited.
    KIV_ReleaseTree(m_head, [this](KIV_ListNode* node) {
        if (node->useCount != 0)
            Detach(node);
        else
            FreeNode(node);
    });
    m_head = nullptr;
    m_count = 0;
}

void KIV_SortedList::RemoveAll() {
    ReleaseTree();
}

void KIV_SortedList::Clear() {
    bool anyHeld = false;
    // The scan includes marked nodes, since a walk may be standing on one. Without any hold, one
    // pool reset replaces freeing node by node.
    for (KIV_ListNode* node = GetFirst(); node != nullptr && !anyHeld; node = GetNext(node))
        anyHeld = node->useCount != 0;
    if (ResetOwnedPool(anyHeld)) {
        m_head = nullptr;
        m_count = 0;
    } else {
        ReleaseTree();
    }
}

// ---------------------------------------------------------------------------
// KIV_ListIterator

KIV_ListIterator::~KIV_ListIterator() {
    // Only drops the hold. A marked node stays linked until another walk or RemoveNode reaches it.
    if (m_current != nullptr && m_list != nullptr) m_list->DropHold(m_current);
}

void* KIV_ListIterator::Advance(KIV_ListIterator* iterator, KIV_ListNode* node) {
    KIV_List* list = iterator->m_list;
    while (node != nullptr && node->removed != KIV_NODE_LIVE) {
        // Must be read before RemoveNode, which may free the node or move its links.
        KIV_ListNode* next = list->GetNext(node);
        list->RemoveNode(node);  // frees it unless another walk still holds it
        node = next;
    }
    iterator->m_current = node;
    if (node == nullptr) return nullptr;
    // Raised as a pair with m_holds; DropHold lowers both. A live node that stores null also
    // answers null, but then m_current stays set.
    ++node->useCount;
    ++list->m_holds;
    return node->value;
}

void* KIV_ListIterator::First(KIV_List* list, KIV_ListIterator* iterator) {
    // An iterator reused without Stop lets go of its old node first.
    if (iterator->m_current != nullptr && iterator->m_list != nullptr)
        iterator->m_list->DropHold(iterator->m_current);
    iterator->m_current = nullptr;
    iterator->m_list = list;
    if (list == nullptr) return nullptr;
    return Advance(iterator, list->GetFirst());
}

void* KIV_ListIterator::Next(KIV_ListIterator* iterator) {
    KIV_ListNode* current = iterator->m_current;
    if (current == nullptr) return nullptr;
    KIV_List* list = iterator->m_list;
    // Found before the hold is dropped, because DropHold may free a detached node. With A, B, C
    // and B removed while the walk stands on it, this still finds C; B stays linked until a later
    // walk passes from A and frees it.
    KIV_ListNode* next = list->GetNext(current);
    iterator->m_current = nullptr;
    list->DropHold(current);
    return Advance(iterator, next);
}

KIV_ListNode* KIV_ListIterator::Stop(KIV_ListIterator* iterator) {
    KIV_ListNode* current = iterator->m_current;
    if (current == nullptr) return nullptr;
    KIV_List* list = iterator->m_list;
    list->EndIteration(current);
    iterator->m_current = nullptr;
    // DropHold answers true when it freed the node, and the pointer must not be handed out then.
    return list->DropHold(current) ? nullptr : current;
}
