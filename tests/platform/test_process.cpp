// The process runner: exit statuses, captured streams, arguments that reach the child as
// given, environment changes, folders and input files, programs that cannot start, the time
// limit, and the file chooser started through it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/system.h"
#include "tests/support/test_support.h"

namespace {

// Starts argv with the record's other fields as given, capturing into a 4 KiB buffer when a
// stream is captured and no file is named. The captured text is left in *pOutput.
int Start(std::vector<const char*> argv, tqProcess process, std::string* pOutput = nullptr) {
    argv.push_back(nullptr);
    char acCapture[4096];
    process.ppArguments = argv.data();
    if (!process.pCapture) {
        process.pCapture = acCapture;
        process.iCaptureSize = sizeof(acCapture);
    }
    int iStatus = tqProcess_Run(&process);
    EXPECT_EQ(strlen(process.pCapture), process.nCaptured) << "the capture ends with its 0";
    if (pOutput) pOutput->assign(process.pCapture, process.nCaptured);
    return iStatus;
}

tqProcess Capturing(int iErrors = TQ_PROCESS_DISCARD) {
    tqProcess process = {};
    process.iOutput = TQ_PROCESS_CAPTURE;
    process.iErrors = iErrors;
    return process;
}

}  // namespace

TEST(Process, ExitStatusesAndSignals) {
    struct Case {
        const char* pstrScript;
        int iExpected;
    } kCases[] = {
        {"exit 0", 0},
        {"exit 3", 3},
        {"exit 255", 255},
        {"exit 127", 127},  // a program's own 127 is not "could not start"
        {"kill -9 $$", TQ_PROCESS_KILLED},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(c.iExpected, Start({"/bin/sh", "-c", c.pstrScript}, tqProcess{})) << c.pstrScript;
    }
    EXPECT_EQ(1, Start({"false"}, tqProcess{})) << "found on PATH";
}

// printf is started directly, so only the runner stands between the vector and the child: an
// argument with spaces, quotes, shell characters or nothing at all arrives as one argument.
TEST(Process, ArgumentsReachTheChildUnchanged) {
    std::vector<const char*> argv = {"printf", "[%s]\n", "two words", "'single'", "\"double\"", "$HOME",
                                     "*", "a;b|c&d", "back\\slash", "", "`id`", " lead and trail "};
    std::string strOut;
    ASSERT_EQ(0, Start(argv, Capturing(), &strOut));
    std::string strExpected;
    for (size_t i = 2; i < argv.size(); i++) strExpected += std::string("[") + argv[i] + "]\n";
    EXPECT_EQ(strExpected, strOut);
}

TEST(Process, CapturedStreams) {
    const char* const kScript = "printf out1; printf err1 >&2; printf out2";
    std::string strOut;
    EXPECT_EQ(0, Start({"/bin/sh", "-c", kScript}, Capturing(TQ_PROCESS_DISCARD), &strOut));
    EXPECT_EQ("out1out2", strOut);
    EXPECT_EQ(0, Start({"/bin/sh", "-c", kScript}, Capturing(TQ_PROCESS_CAPTURE), &strOut));
    EXPECT_EQ("out1err1out2", strOut) << "both streams in the order written";

    // More than the buffer holds: the child still runs to its end, the rest is dropped.
    char acSmall[8];
    tqProcess small = Capturing();
    small.pCapture = acSmall;
    small.iCaptureSize = sizeof(acSmall);
    std::vector<const char*> argv = {"/bin/sh", "-c", "i=0; while [ $i -lt 20000 ]; do printf 0123456789; i=$((i+1)); done; exit 4", nullptr};
    small.ppArguments = argv.data();
    EXPECT_EQ(4, tqProcess_Run(&small));
    EXPECT_STREQ("0123456", acSmall);
    EXPECT_EQ(7u, small.nCaptured);
    EXPECT_EQ(1, small.bCaptureCut);

    // Into a file instead, emptied first.
    tqTempDir dir;
    std::string strFile = dir.File("capture.txt");
    ASSERT_TRUE(tqTest_WriteFile(strFile, std::vector<unsigned char>(100, 'x')));
    tqProcess toFile = Capturing(TQ_PROCESS_CAPTURE);
    toFile.pstrCapturePath = strFile.c_str();
    EXPECT_EQ(0, Start({"/bin/sh", "-c", kScript}, toFile, &strOut));
    EXPECT_EQ("", strOut);
    EXPECT_EQ(tqTest_Bytes("out1err1out2"), tqTest_ReadFile(strFile));
}

