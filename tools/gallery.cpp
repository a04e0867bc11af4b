// The gallery record, its items and the gallery file.
#include "tools/gallery.h"

#include <cstdio>
#include <cstring>

#include "camera/camera.h"
#include "core/bytes.h"
#include "core/core.h"
#include "core/log.h"
#include "core/mem.h"
#include "platform/system.h"
#include "render/texture.h"
#include "resources/archive.h"
#include "resources/string_table.h"

// Keeps an ordered list of saved camera views and recorded clips, with one item selected, and
// stores that list in a file. All functions work on the single record behind pGallery, so
// tqGallery_InitRecord or tqGallery_Init must run first. Adding, moving or deleting an item ends
// in tqGallery_Renumber and then tqGallery_Select, which rebuild the positions and captions and
// then copy the selected caption into the record. Deleted items stay in the list as marked
// records, which later additions may reuse. Loading feeds each stored item through the same add
// functions as a live recording, with the recording buffer carrying the keys of clips.
tqGalleryRecord* pGallery = nullptr;

namespace {
// Shared by LoadIcon, tqGallery_InitRecord and tqGallery_Init, so a failure in any of them is
// logged under one name.
const char* const kInitName = "tqGallery_Init";

// Shown while nothing is selected. bHasModel picks between the two texts, so it must be set before
// the first call.
void ShowEmptyCaption(tqGalleryRecord* g) {
    tqCore_CopyText(g->szCaption, sizeof(g->szCaption), tqStrings_Get(g->bHasModel ? 312 : 313));
    g->pCurrentIcon = g->pNullIcon;
}

// The stream is closed before the texture is checked, so a failed decode leaves no open file
// behind. Returns null on either failure.
tqTexture* LoadIcon(const char* pstrName) {
    FILE* pStream = tqCore_GetResource(pstrName, nullptr);
    if (!pStream) {
        tqCore_LogError(kInitName, "!tqCore_GetResource : %s\n", pstrName);
        return nullptr;
    }
    tqTexture* t = tqOgl_LoadTexture(pstrName, pStream, TQ_FORMAT_RGBA, 0, 0, TQ_WRAP_CLAMP);
    fclose(pStream);
    if (!t) tqCore_LogError(kInitName, "!tqOgl_LoadTexture : %s\n", pstrName);
    return t;
}

// The items in list order, deleted ones included; each call walks from the start.
template <typename F>
void ForEachItem(F f) {
    int i = 0;
    for (tqPointerNode* n = pGallery->items.pFirst; n; n = n->pNext, i++) {
        if (n->pItem && f((tqGalleryItem*)n->pItem, n)) return;
    }
}

// Frees what the item owns but leaves the record itself in the list. Each pointer is cleared after
// its free, so a second call on the same record, as when tqGallery_DeleteAll meets an item already
// deleted, does nothing.
void ReleaseItemData(tqGalleryItem* it) {
    if (it->pClip) {
        // The keys go first because the only pointer to them is inside the clip.
        if (it->pClip->pKeys && !tqMem_Free(it->pClip->pKeys)) tqCore_LogError("tqGallery_DeleteItem", "!tqMem_Free : pClip->pKeys\n");
        if (!tqMem_Free(it->pClip)) tqCore_LogError("tqGallery_DeleteItem", "!tqMem_Free : pClip\n");
        it->pClip = nullptr;
    }
    if (it->pNavpoint) {
        if (!tqMem_Free(it->pNavpoint)) tqCore_LogError("tqGallery_DeleteItem", "!tqMem_Free : pNavpoint\n");
        it->pNavpoint = nullptr;
    }
}

// The node holding the item, and the nearest node before / after it holding an item not
// deleted.
tqPointerNode* NodeOf(const tqGalleryItem* pItem) {
    for (tqPointerNode* n = pGallery->items.pFirst; n; n = n->pNext) {
        if (n->pItem == pItem) return n;
    }
    return nullptr;
}

// One forward walk serves both directions. Looking back, pFound holds the last live node seen when
// the item turns up; looking ahead, the first live node after the item is returned. With A, a
// deleted B and C in the list, the neighbour before C is A, and the one after A is C. Null means
// there is no such neighbour or the item is not in the list.
tqPointerNode* LiveNeighbour(const tqGalleryItem* pItem, int bAfter) {
    tqPointerNode* pFound = nullptr;
    int bPassed = 0;
    for (tqPointerNode* n = pGallery->items.pFirst; n; n = n->pNext) {
        auto* it = (tqGalleryItem*)n->pItem;
        // Tested before the deleted check, so the item is found even when it is itself marked
        // deleted.
        if (it == pItem) {
            if (!bAfter) return pFound;
            bPassed = 1;
            continue;
        }
        if (!it || it->bDeleted) continue;
        if (bAfter && bPassed) return n;
        if (!bAfter) pFound = n;
    }
    return nullptr;
}

// Swaps the selected item with its live neighbour; the records keep their list slots.
int Move(int bLater) {
    tqGalleryRecord* g = pGallery;
    if (!g || !g->pCurrentItem) return 0;
    tqPointerNode* a = NodeOf(g->pCurrentItem);
    tqPointerNode* b = LiveNeighbour(g->pCurrentItem, bLater);
    if (!a || !b) return 0;
    // Only the node pointers change places. The records stay where they are in memory, so
    // pCurrentItem still points at the item that moved.
    void* t = a->pItem;
    a->pItem = b->pItem;
    b->pItem = t;
    ((tqGalleryItem*)a->pItem)->iSlot = ((tqGalleryItem*)b->pItem)->iSlot;
    // A slot is the node's index in the list, counting deleted and empty nodes too. It is
    // recounted here because the swap put two records at new indexes, and tqGallery_GetItem looks
    // items up by slot.
    int iSlot = 0;
    for (tqPointerNode* n = g->items.pFirst; n; n = n->pNext, iSlot++) {
        if (n->pItem) ((tqGalleryItem*)n->pItem)->iSlot = iSlot;
    }
    tqGallery_Renumber();
    // Selects the same item again to copy its new caption: moving the second of three items up
    // turns "[2/3]" into "[1/3]".
    tqGallery_Select(g->pCurrentItem);
    return 1;
}

// Lays a key out as 11 floats in bytes 0 to 43 and the overview flag in bytes 44 to 47, 48 bytes
// in all. GetKey reads the same order, so a change to one needs the same change in the other, and
// makes saved galleries unreadable.
void PutKey(unsigned char* p, const tqGalleryKey& k) {
    const float af[11] = {k.vPos[0],        k.vPos[1],        k.vPos[2],        k.fPitch,
                          k.fYaw,           k.fOverPitch,     k.fOverYaw,       k.vOverCenter[0],
                          k.vOverCenter[1], k.vOverCenter[2], k.fOverHalfWidth};
    for (int i = 0; i < 11; i++) tqLe_PutF32(p + 4 * i, af[i]);
    tqLe_PutU32(p + 44, (uint32_t)k.bOverview);
}

void GetKey(const unsigned char* p, tqGalleryKey* k) {
    float af[11];
    for (int i = 0; i < 11; i++) af[i] = tqLe_GetF32(p + 4 * i);
    // The 12 bytes are three floats. The array indexes follow PutKey: 0 to 2 position, 3 to 6
    // angles, 7 to 9 overview centre, 10 half width.
    memcpy(k->vPos, af, 12);
    k->fPitch = af[3];
    k->fYaw = af[4];
    k->fOverPitch = af[5];
    k->fOverYaw = af[6];
    memcpy(k->vOverCenter, af + 7, 12);
    k->fOverHalfWidth = af[10];
    k->bOverview = tqLe_GetI32(p + 44);
}

// Lays a view out as 14 floats in bytes 0 to 55 and four integers in bytes 56 to 71, 72 bytes in
// all. The sun's azimuth is stored before its elevation, the reverse of the argument order of
// tqGallery_AddAngle. GetNavpoint must match this layout field by field.
void PutNavpoint(unsigned char* p, const tqNavpoint& v) {
    const float* pf = &v.vPos[0];
    const float af[14] = {pf[0], pf[1], pf[2], v.vAngles[0], v.vAngles[1], v.vAngles[2], v.vOverAngles[0],
                          v.vOverAngles[1], v.vOverAngles[2], v.vOverCenter[0], v.vOverCenter[1], v.vOverCenter[2],
                          v.fOverHalfWidth, v.fFov};
    for (int i = 0; i < 14; i++) tqLe_PutF32(p + 4 * i, af[i]);
    tqLe_PutU32(p + 56, (uint32_t)v.bOverview);
    tqLe_PutU32(p + 60, (uint32_t)v.bWalk);
    tqLe_PutU32(p + 64, (uint32_t)v.iSunAzimuth);
    tqLe_PutU32(p + 68, (uint32_t)v.iSunElevation);
}

void GetNavpoint(const unsigned char* p, tqNavpoint* v) {
    float af[14];
    for (int i = 0; i < 14; i++) af[i] = tqLe_GetF32(p + 4 * i);
    memcpy(v->vPos, af, 12);
    memcpy(v->vAngles, af + 3, 12);
    memcpy(v->vOverAngles, af + 6, 12);
    memcpy(v->vOverCenter, af + 9, 12);
    v->fOverHalfWidth = af[12];
    v->fFov = af[13];
    v->bOverview = tqLe_GetI32(p + 56);
    v->bWalk = tqLe_GetI32(p + 60);
    v->iSunAzimuth = tqLe_GetI32(p + 64);
    v->iSunElevation = tqLe_GetI32(p + 68);
}

int WriteAll(FILE* f, const void* p, size_t n) { return fwrite(p, 1, n, f) == n; }
}  // namespace

