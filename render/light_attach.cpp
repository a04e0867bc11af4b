// The lighting's records per render array, kept beside the world record, and the renderer
// state a new model resets.
#include "core/log.h"
#include "core/mem.h"
#include "model/world.h"
#include "render/light_data.h"
#include "render/world_render.h"

namespace {
// Frees the two tables but not the surface arrays and mesh lists they point to, which belong to
// the lighting. Needs pRenderer. Clearing every field makes a second call harmless and
// AttachmentsValid false.
void FreeAttachments() {
    if (pRenderer->piFirstArray) tqMem_Free(pRenderer->piFirstArray);
    if (pRenderer->pArrayLights) tqMem_Free(pRenderer->pArrayLights);
    pRenderer->piFirstArray = nullptr;
    pRenderer->pArrayLights = nullptr;
    pRenderer->nArrayLights = 0;
    pRenderer->pLightGroups = nullptr;
}

// The table is made for the groups of the model now loaded; any other model finds none.
int AttachmentsValid() {
    return pRenderer && pRenderer->pArrayLights && tqWorld_IsLoaded() &&
           pRenderer->pLightGroups == pWorld->pElementGroups;
}

// Global index of a render array of the loaded model, or -1.
int ArrayIndex(const tqRenderArray* pArray) {
    if (!pArray || !pArray->pElementGroup || !tqWorld_IsLoaded()) return -1;
    long iGroup = pArray->pElementGroup - pWorld->pElementGroups;
    if (iGroup < 0 || iGroup >= pWorld->nElementGroups) return -1;
    const tqElementGroup* g = &pWorld->pElementGroups[iGroup];
    long iArray = pArray - g->pRenderArrays;
    if (iArray < 0 || iArray >= g->nRenderArrays) return -1;
    // Start of the group plus the place within it. Groups with 3, 0 and 2 arrays start at 0, 3 and
    // 3, so array 1 of the last group has index 4.
    return pRenderer->piFirstArray ? pRenderer->piFirstArray[iGroup] + (int)iArray : -1;
}

// Needs a renderer and a loaded model. Replaces any earlier table, whose attachments are lost.
int MakeTable() {
    FreeAttachments();
    int nGroups = pWorld->nElementGroups;
    // One entry more than there are groups: the last holds the total.
    pRenderer->piFirstArray = (int*)tqMem_Alloc(sizeof(int) * (size_t)(nGroups + 1), "pRenderer->piFirstArray");
    if (!pRenderer->piFirstArray) return 0;
    int n = 0;
    for (int g = 0; g < nGroups; g++) {
        pRenderer->piFirstArray[g] = n;
        n += pWorld->pElementGroups[g].nRenderArrays;
    }
    pRenderer->piFirstArray[nGroups] = n;
    pRenderer->pArrayLights =
        (tqArrayLight*)tqMem_Alloc(sizeof(tqArrayLight) * (size_t)(n > 0 ? n : 1), "pRenderer->pArrayLights");
    if (!pRenderer->pArrayLights) {
        FreeAttachments();
        return 0;
    }
    pRenderer->nArrayLights = n;
    // Ties the table to this model, and only once both allocations have succeeded.
    pRenderer->pLightGroups = pWorld->pElementGroups;
    return 1;
}

// Null covers every miss alike: no table, a table of another model, or an array that is not in the
// loaded one.
const tqArrayLight* Find(const tqRenderArray* pArray) {
    if (!AttachmentsValid()) return nullptr;
    int i = ArrayIndex(pArray);
    return i >= 0 && i < pRenderer->nArrayLights ? &pRenderer->pArrayLights[i] : nullptr;
}
}  // namespace

int tqRender_SetRenderArrayLight(const tqRenderArray* pArray, tqSurfaceArray* pSurfaceArray2,
                                tqPointerList* pMeshListSmooth) {
    const char* const kName = "tqRender_SetRenderArrayLight";
    if (!pRenderer || !tqWorld_IsLoaded()) {
        tqCore_LogError(kName, "!bWorldLoaded\n");
        return 0;
    }
    // The first attachment after a model load builds the table. This must come before ArrayIndex,
    // which returns -1 without it.
    if (!AttachmentsValid() && !MakeTable()) {
        tqCore_LogError(kName, "!malloc : pRenderer->pArrayLights\n");
        return 0;
    }
    int i = ArrayIndex(pArray);
    if (i < 0 || i >= pRenderer->nArrayLights) {
        tqCore_LogError(kName, "!render array of the loaded model\n");
        return 0;
    }
    // Both pointers are overwritten on each call, so a caller changing one must pass the other
    // again.
    pRenderer->pArrayLights[i].pSurfaceArray2 = pSurfaceArray2;
    pRenderer->pArrayLights[i].pMeshListSmooth = pMeshListSmooth;
    return 1;
}

tqSurfaceArray* tqRender_GetSurfaceArray(const tqRenderArray* pArray) {
    const tqArrayLight* p = Find(pArray);
    return p ? p->pSurfaceArray2 : nullptr;
}

tqPointerList* tqRender_GetSmoothMeshes(const tqRenderArray* pArray) {
    const tqArrayLight* p = Find(pArray);
    return p ? p->pMeshListSmooth : nullptr;
}

void tqRender_SetLightInitialized(int bInitialized) {
    if (pRenderer) pRenderer->bLightInitialized = bInitialized != 0;
}

// The flag alone is not enough: once other element groups are loaded, the old table no longer
// matches and the answer is 0.
int tqRender_IsLightInitialized() { return pRenderer && pRenderer->bLightInitialized && AttachmentsValid(); }

void tqRender_ResetRendererState() {
    if (!pRenderer) return;
    pRenderer->iCurrentVertexProgram = -1;
    pRenderer->iCurrentFragmentProgram = -1;
    // Dates the last sighting 100 frames before frame 0, so the sun counts as long unseen even in
    // the first frames.
    pRenderer->iSunSeenFrame = -100;
    pRenderer->iSunPixelCount = 0;
    pRenderer->iSunPixelsCounting = 0;
    pRenderer->iVisQuarter = 0;
    pRenderer->bLightInitialized = 0;
    // Only the pointer is dropped; the list itself is not freed here.
    pRenderer->ppSurfaces = nullptr;
    pRenderer->iCurrentSurface = -1;
    pRenderer->iCurrentSmoothMesh = -1;
    FreeAttachments();
}
