// Pictures: decoding, resampling, TGA and DDS encoding, and the image sizes the viewer expects.
#include <stb/stb_dxt.h>
#include <stb/stb_image.h>
#include <webp/decode.h>

#include <cstring>

#include "authoring/auth_image.h"
#include "core/log.h"
#include "core/mem.h"
#include "core/bytes.h"

namespace {

// Brings pictures into the one form the tools share, RGBA with the bottom row first, and encodes
// them from it as TGA or DDS. Decoding goes through libwebp or stb_image, resampling brings sides
// to powers of two, and DDS encoding halves the picture level by level and compresses each in 4 x
// 4 blocks. Separately, the size functions work out from a TGA, DDS or BMP header how long the
// file should be, giving -1 for forms they do not accept. Encoders append to a tqAuthBuffer, whose
// bFailed flag carries running out of memory up to the caller.
const uint32_t kDdsdCaps = 0x1, kDdsdHeight = 0x2, kDdsdWidth = 0x4, kDdsdPixelFormat = 0x1000;
const uint32_t kDdsdMipMapCount = 0x20000, kDdsdLinearSize = 0x80000;
const uint32_t kDdpfFourCC = 0x4;
const uint32_t kDdsCapsComplex = 0x8, kDdsCapsTexture = 0x1000, kDdsCapsMipMap = 0x400000;

// i & (i - 1) clears the lowest set bit, which leaves nothing only for a power of two: 8 & 7 is 0,
// 12 & 11 is 8. Zero would pass that test, hence i > 0.
int IsPow2(int i) { return i > 0 && (i & (i - 1)) == 0; }

int EndsWith(const char* pstrName, const char* pstrEnd) {
    size_t n = strlen(pstrName), m = strlen(pstrEnd);
    return n >= m && memcmp(pstrName + n - m, pstrEnd, m) == 0;
}

// WebP (glTF's WebP textures), which stb_image does not read.
int DecodeWebp(const unsigned char* pucData, int nBytes, const char* pstrName, tqAuthPicture* pOut) {
    int iWidth = 0, iHeight = 0;
    // The size is read and limited before any pixels are allocated.
    if (!WebPGetInfo(pucData, (size_t)nBytes, &iWidth, &iHeight) || iWidth <= 0 || iHeight <= 0 ||
        iWidth > TQ_IMAGE_MAX_SIDE || iHeight > TQ_IMAGE_MAX_SIDE) {
        tqCore_LogError("tqAuthImage_Decode", "!cannot decode image '%s' (not a WebP picture it can read)\n", pstrName);
        return 0;
    }
    if (!tqAuthPicture_Alloc(pOut, iWidth, iHeight)) {
        tqCore_LogError("tqAuthImage_Decode", "!tqAuthPicture_Alloc : '%s'\n", pstrName);
        return 0;
    }
    // Decoded with a negative stride, so that the bottom row comes first as pictures here keep it.
    size_t iRow = (size_t)iWidth * 4;
    // The first decoded row goes to the start of the last row in memory, and each further row
    // lands iRow bytes lower. For 4 x 3 pixels the rows start at bytes 32, 16 and 0.
    if (!WebPDecodeRGBAInto(pucData, (size_t)nBytes, pOut->pucPixels + iRow * (size_t)(iHeight - 1),
                            iRow * (size_t)iHeight, -(int)iRow)) {
        tqAuthPicture_Free(pOut);
        tqCore_LogError("tqAuthImage_Decode", "!cannot decode image '%s' (damaged WebP data)\n", pstrName);
        return 0;
    }
    return 1;
}

// Halves a picture (each side down to 1) by averaging 2 x 2 pixels.
int Halve(const tqAuthPicture* pIn, tqAuthPicture* pOut) {
    int iWidth = pIn->iWidth > 1 ? pIn->iWidth / 2 : 1;
    int iHeight = pIn->iHeight > 1 ? pIn->iHeight / 2 : 1;
    if (!tqAuthPicture_Alloc(pOut, iWidth, iHeight)) return 0;
    for (int y = 0; y < iHeight; y++) {
        // A side of 1 has no second row to average, so both samples read row 0; the columns below
        // work the same way. A 2 x 1 picture thus counts each of its two pixels twice.
        int y0 = pIn->iHeight > 1 ? 2 * y : 0, y1 = pIn->iHeight > 1 ? 2 * y + 1 : 0;
        for (int x = 0; x < iWidth; x++) {
            int x0 = pIn->iWidth > 1 ? 2 * x : 0, x1 = pIn->iWidth > 1 ? 2 * x + 1 : 0;
            const unsigned char* p00 = pIn->pucPixels + 4 * ((size_t)y0 * pIn->iWidth + x0);
            const unsigned char* p01 = pIn->pucPixels + 4 * ((size_t)y0 * pIn->iWidth + x1);
            const unsigned char* p10 = pIn->pucPixels + 4 * ((size_t)y1 * pIn->iWidth + x0);
            const unsigned char* p11 = pIn->pucPixels + 4 * ((size_t)y1 * pIn->iWidth + x1);
            unsigned char* pDst = pOut->pucPixels + 4 * ((size_t)y * iWidth + x);
            // Adding 2 before dividing by 4 rounds to the nearest value, halves upwards: 0, 0, 1,
            // 1 gives 1 rather than 0.
            for (int c = 0; c < 4; c++) pDst[c] = (unsigned char)((p00[c] + p01[c] + p10[c] + p11[c] + 2) / 4);
        }
    }
    return 1;
}

// Encodes one level: 4 x 4 blocks row by row from the first stored row; levels narrower than a
// block repeat their edge pixels.
void EncodeLevel(const tqAuthPicture* pLevel, int iFormat, tqAuthBuffer* pOut) {
    // Has to agree with the alpha argument passed to stb_dxt below: 8 bytes hold colour only, 16
    // hold alpha and colour.
    int nBlockBytes = iFormat == TQ_DDS_DXT1 ? 8 : 16;
    int nBlocksX = (pLevel->iWidth + 3) / 4, nBlocksY = (pLevel->iHeight + 3) / 4;
    // Room for the whole level is made once, so the loop can write straight into the buffer. There
    // is no return value; tqAuthImage_EncodeDds looks at bFailed afterwards.
    if (!tqAuthBuffer_Reserve(pOut, (size_t)nBlocksX * nBlocksY * nBlockBytes)) return;
    unsigned char acBlock[64];
    for (int by = 0; by < nBlocksY; by++) {
        for (int bx = 0; bx < nBlocksX; bx++) {
            for (int py = 0; py < 4; py++) {
                int y = by * 4 + py;
                // Repeats the last row, as the columns do below. A level 2 pixels wide fills a
                // block with columns 0, 1, 1, 1, and a 1 x 1 level with 16 copies of its pixel.
                if (y >= pLevel->iHeight) y = pLevel->iHeight - 1;
                for (int px = 0; px < 4; px++) {
                    int x = bx * 4 + px;
                    if (x >= pLevel->iWidth) x = pLevel->iWidth - 1;
                    memcpy(acBlock + 4 * (py * 4 + px), pLevel->pucPixels + 4 * ((size_t)y * pLevel->iWidth + x), 4);
                }
            }
            stb_compress_dxt_block(pOut->pucData + pOut->iSize, acBlock, iFormat == TQ_DDS_DXT5 ? 1 : 0,
                                   STB_DXT_HIGHQUAL);
            pOut->iSize += (size_t)nBlockBytes;
        }
    }
}

// Computes the length from the header for uncompressed types 2 and 3, and by walking the packets
// for the run-length types 10 and 11. A footer after the pixels is not counted.
long long TgaSize(const unsigned char* pucData, int nBytes) {
    if (nBytes < TQ_TGA_HEADER_SIZE) return -1;
    // The viewer's reader assumes no identification field and no colour map.
    if (pucData[0] != 0 || pucData[1] != 0) return -1;
    int iType = pucData[2];
    int iWidth = tqLe_GetU16(pucData + 12), iHeight = tqLe_GetU16(pucData + 14);
    int iBytesPerPixel = (pucData[16] / 8) & 31;
    if (iBytesPerPixel < 1 || iBytesPerPixel > 4) return -1;
    // Widened first: two 16-bit sides can multiply to more than an int holds.
    long long nPixels = (long long)iWidth * iHeight;
    if (iType == 2 || iType == 3) return TQ_TGA_HEADER_SIZE + nPixels * iBytesPerPixel;
    if (iType != 10 && iType != 11) return -1;
    long long iPos = TQ_TGA_HEADER_SIZE, nDone = 0;
    // Only the packet heads are read; the pixel bytes are stepped over. As the position is checked
    // before each head only, a file cut off inside its last packet yields a result larger than
    // nBytes.
    while (nDone < nPixels) {
        if (iPos >= nBytes) return -1;
        int iPacket = pucData[iPos++];
        int nCount = (iPacket & 127) + 1;
        // With the high bit set, one stored pixel stands for the whole run; otherwise every pixel
        // is stored. At 3 bytes per pixel, a head of 0x83 covers 4 pixels with 3 bytes, and 0x03
        // covers 4 pixels with 12.
        iPos += (iPacket & 128) ? iBytesPerPixel : (long long)nCount * iBytesPerPixel;
        nDone += nCount;
    }
    return iPos;
}

long long DdsSize(const unsigned char* pucData, int nBytes) {
    if (nBytes < TQ_DDS_HEADER_SIZE || memcmp(pucData, "DDS ", 4) != 0) return -1;
    // The offsets below count from behind the four magic bytes, as they do in
    // tqAuthImage_EncodeDds.
    const unsigned char* pHeader = pucData + 4;
    int iHeight = (int)tqLe_GetU32(pHeader + 8), iWidth = (int)tqLe_GetU32(pHeader + 12);
    int iLevels = (int)tqLe_GetU32(pHeader + 24);
    const unsigned char* pFourCC = pHeader + 80;
    int iFormat = 0;
    if (memcmp(pFourCC, "DXT1", 4) == 0) iFormat = TQ_DDS_DXT1;
    // DXT3 and DXT5 both use 16 bytes per block, so for the size they are the same.
    if (memcmp(pFourCC, "DXT3", 4) == 0 || memcmp(pFourCC, "DXT5", 4) == 0) iFormat = TQ_DDS_DXT5;
    // Header values from 2^31 up turn negative in the casts above and are refused here too. A
    // level count of 0 is let through and counted as one level.
    if (!iFormat || iWidth <= 0 || iHeight <= 0 || iWidth > TQ_IMAGE_MAX_SIDE || iHeight > TQ_IMAGE_MAX_SIDE ||
        iLevels < 0 || iLevels > 32) {
        return -1;
    }
    return TQ_DDS_HEADER_SIZE + tqAuthImage_DxtChainSize(iFormat, iWidth, iHeight, iLevels);
}

long long BmpSize(const unsigned char* pucData, int nBytes) {
    if (nBytes < 54) return -1;
    long long iOffset = tqLe_GetU32(pucData + 10);
    long long iWidth = tqLe_GetI32(pucData + 18), iHeight = tqLe_GetI32(pucData + 22);
    int iBits = tqLe_GetU16(pucData + 28), iCompression = (int)tqLe_GetU32(pucData + 30);
    // A negative height, which marks a BMP stored from the top row down, is refused along with
    // compressed files.
    if (iCompression != 0 || iWidth <= 0 || iHeight <= 0 || (iBits != 8 && iBits != 24 && iBits != 32)) return -1;
    // The viewer reads the rows without their padding, so only widths without padding survive.
    if ((iWidth * (iBits / 8)) % 4 != 0) return -1;
    // The pixels begin at the offset the header names, so a palette in front of them is included.
    return iOffset + iWidth * iHeight * (iBits / 8);
}

}  // namespace

