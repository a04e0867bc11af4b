// Engine lifecycle on the headless window: the frame update's gates and deferred work, the
// request state machine, settings application, the command rows, the loading screen and
// screenshots, and start-up failures with their codes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <memory>
#include <string>

#include "camera/camera.h"
#include "engine/commands.h"
#include "engine/engine.h"
#include "engine/lifecycle.h"
#include "tools/gallery.h"
#include "core/mem.h"
#include "engine/panels.h"
#include "engine/screenshot.h"
#include "platform/input.h"
#include "platform/system.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "render/gl.h"
#include "render/ogl.h"
#include "render/texture.h"
#include "core/core.h"
#include "resources/string_table.h"
#include "tests/engine/startup_fixture.h"
#include "tests/engine/viewer_fixture.h"

namespace {
// File-level because the focus callback is a lambda without captures and has nowhere else to
// count; SetUp sets it back to 0.
int s_nFocusCallbacks = 0;

// Holds the prepared answer of a dialog and what the engine asked for. With bAnswer left at 0 the
// dialog counts as cancelled.
struct DialogScript {
    int bAnswer = 0;
    std::string strPath;
    tqDialogRequest seen{};
    int nCalls = 0;
};
// Copies the request by value, so the test can inspect it after the call has returned. The output
// path is written only for an accepted dialog, and the copy is told of a 512-byte buffer.
int AnswerDialog(const tqDialogRequest* pRequest, char* pstrPathOut, void* pUser) {
    DialogScript* d = static_cast<DialogScript*>(pUser);
    d->seen = *pRequest;
    d->nCalls++;
    if (d->bAnswer) tqCore_CopyText(pstrPathOut, 512, d->strPath.c_str());
    return d->bAnswer;
}

// The -1 defaults tell "handler never ran" from a real 0 or 1 in bMacOs.
struct ExportCall {
    int nCalls = 0;
    int bMacOs = -1;
    std::string strPath;
    int iStepSeen = -1;
};
ExportCall s_export;
int s_nLoads = 0;
int RecordExport(int bMacOs, const char* pstrPath) {
    s_export.nCalls++;
    s_export.bMacOs = bMacOs;
    s_export.strPath = pstrPath;
    s_export.iStepSeen = pEngine->iRequestStep;
    return 1;
}
// Returns 1 only for a null path. The tests look at the call count alone.
int RecordLoad(const char* pstrPath) {
    s_nLoads++;
    return pstrPath == nullptr;
}

// The engine record and the modules a frame touches, made the way start-up makes them.
class EngineTest : public ::testing::Test {
  protected:
    // Order matters here: the clock is replaced before the environment and the first timer update,
    // OpenGL takes its size from the window, and the font takes its charset, name and height from
    // the loaded string table. A failed ASSERT skips the test body, but TearDown still runs.
    void SetUp() override {
        tqTimer_SetCounterSource(&tqSteppingClock::Read, &m_clock, 1000);
        m_pEnv.reset(new tqTestEnv());
        tqTimer_Update();
        ASSERT_EQ(1, tqWindow_Init());
        ASSERT_EQ(1, tqWindow_CreateGLWindow(m_iWidth, 240, 0, 0));
        ASSERT_EQ(1, tqInput_Init(1));
        ASSERT_EQ(1, tqOgl_Init(tqWindow_GetWidth(), tqWindow_GetHeight(), tqWindow_GetVideoMemory()));
        ASSERT_EQ(1, tqFixture_LoadStringTable(m_pEnv->Dir().Path()));
        ASSERT_EQ(1, tqOgl_InitFont(tqStrings_GetCharset(), tqStrings_GetFontName(), tqStrings_GetFontHeight(), 0));
        pEngine = (tqEngineRecord*)tqMem_Alloc(sizeof(tqEngineRecord), "pEngine");
        tqEngine_SetDefaultSettings(pEngine);
        pEngine->fFadeRate = 4.0f;
        // -1 stands for "nothing applied yet", so the first tqEngine_ApplySettings finds the
        // applied values different from the requested ones and derives everything from them.
        pEngine->iUnits = pEngine->iRenderMode = pEngine->iBackground = -1;
        pEngine->iSunAzimuth = pEngine->iSunElevation = -1;
        strcpy(pEngine->szVersion, "2.0.7");
        pSunCam = (tqCamera*)tqMem_Alloc(sizeof(tqCamera), "pSunCam");
        tqCamera_SetDefaults(pSunCam);
        s_nFocusCallbacks = 0;
        s_export = ExportCall();
        s_nLoads = 0;
    }
    // The dialog answer goes first because its user pointer refers to a DialogScript on the stack
    // of a finished test body. The records are freed while m_pEnv still exists, and their globals
    // are cleared because they outlive the fixture. The clock source is detached last, before the
    // member m_clock is destroyed.
    void TearDown() override {
        tqEngine_SetRequestHandlers(nullptr, nullptr);
        tqFile_SetDialogAnswer(nullptr, nullptr);
        tqMem_Free(pSunCam);
        pSunCam = nullptr;
        tqMem_Free(pEngine);
        pEngine = nullptr;
        tqStrings_Shutdown();
        tqOgl_Shutdown();
        tqInput_Shutdown();
        tqWindow_Shutdown();
        m_pEnv.reset();
        tqTimer_SetCounterSource(nullptr, nullptr, 0);
    }
    // A level that has run long enough for messages and requests.
    void Settle() {
        // One second lies well past the 0.4 s during which a new level handles no messages.
        pEngine->fLevelTime = 1.0f;
        pEngine->fRunTime = 1.0f;
    }
    int m_iWidth = 320;
    tqSteppingClock m_clock;
    std::unique_ptr<tqTestEnv> m_pEnv;
    tqLogCapture m_log;
};
}  // namespace

