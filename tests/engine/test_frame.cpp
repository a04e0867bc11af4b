// Frame composition on the headless window: the eyes of the stereo modes, the menu's room, the
// recording frame, messages and the flight icon, clearing; the render-mode lists, the sun
// switch, and the start-up steps that build programs and the sky box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "camera/camera.h"
#include "engine/draw_frame.h"
#include "engine/engine.h"
#include "engine/lifecycle.h"
#include "core/mem.h"
#include "platform/input.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "render/gl.h"
#include "render/ogl.h"
#include "render/programs.h"
#include "render/shadows.h"
#include "render/texture.h"
#include "render/world_render.h"
#include "resources/string_table.h"
#include "tests/engine/startup_fixture.h"
#include "tests/engine/viewer_fixture.h"

namespace {
// What the frame had set up when the per-eye hook ran.
struct EyeState {
    // Held in the order GL returns it: x, y, width, height, with y counted from the bottom of the
    // window.
    int aiViewport[4];
    GLboolean abMask[4];
    GLboolean bScissor;
    // Column-major as GL hands it out, so element 12 is the x translation by which the tests tell
    // the eyes apart.
    float mModelView[16];
};
// One entry per call of the hook, in drawing order, so the size is the number of eyes drawn.
// Frames keep appending: a test that draws more than one clears the list in between.
std::vector<EyeState> s_eyes;
// The interface hook overwrites this with the offset it is given; -1 means that it has not run
// since SetUp.
float s_fPageOffset = -1.0f;
int s_nMessages = 0, s_nHelps = 0, s_nStats = 0;
int s_bRecording = 0, s_bPaused = 0;

// Reads the state first and draws afterwards, so the record holds what the frame had set up. It
// runs in the middle of a frame, so both matrix stacks are put back as they were found.
void RecordEye(tqCamera*, int, int, int, int) {
    EyeState s;
    glGetIntegerv(GL_VIEWPORT, s.aiViewport);
    glGetBooleanv(GL_COLOR_WRITEMASK, s.abMask);
    s.bScissor = glIsEnabled(GL_SCISSOR_TEST);
    glGetFloatv(GL_MODELVIEW_MATRIX, s.mModelView);
    s_eyes.push_back(s);
    // A white square over the middle of the eye's view, so that its colour mask shows.
    glMatrixMode(GL_PROJECTION);
    // With both matrices at identity the rectangle is given in clip coordinates: from -0.5 to 0.5
    // is the middle half of the viewport, in a 640 x 480 view x 160 to 480 and y 120 to 360.
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // Without the depth test nothing drawn before can hide the square. The test is switched on
    // again below whatever it was before.
    glDisable(GL_DEPTH_TEST);
    glColor3f(1, 1, 1);
    glRectf(-0.5f, -0.5f, 0.5f, 0.5f);
    glEnable(GL_DEPTH_TEST);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

// Writes a column-major translation: the indices divisible by 5 (0, 5, 10, 15) are the diagonal,
// and m[12] is the x offset.
void Translation(float x, float* m) {
    for (int i = 0; i < 16; i++) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    m[12] = x;
}

// Builds by hand the few parts a frame needs, namely a window, GL, the strings, an engine record
// and a camera, without going through tqEngine_Startup. Each test then changes the requests in
// pEngine and calls Frame.
class FrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The clock is put in before the first tqTimer_Update, so that the frame times are the
        // same in each run and the countdowns below can be checked to exact values.
        tqTimer_SetCounterSource(&tqSteppingClock::Read, &m_clock, 1000);
        m_pEnv.reset(new tqTestEnv());
        tqTimer_Update();
        ASSERT_EQ(1, tqWindow_Init());
        ASSERT_EQ(1, tqWindow_CreateGLWindow(640, 480, 0, 0));
        ASSERT_EQ(1, tqOgl_Init(tqWindow_GetWidth(), tqWindow_GetHeight(), 0));
        ASSERT_EQ(1, tqFixture_LoadStringTable(m_pEnv->Dir().Path()));
        pEngine = (tqEngineRecord*)tqMem_Alloc(sizeof(tqEngineRecord), "pEngine");
        tqEngine_SetDefaultSettings(pEngine);
        pEngine->iStereoModeCount = 3;
        // The menu test computes with this height: half open, the panel takes 230 x 0.5 = 115
        // pixels.
        pEngine->iPanelHeight = 230;
        pEngine->fPlanHalfWidth = 16.0f;
        pEngine->bLightingEnabled = 1;
        // Opaque white texels let a test recognise an icon by a red value of 255 on the black
        // background.
        std::vector<unsigned char> white(16 * 16 * 4, 255);
        for (tqTexture** pp : {&pEngine->pPlaneTexture, &pEngine->pRecTexture, &pEngine->pPauseTexture}) {
            *pp = tqOgl_CreateTexture("icon", 16, 16, GL_RGBA, 0, 0, TQ_WRAP_CLAMP, GL_RGBA, white.data());
        }
        pCam = (tqCamera*)tqMem_Alloc(sizeof(tqCamera), "pCam");
        tqCamera_SetDefaults(pCam);
        // The three views differ in x alone: 0 for the single eye, -0.25 for the left and 0.25 for
        // the right. These values are exact in binary, so the tests may compare them with
        // EXPECT_EQ.
        Translation(0.0f, pCam->mProjection);
        Translation(0.0f, pCam->mView);
        Translation(-0.25f, pCam->mViewLeft);
        Translation(0.25f, pCam->mViewRight);
        // The recorders live at namespace scope, because the hooks are plain function pointers and
        // cannot carry the fixture. They outlast a test and have to be reset here.
        s_eyes.clear();
        s_fPageOffset = -1.0f;
        s_nMessages = s_nHelps = s_nStats = 0;
        s_bRecording = s_bPaused = 0;
        tqFrameHooks hooks = {};
        hooks.pfnDrawMeasure3D = &RecordEye;
        hooks.pfnDrawInterface = [](float f) { s_fPageOffset = f; };
        hooks.pfnDrawMessageBox = [] { s_nMessages++; };
        hooks.pfnDrawHelpPanel = [] { s_nHelps++; };
        hooks.pfnDrawStatsPanel = [] { s_nStats++; };
        hooks.pfnIsRecording = [] { return s_bRecording; };
        hooks.pfnIsPaused = [] { return s_bPaused; };
        tqEngine_SetFrameHooks(&hooks);
        // A plain black background: clearing draws it.
        pEngine->iBackgroundReq = 1;
        // The current value is made to differ from the request, so that there is a change for
        // tqEngine_ApplySettings to carry out.
        pEngine->iBackground = -1;
        tqEngine_ApplySettings();
    }
    // Gives things back roughly in reverse: the textures while GL is still up, the window after
    // GL, and the test environment once the records allocated from tqMem are freed.
    void TearDown() override {
        tqEngine_SetFrameHooks(nullptr);
        for (tqTexture* p : {pEngine->pPlaneTexture, pEngine->pRecTexture, pEngine->pPauseTexture}) {
            if (p) tqOgl_FreeTexture(p);
        }
        tqMem_Free(pCam);
        pCam = nullptr;
        tqMem_Free(pEngine);
        pEngine = nullptr;
        tqStrings_Shutdown();
        tqOgl_Shutdown();
        tqWindow_Shutdown();
        m_pEnv.reset();
        // The timer holds the address of m_clock, a member of this fixture, so the source has to
        // be taken back before the fixture is destroyed.
        tqTimer_SetCounterSource(nullptr, nullptr, 0);
    }
    // One frame as the main loop draws it, with a frame time of 0.125 s.
    void Frame() {
        // The time step has to be taken before drawing, since the frame counts its messages and
        // blinking down by it.
        tqTimer_Update();
        tqEngine_DrawFrame();
    }
    // The strongest colour of the three pixels around x: a line on a pixel border may land on
    // either side.
    std::vector<unsigned char> EdgePixel(int x, int y) {
        std::vector<unsigned char> best(4, 0);
        for (int dx = -1; dx <= 1; dx++) {
            std::vector<unsigned char> px = Pixel(x + dx, y);
            // The maximum is taken per channel, so the result may mix neighbours. With x = 20 it
            // looks at columns 19, 20 and 21 and finds a one pixel line in whichever of them it
            // landed.
            for (int c = 0; c < 4; c++) best[c] = std::max(best[c], px[c]);
        }
        return best;
    }
    // Coordinates are GL's, with y counted from the bottom row.
    std::vector<unsigned char> Pixel(int x, int y) {
        std::vector<unsigned char> px(4);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
    tqSteppingClock m_clock;
    std::unique_ptr<tqTestEnv> m_pEnv;
    tqLogCapture m_log;
};
}  // namespace

