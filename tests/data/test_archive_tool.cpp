// The archive tool as a user runs it: list, extract, add and create on real files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "resources/archive.h"
#include "resources/archive_write.h"
#include "tests/data/data_test.h"
#include "tests/support/test_support.h"

namespace {

// Puts the tool's path before the arguments and returns its exit code, so zero means success and
// the tests use nonzero for a refusal.
int Archive(const std::vector<std::string>& args, std::string* pOutput = nullptr) {
    std::vector<std::string> all = {TQ_ARCHIVE_TOOL};
    all.insert(all.end(), args.begin(), args.end());
    return tqDataTest_Run(all, pOutput);
}

std::vector<unsigned char> Prefix(const std::vector<unsigned char>& v, size_t n) {
    // The length is cut to what the vector holds, so a file that came out too short fails the
    // comparison instead of being read past its end.
    return std::vector<unsigned char>(v.begin(), v.begin() + (long)std::min(n, v.size()));
}

}  // namespace

// "add" on a plain executable, then on the archive it made: the image and the older entries
// stay byte for byte, the run bit stays, the added bytes read back unchanged.
TEST(ArchiveTool, AddKeepsImageAndEntries) {
    tqTestEnv env;
    std::vector<unsigned char> image = tqTest_Bytes("\x7f" "ELF\x02\x01 a viewer executable image");
    std::string strExe = env.Dir().File("viewer");
    ASSERT_TRUE(tqTest_WriteFile(strExe, image));
    ASSERT_EQ(0, chmod(strExe.c_str(), 0755));
    std::vector<unsigned char> model(300000), light = tqTest_Bytes("light data");
    // The shift changes the pattern every 512 bytes: byte 0 is 0 and byte 512 is 1. Without it the
    // data would repeat every 256 bytes, and a block copied to the wrong place could go unnoticed.
    for (size_t i = 0; i < model.size(); i++) model[i] = (unsigned char)(i * 7 + (i >> 9));
    ASSERT_TRUE(tqTest_WriteFile(env.Dir().File("Export.bin"), model));
    ASSERT_TRUE(tqTest_WriteFile(env.Dir().File("light.dat"), light));

    std::string strOut;
    // The name after "--as" applies to the file that follows it, so light.dat is stored as
    // LightS.bin while Export.bin keeps its own file name.
    ASSERT_EQ(0, Archive({"add", strExe, env.Dir().File("Export.bin"), "--as", "LightS.bin",
                          env.Dir().File("light.dat")}, &strOut)) << strOut;
    EXPECT_NE(std::string::npos, strOut.find("no archive yet")) << strOut;
    EXPECT_EQ(model, tqTest_ReadResource("Export.bin", strExe));
    EXPECT_EQ(light, tqTest_ReadResource("LightS.bin", strExe));
    std::vector<unsigned char> first = tqTest_ReadFile(strExe);
    EXPECT_EQ(image, Prefix(first, image.size()));

    std::vector<unsigned char> gallery = tqTest_Bytes("G gallery");
    ASSERT_TRUE(tqTest_WriteFile(env.Dir().File("Gallery"), gallery));
    ASSERT_EQ(0, Archive({"add", strExe, env.Dir().File("Gallery")}, &strOut)) << strOut;
    std::vector<unsigned char> second = tqTest_ReadFile(strExe);
    // The stored data ends here, after the image, 300000 bytes of model and 10 bytes of light
    // data. What follows in the first archive is its directory, which a further entry must change,
    // so only the part before it is compared.
    size_t iData = image.size() + model.size() + light.size();
    EXPECT_EQ(Prefix(first, iData), Prefix(second, iData));
    EXPECT_EQ(gallery, tqTest_ReadResource("Gallery", strExe));
    EXPECT_EQ(model, tqTest_ReadResource("Export.bin", strExe));
    struct stat st;
    ASSERT_EQ(0, stat(strExe.c_str(), &st));
    // Only the permission bits are compared; they must survive both additions, since each one
    // changes the file.
    EXPECT_EQ(0755u, st.st_mode & 0777);

    ASSERT_EQ(0, Archive({"list", strExe}, &strOut));
    EXPECT_NE(std::string::npos, strOut.find("3 entries")) << strOut;
    EXPECT_NE(std::string::npos, strOut.find("300000  Export.bin")) << strOut;
    EXPECT_NE(std::string::npos, strOut.find("LightS.bin")) << strOut;

    std::string strCopy = env.Dir().File("copy.bin");
    ASSERT_EQ(0, Archive({"extract", strExe, "Export.bin", strCopy}, &strOut)) << strOut;
    EXPECT_EQ(model, tqTest_ReadFile(strCopy));
}

