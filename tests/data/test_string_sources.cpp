// The string-table compiler of the data build: what a text source may hold.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "resources/string_table.h"
#include "tests/data/data_test.h"
#include "tests/support/test_support.h"

namespace {

std::vector<unsigned char> Text(const std::string& s) { return std::vector<unsigned char>(s.begin(), s.end()); }

const char* const kHeader = "@face Arial\n@charset 0\n@height 10\n@option 0\n@value 11000\n";

// Runs the data build with the two sources; the output folder is inside env's folder.
int MakeData(const tqTestEnv& env, const std::string& strBase, const std::string& strAlt, std::string* pOut,
             const char* pstrBuildNumber = "5") {
    tqTest_WriteFile(env.Dir().File("base.txt"), Text(strBase));
    tqTest_WriteFile(env.Dir().File("alt.txt"), Text(strAlt));
    return tqDataTest_Run({TQ_MAKE_DATA, "--out", env.Dir().File("out"), "--version", env.Dir().File("Version.bin"),
                           "--build-number", pstrBuildNumber, "--strings", env.Dir().File("base.txt"),
                           "--alt-strings", env.Dir().File("alt.txt"), "--sky-size", "8"},
                          pOut);
}

// Every file below a folder by its path there, with its bytes.
std::map<std::string, std::vector<unsigned char>> FilesBelow(const std::string& strFolder) {
    std::map<std::string, std::vector<unsigned char>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(strFolder)) {
        if (entry.is_regular_file()) {
            files[std::filesystem::relative(entry.path(), strFolder).string()] = tqTest_ReadFile(entry.path().string());
        }
    }
    return files;
}

// While it lives, files written by this process and the programs it starts cannot grow past
// iBytes: a write past that fails (the signal the system sends is ignored), as on a full disk.
class tqFileSizeLimit {
  public:
    explicit tqFileSizeLimit(rlim_t iBytes) {
        m_pfnOld = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        struct rlimit limit = m_old;
        limit.rlim_cur = iBytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~tqFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        signal(SIGXFSZ, m_pfnOld);
    }

  private:
    struct rlimit m_old;
    void (*m_pfnOld)(int);
};

}  // namespace

// Mistakes in a source stop the build with the line that holds them.
TEST(StringSources, MistakesStopTheBuild) {
    struct Case {
        const char* pstrWhat;
        std::string strBase, strAlt, strMessage;
    } cases[] = {
        {"number twice", std::string(kHeader) + "1\tA\n1\tB\n", "", "base.txt:7: number 1 already given on line 6"},
        {"number 600", std::string(kHeader) + "600\tA\n", "", "base.txt:6: expected a number from 1 to 599"},
        {"number 0", std::string(kHeader) + "0\tA\n", "", "base.txt:6: expected a number from 1 to 599"},
        {"no text", std::string(kHeader) + "5\n", "", "base.txt:6: expected a number"},
        {"no face", "1\tA\n", "", "no @face line"},
        {"unknown header", std::string(kHeader) + "@size 3\n", "", "invalid header line '@size 3'"},
        {"alternative number not in the standard table", std::string(kHeader) + "1\tA\n", "2\tB\n",
         "alt.txt:1: number 2 is not in the standard table"},
        {"text outside the code page", std::string(kHeader) + "1\t\xe2\x86\x92 arrow\n", "",
         "string 1 cannot be written in CP1252"},
    };
    for (const Case& c : cases) {
        tqTestEnv env;
        std::string strOut;
        EXPECT_NE(0, MakeData(env, c.strBase, c.strAlt, &strOut)) << c.pstrWhat;
        EXPECT_NE(std::string::npos, strOut.find(c.strMessage)) << c.pstrWhat << ": " << strOut;
    }
}

// A good pair of sources: texts in the code page, overrides in the alternative table only.
TEST(StringSources, CompiledTablesReadBack) {
    tqTestEnv env;
    std::string strOut;
    ASSERT_EQ(0, MakeData(env, std::string(kHeader) + "# comment\n\n1\tViewer\n145\tm\xc2\xb3\n7  spaced text  \n",
                          "7\tother\n", &strOut)) << strOut;
    for (int bAlt = 0; bAlt < 2; bAlt++) {
        std::string strPath = env.Dir().File(bAlt ? "out/Data/Strings/Alt/Strings.bin" : "out/Data/Strings/Strings.bin");
        FILE* pFile = fopen(strPath.c_str(), "rb");
        ASSERT_NE(nullptr, pFile);
        ASSERT_EQ(1, tqStrings_Init());
        ASSERT_EQ(1, tqStrings_Load(pFile));
        fclose(pFile);
        EXPECT_EQ(3, tqStrings_GetCount());
        EXPECT_STREQ("Viewer", tqStrings_Get(1));
        EXPECT_STREQ("m\xb3", tqStrings_Get(145));  // one Windows-1252 byte
        EXPECT_STREQ(bAlt ? "other" : "spaced text", tqStrings_Get(7));
        tqStrings_Shutdown();
    }
    EXPECT_EQ(std::vector<unsigned char>({5, 0, 0, 0}), tqTest_ReadFile(env.Dir().File("Version.bin")));
}

// No room in the middle of the data build: it fails, every file it had made before stays whole
// (the file being written keeps its earlier bytes) and nothing half-written is left behind.
TEST(StringSources, AFailedDataBuildKeepsTheEarlierFiles) {
    tqTestEnv env;
    const std::string strSource = std::string(kHeader) + "1\tViewer\n";
    std::string strOut;
    ASSERT_EQ(0, MakeData(env, strSource, "", &strOut)) << strOut;
    auto before = FilesBelow(env.Dir().Path());
    int iExit;
    {
        // The tables and Version.bin fit; the first interface image does not.
        tqFileSizeLimit limit(4096);
        iExit = MakeData(env, strSource, "", &strOut, "6");
    }
    EXPECT_NE(0, iExit) << strOut;
    EXPECT_NE(std::string::npos, strOut.find("the old file is kept")) << strOut;
    auto after = FilesBelow(env.Dir().Path());
    std::vector<unsigned char> version6 = {6, 0, 0, 0};
    EXPECT_EQ(version6, after["Version.bin"]);
    after.erase("Version.bin");
    before.erase("Version.bin");
    after.erase("Amb2_Log.txt");
    before.erase("Amb2_Log.txt");
    EXPECT_EQ(before.size(), after.size());
    for (const auto& file : before) {
        EXPECT_TRUE(after.count(file.first) && after[file.first] == file.second) << file.first << " changed";
    }
}
