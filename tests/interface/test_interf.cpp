// The interface toolkit on the real driver: pages and their selection, widgets refused with
// their log lines, and one draw pass's hit tests — toggles once per press, borders that do not
// hit, values dragged sideways against their limits and locks, drop-down lists that open up or
// down and choose under the cursor, layer rows that toggle their layer; a kept panel that still
// shows each change, also where only part of it is drawn anew, and a page larger than one
// frame's recording.
#include <gtest/gtest.h>

#include <cstring>

#include "core/mem.h"
#include "interface/interf.h"
#include "model/layers.h"
#include "render/ogl.h"
#include "tests/render/render_fixture.h"

namespace {
class InterfTest : public RenderTest {
  protected:
    void SetUp() override {
        m_iWidth = 400;
        m_iHeight = 300;
        RenderTest::SetUp();
        const unsigned char kWhite[4] = {255, 255, 255, 255};
        std::vector<tqTestResource> images;
        for (const char* pstrName : {"Cursor.tga", "Check.tga", "Cross.tga", "Cross2.tga"}) {
            images.push_back({pstrName, tqRenderFixture_Tga(16, 16, 4, kWhite)});
        }
        WriteArchive(images);
        ASSERT_EQ(1, tqOgl_InitFont(0, "Arial", 10, 0)) << m_pLog->All();
        ASSERT_EQ(1, tqInter_Init(m_iWidth, m_iHeight, 0, 0, &px, &py, &cx, &cy)) << m_pLog->All();
        Begin2D();
    }
    void TearDown() override {
        tqInterf_Shutdown();
        RenderTest::TearDown();
    }
    // One frame: pointer and cursor at (x, y), the button held / clicked, the sideways motion.
    void Frame(int x, int y, int bHeld = 0, int bClicked = 0, int iDelta = 0) {
        px = cx = x;
        py = cy = y;
        tqInterf_Draw(bHeld, bClicked, iDelta, 0, 0, 0);
    }
    int Grey(int x, int y) { return ReadPixels(x, y, 1, 1)[0]; }
    int px = 0, py = 0, cx = 0, cy = 0;
};
}  // namespace

TEST_F(InterfTest, PagesSelectByExactNameAndSelectingTheShownPageHidesIt) {
    ASSERT_EQ(1, tqInterf_AddPage("One"));
    ASSERT_EQ(1, tqInterf_AddPage("Two"));
    EXPECT_TRUE(tqInterf_IsPage("Two")) << "a new page is current";
    EXPECT_EQ(1, tqInterf_SelectPage("One"));
    EXPECT_STREQ("One", tqInterf_GetPageName());
    EXPECT_EQ(1, tqInterf_SelectPage("One"));
    EXPECT_EQ(nullptr, tqInterf_GetPageName()) << "selecting the shown page leaves none";
    EXPECT_EQ(0, tqInterf_SelectPage("one")) << "case-sensitive";
    EXPECT_EQ(0, tqInterf_SelectPage(nullptr));
    EXPECT_FALSE(tqInterf_IsPage("One"));
    EXPECT_EQ(0, tqInterf_AddQuad(0, 0, 10, 10, 40, 1));
    EXPECT_TRUE(m_pLog->Has("[error] tqInterf_AddQuad", "page must be selected\n"));
    EXPECT_EQ(0, tqInterf_ShowButton("X", 1));
    EXPECT_TRUE(m_pLog->Has("[error] tqInterf_ShowButton", "!Page must be selected\n"));
    Frame(5, 5, 1, 1);  // nothing to draw, nothing hit
    EXPECT_EQ(nullptr, tqInterf_GetHoverLabel());
}

