/*
 * Builds and removes what the GL tests stand on. The window and its context come first, then the
 * GL layer, and for world tests the layers, the world and its render steps; teardown runs in
 * reverse, so GL is shut down while its window still exists. GlTest captures the log for the whole
 * test, tqWorldGlTest during SetUp alone.
 */
#include "tests/render/gl_fixture.h"

#include "model/layers.h"
#include "model/world.h"
#include "render/world_steps.h"
#include "platform/window.h"
#include "render/gl.h"
#include "render/ogl.h"

void GlTest::SetUp() {
    m_pEnv.reset(new tqTestEnv());
    m_pLog.reset(new tqLogCapture());
    ASSERT_EQ(1, tqWindow_Init());
    ASSERT_EQ(1, tqWindow_CreateGLWindow(m_iWidth, m_iHeight, 0, 0)) << m_pLog->All();
    ASSERT_EQ(1, tqOgl_Init(tqWindow_GetWidth(), tqWindow_GetHeight(), tqWindow_GetVideoMemory()))
        << m_pLog->All();
}

void GlTest::TearDown() {
    tqOgl_Shutdown();
    tqWindow_Shutdown();
    m_pLog.reset();
    m_pEnv.reset();
}

std::vector<unsigned char> GlTest::ReadPixels(int x, int y, int w, int h) {
    // The cast comes first so that the product is computed in size_t. Each pixel takes 4 bytes,
    // and GL delivers the bottom row first.
    std::vector<unsigned char> pixels((size_t)w * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // 4 is GL's default alignment.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return pixels;
}

void GlTest::Begin2D() {
    glViewport(0, 0, m_iWidth, m_iHeight);
    tqOgl_Begin2D(m_iWidth, m_iHeight);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
}

void tqWorldGlTest::SetUp() {
    m_pEnv.reset(new tqTestEnv());
    tqLogCapture capture;
    ASSERT_EQ(1, tqWindow_Init());
    ASSERT_EQ(1, tqWindow_CreateGLWindow(64, 64, 0, 0)) << capture.All();
    ASSERT_EQ(1, tqOgl_Init(tqWindow_GetWidth(), tqWindow_GetHeight(), 0)) << capture.All();
    ASSERT_EQ(1, tqLayers_Init(12));
    ASSERT_EQ(1, tqWorld_Init(64, 64, tqOgl_HasVbo())) << capture.All();
    ASSERT_EQ(1, tqRender_InstallWorldSteps());
    tqCamera_SetDefaults(&cam);
}

void tqWorldGlTest::TearDown() {
    tqWorld_Shutdown();
    tqLayers_Shutdown();
    tqOgl_Shutdown();
    tqWindow_Shutdown();
    m_pEnv.reset();
}

int tqWorldGlTest::Load(const std::vector<unsigned char>& bytes, int bUseVbo, const char* pstrName) {
    std::string strPath = m_pEnv->Dir().File(pstrName);
    // An ASSERT macro returns without a value and would not compile in a function returning int.
    EXPECT_TRUE(tqTest_WriteFile(strPath, bytes));
    return tqWorld_LoadModel(nullptr, strPath.c_str(), 0, &cam, nullptr, nullptr, nullptr, bUseVbo, nullptr);
}
