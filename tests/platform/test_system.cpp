/*
 * Runs the platform calls on the real file system, environment and C heap, and checks results,
 * bytes on disk and log text. The file tests work in a temporary folder, and a log capture has to
 * exist before the call whose line it should hold. Dialog tests put an answer function or a script
 * behind tqFile_Dialog; that setting outlives the test, so each one that installs it ends by
 * passing null. HOME, the XDG variable and the keep-memory requests are shared by the whole
 * process too, and are put back or balanced before a test returns.
 */
#include <gtest/gtest.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/system.h"
#include "tests/support/test_support.h"

TEST(Files, CreateCopyDeleteIgnoreFailures) {
    tqTempDir dir;
    std::string strFolder = dir.File("Temp");
    EXPECT_EQ(1, tqFile_CreateFolder(strFolder.c_str()));
    EXPECT_EQ(1, tqFile_CreateFolder(strFolder.c_str())) << "an existing folder is no error";
    struct stat st;
    EXPECT_EQ(0, stat(strFolder.c_str(), &st));

    std::string strFrom = dir.File("a.bin"), strTo = strFolder + "/b.bin";
    ASSERT_TRUE(tqTest_WriteFile(strFrom, {1, 2, 3}));
    // The target starts longer than the source: a copy that only wrote over the first 3 bytes
    // would leave 97 nines behind them and fail the comparison below.
    ASSERT_TRUE(tqTest_WriteFile(strTo, std::vector<unsigned char>(100, 9)));
    EXPECT_EQ(1, tqFile_Copy(strFrom.c_str(), strTo.c_str()));
    EXPECT_EQ((std::vector<unsigned char>{1, 2, 3}), tqTest_ReadFile(strTo)) << "copy overwrites";
    EXPECT_EQ(1, tqFile_Exists(strTo.c_str()));
    EXPECT_EQ(1, tqFile_Delete(strTo.c_str()));
    EXPECT_EQ(0, tqFile_Exists(strTo.c_str()));
    // Deleting a file that is already gone still gives 1, just as creating an existing folder
    // does.
    EXPECT_EQ(1, tqFile_Delete(strTo.c_str()));
    // The result is 1 although there is nothing to copy, so a caller that must know whether the
    // copy was made has to ask tqFile_Exists.
    EXPECT_EQ(1, tqFile_Copy(dir.File("missing").c_str(), strTo.c_str()));
    EXPECT_EQ(0, tqFile_Exists(strTo.c_str()));
}

// Writing over a longer file and cutting it at the new end, with part of the new bytes still in
// the stream's buffer; then growing it with zeros.
TEST(Files, TruncateAStream) {
    tqTempDir dir;
    std::string strPath = dir.File("stream.bin");
    ASSERT_TRUE(tqTest_WriteFile(strPath, std::vector<unsigned char>(1000, 7)));
    // The mode "r+b" keeps the 1000 sevens and starts at offset 0, where "wb" would empty the file
    // and leave no longer tail to cut.
    FILE* pFile = fopen(strPath.c_str(), "r+b");
    ASSERT_NE(nullptr, pFile);
    ASSERT_EQ(3u, fwrite("abc", 1, 3, pFile));
    // After the write the file is to read a, b, c and 997 sevens. Cutting at 5 leaves a, b, c, 7,
    // 7, and the next call, to 8, adds three zeros.
    EXPECT_EQ(1, tqFile_Truncate(pFile, 5));
    EXPECT_EQ(1, tqFile_Truncate(pFile, 8));
    fclose(pFile);
    EXPECT_EQ((std::vector<unsigned char>{'a', 'b', 'c', 7, 7, 0, 0, 0}), tqTest_ReadFile(strPath));

    tqLogCapture log;
    pFile = fopen(strPath.c_str(), "rb");
    ASSERT_NE(nullptr, pFile);
    // The system's ftruncate needs a descriptor open for writing, so a stream opened with "rb"
    // makes it fail. The negative length after it is checked by its result alone.
    EXPECT_EQ(0, tqFile_Truncate(pFile, 2)) << "a read-only stream";
    EXPECT_EQ(0, tqFile_Truncate(pFile, -1));
    fclose(pFile);
    EXPECT_TRUE(log.Contains("!ftruncate : 2 bytes")) << log.All();
}

