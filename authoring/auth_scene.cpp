// Scene records, picture textures and the finishing pass.
#include "authoring/auth_scene.h"

#include <cstdio>
#include <cmath>
#include <cstring>

#include "authoring/auth_buffer.h"
#include "core/log.h"
#include "core/mem.h"
#include "core/core.h"
#include "platform/system.h"

// Collects a scene as elements with loose triangles and turns it into a finished model. The caller
// initialises the scene, adds elements, textures and perhaps a camera, then runs
// tqAuthScene_Finish, which builds meshes element by element, drops elements and layers that end
// up empty, and places a camera if none was given. Textures and layers live in the embedded model
// from the start, while elements enter it only during finishing. Finishing uses up the triangles,
// so it runs once per scene.
void tqAuthScene_Init(tqAuthScene* pScene) {
    memset(pScene, 0, sizeof(*pScene));
    tqAuthModel_Init(&pScene->model);
    tqMeshBuild_DefaultOptions(&pScene->options);
}

// Also serves after tqAuthScene_Finish, successful or not. Soups released there are passed to
// tqAuthSoup_Free again here, so that function has to leave a record that can be freed twice.
void tqAuthScene_Free(tqAuthScene* pScene) {
    for (int i = 0; i < pScene->nElements; i++) tqAuthSoup_Free(&pScene->pElements[i].soup);
    if (pScene->pElements) tqMem_Free(pScene->pElements);
    tqAuthModel_Free(&pScene->model);
    memset(pScene, 0, sizeof(*pScene));
}

// The array may move when it grows, so the returned pointer holds only until the next element is
// added. The element starts with an empty soup and without given axes.
tqAuthSceneElement* tqAuthScene_AddElement(tqAuthScene* pScene, int iType, int iLayer, int iFloor,
                                           const char* pstrLabel) {
    if (!tqAuth_GrowArray((void**)&pScene->pElements, &pScene->nElementsCapacity, pScene->nElements + 1,
                          sizeof(tqAuthSceneElement), "pScene->pElements")) {
        return nullptr;
    }
    tqAuthSceneElement* pElement = &pScene->pElements[pScene->nElements++];
    memset(pElement, 0, sizeof(*pElement));
    pElement->iType = iType;
    pElement->iLayer = iLayer;
    pElement->iFloor = iFloor;
    pElement->iSourceNumber = pScene->nElements;
    tqCore_CopyText(pElement->szLabel, sizeof(pElement->szLabel), pstrLabel);
    return pElement;
}

void tqAuthScene_SetCamera(tqAuthScene* pScene, const float vEye[3], const float vTarget[3]) {
    tqAuthModel_SetCamera(&pScene->model, vEye, vTarget);
    // Keeps tqAuthScene_Finish from replacing this camera with one of its own.
    pScene->bCameraGiven = 1;
}

// Rounds each side to a power of two on its own, as the DDS encoder requires, so proportions can
// change: 1000 x 600 with a limit of 1024 becomes 1024 x 512. Texture coordinates are not
// affected, because fScale gives the metres per repeat in both directions.
int tqAuthScene_AddPictureTexture(tqAuthScene* pScene, const char* pstrName,
                                  const tqAuthPicture* pPicture, int iMaxSide, float fScale) {
    int iWidth = tqAuthImage_NearestPow2(pPicture->iWidth, iMaxSide);
    int iHeight = tqAuthImage_NearestPow2(pPicture->iHeight, iMaxSide);
    tqAuthPicture resampled;
    // Zeroed so that the release at the end is valid even when the picture already fits and no
    // resampling takes place.
    memset(&resampled, 0, sizeof(resampled));
    const tqAuthPicture* pUse = pPicture;
    if (iWidth != pPicture->iWidth || iHeight != pPicture->iHeight) {
        if (!tqAuthImage_Resample(pPicture, iWidth, iHeight, &resampled)) {
            tqCore_LogError("tqAuthScene_AddPictureTexture", "!tqAuthImage_Resample : '%s'\n", pstrName);
            return -1;
        }
        pUse = &resampled;
    }
    // Tested on the pixels that will be encoded. The result picks the DXT format and also marks
    // the texture as an alpha-tested cut-out.
    int bAlpha = tqAuthPicture_HasAlpha(pUse);
    tqAuthBuffer image;
    memset(&image, 0, sizeof(image));
    int iTexture = -1;
    if (tqAuthImage_EncodeDds(pUse, bAlpha ? TQ_DDS_DXT5 : TQ_DDS_DXT1, 1, &image)) {
        char szName[TQ_MODEL_TEXTURE_NAME_SIZE];
        // Room for the extension is kept, so a long source name cannot lose it.
        char szBase[TQ_MODEL_TEXTURE_NAME_SIZE - 8];
        tqCore_CopyText(szBase, sizeof(szBase), pstrName);
        // Only the last extension is replaced: "brick.wall.jpg" becomes "brick.wall.dds". The new
        // ending must match the encoded data, since the viewer chooses its image reader by the
        // name.
        char* pDot = strrchr(szBase, '.');
        if (pDot) *pDot = 0;
        snprintf(szName, sizeof(szName), "%s.dds", szBase);
        iTexture = tqAuthModel_AddTexture(&pScene->model, szName, pUse->iWidth, pUse->iHeight, fScale, fScale, bAlpha,
                                          image.pucData, (int)image.iSize);
    }
    // The model has its own copy of the image file, so the buffer is released on success and
    // failure alike.
    tqAuthBuffer_Free(&image);
    tqAuthPicture_Free(&resampled);
    if (iTexture < 0) tqCore_LogError("tqAuthScene_AddPictureTexture", "!could not store texture '%s'\n", pstrName);
    return iTexture;
}

