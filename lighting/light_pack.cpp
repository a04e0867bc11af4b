// Shelf packing of surfaces into lightmap pages: rows left to right, a new row when the next
// block does not fit the row's width, a new page when it does not fit the height or the page
// would pass 60000 indices; a finished page gives up the height its rows leave unused and gets
// its vertex and index buffers. Its texture waits for its first light: most pages of a large
// model are still white when they are drawn, and those share one blank texture.
#include <cstring>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/mem.h"
#include "lighting/light.h"
#include "lighting/light_local.h"
#include "model/world.h"
#include "platform/threads.h"
#include "render/light_upload.h"
#include "render/ogl.h"
#include "render/texture.h"
#include "resources/geometry.h"

namespace {
const int kMaxIndices = kPageMaxIndices;
// Finished pages' vertices and indices gather here and go to the driver in blocks of about
// this many vertex bytes, one vertex and one index buffer a block: one pair of buffers a page
// costs the driver as much as the whole packing on a model of many small arrays.
const size_t kPoolBytes = 4u << 20;

// With buffer objects a page is built right behind the finished ones, where room for the
// largest page is kept, so finishing it copies nothing. The arrays keep their size from one
// model to the next.
// Pages packed on the worker threads keep their arrays where they were built (srcVerts and
// srcIndices, null for a page in the block's own arrays): their block's buffers are created
// mapped, and the worker threads copy them there before the buffers are handed to the driver.
struct PendingCopy {
    unsigned char* pDst;
    const unsigned char* pSrc;
    size_t n;
};
struct LightmapPool {
    std::vector<tqLightmapVertex> verts;
    std::vector<uint16_t> indices;
    size_t nVerts, nIndices;  // of the finished pages
    std::vector<tqLightmap*> pages;
    std::vector<const tqLightmapVertex*> srcVerts;
    std::vector<const uint16_t*> srcIndices;
    std::vector<PendingCopy> copies[2];  // vertices, indices
    std::vector<std::pair<unsigned int, int>> mapped;  // buffers written, and whether of indices
};
LightmapPool s_pool;

int UsesPool() { return pWorld->bUseVbo && tqOgl_HasVbo(); }

// A page has at most kMaxIndices corners and no more vertices than corners.
void MakeRoom(LightmapPool* q) {
    if (q->verts.size() < q->nVerts + kMaxIndices) q->verts.resize(q->nVerts + kMaxIndices);
    if (q->indices.size() < q->nIndices + kMaxIndices) q->indices.resize(q->nIndices + kMaxIndices);
}

int GiveMemoryArrays(tqLightmap* m, const void* pVerts, const void* pusIndices);

// The current page is cleared before it is finished, so even after a failure the next surface
// opens a new page instead of adding to this one.
int FinishCurrent(tqLightmapVertex* pVerts, unsigned short* pusIndices) {
    tqLightmap* m = pWorld->pCurrentLightmap;
    pWorld->pCurrentLightmap = nullptr;
    if (!tqWorld_FinishLightmap2(m, pVerts, pusIndices)) {
        tqCore_LogError("tqWorld_FitSurfaceInLightmap2", "!tqWorld_FinishLightmap\n");
        return 0;
    }
    return 1;
}
}  // namespace

tqLightmap* tqWorld_CreateNewLightmap2(tqSurfaceArray* pArray) {
    const char* const kName = "tqWorld_CreateNewLightmap2";
    tqLightmap* m = (tqLightmap*)tqMem_Alloc(sizeof(tqLightmap), "pLightmap");
    if (!m) {
        tqCore_LogError(kName, "!malloc : pLightmap\n");
        return nullptr;
    }
    m->iWidth = m->iHeight = m->iRowSpace = m->iSpaceLeft = pWorld->iLightmapSize;
    m->iListIndex = tqList_AddPointer(pArray->pLightmapList, m);
    if (m->iListIndex < 0) {
        tqMem_Free(m);
        tqCore_LogError(kName, "!tqList_AddPointer\n");
        return nullptr;
    }
    pWorld->iLightRamBytes += (int)sizeof(tqLightmap);
    return m;
}