// Messages wait until the level time seen by a frame has passed 0.4 s. The fifth frame sees 0.5 s
// and is the first to deliver the posted events.
TEST_F(EngineTest, NothingIsPumpedInTheFirstFourTenthsOfALevel) {
    tqWindow_SetFocusCallback1([] { s_nFocusCallbacks++; });
    tqEngine_EnterLevel();
    // A long run time shows that the level time alone holds the messages back. Five frames then
    // make 5 + 5 x 0.125 = 5.625.
    pEngine->fRunTime = 5.0f;
    // Two events are posted but one call is expected later, so this callback answers to just one
    // of the two focus changes.
    tqWindow_PostFocusEvent(0);
    tqWindow_PostFocusEvent(1);
    // 0.125 s frames: the level time seen by frames 1..4 is 0, 0.125, 0.25, 0.375.
    for (int i = 0; i < 4; i++) tqEngine_FrameUpdate();
    EXPECT_EQ(0, s_nFocusCallbacks) << "no message handled yet";
    EXPECT_FLOAT_EQ(0.5f, pEngine->fLevelTime);
    tqEngine_FrameUpdate();
    EXPECT_EQ(1, s_nFocusCallbacks);
    EXPECT_FLOAT_EQ(5.625f, pEngine->fRunTime);
}

// Follows iSunUpdateCount through its cycle: applying a change sets it to 1, the next frame raises
// it to 2, and the frame after that moves the sun camera and returns it to 0.
TEST_F(EngineTest, SunChangesTakeEffectTwoFramesLater) {
    tqEngine_ApplySettings();
    Settle();
    // The first application has started a cycle of its own. These two frames use it up, so the
    // counts below belong to the new angles only.
    tqEngine_FrameUpdate();
    tqEngine_FrameUpdate();
    EXPECT_EQ(0, pEngine->iSunUpdateCount);
    pEngine->iSunAzimuthReq = 120;
    pEngine->iSunElevationReq = 30;
    tqEngine_ApplySettings();
    EXPECT_EQ(1, pEngine->iSunUpdateCount);
    tqEngine_FrameUpdate();
    EXPECT_EQ(2, pEngine->iSunUpdateCount);
    EXPECT_NE(120.0f, pSunCam->fYaw);
    tqEngine_FrameUpdate();
    EXPECT_EQ(0, pEngine->iSunUpdateCount);
    EXPECT_EQ(120.0f, pSunCam->fYaw);
    // The pitch is the negated elevation: 30 degrees up for the sun becomes -30 for the camera
    // that looks down from it.
    EXPECT_EQ(-30.0f, pSunCam->fPitch);
}

// bAnswer stays 0, so the dialog is cancelled. The request must fall back to kind 0 and step 0
// within that same frame, or the dialog would open again on the next one.
TEST_F(EngineTest, CancelledExportLeavesNoMessageAndNoRequest) {
    DialogScript dialog;
    tqFile_SetDialogAnswer(&AnswerDialog, &dialog);
    tqEngine_SetRequestHandlers(&RecordLoad, &RecordExport);
    Settle();
    pEngine->iRequestKind = 2;
    pEngine->iRequestStep = 1;
    tqEngine_FrameUpdate();
    EXPECT_EQ(1, dialog.nCalls);
    EXPECT_EQ(2, dialog.seen.iKind) << "a save dialog";
    EXPECT_STREQ("Viewer executable (*.exe)", dialog.seen.szFilterLabel);
    EXPECT_EQ(0, pEngine->iRequestStep);
    EXPECT_EQ(0, pEngine->iRequestKind);
    EXPECT_EQ(0.0f, pEngine->fMessageTime);
    EXPECT_EQ(0, s_export.nCalls);
}

