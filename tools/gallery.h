// Gallery: the viewer's ordered list of stored views (a camera pose with its mode and the sun
// angles) and clips (recorded camera motions), and the keyframer that records and plays them.
// One record, "pGallery", from tqGallery_Init to tqGallery_Shutdown.
//
// Recording reads and playback writes the viewer camera only through the six target pointers
// given to tqGallery_Init. Items stay in the list in display order; a deleted item keeps its
// record (bDeleted) and may be reused by the next item added.
//
// Gallery file (resource "Gallery", "Temp/Gallery"; little-endian, no padding): 'G', u32 loop
// switch, u32 item count, u32 position of the selected item; per item a u32 running number
// (0, 1, 2 ...), 128 bytes name, u32 type (1 clip, 2 view), then for a clip a u32 key count and
// that many 48-byte keys, for a view the 72-byte navpoint.
// Limits: one thread. A clip holds 2 to iMaxKeys keys: a take that reaches the end of the
// recording buffer stops and becomes a clip; a shorter take or a stored clip outside that
// range is refused with a line.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/containers.h"

struct tqTexture;

enum { TQ_GALLERY_CLIP = 1, TQ_GALLERY_VIEW = 2 };
enum { TQ_GALLERY_KEY_SIZE = 48, TQ_GALLERY_NAVPOINT_SIZE = 72, TQ_GALLERY_NAME_SIZE = 128 };

// One camera key of a clip (48 bytes in the file, in this order).
struct tqGalleryKey {
    float vPos[3];
    float fPitch, fYaw;
    float fOverPitch, fOverYaw;
    float vOverCenter[3];
    float fOverHalfWidth;
    int32_t bOverview;
};

// A view's pose (72 bytes in the file, in this order).
struct tqNavpoint {
    float vPos[3];
    float vAngles[3];       // pitch, yaw, roll
    float vOverAngles[3];   // overview pitch, yaw, roll
    float vOverCenter[3];
    float fOverHalfWidth;
    float fFov;
    int32_t bOverview;
    int32_t bWalk;
    int32_t iSunAzimuth;    // offset 64
    int32_t iSunElevation;  // offset 68
};

struct tqGalleryClip {
    tqGalleryKey* pKeys;    // "pKeys"
    int nKeys;
};

struct tqGalleryItem {
    int iSlot;               // position in the item list
    int iPosition;           // 0-based among the items not deleted
    int iType;               // TQ_GALLERY_CLIP or TQ_GALLERY_VIEW
    int bDeleted;
    char szItemName[TQ_GALLERY_NAME_SIZE];
    char szItemCaption[TQ_GALLERY_NAME_SIZE];
    tqNavpoint* pNavpoint;   // views only, "pItem->pNavpoint"
    tqGalleryClip* pClip;    // clips only, "pItem->pClip"
};

// What recording reads and playback writes: the viewer camera's fields.
struct tqGalleryTargets {
    float* pfPos;            // three floats
    float* pfAngles;         // pitch, yaw
    float* pfOverAngles;     // overview pitch, yaw
    float* pfOverCenter;     // three floats
    float* pfOverHalfWidth;
    int* pbOverview;
};

struct tqGalleryRecord {
    tqGalleryKey* pRecKeys;  // "pGallery->pRecKeys", iMaxKeys keys
    tqGalleryKey* pPlayKeys; // being recorded (pRecKeys) or played (a clip's keys)
    tqPointerList items;     // every item record in list order, deleted ones included
    tqGalleryItem* pCurrentItem;
    tqGalleryItem* pPlayingItem;
    int nItems;
    int iMaxKeys;
    int iKeyRate;
    int bPlayList;
    int bRecording, bPlaying, bPaused;
    int bAutoNext;
    int nPlayKeys;
    int iKeyIndex;
    float fKeyInterval, fTime, fFrac;
    tqGalleryTargets targets;
    tqTexture* pNullIcon;
    tqTexture* pClipIcon;
    tqTexture* pCameraIcon;
    tqTexture* pCurrentIcon;
    char szCaption[4096];
    int bHasModel;
};

extern tqGalleryRecord* pGallery;