int tqLight_PlaceSurface(tqLightmap* m, tqSurface* s, tqLightmapVertex* pVerts, unsigned short* pusIndices) {
    const tqMesh* pMesh = s->pMesh;
    if (m->usNumIndices + s->usNumIndices > kMaxIndices) return 0;
    int x = m->iCursorX, iRowY = m->iRowY, iRowHeight = m->iRowHeight, iRowSpace = m->iRowSpace;
    int iSpaceLeft = m->iSpaceLeft;
    if (s->usLmWidth > iRowSpace) {
        iRowY += iRowHeight;
        iSpaceLeft -= iRowHeight;
        iRowHeight = 0;
        x = 0;
        iRowSpace = m->iWidth;
    }
    if (s->usLmHeight > iSpaceLeft) return 0;
    s->iLmX = x;
    s->iLmY = iRowY;
    s->fLmU0 = (float)x / (float)m->iWidth;
    s->fLmV0 = (float)iRowY / (float)m->iHeight;
    s->fLmUScale = (float)s->usLmWidth / (float)m->iWidth;
    s->fLmVScale = (float)s->usLmHeight / (float)m->iHeight;
    m->iRowHeight = iRowHeight > s->usLmHeight ? iRowHeight : s->usLmHeight;
    m->iLastWidth = s->usLmWidth;
    m->iCursorX = x + s->usLmWidth;
    m->iRowSpace = iRowSpace - s->usLmWidth;
    m->iRowY = iRowY;
    m->iSpaceLeft = iSpaceLeft;

    // The surface's own vertices, shared only within it. The counts stay in locals until the
    // end: kept in the page record, every store into the arrays would make them reloaded.
    int nVerts = m->usNumVerts, nIndices = m->usNumIndices;
    const int iFirstVert = nVerts;
    const uint16_t* pusSource = pMesh->pusIndices + s->usFirstIndex;
    // The page vertex of a mesh vertex met before in this surface, by its index's last bits: a
    // corner found there is the vertex that one found, since the surface's vertices differ
    // pairwise and the search would end there too. Not for a coordinate that is not a number,
    // which never matches and so is never shared.
    uint16_t ausSeen[8];
    uint16_t ausSeenVert[8];
    unsigned uiSeen = 0;
    for (int i = 0; i < s->usNumIndices; i++) {
        const uint16_t usSource = pusSource[i];
        const tqVertex* v = &pMesh->pVerts[usSource];
        const float fU = v->fU, fV = v->fV;
        const int bNumbers = fU == fU && fV == fV;
        const unsigned iSlot = usSource & 7u;
        if (bNumbers && (uiSeen >> iSlot & 1u) && ausSeen[iSlot] == usSource) {
            pusIndices[nIndices++] = ausSeenVert[iSlot];
            continue;
        }
        // Compared as the bytes it will have, taken once from the mesh: a vertex built in memory
        // and read back in other widths stalls on every read.
        uint32_t auiPos[3];
        memcpy(auiPos, v->vPos, sizeof(auiPos));
        signed char acNormal[3];
        tqCore_EncodeSigned(v->vNormal, acNormal);
        const signed char cX = acNormal[0], cY = acNormal[1], cZ = acNormal[2];
        int iFound = -1;
        for (int k = nVerts - 1; k >= iFirstVert; k--) {
            const tqLightmapVertex* o = &pVerts[k];
            uint32_t auiOther[3];
            memcpy(auiOther, o->vPos, sizeof(auiOther));
            if (auiOther[0] == auiPos[0] && auiOther[1] == auiPos[1] && auiOther[2] == auiPos[2] &&
                o->acNormal[0] == cX && o->acNormal[1] == cY && o->acNormal[2] == cZ && o->fU == fU && o->fV == fV) {
                iFound = k;
                break;
            }
        }
        if (iFound < 0) {
            iFound = nVerts++;
            tqLightmapVertex* n = &pVerts[iFound];
            memcpy(n->vPos, auiPos, sizeof(auiPos));
            n->fU = fU;
            n->fV = fV;
            n->fLmU = n->fLmV = 0.0f;
            n->acNormal[0] = cX;
            n->acNormal[1] = cY;
            n->acNormal[2] = cZ;
            n->ucPad = 0;
        }
        pusIndices[nIndices++] = (unsigned short)iFound;
        if (bNumbers) {
            ausSeen[iSlot] = usSource;
            ausSeenVert[iSlot] = (uint16_t)iFound;
            uiSeen |= 1u << iSlot;
        }
    }
    m->usNumVerts = (uint16_t)nVerts;
    m->usNumIndices = (uint16_t)nIndices;
    // The surface's frame in locals: the stores below could otherwise be its fields.
    const float hu = 0.5f / (float)m->iWidth, hv = 0.5f / (float)m->iHeight;
    const float fDistU = s->fDistU, fDistV = s->fDistV;
    const float fU0 = s->fPlaneU[0], fU1 = s->fPlaneU[1], fU2 = s->fPlaneU[2], fU3 = s->fPlaneU[3];
    const float fV0 = s->fPlaneV[0], fV1 = s->fPlaneV[1], fV2 = s->fPlaneV[2], fV3 = s->fPlaneV[3];
    const float fLmU0 = s->fLmU0, fLmV0 = s->fLmV0, fLmUScale = s->fLmUScale, fLmVScale = s->fLmVScale;
    for (int k = iFirstVert; k < nVerts; k++) {
        tqLightmapVertex* lv = &pVerts[k];
        const float px = lv->vPos[0], py = lv->vPos[1], pz = lv->vPos[2];
        const float fs = (fDistU != 0.0f) ? (fU0 * px + fU1 * py + fU2 * pz + fU3) / fDistU : 0.0f;
        const float ft = (fDistV != 0.0f) ? (fV0 * px + fV1 * py + fV2 * pz + fV3) / fDistV : 0.0f;
        lv->fLmU = fLmU0 + fs * fLmUScale + hu * (1.0f - 2.0f * fs);
        lv->fLmV = fLmV0 + ft * fLmVScale + hv * (1.0f - 2.0f * ft);
    }
    return 1;
}

