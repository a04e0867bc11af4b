// The gallery without GL: items, captions and their renumbering, reuse of deleted records,
// moving and selecting, warping, and the gallery file - written byte for byte as it was read,
// and hostile files refused with a line and nothing leaked.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "camera/camera.h"
#include "core/bytes.h"
#include "tests/support/test_support.h"
#include "tools/gallery.h"

namespace {
typedef std::vector<unsigned char> Bytes;

class GalleryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The record gets pointers into cam below, so the camera starts from zeros and a later
        // non-zero value must have been written by the test or the gallery.
        memset(&cam, 0, sizeof(cam));
        // These are addresses, not copies: playback and warping write straight into the fixture's
        // camera, which has to live until tqGallery_Shutdown in TearDown.
        tqGalleryTargets t = {cam.vPos, &cam.fPitch, &cam.fOverPitch, cam.vOverCenter, &cam.fOverHalfWidth,
                              &cam.bOverview};
        ASSERT_EQ(1, tqGallery_InitRecord(64, 20, &t));
    }
    void TearDown() override { tqGallery_Shutdown(); }

    // The sun goes in as elevation, then azimuth, the reverse of its order in the saved file. The
    // fixed values only fill the record; tests tell views apart by name and x. A failed ASSERT
    // here leaves this helper, not the test that called it.
    static void View(const char* pstrName, float x, int iElevation = 30, int iAzimuth = 120) {
        const float afPos[3] = {x, 1.6f, 2.0f}, afAngles[3] = {-5.0f, 90.0f, 0.0f};
        const float afOver[3] = {40.0f, 10.0f, 0.0f}, afCenter[3] = {6.0f, 0.0f, 4.0f};
        ASSERT_EQ(1, tqGallery_AddAngle(afPos, afAngles, afOver, afCenter, 12.0f, 60.0f, 0, 1, iElevation, iAzimuth,
                                        pstrName));
    }
    // A clip of n keys moving along x, as if just recorded.
    static void Clip(const char* pstrName, int n) {
        // Keys are written straight into the recording buffer, past any check of its size, so n
        // must stay within the 64 keys SetUp asked for.
        for (int i = 0; i < n; i++) {
            tqGalleryKey& k = pGallery->pRecKeys[i];
            memset(&k, 0, sizeof(k));
            k.vPos[0] = (float)i;
            k.fYaw = 2.0f * (float)i;
            k.fOverHalfWidth = 8.0f;
        }
        // tqGallery_AddClip takes only a name; the number of keys reaches it through this field,
        // so it must be set first.
        pGallery->nPlayKeys = n;
        ASSERT_EQ(1, tqGallery_AddClip(pstrName));
    }
    // Slots count deleted records too, so a slot keeps its number when an item before it is
    // deleted, while the number in the caption changes.
    static std::string Caption(int iSlot) { return tqGallery_GetItem(iSlot)->szItemCaption; }
    static void SelectSlot(int iSlot) { tqGallery_Select(tqGallery_GetItem(iSlot)); }

    tqTestEnv env;
    tqLogCapture log;
    tqCamera cam;
};

// A file's bytes: header, then items given as they stand in the file.
struct FileWriter {
    // The header comes to 13 bytes: the letter and three 32-bit words. The item count is written
    // as given, so a test can promise more items than it appends.
    Bytes b;
    FileWriter(uint32_t nItems, uint32_t bLoop = 1) {
        b.push_back('G');
        U32(bLoop);
        U32(nItems);
        U32(0);
    }
    void U32(uint32_t v) {
        unsigned char a[4];
        tqLe_PutU32(a, v);
        b.insert(b.end(), a, a + 4);
    }
    void Head(uint32_t iIndex, const char* pstrName, uint32_t iType) {
        U32(iIndex);
        // The name field is always 128 bytes. Copying at most 127 into a zeroed array keeps a
        // terminator and zero padding, and with the index and type each head is 4 + 128 + 4 = 136
        // bytes.
        char sz[128] = {};
        strncpy(sz, pstrName, 127);
        b.insert(b.end(), sz, sz + 128);
        U32(iType);
    }
    void ViewItem(uint32_t iIndex, const char* pstrName) {
        Head(iIndex, pstrName, 2);
        b.insert(b.end(), 72, 0);
    }
    // nKeys is what the file claims and nKeysPresent what it holds, 48 bytes a key; giving
    // different values makes a file that ends inside its keys.
    void ClipItem(uint32_t iIndex, const char* pstrName, uint32_t nKeys, uint32_t nKeysPresent) {
        Head(iIndex, pstrName, 1);
        U32(nKeys);
        b.insert(b.end(), (size_t)nKeysPresent * 48, 0);
    }
};
}  // namespace

