// The authoring model: defaults, adding records, releasing everything, totals.
#include "authoring/auth_model.h"

#include <cmath>
#include <cstring>

#include "authoring/auth_buffer.h"
#include "core/log.h"
#include "core/mem.h"
#include "core/core.h"

namespace {

// Holds the in-memory model that the authoring tools fill and a writer later saves. A model starts
// with tqAuthModel_Init; the adders then append records to growing arrays, and records refer to
// each other by index, because growing an array can move it. An element owns its meshes, and each
// mesh owns four arrays that are allocated and released together. An adder raises its count only
// after storage was obtained, so a failed call leaves the model consistent and still releasable.
// tqAuthModel_Free ends the cycle and tqAuthModel_Count only reads.
void SetColor(float* pf, float r, float g, float b, float a) {
    pf[0] = r;
    pf[1] = g;
    pf[2] = b;
    pf[3] = a;
}

// Takes half the length of the cross product of the two edges leaving pA. With corners (0,0,0),
// (3,0,0) and (0,4,0) the product is (0,0,12), which gives an area of 6. Corners on one line give
// 0, and the winding has no influence.
double TriangleArea(const tqAuthVertex* pA, const tqAuthVertex* pB, const tqAuthVertex* pC) {
    double ux = pB->fX - pA->fX, uy = pB->fY - pA->fY, uz = pB->fZ - pA->fZ;
    double vx = pC->fX - pA->fX, vy = pC->fY - pA->fY, vz = pC->fZ - pA->fZ;
    double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
    return 0.5 * sqrt(cx * cx + cy * cy + cz * cz);
}

}  // namespace

// Overwrites the record without releasing anything, so it must not be called on a model that still
// holds arrays. The zeroed counts and null pointers are what the adders and tqAuthModel_Free rely
// on, and the zeroed camera means that none was chosen.
void tqAuthModel_Init(tqAuthModel* pModel) {
    memset(pModel, 0, sizeof(*pModel));
    tqCore_CopyText(pModel->env.szProjectName, sizeof(pModel->env.szProjectName), "Model");
    pModel->env.fSunElevation = 45.0f;
    pModel->env.fSunAzimuth = 135.0f;
    SetColor(pModel->env.fSunColor, 1.0f, 0.96f, 0.88f, 1.0f);
    SetColor(pModel->env.fSkyColor, 0.55f, 0.68f, 0.85f, 1.0f);
}

// Accepts a mesh that is zeroed or only partly allocated, which AllocateMesh uses when one of its
// allocations fails. Pointers and counts are reset, so a second call does nothing. iMaterial and
// bVertexLit keep their values.
void tqAuthMesh_Free(tqAuthMesh* pMesh) {
    if (pMesh->pVerts) tqMem_Free(pMesh->pVerts);
    if (pMesh->pusIndices) tqMem_Free(pMesh->pusIndices);
    if (pMesh->pusEdgeIndices) tqMem_Free(pMesh->pusEdgeIndices);
    if (pMesh->pSurfaces) tqMem_Free(pMesh->pSurfaces);
    pMesh->pVerts = nullptr;
    pMesh->pusIndices = nullptr;
    pMesh->pusEdgeIndices = nullptr;
    pMesh->pSurfaces = nullptr;
    pMesh->nVerts = pMesh->nIndices = pMesh->nEdgeIndices = pMesh->nSurfaces = 0;
}

// Releases from the inside out: image bytes and mesh arrays go first, since their pointers are
// stored in the arrays released after them. The walk stops at the counts, so whoever lowers a
// count must release what the dropped record owned. Afterwards the record is all zero, without the
// defaults of tqAuthModel_Init, which has to run again before the model is reused.
void tqAuthModel_Free(tqAuthModel* pModel) {
    for (int i = 0; i < pModel->nTextures; i++) {
        if (pModel->pTextures[i].pucImage) tqMem_Free(pModel->pTextures[i].pucImage);
    }
    for (int i = 0; i < pModel->nElements; i++) {
        tqAuthElement* pElement = &pModel->pElements[i];
        for (int m = 0; m < pElement->nMeshes; m++) tqAuthMesh_Free(&pElement->pMeshes[m]);
        if (pElement->pMeshes) tqMem_Free(pElement->pMeshes);
    }
    if (pModel->pTextures) tqMem_Free(pModel->pTextures);
    if (pModel->pElements) tqMem_Free(pModel->pElements);
    if (pModel->pMaterials) tqMem_Free(pModel->pMaterials);
    if (pModel->pLayers) tqMem_Free(pModel->pLayers);
    memset(pModel, 0, sizeof(*pModel));
}

