#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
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
    ASSERT_TRUE(tqTest_WriteFile(strTo, std::vector<unsigned char>(100, 9)));
    EXPECT_EQ(1, tqFile_Copy(strFrom.c_str(), strTo.c_str()));
    EXPECT_EQ((std::vector<unsigned char>{1, 2, 3}), tqTest_ReadFile(strTo)) << "copy overwrites";
    EXPECT_EQ(1, tqFile_Exists(strTo.c_str()));
    EXPECT_EQ(1, tqFile_Delete(strTo.c_str()));
    EXPECT_EQ(0, tqFile_Exists(strTo.c_str()));
    EXPECT_EQ(1, tqFile_Delete(strTo.c_str()));
    EXPECT_EQ(1, tqFile_Copy(dir.File("missing").c_str(), strTo.c_str()));
    EXPECT_EQ(0, tqFile_Exists(strTo.c_str()));
}

TEST(Files, DocumentsFolderFollowsXdgThenHome) {
    tqTempDir dir;
    std::string strOldHome = getenv("HOME") ? getenv("HOME") : "";
    const char* pstrOldXdg = getenv("XDG_DOCUMENTS_DIR");
    std::string strOldXdg = pstrOldXdg ? pstrOldXdg : "";

    std::string strDocs = dir.File("MyDocs/");
    setenv("XDG_DOCUMENTS_DIR", strDocs.c_str(), 1);
    char szOut[512];
    ASSERT_EQ(1, tqFile_GetDocumentsFolder(szOut));
    EXPECT_EQ(dir.File("MyDocs"), szOut) << "no final separator";

    unsetenv("XDG_DOCUMENTS_DIR");
    setenv("HOME", dir.Path().c_str(), 1);
    ASSERT_EQ(1, tqFile_GetDocumentsFolder(szOut));
    EXPECT_EQ(0u, std::string(szOut).find(dir.Path().substr(0, dir.Path().size() - 1)));

    setenv("HOME", strOldHome.c_str(), 1);
    if (pstrOldXdg) setenv("XDG_DOCUMENTS_DIR", strOldXdg.c_str(), 1);
}

TEST(Dialog, FilterTextsAndChooserArguments) {
    char szLabel[512], szPattern[512];
    tqFile_BuildFilter("exe", "Viewer", szLabel, szPattern);
    EXPECT_STREQ("Viewer (*.exe)", szLabel);
    EXPECT_STREQ("*.exe", szPattern);
    tqFile_BuildFilter(nullptr, "ignored", szLabel, szPattern);
    EXPECT_STREQ("Any file (*.*)", szLabel);
    EXPECT_STREQ("*.*", szPattern);

    tqDialogRequest request = {2, "Viewer (*.exe)", "*.exe"};
    char szStorage[4096];
    const char* apArgv[17];
    int n = tqFile_BuildDialogArguments("zenity", &request, szStorage, apArgv);
    ASSERT_EQ(5, n);
    EXPECT_STREQ("--save", apArgv[2]);
    EXPECT_STREQ("--confirm-overwrite", apArgv[3]);
    EXPECT_STREQ("--file-filter=Viewer (*.exe) | *.exe", apArgv[4]);
    EXPECT_EQ(nullptr, apArgv[5]);
    request.iKind = 1;
    n = tqFile_BuildDialogArguments("kdialog", &request, szStorage, apArgv);
    ASSERT_EQ(4, n);
    EXPECT_STREQ("--getopenfilename", apArgv[1]);
    EXPECT_STREQ("*.exe|Viewer (*.exe)", apArgv[3]);
}

namespace {
struct Scripted {
    int iResult;
    const char* pstrPath;
    tqDialogRequest seen;
    int iCalls;
};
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
    EXPECT_EQ(1, tqFile_Dialog(7, szPath, "exe", "Viewer")) << "other kinds show nothing";
    EXPECT_STREQ("", szPath);
    EXPECT_EQ(2, s.iCalls);
    tqFile_SetDialogAnswer(nullptr, nullptr);
}

TEST(SystemInfo, OsTextAndVideoMemory) {
    char szOs[256] = "UNKNOWN";
    EXPECT_EQ(1, tqSystem_GetOsText(szOs));
    EXPECT_STRNE("UNKNOWN", szOs);
    EXPECT_NE(nullptr, strstr(szOs, "Linux"));
    EXPECT_EQ(0u, tqSystem_GetVideoMemory());
}