TEST_F(GalleryTest, CaptionsCountTheItemsAndFollowDeletion) {
    View("a", 1.0f);
    View("b", 2.0f);
    View("c", 3.0f);
    EXPECT_EQ("[1/3] a", Caption(0));
    EXPECT_EQ("[2/3] b", Caption(1));
    EXPECT_EQ("[3/3] c", Caption(2));
    EXPECT_STREQ("[3/3] c", tqGallery_GetCaption()) << "the item added is selected";

    SelectSlot(1);
    ASSERT_EQ(1, tqGallery_Delete());
    // c keeps slot 2 but is now the second of two live items, so both numbers in its caption
    // change.
    EXPECT_EQ("[2/2] c", Caption(2));
    EXPECT_EQ(tqGallery_GetItem(2), tqGallery_GetCurrentItem()) << "the next item is selected";
    EXPECT_EQ(2, tqGallery_GetItemCount());

    // The first deletion left c selected, so this one removes c without another SelectSlot.
    ASSERT_EQ(1, tqGallery_Delete());
    EXPECT_EQ(tqGallery_GetItem(0), tqGallery_GetCurrentItem()) << "deleting the last item selects the previous";
    EXPECT_EQ("[1/1] a", Caption(0));
    ASSERT_EQ(1, tqGallery_Delete());
    EXPECT_EQ(nullptr, tqGallery_GetCurrentItem());
    EXPECT_EQ(pGallery->pNullIcon, pGallery->pCurrentIcon);
    EXPECT_EQ(0, tqGallery_Delete()) << "nothing is selected";
}

TEST_F(GalleryTest, DeletedRecordsAreReusedOnlyPastTheItemsLeft) {
    View("a", 1.0f);
    View("b", 2.0f);
    View("c", 3.0f);
    tqGallery_DeleteAll();
    View("d", 4.0f);
    // The list count includes deleted records, so 3 here means that d took over an old record
    // instead of adding a fourth.
    EXPECT_EQ(3, tqList_CountPointers(&pGallery->items)) << "no record was added";
    EXPECT_STREQ("d", tqGallery_GetItem(1)->szItemName) << "the first deleted record is passed over";
    EXPECT_EQ(1, tqGallery_GetItem(0)->bDeleted);

    tqGallery_DeleteAll();
    View("a", 1.0f);  // reuses slot 1 again, leaving 0 and 2 deleted
    View("b", 2.0f);  // one item left, one deleted before slot 2: appended
    EXPECT_EQ(4, tqList_CountPointers(&pGallery->items));
    EXPECT_STREQ("b", tqGallery_GetItem(3)->szItemName);

    // With three views and one deleted, a new view goes to the end of the list.
    TearDown();
    // The list has to start empty here, because deleted records from the first half would change
    // where e lands. The fixture's own TearDown later matches this second SetUp.
    SetUp();
    View("a", 1.0f);
    View("b", 2.0f);
    View("c", 3.0f);
    SelectSlot(1);
    tqGallery_Delete();
    View("e", 5.0f);
    EXPECT_EQ(4, tqList_CountPointers(&pGallery->items));
    EXPECT_STREQ("e", tqGallery_GetItem(3)->szItemName);
    EXPECT_STREQ("[3/3] e", tqGallery_GetCaption());
}

TEST_F(GalleryTest, MovingSwapsWithTheLiveNeighbourAndSelectingSkipsDeletedItems) {
    View("a", 1.0f);
    View("b", 2.0f);
    View("c", 3.0f);
    SelectSlot(1);
    tqGallery_Delete();  // c is selected
    // The list stands as a, deleted b, c. The swap is with a, not with the record next to c, and
    // gives c, deleted b, a; the selection stays on the moved item.
    ASSERT_EQ(1, tqGallery_MoveUp());
    EXPECT_STREQ("c", tqGallery_GetItem(0)->szItemName);
    EXPECT_STREQ("[1/2] c", tqGallery_GetCaption());
    EXPECT_EQ(0, tqGallery_MoveUp()) << "nothing before the first";
    EXPECT_EQ(0, tqGallery_SelectPrevious());
    ASSERT_EQ(1, tqGallery_SelectNext());
    EXPECT_STREQ("[2/2] a", tqGallery_GetCaption()) << "the deleted b in between is skipped";
    EXPECT_EQ(0, tqGallery_SelectNext());
    ASSERT_EQ(1, tqGallery_MoveUp());
    EXPECT_STREQ("[1/2] a", tqGallery_GetCaption());
}

