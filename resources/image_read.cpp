// Image readers: TGA (uncompressed and run-length), BMP and DDS, and the compressed sizes.
//
// The data readers step back over the header they follow and read it again, so that a caller
// only hands on the stream. Sizes from the header are checked before anything is written: the
// decoded image must fit the caller's buffer, and data that cannot lie in the rest of the
// stream is refused before a byte is read.
#include "resources/image.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "core/log.h"
#include "core/mem.h"
#include "core/bytes.h"

namespace {

// Parses TGA, BMP and DDS streams and delivers pixels or compressed blocks into the caller's
// buffer. TGA and BMP work as pairs: the header call reports sizes, and the data call seeks back
// by the fixed header length, so it must follow with the stream unmoved. Plain TGA data is read in
// chunks, run-length data goes through DecodeRunLength and its ChunkReader, and BMP rows pass
// through a temporary block; all end in SwapRedBlue. For DDS the size checks sit in the header
// call, and the data call just reads on from there.
const int kTgaHeaderSize = 18;
const int kBmpHeaderSize = 54;
// Excludes the 4 magic bytes, so offsets into this block are 4 less than offsets in the file.
const int kDdsHeaderSize = 124;

// Run-length data is read in large chunks instead of packet by packet; the stream is put back
// right after the last byte used, as if it had been read exactly.
struct ChunkReader {
    FILE* pFile;
    // Never above iLength. The bytes from iPos up to iLength have been read from the file but not
    // yet used; when the two are equal, the next access refills.
    size_t iPos;
    size_t iLength;
    unsigned char acData[65536];
};

// Overwrites the buffer, so it may be called only when iPos has reached iLength. A short read
// still counts as success; 0 means that no byte came, at the end of the stream or on an error.
int Chunk_Refill(ChunkReader* r) {
    r->iLength = fread(r->acData, 1, sizeof(r->acData), r->pFile);
    r->iPos = 0;
    return r->iLength > 0;
}

// Returns int so that -1 for the end of data stays distinct from the byte 255.
int Chunk_Byte(ChunkReader* r) {
    if (r->iPos == r->iLength && !Chunk_Refill(r)) return -1;
    return r->acData[r->iPos++];
}

// Copies across refills: with 10 bytes left and 24 wanted, it takes 10, refills and takes 14. When
// it returns 0, part of pOut may already be written.
int Chunk_Bytes(ChunkReader* r, unsigned char* pOut, size_t n) {
    while (n) {
        if (r->iPos == r->iLength && !Chunk_Refill(r)) return 0;
        size_t iTake = r->iLength - r->iPos;
        if (iTake > n) iTake = n;
        memcpy(pOut, r->acData + r->iPos, iTake);
        r->iPos += iTake;
        pOut += iTake;
        n -= iTake;
    }
    return 1;
}

void Chunk_GiveBack(ChunkReader* r) {
    // If 50000 bytes of a full chunk of 65536 were used, the stream moves back by 15536. The
    // subtraction is turned signed so that it can be negated for the seek.
    long long iUnused = (long long)(r->iLength - r->iPos);
    if (iUnused) fseeko(r->pFile, (off_t)-iUnused, SEEK_CUR);
}

// Four pixels at a time; plain SSE2 on x86, so no special target is needed.
typedef uint32_t U32x4 __attribute__((vector_size(16)));

// Blue-green-red(-alpha) to red-green-blue(-alpha) in place.
void SwapRedBlue(unsigned char* p, size_t iBytes, int b) {
    // Pixels of other widths, such as grey, stay as they are. The masks work on little-endian
    // words: the bytes 11 22 33 44 (hex) load as 0x44332211, become 0x44112233 and are stored as
    // 33 22 11 44, with green and alpha in place.
    if (b == 4) {
        size_t nBlocks = iBytes / 16;
        for (size_t i = 0; i < nBlocks; i++) {
            U32x4 v;
            // Copying in and out with memcpy lets p have any alignment, which a row or packet
            // start needs.
            memcpy(&v, p + 16 * i, 16);
            v = (v & 0xff00ff00u) | ((v >> 16) & 0xffu) | ((v & 0xffu) << 16);
            memcpy(p + 16 * i, &v, 16);
        }
        // Finishes the up to three pixels after the last full block: 36 bytes are 9 pixels, 8 of
        // them done above and pixel 8 here.
        for (size_t i = nBlocks * 4; i < iBytes / 4; i++) {
            uint32_t v;
            memcpy(&v, p + 4 * i, 4);
            v = (v & 0xff00ff00u) | ((v >> 16) & 0xffu) | ((v & 0xffu) << 16);
            memcpy(p + 4 * i, &v, 4);
        }
    } else if (b == 3) {
        size_t n = iBytes / 3;
        for (size_t i = 0; i < n; i++) {
            unsigned char c = p[3 * i];
            p[3 * i] = p[3 * i + 2];
            p[3 * i + 2] = c;
        }
    }
}

// Decodes nPixels pixels of b bytes, red and blue swapped on the way. 1, or 0 with the reason
// in *ppstrError.
int DecodeRunLength(FILE* pFile, size_t nPixels, int b, unsigned char* pOut, const char** ppstrError) {
    // Not the temp buffer: texture loading decodes into it.
    ChunkReader chunk;
    ChunkReader* r = &chunk;
    r->pFile = pFile;
    r->iPos = r->iLength = 0;
    // Counts pixels, not bytes, and stays at or below nPixels. An image of no pixels therefore
    // reads nothing and succeeds.
    size_t iDone = 0;
    unsigned char* p = pOut;
    while (iDone < nPixels) {
        int iPacket = Chunk_Byte(r);
        if (iPacket < 0) {
            *ppstrError = "!fread\n";
            return 0;
        }
        // The low seven bits hold the count less one, and the high bit marks a repeat: 0x83 is one
        // pixel repeated 4 times, 0x03 is 4 separate pixels.
        size_t iCount = (size_t)(iPacket & 127) + 1;
        // Tested before anything of the packet is written; this is what keeps the output inside
        // pOut. Comparing with the pixels left avoids a sum that could wrap.
        if (iCount > nPixels - iDone) {
            *ppstrError = "!run-length packet runs past the image\n";
            Chunk_GiveBack(r);
            return 0;
        }
        if (iPacket & 128) {
            if (!Chunk_Bytes(r, p, (size_t)b)) {
                *ppstrError = "!fread\n";
                return 0;
            }
            // The first pixel is swapped before it is copied, so the copies need no swap of their
            // own.
            SwapRedBlue(p, (size_t)b, b);
            if (b == 4) {
                uint32_t v;
                memcpy(&v, p, 4);
                for (size_t i = 1; i < iCount; i++) memcpy(p + 4 * i, &v, 4);
            } else {
                for (size_t i = 1; i < iCount; i++) memcpy(p + i * b, p, (size_t)b);
            }
        } else if (Chunk_Bytes(r, p, iCount * b)) {
            SwapRedBlue(p, iCount * b, b);
        } else {
            *ppstrError = "!fread\n";
            return 0;
        }
        p += iCount * b;
        iDone += iCount;
    }
    // The last chunk usually reaches past the image. Without this the stream would stand at an
    // arbitrary later place.
    Chunk_GiveBack(r);
    return 1;
}

}  // namespace