int tqAuthPicture_Alloc(tqAuthPicture* pPicture, int iWidth, int iHeight) {
    // Clearing comes before the checks, so after a failure the record is empty and can still be
    // given to tqAuthPicture_Free. A record that already owns pixels must be freed first, or they
    // are lost.
    memset(pPicture, 0, sizeof(*pPicture));
    if (iWidth < 1 || iHeight < 1 || iWidth > TQ_IMAGE_MAX_SIDE || iHeight > TQ_IMAGE_MAX_SIDE) {
        tqCore_LogError("tqAuthPicture_Alloc", "!picture size %d x %d\n", iWidth, iHeight);
        return 0;
    }
    pPicture->pucPixels = (unsigned char*)tqMem_Alloc((size_t)iWidth * iHeight * 4, "pPicture->pucPixels");
    if (!pPicture->pucPixels) {
        tqCore_LogError("tqAuthPicture_Alloc", "!malloc : pPicture->pucPixels\n");
        return 0;
    }
    pPicture->iWidth = iWidth;
    pPicture->iHeight = iHeight;
    return 1;
}

void tqAuthPicture_Free(tqAuthPicture* pPicture) {
    if (pPicture->pucPixels) tqMem_Free(pPicture->pucPixels);
    // With the pointer cleared, freeing the same record again does nothing.
    memset(pPicture, 0, sizeof(*pPicture));
}