// Goes through the modes in one engine: none, red/cyan (1), left/right halves (2), then the orbit
// view and a refused request. The eye list is emptied before each change so that its size belongs
// to one frame.
TEST_F(FrameTest, StereoEyesGetTheirViewsMasksAndHalves) {
    // The eye recorder hangs on the hook that draws the 3D measuring, so measure mode is on to
    // have it called.
    pEngine->bMeasureMode = 1;
    Frame();
    ASSERT_EQ(1u, s_eyes.size()) << "no stereo: one eye";
    EXPECT_EQ(0.0f, s_eyes[0].mModelView[12]);

    s_eyes.clear();
    pEngine->iStereoModeReq = 1;
    tqEngine_ApplySettings();
    Frame();
    ASSERT_EQ(2u, s_eyes.size());
    // The left eye may write red and the right eye green and blue; alpha stays open for both.
    EXPECT_TRUE(s_eyes[0].abMask[0] && !s_eyes[0].abMask[1] && !s_eyes[0].abMask[2] && s_eyes[0].abMask[3]);
    EXPECT_TRUE(!s_eyes[1].abMask[0] && s_eyes[1].abMask[1] && s_eyes[1].abMask[2] && s_eyes[1].abMask[3]);
    EXPECT_EQ(-0.25f, s_eyes[0].mModelView[12]) << "left eye first";
    EXPECT_EQ(0.25f, s_eyes[1].mModelView[12]);
    // The window's centre lies in the square of both eyes. Red can come from the first square and
    // green from the second, so both at 255 also shows that the second eye did not wipe out the
    // first.
    std::vector<unsigned char> px = Pixel(320, 240);
    EXPECT_EQ(255, px[0]) << "both eyes drew white through their masks";
    EXPECT_EQ(255, px[1]);
    GLboolean abMask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, abMask);
    EXPECT_TRUE(abMask[0] && abMask[1] && abMask[2] && abMask[3]) << "every channel again after the eyes";

    s_eyes.clear();
    pEngine->iStereoModeReq = 2;
    tqEngine_ApplySettings();
    Frame();
    ASSERT_EQ(2u, s_eyes.size());
    // Each eye gets 640 / 2 = 320 columns, the left one from x = 0 and the right one from x = 320.
    EXPECT_EQ(0, s_eyes[0].aiViewport[0]);
    EXPECT_EQ(320, s_eyes[0].aiViewport[2]);
    EXPECT_EQ(320, s_eyes[1].aiViewport[0]);
    EXPECT_EQ(320, s_eyes[1].aiViewport[2]);
    EXPECT_TRUE(s_eyes[1].bScissor);
    // Scissor and viewport must be back to the whole window after the eyes, or what is drawn next
    // would be cut to the right half.
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    int aiViewport[4];
    glGetIntegerv(GL_VIEWPORT, aiViewport);
    EXPECT_EQ(640, aiViewport[2]);

    // Stereo never applies to the orbit view; a stereo mode the driver does not offer is refused.
    s_eyes.clear();
    pCam->bOverview = 1;
    Frame();
    EXPECT_EQ(1u, s_eyes.size());
    // The fixture offers three modes, 0 to 2. Request 3 lies beyond them and ends as mode 0, not
    // as the mode 2 set before.
    pEngine->iStereoModeReq = 3;
    tqEngine_ApplySettings();
    EXPECT_EQ(0, pEngine->iStereoMode);
}

