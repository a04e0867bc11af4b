// The Win32 file services where Windows differs most from POSIX: replacing a file that exists
// (the C runtime's rename refuses it), temporary files, cutting an open stream, telling two
// spellings of one file apart from two files, and the shell's documents folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/system.h"
#include "tests/support/test_support.h"

namespace {
// Gives a file's bytes as a string, to be compared with plain literals.
std::string Text(const std::string& strPath) {
    auto bytes = tqTest_ReadFile(strPath);
    return std::string(bytes.begin(), bytes.end());
}
}  // namespace

TEST(SystemWin32, ReplaceOverAnExistingFileAndOntoANewName) {
    tqTempDir dir;
    ASSERT_TRUE(tqTest_WriteFile(dir.File("new"), {'n', 'e', 'w'}));
    ASSERT_TRUE(tqTest_WriteFile(dir.File("old"), {'o', 'l', 'd'}));
    // The first path is moved onto the second, so "new" is gone afterwards and "old" holds its
    // text.
    EXPECT_EQ(1, tqFile_Replace(dir.File("new").c_str(), dir.File("old").c_str()));
    EXPECT_EQ("new", Text(dir.File("old")));
    EXPECT_EQ(0, tqFile_Exists(dir.File("new").c_str()));
    // The same call with nothing at the target. "fresh" then serves as the file that a failed
    // replace must not harm.
    EXPECT_EQ(1, tqFile_Replace(dir.File("old").c_str(), dir.File("fresh").c_str()));
    EXPECT_EQ("new", Text(dir.File("fresh")));

    tqLogCapture log;
    EXPECT_EQ(0, tqFile_Replace(dir.File("missing").c_str(), dir.File("fresh").c_str()));
    EXPECT_TRUE(log.Contains("!MoveFileExA")) << log.All();
    EXPECT_EQ("new", Text(dir.File("fresh"))) << "a failed replace leaves the target";
}

TEST(SystemWin32, TemporaryFilesTruncationAndSameFile) {
    tqTempDir dir;
    std::string strPrefix = dir.File("tmp");
    char szFirst[512], szSecond[512];
    FILE* pFirst = tqFile_OpenTemporary(strPrefix.c_str(), szFirst);
    // The first file is still open, so the same prefix has to lead to another name.
    FILE* pSecond = tqFile_OpenTemporary(strPrefix.c_str(), szSecond);
    ASSERT_NE(nullptr, pFirst);
    ASSERT_NE(nullptr, pSecond);
    EXPECT_STRNE(szFirst, szSecond);
    EXPECT_EQ(strPrefix.size() + 6, std::string(szFirst).size());

    ASSERT_EQ(10u, fwrite("0123456789", 1, 10, pFirst));
    // Bytes left in the buffer at the cut would be written by fclose, and the file would end up
    // longer than 4 bytes.
    EXPECT_EQ(1, tqFile_Truncate(pFirst, 4)) << "buffered bytes are written before the cut";
    fclose(pFirst);
    fclose(pSecond);
    EXPECT_EQ("0123", Text(szFirst));

    EXPECT_EQ(1, tqFile_IsSame(szFirst, szFirst));
    // Windows accepts both separators, so this text differs from szFirst and still names the same
    // file. Comparing the strings would miss that.
    std::string strOtherSpelling = szFirst;
    for (char& c : strOtherSpelling) {
        if (c == '/') c = '\\';
    }
    EXPECT_EQ(1, tqFile_IsSame(szFirst, strOtherSpelling.c_str()));
    EXPECT_EQ(0, tqFile_IsSame(szFirst, szSecond));
}

TEST(SystemWin32, DocumentsFolderWithoutAFinalSeparator) {
    char szFolder[512] = "";
    ASSERT_EQ(1, tqFile_GetDocumentsFolder(szFolder));
    std::string s = szFolder;
    // back() is undefined on an empty string, so the test stops here if there is no text.
    ASSERT_FALSE(s.empty());
    EXPECT_NE('\\', s.back());
    EXPECT_NE('/', s.back());
}

// Reading only regular files: a folder or a device name is refused, a missing file is 0.
TEST(SystemWin32, OpenRegularRefusesFoldersAndDevices) {
    tqTestEnv env;
    std::string strFile = env.Dir().File("file.bin");
    ASSERT_TRUE(tqTest_WriteFile(strFile, {1, 2, 3, 4, 5}));
    // The result is 1 for an opened file, -1 for a folder or device, and 0 for a missing file. NUL
    // is a device name that Windows recognises in any folder, and opening it would succeed, so a
    // working open proves nothing.
    struct Case {
        std::string strPath;
        int iResult;
        long long iSize;
    } cases[] = {{strFile, 1, 5}, {env.Dir().Path(), -1, 0}, {"NUL", -1, 0}, {env.Dir().File("missing"), 0, 0}};
    for (const Case& c : cases) {
        FILE* pFile = nullptr;
        // Starts at -1 so that the 0 expected for refused paths must have been written by the
        // call.
        long long iSize = -1;
        EXPECT_EQ(c.iResult, tqFile_OpenRegular(c.strPath.c_str(), &pFile, &iSize)) << c.strPath;
        EXPECT_EQ(c.iSize, iSize) << c.strPath;
        if (pFile) fclose(pFile);
    }
}
