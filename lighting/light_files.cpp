// The light files: LightEq.bin (surface frames), LightS.bin (lightmap texels), LightM.bin
// (vertex light), and the reading and writing every light file shares. The readers check every
// tag, count and index against the loaded model and every size against the bytes present.
// LightEq.bin and LightM.bin are checked whole before any of them is put in use, so a refused
// file changes nothing; LightS.bin, by far the largest, goes into the textures as it is read and
// a refused one leaves every lightmap white. Writers build the file in memory and put it in
// place in one step.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/bytes.h"
#include "core/core.h"
#include "core/log.h"
#include "core/mem.h"
#include "lighting/light.h"
#include "lighting/light_local.h"
#include "model/world.h"
#include "platform/system.h"
#include "platform/threads.h"
#include "render/light_upload.h"
#include "render/ogl.h"
#include "resources/archive.h"
#include "resources/string_table.h"

namespace {
// Moves the bytes into a block of iCapacity; on a failed allocation marks the buffer failed
// and keeps what it held.
void GrowTo(tqLightBytes* b, size_t iCapacity) {
    // iSize stays as it is, so iCapacity must be at least iSize: the copy below moves iSize bytes
    // without testing the room. The old block is released only after the new one holds its bytes.
    unsigned char* p = (unsigned char*)tqMem_Alloc(iCapacity, "tqLightBytes");
    if (!p) {
        b->bFailed = 1;
        return;
    }
    if (b->pData) {
        memcpy(p, b->pData, b->iSize);
        tqMem_Free(b->pData);
    }
    b->pData = p;
    b->iCapacity = iCapacity;
}
}  // namespace

// Allocates exactly the room asked for, with no rounding up. It is only a hint: when the estimate
// is too low, tqLight_PutBytes grows the block, and a failed allocation shows up in bFailed alone.
void tqLight_Reserve(tqLightBytes* b, size_t n) {
    if (b->bFailed || b->iSize + n <= b->iCapacity) return;
    GrowTo(b, b->iSize + n);
}

unsigned char* tqLight_Extend(tqLightBytes* b, size_t n) {
    if (b->bFailed) return nullptr;
    if (b->pSpill && b->iSize + n > b->iCapacity && b->iSize > 0) {
        if (!b->bSpillFailed && fwrite(b->pData, 1, b->iSize, b->pSpill) != b->iSize) b->bSpillFailed = 1;
        b->iSize = 0;
    }
    if (b->iSize + n > b->iCapacity) {
        size_t iNew = b->iCapacity ? b->iCapacity : 4096;
        while (iNew < b->iSize + n) iNew *= 2;
        GrowTo(b, iNew);
        if (b->bFailed) return nullptr;
    }
    unsigned char* p = b->pData + b->iSize;
    b->iSize += n;
    return p;
}

void tqLight_PutBytes(tqLightBytes* b, const void* pData, size_t n) {
    unsigned char* p = tqLight_Extend(b, n);
    if (p && n) memcpy(p, pData, n);
}

// The sign survives because the bits go out unchanged as an unsigned value; the readers cast them
// back to int32_t.
void tqLight_PutI32(tqLightBytes* b, int32_t v) {
    unsigned char a[4];
    tqLe_PutU32(a, (uint32_t)v);
    tqLight_PutBytes(b, a, 4);
}

void tqLight_PutF32(tqLightBytes* b, float f) {
    unsigned char a[4];
    tqLe_PutF32(a, f);
    tqLight_PutBytes(b, a, 4);
}

// Clearing the whole struct also drops bFailed and the capacity, so the same variable can start
// another file, as tqWorld_SaveLight does.
void tqLight_FreeBytes(tqLightBytes* b) {
    if (b->pData) tqMem_Free(b->pData);
    memset(b, 0, sizeof(*b));
}

// pstrOut must have room for 1024 bytes, since that size is fixed here; a longer path is cut. The
// user folder has to end in a separator, as "Temp/" is appended directly.
void tqLight_TempPath(const char* pstrName, char* pstrOut) {
    snprintf(pstrOut, 1024, "%sTemp/%s", tqCore_GetUserDir(), pstrName);
}

namespace {
// Files written while a set is open wait, complete and on the disk, under their temporary names
// until the set ends: a full disk between two files must not leave a new one beside an old one.
struct FileSet {
    int bOpen;
    int n;
    tqFileWrite aWrites[8];
};
FileSet s_files;
}  // namespace

void tqLight_BeginFiles() {
    tqLight_EndFiles(0);
    s_files.bOpen = 1;
}

int tqLight_EndFiles(int bPlace) {
    int bOk = 1;
    for (int i = 0; i < s_files.n; i++) {
        tqFileWrite* w = &s_files.aWrites[i];
        // After a failed rename the rest stay as they were rather than join a broken set.
        if (bPlace && bOk) {
            bOk = tqFile_PlaceWrite(w);
        } else {
            tqFile_AbandonWrite(w);
        }
    }
    s_files.n = 0;
    s_files.bOpen = 0;
    return bPlace && bOk;
}

namespace {
int OpenTemp(const char* pstrName, tqFileWrite* w, const char* pstrCaller) {
    char szPath[1024];
    tqLight_TempPath(pstrName, szPath);
    char szFolder[1024];
    snprintf(szFolder, sizeof(szFolder), "%sTemp", tqCore_GetUserDir());
    tqFile_CreateFolder(szFolder);
    // The platform's atomic write: a full disk or a failed flush keeps the file that stood there.
    if (!tqFile_BeginWrite(w, szPath)) {
        tqCore_LogError(pstrCaller, "!fopen : '%s'\n", szPath);
        return 0;
    }
    return 1;
}

// The written file to the disk: held back under its temporary name while a set is open.
int CloseTemp(tqFileWrite& w, const char* pstrCaller) {
    char szPath[1024];
    tqCore_CopyText(szPath, sizeof(szPath), w.szPath);
    if (s_files.bOpen && s_files.n < (int)(sizeof(s_files.aWrites) / sizeof(s_files.aWrites[0]))) {
        if (!tqFile_FinishWrite(&w)) {
            tqCore_LogError(pstrCaller, "!fwrite : '%s'\n", szPath);
            return 0;
        }
        s_files.aWrites[s_files.n++] = w;
        return 1;
    }
    if (!tqFile_CommitWrite(&w)) {
        tqCore_LogError(pstrCaller, "!fwrite : '%s'\n", szPath);
        return 0;
    }
    return 1;
}
}  // namespace

