// The preparation of stored light (tqWorld_InitLight and its steps): the sampler's textures,
// the surface records of every render array in packing order (LightSort.bin), their frames
// (LightEq.bin) and their packing into lightmaps, the smooth meshes' vertex light, and the two
// settings of LightInit.bin. What is each array's or each surface's own runs on the worker
// threads (platform/threads.h) and comes out the same for any number of them; the log, the
// memory manager and the driver stay on the calling thread.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "core/bytes.h"
#include "core/core.h"
#include "core/log.h"
#include "core/mem.h"
#include "lighting/light.h"
#include "lighting/light_local.h"
#include "model/world.h"
#include "platform/threads.h"
#include "render/texture.h"
#include "resources/string_table.h"

namespace {

// A string table entry that is missing gives an empty status, so the copy is never handed a null
// pointer.
void SetStatus(int iString) {
    const char* pstr = tqStrings_Get(iString);
    tqCore_CopyText(pWorld->szLightStatus, sizeof(pWorld->szLightStatus), pstr ? pstr : "");
}

// Lets the RAM totals add up blocks without testing each one: a null block counts as 0 bytes.
int BytesOf(const void* p) { return p ? (int)tqMem_GetSize(p) : 0; }

// Returns 1 only when the file is exactly 8 bytes and both settings are in range. The two world
// settings are stored together or not at all, so a refused file leaves the earlier values
// standing.
int ReadLightInit(const char* pstrPath) {
    const char* const kName = "tqWorld_InitLight";
    size_t iSize = 0;
    unsigned char* p = tqLight_ReadFile("LightInit.bin", 0, pstrPath, " : LightInit", kName, &iSize);
    if (!p) return 0;
    int bOk = 1;
    if (iSize != 8) {
        tqCore_LogError(kName, "!LightInit.bin holds %d bytes, not 8\n", (int)iSize);
        bOk = 0;
    } else {
        // Little-endian layout: the quality in bytes 0 to 3, the range as a float in bytes 4 to 7.
        // WriteLightInit puts them in the same order, so the two functions must change together.
        uint32_t uiQuality = tqLe_GetU32(p);
        float fRange = tqLe_GetF32(p + 4);
        // Other values would give lightmap sizes and ranges this model's files were not made with.
        if (uiQuality > 2 || !(fRange >= 0.0f && fRange <= 1000.0f)) {
            // The range test is written as a negated "inside", so a NaN is refused too: both of
            // its comparisons are false.
            tqCore_LogError(kName, "!LightInit.bin settings out of range (%u, %g)\n", uiQuality, (double)fRange);
            bOk = 0;
        } else {
            pWorld->iLightmapQuality = (int)uiQuality;
            pWorld->fOcclusionRangeSetting = fRange;
        }
    }
    tqMem_Free(p);
    return bOk;
}

// Saves the settings as they stand in the world at the moment of a new init, so that a later start
// can read back the values its other light files were made with.
int WriteLightInit() {
    tqLightBytes b = {};
    tqLight_PutI32(&b, pWorld->iLightmapQuality);
    tqLight_PutF32(&b, pWorld->fOcclusionRangeSetting);
    int bOk = tqLight_WriteTemp("LightInit.bin", &b, "tqWorld_InitLight");
    tqLight_FreeBytes(&b);
    return bOk;
}

// The ranks the sorted integer array would hand out: ascending keys, equal keys in the order
// they are asked for. A stable sort gives the same ranks without the array's linear search.
void RankByArea(const tqSurface* pGathered, int n, std::vector<int>* pRanks, std::vector<int>* pOrder,
                std::vector<int32_t>* pKeys) {
    std::vector<int>& order = *pOrder;
    order.resize((size_t)n);
    std::vector<int32_t>& keys = *pKeys;
    keys.resize((size_t)n);
    for (int i = 0; i < n; i++) {
        // The area is ranked as an integer in millionths: 0.5 becomes 500000, and areas that
        // differ by less than a millionth can tie. The limits come before the cast because
        // converting a double outside the int range is undefined; areas above about 2147.48 all
        // get the same key and keep their gathered order.
        double d = (double)pGathered[i].fArea * 1000000.0;
        keys[(size_t)i] = d >= 2147483647.0 ? 2147483647 : d <= -2147483647.0 ? -2147483647 : (int32_t)d;
        order[(size_t)i] = i;
    }
    // Stability is part of the file format here: equal keys must keep their gathered order, or the
    // ranks saved in LightSort.bin would depend on the sort used.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return keys[(size_t)a] < keys[(size_t)b]; });
    pRanks->resize((size_t)n);
    // Turns the sorted order into a rank for each surface. Areas 2.0, 0.5, 2.0 sort to the order
    // 1, 0, 2, which gives surface 0 rank 1, surface 1 rank 0 and surface 2 rank 2.
    for (int r = 0; r < n; r++) (*pRanks)[(size_t)order[(size_t)r]] = r;
}

// Calls fn for each render array that has a surface array, by group and then by array within the
// group. LightSort.bin is written and read in this order, and the global surface indices follow
// it, so the order must not change. A 0 from fn stops the walk and becomes the result.
template <typename F>
int ForEachSurfaceArray(F fn) {
    for (int g = 0; g < pWorld->nElementGroups; g++) {
        tqElementGroup* pGroup = &pWorld->pElementGroups[g];
        for (int j = 0; j < pGroup->nRenderArrays; j++) {
            tqRenderArray* pArray = &pGroup->pRenderArrays[j];
            if (pArray->pSurfaceArray2 && !fn(pArray, pArray->pSurfaceArray2)) return 0;
        }
    }
    return 1;
}

// The render arrays with meshes and what their lists hold for the light: the number of
// surfaces of their meshes lit by lightmaps, and whether one of those meshes has none.
struct CountJobs {
    std::vector<tqRenderArray*> apArray;
    std::vector<int> aiId;  // group index x 1500 + render-array index
    std::vector<int> anSurfaces;
    std::vector<uint8_t> abEmptyMesh;
};
const size_t kArraysPerCountJob = 256;

void CountSurfaces(void* pData, int iJob, int) {
    CountJobs* c = (CountJobs*)pData;
    const size_t iEnd = std::min(c->apArray.size(), (size_t)(iJob + 1) * kArraysPerCountJob);
    for (size_t k = (size_t)iJob * kArraysPerCountJob; k < iEnd; k++) {
        int n = 0;
        for (tqPointerNode* p = c->apArray[k]->pMeshListBatch->pFirst; p; p = p->pNext) {
            const tqMesh* m = (const tqMesh*)p->pItem;
            if (!m || m->bVertexLit) continue;
            if (m->nSurfaces == 0 || !m->pSurfaces) {
                c->abEmptyMesh[k] = 1;
                break;
            }
            n += m->nSurfaces;
        }
        c->anSurfaces[k] = n;
    }
}

// tqWorld_InitSurfaces's arrays: where each one's ranks lie in LightSort.bin (read or being
// written), its first surface's number, and per thread the gathering's scratch.
enum { kStoreNoMemory = 1, kStoreFileEnds, kStoreOtherId, kStoreRanksCut };
struct StoreWork {
    std::vector<tqSurface> gathered;
    std::vector<int> ranks, order, placed;
    std::vector<int32_t> keys;
};
struct StoreJobs {
    int bRead;
    const unsigned char* pSort;  // read: the file
    unsigned char* pOut;         // written: the file's block, null when it could not grow
    std::vector<tqRenderArray*> apArray;
    std::vector<size_t> aiOffset;   // read: the ranks; written: the array's number before them
    std::vector<int> aiFirst;       // the array's first surface in pWorld->ppSurfaces
    std::vector<uint8_t> abBadRank;  // a rank out of range or given twice, aiBadRank
    std::vector<int> aiBadRank;
    std::vector<StoreWork> aWork;   // per thread
    std::vector<int> aiJobFirstArray;  // job i stores arrays [i], [i + 1] - 1
};

// One array's surfaces gathered from its meshes in list order, ranked (by area, or as the file
// says) and placed by descending rank; a bad rank leaves the block half-filled and is noted.
void StoreArray(StoreJobs* j, StoreWork* w, int k) {
    tqRenderArray* pArray = j->apArray[(size_t)k];
    tqSurfaceArray* a = pArray->pSurfaceArray2;
    const int n = a->iNumSurfaces;
    w->gathered.resize((size_t)n);
    tqSurface* pTemp = w->gathered.data();
    int i = 0;
    for (tqPointerNode* p = pArray->pMeshListBatch->pFirst; p; p = p->pNext) {
        tqMesh* m = (tqMesh*)p->pItem;
        if (!m || m->bVertexLit) continue;
        for (int q = 0; q < m->nSurfaces; q++) {
            tqSurface* s = &pTemp[i++];
            memset(s, 0, sizeof(*s));
            s->usFirstIndex = m->pSurfaces[q].usFirstIndex;
            s->usNumIndices = m->pSurfaces[q].usNumIndices;
            s->fArea = m->pSurfaces[q].fArea;
            s->pMesh = m;
            a->iNumIndices += s->usNumIndices;
        }
    }
    std::vector<int>& ranks = w->ranks;
    if (j->bRead) {
        ranks.resize((size_t)n);
        const unsigned char* pRanks = j->pSort + j->aiOffset[(size_t)k];
        for (int q = 0; q < n; q++) ranks[(size_t)q] = (int32_t)tqLe_GetU32(pRanks + 4 * q);
    } else {
        RankByArea(pTemp, n, &ranks, &w->order, &w->keys);
        if (j->pOut) {
            unsigned char* p = j->pOut + j->aiOffset[(size_t)k];
            tqLe_PutU32(p, (uint32_t)a->iId);
            for (int q = 0; q < n; q++) tqLe_PutU32(p + 4 + 4 * q, (uint32_t)ranks[(size_t)q]);
        }
    }
    // Every position exactly once, or some surface would stay an empty record.
    w->placed.assign((size_t)n, 0);
    for (int q = 0; q < n; q++) {
        const int r = ranks[(size_t)q];
        if (r < 0 || r >= n || w->placed[(size_t)r]) {
            j->abBadRank[(size_t)k] = 1;
            j->aiBadRank[(size_t)k] = r;
            return;
        }
        w->placed[(size_t)r] = 1;
        tqSurface* s = &a->pSurfaces2[n - r - 1];
        *s = pTemp[q];
        s->iIndex = j->aiFirst[(size_t)k] + n - r - 1;
    }
}

// Arrays are mostly small: a job takes a run of them, of about this many surfaces.
const int kSurfacesPerStoreJob = 512;

void StoreArrays(void* pData, int iJob, int iThread) {
    StoreJobs* j = (StoreJobs*)pData;
    for (int k = j->aiJobFirstArray[(size_t)iJob]; k < j->aiJobFirstArray[(size_t)iJob + 1]; k++) {
        StoreArray(j, &j->aWork[(size_t)iThread], k);
    }
}

// The surfaces of one job of tqWorld_InitSurfacesPart2: enough that handing them out costs
// little, few enough that the calling thread soon has its first array.
const int kSurfacesPerJob = 256;

// A run of whole arrays (of about kSurfacesPerJob surfaces, or one larger array) is prepared by
// one job or, when larger, by several, the last of which then packs the run's arrays.
struct SurfaceJob {
    int iFirstSurface, iEndSurface;  // prepared by this job
    int iFirstJob;                   // the run's first job: this one waits for those before it
    int iFirstArray, iEndArray;      // packed by this job (none unless it ends its run)
};

// An array's pages as packed on a worker: records not yet known to the memory manager or the
// driver, their vertices and indices one after another in the job's arrays.
struct PackedRun {
    std::vector<tqLightmap> pages;
    std::vector<tqLightmapVertex> verts;
    std::vector<uint16_t> indices;
    std::vector<unsigned char> planeEqs;  // a new init: the run's arrays' records in LightEq.bin
};
struct PackScratch {
    std::vector<tqLightmapVertex> verts;
    std::vector<uint16_t> indices;
};

struct SurfaceJobs {
    int bRead;
    int nSurfaces;
    std::vector<tqRenderArray*> apArray;
    std::vector<int> aiArrayFirstSurface;
    std::vector<SurfaceJob> jobs;
    std::unique_ptr<std::atomic<int>[]> abPrepared;  // per job
    std::vector<PackedRun> runs;                     // per job
    std::vector<int> aiPageFirst, aiPageEnd;         // per array, into its job's pages
    std::vector<uint8_t> abPackFailed;               // per array: packed here, as before, for the log
    std::vector<tqSurfaceWork> aWork;                // per thread
    std::vector<PackScratch> aScratch;               // per thread
    std::vector<uint32_t> aiFrameError;  // per surface: the frame's error, its detail above 8 bits
    std::atomic<int> bCancel{0};         // the packing failed: what is left is not wanted
    std::vector<int> aiPackJob;          // per array: the job that packs it
    int nPrepareJobs;
    tqPlaneEqFile* pPlaneEqs;            // a new init: written beside the jobs
};

// LightEq.bin from the records the jobs made, array by array as their jobs finish, so that the
// writing goes on beside the preparation rather than after it.
const unsigned char* PlaneEqRecords(void* pData, size_t k) {
    SurfaceJobs* j = (SurfaceJobs*)pData;
    const int iJob = j->aiPackJob[k];
    while (!j->abPrepared[(size_t)iJob].load(std::memory_order_acquire)) {
        if (j->bCancel.load(std::memory_order_relaxed)) return nullptr;
        std::this_thread::yield();
    }
    const PackedRun& r = j->runs[(size_t)iJob];
    if (r.planeEqs.empty()) return nullptr;
    const int iRunFirst = j->aiArrayFirstSurface[(size_t)j->jobs[(size_t)iJob].iFirstArray];
    return r.planeEqs.data() + (size_t)(j->aiArrayFirstSurface[k] - iRunFirst) * kPlaneEqRecordBytes;
}

void WritePlaneEqs(SurfaceJobs* j) { tqLight_WritePlaneEqs(j->pPlaneEqs, PlaneEqRecords, j); }

void PrepareSurfaceRange(SurfaceJobs* j, tqSurfaceWork* w, int iFirst, int iEnd) {
    for (int i = iFirst; i < iEnd; i++) {
        tqSurface* s = pWorld->ppSurfaces[i];
        tqWorld_ComputeSurfaceBox(s);
        if (!j->bRead) {
            int iDetail = 0;
            const int iError = tqLight_TrackFrame(s->pMesh, s, w, &iDetail);
            j->aiFrameError[(size_t)i] = (uint32_t)iError | (uint32_t)iDetail << 8;
            s->bFullLight = iError == TQ_FRAME_OK ? (uint8_t)tqLight_IsSurfaceOpen(s, w) : 1;
        }
        tqWorld_ComputeSurfaceLightmapSize(s);
    }
}

// The page closed: shrunk, and its vertices and indices kept after the run's others.
void ClosePage(PackedRun* r, PackScratch* q, tqLightmap* m) {
    tqLight_ShrinkPage(m, q->verts.data());
    r->verts.insert(r->verts.end(), q->verts.begin(), q->verts.begin() + m->usNumVerts);
    r->indices.insert(r->indices.end(), q->indices.begin(), q->indices.begin() + m->usNumIndices);
    r->pages.push_back(*m);
}

// The shelf packing of tqWorld_FitSurfaceInLightmap2 for one array, the page records kept in
// the run. Returns 0, its pages dropped, where that would fail: the calling thread packs the
// array again, as it always did, and logs what it finds.
int PackArray(SurfaceJobs* j, PackedRun* r, PackScratch* q, int k) {
    tqSurfaceArray* a = j->apArray[(size_t)k]->pSurfaceArray2;
    const size_t nPagesBefore = r->pages.size(), nVertsBefore = r->verts.size();
    const size_t nIndicesBefore = r->indices.size();
    if (q->verts.empty()) {
        q->verts.resize((size_t)kPageMaxIndices);
        q->indices.resize((size_t)kPageMaxIndices);
    }
    tqLightmap m;
    int bOpen = 0, bOk = 1;
    for (int i = 0; bOk && i < a->iNumSurfaces; i++) {
        tqSurface* s = &a->pSurfaces2[i];
        if (!s->pMesh || s->usFirstIndex + s->usNumIndices > s->pMesh->nIndices) {
            bOk = 0;
            break;
        }
        for (int iTry = 0;; iTry++) {
            if (!bOpen) {
                memset(&m, 0, sizeof(m));
                m.iWidth = m.iHeight = m.iRowSpace = m.iSpaceLeft = pWorld->iLightmapSize;
                bOpen = 1;
            }
            if (tqLight_PlaceSurface(&m, s, q->verts.data(), q->indices.data())) break;
            // An empty page that cannot take the surface fails it, as would the next one.
            if (m.nSurfaces == 0 || iTry > 0) {
                bOk = 0;
                break;
            }
            ClosePage(r, q, &m);
            bOpen = 0;
        }
        if (!bOk) break;
        if (!m.pSurfaces) m.pSurfaces = s;
        m.nSurfaces++;
    }
    if (bOk && bOpen) ClosePage(r, q, &m);
    if (!bOk) {
        r->pages.resize(nPagesBefore);
        r->verts.resize(nVertsBefore);
        r->indices.resize(nIndicesBefore);
    }
    j->aiPageFirst[(size_t)k] = (int)nPagesBefore;
    j->aiPageEnd[(size_t)k] = (int)r->pages.size();
    return bOk;
}

void PrepareSurfaces(void* pData, int iJob, int iThread) {
    SurfaceJobs* j = (SurfaceJobs*)pData;
    const SurfaceJob& job = j->jobs[(size_t)iJob];
    if (!j->bCancel.load(std::memory_order_relaxed)) {
        PrepareSurfaceRange(j, &j->aWork[(size_t)iThread], job.iFirstSurface, job.iEndSurface);
    }
    // The run's other jobs were handed out before this one and are running or done.
    for (int i = job.iFirstJob; i < iJob; i++) {
        while (!j->abPrepared[(size_t)i].load(std::memory_order_acquire)) std::this_thread::yield();
    }
    PackedRun* r = &j->runs[(size_t)iJob];
    if (!j->bRead && job.iEndArray > job.iFirstArray && !j->bCancel.load(std::memory_order_relaxed)) {
        // The frames are the surfaces' own, made above: their records are too.
        r->planeEqs.resize((size_t)(j->aiArrayFirstSurface[(size_t)job.iEndArray] -
                                    j->aiArrayFirstSurface[(size_t)job.iFirstArray]) * kPlaneEqRecordBytes);
        for (int k = job.iFirstArray; k < job.iEndArray; k++) {
            tqLight_PutPlaneEqRecords(r->planeEqs.data() + (size_t)(j->aiArrayFirstSurface[(size_t)k] -
                                                                    j->aiArrayFirstSurface[(size_t)job.iFirstArray]) *
                                                               kPlaneEqRecordBytes,
                                      j->apArray[(size_t)k]->pSurfaceArray2);
        }
    }
    for (int k = job.iFirstArray; k < job.iEndArray && !j->bCancel.load(std::memory_order_relaxed); k++) {
        if (!PackArray(j, r, &j->aScratch[(size_t)iThread], k)) j->abPackFailed[(size_t)k] = 1;
    }
    j->abPrepared[(size_t)iJob].store(1, std::memory_order_release);
}

// Every packed surface to its page, once the pages have their records.
struct LinkJobs {
    std::vector<tqLightmap*> apPages;
};
const size_t kPagesPerLinkJob = 512;

void LinkSurfaces(void* pData, int iJob, int) {
    LinkJobs* l = (LinkJobs*)pData;
    const size_t iEnd = std::min(l->apPages.size(), (size_t)(iJob + 1) * kPagesPerLinkJob);
    for (size_t i = (size_t)iJob * kPagesPerLinkJob; i < iEnd; i++) {
        tqLightmap* m = l->apPages[i];
        for (int k = 0; k < m->nSurfaces; k++) m->pSurfaces[k].pLightmap = m;
    }
}

}  // namespace

