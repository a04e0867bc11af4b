// The headless bake on a small room: a single bake, two shares merged, and a bake interrupted
// and run again all write the same five files; --write-into puts them into a package.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/core.h"
#include "engine/bake.h"
#include "engine/init_core.h"
#include "engine/lifecycle.h"
#include "lighting/light_compute.h"
#include "model/world.h"
#include "platform/input.h"
#include "resources/archive.h"
#include "tests/engine/viewer_fixture.h"
#include "tests/model/model_fixture.h"
#include "tests/support/test_support.h"

namespace {

// Tests pick files out of Files() by position in this list, so the order is fixed: index 3 is
// LightS.bin, whose absence or presence stands for a bake that did not or did finish.
const char* const kFiles[5] = {"LightInit.bin", "LightSort.bin", "LightEq.bin", "LightS.bin", "LightM.bin"};

// A room of 4 x 3 m with a table, a box on the floor and an opening in the roof.
tqFxModel Room() {
    tqFxModel m;
    auto Box = [&](float x0, float y0, float z0, float x1, float y1, float z1, int iType) {
        const float a[3] = {x0, y0, z0}, b[3] = {x1, y1, z1};
        m.elements.push_back(tqFx_BoxElement(a, b, iType));
    };
    Box(-0.2f, -0.2f, -0.2f, 4.2f, 0.0f, 3.2f, 8);  // floor
    Box(-0.2f, 0.0f, -0.2f, 0.0f, 2.6f, 3.2f, 1);   // walls
    Box(4.0f, 0.0f, -0.2f, 4.2f, 2.6f, 3.2f, 1);
    Box(0.0f, 0.0f, -0.2f, 4.0f, 2.6f, 0.0f, 1);
    Box(0.0f, 0.0f, 3.0f, 4.0f, 2.6f, 3.2f, 1);
    // This slab ends at x = 2.0 while the room runs to 4.0, so the box at x 3.0 to 3.6 stands
    // under open sky and the table at 1.0 to 2.2 is nearly all covered. The two get clearly
    // different light.
    Box(-0.2f, 2.6f, -0.2f, 2.0f, 2.8f, 3.2f, 9);   // half a roof
    Box(1.0f, 0.7f, 1.0f, 2.2f, 0.75f, 1.8f, 6);    // table top
    Box(3.0f, 0.0f, 2.0f, 3.6f, 0.5f, 2.6f, 6);     // a box
    return m;
}

// The viewer's modules start once for the suite: start-up compiles every world program.
class BakeTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        tqInput_SetScriptFile(nullptr);
        // The documents scope, the program folder and the log capture are made before the
        // start-up, which needs the viewer file in that folder. TearDownTestSuite shuts the engine
        // down first and then deletes them in the reverse order.
        s_pDocs = new tqDocumentsScope();
        s_pProgram = new tqTempDir();
        s_pLog = new tqLogCapture();
        s_strModel = s_pProgram->File("Room.bin");
        ASSERT_TRUE(tqTest_WriteFile(s_strModel, tqFx_WriteModel(Room())));
        const std::string strViewer = s_pProgram->File(TQ_APPLICATION_FILE);
        ASSERT_TRUE(tqTest_WriteFile(strViewer, tqTest_BuildArchive({0x7f, 'E', 'L', 'F'}, tqFixture_SystemResources())));
        char szFailure[512];
        ASSERT_EQ(1, tqEngine_Startup(strViewer.c_str(), szFailure)) << szFailure << s_pLog->All();
    }
    static void TearDownTestSuite() {
        tqEngine_Shutdown();
        delete s_pLog;
        delete s_pProgram;
        delete s_pDocs;
    }
    tqBakeOptions Options(const std::string& strOut) {
        // The options carry bare char pointers, so the path string itself is kept in the fixture's
        // list, and pstrOut points into that entry once this function has returned.
        m_outs.push_back(s_pProgram->File(strOut.c_str()));
        tqBakeOptions o = {};
        o.pstrModel = s_strModel.c_str();
        o.pstrOut = m_outs.back().c_str();
        // Quality 0, range 2 and one share of one are the baseline the tests compare against. A
        // test that needs something else changes only that field on the copy it gets back.
        o.iQuality = 0;
        o.fRange = 2.0f;
        o.nShards = 1;
        o.bBatched = 1;
        o.bQuiet = 1;
        return o;
    }
    std::string Path(const char* pstrName) { return s_pProgram->File(pstrName); }
    std::vector<std::vector<unsigned char>> Files(const std::string& strOut) {
        std::vector<std::vector<unsigned char>> out;
        // A file that is not there reads as an empty vector. The tests rely on it to show that a
        // bake wrote no finished files, so a missing file is no error here.
        for (const char* f : kFiles) out.push_back(tqTest_ReadFile(s_pProgram->File(strOut.c_str()) + "/" + f));
        return out;
    }
    static tqDocumentsScope* s_pDocs;
    static tqTempDir* s_pProgram;
    static tqLogCapture* s_pLog;
    static std::string s_strModel;
    std::vector<std::string> m_outs;
};
tqDocumentsScope* BakeTest::s_pDocs = nullptr;
tqTempDir* BakeTest::s_pProgram = nullptr;
tqLogCapture* BakeTest::s_pLog = nullptr;
std::string BakeTest::s_strModel;

