// The world record's lifecycle: creation, release of a model with everything derived from it,
// shutdown, and the small accessors other modules use.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/mem.h"
#include "model/world.h"
#include "model/world_load_local.h"
#include "core/core.h"
#include "platform/system.h"

// Holds the one global record that these functions work on, null before tqWorld_Init and again
// after tqWorld_Shutdown. A model is taken apart from derived data to source data: trees, light,
// groups, elements, then pointer arrays, textures and materials. Light has to go before the groups
// because it is reached through their render arrays. Graphics buffers, textures and trees are
// released through the functions tqWorld_SetSteps copied in, so these have to be in place for as
// long as a model is. Blocks shared by many groups or elements are released once, after the loop
// over their users.
tqWorldRecord* pWorld = nullptr;

namespace {

const char* const kFreeName = "tqWorld_Free";

void FreeBlock(void* p) {
    if (p) tqMem_Free(p);
}

// Handle 0 stands for no buffer. Without steps the call does nothing, since the release belongs to
// the step functions.
void FreeBuffer(unsigned int hBuffer) {
    if (hBuffer && pWorld->bHasSteps) pWorld->steps.pfnFreeBuffer(hBuffer);
}

// A packed batch's record lies in its group's block, which the group releases.
void FreeBatch(tqBatch* pBatch, int bPacked) {
    // A batch that does not own its buffers leaves the handles alone, while its arrays in memory
    // are released either way.
    if (pBatch->bOwnsBuffers) {
        FreeBuffer(pBatch->hVboVerts);
        FreeBuffer(pBatch->hVboIndices);
    }
    FreeBlock(pBatch->pVerts);
    FreeBlock(pBatch->pusIndices);
    if (!bPacked) tqMem_Free(pBatch);
}

// In the packed form the batch records, the lists and their nodes lie in blocks that FreeGroups
// releases whole, so just the batches' own buffers and arrays are released here. Otherwise the
// list goes after the loop, which still walks its nodes.
void FreeRenderArray(tqRenderArray* pArray, int bPacked) {
    if (pArray->pBatchList) {
        for (tqPointerNode* pNode = pArray->pBatchList->pFirst; pNode; pNode = pNode->pNext) {
            if (pNode->pItem) FreeBatch((tqBatch*)pNode->pItem, bPacked);
        }
        if (!bPacked) {
            tqList_Free(pArray->pBatchList, 0);
            tqMem_Free(pArray->pBatchList);
        }
    }
    if (pArray->pMeshListBatch && !bPacked) {
        tqList_Free(pArray->pMeshListBatch, 0);
        tqMem_Free(pArray->pMeshListBatch);
    }
}

void FreeTexture(tqTexture* pTexture) {
    if (pTexture && pWorld->bHasSteps) pWorld->steps.pfnFreeTexture(pTexture);
}

// The texture is released whether or not the lightmap owns its vertex and index buffers; the
// ownership flag covers those two handles alone.
void FreeLightmap(tqLightmap* pLightmap) {
    FreeTexture(pLightmap->pTexture);
    if (pLightmap->bOwnsBuffers) {
        FreeBuffer(pLightmap->hVboVerts);
        FreeBuffer(pLightmap->hVboIndices);
    }
    FreeBlock(pLightmap->pVerts);
    FreeBlock(pLightmap->pusIndices);
    tqMem_Free(pLightmap);
}

// The light of a render array; the smooth meshes in its list belong to their elements.
void FreeArrayLight(tqRenderArray* pArray) {
    tqSurfaceArray* a = pArray->pSurfaceArray2;
    if (a) {
        if (a->pLightmapList) {
            for (tqPointerNode* p = a->pLightmapList->pFirst; p; p = p->pNext) {
                if (p->pItem) FreeLightmap((tqLightmap*)p->pItem);
            }
            tqList_Free(a->pLightmapList, 0);
            tqMem_Free(a->pLightmapList);
        }
        FreeBlock(a->pSurfaces2);
        tqMem_Free(a);
        pArray->pSurfaceArray2 = nullptr;
    }
    if (pArray->pMeshListSmooth) {
        tqList_Free(pArray->pMeshListSmooth, 0);
        tqMem_Free(pArray->pMeshListSmooth);
        pArray->pMeshListSmooth = nullptr;
    }
}

void FreeLight() {
    // The null checks let this run on a model whose groups or render arrays were not made, as when
    // a load stopped early.
    for (int i = 0; pWorld->pElementGroups && i < pWorld->nElementGroups; i++) {
        tqElementGroup* g = &pWorld->pElementGroups[i];
        for (int j = 0; g->pRenderArrays && j < g->nRenderArrays; j++) FreeArrayLight(&g->pRenderArrays[j]);
    }
    FreeBlock(pWorld->ppSurfaces);
    FreeBlock(pWorld->ppSurfacesInRange);
    FreeBlock(pWorld->piSurfacesVisible);
}

void FreeGroups() {
    if (!pWorld->pElementGroups) return;
    tqCore_Log(kFreeName, "Freeing element groups\n");
    for (int i = 0; i < pWorld->nElementGroups; i++) {
        tqElementGroup* g = &pWorld->pElementGroups[i];
        // With one array shared by the groups, a group's pointer is not a block of its own. The
        // shared array is released once below, and its pointer must stay set until the loop is
        // over because it serves as the flag here. The visibility arrays follow the same rule.
        if (!pWorld->ppGroupElements) FreeBlock(g->ppElements);
        FreeBlock(g->pOccluderVerts);
        FreeBlock(g->pusOccluderIndices);
        if (!pWorld->pGroupVisVerts) FreeBlock(g->pVisVerts);
        if (!pWorld->pusGroupVisIndices) FreeBlock(g->pusVisIndices);
        if (g->bOwnsVisVerts) FreeBuffer(g->hVboVisVerts);
        // Groups may hold the shared index buffer's handle. If that is 7, a group with 7 is passed
        // over and a group with 9 releases its own; 7 is released once after the loop. With no
        // shared buffer the comparison is against 0, which is no buffer anyway.
        if (g->hVboVisIndices != pWorld->hVboVisSharedIndices) FreeBuffer(g->hVboVisIndices);
        if (g->pRenderArrays) {
            // When pucGroupArrays is set, the render arrays lie in that block and must not be
            // released one by one.
            int bPacked = pWorld->pucGroupArrays != nullptr;
            for (int j = 0; j < g->nRenderArrays; j++) FreeRenderArray(&g->pRenderArrays[j], bPacked);
            if (!bPacked) tqMem_Free(g->pRenderArrays);
        }
    }
    FreeBuffer(pWorld->hVboVisSharedIndices);
    pWorld->hVboVisSharedIndices = 0;
    FreeBlock(pWorld->pucGroupArrays);
    // The list nodes go back through free, not tqMem_Free as the blocks around them do; the two
    // must not be swapped.
    free(pWorld->pGroupListNodes);
    pWorld->pucGroupArrays = nullptr;
    pWorld->pGroupListNodes = nullptr;
    FreeBlock(pWorld->ppGroupElements);
    pWorld->ppGroupElements = nullptr;
    FreeBlock(pWorld->pGroupVisVerts);
    FreeBlock(pWorld->pusGroupVisIndices);
    pWorld->pGroupVisVerts = nullptr;
    pWorld->pusGroupVisIndices = nullptr;
    // The group array goes last, as the loop above reads its records. The null pointer then makes
    // a repeated call return at once.
    tqMem_Free(pWorld->pElementGroups);
    pWorld->pElementGroups = nullptr;
}

void FreeElements() {
    if (!pWorld->pElements) return;
    tqCore_Log(kFreeName, "Freeing element meshes\n");
    for (int i = 0; i < pWorld->nElements; i++) {
        tqElement* e = &pWorld->pElements[i];
        if (!e->pMeshes) continue;
        // Carved elements are the first nCarvedElements in the array. With a count of 3, elements
        // 0 to 2 have their records in slabs, and from element 3 on each mesh block is released by
        // itself.
        int bCarved = i < pWorld->nCarvedElements;
        for (int j = 0; j < e->nMeshes; j++) {
            tqMesh* m = &e->pMeshes[j];
            // The loader puts the first mesh's arrays behind the records, in their block; a
            // carved element's records and arrays go with their slab.
            if (!bCarved && m->pucArrays) {
                // Arrays that begin exactly where the records end, rounded up to 16 bytes, are
                // part of the pMeshes block and go with it. Records of 200 bytes would put them at
                // offset 208. Arrays at another address are a block of their own.
                if (m->pucArrays != (unsigned char*)e->pMeshes + tqWorld_MeshRecordBytes(e->nMeshes)) {
                    FreeBlock(m->pucArrays);
                }
            } else if (!bCarved) {
                // Without pucArrays the four arrays are separate blocks.
                FreeBlock(m->pSurfaces);
                FreeBlock(m->pusEdgeIndices);
                FreeBlock(m->pusIndices);
                FreeBlock(m->pVerts);
            }
            // Vertex light and buffer handles lie outside the slabs, so they are released for
            // carved meshes as well.
            FreeBlock(m->pucVertexLight);
            FreeBuffer(m->hVboVerts);
            FreeBuffer(m->hVboIndices);
            FreeBuffer(m->hVboLight);
        }
        if (!bCarved) tqMem_Free(e->pMeshes);
    }
    // The slabs wait until the loop is done, because it reads the carved mesh records inside them.
    for (int i = 0; i < pWorld->nMeshSlabs; i++) tqMem_Free(pWorld->ppucMeshSlabs[i]);
    FreeBlock(pWorld->ppucMeshSlabs);
    pWorld->ppucMeshSlabs = nullptr;
    pWorld->nMeshSlabs = pWorld->nCarvedElements = 0;
    tqCore_Log(kFreeName, "Freeing elements\n");
    tqMem_Free(pWorld->pElements);
    pWorld->pElements = nullptr;
}

void FreeTextures() {
    tqCore_Log(kFreeName, "Freeing textures\n");
    if (!pWorld->ppTextures) return;
    // Empty slots are passed over.
    for (int i = 0; i < pWorld->nTextures; i++) {
        tqTexture* pTexture = pWorld->ppTextures[i];
        if (pTexture && pWorld->bHasSteps) pWorld->steps.pfnFreeTexture(pTexture);
    }
    tqMem_Free(pWorld->ppTextures);
    pWorld->ppTextures = nullptr;
}

}  // namespace

