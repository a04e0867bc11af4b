// Model writer: validation, then the sections of "Export.bin" field by field.
#include "authoring/model_writer.h"

#include <cmath>
#include <cstring>

#include "authoring/auth_image.h"
#include "core/log.h"

namespace {

// Turns an authoring model in memory into one run of bytes, and on request into a file. The whole
// model is checked before the first byte is appended, because the Put helpers narrow counts to 16
// bits and write indices without looking at them again. Each helper appends its fields to the
// shared tqAuthBuffer in file order, so the order of the calls is the file format. The helpers
// report nothing back; a failed append shows in the buffer's bFailed flag, which is read once
// after the last section. Boxes, radii and mesh numbers are worked out from the vertices and array
// positions on the way.
const char* const kName = "tqModelWriter_Validate";
// A lightmap holds at most this many indices, and a surface is never split across two.
const int kMaxSurfaceIndices = 60000;

// Axis-aligned bounds. Between Box_Start and the first vertex the box is inverted, with its
// minimum above its maximum, and its derived values mean nothing.
struct tqBox {
    float vMin[3];
    float vMax[3];
};

// Starts from an inverted box so that the first vertex replaces both ends on each axis. Starting
// from zero would wrongly pull the origin into the bounds of a mesh that lies away from it.
void Box_Start(tqBox* pBox) {
    for (int a = 0; a < 3; a++) {
        pBox->vMin[a] = 3.0e38f;
        pBox->vMax[a] = -3.0e38f;
    }
}

// Grows the box and never resets it, so calling it for several meshes in turn gives their common
// bounds; PutElements relies on this for the element box.
void Box_AddMesh(tqBox* pBox, const tqAuthMesh* pMesh) {
    for (int v = 0; v < pMesh->nVerts; v++) {
        // Reads the position as three consecutive floats, so fX must stay directly followed by the
        // other two coordinates in tqAuthVertex.
        const float* p = &pMesh->pVerts[v].fX;
        for (int a = 0; a < 3; a++) {
            if (p[a] < pBox->vMin[a]) pBox->vMin[a] = p[a];
            if (p[a] > pBox->vMax[a]) pBox->vMax[a] = p[a];
        }
    }
}

// Centre, half extents, radius and squared radius of a box.
void Box_Derive(const tqBox* pBox, float vCenter[3], float vHalf[3], float* pfRadius, float* pfRadiusSq) {
    // The radius is half the box diagonal, so a sphere of that size around the centre encloses the
    // box. For a box from (0, 0, 0) to (6, 4, 12) the centre and the half extents are both (3, 2,
    // 6), the squared radius is 9 + 4 + 36 = 49 and the radius is 7.
    float fSq = 0.0f;
    for (int a = 0; a < 3; a++) {
        vCenter[a] = (pBox->vMin[a] + pBox->vMax[a]) * 0.5f;
        vHalf[a] = (pBox->vMax[a] - pBox->vMin[a]) * 0.5f;
        fSq += vHalf[a] * vHalf[a];
    }
    *pfRadius = sqrtf(fSq);
    *pfRadiusSq = fSq;
}

// Walks eight consecutive floats from fU. PutMesh also writes its vertex floats starting at fU, so
// a change to the vertex layout has to be followed in both places.
int FiniteVertex(const tqAuthVertex* pVertex) {
    const float* pf = &pVertex->fU;
    for (int i = 0; i < 8; i++) {
        // A NaN coordinate would fail both comparisons in Box_AddMesh and leave no trace in the
        // box, while an infinite one would make the radius infinite.
        if (!std::isfinite(pf[i])) return 0;
    }
    return 1;
}

// Checks counts first, then vertices, then indices and surfaces, because each loop relies on the
// counts tested before it. It stops at the first fault; iElement and iMesh serve only the log
// messages.
int ValidateMesh(const tqAuthModel* pModel, int iElement, int iMesh, const tqAuthMesh* pMesh) {
    // PutMesh casts this count to 16 bits, where 65536 would become 0. The lower bound guarantees
    // that the mesh box has at least one vertex to grow from.
    if (pMesh->nVerts < 1 || pMesh->nVerts > TQ_MODEL_MAX_MESH_VERTS) {
        tqCore_LogError(kName, "Element %d mesh %d: vertex count %d outside 1..%d\n", iElement, iMesh,
                        pMesh->nVerts, (int)TQ_MODEL_MAX_MESH_VERTS);
        return 0;
    }
    // Each triangle takes three indices, so a count of 7 would leave one over and is refused.
    if (pMesh->nIndices < 3 || pMesh->nIndices > TQ_MODEL_MAX_MESH_INDICES || pMesh->nIndices % 3) {
        tqCore_LogError(kName, "Element %d mesh %d: index count %d is not a triangle list of at most %d\n",
                        iElement, iMesh, pMesh->nIndices, (int)TQ_MODEL_MAX_MESH_INDICES);
        return 0;
    }
    // Unlike the triangle list, the edge list may be empty; otherwise it needs an even count, two
    // indices per edge.
    if (pMesh->nEdgeIndices < 0 || pMesh->nEdgeIndices > TQ_MODEL_MAX_MESH_EDGE_INDICES ||
        pMesh->nEdgeIndices % 2) {
        tqCore_LogError(kName, "Element %d mesh %d: edge index count %d is not a list of pairs\n",
                        iElement, iMesh, pMesh->nEdgeIndices);
        return 0;
    }
    // With no materials in the model the range is empty, and every mesh is refused here.
    if (pMesh->iMaterial < 0 || pMesh->iMaterial >= pModel->nMaterials) {
        tqCore_LogError(kName, "Element %d mesh %d: material %d outside 0..%d\n", iElement, iMesh,
                        pMesh->iMaterial, pModel->nMaterials - 1);
        return 0;
    }
    for (int i = 0; i < pMesh->nVerts; i++) {
        if (!FiniteVertex(&pMesh->pVerts[i])) {
            tqCore_LogError(kName, "Element %d mesh %d: vertex %d is not finite\n", iElement, iMesh, i);
            return 0;
        }
    }
    for (int i = 0; i < pMesh->nIndices; i++) {
        // The highest index allowed is nVerts - 1; for a mesh of 4 vertices, index 4 already
        // fails.
        if (pMesh->pusIndices[i] >= pMesh->nVerts) {
            tqCore_LogError(kName, "Element %d mesh %d: index %d names vertex %d of %d\n", iElement, iMesh,
                            i, pMesh->pusIndices[i], pMesh->nVerts);
            return 0;
        }
    }
    for (int i = 0; i < pMesh->nEdgeIndices; i++) {
        if (pMesh->pusEdgeIndices[i] >= pMesh->nVerts) {
            tqCore_LogError(kName, "Element %d mesh %d: edge index %d names vertex %d of %d\n", iElement,
                            iMesh, i, pMesh->pusEdgeIndices[i], pMesh->nVerts);
            return 0;
        }
    }
    // A vertex-lit mesh is accepted without a look at its surfaces, which is consistent with
    // PutMesh writing a surface count of 0 for it.
    if (pMesh->bVertexLit) return 1;
    // Lightmaps light only what the surfaces list, so the surfaces must cover the triangle list
    // once, in order.
    if (pMesh->nSurfaces < 1 || pMesh->nSurfaces > TQ_MODEL_MAX_SURFACES) {
        tqCore_LogError(kName, "Element %d mesh %d: surface count %d outside 1..%d\n", iElement, iMesh,
                        pMesh->nSurfaces, (int)TQ_MODEL_MAX_SURFACES);
        return 0;
    }
    // Position in the index list where the next surface has to start. Three surfaces of 6, 12 and
    // 6 indices must start at 0, 6 and 18, and leave this at 24.
    int iNext = 0;
    for (int s = 0; s < pMesh->nSurfaces; s++) {
        const tqAuthSurface* pSurface = &pMesh->pSurfaces[s];
        // Demanding that the start equals iNext rules out gaps, overlaps and reordering in one
        // test. An empty surface is refused too, as are one that cuts a triangle, one that runs
        // past the index list and one with a negative or non-finite area.
        if (pSurface->usFirstIndex != iNext || pSurface->usNumIndices == 0 ||
            pSurface->usNumIndices % 3 || pSurface->usNumIndices > kMaxSurfaceIndices ||
            pSurface->usFirstIndex + pSurface->usNumIndices > pMesh->nIndices ||
            !std::isfinite(pSurface->fArea) || pSurface->fArea < 0.0f) {
            tqCore_LogError(kName, "Element %d mesh %d: surface %d (first %d, count %d) does not continue the run at %d\n",
                            iElement, iMesh, s, pSurface->usFirstIndex, pSurface->usNumIndices, iNext);
            return 0;
        }
        iNext += pSurface->usNumIndices;
    }
    // The loop catches surfaces that run too far; this catches those that stop early, such as
    // surfaces of 6 and 12 indices for a list of 24.
    if (iNext != pMesh->nIndices) {
        tqCore_LogError(kName, "Element %d mesh %d: surfaces cover %d of %d indices\n", iElement, iMesh,
                        iNext, pMesh->nIndices);
        return 0;
    }
    return 1;
}

// Writes 12 floats with bMinMax set and 6 without. The radii it derives are dropped, since
// PutElements writes them itself further on, after vHalfDims.
void PutBox(tqAuthBuffer* pOut, const tqBox* pBox, int bMinMax) {
    float vCenter[3], vHalf[3], fRadius, fRadiusSq;
    Box_Derive(pBox, vCenter, vHalf, &fRadius, &fRadiusSq);
    if (bMinMax) {
        tqAuthBuffer_PutF32s(pOut, pBox->vMin, 3);
        tqAuthBuffer_PutF32s(pOut, pBox->vMax, 3);
    }
    tqAuthBuffer_PutF32s(pOut, vCenter, 3);
    tqAuthBuffer_PutF32s(pOut, vHalf, 3);
}

// The zeros fill a reserved block of fixed size, so the first section tag keeps its place behind
// the header.
void PutHeader(tqAuthBuffer* pOut) {
    tqAuthBuffer_PutBytes(pOut, TQ_MODEL_MAGIC, TQ_MODEL_TAG_SIZE);
    tqAuthBuffer_PutU32(pOut, TQ_MODEL_VERSION);
    tqAuthBuffer_PutZeros(pOut, TQ_MODEL_HEADER_RESERVED_SIZE);
}

// A section without a count: it has one record, with the project name in a field of fixed width.
void PutEnvironment(tqAuthBuffer* pOut, const tqAuthEnvironment* pEnv) {
    tqAuthBuffer_PutBytes(pOut, TQ_MODEL_TAG_ENV, TQ_MODEL_TAG_SIZE);
    tqAuthBuffer_PutText(pOut, pEnv->szProjectName, TQ_MODEL_PROJECT_NAME_SIZE);
    tqAuthBuffer_PutF32s(pOut, pEnv->vCameraPos, 3);
    tqAuthBuffer_PutF32s(pOut, pEnv->vCameraTarget, 3);
    tqAuthBuffer_PutF32(pOut, pEnv->fSunElevation);
    tqAuthBuffer_PutF32(pOut, pEnv->fSunAzimuth);
    tqAuthBuffer_PutF32s(pOut, pEnv->fSunColor, 4);
    tqAuthBuffer_PutF32s(pOut, pEnv->fSkyColor, 4);
}

// The records follow the count in array order, and that order is what a material's iTexture refers
// to.
void PutTextures(tqAuthBuffer* pOut, const tqAuthModel* pModel) {
    tqAuthBuffer_PutBytes(pOut, TQ_MODEL_TAG_TEX, TQ_MODEL_TAG_SIZE);
    tqAuthBuffer_PutI32(pOut, pModel->nTextures);
    for (int i = 0; i < pModel->nTextures; i++) {
        const tqAuthTexture* pTexture = &pModel->pTextures[i];
        tqAuthBuffer_PutText(pOut, pTexture->szName, TQ_MODEL_TEXTURE_NAME_SIZE);
        tqAuthBuffer_PutI32(pOut, pTexture->iWidth);
        tqAuthBuffer_PutI32(pOut, pTexture->iHeight);
        tqAuthBuffer_PutF32(pOut, pTexture->fScaleU);
        tqAuthBuffer_PutF32(pOut, pTexture->fScaleV);
        // The zero runs here and in the other sections stand for fields the authoring model has no
        // value for. Their widths are part of the layout; changing one would shift every field
        // after it.
        tqAuthBuffer_PutZeros(pOut, 12);
        tqAuthBuffer_PutI32(pOut, pTexture->bUseAlpha ? 1 : 0);
        tqAuthBuffer_PutZeros(pOut, 12);
        // The length itself is not written, so nothing after this point tells a reader how many
        // bytes went out.
        tqAuthBuffer_PutBytes(pOut, pTexture->pucImage, (size_t)pTexture->nImageBytes);
    }
}

// Writes the fixed fields, counts included, and then the arrays in the order vertices, triangle
// indices, edge indices, surfaces. iGlobalMesh numbers meshes across the whole model, not within
// the element.
void PutMesh(tqAuthBuffer* pOut, const tqAuthMesh* pMesh, int iGlobalMesh) {
    tqBox box;
    Box_Start(&box);
    Box_AddMesh(&box, pMesh);
    float vCenter[3], vHalf[3], fRadius, fRadiusSq;
    Box_Derive(&box, vCenter, vHalf, &fRadius, &fRadiusSq);
    // This local count is used both for the field and for the loop at the end, so the two agree
    // even when a vertex-lit mesh still carries a surface list.
    int nSurfaces = pMesh->bVertexLit ? 0 : pMesh->nSurfaces;
    tqAuthBuffer_PutU32(pOut, (uint32_t)iGlobalMesh);
    // These narrowing casts keep their values because ValidateMesh has bounded the counts.
    tqAuthBuffer_PutU16(pOut, (uint16_t)pMesh->nVerts);
    tqAuthBuffer_PutU16(pOut, (uint16_t)pMesh->nIndices);
    tqAuthBuffer_PutU16(pOut, (uint16_t)pMesh->nEdgeIndices);
    tqAuthBuffer_PutU32(pOut, (uint32_t)pMesh->iMaterial);
    tqAuthBuffer_PutU32(pOut, pMesh->bVertexLit ? 1u : 0u);
    tqAuthBuffer_PutU32(pOut, 0);
    tqAuthBuffer_PutF32s(pOut, vCenter, 3);
    tqAuthBuffer_PutF32s(pOut, vHalf, 3);
    tqAuthBuffer_PutF32(pOut, fRadius);
    tqAuthBuffer_PutF32(pOut, fRadiusSq);
    tqAuthBuffer_PutU32(pOut, 0);
    tqAuthBuffer_PutU16(pOut, (uint16_t)nSurfaces);
    for (int v = 0; v < pMesh->nVerts; v++) {
        tqAuthBuffer_PutF32s(pOut, &pMesh->pVerts[v].fU, TQ_MODEL_VERTEX_FLOATS);
    }
    for (int i = 0; i < pMesh->nIndices; i++) tqAuthBuffer_PutU16(pOut, pMesh->pusIndices[i]);
    for (int i = 0; i < pMesh->nEdgeIndices; i++) tqAuthBuffer_PutU16(pOut, pMesh->pusEdgeIndices[i]);
    for (int s = 0; s < nSurfaces; s++) {
        tqAuthBuffer_PutU16(pOut, pMesh->pSurfaces[s].usFirstIndex);
        tqAuthBuffer_PutU16(pOut, pMesh->pSurfaces[s].usNumIndices);
        tqAuthBuffer_PutF32(pOut, pMesh->pSurfaces[s].fArea);
    }
}

void PutElements(tqAuthBuffer* pOut, const tqAuthModel* pModel) {
    int nTotalMeshes = 0;
    // The total stands ahead of the element records, so the meshes have to be counted in a pass of
    // their own.
    for (int i = 0; i < pModel->nElements; i++) nTotalMeshes += pModel->pElements[i].nMeshes;
    tqAuthBuffer_PutBytes(pOut, TQ_MODEL_TAG_ELM, TQ_MODEL_TAG_SIZE);
    tqAuthBuffer_PutI32(pOut, pModel->nElements);
    tqAuthBuffer_PutI32(pOut, nTotalMeshes);
    // Runs on across elements: with 2, 1 and 4 meshes the total is 7, and the elements get the
    // numbers 0 to 1, 2, and 3 to 6.
    int iGlobalMesh = 0;
    for (int i = 0; i < pModel->nElements; i++) {
        const tqAuthElement* pElement = &pModel->pElements[i];
        tqBox box;
        Box_Start(&box);
        for (int m = 0; m < pElement->nMeshes; m++) Box_AddMesh(&box, &pElement->pMeshes[m]);
        float vCenter[3], vHalf[3], fRadius, fRadiusSq;
        Box_Derive(&box, vCenter, vHalf, &fRadius, &fRadiusSq);
        tqAuthBuffer_PutI32(pOut, i);
        tqAuthBuffer_PutZeros(pOut, 16);
        PutBox(pOut, &box, 1);
        // These half dimensions come from the author's model, unlike the half extents PutBox has
        // just derived from the vertices; the two need not be equal.
        tqAuthBuffer_PutF32s(pOut, pElement->vHalfDims, 3);
        tqAuthBuffer_PutF32(pOut, fRadius);
        tqAuthBuffer_PutF32(pOut, fRadiusSq);
        tqAuthBuffer_PutI32(pOut, pElement->iSourceNumber);
        tqAuthBuffer_PutText(pOut, pElement->szLabel, TQ_MODEL_LABEL_SIZE);
        tqAuthBuffer_PutI32(pOut, pElement->iType);
        // Both branches write 8 bytes, so the record has the same size for every element type.
        if (pElement->iType == TQ_ELEMENT_OBJECT) {
            tqAuthBuffer_PutI32(pOut, pElement->aiObjectValues[0]);
            tqAuthBuffer_PutI32(pOut, pElement->aiObjectValues[1]);
        } else {
            tqAuthBuffer_PutZeros(pOut, 8);
        }
        tqAuthBuffer_PutI32(pOut, pElement->iLayer);
        tqAuthBuffer_PutI32(pOut, pElement->iFloor);
        tqAuthBuffer_PutZeros(pOut, 12);
        tqAuthBuffer_PutF32(pOut, pElement->fRotation);
        tqAuthBuffer_PutZeros(pOut, 12);
        tqAuthBuffer_PutBytes(pOut, TQ_MODEL_TAG_MSH, TQ_MODEL_TAG_SIZE);
        tqAuthBuffer_PutI32(pOut, pElement->nMeshes);
        for (int m = 0; m < pElement->nMeshes; m++) PutMesh(pOut, &pElement->pMeshes[m], iGlobalMesh++);
    }
}

// Meshes name their material by position, so the records must keep the array order.
void PutMaterials(tqAuthBuffer* pOut, const tqAuthModel* pModel) {
    tqAuthBuffer_PutBytes(pOut, TQ_MODEL_TAG_MAT, TQ_MODEL_TAG_SIZE);
    tqAuthBuffer_PutI32(pOut, pModel->nMaterials);
    for (int i = 0; i < pModel->nMaterials; i++) {
        const tqAuthMaterial* pMaterial = &pModel->pMaterials[i];
        // The model's three colour components are widened to the four the record holds, with a
        // fourth of zero.
        float fDiffuse[4] = {pMaterial->fDiffuse[0], pMaterial->fDiffuse[1], pMaterial->fDiffuse[2], 0.0f};
        tqAuthBuffer_PutI32(pOut, i);
        tqAuthBuffer_PutText(pOut, pMaterial->szName, TQ_MODEL_MATERIAL_NAME_SIZE);
        tqAuthBuffer_PutF32s(pOut, fDiffuse, 4);
        tqAuthBuffer_PutF32s(pOut, pMaterial->fSpecular, 4);
        tqAuthBuffer_PutF32s(pOut, pMaterial->fAmbient, 4);
        tqAuthBuffer_PutF32s(pOut, pMaterial->fEmission, 4);
        tqAuthBuffer_PutF32(pOut, pMaterial->fTransparency);
        tqAuthBuffer_PutF32(pOut, pMaterial->fShininess);
        tqAuthBuffer_PutU32(pOut, 0);
        // An untextured material goes out with its -1 unchanged.
        tqAuthBuffer_PutI32(pOut, pMaterial->iTexture);
        tqAuthBuffer_PutU32(pOut, 0);
        tqAuthBuffer_PutI32(pOut, pMaterial->bIsTransparent ? 1 : 0);
        tqAuthBuffer_PutU32(pOut, 0);
    }
}

// The number written is the position that an element's iLayer refers to; apart from it and the
// name, each record holds constants.
void PutLayers(tqAuthBuffer* pOut, const tqAuthModel* pModel) {
    tqAuthBuffer_PutBytes(pOut, TQ_MODEL_TAG_LAY, TQ_MODEL_TAG_SIZE);
    tqAuthBuffer_PutI32(pOut, pModel->nLayers);
    for (int i = 0; i < pModel->nLayers; i++) {
        tqAuthBuffer_PutI32(pOut, i);
        tqAuthBuffer_PutI32(pOut, 1);
        tqAuthBuffer_PutU16(pOut, 0);
        tqAuthBuffer_PutText(pOut, pModel->pLayers[i].szName, TQ_MODEL_LAYER_NAME_SIZE);
    }
}

}  // namespace