// A chosen path longer than 260 characters is refused, not cut to name another file: no export
// runs, and the message box says why once the dialog has gone.
TEST_F(EngineTest, ARefusedExportPathIsShownInTheMessageBox) {
    DialogScript dialog;
    dialog.bAnswer = 1;
    // 5 + 300 + 4 = 309 characters: over the limit of 260 but under the 512 of the dialog buffer,
    // so the path arrives whole and it is the engine that refuses it.
    dialog.strPath = "/tmp/" + std::string(300, 'a') + ".exe";
    tqFile_SetDialogAnswer(&AnswerDialog, &dialog);
    tqEngine_SetRequestHandlers(&RecordLoad, &RecordExport);
    Settle();
    tqLogCapture capture;
    pEngine->iRequestKind = 2;
    pEngine->iRequestStep = 1;
    tqEngine_FrameUpdate();
    EXPECT_EQ(1, dialog.nCalls);
    EXPECT_EQ(0, pEngine->iRequestStep);
    EXPECT_EQ(0, pEngine->iRequestKind);
    EXPECT_EQ(6.0f, pEngine->fMessageTime);
    EXPECT_STREQ("The chosen path is longer than 260 characters", tqEngine_GetMessageText(pEngine->iMessageCode));
    EXPECT_TRUE(capture.Contains("the chosen path is longer than 260 characters")) << capture.All();
    // An accepted export runs on the fourth frame, counting the one with the dialog. Five more
    // frames go past that point, so a request left pending would show.
    for (int i = 0; i < 5; i++) tqEngine_FrameUpdate();
    EXPECT_EQ(0, s_export.nCalls);
    EXPECT_STREQ("", pEngine->szExportPath);
}

// The dialog opens in the first frame and moves the step from 1 to 2; after the third frame it is
// 4, and the fourth runs the export and clears the request. The frames between let the message
// reach the screen before the export blocks the loop.
TEST_F(EngineTest, ExportRunsFourFramesAfterTheDialogWithItsMessageShown) {
    DialogScript dialog;
    dialog.bAnswer = 1;
    dialog.strPath = "/tmp/House.app";
    tqFile_SetDialogAnswer(&AnswerDialog, &dialog);
    tqEngine_SetRequestHandlers(&RecordLoad, &RecordExport);
    Settle();
    pEngine->iRequestKind = 3;
    pEngine->iRequestStep = 1;
    int aiSteps[3];
    for (int i = 0; i < 3; i++) {
        tqEngine_FrameUpdate();
        aiSteps[i] = pEngine->iRequestStep;
        EXPECT_EQ(5, pEngine->iMessageCode);
        // Still 1.0 after each 0.125 s frame: the message time is renewed while the request is
        // pending, not counted down.
        EXPECT_EQ(1.0f, pEngine->fMessageTime);
    }
    EXPECT_EQ(2, aiSteps[0]);
    EXPECT_EQ(4, aiSteps[2]);
    EXPECT_STREQ("macOS application (*.app)", dialog.seen.szFilterLabel);
    EXPECT_EQ(0, s_export.nCalls);
    tqEngine_FrameUpdate();
    EXPECT_EQ(1, s_export.nCalls);
    EXPECT_EQ(1, s_export.bMacOs);
    EXPECT_EQ("/tmp/House.app", s_export.strPath);
    EXPECT_EQ(0, pEngine->iRequestStep);
    EXPECT_EQ(0.0f, pEngine->fMessageTime);

    // A load request runs at once and leaves nothing pending.
    pEngine->iRequestKind = 1;
    pEngine->iRequestStep = 1;
    tqEngine_FrameUpdate();
    EXPECT_EQ(1, s_nLoads);
    EXPECT_EQ(0, pEngine->iRequestKind);
}