int tqWorld_Init(int iWidth, int iHeight, int bUseVbo) {
    const char* const kName = "tqWorld_Init";
    if (pWorld) {
        tqCore_LogError(kName, "Already initialized\n");
        return 0;
    }
    pWorld = (tqWorldRecord*)tqMem_Alloc(sizeof(tqWorldRecord), "pWorld");
    if (!pWorld) {
        tqCore_LogError(kName, "!malloc : pWorld\n");
        return 0;
    }
    pWorld->iWidth = iWidth;
    pWorld->iHeight = iHeight;
    pWorld->bUseVbo = bUseVbo;
    pWorld->iSamplerSizeLo = 16;
    pWorld->iSamplerSizeHi = 64;
    pWorld->iLightmapSize = 512;
    pWorld->bSamplerHi = 1;
    pWorld->iLightmapQuality = 1;
    pWorld->fOcclusionRangeSetting = 2.0f;
    pWorld->fOcclusionRange = 2.0f;
    // The start value is -1, not 0, and tqWorld_Free has to set it again after clearing the
    // record.
    pWorld->iCurrentSurface = -1;
    return 1;
}

// Copies the table, so the caller's need not outlive the call. Null clears it, after which
// tqWorld_PostLoadProcess refuses to run and the release functions pass over buffers, textures and
// trees; release a loaded model first. Returns 0 before tqWorld_Init.
int tqWorld_SetSteps(const tqWorldSteps* pSteps) {
    if (!pWorld) return 0;
    if (pSteps) pWorld->steps = *pSteps;
    else memset(&pWorld->steps, 0, sizeof(pWorld->steps));
    pWorld->bHasSteps = pSteps != nullptr;
    return 1;
}