TEST(Files, ModesSameFileAndTemporaries) {
    tqTempDir dir;
    std::string strA = dir.File("a"), strB = dir.File("b");
    ASSERT_TRUE(tqTest_WriteFile(strA, {1}));
    ASSERT_TRUE(tqTest_WriteFile(strB, {2}));
    ASSERT_EQ(0, chmod(strA.c_str(), 0640));
    EXPECT_EQ(0, tqFile_IsExecutable(strA.c_str()));
    EXPECT_EQ(1, tqFile_SetExecutable(strA.c_str()));
    struct stat st;
    ASSERT_EQ(0, stat(strA.c_str(), &st));
    // Adding just the execute bits to 0640 would give 0751. The expected 0755 shows that others
    // gain read as well.
    EXPECT_EQ(0755u, st.st_mode & 07777);
    EXPECT_EQ(1, tqFile_IsExecutable(strA.c_str()));
    // A folder normally carries execute bits too, where they mean search permission, so the mode
    // bits alone cannot give this answer.
    EXPECT_EQ(0, tqFile_IsExecutable(dir.Path().c_str())) << "a folder is no program";
    ASSERT_EQ(0, chmod(strA.c_str(), 04710));
    EXPECT_EQ(1, tqFile_CopyMode(strA.c_str(), strB.c_str()));
    ASSERT_EQ(0, stat(strB.c_str(), &st));
    // The mask 07777 is needed here: 0777 would drop the leading 4 and let a lost set-user bit
    // pass.
    EXPECT_EQ(04710u, st.st_mode & 07777) << "every permission bit, the set-user bit too";

    tqLogCapture log;
    std::string strMissing = dir.File("missing");
    EXPECT_EQ(0, tqFile_SetExecutable(strMissing.c_str()));
    // The mode copy is tried with the missing file as source and then as target. The first fails
    // when the mode is read, the second when it is set, and both give 0.
    EXPECT_EQ(0, tqFile_CopyMode(strMissing.c_str(), strB.c_str()));
    EXPECT_EQ(0, tqFile_CopyMode(strA.c_str(), strMissing.c_str()));
    EXPECT_TRUE(log.Contains(("!chmod : '" + strMissing + "'").c_str())) << log.All();
    EXPECT_TRUE(log.Contains(("!stat : '" + strMissing + "'").c_str())) << log.All();

    std::string strLink = dir.File("link");
    ASSERT_EQ(0, link(strA.c_str(), strLink.c_str()));
    EXPECT_EQ(1, tqFile_IsSame(strA.c_str(), strLink.c_str())) << "a second name of the file";
    // The folder path ends with a separator, so this spells the same file as "<folder>/./a".
    // Comparing the path texts would call them different.
    EXPECT_EQ(1, tqFile_IsSame(strA.c_str(), (dir.Path() + "./a").c_str()));
    EXPECT_EQ(0, tqFile_IsSame(strA.c_str(), strB.c_str()));
    // Equal names are not enough: a file that does not exist is not even the same as itself.
    EXPECT_EQ(0, tqFile_IsSame(strMissing.c_str(), strMissing.c_str()));

    char szFirst[512], szSecond[512];
    std::string strPrefix = dir.File("out.tmp-");
    FILE* pFirst = tqFile_OpenTemporary(strPrefix.c_str(), szFirst);
    // The first file is still there when the second is opened with the same prefix, so the two
    // names have to differ.
    FILE* pSecond = tqFile_OpenTemporary(strPrefix.c_str(), szSecond);
    ASSERT_NE(nullptr, pFirst);
    ASSERT_NE(nullptr, pSecond);
    EXPECT_STRNE(szFirst, szSecond);
    EXPECT_EQ(0u, std::string(szFirst).find(strPrefix));
    // The name is the prefix plus the six characters that mkstemp fills in. The caller's buffer
    // must have room for these and the final null.
    EXPECT_EQ(strPrefix.size() + 6, strlen(szFirst));
    ASSERT_EQ(0, stat(szFirst, &st));
    EXPECT_EQ(0600u, st.st_mode & 0777) << "nobody else sees a half-written file";
    ASSERT_EQ(4u, fwrite("data", 1, 4, pFirst));
    // C requires a reposition or a flush between writing and reading on one stream; rewind does
    // this and also goes back to the first byte.
    rewind(pFirst);
    char acBack[4];
    EXPECT_EQ(4u, fread(acBack, 1, 4, pFirst)) << "open for reading back";
    fclose(pFirst);
    fclose(pSecond);
    // The buffer still holds the first temporary's name, so the empty text checked next proves
    // that a failed open clears it.
    EXPECT_EQ(nullptr, tqFile_OpenTemporary((strMissing + "/x-").c_str(), szFirst));
    EXPECT_STREQ("", szFirst);
    EXPECT_TRUE(log.Contains("!mkstemp")) << log.All();

    EXPECT_EQ((long)getpid(), tqSystem_GetProcessId());
}

