// The real executable, started headless and under a virtual X server, driven by an input
// script: its log from start-up to shutdown, its exit status, and a failed start-up.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/engine/viewer_fixture.h"
#include "tests/support/test_support.h"

namespace {
// The build passes in the folder as a string literal, which the compiler joins with the file name.
const char* const kViewer = TQ_BINARY_DIR "/Ambulor2";

// Every message in order, each found after the one before.
void ExpectInOrder(const std::string& strLog, const std::vector<std::string>& messages) {
    size_t iAt = 0;
    for (const auto& m : messages) {
        // The two leading spaces and the line break make the text match up to the end of a line,
        // so "Shutting down" is not satisfied by "Shutting down window". The search starts at the
        // previous match, which enforces the order.
        size_t iFound = strLog.find("  " + m + "\n", iAt);
        // A failed assertion leaves only this helper; the calling test goes on with its remaining
        // checks.
        ASSERT_NE(std::string::npos, iFound) << "missing or out of order: " << m << "\n" << strLog;
        iAt = iFound;
    }
}

// Gives each test a temporary program folder with a documents folder and an input script inside.
// Every test first places a viewer there with tqFixture_WriteViewer, runs it, and then judges it
// by exit status and log.
class ViewerRun : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skipping in SetUp also keeps the test body from running, so a build without the viewer
        // does not count as a failure.
        if (access(kViewer, X_OK) != 0) GTEST_SKIP() << "no viewer binary at " << kViewer;
        ASSERT_EQ(0, mkdir((m_dir.Path() + "docs").c_str(), 0755));
        // The bytes spell a script of three lines: "10", "2 Z" and "1 Z ESC".
        ASSERT_TRUE(tqTest_WriteFile(m_dir.File("quit.txt"),
                                     {'1', '0', '\n', '2', ' ', 'Z', '\n', '1', ' ', 'Z', ' ', 'E', 'S', 'C', '\n'}));
    }
    std::string Log() const {
        // The viewer puts its log under the documents folder, which Env points at the temporary
        // one; the two paths have to agree.
        std::vector<unsigned char> bytes = tqTest_ReadFile(m_dir.Path() + "docs/Ambulor2/Amb2_Log.txt");
        return std::string(bytes.begin(), bytes.end());
    }
    // Headless: without a display variable the viewer takes its offscreen driver.
    std::vector<std::string> Env(bool bHeadless) const {
        // An entry with an equals sign gives a variable its value, while the bare names below are
        // variables the viewer has to run without.
        std::vector<std::string> env = {"XDG_DOCUMENTS_DIR=" + m_dir.Path() + "docs"};
        if (bHeadless) {
            env.push_back("DISPLAY");
            env.push_back("WAYLAND_DISPLAY");
        }
        return env;
    }
    void ExpectWholeRun(const std::string& strLog) {
        // Shutdown must mirror start-up: memory manager, window, input, opengl, strings, engine
        // and camera come up in that order and go down in reverse. "Saving settings" has two extra
        // spaces because it is indented one level deeper.
        ExpectInOrder(strLog, {
            "Program directory is '" + m_dir.Path() + "'", "Initializing memory manager", "Initializing window",
            "Initializing input", "Playing input script '" + m_dir.File("quit.txt") + "'",
            "Initializing opengl", "Initializing strings", "Initializing engine", "Version is 2.0.7",
            "Launching application only", "Initializing camera", "Initializing world", "Entering level",
            "---Entering main loop---", "---Exiting main loop---", "  Saving settings", "Shutting down camera",
            "Shutting down engine", "Shutting down strings", "Shutting down opengl", "Shutting down input",
            "Shutting down window", "Shutting down memory manager", "Shutting down", "Shutting down core"});
        // These lines are only looked for, in no fixed order. Those ending in "= " leave the value
        // open since it depends on the machine; the two ending in "Yes" must hold for the run to
        // pass.
        for (const char* pstrLine : {"  Window size = ", "  Renderer = ", "  Driver = ", "  Depth bits = ",
                                     "  Opengl 2.1 support = Yes\n",
                                     "  EXT_framebuffer_object = Yes\n", "  WGL_EXT_swap_control = ",
                                     "  Video memory installed = "}) {
            EXPECT_NE(std::string::npos, strLog.find(pstrLine)) << pstrLine;
        }
        EXPECT_EQ(std::string::npos, strLog.find("Leaking")) << "the leak report is empty";
        EXPECT_EQ(std::string::npos, strLog.find("[error] tqEngine_Startup"));
    }
    tqTempDir m_dir;
};
}  // namespace

