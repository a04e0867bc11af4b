// The packaged bare application in dist/: its archive, and a run of it from start to shutdown
// with a fresh user folder, headless and under a virtual X server for its loading screen.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "resources/archive.h"
#include "resources/archive_write.h"
#include "core/bytes.h"
#include "tests/data/data_test.h"
#include "tests/support/test_support.h"

namespace {

#ifdef TQ_PACKAGED_VIEWER
const char* const kViewer = TQ_PACKAGED_VIEWER;
const char* const kViewerBinary = TQ_VIEWER_BINARY;  // the executable before packaging
const char* const kSampleViewer = TQ_SAMPLE_VIEWER;
#else
const char* const kViewer = "";
const char* const kViewerBinary = "";
const char* const kSampleViewer = "";
#endif

// The entries after "Master", in the order of the archive, and where the build took each.
struct Packed {
    const char* pstrName;
    std::string strSource;
};

std::vector<Packed> PackedResources() {
    std::string s = tqDataTest_DistDir() + "Data/Textures/System/";
    std::vector<Packed> v = {{"Version.bin", TQ_VERSION_FILE}};
    for (const char* n : {"Cursor.tga", "Check.tga", "Cross.tga", "Cross2.tga", "Rec.tga", "Pause.tga",
                          "Gallery.tga", "Camera.tga", "Clip.tga", "Null.tga", "Plane.tga", "Flare.tga",
                          "Flare2.tga", "Exposure8.raw"}) {
        v.push_back({n, s + n});
    }
    v.push_back({"Strings.bin", tqDataTest_DistDir() + "Data/Strings/Strings.bin"});
    return v;
}

std::vector<unsigned char> ReadResource(const char* pstrName, const std::string& strPath) {
    uint32_t uiSize = 0;
    FILE* pFile = tqCore_GetResourceExt(pstrName, strPath.c_str(), &uiSize);
    if (!pFile) return {};
    std::vector<unsigned char> data(uiSize);
    size_t n = uiSize ? fread(data.data(), 1, uiSize, pFile) : 0;
    fclose(pFile);
    return n == uiSize ? data : std::vector<unsigned char>();
}

class Package : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!kViewer[0]) GTEST_SKIP() << "this build packages no viewer";
        ASSERT_EQ(0, access(kViewer, X_OK)) << kViewer << " is missing or not executable";
        ASSERT_TRUE(tqTest_WriteFile(m_dir.File("quit.txt"), Text("# a few frames, then Z + Esc\n10\n2 Z\n1 Z ESC\n")));
        // A fresh documents folder: the viewer makes its own user folder inside.
        m_strDocuments = m_dir.Path() + "docs";
        ASSERT_EQ(0, mkdir(m_strDocuments.c_str(), 0755));
    }
    static std::vector<unsigned char> Text(const char* p) { return std::vector<unsigned char>(p, p + strlen(p)); }
    std::vector<std::string> Environment(bool bHeadless) const {
        std::vector<std::string> env = {"XDG_DOCUMENTS_DIR=" + m_strDocuments, "HOME=" + m_dir.Path()};
        if (bHeadless) {
            env.push_back("DISPLAY=");
            env.push_back("WAYLAND_DISPLAY=");
        }
        return env;
    }
    std::string Log() const {
        std::vector<unsigned char> bytes = tqTest_ReadFile(m_strDocuments + "/Ambulor2/Amb2_Log.txt");
        return std::string(bytes.begin(), bytes.end());
    }
    void ExpectCleanRun(const std::string& strLog) {
        std::string strBuild = std::to_string((unsigned)TQ_BUILD_NUMBER);
        std::string strDist = tqDataTest_DistDir();
        size_t iAt = 0;
        for (std::string strLine : {"Program directory is '" + strDist + "'", std::string("Initializing strings"),
                                    "Version is 2.0." + strBuild, std::string("Launching application only"),
                                    std::string("Initializing world"), std::string("Entering level"),
                                    std::string("---Exiting main loop---"), std::string("Shutting down core")}) {
            size_t iFound = strLog.find("  " + strLine + "\n", iAt);
            ASSERT_NE(std::string::npos, iFound) << "missing or out of order: " << strLine << "\n" << strLog;
            iAt = iFound;
        }
        // Every resource the viewer looked for was there.
        EXPECT_EQ(std::string::npos, strLog.find("!tqCore_GetResource")) << strLog;
        EXPECT_EQ(std::string::npos, strLog.find("[error] tqEngine_Startup")) << strLog;
        EXPECT_EQ(std::string::npos, strLog.find("!InitStrings")) << strLog;
        EXPECT_EQ(std::string::npos, strLog.find("Leaking")) << strLog;
        EXPECT_NE(std::string::npos, strLog.find("  Number of strings to load = ")) << strLog;
    }
    tqTempDir m_dir;
    std::string m_strDocuments;
};

}  // namespace

