/*
 * Checks the image readers and writers, the DXT size arithmetic and the scaler against small
 * images whose expected bytes are written out or recomputed beside the call. The TGA, BMP and DDS
 * checks read the header first and the data second from the same stream, because the header
 * supplies the sizes that the pixel buffer needs. Pixels are expected red first and without row
 * padding, whatever order and padding the file has. Tests that look at refusals also hold a
 * tqLogCapture and compare the logged line as well as the return value.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "resources/image.h"
#include "tests/resources/fixtures.h"
#include "tests/support/test_support.h"

namespace {

// Header and data of a TGA in one go; "<refused>" when either fails.
tqByteList DecodeTga(const tqByteList& file, int* piBytesPerPixel = nullptr, long* piPosAfter = nullptr) {
    // The stream is opened here and closed before returning, so callers see just the bytes, the
    // pixel size and the end position.
    FILE* pFile = tqFixture_Open(file);
    int w = 0, h = 0, b = 0;
    tqByteList out;
    if (tqTga_ReadHeader(pFile, &w, &h, &b)) {
        // Casting w first makes the whole product size_t. The 0xcd fill makes pixels that the
        // reader fails to write show up in the comparison.
        out.assign((size_t)w * h * b, 0xcd);
        // Failed data gives the single byte '?', while a refused header leaves the list empty, so
        // a mismatch tells which of the two steps stopped.
        if (!tqTga_ReadData(pFile, (int)out.size(), out.data())) out = {'?'};
    }
    if (piBytesPerPixel) *piBytesPerPixel = b;
    // The position must be taken before fclose, and it is reported whether or not decoding
    // succeeded.
    if (piPosAfter) *piPosAfter = ftell(pFile);
    fclose(pFile);
    return out;
}

// Unlike DecodeTga, this needs all three output pointers to be valid, since the buffer size is
// computed through them. A missing file, a refused header and failed data all give an empty list.
tqByteList DecodeBmp(const std::string& strPath, int* piWidth, int* piHeight, int* piBytes) {
    FILE* pFile = fopen(strPath.c_str(), "rb");
    tqByteList out;
    if (!pFile) return out;
    if (tqBmp_ReadHeader(pFile, piWidth, piHeight, piBytes)) {
        out.assign((size_t)*piWidth * *piHeight * *piBytes, 0xcd);
        if (!tqBmp_ReadData(pFile, (int)out.size(), out.data())) out.clear();
    }
    fclose(pFile);
    return out;
}

}  // namespace

// The fixture arguments are image type, width, height, bits per pixel, alpha bits and payload. In
// a run-length packet the high bit marks a run and the low seven bits hold the count minus one, so
// 0x82 is a run of three. In the row-crossing case 0x00 fills the first pixel of a 2 x 2 image and
// the run of three covers the last pixel of that row and both of the next.
TEST(Tga, DecodesUncompressedAndRunLengthData) {
    tqTestEnv env;
    struct Case {
        const char* pstrWhat;
        tqByteList file;
        int iBytesPerPixel;
        tqByteList pixels;  // red first
    } cases[] = {
        {"24-bit, blue-green-red swapped",
         tqFixture_Tga(2, 2, 1, 24, 0, {1, 2, 3, 4, 5, 6}), 3, {3, 2, 1, 6, 5, 4}},
        {"32-bit with 8 alpha bits",
         tqFixture_Tga(2, 1, 2, 32, 8, {10, 20, 30, 40, 50, 60, 70, 80}), 4, {30, 20, 10, 40, 70, 60, 50, 80}},
        {"grey is copied as is", tqFixture_Tga(3, 3, 1, 8, 0, {9, 8, 7}), 1, {9, 8, 7}},
        {"identification field skipped",
         tqFixture_Tga(2, 1, 1, 24, 0, {1, 2, 3}, 5), 3, {3, 2, 1}},
        {"run, raw run, and a last packet of one raw pixel",
         tqFixture_Tga(10, 4, 2, 24, 0,
                       {0x82, 1, 2, 3,                                    // 3 x (1, 2, 3)
                        0x03, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,   // 4 raw pixels
                        0x00, 16, 17, 18}),                               // 1 raw pixel
         3, {3, 2, 1, 3, 2, 1, 3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10, 15, 14, 13, 18, 17, 16}},
        {"a run crossing the row end",
         tqFixture_Tga(10, 2, 2, 24, 0, {0x00, 1, 2, 3, 0x82, 4, 5, 6}), 3,
         {3, 2, 1, 6, 5, 4, 6, 5, 4, 6, 5, 4}},
        {"run-length grey", tqFixture_Tga(11, 3, 1, 8, 0, {0x81, 200, 0x00, 7}), 1, {200, 200, 7}},
        {"run-length 32-bit with alpha",
         tqFixture_Tga(10, 2, 1, 32, 8, {0x81, 1, 2, 3, 4}), 4, {3, 2, 1, 4, 3, 2, 1, 4}},
    };
    for (const Case& c : cases) {
        int b = 0;
        EXPECT_EQ(c.pixels, DecodeTga(c.file, &b)) << c.pstrWhat;
        EXPECT_EQ(c.iBytesPerPixel, b) << c.pstrWhat;
    }
}

TEST(Tga, RunLengthReaderLeavesTheStreamRightAfterTheImage) {
    tqTestEnv env;
    // The fixture gets an empty payload, so this is all that precedes the pixel data; the packets
    // are appended once they are built.
    tqByteList file = tqFixture_Tga(10, 300, 200, 32, 8, {});
    // Long enough to need several chunks: alternate raw and run packets over 60 000 pixels.
    tqByteList expected;
    tqByteBuilder payload;
    for (int iDone = 0; iDone < 300 * 200;) {
        // Lengths stay within 1 to 128, the range of a seven-bit count minus one. The check below
        // shortens the last packet to the pixels that remain: at iDone 59903 the formula gives
        // 128, but 97 are left.
        int n = 1 + iDone % 128;
        if (n > 300 * 200 - iDone) n = 300 * 200 - iDone;
        if (iDone % 2) {
            // The low byte of iDone becomes the alpha, so neighbouring runs differ and a run of
            // the wrong length shifts the result. The stored colour 1, 2, 3 is expected back as 3,
            // 2, 1.
            payload.U8(0x80 | (n - 1)).U8(1).U8(2).U8(3).U8(iDone & 0xff);
            for (int i = 0; i < n; i++) expected.insert(expected.end(), {3, 2, 1, (unsigned char)(iDone & 0xff)});
        } else {
            payload.U8(n - 1);
            for (int i = 0; i < n; i++) {
                unsigned char v = (unsigned char)(i * 13);
                payload.U8(v).U8(v + 1).U8(v + 2).U8(255);
                expected.insert(expected.end(), {(unsigned char)(v + 2), (unsigned char)(v + 1), v, 255});
            }
        }
        iDone += n;
    }
    file.insert(file.end(), payload.bytes.begin(), payload.bytes.end());
    // The end is noted before the trailing bytes go in. Those bytes give a reader that fetches in
    // chunks something to overrun, in which case ftell would no longer match iEnd.
    long iEnd = (long)file.size();
    file.insert(file.end(), {'n', 'e', 'x', 't'});
    long iPos = 0;
    EXPECT_EQ(expected, DecodeTga(file, nullptr, &iPos));
    EXPECT_EQ(iEnd, iPos);
}

// The writer takes padded rows with blue first and the reader gives back tight rows with red
// first, so the test builds both forms from one pattern. The file is also compared with one built
// by the fixture, so that matching mistakes in writer and reader cannot cancel out.
TEST(Bmp, WriteAndReadRoundTrip) {
    tqTestEnv env;
    tqLogCapture capture;
    struct Case {
        int w, h, b;
    } cases[] = {{1366, 3, 3}, {5, 2, 3}, {4, 3, 4}, {7, 2, 1}, {1, 1, 3}, {2, 2, 4}};
    for (const Case& c : cases) {
        // BMP rows are padded to a multiple of four bytes: 1366 pixels of 3 bytes take 4098 and
        // become 4100, while 4 pixels of 4 bytes stay at 16.
        size_t iRow = ((size_t)c.w * c.b + 3) / 4 * 4;
        tqByteList rows(iRow * c.h, 0), expected;
        for (int y = 0; y < c.h; y++) {
            for (int x = 0; x < c.w; x++) {
                unsigned char* p = &rows[y * iRow + (size_t)x * c.b];
                // The value depends on column, row and channel, so swapped channels or a wrong row
                // stride change the bytes.
                for (int k = 0; k < c.b; k++) p[k] = (unsigned char)(x * 3 + y * 101 + k * 57);
                // Channels the pixel lacks are set to zero instead of being read, because the last
                // pixel of the buffer may have nothing after it. Just the first c.b bytes are
                // copied to expected.
                unsigned char px[4] = {p[0], c.b > 1 ? p[1] : (unsigned char)0, c.b > 2 ? p[2] : (unsigned char)0,
                                       c.b > 3 ? p[3] : (unsigned char)0};
                if (c.b >= 3) std::swap(px[0], px[2]);
                expected.insert(expected.end(), px, px + c.b);
            }
        }
        std::string strPath = env.Dir().File("round.bmp");
        ASSERT_EQ(1, tqBmp_Write(strPath.c_str(), c.w, c.h, c.b, rows.data()));
        tqByteList file = tqTest_ReadFile(strPath);
        // 54 is the 14-byte file header plus the 40-byte information header. The same sum is
        // expected for one byte per pixel, so no palette is counted there.
        ASSERT_EQ(54 + rows.size(), file.size()) << c.w;
        EXPECT_EQ(tqFixture_Bmp(c.w, c.h, c.b, rows), file) << "headers of " << c.w << " x " << c.h;
        int w = 0, h = 0, b = 0;
        EXPECT_EQ(expected, DecodeBmp(strPath, &w, &h, &b)) << c.w << " x " << c.h << " x " << c.b;
        EXPECT_EQ(c.w, w);
        EXPECT_EQ(c.h, h);
        EXPECT_EQ(c.b, b);
    }
    // The folder does not exist, so the write fails when the file is begun; the zero width further
    // down is refused for its dimensions instead.
    std::string strMissing = env.Dir().File("no/such/folder/shot.bmp");
    unsigned char acPixel[4] = {0};
    EXPECT_EQ(0, tqBmp_Write(strMissing.c_str(), 1, 1, 3, acPixel));
    EXPECT_TRUE(capture.Has("[error] tqBmp_Write", ("!tqFile_BeginWrite : '" + strMissing + "'\n").c_str()));
    EXPECT_EQ(0, tqBmp_Write(env.Dir().File("bad.bmp").c_str(), 0, 1, 3, acPixel));
    EXPECT_TRUE(capture.Has("[error] tqBmp_Write", "!invalid image 0 x 1 x 3\n"));
}

// Sizes count 4 x 4 blocks, rounded up in both directions, at 8 bytes for DXT1 and 16 for DXT3 and
// DXT5. A 5 x 5 DXT1 image needs 2 x 2 blocks, hence 32 bytes. The 8 x 2 DXT5 chain adds 32 + 16 +
// 16 + 16 = 80, as levels smaller than a block still take a whole one.
TEST(Dxt, CompressedSizes) {
    struct Case {
        int iFormat, w, h, iMips, iSize;
    } cases[] = {
        {TQ_GL_COMPRESSED_RGB_S3TC_DXT1, 1, 1, 1, 8},
        {TQ_GL_COMPRESSED_RGB_S3TC_DXT1, 5, 5, 1, 32},
        {TQ_GL_COMPRESSED_RGBA_S3TC_DXT5, 256, 256, 1, 65536},
        {TQ_GL_COMPRESSED_RGBA_S3TC_DXT3, 4, 8, 1, 32},
        {TQ_GL_COMPRESSED_RGBA_S3TC_DXT5, 256, 256, 0, 65536},  // 0 mip maps counts as one level
        {TQ_GL_COMPRESSED_RGB_S3TC_DXT1, 256, 256, 9, 43704},   // the whole chain to 1 x 1
        {TQ_GL_COMPRESSED_RGBA_S3TC_DXT5, 8, 2, 4, 80},         // 8x2, 4x1, 2x1, 1x1
        {TQ_GL_COMPRESSED_RGB_S3TC_DXT1, 2, 2, 5, 40},          // levels past 1 x 1 stay one block
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.iSize, tqDxt_ImageSize(c.iFormat, c.w, c.h, c.iMips)) << c.w << " x " << c.h << " / " << c.iMips;
        // With zero or one level the image size must equal the size of its single level.
        if (c.iMips <= 1) {
            EXPECT_EQ(c.iSize, tqDxt_LevelSize(c.iFormat, c.w, c.h));
        }
    }
}

// The size must cover the whole mip chain, since it is what the caller allocates and passes to
// tqDxt_ReadData. An unknown code still reads successfully, with format 0 and 16-byte blocks: 8 x
// 8 is four blocks, or 64 bytes.
TEST(Dxt, ReadsHeaderAndData) {
    tqTestEnv env;
    struct Case {
        const char* pstrCode;
        uint32_t w, h, uiMips;
        int iFormat, iComponents, iSize;
    } cases[] = {
        {"DXT1", 64, 32, 0, TQ_GL_COMPRESSED_RGB_S3TC_DXT1, 3, 1024},
        {"DXT3", 16, 16, 1, TQ_GL_COMPRESSED_RGBA_S3TC_DXT3, 4, 256},
        {"DXT5", 16, 16, 5, TQ_GL_COMPRESSED_RGBA_S3TC_DXT5, 4, 256 + 64 + 16 + 16 + 16},
        {"ATI2", 8, 8, 1, 0, 4, 64},  // not S3TC: texture creation refuses the format
    };
    for (const Case& c : cases) {
        tqByteList file = tqFixture_Dds(c.w, c.h, c.uiMips, c.pstrCode, (size_t)c.iSize);
        FILE* pFile = tqFixture_Open(file);
        // Format and mip count start at -1 because 0 is an expected result for both, so an output
        // left unset is noticed.
        int w = 0, h = 0, iComponents = 0, iFormat = -1, iSize = 0, iMips = -1;
        ASSERT_EQ(1, tqDxt_ReadHeader(pFile, &w, &h, &iComponents, &iFormat, &iSize, &iMips)) << c.pstrCode;
        EXPECT_EQ((int)c.w, w);
        EXPECT_EQ((int)c.h, h);
        EXPECT_EQ(c.iComponents, iComponents) << c.pstrCode;
        EXPECT_EQ(c.iFormat, iFormat) << c.pstrCode;
        EXPECT_EQ(c.iSize, iSize) << c.pstrCode;
        EXPECT_EQ((int)c.uiMips, iMips);
        tqByteList data((size_t)iSize);
        EXPECT_EQ(1, tqDxt_ReadData(pFile, iSize, data.data()));
        // The payload is the tail of the file, so counting back from the end avoids relying on the
        // header length.
        EXPECT_EQ(tqByteList(file.end() - iSize, file.end()), data);
        fclose(pFile);
    }
}

// The result is the largest power of two not above the dimension, capped at the maximum: 600 gives
// 512, and 3000 with a maximum of 2048 gives 2048. Refused input returns 0 and logs the reason.
TEST(Pow2, ComputeDimensionAndErrors) {
    tqTestEnv env;
    tqLogCapture capture;
    struct Case {
        int iDim, iMax, iResult;
        const char* pstrLine;  // error line, or null
    } cases[] = {
        {600, 2048, 512, nullptr},
        {300, 256, 256, nullptr},
        {5, 8, 4, nullptr},
        {512, 512, 512, nullptr},
        {1024, 2048, 1024, nullptr},
        {3000, 2048, 2048, nullptr},
        {2, 2, 2, nullptr},
        {1, 8, 0, "InDim==1\n"},
        {0, 8, 0, "InDim==0\n"},
        {-3, 8, 0, "InDim==-3\n"},  // would otherwise halve forever
        {5, 1, 0, "MaxPow2 == 1\n"},
        {5, 0, 0, "MaxPow2 == 0\n"},
        {5, 6, 0, "MaxPow2 != pow2\n"},
        {5, -4, 0, "MaxPow2 != pow2\n"},
    };
    for (const Case& c : cases) {
        // Clearing per case keeps an earlier error line from satisfying this check or spoiling the
        // one for an empty log.
        capture.Clear();
        EXPECT_EQ(c.iResult, tqCore_ComputePow2Dim(c.iDim, c.iMax)) << c.iDim << " / " << c.iMax;
        if (c.pstrLine) {
            EXPECT_TRUE(capture.Has("[error] tqCore_ComputePow2Dim", c.pstrLine)) << capture.All();
        } else {
            EXPECT_TRUE(capture.Lines().empty()) << capture.All();
        }
    }
    // The smallest int has a single bit set, so a test of bits alone would accept it; it must be
    // refused as negative. It is written as a subtraction because 2147483648 does not fit an int.
    struct Pow2Case {
        int v, bPow2;
    } pow2[] = {{1, 1}, {2, 1}, {3, 0}, {0, 0}, {-2, 0}, {1024, 1}, {1025, 0}, {1 << 30, 1}, {-2147483647 - 1, 0}};
    for (const Pow2Case& c : pow2) EXPECT_EQ(c.bPow2, tqCore_IsPow2(c.v)) << c.v;
}

TEST(ScaleImage, HalvingAveragesExactTwoByTwoBlocks) {
    tqTestEnv env;
    struct Case {
        int c, w, h;  // target size; the source is 2w x 2h
    } cases[] = {{1, 1, 1}, {1, 2, 2}, {3, 3, 2}, {4, 5, 4}, {4, 64, 32}};
    // A fixed seed gives the same pixels on each run with the same C library, so a failure can be
    // repeated.
    srand(7);
    for (const Case& c : cases) {
        int sw = 2 * c.w, sh = 2 * c.h;
        tqByteList src((size_t)sw * sh * c.c), dst((size_t)c.w * c.h * c.c, 0xcd), expected;
        for (auto& v : src) v = (unsigned char)(rand() & 0xff);
        for (int j = 0; j < c.h; j++) {
            for (int k = 0; k < c.w; k++) {
                for (int ch = 0; ch < c.c; ch++) {
                    // Row and column address a pixel of the source, whose rows are sw pixels wide;
                    // ch then picks the channel, so channels are averaged separately.
                    auto at = [&](int r, int col) { return (int)src[((size_t)r * sw + col) * c.c + ch]; };
                    int iSum = at(2 * j, 2 * k) + at(2 * j, 2 * k + 1) + at(2 * j + 1, 2 * k) + at(2 * j + 1, 2 * k + 1);
                    expected.push_back((unsigned char)(iSum / 4));  // the mean, truncated
                }
            }
        }
        ASSERT_EQ(1, tqCore_ScaleImage(c.c, sw, sh, src.data(), c.w, c.h, dst.data(), 1));
        EXPECT_EQ(expected, dst) << c.c << " channels, " << sw << " x " << sh;
    }
}

TEST(ScaleImage, BilinearNearestAndErrors) {
    tqTestEnv env;
    tqLogCapture capture;
    // 2 x 2 enlarged to 3 x 3: corners stay, edges are means of two, the centre the mean of four.
    tqByteList src = {0, 100, 200, 41};
    tqByteList dst(9, 0xcd);
    ASSERT_EQ(1, tqCore_ScaleImage(1, 2, 2, src.data(), 3, 3, dst.data(), 1));
    // Fractions are dropped: the right edge (100 + 41) / 2 = 70.5 gives 70, and the centre 341 / 4
    // gives 85.
    EXPECT_EQ((tqByteList{0, 50, 100, 100, 85, 70, 200, 120, 41}), dst);
    // Enlarging in one direction only takes the mean path: 2 x 4 to 3 x 2 averages the samples
    // under each target pixel (the last column has only one source column left).
    tqByteList tall = {10, 20, 30, 41, 0, 4, 8, 100}, tallOut(6);
    ASSERT_EQ(1, tqCore_ScaleImage(1, 2, 4, tall.data(), 3, 2, tallOut.data(), 1));
    // The first two columns both average all four samples of two rows: (10 + 20 + 30 + 41) / 4
    // gives 25. The last one averages 20 and 41, giving 30.
    EXPECT_EQ((tqByteList{25, 25, 30, 28, 28, 52}), tallOut);
    // Without the filter: the nearest sample with both ends lined up.
    tqByteList grid(16);
    for (int i = 0; i < 16; i++) grid[i] = (unsigned char)i;
    tqByteList nearest(4);
    ASSERT_EQ(1, tqCore_ScaleImage(1, 4, 4, grid.data(), 2, 2, nearest.data(), 0));
    EXPECT_EQ((tqByteList{0, 3, 12, 15}), nearest);
    tqByteList wide(7);
    // Seven samples over four step by 3 / 6 = 0.5, and a position halfway between two samples
    // takes the lower one: 0.5 gives 0 and 1.5 gives 1.
    ASSERT_EQ(1, tqCore_ScaleImage(1, 4, 1, grid.data(), 7, 1, wide.data(), 0));
    EXPECT_EQ((tqByteList{0, 0, 1, 1, 2, 2, 3}), wide);

    EXPECT_EQ(0, tqCore_ScaleImage(3, 0, 2, src.data(), 1, 1, dst.data(), 1));
    EXPECT_TRUE(capture.Has("[error] tqCore_ScaleImage", "!invalid arguments\n"));
}
