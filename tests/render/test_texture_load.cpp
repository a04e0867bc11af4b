// Textures from image streams and the frame read-back, against the real driver.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "render/gl.h"
#include "render/ogl.h"
#include "render/texture.h"
#include "tests/render/gl_fixture.h"

namespace {
// Builds small TGA, DDS and BMP images byte by byte, low byte first, and passes them through a
// real file to tqOgl_LoadTexture. The tests then look at the texture's size, its byte count,
// texels read back from the driver, or the lines left in the log. Each texture a test creates is
// freed by that test, while the shared white one is left alone. The last test goes the other way:
// it draws one red pixel, saves the frame with tqOgl_Screenshot and picks the written BMP apart.
void Put16(std::vector<unsigned char>* p, int v) {
    p->push_back((unsigned char)(v & 0xff));
    p->push_back((unsigned char)((v >> 8) & 0xff));
}
void Put32(std::vector<unsigned char>* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p->push_back((unsigned char)(v >> (8 * i)));
}
// Needs i + 3 inside b. The top byte is cast first because shifting it as a plain int by 24 could
// reach the sign bit.
uint32_t Get32(const std::vector<unsigned char>& b, size_t i) {
    return b[i] | (b[i + 1] << 8) | (b[i + 2] << 16) | ((uint32_t)b[i + 3] << 24);
}

// Uncompressed TGA with every pixel the same grey.
std::vector<unsigned char> Tga(int w, int h, int iChannels) {
    // Type 3 is grey and 2 is true colour. Two channels also get type 2, at 16 bits a pixel, which
    // the refusal test uses as a channel count the reader rejects.
    std::vector<unsigned char> out = {0, 0, (unsigned char)(iChannels == 1 ? 3 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Put16(&out, w);
    Put16(&out, h);
    out.push_back((unsigned char)(iChannels * 8));
    out.push_back(iChannels == 4 ? 8 : 0);
    out.resize(out.size() + (size_t)w * h * iChannels, 128);
    return out;
}

// DDS header with DXT5 blocks of zeros for iMips levels.
std::vector<unsigned char> Dds(int w, int h, int iMips, const char* pstrCode = "DXT5") {
    // The mark and the 31 header words make 128 bytes, after which the blocks start.
    std::vector<unsigned char> out = {'D', 'D', 'S', ' '};
    std::vector<uint32_t> header(31, 0);
    header[0] = 124;
    header[1] = 0x1007 | (iMips > 1 ? 0x20000 : 0);
    header[2] = (uint32_t)h;
    header[3] = (uint32_t)w;
    header[6] = (uint32_t)iMips;
    header[18] = 32;
    header[19] = 4;
    // Exactly four characters are copied, so pstrCode must have at least four.
    memcpy(&header[20], pstrCode, 4);
    for (uint32_t v : header) Put32(&out, v);
    int iBytes = 0;
    // Sides halve but stop at 1, and each level is rounded up to whole 4 x 4 blocks of 16 bytes.
    // 64 x 64 with 7 levels gives 4096, 1024, 256, 64, then 16 three times, since 2 x 2 and 1 x 1
    // still fill a block. A count of 0 writes one level.
    for (int i = 0, lw = w, lh = h; i < (iMips > 0 ? iMips : 1); i++, lw = lw > 1 ? lw / 2 : 1, lh = lh > 1 ? lh / 2 : 1) {
        iBytes += ((lw + 3) / 4) * ((lh + 3) / 4) * 16;
    }
    out.resize(out.size() + iBytes, 0);
    return out;
}

class LoadTest : public GlTest {
  protected:
    // The file on disk has no extension and is overwritten by each call, so the kind of image can
    // only be told from pstrName or the bytes. A null result is handed back for the caller to
    // judge.
    tqTexture* Load(const char* pstrName, const std::vector<unsigned char>& bytes, int iFormat = GL_RGBA,
                    int bMipmap = 0) {
        std::string strPath = m_pEnv->Dir().File("image");
        EXPECT_TRUE(tqTest_WriteFile(strPath, bytes));
        FILE* pFile = fopen(strPath.c_str(), "rb");
        tqTexture* t = tqOgl_LoadTexture(pstrName, pFile, iFormat, 1, bMipmap, TQ_WRAP_CLAMP_TO_EDGE);
        EXPECT_EQ(0, fclose(pFile)) << "the stream stays open for the caller";
        return t;
    }
};
}  // namespace

TEST_F(LoadTest, OtherSizesAreScaledDownToPowersOfTwoOnAnyDriver) {
    tqTexture* t = Load("Wall.tga", Tga(300, 200, 3));
    ASSERT_NE(nullptr, t) << m_pLog->All();
    EXPECT_EQ(256, t->iTextureWidth);
    EXPECT_EQ(128, t->iTextureHeight);
    EXPECT_TRUE(m_pLog->Has("tqOgl_LoadTexture", "Image was rescaled from 300 x 200 to 256 x 128\n"));
    std::vector<unsigned char> texels(256 * 128 * 4);
    glBindTexture(GL_TEXTURE_2D, t->hTextureGL);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    // Red of the last texel in the last row; Tga fills every channel with 128, so scaling must
    // leave that value.
    EXPECT_EQ(128, texels[(127 * 256 + 255) * 4]) << "the whole image is covered";
    tqOgl_FreeTexture(t);

    // With this limit 3000 may not stop at 2048, the next lower power of two, but has to go down
    // to 1024; 10 becomes 8.
    pOgl->iMaxTextureSize = 1024;
    t = Load("Strip.tga", Tga(3000, 10, 1), GL_LUMINANCE);
    ASSERT_NE(nullptr, t) << m_pLog->All();
    EXPECT_EQ(1024, t->iTextureWidth);
    EXPECT_EQ(8, t->iTextureHeight);
    tqOgl_FreeTexture(t);

    t = Load("Sky.bmp", [] {
        std::vector<unsigned char> b = {'B', 'M'};
        Put32(&b, 54 + 2 * 2 * 3);
        Put32(&b, 0);
        Put32(&b, 54);
        Put32(&b, 40);
        Put32(&b, 2);
        Put32(&b, 2);
        Put16(&b, 1);
        Put16(&b, 24);
        // Fills the remaining 24 bytes of the 40-byte info header, so the pixels start at offset
        // 54 as stated above.
        for (int i = 0; i < 6; i++) Put32(&b, 0);
        // Rows of two pixels padded to 8 bytes: blue, green, red.
        unsigned char rows[16] = {255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 9, 9, 9, 0, 0};
        b.insert(b.end(), rows, rows + 16);
        return b;
    }());
    ASSERT_NE(nullptr, t) << m_pLog->All();
    EXPECT_TRUE(m_pLog->Has("tqImage_Read", "Image is bmp\n"));
    unsigned char acTexels[16];
    glBindTexture(GL_TEXTURE_2D, t->hTextureGL);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, acTexels);
    // Both BMP and OpenGL start with the bottom row, so texels come back in file order, with blue
    // and red swapped: the file's 255, 0, 0 reads as 0, 0, 255.
    EXPECT_EQ(0, acTexels[0]);
    EXPECT_EQ(255, acTexels[2]) << "first pixel blue";
    EXPECT_EQ(255, acTexels[5]) << "second pixel green";
    EXPECT_EQ(255, acTexels[8]) << "upper row starts red";
    tqOgl_FreeTexture(t);
}

TEST_F(LoadTest, RefusalsNameTheImage) {
    // A header of the largest sides a BMP can state: its size must be refused before it is
    // multiplied out.
    auto HugeBmp = [](int iBits) {
        // Only the 54 header bytes exist. In 32-bit arithmetic 0x7fffffff times itself wraps round
        // to 1, so a check made after the multiplication would see a tiny image.
        std::vector<unsigned char> b = {'B', 'M'};
        for (uint32_t v : {54u, 0u, 54u, 40u, 0x7fffffffu, 0x7fffffffu}) Put32(&b, v);
        Put16(&b, 1);
        Put16(&b, iBits);
        for (int i = 0; i < 6; i++) Put32(&b, 0);
        return b;
    };
    struct Row {
        const char* pstrName;
        std::vector<unsigned char> bytes;
        const char* pstrGroup;  // decoding errors are the reader's, upload refusals the loader's
        const char* pstrLine;
    } rows[] = {
        {"Wall.Bmp", Tga(4, 4, 3), "[error] tqImage_Read", "Unsupported texture format for 'Wall.Bmp'\n"},
        {"Wall.Tga", Tga(4, 4, 3), "[error] tqImage_Read", "Unsupported texture format for 'Wall.Tga'\n"},
        {"Grey.tga", Tga(4, 4, 2), "[error] tqImage_Read", "!Invalid channel count 2 for 'Grey.tga'\n"},
        {"Odd.dds", Dds(256, 100, 1), "[error] tqOgl_LoadTexture", "Dxt image 'Odd.dds' not powers of two\n"},
        {"Huge.bmp", HugeBmp(32), "[error] tqImage_Read",
         "!'Huge.bmp' of 2147483647 x 2147483647 pixels is empty or too large\n"},
        {"Huge3.bmp", HugeBmp(24), "[error] tqImage_Read",
         "!'Huge3.bmp' of 2147483647 x 2147483647 pixels is empty or too large\n"},
    };
    for (const Row& r : rows) {
        // Without this, a line logged for an earlier row could satisfy the check for this one.
        m_pLog->Clear();
        EXPECT_EQ(nullptr, Load(r.pstrName, r.bytes)) << r.pstrName;
        EXPECT_TRUE(m_pLog->Has(r.pstrGroup, r.pstrLine)) << m_pLog->All();
    }
    // These 32768 bytes do not come from the rows above, whose loads all return null; a texture
    // left behind by a refused load would raise the count.
    EXPECT_EQ(2 * 64 * 64 * 4, pOgl->iVideoMemoryUsed) << "nothing was created";
}

TEST_F(LoadTest, CompressedImagesBecomeTheWhiteTextureWithoutS3tc) {
    tqTexture* t = Load("Stone.dds", Dds(64, 64, 7), GL_RGBA, 1);
    ASSERT_NE(nullptr, t) << m_pLog->All();
    EXPECT_NE(tqOgl_GetWhiteTexture(), t);
    EXPECT_EQ(4096 + 1024 + 256 + 64 + 16 + 16 + 16, t->iVideoBytes) << "every level, once";
    tqOgl_FreeTexture(t);
    t = Load("Stone.dds", Dds(64, 64, 7));
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(4096, t->iVideoBytes) << "without mipmaps only the first level is uploaded";
    tqOgl_FreeTexture(t);
    // The reader takes DXT3 as well, so texture creation must make it.
    t = Load("Glass.dds", Dds(64, 64, 1, "DXT3"));
    ASSERT_NE(nullptr, t) << m_pLog->All();
    EXPECT_NE(tqOgl_GetWhiteTexture(), t);
    // DXT3 blocks take 16 bytes like DXT5, so 16 x 16 blocks come to 4096 again.
    EXPECT_EQ(4096, t->iVideoBytes);
    tqOgl_FreeTexture(t);

    int iSaved = GLAD_GL_EXT_texture_compression_s3tc;
    GLAD_GL_EXT_texture_compression_s3tc = 0;
    t = Load("Stone.dds", Dds(64, 64, 7));
    // The flag is global, so it is put back before the check and later tests see the driver's real
    // value.
    GLAD_GL_EXT_texture_compression_s3tc = iSaved;
    EXPECT_EQ(tqOgl_GetWhiteTexture(), t) << "shared: the caller neither changes nor frees it";
}

namespace {
class ScreenshotTest : public GlTest {
  protected:
    void SetUp() override {
        // The size is set before the base set-up runs, so that it is already in place there.
        m_iWidth = 1366;
        m_iHeight = 40;
        GlTest::SetUp();
    }
};
}  // namespace

TEST_F(ScreenshotTest, AFrameWhoseRowsAreNotWholeWordsMakesAPaddedBmp) {
    Begin2D();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1, 0, 0);
    tqOgl_DrawQuad(1365, 0, 1, 1, 0);  // bottom-right pixel red
    std::string strBad = m_pEnv->Dir().File("missing/shot.bmp");
    std::string strGood = m_pEnv->Dir().File("shot.bmp");
    // The folder of the first path does not exist, so success here means the second path was used.
    ASSERT_EQ(1, tqOgl_Screenshot(strBad.c_str(), strGood.c_str())) << m_pLog->All();
    std::vector<unsigned char> b = tqTest_ReadFile(strGood);
    const uint32_t uiRow = 4100;  // 1366 x 3 = 4098, filled up to a multiple of four
    ASSERT_EQ(54 + uiRow * 40, b.size());
    EXPECT_EQ('B', b[0]);
    EXPECT_EQ('M', b[1]);
    EXPECT_EQ(b.size(), Get32(b, 2));
    EXPECT_EQ(54u, Get32(b, 10));
    EXPECT_EQ(1366u, Get32(b, 18));
    EXPECT_EQ(40u, Get32(b, 22));
    EXPECT_EQ(24, b[28]);
    EXPECT_EQ(uiRow * 40, Get32(b, 34));
    // The bottom row comes first in the file, so its last pixel starts at 54 + 4095 = 4149 and the
    // two padding bytes follow at 4152.
    const unsigned char* pLast = &b[54 + 1365 * 3];
    EXPECT_EQ(0, pLast[0]);
    EXPECT_EQ(255, pLast[2]) << "blue, green, red: the red pixel at the end of the bottom row";
    EXPECT_EQ(0, b[54 + 4098]) << "padding bytes";

    m_pLog->Clear();
    // With no second path to fall back on, the same failure must be reported.
    EXPECT_EQ(0, tqOgl_Screenshot(strBad.c_str(), nullptr));
    EXPECT_TRUE(m_pLog->Has("[error] tqOgl_Screenshot", "!tqBmp_Write\n"));
}
