// Pictures: DDS and TGA files as the viewer's readers expect them, decoding, resampling.
#include <gtest/gtest.h>

#include <cstring>

#include "authoring/auth_image.h"
#include "core/bytes.h"
#include "tests/authoring/reference_reader.h"
#include "tests/support/test_support.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace {

// Checks the image code by encoding small generated pictures, then reading the resulting bytes
// back by offset. The DDS test also decodes one block with its own small DXT1 decoder and compares
// sizes with a separate reference reader. The PNG test works the other way, building a file in
// memory and handing it to the decoder. Pictures hold four bytes per texel in RGBA order with the
// bottom row first, and the TGA and PNG tests depend on that row order. Each test creates its
// environment first and frees the pictures and buffers it filled.
void Fill(tqAuthPicture* pPicture, unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
    for (int i = 0; i < pPicture->iWidth * pPicture->iHeight; i++) {
        unsigned char* p = pPicture->pucPixels + 4 * i;
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = a;
    }
}

// The colour of the first texel of a DXT1 block.
void DecodeFirstTexel(const unsigned char* pBlock, int aiOut[3]) {
    // The block starts with two little-endian 5:6:5 end colours. Each channel is widened to 0..255
    // with truncation, so a 5-bit 24 becomes 24 * 255 / 31 = 197.
    uint16_t c0 = tqLe_GetU16(pBlock), c1 = tqLe_GetU16(pBlock + 2);
    int a0[3] = {(c0 >> 11) * 255 / 31, ((c0 >> 5) & 63) * 255 / 63, (c0 & 31) * 255 / 31};
    int a1[3] = {(c1 >> 11) * 255 / 31, ((c1 >> 5) & 63) * 255 / 63, (c1 & 31) * 255 / 31};
    // Two bits per texel follow the end colours; the lowest two of byte 4 belong to the first
    // texel.
    int iIndex = pBlock[4] & 3;
    for (int k = 0; k < 3; k++) {
        int v = a0[k];
        if (iIndex == 1) v = a1[k];
        // The order of the raw end colours picks the mode: c0 > c1 gives two blends in thirds,
        // otherwise index 2 is the midpoint and index 3 is black. With ends 200 and 100, index 2
        // gives 166 in the first mode and 150 in the second.
        if (iIndex == 2) v = c0 > c1 ? (2 * a0[k] + a1[k]) / 3 : (a0[k] + a1[k]) / 2;
        if (iIndex == 3) v = c0 > c1 ? (a0[k] + 2 * a1[k]) / 3 : 0;
        aiOut[k] = v;
    }
}

// Write callback for stb; it appends, so the file comes out whole however many pieces it arrives
// in.
void CollectPng(void* pContext, void* pData, int nBytes) {
    auto* pOut = static_cast<std::vector<unsigned char>*>(pContext);
    pOut->insert(pOut->end(), (unsigned char*)pData, (unsigned char*)pData + nBytes);
}

}  // namespace