TEST_F(BakeTest, SharesMergedAndAnInterruptedBakeRunAgainWriteTheFilesOfOneBake) {
    tqBakeOptions whole = Options("whole");
    ASSERT_EQ(0, tqEngine_Bake(&whole)) << s_pLog->All();
    // The whole bake runs first because its sample count sets the point where the later bake is
    // stopped, and its five files are the reference for every comparison below.
    const int iSamples = tqWorld_GetLightProgress()->iTexelsTotal;
    EXPECT_GT(iSamples, 1000);
    EXPECT_EQ(1, tqWorld_IsLightComplete());
    std::vector<std::vector<unsigned char>> one = Files("whole");
    for (size_t i = 0; i < one.size(); i++) EXPECT_FALSE(one[i].empty()) << kFiles[i];

    // Shares are numbered from 0 to nShards - 1, here 0, 1 and 2 of 3, and each goes to a folder
    // of its own so that the merge can read all three.
    for (int k = 0; k < 3; k++) {
        tqBakeOptions share = Options("share-" + std::to_string(k));
        share.iShard = k;
        share.nShards = 3;
        ASSERT_EQ(0, tqEngine_Bake(&share)) << s_pLog->All();
        EXPECT_EQ(0, tqWorld_IsLightComplete()) << "a share is only part of the light";
    }
    const std::string s0 = Path("share-0"), s1 = Path("share-1"), s2 = Path("share-2");
    // The list of folders to merge carries no count, so it has to end with a null pointer.
    const char* apDirs[] = {s0.c_str(), s1.c_str(), s2.c_str(), nullptr};
    tqBakeOptions merge = Options("merged");
    merge.ppMergeDirs = apDirs;
    ASSERT_EQ(0, tqEngine_Bake(&merge)) << s_pLog->All();
    EXPECT_TRUE(one == Files("merged")) << "three shares merged give the files of one bake";
    tqBakeOptions other = Options("other-range");
    other.ppMergeDirs = apDirs;
    // The shares were baked with range 2. Asking for 3 must be refused with result 1 and must
    // leave no LightS.bin in the output folder.
    other.fRange = 3.0f;
    EXPECT_EQ(1, tqEngine_Bake(&other)) << "shares of another range hold other rows";
    EXPECT_TRUE(Files("other-range")[3].empty());

    tqBakeOptions stopped = Options("stopped");
    // Half the samples is a point well inside the work. The result 3 sets a stopped bake apart
    // from a finished one (0) and a failed one (1), and the partial light stands in the Temp
    // folder below the output.
    stopped.iStopAfter = iSamples / 2;
    EXPECT_EQ(3, tqEngine_Bake(&stopped)) << "an interrupt saves and says so";
    EXPECT_TRUE(Files("stopped")[3].empty()) << "no finished files before the end";
    EXPECT_FALSE(tqTest_ReadFile(Path("stopped") + "/Temp/LightS.bin").empty());
    // With the limit back at 0, the same options and the same output folder let the bake find its
    // saved part. It then counts only the samples it still had to compute, which is why the count
    // must stay below the total.
    stopped.iStopAfter = 0;
    ASSERT_EQ(0, tqEngine_Bake(&stopped)) << s_pLog->All();
    EXPECT_LT(tqWorld_GetLightProgress()->fSamplesCounted, (float)iSamples) << "the second run went on, not afresh";
    EXPECT_TRUE(one == Files("stopped")) << "an interrupted bake run again gives the files of one bake";

    // Into a package: the light files go into its archive beside the model.
    const std::string strPackage = Path("Room.tqp");
    ASSERT_TRUE(tqTest_WriteFile(strPackage, tqTest_BuildArchive({}, {{"Export.bin", tqTest_ReadFile(s_strModel)}})));
    // The model path is now the package itself, so the bake reads Export.bin from the archive and
    // adds the five files there. The model resource must come out byte for byte as it went in.
    tqBakeOptions into = Options("into");
    into.pstrModel = strPackage.c_str();
    into.bWriteInto = 1;
    ASSERT_EQ(0, tqEngine_Bake(&into)) << s_pLog->All();
    EXPECT_EQ(tqTest_ReadFile(s_strModel), tqTest_ReadResource("Export.bin", strPackage));
    for (size_t i = 0; i < 5; i++) EXPECT_EQ(one[i], tqTest_ReadResource(kFiles[i], strPackage)) << kFiles[i];
}