// Sets up the record without loading any icon. A clip needs two keys, so a smaller buffer is
// refused, and a key rate below 1 is refused because the interval is its reciprocal.
int tqGallery_InitRecord(int iMaxKeys, int iKeyRate, const tqGalleryTargets* pTargets) {
    if (pGallery) {
        tqCore_LogError(kInitName, "Already initialized\n");
        return 0;
    }
    if (iMaxKeys < 2 || iKeyRate < 1) {
        tqCore_LogError(kInitName, "invalid input\n");
        return 0;
    }
    auto* g = (tqGalleryRecord*)tqMem_Alloc(sizeof(tqGalleryRecord), "pGallery");
    if (!g) {
        tqCore_LogError(kInitName, "!malloc : pGallery\n");
        return 0;
    }
    // Published before the key buffer is allocated, so after a failure below tqGallery_Shutdown
    // can still free the record. Until that is done, another call here reports that the gallery is
    // already initialized.
    pGallery = g;
    g->pRecKeys = (tqGalleryKey*)tqMem_Alloc((size_t)iMaxKeys * sizeof(tqGalleryKey), "pGallery->pRecKeys");
    if (!g->pRecKeys) {
        tqCore_LogError(kInitName, "!malloc : pGallery->pRecKeys\n");
        return 0;
    }
    g->pPlayKeys = g->pRecKeys;
    g->iMaxKeys = iMaxKeys;
    g->iKeyRate = iKeyRate;
    // Seconds between two keys: a rate of 10 keys a second gives 0.1.
    g->fKeyInterval = 1.0f / (float)iKeyRate;
    if (pTargets) g->targets = *pTargets;
    g->bPaused = 1;
    g->bAutoNext = 1;
    // Must come before ShowEmptyCaption, which chooses its text by this flag.
    g->bHasModel = tqCore_HasResource("Export.bin");
    ShowEmptyCaption(g);
    tqCore_Log(kInitName, "Allocated %d KB for gallery clips\n", iMaxKeys * TQ_GALLERY_KEY_SIZE / 1000);
    return 1;
}

