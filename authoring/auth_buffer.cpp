// Growing buffers and arrays on the memory manager, whole-file reading and atomic writing.
#include "authoring/auth_buffer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/mem.h"
#include "core/bytes.h"
#include "platform/system.h"

namespace {

// Largest block the memory manager hands out.
const size_t kMaxBlock = 0x7fffffffu;

}  // namespace

// Accepts null. Clearing the record also clears bFailed, so the buffer can be used again as an
// empty one.
void tqAuthBuffer_Free(tqAuthBuffer* pBuffer) {
    if (!pBuffer) return;
    if (pBuffer->pucData) tqMem_Free(pBuffer->pucData);
    memset(pBuffer, 0, sizeof(*pBuffer));
}

// Grows by moving to a larger block, so pointers into pucData do not survive a call that has to
// grow. Once bFailed is set every later call returns 0, which is what lets writers check once at
// the end.
int tqAuthBuffer_Reserve(tqAuthBuffer* pBuffer, size_t iMore) {
    if (pBuffer->bFailed) return 0;
    // Subtracting instead of adding keeps a huge iMore from wrapping around; iSize never exceeds
    // iCapacity, so the difference cannot go below zero.
    if (iMore <= pBuffer->iCapacity - pBuffer->iSize) return 1;
    if (iMore > kMaxBlock - pBuffer->iSize) {
        pBuffer->bFailed = 1;
        tqCore_LogError("tqAuthBuffer_Reserve", "!buffer above 2 GiB\n");
        return 0;
    }
    size_t iNeeded = pBuffer->iSize + iMore;
    // Doubling from 4096 keeps the number of copies small: 4000 bytes held and 6000 more need
    // 10000, so the capacity goes 4096, 8192, 16384. Near the limit it stops at kMaxBlock instead
    // of doubling past it.
    size_t iCapacity = pBuffer->iCapacity ? pBuffer->iCapacity : 4096;
    while (iCapacity < iNeeded) iCapacity = iCapacity > kMaxBlock / 2 ? kMaxBlock : iCapacity * 2;
    unsigned char* pucData = (unsigned char*)tqMem_Alloc(iCapacity, "pBuffer->pucData");
    if (!pucData) {
        pBuffer->bFailed = 1;
        tqCore_LogError("tqAuthBuffer_Reserve", "!malloc : pBuffer->pucData\n");
        return 0;
    }
    // The old block is released only after the new one exists, so a failed allocation keeps the
    // bytes written so far.
    if (pBuffer->pucData) {
        memcpy(pucData, pBuffer->pucData, pBuffer->iSize);
        tqMem_Free(pBuffer->pucData);
    }
    pBuffer->pucData = pucData;
    pBuffer->iCapacity = iCapacity;
    return 1;
}

int tqAuthBuffer_PutBytes(tqAuthBuffer* pBuffer, const void* pData, size_t n) {
    if (!tqAuthBuffer_Reserve(pBuffer, n)) return 0;
    // With n = 0 both pointers may be null, which memcpy does not allow.
    if (n) memcpy(pBuffer->pucData + pBuffer->iSize, pData, n);
    pBuffer->iSize += n;
    return 1;
}

int tqAuthBuffer_PutZeros(tqAuthBuffer* pBuffer, size_t n) {
    if (!tqAuthBuffer_Reserve(pBuffer, n)) return 0;
    memset(pBuffer->pucData + pBuffer->iSize, 0, n);
    pBuffer->iSize += n;
    return 1;
}

int tqAuthBuffer_PutU8(tqAuthBuffer* pBuffer, uint8_t v) { return tqAuthBuffer_PutBytes(pBuffer, &v, 1); }

int tqAuthBuffer_PutU16(tqAuthBuffer* pBuffer, uint16_t v) {
    unsigned char b[2];
    tqLe_PutU16(b, v);
    return tqAuthBuffer_PutBytes(pBuffer, b, 2);
}

int tqAuthBuffer_PutU32(tqAuthBuffer* pBuffer, uint32_t v) {
    unsigned char b[4];
    tqLe_PutU32(b, v);
    return tqAuthBuffer_PutBytes(pBuffer, b, 4);
}

int tqAuthBuffer_PutI32(tqAuthBuffer* pBuffer, int32_t v) { return tqAuthBuffer_PutU32(pBuffer, (uint32_t)v); }

int tqAuthBuffer_PutF32(tqAuthBuffer* pBuffer, float f) {
    unsigned char b[4];
    tqLe_PutF32(b, f);
    return tqAuthBuffer_PutBytes(pBuffer, b, 4);
}

