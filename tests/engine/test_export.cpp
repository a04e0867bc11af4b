// Opening other viewers and writing new ones, in the test process on a bare application built
// in a fresh folder (its image, "Master", the system resources, the data folder and the three
// templates): a package loaded through the open dialog with its light, gallery and settings;
// Linux, Windows and macOS viewers written through the save dialog and the request state
// machine; the exported viewer started again; refused files; failed exports that must leave
// the destination as it was; settings across a restart; and the headless command line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "authoring/sample_building.h"
#include "camera/camera.h"
#include "core/core.h"
#include "engine/engine.h"
#include "engine/interface_pages.h"
#include "engine/lifecycle.h"
#include "engine/settings.h"
#include "engine/viewer_files.h"
#include "interface/interf.h"
#include "lighting/light.h"
#include "model/light.h"
#include "model/world.h"
#include "platform/input.h"
#include "platform/system.h"
#include "platform/timer.h"
#include "render/light_upload.h"
#include "resources/archive_write.h"
#include "resources/string_table.h"
#include "tools/gallery.h"
#include "tools/measure.h"
#include "tests/engine/viewer_fixture.h"
#include "tests/support/test_support.h"

namespace {
const char* const kBundleFiles[7] = {
    "Contents/Resources/English.lproj/main.nib/classes.nib",
    "Contents/Resources/English.lproj/main.nib/info.nib",
    "Contents/Resources/English.lproj/main.nib/objects.xib",
    "Contents/Resources/English.lproj/InfoPlist.strings",
    "Contents/Resources/AMB.icns",
    "Contents/Info.plist",
    "Contents/PkgInfo",
};
const char* const kSkyFaces[6] = {"XN.tga", "XP.tga", "YN.tga", "YP.tga", "ZN.tga", "ZP.tga"};
// The Part's order: fifteen from the running viewer, nine from disk, then gallery and light.
const std::vector<std::string> kBaseOrder = {
    "Version.bin", "Cursor.tga", "Check.tga", "Cross.tga", "Cross2.tga", "Rec.tga", "Pause.tga",
    "Gallery.tga", "Camera.tga", "Clip.tga", "Null.tga", "Plane.tga", "Flare.tga", "Flare2.tga",
    "Exposure8.raw", "XN.tga", "XP.tga", "YN.tga", "YP.tga", "ZN.tga", "ZP.tga", "Settings.bin",
    "Export.bin", "Strings.bin"};
const std::vector<std::string> kLightOrder = {"LightS.bin", "LightM.bin", "LightInit.bin", "LightEq.bin",
                                              "LightSort.bin"};

void MakeFolders(const std::string& strRoot, const std::string& strPath) {
    std::string strSoFar = strRoot;
    size_t iStart = 0;
    while (iStart < strPath.size()) {
        size_t iSlash = strPath.find('/', iStart);
        if (iSlash == std::string::npos) break;
        strSoFar = strRoot + strPath.substr(0, iSlash);
        mkdir(strSoFar.c_str(), 0755);
        iStart = iSlash + 1;
    }
}

std::vector<unsigned char> Settings(void (*pfnEdit)(tqEngineRecord*, tqCamera*)) {
    static tqEngineRecord e;
    static tqCamera c;
    memset(&e, 0, sizeof(e));
    tqEngine_SetDefaultSettings(&e);
    tqCamera_SetDefaults(&c);
    pfnEdit(&e, &c);
    char* pcBuffer = nullptr;
    size_t nBuffer = 0;
    FILE* pStream = open_memstream(&pcBuffer, &nBuffer);
    tqEngine_LoadSaveSettingsOf(&e, &c, pStream, 1);
    fclose(pStream);
    std::vector<unsigned char> out(pcBuffer, pcBuffer + nBuffer);
    free(pcBuffer);
    return out;
}

std::vector<std::string> EntryNames(const std::string& strArchive) {
    std::vector<std::string> names;
    std::vector<unsigned char> f = tqTest_ReadFile(strArchive);
    if (f.size() < 8 || memcmp(&f[f.size() - 4], "TQRS", 4) != 0) return names;
    uint32_t n = f[f.size() - 8] | f[f.size() - 7] << 8 | f[f.size() - 6] << 16 | (uint32_t)f[f.size() - 5] << 24;
    size_t iDir = f.size() - 8 - (size_t)n * 520;
    for (uint32_t i = 0; i < n; i++) names.push_back(std::string((const char*)&f[iDir + 520 * i]));
    return names;
}

std::vector<std::string> Cat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Answers the dialogs in turn: a path, or "" for cancel.
struct Answers {
    std::deque<std::string> queue;
    std::vector<tqDialogRequest> seen;
    static int Answer(const tqDialogRequest* pRequest, char* pstrPathOut, void* pUser) {
        Answers* a = static_cast<Answers*>(pUser);
        a->seen.push_back(*pRequest);
        if (a->queue.empty()) return 0;
        std::string s = a->queue.front();
        a->queue.pop_front();
        if (s.empty()) return 0;
        tqCore_CopyText(pstrPathOut, 512, s.c_str());
        return 1;
    }
};

// The bare application, its data folder and templates, and a package with a model, a gallery
// and settings of its own, made once for the suite.
// A gallery file of two views, written by the gallery itself, so that a load reads it and an
// export writes it back byte for byte.
std::vector<unsigned char> TwoViewGallery(const std::string& strPath) {
    tqCamera cam;
    memset(&cam, 0, sizeof(cam));
    tqGalleryTargets t = {cam.vPos, &cam.fPitch, &cam.fOverPitch, cam.vOverCenter, &cam.fOverHalfWidth, &cam.bOverview};
    std::vector<unsigned char> bytes;
    if (tqGallery_InitRecord(64, 20, &t) != 1) return bytes;
    const float afAngles[3] = {-5.0f, 90.0f, 0.0f}, afOver[3] = {40.0f, 10.0f, 0.0f}, afCenter[3] = {6.0f, 0.0f, 4.0f};
    const float afHall[3] = {2.2f, 1.6f, 0.85f}, afPodium[3] = {10.8f, 1.6f, 2.3f};
    int bOk = tqGallery_AddAngle(afHall, afAngles, afOver, afCenter, 12.0f, 60.0f, 0, 1, 45, 210, "Hall") == 1 &&
              tqGallery_AddAngle(afPodium, afAngles, afOver, afCenter, 12.0f, 60.0f, 0, 1, 45, 210, "Podium") == 1 &&
              tqGallery_Save(strPath.c_str()) == 1;
    tqGallery_Shutdown();
    if (bOk) bytes = tqTest_ReadFile(strPath);
    return bytes;
}

class ExportTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        s_pProgram = new tqTempDir();
        s_pModels = new tqTempDir();
        const std::string& p = s_pProgram->Path();
        s_image = {0x7f, 'E', 'L', 'F', 1, 2, 3, 4, 5, 6, 7, 8};
        std::vector<tqTestResource> bare = tqFixture_SystemResources();
        for (const char* pstrName : {"Camera.tga", "Clip.tga", "Null.tga"}) bare.push_back({pstrName, tqFixture_Tga(16, 16)});
        bare.push_back({"Master", {}, 0, (long long)s_image.size()});
        ASSERT_TRUE(tqTest_WriteFile(p + "Ambulor2", tqTest_BuildArchive(s_image, bare)));
        MakeFolders(p, "Data/Textures/Skybox/x");
        MakeFolders(p, "Data/Strings/Alt/x");
        for (const char* f : kSkyFaces) ASSERT_TRUE(tqTest_WriteFile(p + "Data/Textures/Skybox/" + f, tqFixture_Tga(16, 16, 3)));
        ASSERT_TRUE(tqTest_WriteFile(p + "Data/Strings/Strings.bin", tqFixture_StringTable()));
        ASSERT_TRUE(tqTest_WriteFile(p + "Data/Strings/Alt/Strings.bin", tqFixture_StringTable()));
        // Windows template: an image of its own and an old archive the export must not keep.
        s_winImage = {'M', 'Z', 0x90, 0, 3, 0, 0, 0, 4, 0, 0, 0, 0xff, 0xff};
        ASSERT_TRUE(tqTest_WriteFile(p + "Ambulor2.exe",
                                     tqTest_BuildArchive(s_winImage, {{"Master", {}, 0, (long long)s_winImage.size()},
                                                                      {"Old.bin", tqTest_Bytes("old")}})));
        for (const char* f : kBundleFiles) {
            MakeFolders(p, std::string("Ambulor2.app/") + f);
            ASSERT_TRUE(tqTest_WriteFile(p + "Ambulor2.app/" + f, tqTest_Bytes(f)));
        }
        MakeFolders(p, "Ambulor2.app/Contents/MacOS/x");
        s_macImage = {0xcf, 0xfa, 0xed, 0xfe, 7, 0, 0, 1};
        ASSERT_TRUE(tqTest_WriteFile(p + "Ambulor2.app/Contents/MacOS/Ambulor2",
                                     tqTest_BuildArchive(s_macImage, {{"Master", {}, 0, (long long)s_macImage.size()}})));
        std::string strModel = s_pModels->File("Export.bin");
        {
            tqTestEnv env;
            ASSERT_EQ(1, tqSample_WriteBuilding(strModel.c_str()));
        }
        s_model = tqTest_ReadFile(strModel);
        {
            tqTestEnv env;
            s_gallery = TwoViewGallery(s_pModels->File("Gallery"));
        }
        ASSERT_FALSE(s_gallery.empty());
        s_settings = Settings([](tqEngineRecord* e, tqCamera* c) {
            e->iUnits = 1;
            e->iRenderMode = 3;
            e->iBackground = 2;
            e->iSunElevation = 30;
            c->fFov = 60.0f;
        });
        ASSERT_TRUE(tqTest_WriteFile(PackagePath(), tqTest_BuildArchive({}, {{"Export.bin", s_model},
                                                                              {"Gallery", s_gallery},
                                                                              {"Settings.bin", s_settings}})));
    }
    static void TearDownTestSuite() {
        delete s_pProgram;
        delete s_pModels;
    }
    void SetUp() override {
        tqInput_SetScriptFile(nullptr);
        tqTimer_SetCounterSource(&tqSteppingClock::Read, &m_clock, 1000);
        tqFile_SetDialogAnswer(&Answers::Answer, &m_answers);
        m_pDocs = new tqDocumentsScope();
        m_pLog = new tqLogCapture();
    }
    void TearDown() override {
        tqEngine_Shutdown();
        tqFile_SetDialogAnswer(nullptr, nullptr);
        tqFile_SetWriteLimit(-1);
        tqTimer_SetCounterSource(nullptr, nullptr, 0);
        EXPECT_FALSE(m_pLog->Contains("Leaking"));
        delete m_pLog;
        delete m_pDocs;
    }
    static std::string PackagePath() { return s_pModels->File("House.tqp"); }
    bool StartBare() {
        char szFailure[512];
        bool bOk = tqEngine_Startup(s_pProgram->File("Ambulor2").c_str(), szFailure) == 1;
        EXPECT_TRUE(bOk) << szFailure << m_pLog->All();
        return bOk;
    }
    bool Start(const std::string& strViewer) {
        char szFailure[512];
        bool bOk = tqEngine_Startup(strViewer.c_str(), szFailure) == 1;
        EXPECT_TRUE(bOk) << szFailure << m_pLog->All();
        return bOk;
    }
    // Frames until the request state machine is idle again (0.4 s of level time first).
    void RunRequest(int iKind) {
        for (int i = 0; i < 20 && pEngine->fLevelTime <= 0.5f; i++) tqEngine_RunFrame();
        pEngine->iRequestKind = iKind;
        pEngine->iRequestStep = 1;
        for (int i = 0; i < 20 && pEngine->iRequestStep != 0; i++) tqEngine_RunFrame();
        ASSERT_EQ(0, pEngine->iRequestStep);
    }
    void LoadThroughDialog(const std::string& strPath) {
        m_answers.queue.push_back(strPath);
        RunRequest(1);
    }
    void ExportThroughDialog(int iKind, const std::string& strPath) {
        m_answers.queue.push_back(strPath);
        RunRequest(iKind);
    }
    // Scripted input, one main-loop frame per read, as tests/interface/test_menu.cpp plays it.
    static void Play(const std::string& strScript) {
        ASSERT_EQ(1, tqInput_LoadScriptText(strScript.c_str(), "test"));
        for (int i = 0; i < 10000 && tqInput_ScriptRunning(); i++) tqEngine_RunFrame();
        tqEngine_RunFrame();
    }
    static void ClickAt(int x, int y) {
        Play("1 move:" + std::to_string(x - pEngine->iCursorX) + "," + std::to_string(pEngine->iCursorY - y) + "\n1\n");
        Play("1 button:0\n1\n");
    }
    // Row iRow of the menu panel (230 pixels high, rows of 17 from the top).
    static int Row(int iRow) { return 230 - 24 - 17 * iRow + 8; }
    std::string Temp(const char* pstrName) const { return m_pDocs->Path() + "Ambulor2/Temp/" + pstrName; }

    static tqTempDir* s_pProgram;
    static tqTempDir* s_pModels;
    static std::vector<unsigned char> s_image, s_winImage, s_macImage, s_model, s_gallery, s_settings;
    tqSteppingClock m_clock;
    Answers m_answers;
    tqDocumentsScope* m_pDocs = nullptr;
    tqLogCapture* m_pLog = nullptr;
    tqTempDir m_out;
};
tqTempDir* ExportTest::s_pProgram = nullptr;
tqTempDir* ExportTest::s_pModels = nullptr;
std::vector<unsigned char> ExportTest::s_image, ExportTest::s_winImage, ExportTest::s_macImage, ExportTest::s_model,
    ExportTest::s_gallery, ExportTest::s_settings;