TEST(Files, DocumentsFolderFollowsXdgThenHome) {
    tqTempDir dir;
    std::string strOldHome = getenv("HOME") ? getenv("HOME") : "";
    // Later this pointer only tells an unset variable from an empty one. The text is copied into a
    // string at once, because setenv and unsetenv may invalidate what getenv returned.
    const char* pstrOldXdg = getenv("XDG_DOCUMENTS_DIR");
    std::string strOldXdg = pstrOldXdg ? pstrOldXdg : "";

    // The final slash is there on purpose, to see it removed. The folder is not created, so the
    // answer comes from the variable alone.
    std::string strDocs = dir.File("MyDocs/");
    setenv("XDG_DOCUMENTS_DIR", strDocs.c_str(), 1);
    char szOut[512];
    ASSERT_EQ(1, tqFile_GetDocumentsFolder(szOut));
    EXPECT_EQ(dir.File("MyDocs"), szOut) << "no final separator";

    unsetenv("XDG_DOCUMENTS_DIR");
    setenv("HOME", dir.Path().c_str(), 1);
    ASSERT_EQ(1, tqFile_GetDocumentsFolder(szOut));
    // Only the start is compared, so a subfolder of HOME passes as well as HOME itself. The substr
    // drops the final separator of the folder path, which the answer need not have.
    EXPECT_EQ(0u, std::string(szOut).find(dir.Path().substr(0, dir.Path().size() - 1)));

    setenv("HOME", strOldHome.c_str(), 1);
    if (pstrOldXdg) setenv("XDG_DOCUMENTS_DIR", strOldXdg.c_str(), 1);
}