int tqLight_BeginWriteTemp(const char* pstrName, const tqLightBytes* b, tqTempWrite* t, const char* pstrCaller) {
    memset(t, 0, sizeof(*t));
    if (b->bFailed) {
        char szPath[1024];
        tqLight_TempPath(pstrName, szPath);
        tqCore_LogError(pstrCaller, "!malloc : '%s'\n", szPath);
        return 0;
    }
    t->bOpen = OpenTemp(pstrName, &t->w, pstrCaller);
    return t->bOpen;
}

void tqLight_PutWriteTemp(tqTempWrite* t, const tqLightBytes* b) {
    if (!t->bOpen || t->bFailed) return;
    if (b->iSize != 0 && fwrite(b->pData, 1, b->iSize, t->w.pFile) != b->iSize) t->bFailed = 1;
    // The disk's share too, so that the finish has little left to wait for.
    if (!t->bFailed && !tqFile_SyncWrite(&t->w)) t->bFailed = 1;
}

int tqLight_EndWriteTemp(tqTempWrite* t, const char* pstrCaller) {
    if (!t->bOpen) return 0;
    t->bOpen = 0;
    if (t->bFailed) {
        tqCore_LogError(pstrCaller, "!fwrite : '%s'\n", t->w.szPath);
        tqFile_AbandonWrite(&t->w);
        return 0;
    }
    return CloseTemp(t->w, pstrCaller);
}

int tqLight_WriteTemp(const char* pstrName, const tqLightBytes* b, const char* pstrCaller) {
    tqTempWrite t;
    if (!tqLight_BeginWriteTemp(pstrName, b, &t, pstrCaller)) return 0;
    tqLight_PutWriteTemp(&t, b);
    return tqLight_EndWriteTemp(&t, pstrCaller);
}

int tqLight_BeginStream(const char* pstrName, tqLightBytes* b, size_t iChunk, tqLightStream* pStream,
                        const char* pstrCaller) {
    memset(b, 0, sizeof(*b));
    tqLight_Reserve(b, iChunk);
    if (b->bFailed) {
        char szPath[1024];
        tqLight_TempPath(pstrName, szPath);
        tqCore_LogError(pstrCaller, "!malloc : '%s'\n", szPath);
        return 0;
    }
    if (!OpenTemp(pstrName, &pStream->w, pstrCaller)) return 0;
    b->pSpill = pStream->w.pFile;
    return 1;
}

int tqLight_FinishStream(tqLightStream* pStream, tqLightBytes* b, const char* pstrCaller) {
    tqFileWrite& w = pStream->w;
    int bOk = 1;
    if (b->bFailed) {
        tqCore_LogError(pstrCaller, "!malloc : '%s'\n", w.szPath);
        bOk = 0;
    } else if (b->bSpillFailed || (b->iSize != 0 && fwrite(b->pData, 1, b->iSize, w.pFile) != b->iSize)) {
        tqCore_LogError(pstrCaller, "!fwrite : '%s'\n", w.szPath);
        bOk = 0;
    }
    tqLight_FreeBytes(b);
    if (!bOk) {
        tqFile_AbandonWrite(&w);
        return 0;
    }
    return CloseTemp(w, pstrCaller);
}

// Chooses among three sources: the Temp folder when bLocal is set, another file's resources when
// pstrPath is given, else the program's own. The caller closes the stream. *piSize is set only on
// success, and pstrWhat serves only the message about a resource that was not found.
FILE* tqLight_OpenFile(const char* pstrName, int bLocal, const char* pstrPath, const char* pstrWhat,
                       const char* pstrCaller, size_t* piSize) {
    FILE* f = nullptr;
    long long iSize = 0;
    if (bLocal) {
        char szPath[1024];
        tqLight_TempPath(pstrName, szPath);
        f = fopen(szPath, "rb");
        if (!f) {
            tqCore_LogError(pstrCaller, "!fopen : '%s'\n", szPath);
            return nullptr;
        }
        iSize = tqStream_Remaining(f);
    } else {
        uint32_t uiSize = 0;
        f = pstrPath ? tqCore_GetResourceExt(pstrName, pstrPath, &uiSize) : tqCore_GetResource(pstrName, &uiSize);
        if (!f) {
            tqCore_LogError(pstrCaller, "!%s%s\n", pstrPath ? "tqCore_GetResourceExt" : "tqCore_GetResource",
                            pstrWhat);
            return nullptr;
        }
        iSize = uiSize;
    }
    // Sizes beyond the range of a positive int are refused for both kinds of source, so later
    // casts of byte counts to int for the messages cannot overflow. A negative result of measuring
    // the local file is caught here too.
    if (iSize < 0 || iSize > 0x7fffffff) {
        fclose(f);
        tqCore_LogError(pstrCaller, "!size of '%s'\n", pstrName);
        return nullptr;
    }
    *piSize = (size_t)iSize;
    return f;
}

// Gives back the whole file in a block the caller releases with tqMem_Free, or null after logging
// the reason. A short read counts as failure, so *piSize always equals the bytes really read.
unsigned char* tqLight_ReadFile(const char* pstrName, int bLocal, const char* pstrPath, const char* pstrWhat,
                                const char* pstrCaller, size_t* piSize) {
    size_t iSize = 0;
    FILE* f = tqLight_OpenFile(pstrName, bLocal, pstrPath, pstrWhat, pstrCaller, &iSize);
    if (!f) return nullptr;
    // The extra byte makes an empty file still ask for a block of one byte, so null means only a
    // failed allocation. It is not set, so it is no terminator for the text.
    unsigned char* p = (unsigned char*)tqMem_Alloc(iSize + 1, "pLightFile");
    if (!p) {
        fclose(f);
        tqCore_LogError(pstrCaller, "!malloc : '%s'\n", pstrName);
        return nullptr;
    }
    size_t iRead = iSize ? fread(p, 1, iSize, f) : 0;
    fclose(f);
    if (iRead != iSize) {
        tqMem_Free(p);
        tqCore_LogError(pstrCaller, "!fread : '%s'\n", pstrName);
        return nullptr;
    }
    *piSize = iSize;
    return p;
}