// Every lightmap gets a pattern of its own, as a finished light computation leaves them.
void PaintLight() {
    int iPage = 0;
    for (int g = 0; g < pWorld->nElementGroups; g++) {
        for (int j = 0; j < pWorld->pElementGroups[g].nRenderArrays; j++) {
            tqSurfaceArray* a = pWorld->pElementGroups[g].pRenderArrays[j].pSurfaceArray2;
            if (!a) continue;
            for (tqPointerNode* n = a->pLightmapList->pFirst; n; n = n->pNext, iPage++) {
                tqLightmap* m = (tqLightmap*)n->pItem;
                std::vector<unsigned char> texels((size_t)m->iWidth * m->iHeight);
                for (size_t i = 0; i < texels.size(); i++) texels[i] = (unsigned char)(i * 7 + iPage * 31);
                tqRender_ReplaceLightmapTexels(tqWorld_GetLightmapTexture(m), m->iWidth, m->iHeight, texels.data());
                m->bHasLight = 1;
            }
        }
    }
}
}  // namespace

// The whole path: the bare application loads a package, gets light, changes settings, writes a
// Linux and a Windows viewer; the Linux viewer opens in mode 0 with that light and those
// settings, and a viewer loaded from it exports its light from its archive.
TEST_F(ExportTest, APackageLoadedWithLightAndSettingsTravelsIntoExportedViewers) {
    ASSERT_TRUE(StartBare());
    EXPECT_TRUE(m_pLog->Has("tqEngine_CheckExportTemplates", "Linux exe export offered\n")) << m_pLog->All();
    // The menu's Open button on the File page, then the open dialog's answer.
    Play("1s\n1 ESC\n4\n");
    ASSERT_EQ(1, pEngine->bMenu);
    m_answers.queue.push_back(PackagePath());
    ClickAt(760, Row(2));
    Play("3\n");
    ASSERT_EQ(1, tqWorld_IsLoaded()) << m_pLog->All();
    EXPECT_TRUE(m_pLog->Has("tqEngine_Load", "Model succesfully loaded\n"));
    EXPECT_TRUE(m_pLog->Has("[error] tqEngine_Load", "Loading gallery...\n"));
    EXPECT_EQ(1, m_answers.seen.at(0).iKind) << "an open dialog";
    EXPECT_EQ(1, pEngine->iUnits) << "the package's settings";
    EXPECT_EQ(2, pEngine->iBackground);
    EXPECT_EQ(60.0f, pCam->fFov);
    EXPECT_EQ(3, pEngine->iRenderMode) << "no light came with it, and its settings say so";
    EXPECT_EQ(s_gallery, tqTest_ReadFile(Temp("Gallery"))) << "the gallery goes where the gallery reads it";
    EXPECT_STREQ(tqStrings_Get(102), tqInterf_GetPageName()) << "the lighting page follows a load";
    EXPECT_FALSE(m_pLog->Contains("Failed to find button")) << m_pLog->All();

    ASSERT_EQ(1, tqEngine_InitLightFromMenu()) << m_pLog->All();
    PaintLight();
    pCam->fSpeed = 7.5f;
    pEngine->bOutlines = 1;
    pEngine->iSunAzimuthReq = 200;
    tqEngine_ApplySettings();

    // Back to the File page and its Linux button: the status message, then the export.
    ClickAt(60, Row(1));
    ASSERT_STREQ(tqStrings_Get(100), tqInterf_GetPageName());
    std::string strLinux = m_out.File("House");
    m_answers.queue.push_back(strLinux);
    ClickAt(760, Row(5));
    EXPECT_EQ(5, pEngine->iMessageCode) << "the status message comes first";
    Play("6\n");
    EXPECT_EQ(0, pEngine->iRequestStep);
    ASSERT_TRUE(m_pLog->Has("tqEngine_Save", "Linux exe successfully generated\n")) << m_pLog->All();
    EXPECT_TRUE(m_pLog->Has("tqEngine_Save", "Attaching 5 light items from local disk\n"));
    EXPECT_TRUE(m_pLog->Has("tqEngine_Save", "Attaching 1 gallery items from local disk\n"));
    EXPECT_EQ(Cat(Cat(kBaseOrder, {"Gallery"}), kLightOrder), EntryNames(strLinux));
    EXPECT_EQ(s_gallery, tqTest_ReadResource("Gallery", strLinux));
    EXPECT_EQ(tqTest_ReadFile(Temp("LightS.bin")), tqTest_ReadResource("LightS.bin", strLinux));
    EXPECT_EQ(tqTest_ReadFile(Temp("Settings.bin")), tqTest_ReadResource("Settings.bin", strLinux));
    std::vector<unsigned char> f = tqTest_ReadFile(strLinux);
    EXPECT_TRUE(std::equal(s_image.begin(), s_image.end(), f.begin())) << "the bare application's image";
    EXPECT_EQ(1, tqFile_IsExecutable(strLinux.c_str()));
    EXPECT_EQ(10, pEngine->iMessageCode) << "the result is shown";

    std::string strWin = m_out.File("House.exe");
    ExportThroughDialog(2, m_out.File("House"));
    ASSERT_TRUE(m_pLog->Has("tqEngine_Save", "Win exe successfully generated\n")) << m_pLog->All();
    EXPECT_EQ(Cat(Cat(kBaseOrder, {"Gallery"}), kLightOrder), EntryNames(strWin));
    f = tqTest_ReadFile(strWin);
    EXPECT_TRUE(std::equal(s_winImage.begin(), s_winImage.end(), f.begin())) << "the template's Master";
    EXPECT_EQ(tqTest_ReadResource("Export.bin", strLinux), tqTest_ReadResource("Export.bin", strWin));

    std::string strMac = m_out.File("House.app");
    ExportThroughDialog(3, strMac);
    ASSERT_TRUE(m_pLog->Has("tqEngine_Save", "Mac app successfully generated\n")) << m_pLog->All();
    for (const char* pstrFile : kBundleFiles) {
        EXPECT_EQ(tqTest_Bytes(pstrFile), tqTest_ReadFile(strMac + "/" + pstrFile)) << pstrFile;
    }
    std::string strMacExe = strMac + "/Contents/MacOS/Ambulor2";
    f = tqTest_ReadFile(strMacExe);
    EXPECT_TRUE(std::equal(s_macImage.begin(), s_macImage.end(), f.begin()));
    EXPECT_EQ(EntryNames(strWin), EntryNames(strMacExe));
    std::vector<unsigned char> lightS = tqTest_ReadFile(Temp("LightS.bin"));
    tqEngine_Shutdown();
    EXPECT_TRUE(m_pLog->Has("tqEngine_Shutdown", "  Saving settings\n"));

    // The exported Linux viewer opens in mode 0 with the light and settings it was given.
    ASSERT_TRUE(Start(strLinux));
    EXPECT_EQ(1, pEngine->bStandalone);
    EXPECT_EQ(1, pEngine->bLightLoaded);
    EXPECT_EQ(0, pEngine->iRenderMode);
    EXPECT_EQ(7.5f, pCam->fSpeed);
    EXPECT_EQ(1, pEngine->bOutlines);
    EXPECT_EQ(200, pEngine->iSunAzimuth);
    EXPECT_EQ(60.0f, pCam->fFov);
    EXPECT_EQ(1, pEngine->iUnits);
    remove(Temp("LightS.bin").c_str());
    ASSERT_EQ(1, tqWorld_SaveLight());
    EXPECT_EQ(lightS, tqTest_ReadFile(Temp("LightS.bin"))) << "the light in the textures is the exported one";
    tqEngine_Shutdown();

    // Loaded into the bare application, its light comes from its archive and goes on from there.
    m_pLog->Clear();
    ASSERT_TRUE(StartBare());
    ASSERT_EQ(1, tqEngine_Load(strLinux.c_str())) << m_pLog->All();
    EXPECT_EQ(1, pEngine->bLightLoaded);
    EXPECT_EQ(0, pEngine->iRenderMode);
    std::string strAgain = m_out.File("Again");
    ASSERT_EQ(1, tqEngine_Save(TQ_EXPORT_LINUX, strAgain.c_str())) << m_pLog->All();
    EXPECT_TRUE(m_pLog->Has("tqEngine_Save", "Attaching 5 light items from ext resource\n"));
    for (const std::string& n : kLightOrder) {
        EXPECT_EQ(tqTest_ReadResource(n.c_str(), strLinux), tqTest_ReadResource(n.c_str(), strAgain)) << n;
    }

    // A lit viewer after a lit one, then an unlit package: the run button is relabelled each
    // time without a complaint, whatever it carried before.
    ASSERT_EQ(1, tqEngine_Load(strLinux.c_str())) << m_pLog->All();
    EXPECT_EQ(1, tqInterf_HasButton(tqStrings_Get(205)));
    ASSERT_EQ(1, tqEngine_Load(PackagePath().c_str())) << m_pLog->All();
    EXPECT_EQ(1, tqInterf_HasButton(tqStrings_Get(206)));
    EXPECT_EQ(0, tqInterf_HasButton(tqStrings_Get(205)));
    EXPECT_FALSE(m_pLog->Contains("Failed to find button")) << m_pLog->All();
}

