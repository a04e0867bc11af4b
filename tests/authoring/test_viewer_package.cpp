// Stand-alone viewers written from a model: entry order, contents, run bit, refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "authoring/viewer_package.h"
#include "resources/archive.h"
#include "resources/archive_write.h"
#include "core/bytes.h"
#include "tests/support/test_support.h"

namespace {

// The order matters: this array both fills the application and opens the list of names expected in
// the finished viewer, so moving a name here moves it in both places.
const char* const kSystem[15] = {"Version.bin", "Cursor.tga", "Check.tga", "Cross.tga", "Cross2.tga",
                                 "Rec.tga", "Pause.tga", "Gallery.tga", "Camera.tga", "Clip.tga",
                                 "Null.tga", "Plane.tga", "Flare.tga", "Flare2.tga", "Exposure8.raw"};
const char* const kSky[6] = {"XN.tga", "XP.tga", "YN.tga", "YP.tga", "ZN.tga", "ZP.tga"};

// Copies the characters without a terminating zero, so sizes in these tests equal the visible text
// lengths.
std::vector<unsigned char> Text(const std::string& s) { return std::vector<unsigned char>(s.begin(), s.end()); }

std::string ReadResource(const std::string& strArchive, const char* pstrName) {
    std::vector<unsigned char> data = tqTest_ReadResource(pstrName, strArchive);
    return std::string(data.begin(), data.end());
}

// A bare application in dir: an image with "Master" over it, the fifteen system resources, and
// the data folder with the sky faces and the string table.
std::string MakeApplication(const tqTempDir& dir, bool bWithFlare = true) {
    // The literal is split after \x7f because a hex escape takes every hex digit that follows, and
    // the E of "ELF" is one. The whole image is 25 bytes.
    std::vector<unsigned char> image = Text("\x7f" "ELF the executable image");
    std::vector<tqTestResource> resources = {{"Master", image, 0}};
    // The entry keeps the size of the image even though its own data is cleared further down, so
    // "Master" describes the 25 bytes already at the front of the file.
    resources[0].iSizeOverride = (long long)image.size();
    for (const char* p : kSystem) {
        // Leaving out one required resource gives the refusal test an application that is complete
        // in everything else.
        if (!bWithFlare && std::string(p) == "Flare.tga") continue;
        resources.push_back({p, Text(std::string("system:") + p)});
    }
    // The test builder appends data after the image; "Master" gets no data of its own.
    resources[0].data.clear();
    std::string strApp = dir.File("Ambulor2");
    tqTest_WriteFile(strApp, tqTest_BuildArchive(image, resources));
    // mkdir makes one level at a time, so each parent has to come before its child.
    mkdir((dir.Path() + "Data").c_str(), 0755);
    mkdir((dir.Path() + "Data/Textures").c_str(), 0755);
    mkdir((dir.Path() + "Data/Textures/Skybox").c_str(), 0755);
    mkdir((dir.Path() + "Data/Strings").c_str(), 0755);
    for (const char* p : kSky) tqTest_WriteFile(dir.File("Data/Textures/Skybox/") + p, Text(std::string("sky:") + p));
    tqTest_WriteFile(dir.File("Data/Strings/Strings.bin"), Text("strings"));
    return strApp;
}

}  // namespace