// A single pixel with alpha 254 is enough. tqAuthScene_AddPictureTexture picks the DDS format and
// the alpha-test flag by this.
int tqAuthPicture_HasAlpha(const tqAuthPicture* pPicture) {
    size_t n = (size_t)pPicture->iWidth * pPicture->iHeight;
    for (size_t i = 0; i < n; i++) {
        if (pPicture->pucPixels[4 * i + 3] != 255) return 1;
    }
    return 0;
}

// Extensions match in all lower or all upper case only; a name ending in ".Tga" gives
// TQ_IMAGE_KIND_NONE.
int tqAuthImage_KindFromName(const char* pstrName) {
    if (EndsWith(pstrName, ".tga") || EndsWith(pstrName, ".TGA")) return TQ_IMAGE_KIND_TGA;
    if (EndsWith(pstrName, ".dds") || EndsWith(pstrName, ".DDS")) return TQ_IMAGE_KIND_DDS;
    if (EndsWith(pstrName, ".bmp") || EndsWith(pstrName, ".BMP")) return TQ_IMAGE_KIND_BMP;
    return TQ_IMAGE_KIND_NONE;
}

long long tqAuthImage_ExpectedFileSize(int iKind, const unsigned char* pucData, int nBytes) {
    if (!pucData || nBytes <= 0) return -1;
    if (iKind == TQ_IMAGE_KIND_TGA) return TgaSize(pucData, nBytes);
    if (iKind == TQ_IMAGE_KIND_DDS) return DdsSize(pucData, nBytes);
    if (iKind == TQ_IMAGE_KIND_BMP) return BmpSize(pucData, nBytes);
    return -1;
}

