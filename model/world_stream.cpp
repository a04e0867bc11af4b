// Bounded reads over the model resource, and the throttled progress report of the loader.
#include <cstring>

#include "core/log.h"
#include "core/mem.h"
#include "model/world_load_local.h"
#include "core/bytes.h"

namespace {

// Serves the loader's reads from one of two sources, a view of the resource or a read-ahead
// buffer, and keeps the same position count for both. iPos counts bytes consumed and never passes
// iSize, which the bounds checks rely on. In a buffered stream iFileRead runs ahead of iPos by the
// bytes still waiting, so the file itself usually stands further on than the reader. Another
// reader may therefore use the file only between tqModelStream_Handoff and tqModelStream_Resync.
// Errors are logged under the loader's name.
const char* const kName = "tqWorld_LoadModel";

// Progress is reported when it has advanced by this much: a report redraws the loading screen,
// and a model of a hundred thousand elements would otherwise spend its time drawing.
const float kProgressStep = 0.005f;

const size_t kBufferSize = 1u << 20;

// Compares with what is left instead of adding to iPos, so a huge iBytes cannot wrap round. At
// byte 90 of 100, a request for 16 fails and is logged as 6 more needed.
int Fits(tqModelStream* s, uint64_t iBytes) {
    if (iBytes <= s->iSize - s->iPos) return 1;
    tqCore_LogError(kName, "Model ends at byte %llu, %llu more needed\n", (unsigned long long)s->iSize,
                    (unsigned long long)(iBytes - (s->iSize - s->iPos)));
    return 0;
}

}  // namespace

int tqModelStream_Open(tqModelStream* s, FILE* pFile, uint64_t iSize) {
    memset(s, 0, sizeof(*s));
    s->pFile = pFile;
    s->iSize = iSize;
    // Positions in the stream count from here: for a resource at file offset 4096, iPos 100 is
    // file offset 4196.
    s->iStart = ftello(pFile);
    if (s->iStart < 0) {
        tqCore_LogError(kName, "!ftell\n");
        fclose(pFile);
        return 0;
    }
    // A view spares the copy into the buffer and again out of it, and the read calls.
    if (tqFile_MapView(pFile, s->iStart, iSize, &s->view)) return 1;
    // Only the bytes a read filled are ever looked at.
    s->pucBuffer = (unsigned char*)tqMem_AllocUncleared(kBufferSize, "pStreamBuffer");
    if (!s->pucBuffer) {
        tqCore_LogError(kName, "!malloc : pStreamBuffer\n");
        fclose(pFile);
        return 0;
    }
    return 1;
}

// The cleared pointers keep a second call from closing the file or releasing the buffer again.
void tqModelStream_Close(tqModelStream* s) {
    if (s->pFile) fclose(s->pFile);
    if (s->pucBuffer) tqMem_Free(s->pucBuffer);
    tqFile_UnmapView(&s->view);
    s->pFile = nullptr;
    s->pucBuffer = nullptr;
}

uint64_t tqModelStream_Remaining(const tqModelStream* s) { return s->iSize - s->iPos; }

float tqModelStream_Fraction(const tqModelStream* s) {
    // An empty resource counts as fully read, which also avoids dividing by zero.
    return s->iSize ? (float)((double)s->iPos / (double)s->iSize) : 1.0f;
}

