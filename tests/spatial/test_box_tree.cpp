/*
 * Builds small box trees over made-up items and checks what queries return, where splitting stops
 * and how an item is placed against a split. The fixture owns the items, the tree and the result
 * buffer: a test fills the items, calls Build once, then queries, since the tree is given pointers
 * into the item vector. Randomised queries are compared with a brute-force overlap test and with
 * the callback walk. The classification test needs no tree and calls the function directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <vector>

#include "core/mem.h"
#include "spatial/box_tree.h"
#include "tests/support/test_support.h"

namespace {

// The head has to stay the first member: items are passed as void pointers, so an item's address
// must also be that of its head.
struct Item {
    tqTreeItem head;
};

// A tree over the given items, with the world's limits.
struct TreeFixture {
    std::vector<Item> items;
    tqTree* pTree = nullptr;
    std::vector<void*> out;

    // Call this after the last push_back: growing the vector later would move the items and leave
    // the stored pointers dangling.
    int Build(const float* vCenter, const float* vHalf, int iMinItems = 6) {
        pTree = tqTree_InitNewTree();
        if (!pTree) return 0;
        pTree->iMinItems = iMinItems;
        pTree->iMaxSplits = 80000;
        pTree->iMaxMemory = 41943040;
        tqTreeRoot root;
        memcpy(root.vCenter, vCenter, sizeof(root.vCenter));
        memcpy(root.vHalf, vHalf, sizeof(root.vHalf));
        root.nItems = (int)items.size();
        root.ppItems = (void**)tqMem_Alloc(sizeof(void*) * (items.size() + 1), "box.ppItems");
        for (size_t i = 0; i < items.size(); i++) {
            items[i].head.pOwner = &items[i];
            root.ppItems[i] = &items[i];
        }
        // One slot more than there are items, because a query ends its list with a null: 20 items
        // all found fill 21 slots.
        out.assign(items.size() + 1, nullptr);
        return tqTree_Build(pTree, &root);
    }
    std::vector<void*> Query(const float* vCenter, const float* vHalf) {
        int n = tqTree_Query(pTree, vCenter, vHalf, out.data());
        EXPECT_EQ(nullptr, out[(size_t)n]);
        return std::vector<void*>(out.begin(), out.begin() + n);
    }
    int Leaves() const {
        int n = 0;
        for (tqPointerNode* p = pTree->pBoxList->pFirst; p; p = p->pNext) n += ((tqTreeBox*)p->pItem)->bLeaf;
        return n;
    }
    ~TreeFixture() { tqTree_Free(pTree); }
};

// Clearing the whole item also starts its stamp at 0, which the stamp test relies on.
Item MakeItem(float x, float y, float z, float h) {
    Item it;
    memset(&it, 0, sizeof(it));
    it.head.vCenter[0] = x;
    it.head.vCenter[1] = y;
    it.head.vCenter[2] = z;
    it.head.vHalf[0] = it.head.vHalf[1] = it.head.vHalf[2] = h;
    return it;
}

// Boxes that just touch count as overlapping: centres 2 apart with halves of 1 and 1 give 2 > 2,
// which is false.
bool Overlaps(const tqTreeItem& a, const float* vCenter, const float* vHalf) {
    for (int i = 0; i < 3; i++) {
        if (fabsf(a.vCenter[i] - vCenter[i]) > a.vHalf[i] + vHalf[i]) return false;
    }
    return true;
}

}  // namespace

TEST(BoxTree, SmallTreesAreOneLeaf) {
    tqTestEnv env;
    const float vCenter[3] = {0, 0, 0}, vBig[3] = {50, 50, 50}, vSmall[3] = {3.9f, 3.9f, 3.9f};
    {
        TreeFixture t;
        for (int i = 0; i < 6; i++) t.items.push_back(MakeItem(-40.0f + 15 * i, 0, 0, 1));
        ASSERT_EQ(1, t.Build(vCenter, vBig));
        EXPECT_EQ(1, tqList_CountPointers(t.pTree->pBoxList));
        // This box spans x 48 to 50 while the last item ends at 36, so it overlaps none of the
        // six.
        const float vQ[3] = {49, 0, 0}, vQHalf[3] = {1, 1, 1};
        std::vector<void*> found = t.Query(vQ, vQHalf);
        ASSERT_EQ(6u, found.size()) << "a leaf hands out all its items, untested";
        for (int i = 0; i < 6; i++) EXPECT_EQ(&t.items[(size_t)i], found[(size_t)i]) << "in their order";
    }
    {
        TreeFixture t;
        // Forty items are well over the minimum of 6, so only the size of the world can keep this
        // tree from splitting.
        for (int i = 0; i < 40; i++) t.items.push_back(MakeItem(0.1f * i - 2, 0, 0, 0.1f));
        ASSERT_EQ(1, t.Build(vCenter, vSmall));
        EXPECT_EQ(1, tqList_CountPointers(t.pTree->pBoxList)) << "a world under 4 m is one leaf";
    }
}

TEST(BoxTree, QueriesListEveryOverlappingItemOnce) {
    tqTestEnv env;
    TreeFixture t;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-95.0f, 95.0f), size(0.1f, 6.0f);
    for (int i = 0; i < 500; i++) t.items.push_back(MakeItem(pos(rng), pos(rng) * 0.2f, pos(rng), size(rng)));
    // An item across the first split plane lands in both halves.
    t.items.push_back(MakeItem(0.0f, 0.0f, 0.0f, 2.0f));
    const float vCenter[3] = {0, 0, 0}, vHalf[3] = {100, 25, 100};
    ASSERT_EQ(1, t.Build(vCenter, vHalf));
    // Without real splitting the checks below would prove little, as a single leaf returns
    // everything.
    EXPECT_GT(t.Leaves(), 10);
    for (int q = 0; q < 200; q++) {
        float vQ[3] = {pos(rng), pos(rng) * 0.2f, pos(rng)};
        float vQHalf[3] = {size(rng), 2.0f, size(rng)};
        // The first query sits on the item that straddles the split, the likeliest one to be
        // returned twice.
        if (q == 0) vQ[0] = vQ[1] = vQ[2] = 0.0f;
        std::vector<void*> found = t.Query(vQ, vQHalf);
        std::set<void*> unique(found.begin(), found.end());
        EXPECT_EQ(unique.size(), found.size()) << "no item twice";
        // Checked in one direction only: a query may return items that do not overlap, because
        // leaves are not filtered.
        for (const Item& it : t.items) {
            if (Overlaps(it.head, vQ, vQHalf)) {
                EXPECT_TRUE(unique.count((void*)&it)) << "query " << q;
            }
        }
        // The walk for threads meets the same items, writes no stamp and stops when told.
        std::vector<Item> before = t.items;
        struct Walk {
            std::set<void*> seen;
            void* pStopAt;
        } walk{{}, nullptr};
        // The lambda captures nothing; its state arrives through pUser. Returning 1 ends the walk,
        // and FindItem then returns 1 as well.
        auto Visit = [](void* pItem, void* pUser) {
            Walk* w = (Walk*)pUser;
            w->seen.insert(pItem);
            return pItem == w->pStopAt ? 1 : 0;
        };
        EXPECT_EQ(0, tqTree_FindItem(t.pTree, vQ, vQHalf, Visit, &walk));
        // The set absorbs repeats, so the walk may visit an item more than once and still pass.
        EXPECT_EQ(unique, walk.seen) << "query " << q;
        // The copy was taken after the query, so a difference here can only come from the walk.
        EXPECT_EQ(0, memcmp(before.data(), t.items.data(), sizeof(Item) * before.size()));
        if (!found.empty()) {
            walk = {{}, found[found.size() / 2]};
            EXPECT_EQ(1, tqTree_FindItem(t.pTree, vQ, vQHalf, Visit, &walk));
            // Equality is allowed: with one item found, the walk stops on it having seen all there
            // is.
            EXPECT_LE(walk.seen.size(), unique.size());
        }
    }
}

TEST(BoxTree, StampsNeverHideItems) {
    tqTestEnv env;
    TreeFixture t;
    for (int i = 0; i < 20; i++) t.items.push_back(MakeItem(-9.0f + i, 0, 0, 0.4f));
    const float vCenter[3] = {0, 0, 0}, vHalf[3] = {10, 10, 10};
    ASSERT_EQ(1, t.Build(vCenter, vHalf));
    // Fresh items carry stamp 0, and the visibility pass writes frame numbers into the same
    // field; neither may make a query skip an item.
    const float vAll[3] = {10, 10, 10};
    EXPECT_EQ(20u, t.Query(vCenter, vAll).size()) << "first query";
    // A query that compared stamps before advancing its counter would take every item for already
    // returned.
    for (Item& it : t.items) it.head.iStamp = t.pTree->iQueryCount;
    EXPECT_EQ(20u, t.Query(vCenter, vAll).size()) << "stamps equal to the query number";
    for (Item& it : t.items) it.head.iStamp = 1;
    EXPECT_EQ(20u, t.Query(vCenter, vAll).size());

    int iBefore = t.pTree->iQueryCount;
    const float vFar[3] = {100, 0, 0}, vOne[3] = {1, 1, 1};
    EXPECT_EQ(0u, t.Query(vFar, vOne).size()) << "a box missing the root finds nothing";
    // A query that misses the root must still advance the counter.
    EXPECT_EQ(iBefore + 1, t.pTree->iQueryCount);
}

// The result is a bit mask, 1 for front and 2 for back. The zeroed box puts the plane at 0: x from
// 0 to 2 gives 1, -2.5 to -0.5 gives 2, and -0.5 to 1.5 gives 3.
TEST(BoxTree, ClassifiesBySplitAxisCorners) {
    tqTreeBox box;
    memset(&box, 0, sizeof(box));
    const float vSplitX[3] = {5, 0, 0}, vSplitZ[3] = {0, 0, 2};
    Item front = MakeItem(1.0f, 0, 0, 1.0f), back = MakeItem(-1.5f, 0, 0, 1.0f),
         both = MakeItem(0.5f, 0, 0, 1.0f);
    EXPECT_EQ(1, tqTree_ClassifyItem(&box, vSplitX, &front)) << "touching the plane counts as front";
    EXPECT_EQ(2, tqTree_ClassifyItem(&box, vSplitX, &back));
    EXPECT_EQ(3, tqTree_ClassifyItem(&box, vSplitX, &both));
    EXPECT_EQ(3, tqTree_ClassifyItem(&box, vSplitZ, &front)) << "only the split axis counts";
}

// A box that is not a number never stops halving by size; the build must stop by depth, not
// by running out of the machine's stack, and the tree still answers queries.
TEST(BoxTree, EndlessBoxesStopAtTheDepthLimit) {
    tqTestEnv env;
    const float vCenter[3] = {0, 0, 0};
    const float vEndless[3] = {INFINITY, INFINITY, INFINITY};
    TreeFixture t;
    // Ten identical items exceed the minimum of 6 and cannot be told apart by position, so the
    // item count does not end the splitting early.
    for (int i = 0; i < 10; i++) t.items.push_back(MakeItem(0, 0, 0, 1));
    ASSERT_EQ(1, t.Build(vCenter, vEndless));
    EXPECT_LT(t.pTree->nSplits, 1000) << "far below the split limit of 80 000";
    // Counts splits from a box down to its deepest leaf, a leaf being 0. It is a std::function so
    // that the lambda can call itself.
    std::function<int(const tqTreeBox*)> Depth = [&](const tqTreeBox* p) {
        return p->bLeaf ? 0 : 1 + std::max(Depth(p->pFront), Depth(p->pBack));
    };
    EXPECT_EQ(256, Depth((const tqTreeBox*)tqList_GetPointer(t.pTree->pBoxList, 0)));
}
