/*
 * Exercises the pointer list and the sort array through their public calls, checking returned
 * indexes, counts and logged messages. The list tests append items, empty single slots and then
 * free the list in modes 0, 1 and 2, which differ in what happens to the items. The sort tests
 * follow a fixed order of init, add, sort, look up and free, since a lookup before the sort is
 * refused.
 */
#include <gtest/gtest.h>

#include "core/containers.h"
#include "core/mem.h"
#include "tests/support/test_support.h"

TEST(PointerList, IndexesArePositionsAndStayAfterRelease) {
    tqTestEnv env;
    tqPointerList list = {};
    int a, b, c, d;
    EXPECT_EQ(0, tqList_AddPointer(&list, &a));
    EXPECT_EQ(1, tqList_AddPointer(&list, &b));
    EXPECT_EQ(2, tqList_AddPointer(&list, &c));
    EXPECT_EQ(1, tqList_ClearPointer(&list, 1));
    EXPECT_EQ(2, tqList_CountPointers(&list));
    // The count is 2 here but the next index is 3: indexes follow the slots ever appended, not the
    // items still held.
    EXPECT_EQ(3, tqList_AddPointer(&list, &d)) << "a released slot is not reused while appending";
    EXPECT_EQ(&c, tqList_GetPointer(&list, 2));
    EXPECT_EQ(nullptr, tqList_GetPointer(&list, 1));
    // Mode 0 must leave the items alone, as they are local variables.
    tqList_Free(&list, 0);
    EXPECT_EQ(nullptr, list.pFirst);
    EXPECT_EQ(0, tqList_CountPointers(&list));
}

// Long enough to cross every size of run the nodes are made in, so that a node written past
// its run or a run freed while still walked shows under the sanitizer build.
TEST(PointerList, LongListsKeepOrderAndFreeEveryItem) {
    tqTestEnv env;
    const int n = 1000;
    tqPointerList list = {};
    for (int i = 0; i < n; i++) ASSERT_EQ(i, tqList_AddPointer(&list, malloc(4)));
    int i = 0;
    for (tqPointerNode* p = list.pFirst; p; p = p->pNext, i++) ASSERT_EQ(tqList_GetPointer(&list, i), p->pItem);
    EXPECT_EQ(n, i);
    // The item is freed by hand and its slot emptied, so that the mode 2 free below does not meet
    // the same address again.
    free(tqList_GetPointer(&list, 300));
    EXPECT_EQ(1, tqList_ClearPointer(&list, 300));
    EXPECT_EQ(n - 1, tqList_CountPointers(&list));
    EXPECT_EQ(n, tqList_AddPointer(&list, malloc(4)));
    tqList_Free(&list, 2);
    EXPECT_EQ(nullptr, list.pFirst);
    EXPECT_EQ(0, tqList_AddPointer(&list, malloc(4))) << "a freed list starts again at 0";
    tqList_Free(&list, 2);
}

TEST(PointerList, FreeModesReleaseItems) {
    tqTestEnv env;
    tqPointerList list = {};
    tqList_AddPointer(&list, tqMem_Alloc(64, "pItem"));
    // A null item takes a slot but no memory, so the total is 64 + 32 = 96, and mode 1 has to cope
    // with it.
    tqList_AddPointer(&list, nullptr);
    tqList_AddPointer(&list, tqMem_Alloc(32, "pItem"));
    EXPECT_EQ(96, env.Allocated());
    tqList_Free(&list, 1);
    EXPECT_EQ(0, env.Allocated());
    tqList_AddPointer(&list, malloc(10));
    tqList_Free(&list, 2);  // the sanitizer build sees a leak if mode 2 does not free
}

TEST(SortArray, RanksOnceEach) {
    tqTestEnv env;
    tqLogCapture capture;
    tqSortArray sort;
    ASSERT_EQ(1, tqSort_Init(&sort, 3));
    EXPECT_EQ(1, tqSort_AddValue(&sort, 5));
    EXPECT_EQ(1, tqSort_AddValue(&sort, 3));
    EXPECT_EQ(1, tqSort_AddValue(&sort, 5));
    EXPECT_EQ(0, tqSort_AddValue(&sort, 1));
    EXPECT_TRUE(capture.Has("tqSort_AddValue", "NumItems 3 >= MaxItems 3\n"));
    EXPECT_EQ(-1, tqSort_GetIndex(&sort, 5));
    EXPECT_TRUE(capture.Has("tqSort_GetIndex", "!List not sorted\n"));
    tqSort_Sort(&sort);
    // Sorted, the array is 3, 5, 5. Each lookup of 5 hands out the next unused position, 1 then 2,
    // and the third finds none left.
    EXPECT_EQ(1, tqSort_GetIndex(&sort, 5));
    EXPECT_EQ(2, tqSort_GetIndex(&sort, 5));
    EXPECT_EQ(-1, tqSort_GetIndex(&sort, 5));
    EXPECT_TRUE(capture.Has("tqSort_GetIndex", "!Failed to find value 5\n"));
    // Index 0 also shows that the refused 1 was not stored, as it would have sorted before 3.
    EXPECT_EQ(0, tqSort_GetIndex(&sort, 3));
    tqSort_Clear(&sort);
    EXPECT_EQ(0, sort.iNumItems);
    EXPECT_EQ(0, sort.bSorted);
    tqSort_Free(&sort);
}

TEST(SortArray, SortsLikeStdSortOnAwkwardInputs) {
    tqTestEnv env;
    std::vector<std::vector<int>> inputs = {
        {}, {1}, {2, 1}, {1, 1, 1, 1}, {5, 4, 3, 2, 1, 0}, {0, 1, 2, 3, 4, 5}, {3, -7, 3, 0, -7, 99, 3},
    };
    std::vector<int> random;
    unsigned s = 12345;
    for (int i = 0; i < 5000; i++) {
        s = s * 1103515245u + 12345u;
        // The shifted value is at most 65535, so the cast stays non-negative and results run from
        // -50 to 49; 5000 draws from 100 values guarantee duplicates.
        random.push_back((int)(s >> 16) % 100 - 50);
    }
    inputs.push_back(random);
    for (const auto& input : inputs) {
        tqSortArray sort;
        ASSERT_EQ(1, tqSort_Init(&sort, (int)input.size()));
        // A refused add is not checked here, but would leave the result shorter than expected.
        for (int v : input) tqSort_AddValue(&sort, v);
        tqSort_Sort(&sort);
        std::vector<int> expected = input;
        std::sort(expected.begin(), expected.end());
        std::vector<int> got(sort.piArray, sort.piArray + sort.iNumItems);
        EXPECT_EQ(expected, got);
        tqSort_Free(&sort);
    }
}
