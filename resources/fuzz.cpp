// Fuzz entry points of the resource readers.
#include "resources/fuzz.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "resources/archive.h"
#include "resources/image.h"
#include "resources/string_table.h"
#include "platform/system.h"

namespace {

const long long kMaxPixelBytes = 64ll << 20;


typedef int (*HeaderFn)(FILE*, int*, int*, int*);
typedef int (*DataFn)(FILE*, int, unsigned char*);

// Header, then the data into a buffer of exactly the size the header asks for, as texture
// loading sizes it; an overrun shows as a sanitizer report.
int RunImage(const unsigned char* pData, size_t iSize, HeaderFn pfnHeader, DataFn pfnData) {
    FILE* pFile = tqFuzz_OpenBytes(pData, iSize);
    if (!pFile) return 0;
    int w = 0, h = 0, b = 0;
    int bOk = pfnHeader(pFile, &w, &h, &b);
    if (bOk) {
        long long iCount = 0;
        if (__builtin_mul_overflow((long long)w, (long long)h, &iCount) ||
            __builtin_mul_overflow(iCount, (long long)b, &iCount) || iCount > kMaxPixelBytes ||
            iCount < -kMaxPixelBytes) {
            bOk = 0;
        } else {
            unsigned char* pOut = (unsigned char*)malloc(iCount > 0 ? (size_t)iCount : 1);
            bOk = pOut && pfnData(pFile, (int)iCount, pOut);
            free(pOut);
        }
    }
    fclose(pFile);
    return bOk;
}

}  // namespace

// A read-only stream over the bytes; fmemopen refuses an empty buffer, a temporary file does not.
// The Windows C runtime has no memory streams: the bytes go through a temporary file there.
FILE* tqFuzz_OpenBytes(const unsigned char* pData, size_t iSize) {
    if (iSize == 0) return tmpfile();
#ifdef _WIN32
    FILE* pFile = tmpfile();
    if (pFile && (fwrite(pData, 1, iSize, pFile) != iSize || fseek(pFile, 0, SEEK_SET) != 0)) {
        fclose(pFile);
        pFile = nullptr;
    }
    return pFile;
#else
    return fmemopen((void*)pData, iSize, "rb");
#endif
}

int tqTga_FuzzOne(const unsigned char* pData, size_t iSize) {
    return RunImage(pData, iSize, tqTga_ReadHeader, tqTga_ReadData);
}

int tqBmp_FuzzOne(const unsigned char* pData, size_t iSize) {
    return RunImage(pData, iSize, tqBmp_ReadHeader, tqBmp_ReadData);
}

int tqDxt_FuzzOne(const unsigned char* pData, size_t iSize) {
    FILE* pFile = tqFuzz_OpenBytes(pData, iSize);
    if (!pFile) return 0;
    int iDataSize = 0;
    int bOk = tqDxt_ReadHeader(pFile, nullptr, nullptr, nullptr, nullptr, &iDataSize, nullptr);
    if (bOk) {
        if (iDataSize > kMaxPixelBytes) {
            bOk = 0;
        } else {
            unsigned char* pOut = (unsigned char*)malloc(iDataSize > 0 ? (size_t)iDataSize : 1);
            bOk = pOut && tqDxt_ReadData(pFile, iDataSize, pOut);
            free(pOut);
        }
    }
    fclose(pFile);
    return bOk;
}

int tqImage_FuzzOne(const unsigned char* pData, size_t iSize) {
    if (iSize == 0) return 0;
    static const char* const kNames[3] = {"fuzz.bmp", "fuzz.tga", "fuzz.dds"};
    FILE* pFile = tqFuzz_OpenBytes(pData + 1, iSize - 1);
    if (!pFile) return 0;
    tqImage image;
    int bOk = tqImage_Read(kNames[pData[0] % 3], pFile, &image);
    // The decoded pixels are what the upload reads: touch every byte it was promised.
    volatile unsigned int uiSum = 0;
    for (int i = 0; bOk && i < image.iBytes; i++) uiSum = uiSum + image.pData[i];
    if (bOk) tqImage_Free(&image);
    fclose(pFile);
    return bOk;
}

int tqStrings_FuzzOne(const unsigned char* pData, size_t iSize) {
    FILE* pFile = tqFuzz_OpenBytes(pData, iSize);
    if (!pFile) return 0;
    tqStrings_Init();
    int bOk = tqStrings_Load(pFile);
    fclose(pFile);
    // Touch every text so that a missing terminator shows.
    size_t iSum = 0;
    for (int i = 0; i <= TQ_STRINGS_CAPACITY; i++) iSum += strlen(tqStrings_Get(i));
    (void)iSum;
    tqStrings_Shutdown();
    return bOk;
}

int tqArchive_FuzzOne(const unsigned char* pData, size_t iSize) {
    const char* pstrBase = getenv("TMPDIR");
    char szPrefix[480], szPath[512];
    snprintf(szPrefix, sizeof(szPrefix), "%s/tqfuzz-", pstrBase && pstrBase[0] ? pstrBase : "/tmp");
    FILE* pOut = tqFile_OpenTemporary(szPrefix, szPath);
    if (!pOut) return 0;
    int bWritten = iSize == 0 || fwrite(pData, 1, iSize, pOut) == iSize;
    bWritten = fclose(pOut) == 0 && bWritten;
    int nFound = 0;
    static const char* const kNames[] = {"Export.bin", "Settings.bin", "Strings.bin", "Version.bin",
                                         "Gallery", "Master", "A"};
    for (const char* pstrName : kNames) {
        if (!bWritten) break;
        uint32_t uiSize = 0;
        FILE* pFile = tqCore_GetResourceExt(pstrName, szPath, &uiSize);
        if (!pFile) continue;
        // The lookup promised uiSize bytes at the stream's position.
        unsigned char acChunk[4096];
        uint32_t uiLeft = uiSize;
        while (uiLeft) {
            size_t iTake = uiLeft < sizeof(acChunk) ? uiLeft : sizeof(acChunk);
            if (fread(acChunk, 1, iTake, pFile) != iTake) abort();
            uiLeft -= (uint32_t)iTake;
        }
        fclose(pFile);
        nFound++;
    }
    tqFile_Delete(szPath);
    return nFound > 0;
}