// Applies one set of requests after another to the same record, so each block starts from the
// state the previous one left.
TEST_F(EngineTest, ApplyingSettingsDerivesUnitsBackgroundLocksAndSun) {
    // Both values differ from what the engine sets: 0.9 shows that the colour was replaced by 0.8,
    // and the unusual alpha of 0.25 shows that it was kept.
    glClearColor(0.9f, 0.9f, 0.9f, 0.25f);
    tqEngine_ApplySettings();
    EXPECT_STREQ(" m", pEngine->szUnitText);
    EXPECT_EQ(-1.0f, pEngine->fUnitFactor);
    EXPECT_EQ(1, pEngine->iBackgroundKind) << "preset 4 is the sky box";
    EXPECT_EQ(0, pEngine->bClearOnly);
    EXPECT_EQ(1, pEngine->iSunUpdateCount) << "the first application places the sun camera";
    pEngine->iUnitsReq = 1;
    pEngine->iBackgroundReq = 2;
    tqEngine_ApplySettings();
    EXPECT_STREQ(" ft", pEngine->szUnitText);
    // The factor carries a minus sign in both units: -1 for metres, -3.28 for feet.
    EXPECT_FLOAT_EQ(-3.28f, pEngine->fUnitFactor);
    EXPECT_EQ(1, pEngine->bClearOnly);
    GLfloat afClear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, afClear);
    EXPECT_FLOAT_EQ(0.8f, afClear[0]);
    EXPECT_FLOAT_EQ(0.25f, afClear[3]) << "alpha is left as it was";
    pEngine->iBackgroundReq = 0;
    tqEngine_ApplySettings();
    EXPECT_EQ(2, pEngine->iBackgroundKind);

    // Six modes offered; d = mode - 6 + 6.
    pEngine->iRenderModeCount = 6;
    // With six modes the valid ones are 0 to 5, so a request for 9 is applied as 5. Panels 0 and 1
    // share one lock value, while panel 3 has its own: mode 4 leaves the first two at 0 and sets
    // the last to 2. The final row, mode 2 with the sun on, leaves all three at 0.
    struct Row {
        int iRequested, bSun, iApplied, iLock0, iLock3;
    } rows[] = {{9, 0, 5, 2, 2}, {4, 0, 4, 0, 2}, {1, 0, 1, 4, 4}, {2, 1, 2, 0, 0}};
    for (const Row& r : rows) {
        pEngine->bSun = r.bSun;
        pEngine->iRenderModeReq = r.iRequested;
        tqEngine_ApplySettings();
        EXPECT_EQ(r.iApplied, pEngine->iRenderMode) << r.iRequested;
        EXPECT_EQ(r.iLock0, pEngine->aiPanelLock[0]) << r.iRequested;
        EXPECT_EQ(r.iLock0, pEngine->aiPanelLock[1]) << r.iRequested;
        EXPECT_EQ(r.iLock3, pEngine->aiPanelLock[3]) << r.iRequested;
    }
    // Gouraud shading (type 4) takes no sun update.
    pEngine->iRenderModeReq = 4;
    // Applied once just to switch the mode; the count is then zeroed so that it measures the
    // azimuth change alone. bSun is still 1 from the last row, so it is not a switched-off sun
    // that keeps the count at 0. The new azimuth is stored all the same.
    tqEngine_ApplySettings();
    pEngine->iSunUpdateCount = 0;
    pEngine->iSunAzimuthReq = 200;
    tqEngine_ApplySettings();
    EXPECT_EQ(200, pEngine->iSunAzimuth);
    EXPECT_EQ(0, pEngine->iSunUpdateCount);
}

TEST_F(EngineTest, EscapeFadesTheMenuAndZWithEscapeQuits) {
    // Each script line is a number of frames and the keys held in them: Esc in frame 1, four empty
    // frames, Esc in 6, three empty, Esc in 10, one empty, and Z with Esc in 12. The calls of
    // Frame below must keep to this count.
    ASSERT_EQ(1, tqInput_LoadScriptText("1 ESC\n4\n1 ESC\n3\n1 ESC\n1\n1 Z ESC\n", "t"));
    tqEngine_EnterLevel();
    // One call uses up one script frame. The very first already opens the menu, so the 0.4 s wait
    // of a new level does not hold back commands.
    auto Frame = [] {
        tqEngine_FrameUpdate();
        tqEngine_HandleCommands();
    };
    Frame();
    EXPECT_EQ(1, pEngine->bMenu);
    EXPECT_EQ(1.0f, pEngine->fFadeDir);
    for (int i = 0; i < 4; i++) Frame();
    EXPECT_EQ(1.0f, pEngine->fFade) << "4 x 0.125 s at rate 4 fades in completely";
    EXPECT_EQ(0.0f, pEngine->fFadeDir);
    Frame();
    EXPECT_EQ(-1.0f, pEngine->fFadeDir);
    EXPECT_EQ(1, pEngine->bMenu) << "drawn until the fade-out ends";
    // A frame moves the fade by 0.125 x 4 = 0.5, so going from 1 to 0 takes two frames. The menu
    // is still on after them and goes off in the third.
    Frame();
    Frame();
    EXPECT_EQ(1, pEngine->bMenu);
    Frame();
    EXPECT_EQ(0, pEngine->bMenu);
    EXPECT_EQ(0.0f, pEngine->fFade);
    Frame();
    EXPECT_EQ(1, pEngine->bMenu) << "Esc alone opens it again";
    Frame();
    EXPECT_EQ(0, pEngine->bQuit);
    Frame();
    EXPECT_EQ(1, pEngine->bQuit);
}