// Points measured in one model mean nothing in the next: a load starts the measure tool afresh,
// while a refused file keeps the model and what was measured in it.
TEST_F(ExportTest, AMeasurementGoesWithItsModelAndStaysWhenAFileIsRefused) {
    ASSERT_TRUE(StartBare());
    ASSERT_EQ(1, tqEngine_Load(PackagePath().c_str())) << m_pLog->All();
    const float vA[3] = {1.0f, 0.0f, 2.0f}, vB[3] = {4.0f, 0.0f, 6.0f};
    memcpy(pMeasure->vPoint, vA, sizeof(vA));
    tqMeasure_Click();
    memcpy(pMeasure->vPoint, vB, sizeof(vB));
    tqMeasure_Click();
    ASSERT_EQ(5.0f, pMeasure->fDistance);
    std::string strNotes = m_out.File("Notes.txt");
    ASSERT_TRUE(tqTest_WriteFile(strNotes, tqTest_Bytes("just text, no archive")));
    EXPECT_EQ(0, tqEngine_Load(strNotes.c_str()));
    EXPECT_EQ(1, pMeasure->bHasDistance) << "the model stays, and so does its measurement";
    EXPECT_EQ(5.0f, pMeasure->fDistance);
    tqMeasure_Click();  // a new measurement under way when the next model comes
    ASSERT_EQ(1, pMeasure->bAwaitingEnd);
    ASSERT_EQ(1, tqEngine_Load(PackagePath().c_str())) << m_pLog->All();
    EXPECT_EQ(0, pMeasure->bAwaitingEnd);
    EXPECT_EQ(0, pMeasure->bHasDistance) << "no distance of the old model is shown";
    EXPECT_EQ(0.0f, pMeasure->fDistance);
}