// The record remembers the last value passed on, and without a record the request is dropped.
void tqWorld_KeepFreedMemory(int bKeep) {
    if (!pWorld || pWorld->bKeepsFreedMemory == bKeep) return;
    pWorld->bKeepsFreedMemory = bKeep;
    tqSystem_KeepFreedMemory(bKeep);
}

// Copes with a partly loaded model, since the parts are checked for null before release. Returns 1
// even when there is no record.
int tqWorld_Free() {
    if (!pWorld) return 1;
    // The trees are built from the groups and meshes, so they go while those still exist.
    if (pWorld->bHasSteps) pWorld->steps.pfnFreeTrees();
    FreeLight();
    FreeGroups();
    FreeElements();
    if (pWorld->ppElementGroupItemsFromTree) {
        tqCore_Log(kFreeName, "Freeing pp elementgroups items\n");
        tqMem_Free(pWorld->ppElementGroupItemsFromTree);
    }
    if (pWorld->ppElementGroupsInRange) {
        tqCore_Log(kFreeName, "Freeing pp elementgroups in range\n");
        tqMem_Free(pWorld->ppElementGroupsInRange);
    }
    FreeTextures();
    FreeBlock(pWorld->pMaterials);
    FreeBlock(pWorld->ppMeshes);
    FreeBlock(pWorld->piMeshesVisible);
    // Window size and the buffer-object choice come before bWorldLoaded and stay.
    size_t iFrom = offsetof(tqWorldRecord, bWorldLoaded);
    // A field's place in tqWorldRecord decides its fate: from bWorldLoaded to the end everything
    // is zeroed, which also drops the pointers released above. A field that must outlive a model
    // has to be declared before bWorldLoaded.
    memset((char*)pWorld + iFrom, 0, sizeof(tqWorldRecord) - iFrom);
    pWorld->iCurrentSurface = -1;
    tqCore_Log(kFreeName, "Done freeing world\n");
    return 1;
}

