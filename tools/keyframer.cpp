// The gallery's keyframer: takes of the viewer camera recorded as keys at a fixed rate, each
// take turned into a clip at its pause, and clips played back along their keys, one or the
// list's clips in a loop.
#include <cmath>
#include <cstring>

#include "core/log.h"
#include "tools/gallery.h"

namespace {
// The index of the key last written, kept from one take to the next.
int s_iLastKey = -1;

// Fills one key from the viewer camera. The key is cleared first because the recording buffer is
// reused by each take: a target pointer that is null then leaves zeros, not values of an earlier
// take. The 12-byte copies are three floats.
void WriteKey(tqGalleryRecord* g, tqGalleryKey* k) {
    const tqGalleryTargets& t = g->targets;
    memset(k, 0, sizeof(*k));
    if (t.pfPos) memcpy(k->vPos, t.pfPos, 12);
    if (t.pfAngles) {
        k->fPitch = t.pfAngles[0];
        k->fYaw = t.pfAngles[1];
    }
    if (t.pfOverAngles) {
        k->fOverPitch = t.pfOverAngles[0];
        k->fOverYaw = t.pfOverAngles[1];
    }
    if (t.pfOverCenter) memcpy(k->vOverCenter, t.pfOverCenter, 12);
    if (t.pfOverHalfWidth) k->fOverHalfWidth = *t.pfOverHalfWidth;
    if (t.pbOverview) k->bOverview = *t.pbOverview;
}

// This form gives exactly a at f = 0 and exactly b at f = 1, so a key's pose is reproduced without
// rounding.
float Mix(float a, float b, float f) { return (1.0f - f) * a + f * b; }

// Writes the pose between two neighbouring keys into the camera, the reverse of WriteKey, skipping
// null targets in the same way.
void ApplyKeys(tqGalleryRecord* g, const tqGalleryKey& a, const tqGalleryKey& b, float f) {
    const tqGalleryTargets& t = g->targets;
    if (t.pfPos) {
        for (int i = 0; i < 3; i++) t.pfPos[i] = Mix(a.vPos[i], b.vPos[i], f);
    }
    if (t.pfAngles) {
        t.pfAngles[0] = Mix(a.fPitch, b.fPitch, f);
        t.pfAngles[1] = Mix(a.fYaw, b.fYaw, f);
    }
    if (t.pfOverAngles) {
        t.pfOverAngles[0] = Mix(a.fOverPitch, b.fOverPitch, f);
        t.pfOverAngles[1] = Mix(a.fOverYaw, b.fOverYaw, f);
    }
    if (t.pfOverCenter) {
        for (int i = 0; i < 3; i++) t.pfOverCenter[i] = Mix(a.vOverCenter[i], b.vOverCenter[i], f);
    }
    if (t.pfOverHalfWidth) *t.pfOverHalfWidth = Mix(a.fOverHalfWidth, b.fOverHalfWidth, f);
    // A switch cannot be blended, so the mode of the earlier key holds for the whole span up to
    // the next one.
    if (t.pbOverview) *t.pbOverview = a.bOverview;
}

// Counts time in keys, not seconds, and writes at most one key per call. At 20 keys per second a
// frame of 1/60 s adds 0.33, so a key is written about every third frame.
void RecordStep(tqGalleryRecord* g, float fDelta) {
    g->fTime += fDelta * (float)g->iKeyRate;
    int k = (int)floorf(g->fTime);
    // The comparison is with the key last written, so a long frame is caught up over the next
    // calls. If key 1 was last and the time jumps to 5.4, this call writes key 2 and the following
    // ones 3, 4 and 5.
    if (k == s_iLastKey) return;
    if (g->iKeyIndex >= g->iMaxKeys) return;
    WriteKey(g, &g->pPlayKeys[g->iKeyIndex]);
    s_iLastKey = g->iKeyIndex;
    g->iKeyIndex++;
    // The buffer is full: the take ends here and becomes a clip.
    if (g->iKeyIndex == g->iMaxKeys) {
        tqCore_Log("tqGallery_Update", "Recording buffer full after %d keys\n", g->iKeyIndex);
        // Recording is not paused here, so the toggle pauses it and stores the take. It also sets
        // iKeyIndex back to 0, ready for the next take.
        tqGallery_RecTogglePause();
    }
}

// Applies the pose for the current time first and advances afterwards, so a clip's first frame
// shows key 0 exactly. fTime is in keys: 12.25 means a quarter of the way from key 12 to key 13.
void PlayStep(tqGalleryRecord* g, float fDelta) {
    // Two keys are the least that can be played, since each step reads a key and its successor.
    if (!g->pPlayKeys || g->nPlayKeys < 2) {
        g->bPlaying = 0;
        g->pPlayingItem = nullptr;
        return;
    }
    g->iKeyIndex = (int)floorf(g->fTime);
    g->fFrac = g->fTime - (float)g->iKeyIndex;
    // Never past the last pair of keys, whatever the time says.
    if (g->iKeyIndex < 0) {
        g->iKeyIndex = 0;
        g->fFrac = 0.0f;
    } else if (g->iKeyIndex > g->nPlayKeys - 2) {
        // With 41 keys the last pair is 39 and 40. A time of 40.3 gives index 40, which is pulled
        // back to 39 with fraction 1, so key 40 is shown and nothing is read past the array.
        g->iKeyIndex = g->nPlayKeys - 2;
        g->fFrac = 1.0f;
    }
    ApplyKeys(g, g->pPlayKeys[g->iKeyIndex], g->pPlayKeys[g->iKeyIndex + 1], g->fFrac);
    g->fTime += fDelta * (float)g->iKeyRate;
    if (g->fTime > 0.0f && g->fTime < (float)(g->nPlayKeys - 1)) return;
    if (g->bAutoNext) {
        // bPlaying must still be set at this point, because tqGallery_PlayNext refuses to run
        // without it.
        if (!tqGallery_PlayNext()) g->fTime = 0.0f;
    } else {
        g->bPlaying = 0;
        g->pPlayingItem = nullptr;
    }
}

// The first clip not deleted at or after the node (from the start for null).
tqGalleryItem* FirstClipFrom(tqPointerNode* n) {
    for (; n; n = n->pNext) {
        auto* it = (tqGalleryItem*)n->pItem;
        if (it && !it->bDeleted && it->iType == TQ_GALLERY_CLIP && it->pClip) return it;
    }
    return nullptr;
}
}  // namespace