int tqTga_ReadHeader(FILE* pFile, int* piWidth, int* piHeight, int* piBytesPerPixel) {
    unsigned char h[kTgaHeaderSize];
    // The outs are cleared first, so a failed read reports 0 for the sizes and not stale values.
    if (piWidth) *piWidth = 0;
    if (piHeight) *piHeight = 0;
    if (piBytesPerPixel) *piBytesPerPixel = 0;
    if (!pFile || fread(h, 1, sizeof(h), pFile) != sizeof(h)) {
        tqCore_LogError("tqTga_ReadHeader", "!fread\n");
        return 0;
    }
    if (piWidth) *piWidth = tqLe_GetU16(h + 12);
    if (piHeight) *piHeight = tqLe_GetU16(h + 14);
    // Bits to whole bytes: 24 gives 3, 32 gives 4. Type and depth are not judged here but in
    // tqTga_ReadData.
    if (piBytesPerPixel) *piBytesPerPixel = h[16] / 8;
    return 1;
}

int tqTga_ReadData(FILE* pFile, int iByteCount, unsigned char* pOut) {
    const char* const kName = "tqTga_ReadData";
    if (!pFile || !pOut || iByteCount < 0) {
        tqCore_LogError(kName, "!invalid arguments\n");
        return 0;
    }
    unsigned char h[kTgaHeaderSize];
    // Goes back over the header, so the stream must stand exactly 18 bytes into the image. The
    // image itself may start anywhere in the stream.
    if (fseeko(pFile, -kTgaHeaderSize, SEEK_CUR) != 0 || fread(h, 1, sizeof(h), pFile) != sizeof(h)) {
        tqCore_LogError(kName, "!fread\n");
        return 0;
    }
    int iType = h[2];
    int bRunLength = iType == 10 || iType == 11;
    if (iType != 2 && iType != 3 && !bRunLength) {
        tqCore_LogError(kName, "!invalid image type=%d\n", iType);
        return 0;
    }
    int iAlphaBits = h[17] & 15;
    if (iAlphaBits != 0 && iAlphaBits != 8) {
        tqCore_LogError(kName, "!invalid alphadepth=%d\n", iAlphaBits);
        return 0;
    }
    // Whole bytes per pixel; depths below 8 bits give 0 and are refused. A 16-bit pixel passes
    // with 2 bytes and is copied unswapped.
    int b = (h[16] / 8) & 31;
    if (b == 0) {
        tqCore_LogError(kName, "!invalid bits per pixel=%d\n", h[16]);
        return 0;
    }
    size_t nPixels = (size_t)tqLe_GetU16(h + 12) * tqLe_GetU16(h + 14);
    long long iImageBytes = (long long)nPixels * b;
    // A smaller image is accepted and leaves the end of the buffer untouched.
    if (iImageBytes > iByteCount) {
        tqCore_LogError(kName, "!image of %lld bytes does not fit %d bytes\n", iImageBytes, iByteCount);
        return 0;
    }
    // Identification text and an unused colour map sit between header and pixels.
    long long iSkip = h[0];
    // Entry widths are rounded up to bytes: 256 entries of 24 bits skip 768 bytes, entries of 15
    // bits take 2 bytes each. This must be passed over for both encodings, hence before the
    // branch.
    if (h[1] == 1) iSkip += (long long)tqLe_GetU16(h + 5) * ((h[7] + 7) / 8);
    if (iSkip && fseeko(pFile, (off_t)iSkip, SEEK_CUR) != 0) {
        tqCore_LogError(kName, "!fread\n");
        return 0;
    }
    if (bRunLength) {
        const char* pstrError = nullptr;
        if (!DecodeRunLength(pFile, nPixels, b, pOut, &pstrError)) {
            tqCore_LogError(kName, "%s", pstrError);
            return 0;
        }
        return 1;
    }
    // Swapping each chunk right after reading it, while it is still in the cache, keeps the
    // decode close to the cost of the read itself.
    const size_t kChunk = 3 * 4 * 16384;  // whole pixels of 1, 2, 3 and 4 bytes
    for (size_t iDone = 0; iDone < (size_t)iImageBytes;) {
        size_t n = (size_t)iImageBytes - iDone;
        if (n > kChunk) n = kChunk;
        if (fread(pOut + iDone, 1, n, pFile) != n) {
            tqCore_LogError(kName, "!fread\n");
            return 0;
        }
        SwapRedBlue(pOut + iDone, n, b);
        iDone += n;
    }
    return 1;
}