int tqWorld_InitSamplerTex() {
    const char* const kName = "tqWorld_InitSamplerTex";
    pWorld->iSamplerSizeHi = 64;
    pWorld->iSamplerSizeLo = 16;
    pWorld->iLightmapSize = 512;
    if (!pWorld->pSamplerResultTexHi) {
        pWorld->pSamplerResultTexHi =
            tqOgl_CreateTexture("pSamplerResultTex", 64, 64, TQ_FORMAT_RGBA, 0, 1, TQ_WRAP_CLAMP, 0, nullptr);
        if (!pWorld->pSamplerResultTexHi) {
            tqCore_LogError(kName, "!tqOgl_CreateTexture : pSamplerResultTexHi\n");
            return 0;
        }
    }
    if (!pWorld->pSamplerResultTexLo) {
        pWorld->pSamplerResultTexLo =
            tqOgl_CreateTexture("pSamplerResultTex", 16, 16, TQ_FORMAT_RGBA, 0, 1, TQ_WRAP_CLAMP, 0, nullptr);
        if (!pWorld->pSamplerResultTexLo) {
            tqCore_LogError(kName, "!tqOgl_CreateTexture : pSamplerResultTexLo\n");
            return 0;
        }
    }
    // Every page draws with this until its first light arrives; white filtered anywhere is white.
    if (!pWorld->pBlankLightmap) {
        static const unsigned char kWhite[4] = {255, 255, 255, 255};
        pWorld->pBlankLightmap = tqOgl_CreateTexture("Lightmap", 1, 1, TQ_FORMAT_LUMINANCE, 1, 0, TQ_WRAP_CLAMP_TO_EDGE,
                                                     TQ_FORMAT_LUMINANCE, kWhite);
        if (!pWorld->pBlankLightmap) {
            tqCore_LogError(kName, "!tqOgl_CreateTexture : pBlankLightmap\n");
            return 0;
        }
    }
    if (!pWorld->pSurfaceLightData) {
        pWorld->pSurfaceLightData = (unsigned char*)tqMem_Alloc(512 * 512 * 3, "pSurfaceLightData");
        if (!pWorld->pSurfaceLightData) {
            tqCore_LogError(kName, "!malloc : pSurfaceLightData\n");
            return 0;
        }
    }
    return 1;
}