// ppMeshes ends with a null pointer and may itself be null, which counts as no meshes. The same
// bVertexLit test picks the records in WalkLightM and tqWorld_SaveLight, so the three must change
// together.
int tqLight_CountSmoothMeshes() {
    int n = 0;
    for (tqMesh** pp = pWorld->ppMeshes; pp && *pp; pp++) n += (*pp)->bVertexLit != 0;
    return n;
}

// This number goes into the header of LightS.bin and is compared again on loading. Render arrays
// without surfaces or without a lightmap list add nothing.
int tqLight_CountLightmaps() {
    int n = 0;
    for (int g = 0; g < pWorld->nElementGroups; g++) {
        const tqElementGroup* pGroup = &pWorld->pElementGroups[g];
        for (int j = 0; j < pGroup->nRenderArrays; j++) {
            const tqSurfaceArray* a = pGroup->pRenderArrays[j].pSurfaceArray2;
            if (a && a->pLightmapList) n += tqList_CountPointers(a->pLightmapList);
        }
    }
    return n;
}

namespace {

// Visits every lightmap in world order.
template <typename F>
int ForEachLightmap(F fn) {
    // The order of groups, render arrays and list nodes is also the order of records in
    // LightS.bin; saving and loading both go through here, which keeps their running indices in
    // step. fn returns 0 to end the walk, and that 0 is passed on.
    for (int g = 0; g < pWorld->nElementGroups; g++) {
        const tqElementGroup* pGroup = &pWorld->pElementGroups[g];
        for (int j = 0; j < pGroup->nRenderArrays; j++) {
            const tqSurfaceArray* a = pGroup->pRenderArrays[j].pSurfaceArray2;
            if (!a || !a->pLightmapList) continue;
            for (tqPointerNode* p = a->pLightmapList->pFirst; p; p = p->pNext) {
                if (p->pItem && !fn((tqLightmap*)p->pItem)) return 0;
            }
        }
    }
    return 1;
}

// Moves the reader past the three tag bytes; a file shorter than that yields null from the take
// and so counts as a wrong tag.
int HasTag(tqReader* r, const char* pstrTag) {
    const unsigned char* p = tqReader_Take(r, 3);
    return p && memcmp(p, pstrTag, 3) == 0;
}

// 17 floats make 68 bytes, then two flag bytes and two of padding. PutFrame and ReadFrame both
// depend on this layout.
const int kFrameBytes = 72;

// Floats 0 to 11 are the three planes of four, 12 to 14 the origin, 15 and 16 the extents. Nothing
// is tested here: WalkPlaneEqs has already made sure that the bytes are present and the numbers
// acceptable. PutFrame writes the bLit byte as 0, so a frame it saved comes back unlit.
int ReadFrame(tqReader* r, tqSurface* s) {
    float af[17];
    for (int i = 0; i < 17; i++) af[i] = tqReader_F32(r);
    uint8_t bFull = tqReader_U8(r);
    uint8_t bLit = tqReader_U8(r);
    tqReader_Skip(r, 2);
    memcpy(s->fPlane, af, 16);
    memcpy(s->fPlaneU, af + 4, 16);
    memcpy(s->fPlaneV, af + 8, 16);
    memcpy(s->vOrigin, af + 12, 12);
    s->fDistU = af[15];
    s->fDistV = af[16];
    s->bFullLight = bFull;
    s->bLit = bLit;
    return 1;
}

// A frame that cannot come from the frame computation: not finite, or a negative extent.
int IsBadFrame(const unsigned char* p) {
    for (int i = 0; i < 17; i++) {
        // Magnitudes above 1.0e7 are refused as well. The finite test is needed beside the limit
        // because a NaN compares false with everything and would slip past it.
        float f = tqLe_GetF32(p + 4 * i);
        if (!std::isfinite(f) || std::fabs(f) > 1.0e7f) return 1;
    }
    // Bytes 60 and 64 are floats 15 and 16, which ReadFrame stores as fDistU and fDistV.
    return tqLe_GetF32(p + 60) < 0.0f || tqLe_GetF32(p + 64) < 0.0f;
}

// Checks LightEq.bin against the model; with bApply the frames go into the surfaces.
int WalkPlaneEqs(const unsigned char* pData, size_t iSize, int bApply) {
    // Every group, render array and surface is preceded by its own index, so a file made for
    // another model is caught at the first number that differs. Render arrays without surfaces
    // take no bytes: if only arrays 0 and 2 have surfaces, the file holds indices 0 and 2.
    const char* const kName = "tqWorld_LoadSurfacePlaneEqs2";
    tqReader r = tqReader_Make(pData, iSize);
    if (!HasTag(&r, "LEQ")) {
        tqCore_LogError(kName, "!Header not 'LEQ'\n");
        return 0;
    }
    for (int g = 0; g < pWorld->nElementGroups; g++) {
        const tqElementGroup* pGroup = &pWorld->pElementGroups[g];
        if (!tqReader_Has(&r, 4)) {
            tqCore_LogError(kName, "!File ends before element group %d\n", g);
            return 0;
        }
        int32_t v = tqReader_I32(&r);
        if (v != g) {
            tqCore_LogError(kName, "!Element group count mismatch (expected %d found %d)\n", g, v);
            return 0;
        }
        for (int j = 0; j < pGroup->nRenderArrays; j++) {
            tqSurfaceArray* a = pGroup->pRenderArrays[j].pSurfaceArray2;
            if (!a) continue;
            if (!tqReader_Has(&r, 4)) {
                tqCore_LogError(kName, "!File ends before render array %d\n", j);
                return 0;
            }
            v = tqReader_I32(&r);
            if (v != j) {
                tqCore_LogError(kName, "!Renderarray count mismatch (expected %d found %d)\n", j, v);
                return 0;
            }
            for (int k = 0; k < a->iNumSurfaces; k++) {
                // Index and frame are tested together, 76 bytes, so the look at the raw frame and
                // the read or skip below need no test of their own.
                if (!tqReader_Has(&r, 4 + kFrameBytes)) {
                    tqCore_LogError(kName, "!File ends before surface %d\n", k);
                    return 0;
                }
                v = tqReader_I32(&r);
                if (v != k) {
                    tqCore_LogError(kName, "!Surface count mismatch (expected %d found %d)\n", k, v);
                    return 0;
                }
                // Looks at the frame in place without moving the reader; the read or the skip
                // afterwards then moves it by the same 72 bytes, which keeps the checking and the
                // applying pass in step.
                if (IsBadFrame(r.pData + r.iPos)) {
                    tqCore_LogError(kName, "!Surface frame out of range (surface %d)\n", k);
                    return 0;
                }
                if (bApply) ReadFrame(&r, &a->pSurfaces2[k]);
                else tqReader_Skip(&r, kFrameBytes);
            }
        }
    }
    // Leftover bytes mean that the file describes more than this model has, so it is refused even
    // though everything before them matched.
    if (tqReader_Remaining(&r) != 0) {
        tqCore_LogError(kName, "!%d bytes after the last surface\n", (int)tqReader_Remaining(&r));
        return 0;
    }
    return 1;
}

// n floats of a field, little-endian: on a little-endian host the field's own bytes, copied
// at once; half a million frames of seventeen floats put one by one cost more than the writing.
void PutFloats(unsigned char* a, const float* pf, int n) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    memcpy(a, pf, 4 * (size_t)n);
#else
    for (int i = 0; i < n; i++) tqLe_PutF32(a + 4 * i, pf[i]);
#endif
}