int tqBmp_ReadHeader(FILE* pFile, int* piWidth, int* piHeight, int* piBytesPerPixel) {
    unsigned char h[kBmpHeaderSize];
    if (piWidth) *piWidth = 0;
    if (piHeight) *piHeight = 0;
    if (piBytesPerPixel) *piBytesPerPixel = 0;
    if (!pFile || fread(h, 1, sizeof(h), pFile) != sizeof(h)) {
        tqCore_LogError("tqBmp_ReadHeader", "!fread\n");
        return 0;
    }
    // Read as signed, so a top-down file reports a negative height; rejecting it is up to the
    // caller or tqBmp_ReadData.
    if (piWidth) *piWidth = tqLe_GetI32(h + 18);
    if (piHeight) *piHeight = tqLe_GetI32(h + 22);
    if (piBytesPerPixel) *piBytesPerPixel = tqLe_GetU16(h + 28) / 8;
    return 1;
}

int tqBmp_ReadData(FILE* pFile, int iByteCount, unsigned char* pOut) {
    const char* const kName = "tqBmp_ReadData";
    if (!pFile || !pOut || iByteCount < 0) {
        tqCore_LogError(kName, "!invalid arguments\n");
        return 0;
    }
    unsigned char h[kBmpHeaderSize];
    if (fseeko(pFile, -kBmpHeaderSize, SEEK_CUR) != 0 || fread(h, 1, sizeof(h), pFile) != sizeof(h)) {
        tqCore_LogError(kName, "!fread\n");
        return 0;
    }
    uint32_t uiDataOffset = tqLe_GetU32(h + 10);
    int32_t iWidth = tqLe_GetI32(h + 18);
    int32_t iHeight = tqLe_GetI32(h + 22);
    int b = tqLe_GetU16(h + 28) / 8;
    uint32_t uiCompression = tqLe_GetU32(h + 30);
    long long iExpected = 0;
    // The count must match exactly. The first product always fits 64 bits, as b is at most 8191;
    // the second may not and is checked.
    if (__builtin_mul_overflow((long long)b * iHeight, (long long)iWidth, &iExpected) ||
        iExpected != iByteCount) {
        tqCore_LogError(kName, "!byte count mismatch\n");
        return 0;
    }
    // Two negative sides multiply to a positive count and would pass the comparison above: -2 x -2
    // x 3 is 12.
    if (iWidth < 0 || iHeight < 0) {
        tqCore_LogError(kName, "!invalid size %d x %d\n", iWidth, iHeight);
        return 0;
    }
    if (b != 1 && b != 3 && b != 4) {
        tqCore_LogError(kName, "!unsupported bits per pixel=%d\n", tqLe_GetU16(h + 28));
        return 0;
    }
    // 3 is uncompressed data described by colour masks; the masks sit before the data offset.
    if (uiCompression != 0 && uiCompression != 3) {
        tqCore_LogError(kName, "!compressed bmp not supported (compression=%u)\n", uiCompression);
        return 0;
    }
    // Keeps the later seek, which is relative to the end of the headers, from going backwards.
    if (uiDataOffset < (uint32_t)kBmpHeaderSize) {
        tqCore_LogError(kName, "!data offset %u inside the headers\n", uiDataOffset);
        return 0;
    }
    // Rows in the file are padded to four bytes; the caller gets them tightly packed.
    long long iRow = (long long)iWidth * b;
    // For 5 pixels of 3 bytes a row is 15 bytes and its stride 16, so two rows take 32 bytes in
    // the file and 30 in the caller's buffer.
    long long iStride = (iRow + 3) / 4 * 4;
    long long iFileBytes = iStride * iHeight;
    long long iLeft = tqStream_Remaining(pFile);
    // iLeft counts from the end of the headers and the data offset from the start of the file,
    // hence the added header size. A negative iLeft skips the test, and a short file then fails in
    // fread.
    if (iLeft >= 0 && (long long)uiDataOffset + iFileBytes > iLeft + kBmpHeaderSize) {
        tqCore_LogError(kName, "!pixel data past the end of the file\n");
        return 0;
    }
    if (iFileBytes == 0) return 1;
    unsigned char* pTemp = (unsigned char*)tqMem_Alloc((size_t)iFileBytes, "tqBmp_pTemp");
    if (!pTemp) {
        tqCore_LogError(kName, "!malloc : pTemp\n");
        return 0;
    }
    if (fseeko(pFile, (off_t)uiDataOffset - kBmpHeaderSize, SEEK_CUR) != 0 ||
        fread(pTemp, 1, (size_t)iFileBytes, pFile) != (size_t)iFileBytes) {
        tqCore_LogError(kName, "!fread\n");
        tqMem_Free(pTemp);
        return 0;
    }
    // Each row is copied without its padding and swapped afterwards. Swapping the padded block in
    // one go would misplace the 3-byte pixels after the first row.
    for (int32_t y = 0; y < iHeight; y++) {
        unsigned char* pRow = pOut + y * iRow;
        memcpy(pRow, pTemp + y * iStride, (size_t)iRow);
        SwapRedBlue(pRow, (size_t)iRow, b);
    }
    tqMem_Free(pTemp);
    return 1;
}

