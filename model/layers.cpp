// Layer table, pages of interface slots, and the per-element visibility test.
#include "model/layers.h"

#include <cstring>

#include "core/log.h"
#include "core/mem.h"
#include "core/bytes.h"

// Keeps one program-wide layer table and a window of slots that points at one page of it. Init
// must come first because it fixes the page size that every load uses to size the table. Each load
// swaps in a new table, goes back to the first page and re-aims the slots before reading the
// records. Lookups go by table position and are bounded by the layer count, while the slots also
// reach the padding records that fill up the last page.
tqLayersRecord* pLayers = nullptr;

namespace {

// Rounds up to whole pages, but never below one, so an empty model still has records behind its
// slots. With 10 per page, 0 layers give 1 page, 10 give 19 / 10 = 1 and 11 give 20 / 10 = 2. The
// divisor is above zero because tqLayers_Init rejects other values.
int PagesFor(int iCount, int iPerPage) {
    if (iCount < iPerPage) return 1;
    return (iCount + iPerPage - 1) / iPerPage;
}

// One record from its file bytes. The name is cut at its last byte so that a name without
// its terminating zero cannot run past the record.
void ParseLayer(const unsigned char* p, tqLayer* pLayer) {
    // Stored as read; the getters use the position in the table, not this number.
    pLayer->iIndex = tqLe_GetI32(p + TQ_MODEL_LAYER_AT_INDEX);
    pLayer->bVisible = tqLe_GetI32(p + TQ_MODEL_LAYER_AT_VISIBLE);
    pLayer->usFlags = tqLe_GetU16(p + TQ_MODEL_LAYER_AT_FLAGS);
    memcpy(pLayer->szName, p + TQ_MODEL_LAYER_AT_NAME, TQ_MODEL_LAYER_NAME_SIZE);
    pLayer->szName[TQ_MODEL_LAYER_NAME_SIZE - 1] = 0;
}

}  // namespace

int tqLayers_Init(int iPerPage) {
    const char* const kName = "tqLayers_Init";
    // The record outlives tqLayers_Free and a partly failed start, so tqLayers_Shutdown has to run
    // before another start.
    if (pLayers) {
        tqCore_LogError(kName, "Already initialized\n");
        return 0;
    }
    if (iPerPage <= 0) {
        tqCore_LogError(kName, "invalid input\n");
        return 0;
    }
    pLayers = (tqLayersRecord*)tqMem_Alloc(sizeof(tqLayersRecord), "pLayers");
    if (!pLayers) {
        tqCore_LogError(kName, "!malloc : pLayers\n");
        return 0;
    }
    pLayers->iPerPage = iPerPage;
    pLayers->nPages = 1;
    pLayers->ppLayersForInterface =
        (tqLayer**)tqMem_Alloc(sizeof(tqLayer*) * (size_t)iPerPage, "ppLayersForInterface");
    if (!pLayers->ppLayersForInterface) {
        tqCore_LogError(kName, "!malloc : ppLayersForInterface\n");
        return 0;
    }
    pLayers->pLayers = (tqLayer*)tqMem_Alloc(sizeof(tqLayer) * (size_t)iPerPage, "pLayers");
    if (!pLayers->pLayers) {
        tqCore_LogError(kName, "!malloc : pLayers\n");
        return 0;
    }
    tqLayers_UpdatePointers();
    tqCore_Log(kName, "Maximum number of layers = %d\n", iPerPage);
    return 1;
}

