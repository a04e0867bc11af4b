/*
 * Builds image, table and archive bytes in memory, so the renderer tests need no asset files, and
 * stacks the fixtures that use them. RenderTest writes the world resources into an archive file in
 * the test's folder once the GL window is up. WorldRenderTest then starts layers, world record,
 * world steps and renderer on top, in that order, and takes them down in reverse. A test then runs
 * Load, LookFrom and BeginView before it draws, because BeginView loads the matrices that LookFrom
 * computed in m_cam.
 */
#include "tests/render/render_fixture.h"

#include <cmath>
#include <cstring>

#include "model/layers.h"
#include "model/world.h"
#include "render/world_steps.h"
#include "render/gl.h"
#include "render/ogl.h"
#include "render/world_render.h"
#include "render/visibility_pass.h"
#include "spatial/visibility.h"

namespace {
// Low byte first, as BMP headers are little-endian whatever the host: 0x1234 is written as 34 12.
void Put16(std::vector<unsigned char>* p, unsigned v) {
    p->push_back((unsigned char)(v & 0xff));
    p->push_back((unsigned char)((v >> 8) & 0xff));
}
void Put32(std::vector<unsigned char>* p, unsigned v) {
    Put16(p, v & 0xffff);
    Put16(p, v >> 16);
}

// The row widths add up to the disc's 52 texels. Each row is centred on column 32: width 4 gives
// x0 = 30 and columns 30 to 33, width 8 gives 28 to 35.
void FlarePixel(int x, int y, unsigned char c[4]) {
    static const int kRowWidths[8] = {4, 6, 8, 8, 8, 8, 6, 4};
    c[0] = c[1] = c[2] = c[3] = 0;
    // Must come before the table lookup, as it keeps y - 45 within 0 to 7.
    if (y < 45 || y > 52) return;
    int w = kRowWidths[y - 45];
    int x0 = 32 - w / 2;
    if (x >= x0 && x < x0 + w) c[0] = c[1] = c[2] = 255;
}

// The centre 31.5 lies between texels, so the four middle ones share the peak: distance 0.707, f =
// 0.978, value 249. Corners lie farther out than 32, where f turns negative and is held at 0.
void GlowPixel(int x, int y, unsigned char c[4]) {
    float dx = (float)x - 31.5f, dy = (float)y - 31.5f;
    float f = 1.0f - sqrtf(dx * dx + dy * dy) / 32.0f;
    unsigned char v = (unsigned char)(f > 0.0f ? f * 255.0f : 0.0f);
    c[0] = c[1] = c[2] = v;
    c[3] = 255;
}
}  // namespace

std::vector<unsigned char> tqRenderFixture_Tga(int iWidth, int iHeight, int iChannels, const unsigned char aucRgba[4],
                                               tqPixelFn pfnPixel) {
    std::vector<unsigned char> out = tqTest_TgaHeader(iWidth, iHeight, iChannels);
    for (int y = 0; y < iHeight; y++) {
        for (int x = 0; x < iWidth; x++) {
            unsigned char c[4] = {aucRgba[0], aucRgba[1], aucRgba[2], aucRgba[3]};
            if (pfnPixel) pfnPixel(x, y, c);
            // TGA stores blue, green, red and then alpha, while the callback works in red, green,
            // blue order.
            out.push_back(c[2]);
            out.push_back(c[1]);
            out.push_back(c[0]);
            if (iChannels == 4) out.push_back(c[3]);
        }
    }
    return out;
}

std::vector<unsigned char> tqRenderFixture_Bmp(int iWidth, int iHeight, const unsigned char aucRgb[3]) {
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 has 15 colour bytes and a row of
    // 16, so one zero follows.
    int iRow = (iWidth * 3 + 3) & ~3;
    std::vector<unsigned char> out;
    out.push_back('B');
    out.push_back('M');
    // The pixels start at byte 54, after the 14-byte file header and the 40-byte info header.
    Put32(&out, (unsigned)(54 + iRow * iHeight));
    Put32(&out, 0);
    Put32(&out, 54);
    Put32(&out, 40);
    Put32(&out, (unsigned)iWidth);
    Put32(&out, (unsigned)iHeight);
    Put16(&out, 1);
    Put16(&out, 24);
    Put32(&out, 0);
    Put32(&out, (unsigned)(iRow * iHeight));
    Put32(&out, 2835);
    Put32(&out, 2835);
    Put32(&out, 0);
    Put32(&out, 0);
    for (int y = 0; y < iHeight; y++) {
        for (int x = 0; x < iWidth; x++) {
            out.push_back(aucRgb[2]);
            out.push_back(aucRgb[1]);
            out.push_back(aucRgb[0]);
        }
        for (int p = iWidth * 3; p < iRow; p++) out.push_back(0);
    }
    return out;
}

std::vector<unsigned char> tqRenderFixture_FlareTga() {
    const unsigned char kBlack[4] = {0, 0, 0, 0};
    return tqRenderFixture_Tga(64, 64, 4, kBlack, &FlarePixel);
}

std::vector<unsigned char> tqRenderFixture_Flare2Tga() {
    const unsigned char kBlack[4] = {0, 0, 0, 255};
    return tqRenderFixture_Tga(64, 64, 3, kBlack, &GlowPixel);
}