// Stops at the first icon that fails and returns 0 with the record still in place.
// tqGallery_Shutdown then releases whatever was loaded up to that point.
int tqGallery_Init(int iMaxKeys, int iKeyRate, const tqGalleryTargets* pTargets) {
    if (!tqGallery_InitRecord(iMaxKeys, iKeyRate, pTargets)) return 0;
    tqGalleryRecord* g = pGallery;
    if (!(g->pNullIcon = LoadIcon("Null.tga"))) return 0;
    if (!(g->pClipIcon = LoadIcon("Clip.tga"))) return 0;
    if (!(g->pCameraIcon = LoadIcon("Camera.tga"))) return 0;
    // Set again here because tqGallery_InitRecord chose the current icon before pNullIcon was
    // loaded.
    g->pCurrentIcon = g->pNullIcon;
    return 1;
}

// Also cleans up after a failed start, since the key buffer and each icon are checked before they
// are freed. Without a record there is nothing to do and the call succeeds.
int tqGallery_Shutdown() {
    tqGalleryRecord* g = pGallery;
    if (!g) return 1;
    // Frees the clips and views while the list can still be walked to reach them; the list is
    // released only afterwards.
    tqGallery_DeleteAll();
    tqList_Free(&g->items, 1);
    tqCore_Log("tqGallery_Shutdown", "Freeing pRecKeys\n");
    if (g->pRecKeys) tqMem_Free(g->pRecKeys);
    tqTexture* apIcons[3] = {g->pNullIcon, g->pClipIcon, g->pCameraIcon};
    for (tqTexture* t : apIcons) {
        if (t) tqOgl_FreeTexture(t);
    }
    tqMem_Free(g);
    pGallery = nullptr;
    return 1;
}

// Returns a record that is already in the list but has no data or type yet. The caller must fill
// it in and call tqGallery_Renumber, or mark it deleted if it cannot be completed.
tqGalleryItem* tqGallery_GetNewItem() {
    tqGalleryRecord* g = pGallery;
    if (!g) return nullptr;
    // A deleted record is reused only when more deleted records come before it than items are
    // left: the list keeps its order, so the new item takes that record's place.
    int nDeletedBefore = 0;
    for (tqPointerNode* n = g->items.pFirst; n; n = n->pNext) {
        auto* it = (tqGalleryItem*)n->pItem;
        if (!it || !it->bDeleted) continue;
        // With one item left and three deleted records, the first two are counted as 0 and 1,
        // neither of which exceeds 1. The third is met with the count at 2 and is reused.
        if (nDeletedBefore > g->nItems) {
            int iSlot = it->iSlot;
            // Clears the deleted mark along with everything else. No data is lost here, because a
            // record's clip and view are released before it is marked. The slot is carried across
            // since the record stays in the same node.
            memset(it, 0, sizeof(*it));
            it->iSlot = iSlot;
            it->iPosition = nDeletedBefore;
            return it;
        }
        nDeletedBefore++;
    }
    auto* it = (tqGalleryItem*)tqMem_Alloc(sizeof(tqGalleryItem), "pGalleryItem");
    if (!it) {
        tqCore_LogError("tqGallery_GetNewItem", "!malloc : pItem\n");
        return nullptr;
    }
    int iSlot = tqList_AddPointer(&g->items, it);
    if (iSlot < 0) {
        tqCore_LogError("tqGallery_GetNewItem", "!tqList_AddPointer\n");
        // The list did not take the record, so nothing else refers to it and it is freed here.
        tqMem_Free(it);
        return nullptr;
    }
    it->iSlot = iSlot;
    // Only a provisional number; tqGallery_Renumber replaces it once the item is complete.
    it->iPosition = nDeletedBefore;
    return it;
}