// Only arms the keyframer: recording begins paused, and keys are written after
// tqGallery_RecTogglePause lifts the pause. Refused while a clip plays, since both uses share
// pPlayKeys, iKeyIndex and fTime.
void tqGallery_StartRecording() {
    tqGalleryRecord* g = pGallery;
    if (!g) return;
    g->bPaused = 1;
    if (!g->pRecKeys || g->bPlaying) return;
    g->bRecording = 1;
    g->pPlayKeys = g->pRecKeys;
    g->iKeyIndex = 0;
    g->fTime = 0.0f;
    g->bPlayList = 0;
}

// Makes no clip. Keys of a take still running are dropped, because only the pause in
// tqGallery_RecTogglePause stores them; pause first to keep them.
void tqGallery_StopRecording() {
    if (pGallery) pGallery->bRecording = 0;
}

// Lifting the pause starts a take; setting it ends the take and stores it. Recording mode stays
// on, so several clips can be made in a row.
void tqGallery_RecTogglePause() {
    tqGalleryRecord* g = pGallery;
    if (!g || !g->bRecording) return;
    g->bPaused = !g->bPaused;
    if (!g->bPaused) return;
    // Must come before tqGallery_AddClip, which takes its key count from nPlayKeys.
    g->nPlayKeys = g->iKeyIndex;
    if (g->nPlayKeys < 2) {
        tqCore_Log("tqGallery_RecTogglePause", "Take of %d keys is too short for a clip\n", g->nPlayKeys);
    } else if (!tqGallery_AddClip(nullptr)) {
        tqCore_Log("tqGallery_RecTogglePause", "!tqGallery_Add\n");
    }
    g->iKeyIndex = 0;
    g->fTime = 0.0f;
    g->bPlayList = 0;
}

