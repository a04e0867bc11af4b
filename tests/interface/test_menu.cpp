// The menu on the packaged viewers, in the test process, driven by input scripts frame by frame
// as the main loop runs them: the menu's fade, every tab, values dragged and lists chosen with
// the settings following, locks, a layer hidden two frames after its click, the developer page,
// the panels, and the key commands against their conditions.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "camera/camera.h"
#include "engine/commands.h"
#include "engine/engine.h"
#include "engine/lifecycle.h"
#include "engine/panels.h"
#include "engine/settings.h"
#include "interface/interf.h"
#include "model/layers.h"
#include "model/world.h"
#include "platform/input.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "render/gl.h"
#include "resources/string_table.h"
#include "tests/support/test_support.h"

namespace {
const int P = 230;
// Row heights are measured down from P, with y counted from the bottom as OpenGL does: R(1) is 230
// - 24 - 17 = 189 and R(10) is 36. The tests add 8 to land inside a row instead of on its edge,
// and a change of the menu's layout must be followed here.
int R(int iRow) { return P - 24 - 17 * iRow; }

// One start-up of a packaged viewer per suite; each test leaves the menu closed.
class MenuRun : public ::testing::Test {
  protected:
    // Called once per suite from the derived class's SetUpTestSuite, so every test of a suite
    // works on the same running viewer and must put back what it changes.
    static void StartViewer(const char* pstrViewer) {
        s_pRun = new tqViewerRun(pstrViewer, 1000, 125);
    }
    // The pointer is shared by both derived suites; clearing it after the delete leaves nothing
    // stale between one suite's viewer and the next one's.
    static void TearDownTestSuite() {
        delete s_pRun;
        s_pRun = nullptr;
    }
    // A viewer that did not start skips the tests instead of failing them. The clock step is set
    // again before each test, so a test may change it for itself.
    void SetUp() override {
        if (!s_pRun->Started()) GTEST_SKIP() << "the packaged viewer did not start:\n" << s_pRun->Log().All();
        s_pRun->Clock().iStep = 125;
    }
    // GoogleTest also calls this after a skipped SetUp, hence the first check. Closing the menu
    // plays one Esc and then idle reads, because the menu stays up until its fade-out has ended.
    void TearDown() override {
        if (!s_pRun->Started()) return;
        if (pEngine->bMenu) Play("1 ESC\n4\n");
        pEngine->fHelpTime = pEngine->fMessageTime = 0.0f;
        pEngine->bShowStats = 0;
    }
    // Plays the script to its end, one main-loop frame per read, and one frame more.
    static void Play(const std::string& strScript) {
        ASSERT_EQ(1, tqInput_LoadScriptText(strScript.c_str(), "test"));
        // The limit of 10000 frames keeps a script that never finishes from hanging the test run.
        for (int i = 0; i < 10000 && tqInput_ScriptRunning(); i++) tqEngine_RunFrame();
        tqEngine_RunFrame();
    }
    // Does nothing when the menu is already up, as a second Esc would close it. The idle reads
    // after the key give the fade time to reach 1, which is checked before anything is clicked.
    static void OpenMenu() {
        if (!pEngine->bMenu) Play("1 ESC\n3\n");
        ASSERT_EQ(1.0f, pEngine->fFade);
    }
    // The script step that moves the cursor (and, the button up, the pointer) to (x, y).
    static std::string MoveTo(int x, int y) {
        // Script moves are relative and count y downwards, while the targets count it upwards, so
        // the y difference is taken the other way round. With the cursor at (100, 100), a target
        // of (60, 44) gives "1 move:-40,56". The cursor is read when the string is built, so play
        // it before anything else moves the cursor.
        return "1 move:" + std::to_string(x - pEngine->iCursorX) + "," + std::to_string(pEngine->iCursorY - y) + "\n";
    }
    // The move and the press are separate scripts, so the pointer has settled on the target and
    // been drawn there before the button goes down.
    static void ClickAt(int x, int y) {
        Play(MoveTo(x, y) + "1\n");
        Play("1 button:0\n1\n");
    }
    // Finds the tab by its hover label instead of a fixed row, since the two viewers do not have
    // the same tabs. It points at x 60 in rows 1 to 10, that is y 197 down to 44, and clicks the
    // first one whose label matches. A failure ends only this helper; the calling test goes on.
    static void ClickTab(int iText) {
        for (int iRow = 1; iRow <= 10; iRow++) {
            Play(MoveTo(60, R(iRow) + 8) + "1\n");
            if (tqInterf_GetHoverLabel() && strcmp(tqInterf_GetHoverLabel(), tqStrings_Get(iText)) == 0) {
                Play("1 button:0\n1\n");
                return;
            }
        }
        FAIL() << "no tab " << tqStrings_Get(iText);
    }
    // Returns the red byte alone, which is the grey level wherever the toolkit draws grey. Over
    // the 3D view it only serves to tell a pixel from black.
    static int Grey(int x, int y) {
        unsigned char aucPixel[4];
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, aucPixel);
        return aucPixel[0];
    }
    static tqViewerRun* s_pRun;
};
tqViewerRun* MenuRun::s_pRun = nullptr;