// On failure the model may be partly built and some soups are already gone, so the scene can only
// be freed, not finished again. pStats may be null and is written only on success.
int tqAuthScene_Finish(tqAuthScene* pScene, tqAuthSceneStats* pStats) {
    tqAuthSceneStats stats;
    memset(&stats, 0, sizeof(stats));
    stats.nElementsIn = pScene->nElements;
    // Welding runs in metres with a tolerance relative to the model's size: the fixed 0.1 mm
    // suits a building, but a small object (or one whose unit was guessed too small) would lose
    // its fine triangles as "without area".
    float vMin[3] = {3e38f, 3e38f, 3e38f}, vMax[3] = {-3e38f, -3e38f, -3e38f};
    // Finds the extent over all elements, nine floats per triangle, with k % 3 selecting the axis.
    // Coordinates that are not finite or lie beyond 1e7 are skipped, since a single stray one
    // would inflate the size and with it the tolerance.
    for (int i = 0; i < pScene->nElements; i++) {
        const tqAuthSoup* pSoup = &pScene->pElements[i].soup;
        for (int k = 0; k < 9 * pSoup->nTriangles; k++) {
            float f = pSoup->pfPositions[k];
            if (!std::isfinite(f) || fabsf(f) > 1.0e7f) continue;
            if (f < vMin[k % 3]) vMin[k % 3] = f;
            if (f > vMax[k % 3]) vMax[k % 3] = f;
        }
    }
    tqMeshBuildOptions options = pScene->options;
    // Without any usable coordinate the minimum stays above the maximum, no difference exceeds 0
    // and the size remains 0.
    float fSize = 0.0f;
    for (int a = 0; a < 3; a++) {
        if (vMax[a] - vMin[a] > fSize) fSize = vMax[a] - vMin[a];
    }
    const float fRelative = fSize * 1.0e-5f;
    // With the fixed distance of 0.1 mm, a 2 m object gets 0.00002 m instead, while a 50 m
    // building would get 0.0005 m and so keeps 0.0001 m. The floor of 1e-7 takes over for sizes
    // below 1 cm. The change is made in a local copy, leaving the scene's options as they were.
    if (fRelative < options.fWeldDistance) options.fWeldDistance = fRelative > 1.0e-7f ? fRelative : 1.0e-7f;
    int bOk = 1;
    tqMeshBuildScratch scratch;
    memset(&scratch, 0, sizeof(scratch));
    // Each element frees its soup and the build's working arrays, and the next one takes blocks
    // as large again: kept with the process, they come back without the system clearing fresh
    // pages for them every time.
    tqSystem_KeepFreedMemory(1);
    // Failures leave the loop by break rather than return, so that the scratch arrays and the
    // memory setting are always put back below.
    for (int i = 0; i < pScene->nElements && bOk; i++) {
        if (pScene->pfnProgress && (i % 64) == 0) {
            pScene->pfnProgress("building meshes", (float)i / (float)pScene->nElements, pScene->pProgressUser);
        }
        tqAuthSceneElement* pIn = &pScene->pElements[i];
        tqAuthElement* pElement = tqAuthModel_AddElement(&pScene->model, pIn->iType, pIn->iLayer, pIn->iFloor, pIn->szLabel);
        if (!pElement) {
            bOk = 0;
            break;
        }
        // Replaces the number that tqAuthModel_AddElement derived from its count. If the second of
        // three elements is dropped, the third still carries 3, not 2.
        pElement->iSourceNumber = pIn->iSourceNumber;
        pElement->aiObjectValues[0] = pIn->aiObjectValues[0];
        pElement->aiObjectValues[1] = pIn->aiObjectValues[1];
        if (pIn->bAxesGiven) {
            pElement->fRotation = pIn->fRotation;
            memcpy(pElement->vHalfDims, pIn->vHalfDims, sizeof(pElement->vHalfDims));
        } else {
            // Must run before the soup is released, as the axes are derived from its triangles.
            tqMeshBuild_OwnAxes(&pIn->soup, &pElement->fRotation, pElement->vHalfDims);
        }
        tqMeshBuildStats mesh;
        if (!tqMeshBuild_ElementWith(&pIn->soup, &options, &scratch, pElement, &mesh)) {
            bOk = 0;
            break;
        }
        // Released at once, so only the soups of elements still to come are held beside the
        // growing model.
        tqAuthSoup_Free(&pIn->soup);
        stats.mesh.nTrianglesIn += mesh.nTrianglesIn;
        stats.mesh.nDegenerate += mesh.nDegenerate;
        stats.mesh.nTriangles += mesh.nTriangles;
        stats.mesh.nSurfaces += mesh.nSurfaces;
        stats.mesh.nSmoothTriangles += mesh.nSmoothTriangles;
        stats.mesh.nEdges += mesh.nEdges;
        stats.mesh.nDroppedEdges += mesh.nDroppedEdges;
        stats.mesh.nMeshes += mesh.nMeshes;
        if (pElement->nMeshes == 0) {
            // Nothing with an area: the element is left out rather than written empty.
            pScene->model.nElements--;
            // The lowered count puts this slot out of reach of tqAuthModel_Free, so its mesh array
            // has to be released here. The next element added clears and reuses the slot.
            if (pElement->pMeshes) tqMem_Free(pElement->pMeshes);
            stats.nElementsEmpty++;
        }
    }
    tqMeshBuild_FreeScratch(&scratch);
    tqSystem_KeepFreedMemory(0);
    if (!bOk) {
        tqCore_LogError("tqAuthScene_Finish", "!could not build element %d\n", pScene->model.nElements);
        return 0;
    }
    if (pScene->model.nElements == 0) {
        tqCore_LogError("tqAuthScene_Finish", "!no element has any triangle with an area\n");
        return 0;
    }
    // Layers that ended up without elements (all of theirs had no geometry) would only be empty
    // rows in the viewer's layer list.
    int nKept = 0;
    // Moves the used layers to the front and renumbers their elements: with layers 0, 1 and 2 and
    // nothing on 1, layer 2 becomes 1. nKept never exceeds l, so a renumbered element is not
    // matched again by a later pass, and no layer is overwritten before it was examined.
    for (int l = 0; l < pScene->model.nLayers; l++) {
        int bUsed = 0;
        for (int i = 0; i < pScene->model.nElements && !bUsed; i++) bUsed = pScene->model.pElements[i].iLayer == l;
        if (!bUsed) {
            stats.nLayersDropped++;
            continue;
        }
        for (int i = 0; i < pScene->model.nElements; i++) {
            if (pScene->model.pElements[i].iLayer == l) pScene->model.pElements[i].iLayer = nKept;
        }
        pScene->model.pLayers[nKept++] = pScene->model.pLayers[l];
    }
    pScene->model.nLayers = nKept;
    if (pScene->pfnProgress) pScene->pfnProgress("building meshes", 1.0f, pScene->pProgressUser);
    // Comes last because the search for a viewpoint works on the finished model.
    if (!pScene->bCameraGiven) {
        float vEye[3], vTarget[3];
        stats.bCameraInside = tqAuthScene_FindStartCamera(&pScene->model, vEye, vTarget);
        tqAuthModel_SetCamera(&pScene->model, vEye, vTarget);
        stats.bCameraPlaced = 1;
    }
    if (pStats) *pStats = stats;
    return 1;
}