int tqWorld_InitSurfaces(int bRead, const char* pstrPath) {
    const char* const kName = "tqWorld_InitSurfaces";
    tqCore_Log(kName, "Counting surfaces\n");
    // The mesh lists are walked on the worker threads; the records are made here in order.
    CountJobs counts;
    for (int g = 0; g < pWorld->nElementGroups; g++) {
        tqElementGroup* pGroup = &pWorld->pElementGroups[g];
        for (int j = 0; j < pGroup->nRenderArrays; j++) {
            if (!pGroup->pRenderArrays[j].pMeshListBatch) continue;
            counts.apArray.push_back(&pGroup->pRenderArrays[j]);
            counts.aiId.push_back(g * 1500 + j);
        }
    }
    counts.anSurfaces.assign(counts.apArray.size(), 0);
    counts.abEmptyMesh.assign(counts.apArray.size(), 0);
    tqThreads_Run((int)((counts.apArray.size() + kArraysPerCountJob - 1) / kArraysPerCountJob), CountSurfaces, &counts);
    int iMax = 0, iTotal = 0;
    for (size_t k = 0; k < counts.apArray.size(); k++) {
        tqRenderArray* pArray = counts.apArray[k];
        const int n = counts.anSurfaces[k];
        if (counts.abEmptyMesh[k]) {
            tqCore_LogError(kName, "Mesh has zero surfaces\n");
            return 0;
        }
        if (n <= 0) continue;
        pArray->pSurfaceArray2 = (tqSurfaceArray*)tqMem_Alloc(sizeof(tqSurfaceArray), "pRenderArray->pSurfaceArray2");
        if (!pArray->pSurfaceArray2) {
            tqCore_LogError(kName, "!malloc : pRenderArray->pSurfaceArray2\n");
            return 0;
        }
        pArray->pSurfaceArray2->iId = counts.aiId[k];
        pArray->pSurfaceArray2->iNumSurfaces = n;
        iMax = std::max(iMax, n);
        iTotal += n;
    }
    tqCore_Log(kName, "Total number of surfaces = %d\n", iTotal);
    tqCore_Log(kName, "Max number of surfaces in a single render array = %d\n", iMax);
    unsigned char* pSort = nullptr;
    size_t iSortSize = 0;
    if (bRead) {
        pSort = tqLight_ReadFile("LightSort.bin", 0, pstrPath, " : LightSort", kName, &iSortSize);
        if (!pSort) return 0;
    }
    tqReader r = tqReader_Make(pSort, iSortSize);
    tqLightBytes out = {};

    // Each array's surfaces are gathered, ranked and placed on the worker threads. Here, in
    // array order, every block is allocated and the file's layout checked up to the first
    // fault (iStop), whose line waits until the arrays before it have shown their ranks good:
    // the first fault in array order is the one logged, as when one array followed another.
    tqCore_Log(kName, "Storing surfaces\n");
    StoreJobs jobs;
    jobs.bRead = bRead;
    jobs.pSort = pSort;
    ForEachSurfaceArray([&](tqRenderArray* pArray, tqSurfaceArray*) {
        jobs.apArray.push_back(pArray);
        return 1;
    });
    const int nArrays = (int)jobs.apArray.size();
    jobs.aiOffset.assign((size_t)nArrays, 0);
    jobs.aiFirst.assign((size_t)nArrays, 0);
    int iStop = nArrays, iFault = 0, iFoundId = 0;
    size_t iOut = 0;
    for (int k = 0, iFirst = 0; k < nArrays; k++) {
        tqSurfaceArray* a = jobs.apArray[(size_t)k]->pSurfaceArray2;
        jobs.aiFirst[(size_t)k] = iFirst;
        iFirst += a->iNumSurfaces;
        // Every record is written once the ranks check out, so the block starts uncleared; one
        // left half-filled by a failure is cleared, as nothing in it may be taken for a surface.
        a->pSurfaces2 = (tqSurface*)tqMem_AllocUncleared(sizeof(tqSurface) * (size_t)a->iNumSurfaces, "pSurfaceArray2->pSurfaces2");
        if (!a->pSurfaces2) {
            iStop = k, iFault = kStoreNoMemory;
            break;
        }
        if (!bRead) {
            jobs.aiOffset[(size_t)k] = iOut;
            iOut += 4 + 4 * (size_t)a->iNumSurfaces;
            continue;
        }
        if (!tqReader_Has(&r, 4)) {
            iStop = k, iFault = kStoreFileEnds;
            break;
        }
        iFoundId = tqReader_I32(&r);
        if (iFoundId != a->iId) {
            iStop = k, iFault = kStoreOtherId;
            break;
        }
        if (!tqReader_HasArray(&r, (uint64_t)a->iNumSurfaces, 4)) {
            iStop = k, iFault = kStoreRanksCut;
            break;
        }
        jobs.aiOffset[(size_t)k] = r.iPos;
        tqReader_Skip(&r, 4 * (size_t)a->iNumSurfaces);
    }
    if (!bRead && iOut > 0) jobs.pOut = tqLight_Extend(&out, iOut);
    jobs.abBadRank.assign((size_t)iStop, 0);
    jobs.aiBadRank.assign((size_t)iStop, 0);
    jobs.aWork.resize((size_t)tqThreads_Count());
    for (int k = 0, nSurfaces = kSurfacesPerStoreJob; k < iStop; k++) {
        if (nSurfaces >= kSurfacesPerStoreJob) jobs.aiJobFirstArray.push_back(k), nSurfaces = 0;
        nSurfaces += jobs.apArray[(size_t)k]->pSurfaceArray2->iNumSurfaces;
    }
    const int nJobs = (int)jobs.aiJobFirstArray.size();
    jobs.aiJobFirstArray.push_back(iStop);
    tqThreads_Run(nJobs, StoreArrays, &jobs);
    jobs.aWork.clear();

    int iFailed = -1;
    for (int k = 0; k < iStop && iFailed < 0; k++) {
        if (!jobs.abBadRank[(size_t)k]) continue;
        tqSurfaceArray* a = jobs.apArray[(size_t)k]->pSurfaceArray2;
        tqCore_LogError(kName, "!Surface rank %d of surface array %d\n", jobs.aiBadRank[(size_t)k], a->iId);
        iFailed = k;
    }
    if (iFailed < 0 && iStop < nArrays) {
        iFailed = iStop;
        tqSurfaceArray* a = jobs.apArray[(size_t)iStop]->pSurfaceArray2;
        if (iFault == kStoreNoMemory) {
            tqCore_LogError(kName, "!malloc : pSurfaceArray2->pSurfaces2\n");
        } else {
            // The array's surfaces were gathered before its part of the file was read.
            for (tqPointerNode* p = jobs.apArray[(size_t)iStop]->pMeshListBatch->pFirst; p; p = p->pNext) {
                const tqMesh* m = (const tqMesh*)p->pItem;
                for (int i = 0; m && !m->bVertexLit && i < m->nSurfaces; i++) a->iNumIndices += m->pSurfaces[i].usNumIndices;
            }
            if (iFault == kStoreFileEnds) {
                tqCore_Log(kName, "!surface array index mismatch (expected %d found end of file)\n", a->iId);
            } else if (iFault == kStoreOtherId) {
                tqCore_Log(kName, "!surface array index mismatch (expected %d found %d)\n", a->iId, iFoundId);
            } else {
                tqCore_LogError(kName, "!LightSort.bin ends inside surface array %d\n", a->iId);
            }
        }
    }
    if (iFailed >= 0) {
        // What one array after another would have left: the failed array cleared, the later
        // ones not begun.
        for (int k = iFailed; k < nArrays; k++) {
            tqSurfaceArray* a = jobs.apArray[(size_t)k]->pSurfaceArray2;
            if (!a->pSurfaces2) break;
            if (k == iFailed) {
                memset(a->pSurfaces2, 0, sizeof(tqSurface) * (size_t)a->iNumSurfaces);
                continue;
            }
            tqMem_Free(a->pSurfaces2);
            a->pSurfaces2 = nullptr;
            a->iNumIndices = 0;
        }
    }
    int bOk = iFailed < 0;
    if (pSort) tqMem_Free(pSort);
    if (bOk && bRead && tqReader_Remaining(&r) != 0) {
        tqCore_LogError(kName, "!%d bytes after the last surface array of LightSort.bin\n", (int)tqReader_Remaining(&r));
        bOk = 0;
    }
    // LightSort.bin goes to the disk on a thread of its own while the surface index arrays are
    // made; what follows is as if it had been written first.
    tqTempWrite sortFile;
    memset(&sortFile, 0, sizeof(sortFile));
    std::thread sortWriter;
    if (bOk && !bRead) {
        bOk = tqLight_BeginWriteTemp("LightSort.bin", &out, &sortFile, kName);
        if (bOk && tqThreads_Count() > 1) {
            try {
                sortWriter = std::thread(tqLight_PutWriteTemp, &sortFile, &out);
            } catch (const std::system_error&) {
            }
        }
        if (bOk && !sortWriter.joinable()) tqLight_PutWriteTemp(&sortFile, &out);
    }
    if (!bOk) {
        tqLight_FreeBytes(&out);
        return 0;
    }
    const size_t nSurfacePointers = sizeof(tqSurface*) * (size_t)(iTotal + 1);
    tqSurface** ppSurfaces = (tqSurface**)tqMem_Alloc(nSurfacePointers, "pWorld->ppSurfaces");
    tqSurface** ppSurfacesInRange =
        ppSurfaces ? (tqSurface**)tqMem_Alloc(nSurfacePointers, "pWorld->ppSurfacesInRange") : nullptr;
    int* piSurfacesVisible =
        ppSurfacesInRange ? (int*)tqMem_Alloc(sizeof(int) * (size_t)(iTotal > 0 ? iTotal : 1), "pWorld->piSurfacesVisible")
                          : nullptr;
    // The surfaces were numbered where they were placed.
    int iBytes = BytesOf(ppSurfaces) + BytesOf(ppSurfacesInRange) + BytesOf(piSurfacesVisible);
    if (piSurfacesVisible) {
        int i = 0;
        ForEachSurfaceArray([&](tqRenderArray*, tqSurfaceArray* a) {
            for (int k = 0; k < a->iNumSurfaces; k++) ppSurfaces[i++] = &a->pSurfaces2[k];
            iBytes += BytesOf(a) + BytesOf(a->pSurfaces2);
            return 1;
        });
    }
    if (sortWriter.joinable()) sortWriter.join();
    tqLight_FreeBytes(&out);
    if (!bRead && !tqLight_EndWriteTemp(&sortFile, kName)) {
        tqMem_Free(ppSurfaces);
        tqMem_Free(ppSurfacesInRange);
        tqMem_Free(piSurfacesVisible);
        return 0;
    }

    pWorld->iNumSurfaces = iTotal;
    pWorld->ppSurfaces = ppSurfaces;
    if (!pWorld->ppSurfaces) {
        tqCore_LogError(kName, "!malloc : pWorld->ppSurfaces\n");
        return 0;
    }
    pWorld->ppSurfacesInRange = ppSurfacesInRange;
    if (!pWorld->ppSurfacesInRange) {
        tqCore_LogError(kName, "!malloc : pWorld->ppSurfacesInRange\n");
        return 0;
    }
    pWorld->piSurfacesVisible = piSurfacesVisible;
    if (!pWorld->piSurfacesVisible) {
        tqCore_LogError(kName, "!malloc : pWorld->piSurfacesVisible\n");
        return 0;
    }
    pWorld->iLightRamBytes += iBytes;
    return 1;
}