TEST(Process, EnvironmentFolderAndInput) {
    setenv("TQ_PROCESS_KEPT", "kept", 1);
    setenv("TQ_PROCESS_GONE", "there", 1);
    setenv("TQ_PROCESS_EMPTIED", "full", 1);
    const char* const kChanges[] = {"TQ_PROCESS_NEW=a b=c", "TQ_PROCESS_GONE", "TQ_PROCESS_EMPTIED=",
                                    "TQ_PROCESS_NEW=last wins", nullptr};
    tqProcess env = Capturing();
    env.ppEnvironment = kChanges;
    std::string strOut;
    EXPECT_EQ(0, Start({"/bin/sh", "-c",
                      "printf '%s|%s|%s|%s' \"$TQ_PROCESS_KEPT\" \"$TQ_PROCESS_NEW\" "
                      "\"${TQ_PROCESS_GONE-unset}\" \"${TQ_PROCESS_EMPTIED-unset}\""},
                     env, &strOut));
    EXPECT_EQ("kept|last wins|unset|", strOut);
    EXPECT_STREQ("there", getenv("TQ_PROCESS_GONE")) << "our own environment is untouched";
    unsetenv("TQ_PROCESS_KEPT");
    unsetenv("TQ_PROCESS_GONE");
    unsetenv("TQ_PROCESS_EMPTIED");

    tqTempDir dir;
    tqProcess folder = Capturing();
    folder.pstrFolder = dir.Path().c_str();
    EXPECT_EQ(0, Start({"pwd", "-P"}, folder, &strOut));
    EXPECT_EQ(std::filesystem::canonical(dir.Path()).string() + "\n", strOut);

    std::string strInput = dir.File("input.txt");
    ASSERT_TRUE(tqTest_WriteFile(strInput, tqTest_Bytes("line one\nline two\n")));
    tqProcess input = Capturing();
    input.pstrInputPath = strInput.c_str();
    EXPECT_EQ(0, Start({"cat"}, input, &strOut));
    EXPECT_EQ("line one\nline two\n", strOut);
}

// Each row cannot start, says so apart from any exit status, and logs the reason.
TEST(Process, ProgramsThatCannotStart) {
    tqTempDir dir;
    std::string strText = dir.File("not-a-program.txt");
    ASSERT_TRUE(tqTest_WriteFile(strText, tqTest_Bytes("plain text")));
    std::string strNoInput = dir.File("missing-input");
    std::string strNoFolder = dir.File("missing-folder");
    std::string strNoCapture = dir.File("missing-folder/capture.txt");
    struct Case {
        const char* pstrProgram;
        const char* pstrFolder;
        const char* pstrInput;
        const char* pstrCapture;
        const char* pstrLogged;
    } kCases[] = {
        {"tq-no-such-program", nullptr, nullptr, nullptr, "!no program 'tq-no-such-program' on PATH"},
        {"/nonexistent/tool", nullptr, nullptr, nullptr, "!'/nonexistent/tool' is not a runnable file"},
        {strText.c_str(), nullptr, nullptr, nullptr, "is not a runnable file"},
        {dir.Path().c_str(), nullptr, nullptr, nullptr, "is not a runnable file"},
        {"true", strNoFolder.c_str(), nullptr, nullptr, "!chdir : '"},
        {"true", nullptr, strNoInput.c_str(), nullptr, "!open : input '"},
        {"true", nullptr, nullptr, strNoCapture.c_str(), "!open : capture '"},
    };
    for (const Case& c : kCases) {
        tqLogCapture log;
        tqProcess process = Capturing();
        process.pstrFolder = c.pstrFolder;
        process.pstrInputPath = c.pstrInput;
        process.pstrCapturePath = c.pstrCapture;
        EXPECT_EQ(TQ_PROCESS_NOT_STARTED, Start({c.pstrProgram}, process)) << c.pstrProgram;
        EXPECT_TRUE(log.Contains(c.pstrLogged)) << c.pstrProgram << "\n" << log.All();
    }

    tqLogCapture log;
    tqProcess noBuffer = {};
    const char* const apTrue[] = {"true", nullptr};
    noBuffer.ppArguments = apTrue;
    noBuffer.iOutput = TQ_PROCESS_CAPTURE;
    EXPECT_EQ(TQ_PROCESS_NOT_STARTED, tqProcess_Run(&noBuffer));
    EXPECT_TRUE(log.Contains("no capture file or buffer")) << log.All();
    tqProcess noProgram = {};
    EXPECT_EQ(TQ_PROCESS_NOT_STARTED, tqProcess_Run(&noProgram));

    char szPath[512];
    EXPECT_EQ(1, tqProcess_FindProgram("sh", szPath));
    EXPECT_EQ('/', szPath[0]);
    EXPECT_EQ(0, tqProcess_FindProgram("tq-no-such-program", szPath));
    EXPECT_STREQ("", szPath);
}