// Takes what the buffer holds, then gets the rest from the file, either directly or through a
// refill. iPos moves only on success.
int tqModelStream_Read(tqModelStream* s, void* pOut, size_t iBytes) {
    if (!Fits(s, iBytes)) return 0;
    if (s->view.pucBytes) {
        memcpy(pOut, s->view.pucBytes + s->iPos, iBytes);
        s->iPos += iBytes;
        return 1;
    }
    unsigned char* p = (unsigned char*)pOut;
    size_t iHave = s->iFill - s->iCursor;
    if (iBytes <= iHave) {
        memcpy(p, s->pucBuffer + s->iCursor, iBytes);
        s->iCursor += iBytes;
        s->iPos += iBytes;
        return 1;
    }
    memcpy(p, s->pucBuffer + s->iCursor, iHave);
    p += iHave;
    size_t iLeft = iBytes - iHave;
    // The waiting bytes have been copied out, so the buffer is empty whichever way the rest is
    // read.
    s->iFill = s->iCursor = 0;
    // The limit is 524288 bytes. With 200 bytes waiting, a read of 1000 copies those, refills the
    // buffer and takes 800 from it, leaving the cursor at 800.
    if (iLeft >= kBufferSize / 2) {
        // Large arrays go straight to their place.
        if (fread(p, 1, iLeft, s->pFile) != iLeft) {
            tqCore_LogError(kName, "!fread : %llu bytes at %llu\n", (unsigned long long)iBytes,
                            (unsigned long long)s->iPos);
            return 0;
        }
        s->iFileRead += iLeft;
    } else {
        // The refill stops at the end of the resource, so that bytes behind it in the file are not
        // taken. Fits has already made sure that iRest covers iLeft.
        uint64_t iRest = s->iSize - s->iFileRead;
        size_t iWant = iRest < kBufferSize ? (size_t)iRest : kBufferSize;
        s->iFill = fread(s->pucBuffer, 1, iWant, s->pFile);
        s->iFileRead += s->iFill;
        if (s->iFill < iLeft) {
            tqCore_LogError(kName, "!fread : %llu bytes at %llu\n", (unsigned long long)iBytes,
                            (unsigned long long)s->iPos);
            return 0;
        }
        memcpy(p, s->pucBuffer, iLeft);
        s->iCursor = iLeft;
    }
    s->iPos += iBytes;
    return 1;
}

// Within the buffer only the cursor moves. Beyond it the new position is set first, and
// tqModelStream_Handoff then drops the buffer and seeks there: with 30 bytes waiting, a skip of
// 100 leaves the file 70 bytes short of iPos until that seek.
int tqModelStream_Skip(tqModelStream* s, uint64_t iBytes) {
    if (!Fits(s, iBytes)) return 0;
    if (s->view.pucBytes) {
        s->iPos += iBytes;
        return 1;
    }
    size_t iHave = s->iFill - s->iCursor;
    if (iBytes <= iHave) {
        s->iCursor += (size_t)iBytes;
        s->iPos += iBytes;
        return 1;
    }
    s->iPos += iBytes;
    return tqModelStream_Handoff(s);
}

int tqModelStream_ReadU32(tqModelStream* s, uint32_t* puiOut) {
    unsigned char b[4];
    // A null result has consumed nothing, so the read below starts at the same byte; this happens
    // when the value straddles the end of the buffer.
    const unsigned char* p = tqModelStream_TakeInPlace(s, 4);
    if (!p) {
        if (!tqModelStream_Read(s, b, 4)) return 0;
        p = b;
    }
    *puiOut = tqLe_GetU32(p);
    return 1;
}

int tqModelStream_ReadI32(tqModelStream* s, int32_t* piOut) {
    uint32_t u = 0;
    if (!tqModelStream_ReadU32(s, &u)) return 0;
    *piOut = (int32_t)u;
    return 1;
}

// The bytes land in the caller's array and are then decoded in place, word by word, so that
// the array never holds file-order bytes as numbers. Little-endian hosts skip the pass: the
// compiler keeps its loads and stores, a pass over the model's vertices for nothing.
const int kHostIsFileOrder = kTqHostIsFileOrder;

int tqModelStream_ReadFloats(tqModelStream* s, float* pfOut, size_t iCount) {
    if (!tqModelStream_Read(s, pfOut, iCount * 4)) return 0;
    if (kHostIsFileOrder) return 1;
    unsigned char* p = (unsigned char*)pfOut;
    for (size_t i = 0; i < iCount; i++, p += 4) {
        float f = tqLe_GetF32(p);
        // Goes through memcpy because the bytes and the number share the same storage.
        memcpy(p, &f, 4);
    }
    return 1;
}