int tqWorld_InitSurfacesPart2(int bRead, const char* pstrPath) {
    const char* const kName = "tqWorld_InitSurfacesPart2";
    tqCore_Log(kName, "Counting max indices\n");
    int iMaxIndices = 0;
    ForEachSurfaceArray([&](tqRenderArray*, tqSurfaceArray* a) {
        iMaxIndices = std::max(iMaxIndices, a->iNumIndices);
        return 1;
    });
    unsigned char* pScratch = (unsigned char*)tqMem_Alloc((size_t)(iMaxIndices > 0 ? iMaxIndices : 1) * 34, "pTempBuffer");
    if (!pScratch) {
        tqCore_LogError(kName, "!malloc : pTempBuffer\n");
        return 0;
    }
    tqLightmapVertex* pVerts = (tqLightmapVertex*)pScratch;
    unsigned short* pusIndices = (unsigned short*)(pScratch + (size_t)iMaxIndices * 32);
    int bOk = 1;
    if (bRead) {
        tqCore_Log(kName, "Loading surface plane-eqs\n");
        if (!tqWorld_LoadSurfacePlaneEqs2(pstrPath)) {
            tqCore_LogError(kName, "!tqWorld_LoadSurfacePlaneEqs2\n");
            bOk = 0;
        }
    } else {
        tqCore_Log(kName, "Computing surface plane-eqs\n");
    }
    // Each surface's box, for a new init its frame and the open-air test, its size in texels
    // and the packing of its array into pages are its own: the worker threads make them in runs
    // of arrays in packing order, while this thread gives each array's pages, in order, their
    // records and their place in the shared buffers (the memory manager's and the driver's, which
    // stay on this thread). A new init saves the frames after the packing, which keeps them.
    SurfaceJobs jobs;
    jobs.bRead = bRead;
    jobs.nSurfaces = pWorld->iNumSurfaces;
    ForEachSurfaceArray([&](tqRenderArray* pArray, tqSurfaceArray*) {
        jobs.apArray.push_back(pArray);
        return 1;
    });
    const int nArrays = (int)jobs.apArray.size();
    jobs.aiArrayFirstSurface.assign((size_t)nArrays + 1, 0);
    for (int k = 0; k < nArrays; k++) {
        jobs.aiArrayFirstSurface[(size_t)k + 1] = jobs.aiArrayFirstSurface[(size_t)k] + jobs.apArray[(size_t)k]->pSurfaceArray2->iNumSurfaces;
    }
    std::vector<int>& aiPackJob = jobs.aiPackJob;
    aiPackJob.assign((size_t)nArrays, 0);
    {
        int iRunArray = 0, iRunSurface = 0, iSurface = 0;
        auto CloseRun = [&](int iEndArray) {
            if (iEndArray == iRunArray) return;
            const int iJob = (int)jobs.jobs.size();
            jobs.jobs.push_back({iRunSurface, iSurface, iJob, iRunArray, iEndArray});
            for (int k = iRunArray; k < iEndArray; k++) aiPackJob[(size_t)k] = iJob;
        };
        for (int k = 0; k < nArrays; k++) {
            const int n = jobs.apArray[(size_t)k]->pSurfaceArray2->iNumSurfaces;
            if (iSurface + n - iRunSurface > kSurfacesPerJob) {
                CloseRun(k);
                iRunArray = k, iRunSurface = iSurface;
            }
            if (n > kSurfacesPerJob) {
                const int iFirstJob = (int)jobs.jobs.size();
                for (int i = iSurface; i < iSurface + n; i += kSurfacesPerJob) {
                    const int bLastChunk = i + kSurfacesPerJob >= iSurface + n;
                    jobs.jobs.push_back({i, std::min(i + kSurfacesPerJob, iSurface + n), iFirstJob, bLastChunk ? k : 0,
                                         bLastChunk ? k + 1 : 0});
                }
                aiPackJob[(size_t)k] = (int)jobs.jobs.size() - 1;
                iRunArray = k + 1, iRunSurface = iSurface + n;
            }
            iSurface += n;
        }
        CloseRun(nArrays);
    }
    const int nJobs = (int)jobs.jobs.size();
    jobs.nPrepareJobs = nJobs;
    // LightEq.bin is written by a thread of its own while the jobs run and this thread gives the
    // pages their places: the pool's threads are all wanted for the jobs, and most of the
    // writing's time is the system's. One thread alone writes it after the jobs.
    tqPlaneEqFile planeEqs;
    memset(&planeEqs, 0, sizeof(planeEqs));
    jobs.pPlaneEqs = bOk && !bRead && tqLight_OpenPlaneEqs(&planeEqs) ? &planeEqs : nullptr;
    jobs.abPrepared.reset(new std::atomic<int>[(size_t)(nJobs > 0 ? nJobs : 1)]);
    for (int i = 0; i < nJobs; i++) jobs.abPrepared[(size_t)i].store(0, std::memory_order_relaxed);
    jobs.runs.resize((size_t)nJobs);
    jobs.aiPageFirst.assign((size_t)nArrays, 0);
    jobs.aiPageEnd.assign((size_t)nArrays, 0);
    jobs.abPackFailed.assign((size_t)nArrays, 0);
    jobs.aWork.resize((size_t)tqThreads_Count());
    jobs.aScratch.resize((size_t)tqThreads_Count());
    if (!bRead) jobs.aiFrameError.assign((size_t)jobs.nSurfaces, 0);
    std::vector<size_t> aiRunVertAt((size_t)nJobs, 0), aiRunIndexAt((size_t)nJobs, 0);
    LinkJobs links;
    tqThreadsBatch batch;
    tqThreads_Begin(&batch, bOk ? nJobs : 0, PrepareSurfaces, &jobs);
    std::thread writer;
    if (jobs.pPlaneEqs && tqThreads_Count() > 1) {
        try {
            writer = std::thread(WritePlaneEqs, &jobs);
        } catch (const std::system_error&) {
        }
    }
    if (bOk) tqCore_Log(kName, "Assigning surfaces to lightmaps\n");
    int iFirst = 0, k = 0;
    bOk = bOk && ForEachSurfaceArray([&](tqRenderArray*, tqSurfaceArray* a) {
        const int iEnd = iFirst + a->iNumSurfaces;
        const int iJob = aiPackJob[(size_t)k];
        tqThreads_WaitFor(&batch, iJob);
        // What the frames would have logged, in the order they were made.
        for (int i = iFirst; !bRead && i < iEnd; i++) {
            const uint32_t e = jobs.aiFrameError[(size_t)i];
            if (e) tqLight_LogFrameError((int)(e & 0xff), (int)(e >> 8), pWorld->ppSurfaces[i]);
        }
        iFirst = iEnd;
        a->pLightmapList = (tqPointerList*)tqMem_Alloc(sizeof(tqPointerList), "pSurfaceArray2->pLightmapList");
        if (!a->pLightmapList) {
            tqCore_LogError(kName, "!malloc : pSurfaceArray2->pLightmapList\n");
            return 0;
        }
        pWorld->pCurrentLightmap = nullptr;
        if (jobs.abPackFailed[(size_t)k++]) {
            for (int q = 0; q < a->iNumSurfaces; q++) {
                tqSurface* s = &a->pSurfaces2[q];
                const int bLast = q == a->iNumSurfaces - 1;
                if (!tqWorld_FitSurfaceInLightmap2(a, s, pVerts, pusIndices, bLast) &&
                    !tqWorld_FitSurfaceInLightmap2(a, s, pVerts, pusIndices, bLast)) {
                    tqCore_LogError(kName, "!tqWorld_FitSurfaceInLightmap2\n");
                    return 0;
                }
            }
            return 1;
        }
        PackedRun& r = jobs.runs[(size_t)iJob];
        for (int p = jobs.aiPageFirst[(size_t)k - 1]; p < jobs.aiPageEnd[(size_t)k - 1]; p++) {
            tqLightmap* m = (tqLightmap*)tqMem_Alloc(sizeof(tqLightmap), "pLightmap");
            if (!m) {
                tqCore_LogError("tqWorld_CreateNewLightmap2", "!malloc : pLightmap\n");
                tqCore_LogError(kName, "!tqWorld_FitSurfaceInLightmap2\n");
                return 0;
            }
            *m = r.pages[(size_t)p];
            m->iListIndex = tqList_AddPointer(a->pLightmapList, m);
            if (m->iListIndex < 0) {
                tqMem_Free(m);
                tqCore_LogError("tqWorld_CreateNewLightmap2", "!tqList_AddPointer\n");
                tqCore_LogError(kName, "!tqWorld_FitSurfaceInLightmap2\n");
                return 0;
            }
            pWorld->iLightRamBytes += (int)sizeof(tqLightmap);
            links.apPages.push_back(m);
            const size_t iVertAt = aiRunVertAt[(size_t)iJob], iIndexAt = aiRunIndexAt[(size_t)iJob];
            aiRunVertAt[(size_t)iJob] += m->usNumVerts;
            aiRunIndexAt[(size_t)iJob] += m->usNumIndices;
            if (!tqLight_QueuePage(m, r.verts.data() + iVertAt, r.indices.data() + iIndexAt)) {
                tqCore_LogError("tqWorld_FitSurfaceInLightmap2", "!tqWorld_FinishLightmap\n");
                tqCore_LogError(kName, "!tqWorld_FitSurfaceInLightmap2\n");
                return 0;
            }
        }
        return 1;
    });
    // After a failure the jobs still running read the surfaces: none may be left behind what is
    // freed next. The thread writing LightEq.bin gives up at the cancel too.
    if (!bOk) jobs.bCancel.store(1);
    tqThreads_End(&batch);
    for (tqSurfaceWork& w : jobs.aWork) tqLight_FreeSurfaceWork(&w);
    tqThreads_Run((int)((links.apPages.size() + kPagesPerLinkJob - 1) / kPagesPerLinkJob), LinkSurfaces, &links);
    // Also after a failure: no finished page is left without its buffers.
    if (!tqWorld_FlushLightmapBuffers()) bOk = 0;
    // Before the pages' arrays built on the workers go.
    if (!tqLight_FinishPageCopies()) bOk = 0;
    // The writer reads only the jobs' records and the arrays' counts, which stand until here.
    if (writer.joinable()) writer.join();
    else if (bOk && jobs.pPlaneEqs) WritePlaneEqs(&jobs);
    if (bOk && !bRead) {
        tqCore_Log(kName, "Saving surface plane-eqs\n");
        if (!tqLight_ClosePlaneEqs(&planeEqs, 1)) {
            tqCore_LogError(kName, "!tqWorld_SaveSurfacePlaneEqs2\n");
            bOk = 0;
        }
    } else if (planeEqs.bOpen) {
        tqLight_ClosePlaneEqs(&planeEqs, 0);
    }
    tqMem_Free(pScratch);
    return bOk;
}