// --- the record ---
// The record and its recording buffer (iMaxKeys keys at iKeyRate per second), the three item
// icons from the archive ("Null.tga", "Clip.tga", "Camera.tga"). Returns 1; on 0 it has logged
// why (what was made stays for tqGallery_Shutdown).
int tqGallery_Init(int iMaxKeys, int iKeyRate, const tqGalleryTargets* pTargets);
// The same without the icons (no GL needed): for tools and readers that only hold items.
int tqGallery_InitRecord(int iMaxKeys, int iKeyRate, const tqGalleryTargets* pTargets);
// Deletes every item and releases the records, the list, the buffer, the icons and the record.
int tqGallery_Shutdown();

// --- the file ---
// Loads iSize bytes of a gallery file from the stream's position, adding its items after the
// ones held (the last one loaded is selected). Returns 1; on 0 it has logged why and the items
// loaded so far stay.
int tqGallery_Load(FILE* pStream, uint32_t uiSize);
// The same from memory.
int tqGallery_LoadMemory(const unsigned char* pData, size_t iSize);
// The "Gallery" resource of the archive at pstrArchive (null: the viewer's own). Returns 1
// when loaded, 0 on failure (logged), -1 when the archive holds no gallery.
int tqGallery_LoadResource(const char* pstrArchive);
// A gallery file on disk (Temp/Gallery). 1, 0 on failure (logged), -1 when there is none.
int tqGallery_LoadFile(const char* pstrPath);
// Writes every item not deleted (atomically: a failure leaves an older file as it was).
// Without a selected item nothing is written and the result is 1.
int tqGallery_Save(const char* pstrPath);

// --- items ---
tqGalleryItem* tqGallery_GetNewItem();
int tqGallery_AddAngle(const float* pfPos, const float* pfAngles, const float* pfOverAngles, const float* pfOverCenter,
                       float fOverHalfWidth, float fFov, int bOverview, int bWalk, int iSunElevation, int iSunAzimuth,
                       const char* pstrName);
// A clip of the nPlayKeys keys just recorded (in pRecKeys).
int tqGallery_AddClip(const char* pstrName);
int tqGallery_DeleteItem(tqGalleryItem* pItem);
int tqGallery_Delete();
int tqGallery_DeleteAll();
void tqGallery_Select(tqGalleryItem* pItem);
int tqGallery_SelectNext();
int tqGallery_SelectPrevious();
int tqGallery_MoveUp();
int tqGallery_MoveDown();
void tqGallery_Renumber();
// The item at list slot i (deleted ones included), or null.
tqGalleryItem* tqGallery_GetItem(int iSlot);
int tqGallery_GetItemCount();
tqGalleryItem* tqGallery_GetCurrentItem();

// --- the camera ---
struct tqCamera;
// Sets the camera from the item's navpoint; the sun angles go to the outputs when both are
// given. 0 for an item without navpoint (logged).
int tqGallery_WarpToPosition(const tqGalleryItem* pItem, tqCamera* pCamera, int* piSunElevation, int* piSunAzimuth);
// A selected clip starts playing; a selected view stops playback and warps.
int tqGallery_ActivateCurrent(tqCamera* pCamera, int* piSunElevation, int* piSunAzimuth);
int tqGallery_WarpToCurrent(tqCamera* pCamera, int* piSunElevation, int* piSunAzimuth);
// The picture's pose of the selected item into the camera; 0 without one.
int tqGallery_GetPictureCamera(tqCamera* pCamera);

// --- the interface ---
tqTexture** tqGallery_GetCurrentIconAddress();
const char* tqGallery_GetCaption();
int* tqGallery_GetAutoNextAddress();

// --- the keyframer ---
void tqGallery_StartRecording();
void tqGallery_StopRecording();
void tqGallery_RecTogglePause();
// The per-frame step over fDelta seconds: record or play.
void tqGallery_Update(float fDelta);
void tqGallery_PlayClip(tqGalleryItem* pItem);
int tqGallery_PlayFromTop();
int tqGallery_PlayNext();
int tqGallery_Resume();
void tqGallery_StopPlaying();
int tqGallery_IsRecording();
int tqGallery_IsPlaying();
int tqGallery_IsPaused();