TEST_F(InterfTest, WidgetsRefusedWithTheirReasons) {
    ASSERT_EQ(1, tqInterf_AddPage("P"));
    tqLayer* apItems[21] = {};
    int i = 0;
    float f = 0, s = 1;
    struct Row {
        const char* pstrName;
        int bAdded;
        const char* pstrLine;
    } rows[] = {
        {"tqInterf_AddLayerList", tqInterf_AddLayerList(0, 0, 10, 10, 21, apItems), "items 21 > max items 20\n"},
        {"tqInterf_AddValue", tqInterf_AddValue(0, 0, TQ_VALUE_LIST, nullptr, nullptr, 0, 1, 1, nullptr, nullptr, &i, 0,
                                                nullptr, " m"),
         "Unit string only valid for int and float type\n"},
        {"tqInterf_AddValue", tqInterf_AddValue(0, 0, TQ_VALUE_INT, &i, nullptr, 0, 1, 1, &s, nullptr, nullptr, 0,
                                                nullptr, nullptr),
         "Display scale only valid for float type\n"},
        {"tqInterf_AddTexture", tqInterf_AddTexture(0, 0, 8, 8, nullptr, 0) != nullptr, "!pstrTextureName\n"},
        {"tqInterf_AddTexture", tqInterf_AddTexture(0, 0, 8, 8, "Missing.tga", 0) != nullptr,
         "!tqCore_GetResource : Missing.tga\n"},
        {"tqInterf_ChangeButton", tqInterf_ChangeButton("Nope", "Yes"), "!Failed to find button 'Nope' in page 'P'\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pstrLine);
        EXPECT_EQ(0, r.bAdded);
        EXPECT_TRUE(m_pLog->Has((std::string("[error] ") + r.pstrName).c_str(), r.pstrLine)) << m_pLog->All();
    }
    EXPECT_EQ(1, tqInterf_AddValue(0, 0, TQ_VALUE_FLOAT, nullptr, &f, 0, 1, 1, &s, nullptr, nullptr, 0, nullptr, " m"));
    tqMem_FailNextAllocation("pButton");
    EXPECT_EQ(0, tqInterf_AddButton(0, 0, 10, 10, "B", 0, 0, 0, 0));
    EXPECT_TRUE(m_pLog->Has("[error] tqInterf_AddButton", "!malloc : pButton\n"));
}

TEST_F(InterfTest, ButtonsToggleOncePerPressAndBordersDoNotHit) {
    ASSERT_EQ(1, tqInterf_AddPage("P"));
    int bBound = 0;
    ASSERT_EQ(1, tqInterf_AddButton(20, 20, 100, 16, "Toggle", 0, 0, 1, 0));
    ASSERT_EQ(1, tqInterf_AddPushButton(20, 60, 100, 16, "Push", 0, &bBound, 0));
    ASSERT_EQ(1, tqInterf_AddFakeButton(200, 20, 50, 50, "FAKE"));
    // Rows: pointer, held, clicked; then the hover label and the toggle's state afterwards.
    struct Step {
        int x, y, bHeld, bClicked;
        const char* pstrHover;
        int bState;
    } steps[] = {
        {50, 28, 0, 0, "Toggle", 0}, {50, 28, 1, 1, "Toggle", 1}, {50, 28, 1, 0, "Toggle", 1},
        {50, 28, 1, 0, "Toggle", 1}, {50, 28, 1, 1, "Toggle", 0}, {20, 28, 1, 1, nullptr, 0},
        {50, 36, 1, 1, nullptr, 0},  {120, 28, 1, 1, nullptr, 0}, {210, 30, 0, 0, "FAKE", 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.x << "," << s.y << " clicked " << s.bClicked);
        Frame(s.x, s.y, s.bHeld, s.bClicked);
        const char* pstrHover = tqInterf_GetHoverLabel();
        if (s.pstrHover) EXPECT_STREQ(s.pstrHover, pstrHover ? pstrHover : "(null)");
        else EXPECT_EQ(nullptr, pstrHover);
        auto* b = (tqInterfButton*)pInterf->pCurrentPage->buttons.pFirst->pItem;
        EXPECT_EQ(s.bState, b->bState);
    }
    Frame(50, 68, 1, 1);
    EXPECT_EQ(1, bBound);
    Frame(300, 200);
    EXPECT_EQ(140, Grey(22, 62)) << "a push button on its variable shows highlight grey";
    bBound = 0;
    Frame(300, 200);
    EXPECT_EQ(40, Grey(22, 62)) << "changed elsewhere, shown at once";
    ASSERT_EQ(1, tqInterf_ShowButton("Toggle", 0));
    Frame(50, 28, 1, 1);
    EXPECT_EQ(nullptr, tqInterf_GetHoverLabel()) << "a hidden button is not hit";
    ASSERT_EQ(1, tqInterf_ChangeButton("Toggle", "Renamed"));
    ASSERT_EQ(1, tqInterf_ShowButton("Renamed", 1));
    Frame(50, 28);
    EXPECT_STREQ("Renamed", tqInterf_GetHoverLabel());
}

TEST_F(InterfTest, ValuesFollowTheSidewaysMotionWithinTheirLimitsUnlessLocked) {
    ASSERT_EQ(1, tqInterf_AddPage("P"));
    int iValue = 5, iLock = 0;
    float fValue = 1.0f, fScale = 10.0f;
    ASSERT_EQ(1, tqInterf_AddValue(20, 20, TQ_VALUE_INT, &iValue, nullptr, 1, 10, 1, nullptr, nullptr, nullptr, 0,
                                   &iLock, nullptr));
    ASSERT_EQ(1, tqInterf_AddValue(20, 60, TQ_VALUE_FLOAT, nullptr, &fValue, 1, 100, 0.1f, &fScale, nullptr, nullptr,
                                   0, nullptr, nullptr));
    struct Step {
        int y, bHeld, iDelta;
        int iExpected;
        float fExpected;
    } steps[] = {
        {28, 1, 25, 10, 1.0f},   // int clamps at its maximum
        {28, 1, -25, 1, 1.0f},   // and at its minimum
        {28, 0, 5, 1, 1.0f},     // not held: no edit
        {68, 1, 20, 1, 3.0f},    // float: 20 mickeys x 0.1
        {68, 1, -100, 1, 1.0f},  // clamped at 1
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "y " << s.y << " delta " << s.iDelta);
        Frame(60, s.y, s.bHeld, 0, s.iDelta);
        EXPECT_EQ(s.iExpected, iValue);
        EXPECT_NEAR(s.fExpected, fValue, 1e-4f);
    }
    Frame(60, 28, 1, 0, 3);
    EXPECT_EQ(1, pInterf->bEditing);
    EXPECT_EQ(4, iValue);
    for (int iLockState : {1, 2, 4}) {
        iLock = iLockState;
        Frame(60, 28, 1, 0, 3);
        EXPECT_EQ(4, iValue) << "lock " << iLockState;
        EXPECT_EQ(40, Grey(22, 22)) << "a locked value is never hovered";
    }
}

