// A headless window with the GL layer on the real driver, for the GL tests of this folder.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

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