int tqAuthImage_Decode(const unsigned char* pucData, int nBytes, const char* pstrName,
                       tqAuthPicture* pOut) {
    memset(pOut, 0, sizeof(*pOut));
    // The kind is told from the content, not the name. "WEBP" stands at bytes 8 to 11, behind the
    // RIFF length field, hence the minimum of 12 bytes.
    if (nBytes >= 12 && memcmp(pucData, "RIFF", 4) == 0 && memcmp(pucData + 8, "WEBP", 4) == 0) {
        return DecodeWebp(pucData, nBytes, pstrName, pOut);
    }
    int iWidth = 0, iHeight = 0, nChannels = 0;
    // The last argument asks for 4 channels whatever the file has, so grey and RGB pictures arrive
    // as RGBA too. nChannels reports the file's own count and is not used.
    unsigned char* pucPixels = stbi_load_from_memory(pucData, nBytes, &iWidth, &iHeight, &nChannels, 4);
    if (!pucPixels) {
        tqCore_LogError("tqAuthImage_Decode", "!cannot decode image '%s' (%s)\n", pstrName, stbi_failure_reason());
        return 0;
    }
    if (!tqAuthPicture_Alloc(pOut, iWidth, iHeight)) {
        stbi_image_free(pucPixels);
        tqCore_LogError("tqAuthImage_Decode", "!tqAuthPicture_Alloc : '%s'\n", pstrName);
        return 0;
    }
    // Decoded rows run from the top of the picture; pictures here run from the bottom.
    size_t iRow = (size_t)iWidth * 4;
    for (int y = 0; y < iHeight; y++) {
        memcpy(pOut->pucPixels + (size_t)y * iRow, pucPixels + (size_t)(iHeight - 1 - y) * iRow, iRow);
    }
    // These pixels belong to stb_image's allocator, not the memory manager, so they are copied and
    // go back through its own function.
    stbi_image_free(pucPixels);
    return 1;
}

