// Headless windows with the GL layer on the real driver, for the GL tests of several folders.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "camera/camera.h"
#include "tests/support/test_support.h"

class GlTest : public ::testing::Test {
  protected:
    // Window size of the fixture; a test may ask for another before SetUp runs.
    int m_iWidth = 320;
    int m_iHeight = 200;
    void SetUp() override;
    void TearDown() override;
    // RGBA bytes of the back buffer region, rows bottom-up.
    std::vector<unsigned char> ReadPixels(int x, int y, int w, int h);
    // Orthographic window projection in pixels, as the 2D pass sets it up.
    void Begin2D();
    std::unique_ptr<tqTestEnv> m_pEnv;
    std::unique_ptr<tqLogCapture> m_pLog;
};

// Sets a loader presence flag to 0 while it lives, so that a driver without the extension can
// be played on the real one.
class tqFlagOff {
  public:
    explicit tqFlagOff(int* pFlag) : m_pFlag(pFlag), m_iSaved(*pFlag) { *pFlag = 0; }
    ~tqFlagOff() { *m_pFlag = m_iSaved; }

  private:
    int* m_pFlag;
    int m_iSaved;
};

// A 64 x 64 headless window with the GL layer, the layer table and the world record: what a
// model load needs. cam is a fresh camera for the loads.
class tqWorldGlTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Writes the model bytes to a file of the test's folder and loads it as a plain file.
    int Load(const std::vector<unsigned char>& bytes, int bUseVbo, const char* pstrName = "Export.bin");
    std::unique_ptr<tqTestEnv> m_pEnv;
    tqCamera cam;
};