TEST_F(FrameTest, TheMenuTakesItsRoomFromTheView) {
    pEngine->bMeasureMode = 1;
    pEngine->bMenu = 1;
    // Half open: the view loses 115 of its 480 rows at the bottom and keeps 365.
    pEngine->fFade = 0.5f;
    Frame();
    ASSERT_EQ(1u, s_eyes.size());
    EXPECT_EQ(115, s_eyes[0].aiViewport[1]) << "y0 = 230 x 0.5";
    EXPECT_EQ(480 - 115, s_eyes[0].aiViewport[3]);
    // The offset is the part of the panel still missing: 230 x (1 - 0.5) = 115.
    EXPECT_FLOAT_EQ(115.0f, s_fPageOffset) << "the page is drawn 115 pixels lower than fully open";
    EXPECT_FLOAT_EQ(7.0f, pCam->fFovOffset);
    // The aspect follows the shortened view, 640 / 365 or about 1.75, so that the picture is not
    // stretched while the menu stands open.
    EXPECT_FLOAT_EQ(640.0f / 365.0f, pCam->fAspect);
    // The reduced viewport is for the eye alone; once the frame is done the whole window is set
    // again.
    int aiViewport[4];
    glGetIntegerv(GL_VIEWPORT, aiViewport);
    EXPECT_EQ(0, aiViewport[1]);
    EXPECT_EQ(480, aiViewport[3]);

    pEngine->fFade = 0.0f;
    pEngine->bMenu = 0;
    Frame();
    EXPECT_FLOAT_EQ(640.0f / 480.0f, pCam->fAspect) << "the window's aspect once the menu is gone";
}