void tqGallery_Update(float fDelta) {
    tqGalleryRecord* g = pGallery;
    if (!g) return;
    // Recording takes precedence: while it is on, even paused, no clip is advanced.
    if (g->bRecording) {
        if (!g->bPaused) RecordStep(g, fDelta);
        return;
    }
    if (g->bPlaying) PlayStep(g, fDelta);
}

void tqGallery_PlayClip(tqGalleryItem* pItem) {
    tqGalleryRecord* g = pGallery;
    if (!g || !pItem || !pItem->pClip || pItem->pClip->nKeys < 2) return;
    // Plays the clip's own keys without copying them, so they must stay in place while playback
    // uses them.
    g->pPlayKeys = pItem->pClip->pKeys;
    g->nPlayKeys = pItem->pClip->nKeys;
    g->bPlaying = 1;
    g->pPlayingItem = pItem;
    g->iKeyIndex = 0;
    g->fTime = 0.0f;
    g->bPlayList = 0;
}

int tqGallery_PlayFromTop() {
    const char* const kName = "tqGallery_PlayFromTop";
    tqGalleryRecord* g = pGallery;
    if (!g) return 0;
    if (g->bRecording) {
        tqCore_LogError(kName, "!Keyframer is recording\n");
        return 0;
    }
    if (g->bPlaying) {
        tqCore_LogError(kName, "!Keyframer is playing\n");
        return 0;
    }
    tqGalleryItem* it = FirstClipFrom(g->items.pFirst);
    if (!it) {
        g->bPlayList = 0;
        return 0;
    }
    tqGallery_PlayClip(it);
    // Set after tqGallery_PlayClip, which clears it. The flag is what allows tqGallery_Resume.
    g->bPlayList = 1;
    return 1;
}

int tqGallery_PlayNext() {
    const char* const kName = "tqGallery_PlayNext";
    tqGalleryRecord* g = pGallery;
    if (!g) return 0;
    if (g->bRecording) {
        tqCore_LogError(kName, "!Keyframer is recording\n");
        return 0;
    }
    if (!g->bPlaying) {
        tqCore_LogError(kName, "!Keyframer not playing\n");
        return 0;
    }
    tqGalleryItem* pNext = nullptr;
    // Finds the playing item in the list to continue with the clip behind it; views and deleted
    // items are passed over.
    for (tqPointerNode* n = g->items.pFirst; n && g->pPlayingItem; n = n->pNext) {
        if (n->pItem == g->pPlayingItem) {
            pNext = FirstClipFrom(n->pNext);
            break;
        }
    }
    // Wraps to the top after the last clip. A list with a single clip therefore repeats it.
    if (!pNext) pNext = FirstClipFrom(g->items.pFirst);
    if (!pNext) {
        g->bPlaying = 0;
        g->pPlayingItem = nullptr;
        return 0;
    }
    tqGallery_PlayClip(pNext);
    g->bPlayList = 1;
    return 1;
}

// Continues from the kept pPlayKeys and fTime, so playback goes on where it stopped. A clip
// started on its own has bPlayList 0 and is not resumed.
int tqGallery_Resume() {
    tqGalleryRecord* g = pGallery;
    if (!g || !g->bPlayList || g->bRecording) return 0;
    g->bPlaying = 1;
    return 1;
}

void tqGallery_StopPlaying() {
    if (!pGallery) return;
    pGallery->bPlaying = 0;
    pGallery->pPlayingItem = nullptr;
}

int tqGallery_IsRecording() { return pGallery ? pGallery->bRecording : 0; }
int tqGallery_IsPlaying() { return pGallery ? pGallery->bPlaying : 0; }
int tqGallery_IsPaused() { return pGallery ? pGallery->bPaused : 0; }
