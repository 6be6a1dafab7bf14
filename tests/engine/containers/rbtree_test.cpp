/*
 * Fills KIV_RBTree through a comparison that never reports equality, then reads the raw nodes to
 * check links, colours, height and walk order against a stable sort. The fixture owns the pool
 * that the nodes are drawn from, so a test can also compare the pool's free count with its full
 * capacity once a tree has been emptied.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "engine/containers/kiv_rbtree.h"

namespace {

struct Item {
    int key;
    int order;  // insertion order, to see how ties are placed
};

// Like the renderer's depth compare: never answers 0, so ties go to the greater side.
int CompareItems(const void* a, const void* b) {
    return static_cast<const Item*>(a)->key < static_cast<const Item*>(b)->key ? -1 : 1;
}

// Checks the colour rules and the links below the node; answers its black height.
int BlackHeight(const KIV_ListNode* node, const KIV_ListNode* parent) {
    // An empty subtree counts as one black leaf, so a lone black root has black height 2.
    if (node == nullptr) return 1;
    EXPECT_EQ(node->parent, parent);
    // Tree nodes reuse the list node's fields: `prev` is the smaller child, `next` the greater one
    // and `removed` holds the colour.
    if (node->removed == KIV_RB_RED) {
        EXPECT_FALSE(node->prev != nullptr && node->prev->removed == KIV_RB_RED)
            << "red node with a red child";
        EXPECT_FALSE(node->next != nullptr && node->next->removed == KIV_RB_RED)
            << "red node with a red child";
    }
    int less = BlackHeight(node->prev, node);
    int greater = BlackHeight(node->next, node);
    EXPECT_EQ(less, greater) << "unequal black heights";
    return less + (node->removed == KIV_RB_BLACK ? 1 : 0);
}

int Height(const KIV_ListNode* node) {
    return node == nullptr ? 0 : 1 + std::max(Height(node->prev), Height(node->next));
}

class KivRBTree : public ::testing::Test {
  protected:
    void SetUp() override {
        pool = KIV_Memory::Global().CreatePool(64, nullptr, "tree nodes", sizeof(KIV_ListNode), 3,
                                               KIV_LIST_POOL_FLAGS);
    }
    // The trees are locals of the test bodies, so they are gone before their pool is destroyed.
    void TearDown() override { KIV_Memory::Global().DestroyPool(pool); }
    // Capacity with nothing handed out; chunks added by growth are included.
    uint32_t FreeWhenEmpty() const { return pool->itemsPerChunk * KIV_Pool::CountChunks(pool); }

    KIV_PoolDesc* pool = nullptr;
};

TEST_F(KivRBTree, StaysBalancedAndWalksInOrder) {
    struct Case {
        const char* name;
        std::vector<int> keys;
    };
    std::vector<int> ascending(1000), descending(1000), random(2000);
    for (int i = 0; i < 1000; ++i) ascending[i] = i, descending[i] = 1000 - i;
    // The fixed seed gives the same keys on each run.
    std::mt19937 gen(7);
    for (int& k : random) k = int(gen() % 300);  // many ties
    const Case cases[] = {{"ascending", ascending}, {"descending", descending}, {"random with ties", random}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Item> items;
        for (size_t i = 0; i < c.keys.size(); ++i) items.push_back({c.keys[i], int(i)});
        KIV_RBTree tree(CompareItems, pool);
        // The tree keeps pointers to the items, so `items` must be complete before the first
        // insert; a later push_back could move them.
        for (Item& item : items) tree.Insert(&item);
        EXPECT_EQ(tree.GetCount(), items.size());
        ASSERT_NE(tree.GetRoot(), nullptr);
        EXPECT_EQ(tree.GetRoot()->removed, KIV_RB_BLACK);
        BlackHeight(tree.GetRoot(), nullptr);
        // A red-black tree of n nodes is at most 2*log2(n+1) high: 1000 items give 2*10 = 20,
        // where an unbalanced tree fed ascending keys would reach 1000.
        int bound = 2 * int(std::ceil(std::log2(double(items.size()) + 1)));
        EXPECT_LE(Height(tree.GetRoot()), bound);

        std::vector<Item> expected = items;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const Item& a, const Item& b) { return a.key < b.key; });
        std::vector<const Item*> walked;
        for (KIV_ListNode* n = tree.GetFirst(); n != nullptr; n = KIV_RBTree::GetNext(n))
            walked.push_back(static_cast<const Item*>(n->value));
        ASSERT_EQ(walked.size(), expected.size());
        for (size_t i = 0; i < walked.size(); ++i) {
            EXPECT_EQ(walked[i]->key, expected[i].key);
            EXPECT_EQ(walked[i]->order, expected[i].order);  // ties keep insertion order
        }
        tree.RemoveAll();
    }
}

TEST_F(KivRBTree, RemoveAllGivesEveryNodeBack) {
    std::vector<Item> items(500);
    // 37 and 101 share no factor, so the keys run through 0 to 100 in scattered order and each
    // occurs four or five times.
    for (int i = 0; i < 500; ++i) items[i] = {(i * 37) % 101, i};
    KIV_RBTree tree(CompareItems, pool);
    for (Item& item : items) tree.Insert(&item);
    EXPECT_GT(KIV_Pool::CountChunks(pool), 1u);
    tree.RemoveAll();
    EXPECT_EQ(tree.GetCount(), 0u);
    EXPECT_EQ(tree.GetRoot(), nullptr);
    EXPECT_EQ(tree.GetFirst(), nullptr);
    EXPECT_EQ(KIV_Pool::CountFree(pool), FreeWhenEmpty());
    // The emptied tree fills again from scratch.
    tree.Insert(&items[0]);
    EXPECT_EQ(tree.GetCount(), 1u);
    EXPECT_EQ(tree.GetRoot()->removed, KIV_RB_BLACK);
    tree.RemoveAll();
    // Emptying an already empty tree must leave the free count unchanged.
    tree.RemoveAll();
    EXPECT_EQ(KIV_Pool::CountFree(pool), FreeWhenEmpty());
}

}  // namespace