// Starts from the largest power of two within both iSide and iMaxSide, then takes the next one if
// iSide is at least halfway there. With a limit of 1024, 90 gives 64 since 180 is below 192, 100
// gives 128, and 1500 stays at 1024. A side of 0 gives 1.
int tqAuthImage_NearestPow2(int iSide, int iMaxSide) {
    int p = 1;
    while (p * 2 <= iSide && p * 2 <= iMaxSide) p *= 2;
    // Between p and 2p the geometric middle is p * sqrt(2); 3p/2 is close enough and exact.
    if (p < iMaxSide && 2 * iSide >= 3 * p) p *= 2;
    return p;
}

int tqAuthImage_Resample(const tqAuthPicture* pIn, int iWidth, int iHeight, tqAuthPicture* pOut) {
    if (!tqAuthPicture_Alloc(pOut, iWidth, iHeight)) return 0;
    double fScaleX = (double)pIn->iWidth / iWidth, fScaleY = (double)pIn->iHeight / iHeight;
    for (int y = 0; y < iHeight; y++) {
        for (int x = 0; x < iWidth; x++) {
            double acSum[4] = {0, 0, 0, 0};
            double fWeight = 0.0;
            // One shrinking side is enough to choose averaging for both. A side that grows at the
            // same time then just repeats its source pixels.
            if (fScaleX > 1.0 || fScaleY > 1.0) {
                // Shrinking: the mean of the source pixels whose centres fall in the target pixel.
                int x0 = (int)(x * fScaleX), x1 = (int)((x + 1) * fScaleX);
                int y0 = (int)(y * fScaleY), y1 = (int)((y + 1) * fScaleY);
                // On a side that is not shrinking, the range can come out empty; one pixel is the
                // least, which also keeps fWeight above zero.
                if (x1 <= x0) x1 = x0 + 1;
                if (y1 <= y0) y1 = y0 + 1;
                for (int sy = y0; sy < y1 && sy < pIn->iHeight; sy++) {
                    for (int sx = x0; sx < x1 && sx < pIn->iWidth; sx++) {
                        const unsigned char* p = pIn->pucPixels + 4 * ((size_t)sy * pIn->iWidth + sx);
                        for (int c = 0; c < 4; c++) acSum[c] += p[c];
                        fWeight += 1.0;
                    }
                }
            } else {
                // Enlarging blends the four nearest source pixels, with pixel centres at half
                // positions. Going from 3 to 4 wide, target 1 lies at 1.5 * 0.75 - 0.5 = 0.625, so
                // it takes 0.375 of pixel 0 and 0.625 of pixel 1.
                double fx = (x + 0.5) * fScaleX - 0.5, fy = (y + 0.5) * fScaleY - 0.5;
                if (fx < 0) fx = 0;
                if (fy < 0) fy = 0;
                int ix = (int)fx, iy = (int)fy;
                double tx = fx - ix, ty = fy - iy;
                // At the last column or row the neighbour would lie outside the picture, so the
                // edge pixel is used twice.
                int ix1 = ix + 1 < pIn->iWidth ? ix + 1 : ix, iy1 = iy + 1 < pIn->iHeight ? iy + 1 : iy;
                const int aiX[4] = {ix, ix1, ix, ix1}, aiY[4] = {iy, iy, iy1, iy1};
                const double afW[4] = {(1 - tx) * (1 - ty), tx * (1 - ty), (1 - tx) * ty, tx * ty};
                for (int k = 0; k < 4; k++) {
                    const unsigned char* p = pIn->pucPixels + 4 * ((size_t)aiY[k] * pIn->iWidth + aiX[k]);
                    for (int c = 0; c < 4; c++) acSum[c] += afW[k] * p[c];
                }
                // The four blend weights already add up to 1.
                fWeight = 1.0;
            }
            unsigned char* pDst = pOut->pucPixels + 4 * ((size_t)y * iWidth + x);
            for (int c = 0; c < 4; c++) {
                // The cast cuts off the fraction, so 0.5 is added to round. A mean of 255 becomes
                // 255.5, which the next line caps.
                double v = acSum[c] / fWeight + 0.5;
                pDst[c] = (unsigned char)(v > 255.0 ? 255.0 : v);
            }
        }
    }
    return 1;
}

