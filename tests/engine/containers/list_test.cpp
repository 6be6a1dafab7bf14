/*
 * Checks the pool-backed lists KIV_List and KIV_SortedList, above all what happens when entries
 * are removed while iterators stand on them. An iterator holds its current node through useCount;
 * removing a held node clears its value and marks it, and a later walk that passes it without
 * holds unlinks it, while emptying the list detaches it instead. Parameterised tests run the same
 * steps on a list with its own pool, one on a shared pool and a sorted one. Pool counts show
 * whether nodes really went back, and the sorted list is also checked as a tree with parent links.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "engine/containers/kiv_list.h"

namespace {

// Stores a small integer directly as the pointer value, so nothing is allocated or dereferenced.
// Zero must not be used: a null value ends an iteration and is also what a removed node holds.
void* V(uintptr_t n) {
    return reinterpret_cast<void*>(n);
}
int N(const void* p) {
    return int(reinterpret_cast<uintptr_t>(p));
}

// Orders small integers stored as values. Removed entries have their value
// cleared; the lists must never hand one of those to the callback.
int CompareInts(const void* a, const void* b) {
    // ADD_FAILURE records the failure and lets the comparison go on with null counting as 0, so
    // the list operation still finishes.
    if (a == nullptr || b == nullptr) ADD_FAILURE() << "compare called with a cleared value";
    uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Counts nodes taken from the pool, including removed ones that are still linked or held. It can
// therefore exceed GetCount, which covers live entries only, and the tests use the difference to
// see when a node is really given back.
uint32_t NodesInUse(const KIV_PoolDesc* pool) {
    return pool->itemsPerChunk * KIV_Pool::CountChunks(pool) - KIV_Pool::CountFree(pool);
}

// Live values in walk order, without an iterator.
std::vector<int> Contents(KIV_List& list) {
    std::vector<int> out;
    for (KIV_ListNode* n = list.GetFirst(); n != nullptr; n = list.GetNext(n))
        if (n->removed == KIV_NODE_LIVE) out.push_back(N(n->value));
    return out;
}

// Checks the parent links, the order and the count of a sorted list's tree.
void ExpectValidTree(KIV_SortedList& list) {
    // In a sorted list prev and next are the left and right children, not neighbours, so both must
    // point back through parent. Order is checked separately by walking with GetNext.
    KIV_ListNode* root = list.GetRoot();
    if (root != nullptr) {
        EXPECT_EQ(root->parent, nullptr);
    }
    size_t steps = 0, live = 0;
    const void* last = nullptr;
    for (KIV_ListNode* n = list.GetFirst(); n != nullptr; n = list.GetNext(n)) {
        // The bound turns a cycle in the links into a failure instead of a hang. The assertion
        // leaves only this helper; the calling test carries on.
        ASSERT_LT(++steps, 100000u) << "walk does not end";
        if (n->prev != nullptr) {
            EXPECT_EQ(n->prev->parent, n);
        }
        if (n->next != nullptr) {
            EXPECT_EQ(n->next->parent, n);
        }
        // A node reachable from the list may be live or marked as removed, but a detached one must
        // no longer be linked.
        EXPECT_NE(n->removed, KIV_NODE_DETACHED);
        if (n->removed != KIV_NODE_LIVE) continue;
        // Only live values are compared, since a marked node's value is cleared. Equal neighbours
        // are allowed, hence LE.
        if (last != nullptr) {
            EXPECT_LE(list.GetCompare()(last, n->value), 0);
        }
        last = n->value;
        ++live;
    }
    EXPECT_EQ(live, list.GetCount());
}

enum class Kind { Plain, Shared, Sorted };

// A list of each kind; the shared one sits on a pool the fixture owns.
class KivListKinds : public ::testing::TestWithParam<Kind> {
  protected:
    void SetUp() override {
        if (GetParam() == Kind::Sorted) {
            list = std::make_unique<KIV_SortedList>(16, CompareInts);
        } else if (GetParam() == Kind::Shared) {
            shared = KIV_Memory::Global().CreatePool(16, nullptr, "test nodes", sizeof(KIV_ListNode), 3,
                                                     KIV_LIST_POOL_FLAGS);
            list = std::make_unique<KIV_List>(shared, 0);
        } else {
            list = std::make_unique<KIV_List>(nullptr, 16);
        }
    }
    void TearDown() override {
        // The list has to go first: its destructor returns its nodes to the shared pool, which
        // must exist until then and is expected to be empty before it is destroyed.
        list.reset();
        if (shared != nullptr) {
            EXPECT_EQ(NodesInUse(shared), 0u);
            KIV_Memory::Global().DestroyPool(shared);
        }
    }
    // A sorted list places entries by value whatever end is asked for, so tests that expect one
    // order from all kinds fill in ascending values.
    void Fill(std::initializer_list<int> values) {
        for (int v : values) list->AddTail(V(v));
    }
    uint32_t InUse() { return NodesInUse(list->GetPool()); }

    std::unique_ptr<KIV_List> list;
    // Stays null except for the Shared kind, which is how TearDown knows whether there is a pool
    // to destroy.
    KIV_PoolDesc* shared = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Kinds, KivListKinds, ::testing::Values(Kind::Plain, Kind::Shared, Kind::Sorted),
                         [](const auto& info) {
                             return info.param == Kind::Plain
                                        ? "Plain"
                                        : (info.param == Kind::Shared ? "Shared" : "Sorted");
                         });

TEST_P(KivListKinds, RemovalDuringIteration) {
    struct Case {
        const char* name;
        std::map<int, std::vector<int>> removeAt;  // visited value -> values removed there
        std::vector<int> visited;
        std::vector<int> remaining;
    };
    // Each row gives the removals, the values the walk must visit and what is left. In "current
    // and following", 2 and 3 are removed while the walk stands on 2: it goes on to 4, so it
    // visits 1, 2, 4, 5 and leaves 1, 4, 5. In "everything at once" the same point removes all
    // five, so the walk ends after 1, 2.
    const Case cases[] = {
        {"current", {{3, {3}}}, {1, 2, 3, 4, 5}, {1, 2, 4, 5}},
        {"head while current", {{1, {1}}}, {1, 2, 3, 4, 5}, {2, 3, 4, 5}},
        {"tail while current", {{5, {5}}}, {1, 2, 3, 4, 5}, {1, 2, 3, 4}},
        {"the following entry", {{2, {3}}}, {1, 2, 4, 5}, {1, 2, 4, 5}},
        {"current and following", {{2, {2, 3}}}, {1, 2, 4, 5}, {1, 4, 5}},
        {"all others from the first", {{1, {5, 4, 3, 2}}}, {1}, {1}},
        {"every entry as it is visited",
         {{1, {1}}, {2, {2}}, {3, {3}}, {4, {4}}, {5, {5}}},
         {1, 2, 3, 4, 5},
         {}},
        {"everything at once", {{2, {1, 2, 3, 4, 5}}}, {1, 2}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list->Clear();
        Fill({1, 2, 3, 4, 5});
        std::vector<int> visited;
        KIV_ListIterator it;
        for (void* v = KIV_ListIterator::First(list.get(), &it); v != nullptr;
             v = KIV_ListIterator::Next(&it)) {
            visited.push_back(N(v));
            auto found = c.removeAt.find(N(v));
            if (found == c.removeAt.end()) continue;
            for (int r : found->second) {
                EXPECT_TRUE(list->Remove(V(r)));
            }
        }
        EXPECT_EQ(visited, c.visited);
        EXPECT_EQ(Contents(*list), c.remaining);
        // The count drops at the removal itself, even where the node is still linked and only
        // marked.
        EXPECT_EQ(list->GetCount(), c.remaining.size());
        // The next walk gives back whatever was left marked.
        KIV_ListIterator again;
        for (void* v = KIV_ListIterator::First(list.get(), &again); v != nullptr;
             v = KIV_ListIterator::Next(&again)) {
        }
        EXPECT_EQ(InUse(), c.remaining.size());
        if (c.remaining.empty()) {
            EXPECT_EQ(list->GetFirst(), nullptr);
        }
        // The other kinds use next and prev as plain list links, so the tree check would not hold
        // for them.
        if (auto* sorted = dynamic_cast<KIV_SortedList*>(list.get())) ExpectValidTree(*sorted);
    }
}

TEST_P(KivListKinds, NestedIterationsWithInnerRemoval) {
    Fill({1, 2, 3, 4, 5});
    std::vector<int> outerSeen;
    KIV_ListIterator outer;
    for (void* v = KIV_ListIterator::First(list.get(), &outer); v != nullptr;
         v = KIV_ListIterator::Next(&outer)) {
        outerSeen.push_back(N(v));
        if (N(v) != 2) continue;
        std::vector<int> innerSeen;
        KIV_ListIterator inner;
        for (void* w = KIV_ListIterator::First(list.get(), &inner); w != nullptr;
             w = KIV_ListIterator::Next(&inner)) {
            innerSeen.push_back(N(w));
            // 3 is held by the inner walk alone, 2 by both. Each is removed after it was visited,
            // so the inner walk still sees all five values, while the outer one must later skip 3.
            if (N(w) == 2 || N(w) == 3) list->Remove(w);  // 2 is also the outer walk's entry
        }
        EXPECT_EQ(innerSeen, (std::vector<int>{1, 2, 3, 4, 5}));
        EXPECT_EQ(InUse(), 5u);  // both removed nodes are still linked
        // The inner walk has dropped its own hold on 2 and must leave the outer walk's hold in
        // place.
        EXPECT_EQ(outer.m_current->useCount, 1u);
    }
    EXPECT_EQ(outerSeen, (std::vector<int>{1, 2, 4, 5}));
    EXPECT_EQ(InUse(), 4u);  // the outer walk passed 3 with no holds left
    KIV_ListIterator third;
    for (void* v = KIV_ListIterator::First(list.get(), &third); v != nullptr;
         v = KIV_ListIterator::Next(&third)) {
    }
    // The outer walk skipped and unlinked 3, but 2 was its own current node and stayed linked,
    // marked, when it moved on. This third walk passes 2 without holds and gives it back, taking
    // the count from 4 to 3.
    EXPECT_EQ(InUse(), 3u);
    EXPECT_EQ(Contents(*list), (std::vector<int>{1, 4, 5}));
}

TEST_P(KivListKinds, StopReleasesTheHold) {
    Fill({1, 2, 3});
    KIV_ListIterator it;
    EXPECT_EQ(N(KIV_ListIterator::First(list.get(), &it)), 1);
    EXPECT_EQ(N(KIV_ListIterator::Next(&it)), 2);
    KIV_ListNode* node = KIV_ListIterator::Stop(&it);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(N(node->value), 2);
    // Stop hands back the node it stood on with the hold already dropped, so the caller gets a
    // pointer that no longer protects the node from removal.
    EXPECT_EQ(node->useCount, 0u);
    EXPECT_EQ(KIV_ListIterator::Next(&it), nullptr);
    EXPECT_EQ(KIV_ListIterator::Stop(&it), nullptr);
    // Once free, removal unlinks at once.
    EXPECT_TRUE(list->Remove(V(2)));
    EXPECT_EQ(InUse(), 2u);
}

// Emptying the list at once while a walk stands on a node: the node is
// detached, the walk ends at its next step, and the node goes back to the
// pool with its last hold, whichever way the hold is released.
TEST_P(KivListKinds, EmptyingWithAHeldNode) {
    enum class Empty { Clear, RemoveAll };
    enum class Release { Next, Stop, Destroy };
    for (Empty how : {Empty::Clear, Empty::RemoveAll}) {
        for (Release release : {Release::Next, Release::Stop, Release::Destroy}) {
            // The tens digit is the way of emptying and the units digit the way of release: 12
            // means RemoveAll with Destroy.
            SCOPED_TRACE(int(how) * 10 + int(release));
            list->Clear();
            ASSERT_EQ(InUse(), 0u);
            Fill({1, 2, 3, 4});
            // Kept on the heap so that the Destroy case can run the iterator's destructor at a
            // chosen moment, before the counts are checked.
            auto it = std::make_unique<KIV_ListIterator>();
            KIV_ListIterator::First(list.get(), it.get());
            EXPECT_EQ(N(KIV_ListIterator::Next(it.get())), 2);
            if (how == Empty::Clear)
                list->Clear();
            else
                list->RemoveAll();
            EXPECT_EQ(list->GetCount(), 0u);
            EXPECT_EQ(list->Contains(V(2)), nullptr);
            EXPECT_EQ(InUse(), 1u);  // only the held node is kept
            // The list is usable at once, even by a second emptying.
            list->AddTail(V(9));
            list->Clear();
            list->AddTail(V(8));
            EXPECT_EQ(Contents(*list), (std::vector<int>{8}));
            // One node is the detached 2, still held by the walk, and the other is the live 8. The
            // node for 9 went back with the second Clear, which must not touch the detached node.
            EXPECT_EQ(InUse(), 2u);
            switch (release) {
                case Release::Next:
                    // The list holds 8 again, yet the walk must end: a detached node has no way
                    // back into the list.
                    EXPECT_EQ(KIV_ListIterator::Next(it.get()), nullptr);
                    break;
                case Release::Stop:
                    KIV_ListIterator::Stop(it.get());
                    break;
                case Release::Destroy:
                    it.reset();
                    break;
            }
            // Whichever way the hold ended, the detached node is now back in the pool and only the
            // node for 8 remains.
            EXPECT_EQ(InUse(), 1u);
            EXPECT_EQ(Contents(*list), (std::vector<int>{8}));
        }
    }
}

TEST_P(KivListKinds, RemoveAllWithTheHeadHeldEnds) {
    Fill({1, 2, 3});
    KIV_ListIterator it;
    EXPECT_EQ(N(KIV_ListIterator::First(list.get(), &it)), 1);
    // The held head cannot go back to the pool yet. Emptying by taking the first node until none
    // is left would never end if that node were merely marked and stayed first.
    list->RemoveAll();
    EXPECT_EQ(list->GetCount(), 0u);
    EXPECT_EQ(Contents(*list), std::vector<int>{});
    EXPECT_EQ(KIV_ListIterator::Next(&it), nullptr);
    KIV_ListIterator again;
    EXPECT_EQ(KIV_ListIterator::First(list.get(), &again), nullptr);
    EXPECT_EQ(InUse(), 0u);
}

TEST_P(KivListKinds, FindContainsAndRemove) {
    Fill({4, 2, 7});
    EXPECT_EQ(N(list->Contains(V(7))), 7);
    EXPECT_EQ(list->Contains(V(5)), nullptr);
    ASSERT_NE(list->FindNode(V(2)), nullptr);
    EXPECT_FALSE(list->Remove(V(5)));
    EXPECT_TRUE(list->Remove(V(2)));
    EXPECT_FALSE(list->Remove(V(2)));
    EXPECT_EQ(list->GetCount(), 2u);
    // No walk holds anything here, so the removed node returns to the pool at once instead of
    // staying marked.
    EXPECT_EQ(InUse(), 2u);
}

TEST(KivList, HeadTailOrderAndNames) {
    KIV_List list;
    EXPECT_EQ(list.GetPool()->flags, KIV_POOL_PRIVATE | KIV_POOL_KEEP_EXTENSIONS);
    EXPECT_STREQ(list.GetPool()->name, "KIV_List::m_listData");
    const char* names[] = {"Rock", "tree", "Hut"};
    list.AddTail(const_cast<char*>(names[1]));
    list.AddTail(const_cast<char*>(names[2]));
    list.AddHead(const_cast<char*>(names[0]));
    std::vector<const char*> order;
    for (KIV_ListNode* n = list.GetFirst(); n != nullptr; n = list.GetNext(n))
        order.push_back(static_cast<const char*>(n->value));
    // These vectors compare the pointers, not the text, so the list must hand back the very
    // pointers it was given.
    EXPECT_EQ(order, (std::vector<const char*>{names[0], names[1], names[2]}));
    // Lookup by name reads each value as a C string, ignores case and needs the whole name: "hu"
    // does not find "Hut". The result is the stored pointer, not the one searched for.
    EXPECT_EQ(list.FindByName("TREE"), names[1]);
    EXPECT_EQ(list.FindByName("hut"), names[2]);
    EXPECT_EQ(list.FindByName("hu"), nullptr);
    list.Remove(const_cast<char*>(names[1]));
    EXPECT_EQ(list.FindByName("tree"), nullptr);
}

TEST(KivList, SharedPoolIsLeftToItsOwner) {
    KIV_PoolDesc* pool = KIV_Memory::Global().CreatePool(8, nullptr, "shared nodes", sizeof(KIV_ListNode), 3,
                                                         KIV_LIST_POOL_FLAGS);
    {
        KIV_List a(pool), b(pool);
        std::vector<int> evens;
        // Odd numbers go to one list and even ones to the other, 200 each, so their nodes
        // alternate in the pool. Clearing one list must pick out its own nodes and leave the
        // other's intact.
        for (int i = 1; i <= 400; ++i) {
            (i % 2 ? a : b).AddTail(V(i));
            if (i % 2 == 0) evens.push_back(i);
        }
        EXPECT_GT(KIV_Pool::CountChunks(pool), 1u);
        a.Clear();
        EXPECT_EQ(NodesInUse(pool), 200u);
        EXPECT_EQ(Contents(b), evens);
    }
    // Both lists have been destroyed at the end of the block above, which must come before the
    // pool is destroyed.
    EXPECT_EQ(NodesInUse(pool), 0u);
    KIV_Memory::Global().DestroyPool(pool);
}

// A list on a shared pool gives every node back when it is emptied once the
// walks over it have ended, however they ended, and the pool hands the same
// nodes out again without growing.
TEST(KivList, ClearAfterEndedWalksGivesEveryNodeBack) {
    KIV_PoolDesc* pool = KIV_Memory::Global().CreatePool(8, nullptr, "shared nodes", sizeof(KIV_ListNode), 3,
                                                         KIV_LIST_POOL_FLAGS);
    // Read from the pool rather than assumed to equal the 8 passed in. Each round fills exactly
    // one chunk, so a single node not given back would force a second chunk in the next round.
    const uint32_t capacity = pool->itemsPerChunk;
    {
        KIV_List list(pool);
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            for (uint32_t i = 1; i <= capacity; ++i) list.AddTail(V(i));
            EXPECT_EQ(NodesInUse(pool), capacity);
            // Three ways for a walk to end: running off the end, being stopped midway, and being
            // started again while it still holds a node. A hold left behind by any of them would
            // keep its node out of the pool after Clear.
            KIV_ListIterator whole, stopped, restarted;
            int walked = 0;
            for (void* v = KIV_ListIterator::First(&list, &whole); v != nullptr;
                 v = KIV_ListIterator::Next(&whole))
                ++walked;
            EXPECT_EQ(walked, int(capacity));
            KIV_ListIterator::First(&list, &stopped);
            KIV_ListIterator::Next(&stopped);
            KIV_ListIterator::Stop(&stopped);
            KIV_ListIterator::First(&list, &restarted);
            KIV_ListIterator::Next(&restarted);
            KIV_ListIterator::First(&list, &restarted);  // a new walk lets go of the old node
            KIV_ListIterator::Stop(&restarted);
            // A removed node passed by no walk goes back with the rest.
            KIV_ListIterator holder;
            KIV_ListIterator::First(&list, &holder);
            list.Remove(V(1));
            KIV_ListIterator::Stop(&holder);
            list.Clear();
            EXPECT_EQ(list.GetCount(), 0u);
            EXPECT_EQ(list.GetFirst(), nullptr);
            EXPECT_EQ(NodesInUse(pool), 0u);
            EXPECT_EQ(KIV_Pool::CountChunks(pool), 1u);
        }
    }
    KIV_Memory::Global().DestroyPool(pool);
}

TEST(KivSortedList, EqualValuesGoAfterExistingOnes) {
    struct Item {
        int key;
        char tag;
    };
    Item items[] = {{5, 'a'}, {3, 'b'}, {5, 'c'}, {1, 'd'}};
    KIV_SortedList list(0, [](const void* a, const void* b) {
        return static_cast<const Item*>(a)->key - static_cast<const Item*>(b)->key;
    });
    // AddHead and AddTail both insert by key here. Key 1 (d) comes first, then 3 (b), then the two
    // fives in the order they were added, a before c, which gives "dbac".
    list.AddTail(&items[0]);
    list.AddHead(&items[1]);
    list.AddTail(&items[2]);
    list.AddHead(&items[3]);
    std::string order;
    KIV_ListIterator it;
    for (void* v = KIV_ListIterator::First(&list, &it); v != nullptr; v = KIV_ListIterator::Next(&it))
        order += static_cast<Item*>(v)->tag;
    EXPECT_EQ(order, "dbac");
    EXPECT_EQ(list.GetCount(), 4u);
}

TEST(KivSortedList, StopLeavesTheTreeAsItWas) {
    KIV_SortedList list(0, CompareInts);
    for (int v : {50, 20, 80, 10, 30, 70, 90, 25, 35}) list.AddTail(V(v));
    // Records each node's address, links, value and hold count in walk order, so a moved node, a
    // changed link or a hold that was not released makes the two snapshots differ.
    auto shape = [&] {
        std::vector<std::vector<const void*>> out;
        for (KIV_ListNode* n = list.GetFirst(); n != nullptr; n = list.GetNext(n))
            out.push_back(
                {n, n->next, n->prev, n->parent, n->value, reinterpret_cast<void*>(uintptr_t(n->useCount))});
        return out;
    };
    auto before = shape();
    KIV_ListIterator it;
    EXPECT_EQ(N(KIV_ListIterator::First(&list, &it)), 10);
    EXPECT_EQ(N(KIV_ListIterator::Next(&it)), 20);
    EXPECT_EQ(N(KIV_ListIterator::Next(&it)), 25);
    KIV_ListIterator::Stop(&it);
    EXPECT_EQ(shape(), before);
    ExpectValidTree(list);
}

// A node with two children leaves the tree itself; its successor moves up.
// The successor may be the node a walk stands on and must survive.
TEST(KivSortedList, RemovingANodeKeepsAHeldSuccessor) {
    KIV_SortedList list(0, CompareInts);
    for (int v : {50, 30, 80, 70, 90, 75}) list.AddTail(V(v));
    KIV_ListIterator it;
    void* v = KIV_ListIterator::First(&list, &it);
    while (N(v) != 70) v = KIV_ListIterator::Next(&it);
    KIV_ListNode* held = it.m_current;
    // 70 is the smallest value above 50, so its node takes the root's place. The node itself has
    // to move: copying 70 into the old root and freeing the successor would pull the node from
    // under the walk.
    EXPECT_TRUE(list.Remove(V(50)));  // the root: successor 70
    EXPECT_EQ(list.GetRoot(), held);
    EXPECT_EQ(held->value, V(70));
    // Six nodes less the one for 50, which the walk had already left and which therefore goes back
    // at once.
    EXPECT_EQ(NodesInUse(list.GetPool()), 5u);
    ExpectValidTree(list);
    std::vector<int> rest;
    for (v = KIV_ListIterator::Next(&it); v != nullptr; v = KIV_ListIterator::Next(&it)) rest.push_back(N(v));
    // The walk continues from the moved node by its new links and must neither repeat 70 nor miss
    // 75.
    EXPECT_EQ(rest, (std::vector<int>{75, 80, 90}));
    EXPECT_EQ(Contents(list), (std::vector<int>{30, 70, 75, 80, 90}));
}

TEST(KivSortedList, InsertionDuringIteration) {
    KIV_SortedList list(0, CompareInts);
    for (int v : {10, 20, 30, 40}) list.AddTail(V(v));
    std::vector<int> seen;
    // Needed because the added 20 lands after the current one and is visited too. Without the flag
    // that visit would add another 20, and so on without end.
    bool changed = false;
    KIV_ListIterator it;
    for (void* v = KIV_ListIterator::First(&list, &it); v != nullptr; v = KIV_ListIterator::Next(&it)) {
        seen.push_back(N(v));
        if (N(v) == 20 && !changed) {
            changed = true;
            list.AddTail(V(25));
            list.AddTail(V(5));   // before the walk's position: not visited
            list.AddTail(V(20));  // equal to the current entry: goes after it
            list.Remove(V(30));
            // A nested walk sees the new order at once.
            KIV_ListIterator inner;
            std::vector<int> all;
            for (void* w = KIV_ListIterator::First(&list, &inner); w != nullptr;
                 w = KIV_ListIterator::Next(&inner))
                all.push_back(N(w));
            EXPECT_EQ(all, (std::vector<int>{5, 10, 20, 20, 25, 40}));
        }
    }
    // 25 and the second 20 were inserted ahead of the walk and are visited, 5 lies behind it, and
    // 30 was removed before it was reached.
    EXPECT_EQ(seen, (std::vector<int>{10, 20, 20, 25, 40}));
    ExpectValidTree(list);
}

TEST(KivSortedList, FindSkipsRemovedNodes) {
    KIV_SortedList list(0, CompareInts);
    for (int v : {5, 3, 8}) list.AddTail(V(v));
    KIV_ListNode* first5 = list.FindNode(V(5));
    ASSERT_NE(first5, nullptr);
    EXPECT_EQ(list.FindOrInsert(V(5)), first5);
    EXPECT_EQ(list.GetCount(), 3u);
    // 6 is not in the list, so this inserts it and the count goes from 3 to 4, unlike the call for
    // 5 above, which returned the existing node.
    KIV_ListNode* second5 = list.FindOrInsert(V(6));
    EXPECT_EQ(list.GetCount(), 4u);
    EXPECT_EQ(second5->value, V(6));
    list.AddTail(V(5));

    // Hold the first 5 and remove it: it stays in the tree, cleared and marked.
    KIV_ListIterator it;
    void* v = KIV_ListIterator::First(&list, &it);
    while (it.m_current != first5) v = KIV_ListIterator::Next(&it);
    EXPECT_EQ(N(v), 5);
    EXPECT_TRUE(list.Remove(V(5)));
    EXPECT_EQ(first5->removed, KIV_NODE_REMOVED);
    // The marked node is still in the tree at the place of a 5, so the search has to go past it to
    // reach the second 5.
    KIV_ListNode* found = list.FindNode(V(5));
    ASSERT_NE(found, nullptr);
    EXPECT_NE(found, first5);
    EXPECT_TRUE(list.Remove(V(5)));
    EXPECT_EQ(list.FindNode(V(5)), nullptr);
    // Searches and insertions around the marked node never hand its cleared
    // value to the callback (CompareInts fails the test if they do).
    for (int n : {1, 4, 5, 7, 9}) list.FindOrInsert(V(n));
    ExpectValidTree(list);
    std::vector<int> rest;
    for (v = KIV_ListIterator::Next(&it); v != nullptr; v = KIV_ListIterator::Next(&it)) rest.push_back(N(v));
    // The new 5 went in before the walk's (removed) position.
    EXPECT_EQ(rest, (std::vector<int>{6, 7, 8, 9}));
    // With both original fives removed, 3, 6 and 8 were left; the loop added 1, 4, 5, 7 and 9. The
    // 5 had to be inserted anew, since the marked node does not count as a match.
    EXPECT_EQ(Contents(list), (std::vector<int>{1, 3, 4, 5, 6, 7, 8, 9}));
}

// Random insertions and removals, some of them while walks hold nodes,
// checked against a model.
TEST(KivSortedList, MatchesAModelUnderRandomChanges) {
    // The fixed seed gives the same sequence on every run, so a failure can be repeated.
    std::mt19937 random(1234);
    KIV_SortedList list(0, CompareInts);
    std::multiset<int> model;
    for (int round = 0; round < 3000; ++round) {
        // Values run from 1 to 200, so zero never occurs, and 3000 rounds over so few values
        // produce many duplicates.
        int value = 1 + int(random() % 200);
        if (random() % 3 != 0) {
            list.AddTail(V(value));
            model.insert(value);
        } else {
            bool removed = list.Remove(V(value));
            auto at = model.find(value);
            EXPECT_EQ(removed, at != model.end());
            // Erases through the iterator to drop one entry, as Remove does; erasing by value
            // would drop every equal entry from the model.
            if (at != model.end()) model.erase(at);
        }
        if (round % 500 == 0) {
            KIV_ListIterator it;
            // Runs in rounds 0, 500 and so on up to 2500, removing about a quarter of the visited
            // entries while the walk holds them. The value is the integer itself, so it can still
            // be looked up in the model after Remove has cleared the node.
            for (void* v = KIV_ListIterator::First(&list, &it); v != nullptr; v = KIV_ListIterator::Next(&it))
                if (random() % 4 == 0 && list.Remove(v)) model.erase(model.find(N(v)));
        }
    }
    ExpectValidTree(list);
    EXPECT_EQ(Contents(list), std::vector<int>(model.begin(), model.end()));
    // Must also give back nodes that are still linked but only marked as removed, or the pool
    // count would stay above zero.
    list.RemoveAll();
    EXPECT_EQ(NodesInUse(list.GetPool()), 0u);
}

}  // namespace
