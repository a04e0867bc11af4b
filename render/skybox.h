// Sky box (module Skybox): six textured faces drawn around the eye at the far plane when the
// background preset asks for it. One record, "pSkybox", from start-up to shutdown.
//
// Faces in order "ZN", "XP", "ZP", "XN", "YP", "YN", each read as BMP or, failing that, TGA,
// from the resource archive or from the data folder's "Data/Textures/Skybox/". A missing face
// shows the shared default texture; only a sky box with no face at all fails to load.
#pragma once

struct tqTexture;

enum { TQ_SKY_FACES = 6 };

struct tqSkyboxRecord {
    tqTexture* apSkyFaces[TQ_SKY_FACES];
    int iNumSkyFaces;  // 6 once loaded
};

extern tqSkyboxRecord* pSkybox;

// Creates the record. Returns 1; 0 when it exists already ("Skybox already initialized") or
// cannot be allocated, after logging.
int tqSkybox_Init();
// Loads the six faces from the archive (bFromArchive) or the data folder. Returns 1 with six
// faces set; on 0 it has logged why (no record, no face loaded, no default texture).
int tqSkybox_Load(int bFromArchive);
// Draws the faces around pfEye, turned by fAngle degrees about +Y, at the far plane (depth
// range 1..1); nothing unless six faces are loaded. Leaves the model-view matrix as it found it.
void tqSkybox_Draw(const float* pfEye, float fAngle);
// Frees the faces (never the shared default texture) and the record. Returns 1.
int tqSkybox_Shutdown();
