// What the lighting's files share: a growing byte block for files built in memory, the
// reading of a light file whole from its source and the writing through a temporary name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/system.h"

struct tqLightBytes {
    unsigned char* pData;
    size_t iSize;
    size_t iCapacity;
    int bFailed;  // an allocation failed; the block is incomplete
    // Set by tqLight_BeginStream: the bytes so far go to this file whenever the block would
    // grow past its capacity, so that a large file is never held whole.
    FILE* pSpill;
    int bSpillFailed;  // a write to pSpill failed; the file is incomplete
};

// Makes room for n more bytes at once (a file whose size is known up front).
void tqLight_Reserve(tqLightBytes* b, size_t n);
// n more bytes at the end, for the caller to fill; null once an allocation has failed.
unsigned char* tqLight_Extend(tqLightBytes* b, size_t n);
void tqLight_PutBytes(tqLightBytes* b, const void* pData, size_t n);
void tqLight_PutI32(tqLightBytes* b, int32_t v);
void tqLight_PutF32(tqLightBytes* b, float f);
void tqLight_FreeBytes(tqLightBytes* b);

// Writes the block to "<user>Temp/<name>": into a new file beside it, then put in its place.
// Returns 1; on 0 it has logged "!fopen : '<path>'" (or the failed step) under pstrCaller and
// the file that stood there is unchanged.
int tqLight_WriteTemp(const char* pstrName, const tqLightBytes* b, const char* pstrCaller);
// tqLight_WriteTemp in three steps, the middle one from any thread and logging nothing:
// tqLight_BeginWriteTemp opens the new file (0 when it cannot, logged), tqLight_PutWriteTemp
// writes b to it and brings it to the disk, tqLight_EndWriteTemp logs a failed write and
// removes the file, or puts it in place as tqLight_WriteTemp does.
struct tqTempWrite {
    tqFileWrite w;
    int bOpen;
    int bFailed;
};
int tqLight_BeginWriteTemp(const char* pstrName, const tqLightBytes* b, tqTempWrite* t, const char* pstrCaller);
void tqLight_PutWriteTemp(tqTempWrite* t, const tqLightBytes* b);
int tqLight_EndWriteTemp(tqTempWrite* t, const char* pstrCaller);
// tqLight_WriteTemp for a file written as it is built: tqLight_BeginStream opens the new file
// and gives b (empty) a block of iChunk bytes that spills into it; tqLight_FinishStream writes
// the rest and puts the file in place as tqLight_WriteTemp does, or on any failure removes it.
// Both return 1; on 0 they have logged why under pstrCaller. b is freed by the finish, or by
// tqLight_FreeBytes after a failed begin.
struct tqLightStream {
    tqFileWrite w;
};
int tqLight_BeginStream(const char* pstrName, tqLightBytes* b, size_t iChunk, tqLightStream* pStream,
                        const char* pstrCaller);
int tqLight_FinishStream(tqLightStream* pStream, tqLightBytes* b, const char* pstrCaller);
// A set of files that replace the ones in "Temp/" together: after tqLight_BeginFiles each
// tqLight_WriteTemp leaves its file complete under its temporary name, and tqLight_EndFiles puts
// them all in place (bPlace) or removes them all. Returns 1 when every one was put in place.
void tqLight_BeginFiles();
int tqLight_EndFiles(int bPlace);

// Opens a light file where tqLight_ReadFile reads it, positioned at its first byte, with its
// size in *piSize; null after logging why. The caller closes it.
FILE* tqLight_OpenFile(const char* pstrName, int bLocal, const char* pstrPath, const char* pstrWhat,
                       const char* pstrCaller, size_t* piSize);
// Reads a light file whole: from "<user>Temp/<name>" (bLocal), from the archive of pstrPath or
// from the own archive. pstrWhat follows the failed call's name in the error line (" : LightInit"
// or ""). Returns the bytes (tqMem_Alloc, the caller frees them) with *piSize, or null after
// logging why under pstrCaller.
unsigned char* tqLight_ReadFile(const char* pstrName, int bLocal, const char* pstrPath, const char* pstrWhat,
                                const char* pstrCaller, size_t* piSize);

// Smooth meshes of the world's mesh list, in its order.
int tqLight_CountSmoothMeshes();
// Lightmaps of every surface array.
int tqLight_CountLightmaps();

// The share of a sharded computation this process does (lighting/light_shares.cpp): the
// number of shares (1: all the work), whether row iRow of surface i is this share's, and how
// many of surface i's samples are.
int tqLight_ShardCount();
int tqLight_RowInCurrentShard(int iSurface, int iRow);
int tqLight_SurfaceSamplesInShard(int iSurface);