TEST(Dialog, FilterTextsAndChooserArguments) {
    char szLabel[512], szPattern[512];
    tqFile_BuildFilter("exe", "Viewer", szLabel, szPattern);
    EXPECT_STREQ("Viewer (*.exe)", szLabel);
    EXPECT_STREQ("*.exe", szPattern);
    // Without an extension the description is ignored and the filter matches any file.
    tqFile_BuildFilter(nullptr, "ignored", szLabel, szPattern);
    EXPECT_STREQ("Any file (*.*)", szLabel);
    EXPECT_STREQ("*.*", szPattern);

    tqDialogRequest request = {2, "Viewer (*.exe)", "*.exe"};
    char szStorage[4096];
    const char* apArgv[17];
    // The result counts the arguments without the closing null, which sits at index n, here 5, as
    // an exec call expects.
    int n = tqFile_BuildDialogArguments("zenity", &request, szStorage, apArgv);
    ASSERT_EQ(5, n);
    EXPECT_STREQ("--save", apArgv[2]);
    EXPECT_STREQ("--confirm-overwrite", apArgv[3]);
    EXPECT_STREQ("--file-filter=Viewer (*.exe) | *.exe", apArgv[4]);
    EXPECT_EQ(nullptr, apArgv[5]);
    // Kind 1 asks for a file to open, where 2 above asked for one to save. The filter's order also
    // turns round: kdialog takes the pattern before the label, zenity the label first.
    request.iKind = 1;
    n = tqFile_BuildDialogArguments("kdialog", &request, szStorage, apArgv);
    ASSERT_EQ(4, n);
    EXPECT_STREQ("--getopenfilename", apArgv[1]);
    EXPECT_STREQ("*.exe|Viewer (*.exe)", apArgv[3]);
}

namespace {
// A canned answer together with a record of how it was asked for. The request is kept as a copy,
// so a test can read it after the dialog call has returned.
struct Scripted {
    int iResult;
    const char* pstrPath;
    tqDialogRequest seen;
    int iCalls;
};
// Writes the path even when iResult is 0, so a cancel can be played with a path in the buffer.
int Answer(const tqDialogRequest* pRequest, char* pstrPathOut, void* pUser) {
    Scripted* s = static_cast<Scripted*>(pUser);
    s->seen = *pRequest;
    s->iCalls++;
    strcpy(pstrPathOut, s->pstrPath);
    return s->iResult;
}
}  // namespace

TEST(Dialog, ScriptedAnswersKindsAndCancel) {
    Scripted s = {1, "/tmp/out.exe", {}, 0};
    tqFile_SetDialogAnswer(&Answer, &s);
    char szPath[512];
    EXPECT_EQ(1, tqFile_Dialog(2, szPath, "exe", "Viewer"));
    EXPECT_STREQ("/tmp/out.exe", szPath);
    EXPECT_EQ(2, s.seen.iKind);
    EXPECT_STREQ("Viewer (*.exe)", s.seen.szFilterLabel);
    s.iResult = 0;
    EXPECT_EQ(0, tqFile_Dialog(1, szPath, nullptr, nullptr));
    EXPECT_STREQ("*.*", s.seen.szFilterPattern);
    // An unknown kind gives 1 with an empty path, so a result of 1 alone does not mean that a file
    // was chosen. The call count stays at 2, which shows that the answer function was not asked.
    EXPECT_EQ(1, tqFile_Dialog(7, szPath, "exe", "Viewer")) << "other kinds show nothing";
    EXPECT_STREQ("", szPath);
    EXPECT_EQ(2, s.iCalls);
    // The installed pointer leads to the local s, so it has to be taken out before the test
    // returns and s is gone.
    tqFile_SetDialogAnswer(nullptr, nullptr);
}

// A dialog script answers in turn (blank lines skipped, "cancel" cancels), then cancels all.
TEST(Dialog, ScriptFileAnswersInTurnThenCancels) {
    tqTempDir dir;
    // Four dialogs use this up: the first path with its space kept and its carriage return
    // dropped, then the cancel, then /tmp/c, then the end of the script. The blank line costs no
    // turn.
    ASSERT_TRUE(tqTest_WriteFile(dir.File("answers.txt"), tqTest_Bytes("/tmp/a b.tqp\r\n\ncancel\n/tmp/c\n")));
    EXPECT_EQ(0, tqFile_LoadDialogScript(dir.File("missing.txt").c_str()));
    ASSERT_EQ(1, tqFile_LoadDialogScript(dir.File("answers.txt").c_str()));
    char szPath[512];
    EXPECT_EQ(1, tqFile_Dialog(1, szPath, nullptr, nullptr));
    EXPECT_STREQ("/tmp/a b.tqp", szPath);
    EXPECT_EQ(0, tqFile_Dialog(2, szPath, "exe", "Viewer"));
    EXPECT_EQ(1, tqFile_Dialog(2, szPath, "exe", "Viewer"));
    EXPECT_STREQ("/tmp/c", szPath);
    EXPECT_EQ(0, tqFile_Dialog(1, szPath, nullptr, nullptr)) << "no lines left";
    tqFile_SetDialogAnswer(nullptr, nullptr);
}

