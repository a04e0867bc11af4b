// The tools in the packaged viewers, started in the test process with a stepping clock and
// driven by input scripts through the frame loop: clip timing at 60 and 10 frames per second,
// idle play and its end on mouse movement, F4 and the gallery picture, and the measure tool on
// the sample building.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "camera/camera.h"
#include "core/core.h"
#include "engine/commands.h"
#include "engine/engine.h"
#include "engine/lifecycle.h"
#include "engine/tools_hooks.h"
#include "core/bytes.h"
#include "platform/input.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/timer.h"
#include "render/gl.h"
#include "render/ogl.h"
#include "render/texture.h"
#include "render/tool_draws.h"
#include "tests/support/test_support.h"
#include "tools/gallery.h"
#include "tools/measure.h"

namespace {
// Counter ticks per second: a frame at 60 per second is 100 ticks, at 10 per second 600.
const int64_t kTicks = 6000;

class ToolsRun : public ::testing::Test {
  protected:
    static void StartViewer(const char* pstrViewer) {
        s_pRun = new tqViewerRun(pstrViewer, kTicks, 100);
        // Past the first 0.4 s, when a model that just became active takes no input.
        if (s_pRun->Started()) Frames(60);
    }
    static void TearDownTestSuite() {
        delete s_pRun;
        s_pRun = nullptr;
    }
    void SetUp() override {
        if (!s_pRun->Started()) GTEST_SKIP() << "the packaged viewer did not start:\n" << s_pRun->Log().All();
        tqGallery_StopRecording();
        tqGallery_StopPlaying();
        tqGallery_DeleteAll();
        pEngine->bIdlePlay = 0;
        pEngine->fHelpTime = 0.0f;
        SetFps(60);
    }
    static void SetFps(int iFps) { s_pRun->Clock().iStep = kTicks / iFps; }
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
    static tqViewerRun* s_pRun;
};
tqViewerRun* ToolsRun::s_pRun = nullptr;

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

namespace {
// Runs a program to its end; its status, or a TQ_PROCESS_* failure.
int RunProgram(std::vector<std::string> args, const char* pstrCapture = nullptr, const char* const* ppEnv = nullptr) {
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    tqProcess p = {};
    p.ppArguments = argv.data();
    p.ppEnvironment = ppEnv;
    p.iOutput = pstrCapture ? TQ_PROCESS_CAPTURE : TQ_PROCESS_DISCARD;
    p.iErrors = TQ_PROCESS_DISCARD;
    p.pstrCapturePath = pstrCapture;
    p.iTimeoutMs = 120000;
    return tqProcess_Run(&p);
}

// One clip of 21 keys (1 s at 20 keys per second) along the hall.
std::vector<unsigned char> OneClipGallery(std::vector<tqGalleryKey>* pKeys) {
    std::vector<unsigned char> b = {'G'};
    auto U32 = [&](uint32_t v) {
        unsigned char a[4];
        tqLe_PutU32(a, v);
        b.insert(b.end(), a, a + 4);
    };
    auto F32 = [&](float f) {
        unsigned char a[4];
        tqLe_PutF32(a, f);
        b.insert(b.end(), a, a + 4);
    };
    U32(0);
    U32(1);
    U32(0);
    U32(0);
    b.insert(b.end(), 128, 0);
    U32(1);
    U32(21);
    for (int i = 0; i < 21; i++) {
        tqGalleryKey k = {};
        k.vPos[0] = 1.0f + 0.15f * (float)i;
        k.vPos[1] = 1.6f;
        k.vPos[2] = 2.3f;
        k.fPitch = -4.0f;
        k.fYaw = -100.0f + (float)i;
        k.fOverPitch = 45.0f;
        k.fOverHalfWidth = 16.0f;
        pKeys->push_back(k);
        const float af[11] = {k.vPos[0], k.vPos[1], k.vPos[2], k.fPitch, k.fYaw, k.fOverPitch, 0, 0, 0, 0,
                              k.fOverHalfWidth};
        for (float f : af) F32(f);
        U32(0);
    }
    return b;
}
}  // namespace

// The clip video of a viewer that carries a one-second clip: 20 frames at 20 per second read
// back by the encoder's probe, and its frame 10 against the viewer's own frame at key 10.
TEST_F(SampleTools, TheClipVideoHasItsFramesAndShowsWhatTheViewerShows) {
    char szFfmpeg[512], szFfprobe[512];
    if (!tqProcess_FindProgram("ffmpeg", szFfmpeg) || !tqProcess_FindProgram("ffprobe", szFfprobe)) {
        GTEST_SKIP() << "no ffmpeg (scripts/install-deps.sh installs it)";
    }
    tqTempDir dir;
    std::vector<tqGalleryKey> keys;
    ASSERT_TRUE(tqTest_WriteFile(dir.File("Gallery"), OneClipGallery(&keys)));
    // A copy of the sample viewer with that gallery, its data folder beside it.
    std::string strViewer = dir.File("Viewer");
    ASSERT_EQ(1, tqFile_Copy(TQ_SAMPLE_VIEWER, strViewer.c_str()));
    std::string strDist = TQ_SAMPLE_VIEWER;
    strDist = strDist.substr(0, strDist.rfind('/') + 1);
    ASSERT_EQ(0, symlink((strDist + "Data").c_str(), dir.File("Data").c_str()));
    ASSERT_EQ(0, RunProgram({std::string(TQ_BINARY_DIR) + "/data/tq_archive", "add", strViewer, "--replace", "--as",
                             "Gallery", dir.File("Gallery")}));
    const char* apEnv[] = {"SDL_VIDEODRIVER=offscreen", "DISPLAY", "WAYLAND_DISPLAY", nullptr};
    std::string strVideo = dir.File("clip.mp4");
    ASSERT_EQ(0, RunProgram({std::string(TQ_BINARY_DIR) + "/tq_video", strViewer, strVideo, "--size", "512x384",
                             "--fps", "20"},
                            dir.File("progress.txt").c_str(), apEnv));
    std::vector<unsigned char> progress = tqTest_ReadFile(dir.File("progress.txt"));
    std::string strProgress(progress.begin(), progress.end());
    EXPECT_NE(std::string::npos, strProgress.find("frame 20 of 20 (100%)")) << strProgress;

    ASSERT_EQ(0, RunProgram({szFfprobe, "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                             "stream=nb_read_frames,codec_name,width,height", "-show_entries", "format=duration",
                             "-of", "default=nw=1", strVideo},
                            dir.File("probe.txt").c_str()));
    std::vector<unsigned char> probe = tqTest_ReadFile(dir.File("probe.txt"));
    std::string strProbe(probe.begin(), probe.end());
    EXPECT_NE(std::string::npos, strProbe.find("codec_name=h264")) << strProbe;
    EXPECT_NE(std::string::npos, strProbe.find("width=512")) << strProbe;
    EXPECT_NE(std::string::npos, strProbe.find("nb_read_frames=20")) << strProbe;
    EXPECT_NE(std::string::npos, strProbe.find("duration=1.0")) << strProbe;

    // Frame 10 shows key 10 (one key per frame at 20 frames per second); frame 0, a pose 1.5 m
    // and 10 degrees away, shows the viewer's frame much less closely.
    auto Frame = [&](int n) {
        std::string strRaw = dir.File(("frame" + std::to_string(n) + ".rgb").c_str());
        std::string strSelect = "select=eq(n\\," + std::to_string(n) + ")";
        EXPECT_EQ(0, RunProgram({szFfmpeg, "-v", "error", "-nostdin", "-y", "-i", strVideo, "-vf", strSelect,
                                 "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", strRaw}));
        return tqTest_ReadFile(strRaw);
    };
    std::vector<unsigned char> video = Frame(10), first = Frame(0);
    ASSERT_EQ((size_t)512 * 384 * 3, video.size());
    ASSERT_EQ(video.size(), first.size());

    pCam->bWalk = 0;
    pCam->bOverview = 0;
    memcpy(pCam->vPos, keys[10].vPos, sizeof(pCam->vPos));
    pCam->fPitch = keys[10].fPitch;
    pCam->fYaw = keys[10].fYaw;
    for (int i = 0; i < 3; i++) tqEngine_RunFrame();
    const int W = 1024, H = 768;
    std::vector<unsigned char> screen((size_t)W * H * 3);
    tqRender_ReadFrame(W, H, screen.data());
    pCam->bWalk = 1;
    // The viewer's frame halved (2 x 2 means, rows flipped to the video's top-first order).
    double fDiff = 0.0, fDiffFirst = 0.0;
    for (int y = 0; y < 384; y++) {
        for (int x = 0; x < 512; x++) {
            for (int c = 0; c < 3; c++) {
                int sy = (383 - y) * 2;
                int v = screen[((size_t)sy * W + 2 * x) * 3 + c] + screen[((size_t)sy * W + 2 * x + 1) * 3 + c] +
                        screen[((size_t)(sy + 1) * W + 2 * x) * 3 + c] +
                        screen[((size_t)(sy + 1) * W + 2 * x + 1) * 3 + c];
                fDiff += std::abs(v / 4 - (int)video[((size_t)y * 512 + x) * 3 + c]);
                fDiffFirst += std::abs(v / 4 - (int)first[((size_t)y * 512 + x) * 3 + c]);
            }
        }
    }
    fDiff /= 512.0 * 384.0 * 3.0;
    fDiffFirst /= 512.0 * 384.0 * 3.0;
    EXPECT_LT(fDiff, 8.0) << "mean difference per channel";
    EXPECT_GT(fDiffFirst, 2.0 * fDiff) << "frame 0 against key 10: " << fDiffFirst << ", frame 10: " << fDiff;
}

// A package carries no strings or images of its own: its clips are drawn in the bare
// application it is opened in, and one without a clip is refused.
TEST_F(SampleTools, APackagesClipsAreDrawnInTheBareApplication) {
    tqTempDir dir;
    std::vector<tqGalleryKey> keys;
    std::vector<unsigned char> model = tqTest_ReadResource("Export.bin", TQ_SAMPLE_VIEWER);
    ASSERT_TRUE(tqTest_WriteFile(dir.File("House.tqp"),
                                 tqTest_BuildArchive({}, {{"Export.bin", model}, {"Gallery", OneClipGallery(&keys)}})));
    ASSERT_TRUE(tqTest_WriteFile(dir.File("Bare.tqp"), tqTest_BuildArchive({}, {{"Export.bin", model}})));
    // The bare application keeps the package's gallery in its user folder: one of the test's.
    ASSERT_EQ(0, mkdir(dir.File("documents").c_str(), 0755));
    std::string strDocuments = "XDG_DOCUMENTS_DIR=" + dir.File("documents");
    const char* apEnv[] = {"SDL_VIDEODRIVER=offscreen", "DISPLAY", "WAYLAND_DISPLAY", strDocuments.c_str(), nullptr};
    auto Render = [&](const char* pstrPackage) {
        return RunProgram({std::string(TQ_BINARY_DIR) + "/tq_video", dir.File(pstrPackage), dir.File("clip.mp4"),
                           "--size", "256x192", "--fps", "20", "--render-only"},
                          dir.File("progress.txt").c_str(), apEnv);
    };
    ASSERT_EQ(0, Render("House.tqp"));
    std::vector<unsigned char> progress = tqTest_ReadFile(dir.File("progress.txt"));
    EXPECT_NE(std::string::npos, std::string(progress.begin(), progress.end()).find("drew 20 frames"));
    EXPECT_EQ(1, Render("Bare.tqp")) << "no clip to draw";
}

// Opening another viewer: its gallery replaces the items (the sample viewer's own: three views
// and the walk), one without a gallery leaves it empty, and a plain gallery file loads too.
TEST_F(SampleTools, AnotherViewersGalleryReplacesTheItems) {
    ASSERT_EQ(1, tqEngine_LoadGalleryFrom(TQ_SAMPLE_VIEWER, 0));
    EXPECT_TRUE(s_pRun->Log().Has("[error] tqEngine_Load", "Freeing previous gallery...\n"));
    ASSERT_EQ(4, tqGallery_GetItemCount());
    EXPECT_STREQ("[4/4] Walk through the hall", tqGallery_GetCaption());
    EXPECT_EQ(TQ_GALLERY_CLIP, tqGallery_GetCurrentItem()->iType);
    EXPECT_EQ(1, pEngine->bGalleryImagePending);
    Frames(1);

    ASSERT_EQ(1, tqEngine_LoadGalleryFrom(TQ_PACKAGED_VIEWER, 0));
    EXPECT_EQ(0, tqGallery_GetItemCount());

    tqTempDir dir;
    std::vector<tqGalleryKey> keys;
    ASSERT_TRUE(tqTest_WriteFile(dir.File("Gallery"), OneClipGallery(&keys)));
    ASSERT_EQ(1, tqEngine_LoadGalleryFrom(dir.File("Gallery").c_str(), 1));
    EXPECT_EQ(1, tqGallery_GetItemCount());
    EXPECT_EQ(1, tqEngine_SaveGallery(dir.File("Saved").c_str()));
    EXPECT_EQ(tqTest_ReadFile(dir.File("Gallery")), tqTest_ReadFile(dir.File("Saved")));

    // The export's round through the user folder: written, read back, removed when empty.
    std::string strTemp = std::string(tqCore_GetUserDir()) + "Temp/Gallery";
    ASSERT_EQ(1, tqEngine_WriteTempGallery());
    EXPECT_EQ(tqTest_ReadFile(dir.File("Gallery")), tqTest_ReadFile(strTemp));
    tqGallery_DeleteAll();
    ASSERT_EQ(1, tqEngine_ReadTempGallery());
    EXPECT_EQ(1, tqGallery_GetItemCount());
    tqGallery_DeleteAll();
    EXPECT_EQ(-1, tqEngine_SaveGallery(dir.File("None").c_str()));
    ASSERT_EQ(1, tqEngine_WriteTempGallery());
    EXPECT_FALSE(tqFile_Exists(strTemp.c_str())) << "no older gallery travels with an export";
}