TEST_F(ViewerRun, HeadlessRunFromStartToShutdown) {
    ASSERT_TRUE(tqFixture_WriteViewer(kViewer, m_dir.Path(), tqFixture_SystemResources()));
    int iStatus = tqTest_Run({m_dir.File("Ambulor2"), "--script", m_dir.File("quit.txt")}, nullptr, Env(true), 120);
    EXPECT_EQ(0, iStatus);
    std::string strLog = Log();
    ExpectWholeRun(strLog);
    EXPECT_NE(std::string::npos, strLog.find("  Video driver = offscreen\n"));
    EXPECT_NE(std::string::npos, strLog.find("  Renderer = llvmpipe")) << "Mesa's software driver";
}

TEST_F(ViewerRun, UnderAVirtualXServerWithTheArchiveOnTheCommandLine) {
    if (access("/usr/bin/xvfb-run", X_OK) != 0) GTEST_SKIP() << "xvfb-run is not installed";
    // An empty resource list gives a bare copy of the binary, so whatever the viewer loads has to
    // come from the archive named on the command line.
    ASSERT_TRUE(tqFixture_WriteViewer(kViewer, m_dir.Path(), {}));
    ASSERT_TRUE(tqTest_WriteFile(m_dir.File("System.tqp"), tqTest_BuildArchive({}, tqFixture_SystemResources())));
    // xvfb-run sets the display variable for its child and returns the child's exit status, so the
    // check below still sees the viewer's own. The -a option picks a free server number.
    int iStatus = tqTest_Run({"/usr/bin/xvfb-run", "-a", m_dir.File("Ambulor2"), m_dir.File("System.tqp"), "--script",
                              m_dir.File("quit.txt")},
                             nullptr, Env(false), 120);
    EXPECT_EQ(0, iStatus);
    std::string strLog = Log();
    ExpectWholeRun(strLog);
    EXPECT_NE(std::string::npos, strLog.find("  Video driver = x11\n"));
}

TEST_F(ViewerRun, MissingVersionStopsStartUpAtTheEngineStep) {
    // Leaving out one resource makes the engine step fail after window, input, opengl and strings
    // are already up.
    ASSERT_TRUE(tqFixture_WriteViewer(kViewer, m_dir.Path(), tqFixture_SystemResources("Version.bin")));
    int iStatus = tqTest_Run({m_dir.File("Ambulor2"), "--script", m_dir.File("quit.txt")}, nullptr, Env(true), 60);
    EXPECT_EQ(8, iStatus) << "the number of the engine step";
    std::string strLog = Log();
    // A failed start still has to pass through the shutdown steps. Even the camera line is
    // expected, although in a whole run the camera starts after the engine.
    ExpectInOrder(strLog, {"Initializing engine", "!tqCore_GetResource : Version", "!InitEngine",
                           "Shutting down camera", "Shutting down window", "Shutting down core"});
    EXPECT_EQ(std::string::npos, strLog.find("Entering main loop"));
    // Saving at this point would replace the user's stored settings with values from a start that
    // never finished.
    EXPECT_EQ(std::string::npos, strLog.find("Saving settings")) << "nothing was applied";
    EXPECT_EQ(std::string::npos, strLog.find("Leaking"));
}