// The viewer with bStandalone set: it starts on the Settings page and has neither the File nor the
// Global illumination page.
class StandaloneMenu : public MenuRun {
  protected:
    static void SetUpTestSuite() { StartViewer(TQ_SAMPLE_VIEWER); }
};

// The viewer with bStandalone clear: it starts on the File page and does have the Global
// illumination page.
class BareMenu : public MenuRun {
  protected:
    static void SetUpTestSuite() { StartViewer(TQ_PACKAGED_VIEWER); }
};
}  // namespace

namespace {
const char* const kMenuExpectations = TQ_SOURCE_DIR "/tests/interface/expected/menu_frames.txt";

// The panel's rows of the frame just drawn, as RGB bytes bottom row first.
std::vector<unsigned char> PanelPixels(int* piWidth, int* piHeight) {
    *piWidth = tqWindow_GetWidth();
    *piHeight = pEngine->iPanelHeight;
    std::vector<unsigned char> pixels((size_t)*piWidth * (size_t)*piHeight * 3);
    // Rows must be packed without padding to fit the vector. With OpenGL's default alignment of 4,
    // a window 1366 wide would need 4100 bytes a row instead of 4098, and the read would run past
    // the end.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, *piWidth, *piHeight, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// Each byte is mixed in before the multiplication, so the order of the bytes counts as well as
// their values; the product wraps at 64 bits, which is defined for unsigned types. The start value
// and the multiplier are part of every stored hash: change either and the expectations must be
// written anew. The text is padded to 16 digits.
std::string Fnv1a(const std::vector<unsigned char>& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    char sz[32];
    snprintf(sz, sizeof(sz), "%016llx", (unsigned long long)h);
    return sz;
}
}  // namespace

// The menu's pixels are pinned exactly: how the toolkit batches its draws may change, what it
// draws may not. The stored hashes come from this driver (TQ_WRITE_EXPECTATIONS=1 writes them
// anew); on a difference the panel is written as a PPM picture to look at. First in the file,
// so that no other test has changed a setting the page shows.
TEST_F(StandaloneMenu, TheMenuDrawsTheSamePixels) {
    OpenMenu();
    // Frame name to hash. Blank lines, lines starting with # and lines with fewer than two words
    // are passed over, and of two lines with one name the later counts. If the file cannot be
    // opened the map stays empty.
    std::map<std::string, std::string> stored;
    std::ifstream in(kMenuExpectations);
    for (std::string strLine; std::getline(in, strLine);) {
        std::istringstream line(strLine);
        std::string strName, strHash;
        if (strLine.empty() || strLine[0] == '#' || !(line >> strName >> strHash)) continue;
        stored[strName] = strHash;
    }
    std::ostringstream written;
    // Hashes the panel as last drawn, so the caller must have run the frame it wants. The hash is
    // noted before anything is compared, which lets the writing mode collect all four frames. A
    // difference is not fatal, so one run reports every frame that changed.
    auto Check = [&](const char* pstrName) {
        int w = 0, h = 0;
        std::vector<unsigned char> pixels = PanelPixels(&w, &h);
        std::string strHash = Fnv1a(pixels);
        written << pstrName << ' ' << strHash << '\n';
        if (getenv("TQ_WRITE_EXPECTATIONS")) return;
        // A name absent from the file yields an empty string here, which no 16-digit hash equals,
        // so a missing entry counts as a difference.
        if (stored[pstrName] == strHash) return;
        std::string strPicture = ::testing::TempDir() + "menu_" + pstrName + ".ppm";
        if (FILE* f = fopen(strPicture.c_str(), "wb")) {
            fprintf(f, "P6\n%d %d\n255\n", w, h);
            // PPM stores the top row first and OpenGL the bottom row first, so the rows are
            // written from the last to the first.
            for (int y = h - 1; y >= 0; y--) fwrite(&pixels[(size_t)y * (size_t)w * 3], 1, (size_t)w * 3, f);
            fclose(f);
        }
        ADD_FAILURE() << pstrName << ": the panel differs from " << kMenuExpectations << " (see " << strPicture << ")";
    };
    ClickTab(101);
    Play(MoveTo(420, R(7) + 8) + "1\n");
    Check("settings_hover");
    // The render-mode list held open: it lies over the widgets beside it.
    Play(MoveTo(420, R(1) + 8) + "1\n");
    // Loaded directly instead of through Play, whose extra frame would run past the held button
    // and close the list. The first frame presses on the value, the second draws the open list
    // while the button is still down.
    ASSERT_EQ(1, tqInput_LoadScriptText("1 button:0\n1 button:0\n", "t"));
    tqEngine_RunFrame();
    tqEngine_RunFrame();
    Check("settings_list");
    Play("1\n");
    ClickTab(103);
    Check("layers");
    ClickTab(104);
    Check("gallery");
    // Settings is left selected because the tests share the viewer, and the next one expects to
    // find that page.
    ClickTab(101);
    if (getenv("TQ_WRITE_EXPECTATIONS")) {
        std::ofstream out(kMenuExpectations);
        out << "# FNV-1a hashes of the panel's RGB rows of the menu frames of tests/interface/test_menu.cpp\n"
               "# (TheMenuDrawsTheSamePixels); written by it with TQ_WRITE_EXPECTATIONS=1.\n"
            << written.str();
    }
}

TEST_F(StandaloneMenu, EscapeSlidesTheMenuInAndOut) {
    ASSERT_EQ(1, pEngine->bStandalone);
    EXPECT_STREQ(tqStrings_Get(101), tqInterf_GetPageName()) << "a stand-alone viewer starts on Settings";
    // Stepped frame by frame, since Play would run past the states in between: the frame that
    // reads the key raises bMenu with the fade still at 0, and the fade only moves from the next
    // frame on.
    ASSERT_EQ(1, tqInput_LoadScriptText("1 ESC\n", "t"));
    tqEngine_RunFrame();
    EXPECT_EQ(1, pEngine->bMenu);
    EXPECT_EQ(0.0f, pEngine->fFade);
    tqEngine_RunFrame();
    EXPECT_GT(pEngine->fFade, 0.0f);
    EXPECT_LT(pEngine->fFade, 1.0f) << "half way in";
    Play("3\n");
    EXPECT_EQ(1.0f, pEngine->fFade);
    EXPECT_EQ(40, Grey(190, R(1) + 8)) << "a label's bar in normal grey";
    EXPECT_EQ(0, Grey(tqWindow_GetWidth() - 5, 5)) << "the panel's black backdrop";
    // Closing only turns the fade's direction; bMenu drops when the fade has run out, which the
    // idle reads that follow allow for.
    Play("1 ESC\n");
    EXPECT_EQ(-1.0f, pEngine->fFadeDir);
    EXPECT_EQ(1, pEngine->bMenu) << "drawn until the fade-out ends";
    Play("4\n");
    EXPECT_EQ(0, pEngine->bMenu);
    EXPECT_NE(0, Grey(190, R(1) + 8)) << "the view again";
}

TEST_F(StandaloneMenu, EachTabShowsItsPageAndTheShownOneStays) {
    OpenMenu();
    // 101 comes twice on purpose: tqInterf_SelectPage hides a page that is already shown, but a
    // click on its tab must leave it up.
    for (int iText : {103, 104, 105, 106, 101, 101}) {
        ClickTab(iText);
        EXPECT_STREQ(tqStrings_Get(iText), tqInterf_GetPageName());
    }
    EXPECT_EQ(0, tqInterf_SelectPage(tqStrings_Get(100))) << "no File page in a stand-alone viewer";
    // Selecting the shown page hides it, so these calls are not simple repeats. Whether a refused
    // selection keeps the current page or drops it, this call and the last one together end with
    // Settings shown again.
    tqInterf_SelectPage(tqStrings_Get(101));
    EXPECT_EQ(0, tqInterf_SelectPage(tqStrings_Get(102))) << "nor Global illumination";
    tqInterf_SelectPage(tqStrings_Get(101));
}

TEST_F(StandaloneMenu, DraggingValuesChangesTheSettingsAndWhatIsApplied) {
    OpenMenu();
    ClickTab(101);
    // The values are kept both to measure the drags against and to put them back at the end.
    float fSpeed = pCam->fSpeed, fFov = pCam->fFov;
    int iMode = pEngine->iRenderModeReq;
    // Element 5 is on the matrix diagonal, the vertical scale that a perspective projection
    // derives from the field of view, so it must change when the angle does.
    float fProjection = pCam->mProjection[5];
    // Speed: 20 mickeys to the right at 0.1 a mickey.
    Play(MoveTo(400, R(7) + 8) + "1\n1 button:0 move:20,0\n1\n");
    EXPECT_NEAR(fSpeed + 2.0f, pCam->fSpeed, 1e-3f);
    // This value moves by 1 a mickey, so 15 to the left take 15 off. The expected difference holds
    // only while the start value is far enough from its limit.
    Play(MoveTo(400, R(6) + 8) + "1\n1 button:0 move:-15,0\n1\n");
    EXPECT_NEAR(fFov - 15.0f, pCam->fFov, 1e-3f);
    EXPECT_NE(fProjection, pCam->mProjection[5]) << "the view's projection follows";
    // Render mode: a list at R1 opens downwards; the cursor runs over the item of hidden line.
    int n = pEngine->iRenderModeCount, iHiddenLine = n - 5;
    // Item i of a list that opens downwards starts at y + 22 + 15 * (i - n), and 8 more aims at
    // the middle of its 15 pixels. Here i - n is -5, giving 189 + 22 - 75 + 8 = 144, so the cursor
    // must go from 197 down by 53.
    int iItemY = R(1) + 22 + 15 * (iHiddenLine - n) + 8;
    // The button goes down on the value (the list opens with the next draw); the cursor then
    // leaves the pointer while the list is open.
    Play(MoveTo(400, R(1) + 8) + "1\n1 button:0\n1 button:0 move:200," + std::to_string(R(1) + 8 - iItemY) +
         "\n1 button:0\n1 button:0\n1\n");
    EXPECT_EQ(iHiddenLine, pEngine->iRenderModeReq);
    EXPECT_EQ(iHiddenLine, pEngine->iRenderMode) << "applied while the button is held";
    // With hidden line the sun controls stay locked: a drag on the elevation moves nothing.
    int iElevation = pEngine->iSunElevationReq;
    // The lock is a precondition of the drag below: without it, an unchanged elevation would prove
    // nothing.
    ASSERT_NE(0, pEngine->aiPanelLock[0]);
    Play(MoveTo(760, R(1) + 8) + "1\n1 button:0 move:30,0\n1\n");
    EXPECT_EQ(iElevation, pEngine->iSunElevationReq);
    // The viewer is shared, so the mode goes back as a request along with the speed and the angle,
    // before the settings are applied once more.
    pEngine->iRenderModeReq = iMode;
    pCam->fSpeed = fSpeed;
    pCam->fFov = fFov;
    tqEngine_ApplySettings();
}

// The toggle of a layer's flag and the hiding of its elements happen in different frames, so the
// test checks both after each single frame.
TEST_F(StandaloneMenu, ALayerClickHidesItsElementsTwoFramesLater) {
    OpenMenu();
    ClickTab(103);
    tqLayer* pFirst = tqLayers_GetInterfaceLayers()[0];
    ASSERT_TRUE(pFirst && pFirst->szName[0]);
    ASSERT_EQ(1, pFirst->bVisible);
    ASSERT_EQ(0, pWorld->bAnyHiddenElement);
    // The list starts at P - 172 = 58 and is 146 high, so its first row's top is at 204. A row is
    // hit between 20 and 6 below its top, here from 184 to 198, and 13 below is the middle, 191.
    Play(MoveTo(200, P - 172 + 146 - 13) + "1\n");
    ASSERT_EQ(1, tqInput_LoadScriptText("1 button:0\n1\n1\n", "click"));
    tqEngine_RunFrame();
    EXPECT_EQ(1, pEngine->iLayerUpdateCount);
    tqEngine_RunFrame();
    EXPECT_EQ(0, pFirst->bVisible) << "the list toggled it";
    EXPECT_EQ(0, pWorld->bAnyHiddenElement);
    tqEngine_RunFrame();
    EXPECT_EQ(1, pWorld->bAnyHiddenElement) << "two frames after the click";
    // The cursor is still on the row, so a second click shows the layer again. The idle reads
    // after it leave time for the delayed update before the checks.
    Play("1 button:0\n3\n");
    EXPECT_EQ(1, pFirst->bVisible);
    EXPECT_EQ(0, pWorld->bAnyHiddenElement);
    ClickTab(101);
}

TEST_F(StandaloneMenu, ZAndTabShowTheDeveloperPageAndReturn) {
    OpenMenu();
    ClickTab(105);
    // Z is held for one read before Tab joins it, and the last read releases both, so that the
    // same script can be played again later as a new press.
    Play("1 Z\n1 Z TAB\n1\n");
    EXPECT_TRUE(tqInterf_IsPage("Dev"));
    EXPECT_EQ(1, pDev->bDevPage);
    // One frame is drawn with this panel chosen; nothing is expected of it beyond getting through.
    // The value is set back to 0 below, as TearDown does not touch it.
    pDev->iPanel = 2;
    Play("1\n");
    Play("1 Z\n1 Z TAB\n1\n");
    EXPECT_STREQ(tqStrings_Get(105), tqInterf_GetPageName());
    EXPECT_EQ(0, pDev->bDevPage);
    pDev->iPanel = 0;
    ClickTab(101);
}

TEST_F(StandaloneMenu, PanelsShowTheirTextsAndTheHelpCountsDown) {
    // The help panel: counted down by the frame time, closed by any key.
    pEngine->fHelpTime = 1.0f;
    Play("1\n");
    EXPECT_LT(pEngine->fHelpTime, 1.0f);
    EXPECT_GT(pEngine->fHelpTime, 0.0f);
    int cx = tqWindow_GetCenterX(), cy = tqWindow_GetCenterY();
    EXPECT_EQ(0, Grey(cx - 295, cy + 50)) << "the help panel's opaque title strip";
    Play("8\n");
    // Exact equality is meant: the count stops at 0 and does not run below it.
    EXPECT_EQ(0.0f, pEngine->fHelpTime);
    // Far more time than the short script takes, so only the key can have brought it to 0.
    pEngine->fHelpTime = 20.0f;
    Play("1 W\n");
    EXPECT_EQ(0.0f, pEngine->fHelpTime) << "a key closes it";
    Play("1 U\n");
    EXPECT_EQ(1, pEngine->bShowStats);
    EXPECT_EQ(0, Grey(cx - 165, cy + 30)) << "the statistics title strip";
    EXPECT_NE(0, Grey(cx - 165, cy + 45)) << "above it the view";
    pEngine->iMessageCode = 3;
    pEngine->fMessageTime = 1.0f;
    Play("1\n");
    EXPECT_EQ(0, Grey(cx - 240, cy + 50)) << "the message box's title strip";
    // Codes 3, 4 and 0 have no text of their own and share the fallback; 2 and 5 take theirs from
    // the string table, so they are compared with it and not with fixed words.
    struct {
        int iCode;
        const char* pstrText;
    } kMessages[] = {{1, "File error"}, {2, tqStrings_Get(119)}, {3, "Undefined error 461"},
                     {4, "Undefined error 461"}, {5, tqStrings_Get(114)}, {0, "Undefined error 461"}};
    for (const auto& m : kMessages) EXPECT_STREQ(m.pstrText, tqEngine_GetMessageText(m.iCode)) << m.iCode;
}

TEST_F(StandaloneMenu, AQuickTapBetweenTwoFramesStillCounts) {
    Play("1 tap:ESCAPE\n");
    EXPECT_EQ(1, pEngine->bMenu) << "pressed and released before the frame read it";
    // The idle reads before the tap let the fade-in finish, and those after it let the fade-out
    // run to its end, which is when bMenu drops.
    Play("3\n1 tap:ESCAPE\n4\n");
    EXPECT_EQ(0, pEngine->bMenu);
}

TEST_F(BareMenu, TheBareApplicationStartsOnFileWithTheLightingPage) {
    ASSERT_EQ(0, pEngine->bStandalone);
    EXPECT_STREQ(tqStrings_Get(100), tqInterf_GetPageName());
    OpenMenu();
    // The order ends on 100, so the viewer is back on the page it started with.
    for (int iText : {101, 102, 100}) {
        ClickTab(iText);
        EXPECT_STREQ(tqStrings_Get(iText), tqInterf_GetPageName());
    }
    // Initialise lighting without a model: refused, the page as it was.
    ClickTab(102);
    ClickAt(760, R(10) + 8);
    EXPECT_TRUE(s_pRun->Log().Has("[error] tqEngine_HandleCommands", "!tqWorld_InitLight\n")) << s_pRun->Log().All();
    // Renaming the button to its own label changes nothing but succeeds only if a button with that
    // label is on the current page, which makes it a test of the label.
    EXPECT_EQ(1, tqInterf_ChangeButton(tqStrings_Get(206), tqStrings_Get(206))) << "206 keeps its label";
    EXPECT_EQ(0, pEngine->bLightLoaded);
    ClickTab(100);
    EXPECT_TRUE(s_pRun->Log().Has("tqEngine_InitInterf", "Radiosity = Yes\n"));
    EXPECT_TRUE(s_pRun->Log().Has("tqEngine_InitInterf", "Lauched from exe = No\n"));
    // Open asks for a load request, which the next settled frame runs.
    static int s_nLoads;
    // The counter is static because the handler is passed as a plain function pointer: a lambda
    // converts to one only without captures, and a static local can be used without capturing it.
    s_nLoads = 0;
    tqEngine_SetRequestHandlers([](const char*) { return ++s_nLoads; }, nullptr);
    ClickAt(760, R(2) + 8);
    EXPECT_EQ(1, s_nLoads);
    // The handlers are taken out again so that no later load request reaches the test's counter.
    tqEngine_SetRequestHandlers(nullptr, nullptr);
    // A speed set on the Settings page goes into the settings file and comes back from it.
    ClickTab(101);
    float fSpeed = pCam->fSpeed;
    Play(MoveTo(400, R(7) + 8) + "1\n1 button:0 move:30,0\n1\n");
    ASSERT_NEAR(fSpeed + 3.0f, pCam->fSpeed, 1e-3f);
    // The second argument chooses the direction: 1 saves, 0 loads. The speed is put back to its
    // old value in between, so only the load can bring the raised one back.
    ASSERT_EQ(1, tqEngine_LoadSaveSettings(nullptr, 1));
    pCam->fSpeed = fSpeed;
    ASSERT_EQ(1, tqEngine_LoadSaveSettings(nullptr, 0));
    EXPECT_NEAR(fSpeed + 3.0f, pCam->fSpeed, 1e-3f);
    pCam->fSpeed = fSpeed;
    ClickTab(107);
    EXPECT_EQ(1, pEngine->bQuit) << "the Exit tab";
    // The viewer is still needed by TearDown, so the request to quit is withdrawn.
    pEngine->bQuit = 0;
}

// The key commands against their conditions: each row sets the state it needs, plays one read
// through the command handler, checks what it leaves, and the records are put back.
TEST_F(StandaloneMenu, KeyCommandsFollowTheirConditions) {
    // Set-up and check are plain function pointers, so the lambdas in the table cannot capture and
    // reach everything else through their arguments, globals or statics. The input string holds
    // the keys and mouse actions of a single read.
    struct Row {
        const char* pstrWhat;
        void (*pfnSetUp)(tqEngineRecord* e, tqCamera* c);
        const char* pstrInput;
        bool (*pfnCheck)(const tqEngineRecord* e, const tqCamera* c);
    };
    // Static so that the captureless lambdas can use it, and zeroed for the same reason. The rows
    // only compare its address.
    static tqElement s_element;
    const Row kRows[] = {
        {"Z + Esc quits", [](tqEngineRecord*, tqCamera*) {}, "Z ESC",
         [](const tqEngineRecord* e, const tqCamera*) { return e->bQuit == 1 && e->bMenu == 0; }},
        {"Z + Esc quits with the menu shown", [](tqEngineRecord* e, tqCamera*) { e->bMenu = 1; }, "Z ESC",
         [](const tqEngineRecord* e, const tqCamera*) { return e->bQuit == 1; }},
        {"Esc leaves the measure mode first", [](tqEngineRecord* e, tqCamera*) { e->bMeasureMode = e->bPickActive = 1; },
         "ESC", [](const tqEngineRecord* e, const tqCamera*) { return e->bMenu && !e->bMeasureMode && e->bPickActive; }},
        {"Esc else leaves the element information", [](tqEngineRecord* e, tqCamera*) { e->bPickActive = 1; }, "ESC",
         [](const tqEngineRecord* e, const tqCamera*) { return e->bMenu && e->fFadeDir == 1.0f && !e->bPickActive; }},
        {"F flies", [](tqEngineRecord*, tqCamera* c) { c->bWalk = 1; }, "F",
         [](const tqEngineRecord*, const tqCamera* c) { return c->bWalk == 0; }},
        {"F not with Z", [](tqEngineRecord*, tqCamera* c) { c->bWalk = 1; }, "Z F",
         [](const tqEngineRecord*, const tqCamera* c) { return c->bWalk == 1; }},
        {"F not in parallel projection", [](tqEngineRecord*, tqCamera* c) { c->bWalk = 1, c->bOverview = 1; }, "F",
         [](const tqEngineRecord*, const tqCamera* c) { return c->bWalk == 1; }},
        {"Shift and Ctrl: 40", [](tqEngineRecord*, tqCamera*) {}, "LSHIFT RCTRL",
         [](const tqEngineRecord*, const tqCamera* c) { return c->fSpeedFactor == 40.0f; }},
        {"Shift: 2.5", [](tqEngineRecord*, tqCamera*) {}, "RSHIFT",
         [](const tqEngineRecord*, const tqCamera* c) { return c->fSpeedFactor == 2.5f; }},
        {"Ctrl: 0.4", [](tqEngineRecord*, tqCamera*) {}, "LCTRL",
         [](const tqEngineRecord*, const tqCamera* c) { return c->fSpeedFactor == 0.4f; }},
        {"multipliers also with Z", [](tqEngineRecord*, tqCamera*) {}, "Z LCTRL",
         [](const tqEngineRecord*, const tqCamera* c) { return c->fSpeedFactor == 0.4f; }},
        {"F8 ends inspecting and measuring", [](tqEngineRecord* e, tqCamera*) { e->bPickActive = e->bMeasureMode = 1; },
         "F8", [](const tqEngineRecord* e, const tqCamera* c) { return c->bOverview && !e->bPickActive && !e->bMeasureMode; }},
        {"U toggles the statistics", [](tqEngineRecord*, tqCamera*) {}, "U",
         [](const tqEngineRecord* e, const tqCamera*) { return e->bShowStats == 1; }},
        {"nothing below the Z row with Z", [](tqEngineRecord*, tqCamera*) {}, "Z U BACKSPACE W",
         [](const tqEngineRecord* e, const tqCamera* c) { return !e->bShowStats && !e->bPlanView && c->fForward == 0; }},
        {"I: information on, the menu fades, no statistics",
         [](tqEngineRecord* e, tqCamera*) { e->bMenu = 1, e->fFade = 1, e->bShowStats = e->bMeasureMode = 1; }, "I",
         [](const tqEngineRecord* e, const tqCamera*) {
             // One read only starts the fade-out, so the direction is checked and not bMenu, which
             // is still set at this point.
             return e->bPickActive && e->fFadeDir == -1.0f && !e->bShowStats && !e->bMeasureMode;
         }},
        {"I not in parallel projection", [](tqEngineRecord*, tqCamera* c) { c->bOverview = 1; }, "I",
         [](const tqEngineRecord* e, const tqCamera*) { return e->bPickActive == 0; }},
        {"M with I: I alone", [](tqEngineRecord*, tqCamera*) {}, "I M",
         [](const tqEngineRecord* e, const tqCamera*) { return e->bPickActive && !e->bMeasureMode; }},
        {"M: measuring, no element selected",
         [](tqEngineRecord* e, tqCamera*) { e->bPickActive = 1, pWorld->pSelectedElement = &s_element; }, "M",
         [](const tqEngineRecord* e, const tqCamera*) {
             // The set-up pointed the selection at s_element, so a null pointer here shows that M
             // cleared it.
             return e->bMeasureMode && !e->bPickActive && !pWorld->pSelectedElement;
         }},
        {"a click selects the element at the centre",
         [](tqEngineRecord* e, tqCamera*) { e->bPickActive = 1, pWorld->pTrackedElement = &s_element; }, "button:0",
         [](const tqEngineRecord*, const tqCamera*) { return pWorld->pSelectedElement == &s_element; }},
        {"not with the menu shown",
         [](tqEngineRecord* e, tqCamera*) { e->bPickActive = e->bMenu = 1, pWorld->pTrackedElement = &s_element; },
         "button:0", [](const tqEngineRecord*, const tqCamera*) { return pWorld->pSelectedElement == nullptr; }},
        {"O not in hidden line",
         [](tqEngineRecord* e, tqCamera*) { e->iRenderMode = e->iRenderModeCount - 5; }, "O",
         [](const tqEngineRecord* e, const tqCamera*) { return e->bOutlines == 0; }},
        {"the wheel zooms the plan view out", [](tqEngineRecord* e, tqCamera*) { e->bPlanView = 1; }, "wheel:-120",
         [](const tqEngineRecord* e, const tqCamera*) { return e->fPlanHalfWidth == 20.0f; }},
        {"and in, never below 1", [](tqEngineRecord* e, tqCamera*) { e->bPlanView = 1, e->fPlanHalfWidth = 1.1f; },
         "wheel:120", [](const tqEngineRecord* e, const tqCamera*) { return e->fPlanHalfWidth == 1.0f; }},
        {"the mouse turns an overview around its centre", [](tqEngineRecord*, tqCamera* c) { c->bOverview = 1; },
         "move:30,0", [](const tqEngineRecord*, const tqCamera* c) { return c->fOverYaw != pCam2->fOverYaw; }},
        {"the right button pans it and does not turn it", [](tqEngineRecord*, tqCamera* c) { c->bOverview = 1; },
         "move:30,0 button:1", [](const tqEngineRecord*, const tqCamera* c) {
             // pCam2 holds the camera as it was before the row. The pan may move the centre along
             // x, z or both, depending on how the view is turned, so a change in either counts.
             return c->fOverYaw == pCam2->fOverYaw && (c->vOverCenter[0] != pCam2->vOverCenter[0] ||
                                                       c->vOverCenter[2] != pCam2->vOverCenter[2]);
         }},
        {"the wheel zooms it", [](tqEngineRecord*, tqCamera* c) { c->bOverview = 1; }, "wheel:120",
         [](const tqEngineRecord*, const tqCamera* c) { return c->fOverHalfWidth < pCam2->fOverHalfWidth; }},
        {"a key ends the help panel", [](tqEngineRecord* e, tqCamera*) { e->fHelpTime = 20.0f; }, "W",
         [](const tqEngineRecord* e, const tqCamera*) { return e->fHelpTime == 0.0f; }},
        {"the menu takes the mouse from the camera", [](tqEngineRecord* e, tqCamera*) { e->bMenu = 1; }, "move:30,0",
         [](const tqEngineRecord* e, const tqCamera* c) { return c->fYaw == pCam2->fYaw && e->iCursorX > 0; }},
    };
    // Whole copies of both records, put back before each row so that no row sees what another
    // left, even after one that set bQuit.
    tqEngineRecord savedEngine = *pEngine;
    tqCamera savedCamera = *pCam;
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.pstrWhat);
        *pEngine = savedEngine;
        *pCam = savedCamera;
        // Fixed starting values the checks rely on: the multiplier rows must be seen to leave 1,
        // and the wheel row expects 20 from a half width of 16.
        pCam->fSpeedFactor = 1.0f;
        pEngine->fPlanHalfWidth = 16.0f;
        // Any mode but hidden line, which is at count - 5, so only the row that chooses that mode
        // runs under its restrictions.
        pEngine->iRenderMode = pEngine->iRenderModeCount - 3;
        *pCam2 = *pCam;
        // These pointers belong to the world and not to the saved records, so they are cleared
        // separately, before the set-up may point them at the element.
        pWorld->pSelectedElement = pWorld->pTrackedElement = nullptr;
        r.pfnSetUp(pEngine, pCam);
        // The empty first read makes sure nothing is held, so the row's keys count as newly
        // pressed in the second. "Z ESC" becomes "1\n1 Z ESC\n".
        ASSERT_EQ(1, tqInput_LoadScriptText((std::string("1\n1 ") + r.pstrInput + "\n").c_str(), r.pstrWhat));
        // One call for each read. The handler is called without the rest of the frame, so no fade,
        // timer or drawing step alters the state before it is checked.
        tqEngine_HandleCommands();
        tqEngine_HandleCommands();
        EXPECT_TRUE(r.pfnCheck(pEngine, pCam));
    }
    *pEngine = savedEngine;
    *pCam = savedCamera;
    pWorld->pSelectedElement = pWorld->pTrackedElement = nullptr;
    // An idle read at the end, so that the last row's input is not carried into the next test.
    Play("1\n");
}