TEST_F(FrameTest, TheRecordingIconBlinksAndThePausedOneStays) {
    s_bRecording = 1;
    std::string strSeen;
    for (int i = 0; i < 8; i++) {
        Frame();
        // The icon's lower left corner is at (60, 48), so (68, 56) is the middle of its 16 x 16
        // pixels. D stands for drawn.
        strSeen += Pixel(320 - 260 + 8, 240 - 192 + 8)[0] == 255 ? 'D' : '.';
    }
    // A phase ends at the first frame that finds its time used up, so phases round up to whole
    // frames: 0.4 / 0.125 = 3.2 gives four frames on, 0.2 / 0.125 = 1.6 gives two off.
    EXPECT_EQ("DDDD..DD", strSeen) << "0.4 s on, 0.2 s off at 0.125 s frames";
    // The left side of the frame line runs near x = 20, read here at half the window's height.
    std::vector<unsigned char> edge = EdgePixel(20, 240);
    EXPECT_EQ(255, edge[0]);
    EXPECT_EQ(0, edge[1]) << "red while recording";

    // Recording stays set: the paused look is a variant of it, with a steady icon and a green
    // frame. Six frames are as long as one whole blink, so an icon that still blinked would show a
    // gap.
    s_bPaused = 1;
    strSeen.clear();
    for (int i = 0; i < 6; i++) {
        Frame();
        strSeen += Pixel(320 - 260 + 8, 240 - 192 + 8)[0] == 255 ? 'D' : '.';
    }
    EXPECT_EQ("DDDDDD", strSeen);
    edge = EdgePixel(20, 240);
    EXPECT_EQ(0, edge[0]);
    EXPECT_EQ(255, edge[1]) << "green while paused";

    s_bRecording = 0;
    // The hint lasts longer than the one frame drawn here. With blue alone in its colour, the line
    // cannot be mistaken for the red or green one.
    pEngine->fHintTime = 0.6f;
    pEngine->fHintColor[2] = 1.0f;
    Frame();
    edge = EdgePixel(20, 240);
    EXPECT_EQ(255, edge[2]) << "the confirmation frame in its colour";
    EXPECT_EQ(0, Pixel(320 - 260 + 8, 240 - 192 + 8)[0]);
}

TEST_F(FrameTest, MessagesCountDownBeforeTheHelpPanelAndTheFlightIconShowsWhileFlying) {
    // Two frames use the message up: 0.2 - 0.125 = 0.075, and the next step would fall below 0 and
    // is held there.
    pEngine->fMessageTime = 0.2f;
    pEngine->fHelpTime = 0.3f;
    pEngine->bShowStats = 1;
    Frame();
    EXPECT_EQ(1, s_nMessages);
    EXPECT_FLOAT_EQ(0.075f, pEngine->fMessageTime);
    Frame();
    EXPECT_EQ(0.0f, pEngine->fMessageTime);
    // The help time does not run while a message shows, so the panel still gets its full 0.3 s
    // afterwards.
    EXPECT_EQ(0, s_nHelps);
    // Three more frames take the help time from 0.3 to 0.175, to 0.05 and to 0. That makes two
    // frames with a message, three with help, and five with statistics.
    Frame();
    Frame();
    Frame();
    EXPECT_EQ(2, s_nMessages);
    EXPECT_EQ(3, s_nHelps);
    EXPECT_EQ(0.0f, pEngine->fHelpTime) << "clamped at 0";
    EXPECT_EQ(5, s_nStats);
    EXPECT_FLOAT_EQ(-1.0f, s_fPageOffset) << "no menu";

    // The icon's lower left corner is at (600, 448), so this reads its middle. The camera defaults
    // leave bWalk set, hence no icon yet.
    EXPECT_EQ(0, Pixel(640 - 40 + 8, 480 - 32 + 8)[0]) << "walking: no icon";
    pCam->bWalk = 0;
    Frame();
    EXPECT_EQ(255, Pixel(640 - 40 + 8, 480 - 32 + 8)[0]);
    EXPECT_EQ(0, Pixel(640 - 40 + 16, 480 - 32 - 0)[0]) << "its black shadow below and to the right";
    // The icon is drawn flat over the view; the depth test has to be on again for the next frame's
    // world.
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
}