// Names that are already there, empty files and duplicates behave as the lookup rules say.
TEST(ArchiveTool, DuplicateNamesAndEmptyEntries) {
    tqTestEnv env;
    // An archive without an image in front, holding the same name twice, lets the test check which
    // of the two a lookup returns.
    std::string strArchive = env.Dir().File("model.tqp");
    ASSERT_TRUE(tqTest_WriteFile(strArchive, tqTest_BuildArchive({}, {{"Settings.bin", tqTest_Bytes("old")},
                                                                       {"Twice", tqTest_Bytes("first")},
                                                                       {"Twice", tqTest_Bytes("second")}})));
    ASSERT_TRUE(tqTest_WriteFile(env.Dir().File("Settings.bin"), tqTest_Bytes("new settings")));
    ASSERT_TRUE(tqTest_WriteFile(env.Dir().File("Empty.bin"), {}));
    // Kept to show that the refused addition below leaves the archive untouched, not merely that
    // it reports an error.
    std::vector<unsigned char> before = tqTest_ReadFile(strArchive);

    std::string strOut;
    EXPECT_NE(0, Archive({"add", strArchive, env.Dir().File("Settings.bin")}, &strOut));
    EXPECT_NE(std::string::npos, strOut.find("already in the archive")) << strOut;
    EXPECT_EQ(before, tqTest_ReadFile(strArchive));

    // Replacing drops the old Settings.bin, so the three entries become two, and the new settings
    // and the empty file bring them to four. That also makes the first "Twice" entry 0, the number
    // the listing below names.
    ASSERT_EQ(0, Archive({"add", strArchive, "--replace", env.Dir().File("Settings.bin"),
                          env.Dir().File("Empty.bin")}, &strOut)) << strOut;
    EXPECT_EQ(tqTest_Bytes("new settings"), tqTest_ReadResource("Settings.bin", strArchive));
    EXPECT_EQ(tqTest_Bytes("first"), tqTest_ReadResource("Twice", strArchive));
    EXPECT_EQ(tqTest_Bytes("<none>"), tqTest_ReadResource("Empty.bin", strArchive));

    ASSERT_EQ(0, Archive({"list", strArchive}, &strOut));
    EXPECT_NE(std::string::npos, strOut.find("Empty.bin  (size 0: never found)")) << strOut;
    EXPECT_NE(std::string::npos, strOut.find("Twice  (hidden by entry 0)")) << strOut;
    EXPECT_NE(std::string::npos, strOut.find("4 entries")) << strOut;

    std::string strCopy = env.Dir().File("twice.out");
    ASSERT_EQ(0, Archive({"extract", strArchive, "Twice", strCopy}, &strOut));
    EXPECT_EQ(tqTest_Bytes("first"), tqTest_ReadFile(strCopy));
    EXPECT_NE(0, Archive({"extract", strArchive, "Empty.bin", strCopy}, &strOut));
    // The same empty file was accepted earlier, so it is the slash in the requested name that
    // makes this fail.
    EXPECT_NE(0, Archive({"add", strArchive, "--as", "Data/X.bin", env.Dir().File("Empty.bin")}, &strOut));
}

