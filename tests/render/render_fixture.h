// Fixtures of the renderer tests: the system images the world start needs (the sun sprite,
// the flare, the exposure table) built in code, TGA and BMP images of a flat colour, and a
// resource source carrying them, plus a GL test whose archive holds them.
#pragma once

#include <string>
#include <vector>

#include "camera/camera.h"
#include "tests/model/model_fixture.h"
#include "tests/render/gl_fixture.h"
#include "tests/support/test_support.h"

// Uncompressed TGA (bottom-up rows) of iWidth x iHeight with 3 or 4 channels of one colour;
// pfnPixel, when given, gives each pixel's bytes (red, green, blue, alpha) instead.
typedef void (*tqPixelFn)(int x, int y, unsigned char aucRgba[4]);
std::vector<unsigned char> tqRenderFixture_Tga(int iWidth, int iHeight, int iChannels, const unsigned char aucRgba[4],
                                               tqPixelFn pfnPixel = nullptr);
// 24-bit BMP of one colour.
std::vector<unsigned char> tqRenderFixture_Bmp(int iWidth, int iHeight, const unsigned char aucRgb[3]);
// "Flare.tga": 64 x 64 RGBA, transparent black but for the white disc of 52 texels (alpha 0) in
// columns 28-35 and rows 45-52 from the bottom.
std::vector<unsigned char> tqRenderFixture_FlareTga();
// "Flare2.tga": a small RGB glow, brightest in the middle.
std::vector<unsigned char> tqRenderFixture_Flare2Tga();
// "Exposure8.raw": 16384 bytes whose first 256 rise from 0 to 255 (the square root curve).
std::vector<unsigned char> tqRenderFixture_Exposure();
// The three resources above.
std::vector<tqTestResource> tqRenderFixture_WorldResources();

// A GL test whose resource source carries the world resources (and any added by the test
// before it calls WriteArchive again).
class RenderTest : public GlTest {
  protected:
    void SetUp() override;
    // Rewrites the resource source with the world resources and extra ones.
    void WriteArchive(const std::vector<tqTestResource>& extra = {});
    std::string SourcePath() const;
};

// A loaded model on the renderer: layers, world record and renderer record around a model
// written by the fixture builder, and a camera at the window's aspect.
class WorldRenderTest : public RenderTest {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Loads the model (plain file); returns 1 with the renderer state reset for it.
    int Load(const tqFxModel& model, int bUseVbo = 1);
    // Puts the camera at vEye looking at vTarget and updates its matrices and frustum.
    void LookFrom(const float* vEye, const float* vTarget);
    // Loads the camera's projection and view, clears colour (to cClear) and depth.
    void BeginView(float r = 0, float g = 0, float b = 0);
    // Visibility passes enough for the whole identifier image.
    void SeeAllQuarters(int bFlare = 0, float fSunAngle = 0.0f);
    std::vector<unsigned char> Pixel(int x, int y);
    tqCamera m_cam;
};

// Materials with a flat diffuse colour (alpha ignored), transparent when bGlass.
tqFxMaterial tqRenderFixture_Material(float r, float g, float b, int bGlass = 0, int iTexture = -1);
// An element holding one quad mesh (corners counter-clockwise seen from its front).
tqFxElement tqRenderFixture_QuadElement(const float* a, const float* b, const float* c, const float* d,
                                        uint32_t uiMaterial, int iType = 1, int iLayer = 0);
