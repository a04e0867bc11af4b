// Scene: what an importer or a generator hands over before meshes exist. Elements carry triangle
// soups; tqAuthScene_Finish builds their meshes (surfaces, smooth parts, edge lines, splits),
// derives own axes where none were given, and places a start camera inside the building when
// the source had none.
//
// The scene's model holds the textures, materials, layers and environment from the start and
// receives the finished elements; after tqAuthScene_Finish it is complete and can be written.
#pragma once

#include "authoring/auth_image.h"
#include "authoring/auth_model.h"
#include "authoring/mesh_build.h"

struct tqAuthSceneElement {
    int iType;
    int iLayer;
    int iFloor;
    int iSourceNumber;
    int aiObjectValues[2];
    char szLabel[TQ_MODEL_LABEL_SIZE];
    int bAxesGiven;  // else derived from the shape
    float fRotation;
    float vHalfDims[3];
    tqAuthSoup soup;
};

// Reports a long step: its name and the share done (0..1).
typedef void (*tqAuthProgress)(const char* pstrStep, float fDone, void* pUser);

struct tqAuthScene {
    tqAuthModel model;
    tqAuthSceneElement* pElements;
    int nElements;
    int nElementsCapacity;
    int bCameraGiven;
    tqMeshBuildOptions options;
    tqAuthProgress pfnProgress;  // optional, called while the meshes are built
    void* pProgressUser;
};

struct tqAuthSceneStats {
    int nElementsIn;
    int nElementsEmpty;  // left out: no triangle with an area
    int nLayersDropped;  // left out: no element on them
    tqMeshBuildStats mesh;  // summed over the elements
    int bCameraPlaced;      // 1 when the camera was placed by the scene
    int bCameraInside;      // 1 when a floor under a ceiling was found for it
};

void tqAuthScene_Init(tqAuthScene* pScene);
// Releases the soups and the model.
void tqAuthScene_Free(tqAuthScene* pScene);
// Appends an element with an empty soup; the source number defaults to its position + 1.
// Null on failure (logged). The pointer stays valid until the next element is added.
tqAuthSceneElement* tqAuthScene_AddElement(tqAuthScene* pScene, int iType, int iLayer, int iFloor,
                                           const char* pstrLabel);
// Stores the start camera (viewer axes) and keeps tqAuthScene_Finish from placing one.
void tqAuthScene_SetCamera(tqAuthScene* pScene, const float vEye[3], const float vTarget[3]);
// Adds a picture as a DDS texture: resampled to powers of two of at most iMaxSide, DXT5 when it
// has transparent pixels (alpha-tested), DXT1 otherwise, with every mip level. The name gets
// the extension ".dds". fScale is the metres covered by one repeat. Returns the texture number,
// or -1 (logged).
int tqAuthScene_AddPictureTexture(tqAuthScene* pScene, const char* pstrName,
                                  const tqAuthPicture* pPicture, int iMaxSide, float fScale);
// Builds every element's meshes into the model, leaving out elements without geometry and the
// layers left without elements, and places the camera when none was given. The soups are released. Returns 1; on 0 it has logged
// why (also when no element has geometry).
int tqAuthScene_Finish(tqAuthScene* pScene, tqAuthSceneStats* pStats);

// Finds a start point for a walker: on the largest upward floor that has a ceiling above it and
// room around, at eye height (1.6 m), facing the most open direction with every solid element
// (doors too) in the way. A building without such a room is looked at from outside: on the
// ground in front of its +z side at eye height, with all of it in view. Returns 1 when the
// point lies inside, under a ceiling.
int tqAuthScene_FindStartCamera(const tqAuthModel* pModel, float vEye[3], float vTarget[3]);