// A path longer than the callers take is refused with a line, never cut into another name.
TEST(Dialog, OverlongAnswersAreRefused) {
    tqTestEnv env;
    tqLogCapture log;
    // The slash and 259 letters make 260 characters, the longest path accepted; one more letter
    // makes 261, which is refused.
    std::string strLongest = "/" + std::string(259, 'a'), strLonger = strLongest + "b";
    Scripted s = {1, strLongest.c_str(), {}, 0};
    tqFile_SetDialogAnswer(&Answer, &s);
    char szPath[512];
    EXPECT_EQ(1, tqFile_Dialog(2, szPath, "exe", "Viewer"));
    EXPECT_EQ(strLongest, szPath);
    EXPECT_EQ(0, tqFile_DialogWasRefused());
    s.pstrPath = strLonger.c_str();
    EXPECT_EQ(0, tqFile_Dialog(2, szPath, "exe", "Viewer"));
    EXPECT_STREQ("", szPath);
    EXPECT_TRUE(log.Contains("!the chosen path is longer than 260 characters")) << log.All();
    EXPECT_EQ(1, tqFile_DialogWasRefused()) << "the caller tells the user";
    // The path is still the one of 261 characters, so this also shows that a cancel is not
    // measured for length and that it clears the refusal left by the call before.
    s.iResult = 0;
    EXPECT_EQ(0, tqFile_Dialog(2, szPath, "exe", "Viewer"));
    EXPECT_EQ(0, tqFile_DialogWasRefused()) << "a cancel is no refusal";
    tqFile_SetDialogAnswer(nullptr, nullptr);
}

TEST(SystemInfo, OsTextAndVideoMemory) {
    // The buffer starts with a known word, so a call that returned 1 without writing anything
    // would be caught.
    char szOs[256] = "UNKNOWN";
    EXPECT_EQ(1, tqSystem_GetOsText(szOs));
    EXPECT_STRNE("UNKNOWN", szOs);
    EXPECT_NE(nullptr, strstr(szOs, "Linux"));
    EXPECT_EQ(0u, tqSystem_GetVideoMemory());
}

