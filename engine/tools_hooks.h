// The engine's side of the tools (tools/): the gallery and the measure tool started and
// stopped with the viewer, the gallery loaded at start-up and with another viewer, its picture
// in the interface's gallery image, and the tools' parts of the frame.
#pragma once

struct tqFrameHooks;

// Start-up step 13: the gallery on the viewer camera's fields, then the "Gallery" resource of
// the own archive if there is one (a failed load is logged; the step still succeeds), then
// playback from the top (auto-play setting) or the start view. Returns 1/0.
int tqEngine_InitGallery();
// Start-up step 15. Returns 1/0.
int tqEngine_InitMeasure();
// Opening another viewer: playback and recording stop, every item goes, then the gallery of
// the archive at pstrArchive (null: the viewer's own; a path to a plain gallery file when
// bPlainFile) is loaded and the camera goes to its start view. Without a gallery there the
// gallery stays empty. Logs "Freeing previous gallery..." and "Loading gallery..." under
// tqEngine_Load. Returns 1; 0 when a gallery was there but failed to load (logged; the items
// before the failure stay).
int tqEngine_LoadGalleryFrom(const char* pstrArchive, int bPlainFile);
// The same from "<user folder>Temp/Gallery" without the two lines (the load that copied a
// viewer's gallery there logs them): what a model load calls once that file is in place.
int tqEngine_ReadTempGallery();
// Writes the gallery for an export (the export attaches the file as "Gallery"): 1 with the
// file written, -1 with nothing written when the gallery holds no item, 0 when the write
// failed (logged; an older file stays as it was).
int tqEngine_SaveGallery(const char* pstrPath);
// Before an export: "<user folder>Temp/Gallery" holds the current gallery, or is removed when
// the gallery holds no item (so that no older file travels). Returns 1/0.
int tqEngine_WriteTempGallery();
// The picture of the selected item (or "Gallery.tga") into pGalleryImage. Returns 1/0.
int tqEngine_UpdateGalleryPicture();
// The recording frame's and the measure tool's hooks of the frame composition.
void tqEngine_AddToolHooks(tqFrameHooks* pHooks);
// Shutdown of both, each logged by the shutdown sequence.
void tqEngine_ShutdownMeasure();
void tqEngine_ShutdownGallery();