TEST_F(FrameTest, ClearingDrawsThePlainBackgroundAndAMissingSkyBox) {
    pEngine->iBackgroundReq = 3;
    tqEngine_ApplySettings();
    Frame();
    EXPECT_EQ(255, Pixel(100, 100)[0]) << "white preset";
    pEngine->iBackgroundReq = 4;
    tqEngine_ApplySettings();
    // Painting the window blue first makes the check count: red and green at 255 can then come
    // only from the clearing done inside Frame, not from the white frame before.
    glClearColor(0, 0, 1, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    Frame();
    std::vector<unsigned char> px = Pixel(100, 100);
    EXPECT_EQ(255, px[0]) << "no sky box faces: the white of the preset is cleared";
    EXPECT_EQ(255, px[1]);

    // The gradient: white at the bottom to black at the top.
    pEngine->iBackgroundReq = 0;
    tqEngine_ApplySettings();
    Frame();
    // Rows 2 and 477 lie just inside the two ends of the 480, so the limits leave room for the
    // first few steps of the gradient.
    EXPECT_GT(Pixel(320, 2)[0], 240);
    EXPECT_LT(Pixel(320, 477)[0], 15);
}

// A mode's number is its place in the list, while its type is what it draws. The same number 0
// therefore means type 0, 1 or 4, depending on what the list was built from.
TEST_F(FrameTest, RenderModeListsFollowProgramsAndLighting) {
    const struct {
        int bNoShaders, bLighting, nModes, iFirstLabel, iTypeOfMode0;
    } rows[] = {{0, 1, 6, 154, 0}, {0, 0, 5, 168, 1}, {1, 1, 2, 165, 4}};
    for (const auto& r : rows) {
        pEngine->bLightingEnabled = r.bLighting;
        m_log.Clear();
        tqEngine_InitAvailableRenderModes(r.bNoShaders);
        EXPECT_EQ(r.nModes, pEngine->iRenderModeCount);
        EXPECT_STREQ(tqStrings_Get(r.iFirstLabel), pEngine->apszRenderModes[0]);
        EXPECT_STREQ(tqStrings_Get(150), pEngine->apszRenderModes[r.nModes - 1]) << "no lights last";
        // The rows go from the longest list to the shortest, so this also shows that a shorter
        // list cuts off the labels left by the row before: entry 5 after six modes, entry 2 after
        // five.
        if (r.nModes < 6) {
            EXPECT_EQ(nullptr, pEngine->apszRenderModes[r.nModes]);
        }
        char szLine[64];
        snprintf(szLine, sizeof(szLine), "Number of render modes = %d\n", r.nModes);
        EXPECT_TRUE(m_log.Has("tqEngine_InitAvailableRenderModes", szLine));
        pEngine->iRenderModeReq = 0;
        // A current mode of -1 makes request 0 a change in each row, even though the row before
        // ended at mode 0.
        pEngine->iRenderMode = -1;
        tqEngine_ApplySettings();
        EXPECT_EQ(r.iTypeOfMode0, tqEngine_GetRenderModeType());
    }
}

TEST_F(FrameTest, TheSunSwitchMakesTheShadowMapAndUnlocksItsControls) {
    std::vector<tqTestResource> resources = tqFixture_SystemResources();
    // The renderer takes its images from the resources of this archive, so the file has to be in
    // place before tqRender_InitRenderer.
    ASSERT_TRUE(tqTest_WriteFile(m_pEnv->Dir().File("Ambulor2.exe"), tqTest_BuildArchive({'E'}, resources)));
    ASSERT_EQ(1, tqRender_InitRenderer()) << m_log.All();
    tqEngine_InitAvailableRenderModes(0);
    pEngine->iRenderModeReq = 4;  // Gouraud shading: no sun
    tqEngine_ApplySettings();
    tqEngine_ToggleSun();
    EXPECT_EQ(0, pEngine->bSun);
    EXPECT_EQ(0, pRenderer->bShadowsReady);

    pEngine->iRenderModeReq = 3;  // headlight
    tqEngine_ApplySettings();
    // With no sun value asked for and no update pending, the values found after the switch must
    // come from tqEngine_ToggleSun itself.
    pEngine->fShadowParamReq = 0.0f;
    pEngine->iSunUpdateCount = 0;
    tqEngine_ToggleSun();
    EXPECT_EQ(1, pEngine->bSun);
    EXPECT_EQ(1, pRenderer->bShadowsReady);
    EXPECT_EQ(1, pEngine->iSunUpdateCount);
    EXPECT_FLOAT_EQ(0.26f, pEngine->fShadowParamReq);
    // The current value is set away from the request, so the next tqEngine_ApplySettings passes
    // 0.26 on to the programs.
    EXPECT_FLOAT_EQ(-2.0f, pEngine->fShadowParam);
    // The entry is 0 while the sun shines and 4 while it is off, as the second switch below shows.
    EXPECT_EQ(0, pEngine->aiPanelLock[3]);
    tqEngine_ApplySettings();
    float af[4];
    glGetProgramEnvParameterfvARB(GL_FRAGMENT_PROGRAM_ARB, 8, af);
    EXPECT_FLOAT_EQ(0.26f, af[0]) << "the sun value reaches the programs";
    EXPECT_FLOAT_EQ(0.26f, tqEngine_GetSunValue());
    pEngine->fShadowParamReq = -0.3f;
    tqEngine_ApplySettings();
    glGetProgramEnvParameterfvARB(GL_FRAGMENT_PROGRAM_ARB, 8, af);
    // The sign picks the way the sun works: 0.26 goes through unchanged, while -0.3 arrives as 1 -
    // 0.3 = 0.7.
    EXPECT_FLOAT_EQ(0.7f, af[0]) << "a darkening sun leaves 1 - |v| in the shadow";
    // Written past the request on purpose, to test the threshold of the getter alone.
    pEngine->fShadowParam = 0.01f;
    EXPECT_EQ(0.0f, tqEngine_GetSunValue()) << "within 0.02 the sun counts as off";

    tqEngine_ToggleSun();
    EXPECT_EQ(0, pEngine->bSun);
    EXPECT_EQ(4, pEngine->aiPanelLock[3]);

    // A shadow map that cannot be made keeps the sun off.
    tqRender_FreeShadows();
    pRenderer->bShadowInitBusy = 1;
    tqEngine_ToggleSun();
    EXPECT_EQ(0, pEngine->bSun);
    // This test started the renderer itself, so it also ends it here, while the GL context that
    // TearDown closes still exists.
    EXPECT_EQ(1, tqRender_ShutdownRenderer());
}

namespace {
// Breaks just the program with flags 300 and passes the others on to the real builder. The text
// names a variable that is not declared, which the assembler must refuse. Returns the length
// without the terminating zero, as the builder's callers expect of a text source.
int RefuseFragmentProgram(int iFlags, char* pstrOut, int iSize) {
    if (iFlags != 300) return tqRender_BuildFragmentProgramText(iFlags, pstrOut, iSize);
    snprintf(pstrOut, (size_t)iSize, "!!ARBfp1.0MOV result.color,nowhere;END");
    return (int)strlen(pstrOut);
}

class WorldStartTest : public tqStartupTest {
  protected:
    void TearDown() override {
        // The text source is global; left in place it would reach the programs of later tests.
        tqRender_SetProgramTextSource(nullptr, nullptr);
        tqStartupTest::TearDown();
    }
};
}  // namespace

TEST_F(WorldStartTest, ProgramsRenderModesAndTheSkyBoxAreReadyAfterStartUp) {
    // Receives the name of the step that failed, such as !InitWorld, when start-up returns 0.
    char szFailure[512];
    ASSERT_EQ(1, tqEngine_Startup(Viewer(tqFixture_SystemResources()).c_str(), szFailure)) << m_log.All();
    EXPECT_FALSE(m_log.Contains("Error at position")) << "no program refused";
    EXPECT_EQ(0, pEngine->bNoShaders);
    EXPECT_EQ(6, pEngine->iRenderModeCount);
    EXPECT_EQ(3, pEngine->iRenderMode);
    EXPECT_EQ(3, tqEngine_GetRenderModeType()) << "the bare application starts in headlight mode";
    EXPECT_TRUE(m_log.Has("tqEngine_InitEngine", "Quad buffered stereo not available (no stereo pixel format)\n"));
    EXPECT_TRUE(m_log.Has("tqEngine_Startup", "Initializing skybox\n"));
    EXPECT_TRUE(m_log.Has("[error] tqSkybox_Load", "None of the skybox images could be loaded\n"));
    EXPECT_EQ(0, pEngine->bSkyboxLoaded) << "no faces in the data folder: no sky box, and start-up goes on";
    EXPECT_NE(nullptr, pRenderer->pExposureTexture);
    // The script has to be loaded before tqEngine_Run, because its input is what ends the main
    // loop.
    ASSERT_EQ(1, tqInput_LoadScriptText("2\n1 Z ESC\n", "quit"));
    EXPECT_EQ(1, tqEngine_Run());
    EXPECT_EQ(1, tqEngine_Shutdown());
    EXPECT_TRUE(m_log.Has("tqEngine_Shutdown", "Shutting down skybox\n"));
    EXPECT_TRUE(m_log.Has("tqEngine_Shutdown", "Shutting down world\n"));
    EXPECT_FALSE(m_log.Contains("Leaking")) << m_log.All();
}

TEST_F(WorldStartTest, ARefusedProgramLeavesOnlyTheModesWithoutPrograms) {
    // Set before start-up, since that is when the programs are built.
    tqRender_SetProgramTextSource(nullptr, &RefuseFragmentProgram);
    char szFailure[512];
    ASSERT_EQ(1, tqEngine_Startup(Viewer(tqFixture_SystemResources()).c_str(), szFailure)) << m_log.All();
    EXPECT_TRUE(m_log.Contains("Error at position "));
    // The refusal travels upwards: the program fails, then tqWorld_InitShaders, and
    // tqEngine_InitWorld notes it and sets bNoShaders instead of failing. Start-up goes on with
    // the short list.
    EXPECT_TRUE(m_log.Has("[error] tqWorld_InitShaders", "!tqOgl_CreateFragmentProgram\n"));
    EXPECT_TRUE(m_log.Has("[error] tqEngine_InitWorld", "!tqWorld_InitShaders\n"));
    EXPECT_EQ(1, pEngine->bNoShaders);
    EXPECT_EQ(2, pEngine->iRenderModeCount);
    // With two modes the last index is 1, so the request for 3 becomes 1, which in the short list
    // is type 5.
    EXPECT_EQ(1, pEngine->iRenderMode) << "mode 3 asked for, clamped to the last of two";
    EXPECT_EQ(5, tqEngine_GetRenderModeType());
    EXPECT_EQ(1, tqEngine_Shutdown());
    EXPECT_FALSE(m_log.Contains("Leaking")) << m_log.All();
}

TEST_F(WorldStartTest, MissingWorldImagesStopStartUpAtTheWorldStep) {
    char szFailure[512];
    // The fixture leaves the named image out of the archive. Unlike a refused program, a missing
    // image makes the whole start-up return 0.
    EXPECT_EQ(0, tqEngine_Startup(Viewer(tqFixture_SystemResources("Flare2.tga")).c_str(), szFailure));
    EXPECT_STREQ("!InitWorld", szFailure);
    EXPECT_TRUE(m_log.Has("[error] tqWorld_Init", "!tqCore_GetResource : Flare2.tga\n"));
    // Shutdown must also work after a start that stopped halfway and give back what the earlier
    // steps had made.
    EXPECT_EQ(1, tqEngine_Shutdown());
    EXPECT_FALSE(m_log.Contains("Leaking")) << m_log.All();
}