// Copies the caller's arrays into a view owned by the item, so they need not outlive the call. The
// new item becomes the selected one. A null name falls back to a text from the string table.
int tqGallery_AddAngle(const float* pfPos, const float* pfAngles, const float* pfOverAngles, const float* pfOverCenter,
                       float fOverHalfWidth, float fFov, int bOverview, int bWalk, int iSunElevation, int iSunAzimuth,
                       const char* pstrName) {
    const char* const kName = "tqGallery_AddAngle";
    tqGalleryRecord* g = pGallery;
    if (!g || !pfPos || !pfAngles || !pfOverAngles || !pfOverCenter) return 0;
    tqGalleryItem* it = tqGallery_GetNewItem();
    if (!it) {
        tqCore_LogError(kName, "!tqGallery_GetNewItem\n");
        return 0;
    }
    auto* v = (tqNavpoint*)tqMem_Alloc(sizeof(tqNavpoint), "pItem->pNavpoint");
    if (!v) {
        tqCore_LogError(kName, "!malloc : pItem->pNavpoint\n");
        // The record stays in the list as a deleted one, ready for the next item.
        it->bDeleted = 1;
        return 0;
    }
    memcpy(v->vPos, pfPos, 12);
    memcpy(v->vAngles, pfAngles, 12);
    memcpy(v->vOverAngles, pfOverAngles, 12);
    memcpy(v->vOverCenter, pfOverCenter, 12);
    v->fOverHalfWidth = fOverHalfWidth;
    v->fFov = fFov;
    v->bOverview = bOverview;
    v->bWalk = bWalk;
    v->iSunAzimuth = iSunAzimuth;
    v->iSunElevation = iSunElevation;
    it->pNavpoint = v;
    it->iType = TQ_GALLERY_VIEW;
    it->bDeleted = 0;
    g->nItems++;
    tqCore_CopyText(it->szItemName, sizeof(it->szItemName), pstrName ? pstrName : tqStrings_Get(314));
    // Builds the item's caption, which tqGallery_Select then copies, so the two calls cannot
    // change places.
    tqGallery_Renumber();
    tqGallery_Select(it);
    return 1;
}

// Turns the first nPlayKeys keys of the recording buffer into a new item and selects it. The clip
// gets its own copy, so the buffer can be filled again at once; tqGallery_LoadMemory relies on
// this, passing one clip after another through it.
int tqGallery_AddClip(const char* pstrName) {
    const char* const kName = "tqGallery_AddClip";
    tqGalleryRecord* g = pGallery;
    if (!g) return 0;
    // Playback reads a key and the one after it: a clip needs two, and never more than the
    // recording buffer held.
    if (g->nPlayKeys < 2 || g->nPlayKeys > g->iMaxKeys) {
        tqCore_LogError(kName, "!Clip of %d keys (2 to %d)\n", g->nPlayKeys, g->iMaxKeys);
        return 0;
    }
    tqGalleryItem* it = tqGallery_GetNewItem();
    if (!it) {
        tqCore_LogError(kName, "!tqGallery_GetNewItem\n");
        return 0;
    }
    auto* c = (tqGalleryClip*)tqMem_Alloc(sizeof(tqGalleryClip), "pItem->pClip");
    if (!c) {
        tqCore_LogError(kName, "!malloc : pItem->pClip\n");
        it->bDeleted = 1;
        return 0;
    }
    c->pKeys = (tqGalleryKey*)tqMem_Alloc((size_t)g->nPlayKeys * sizeof(tqGalleryKey), "pKeys");
    if (!c->pKeys) {
        tqCore_LogError(kName, "!malloc : >pKeys\n");
        // The clip is not attached to the item yet, so it has to be freed here; releasing the item
        // later would not find it.
        tqMem_Free(c);
        it->bDeleted = 1;
        return 0;
    }
    memcpy(c->pKeys, g->pRecKeys, (size_t)g->nPlayKeys * sizeof(tqGalleryKey));
    c->nKeys = g->nPlayKeys;
    it->pClip = c;
    it->iType = TQ_GALLERY_CLIP;
    it->bDeleted = 0;
    g->nItems++;
    if (pstrName) {
        tqCore_CopyText(it->szItemName, sizeof(it->szItemName), pstrName);
    } else {
        // Names the clip by its length: 25 keys at an interval of 0.1 give "2.5 s" after the text.
        // The text is cut at 100 bytes to leave room for the number.
        snprintf(it->szItemName, sizeof(it->szItemName), "%.100s %.1f s", tqStrings_Get(315),
                 (double)((float)g->nPlayKeys * g->fKeyInterval));
    }
    tqGallery_Renumber();
    tqGallery_Select(it);
    tqCore_Log(kName, "Added new clip\n");
    tqCore_Log(kName, "  Number of keyframes=%d\n", c->nKeys);
    tqCore_Log(kName, "  Number of items=%d\n", g->nItems);
    return 1;
}

// Counts the live items afresh, so nItems is right whatever it held before. It does not touch the
// caption shown for the selection, which is why callers select the item again afterwards.
void tqGallery_Renumber() {
    tqGalleryRecord* g = pGallery;
    if (!g) return;
    int n = 0;
    ForEachItem([&](tqGalleryItem* it, tqPointerNode*) {
        if (!it->bDeleted) it->iPosition = n++;
        return false;
    });
    g->nItems = n;
    // A second walk is needed because each caption contains the total, known only when the first
    // has ended. Positions count from 0 and captions from 1: with the second of four records
    // deleted, the others read "[1/3]", "[2/3]" and "[3/3]".
    ForEachItem([&](tqGalleryItem* it, tqPointerNode*) {
        if (!it->bDeleted) {
            snprintf(it->szItemCaption, sizeof(it->szItemCaption), "[%d/%d] %.100s", it->iPosition + 1, n,
                     it->szItemName);
        }
        return false;
    });
}