int tqWorld_FitSurfaceInLightmap2(tqSurfaceArray* pArray, tqSurface* s, tqLightmapVertex* pVerts,
                                  unsigned short* pusIndices, int bLast) {
    const char* const kName = "tqWorld_FitSurfaceInLightmap2";
    const tqMesh* pMesh = s->pMesh;
    if (!pMesh || s->usFirstIndex + s->usNumIndices > pMesh->nIndices) {
        tqCore_LogError(kName, "!surface indices\n");
        return 0;
    }
    const int bPool = UsesPool();
    if (!pWorld->pCurrentLightmap) {
        pWorld->pCurrentLightmap = tqWorld_CreateNewLightmap2(pArray);
        if (!pWorld->pCurrentLightmap) {
            tqCore_LogError("tqWorld_FitSurfaceInLightmap", "!tqWorld_CreateNewLightmap2\n");
            return 0;
        }
        if (bPool) MakeRoom(&s_pool);
    }
    if (bPool) {
        pVerts = s_pool.verts.data() + s_pool.nVerts;
        pusIndices = s_pool.indices.data() + s_pool.nIndices;
    }
    tqLightmap* m = pWorld->pCurrentLightmap;
    if (!tqLight_PlaceSurface(m, s, pVerts, pusIndices)) {
        FinishCurrent(pVerts, pusIndices);
        return 0;
    }
    s->pLightmap = m;
    if (!m->pSurfaces) m->pSurfaces = s;
    if (s != m->pSurfaces + m->nSurfaces) {
        tqCore_LogError(kName, "!surface %d is not next to the page's others\n", s->iIndex);
        return 0;
    }
    m->nSurfaces++;
    if (bLast && !FinishCurrent(pVerts, pusIndices)) return 0;
    return 1;
}

int tqWorld_FinishLightmap2(tqLightmap* m, tqLightmapVertex* pVerts, unsigned short* pusIndices) {
    tqLight_ShrinkPage(m, pVerts);
    return tqLight_HandOverPage(m, pVerts, pusIndices);
}