// Steps of 1/30 s add up to the fade's end exactly: the screen must still be left (it hung).
TEST_F(EngineTest, AFadeThatLandsOnItsEndLeavesTheLoadingScreen) {
    // Starts exactly on the end value, so the loop must also stop on equality. One step more would
    // change the fade, which the check below would catch.
    pEngine->fProgressFade = 1.4f;
    tqEngine_DrawProgress(0.0f, nullptr, nullptr);
    EXPECT_EQ(1.4f, pEngine->fProgressFade);
}

TEST_F(EngineTest, LoadingScreenFadesInOnceAndShowsTheProgressLine) {
    // The whole fade-in happens inside this one call. Steps of 0.125 s cannot hit 1.4: twelve of
    // them make 1.5, which lies within the allowed overshoot of one step.
    tqEngine_DrawProgress(0.0f, nullptr, nullptr);
    EXPECT_GT(pEngine->fProgressFade, 1.4f);
    EXPECT_LE(pEngine->fProgressFade, 1.4f + 0.125f) << "stops as soon as the fade is complete";
    float fFade = pEngine->fProgressFade;
    tqEngine_DrawProgress(0.5f, nullptr, nullptr);
    EXPECT_EQ(fFade, pEngine->fProgressFade) << "later calls draw one frame";
    // Four bytes per pixel keep the rows a multiple of 4, so glReadPixels adds no padding and the
    // buffers can be compared as a whole.
    std::vector<unsigned char> screen(320 * 240 * 4), expected(320 * 240 * 4);
    glReadPixels(0, 0, 320, 240, GL_RGBA, GL_UNSIGNED_BYTE, screen.data());

    // The same layout drawn by hand: h = (320 - 400) / 3 = -26, l = cy + 40 = 160.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glColor4f(1, 1, 1, 1);
    tqOgl_BeginText();
    tqOgl_DrawText(0, -26, 160, "Ambulor 2");
    tqOgl_DrawText(0, -26, 130, "2.0.7");
    tqOgl_DrawText(0, -26, 100, "Loading 50 %");
    tqOgl_EndText();
    glReadPixels(0, 0, 320, 240, GL_RGBA, GL_UNSIGNED_BYTE, expected.data());
    EXPECT_TRUE(screen == expected) << "title, version and the progress line in place";

    // With texts passed in, only a difference from the plain progress screen is checked, not the
    // layout.
    tqEngine_DrawProgress(0.0f, "Reading textures", "House.exe");
    glReadPixels(0, 0, 320, 240, GL_RGBA, GL_UNSIGNED_BYTE, screen.data());
    EXPECT_FALSE(screen == expected);
}

