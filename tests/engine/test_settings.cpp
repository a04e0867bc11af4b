/*
 * Checks how viewer settings are saved and loaded as 26 rows of 4 bytes, little-endian, the first
 * row holding version 25. A save takes the applied values; a load puts them into the requested
 * (Req) fields where such a field exists, and into the camera directly. Loading works from an open
 * stream or, when the stream is null, from Temp/Settings.bin, and the two sources differ in which
 * rows they restore. The last argument of the tested call selects saving (1) or loading (0). Rows
 * builds the input bytes, and SettingsTest starts each test from default records.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <string>

#include "camera/camera.h"
#include "engine/engine.h"
#include "engine/settings.h"
#include "core/bytes.h"
#include "tests/support/test_support.h"

namespace {

// A settings file built row by row, as bytes, so single rows can be corrupted.
struct Rows {
    // The tests count rows from 1, so row n sits at index n - 1 and at byte 4 * (n - 1) of the
    // file; row 17 starts at byte 64.
    int32_t aiValues[26];
    // Most of these values differ from what a save of the defaults writes, so a row that was not
    // loaded shows up: row 2 is 0 here and 1 there.
    Rows() {
        const int32_t aiInts[18] = {25, 0, 1, 0, 2, 5, 1, 1, 1, 0, 0, 1, 1, 0, 0, 1, 60, 200};
        for (int i = 0; i < 18; i++) aiValues[i] = aiInts[i];
        const float afFloats[8] = {-0.5f, 0.3f, 1.5f, 0.3f, 1.8f, 90.0f, 5.0f, 0.2f};
        // Rows 19 to 26 are floats. Their bit patterns are copied into the integer array, since an
        // assignment would convert -0.5 to 0.
        for (int i = 0; i < 8; i++) memcpy(&aiValues[18 + i], &afFloats[i], 4);
    }
    void SetFloat(int iRow, float f) { memcpy(&aiValues[iRow - 1], &f, 4); }
    // A smaller iCut yields a file that ends early: 68 bytes keep rows 1 to 17 and drop the rest.
    std::vector<unsigned char> Bytes(size_t iCut = 104) const {
        std::vector<unsigned char> bytes(104);
        for (int i = 0; i < 26; i++) tqLe_PutU32(&bytes[4 * i], (uint32_t)aiValues[i]);
        bytes.resize(iCut);
        return bytes;
    }
};

class SettingsTest : public ::testing::Test {
  protected:
    // The range test also calls this by hand to return both records to their defaults between
    // cases.
    void SetUp() override {
        tqEngine_SetDefaultSettings(&m_engine);
        tqCamera_SetDefaults(&m_camera);
    }
    // Writes the rows where the local settings file is expected and passes a null stream, which
    // makes the loader open that file itself.
    int LoadLocal(const std::vector<unsigned char>& bytes) {
        tqFile_Mkdir();
        tqTest_WriteFile(m_env.Dir().File("Temp/Settings.bin"), bytes);
        return tqEngine_LoadSaveSettingsOf(&m_engine, &m_camera, nullptr, 0);
    }
    // Passes an already open stream, as for settings stored inside an archive. The stream is
    // closed here, so the loader must leave it open.
    int LoadStream(const std::vector<unsigned char>& bytes) {
        std::string strPath = m_env.Dir().File("stream.bin");
        tqTest_WriteFile(strPath, bytes);
        FILE* pFile = fopen(strPath.c_str(), "rb");
        int iResult = tqEngine_LoadSaveSettingsOf(&m_engine, &m_camera, pFile, 0);
        fclose(pFile);
        return iResult;
    }
    // The result of mkdir is ignored, so calling this again when the folder exists does no harm. A
    // save in these tests needs the folder to be there first.
    void tqFile_Mkdir() { std::string s = m_env.Dir().File("Temp"); mkdir(s.c_str(), 0755); }
    tqTestEnv m_env;
    tqEngineRecord m_engine = {};
    tqCamera m_camera;
};

}  // namespace

TEST_F(SettingsTest, SaveWritesAppliedValuesInRowOrder) {
    tqFile_Mkdir();
    m_engine.iSunElevation = 33;
    m_engine.iSunElevationReq = 70;  // requested values are not what the file keeps
    m_engine.bSun = 1;
    m_camera.fFov = 95.0f;
    tqLogCapture capture;
    ASSERT_EQ(1, tqEngine_LoadSaveSettingsOf(&m_engine, &m_camera, nullptr, 1));
    EXPECT_TRUE(capture.Has("tqEngine_LoadSaveSettings", "Saving settings to local file\n"));
    std::vector<unsigned char> bytes = tqTest_ReadFile(m_env.Dir().File("Temp/Settings.bin"));
    ASSERT_EQ(104u, bytes.size());
    // Row 17 must hold the applied 33 and not the requested 70; row 18 keeps the default azimuth
    // of 45.
    const int32_t aiExpected[18] = {25, 1, 0, 1, 4, 0, 0, 0, 0, 1, 1, 0, 1, 1, 1, 0, 33, 45};
    for (int i = 0; i < 18; i++) EXPECT_EQ(aiExpected[i], tqLe_GetI32(&bytes[4 * i])) << "row " << i + 1;
    const float afExpected[8] = {0.26f, 0.6f, 1.0f, 0.25f, 1.6f, 95.0f, 2.0f, 0.15f};
    // The float rows start at byte 72, behind 18 integer rows of 4 bytes. Exact comparison works
    // because the bits are stored without any conversion.
    for (int i = 0; i < 8; i++) EXPECT_EQ(afExpected[i], tqLe_GetF32(&bytes[72 + 4 * i])) << "row " << i + 19;
}

TEST_F(SettingsTest, LoadSetsRequestedValuesAndCamera) {
    tqLogCapture capture;
    ASSERT_EQ(1, LoadStream(Rows().Bytes()));
    EXPECT_TRUE(capture.Has("tqEngine_LoadSaveSettings", "Loading settings from local file\n"));
    EXPECT_EQ(0, m_engine.bShowHelp);
    EXPECT_EQ(1, m_engine.iUnitsReq);
    EXPECT_EQ(0, m_engine.iUnits) << "applied values wait for ApplySettings";
    EXPECT_EQ(2, m_engine.iBackgroundReq);
    EXPECT_EQ(5, m_engine.iRenderModeReq) << "a stream from an archive restores the render mode";
    EXPECT_EQ(1, m_engine.bOutlines);
    EXPECT_EQ(60, m_engine.iSunElevationReq);
    EXPECT_EQ(200, m_engine.iSunAzimuthReq);
    EXPECT_EQ(-0.5f, m_engine.fShadowParamReq);
    EXPECT_EQ(0.3f, m_engine.fDrawParamReq);
    EXPECT_EQ(1.5f, m_engine.fHeadlightHeight);
    EXPECT_EQ(0.3f, m_engine.fStepHeight);
    EXPECT_EQ(0, m_engine.bSun) << "the sun switch is never restored";
    EXPECT_EQ(1, m_engine.bOcclusionCulling) << "nor occlusion culling";
    EXPECT_EQ(0, m_camera.bWalk);
    EXPECT_EQ(1.0f, m_camera.fImpulseTime) << "switching to flying lifts the camera";
    EXPECT_EQ(1, m_camera.bInvertMouse);
    EXPECT_EQ(1.8f, m_camera.fStandHeight);
    EXPECT_EQ(90.0f, m_camera.fFov);
    EXPECT_EQ(5.0f, m_camera.fSpeed);
    EXPECT_EQ(0.2f, m_camera.fMouseSensitivity);
}

TEST_F(SettingsTest, LocalFileNeverRestoresRenderModeOrOutlines) {
    // Rows 6 and 7 are ignored for a local file but their bytes must still be consumed. Otherwise
    // row 17 would be read from the wrong place and the elevation of 60 would not arrive.
    ASSERT_EQ(1, LoadLocal(Rows().Bytes()));
    EXPECT_EQ(0, m_engine.iRenderModeReq);
    EXPECT_EQ(0, m_engine.bOutlines);
    EXPECT_EQ(60, m_engine.iSunElevationReq) << "later rows still line up";
}

TEST_F(SettingsTest, RangesAcceptBoundsAndSkipOutliers) {
    // One row at a time is replaced, then checked for being stored or skipped. Bounds are
    // inclusive: an elevation of 10 or 80 is taken, 9 or 85 is not. The value is a double so that
    // one column serves both integer and float rows.
    struct Case {
        int iRow;
        bool bFloat;
        double fValue;
        bool bAccepted;
    } cases[] = {
        {17, false, 80, true},   {17, false, 85, false}, {17, false, 10, true}, {17, false, 9, false},
        {18, false, 0, true},    {18, false, 360, true}, {18, false, 361, false},
        {5, false, 4, true},     {5, false, 5, false},   {3, false, 2, false},  {2, false, -1, false},
        {19, true, -1.0, true},  {19, true, 1.01, false}, {20, true, 0.2, true}, {20, true, 0.81, false},
        {22, true, 0.4, true},   {22, true, 0.1, false}, {23, true, 2.0, true}, {23, true, 0.5, false},
        {24, true, 120, true},   {24, true, 121, false}, {25, true, 100, true}, {25, true, 0.5, false},
        {26, true, 0.05, true},  {26, true, 0.3, false}, {24, true, NAN, false},
        {6, false, 0, true},     {6, false, 5, true},    {6, false, -1, false}, {6, false, 6, false},
        {7, false, 1, true},     {7, false, 2, false},   {7, false, -1, false},
    };
    for (const Case& c : cases) {
        // Without this reset a value accepted in one case would still be in the record when the
        // next case is judged.
        SetUp();
        Rows rows;
        if (c.bFloat) rows.SetFloat(c.iRow, (float)c.fValue);
        else rows.aiValues[c.iRow - 1] = (int32_t)c.fValue;
        tqEngineRecord before = m_engine;
        tqCamera cameraBefore = m_camera;
        // The load returns 1 even when the row is out of range: an outlier is skipped on its own
        // and does not fail the whole file.
        ASSERT_EQ(1, LoadStream(rows.Bytes()));
        // Find the target of the row by comparing against a load with the row untouched.
        bool bChanged = false;
        // Where the result is compared with the row's own value, a skipped row shows because the
        // field keeps its default.
        switch (c.iRow) {
            case 2: bChanged = m_engine.bShowHelp != before.bShowHelp; break;
            case 3: bChanged = m_engine.iUnitsReq != before.iUnitsReq; break;
            case 5: bChanged = m_engine.iBackgroundReq == (int)c.fValue; break;
            case 6: bChanged = m_engine.iRenderModeReq == (int)c.fValue; break;
            case 7: bChanged = m_engine.bOutlines == (int)c.fValue; break;
            case 17: bChanged = m_engine.iSunElevationReq == (int)c.fValue; break;
            case 18: bChanged = m_engine.iSunAzimuthReq == (int)c.fValue; break;
            case 19: bChanged = m_engine.fShadowParamReq == (float)c.fValue; break;
            case 20: bChanged = m_engine.fDrawParamReq == (float)c.fValue; break;
            case 22: bChanged = m_engine.fStepHeight == (float)c.fValue; break;
            case 23: bChanged = m_camera.fStandHeight == (float)c.fValue; break;
            // The table holds a NaN for this row, and NaN is not equal even to itself. Comparing
            // with the old value catches it: a stored NaN would differ from the earlier angle and
            // count as accepted.
            case 24: bChanged = m_camera.fFov != cameraBefore.fFov; break;
            case 25: bChanged = m_camera.fSpeed == (float)c.fValue; break;
            case 26: bChanged = m_camera.fMouseSensitivity == (float)c.fValue; break;
        }
        EXPECT_EQ(c.bAccepted, bChanged) << "row " << c.iRow << " value " << c.fValue;
    }
}

TEST_F(SettingsTest, WrongVersionChangesNothingShortFileStopsQuietly) {
    tqLogCapture capture;
    Rows rows;
    rows.aiValues[0] = 24;
    tqEngineRecord before = m_engine;
    EXPECT_EQ(0, LoadStream(rows.Bytes()));
    EXPECT_TRUE(capture.Has("[error] tqEngine_LoadSaveSettings", "!version mismatch (expected 25, found 24)\n"));
    // The whole record is compared, so the version has to be rejected before any other row is
    // applied.
    EXPECT_EQ(0, memcmp(&before, &m_engine, sizeof(before)));

    // Row 17 is the last one in 68 bytes, so the elevation becomes 60 while azimuth and field of
    // view keep their defaults of 45 and 80.
    EXPECT_EQ(1, LoadStream(Rows().Bytes(68))) << "a short file still loads what it has";
    EXPECT_EQ(60, m_engine.iSunElevationReq);
    EXPECT_EQ(45, m_engine.iSunAzimuthReq) << "rows past the end are left";
    EXPECT_EQ(80.0f, m_camera.fFov);

    // An empty stream has no version to read and is reported as version 0, through the same
    // mismatch message as a wrong one.
    EXPECT_EQ(0, LoadStream({}));
    EXPECT_TRUE(capture.Has("[error] tqEngine_LoadSaveSettings", "!version mismatch (expected 25, found 0)\n"));
}

// With no room on the disk the save reports the failure and the previous file stays whole, so
// the next start still finds valid settings.
TEST_F(SettingsTest, SaveOnAFullDiskKeepsTheOldFile) {
    tqFile_Mkdir();
    std::string strPath = m_env.Dir().File("Temp/Settings.bin");
    std::vector<unsigned char> old = Rows().Bytes();
    ASSERT_TRUE(tqTest_WriteFile(strPath, old));
    // This differs from the 60 in the old file, so a new value that got through would be visible
    // in the comparison below.
    m_engine.iSunElevation = 33;
    {
        // The simulated shortage lasts until the end of this block, which is why the same save
        // succeeds further down.
        tqFullDiskScope full;
        tqLogCapture capture;
        EXPECT_EQ(0, tqEngine_LoadSaveSettingsOf(&m_engine, &m_camera, nullptr, 1));
        EXPECT_TRUE(capture.Contains("!tqFile_CommitWrite")) << capture.All();
    }
    EXPECT_EQ(old, tqTest_ReadFile(strPath));
    // The old file must be the only entry left: a failed save may not leave a partly written file
    // beside it.
    EXPECT_EQ(std::vector<std::string>({"Settings.bin"}), tqTest_FolderNames(m_env.Dir().File("Temp")));
    EXPECT_EQ(1, tqEngine_LoadSaveSettingsOf(&m_engine, &m_camera, nullptr, 1));
    // Byte 64 is the start of row 17, the sun elevation.
    EXPECT_EQ(33, (int)tqLe_GetU32(&tqTest_ReadFile(strPath)[64]));
}

TEST_F(SettingsTest, MissingLocalFileIsLogged) {
    tqLogCapture capture;
    // The Temp folder is not created in this test, so opening the file fails and the load returns
    // 0.
    EXPECT_EQ(0, tqEngine_LoadSaveSettingsOf(&m_engine, &m_camera, nullptr, 0));
    std::string strLine = "!fopen : '" + m_env.Dir().File("Temp/Settings.bin") + "'\n";
    EXPECT_TRUE(capture.Has("[error] tqEngine_LoadSaveSettings", strLine.c_str()));
}

TEST_F(SettingsTest, RoundTripKeepsEverySavedValue) {
    tqFile_Mkdir();
    m_engine.iUnits = 1;
    m_engine.iBackground = 3;
    m_engine.iSunAzimuth = 300;
    // The numbers saved here lie inside the ranges the loader accepts; a value outside them would
    // be written but skipped on the way back.
    m_engine.fShadowParam = -0.75f;
    m_camera.fStandHeight = 1.75f;
    m_camera.fSpeed = 12.5f;
    ASSERT_EQ(1, tqEngine_LoadSaveSettingsOf(&m_engine, &m_camera, nullptr, 1));
    // Loading into a fresh record and camera means that matching values can only have come from
    // the file.
    tqEngineRecord loaded = {};
    tqEngine_SetDefaultSettings(&loaded);
    tqCamera camera;
    tqCamera_SetDefaults(&camera);
    ASSERT_EQ(1, tqEngine_LoadSaveSettingsOf(&loaded, &camera, nullptr, 0));
    // Saved from iUnits, the value returns in iUnitsReq, because loading only requests a change.
    EXPECT_EQ(1, loaded.iUnitsReq);
    EXPECT_EQ(3, loaded.iBackgroundReq);
    EXPECT_EQ(300, loaded.iSunAzimuthReq);
    EXPECT_EQ(-0.75f, loaded.fShadowParamReq);
    EXPECT_EQ(1.75f, camera.fStandHeight);
    EXPECT_EQ(12.5f, camera.fSpeed);
}