TEST_F(GalleryTest, AViewKeepsTheSunAtOffsets64And68AndWarpingGivesItBack) {
    tqTempDir dir;
    View("sun", 1.0f, 54, 46);
    ASSERT_EQ(1, tqGallery_Save(dir.File("Gallery").c_str()));
    Bytes b = tqTest_ReadFile(dir.File("Gallery"));
    // Header 13, index 4, name 128 and type 4 put the view at byte 149, so the azimuth is read at
    // 213 and the elevation at 217.
    const size_t kNavpoint = 13 + 4 + 128 + 4;
    ASSERT_EQ(kNavpoint + 72, b.size());
    EXPECT_EQ(46, tqLe_GetI32(&b[kNavpoint + 64]));
    EXPECT_EQ(54, tqLe_GetI32(&b[kNavpoint + 68]));

    int iElevation = 0, iAzimuth = 0;
    // Adding a view does not move the camera, which is still all zeros from SetUp, so the values
    // checked below can only come from the warp.
    ASSERT_EQ(1, tqGallery_WarpToCurrent(&cam, &iElevation, &iAzimuth));
    EXPECT_EQ(54, iElevation);
    EXPECT_EQ(46, iAzimuth);
    EXPECT_FLOAT_EQ(1.0f, cam.vPos[0]);
    EXPECT_FLOAT_EQ(90.0f, cam.fYaw);
    EXPECT_FLOAT_EQ(60.0f, cam.fFov);
    EXPECT_EQ(1, cam.bWalk);
}

TEST_F(GalleryTest, ASavedGalleryLoadsAndSavesAgainByteForByte) {
    tqTempDir dir;
    EXPECT_EQ(1, tqGallery_Save(dir.File("none").c_str()));
    EXPECT_TRUE(tqTest_ReadFile(dir.File("none")).empty()) << "without a selection nothing is written";

    View("hall", 1.0f);
    Clip("walk", 5);
    View("gone", 2.0f);
    View("stair", 3.0f, 10, 200);
    SelectSlot(2);
    tqGallery_Delete();
    // The switch is saved as 0 and set to 1 before loading, so the 0 found afterwards must come
    // from the file.
    pGallery->bAutoNext = 0;
    ASSERT_EQ(1, tqGallery_Save(dir.File("a").c_str()));
    Bytes a = tqTest_ReadFile(dir.File("a"));
    // 13 + 408 for three heads + 72 + 244 for the clip's count and five keys + 72 = 809 bytes.
    ASSERT_EQ(13u + 3 * 136 + 72 + 4 + 5 * 48 + 72, a.size()) << "the deleted view is not written";
    EXPECT_EQ(3u, tqLe_GetU32(&a[5]));

    tqGallery_DeleteAll();
    pGallery->bAutoNext = 1;
    ASSERT_EQ(1, tqGallery_LoadFile(dir.File("a").c_str()));
    EXPECT_EQ(0, pGallery->bAutoNext);
    EXPECT_EQ(3, tqGallery_GetItemCount());
    EXPECT_STREQ("[3/3] stair", tqGallery_GetCaption()) << "the last item loaded is selected";
    ASSERT_EQ(1, tqGallery_Save(dir.File("b").c_str()));
    // The live items were in slots 0, 1 and 3 at the first save. The bytes can match only if the
    // file numbers items by their place among the live ones, not by slot.
    EXPECT_EQ(a, tqTest_ReadFile(dir.File("b")));
    // A file that cannot be opened gives -1, apart from the 0 for a file that was read and
    // refused.
    EXPECT_EQ(-1, tqGallery_LoadFile(dir.File("missing").c_str()));
}

