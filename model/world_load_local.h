// Internal to the model loader: the bounded stream over the model resource, shared by the
// section readers in world_load.cpp, world_load_textures.cpp and world_stream.cpp.
#pragma once

#include <cstdint>
#include <cstdio>

#include "model/world.h"
#include "platform/system.h"

// 1 where the host keeps numbers in the file's byte order (little-endian), so that arrays read
// from the file are used as they lie.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
const int kTqHostIsFileOrder = 1;
#else
const int kTqHostIsFileOrder = 0;
#endif

// Keeps freed memory with the process while a model is loaded or loading (1), or hands it back
// when the world is left without one (0); repeated calls with the same value do nothing.
void tqWorld_KeepFreedMemory(int bKeep);

// A resource inside a stream: it starts where the stream stood when it was handed over and is
// iSize bytes long. Reads past its end fail without reading. Where the system can, the resource
// is viewed in place and every read is a copy out of the view; otherwise the stream reads ahead
// in large blocks of its own, so a model of many small records costs few system calls.
struct tqModelStream {
    FILE* pFile;
    long long iStart;
    uint64_t iSize;
    uint64_t iPos;       // bytes consumed
    uint64_t iFileRead;  // where the file stands: bytes taken from it, consumed or waiting in the buffer
    unsigned char* pucBuffer;  // null while the resource is viewed
    size_t iFill, iCursor;
    tqFileView view;
};

// Takes over pFile standing at the resource's first byte. Returns 1; on 0 it has logged why
// and closed the file.
int tqModelStream_Open(tqModelStream* s, FILE* pFile, uint64_t iSize);
// Closes the file and releases the buffer.
void tqModelStream_Close(tqModelStream* s);
uint64_t tqModelStream_Remaining(const tqModelStream* s);
// Bytes consumed as a fraction of the resource.
float tqModelStream_Fraction(const tqModelStream* s);
// Each returns 1 when all bytes were there and read; on 0 it has logged why.
int tqModelStream_Read(tqModelStream* s, void* pOut, size_t iBytes);
int tqModelStream_Skip(tqModelStream* s, uint64_t iBytes);
int tqModelStream_ReadU32(tqModelStream* s, uint32_t* puiOut);
// The next iBytes where the stream holds them in memory already, consumed; null, with nothing
// consumed or logged, when they are not there in one piece or pass the end (tqModelStream_Read
// then copies them, or logs why not). Valid until the next call on the stream.
inline const unsigned char* tqModelStream_TakeInPlace(tqModelStream* s, size_t iBytes) {
    if (iBytes > s->iSize - s->iPos) return nullptr;
    const unsigned char* p;
    if (s->view.pucBytes) {
        p = s->view.pucBytes + s->iPos;
    } else {
        if (iBytes > s->iFill - s->iCursor) return nullptr;
        p = s->pucBuffer + s->iCursor;
        s->iCursor += iBytes;
    }
    s->iPos += iBytes;
    return p;
}

int tqModelStream_ReadI32(tqModelStream* s, int32_t* piOut);
// iCount little-endian floats or 16-bit values straight into the caller's array.
int tqModelStream_ReadFloats(tqModelStream* s, float* pfOut, size_t iCount);
int tqModelStream_ReadU16s(tqModelStream* s, uint16_t* pusOut, size_t iCount);
// Three characters that must be pstrTag; logs "Failed to find <tag>" otherwise.
int tqModelStream_ReadTag(tqModelStream* s, const char* pstrTag);
// A count of records of at least iItemSize bytes each, which must all fit in what remains.
// Returns 1; on 0 (negative, unreadable or too large for the rest) it has logged why.
int tqModelStream_ReadCount(tqModelStream* s, const char* pstrWhat, uint64_t iItemSize, int* piCount);
// Before another reader takes bytes from the file itself: puts the file at the next byte to
// consume. Returns 1; on 0 it has logged why.
int tqModelStream_Handoff(tqModelStream* s);
// After that reader: takes over the file's position. Returns 1; 0 (logged) when the reader
// went past the end of the resource.
int tqModelStream_Resync(tqModelStream* s);

// Calls the progress function when the fraction has moved on by at least half a percent
// since *pfLast (negative before the first report).
void tqWorld_ReportProgress(tqModelStream* s, tqProgressFunc pfnProgress, float* pfLast);

// The texture section, from its tag to the last image. Returns 1; on 0 it has logged why
// (what it loaded is in the world record, for tqWorld_Free).
int tqWorld_ReadTextures(tqModelStream* s, tqProgressFunc pfnProgress, float* pfLastProgress);
// 1 for the stand-in the driver's side hands out in place of a compressed image it cannot
// take; such materials are drawn untextured.
int tqWorld_IsStandInTexture(const tqTexture* pTexture);

// Bytes of an element's mesh records in their block, up to where the loader puts the first
// mesh's arrays behind them (kept on a 16-byte boundary); SIZE_MAX when nMeshes is too large.
size_t tqWorld_MeshRecordBytes(int nMeshes);

// The element section of a viewed model is read in place, its elements decoded by the worker
// pool (1, the start value), or one by one as any other stream is (0: for tests that hold the
// two to the same result).
void tqWorld_SetReadInPlace(int bInPlace);