// Stores the pointer without checking that the item is in the list. The caption is copied, not
// referenced, so a later change to the item's caption shows only after another call. Null clears
// the selection.
void tqGallery_Select(tqGalleryItem* pItem) {
    tqGalleryRecord* g = pGallery;
    if (!g) return;
    g->pCurrentItem = pItem;
    if (!pItem) {
        ShowEmptyCaption(g);
        return;
    }
    g->pCurrentIcon = pItem->iType == TQ_GALLERY_CLIP ? g->pClipIcon : g->pCameraIcon;
    tqCore_CopyText(g->szCaption, sizeof(g->szCaption), pItem->szItemCaption);
}

// Steps over deleted items and does not wrap round: at the last live item it returns 0 and keeps
// the selection.
int tqGallery_SelectNext() {
    if (!pGallery || !pGallery->pCurrentItem) return 0;
    tqPointerNode* n = LiveNeighbour(pGallery->pCurrentItem, 1);
    if (!n) return 0;
    tqGallery_Select((tqGalleryItem*)n->pItem);
    return 1;
}

int tqGallery_SelectPrevious() {
    if (!pGallery || !pGallery->pCurrentItem) return 0;
    tqPointerNode* n = LiveNeighbour(pGallery->pCurrentItem, 0);
    if (!n) return 0;
    tqGallery_Select((tqGalleryItem*)n->pItem);
    return 1;
}

// Up means towards the start of the list. Both return 0 when there is no live neighbour on that
// side.
int tqGallery_MoveUp() { return Move(0); }
int tqGallery_MoveDown() { return Move(1); }

// Frees the item's data and marks the record, which keeps its node and slot. The selection, the
// numbering and nItems are left alone; tqGallery_Delete takes care of those for the selected item.
int tqGallery_DeleteItem(tqGalleryItem* pItem) {
    if (!pItem) return 0;
    if (pItem->iType != TQ_GALLERY_CLIP && pItem->iType != TQ_GALLERY_VIEW) {
        tqCore_LogError("tqGallery_DeleteItem", "!Undefined item type %d\n", pItem->iType);
        return 0;
    }
    ReleaseItemData(pItem);
    pItem->bDeleted = 1;
    return 1;
}

int tqGallery_Delete() {
    tqGalleryRecord* g = pGallery;
    if (!g || !g->pCurrentItem) return 0;
    // The clip that played may be the one going: nothing stopped now can be resumed.
    g->bPlaying = 0;
    g->pPlayingItem = nullptr;
    g->bPlayList = 0;
    // Points back at the recording buffer, so that it cannot be left pointing at keys that are
    // freed below.
    g->pPlayKeys = g->pRecKeys;
    tqGalleryItem* pGone = g->pCurrentItem;
    // The selection leaves the item before its data goes. The next live item is preferred, then
    // the previous one: of A, B and C, deleting B selects C, and deleting C selects B. If neither
    // exists, the empty caption is shown.
    if (!tqGallery_SelectNext() && !tqGallery_SelectPrevious()) tqGallery_Select(nullptr);
    if (!tqGallery_DeleteItem(pGone)) {
        tqCore_LogError("tqGallery_Delete", "!tqGallery_DeleteItem\n");
        return 0;
    }
    tqGallery_Renumber();
    // The new selection was captioned under the old numbering: after B goes from A, B and C, C
    // changes from "[3/3]" to "[2/2]".
    tqGallery_Select(g->pCurrentItem);
    return 1;
}

// Releases every record's data directly, without the type check of tqGallery_DeleteItem, so
// records whose type was not set are covered too. The records stay in the list for reuse.
int tqGallery_DeleteAll() {
    tqGalleryRecord* g = pGallery;
    if (!g) return 0;
    g->bPlaying = 0;
    g->pPlayingItem = nullptr;
    g->pPlayKeys = g->pRecKeys;
    ForEachItem([](tqGalleryItem* it, tqPointerNode*) {
        ReleaseItemData(it);
        it->bDeleted = 1;
        return false;
    });
    g->nItems = 0;
    g->bPlayList = 0;
    tqGallery_Select(nullptr);
    return 1;
}

// Takes a slot, not a position. Slots include deleted items, so the result may be one, and
// tqGallery_GetItemCount, which counts live items, is no upper bound for them.
tqGalleryItem* tqGallery_GetItem(int iSlot) {
    return pGallery ? (tqGalleryItem*)tqList_GetPointer(&pGallery->items, iSlot) : nullptr;
}
int tqGallery_GetItemCount() { return pGallery ? pGallery->nItems : 0; }
tqGalleryItem* tqGallery_GetCurrentItem() { return pGallery ? pGallery->pCurrentItem : nullptr; }
// The address lies inside the record, so it follows changes of selection but is valid only until
// tqGallery_Shutdown.
tqTexture** tqGallery_GetCurrentIconAddress() { return pGallery ? &pGallery->pCurrentIcon : nullptr; }
const char* tqGallery_GetCaption() { return pGallery ? pGallery->szCaption : ""; }
int* tqGallery_GetAutoNextAddress() { return pGallery ? &pGallery->bAutoNext : nullptr; }