void tqLight_ShrinkPage(tqLightmap* m, tqLightmapVertex* pVerts) {
    int a = m->iSpaceLeft - m->iRowHeight, iFactor = 1;
    // A page left empty (its one surface fitted nowhere) ends at one row: below that the
    // halving would take nothing away, for ever.
    while (a > 0 && m->iHeight > 1 && a >= m->iHeight / 2) {
        a -= m->iHeight / 2;
        m->iHeight /= 2;
        iFactor *= 2;
    }
    if (iFactor > 1) {
        for (int k = 0; k < m->usNumVerts; k++) pVerts[k].fLmV *= (float)iFactor;
        // The surfaces' own lightmap coordinates follow the page's new height.
        for (int k = 0; k < m->nSurfaces; k++) {
            tqSurface* s = &m->pSurfaces[k];
            s->fLmV0 = (float)s->iLmY / (float)m->iHeight;
            s->fLmVScale = (float)s->usLmHeight / (float)m->iHeight;
        }
    }
}

int tqLight_HandOverPage(tqLightmap* m, const tqLightmapVertex* pVerts, const unsigned short* pusIndices) {
    const int iTexels = m->iWidth * m->iHeight;
    // What the page takes once lit: the figure a user plans with, made or not yet.
    pWorld->iLightVramBytes += iTexels;
    if (UsesPool()) {
        LightmapPool* q = &s_pool;
        if (pVerts != q->verts.data() + q->nVerts || pusIndices != q->indices.data() + q->nIndices) {
            // A page built elsewhere joins the block by a copy.
            MakeRoom(q);
            memcpy(q->verts.data() + q->nVerts, pVerts, m->usNumVerts * sizeof(tqLightmapVertex));
            memcpy(q->indices.data() + q->nIndices, pusIndices, m->usNumIndices * sizeof(uint16_t));
        }
        q->nVerts += m->usNumVerts;
        q->nIndices += m->usNumIndices;
        q->pages.push_back(m);
        q->srcVerts.push_back(nullptr);
        q->srcIndices.push_back(nullptr);
        if (q->nVerts * sizeof(tqLightmapVertex) >= kPoolBytes && !tqWorld_FlushLightmapBuffers()) return 0;
        return 1;
    }
    return GiveMemoryArrays(m, pVerts, pusIndices);
}

int tqLight_QueuePage(tqLightmap* m, const tqLightmapVertex* pVerts, const unsigned short* pusIndices) {
    if (!UsesPool()) return tqLight_HandOverPage(m, pVerts, pusIndices);
    pWorld->iLightVramBytes += m->iWidth * m->iHeight;
    LightmapPool* q = &s_pool;
    q->nVerts += m->usNumVerts;
    q->nIndices += m->usNumIndices;
    q->pages.push_back(m);
    q->srcVerts.push_back(pVerts);
    q->srcIndices.push_back(pusIndices);
    if (q->nVerts * sizeof(tqLightmapVertex) >= kPoolBytes && !tqWorld_FlushLightmapBuffers()) return 0;
    return 1;
}

namespace {
int GiveMemoryArrays(tqLightmap* m, const void* pVerts, const void* pusIndices) {
    const char* const kName = "tqWorld_FinishLightmap2";
    const int iVertBytes = m->usNumVerts * (int)sizeof(tqLightmapVertex), iIndexBytes = m->usNumIndices * 2;
    m->pVerts = (tqLightmapVertex*)tqMem_Alloc((size_t)(iVertBytes > 0 ? iVertBytes : 1), "pLightmap->pVerts");
    if (!m->pVerts) {
        tqCore_LogError(kName, "!malloc : pLightmap->pVerts\n");
        return 0;
    }
    m->pusIndices = (uint16_t*)tqMem_Alloc((size_t)(iIndexBytes > 0 ? iIndexBytes : 1), "pLightmap->pusIndices");
    if (!m->pusIndices) {
        tqCore_LogError(kName, "!malloc : pLightmap->pusIndices\n");
        return 0;
    }
    memcpy(m->pVerts, pVerts, (size_t)iVertBytes);
    memcpy(m->pusIndices, pusIndices, (size_t)iIndexBytes);
    pWorld->iLightRamBytes += iVertBytes + iIndexBytes;
    return 1;
}
}  // namespace

namespace {
// Into a written buffer: now for bytes in the block's own arrays, which the next block reuses,
// else later on the worker threads, joined to the copy before when it continues it.
void CopyLater(std::vector<PendingCopy>* pCopies, unsigned char* pDst, const unsigned char* pSrc, const void* pOwn,
               size_t n) {
    if (n == 0) return;
    if (pSrc == pOwn) {
        memcpy(pDst, pSrc, n);
        return;
    }
    PendingCopy* c = pCopies->empty() ? nullptr : &pCopies->back();
    if (c && c->pDst + c->n == pDst && c->pSrc + c->n == pSrc) {
        c->n += n;
        return;
    }
    pCopies->push_back({pDst, pSrc, n});
}
}  // namespace