// Writes the frame's kFrameBytes at a.
void PutFrame(unsigned char* a, const tqSurface* s) {
    PutFloats(a, s->fPlane, 4);
    PutFloats(a + 16, s->fPlaneU, 4);
    PutFloats(a + 32, s->fPlaneV, 4);
    PutFloats(a + 48, s->vOrigin, 3);
    PutFloats(a + 60, &s->fDistU, 1);
    PutFloats(a + 64, &s->fDistV, 1);
    a[68] = s->bFullLight;  // bLit and the two pad bytes stay 0
    a[69] = a[70] = a[71] = 0;
}

}  // namespace

// Reads from the resources, own or those of pstrPath, and not from the Temp folder into which
// tqWorld_SaveSurfacePlaneEqs2 writes.
int tqWorld_LoadSurfacePlaneEqs2(const char* pstrPath) {
    const char* const kName = "tqWorld_LoadSurfacePlaneEqs2";
    size_t iSize = 0;
    unsigned char* p = tqLight_ReadFile("LightEq.bin", 0, pstrPath, "", kName, &iSize);
    if (!p) return 0;
    // The first walk only checks, the second stores; && keeps a refused file from reaching the
    // second.
    int bOk = WalkPlaneEqs(p, iSize, 0) && WalkPlaneEqs(p, iSize, 1);
    tqMem_Free(p);
    return bOk;
}

void tqLight_PutPlaneEqRecords(unsigned char* p, const tqSurfaceArray* a) {
    for (int k = 0; k < a->iNumSurfaces; k++, p += 4 + kFrameBytes) {
        tqLe_PutU32(p, (uint32_t)k);
        PutFrame(p + 4, &a->pSurfaces2[k]);
    }
}

int tqWorld_SaveSurfacePlaneEqs2() {
    const char* const kName = "tqWorld_SaveSurfacePlaneEqs2";
    // Written as it is built: the file is tens of megabytes on a large model, and a block of
    // that size costs its first touch of every page besides the copy.
    tqLightBytes b = {};
    tqLightStream stream;
    if (!tqLight_BeginStream("LightEq.bin", &b, (size_t)1 << 20, &stream, kName)) {
        tqLight_FreeBytes(&b);
        return 0;
    }
    tqLight_PutBytes(&b, "LEQ", 3);
    for (int g = 0; g < pWorld->nElementGroups; g++) {
        const tqElementGroup* pGroup = &pWorld->pElementGroups[g];
        tqLight_PutI32(&b, g);
        for (int j = 0; j < pGroup->nRenderArrays; j++) {
            const tqSurfaceArray* a = pGroup->pRenderArrays[j].pSurfaceArray2;
            if (!a) continue;
            tqLight_PutI32(&b, j);
            // The array's records at once: half a million surfaces are as many small appends.
            unsigned char* p = tqLight_Extend(&b, (4 + (size_t)kFrameBytes) * (size_t)a->iNumSurfaces);
            if (p) tqLight_PutPlaneEqRecords(p, a);
        }
    }
    return tqLight_FinishStream(&stream, &b, kName);
}

int tqLight_OpenPlaneEqs(tqPlaneEqFile* p) {
    memset(p, 0, sizeof(*p));
    p->bOpen = OpenTemp("LightEq.bin", &p->w, "tqWorld_SaveSurfacePlaneEqs2");
    return p->bOpen;
}

void tqLight_WritePlaneEqs(tqPlaneEqFile* p, const unsigned char* (*pfnRecords)(void* pContext, size_t iArray),
                           void* pContext) {
    if (!p->bOpen) return;
    // Through a block of its own: the memory manager is the calling thread's.
    std::vector<unsigned char> block;
    block.reserve((size_t)1 << 20);
    FILE* f = p->w.pFile;
    auto Put = [&](const void* pData, size_t n) {
        if (block.size() + n > block.capacity() && !block.empty()) {
            if (fwrite(block.data(), 1, block.size(), f) != block.size()) p->bWriteFailed = 1;
            block.clear();
        }
        if (n >= block.capacity()) {
            if (fwrite(pData, 1, n, f) != n) p->bWriteFailed = 1;
            return;
        }
        block.insert(block.end(), (const unsigned char*)pData, (const unsigned char*)pData + n);
    };
    auto PutI32 = [&](int32_t v) {
        unsigned char a[4];
        tqLe_PutU32(a, (uint32_t)v);
        Put(a, 4);
    };
    Put("LEQ", 3);
    size_t iArray = 0;
    for (int g = 0; g < pWorld->nElementGroups && !p->bWriteFailed; g++) {
        const tqElementGroup* pGroup = &pWorld->pElementGroups[g];
        PutI32(g);
        for (int j = 0; j < pGroup->nRenderArrays; j++) {
            const tqSurfaceArray* a = pGroup->pRenderArrays[j].pSurfaceArray2;
            if (!a) continue;
            PutI32(j);
            const unsigned char* pMade = pfnRecords(pContext, iArray++);
            if (!pMade) {
                p->bWriteFailed = 1;
                break;
            }
            Put(pMade, (4 + (size_t)kFrameBytes) * (size_t)a->iNumSurfaces);
        }
    }
    if (!block.empty() && fwrite(block.data(), 1, block.size(), f) != block.size()) p->bWriteFailed = 1;
    // The disk's share too, while the calling thread is busy elsewhere.
    if (!p->bWriteFailed && !tqFile_SyncWrite(&p->w)) p->bWriteFailed = 1;
}