TEST_F(GalleryTest, AWrongRunningNumberFailsAfterTheFirstItem) {
    FileWriter f(3);
    f.ViewItem(0, "one");
    f.ViewItem(2, "two");
    // This number is right for its place. A loader that merely skipped the bad item would go on to
    // load this one and end with two items.
    f.ViewItem(2, "three");
    EXPECT_EQ(0, tqGallery_LoadMemory(f.b.data(), f.b.size()));
    EXPECT_TRUE(log.Has("[error] tqGallery_Load", "!Index mismatch (Expected 1 Found 2)\n")) << log.All();
    EXPECT_EQ(1, tqGallery_GetItemCount()) << "the item before the mismatch stays";
    EXPECT_STREQ("[1/1] one", tqGallery_GetCaption());
}

// Each file is refused with its line; the items before the fault stay, nothing leaks (the
// environment checks every block at the end), and a clip the buffer cannot hold is passed over
// without losing the items after it.
TEST_F(GalleryTest, HostileFilesAreRefusedWithALine) {
    struct Case {
        const char* pstrName;
        Bytes bytes;
        const char* pstrLine;
        int nItemsLeft;
    };
    std::vector<Case> cases;
    {
        cases.push_back({"no G", tqTest_Bytes("Xabc"), "!Failed to find G\n", 0});
        cases.push_back({"empty", {}, "!Failed to find G\n", 0});
        FileWriter f(1);
        // Seven bytes are the G, the loop word and half of the item count.
        cases.push_back({"header cut", Bytes(f.b.begin(), f.b.begin() + 7), "!fread : header\n", 0});
    }
    {
        FileWriter f(2);
        f.ViewItem(0, "v");
        f.Head(1, "cut", 2);
        // The head is whole, but only 30 of the view's 72 bytes follow.
        f.b.insert(f.b.end(), 30, 0);
        cases.push_back({"view cut", f.b, "!fread : item 1\n", 1});
    }
    {
        FileWriter f(1);
        f.ClipItem(0, "c", 1000000, 3);
        cases.push_back({"keys past the end", f.b, "!fread : 1000000 keys of item 0\n", 0});
    }
    {
        FileWriter f(1);
        // As a signed int this count is -1, and times 48 in 32 bits it wraps, so the size check
        // needs a wider type; the log must still print it unsigned.
        f.ClipItem(0, "c", 0xFFFFFFFFu, 1);
        cases.push_back({"key count wraps", f.b, "!fread : 4294967295 keys of item 0\n", 0});
    }
    {
        FileWriter f(3);
        // Both clips carry all their keys, so the loader can step over 65 * 48 = 3120 bytes and
        // find the next head. The load still returns 0, although the view after them is kept.
        f.ClipItem(0, "long", 65, 65);  // the buffer of this record holds 64
        f.ClipItem(1, "one key", 1, 1);
        f.ViewItem(2, "after");
        cases.push_back({"clips the buffer cannot play", f.b, "!Clip 0 of 65 keys skipped (2 to 64)\n", 1});
    }
    {
        FileWriter f(2);
        f.ViewItem(0, "v");
        f.Head(1, "odd", 7);
        // The body is as long as a view's, so the type is the only thing wrong.
        f.b.insert(f.b.end(), 72, 0);
        cases.push_back({"unknown type", f.b, "!Undefined item type 7\n", 1});
    }
    {
        FileWriter f(5);
        f.ViewItem(0, "v");
        cases.push_back({"fewer items than counted", f.b, "!fread : item 1\n", 1});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pstrName);
        // Log and list are emptied for each case, or a line or an item from the case before could
        // satisfy the checks.
        log.Clear();
        tqGallery_DeleteAll();
        EXPECT_EQ(0, tqGallery_LoadMemory(c.bytes.data(), c.bytes.size()));
        EXPECT_TRUE(log.Has("[error] tqGallery_Load", c.pstrLine)) << log.All();
        EXPECT_EQ(c.nItemsLeft, tqGallery_GetItemCount());
        // This case logs two lines and the table has room for one, so the second is checked here.
        if (strcmp(c.pstrName, "clips the buffer cannot play") == 0) {
            EXPECT_TRUE(log.Has("[error] tqGallery_Load", "!Clip 1 of 1 keys skipped (2 to 64)\n")) << log.All();
            EXPECT_STREQ("[1/1] after", tqGallery_GetCaption());
        }
    }
}