int tqWorld_FlushLightmapBuffers() {
    const char* const kName = "tqWorld_FlushLightmapBuffers";
    LightmapPool* q = &s_pool;
    if (q->pages.empty()) return 1;
    const size_t iVertBlock = q->nVerts * sizeof(tqLightmapVertex), iIndexBlock = q->nIndices * sizeof(uint16_t);
    const unsigned char* pVertBlock = (const unsigned char*)q->verts.data();
    const unsigned char* pIndexBlock = (const unsigned char*)q->indices.data();
    int bElsewhere = 0;
    for (size_t i = 0; i < q->pages.size() && !bElsewhere; i++) bElsewhere = q->srcVerts[i] != nullptr;
    unsigned int hVerts = 0, hIndices = 0;
    unsigned char *pVertStore = nullptr, *pIndexStore = nullptr;
    if (!bElsewhere) {
        hVerts = tqOgl_CreateVbo("pLightmap->hVboVerts", 0, (int)iVertBlock, pVertBlock);
        hIndices = hVerts ? tqOgl_CreateVbo("pLightmap->hVboIndices", 1, (int)iIndexBlock, pIndexBlock) : 0;
        if (hVerts && !hIndices) {
            tqOgl_FreeVbo(hVerts);
            hVerts = 0;
        }
    } else {
        void* p = nullptr;
        hVerts = tqRender_CreateWrittenBuffer(0, (int)iVertBlock, &p);
        pVertStore = (unsigned char*)p;
        hIndices = hVerts ? tqRender_CreateWrittenBuffer(1, (int)iIndexBlock, &p) : 0;
        pIndexStore = (unsigned char*)p;
        if (hVerts && !hIndices) {
            if (pVertStore) tqRender_FinishWrittenBuffer(hVerts, 0);
            tqOgl_FreeVbo(hVerts);
            hVerts = 0;
        }
        if (hVerts && pVertStore) q->mapped.push_back({hVerts, 0});
        if (hVerts && pIndexStore) q->mapped.push_back({hIndices, 1});
    }
    size_t iVertAt = 0, iIndexAt = 0;
    int bOk = 1;
    for (size_t i = 0; i < q->pages.size(); i++) {
        tqLightmap* m = q->pages[i];
        const size_t iVertBytes = (size_t)m->usNumVerts * sizeof(tqLightmapVertex);
        const size_t iIndexBytes = (size_t)m->usNumIndices * 2;
        const unsigned char* pVerts = q->srcVerts[i] ? (const unsigned char*)q->srcVerts[i] : pVertBlock + iVertAt;
        const unsigned char* pIndices = q->srcIndices[i] ? (const unsigned char*)q->srcIndices[i] : pIndexBlock + iIndexAt;
        if (hVerts) {
            m->hVboVerts = hVerts;
            m->hVboIndices = hIndices;
            m->uiVboVertOffset = (uint32_t)iVertAt;
            m->uiVboIndexOffset = (uint32_t)iIndexAt;
            // The first page of the block frees the buffers with it.
            m->bOwnsBuffers = i == 0;
            if (bElsewhere) {
                // The block's own arrays are empty when every page lies elsewhere: no place in them.
                const unsigned char* pOwnVerts = pVertBlock ? pVertBlock + iVertAt : nullptr;
                const unsigned char* pOwnIndices = pIndexBlock ? pIndexBlock + iIndexAt : nullptr;
                CopyLater(&q->copies[0], pVertStore + iVertAt, pVerts, pOwnVerts, iVertBytes);
                CopyLater(&q->copies[1], pIndexStore + iIndexAt, pIndices, pOwnIndices, iIndexBytes);
            }
        } else if (bOk && !GiveMemoryArrays(m, pVerts, pIndices)) {
            tqCore_LogError(kName, "!GiveMemoryArrays\n");
            bOk = 0;
        }
        iVertAt += iVertBytes;
        iIndexAt += iIndexBytes;
    }
    if (hVerts) pWorld->iLightVramBytes += (int)(iVertBlock + iIndexBlock);
    q->nVerts = q->nIndices = 0;
    q->pages.clear();
    q->srcVerts.clear();
    q->srcIndices.clear();
    return bOk;
}