// Files that are no viewer are refused before the current model goes; a model that fails later
// in its load leaves no model but a viewer that goes on running, with the message shown.
TEST_F(ExportTest, RefusedFilesKeepTheModelAndALateFailureKeepsTheViewerUsable) {
    std::vector<unsigned char> old = s_model;
    old[3] = 100;  // version 100, older than any loader accepts
    old[4] = old[5] = old[6] = 0;
    const struct {
        const char* pstrName;
        std::vector<unsigned char> bytes;
        int iMessage;
    } kFiles[] = {
        {"Notes.txt", tqTest_Bytes("just text, no archive"), 6},
        {"NoModel.tqp", tqTest_BuildArchive({}, {{"Settings.bin", s_settings}}), 6},
        {"NotAmb.tqp", tqTest_BuildArchive({}, {{"Export.bin", tqTest_Bytes("XYZ\1\0\0\0 not a model")}}), 6},
        {"Old.tqp", tqTest_BuildArchive({}, {{"Export.bin", old}}), 2},
        {"Missing.tqp", {}, 1},
    };
    ASSERT_TRUE(StartBare());
    ASSERT_EQ(1, tqEngine_Load(PackagePath().c_str())) << m_pLog->All();
    for (const auto& k : kFiles) {
        SCOPED_TRACE(k.pstrName);
        std::string strPath = m_out.File(k.pstrName);
        if (!k.bytes.empty()) {
            ASSERT_TRUE(tqTest_WriteFile(strPath, k.bytes));
        }
        m_pLog->Clear();
        EXPECT_EQ(0, tqEngine_Load(strPath.c_str()));
        EXPECT_EQ(1, tqWorld_IsLoaded()) << "the current model stays";
        char szSource[512];
        tqWorld_GetModelSource(szSource);
        EXPECT_EQ(PackagePath(), szSource);
        EXPECT_EQ(k.iMessage, pEngine->iMessageCode);
        EXPECT_EQ(6.0f, pEngine->fMessageTime);
        EXPECT_FALSE(m_pLog->Contains("Freeing prev data"));
        EXPECT_TRUE(m_pLog->Contains(strPath.c_str())) << "the log names the file:\n" << m_pLog->All();
    }
    // A good header over a cut model: the loader finds out only after the old model went.
    std::vector<unsigned char> cut(s_model.begin(), s_model.begin() + s_model.size() / 2);
    std::string strCut = m_out.File("Cut.tqp");
    ASSERT_TRUE(tqTest_WriteFile(strCut, tqTest_BuildArchive({}, {{"Export.bin", cut}})));
    EXPECT_EQ(0, tqEngine_Load(strCut.c_str()));
    EXPECT_EQ(0, tqWorld_IsLoaded());
    EXPECT_TRUE(m_pLog->Has("[error] tqEngine_Load", "!tqWorld_LoadModel\n"));
    EXPECT_EQ(1, pEngine->iMessageCode);
    EXPECT_EQ(6.0f, pEngine->fMessageTime);
    for (int i = 0; i < 10; i++) tqEngine_RunFrame();
    EXPECT_GT(pEngine->fLevelTime, 0.4f) << "frames go on without a model";
    EXPECT_EQ(0, tqEngine_Save(TQ_EXPORT_LINUX, m_out.File("Nothing").c_str()));
    EXPECT_TRUE(m_pLog->Has("[error] tqEngine_Save", "!tqWorld_GetModelLocation\n"));
    EXPECT_EQ(0, access(m_out.File("Nothing").c_str(), F_OK) == 0);
    ASSERT_EQ(1, tqEngine_Load(PackagePath().c_str())) << "and the next load works";
}