void tqAuthModel_SetCamera(tqAuthModel* pModel, const float vEye[3], const float vTarget[3]) {
    // The file keeps the model's z-up axes: a viewer point (x, y, z) is stored as (x, -z, y).
    pModel->env.vCameraPos[0] = vEye[0];
    // The viewer's z axis points opposite to the model's y axis, hence the minus sign: the viewer
    // point (1, 2, 3) is stored as (1, -3, 2).
    pModel->env.vCameraPos[1] = -vEye[2];
    pModel->env.vCameraPos[2] = vEye[1];
    pModel->env.vCameraTarget[0] = vTarget[0];
    pModel->env.vCameraTarget[1] = -vTarget[2];
    pModel->env.vCameraTarget[2] = vTarget[1];
}

int tqAuthModel_AddTexture(tqAuthModel* pModel, const char* pstrName, int iWidth, int iHeight,
                           float fScaleU, float fScaleV, int bUseAlpha,
                           const unsigned char* pucImage, int nImageBytes) {
    // An empty image is refused before anything is changed, so every stored texture has at least
    // one byte of image data.
    if (!pucImage || nImageBytes <= 0) {
        tqCore_LogError("tqAuthModel_AddTexture", "!no image bytes for '%s'\n", pstrName);
        return -1;
    }
    // The array grows before the image is copied, so a failure here has no copy to release. If the
    // copy fails instead, only spare capacity was gained and nTextures is still correct.
    if (!tqAuth_GrowArray((void**)&pModel->pTextures, &pModel->nTexturesCapacity,
                          pModel->nTextures + 1, sizeof(tqAuthTexture), "pModel->pTextures")) {
        return -1;
    }
    unsigned char* pucCopy = (unsigned char*)tqMem_Alloc((size_t)nImageBytes, "pTexture->pucImage");
    if (!pucCopy) {
        tqCore_LogError("tqAuthModel_AddTexture", "!malloc : pTexture->pucImage\n");
        return -1;
    }
    memcpy(pucCopy, pucImage, (size_t)nImageBytes);
    tqAuthTexture* pTexture = &pModel->pTextures[pModel->nTextures];
    // The name field and all others start from zero, so no bytes of earlier heap content remain
    // behind the terminator.
    memset(pTexture, 0, sizeof(*pTexture));
    tqCore_CopyText(pTexture->szName, sizeof(pTexture->szName), pstrName);
    pTexture->iWidth = iWidth;
    pTexture->iHeight = iHeight;
    pTexture->fScaleU = fScaleU;
    pTexture->fScaleV = fScaleV;
    pTexture->bUseAlpha = bUseAlpha;
    pTexture->pucImage = pucCopy;
    pTexture->nImageBytes = nImageBytes;
    // The number returned is the index before the count goes up: the first texture is 0.
    return pModel->nTextures++;
}

// The record is copied after the array may have moved, so pMaterial must not point into this
// model's own material array.
int tqAuthModel_AddMaterial(tqAuthModel* pModel, const tqAuthMaterial* pMaterial) {
    if (!tqAuth_GrowArray((void**)&pModel->pMaterials, &pModel->nMaterialsCapacity,
                          pModel->nMaterials + 1, sizeof(tqAuthMaterial), "pModel->pMaterials")) {
        return -1;
    }
    pModel->pMaterials[pModel->nMaterials] = *pMaterial;
    return pModel->nMaterials++;
}

