// The tools in the packaged viewers, started in the test process with a stepping clock and
// driven by input scripts through the frame loop: clip timing at 60 and 10 frames per second,
// idle play and its end on mouse movement, F4 and the gallery picture, and the measure tool on
// the sample building.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "camera/camera.h"
#include "engine/commands.h"
#include "engine/engine.h"
#include "engine/lifecycle.h"
#include "platform/input.h"
#include "platform/timer.h"
#include "render/gl.h"
#include "render/ogl.h"
#include "render/texture.h"
#include "tests/support/test_support.h"
#include "tools/gallery.h"
#include "tools/measure.h"

namespace {
// Counter ticks per second: a frame at 60 per second is 100 ticks, at 10 per second 600.
const int64_t kTicks = 6000;

class ToolsRun : public ::testing::Test {
  protected:
    static void StartViewer(const char* pstrViewer) {
        s_pDocs = new tqDocumentsScope();
        s_pLog = new tqLogCapture();
        s_pClock = new tqSteppingClock();
        s_pClock->iStep = 100;
        tqTimer_SetCounterSource(&tqSteppingClock::Read, s_pClock, kTicks);
        tqInput_SetScriptFile(nullptr);
        char szFailure[512];
        s_bStarted = access(pstrViewer, R_OK) == 0 && tqEngine_Startup(pstrViewer, szFailure);
        // Past the first 0.4 s, when a model that just became active takes no input.
        if (s_bStarted) Frames(60);
    }
    static void TearDownTestSuite() {
        tqEngine_Shutdown();
        EXPECT_FALSE(s_pLog->Contains("Leaking")) << "the tools give back what they hold";
        tqTimer_SetCounterSource(nullptr, nullptr, 0);
        delete s_pLog;
        delete s_pDocs;
        delete s_pClock;
    }
    void SetUp() override {
        if (!s_bStarted) GTEST_SKIP() << "the packaged viewer did not start:\n" << s_pLog->All();
        tqGallery_StopRecording();
        tqGallery_StopPlaying();
        tqGallery_DeleteAll();
        pEngine->bIdlePlay = 0;
        pEngine->fHelpTime = 0.0f;
        SetFps(60);
    }
    static void SetFps(int iFps) { s_pClock->iStep = kTicks / iFps; }
    // The frame loop without its drawing: update (timer, keyframer, camera) and commands.
    static void Frames(int n) {
        for (int i = 0; i < n; i++) {
            tqEngine_FrameUpdate();
            tqEngine_HandleCommands();
        }
    }
    static void Script(const char* pstrScript) {
        ASSERT_EQ(1, tqInput_LoadScriptText(pstrScript, "test"));
        for (int i = 0; i < 10000 && tqInput_ScriptRunning(); i++) Frames(1);
    }
    // Shift + R and a click: recording for n frames at iFps, then the click that pauses it.
    static int RecordFrames(int n, int iFps) {
        Script("1 LSHIFT R\n1\n");
        EXPECT_EQ(1, tqGallery_IsRecording());
        SetFps(iFps);
        Script("1 click:0\n");
        Frames(n - 1);
        Script("1 click:0\n");
        SetFps(60);
        Script("1 LSHIFT R\n1\n");
        EXPECT_EQ(0, tqGallery_IsRecording());
        tqGalleryItem* it = tqGallery_GetCurrentItem();
        return it && it->pClip ? it->pClip->nKeys : 0;
    }
    static tqDocumentsScope* s_pDocs;
    static tqLogCapture* s_pLog;
    static tqSteppingClock* s_pClock;
    static bool s_bStarted;
};
tqDocumentsScope* ToolsRun::s_pDocs = nullptr;
tqLogCapture* ToolsRun::s_pLog = nullptr;
tqSteppingClock* ToolsRun::s_pClock = nullptr;
bool ToolsRun::s_bStarted = false;

class BareTools : public ToolsRun {
  protected:
    static void SetUpTestSuite() { StartViewer(TQ_PACKAGED_VIEWER); }
};

class SampleTools : public ToolsRun {
  protected:
    static void SetUpTestSuite() { StartViewer(TQ_SAMPLE_VIEWER); }
};
}  // namespace