// The archive tool lists "Master" over the executable image, then the resources in the export's
// order; each holds exactly the bytes of its file in the data folder.
TEST_F(Package, ArchiveHoldsTheSystemResources) {
    tqTestEnv env;
    std::string strOut;
    ASSERT_EQ(0, tqDataTest_Run({TQ_ARCHIVE_TOOL, "list", kViewer}, &strOut)) << strOut;
    EXPECT_NE(std::string::npos, strOut.find("17 entries")) << strOut;
    tqArchiveDirectory dir;
    ASSERT_EQ(1, tqArchive_ReadDirectory(kViewer, 0, &dir));
    std::vector<Packed> packed = PackedResources();
    ASSERT_EQ((int)packed.size() + 1, dir.nEntries);
    EXPECT_STREQ("Master", dir.pEntries[0].szName);
    EXPECT_EQ(0u, dir.pEntries[0].uiOffset);
    EXPECT_EQ(tqTest_ReadFile(kViewerBinary), ReadResource("Master", kViewer));
    uint32_t uiNext = dir.pEntries[0].uiSize;
    for (size_t i = 0; i < packed.size(); i++) {
        const tqArchiveEntry* e = &dir.pEntries[i + 1];
        EXPECT_STREQ(packed[i].pstrName, e->szName);
        EXPECT_EQ(uiNext, e->uiOffset) << e->szName << ": data back to back after the image";
        uiNext = e->uiOffset + e->uiSize;
        std::vector<unsigned char> source = tqTest_ReadFile(packed[i].strSource);
        ASSERT_FALSE(source.empty()) << packed[i].strSource;
        EXPECT_TRUE(source == ReadResource(packed[i].pstrName, kViewer)) << packed[i].pstrName;
        EXPECT_NE(std::string::npos, strOut.find(packed[i].pstrName)) << strOut;
    }
    tqArchive_FreeDirectory(&dir);
    EXPECT_EQ(0, env.Allocated());
}

// Headless, with a fresh user folder: the bare application starts, finds its resources and
// string table, and quits cleanly on Z + Esc.
TEST_F(Package, HeadlessRunFromStartToShutdown) {
    std::string strOut;
    int iStatus = tqDataTest_Run({kViewer, "--script", m_dir.File("quit.txt")}, &strOut, Environment(true), 120);
    EXPECT_EQ(0, iStatus) << strOut;
    ExpectCleanRun(Log());
}