// Reserves the room for all n floats at once, so the loop can store straight into the buffer and a
// failure writes none of them.
int tqAuthBuffer_PutF32s(tqAuthBuffer* pBuffer, const float* pf, int n) {
    if (!tqAuthBuffer_Reserve(pBuffer, (size_t)n * 4)) return 0;
    for (int i = 0; i < n; i++) {
        tqLe_PutF32(pBuffer->pucData + pBuffer->iSize, pf[i]);
        pBuffer->iSize += 4;
    }
    return 1;
}

// iFieldSize must be at least 1, because iFieldSize - 1 would wrap at 0. A 600-character text in a
// 512-byte field keeps 511 characters and a NUL; a null text leaves the field zero.
int tqAuthBuffer_PutText(tqAuthBuffer* pBuffer, const char* pstrText, size_t iFieldSize) {
    if (!tqAuthBuffer_Reserve(pBuffer, iFieldSize)) return 0;
    unsigned char* p = pBuffer->pucData + pBuffer->iSize;
    memset(p, 0, iFieldSize);
    size_t n = pstrText ? strnlen(pstrText, iFieldSize - 1) : 0;
    if (n) memcpy(p, pstrText, n);
    pBuffer->iSize += iFieldSize;
    return 1;
}

int tqAuth_GrowArray(void** ppData, int* pnCapacity, int nNeeded, size_t iItemSize,
                     const char* pstrLabel) {
    if (nNeeded <= *pnCapacity) return 1;
    int nCapacity = *pnCapacity ? *pnCapacity : 8;
    while (nCapacity < nNeeded) nCapacity = nCapacity > 0x3fffffff ? 0x7fffffff : nCapacity * 2;
    // Doubling may overshoot the block limit although the request itself fits. With 1000-byte
    // records the limit is 2147483: a need of 2100000 doubles to 4194304 and is cut back to
    // 2147483.
    if ((size_t)nCapacity > kMaxBlock / iItemSize) {
        if ((size_t)nNeeded > kMaxBlock / iItemSize) {
            tqCore_LogError("tqAuth_GrowArray", "!malloc : %s\n", pstrLabel);
            return 0;
        }
        nCapacity = (int)(kMaxBlock / iItemSize);
    }
    void* pData = tqMem_Alloc((size_t)nCapacity * iItemSize, pstrLabel);
    if (!pData) {
        tqCore_LogError("tqAuth_GrowArray", "!malloc : %s\n", pstrLabel);
        return 0;
    }
    if (*ppData) {
        // Copies the full old capacity, since the number of records in use is not known here.
        memcpy(pData, *ppData, (size_t)*pnCapacity * iItemSize);
        tqMem_Free(*ppData);
    }
    *ppData = pData;
    *pnCapacity = nCapacity;
    return 1;
}

// Overwrites *pOut without releasing it, so it must not own a block on entry. An empty file
// succeeds with size 0 and a null pucData.
int tqAuthFile_Read(const char* pstrPath, tqAuthBuffer* pOut) {
    memset(pOut, 0, sizeof(*pOut));
    FILE* pFile = fopen(pstrPath, "rb");
    if (!pFile) {
        tqCore_LogError("tqAuthFile_Read", "!fopen : '%s' (%s)\n", pstrPath, strerror(errno));
        return 0;
    }
    unsigned char acChunk[65536];
    size_t n;
    while ((n = fread(acChunk, 1, sizeof(acChunk), pFile)) > 0) {
        if (!tqAuthBuffer_PutBytes(pOut, acChunk, n)) break;
    }
    int bError = ferror(pFile);
    // Saved before fclose, which may change errno.
    int iErrno = errno;
    fclose(pFile);
    if (bError || pOut->bFailed) {
        tqCore_LogError("tqAuthFile_Read", "!fread : '%s' (%s)\n", pstrPath,
                        bError ? strerror(iErrno) : "out of memory");
        tqAuthBuffer_Free(pOut);
        return 0;
    }
    return 1;
}

int tqAuthFile_WriteAtomic(const char* pstrPath, const void* pData, size_t iSize) {
    tqFileWrite out;
    if (!tqFile_BeginWrite(&out, pstrPath)) {
        tqCore_LogError("tqAuthFile_WriteAtomic", "!tqFile_BeginWrite : '%s'\n", pstrPath);
        return 0;
    }
    // Size 0 skips fwrite, so pData may be null and an empty file is committed.
    if (iSize && fwrite(pData, 1, iSize, out.pFile) != iSize) {
        tqCore_LogError("tqAuthFile_WriteAtomic", "!fwrite : '%s' (%s)\n", pstrPath, strerror(errno));
        tqFile_AbandonWrite(&out);
        return 0;
    }
    if (!tqFile_CommitWrite(&out)) {
        tqCore_LogError("tqAuthFile_WriteAtomic", "!tqFile_CommitWrite : '%s'\n", pstrPath);
        return 0;
    }
    return 1;
}