TEST(ViewerPackage, EntriesInExportOrderWithModelAndSettings) {
    tqTestEnv env;
    std::string strApp = MakeApplication(env.Dir());
    unsigned char aucSettings[TQ_AUTH_SETTINGS_SIZE];
    ASSERT_EQ(1, tqAuthViewer_DefaultSettings(TQ_AUTH_UNLIT_RENDER_MODE, aucSettings));
    EXPECT_EQ(25u, tqLe_GetU32(aucSettings));
    EXPECT_EQ(3u, tqLe_GetU32(aucSettings + 20)) << "render mode row";
    const std::string strModel = "AMB and the rest of a model";
    std::string strViewer = env.Dir().File("House");
    // The length is passed separately and the model is plain text, so the test is about packaging
    // the bytes rather than about a loadable model.
    ASSERT_EQ(1, tqAuthViewer_Write(strApp.c_str(), (const unsigned char*)strModel.data(), strModel.size(),
                                    aucSettings, sizeof(aucSettings), strViewer.c_str()));

    tqArchiveDirectory directory;
    ASSERT_EQ(1, tqArchive_ReadDirectory(strViewer.c_str(), 0, &directory));
    std::vector<std::string> names;
    // The names are copied into strings before the directory is freed, because they are compared
    // after that.
    for (int i = 0; i < directory.nEntries; i++) names.push_back(directory.pEntries[i].szName);
    tqArchive_FreeDirectory(&directory);
    // Fifteen system names, six sky faces and three more make 24 entries, in exactly this order.
    std::vector<std::string> expected(kSystem, kSystem + 15);
    expected.insert(expected.end(), kSky, kSky + 6);
    expected.insert(expected.end(), {"Settings.bin", "Export.bin", "Strings.bin"});
    EXPECT_EQ(expected, names) << "no Master: a viewer is not a template";

    EXPECT_EQ(strModel, ReadResource(strViewer, "Export.bin"));
    EXPECT_EQ("system:Flare.tga", ReadResource(strViewer, "Flare.tga"));
    EXPECT_EQ("sky:ZP.tga", ReadResource(strViewer, "ZP.tga"));
    EXPECT_EQ("strings", ReadResource(strViewer, "Strings.bin"));
    // The string is built with an explicit size because the settings block can hold zero bytes,
    // which would otherwise end it early.
    EXPECT_EQ(std::string((const char*)aucSettings, sizeof(aucSettings)), ReadResource(strViewer, "Settings.bin"));
    std::vector<unsigned char> bytes = tqTest_ReadFile(strViewer);
    EXPECT_EQ(0, memcmp(bytes.data(), "\x7f" "ELF the executable image", 25)) << "the image comes first";
    struct stat st;
    ASSERT_EQ(0, stat(strViewer.c_str(), &st));
    // MakeApplication sets no run bit itself, so the writer has to see to it.
    EXPECT_TRUE(st.st_mode & S_IXUSR);
}

TEST(ViewerPackage, MissingSystemResourceWritesNothing) {
    tqTestEnv env;
    // The capture must exist before the call, since the test reads from it which resource was
    // missing.
    tqLogCapture capture;
    std::string strApp = MakeApplication(env.Dir(), false);
    unsigned char aucSettings[TQ_AUTH_SETTINGS_SIZE] = {0};
    std::string strViewer = env.Dir().File("House");
    EXPECT_EQ(0, tqAuthViewer_Write(strApp.c_str(), (const unsigned char*)"AMB", 3, aucSettings,
                                    sizeof(aucSettings), strViewer.c_str()));
    // A viewer that was never created reads as empty here, so a partly written one would fail the
    // check.
    EXPECT_TRUE(tqTest_ReadFile(strViewer).empty());
    EXPECT_TRUE(capture.Contains("Flare.tga")) << capture.All();
}

// Exporting over an earlier viewer on a disk with no room left fails and keeps it whole.
TEST(ViewerPackage, FullDiskKeepsTheEarlierViewer) {
    tqTestEnv env;
    std::string strApp = MakeApplication(env.Dir());
    unsigned char aucSettings[TQ_AUTH_SETTINGS_SIZE] = {0};
    std::string strViewer = env.Dir().File("House");
    ASSERT_EQ(1, tqAuthViewer_Write(strApp.c_str(), (const unsigned char*)"AMB", 3, aucSettings,
                                    sizeof(aucSettings), strViewer.c_str()));
    std::vector<unsigned char> old = tqTest_ReadFile(strViewer);
    {
        // The inner block ends the full-disk condition before the old viewer is read back and the
        // folder is listed.
        tqFullDiskScope full(200);
        tqLogCapture capture;
        // This model is one byte longer than the first, so even a completed overwrite would differ
        // from the saved bytes.
        EXPECT_EQ(0, tqAuthViewer_Write(strApp.c_str(), (const unsigned char*)"AMB2", 4, aucSettings,
                                        sizeof(aucSettings), strViewer.c_str()));
        EXPECT_TRUE(capture.Contains("No space left on device")) << capture.All();
    }
    EXPECT_EQ(old, tqTest_ReadFile(strViewer));
    // The exact listing also proves that the failed export left no temporary file beside the
    // viewer.
    EXPECT_EQ(std::vector<std::string>({"Amb2_Log.txt", "Ambulor2", "Data", "House"}),
              tqTest_FolderNames(env.Dir().Path()));
    struct stat st;
    ASSERT_EQ(0, stat(strViewer.c_str(), &st));
    EXPECT_TRUE(st.st_mode & 0100) << "the earlier viewer still runs";
}