// A replaced file changes only at the commit, keeps its permissions, and survives an abandoned
// write, a full disk and a missing folder byte for byte; no temporary file is left behind.
TEST(Files, WritesReplaceTheOldFileOnlyWhenComplete) {
    tqTempDir dir;
    std::string strPath = dir.File("settings.bin");
    const std::vector<unsigned char> old = {'o', 'l', 'd'};
    ASSERT_TRUE(tqTest_WriteFile(strPath, old));
    ASSERT_EQ(0, chmod(strPath.c_str(), 0640));
    // Gives -1 when the write cannot begin, which keeps that apart from the 0 of an abandoned
    // write or a failed commit.
    auto Write = [&](const char* pstrText, int bCommit) {
        tqFileWrite out;
        if (!tqFile_BeginWrite(&out, strPath.c_str())) return -1;
        fputs(pstrText, out.pFile);
        if (!bCommit) {
            tqFile_AbandonWrite(&out);
            return 0;
        }
        return tqFile_CommitWrite(&out);
    };

    EXPECT_EQ(0, Write("abandoned", 0));
    EXPECT_EQ(old, tqTest_ReadFile(strPath));
    {
        // The result of fputs is not looked at, so the lack of room has to show in the commit's 0.
        // The braces end the full disk before the next write, which must succeed.
        tqFullDiskScope full(4);
        tqLogCapture log;
        EXPECT_EQ(0, Write("longer than the room left", 1));
        EXPECT_TRUE(log.Contains("No space left on device")) << log.All();
        EXPECT_TRUE(log.Contains(strPath.c_str())) << log.All();
    }
    EXPECT_EQ(old, tqTest_ReadFile(strPath));
    // The listing holds the target's name alone, so neither the abandoned nor the failed write
    // left its temporary file.
    EXPECT_EQ(std::vector<std::string>({"settings.bin"}), tqTest_FolderNames(dir.Path()));

    EXPECT_EQ(1, Write("new", 1));
    EXPECT_EQ(tqTest_Bytes("new"), tqTest_ReadFile(strPath));
    struct stat st;
    ASSERT_EQ(0, stat(strPath.c_str(), &st));
    // Temporary files are made with 0600, as the test of tqFile_OpenTemporary shows, so the old
    // file's 0640 has to be carried over to the new one.
    EXPECT_EQ(0640u, st.st_mode & 07777);
    EXPECT_EQ(std::vector<std::string>({"settings.bin"}), tqTest_FolderNames(dir.Path()));

    // A link planted at the target is replaced; the file it points to is never written.
    std::string strVictim = dir.File("victim"), strLink = dir.File("planted");
    ASSERT_TRUE(tqTest_WriteFile(strVictim, old));
    ASSERT_EQ(0, symlink(strVictim.c_str(), strLink.c_str()));
    tqFileWrite out;
    ASSERT_EQ(1, tqFile_BeginWrite(&out, strLink.c_str()));
    fputs("through the link?", out.pFile);
    EXPECT_EQ(1, tqFile_CommitWrite(&out));
    EXPECT_EQ(old, tqTest_ReadFile(strVictim));
    // This must be lstat: stat would follow a link that was still in place and report the victim,
    // which is a regular file too.
    ASSERT_EQ(0, lstat(strLink.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));

    tqLogCapture log;
    EXPECT_EQ(0, tqFile_BeginWrite(&out, dir.File("no/such/folder/x").c_str()));
    // A failed begin leaves the stream null, so the structure used by the last commit does not
    // keep an old pointer.
    EXPECT_EQ(nullptr, out.pFile);
    EXPECT_TRUE(log.Contains("!mkstemp")) << log.All();
}

// A sync part-way leaves the write as it was: it goes on, and its commit replaces the target
// with all of it; with no stream left it is a 0 that logs nothing.
TEST(Files, SyncPartWayKeepsTheWriteGoing) {
    tqTempDir dir;
    std::string strPath = dir.File("eq.bin");
    ASSERT_TRUE(tqTest_WriteFile(strPath, tqTest_Bytes("old")));
    tqFileWrite out;
    ASSERT_EQ(1, tqFile_BeginWrite(&out, strPath.c_str()));
    fputs("first ", out.pFile);
    EXPECT_EQ(1, tqFile_SyncWrite(&out));
    // The sync has succeeded, yet a reader of the target still gets the old bytes; only the commit
    // below swaps the file.
    EXPECT_EQ(tqTest_Bytes("old"), tqTest_ReadFile(strPath));
    fputs("second", out.pFile);
    EXPECT_EQ(1, tqFile_CommitWrite(&out));
    EXPECT_EQ(tqTest_Bytes("first second"), tqTest_ReadFile(strPath));

    tqLogCapture log;
    EXPECT_EQ(0, tqFile_SyncWrite(&out));  // committed
    EXPECT_EQ("", log.All());
    EXPECT_EQ(std::vector<std::string>({"eq.bin"}), tqTest_FolderNames(dir.Path()));
}

