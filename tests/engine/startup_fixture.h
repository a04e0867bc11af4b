// Start-up itself, in the test process, on viewer files built in a fresh folder with a fresh
// documents folder; shutdown runs after every test, whatever start-up reached.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/lifecycle.h"
#include "platform/input.h"
#include "tests/support/test_support.h"

class tqStartupTest : public ::testing::Test {
  protected:
    void SetUp() override { tqInput_SetScriptFile(nullptr); }
    void TearDown() override { tqEngine_Shutdown(); }
    // The viewer file: a stand-in executable image with the resources appended.
    std::string Viewer(const std::vector<tqTestResource>& resources) {
        std::string strPath = m_program.File("Ambulor2");
        EXPECT_TRUE(tqTest_WriteFile(strPath, tqTest_BuildArchive({0x7f, 'E', 'L', 'F'}, resources)));
        return strPath;
    }
    tqTempDir m_program;
    tqDocumentsScope m_docs;
    tqLogCapture m_log;
};