// Failed exports: each has its line and message box, and the destination is never lost (the
// viewer whose model is shown included); a cancelled dialog writes nothing and shows nothing.
TEST_F(ExportTest, FailedExportsLeaveTheDestinationAsItWas) {
    ASSERT_TRUE(StartBare());
    // The shown model's own file, as a Windows viewer exported before.
    std::string strShown = m_out.File("Shown.exe");
    ASSERT_TRUE(tqTest_WriteFile(strShown, tqTest_ReadFile(PackagePath())));
    ASSERT_EQ(1, tqEngine_Load(strShown.c_str())) << m_pLog->All();
    std::string strFile = m_out.File("AFile");
    ASSERT_TRUE(tqTest_WriteFile(strFile, tqTest_Bytes("a file, not a folder")));
    std::string strOld = m_out.File("Old.exe");
    ASSERT_TRUE(tqTest_WriteFile(strOld, tqTest_Bytes("an older export")));
    const std::string strTemplate = s_pProgram->File("Ambulor2.exe");
    const std::vector<unsigned char> windowsTemplate = tqTest_ReadFile(strTemplate);
    const struct {
        const char* pstrCase;
        std::string strPath, strWritten;
        long long iWriteLimit;
        bool bNoMaster;
        std::string strLine;
        bool bFailedLine;  // the failures after the file was opened end with "Failed to generate"
    } kCases[] = {
        {"over the shown viewer, disk full", strShown, strShown, 4096, false, "Failed to generate win exe\n", true},
        {"over an older export, disk full", strOld, strOld, 100000, false, "Failed to generate win exe\n", true},
        {"into a folder that is a file", strFile + "/New.exe", strFile + "/New.exe", -1, false,
         "!fopen : '" + strFile + "/New.exe'\n", false},
        {"template without Master", strOld, strOld, -1, true, "!tqCore_GetResource : 'Master'\n", false},
    };
    // A folder without the right to write (the system's administrator has it anyway).
    std::string strLocked = m_out.File("locked");
    ASSERT_EQ(0, mkdir(strLocked.c_str(), 0555));
    bool bLockedHolds = geteuid() != 0;
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.pstrCase);
        std::vector<unsigned char> before = tqTest_ReadFile(k.strWritten);
        std::vector<std::string> folder = tqTest_FolderNames(m_out.Path());
        if (k.bNoMaster) {
            ASSERT_TRUE(tqTest_WriteFile(strTemplate, s_winImage));
        }
        tqFile_SetWriteLimit(k.iWriteLimit);
        m_pLog->Clear();
        ExportThroughDialog(2, k.strPath);
        tqFile_SetWriteLimit(-1);
        if (k.bNoMaster) {
            ASSERT_TRUE(tqTest_WriteFile(strTemplate, windowsTemplate));
        }
        EXPECT_EQ(before, tqTest_ReadFile(k.strWritten)) << "byte for byte";
        EXPECT_EQ(folder, tqTest_FolderNames(m_out.Path())) << "no temporary file left";
        EXPECT_EQ(7, pEngine->iMessageCode);
        EXPECT_GT(pEngine->fMessageTime, 5.0f) << "the message box shows for 6 s";
        EXPECT_EQ(0, pEngine->bExported);
        EXPECT_TRUE(m_pLog->Has("[error] tqEngine_Save", k.strLine.c_str())) << m_pLog->All();
        EXPECT_EQ(k.bFailedLine, m_pLog->Contains("Failed to generate"));
    }
    if (bLockedHolds) {
        m_pLog->Clear();
        ExportThroughDialog(2, strLocked + "/New.exe");
        EXPECT_TRUE(tqTest_FolderNames(strLocked).empty());
        EXPECT_EQ(7, pEngine->iMessageCode);
        EXPECT_TRUE(m_pLog->Has("[error] tqEngine_Save", ("!fopen : '" + strLocked + "/New.exe'\n").c_str()));
    }
    chmod(strLocked.c_str(), 0755);

    // A cancelled dialog: no file, no message, nothing pending.
    std::vector<std::string> folder = tqTest_FolderNames(m_out.Path());
    pEngine->fMessageTime = 0.0f;
    ExportThroughDialog(2, "");
    EXPECT_EQ(0.0f, pEngine->fMessageTime);
    EXPECT_EQ(folder, tqTest_FolderNames(m_out.Path()));

    // With room on the disk the same export replaces the shown viewer, which still shows.
    m_pLog->Clear();
    ExportThroughDialog(2, strShown);
    EXPECT_TRUE(m_pLog->Has("tqEngine_Save", "Overwriting\n")) << m_pLog->All();
    EXPECT_TRUE(m_pLog->Has("tqEngine_Save", "Win exe successfully generated\n"));
    EXPECT_EQ(Cat(kBaseOrder, {"Gallery"}), EntryNames(strShown));
    EXPECT_EQ(s_model, tqTest_ReadResource("Export.bin", strShown));
    EXPECT_EQ(folder, tqTest_FolderNames(m_out.Path()));
    EXPECT_EQ(1, tqWorld_IsLoaded());
    EXPECT_EQ(1, pEngine->bExported);
    // After an export, shutdown removes a model file handed over in the user folder.
    ASSERT_TRUE(tqTest_WriteFile(Temp("Export.bin"), s_model));
    tqEngine_Shutdown();
    EXPECT_NE(0, access(Temp("Export.bin").c_str(), F_OK));
}