// Releases the model first, then the sampler textures, blank lightmap and sample data, which
// tqWorld_Free leaves alone. May be called without a record.
int tqWorld_Shutdown() {
    if (!pWorld) return 1;
    tqWorld_Free();
    FreeTexture(pWorld->pSamplerResultTexHi);
    FreeTexture(pWorld->pSamplerResultTexLo);
    FreeTexture(pWorld->pBlankLightmap);
    FreeBlock(pWorld->pSurfaceLightData);
    FreeBlock(pWorld->pSampleDataHi);
    FreeBlock(pWorld->pSampleDataLo);
    // Has to come before the record is released, because it reads and writes a flag there.
    tqWorld_KeepFreedMemory(0);
    tqCore_Log("tqWorld_Shutdown", "Freeing world\n");
    tqMem_Free(pWorld);
    pWorld = nullptr;
    return 1;
}

int tqWorld_IsLoaded() { return pWorld && pWorld->bWorldLoaded; }

// A non-null pstrOut must have room for the whole of szModelSourcePath, as that size is the limit
// given to the copy. Null asks for the source number alone.
int tqWorld_GetModelSource(char* pstrOut) {
    if (!pWorld) {
        if (pstrOut) pstrOut[0] = 0;
        return 0;
    }
    if (pstrOut) tqCore_CopyText(pstrOut, sizeof(pWorld->szModelSourcePath), pWorld->szModelSourcePath);
    return pWorld->iModelSource;
}

// The text lies in the record, so the pointer must not be used after tqWorld_Shutdown.
const char* tqWorld_GetTriangleText() { return pWorld ? pWorld->szTriangles : ""; }

// Works by exclusion: windows, doors and the curtain range, both ends included, are not solid, and
// any other value is.
int tqWorld_IsSolidType(int iType) {
    return iType != TQ_TYPE_WINDOW && iType != TQ_TYPE_DOOR &&
           !(iType >= TQ_TYPE_CURTAIN_FIRST && iType <= TQ_TYPE_CURTAIN_LAST);
}