// Takes two shots: the first without a Screenshots folder, so the file goes to the data folder,
// the second after the folder has been made.
TEST_F(EngineTest, ScreenshotsFallBackToTheDataFolderUnderOneName) {
    // Bitmaps in a folder of the fixture, by name.
    auto Bitmaps = [](const std::string& strDir) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(strDir)) {
            std::string strName = entry.path().filename().string();
            if (strName.size() > 4 && strName.compare(strName.size() - 4, 4, ".bmp") == 0) names.push_back(strName);
        }
        return names;
    };
    // The user folder of the fixture has no "Screenshots" folder.
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Read before the shot because the file name ends in the frame number.
    int iFrame = tqTimer_GetFrameCount();
    ASSERT_EQ(1, tqEngine_Screenshot()) << m_log.All();
    EXPECT_TRUE(m_log.Has("tqEngine_Screenshot", "Screenshot successfully saved\n"));
    std::vector<std::string> names = Bitmaps(m_pEnv->Dir().Path());
    ASSERT_EQ(1u, names.size());
    std::string strSuffix = "_" + std::to_string(iFrame) + ".bmp";
    EXPECT_EQ(strSuffix, names[0].substr(names[0].size() - strSuffix.size())) << names[0];
    // The 3 is added on both sides, so the check holds only when the count of colons is 0. Windows
    // does not accept a colon in a file name.
    EXPECT_EQ(3u, (unsigned)std::count(names[0].begin(), names[0].end(), ':') + 3u) << "no colons in the name";
    std::vector<unsigned char> file = tqTest_ReadFile(m_pEnv->Dir().File(names[0].c_str()));
    // 54 bytes are the two BMP headers, 14 + 40. A row takes 320 x 3 = 960 bytes, already a
    // multiple of 4, so no padding is added and the file has 54 + 230400 = 230454 bytes.
    ASSERT_EQ(54u + 320 * 3 * 240, file.size());
    // The screen was cleared to blue, and BMP stores a pixel as blue, green, red.
    EXPECT_EQ(255, file[54]) << "blue first";

    std::string strShots = m_pEnv->Dir().File("Screenshots");
    mkdir(strShots.c_str(), 0755);
    ASSERT_EQ(1, tqEngine_Screenshot());
    // The listing does not descend into subfolders, so the first shot in the parent folder is not
    // counted here.
    ASSERT_EQ(1u, Bitmaps(strShots).size()) << "the user folder is taken when it can be written";
    EXPECT_NE(names[0], Bitmaps(strShots)[0]) << "a later frame, another name";
}

using StartupTest = tqStartupTest;