int tqLight_ClosePlaneEqs(tqPlaneEqFile* p, int bKeep) {
    const char* const kName = "tqWorld_SaveSurfacePlaneEqs2";
    if (!p->bOpen) return 0;
    p->bOpen = 0;
    if (bKeep && p->bWriteFailed) tqCore_LogError(kName, "!fwrite : '%s'\n", p->w.szPath);
    if (!bKeep || p->bWriteFailed) {
        tqFile_AbandonWrite(&p->w);
        return 0;
    }
    return CloseTemp(p->w, kName);
}

namespace {

// Every lightmap back to the starting white, no surface lit.
void ClearLightmaps() {
    for (int i = 0; i < pWorld->iNumSurfaces; i++) pWorld->ppSurfaces[i]->bLit = 0;
    ForEachLightmap([&](tqLightmap* m) {
        tqWorld_DropLightmapTexture(m);
        m->bHasLight = 0;
        return 1;
    });
}

// LightS.bin passes through blocks of about this many bytes, each page's texels going to the
// driver from where they were read: a read of every page's record and texels on their own cost
// two calls into the system a page, on a model of many small pages more than the texels. Two
// blocks take turns: a worker thread reads the next while this thread hands the pages of the
// current one to the driver.
const size_t kLightSBlock = (size_t)1 << 20;

// One read of the file into a block, on a worker thread.
struct BlockRead {
    FILE* f;
    unsigned char* pDst;
    size_t n, iGot;
};
void ReadBlock(void* pData, int, int) {
    BlockRead* b = (BlockRead*)pData;
    b->iGot = b->n ? fread(b->pDst, 1, b->n, b->f) : 0;
}

// The part of LightS.bin read so far and not yet taken, over the iLeft bytes still to come
// (iUnread of them not yet asked of the file). A block holds iReserve bytes before its iData
// read ones, where what was left of the block before (less than a page and its record) is
// put. The uploads gathered point into the current block, so they go to the driver before
// the block is read into again.
struct LightSRead {
    FILE* f;
    size_t iLeft, iUnread;
    unsigned char* apBlock[2];
    int iCur;
    size_t iReserve, iData, iAt, iEnd;
    std::vector<tqLightmapTexels> pending;
    int bReading;
    tqThreadsBatch batch;
    BlockRead read;
};

int FlushUploads(LightSRead* r) {
    const int bOk = tqRender_ReplaceLightmapTexelsList(r->pending.data(), (int)r->pending.size());
    r->pending.clear();
    if (!bOk) tqCore_LogError("tqWorld_LoadLightS", "!tqRender_ReplaceLightmapTexelsList\n");
    return bOk;
}

void StartRead(LightSRead* r, unsigned char* pBlock) {
    r->read.f = r->f;
    r->read.pDst = pBlock + r->iReserve;
    r->read.n = r->iUnread < r->iData ? r->iUnread : r->iData;
    r->read.iGot = 0;
    r->iUnread -= r->read.n;
    tqThreads_Begin(&r->batch, 1, ReadBlock, &r->read);
    r->bReading = 1;
}

// The read in flight done; 0 when it came short.
int FinishRead(LightSRead* r) {
    tqThreads_End(&r->batch);
    r->bReading = 0;
    return r->read.iGot == r->read.n;
}

// On to the next block, what is left of this one kept before its bytes, and the read of the
// one after begun. 0 when a read failed, or the uploads gathered did (*pbFailed, logged).
int NextBlock(LightSRead* r, int* pbFailed) {
    if (!FlushUploads(r)) {
        *pbFailed = 1;
        return 0;
    }
    unsigned char* pNext = r->apBlock[1 - r->iCur];
    if (!r->bReading) StartRead(r, pNext);
    const size_t iRead = r->read.n;
    if (!FinishRead(r)) {
        r->iLeft = 0;
        return 0;
    }
    const size_t iKept = r->iEnd - r->iAt;
    memcpy(pNext + r->iReserve - iKept, r->apBlock[r->iCur] + r->iAt, iKept);
    r->iAt = r->iReserve - iKept;
    r->iEnd = r->iReserve + iRead;
    r->iLeft -= iRead;
    r->iCur = 1 - r->iCur;
    if (r->iUnread > 0) StartRead(r, r->apBlock[1 - r->iCur]);
    return 1;
}

// The next n bytes (at most the block's reserve) in the block; null when the file ends first
// or a read fails, and also when the uploads gathered failed, which sets *pbFailed (logged).
const unsigned char* Need(LightSRead* r, size_t n, int* pbFailed) {
    if (r->iEnd - r->iAt < n) {
        if (n > r->iEnd - r->iAt + r->iLeft || n > r->iReserve) return nullptr;
        if (!NextBlock(r, pbFailed)) return nullptr;
    }
    const unsigned char* p = r->apBlock[r->iCur] + r->iAt;
    r->iAt += n;
    return p;
}

// n bytes of any size into pOut, block after block.
int TakeInto(LightSRead* r, unsigned char* pOut, size_t n) {
    if (n > r->iEnd - r->iAt + r->iLeft) return 0;
    int bFailed = 0;
    for (;;) {
        const size_t iHeld = r->iEnd - r->iAt;
        const size_t iTake = n < iHeld ? n : iHeld;
        memcpy(pOut, r->apBlock[r->iCur] + r->iAt, iTake);
        r->iAt += iTake;
        pOut += iTake;
        n -= iTake;
        if (n == 0) return 1;
        if (!NextBlock(r, &bFailed)) return 0;
    }
}

// No read left in flight, and the blocks freed.
void CloseRead(LightSRead* r) {
    if (r->bReading) FinishRead(r);
    for (unsigned char* p : r->apBlock) {
        if (p) tqMem_Free(p);
    }
    r->apBlock[0] = r->apBlock[1] = nullptr;
}

// Reads LightS.bin from the stream as it goes, each lightmap's texels into its texture from
// the block they were read into: the file is far larger than anything else the light reads,
// and a copy of it whole would cost as much as the reading. The surface flags are put in use
// only once the whole file has passed; on 0 the caller turns every lightmap white again, so no
// part of a refused file stays in use. *pbAllLit: every surface is lit or in full light.
int StreamLightS(FILE* f, size_t iSize, int* pbAllLit) {
    const char* const kName = "tqWorld_LoadLightS";
    const int iPage = pWorld->iLightmapSize;
    LightSRead r = {};
    r.f = f;
    r.iLeft = r.iUnread = iSize;
    r.iReserve = (size_t)iPage * (size_t)iPage + 5;
    r.iData = kLightSBlock < r.iReserve ? r.iReserve : kLightSBlock;
    r.iAt = r.iEnd = r.iReserve;
    for (unsigned char*& p : r.apBlock) p = (unsigned char*)tqMem_AllocUncleared(r.iReserve + r.iData, "pLightSBlock");
    if (!r.apBlock[0] || !r.apBlock[1]) {
        tqCore_LogError(kName, "!malloc : pLightSBlock\n");
        CloseRead(&r);
        return 0;
    }
    int bFailed = 0;
    const unsigned char* pHead = Need(&r, 3, &bFailed);
    if (!pHead || memcmp(pHead, "L_S", 3) != 0) {
        tqCore_LogError(kName, "!Header not 'L_S'\n");
        CloseRead(&r);
        return 0;
    }
    const int nLightmaps = tqLight_CountLightmaps();
    pHead = Need(&r, 8, &bFailed);
    if (!pHead) {
        tqCore_LogError(kName, "!File ends before the counts\n");
        CloseRead(&r);
        return 0;
    }
    int32_t n = (int32_t)tqLe_GetU32(pHead);
    if (n != nLightmaps) {
        tqCore_LogError(kName, "Lightmap count mismatch (expected %d found %d)\n", nLightmaps, n);
        CloseRead(&r);
        return 0;
    }
    n = (int32_t)tqLe_GetU32(pHead + 4);
    if (n != pWorld->iNumSurfaces) {
        tqCore_LogError(kName, "Surface count mismatch (expected %d found %d)\n", pWorld->iNumSurfaces, n);
        CloseRead(&r);
        return 0;
    }
    unsigned char* pucLit = (unsigned char*)tqMem_Alloc((size_t)pWorld->iNumSurfaces + 1, "pLightSFlags");
    if (!pucLit) {
        tqCore_LogError(kName, "!malloc : pLightSFlags\n");
        CloseRead(&r);
        return 0;
    }
    int bOk = 1;
    if (!TakeInto(&r, pucLit, (size_t)pWorld->iNumSurfaces)) {
        tqCore_LogError(kName, "!File ends before the surface flags\n");
        bOk = 0;
    }
    for (int i = 0; bOk && i < pWorld->iNumSurfaces; i++) {
        if (pucLit[i] > 1) {
            tqCore_LogError(kName, "!Surface flag %d of surface %d\n", pucLit[i], i);
            bOk = 0;
        }
    }
    int iCount = 0;
    bOk = bOk && ForEachLightmap([&](tqLightmap* m) {
        const unsigned char* pRecord = Need(&r, 5, &bFailed);
        if (!pRecord) {
            if (!bFailed) tqCore_LogError(kName, "!File ends before lightmap %d\n", iCount);
            return 0;
        }
        int32_t iIndex = (int32_t)tqLe_GetU32(pRecord);
        if (iIndex != iCount) {
            tqCore_LogError(kName, "Lightmap index mismatch (expected %d found %d)\n", iCount, iIndex);
            return 0;
        }
        const uint8_t bHasLight = pRecord[4];
        if (bHasLight > 1) {
            tqCore_LogError(kName, "!Light flag %d of lightmap %d\n", bHasLight, iCount);
            return 0;
        }
        iCount++;
        const size_t iTexels = (size_t)m->iWidth * (size_t)m->iHeight;
        if (m->iWidth > iPage || m->iHeight > iPage) {
            tqCore_LogError(kName, "!lightmap %d of %d x %d\n", iCount - 1, m->iWidth, m->iHeight);
            return 0;
        }
        if (!bHasLight) {
            // A page without light shows the starting white, not what an earlier load put there.
            tqWorld_DropLightmapTexture(m);
            m->bHasLight = 0;
            return 1;
        }
        const unsigned char* pTexels = Need(&r, iTexels, &bFailed);
        if (!pTexels) {
            if (!bFailed) tqCore_LogError(kName, "!File ends inside lightmap %d\n", iCount - 1);
            return 0;
        }
        // A page without a texture gets one made from its texels, not white replaced at once.
        if (m->pTexture) {
            r.pending.push_back({m->pTexture, m->iWidth, m->iHeight, pTexels});
        } else if (!tqWorld_CreateLightmapTexture(m, pTexels)) {
            tqCore_LogError(kName, "!tqWorld_CreateLightmapTexture\n");
            return 0;
        }
        m->bHasLight = 1;
        return 1;
    });
    if (bOk && !FlushUploads(&r)) bOk = 0;
    const size_t iAfter = r.iEnd - r.iAt + r.iLeft;
    if (bOk && iAfter != 0) {
        tqCore_LogError(kName, "!%d bytes after the last lightmap\n", (int)iAfter);
        bOk = 0;
    }
    int bAllLit = 1;
    for (int i = 0; bOk && i < pWorld->iNumSurfaces; i++) {
        tqSurface* s = pWorld->ppSurfaces[i];
        s->bLit = pucLit[i];
        if (!s->bFullLight && !s->bLit) bAllLit = 0;
    }
    *pbAllLit = bAllLit;
    tqMem_Free(pucLit);
    CloseRead(&r);
    return bOk;
}

// Vertices followed by their light, as the renderer reads a smooth mesh's buffer.
int UploadVertexLight(tqMesh* m, int* piBytes) {
    const char* const kName = "tqWorld_LoadLightM";
    // Returns 1 when there is nothing to upload, since the light in pucVertexLight is then all
    // there is to keep. 0 is left for a missing temporary buffer.
    if (!pWorld->bUseVbo || !tqOgl_HasVbo() || !m->pVerts || !m->pusIndices) return 1;
    const int iBytes = m->nVerts * (int)(sizeof(tqVertex) + 4);
    unsigned char* p = (unsigned char*)tqMem_GetTempBuffer(iBytes, 0);
    if (!p) {
        tqCore_LogError(kName, "!tqMem_GetTempBuffer\n");
        return 0;
    }
    // All vertices come first and then four light bytes for each: with 100 vertices the light
    // starts at 100 * sizeof(tqVertex) and takes 400 bytes.
    memcpy(p, m->pVerts, (size_t)m->nVerts * sizeof(tqVertex));
    memcpy(p + (size_t)m->nVerts * sizeof(tqVertex), m->pucVertexLight, (size_t)m->nVerts * 4);
    if (!m->hVboVerts) {
        m->hVboVerts = tqOgl_CreateVbo("pMesh->hVboVerts", 0, iBytes, p);
        if (m->hVboVerts) {
            m->hVboIndices = tqOgl_CreateVbo("pMesh->hVboIndices", 1, m->nIndices * 2, m->pusIndices);
            // A mesh keeps both buffers or neither. If the index buffer cannot be made, the vertex
            // buffer goes too and its handle returns to 0, so a later call tries again.
            if (!m->hVboIndices) {
                tqOgl_FreeVbo(m->hVboVerts);
                m->hVboVerts = 0;
            }
        }
        return 1;
    }
    // Replaces the content from offset 0, so the existing buffer must have been made with room for
    // vertices and light. Only such updates are added to *piBytes, not newly created buffers.
    tqOgl_UpdateVbo(m->hVboVerts, 0, 0, iBytes, p);
    *piBytes += iBytes;
    return 1;
}

// Checks LightM.bin against the smooth meshes (in the world's order, found once for both walks:
// a model holds far more meshes than smooth ones, and a walk over them all reads every mesh
// record); with pbAllLit the light goes in, and *pbAllLit is cleared for a mesh left without.
int WalkLightM(const unsigned char* pData, size_t iSize, const std::vector<tqMesh*>& smooth, int* pbAllLit) {
    const char* const kName = "tqWorld_LoadLightM";
    const int bApply = pbAllLit != nullptr;
    tqReader r = tqReader_Make(pData, iSize);
    if (!HasTag(&r, "L_M")) {
        tqCore_LogError(kName, "!Header not 'L_M'\n");
        return 0;
    }
    const int nSmooth = (int)smooth.size();
    if (!tqReader_Has(&r, 4)) {
        tqCore_LogError(kName, "!File ends before the count\n");
        return 0;
    }
    int32_t n = tqReader_I32(&r);
    if (n != nSmooth) {
        tqCore_LogError(kName, "Mesh count mismatch (expected %d found %d)\n", nSmooth, n);
        return 0;
    }
    if (bApply) tqCore_Log(kName, "Meshes in file that will get vertex light = %d\n", n);
    int iBytes = 0;
    for (tqMesh* m : smooth) {
        if (!tqReader_Has(&r, 8)) {
            tqCore_LogError(kName, "!File ends before mesh %d\n", m->iMesh);
            return 0;
        }
        int32_t bHas = tqReader_I32(&r);
        int32_t iIndex = tqReader_I32(&r);
        if (iIndex != m->iMesh) {
            tqCore_LogError(kName, "Mesh index mismatch (expected %d found %d)\n", m->iMesh, iIndex);
            return 0;
        }
        if (bHas != 0 && bHas != 1) {
            tqCore_LogError(kName, "!Vertex light flag %d of mesh %d\n", bHas, iIndex);
            return 0;
        }
        const unsigned char* pLight = tqReader_Take(&r, (size_t)m->nVerts * 4);
        if (!pLight) {
            tqCore_LogError(kName, "!File ends inside mesh %d\n", iIndex);
            return 0;
        }
        if (!bApply) continue;
        if (!m->pucVertexLight) {
            tqCore_LogError(kName, "!pMesh->pucVertexLight\n");
            return 0;
        }
        m->bHasVertexLight = bHas;
        if (!bHas) *pbAllLit = 0;
        memcpy(m->pucVertexLight, pLight, (size_t)m->nVerts * 4);
        if (!UploadVertexLight(m, &iBytes)) return 0;
    }
    if (tqReader_Remaining(&r) != 0) {
        tqCore_LogError(kName, "!%d bytes after the last mesh\n", (int)tqReader_Remaining(&r));
        return 0;
    }
    if (bApply) tqCore_Log(kName, "---Copied %d bytes for Vbo:s---\n", iBytes);
    return 1;
}

// The light accounting as far as loading needs it: whether everything to be lit is lit, as
// the passes that put the surfaces' and the smooth meshes' flags in found.
void UpdateLightStatus(int bAll) {
    const char* pstr = tqStrings_Get(bAll ? 219 : 161);
    tqCore_CopyText(pWorld->szLightStatus, sizeof(pWorld->szLightStatus), pstr ? pstr : "");
}

int LoadLightS(int bLocal, const char* pstrPath, int* pbAllLit) {
    const char* const kName = "tqWorld_LoadLightS";
    tqCore_Log(kName, "Loading light (from local file = %d path to external exe = %d)\n", bLocal ? 1 : 0,
               pstrPath ? 1 : 0);
    if (!tqWorld_IsLoaded() || !pWorld->bLightInitialized) {
        tqCore_LogError(kName, "!bLightInitialized\n");
        return 0;
    }
    size_t iSize = 0;
    FILE* f = tqLight_OpenFile("LightS.bin", bLocal, pstrPath, "", kName, &iSize);
    if (!f) return 0;
    int bOk = StreamLightS(f, iSize, pbAllLit);
    fclose(f);
    if (!bOk) ClearLightmaps();
    return bOk;
}

int LoadLightM(int bLocal, const char* pstrPath, int* pbAllLit) {
    const char* const kName = "tqWorld_LoadLightM";
    if (bLocal) tqCore_Log(kName, "Loading mesh light from local file\n");
    else if (pstrPath) tqCore_Log(kName, "Loading mesh light from ext res '%s'\n", pstrPath);
    else tqCore_Log(kName, "Loading mesh light from std res\n");
    if (!tqWorld_IsLoaded() || !pWorld->bLightInitialized) {
        tqCore_LogError(kName, "!bLightInitialized\n");
        return 0;
    }
    size_t iSize = 0;
    unsigned char* p = tqLight_ReadFile("LightM.bin", bLocal, pstrPath, "", kName, &iSize);
    if (!p) return 0;
    std::vector<tqMesh*> smooth;
    for (tqMesh** pp = pWorld->ppMeshes; pp && *pp; pp++) {
        if ((*pp)->bVertexLit) smooth.push_back(*pp);
    }
    *pbAllLit = 1;
    int bOk = WalkLightM(p, iSize, smooth, nullptr) && WalkLightM(p, iSize, smooth, pbAllLit);
    tqMem_Free(p);
    return bOk;
}

}  // namespace