// A child past its time is killed, and output it wrote before is kept.
TEST(Process, TimeLimit) {
    tqProcess process = Capturing();
    process.iTimeoutMs = 300;
    std::string strOut;
    EXPECT_EQ(TQ_PROCESS_TIMED_OUT, Start({"/bin/sh", "-c", "printf started; exec sleep 30"}, process, &strOut));
    EXPECT_EQ("started", strOut);
    process.iOutput = TQ_PROCESS_INHERIT;
    EXPECT_EQ(TQ_PROCESS_TIMED_OUT, Start({"sleep", "30"}, process));
    process.iTimeoutMs = 20000;
    EXPECT_EQ(0, Start({"true"}, process)) << "a limit does not stop a child that ends in time";
}

// The open/save dialog starts the chooser it finds on PATH through the runner: a stand-in
// "zenity" records its arguments and answers like the real one (a path and 0, or 1 for
// cancel).
TEST(Process, FileChooserRunsThroughTheRunner) {
    tqTempDir dir;
    std::string strChooser = dir.File("zenity"), strSeen = dir.File("seen.txt");
    std::string strScript = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + strSeen +
                            "'\necho \"Chosen: $TQ_CHOOSER_ANSWER\" >&2\n"
                            "[ -n \"$TQ_CHOOSER_ANSWER\" ] || exit 1\nprintf '%s\\n' \"$TQ_CHOOSER_ANSWER\"\n";
    ASSERT_TRUE(tqTest_WriteFile(strChooser, std::vector<unsigned char>(strScript.begin(), strScript.end())));
    ASSERT_EQ(1, tqFile_SetExecutable(strChooser.c_str()));
    std::string strOldPath = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (dir.Path() + ":" + strOldPath).c_str(), 1);

    setenv("TQ_CHOOSER_ANSWER", "/home/user/My Viewer.exe", 1);
    char szPath[512];
    EXPECT_EQ(1, tqFile_Dialog(2, szPath, "exe", "Viewer"));
    EXPECT_STREQ("/home/user/My Viewer.exe", szPath) << "the line end is dropped, the space kept";
    EXPECT_EQ(tqTest_Bytes("--file-selection\n--save\n--confirm-overwrite\n--file-filter=Viewer (*.exe) | *.exe\n"),
              tqTest_ReadFile(strSeen));

    setenv("TQ_CHOOSER_ANSWER", "", 1);
    EXPECT_EQ(0, tqFile_Dialog(1, szPath, nullptr, nullptr)) << "cancelled";
    EXPECT_STREQ("", szPath);
    EXPECT_EQ(tqTest_Bytes("--file-selection\n--file-filter=Any file (*.*) | *.*\n"), tqTest_ReadFile(strSeen));

    setenv("PATH", strOldPath.c_str(), 1);
    unsetenv("TQ_CHOOSER_ANSWER");
}