// An export whose template is missing is not offered on the File page; its row says why.
TEST_F(ExportTest, AMissingTemplateIsExplainedAtStartUpNotAfterTheDialog) {
    std::string strTemplate = s_pProgram->File("Ambulor2.exe");
    std::vector<unsigned char> saved = tqTest_ReadFile(strTemplate);
    ASSERT_EQ(0, remove(strTemplate.c_str()));
    bool bStarted = StartBare();
    ASSERT_TRUE(tqTest_WriteFile(strTemplate, saved));
    ASSERT_TRUE(bStarted);
    EXPECT_TRUE(m_pLog->Has("tqEngine_CheckExportTemplates",
                            ("Win exe export not offered: no template with a Master entry at '" + strTemplate + "'\n").c_str()))
        << m_pLog->All();
    EXPECT_TRUE(m_pLog->Has("tqEngine_CheckExportTemplates", "Mac app export offered\n"));
    EXPECT_TRUE(tqInterf_IsPage(tqStrings_Get(100))) << "the bare application starts on File";
    EXPECT_EQ(0, tqInterf_ShowButton(tqStrings_Get(116), 1)) << "no Windows button";
    EXPECT_EQ(1, tqInterf_ShowButton(tqStrings_Get(117), 1));
    EXPECT_EQ(1, tqInterf_ShowButton(tqStrings_Get(111), 1));
}