int tqWorld_LoadLightS(int bLocal, const char* pstrPath) {
    int bAllLit = 0;
    return LoadLightS(bLocal, pstrPath, &bAllLit);
}

int tqWorld_LoadLightM(int bLocal, const char* pstrPath) {
    int bAllLit = 0;
    return LoadLightM(bLocal, pstrPath, &bAllLit);
}

int tqWorld_LoadLight(int bLocal, const char* pstrPath) {
    const char* const kName = "tqWorld_LoadLight";
    int bSurfacesLit = 0;
    if (!LoadLightS(bLocal, pstrPath, &bSurfacesLit)) {
        tqCore_LogError(kName, "!tqWorld_LoadLightS\n");
        tqWorld_ClearLight();
        return 0;
    }
    int bMeshesLit = 0;
    if (!LoadLightM(bLocal, pstrPath, &bMeshesLit)) {
        tqCore_LogError(kName, "!tqWorld_LoadLightM\n");
        tqWorld_ClearLight();
        return 0;
    }
    UpdateLightStatus(bSurfacesLit && bMeshesLit);
    return 1;
}

// Turns lightmaps and vertex light back to white and drops their flags. szLightStatus is not
// touched, so a caller that shows it has to renew it.
void tqWorld_ClearLight() {
    if (!tqWorld_IsLoaded()) return;
    ClearLightmaps();
    int iBytes = 0;
    for (tqMesh** pp = pWorld->ppMeshes; pp && *pp; pp++) {
        tqMesh* m = *pp;
        if (!m->bVertexLit || !m->pucVertexLight) continue;
        const int bHad = m->bHasVertexLight;
        m->bHasVertexLight = 0;
        memset(m->pucVertexLight, 255, (size_t)m->nVerts * 4);
        // The white goes to the graphics side only when the mesh had light or already owns a
        // buffer; otherwise no buffer is created just to hold white.
        if (bHad || m->hVboVerts) UploadVertexLight(m, &iBytes);
    }
}

