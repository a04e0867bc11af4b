/*
 * Runs tqEngine_InitCore on small archives written into a temporary program folder, then reads the
 * resulting folders and log path back through the tqCore getters. What the archive holds decides
 * the outcome: with Strings.bin the log goes to the user folder, with Export.bin it lands beside
 * the program. The fixture starts the timer before each test and shuts down the core before the
 * timer afterwards, even when an ASSERT has left the body early.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "engine/init_core.h"
#include "core/log.h"
#include "platform/timer.h"
#include "core/core.h"
#include "tests/support/test_support.h"

namespace {
class InitCoreTest : public ::testing::Test {
  protected:
    void SetUp() override { tqTimer_Init(); }
    void TearDown() override {
        tqCore_Shutdown();
        tqTimer_Shutdown();
    }
    // Cuts the last character, the closing slash, so that a test can append "/Ambulor2/" without
    // doubling it.
    std::string Documents() const { return m_docs.Path().substr(0, m_docs.Path().size() - 1); }
    tqTempDir m_program;
    tqDocumentsScope m_docs;
};

bool IsFolder(const std::string& strPath) {
    struct stat st;
    return stat(strPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

TEST_F(InitCoreTest, BareApplicationLogsToTheUserFolder) {
    std::string strApp = m_program.File("Ambulor2");
    ASSERT_TRUE(tqTest_WriteFile(strApp, tqTest_BuildArchive({1, 2, 3}, {{"Strings.bin", {1}}})));
    ASSERT_EQ(1, tqEngine_InitCore(strApp.c_str()));
    std::string strUser = Documents() + "/Ambulor2/";
    EXPECT_EQ(strUser, tqCore_GetUserDir());
    EXPECT_EQ(m_program.Path(), tqCore_GetProgramDir());
    EXPECT_EQ(m_program.Path(), tqCore_GetDataDir());
    EXPECT_EQ(strUser + "Amb2_Log.txt", tqCore_GetLogPath());
    EXPECT_TRUE(IsFolder(strUser + "Temp"));
    EXPECT_TRUE(IsFolder(strUser + "Screenshots"));
    // The log is read while the core is still running, so its lines must have reached the file by
    // now.
    std::vector<unsigned char> log = tqTest_ReadFile(strUser + "Amb2_Log.txt");
    std::string strLog(log.begin(), log.end());
    EXPECT_NE(std::string::npos, strLog.find(" tqEngine_InitCore\n  Program directory is '" + m_program.Path() +
                                             "'\n  Data directory is '" + m_program.Path() +
                                             "'\n  User directory is '" + strUser + "'\n"));
}

TEST_F(InitCoreTest, StandaloneViewerLogsBesideItself) {
    std::string strViewer = m_program.File("House.exe");
    ASSERT_TRUE(tqTest_WriteFile(strViewer, tqTest_BuildArchive({1, 2, 3}, {{"Export.bin", {'A', 'M', 'B'}}})));
    ASSERT_EQ(1, tqEngine_InitCore(strViewer.c_str()));
    EXPECT_EQ(m_program.File("Amb2_Log.txt"), tqCore_GetLogPath());
    EXPECT_FALSE(tqTest_ReadFile(m_program.File("Amb2_Log.txt")).empty());
}

TEST_F(InitCoreTest, MissingDocumentsFolderIsMade) {
    // Nothing here creates "New", so start-up has to make that folder, the Ambulor2 folder in it
    // and Screenshots below that.
    setenv("XDG_DOCUMENTS_DIR", (m_docs.Path() + "New").c_str(), 1);
    std::string strViewer = m_program.File("House.exe");
    ASSERT_TRUE(tqTest_WriteFile(strViewer, tqTest_BuildArchive({1}, {{"Export.bin", {'A', 'M', 'B'}}})));
    ASSERT_EQ(1, tqEngine_InitCore(strViewer.c_str()));
    EXPECT_EQ(m_docs.Path() + "New/Ambulor2/", tqCore_GetUserDir());
    EXPECT_TRUE(IsFolder(m_docs.Path() + "New/Ambulor2/Screenshots"));
}

TEST_F(InitCoreTest, BareApplicationWithoutItsExecutableFails) {
    std::string strOther = m_program.File("Other.tqp");
    // The archive is there and holds Strings.bin, but no file named Ambulor2 lies in the program
    // folder.
    ASSERT_TRUE(tqTest_WriteFile(strOther, tqTest_BuildArchive({}, {{"Strings.bin", {1}}})));
    EXPECT_EQ(0, tqEngine_InitCore(strOther.c_str()));
}