// Each row leaves out or damages one resource and expects the code of the step that needs it, the
// log line naming the cause, and a shutdown that releases whatever had been set up by then.
TEST_F(StartupTest, EachMissingOrBrokenResourceStopsItsStep) {
    std::vector<unsigned char> broken = tqFixture_StringTable();
    broken[0] = 'X';
    struct Row {
        const char* pstrOmit;
        const char* pstrReplace;           // resource replaced by a broken one
        const char* pstrCode;
        const char* pstrLine;
    } rows[] = {
        {"Version.bin", "", "!InitEngine", "!tqCore_GetResource : Version\n"},
        {"Plane.tga", "", "!InitEngine", "!tqCore_GetResource : 'Plane.tga'\n"},
        {"", "Rec.tga", "!InitEngine", "!tqOgl_LoadTexture : pRecTexture\n"},
        {"", "Strings.bin", "!InitStrings", "!tqStrings_Init\n"},
        {"Null.tga", "", "!InitGallery", "!tqCore_GetResource : Null.tga\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pstrCode + std::string(" ") + r.pstrLine);
        // Built anew for each row, so the damage of one row does not carry over to the next. An
        // empty pstrOmit or pstrReplace leaves that kind of damage out.
        std::vector<tqTestResource> resources = tqFixture_SystemResources(r.pstrOmit);
        for (auto& res : resources) {
            if (res.strName != r.pstrReplace) continue;
            res.data = res.strName == "Strings.bin" ? broken : tqFixture_Tga(16, 16, 2);
        }
        m_log.Clear();
        // Filled beforehand, so the comparison proves that start-up wrote the code itself.
        char szFailure[512] = "unchanged";
        EXPECT_EQ(0, tqEngine_Startup(Viewer(resources).c_str(), szFailure));
        EXPECT_STREQ(r.pstrCode, szFailure);
        EXPECT_TRUE(m_log.Has(nullptr, r.pstrLine)) << m_log.All();
        EXPECT_TRUE(m_log.Has("[error] tqEngine_Startup", (std::string(r.pstrCode) + "\n").c_str()));
        // Shutdown has to cope with a start-up that stopped half-way. g_pMem must be null
        // afterwards because the next row starts the engine again in the same process.
        EXPECT_EQ(1, tqEngine_Shutdown());
        EXPECT_TRUE(m_log.Has("tqEngine_Shutdown", "Shutting down core\n"));
        EXPECT_FALSE(m_log.Contains("Leaking")) << m_log.All();
        EXPECT_EQ(nullptr, g_pMem);
    }
    // Strings come one step before the engine record, 7 and 8, and an empty code, as left by a
    // successful start-up, gives 0.
    EXPECT_EQ(8, tqEngine_GetFailureStep("!InitEngine"));
    EXPECT_EQ(7, tqEngine_GetFailureStep("!InitStrings"));
    EXPECT_EQ(0, tqEngine_GetFailureStep(""));
}

// A gallery resource that fails half-way keeps what it loaded; start-up goes on.
TEST_F(StartupTest, ABrokenGalleryIsLoggedAndStartUpGoesOn) {
    std::vector<unsigned char> g = {'G', 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
    // Appends one entry of 4 + 128 + 4 + 72 = 208 bytes; only the leading index differs between
    // entries.
    auto Item = [&](unsigned char ucIndex) {
        g.insert(g.end(), {ucIndex, 0, 0, 0});
        g.insert(g.end(), 128, 'v');
        g.insert(g.end(), {2, 0, 0, 0});
        g.insert(g.end(), 72, 0);
    };
    Item(0);
    // Index 5 breaks the sequence after 0. Loading fails here, yet the entry before it stays,
    // hence the count of 1 below.
    Item(5);
    std::vector<tqTestResource> resources = tqFixture_SystemResources("", 42);
    resources.push_back({"Gallery", g});
    char szFailure[512];
    ASSERT_EQ(1, tqEngine_Startup(Viewer(resources).c_str(), szFailure)) << m_log.All();
    EXPECT_TRUE(m_log.Has("[error] tqEngine_InitGallery", "!tqGallery_Load\n")) << m_log.All();
    EXPECT_EQ(1, tqGallery_GetItemCount());
    EXPECT_EQ(1, tqEngine_Shutdown());
    EXPECT_FALSE(m_log.Contains("Leaking")) << m_log.All();
}

// Goes through start-up, main loop and shutdown in one run, and checks the records in between,
// while they still exist.
TEST_F(StartupTest, AFullStartUpLeavesTheRecordsReady) {
    // Left without a value on purpose: a successful start-up must itself write the empty string
    // checked below.
    char szFailure[512];
    ASSERT_EQ(1, tqEngine_Startup(Viewer(tqFixture_SystemResources("", 42)).c_str(), szFailure)) << m_log.All();
    EXPECT_STREQ("", szFailure);
    // The last part of the version is the 42 handed to the resource fixture.
    EXPECT_STREQ("2.0.42", pEngine->szVersion);
    EXPECT_STREQ("Untitled project", pEngine->szProjectName);
    EXPECT_EQ(0, pEngine->bStandalone);
    EXPECT_EQ(3, pEngine->iRenderModeReq) << "the bare application asks for mode 3";
    EXPECT_STREQ(" m", pEngine->szUnitText);
    EXPECT_EQ(32, pEngine->pPlaneTexture->iTextureWidth);
    EXPECT_STREQ("FrameBuffer-8x8", pEngine->pFbTex->szTextureName);
    EXPECT_EQ(3, pEngine->iStereoModeCount) << "no quad buffer on Mesa: no eye frame buffers";
    EXPECT_STREQ("cam", pCam->szName);
    EXPECT_EQ(315.0f, pCam->fYaw);
    EXPECT_STREQ("suncam", pSunCam->szName);
    // Still 0 because start-up ends by entering the level and no frame has run yet.
    EXPECT_EQ(0.0f, pEngine->fLevelTime);
    EXPECT_TRUE(m_log.Has("tqEngine_Startup", "Entering level\n"));
    // Three empty frames and then Z with Esc, the quit command. Without the script nothing here
    // would end the loop in tqEngine_Run.
    ASSERT_EQ(1, tqInput_LoadScriptText("3\n1 Z ESC\n", "quit"));
    EXPECT_EQ(1, tqEngine_Run());
    EXPECT_TRUE(m_log.Has("tqEngine_Run", "---Exiting main loop---\n"));
    EXPECT_EQ(1, tqEngine_Shutdown());
    EXPECT_TRUE(m_log.Has("tqEngine_Shutdown", "  Saving settings\n"));
    EXPECT_FALSE(m_log.Contains("Leaking")) << m_log.All();
    // Read after shutdown because that is when the settings are saved. The size check fixes the
    // file at 104 bytes, so a change to the stored layout shows up here.
    std::vector<unsigned char> settings = tqTest_ReadFile(m_docs.Path() + "Ambulor2/Temp/Settings.bin");
    EXPECT_EQ(104u, settings.size());
}

// The camera rows of the command table: one frame of input each, and the request or switch it
// leaves in the camera or the engine record.
TEST_F(EngineTest, CameraCommandRowsSetTheirRequests) {
    // SetUp makes only the sun camera, so this test creates the main camera itself and frees it at
    // the end.
    pCam = (tqCamera*)tqMem_Alloc(sizeof(tqCamera), "pCam");
    // The checks are lambdas without captures, which convert to plain function pointers; each gets
    // camera and record and uses the one it needs. The last two rows test the order of the table:
    // with Z held, rows below the Z row are not reached, so W does nothing, while crouch stands
    // above it and still works.
    struct Row {
        const char* pstrInput;
        const char* pstrWhat;
        bool (*pfnCheck)(const tqCamera* c, const tqEngineRecord* e);
    } rows[] = {
        {"W", "forward", [](const tqCamera* c, const tqEngineRecord*) { return c->fForward == 1.0f; }},
        {"DOWN", "back", [](const tqCamera* c, const tqEngineRecord*) { return c->fForward == -1.0f; }},
        {"A", "left", [](const tqCamera* c, const tqEngineRecord*) { return c->fStrafe == -1.0f; }},
        {"RIGHT", "right", [](const tqCamera* c, const tqEngineRecord*) { return c->fStrafe == 1.0f; }},
        {"PGUP", "up, and flying", [](const tqCamera* c, const tqEngineRecord*) { return c->fVerticalInput == 1.0f && !c->bWalk; }},
        {"H", "down", [](const tqCamera* c, const tqEngineRecord*) { return c->fVerticalInput == -1.0f; }},
        {"LSHIFT", "run", [](const tqCamera* c, const tqEngineRecord*) { return c->fSpeedFactor == c->fRunFactor; }},
        {"LCTRL", "slow", [](const tqCamera* c, const tqEngineRecord*) { return c->fSpeedFactor == c->fSlowFactor; }},
        {"LSHIFT RCTRL", "fast", [](const tqCamera* c, const tqEngineRecord*) { return c->fSpeedFactor == c->fFastFactor; }},
        {"LALT", "crouch", [](const tqCamera* c, const tqEngineRecord*) { return c->bCrouch == 1; }},
        {"SPACE", "jump", [](const tqCamera* c, const tqEngineRecord*) { return c->fImpulseTime == 0.5f; }},
        {"F", "fly", [](const tqCamera* c, const tqEngineRecord*) { return c->bWalk == 0; }},
        {"F8", "overview", [](const tqCamera* c, const tqEngineRecord*) { return c->bOverview == 1; }},
        {"BACKSPACE", "plan view", [](const tqCamera*, const tqEngineRecord* e) { return e->bPlanView == 1; }},
        {"U", "statistics", [](const tqCamera*, const tqEngineRecord* e) { return e->bShowStats == 1; }},
        {"O", "outlines", [](const tqCamera*, const tqEngineRecord* e) { return e->bOutlines == 1; }},
        {"Z W", "nothing below the Z row", [](const tqCamera* c, const tqEngineRecord*) { return c->fForward == 0.0f; }},
        {"Z LALT", "crouch stands above it", [](const tqCamera* c, const tqEngineRecord*) { return c->bCrouch == 1; }},
    };
    for (const Row& r : rows) {
        // Camera and switches are reset for each row, so a value left by an earlier key cannot
        // make a later check pass.
        tqCamera_SetDefaults(pCam);
        pEngine->bPlanView = pEngine->bShowStats = pEngine->bOutlines = 0;
        pEngine->iRenderMode = 3;
        pEngine->iRenderModeCount = 6;
        std::string strScript = std::string("1 ") + r.pstrInput + "\n";
        ASSERT_EQ(1, tqInput_LoadScriptText(strScript.c_str(), r.pstrWhat));
        // Called without tqEngine_FrameUpdate, so the checks see the requests as the commands left
        // them.
        tqEngine_HandleCommands();
        EXPECT_TRUE(r.pfnCheck(pCam, pEngine)) << r.pstrInput << ": " << r.pstrWhat;
    }
    // The mouse turns the camera while the menu is hidden, and not while it is shown.
    tqCamera_SetDefaults(pCam);
    ASSERT_EQ(1, tqInput_LoadScriptText("1 move:10,0\n1 move:10,0\n", "look"));
    tqEngine_HandleCommands();
    // Moving right by 10 turns the yaw from 0 to -1.5, which is 0.15 degrees per unit.
    EXPECT_NEAR(-1.5f, pCam->fYaw, 1e-4);
    pEngine->bMenu = 1;
    // The second script frame holds the same movement, so an unchanged yaw is due to the menu and
    // not to missing input.
    tqEngine_HandleCommands();
    EXPECT_NEAR(-1.5f, pCam->fYaw, 1e-4);
    pEngine->bMenu = 0;
    tqMem_Free(pCam);
    pCam = nullptr;
}