// Names from a hostile directory never become paths outside the chosen folder.
TEST(ArchiveTool, ExtractAllStaysInItsFolder) {
    tqTestEnv env;
    std::string strArchive = env.Dir().File("hostile.tqp");
    // The large last number shifts the offset of Far.bin well past the end of the archive, while
    // the two names before Good.bin would lead out of the target folder.
    ASSERT_TRUE(tqTest_WriteFile(strArchive, tqTest_BuildArchive({}, {{"../escape.bin", tqTest_Bytes("bad")},
                                                                       {"..", tqTest_Bytes("bad")},
                                                                       {"Good.bin", tqTest_Bytes("good")},
                                                                       {"Far.bin", tqTest_Bytes("far"), 100000}})));
    std::string strFolder = env.Dir().File("out");
    ASSERT_EQ(0, mkdir(strFolder.c_str(), 0755));
    std::string strOut;
    // Entries that cannot be extracted are skipped without making the whole run fail, so the good
    // one still arrives and the exit code stays zero.
    EXPECT_EQ(0, Archive({"extract-all", strArchive, strFolder}, &strOut)) << strOut;
    EXPECT_EQ(tqTest_Bytes("good"), tqTest_ReadFile(strFolder + "/Good.bin"));
    // "../escape.bin" inside "out" would land here, in the parent folder.
    EXPECT_TRUE(tqTest_ReadFile(env.Dir().File("escape.bin")).empty());
    EXPECT_TRUE(tqTest_ReadFile(strFolder + "/Far.bin").empty());
    EXPECT_NE(std::string::npos, strOut.find("not a plain file name")) << strOut;

    ASSERT_EQ(0, Archive({"list", strArchive}, &strOut));
    EXPECT_NE(std::string::npos, strOut.find("Far.bin  (outside the data: never found)")) << strOut;
    // A damaged archive is not extended.
    ASSERT_TRUE(tqTest_WriteFile(env.Dir().File("Good.bin"), tqTest_Bytes("x")));
    // The new name is not in the archive yet, so the refusal must come from the damage and not
    // from a duplicate.
    EXPECT_NE(0, Archive({"add", strArchive, "--as", "New.bin", env.Dir().File("Good.bin")}, &strOut));
    EXPECT_NE(std::string::npos, strOut.find("damaged")) << strOut;
}

// "create" with an image and "Master" gives a template whose "Master" is the executable.
TEST(ArchiveTool, CreateTemplateWithMaster) {
    tqTestEnv env;
    std::vector<unsigned char> image = tqTest_Bytes("\x7f" "ELF template image bytes");
    std::string strExe = env.Dir().File("app");
    ASSERT_TRUE(tqTest_WriteFile(strExe, image));
    ASSERT_EQ(0, chmod(strExe.c_str(), 0755));
    // A short binary file with zero bytes, which would come back cut off if the tool handled
    // contents as text.
    ASSERT_TRUE(tqTest_WriteFile(env.Dir().File("Version.bin"), {7, 0, 0, 0}));
    std::string strOut = env.Dir().File("Ambulor2"), strLog;
    ASSERT_EQ(0, Archive({"create", strOut, "--image", strExe, "--master", env.Dir().File("Version.bin")},
                         &strLog)) << strLog;
    // "Master" stores no second copy: its entry covers the image at the front of the file, and
    // reading it returns those bytes.
    EXPECT_EQ(image, tqTest_ReadResource("Master", strOut));
    EXPECT_EQ(std::vector<unsigned char>({7, 0, 0, 0}), tqTest_ReadResource("Version.bin", strOut));
    // Comparing with an archive built by the test helper fixes the whole layout: image, entry
    // order, and a "Master" with empty data but the image's size.
    EXPECT_EQ(tqTest_BuildArchive(image, {{"Master", {}, 0, (long long)image.size()},
                                          {"Version.bin", {7, 0, 0, 0}}}),
              tqTest_ReadFile(strOut));
    struct stat st;
    ASSERT_EQ(0, stat(strOut.c_str(), &st));
    // The output is a new file here, so its run bit has to be set by the tool.
    EXPECT_TRUE(st.st_mode & 0100);
    EXPECT_NE(0, Archive({"create", strOut, "--master"}, &strLog));
    // A create over the template that fails on a missing input leaves the template as it was.
    std::vector<unsigned char> before = tqTest_ReadFile(strOut);
    // The image is valid and only the last input is missing, so the tool must not have replaced
    // the existing output by the time it finds out.
    EXPECT_NE(0, Archive({"create", strOut, "--image", strExe, "--master", env.Dir().File("missing.bin")},
                         &strLog));
    EXPECT_EQ(before, tqTest_ReadFile(strOut)) << strLog;
    EXPECT_NE(0, Archive({"list", env.Dir().File("missing")}, &strLog));
}
