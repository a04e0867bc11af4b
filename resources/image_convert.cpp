// The BMP writer and the two image operations of texture creation: the power-of-two size and
// rescaling.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/bytes.h"
#include "platform/system.h"
#include "resources/image.h"

// Writes a picture to disk as a BMP, finds the power-of-two side a texture may have, and rescales
// interleaved 8-bit pixels. The three jobs share no state and can be called in any order.
// Rescaling copies the source into floats, computes the target in a second float buffer and clamps
// that to bytes at the very end, so the caller's source and target may be the same memory.
// Arguments that these jobs refuse end in a log line and 0 before any output is touched.
int tqBmp_Write(const char* pstrPath, int iWidth, int iHeight, int iBytesPerPixel,
                const unsigned char* pPixels) {
    const char* const kName = "tqBmp_Write";
    if (!pstrPath || !pPixels || iWidth <= 0 || iHeight <= 0 ||
        (iBytesPerPixel != 1 && iBytesPerPixel != 3 && iBytesPerPixel != 4)) {
        tqCore_LogError(kName, "!invalid image %d x %d x %d\n", iWidth, iHeight, iBytesPerPixel);
        return 0;
    }
    // Rounds the row up to four bytes: 5 pixels of 3 bytes are 15 bytes, stored as 16. Even the
    // largest int sides at 4 bytes per pixel stay below 2^64, so the sizes cannot wrap before the
    // 32-bit test.
    uint64_t iRow = ((uint64_t)iWidth * iBytesPerPixel + 3) / 4 * 4;
    uint64_t iImageSize = iRow * (uint64_t)iHeight;
    if (iImageSize + 54 > UINT32_MAX) {
        tqCore_LogError(kName, "!invalid image %d x %d x %d\n", iWidth, iHeight, iBytesPerPixel);
        return 0;
    }
    // Beside the target until complete: a cut-off picture is worth less than none, and a failed
    // write keeps the old one.
    tqFileWrite out;
    if (!tqFile_BeginWrite(&out, pstrPath)) {
        tqCore_LogError(kName, "!tqFile_BeginWrite : '%s'\n", pstrPath);
        return 0;
    }
    FILE* pFile = out.pFile;
    unsigned char h[54] = {0};
    h[0] = 'B';
    h[1] = 'M';
    tqLe_PutU32(h + 2, (uint32_t)(iImageSize + 54));
    tqLe_PutU32(h + 10, 54);
    tqLe_PutU32(h + 14, 40);
    tqLe_PutU32(h + 18, (uint32_t)iWidth);
    // A positive height marks the rows as bottom-up, the order pPixels comes in. The compression
    // field at offset 30 keeps its 0 from the initialiser, which tqBmp_ReadData accepts.
    tqLe_PutU32(h + 22, (uint32_t)iHeight);
    tqLe_PutU16(h + 26, 1);
    tqLe_PutU16(h + 28, (uint16_t)(iBytesPerPixel * 8));
    tqLe_PutU32(h + 34, (uint32_t)iImageSize);
    int bOk = fwrite(h, 1, sizeof(h), pFile) == sizeof(h) &&
              fwrite(pPixels, 1, (size_t)iImageSize, pFile) == (size_t)iImageSize;
    // A short write must not reach the commit below, or a cut-off file would take the target's
    // place.
    if (!bOk) {
        tqFile_AbandonWrite(&out);
        tqCore_LogError(kName, "!fwrite : '%s'\n", pstrPath);
        return 0;
    }
    if (!tqFile_CommitWrite(&out)) {
        tqCore_LogError(kName, "!tqFile_CommitWrite : '%s'\n", pstrPath);
        return 0;
    }
    return 1;
}

// Clearing the lowest set bit leaves 0 only for a single bit: 8 & 7 is 0, 6 & 5 is 4. The sign
// test comes first because 0 would pass the bit test and the smallest int would overflow in the
// subtraction.
int tqCore_IsPow2(int iValue) { return iValue > 0 && (iValue & (iValue - 1)) == 0; }

int tqCore_ComputePow2Dim(int iDim, int iMaxPow2) {
    const char* const kName = "tqCore_ComputePow2Dim";
    // Below 2 the halving would never reach the dimension.
    if (iDim <= 1) {
        tqCore_LogError(kName, "InDim==%d\n", iDim);
        return 0;
    }
    if (iMaxPow2 == 0 || iMaxPow2 == 1) {
        tqCore_LogError(kName, "MaxPow2 == %d\n", iMaxPow2);
        return 0;
    }
    if (!tqCore_IsPow2(iMaxPow2)) {
        tqCore_LogError(kName, "MaxPow2 != pow2\n");
        return 0;
    }
    // Both values are at least 2 here, so the halving stops at 2 at the latest. With a maximum of
    // 1024, 600 gives 512; with a maximum of 256, 600 gives 256.
    int iPow2 = iMaxPow2;
    while (iPow2 > iDim) iPow2 /= 2;
    return iPow2;
}

namespace {

// Borrowed view of the float copy of the source; tqCore_ScaleImage owns and frees the buffer.
struct ScaleWork {
    int c;
    int iSrcWidth, iSrcHeight;
    const float* pfSrc;
};

float Sample(const ScaleWork* w, int iRow, int iColumn, int iChannel) {
    // No bounds check: callers clamp row and column first. In a 10 pixel wide, 3 channel image,
    // row 2, column 4, channel 1 is (20 + 4) * 3 + 1 = 73. The cast makes the whole index size_t,
    // so large images do not overflow int.
    return w->pfSrc[((size_t)iRow * w->iSrcWidth + iColumn) * w->c + iChannel];
}

// Step between the source positions of neighbouring target pixels when both ends line up.
float CornerStep(int iSrc, int iDst) {
    // Going from 4 to 7 pixels gives 3 / 6 = 0.5, so target pixel 6 lands on source pixel 3. A
    // single target pixel would divide by zero; its position is 0 whatever the step, and the value
    // then matters just for the choice of filter.
    return iDst < 2 ? (float)(iSrc - 1) : (float)(iSrc - 1) / (float)(iDst - 1);
}

}  // namespace