std::vector<unsigned char> tqRenderFixture_Exposure() {
    std::vector<unsigned char> out(16384, 0);
    // The square root lifts dark inputs: 64 becomes 255 * sqrt(64 / 255) = 127.7, rounded to 128.
    // The bytes from 256 on stay 0.
    for (int i = 0; i < 256; i++) out[i] = (unsigned char)lroundf(255.0f * sqrtf((float)i / 255.0f));
    return out;
}

std::vector<tqTestResource> tqRenderFixture_WorldResources() {
    return {{"Flare.tga", tqRenderFixture_FlareTga()},
            {"Flare2.tga", tqRenderFixture_Flare2Tga()},
            {"Exposure8.raw", tqRenderFixture_Exposure()}};
}

void RenderTest::SetUp() {
    // The base set-up has to run first, since SourcePath goes through m_pEnv.
    GlTest::SetUp();
    WriteArchive();
}

std::string RenderTest::SourcePath() const { return m_pEnv->Dir().File("Ambulor2.exe"); }

void RenderTest::WriteArchive(const std::vector<tqTestResource>& extra) {
    std::vector<tqTestResource> all = tqRenderFixture_WorldResources();
    all.insert(all.end(), extra.begin(), extra.end());
    std::vector<unsigned char> image = {'E', 'L', 'F'};
    ASSERT_TRUE(tqTest_WriteFile(SourcePath(), tqTest_BuildArchive(image, all)));
}

void WorldRenderTest::SetUp() {
    RenderTest::SetUp();
    ASSERT_EQ(1, tqLayers_Init(12));
    ASSERT_EQ(1, tqWorld_Init(m_iWidth, m_iHeight, tqOgl_HasVbo()));
    ASSERT_EQ(1, tqRender_InstallWorldSteps());
    ASSERT_EQ(1, tqRender_InitRenderer()) << m_pLog->All();
    tqCamera_SetDefaults(&m_cam);
    // Follows the defaults so that the window's aspect is the value that stays.
    tqCamera_SetAspectFromWindow(&m_cam, m_iWidth, m_iHeight);
}

void WorldRenderTest::TearDown() {
    tqRender_ShutdownRenderer();
    tqWorld_Shutdown();
    tqLayers_Shutdown();
    RenderTest::TearDown();
}

int WorldRenderTest::Load(const tqFxModel& model, int bUseVbo) {
    std::string strPath = m_pEnv->Dir().File("Export.bin");
    // EXPECT rather than ASSERT, because gtest's fatal checks need a function that returns void.
    EXPECT_TRUE(tqTest_WriteFile(strPath, tqFx_WriteModel(model)));
    int iResult = tqWorld_LoadModel(nullptr, strPath.c_str(), 0, &m_cam, nullptr, nullptr, nullptr, bUseVbo, nullptr);
    tqRender_ResetRendererState();
    // The load receives m_cam, so the aspect is set again after it.
    tqCamera_SetAspectFromWindow(&m_cam, m_iWidth, m_iHeight);
    return iResult;
}

void WorldRenderTest::LookFrom(const float* vEye, const float* vTarget) {
    m_cam.bOverview = 0;
    memcpy(m_cam.vPos, vEye, sizeof(m_cam.vPos));
    // Both eyes sit at the centre position, so there is no stereo offset. Position, target, near
    // and far must all be set before the matrices are updated from them.
    memcpy(m_cam.vEyeLeft, vEye, sizeof(m_cam.vEyeLeft));
    memcpy(m_cam.vEyeRight, vEye, sizeof(m_cam.vEyeRight));
    tqCamera_LookAt(&m_cam, vTarget);
    m_cam.fNear = 0.1f;
    m_cam.fFar = 500.0f;
    tqCamera_UpdateDirections(&m_cam);
    tqCamera_UpdateMatrices(&m_cam, 1);
}

void WorldRenderTest::BeginView(float r, float g, float b) {
    glViewport(0, 0, m_iWidth, m_iHeight);
    // Alpha is cleared to 0 too, so with the default colour an untouched pixel reads as identifier
    // 0.
    glClearColor(r, g, b, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(m_cam.mProjection);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(m_cam.mView);
}

void WorldRenderTest::SeeAllQuarters(int bFlare, float fSunAngle) {
    for (int i = 0; i < 4; i++) tqRender_UpdateVisibility(bFlare, &m_cam, fSunAngle);
}

std::vector<unsigned char> WorldRenderTest::Pixel(int x, int y) { return ReadPixels(x, y, 1, 1); }

tqFxMaterial tqRenderFixture_Material(float r, float g, float b, int bGlass, int iTexture) {
    tqFxMaterial m;
    m.fDiffuse[0] = r;
    m.fDiffuse[1] = g;
    m.fDiffuse[2] = b;
    m.fDiffuse[3] = 1.0f;
    m.bIsTransparent = bGlass;
    m.iTexture = iTexture;
    return m;
}

tqFxElement tqRenderFixture_QuadElement(const float* a, const float* b, const float* c, const float* d,
                                        uint32_t uiMaterial, int iType, int iLayer) {
    tqFxElement e;
    e.iType = iType;
    e.iLayer = iLayer;
    e.meshes.push_back(tqFx_QuadMesh(a, b, c, d, uiMaterial));
    return e;
}