// Gives each vertex-lit mesh its light bytes and lists these meshes per render array, so that
// drawing can reach them apart from the lightmapped ones.
int tqWorld_InitSmoothMeshesForLighting() {
    const char* const kName = "tqWorld_InitSmoothMeshesForLighting";
    for (tqMesh** pp = pWorld->ppMeshes; pp && *pp; pp++) {
        tqMesh* m = *pp;
        // Meshes that already have vertex light keep it and are not counted in the RAM total
        // again.
        if (!m->bVertexLit || m->pucVertexLight) continue;
        m->pucVertexLight = (unsigned char*)tqMem_Alloc((size_t)(m->nVerts > 0 ? m->nVerts : 1) * 4, "pMesh->pucVertexLight");
        if (!m->pucVertexLight) {
            tqCore_LogError(kName, "!malloc : pucVertexLight\n");
            return 0;
        }
        // Four bytes per vertex, all 255: the mesh starts at full brightness until light is stored
        // in it.
        memset(m->pucVertexLight, 255, (size_t)m->nVerts * 4);
        pWorld->iLightRamBytes += BytesOf(m->pucVertexLight);
    }
    for (int g = 0; g < pWorld->nElementGroups; g++) {
        tqElementGroup* pGroup = &pWorld->pElementGroups[g];
        for (int j = 0; j < pGroup->nRenderArrays; j++) {
            tqRenderArray* pArray = &pGroup->pRenderArrays[j];
            if (!pArray->pMeshListBatch) continue;
            for (tqPointerNode* p = pArray->pMeshListBatch->pFirst; p; p = p->pNext) {
                tqMesh* m = (tqMesh*)p->pItem;
                if (!m || !m->bVertexLit) continue;
                // The list is made at the first smooth mesh found, so it stays null for an array
                // that has none.
                if (!pArray->pMeshListSmooth) {
                    pArray->pMeshListSmooth = (tqPointerList*)tqMem_Alloc(sizeof(tqPointerList), "pRenderArray->pMeshListSmooth");
                    if (!pArray->pMeshListSmooth) {
                        tqCore_LogError(kName, "!malloc : pMeshListSmooth\n");
                        return 0;
                    }
                }
                if (tqList_AddPointer(pArray->pMeshListSmooth, m) < 0) {
                    tqCore_LogError(kName, "!tqList_AddPointer : pMesh\n");
                    return 0;
                }
            }
        }
    }
    return 1;
}