TEST_F(InterfTest, DropDownListsOpenBesideTheValueAndChooseUnderTheCursor) {
    ASSERT_EQ(1, tqInterf_AddPage("P"));
    const char* const kNames[3] = {"Zero", "One", "Two"};
    int iLow = 0, iHigh = 0;
    ASSERT_EQ(1, tqInterf_AddValue(20, 50, TQ_VALUE_LIST, nullptr, nullptr, 0, 2, 1, nullptr, kNames, &iLow, 0, nullptr,
                                   nullptr));
    ASSERT_EQ(1, tqInterf_AddValue(20, 150, TQ_VALUE_LIST, nullptr, nullptr, 0, 2, 1, nullptr, kNames, &iHigh, 0,
                                   nullptr, nullptr));
    // Held on the low list: its items grow upwards from y - 7 at x + 170.
    Frame(60, 58, 1, 1);
    EXPECT_EQ(1, tqInterf_PopListOpen());
    EXPECT_EQ(0, tqInterf_PopListOpen()) << "popped once";
    // The pointer stays on the value while the cursor moves over item 2 (y' = 50 - 7 + 30).
    px = 60;
    py = 58;
    cx = 250;
    cy = 50 - 7 + 30 + 8;
    tqInterf_Draw(1, 0, 0, 0, 0, 0);
    EXPECT_EQ(2, iLow);
    EXPECT_EQ(140, Grey(250, cy)) << "the item under the cursor is highlighted";
    // The high list grows downwards: item 0 at y + 22 - 45.
    px = 60;
    py = 158;
    cx = 250;
    cy = 150 + 22 - 45 + 8;
    tqInterf_Draw(1, 0, 0, 0, 0, 0);
    EXPECT_EQ(0, iHigh);
    cy = 150 + 22 - 15 + 8;
    tqInterf_Draw(1, 0, 0, 0, 0, 0);
    EXPECT_EQ(2, iHigh);
    EXPECT_EQ(2, iLow) << "the other list kept its choice";
    EXPECT_EQ(1, tqInterf_PopListOpen());
    tqInterf_Draw(0, 0, 0, 0, 0, 0);
    EXPECT_EQ(0, tqInterf_PopListOpen()) << "released: no list";
}