// Goes from textures to materials to elements, and returns at the first fault. It only reads the
// model, so a caller may run it on its own before writing.
int tqModelWriter_Validate(const tqAuthModel* pModel) {
    if (pModel->nElements < 1) {
        tqCore_LogError(kName, "The model has no elements\n");
        return 0;
    }
    for (int i = 0; i < pModel->nTextures; i++) {
        const tqAuthTexture* pTexture = &pModel->pTextures[i];
        int iKind = tqAuthImage_KindFromName(pTexture->szName);
        if (!iKind) {
            tqCore_LogError(kName, "Texture %d '%s': the name does not end in .dds, .tga or .bmp\n", i,
                            pTexture->szName);
            return 0;
        }
        // The file has no image lengths: the reader knows where the next texture starts only from
        // the image's own header, so the bytes must be exactly what that header announces.
        long long iExpected = tqAuthImage_ExpectedFileSize(iKind, pTexture->pucImage, pTexture->nImageBytes);
        if (iExpected != pTexture->nImageBytes) {
            tqCore_LogError(kName, "Texture %d '%s': image holds %d bytes, its header announces %lld\n", i,
                            pTexture->szName, pTexture->nImageBytes, iExpected);
            return 0;
        }
    }
    for (int i = 0; i < pModel->nMaterials; i++) {
        int iTexture = pModel->pMaterials[i].iTexture;
        // -1 means no texture. In a model without textures the range shrinks to -1..-1, so -1 is
        // the one value that passes.
        if (iTexture < -1 || iTexture >= pModel->nTextures) {
            tqCore_LogError(kName, "Material %d '%s': texture %d outside -1..%d\n", i,
                            pModel->pMaterials[i].szName, iTexture, pModel->nTextures - 1);
            return 0;
        }
    }
    for (int i = 0; i < pModel->nElements; i++) {
        const tqAuthElement* pElement = &pModel->pElements[i];
        // Without a mesh the element's box would stay inverted when PutElements derives its centre
        // and radius.
        if (pElement->nMeshes < 1) {
            tqCore_LogError(kName, "Element %d '%s' has no meshes\n", i, pElement->szLabel);
            return 0;
        }
        if (pElement->iLayer < 0 || pElement->iLayer >= pModel->nLayers) {
            tqCore_LogError(kName, "Element %d '%s': layer %d outside 0..%d\n", i, pElement->szLabel,
                            pElement->iLayer, pModel->nLayers - 1);
            return 0;
        }
        if (pElement->iType < 0 || pElement->iType > TQ_ELEMENT_CURTAIN_ACCESSORY) {
            tqCore_LogError(kName, "Element %d '%s': type %d outside 0..%d\n", i, pElement->szLabel,
                            pElement->iType, (int)TQ_ELEMENT_CURTAIN_ACCESSORY);
            return 0;
        }
        // These floats are written as the author gave them and not derived from the vertices, so
        // the vertex checks do not cover them.
        if (!std::isfinite(pElement->fRotation) || !std::isfinite(pElement->vHalfDims[0]) ||
            !std::isfinite(pElement->vHalfDims[1]) || !std::isfinite(pElement->vHalfDims[2])) {
            tqCore_LogError(kName, "Element %d '%s': dimensions are not finite\n", i, pElement->szLabel);
            return 0;
        }
        for (int m = 0; m < pElement->nMeshes; m++) {
            if (!ValidateMesh(pModel, i, m, &pElement->pMeshes[m])) return 0;
        }
    }
    return 1;
}