// Applies a stored view in full, including roll, field of view and walk mode. An item without a
// view, such as a clip, is logged as an error and leaves the camera untouched.
int tqGallery_WarpToPosition(const tqGalleryItem* pItem, tqCamera* c, int* piSunElevation, int* piSunAzimuth) {
    if (!pItem || !pItem->pNavpoint) {
        tqCore_LogError("tqGallery_WarpToPosition", "!pNavpoint\n");
        return 0;
    }
    if (!c) return 0;
    const tqNavpoint* v = pItem->pNavpoint;
    memcpy(c->vPos, v->vPos, 12);
    c->fPitch = v->vAngles[0];
    c->fYaw = v->vAngles[1];
    c->fRoll = v->vAngles[2];
    c->fOverPitch = v->vOverAngles[0];
    c->fOverYaw = v->vOverAngles[1];
    c->fOverRoll = v->vOverAngles[2];
    memcpy(c->vOverCenter, v->vOverCenter, 12);
    c->fOverHalfWidth = v->fOverHalfWidth;
    c->fFov = v->fFov;
    c->bOverview = v->bOverview;
    c->bWalk = v->bWalk;
    // The sun is returned only when both pointers are given; with just one, neither value is
    // written.
    if (piSunElevation && piSunAzimuth) {
        *piSunElevation = v->iSunElevation;
        *piSunAzimuth = v->iSunAzimuth;
    }
    return 1;
}

// Plays the selected clip or jumps to the selected view. A clip is refused while recording. For a
// view, playback is stopped before the camera is set.
int tqGallery_ActivateCurrent(tqCamera* c, int* piSunElevation, int* piSunAzimuth) {
    tqGalleryRecord* g = pGallery;
    if (!g || !g->pCurrentItem) return 0;
    if (g->pCurrentItem->iType == TQ_GALLERY_CLIP) {
        if (g->bRecording) return 0;
        tqGallery_PlayClip(g->pCurrentItem);
        return 1;
    }
    tqGallery_StopPlaying();
    return tqGallery_WarpToPosition(g->pCurrentItem, c, piSunElevation, piSunAzimuth);
}

// Unlike tqGallery_ActivateCurrent, this accepts views only and leaves playback as it is.
int tqGallery_WarpToCurrent(tqCamera* c, int* piSunElevation, int* piSunAzimuth) {
    tqGalleryRecord* g = pGallery;
    if (!g || !g->pCurrentItem || g->pCurrentItem->iType != TQ_GALLERY_VIEW) return 0;
    return tqGallery_WarpToPosition(g->pCurrentItem, c, piSunElevation, piSunAzimuth);
}

// Sets only what views and clip keys have in common: position, pitch, yaw and the overview. Roll,
// field of view and walk mode keep the caller's values, so the camera must be filled in
// beforehand. A clip is represented by its first key.
int tqGallery_GetPictureCamera(tqCamera* c) {
    tqGalleryRecord* g = pGallery;
    if (!g || !g->pCurrentItem || !c) return 0;
    const tqGalleryItem* it = g->pCurrentItem;
    if (it->iType == TQ_GALLERY_VIEW && it->pNavpoint) {
        const tqNavpoint* v = it->pNavpoint;
        memcpy(c->vPos, v->vPos, 12);
        c->fPitch = v->vAngles[0];
        c->fYaw = v->vAngles[1];
        memcpy(c->vOverCenter, v->vOverCenter, 12);
        c->fOverPitch = v->vOverAngles[0];
        c->fOverYaw = v->vOverAngles[1];
        c->fOverHalfWidth = v->fOverHalfWidth;
        c->bOverview = v->bOverview;
        return 1;
    }
    if (it->iType == TQ_GALLERY_CLIP && it->pClip && it->pClip->nKeys > 0) {
        const tqGalleryKey& k = it->pClip->pKeys[0];
        memcpy(c->vPos, k.vPos, 12);
        c->fPitch = k.fPitch;
        c->fYaw = k.fYaw;
        memcpy(c->vOverCenter, k.vOverCenter, 12);
        c->fOverPitch = k.fOverPitch;
        c->fOverYaw = k.fOverYaw;
        c->fOverHalfWidth = k.fOverHalfWidth;
        c->bOverview = k.bOverview;
        return 1;
    }
    return 0;
}