namespace {
// The copies in jobs of about this many bytes.
const size_t kCopyBytes = (size_t)1 << 20;
struct CopyJobs {
    std::vector<PendingCopy> pieces;
};
void CopyPieces(void* pData, int iJob, int) {
    const PendingCopy& c = ((CopyJobs*)pData)->pieces[(size_t)iJob];
    memcpy(c.pDst, c.pSrc, c.n);
}
}  // namespace

int tqLight_FinishPageCopies() {
    LightmapPool* q = &s_pool;
    CopyJobs jobs;
    for (std::vector<PendingCopy>& copies : q->copies) {
        for (const PendingCopy& c : copies) {
            for (size_t i = 0; i < c.n; i += kCopyBytes) {
                jobs.pieces.push_back({c.pDst + i, c.pSrc + i, c.n - i < kCopyBytes ? c.n - i : kCopyBytes});
            }
        }
        copies.clear();
    }
    tqThreads_Run((int)jobs.pieces.size(), CopyPieces, &jobs);
    int bOk = 1;
    for (const std::pair<unsigned int, int>& h : q->mapped) {
        if (!tqRender_FinishWrittenBuffer(h.first, h.second)) bOk = 0;
    }
    q->mapped.clear();
    return bOk;
}

tqTexture* tqWorld_GetLightmapTexture(tqLightmap* m) {
    const char* const kName = "tqWorld_GetLightmapTexture";
    if (!m) return nullptr;
    if (m->pTexture) return m->pTexture;
    const int iTexels = m->iWidth * m->iHeight;
    // Pages of the usual size start from one white block made once, not one filled per page.
    static unsigned char s_aucWhite[512 * 512];
    static int s_bWhite = 0;
    unsigned char* pWhite = s_aucWhite;
    if (iTexels > (int)sizeof(s_aucWhite)) {
        pWhite = (unsigned char*)tqMem_GetTempBuffer(iTexels, 0);
        if (!pWhite) {
            tqCore_LogError(kName, "!tqMem_GetTempBuffer\n");
            return nullptr;
        }
        memset(pWhite, 255, (size_t)iTexels);
    } else if (!s_bWhite) {
        memset(s_aucWhite, 255, sizeof(s_aucWhite));
        s_bWhite = 1;
    }
    if (!tqWorld_CreateLightmapTexture(m, pWhite)) tqCore_LogError(kName, "!tqWorld_CreateLightmapTexture\n");
    return m->pTexture;
}

tqTexture* tqWorld_CreateLightmapTexture(tqLightmap* m, const unsigned char* pTexels) {
    const char* const kName = "tqWorld_CreateLightmapTexture";
    if (!m || m->pTexture || !pTexels) {
        tqCore_LogError(kName, "!pLightmap\n");
        return nullptr;
    }
    m->pTexture = tqOgl_CreateTexture("Lightmap", m->iWidth, m->iHeight, TQ_FORMAT_LUMINANCE, 1, 0,
                                      TQ_WRAP_CLAMP_TO_EDGE, TQ_FORMAT_LUMINANCE, pTexels);
    if (!m->pTexture) tqCore_LogError(kName, "!tqOgl_CreateTexture\n");
    return m->pTexture;
}

void tqWorld_DropLightmapTexture(tqLightmap* m) {
    if (!m || !m->pTexture) return;
    tqOgl_FreeTexture(m->pTexture);
    m->pTexture = nullptr;
}

int tqWorld_ReadLightmapTexels(const tqLightmap* m, unsigned char* pOut) {
    if (!m || !pOut) {
        tqCore_LogError("tqWorld_ReadLightmapTexels", "!pLightmap\n");
        return 0;
    }
    if (!m->pTexture) {
        memset(pOut, 255, (size_t)m->iWidth * (size_t)m->iHeight);
        return 1;
    }
    return tqRender_ReadLightmapTexels(m->pTexture, m->iWidth, m->iHeight, pOut);
}