namespace {
int InitLight(int bNewInit, const char* pstrPath);
}

int tqWorld_InitLight(int bNewInit, const char* pstrPath) {
    if (!bNewInit) return InitLight(bNewInit, pstrPath);
    // The three files of a new preparation replace the old ones together, and only once it has
    // succeeded: a failed one keeps the set that stood there.
    tqLight_BeginFiles();
    const int bOk = InitLight(bNewInit, pstrPath);
    if (!tqLight_EndFiles(bOk) && bOk) {
        tqCore_LogError("tqWorld_InitLight", "!the light files could not be put in place\n");
        return 0;
    }
    return bOk;
}

namespace {
int InitLight(int bNewInit, const char* pstrPath) {
    const char* const kName = "tqWorld_InitLight";
    if (!pWorld) {
        tqCore_LogError(kName, "!pWorld\n");
        return 0;
    }
    if (bNewInit) {
        if (!WriteLightInit()) return 0;
    } else if (!ReadLightInit(pstrPath)) {
        return 0;
    }
    pWorld->fOcclusionRange = pWorld->fOcclusionRangeSetting;
    tqCore_Log(kName, "Initializing light (new init = %d path to external exe = %d)\n", bNewInit ? 1 : 0,
               pstrPath ? 1 : 0);
    if (!tqWorld_IsLoaded()) {
        tqCore_LogError(kName, "!Light already initialized\n");
        return 0;
    }
    SetStatus(158);
    if (pWorld->pfnRedraw) pWorld->pfnRedraw();
    SetStatus(159);
    if (pWorld->bSurfacesInitialized) {
        tqCore_LogError(kName, "Surfaces already initialized (or previous attempt failed)\n");
        return 0;
    }
    pWorld->bSurfacesInitialized = 1;
    const int bRead = !bNewInit;
    if (!tqWorld_InitSamplerTex()) {
        tqCore_LogError(kName, "!tqWorld_InitSamplerTex\n");
        return 0;
    }
    if (!tqWorld_InitSurfaces(bRead, pstrPath)) {
        tqCore_LogError(kName, "!tqWorld_InitSurfaces\n");
        return 0;
    }
    if (!tqWorld_InitSurfacesPart2(bRead, pstrPath)) {
        tqCore_LogError(kName, "!tqWorld_InitSurfacesPart2\n");
        return 0;
    }
    if (!tqWorld_InitSmoothMeshesForLighting()) {
        tqCore_LogError(kName, "!tqWorld_InitSmoothMeshesForLighting\n");
        return 0;
    }
    const int iHi = pWorld->iSamplerSizeHi, iLo = pWorld->iSamplerSizeLo;
    if (!pWorld->pSampleDataHi) {
        pWorld->pSampleDataHi = (unsigned char*)tqMem_Alloc((size_t)iHi * iHi * 4, "pWorld->pSampleData");
        if (!pWorld->pSampleDataHi) {
            tqCore_LogError(kName, "!malloc : pSampleDataHi\n");
            return 0;
        }
    }
    if (!pWorld->pSampleDataLo) {
        pWorld->pSampleDataLo = (unsigned char*)tqMem_Alloc((size_t)iLo * iLo * 4, "pWorld->pSampleData");
        if (!pWorld->pSampleDataLo) {
            tqCore_LogError(kName, "!malloc : pSampleDataLo\n");
            return 0;
        }
    }
    for (int g = 0; g < pWorld->nElementGroups; g++) pWorld->pElementGroups[g].iLastSeenFrame = 0;
    // The lightmaps are new: layers hidden before the light existed must stay hidden in them.
    tqWorld_UpdateLightmapLayerFlags();
    pWorld->bLightInitialized = 1;
    pWorld->bNewInit = bNewInit ? 1 : 0;
    tqCore_GroupDigits(pWorld->iLightRamBytes, pWorld->szLightRamText);
    tqCore_GroupDigits(pWorld->iLightVramBytes, pWorld->szLightVramText);
    tqCore_Log(kName, "Number of bytes in RAM = %s\n", pWorld->szLightRamText);
    tqCore_Log(kName, "Number of bytes in VRAM = %s\n", pWorld->szLightVramText);
    tqCore_CopyText(pWorld->szLightPath, sizeof(pWorld->szLightPath), pstrPath ? pstrPath : "");
    SetStatus(160);
    return 1;
}
}  // namespace

// The address getters let a caller read and change a setting in place. They return null without a
// world, and the pointer is good only as long as that world exists.
int* tqWorld_GetLightmapQualityAddress() { return pWorld ? &pWorld->iLightmapQuality : nullptr; }
int* tqWorld_GetSamplerHiAddress() { return pWorld ? &pWorld->bSamplerHi : nullptr; }
float* tqWorld_GetOcclusionRangeAddress() { return pWorld ? &pWorld->fOcclusionRangeSetting : nullptr; }
int tqWorld_IsLightInitialized() { return pWorld && pWorld->bLightInitialized; }
int tqWorld_IsNewInit() { return pWorld && pWorld->bNewInit; }
const char* tqWorld_GetLightStatus() { return pWorld ? pWorld->szLightStatus : ""; }
const char* tqWorld_GetLightRamText() { return pWorld ? pWorld->szLightRamText : ""; }
const char* tqWorld_GetLightVramText() { return pWorld ? pWorld->szLightVramText : ""; }