TEST_F(InterfTest, LayerRowsToggleTheirLayerAndShowItsBox) {
    ASSERT_EQ(1, tqInterf_AddPage("P"));
    tqLayer layers[2] = {};
    strcpy(layers[0].szName, "Walls");
    strcpy(layers[1].szName, "Roof");
    layers[0].bVisible = layers[1].bVisible = 1;
    tqLayer* apItems[3] = {&layers[0], &layers[1], nullptr};
    ASSERT_EQ(1, tqInterf_AddLayerList(20, 100, 300, 60, 3, apItems));
    // Row 1's top is y + height - 14 = 146; it is hit between 126 and 140.
    Frame(40, 133, 1, 1);
    EXPECT_EQ(1, layers[0].bVisible);
    EXPECT_EQ(0, layers[1].bVisible);
    auto* l = (tqInterfLayerList*)pInterf->pCurrentPage->layerLists.pFirst->pItem;
    EXPECT_EQ(1, l->aiSelected[1]);
    EXPECT_EQ(1, l->aiHover[1]);
    Frame(40, 133, 1, 0);
    EXPECT_EQ(0, layers[1].bVisible) << "held without a new click";
    Frame(40, 140, 1, 1);
    EXPECT_EQ(0, layers[1].bVisible) << "the row's edge does not hit";
    Frame(40, 150, 1, 1);
    EXPECT_EQ(0, layers[0].bVisible);
    EXPECT_EQ(0, l->aiSelected[1]);
}

// An open panel (an opaque backdrop from the bottom left over the window's width) is put back
// from the frame before while it stays the same; each change must show in the frame it happens,
// and the cursor, drawn over it every frame, must not stay behind.
TEST_F(InterfTest, AKeptPanelShowsEachChangeAndTheCursorMovesOverIt) {
    ASSERT_EQ(1, tqInterf_AddPage("P"));
    ASSERT_EQ(1, tqInterf_AddQuad(0, 0, m_iWidth, 120, 0, 1));
    int bBound = 0;
    ASSERT_EQ(1, tqInterf_AddPushButton(20, 60, 100, 16, "Push", 0, &bBound, 0));
    for (int i = 0; i < 3; i++) Frame(200, 110);
    EXPECT_EQ(40, Grey(22, 62));
    EXPECT_EQ(255, Grey(205, 105)) << "the cursor";
    bBound = 1;
    Frame(200, 110);
    EXPECT_EQ(140, Grey(22, 62)) << "changed elsewhere, shown at once";
    for (int i = 0; i < 3; i++) Frame(200, 110);
    EXPECT_EQ(140, Grey(22, 62));
    Frame(300, 110);
    EXPECT_EQ(0, Grey(205, 105)) << "the cursor is not part of what is kept";
    EXPECT_EQ(255, Grey(305, 105));
    bBound = 0;
    Frame(300, 110);
    EXPECT_EQ(40, Grey(22, 62));
}