// The sample building's stand-alone viewer, copied into a folder of its own (it logs beside
// itself), loads its model from its own archive and quits cleanly.
TEST_F(Package, SampleViewerLoadsItsBuilding) {
    std::string strViewer = m_dir.File("SampleBuilding");
    ASSERT_TRUE(tqTest_WriteFile(strViewer, tqTest_ReadFile(kSampleViewer)));
    ASSERT_EQ(0, chmod(strViewer.c_str(), 0755));
    std::string strOut;
    EXPECT_EQ(0, tqDataTest_Run({strViewer, "--script", m_dir.File("quit.txt")}, &strOut, Environment(true), 120))
        << strOut;
    std::vector<unsigned char> bytes = tqTest_ReadFile(m_dir.File("Amb2_Log.txt"));
    std::string strLog(bytes.begin(), bytes.end());
    size_t iAt = 0;
    for (const char* pstrLine : {"Running a stand alone .exe", "Number of elements to load = 59",
                                 "World was successfully loaded", "Entering level", "Shutting down world",
                                 "Shutting down core"}) {
        size_t iFound = strLog.find(std::string("  ") + pstrLine + "\n", iAt);
        ASSERT_NE(std::string::npos, iFound) << "missing or out of order: " << pstrLine << "\n" << strLog;
        iAt = iFound;
    }
    EXPECT_EQ(std::string::npos, strLog.find("[error]")) << strLog;
    EXPECT_EQ(std::string::npos, strLog.find("Leaking")) << strLog;
}

// Under a virtual X server the loading screen is captured while it fades in: the title and the
// version stand where the loading screen puts them, as white text on black.
TEST_F(Package, LoadingScreenShowsTitleAndVersion) {
    if (access("/usr/bin/xvfb-run", X_OK) != 0 || access("/usr/bin/import", X_OK) != 0) {
        GTEST_SKIP() << "xvfb-run or ImageMagick's import is not installed";
    }
    ASSERT_TRUE(tqTest_WriteFile(m_dir.File("wait.txt"), Text("# hold the first frames, then Z + Esc\n3s\n2 Z\n1 Z ESC\n")));
    // The viewer runs in the background while the root window is grabbed ten times a second;
    // the paths come in as arguments, never as part of the script text.
    const char* const kScript =
        "\"$1\" --script \"$2\" & pid=$!\n"
        "i=0; while [ $i -lt 40 ] && kill -0 $pid 2>/dev/null; do\n"
        "  /usr/bin/import -window root \"$3/shot$i.tga\" 2>/dev/null; i=$((i+1)); sleep 0.1\n"
        "done\n"
        "wait $pid\n";
    std::string strShots = m_dir.Path() + "shots";
    ASSERT_EQ(0, mkdir(strShots.c_str(), 0755));
    std::string strOut;
    int iStatus = tqDataTest_Run({"/usr/bin/xvfb-run", "-a", "-s", "-screen 0 1024x768x24", "/bin/sh", "-c", kScript,
                                  "sh", kViewer, m_dir.File("wait.txt"), strShots},
                                 &strOut, Environment(false), 120);
    EXPECT_EQ(0, iStatus) << strOut;
    ExpectCleanRun(Log());
    // The loading screen draws the title at x = (1024 - 400) / 3 and y = 384 + 40 from the
    // bottom, the version 30 pixels lower, each in a 16-pixel text line; count the lit pixels.
    int nBest = 0;
    for (int i = 0; i < 40; i++) {
        int w, h, b;
        std::vector<unsigned char> px;
        std::string strShot = strShots + "/shot" + std::to_string(i) + ".tga";
        if (!tqDataTest_ReadTga(strShot, &w, &h, &b, &px) || w != 1024 || h != 768) continue;
        // The grab may store its rows either way up (the reader ignores the origin bits) and
        // as grey levels when the picture has no colour.
        for (bool bFlip : {false, true}) {
            auto lit = [&](int yBottom) {
                int n = 0;
                for (int y = yBottom; y < yBottom + 16; y++) {
                    int iRow = bFlip ? h - 1 - y : y;
                    for (int x = 208; x < 208 + 120; x++) n += px[((size_t)iRow * w + x) * b] > 128;
                }
                return n;
            };
            int nTitle = lit(424), nVersion = lit(394), nElsewhere = lit(200) + lit(600);
            if (nTitle > 20 && nVersion > 10 && nElsewhere == 0) nBest = std::max(nBest, nTitle);
        }
    }
    EXPECT_GT(nBest, 20) << "no captured frame showed the title and the version";
}