// Ten seconds of recording: at 60 frames per second about 200 keys that play for about 10 s,
// at 10 frames per second one key per frame, 100 keys that play for about 5 s.
TEST_F(BareTools, ClipTimingOnTheFrameLoop) {
    struct Case {
        int iFps, nFrames, iMinKeys, iMaxKeys;
        float fMinPlay, fMaxPlay;
    } cases[] = {{60, 600, 199, 202, 9.9f, 10.1f}, {10, 100, 99, 101, 4.85f, 5.05f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iFps);
        tqGallery_DeleteAll();
        int nKeys = RecordFrames(c.nFrames, c.iFps);
        EXPECT_GE(nKeys, c.iMinKeys);
        EXPECT_LE(nKeys, c.iMaxKeys);
        *tqGallery_GetAutoNextAddress() = 0;
        Script("1 P\n");
        ASSERT_EQ(1, tqGallery_IsPlaying());
        int n = 0;
        while (tqGallery_IsPlaying() && n < 10000) {
            Frames(1);
            n++;
        }
        float fPlayed = (float)n / 60.0f;
        EXPECT_GE(fPlayed, c.fMinPlay);
        EXPECT_LE(fPlayed, c.fMaxPlay);
        *tqGallery_GetAutoNextAddress() = 1;
    }
}

TEST_F(BareTools, TwoPausesGiveTwoClipsAndTheMenuEndsARecording) {
    Script("1 LSHIFT R\n1\n1 click:0\n20\n1 click:0\n1\n1 click:0\n30\n1 click:0\n1\n");
    EXPECT_EQ(2, tqGallery_GetItemCount());
    EXPECT_EQ(1, tqGallery_IsRecording());
    EXPECT_EQ(1, tqGallery_IsPaused());
    Script("1 ESCAPE\n1\n");
    EXPECT_EQ(0, tqGallery_IsRecording()) << "opening the menu ends recording mode";
    Script("1 ESCAPE\n30\n");
}

TEST_F(BareTools, IdlePlayStartsAfterTheLimitAndStopsOnMouseMovement) {
    RecordFrames(40, 60);
    pEngine->bIdlePlay = 1;
    pEngine->fIdleTime = 0.0f;
    pEngine->bIdlePlaying = 0;
    SetFps(10);
    Frames(295);
    EXPECT_EQ(0, tqGallery_IsPlaying()) << "29.5 s of idle time";
    Frames(10);
    EXPECT_EQ(1, tqGallery_IsPlaying()) << "past the 30 s limit";
    EXPECT_EQ(1, pEngine->bIdlePlaying);
    Frames(50);
    EXPECT_EQ(1, tqGallery_IsPlaying()) << "the single clip loops";
    Script("1 move:12,0\n");
    EXPECT_EQ(0, tqGallery_IsPlaying());
    EXPECT_EQ(0, pEngine->bIdlePlaying);
    EXPECT_LT(pEngine->fIdleTime, 1.0f);
}

TEST_F(BareTools, F4StoresTheViewWithTheSunAndPTogglesPlayback) {
    pEngine->iSunElevationReq = 54;
    pEngine->iSunAzimuthReq = 46;
    tqEngine_ApplySettings();
    Script("1 F4\n1\n");
    ASSERT_EQ(1, tqGallery_GetItemCount());
    const tqNavpoint* v = tqGallery_GetCurrentItem()->pNavpoint;
    EXPECT_EQ(46, v->iSunAzimuth);
    EXPECT_EQ(54, v->iSunElevation);
    EXPECT_FLOAT_EQ(pCam->vPos[0], v->vPos[0]);
    EXPECT_GT(pEngine->fHintTime, 0.0f);
    EXPECT_EQ(1.0f, pEngine->fHintColor[1]) << "the green confirmation frame";
    Script("1 P\n1\n");
    EXPECT_EQ(0, tqGallery_IsPlaying()) << "no clip to play";
}