// Settings survive a restart of the bare application (not its render mode, which only an
// archive restores) and a damaged value falls back to the current one.
TEST_F(ExportTest, SettingsSurviveARestartAndADamagedValueFallsBack) {
    ASSERT_TRUE(StartBare());
    pCam->fSpeed = 12.5f;
    pEngine->iBackgroundReq = 1;
    pEngine->iRenderModeReq = 2;
    tqEngine_ApplySettings();
    tqEngine_Shutdown();
    std::vector<unsigned char> file = tqTest_ReadFile(Temp("Settings.bin"));
    ASSERT_EQ(104u, file.size());
    ASSERT_TRUE(StartBare());
    EXPECT_EQ(12.5f, pCam->fSpeed);
    EXPECT_EQ(1, pEngine->iBackground);
    EXPECT_EQ(3, pEngine->iRenderMode) << "the bare application starts in mode 3";
    tqEngine_Shutdown();
    // Field of view 500 and a NaN speed: both fall back, the rest loads.
    file[92] = 0;
    file[93] = 0;
    file[94] = 0xfa;
    file[95] = 0x43;
    file[96] = file[97] = 0xff;
    file[98] = 0xc0;
    file[99] = 0x7f;
    ASSERT_TRUE(tqTest_WriteFile(Temp("Settings.bin"), file));
    ASSERT_TRUE(StartBare());
    EXPECT_EQ(80.0f, pCam->fFov);
    EXPECT_EQ(2.0f, pCam->fSpeed);
    EXPECT_EQ(1, pEngine->iBackground);
}