int tqCore_ScaleImage(int iComponents, int iSrcWidth, int iSrcHeight, const unsigned char* pSrc,
                      int iDstWidth, int iDstHeight, unsigned char* pDst, int bFilter) {
    const char* const kName = "tqCore_ScaleImage";
    if (!pSrc || !pDst || iComponents <= 0 || iSrcWidth <= 0 || iSrcHeight <= 0 || iDstWidth <= 0 ||
        iDstHeight <= 0) {
        tqCore_LogError(kName, "!invalid arguments\n");
        return 0;
    }
    size_t nSrc = 0, nDst = 0, iSrcBytes = 0, iDstBytes = 0;
    // An overflow in any of these products skips both allocations and so takes the same exit as a
    // failed malloc.
    int bTooLarge = __builtin_mul_overflow((size_t)iSrcWidth * iSrcHeight, (size_t)iComponents, &nSrc) ||
                    __builtin_mul_overflow((size_t)iDstWidth * iDstHeight, (size_t)iComponents, &nDst) ||
                    __builtin_mul_overflow(nSrc, sizeof(float), &iSrcBytes) ||
                    __builtin_mul_overflow(nDst, sizeof(float), &iDstBytes);
    float* pfSrc = bTooLarge ? nullptr : (float*)malloc(iSrcBytes);
    float* pfDst = bTooLarge ? nullptr : (float*)malloc(iDstBytes);
    if (!pfSrc || !pfDst) {
        free(pfSrc);
        free(pfDst);
        tqCore_LogError(kName, "!malloc\n");
        return 0;
    }
    for (size_t i = 0; i < nSrc; i++) pfSrc[i] = (float)pSrc[i];
    ScaleWork work = {iComponents, iSrcWidth, iSrcHeight, pfSrc};

    float sx = CornerStep(iSrcWidth, iDstWidth);
    float sy = CornerStep(iSrcHeight, iDstHeight);
    // Interpolation needs both steps below 1. Enlarging in one direction while shrinking in the
    // other therefore takes the mean.
    int bBilinear = bFilter && sx < 1.0f && sy < 1.0f;
    // The mean covers the block of source pixels under each target pixel, so that a halving
    // averages exact 2 x 2 blocks up to the last row and column.
    float mx = (float)iSrcWidth / (float)iDstWidth;
    float my = (float)iSrcHeight / (float)iDstHeight;
    int iLastRow = iSrcHeight - 1, iLastColumn = iSrcWidth - 1;

    float* pf = pfDst;
    for (int j = 0; j < iDstHeight; j++) {
        for (int k = 0; k < iDstWidth; k++) {
            if (bFilter && !bBilinear) {
                // Halving 4 columns gives mx = 2, so target column 1 averages source columns 2 and
                // 3. At the last row or column the block shrinks to one sample in that direction,
                // and fCount follows it, so edges are not darkened.
                int r0 = (int)floorf((float)j * my), c0 = (int)floorf((float)k * mx);
                if (r0 > iLastRow) r0 = iLastRow;
                if (c0 > iLastColumn) c0 = iLastColumn;
                int r1 = r0 < iLastRow ? r0 + 1 : iLastRow, c1 = c0 < iLastColumn ? c0 + 1 : iLastColumn;
                float fCount = (float)((r1 - r0 + 1) * (c1 - c0 + 1));
                for (int ch = 0; ch < iComponents; ch++) {
                    float fSum = 0.0f;
                    for (int r = r0; r <= r1; r++) {
                        for (int c = c0; c <= c1; c++) fSum += Sample(&work, r, c, ch);
                    }
                    *pf++ = fSum / fCount;
                }
                continue;
            }
            float fy = (float)j * sy, fx = (float)k * sx;
            // The clamps keep a position that float rounding pushed past the end inside the image.
            // What remains after subtracting c0 is the weight of the right neighbour: 1.5 gives
            // columns 1 and 2 at one half each. On the last column both neighbours are the same
            // sample.
            int r0 = (int)floorf(fy), c0 = (int)floorf(fx);
            if (r0 > iLastRow) r0 = iLastRow;
            if (c0 > iLastColumn) c0 = iLastColumn;
            int r1 = r0 < iLastRow ? r0 + 1 : iLastRow, c1 = c0 < iLastColumn ? c0 + 1 : iLastColumn;
            fx -= (float)c0;
            fy -= (float)r0;
            for (int ch = 0; ch < iComponents; ch++) {
                if (!bFilter) {
                    *pf++ = Sample(&work, r0, c0, ch);
                } else {
                    *pf++ = fy * ((1.0f - fx) * Sample(&work, r1, c0, ch) + fx * Sample(&work, r1, c1, ch)) +
                            (1.0f - fy) * ((1.0f - fx) * Sample(&work, r0, c0, ch) + fx * Sample(&work, r0, c1, ch));
                }
            }
        }
    }
    for (size_t i = 0; i < nDst; i++) {
        float f = pfDst[i];
        // Fractions are cut off, not rounded: a mean of 10.75 is stored as 10.
        pDst[i] = (unsigned char)(f <= 0.0f ? 0 : f >= 255.0f ? 255 : (int)f);
    }
    free(pfSrc);
    free(pfDst);
    return 1;
}