// Writes a 13-byte header, then for each live item its index, a fixed-size name, its type and its
// data. Once the write has begun, every way out either commits or abandons it.
int tqGallery_Save(const char* pstrPath) {
    const char* const kName = "tqGallery_Save";
    tqGalleryRecord* g = pGallery;
    if (!g || !pstrPath) return 0;
    // The header needs the selected item's position. With nothing selected no file is written, yet
    // the call returns 1.
    if (!g->pCurrentItem) return 1;
    tqFileWrite w;
    if (!tqFile_BeginWrite(&w, pstrPath)) {
        tqCore_LogError(kName, "!fopen : '%s'\n", pstrPath);
        return 0;
    }
    unsigned char aucHead[13];
    aucHead[0] = 'G';
    tqLe_PutU32(aucHead + 1, (uint32_t)g->bAutoNext);
    tqLe_PutU32(aucHead + 5, (uint32_t)g->nItems);
    tqLe_PutU32(aucHead + 9, (uint32_t)g->pCurrentItem->iPosition);
    int bOk = WriteAll(w.pFile, aucHead, sizeof(aucHead));
    int iItem = 0;
    ForEachItem([&](tqGalleryItem* it, tqPointerNode*) {
        // After a failed write the walk goes on but writes nothing more, and the failure is
        // handled once, after the loop.
        if (it->bDeleted || !bOk) return false;
        unsigned char aucItem[4 + TQ_GALLERY_NAME_SIZE + 4];
        tqLe_PutU32(aucItem, (uint32_t)iItem);
        // The name field is cleared first and at most one byte less than its size is copied, so it
        // ends in a zero and carries no stray memory into the file.
        memset(aucItem + 4, 0, TQ_GALLERY_NAME_SIZE);
        memcpy(aucItem + 4, it->szItemName, strnlen(it->szItemName, TQ_GALLERY_NAME_SIZE - 1));
        tqLe_PutU32(aucItem + 4 + TQ_GALLERY_NAME_SIZE, (uint32_t)it->iType);
        bOk = WriteAll(w.pFile, aucItem, sizeof(aucItem));
        if (bOk && it->iType == TQ_GALLERY_CLIP && it->pClip) {
            unsigned char aucCount[4];
            tqLe_PutU32(aucCount, (uint32_t)it->pClip->nKeys);
            bOk = WriteAll(w.pFile, aucCount, 4);
            for (int k = 0; bOk && k < it->pClip->nKeys; k++) {
                unsigned char aucKey[TQ_GALLERY_KEY_SIZE];
                PutKey(aucKey, it->pClip->pKeys[k]);
                bOk = WriteAll(w.pFile, aucKey, sizeof(aucKey));
            }
        } else if (bOk && it->iType == TQ_GALLERY_VIEW && it->pNavpoint) {
            unsigned char aucView[TQ_GALLERY_NAVPOINT_SIZE];
            PutNavpoint(aucView, *it->pNavpoint);
            bOk = WriteAll(w.pFile, aucView, sizeof(aucView));
        }
        iItem++;
        return false;
    });
    if (!bOk) {
        tqCore_LogError(kName, "!fwrite : '%s'\n", pstrPath);
        tqFile_AbandonWrite(&w);
        return 0;
    }
    // The header was written with nItems before the items were walked. If the two counts differ, a
    // reader would expect the wrong number of items, so the file is abandoned.
    if (iItem != g->nItems) {
        tqCore_LogError(kName, "iItem (%d) != iNumItems (%d)\n", iItem, g->nItems);
        tqFile_AbandonWrite(&w);
        return 0;
    }
    if (!tqFile_CommitWrite(&w)) return 0;
    tqCore_Log(kName, "Gallery saved ok\n");
    return 1;
}