namespace {
int SaveLightFiles();
}

int tqWorld_SaveLight() {
    const char* const kName = "tqWorld_SaveLight";
    if (!tqWorld_IsLoaded() || !pWorld->bLightInitialized) {
        tqCore_LogError(kName, "!bLightInitialized\n");
        return 0;
    }
    // Both files or neither: a LightS.bin beside the LightM.bin of another computation would
    // load as light that was never computed.
    tqLight_BeginFiles();
    const int bOk = SaveLightFiles();
    return tqLight_EndFiles(bOk);
}

namespace {
int SaveLightFiles() {
    const char* const kName = "tqWorld_SaveLight";
    tqLightBytes b = {};
    tqLight_PutBytes(&b, "L_S", 3);
    tqLight_PutI32(&b, tqLight_CountLightmaps());
    tqLight_PutI32(&b, pWorld->iNumSurfaces);
    for (int i = 0; i < pWorld->iNumSurfaces; i++) tqLight_PutBytes(&b, &pWorld->ppSurfaces[i]->bLit, 1);
    int iCount = 0;
    int bOk = ForEachLightmap([&](tqLightmap* m) {
        tqLight_PutI32(&b, iCount++);
        tqLight_PutBytes(&b, &m->bHasLight, 1);
        if (!m->bHasLight) return 1;
        const int iBytes = m->iWidth * m->iHeight;
        unsigned char* p = (unsigned char*)tqMem_GetTempBuffer(iBytes, 0);
        if (!p) {
            tqCore_LogError(kName, "!tqMem_GetTempBuffer\n");
            return 0;
        }
        if (!tqWorld_ReadLightmapTexels(m, p)) return 0;
        tqLight_PutBytes(&b, p, (size_t)iBytes);
        return 1;
    });
    bOk = bOk && tqLight_WriteTemp("LightS.bin", &b, kName);
    tqLight_FreeBytes(&b);
    if (!bOk) return 0;

    tqLight_PutBytes(&b, "L_M", 3);
    tqLight_PutI32(&b, tqLight_CountSmoothMeshes());
    for (tqMesh** pp = pWorld->ppMeshes; pp && *pp; pp++) {
        const tqMesh* m = *pp;
        if (!m->bVertexLit) continue;
        if (!m->pucVertexLight) {
            tqCore_LogError(kName, "!pMesh->pucVertexLight\n");
            tqLight_FreeBytes(&b);
            return 0;
        }
        tqLight_PutI32(&b, m->bHasVertexLight);
        tqLight_PutI32(&b, m->iMesh);
        tqLight_PutBytes(&b, m->pucVertexLight, (size_t)m->nVerts * 4);
    }
    bOk = tqLight_WriteTemp("LightM.bin", &b, kName);
    tqLight_FreeBytes(&b);
    return bOk;
}
}  // namespace