int tqDxt_LevelSize(int iGlFormat, int iWidth, int iHeight) {
    long long iBlock = iGlFormat == TQ_GL_COMPRESSED_RGB_S3TC_DXT1 ? 8 : 16;
    long long w = iWidth > 0 ? iWidth : 0, h = iHeight > 0 ? iHeight : 0;
    // Sides round up to whole blocks: 5 x 5 texels in DXT1 are 2 x 2 blocks of 8 bytes, 32 in all.
    // A side of 0 or less gives 0, and sizes beyond int are held at INT_MAX.
    long long iSize = (h + 3) / 4 * ((w + 3) / 4) * iBlock;
    return iSize > INT_MAX ? INT_MAX : (int)iSize;
}

namespace {

// Size of all levels in 64 bits, saturating at UINT64_MAX; dimensions up to 2^32 - 1.
uint64_t DxtImageSize64(int iGlFormat, uint64_t w, uint64_t h, uint64_t nMips) {
    uint64_t iBlock = iGlFormat == TQ_GL_COMPRESSED_RGB_S3TC_DXT1 ? 8 : 16;
    if (nMips == 0) nMips = 1;
    uint64_t iTotal = 0;
    for (uint64_t i = 0; i < nMips; i++) {
        uint64_t iLevel;
        if (__builtin_mul_overflow((h + 3) / 4 * ((w + 3) / 4), iBlock, &iLevel)) return UINT64_MAX;
        // Adds the remaining levels in one step, so a huge level count cannot keep the loop
        // running. For 8 x 8 texels in DXT1 with 4 levels the loop adds 32, 8 and 8, and this
        // branch adds the last 8, giving 56.
        if (w <= 1 && h <= 1) {
            // Every further level is a single block.
            uint64_t iRest;
            if (__builtin_mul_overflow(nMips - i, iLevel, &iRest) ||
                __builtin_add_overflow(iTotal, iRest, &iTotal)) {
                return UINT64_MAX;
            }
            return iTotal;
        }
        if (__builtin_add_overflow(iTotal, iLevel, &iTotal)) return UINT64_MAX;
        // A side that has reached 1 stays there while the other goes on halving: 8 x 2, 4 x 1, 2 x
        // 1, 1 x 1.
        w = w / 2 ? w / 2 : 1;
        h = h / 2 ? h / 2 : 1;
    }
    return iTotal;
}

}  // namespace