TEST(Images, DdsCarriesEveryMipLevel) {
    tqTestEnv env;
    struct Case {
        int iFormat, iWidth, iHeight, bMips, nLevels;
        // Bytes after the 128-byte header, over all levels. A DXT1 block of 4 x 4 texels takes 8
        // bytes and a DXT5 block 16, and a level smaller than a block still takes a whole one.
        long long iDataSize;
    } cases[] = {
        // 64 x 32 DXT1, levels down to 1 x 1: 16 x 8, 8 x 4, 4 x 2, 2 x 1 and three single blocks.
        {TQ_DDS_DXT1, 64, 32, 1, 7, 1024 + 256 + 64 + 16 + 8 + 8 + 8},
        // 256 x 256 DXT5 with 9 levels, the size the viewer counts for it.
        {TQ_DDS_DXT5, 256, 256, 1, 9, 87408},
        {TQ_DDS_DXT5, 8, 8, 0, 1, 64},
    };
    for (const Case& c : cases) {
        tqAuthPicture picture;
        ASSERT_EQ(1, tqAuthPicture_Alloc(&picture, c.iWidth, c.iHeight));
        Fill(&picture, 200, 100, 50, 255);
        tqAuthBuffer out = {};
        ASSERT_EQ(1, tqAuthImage_EncodeDds(&picture, c.iFormat, c.bMips, &out));
        ASSERT_EQ((size_t)(128 + c.iDataSize), out.iSize) << c.iWidth;
        const unsigned char* p = out.pucData;
        EXPECT_EQ(0, memcmp(p, "DDS ", 4));
        EXPECT_EQ(124u, tqLe_GetU32(p + 4));
        // Height comes before width in the header; the 64 x 32 case would reveal a swap.
        EXPECT_EQ((uint32_t)c.iHeight, tqLe_GetU32(p + 12));
        EXPECT_EQ((uint32_t)c.iWidth, tqLe_GetU32(p + 16));
        EXPECT_EQ((uint32_t)c.nLevels, tqLe_GetU32(p + 28));
        EXPECT_EQ(0, memcmp(p + 84, c.iFormat == TQ_DDS_DXT1 ? "DXT1" : "DXT5", 4));
        // Both size calculations start from the encoded bytes and must arrive at the length really
        // written.
        EXPECT_EQ((long long)out.iSize, tqAuthImage_ExpectedFileSize(TQ_IMAGE_KIND_DDS, p, (int)out.iSize));
        EXPECT_EQ((long long)out.iSize, tqRef_ImageSize("x.dds", p, out.iSize));
        // A one-colour picture decodes back to that colour.
        if (c.iFormat == TQ_DDS_DXT1) {
            int aiColor[3];
            DecodeFirstTexel(p + 128, aiColor);
            // The tolerances are about one quantisation step: 255 / 31 is roughly 8 for red and
            // blue, 255 / 63 roughly 4 for green.
            EXPECT_NEAR(200, aiColor[0], 8);
            EXPECT_NEAR(100, aiColor[1], 4);
            EXPECT_NEAR(50, aiColor[2], 8);
        }
        tqAuthBuffer_Free(&out);
        tqAuthPicture_Free(&picture);
    }
    // The viewer refuses compressed images whose sides are not powers of two; so does the encoder.
    tqAuthPicture odd;
    ASSERT_EQ(1, tqAuthPicture_Alloc(&odd, 48, 32));
    tqAuthBuffer out = {};
    tqLogCapture capture;
    // The height of 32 would pass, so this shows that one unsuitable side is enough for refusal.
    EXPECT_EQ(0, tqAuthImage_EncodeDds(&odd, TQ_DDS_DXT1, 1, &out));
    EXPECT_TRUE(capture.Has("[error] tqAuthImage_EncodeDds", "!picture 48 x 32 is not a power of two\n"));
    tqAuthBuffer_Free(&out);
    tqAuthPicture_Free(&odd);
}

TEST(Images, TgaIsBottomUpBgr) {
    tqTestEnv env;
    tqAuthPicture picture;
    ASSERT_EQ(1, tqAuthPicture_Alloc(&picture, 3, 2));
    Fill(&picture, 0, 0, 0, 255);
    unsigned char* pBottomLeft = picture.pucPixels;
    // Four different values in one texel make any swapped channel or flipped row visible against
    // the black rest.
    pBottomLeft[0] = 10;
    pBottomLeft[1] = 20;
    pBottomLeft[2] = 30;
    pBottomLeft[3] = 40;
    for (int bAlpha = 0; bAlpha < 2; bAlpha++) {
        tqAuthBuffer out = {};
        ASSERT_EQ(1, tqAuthImage_EncodeTga(&picture, bAlpha, &out));
        const unsigned char* p = out.pucData;
        int nBytes = bAlpha ? 4 : 3;
        // An 18-byte header and 3 x 2 texels without row padding: 36 bytes without alpha, 42 with
        // it.
        ASSERT_EQ((size_t)(18 + 6 * nBytes), out.iSize);
        // Type 2 is uncompressed true colour.
        EXPECT_EQ(2, p[2]);
        EXPECT_EQ(3, tqLe_GetU16(p + 12));
        EXPECT_EQ(2, tqLe_GetU16(p + 14));
        EXPECT_EQ(8 * nBytes, p[16]);
        EXPECT_EQ(bAlpha ? 8 : 0, p[17]);  // alpha bits, origin bits clear
        // The first stored texel is the marked bottom-left one, with its 10, 20, 30 written in
        // reverse as blue, green, red.
        EXPECT_EQ(30, p[18]);
        EXPECT_EQ(20, p[19]);
        EXPECT_EQ(10, p[20]);
        if (bAlpha) {
            EXPECT_EQ(40, p[21]);
        }
        EXPECT_EQ((long long)out.iSize, tqAuthImage_ExpectedFileSize(TQ_IMAGE_KIND_TGA, p, (int)out.iSize));
        tqAuthBuffer_Free(&out);
    }
    tqAuthPicture_Free(&picture);
}