// Reading only regular files: a folder, a device or a pipe is refused without waiting on it
// (a FIFO's open would otherwise wait for a writer), a missing file is 0.
TEST(Files, OpenRegularRefusesAllButRegularFiles) {
    tqTestEnv env;
    std::string strFile = env.Dir().File("file.bin"), strFifo = env.Dir().File("pipe");
    ASSERT_TRUE(tqTest_WriteFile(strFile, {1, 2, 3, 4, 5}));
    // Nobody opens this pipe for writing, so a plain blocking open for reading would hang the test
    // instead of failing it.
    ASSERT_EQ(0, mkfifo(strFifo.c_str(), 0600));
    std::filesystem::create_symlink(strFile, env.Dir().File("link.bin"));
    // A result of 1 means opened, 0 means missing and -1 means there but not a regular file. A
    // link counts as what it points to, so link.bin opens with the size of file.bin.
    struct Case {
        std::string strPath;
        int iResult;
        long long iSize;
    } cases[] = {
        {strFile, 1, 5}, {env.Dir().File("link.bin"), 1, 5}, {env.Dir().Path(), -1, 0}, {strFifo, -1, 0},
        {"/dev/zero", -1, 0}, {env.Dir().File("missing"), 0, 0},
    };
    for (const Case& c : cases) {
        FILE* pFile = nullptr;
        // Starting at -1 shows that the size is really set to 0 when the open is refused or the
        // file is missing.
        long long iSize = -1;
        EXPECT_EQ(c.iResult, tqFile_OpenRegular(c.strPath.c_str(), &pFile, &iSize)) << c.strPath;
        EXPECT_EQ(c.iSize, iSize) << c.strPath;
        EXPECT_EQ(c.iResult == 1, pFile != nullptr) << c.strPath;
        if (pFile) {
            // The buffer is larger than the file, so the read has to stop at the end of the file
            // with 5 bytes.
            unsigned char acBytes[8];
            EXPECT_EQ(5u, fread(acBytes, 1, sizeof(acBytes), pFile)) << "blocking reads again";
            fclose(pFile);
        }
    }
}

// Only glibc's own heap follows its settings: under the address sanitizer another allocator
// serves malloc and the figures below mean nothing.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
// While any request to keep freed memory holds, a block of megabytes comes from the heap and
// stays there when freed; after the last one, such a block is mapped apart again, as usual.
TEST(Memory, FreedMemoryIsKeptUntilTheLastRequestEnds) {
    const size_t kBytes = (size_t)8 << 20;
    // Tells whether a block was mapped apart, by the growth of hblkhd, the bytes glibc holds in
    // mapped blocks. The second figure must be read before the free, which would unmap such a
    // block and hide the growth.
    auto MappedAfterTaking = [&]() {
        size_t iMappedBefore = mallinfo2().hblkhd;
        char* p = (char*)malloc(kBytes);
        if (!p) return true;
        memset(p, 1, kBytes);
        bool bMapped = mallinfo2().hblkhd >= iMappedBefore + kBytes;
        free(p);
        return bMapped;
    };
    tqSystem_KeepFreedMemory(1);
    EXPECT_FALSE(MappedAfterTaking());
    // The field fordblks counts the free bytes inside the heap, so it must cover at least the 8
    // MiB just freed.
    EXPECT_GE(mallinfo2().fordblks, kBytes) << "the freed block stays with the heap";
    tqSystem_KeepFreedMemory(1);
    // Requests are counted: two begins and this one end leave one in force, and the next end
    // brings the count to 0.
    tqSystem_KeepFreedMemory(0);
    EXPECT_FALSE(MappedAfterTaking()) << "the outer request still holds";
    tqSystem_KeepFreedMemory(0);
    EXPECT_TRUE(MappedAfterTaking()) << "the usual rule again";
    // This end has no begin. If it took the count to -1, the request after it would only reach 0
    // and the block would be mapped apart.
    tqSystem_KeepFreedMemory(0);
    tqSystem_KeepFreedMemory(1);
    EXPECT_FALSE(MappedAfterTaking()) << "an unmatched end left nothing owing";
    tqSystem_KeepFreedMemory(0);
}
#endif