// The command line: load a package, write a viewer, print where; failures exit non-zero with
// the reason. The real program, off screen.
TEST_F(ExportTest, TheHeadlessCommandWritesAViewerThatStarts) {
    const std::string strBinary = TQ_BINARY_DIR "/Ambulor2";
    if (access(strBinary.c_str(), X_OK) != 0) GTEST_SKIP() << "no viewer binary";
    tqTempDir program;
    std::vector<unsigned char> image = tqTest_ReadFile(strBinary);
    std::vector<tqTestResource> bare = tqFixture_SystemResources();
    for (const char* pstrName : {"Camera.tga", "Clip.tga", "Null.tga"}) bare.push_back({pstrName, tqFixture_Tga(16, 16)});
    bare.push_back({"Master", {}, 0, (long long)image.size()});
    std::string strBare = program.File("Ambulor2");
    ASSERT_TRUE(tqTest_WriteFile(strBare, tqTest_BuildArchive(image, bare)));
    ASSERT_EQ(0, chmod(strBare.c_str(), 0755));
    MakeFolders(program.Path(), "Data/Textures/Skybox/x");
    MakeFolders(program.Path(), "Data/Strings/x");
    for (const char* f : kSkyFaces) {
        ASSERT_TRUE(tqTest_WriteFile(program.Path() + "Data/Textures/Skybox/" + f, tqFixture_Tga(16, 16, 3)));
    }
    ASSERT_TRUE(tqTest_WriteFile(program.Path() + "Data/Strings/Strings.bin", tqFixture_StringTable()));
    std::vector<std::string> env = {"XDG_DOCUMENTS_DIR=" + m_pDocs->Path(), "DISPLAY", "WAYLAND_DISPLAY"};

    std::string strOut = m_out.File("House"), strOutput;
    ASSERT_EQ(0, tqTest_Run({strBare, "--export-viewer", "linux", strOut, PackagePath()}, &strOutput, env, 120))
        << strOutput;
    EXPECT_NE(std::string::npos, strOutput.find("Ambulor2: wrote " + strOut + "\n")) << strOutput;
    EXPECT_EQ(Cat(kBaseOrder, {"Gallery"}), EntryNames(strOut));
    EXPECT_EQ(s_settings, tqTest_ReadResource("Settings.bin", strOut)) << "the package's settings travel";
    std::string strQuit = m_out.File("quit.txt");
    ASSERT_TRUE(tqTest_WriteFile(strQuit, tqTest_Bytes("10\n2 Z\n1 Z ESC\n")));
    ASSERT_EQ(0, tqTest_Run({strOut, "--script", strQuit}, &strOutput, env, 120)) << strOutput;
    std::vector<unsigned char> log = tqTest_ReadFile(m_out.File("Amb2_Log.txt"));
    EXPECT_NE(std::string::npos, std::string(log.begin(), log.end()).find("Running a stand alone .exe"));

    const struct {
        std::vector<std::string> args;
        const char* pstrReason;
    } kFailures[] = {
        {{"windows", m_out.File("W.exe"), PackagePath()}, "no win exe template"},
        {{"linux", m_out.File("X"), strQuit}, "did not load"},
    };
    for (const auto& k : kFailures) {
        std::vector<std::string> args = {strBare, "--export-viewer"};
        args.insert(args.end(), k.args.begin(), k.args.end());
        EXPECT_EQ(1, tqTest_Run(args, &strOutput, env, 120)) << k.pstrReason;
        EXPECT_NE(std::string::npos, strOutput.find(k.pstrReason)) << strOutput;
    }
    EXPECT_EQ(2, tqTest_Run({strBare, "--export-viewer", "amiga", strOut}, &strOutput, env, 60));
}

// A model file of another format is converted by the converter program and loaded; one it
// cannot convert leaves the current model with the message shown.
TEST_F(ExportTest, AnIfcFileIsConvertedByTheConverterAndLoaded) {
    const std::string strConverter = TQ_BINARY_DIR "/authoring/ambconv";
    const std::string strIfc = TQ_SOURCE_DIR "/../shared/models/ifc/IfcOpenHouse2x3.ifc";
    if (access(strConverter.c_str(), X_OK) != 0) GTEST_SKIP() << "no converter at " << strConverter;
    if (access(strIfc.c_str(), R_OK) != 0) GTEST_SKIP() << "no shared IFC model at " << strIfc;
    std::string strLink = s_pProgram->File("ambconv");
    unlink(strLink.c_str());
    ASSERT_EQ(0, symlink(strConverter.c_str(), strLink.c_str()));
    ASSERT_TRUE(StartBare());
    ASSERT_EQ(1, tqEngine_Load(PackagePath().c_str()));
    std::string strBad = m_out.File("Broken.obj");
    ASSERT_TRUE(tqTest_WriteFile(strBad, tqTest_Bytes("v 1 2\nf 9 9 9\n")));
    EXPECT_EQ(0, tqEngine_Load(strBad.c_str()));
    EXPECT_EQ(11, pEngine->iMessageCode);
    EXPECT_EQ(1, tqWorld_IsLoaded()) << "the current model stays";
    EXPECT_TRUE(m_pLog->Contains("!ambconv : status")) << m_pLog->All();

    ASSERT_EQ(1, tqEngine_Load(strIfc.c_str())) << m_pLog->All();
    char szSource[512];
    EXPECT_EQ(2, tqWorld_GetModelSource(szSource));
    EXPECT_EQ(Temp("IfcOpenHouse2x3.tqp"), szSource);
    EXPECT_GT(pWorld->nTriangles, 500);
    EXPECT_EQ(1, tqEngine_Save(TQ_EXPORT_LINUX, m_out.File("OpenHouse").c_str())) << "and exported like any";
    unlink(strLink.c_str());
}