TEST(Images, DecodesPngBottomRowFirst) {
    tqTestEnv env;
    // 2 x 2 PNG, rows from the top: red, green / blue, white (transparent).
    const unsigned char aucPixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 0};
    std::vector<unsigned char> png;
    // The last argument is the row stride: 2 texels of 4 bytes.
    ASSERT_NE(0, stbi_write_png_to_func(CollectPng, &png, 2, 2, 4, aucPixels, 8));
    tqAuthPicture picture;
    ASSERT_EQ(1, tqAuthImage_Decode(png.data(), (int)png.size(), "tiny.png", &picture));
    ASSERT_EQ(2, picture.iWidth);
    ASSERT_EQ(2, picture.iHeight);
    EXPECT_EQ(0, memcmp(picture.pucPixels, aucPixels + 8, 8));  // first stored row: the bottom one
    EXPECT_EQ(0, memcmp(picture.pucPixels + 8, aucPixels, 8));
    // The white texel's alpha of 0 is what makes this true; the other three are opaque.
    EXPECT_EQ(1, tqAuthPicture_HasAlpha(&picture));
    // Freed here because the same variable is passed to the failing decodes below.
    tqAuthPicture_Free(&picture);

    // A damaged file is refused with its name.
    png.resize(png.size() / 2);
    tqLogCapture capture;
    EXPECT_EQ(0, tqAuthImage_Decode(png.data(), (int)png.size(), "tiny.png", &picture));
    EXPECT_TRUE(capture.Contains("'tiny.png'")) << capture.All();
    const unsigned char aucJunk[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(0, tqAuthImage_Decode(aucJunk, 5, "junk.jpg", &picture));
}

TEST(Images, PowerOfTwoSizesAndResampling) {
    tqTestEnv env;
    // Each row is size, upper limit, expected result. Ties go up: 3 gives 4, 6 gives 8 and 96
    // gives 128, while 90 is nearer to 64. 5000 is held to the limit of 1024.
    const int aaCases[][3] = {{1, 1024, 1}, {3, 1024, 4}, {5, 1024, 4}, {6, 1024, 8}, {90, 1024, 64},
                              {96, 1024, 128}, {300, 1024, 256}, {5000, 1024, 1024}, {700, 512, 512}};
    for (const auto& c : aaCases) EXPECT_EQ(c[2], tqAuthImage_NearestPow2(c[0], c[1])) << c[0];

    // Shrinking 4 x 4 to 2 x 2 averages exact 2 x 2 blocks.
    tqAuthPicture in, out;
    ASSERT_EQ(1, tqAuthPicture_Alloc(&in, 4, 4));
    for (int y = 0; y < 4; y++) {
        // Only red is set, from 0 at the first texel to 3 * 10 + 3 * 40 = 150 at the last; the
        // checks below read red alone.
        for (int x = 0; x < 4; x++) in.pucPixels[4 * (y * 4 + x)] = (unsigned char)(x * 10 + y * 40);
    }
    ASSERT_EQ(1, tqAuthImage_Resample(&in, 2, 2, &out));
    // The + 2 rounds the division by 4 to nearest; here 102 / 4 gives 25.
    EXPECT_EQ((0 + 10 + 40 + 50 + 2) / 4, out.pucPixels[0]);
    EXPECT_EQ((20 + 30 + 60 + 70 + 2) / 4, out.pucPixels[4]);
    EXPECT_EQ((80 + 90 + 120 + 130 + 2) / 4, out.pucPixels[8]);
    tqAuthPicture_Free(&out);
    // Enlarging keeps the corners.
    ASSERT_EQ(1, tqAuthImage_Resample(&in, 8, 8, &out));
    EXPECT_EQ(0, out.pucPixels[0]);
    // Texel 63 is the last of the 8 x 8 result, opposite the first one.
    EXPECT_EQ(150, out.pucPixels[4 * 63]);
    tqAuthPicture_Free(&out);
    tqAuthPicture_Free(&in);
}