// Only fills the caller's record; nothing joins a model until it is passed to
// tqAuthModel_AddMaterial. The caller can therefore adjust shininess or transparency in between.
void tqAuthModel_MakeMaterial(tqAuthMaterial* pOut, const char* pstrName, float fRed,
                              float fGreen, float fBlue, int iTexture) {
    memset(pOut, 0, sizeof(*pOut));
    tqCore_CopyText(pOut->szName, sizeof(pOut->szName), pstrName);
    SetColor(pOut->fDiffuse, fRed, fGreen, fBlue, 1.0f);
    SetColor(pOut->fSpecular, 0.2f, 0.2f, 0.2f, 1.0f);
    SetColor(pOut->fAmbient, fRed, fGreen, fBlue, 1.0f);
    SetColor(pOut->fEmission, 0.0f, 0.0f, 0.0f, 1.0f);
    pOut->fTransparency = 0.0f;
    pOut->fShininess = 10.0f;
    pOut->iTexture = iTexture;
    pOut->bIsTransparent = 0;
}

// Does not look for an existing layer of that name; tqAuthModel_FindOrAddLayer does that first.
int tqAuthModel_AddLayer(tqAuthModel* pModel, const char* pstrName) {
    if (!tqAuth_GrowArray((void**)&pModel->pLayers, &pModel->nLayersCapacity, pModel->nLayers + 1,
                          sizeof(tqAuthLayer), "pModel->pLayers")) {
        return -1;
    }
    tqCore_CopyText(pModel->pLayers[pModel->nLayers].szName, TQ_MODEL_LAYER_NAME_SIZE, pstrName);
    return pModel->nLayers++;
}

int tqAuthModel_FindOrAddLayer(tqAuthModel* pModel, const char* pstrName) {
    char szName[TQ_MODEL_LAYER_NAME_SIZE];
    // The name is cut to the stored length before comparing. Otherwise a name too long for the
    // field would never equal its own shortened entry, and each call would append another layer.
    tqCore_CopyText(szName, sizeof(szName), pstrName);
    for (int i = 0; i < pModel->nLayers; i++) {
        if (strcmp(pModel->pLayers[i].szName, szName) == 0) return i;
    }
    return tqAuthModel_AddLayer(pModel, szName);
}

tqAuthElement* tqAuthModel_AddElement(tqAuthModel* pModel, int iType, int iLayer, int iFloor,
                                      const char* pstrLabel) {
    if (!tqAuth_GrowArray((void**)&pModel->pElements, &pModel->nElementsCapacity,
                          pModel->nElements + 1, sizeof(tqAuthElement), "pModel->pElements")) {
        return nullptr;
    }
    tqAuthElement* pElement = &pModel->pElements[pModel->nElements++];
    memset(pElement, 0, sizeof(*pElement));
    pElement->iType = iType;
    pElement->iLayer = iLayer;
    pElement->iFloor = iFloor;
    // The count has already been raised, so source numbers start at 1 while indices start at 0. A
    // caller with its own numbering overwrites this field.
    pElement->iSourceNumber = pModel->nElements;
    tqCore_CopyText(pElement->szLabel, sizeof(pElement->szLabel), pstrLabel);
    return pElement;
}

// Growing may move the element's mesh array, so a mesh pointer obtained earlier must not be used
// after this call. The new mesh has no arrays yet; tqAuthMesh_Allocate or
// tqAuthMesh_AllocateUncleared supplies them.
tqAuthMesh* tqAuthElement_AddMesh(tqAuthElement* pElement) {
    if (!tqAuth_GrowArray((void**)&pElement->pMeshes, &pElement->nMeshesCapacity,
                          pElement->nMeshes + 1, sizeof(tqAuthMesh), "pElement->pMeshes")) {
        return nullptr;
    }
    tqAuthMesh* pMesh = &pElement->pMeshes[pElement->nMeshes++];
    memset(pMesh, 0, sizeof(*pMesh));
    return pMesh;
}