int tqAuthImage_EncodeTga(const tqAuthPicture* pPicture, int bAlpha, tqAuthBuffer* pOut) {
    unsigned char acHeader[TQ_TGA_HEADER_SIZE];
    memset(acHeader, 0, sizeof(acHeader));
    // Type 2 is uncompressed true colour, one of the forms TgaSize accepts.
    acHeader[2] = 2;
    tqLe_PutU16(acHeader + 12, (uint16_t)pPicture->iWidth);
    tqLe_PutU16(acHeader + 14, (uint16_t)pPicture->iHeight);
    acHeader[16] = bAlpha ? 32 : 24;
    acHeader[17] = bAlpha ? 8 : 0;  // alpha bits; origin bits clear: the first row is the bottom one
    tqAuthBuffer_PutBytes(pOut, acHeader, sizeof(acHeader));
    int nBytesPerPixel = bAlpha ? 4 : 3;
    size_t nPixels = (size_t)pPicture->iWidth * pPicture->iHeight;
    if (!tqAuthBuffer_Reserve(pOut, nPixels * nBytesPerPixel)) return 0;
    // Taken after the reserve, since growing the buffer can move its data.
    unsigned char* pDst = pOut->pucData + pOut->iSize;
    for (size_t i = 0; i < nPixels; i++) {
        const unsigned char* p = pPicture->pucPixels + 4 * i;
        // TGA stores blue, green, red, while pictures hold red first. The row order needs no
        // change, as both begin at the bottom.
        pDst[0] = p[2];
        pDst[1] = p[1];
        pDst[2] = p[0];
        if (bAlpha) pDst[3] = p[3];
        pDst += nBytesPerPixel;
    }
    pOut->iSize += nPixels * nBytesPerPixel;
    return !pOut->bFailed;
}

// Sides are rounded up to whole blocks: 5 pixels take two blocks, and a 1 x 1 level still takes 8
// bytes in DXT1 or 16 in DXT5.
int tqAuthImage_DxtLevelSize(int iFormat, int iWidth, int iHeight) {
    return ((iWidth + 3) / 4) * ((iHeight + 3) / 4) * (iFormat == TQ_DDS_DXT1 ? 8 : 16);
}

// Sums the levels, halving each side down to 1 as Halve does; the two rules must stay alike, or
// DdsSize would disagree with the files written here. An 8 x 4 DXT5 picture with 4 levels takes 32
// + 16 + 16 + 16 = 80 bytes.
long long tqAuthImage_DxtChainSize(int iFormat, int iWidth, int iHeight, int iLevels) {
    if (iLevels < 1) iLevels = 1;
    long long iSize = 0;
    for (int i = 0; i < iLevels; i++) {
        iSize += tqAuthImage_DxtLevelSize(iFormat, iWidth, iHeight);
        iWidth = iWidth > 1 ? iWidth / 2 : 1;
        iHeight = iHeight > 1 ? iHeight / 2 : 1;
    }
    return iSize;
}