int tqDxt_ImageSize(int iGlFormat, int iWidth, int iHeight, int iMipCount) {
    uint64_t iSize = DxtImageSize64(iGlFormat, iWidth > 0 ? (uint64_t)iWidth : 0,
                                    iHeight > 0 ? (uint64_t)iHeight : 0,
                                    iMipCount > 0 ? (uint64_t)iMipCount : 1);
    // INT_MAX stands for any size that int cannot hold, including the saturated 64-bit result.
    return iSize > INT_MAX ? INT_MAX : (int)iSize;
}

// Unlike the TGA and BMP header readers, it leaves the outs untouched on failure; they are filled
// together once all checks have passed.
int tqDxt_ReadHeader(FILE* pFile, int* piWidth, int* piHeight, int* piComponents,
                     int* piGlFormat, int* piDataSize, int* piMipCount) {
    const char* const kName = "tqDxt_ReadHeader";
    unsigned char acMagic[4];
    if (!pFile || fread(acMagic, 1, 4, pFile) != 4 || acMagic[0] != 'D' || acMagic[1] != acMagic[0] ||
        acMagic[2] != 'S') {
        tqCore_LogError(kName, "!header not dds\n");
        return 0;
    }
    unsigned char h[kDdsHeaderSize];
    if (fread(h, 1, sizeof(h), pFile) != sizeof(h)) {
        tqCore_LogError(kName, "!fread\n");
        return 0;
    }
    uint32_t uiHeight = tqLe_GetU32(h + 8);
    uint32_t uiWidth = tqLe_GetU32(h + 12);
    uint32_t uiMips = tqLe_GetU32(h + 24);
    const unsigned char* pCode = h + 80;
    // Stays 0 for an unknown code, which is not an error here; such data is sized with 16-byte
    // blocks and reported with 4 components.
    int iFormat = 0;
    int iComponents = 4;
    if (memcmp(pCode, "DXT1", 4) == 0) {
        iFormat = TQ_GL_COMPRESSED_RGB_S3TC_DXT1;
        iComponents = 3;
    } else if (memcmp(pCode, "DXT3", 4) == 0) {
        iFormat = TQ_GL_COMPRESSED_RGBA_S3TC_DXT3;
    } else if (memcmp(pCode, "DXT5", 4) == 0) {
        iFormat = TQ_GL_COMPRESSED_RGBA_S3TC_DXT5;
    }
    // No driver makes textures this large; the limit keeps every size below in range.
    if (uiWidth > 65536 || uiHeight > 65536) {
        tqCore_LogError(kName, "!invalid size %u x %u\n", uiWidth, uiHeight);
        return 0;
    }
    // Length of the full chain down to 1 x 1, set by the longer side: 256 x 64 gives 9 levels. A
    // stored count of 0 passes and is reported as 0, while the size is computed for one level.
    uint32_t uiLevels = 1;
    for (uint32_t d = uiWidth > uiHeight ? uiWidth : uiHeight; d > 1; d /= 2) uiLevels++;
    if (uiMips > uiLevels) {
        tqCore_LogError(kName, "!invalid mip map count=%u\n", uiMips);
        return 0;
    }
    uint64_t iSize = DxtImageSize64(iFormat, uiWidth, uiHeight, uiMips);
    long long iLeft = tqStream_Remaining(pFile);
    // The first test makes the cast to int below valid. The second is skipped when iLeft is
    // negative, and missing data then shows in tqDxt_ReadData.
    if (iSize > INT_MAX || (iLeft >= 0 && iSize > (uint64_t)iLeft)) {
        tqCore_LogError(kName, "!image data of %llu bytes runs past the end of the file\n",
                        (unsigned long long)iSize);
        return 0;
    }
    if (piWidth) *piWidth = (int)uiWidth;
    if (piHeight) *piHeight = (int)uiHeight;
    if (piComponents) *piComponents = iComponents;
    if (piGlFormat) *piGlFormat = iFormat;
    if (piDataSize) *piDataSize = (int)iSize;
    if (piMipCount) *piMipCount = (int)uiMips;
    return 1;
}

// Expects the stream where tqDxt_ReadHeader left it and the size that call reported; the blocks
// are copied still compressed.
int tqDxt_ReadData(FILE* pFile, int iByteCount, unsigned char* pOut) {
    if (!pFile || !pOut || iByteCount < 0) {
        tqCore_LogError("tqDxt_ReadData", "!invalid arguments\n");
        return 0;
    }
    if (fread(pOut, 1, (size_t)iByteCount, pFile) != (size_t)iByteCount) {
        tqCore_LogError("tqDxt_ReadData", "!fread\n");
        return 0;
    }
    return 1;
}
