// Little-endian byte helpers and a bounded reader, used by every file format of the viewer.
//
// Files are read and written field by field, never by laying a record over bytes: in-memory
// records hold 64-bit pointers that the 32-bit file layouts do not. A reader fails cleanly at
// the end of its bytes (the value reads as 0 and bFailed is set), so callers can read a whole
// record and check once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

inline uint16_t tqLe_GetU16(const unsigned char* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
inline uint32_t tqLe_GetU32(const unsigned char* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
inline int32_t tqLe_GetI32(const unsigned char* p) { return (int32_t)tqLe_GetU32(p); }
inline float tqLe_GetF32(const unsigned char* p) {
    uint32_t u = tqLe_GetU32(p);
    float f;
    memcpy(&f, &u, 4);
    return f;
}
inline void tqLe_PutU16(unsigned char* p, uint16_t v) {
    p[0] = (unsigned char)(v & 0xff);
    p[1] = (unsigned char)(v >> 8);
}
inline void tqLe_PutU32(unsigned char* p, uint32_t v) {
    p[0] = (unsigned char)(v & 0xff);
    p[1] = (unsigned char)((v >> 8) & 0xff);
    p[2] = (unsigned char)((v >> 16) & 0xff);
    p[3] = (unsigned char)((v >> 24) & 0xff);
}
inline void tqLe_PutF32(unsigned char* p, float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    tqLe_PutU32(p, u);
}

// A reader over bytes in memory.
struct tqReader {
    const unsigned char* pData;
    size_t iSize;
    size_t iPos;
    int bFailed;
};

inline tqReader tqReader_Make(const void* pData, size_t iSize) {
    tqReader r = {(const unsigned char*)pData, iSize, 0, 0};
    return r;
}
inline size_t tqReader_Remaining(const tqReader* r) { return r->iSize - r->iPos; }
// 1 when n more bytes are there; otherwise marks the reader failed.
inline int tqReader_Has(tqReader* r, size_t n) {
    if (r->bFailed || n > r->iSize - r->iPos) {
        r->bFailed = 1;
        return 0;
    }
    return 1;
}
inline const unsigned char* tqReader_Take(tqReader* r, size_t n) {
    if (!tqReader_Has(r, n)) return nullptr;
    const unsigned char* p = r->pData + r->iPos;
    r->iPos += n;
    return p;
}
inline uint8_t tqReader_U8(tqReader* r) {
    const unsigned char* p = tqReader_Take(r, 1);
    return p ? p[0] : 0;
}
inline uint16_t tqReader_U16(tqReader* r) {
    const unsigned char* p = tqReader_Take(r, 2);
    return p ? tqLe_GetU16(p) : 0;
}
inline uint32_t tqReader_U32(tqReader* r) {
    const unsigned char* p = tqReader_Take(r, 4);
    return p ? tqLe_GetU32(p) : 0;
}
inline int32_t tqReader_I32(tqReader* r) { return (int32_t)tqReader_U32(r); }
inline float tqReader_F32(tqReader* r) {
    const unsigned char* p = tqReader_Take(r, 4);
    return p ? tqLe_GetF32(p) : 0.0f;
}
// Copies n bytes, or clears the output and fails.
inline int tqReader_Bytes(tqReader* r, void* pOut, size_t n) {
    const unsigned char* p = tqReader_Take(r, n);
    if (!p) {
        if (n) memset(pOut, 0, n);
        return 0;
    }
    memcpy(pOut, p, n);
    return 1;
}
inline int tqReader_Skip(tqReader* r, size_t n) { return tqReader_Take(r, n) != nullptr; }

// count * size without overflow, and within what remains. 1 when it fits.
inline int tqReader_HasArray(tqReader* r, uint64_t iCount, uint64_t iItemSize) {
    if (iItemSize && iCount > (uint64_t)SIZE_MAX / iItemSize) {
        r->bFailed = 1;
        return 0;
    }
    return tqReader_Has(r, (size_t)(iCount * iItemSize));
}

// Stream helpers: 1 when all bytes were read or written.
inline int tqStream_ReadU32(FILE* pFile, uint32_t* puiOut) {
    unsigned char b[4];
    if (fread(b, 1, 4, pFile) != 4) return 0;
    *puiOut = tqLe_GetU32(b);
    return 1;
}
inline int tqStream_ReadI32(FILE* pFile, int32_t* piOut) {
    uint32_t u;
    if (!tqStream_ReadU32(pFile, &u)) return 0;
    *piOut = (int32_t)u;
    return 1;
}
inline int tqStream_ReadF32(FILE* pFile, float* pfOut) {
    unsigned char b[4];
    if (fread(b, 1, 4, pFile) != 4) return 0;
    *pfOut = tqLe_GetF32(b);
    return 1;
}
inline int tqStream_WriteU32(FILE* pFile, uint32_t v) {
    unsigned char b[4];
    tqLe_PutU32(b, v);
    return fwrite(b, 1, 4, pFile) == 4;
}
inline int tqStream_WriteI32(FILE* pFile, int32_t v) { return tqStream_WriteU32(pFile, (uint32_t)v); }
inline int tqStream_WriteF32(FILE* pFile, float f) {
    unsigned char b[4];
    tqLe_PutF32(b, f);
    return fwrite(b, 1, 4, pFile) == 4;
}

// Bytes from the current position to the end of the stream, or -1 when the stream cannot
// seek (a pipe). The position is left where it was.
inline long long tqStream_Remaining(FILE* pFile) {
    long long iPos = ftello(pFile);
    if (iPos < 0 || fseeko(pFile, 0, SEEK_END) != 0) return -1;
    long long iEnd = ftello(pFile);
    if (fseeko(pFile, iPos, SEEK_SET) != 0 || iEnd < 0) return -1;
    return iEnd > iPos ? (long long)(iEnd - iPos) : 0;
}