int tqModelStream_ReadU16s(tqModelStream* s, uint16_t* pusOut, size_t iCount) {
    if (!tqModelStream_Read(s, pusOut, iCount * 2)) return 0;
    if (kHostIsFileOrder) return 1;
    unsigned char* p = (unsigned char*)pusOut;
    for (size_t i = 0; i < iCount; i++, p += 2) {
        uint16_t us = tqLe_GetU16(p);
        memcpy(p, &us, 2);
    }
    return 1;
}

int tqModelStream_Handoff(tqModelStream* s) {
    // Equal positions mean no bytes are waiting and the file already stands right. A view leaves
    // iFileRead behind as it is read, so there the seek is usually needed.
    if (s->iFileRead == s->iPos) return 1;
    s->iFill = s->iCursor = 0;
    if (fseeko(s->pFile, s->iStart + (long long)s->iPos, SEEK_SET) != 0) {
        tqCore_LogError(kName, "!fseek\n");
        return 0;
    }
    s->iFileRead = s->iPos;
    return 1;
}

// A position before the start is refused too, and on failure the stream's own position stays as it
// was. On success the buffer is dropped, since its bytes no longer follow the new position.
int tqModelStream_Resync(tqModelStream* s) {
    long long iNow = ftello(s->pFile);
    if (iNow < s->iStart || (uint64_t)(iNow - s->iStart) > s->iSize) {
        tqCore_LogError(kName, "Image read past the end of the model\n");
        return 0;
    }
    s->iFill = s->iCursor = 0;
    s->iPos = s->iFileRead = (uint64_t)(iNow - s->iStart);
    return 1;
}

// The three bytes are consumed even when they do not match, so a caller cannot try another tag at
// the same place. pstrTag must have at least three characters.
int tqModelStream_ReadTag(tqModelStream* s, const char* pstrTag) {
    char acTag[3];
    const void* p = tqModelStream_TakeInPlace(s, 3);
    if (!p && tqModelStream_Read(s, acTag, 3)) p = acTag;
    if (!p || memcmp(p, pstrTag, 3) != 0) {
        tqCore_LogError(kName, "Failed to find %s\n", pstrTag);
        return 0;
    }
    return 1;
}

int tqModelStream_ReadCount(tqModelStream* s, const char* pstrWhat, uint64_t iItemSize, int* piCount) {
    int32_t i = 0;
    if (!tqModelStream_ReadI32(s, &i)) {
        tqCore_LogError(kName, "Model ends before the %s count\n", pstrWhat);
        return 0;
    }
    // Dividing the rest avoids the overflow that count times size could bring. With 100 bytes left
    // and items of 12, up to 8 pass; 0 is valid too. iItemSize must not be 0, and piCount is left
    // untouched on failure.
    if (i < 0 || (uint64_t)i > tqModelStream_Remaining(s) / iItemSize) {
        tqCore_LogError(kName, "Invalid %s count %d for the %llu bytes left\n", pstrWhat, (int)i,
                        (unsigned long long)tqModelStream_Remaining(s));
        return 0;
    }
    *piCount = i;
    return 1;
}

void tqWorld_ReportProgress(tqModelStream* s, tqProgressFunc pfnProgress, float* pfLast) {
    if (!pfnProgress) return;
    float f = tqModelStream_Fraction(s);
    // A negative last value lets the first report through whatever the fraction. After a report at
    // 0.500 the next comes at about 0.505. The last stretch may stay unreported: from 0.997 to 1.0
    // is less than a step.
    if (*pfLast >= 0.0f && f - *pfLast < kProgressStep) return;
    *pfLast = f;
    pfnProgress(f, nullptr, nullptr);
}