// A panel that differs from its saved pixels in a few widgets is put back and drawn over only
// where it differs: each frame must show what drawing the page whole shows, for a pointer
// moving between widgets whose texts overlap, a value whose text grows and shrinks, and
// changes at both ends of the panel at once.
TEST_F(InterfTest, APanelRedrawnWhereItChangedLooksAsOneDrawnWhole) {
    ASSERT_EQ(1, tqInterf_AddPage("P"));
    ASSERT_EQ(1, tqInterf_AddQuad(0, 0, m_iWidth, 120, 0, 1));
    ASSERT_EQ(1, tqInterf_AddQuad(10, 10, 380, 100, 200, 0));
    int bFar = 0;
    ASSERT_EQ(1, tqInterf_AddButton(20, 60, 60, 16, "Left button", 0, 0, 0, 0));
    ASSERT_EQ(1, tqInterf_AddButton(84, 60, 60, 16, "Right button", 0, 0, 0, 0));
    ASSERT_EQ(1, tqInterf_AddPushButton(300, 20, 60, 16, "Far", 0, &bFar, 0));
    int iValue = 5;
    ASSERT_EQ(1, tqInterf_AddValue(20, 30, TQ_VALUE_INT, &iValue, nullptr, 0, 100000, 1, nullptr, nullptr, nullptr, 0,
                                   nullptr, " m"));
    auto Panel = [&] { return ReadPixels(0, 0, m_iWidth, 120); };
    auto Whole = [&](int x, int y) {
        px = cx = x;
        py = cy = y;
        tqInterf_Draw(0, 0, 0, 0, 0, 1);   // shifted: not kept, so the next frame is drawn whole
        Frame(x, y);
        return Panel();
    };
    struct Step {
        int x, y, iValue, bFar;
    } steps[] = {
        {30, 68, 5, 0},        // over the left button
        {90, 68, 5, 0},        // the right one, whose text the left one's box reaches
        {200, 90, 5, 0},       // over nothing
        {100, 38, 5, 0},       // over the value
        {100, 38, 12345, 0},   // its text grows
        {100, 38, 7, 0},       // and shrinks back
        {30, 68, 7, 1},        // the far button lights up as the left one does
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(testing::Message() << "pointer " << st.x << "," << st.y << " value " << st.iValue);
        for (int i = 0; i < 3; i++) Frame(200, 90);   // saved with nothing under the pointer
        iValue = st.iValue;
        bFar = st.bFar;
        Frame(st.x, st.y);
        std::vector<unsigned char> changed = Panel();
        EXPECT_TRUE(changed == Whole(st.x, st.y));
        iValue = 5;
        bFar = 0;
    }
}

// More quads than one frame's recording holds are all drawn, in their order.
TEST_F(InterfTest, AllOfAPageWithManyWidgetsIsDrawn) {
    ASSERT_EQ(1, tqInterf_AddPage("P"));
    ASSERT_EQ(1, tqInterf_AddQuad(0, 0, m_iWidth, 120, 0, 1));
    const int n = 1500;
    for (int i = 0; i < n; i++) ASSERT_EQ(1, tqInterf_AddQuad(2 * (i % 150), 2 * (i / 150), 1, 1, 1 + i % 200, 1));
    ASSERT_EQ(1, tqInterf_AddQuad(0, 0, 1, 1, 222, 1)) << "drawn last, over the first";
    for (int i = 0; i < 3; i++) Frame(390, 290);
    EXPECT_EQ(222, Grey(0, 0));
    EXPECT_EQ(1 + 1 % 200, Grey(2, 0));
    EXPECT_EQ(1 + (n - 1) % 200, Grey(2 * ((n - 1) % 150), 2 * ((n - 1) / 150)));
}