// Validation runs before the first append, so a refused model leaves the buffer untouched.
int tqModelWriter_WriteBuffer(const tqAuthModel* pModel, tqAuthBuffer* pOut) {
    if (!tqModelWriter_Validate(pModel)) {
        tqCore_LogError("tqModelWriter_WriteBuffer", "!tqModelWriter_Validate\n");
        return 0;
    }
    // The buffer may already hold data, so a failure goes back to this size and not to zero: with
    // 100 bytes on entry it ends at 100 again.
    size_t iStart = pOut->iSize;
    PutHeader(pOut);
    PutEnvironment(pOut, &pModel->env);
    PutTextures(pOut, pModel);
    PutElements(pOut, pModel);
    PutMaterials(pOut, pModel);
    PutLayers(pOut, pModel);
    // One test after the last section covers all the appends; this relies on bFailed staying set
    // once an append has failed.
    if (pOut->bFailed) {
        pOut->iSize = iStart;
        tqCore_LogError("tqModelWriter_WriteBuffer", "!out of memory while writing the model\n");
        return 0;
    }
    return 1;
}

// Builds the complete file in memory first, so an invalid model or a lack of memory is found
// before pstrPath is touched.
int tqModelWriter_WriteFile(const tqAuthModel* pModel, const char* pstrPath) {
    tqAuthBuffer buffer;
    memset(&buffer, 0, sizeof(buffer));
    if (!tqModelWriter_WriteBuffer(pModel, &buffer)) {
        // A failed write may leave storage allocated although the size was set back, so the buffer
        // is freed on this path too.
        tqAuthBuffer_Free(&buffer);
        tqCore_LogError("tqModelWriter_WriteFile", "!tqModelWriter_WriteBuffer : '%s'\n", pstrPath);
        return 0;
    }
    int bOk = tqAuthFile_WriteAtomic(pstrPath, buffer.pucData, buffer.iSize);
    tqAuthBuffer_Free(&buffer);
    if (!bOk) {
        tqCore_LogError("tqModelWriter_WriteFile", "!tqAuthFile_WriteAtomic : '%s'\n", pstrPath);
        return 0;
    }
    return 1;
}