int tqLayers_Load(FILE* pStream, int iCount) {
    const char* const kName = "tqLayers_Load";
    if (!pLayers) {
        tqCore_LogError(kName, "!pLayers\n");
        return 0;
    }
    if (iCount < 0) {
        tqCore_LogError(kName, "Invalid layer count %d\n", iCount);
        return 0;
    }
    pLayers->nLayers = iCount;
    // Reset before the slots are updated, since an old page number could lie beyond a smaller new
    // table.
    pLayers->iPage = 0;
    pLayers->nPages = PagesFor(iCount, pLayers->iPerPage);
    if (pLayers->pLayers) {
        tqCore_Log(kName, "Freeing previous layers\n");
        if (!tqMem_Free(pLayers->pLayers)) {
            pLayers->pLayers = nullptr;
            pLayers->nLayers = 0;
            tqCore_LogError(kName, "!tqMem_Free : pLayers\n");
            return 0;
        }
        pLayers->pLayers = nullptr;
    }
    // Whole pages, so that each slot of the last page has a record: 25 layers at 10 per page take
    // 3 pages and 30 records, the last 5 being padding.
    int iRecords = pLayers->nPages * pLayers->iPerPage;
    tqCore_Log(kName, "Allocating %d new layers\n", iRecords);
    pLayers->pLayers = (tqLayer*)tqMem_Alloc(sizeof(tqLayer) * (size_t)iRecords, "pLayers");
    if (!pLayers->pLayers) {
        pLayers->nLayers = 0;
        pLayers->nPages = 0;
        tqCore_LogError(kName, "!malloc : pLayers\n");
        return 0;
    }
    tqCore_Log(kName, "Updating pointers\n");
    tqLayers_UpdatePointers();
    tqCore_Log(kName, "Number of layers = %d\n", pLayers->nLayers);
    tqCore_Log(kName, "Number of pages = %d\n", pLayers->nPages);
    // Tested only after the swap, so a null stream still discards the previous layers.
    if (!pStream) {
        pLayers->nLayers = 0;
        tqCore_LogError(kName, "!f\n");
        return 0;
    }
    tqCore_Log(kName, "Loading layers from file\n");
    for (int i = 0; i < iCount; i++) {
        unsigned char aucRecord[TQ_MODEL_LAYER_SIZE];
        if (fread(aucRecord, 1, sizeof(aucRecord), pStream) != sizeof(aucRecord)) {
            // Clears the records already parsed too, because the slots point at them whatever the
            // layer count says.
            memset(pLayers->pLayers, 0, sizeof(tqLayer) * (size_t)iRecords);
            pLayers->nLayers = 0;
            tqCore_LogError(kName, "!fread : layer %d\n", i);
            return 0;
        }
        ParseLayer(aucRecord, &pLayers->pLayers[i]);
        // Overrides the flag just parsed, so it must follow ParseLayer.
        pLayers->pLayers[i].bVisible = 1;
    }
    return 1;
}

tqLayer* tqLayers_GetLayer(int iIndex) {
    // Load and Free zero the count when they drop the table, so the range test also covers a null
    // table.
    if (!pLayers || iIndex < 0 || iIndex >= pLayers->nLayers) {
        tqCore_LogError("tqLayers_GetLayer", "Layer index %d is out of range\n", iIndex);
        return nullptr;
    }
    return &pLayers->pLayers[iIndex];
}

int tqLayers_IsVisible(int iIndex) {
    if (!pLayers || iIndex < 0 || iIndex >= pLayers->nLayers) return 0;
    return pLayers->pLayers[iIndex].bVisible != 0;
}

void tqLayers_UpdatePointers() {
    if (!pLayers || !pLayers->pLayers || !pLayers->ppLayersForInterface) return;
    for (int i = 0; i < pLayers->iPerPage; i++) {
        // With 10 per page, slot 3 of page 2 is record 23. These are raw addresses, so they must
        // be renewed after each reallocation or page change.
        pLayers->ppLayersForInterface[i] = &pLayers->pLayers[pLayers->iPage * pLayers->iPerPage + i];
    }
}

void tqLayers_NextPage() {
    // Pages count from 0, so the last is nPages - 1; with nPages at 0 after a failed allocation,
    // nothing moves.
    if (!pLayers || pLayers->iPage >= pLayers->nPages - 1) return;
    pLayers->iPage++;
    tqLayers_UpdatePointers();
}

void tqLayers_PrevPage() {
    if (!pLayers || pLayers->iPage <= 0) return;
    pLayers->iPage--;
    tqLayers_UpdatePointers();
}

tqLayer** tqLayers_GetInterfaceLayers() { return pLayers ? pLayers->ppLayersForInterface : nullptr; }

int tqLayers_GetPerPage() { return pLayers ? pLayers->iPerPage : 0; }

// A failed release does not stop the rest, and each pointer is cleared either way, so a second
// call does not release it again.
int tqLayers_Free() {
    const char* const kName = "tqLayers_Free";
    if (!pLayers) return 1;
    int iResult = 1;
    if (pLayers->pLayers && !tqMem_Free(pLayers->pLayers)) {
        tqCore_LogError(kName, "!tqMem_Free : pLayers\n");
        iResult = 0;
    }
    pLayers->pLayers = nullptr;
    if (pLayers->ppLayersForInterface && !tqMem_Free(pLayers->ppLayersForInterface)) {
        tqCore_LogError(kName, "!tqMem_Free : ppLayersForInterface\n");
        iResult = 0;
    }
    pLayers->ppLayersForInterface = nullptr;
    pLayers->nLayers = 0;
    return iResult;
}

int tqLayers_Shutdown() {
    if (!pLayers) return 1;
    tqLayers_Free();
    tqMem_Free(pLayers);
    pLayers = nullptr;
    return 1;
}