// The bake's own process starts without the world programs and without the loading screen,
// and computes the light an in-process bake computes.
TEST_F(BakeTest, TheBakeProcessWritesTheFilesOfABakeInAViewerWithEveryProgram) {
    const char* const kViewer = TQ_BINARY_DIR "/Ambulor2";
    if (access(kViewer, X_OK) != 0) GTEST_SKIP() << "no viewer binary at " << kViewer;
    tqBakeOptions o = Options("in-process");
    ASSERT_EQ(0, tqEngine_Bake(&o)) << s_pLog->All();
    const std::string strDir = Path("process") + "/";
    ASSERT_EQ(0, mkdir(strDir.c_str(), 0755));
    ASSERT_EQ(0, mkdir((strDir + "docs").c_str(), 0755));
    ASSERT_TRUE(tqFixture_WriteViewer(kViewer, strDir, tqFixture_SystemResources()));
    std::string strOutput;
    // Quality 0 and range 2 repeat what Options() sets for the in-process bake. The files can only
    // be equal while both sides keep the same settings.
    const int iStatus = tqTest_Run({strDir + "Ambulor2", "--bake", s_strModel, "--out", strDir + "light", "--quality",
                                    "0", "--range", "2", "--precision", "low", "--quiet"},
                                   &strOutput, {"XDG_DOCUMENTS_DIR=" + strDir + "docs", "DISPLAY", "WAYLAND_DISPLAY"}, 120);
    ASSERT_EQ(0, iStatus) << strOutput;
    for (size_t i = 0; i < 5; i++) {
        EXPECT_EQ(tqTest_ReadFile(o.pstrOut + std::string("/") + kFiles[i]),
                  tqTest_ReadFile(strDir + "light/" + kFiles[i]))
            << kFiles[i];
    }
    const std::vector<unsigned char> log = tqTest_ReadFile(strDir + "docs/Ambulor2/Amb2_Log.txt");
    const std::string strLog(log.begin(), log.end());
    // The first line must be in the log and the other two must not: programs are left until first
    // bound, their set-up reports no error, and nothing is reported as leaking at the end.
    EXPECT_NE(std::string::npos, strLog.find("  World programs are made when first bound\n")) << strLog;
    EXPECT_EQ(std::string::npos, strLog.find("[error] tqWorld_InitShaders")) << strLog;
    EXPECT_EQ(std::string::npos, strLog.find("Leaking")) << strLog;
}

TEST_F(BakeTest, AFileThatIsNoModelIsRefused) {
    const std::string strJunk = Path("Junk.bin");
    ASSERT_TRUE(tqTest_WriteFile(strJunk, tqTest_Bytes("not a model")));
    tqBakeOptions o = Options("junk");
    o.pstrModel = strJunk.c_str();
    EXPECT_EQ(1, tqEngine_Bake(&o));
    o.pstrModel = s_strModel.c_str();
    // The second run uses the real model but asks to write into it. It still returns 1, though the
    // light was computed, so a caller cannot take 1 to mean that the output folder is empty.
    o.bWriteInto = 1;
    EXPECT_EQ(1, tqEngine_Bake(&o)) << "a plain model file has no archive to write into";
    EXPECT_FALSE(Files("junk")[3].empty()) << "the light files are still written";
}

}  // namespace