namespace {

// Does the work of both public allocators, which differ only in bClear. Arrays the mesh already
// holds are released first, so the mesh must be zeroed or valid on entry, never uninitialised. The
// counts are set last, so after a failure the mesh is empty.
int AllocateMesh(tqAuthMesh* pMesh, int nVerts, int nIndices, int nEdgeIndices, int nSurfaces, int bClear) {
    tqAuthMesh_Free(pMesh);
    auto alloc = bClear ? &tqMem_Alloc : &tqMem_AllocUncleared;
    // One extra slot keeps every allocation non-empty.
    pMesh->pVerts = (tqAuthVertex*)alloc(sizeof(tqAuthVertex) * (size_t)(nVerts + 1), "pMesh->pVerts");
    pMesh->pusIndices = (uint16_t*)alloc(2 * (size_t)(nIndices + 1), "pMesh->pusIndices");
    pMesh->pusEdgeIndices = (uint16_t*)alloc(2 * (size_t)(nEdgeIndices + 1), "pMesh->pusEdgeIndices");
    pMesh->pSurfaces = (tqAuthSurface*)alloc(sizeof(tqAuthSurface) * (size_t)(nSurfaces + 1), "pMesh->pSurfaces");
    // Since every request is for at least one record, a null pointer here can only mean failure,
    // even for a mesh without edges or surfaces. One check after all four requests is enough
    // because tqAuthMesh_Free skips the null ones.
    if (!pMesh->pVerts || !pMesh->pusIndices || !pMesh->pusEdgeIndices || !pMesh->pSurfaces) {
        tqAuthMesh_Free(pMesh);
        tqCore_LogError("tqAuthMesh_Allocate", "!malloc : pMesh\n");
        return 0;
    }
    if (!bClear) {
        // Only the spare slots: nothing past the counts is left as the heap had it.
        memset(&pMesh->pVerts[nVerts], 0, sizeof(tqAuthVertex));
        pMesh->pusIndices[nIndices] = 0;
        pMesh->pusEdgeIndices[nEdgeIndices] = 0;
        memset(&pMesh->pSurfaces[nSurfaces], 0, sizeof(tqAuthSurface));
    }
    pMesh->nVerts = nVerts;
    pMesh->nIndices = nIndices;
    pMesh->nEdgeIndices = nEdgeIndices;
    pMesh->nSurfaces = nSurfaces;
    return 1;
}

}  // namespace

int tqAuthMesh_Allocate(tqAuthMesh* pMesh, int nVerts, int nIndices, int nEdgeIndices,
                        int nSurfaces) {
    return AllocateMesh(pMesh, nVerts, nIndices, nEdgeIndices, nSurfaces, 1);
}

int tqAuthMesh_AllocateUncleared(tqAuthMesh* pMesh, int nVerts, int nIndices, int nEdgeIndices,
                                 int nSurfaces) {
    return AllocateMesh(pMesh, nVerts, nIndices, nEdgeIndices, nSurfaces, 0);
}

// Elements, meshes, vertices, triangles and edges are counted for the whole model, surfaces and
// both areas only for meshes that are not lit per vertex. The two areas thus cover the same meshes
// and can be compared: one is recomputed from the vertices, the other sums the stored surface
// areas.
void tqAuthModel_Count(const tqAuthModel* pModel, tqAuthModelCounts* pOut) {
    memset(pOut, 0, sizeof(*pOut));
    pOut->nElements = pModel->nElements;
    for (int i = 0; i < pModel->nElements; i++) {
        const tqAuthElement* pElement = &pModel->pElements[i];
        pOut->nMeshes += pElement->nMeshes;
        for (int m = 0; m < pElement->nMeshes; m++) {
            const tqAuthMesh* pMesh = &pElement->pMeshes[m];
            pOut->nVerts += pMesh->nVerts;
            // Three indices make a triangle and two an edge line, so 36 indices count as 12
            // triangles and 24 edge indices as 12 lines.
            pOut->nTriangles += pMesh->nIndices / 3;
            pOut->nEdges += pMesh->nEdgeIndices / 2;
            if (pMesh->bVertexLit) {
                pOut->nVertexLitMeshes++;
                continue;
            }
            pOut->nSurfaces += pMesh->nSurfaces;
            for (int s = 0; s < pMesh->nSurfaces; s++) pOut->fSurfaceArea += pMesh->pSurfaces[s].fArea;
            for (int t = 0; t + 2 < pMesh->nIndices; t += 3) {
                const uint16_t* pus = pMesh->pusIndices + t;
                // A triangle with an index beyond the vertices adds no area but is still in
                // nTriangles; without the test, vertices past the array would be read.
                if (pus[0] < pMesh->nVerts && pus[1] < pMesh->nVerts && pus[2] < pMesh->nVerts) {
                    pOut->fTriangleArea += TriangleArea(&pMesh->pVerts[pus[0]], &pMesh->pVerts[pus[1]],
                                                        &pMesh->pVerts[pus[2]]);
                }
            }
        }
    }
}
