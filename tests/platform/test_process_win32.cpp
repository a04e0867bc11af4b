// The Windows process runner against a child of our own (echo_child.cpp): arguments that
// reach the child's C runtime exactly as given, exit statuses, captured streams into the
// buffer and into a file, environment changes, folder and input file, programs that cannot
// start, and the time limit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/support/test_support.h"

namespace {

const char* const kChild = TQ_BINARY_DIR "/tests/platform/tq_echo_child.exe";

// The child's path goes in front and a null at the end, so {"--exit", "7"} runs as kChild,
// "--exit", "7", null. process is taken by value: the results written into it stay here, and a
// test that needs nCaptured or bCaptureCut has to call tqProcess_Run itself.
int Start(std::vector<const char*> argv, tqProcess process, std::string* pOutput = nullptr) {
    argv.insert(argv.begin(), kChild);
    argv.push_back(nullptr);
    char acCapture[4096];
    process.ppArguments = argv.data();
    // The local buffer steps in when the caller names neither a buffer nor a file. A caller's own
    // choice is left as it is.
    if (!process.pCapture && !process.pstrCapturePath) {
        process.pCapture = acCapture;
        process.iCaptureSize = sizeof(acCapture);
    }
    int iStatus = tqProcess_Run(&process);
    // True when the local buffer was the one in use. With a capture file acCapture is never
    // filled, so strlen would read uninitialised bytes; pOutput then stays untouched.
    if (process.pCapture == acCapture) {
        EXPECT_EQ(strlen(acCapture), process.nCaptured) << "the capture ends with its 0";
        // The child's C runtime writes its text streams with CR LF line ends.
        if (pOutput) {
            pOutput->clear();
            for (size_t i = 0; i < process.nCaptured; i++) {
                if (acCapture[i] != '\r') pOutput->push_back(acCapture[i]);
            }
        }
    }
    return iStatus;
}

// The zeroed struct matters: its null pCapture and pstrCapturePath are what makes Start supply its
// own buffer.
tqProcess Capturing(int iErrors = TQ_PROCESS_DISCARD) {
    tqProcess process = {};
    process.iOutput = TQ_PROCESS_CAPTURE;
    process.iErrors = iErrors;
    return process;
}

}  // namespace

TEST(ProcessWin32, ArgumentsReachTheChildUnchanged) {
    // Windows hands a child one command line, which its C runtime splits again. Each text here
    // strains that: spaces and tabs split, backslashes before a quote are halved, a trailing
    // backslash would escape the closing quote, and an empty argument vanishes unless quoted.
    const std::vector<const char*> args = {"two words", "quote\"inside", "trailing\\", "back\\\\\"slash",
                                           "", "tab\there", "C:\\Program Files\\x\\", "*", "a;b|c&d"};
    std::string strOut;
    ASSERT_EQ(0, Start(args, Capturing(), &strOut));
    std::string strExpected;
    // The brackets make an empty argument visible as "[]" and show where each one begins and ends.
    for (const char* a : args) strExpected += std::string("[") + a + "]\n";
    EXPECT_EQ(strExpected, strOut);
}

TEST(ProcessWin32, StatusesStreamsAndLimits) {
    std::string strOut;
    EXPECT_EQ(7, Start({"--exit", "7"}, Capturing(), &strOut));
    EXPECT_EQ(0, Start({"--error", "oops"}, Capturing(TQ_PROCESS_DISCARD), &strOut));
    EXPECT_EQ("[--error]\n[oops]\n", strOut) << "errors discarded";
    EXPECT_EQ(0, Start({"--error", "oops"}, Capturing(TQ_PROCESS_CAPTURE), &strOut));
    EXPECT_EQ("[--error]\n[oops]\noops\n", strOut) << "both streams in one capture, in order";

    tqProcess spam = Capturing();
    char acSmall[64];
    spam.pCapture = acSmall;
    spam.iCaptureSize = sizeof(acSmall);
    // Run without Start, because nCaptured and bCaptureCut are read afterwards. The list therefore
    // needs the program and the final null written out.
    std::vector<const char*> argv = {kChild, "--spam", "20000", "--exit", "4", nullptr};
    spam.ppArguments = argv.data();
    EXPECT_EQ(4, tqProcess_Run(&spam)) << "a child writing past the capture is drained, not blocked";
    // 64 bytes of buffer less one for the ending 0.
    EXPECT_EQ(63u, spam.nCaptured);
    EXPECT_EQ(1, spam.bCaptureCut);

    tqTempDir dir;
    std::string strFile = dir.File("out.txt");
    tqProcess toFile = Capturing(TQ_PROCESS_CAPTURE);
    toFile.pstrCapturePath = strFile.c_str();
    EXPECT_EQ(0, Start({"file"}, toFile));
    auto bytes = tqTest_ReadFile(strFile);
    // Start does not touch a capture file, so the CR that it strips from buffered text is still
    // there.
    EXPECT_EQ("[file]\r\n", std::string(bytes.begin(), bytes.end()));

    tqProcess limited = Capturing();
    limited.iTimeoutMs = 300;
    EXPECT_EQ(TQ_PROCESS_TIMED_OUT, Start({"--sleep", "20000"}, limited, &strOut));
}

TEST(ProcessWin32, EnvironmentFolderAndInput) {
    tqTempDir dir;
    ASSERT_TRUE(tqTest_WriteFile(dir.File("in.txt"), {'f', 'e', 'd', '\n'}));
    // Three kinds of change in one null-terminated list: NAME=value sets, NAME= sets an empty
    // value, and a bare NAME removes the variable. The child's answers below tell the last two
    // apart.
    const char* const apChanges[] = {"TQ_SET=a value", "TQ_EMPTY=", "PATH", nullptr};
    tqProcess process = Capturing();
    process.ppEnvironment = apChanges;
    // process holds bare pointers, so the path texts live in named strings that outlast the run;
    // c_str() of a temporary would dangle.
    std::string strIn = dir.File("in.txt");
    process.pstrInputPath = strIn.c_str();
    std::string strFolder = dir.Path();
    process.pstrFolder = strFolder.c_str();
    std::string strOut;
    ASSERT_EQ(0, Start({"--env", "TQ_SET", "--env", "TQ_EMPTY", "--env", "PATH", "--input", "--folder"}, process,
                       &strOut));
    EXPECT_NE(std::string::npos, strOut.find("TQ_SET=a value\n")) << strOut;
    EXPECT_NE(std::string::npos, strOut.find("TQ_EMPTY=\n")) << strOut;
    EXPECT_NE(std::string::npos, strOut.find("PATH unset\n")) << strOut;
    EXPECT_NE(std::string::npos, strOut.find("fed\n")) << strOut;
    EXPECT_NE(std::string::npos, strOut.find("folder=")) << strOut;
}

TEST(ProcessWin32, ProgramsThatCannotStart) {
    tqLogCapture log;
    const char* const apMissing[] = {"no-such-program-anywhere", nullptr};
    tqProcess process = {};
    // Start would put the child in front, so the missing program is passed to the runner directly.
    process.ppArguments = apMissing;
    EXPECT_EQ(TQ_PROCESS_NOT_STARTED, tqProcess_Run(&process));
    EXPECT_TRUE(log.Contains("no-such-program-anywhere"));
    char szPath[512];
    EXPECT_EQ(0, tqProcess_FindProgram("no-such-program-anywhere", szPath));
    EXPECT_EQ(1, tqProcess_FindProgram(kChild, szPath));
}