TEST_F(SampleTools, TheGalleryPictureShowsTheSelectedViewAndThePlaceholderWithout) {
    ASSERT_NE(nullptr, pEngine->pGalleryImage);
    const tqTexture* t = pEngine->pGalleryImage;
    auto Read = [&]() {
        std::vector<unsigned char> px((size_t)t->iTextureWidth * t->iTextureHeight * 4);
        glBindTexture(GL_TEXTURE_2D, t->hTextureGL);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return px;
    };
    pEngine->bGalleryImagePending = 1;
    Frames(1);
    std::vector<unsigned char> placeholder = Read();
    const float afAngles[3] = {0.0f, -90.0f, 0.0f};
    ASSERT_EQ(1, tqGallery_AddAngle(pCam->vPos, afAngles, &pCam->fOverPitch, pCam->vOverCenter, pCam->fOverHalfWidth,
                                    pCam->fFov, 0, 1, 30, 30, "hall"));
    pEngine->bGalleryImagePending = 1;
    Frames(1);
    std::vector<unsigned char> picture = Read();
    EXPECT_NE(placeholder, picture);
    int iMin = 255, iMax = 0;
    for (size_t i = 0; i < picture.size(); i += 4) {
        iMin = std::min<int>(iMin, picture[i]);
        iMax = std::max<int>(iMax, picture[i]);
    }
    EXPECT_GT(iMax - iMin, 40) << "the building, not one colour";
    tqGallery_Delete();
    pEngine->bGalleryImagePending = 1;
    Frames(1);
    EXPECT_EQ(placeholder, Read()) << "deleting the last item puts the placeholder back";
}

// Two clicks on the hall floor 3 m apart (it is flat at y 0): looking straight down from the
// same height with the same yaw, the two picks are as far apart as the camera moved.
TEST_F(SampleTools, TwoClicksThreeMetresApartRead300MetresAnd984Feet) {
    auto Place = [](float x) {
        pCam->bWalk = 0;
        pCam->vPos[0] = x;
        pCam->vPos[1] = 1.6f;
        pCam->vPos[2] = 2.0f;
        pCam->fPitch = -89.0f;
        pCam->fYaw = 0.0f;
    };
    Script("1 M\n");
    ASSERT_EQ(1, pEngine->bMeasureMode);
    Place(1.5f);
    tqEngine_RunFrame();
    EXPECT_NEAR(0.0f, pMeasure->vPoint[1], 0.01f) << "the floor under the crosshair";
    ASSERT_EQ(1, tqInput_LoadScriptText("1 click:0\n", "t"));
    tqEngine_RunFrame();
    EXPECT_EQ(1, pMeasure->bAwaitingEnd);
    Place(4.5f);
    tqEngine_RunFrame();
    EXPECT_NEAR(3.0f, pMeasure->fDistance, 0.005f) << "the running distance follows the crosshair";
    ASSERT_EQ(1, tqInput_LoadScriptText("1 click:0\n", "t"));
    tqEngine_RunFrame();
    EXPECT_EQ(0, pMeasure->bAwaitingEnd);
    EXPECT_NEAR(0.0f, pMeasure->vPoint[1], 0.01f);
    char sz[32];
    tqMeasure_FormatLength(pMeasure->fDistance, 0, sz, sizeof(sz));
    EXPECT_STREQ("3.00 m", sz);
    tqMeasure_FormatLength(pMeasure->fDistance, 1, sz, sizeof(sz));
    EXPECT_STREQ("9.84 ft", sz);

    // Off and on again, the measurement stays; a third click starts a new one.
    Script("1 M\n1\n1 M\n");
    EXPECT_EQ(1, pEngine->bMeasureMode);
    EXPECT_EQ(1, pMeasure->bHasDistance);
    EXPECT_NEAR(3.0f, pMeasure->fDistance, 0.005f);
    ASSERT_EQ(1, tqInput_LoadScriptText("1 click:0\n", "t"));
    tqEngine_RunFrame();
    EXPECT_EQ(1, pMeasure->bAwaitingEnd);
    EXPECT_NEAR(4.5f, pMeasure->vStart[0], 0.05f);

    // A view along the hall with the line in sight, for a look at the read-out.
    if (const char* pstrShot = getenv("TQ_MEASURE_SHOT")) {
        Place(0.6f);
        pCam->fPitch = -20.0f;
        pCam->fYaw = -90.0f;
        pMeasure->bAwaitingEnd = 0;
        pMeasure->vStart[0] = 1.5f;
        pMeasure->vStart[1] = 0.0f;
        pMeasure->vStart[2] = 2.0f;
        pMeasure->vEnd[0] = 4.5f;
        pMeasure->vEnd[1] = 0.0f;
        pMeasure->vEnd[2] = 2.0f;
        pEngine->iUnits = 0;
        tqEngine_RunFrame();
        tqOgl_Screenshot(pstrShot, nullptr);
    }
    Script("1 M\n");
    pCam->bWalk = 1;
}
