// The TGA writer: the interface images, flares and sky box faces of the data build are written
// with it, and the viewer's own reader takes them back.
#include <cstdint>
#include <cstdio>

#include "core/log.h"
#include "core/bytes.h"
#include "platform/system.h"
#include "resources/image.h"

namespace {

const char* const kName = "tqTga_Write";

}  // namespace

int tqTga_WriteStream(FILE* pFile, int iWidth, int iHeight, int iBytesPerPixel,
                      const unsigned char* pPixels) {
    if (!pFile || !pPixels || iWidth <= 0 || iHeight <= 0 || iWidth > 65535 || iHeight > 65535 ||
        (iBytesPerPixel != 1 && iBytesPerPixel != 3 && iBytesPerPixel != 4)) {
        tqCore_LogError(kName, "!invalid image %d x %d x %d\n", iWidth, iHeight, iBytesPerPixel);
        return 0;
    }
    unsigned char h[18] = {0};
    h[2] = iBytesPerPixel == 1 ? 3 : 2;
    tqLe_PutU16(h + 12, (uint16_t)iWidth);
    tqLe_PutU16(h + 14, (uint16_t)iHeight);
    h[16] = (unsigned char)(iBytesPerPixel * 8);
    h[17] = iBytesPerPixel == 4 ? 8 : 0;
    if (fwrite(h, 1, sizeof(h), pFile) != sizeof(h)) {
        tqCore_LogError(kName, "!fwrite\n");
        return 0;
    }
    // The file stores blue-green-red; swap through a small chunk rather than a copy of the image.
    enum { kChunkPixels = 4096 };
    unsigned char acChunk[kChunkPixels * 4];
    size_t nPixels = (size_t)iWidth * (size_t)iHeight;
    for (size_t iDone = 0; iDone < nPixels;) {
        size_t n = nPixels - iDone;
        if (n > kChunkPixels) n = kChunkPixels;
        const unsigned char* pIn = pPixels + iDone * iBytesPerPixel;
        size_t nBytes = n * iBytesPerPixel;
        for (size_t i = 0; i < nBytes; i += iBytesPerPixel) {
            if (iBytesPerPixel == 1) {
                acChunk[i] = pIn[i];
                continue;
            }
            acChunk[i] = pIn[i + 2];
            acChunk[i + 1] = pIn[i + 1];
            acChunk[i + 2] = pIn[i];
            if (iBytesPerPixel == 4) acChunk[i + 3] = pIn[i + 3];
        }
        if (fwrite(acChunk, 1, nBytes, pFile) != nBytes) {
            tqCore_LogError(kName, "!fwrite\n");
            return 0;
        }
        iDone += n;
    }
    return 1;
}

int tqTga_Write(const char* pstrPath, int iWidth, int iHeight, int iBytesPerPixel,
                const unsigned char* pPixels) {
    if (!pstrPath) {
        tqCore_LogError(kName, "!pstrPath\n");
        return 0;
    }
    // Beside the target until complete: a failed write keeps the old picture.
    tqFileWrite out;
    if (!tqFile_BeginWrite(&out, pstrPath)) {
        tqCore_LogError(kName, "!tqFile_BeginWrite : '%s'\n", pstrPath);
        return 0;
    }
    if (!tqTga_WriteStream(out.pFile, iWidth, iHeight, iBytesPerPixel, pPixels)) {
        tqFile_AbandonWrite(&out);
        tqCore_LogError(kName, "!tqTga_WriteStream : '%s'\n", pstrPath);
        return 0;
    }
    if (!tqFile_CommitWrite(&out)) {
        tqCore_LogError(kName, "!tqFile_CommitWrite : '%s'\n", pstrPath);
        return 0;
    }
    return 1;
}