int tqAuthImage_EncodeDds(const tqAuthPicture* pPicture, int iFormat, int bMips, tqAuthBuffer* pOut) {
    if (iFormat != TQ_DDS_DXT1 && iFormat != TQ_DDS_DXT5) {
        tqCore_LogError("tqAuthImage_EncodeDds", "!format %d is neither DXT1 nor DXT5\n", iFormat);
        return 0;
    }
    // With powers of two, each halving is exact until a side reaches 1, so Halve drops no odd row
    // or column.
    if (!IsPow2(pPicture->iWidth) || !IsPow2(pPicture->iHeight)) {
        tqCore_LogError("tqAuthImage_EncodeDds", "!picture %d x %d is not a power of two\n", pPicture->iWidth,
                        pPicture->iHeight);
        return 0;
    }
    int nLevels = 1;
    if (bMips) {
        // Counts until both sides are 1: 8 x 2 goes through 4 x 1 and 2 x 1 to 1 x 1, which makes
        // 4 levels.
        for (int w = pPicture->iWidth, h = pPicture->iHeight; w > 1 || h > 1; nLevels++) {
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
        }
    }
    // The buffer may already hold other data; on failure it is cut back to this length.
    size_t iStart = pOut->iSize;
    unsigned char acHeader[TQ_DDS_HEADER_SIZE];
    memset(acHeader, 0, sizeof(acHeader));
    memcpy(acHeader, "DDS ", 4);
    unsigned char* p = acHeader + 4;
    tqLe_PutU32(p + 0, 124);
    tqLe_PutU32(p + 4, kDdsdCaps | kDdsdHeight | kDdsdWidth | kDdsdPixelFormat | kDdsdLinearSize |
                           (bMips ? kDdsdMipMapCount : 0));
    tqLe_PutU32(p + 8, (uint32_t)pPicture->iHeight);
    tqLe_PutU32(p + 12, (uint32_t)pPicture->iWidth);
    // The size of the first level alone, not of the whole chain.
    tqLe_PutU32(p + 16, (uint32_t)tqAuthImage_DxtLevelSize(iFormat, pPicture->iWidth, pPicture->iHeight));
    tqLe_PutU32(p + 24, (uint32_t)nLevels);
    tqLe_PutU32(p + 72, 32);  // pixel format: size, flags, four-character code
    tqLe_PutU32(p + 76, kDdpfFourCC);
    memcpy(p + 80, iFormat == TQ_DDS_DXT1 ? "DXT1" : "DXT5", 4);
    tqLe_PutU32(p + 104, kDdsCapsTexture | (bMips ? kDdsCapsComplex | kDdsCapsMipMap : 0));
    tqAuthBuffer_PutBytes(pOut, acHeader, sizeof(acHeader));
    // Rows are encoded as stored, so the bottom row of the picture comes first in the file.
    EncodeLevel(pPicture, iFormat, pOut);
    // Copies the record only, so level shares the caller's pixels at first. bOwned stays 0 until
    // level holds a halved picture, which keeps the caller's pixels from being freed.
    tqAuthPicture level = *pPicture;
    int bOwned = 0;
    for (int i = 1; i < nLevels && !pOut->bFailed; i++) {
        tqAuthPicture next;
        if (!Halve(&level, &next)) {
            pOut->bFailed = 1;
            break;
        }
        // The old level can go only now, because next was averaged from it.
        if (bOwned) tqAuthPicture_Free(&level);
        level = next;
        bOwned = 1;
        EncodeLevel(&level, iFormat, pOut);
    }
    // Releases the last halved level, also when the loop stopped early; with a single level there
    // is none.
    if (bOwned) tqAuthPicture_Free(&level);
    if (pOut->bFailed) {
        tqCore_LogError("tqAuthImage_EncodeDds", "!out of memory\n");
        pOut->iSize = iStart;
        return 0;
    }
    return 1;
}
