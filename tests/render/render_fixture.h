// Fixtures of the renderer tests: the system images the world start needs (the sun sprite,
// the flare, the exposure table) built in code, TGA and BMP images of a flat colour, and a
// resource source carrying them, plus a GL test whose archive holds them.
#pragma once

#include <string>
#include <vector>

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