// Adds the stored items to those already in the list; none are deleted here. Returns 0 if anything
// went wrong, even though items read before the fault, or after a skipped clip, have been added.
// The item added last ends up selected.
int tqGallery_LoadMemory(const unsigned char* pData, size_t iSize) {
    const char* const kName = "tqGallery_Load";
    tqGalleryRecord* g = pGallery;
    if (!g) return 0;
    g->pCurrentItem = nullptr;
    // The clips are read through the recording buffer: whatever played or recorded stops.
    g->bPlaying = g->bRecording = 0;
    g->bPaused = 1;
    g->pPlayingItem = nullptr;
    g->pPlayKeys = g->pRecKeys;
    // Null data is read as an empty block, which then fails the test for the leading letter.
    tqReader r = tqReader_Make(pData, pData ? iSize : 0);
    if (tqReader_Remaining(&r) < 1 || tqReader_U8(&r) != 'G') {
        tqCore_LogError(kName, "!Failed to find G\n");
        return 0;
    }
    if (!tqReader_Has(&r, 8)) {
        tqCore_LogError(kName, "!fread : header\n");
        return 0;
    }
    g->bAutoNext = tqReader_U32(&r) != 0;
    uint32_t nItems = tqReader_U32(&r);
    if (nItems == 0) return 1;
    tqCore_Log(kName, "Trying to load %u items\n", nItems);
    // Passes over the saved selected position, which is not used: each item added below selects
    // itself.
    if (!tqReader_Skip(&r, 4)) {
        tqCore_LogError(kName, "!fread : header\n");
        return 0;
    }
    int iResult = 1;
    for (uint32_t i = 0; i < nItems; i++) {
        if (!tqReader_Has(&r, 4 + TQ_GALLERY_NAME_SIZE + 4)) {
            tqCore_LogError(kName, "!fread : item %u\n", i);
            iResult = 0;
            break;
        }
        uint32_t uiIndex = tqReader_U32(&r);
        // Items are numbered from 0 in the file, so a different number means reading has lost its
        // place and nothing further can be relied on.
        if (uiIndex != i) {
            tqCore_LogError(kName, "!Index mismatch (Expected %u Found %u)\n", i, uiIndex);
            iResult = 0;
            break;
        }
        char szName[TQ_GALLERY_NAME_SIZE];
        tqReader_Bytes(&r, szName, TQ_GALLERY_NAME_SIZE);
        // Ends the name whatever the file holds, since it is used as a C string from here on.
        szName[TQ_GALLERY_NAME_SIZE - 1] = 0;
        uint32_t uiType = tqReader_U32(&r);
        tqCore_Log(kName, "Found item %u-%u type %u\n", uiIndex, i, uiType);
        if (uiType == TQ_GALLERY_CLIP) {
            if (!tqReader_Has(&r, 4)) {
                tqCore_LogError(kName, "!fread : item %u\n", i);
                iResult = 0;
                break;
            }
            uint32_t nKeys = tqReader_U32(&r);
            // Checks that all the keys are present before any is taken, so neither the loop below
            // nor the skip can run past the data.
            if (!tqReader_HasArray(&r, nKeys, TQ_GALLERY_KEY_SIZE)) {
                tqCore_LogError(kName, "!fread : %u keys of item %u\n", nKeys, i);
                iResult = 0;
                break;
            }
            // A clip the buffer cannot hold, or too short to play, is passed over; its keys are
            // there to skip, so the items after it still load.
            if (nKeys < 2 || nKeys > (uint32_t)g->iMaxKeys) {
                tqCore_LogError(kName, "!Clip %u of %u keys skipped (2 to %d)\n", i, nKeys, g->iMaxKeys);
                tqReader_Skip(&r, (size_t)nKeys * TQ_GALLERY_KEY_SIZE);
                iResult = 0;
                continue;
            }
            // Filling the recording buffer and then nPlayKeys puts the record in the state
            // tqGallery_AddClip expects after a recording. The size check above keeps the index
            // within the buffer.
            for (uint32_t k = 0; k < nKeys; k++) GetKey(tqReader_Take(&r, TQ_GALLERY_KEY_SIZE), &g->pRecKeys[k]);
            g->nPlayKeys = (int)nKeys;
            if (!tqGallery_AddClip(szName)) {
                tqCore_LogError(kName, "!tqGallery_AddClip\n");
                iResult = 0;
                break;
            }
        } else if (uiType == TQ_GALLERY_VIEW) {
            if (!tqReader_Has(&r, TQ_GALLERY_NAVPOINT_SIZE)) {
                tqCore_LogError(kName, "!fread : item %u\n", i);
                iResult = 0;
                break;
            }
            tqNavpoint v;
            GetNavpoint(tqReader_Take(&r, TQ_GALLERY_NAVPOINT_SIZE), &v);
            if (!tqGallery_AddAngle(v.vPos, v.vAngles, v.vOverAngles, v.vOverCenter, v.fOverHalfWidth, v.fFov,
                                    v.bOverview, v.bWalk, v.iSunElevation, v.iSunAzimuth, szName)) {
                tqCore_LogError(kName, "!tqGallery_AddAngle\n");
                iResult = 0;
                break;
            }
        } else {
            // The size of an unknown item is unknown: nothing after it can be read.
            tqCore_LogError(kName, "!Undefined item type %u\n", uiType);
            iResult = 0;
            break;
        }
    }
    g->bPlayList = 0;
    // The buffer still holds the keys of the last clip read. A count of 0 makes tqGallery_AddClip
    // refuse them until the count is set again.
    g->nPlayKeys = 0;
    tqCore_Log(kName, "Done loading numitems=%d\n", g->nItems);
    return iResult;
}

// Reads the whole gallery into memory and parses it there. A short read returns 0 before anything
// in the record has changed. The stream stays open for the caller to close.
int tqGallery_Load(FILE* pStream, uint32_t uiSize) {
    const char* const kName = "tqGallery_Load";
    if (!pGallery || !pStream) return 0;
    if (uiSize == 0) return tqGallery_LoadMemory(nullptr, 0);
    auto* pData = (unsigned char*)tqMem_Alloc(uiSize, "pGalleryData");
    if (!pData) {
        tqCore_LogError(kName, "!malloc : pGalleryData\n");
        return 0;
    }
    int iResult = 0;
    if (fread(pData, 1, uiSize, pStream) != uiSize) {
        tqCore_LogError(kName, "!fread : Gallery\n");
    } else {
        iResult = tqGallery_LoadMemory(pData, uiSize);
    }
    tqMem_Free(pData);
    return iResult;
}

// Returns -1 when there is no gallery resource, which lets the caller tell that from 0, a gallery
// that failed to load in full, and 1 for success.
int tqGallery_LoadResource(const char* pstrArchive) {
    uint32_t uiSize = 0;
    FILE* pStream = pstrArchive ? tqCore_GetResourceExt("Gallery", pstrArchive, &uiSize)
                                : tqCore_GetResource("Gallery", &uiSize);
    if (!pStream) return -1;
    int iResult = tqGallery_Load(pStream, uiSize);
    fclose(pStream);
    return iResult;
}

// Follows the same results as tqGallery_LoadResource: -1 for a missing file, but 0 for one that
// exists and cannot be opened or read.
int tqGallery_LoadFile(const char* pstrPath) {
    if (!pstrPath || !tqFile_Exists(pstrPath)) return -1;
    FILE* pStream = fopen(pstrPath, "rb");
    if (!pStream) {
        tqCore_LogError("tqGallery_Load", "!fopen : '%s'\n", pstrPath);
        return 0;
    }
    long long iSize = tqStream_Remaining(pStream);
    int iResult = 0;
    // Rejects a negative size and anything above 0x7fffffff bytes, so the cast to 32 bits below
    // cannot change the value.
    if (iSize < 0 || iSize > 0x7fffffff) {
        tqCore_LogError("tqGallery_Load", "!fread : '%s'\n", pstrPath);
    } else {
        iResult = tqGallery_Load(pStream, (uint32_t)iSize);
    }
    fclose(pStream);
    return iResult;
}