// The per-surface steps of a preparation for the worker threads (lighting/light_surface.cpp):
// they log nothing and allocate only from the C library, and each thread brings its own
// scratch. The public tqWorld_TrackSurfacePlaneEqs and tqWorld_IsSurfaceOpen are these with
// the scratch of the calling thread, logging at once.
struct tqElementGroup;
struct tqMesh;
struct tqSurface;
const int kRememberedBlockers = 8;
struct tqSurfaceWork {
    // The groups and elements that blocked this thread's surfaces lately, the latest first:
    // neighbours of one array are mostly blocked by the same few elements, so these are tried
    // first. A remembered group is only used when it is one of the world's groups.
    const tqElementGroup* apBlockingGroup[kRememberedBlockers];
    int aiBlockingElement[kRememberedBlockers];
    // Per world group, the last test that tried it (iStamp the current one).
    int* piGroupStamp;
    int nGroupStamps;
    int iStamp;
    // The corners of a surface too large for the stack, nCornerRoom of them.
    unsigned char* pCorners;
    int nCornerRoom;
};
// Frees the scratch and zeroes the record.
void tqLight_FreeSurfaceWork(tqSurfaceWork* pWork);

// Results of tqLight_TrackFrame besides TQ_FRAME_OK; tqLight_LogFrameError writes the line.
enum {
    TQ_FRAME_OK = 0,
    TQ_FRAME_BAD_INDICES,
    TQ_FRAME_NO_ROOM,
    TQ_FRAME_NO_EDGE,  // *piDetail: the edges tried
    TQ_FRAME_FLAT_U,
    TQ_FRAME_FLAT_V,
};
int tqLight_TrackFrame(const tqMesh* pMesh, tqSurface* pSurface, tqSurfaceWork* pWork, int* piDetail);
void tqLight_LogFrameError(int iError, int iDetail, const tqSurface* pSurface);
// tqWorld_IsSurfaceOpen with the given scratch; its answer does not depend on what the scratch
// remembers.
int tqLight_IsSurfaceOpen(const tqSurface* pSurface, tqSurfaceWork* pWork);

// The packing's steps without the page records' bookkeeping, for pages built off the calling
// thread (lighting/light_pack.cpp): tqLight_PlaceSurface puts the surface on page m, its
// vertices and indices after the page's own in pVerts and pusIndices, and returns 1, or 0
// when the page cannot take it (the page is then unchanged); it neither links the surface to
// the page nor counts it there. tqLight_ShrinkPage gives a finished page up the height its
// rows leave unused. Neither logs nor allocates. tqLight_HandOverPage, on the calling thread
// only, gives a shrunk page its buffers (or a place in the next shared block, from where its
// arrays are copied) and counts its memory.
struct tqLightmap;
struct tqLightmapVertex;
int tqLight_PlaceSurface(tqLightmap* m, tqSurface* s, tqLightmapVertex* pVerts, unsigned short* pusIndices);
void tqLight_ShrinkPage(tqLightmap* m, tqLightmapVertex* pVerts);
int tqLight_HandOverPage(tqLightmap* m, const tqLightmapVertex* pVerts, const unsigned short* pusIndices);
// tqLight_HandOverPage for a page whose arrays stay where they are until tqLight_FinishPageCopies:
// its block's buffers are written from there. tqLight_FinishPageCopies copies every such page
// into its buffers on the worker threads and hands the buffers to the driver; called after the
// last tqWorld_FlushLightmapBuffers of a preparation, also after a failure. Returns 1; 0 (logged)
// when the driver lost a buffer's bytes.
int tqLight_QueuePage(tqLightmap* m, const tqLightmapVertex* pVerts, const unsigned short* pusIndices);
int tqLight_FinishPageCopies();
// The most indices a page holds, and so the most vertices.
const int kPageMaxIndices = 60000;

// LightEq.bin's records of one surface array (lighting/light_files.cpp): kPlaneEqRecordBytes a
// surface at p, from any thread.
struct tqSurfaceArray;
const size_t kPlaneEqRecordBytes = 4 + 72;
void tqLight_PutPlaneEqRecords(unsigned char* p, const tqSurfaceArray* a);

// LightEq.bin written by a worker thread while the calling thread goes on: tqLight_OpenPlaneEqs
// on the calling thread opens its temporary file (logged as tqWorld_SaveSurfacePlaneEqs2 would
// when it cannot); tqLight_WritePlaneEqs, from any thread and logging nothing, writes it from
// the records of every surface array, asking pfnRecords for each in packing order (it may wait
// for them to be made; nullptr when they are not to be had); tqLight_ClosePlaneEqs on the
// calling thread puts it in place as the save does (bKeep) or removes it, logging a failed
// write. Open and close return 1, or 0 when the file is not there.
struct tqPlaneEqFile {
    tqFileWrite w;
    int bOpen;
    int bWriteFailed;
};
int tqLight_OpenPlaneEqs(tqPlaneEqFile* p);
void tqLight_WritePlaneEqs(tqPlaneEqFile* p, const unsigned char* (*pfnRecords)(void* pContext, size_t iArray),
                           void* pContext);
int tqLight_ClosePlaneEqs(tqPlaneEqFile* p, int bKeep);
