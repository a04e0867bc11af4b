// Model loader: reads "Export.bin" section by section into the world record, hands texture
// images to the world's texture step and the layer table to the layer module, checks every count
// against the bytes that remain and every cross-reference against its table, then runs the
// post-load pipeline. A load that fails at any point releases what it made and leaves the
// caller's camera, project name and sun angles as they were.
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "camera/camera.h"
#include "core/log.h"
#include "core/mem.h"
#include "model/layers.h"
#include "model/model_file.h"
#include "model/world.h"
#include "model/world_load_local.h"
#include "platform/threads.h"
#include "resources/archive.h"
#include "core/bytes.h"
#include "core/core.h"

namespace {

// Prefix of the log lines written here, also by the helpers, so a failure in any section is logged
// under the public function's name.
const char* const kName = "tqWorld_LoadModel";

// The least an element can take in the file: its record, "MSH", its mesh count, one mesh.
const uint64_t kElementMinBytes =
    TQ_MODEL_ELEMENT_SIZE + TQ_MODEL_TAG_SIZE + TQ_MODEL_COUNT_SIZE + TQ_MODEL_MESH_HEADER_SIZE;

// What the load hands back to the caller, staged while it runs and published only when the
// whole load, post-load included, has succeeded: a model that fails halfway must not leave
// the caller looking from its stored view or showing its name.
struct LoadOutputs {
    // Starts as a copy of the caller's camera, so fields the load does not touch survive when it
    // is copied back whole.
    tqCamera camera;  // the caller's camera, then the model's view and the post-load's fields
    char szProject[TQ_MODEL_PROJECT_NAME_SIZE];
    int iSunElevation, iSunAzimuth;
};

struct LoadWork {
    tqModelStream s;
    tqProgressFunc pfnProgress;
    float fLastProgress;
    int nMeshesRead;
    int nMeshesAnnounced;
    // The smallest and largest material number of the meshes read, and layer of the elements:
    // the checks against the tables that follow the elements walk them only when these say
    // some number is out of range.
    int iMinMaterial, iMaxMaterial, iMinLayer, iMaxLayer;
    LoadOutputs out;
};

void GrowRange(int iValue, int* piMin, int* piMax) {
    if (iValue < *piMin) *piMin = iValue;
    if (iValue > *piMax) *piMax = iValue;
}

// Rejects NaN as well as both infinities.
int IsFinite3(const float* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Far beyond any building, even one placed in map coordinates, and small enough that the
// world's size and every halving of it stay finite.
const float kMaxCoordinate = 1.0e8f;

// The limit itself is allowed. A NaN fails too, since its comparison is false, but
// ReadElementRecord tests for finite values first so that the log names the right reason.
int WithinWorld3(const float* v) {
    return fabsf(v[0]) <= kMaxCoordinate && fabsf(v[1]) <= kMaxCoordinate && fabsf(v[2]) <= kMaxCoordinate;
}

// Takes 12 bytes at offsets 0, 4 and 8; the caller guarantees that p has that many left.
void Get3(const unsigned char* p, float* v) {
    v[0] = tqLe_GetF32(p);
    v[1] = tqLe_GetF32(p + 4);
    v[2] = tqLe_GetF32(p + 8);
}

void Get4(const unsigned char* p, float* v) {
    for (int i = 0; i < 4; i++) v[i] = tqLe_GetF32(p + 4 * i);
}

// Float to int as the model's angles need it: truncation toward zero, with values outside
// the int range (and NaN) kept from undefined conversion.
int TruncToInt(float f) {
    // The test is written negated so that NaN lands here as well: NaN differs from itself and
    // gives 0, while a value that is too small gives -2147483647. For ordinary values the cast
    // drops the fraction, so 45.9 becomes 45 and -45.9 becomes -45.
    if (!(f > -2147483520.0f)) return f != f ? 0 : -2147483647;
    if (f >= 2147483520.0f) return 2147483647;
    return (int)f;
}

// The next iBytes, in place where the stream holds them in memory, else copied into pucScratch
// (room for iBytes); null when they are not all there (logged as tqModelStream_Read does).
const unsigned char* Take(tqModelStream* s, unsigned char* pucScratch, size_t iBytes) {
    const unsigned char* p = tqModelStream_TakeInPlace(s, iBytes);
    if (p) return p;
    return tqModelStream_Read(s, pucScratch, iBytes) ? pucScratch : nullptr;
}

// Leaves the stream at the environment tag. Only the version check changes *piResult, to 2; the
// other failures keep the 1 set on entry, which lets the caller tell an outdated model from an
// unreadable one.
int ReadHeader(LoadWork* w, int* piResult) {
    char acMagic[TQ_MODEL_TAG_SIZE];
    // The read comes first in the condition, so the comparison runs only on bytes that were really
    // filled.
    if (!tqModelStream_Read(&w->s, acMagic, sizeof(acMagic)) ||
        memcmp(acMagic, TQ_MODEL_MAGIC, TQ_MODEL_TAG_SIZE) != 0) {
        tqCore_LogError(kName, "Failed to find AMB\n");
        return 0;
    }
    uint32_t uiVersion = 0;
    if (!tqModelStream_ReadU32(&w->s, &uiVersion)) {
        tqCore_LogError(kName, "Model ends before its version\n");
        return 0;
    }
    // Only a lower bound is enforced; the minimum version itself and anything above it pass.
    if (uiVersion < TQ_MODEL_VERSION_MIN) {
        tqCore_LogError(kName, "AMB version %d < %d\n", (int)uiVersion, (int)TQ_MODEL_VERSION_MIN);
        if (piResult) *piResult = 2;
        return 0;
    }
    // The reserved bytes have to be consumed although nothing uses them, otherwise the next tag
    // would be looked for in the wrong place.
    if (!tqModelStream_Skip(&w->s, TQ_MODEL_HEADER_RESERVED_SIZE)) {
        tqCore_LogError(kName, "Model ends inside its header\n");
        return 0;
    }
    return 1;
}

// Fills w->out; pCamera is the staged camera, or null when the caller gave none.
int ReadEnvironment(LoadWork* w, tqCamera* pCamera) {
    tqCore_Log(kName, "\n");
    tqCore_Log(kName, "Loading environment\n");
    tqCore_Log(kName, "\n");
    if (!tqModelStream_ReadTag(&w->s, TQ_MODEL_TAG_ENV)) return 0;
    unsigned char aucEnv[TQ_MODEL_ENV_SIZE];
    // The block is read in one piece and its fields are then picked out by offset, so the order of
    // the lines below does not matter to the stream.
    if (!tqModelStream_Read(&w->s, aucEnv, sizeof(aucEnv))) {
        tqCore_LogError(kName, "Model ends inside the environment\n");
        return 0;
    }
    char* szProject = w->out.szProject;
    memcpy(szProject, aucEnv + TQ_MODEL_ENV_AT_NAME, TQ_MODEL_PROJECT_NAME_SIZE);
    // The stored name may fill its field completely, so the last byte is given up for the
    // terminator before the name is logged or copied.
    szProject[TQ_MODEL_PROJECT_NAME_SIZE - 1] = 0;
    float vPos[3], vTarget[3];
    Get3(aucEnv + TQ_MODEL_ENV_AT_CAMERA_POS, vPos);
    Get3(aucEnv + TQ_MODEL_ENV_AT_CAMERA_TARGET, vTarget);
    float fElevation = tqLe_GetF32(aucEnv + TQ_MODEL_ENV_AT_SUN_ELEVATION);
    float fAzimuth = tqLe_GetF32(aucEnv + TQ_MODEL_ENV_AT_SUN_AZIMUTH);
    // The colours go straight into the world record rather than being staged: they are model
    // fields, which tqWorld_Free clears if the load fails later.
    Get4(aucEnv + TQ_MODEL_ENV_AT_SUN_COLOR, pWorld->fSunColor);
    Get4(aucEnv + TQ_MODEL_ENV_AT_SKY_COLOR, pWorld->fSkyColor);

    tqCore_Log(kName, "Project name = '%s'\n", szProject);
    tqCore_Log(kName, "Sun color = %f, %f, %f\n", pWorld->fSunColor[0], pWorld->fSunColor[1],
               pWorld->fSunColor[2]);
    tqCore_Log(kName, "Sky color = %f, %f, %f\n", pWorld->fSkyColor[0], pWorld->fSkyColor[1],
               pWorld->fSkyColor[2]);

    // A position of exactly 0, 0, 0 means that no view was stored. The staged camera then keeps
    // the caller's position and direction.
    if ((vPos[0] != 0.0f || vPos[1] != 0.0f || vPos[2] != 0.0f) && pCamera) {
        // Stored in the model's axes (z up); the viewer's y is up.
        float vViewPos[3] = {vPos[0], vPos[2], -vPos[1]};
        // The target needs the same axis change as the position, or the camera would look the
        // wrong way. A model point (1, 2, 3) becomes (1, 3, -2).
        float vViewTarget[3] = {vTarget[0], vTarget[2], -vTarget[1]};
        // The position must be in place before tqCamera_LookAt, which is given only the camera and
        // the target.
        memcpy(pCamera->vPos, vViewPos, sizeof(vViewPos));
        tqCamera_LookAt(pCamera, vViewTarget);
        tqCore_Log(kName, "Camera position = %f, %f, %f\n", vViewPos[0], vViewPos[1], vViewPos[2]);
    }
    // Angles are staged as whole degrees and reach the caller only through PublishOutputs.
    w->out.iSunElevation = TruncToInt(fElevation);
    // The model counts the azimuth from another axis.
    int iAzimuth = TruncToInt(fAzimuth);
    // Turns the angle by 90 degrees; the comparison keeps the addition from overflowing when
    // TruncToInt has returned its largest value.
    iAzimuth = iAzimuth > 2147483647 - 90 ? 2147483647 : iAzimuth + 90;
    // Brings a result past the full circle back: 300 becomes 390 and then 30.
    if (iAzimuth >= 360) iAzimuth -= 360;
    // Zero is replaced by 1, so a stored 270 becomes 360, then 0, and is handed out as 1.
    if (iAzimuth == 0) iAzimuth = 1;
    w->out.iSunAzimuth = iAzimuth;
    return 1;
}

// What the record says, from its bytes at p. Returns 1; 2 for a box that is not finite, 3 for
// one beyond the world's reach (nothing logged, so that workers may call it).
int ParseElementRecord(const unsigned char* p, int iIndex, tqElement* e) {
    // The number doubles as the element's identifier in the picking images, which look the
    // element up by it: it is its position, whatever the file says.
    e->iElement = iIndex;
    Get3(p + TQ_MODEL_ELEMENT_AT_MIN, e->vMin);
    Get3(p + TQ_MODEL_ELEMENT_AT_MAX, e->vMax);
    Get3(p + TQ_MODEL_ELEMENT_AT_CENTER, e->vCenter);
    Get3(p + TQ_MODEL_ELEMENT_AT_HALF, e->vHalf);
    Get3(p + TQ_MODEL_ELEMENT_AT_HALF_DIMS, e->vHalfDims);
    e->fRadius = tqLe_GetF32(p + TQ_MODEL_ELEMENT_AT_RADIUS);
    e->fRadiusSq = tqLe_GetF32(p + TQ_MODEL_ELEMENT_AT_RADIUS_SQ);
    e->iSourceNumber = tqLe_GetI32(p + TQ_MODEL_ELEMENT_AT_SOURCE);
    memcpy(e->szLabel, p + TQ_MODEL_ELEMENT_AT_LABEL, sizeof(e->szLabel));
    e->szLabel[sizeof(e->szLabel) - 1] = 0;
    e->iType = tqLe_GetI32(p + TQ_MODEL_ELEMENT_AT_TYPE);
    e->aiObjectData[0] = tqLe_GetI32(p + TQ_MODEL_ELEMENT_AT_OBJECT);
    e->aiObjectData[1] = tqLe_GetI32(p + TQ_MODEL_ELEMENT_AT_OBJECT + 4);
    e->iLayer = tqLe_GetI32(p + TQ_MODEL_ELEMENT_AT_LAYER);
    e->iFloor = tqLe_GetI32(p + TQ_MODEL_ELEMENT_AT_FLOOR);
    e->fRotation = tqLe_GetF32(p + TQ_MODEL_ELEMENT_AT_ROTATION);
    // Bounds feed the world box, the grouping and both trees; a box that is not a number
    // would make the tree builds split without end.
    if (!IsFinite3(e->vMin) || !IsFinite3(e->vMax) || !IsFinite3(e->vCenter) || !IsFinite3(e->vHalf)) return 2;
    // Finite is not enough: two boxes near the largest float make the world's size overflow.
    if (!WithinWorld3(e->vMin) || !WithinWorld3(e->vMax) || !WithinWorld3(e->vCenter) ||
        !WithinWorld3(e->vHalf)) {
        return 3;
    }
    return 1;
}

int ReadElementRecord(LoadWork* w, int iIndex, tqElement* e) {
    unsigned char aucRecord[TQ_MODEL_ELEMENT_SIZE];
    const unsigned char* p = Take(&w->s, aucRecord, sizeof(aucRecord));
    if (!p) {
        tqCore_LogError(kName, "Model ends inside element %d\n", iIndex);
        return 0;
    }
    int iParsed = ParseElementRecord(p, iIndex, e);
    if (iParsed == 2) {
        tqCore_LogError(kName, "Element %d has a box that is not finite\n", iIndex);
        return 0;
    }
    if (iParsed == 3) {
        tqCore_LogError(kName, "Element %d has a box beyond %.0f m from the origin\n", iIndex,
                        (double)kMaxCoordinate);
        return 0;
    }
    return 1;
}

// 1 when one of the n indices names no vertex of nVerts. A test per index with its own branch
// kept the compiler from taking eight at a time; the sign of a running OR of the differences
// says the same.
int AnyIndexPast(const uint16_t* pus, int n, int nVerts) {
    int32_t aiAny[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        for (int k = 0; k < 8; k++) aiAny[k] |= (nVerts - 1) - (int32_t)pus[i + k];
    }
    int32_t iAny = 0;
    for (; i < n; i++) iAny |= (nVerts - 1) - (int32_t)pus[i];
    for (int k = 0; k < 8; k++) iAny |= aiAny[k];
    return iAny < 0;
}

// Where a mesh's arrays lie in their block: in file order, the surfaces at their alignment
// behind them. Returns the block's size, 0 for a mesh without arrays.
size_t MeshBlockLayout(const tqMesh* m, size_t* piIndicesAt, size_t* piEdgesAt, size_t* piSurfacesAt) {
    static_assert(sizeof(tqMeshSurface) == TQ_MODEL_SURFACE_SIZE, "surfaces are decoded where they are read");
    *piIndicesAt = sizeof(tqVertex) * m->nVerts;
    *piEdgesAt = *piIndicesAt + 2u * m->nIndices;
    *piSurfacesAt = (*piEdgesAt + 2u * m->nEdgeIndices + alignof(tqMeshSurface) - 1) / alignof(tqMeshSurface) *
                    alignof(tqMeshSurface);
    return *piSurfacesAt + sizeof(tqMeshSurface) * m->nSurfaces;
}

// The label of a block of a mesh's own arrays: the name of the first array in it.
const char* MeshArraysLabel(const tqMesh* m) {
    return m->nVerts         ? "pMesh->pVerts"
           : m->nIndices     ? "pMesh->pusIndices"
           : m->nEdgeIndices ? "pMesh->pusEdgeIndices"
                             : "pMesh->pSurfaces";
}

// The header's bytes, in place or in pucScratch; null when the model ends inside them (logged).
const unsigned char* ReadMeshHeader(LoadWork* w, const tqElement* e, int iMeshInElement, unsigned char* pucScratch) {
    const unsigned char* h = Take(&w->s, pucScratch, TQ_MODEL_MESH_HEADER_SIZE);
    if (h) return h;
    tqCore_LogError(kName, "Model ends inside mesh %d of element %d\n", iMeshInElement, e->iElement);
    return nullptr;
}

// The fixed part of one mesh from its header, with its counts checked against each other and
// against the bytes that remain.
// The fields of a mesh header into a cleared m, unchecked.
void ParseMeshFields(const unsigned char* h, tqMesh* m) {
    memset(m, 0, sizeof(*m));
    m->nVerts = tqLe_GetU16(h + TQ_MODEL_MESH_AT_VERTS);
    m->nIndices = tqLe_GetU16(h + TQ_MODEL_MESH_AT_INDICES);
    m->nEdgeIndices = tqLe_GetU16(h + TQ_MODEL_MESH_AT_EDGES);
    uint32_t uiMaterial = tqLe_GetU32(h + TQ_MODEL_MESH_AT_MATERIAL);
    m->iMaterial = uiMaterial > 0x7fffffffu ? -1 : (int)uiMaterial;
    m->bVertexLit = tqLe_GetU32(h + TQ_MODEL_MESH_AT_VERTEX_LIT) != 0;
    Get3(h + TQ_MODEL_MESH_AT_CENTER, m->vCenter);
    Get3(h + TQ_MODEL_MESH_AT_HALF, m->vHalf);
    m->fRadius = tqLe_GetF32(h + TQ_MODEL_MESH_AT_RADIUS);
    m->fRadiusSq = tqLe_GetF32(h + TQ_MODEL_MESH_AT_RADIUS_SQ);
    uint16_t usSurfaces = tqLe_GetU16(h + TQ_MODEL_MESH_AT_SURFACES);
    // Vertex-lit meshes carry no surface bytes whatever their count says.
    m->nSurfaces = m->bVertexLit ? 0 : usSurfaces;
}

// Bytes of a mesh's arrays in the file.
uint64_t MeshFileBytes(const tqMesh* m) {
    return (uint64_t)m->nVerts * TQ_MODEL_VERTEX_SIZE + ((uint64_t)m->nIndices + m->nEdgeIndices) * TQ_MODEL_INDEX_SIZE +
           (uint64_t)m->nSurfaces * TQ_MODEL_SURFACE_SIZE;
}

int ParseMeshHeader(LoadWork* w, const tqElement* e, int iMeshInElement, const unsigned char* h, tqMesh* m) {
    ParseMeshFields(h, m);
    if (m->nIndices % 3 != 0 || m->nEdgeIndices % 2 != 0) {
        // Batches join meshes back to back; a partial triangle would shift every later one.
        tqCore_LogError(kName, "Mesh %d of element %d has %d indices and %d edge indices\n", iMeshInElement,
                        e->iElement, m->nIndices, m->nEdgeIndices);
        return 0;
    }
    uint64_t iBytes = MeshFileBytes(m);
    if (iBytes > tqModelStream_Remaining(&w->s)) {
        tqCore_LogError(kName, "Mesh %d of element %d needs %llu bytes, %llu left\n", iMeshInElement,
                        e->iElement, (unsigned long long)iBytes,
                        (unsigned long long)tqModelStream_Remaining(&w->s));
        return 0;
    }
    return 1;
}

// The arrays of a mesh whose header is parsed, into pucBlock (room for them all) or a block of
// their own; then every index must name one of the mesh's vertices and every surface lie inside
// its index list. The arrays are read whole before anything looks at them (a load that stops
// short frees them unread), so their block is not cleared first: clearing it was a pass over the
// model's every byte of its own.
int ReadMeshArrays(LoadWork* w, const tqElement* e, int iMeshInElement, tqMesh* m, unsigned char* pucBlock) {
    size_t iIndicesAt, iEdgesAt, iSurfacesAt;
    size_t iBlockBytes = MeshBlockLayout(m, &iIndicesAt, &iEdgesAt, &iSurfacesAt);
    if (iBlockBytes && !pucBlock) {
        const char* pstrLabel = MeshArraysLabel(m);
        pucBlock = (unsigned char*)tqMem_AllocUncleared(iBlockBytes, pstrLabel);
        if (!pucBlock) {
            tqCore_LogError(kName, "!malloc : %s\n", pstrLabel);
            return 0;
        }
    }
    if (iBlockBytes) m->pucArrays = pucBlock;
    if (m->nVerts) {
        m->pVerts = (tqVertex*)m->pucArrays;
        size_t nFloats = (size_t)m->nVerts * TQ_MODEL_VERTEX_FLOATS;
        if (!tqModelStream_ReadFloats(&w->s, (float*)m->pVerts, nFloats)) return 0;
    }
    if (m->nIndices) {
        m->pusIndices = (uint16_t*)(m->pucArrays + iIndicesAt);
        if (!tqModelStream_ReadU16s(&w->s, m->pusIndices, m->nIndices)) return 0;
    }
    if (m->nEdgeIndices) {
        m->pusEdgeIndices = (uint16_t*)(m->pucArrays + iEdgesAt);
        if (!tqModelStream_ReadU16s(&w->s, m->pusEdgeIndices, m->nEdgeIndices)) return 0;
    }
    if (m->nSurfaces) {
        // Each record is decoded from its file bytes into its place: from the stream's memory
        // where it holds them, else from the bytes read into the place first.
        m->pSurfaces = (tqMeshSurface*)(m->pucArrays + iSurfacesAt);
        size_t iBytes = (size_t)m->nSurfaces * TQ_MODEL_SURFACE_SIZE;
        const unsigned char* pucFile = tqModelStream_TakeInPlace(&w->s, iBytes);
        if (!pucFile) {
            if (!tqModelStream_Read(&w->s, m->pSurfaces, iBytes)) return 0;
        }
        for (int i = 0; i < m->nSurfaces; i++) {
            unsigned char s[TQ_MODEL_SURFACE_SIZE];
            memcpy(s, (pucFile ? pucFile : (const unsigned char*)m->pSurfaces) + (size_t)i * TQ_MODEL_SURFACE_SIZE,
                   sizeof(s));
            m->pSurfaces[i].usFirstIndex = tqLe_GetU16(s + TQ_MODEL_SURFACE_AT_FIRST);
            m->pSurfaces[i].usNumIndices = tqLe_GetU16(s + TQ_MODEL_SURFACE_AT_COUNT);
            m->pSurfaces[i].fArea = tqLe_GetF32(s + TQ_MODEL_SURFACE_AT_AREA);
            if ((int)m->pSurfaces[i].usFirstIndex + m->pSurfaces[i].usNumIndices > m->nIndices) {
                tqCore_LogError(kName, "Mesh %d of element %d has surface %d outside its %d indices\n",
                                iMeshInElement, e->iElement, i, m->nIndices);
                return 0;
            }
        }
    }
    // The usual mesh passes whole; only a failing one is walked for its first bad index.
    if (AnyIndexPast(m->pusIndices, m->nIndices, m->nVerts)) {
        for (int i = 0; i < m->nIndices; i++) {
            if (m->pusIndices[i] >= m->nVerts) {
                tqCore_LogError(kName, "Mesh %d of element %d has index %d past its %d vertices\n",
                                iMeshInElement, e->iElement, m->pusIndices[i], m->nVerts);
                return 0;
            }
        }
    }
    if (AnyIndexPast(m->pusEdgeIndices, m->nEdgeIndices, m->nVerts)) {
        for (int i = 0; i < m->nEdgeIndices; i++) {
            if (m->pusEdgeIndices[i] >= m->nVerts) {
                tqCore_LogError(kName, "Mesh %d of element %d has edge index %d past its %d vertices\n",
                                iMeshInElement, e->iElement, m->pusEdgeIndices[i], m->nVerts);
                return 0;
            }
        }
    }
    return 1;
}

// Widens the box in place to enclose the element. Both limits are tested on their own, which lets
// the first element replace an inverted start box: with 999999 and -999999 as the start, an extent
// of 2 to 5 gives 2 and 5.
void GrowBox(float* vMin, float* vMax, const tqElement* e) {
    for (int i = 0; i < 3; i++) {
        if (e->vMin[i] < vMin[i]) vMin[i] = e->vMin[i];
        if (e->vMax[i] > vMax[i]) vMax[i] = e->vMax[i];
    }
}

// Chooses the elements that count toward the structure box. Slabs, roofs, windows, doors and the
// other types widen only the world box, so a model without walls, columns, beams or objects leaves
// the structure box inverted here.
int IsStructural(int iType) {
    return iType == TQ_TYPE_WALL || iType == TQ_TYPE_COLUMN || iType == TQ_TYPE_BEAM ||
           iType == TQ_TYPE_OBJECT;
}

// One element and its meshes into e, which it clears first. Returns 1; on 0 it has logged why
// (what it made is in e, for tqWorld_Free).
int ReadElement(LoadWork* w, int iElement, tqElement* e, int* pnTriangles, int* pnSolid) {
    memset(e, 0, sizeof(*e));
    if (!ReadElementRecord(w, iElement, e)) return 0;
    GrowRange(e->iLayer, &w->iMinLayer, &w->iMaxLayer);
    if (e->iType == TQ_TYPE_DOOR) pWorld->nDoors++;
    if (!tqModelStream_ReadTag(&w->s, TQ_MODEL_TAG_MSH)) return 0;
    int nMeshes = 0;
    if (!tqModelStream_ReadCount(&w->s, "mesh", TQ_MODEL_MESH_HEADER_SIZE, &nMeshes)) return 0;
    tqCore_Log(kName, "  Number of meshes to load = %d\n", nMeshes);
    if (nMeshes == 0) {
        tqCore_LogError(kName, "There are zero meshes to load in element\n");
        return 0;
    }
    // The first mesh's arrays share the block of the element's mesh records: most elements
    // have one mesh, and its record and data are then made and read in one go.
    unsigned char aucHeader[TQ_MODEL_MESH_HEADER_SIZE];
    const unsigned char* h = ReadMeshHeader(w, e, 0, aucHeader);
    tqMesh first;
    if (!h || !ParseMeshHeader(w, e, 0, h, &first)) return 0;
    size_t iIndicesAt, iEdgesAt, iSurfacesAt;
    size_t iFirstBytes = MeshBlockLayout(&first, &iIndicesAt, &iEdgesAt, &iSurfacesAt);
    size_t iRecordBytes = tqWorld_MeshRecordBytes(nMeshes);
    e->pMeshes = iRecordBytes <= SIZE_MAX - iFirstBytes
                     ? (tqMesh*)tqMem_AllocUncleared(iRecordBytes + iFirstBytes, "pElement->pMeshes")
                     : nullptr;
    if (!e->pMeshes) {
        tqCore_LogError(kName, "!malloc : pElement->pMeshes\n");
        return 0;
    }
    memset(e->pMeshes, 0, sizeof(tqMesh) * (size_t)nMeshes);
    e->nMeshes = nMeshes;
    e->pMeshes[0] = first;
    int bSolid = tqWorld_IsSolidType(e->iType);
    for (int iMesh = 0; iMesh < nMeshes; iMesh++) {
        tqMesh* m = &e->pMeshes[iMesh];
        unsigned char* pucBlock = nullptr;
        if (iMesh == 0) {
            pucBlock = (unsigned char*)e->pMeshes + iRecordBytes;
        } else if (!(h = ReadMeshHeader(w, e, iMesh, aucHeader)) || !ParseMeshHeader(w, e, iMesh, h, m)) {
            return 0;
        }
        GrowRange(m->iMaterial, &w->iMinMaterial, &w->iMaxMaterial);
        if (!ReadMeshArrays(w, e, iMesh, m, pucBlock)) return 0;
        m->iMesh = w->nMeshesRead++;
        *pnTriangles += m->nIndices / 3;
        if (bSolid) *pnSolid += m->nIndices / 3;
        e->nVerts += m->nVerts;
        e->nIndices += m->nIndices;
    }
    GrowBox(pWorld->vWorldMin, pWorld->vWorldMax, e);
    if (IsStructural(e->iType)) GrowBox(pWorld->vStructMin, pWorld->vStructMax, e);
    return 1;
}

// The element section of a viewed model is read in place, in chunks of elements: the caller
// walks a chunk from header to header, checking what the one-by-one reader checks before an
// element's arrays and sizing its blocks, while the pool decodes, copies and checks the elements
// of the chunk walked before. The blocks of a chunk's elements are carved out of one slab the
// caller makes once the chunk is walked: a block of their own for each element was a trip through
// the memory manager's lock ten thousand times a load, and made on workers they would queue on
// it. A chunk that passes hands its slab to the world, which releases it with the elements.
// Nothing is logged until a chunk has passed whole; a chunk where anything fails, or whose slab
// cannot be made, is undone and the one-by-one reader takes over at its first element, so that
// a faulty model fails with the very lines it always did.

// What the walk found of one element and made for it.
struct ElementTask {
    uint64_t iAt;     // its record's first byte in the resource
    int nMeshes;
    int iFirstMesh;   // the global number of its first mesh
    size_t iSlabAt;   // where its mesh records start in the chunk's slab, its meshes' arrays behind
};

// What one job adds to the world's counts and boxes, gathered in file order.
struct JobTotals {
    int nTriangles, nSolid, nDoors;
    int iMinMaterial, iMaxMaterial, iMinLayer, iMaxLayer;
    float vWorldMin[3], vWorldMax[3], vStructMin[3], vStructMax[3];
};

struct ElementChunk {
    const unsigned char* pucView;
    ElementTask* pTasks;
    JobTotals* pTotals;      // one per job
    int iFirst;              // its first element
    int nWalked;             // elements walked whole
    int nBegun;              // those and the one the walk stopped inside
    uint64_t iStartPos;      // the stream's position at its first element
    int iStartMeshes;        // meshes read before it
    unsigned char* pucSlab;  // the blocks of its walked elements, made once they are walked
    size_t iSlabBytes;       // what they take in it
    std::atomic<int> bFailed;  // a job found a fault
    tqThreadsBatch batch;
};

// Jobs per chunk. The walk is the slower side: a few workers keep up with it, and each worker
// woken for a batch costs the walk a wake-up call.
const int kJobsPerChunk = 3;

int s_bReadInPlace = 1;

// How many elements ahead the walk asks for headers.
const uint64_t kWalkAhead = 8;

size_t RoundTo16(size_t n) { return (n + 15) / 16 * 16; }

// Walks one element from the stream's position and sizes its blocks: its mesh records, the first
// mesh's arrays behind them as the one-by-one reader lays them out, then each later mesh's on a
// 16-byte boundary. Returns 1 with their bytes in *piBytes; 0, logging nothing, where the
// one-by-one reader would stop before the element's arrays.
int WalkElement(LoadWork* w, ElementTask* t, size_t* piBytes) {
    tqModelStream* s = &w->s;
    t->iAt = s->iPos;
    t->iFirstMesh = w->nMeshesRead;
    const unsigned char* p = tqModelStream_TakeInPlace(s, TQ_MODEL_ELEMENT_SIZE + TQ_MODEL_TAG_SIZE + TQ_MODEL_COUNT_SIZE);
    if (!p || memcmp(p + TQ_MODEL_ELEMENT_SIZE, TQ_MODEL_TAG_MSH, TQ_MODEL_TAG_SIZE) != 0) return 0;
    int32_t nMeshes = tqLe_GetI32(p + TQ_MODEL_ELEMENT_SIZE + TQ_MODEL_TAG_SIZE);
    if (nMeshes <= 0 || (uint64_t)nMeshes > tqModelStream_Remaining(s) / TQ_MODEL_MESH_HEADER_SIZE) return 0;
    t->nMeshes = nMeshes;
    size_t iBytes = tqWorld_MeshRecordBytes(nMeshes);
    for (int j = 0; j < nMeshes; j++) {
        const unsigned char* h = tqModelStream_TakeInPlace(s, TQ_MODEL_MESH_HEADER_SIZE);
        if (!h) return 0;
        tqMesh m;
        m.nVerts = tqLe_GetU16(h + TQ_MODEL_MESH_AT_VERTS);
        m.nIndices = tqLe_GetU16(h + TQ_MODEL_MESH_AT_INDICES);
        m.nEdgeIndices = tqLe_GetU16(h + TQ_MODEL_MESH_AT_EDGES);
        m.nSurfaces = tqLe_GetU32(h + TQ_MODEL_MESH_AT_VERTEX_LIT) != 0 ? 0 : tqLe_GetU16(h + TQ_MODEL_MESH_AT_SURFACES);
        uint64_t iFileBytes = MeshFileBytes(&m);
        if (m.nIndices % 3 != 0 || m.nEdgeIndices % 2 != 0 || iFileBytes > tqModelStream_Remaining(s)) return 0;
        size_t iIndicesAt, iEdgesAt, iSurfacesAt;
        size_t iBlockBytes = RoundTo16(MeshBlockLayout(&m, &iIndicesAt, &iEdgesAt, &iSurfacesAt));
        if (iBytes > SIZE_MAX - iBlockBytes) return 0;
        iBytes += iBlockBytes;
        tqModelStream_Skip(s, iFileBytes);
        w->nMeshesRead++;
    }
    *piBytes = iBytes;
    // The walk waits on memory, a header every element apart: the headers of the elements a few
    // ahead are asked for now, guessing they are as long as this one.
    uint64_t iAhead = s->iPos + (kWalkAhead - 1) * (s->iPos - t->iAt) + TQ_MODEL_ELEMENT_SIZE;
    if (iAhead < s->iSize && s->iSize - iAhead >= TQ_MODEL_TAG_SIZE + TQ_MODEL_COUNT_SIZE + TQ_MODEL_MESH_HEADER_SIZE) {
        __builtin_prefetch(s->view.pucBytes + iAhead);
        __builtin_prefetch(s->view.pucBytes + iAhead + 64);
    }
    return 1;
}

// Fills e from the walked element's bytes in pucView and its blocks in pucSlab, as the one-by-one
// reader would. Returns 1; 0 where that reader would fail (nothing logged: it runs on workers).
int DecodeElement(const unsigned char* pucView, unsigned char* pucSlab, const ElementTask* t, int iIndex,
                  tqElement* e) {
    const unsigned char* p = pucView + t->iAt;
    memset(e, 0, sizeof(*e));
    if (ParseElementRecord(p, iIndex, e) != 1) return 0;
    p += TQ_MODEL_ELEMENT_SIZE + TQ_MODEL_TAG_SIZE + TQ_MODEL_COUNT_SIZE;
    e->pMeshes = (tqMesh*)(pucSlab + t->iSlabAt);
    e->nMeshes = t->nMeshes;
    // Laid out as the walk sized them; each record is written whole below, so none is cleared.
    unsigned char* pucBlock = (unsigned char*)e->pMeshes + tqWorld_MeshRecordBytes(t->nMeshes);
    for (int j = 0; j < t->nMeshes; j++) {
        tqMesh m;
        ParseMeshFields(p, &m);
        p += TQ_MODEL_MESH_HEADER_SIZE;
        size_t iIndicesAt, iEdgesAt, iSurfacesAt;
        size_t iBlockBytes = MeshBlockLayout(&m, &iIndicesAt, &iEdgesAt, &iSurfacesAt);
        if (iBlockBytes) m.pucArrays = pucBlock;
        // Vertices, indices and edge indices lie alike in the file and in the block.
        size_t iPlain = iEdgesAt + 2u * m.nEdgeIndices;
        if (iPlain) memcpy(pucBlock, p, iPlain);
        p += iPlain;
        if (m.nVerts) m.pVerts = (tqVertex*)pucBlock;
        if (m.nIndices) m.pusIndices = (uint16_t*)(pucBlock + iIndicesAt);
        if (m.nEdgeIndices) m.pusEdgeIndices = (uint16_t*)(pucBlock + iEdgesAt);
        m.iMesh = t->iFirstMesh + j;
        int bPassed = 1;
        if (m.nSurfaces) {
            m.pSurfaces = (tqMeshSurface*)(pucBlock + iSurfacesAt);
            for (int i = 0; i < m.nSurfaces && bPassed; i++, p += TQ_MODEL_SURFACE_SIZE) {
                m.pSurfaces[i].usFirstIndex = tqLe_GetU16(p + TQ_MODEL_SURFACE_AT_FIRST);
                m.pSurfaces[i].usNumIndices = tqLe_GetU16(p + TQ_MODEL_SURFACE_AT_COUNT);
                m.pSurfaces[i].fArea = tqLe_GetF32(p + TQ_MODEL_SURFACE_AT_AREA);
                bPassed = (int)m.pSurfaces[i].usFirstIndex + m.pSurfaces[i].usNumIndices <= m.nIndices;
            }
        }
        e->pMeshes[j] = m;
        pucBlock += RoundTo16(iBlockBytes);
        if (!bPassed || AnyIndexPast(m.pusIndices, m.nIndices, m.nVerts) ||
            AnyIndexPast(m.pusEdgeIndices, m.nEdgeIndices, m.nVerts)) {
            return 0;
        }
        e->nVerts += m.nVerts;
        e->nIndices += m.nIndices;
    }
    return 1;
}

int ElementsPerJob(const ElementChunk* c) { return (c->nWalked + kJobsPerChunk - 1) / kJobsPerChunk; }

void DecodeElementsJob(void* pData, int iJob, int) {
    ElementChunk* c = (ElementChunk*)pData;
    JobTotals* pTotals = &c->pTotals[iJob];
    memset(pTotals, 0, sizeof(*pTotals));
    pTotals->iMinMaterial = pTotals->iMinLayer = INT_MAX;
    pTotals->iMaxMaterial = pTotals->iMaxLayer = INT_MIN;
    for (int i = 0; i < 3; i++) {
        pTotals->vWorldMin[i] = pTotals->vStructMin[i] = 999999.0f;
        pTotals->vWorldMax[i] = pTotals->vStructMax[i] = -999999.0f;
    }
    int nPerJob = ElementsPerJob(c);
    int iEnd = (iJob + 1) * nPerJob < c->nWalked ? (iJob + 1) * nPerJob : c->nWalked;
    for (int i = iJob * nPerJob; i < iEnd; i++) {
        int iElement = c->iFirst + i;
        tqElement* e = &pWorld->pElements[iElement];
        if (!DecodeElement(c->pucView, c->pucSlab, &c->pTasks[i], iElement, e)) {
            c->bFailed.store(1, std::memory_order_relaxed);
            return;
        }
        if (e->iType == TQ_TYPE_DOOR) pTotals->nDoors++;
        GrowRange(e->iLayer, &pTotals->iMinLayer, &pTotals->iMaxLayer);
        int bSolid = tqWorld_IsSolidType(e->iType);
        for (int j = 0; j < e->nMeshes; j++) {
            GrowRange(e->pMeshes[j].iMaterial, &pTotals->iMinMaterial, &pTotals->iMaxMaterial);
            pTotals->nTriangles += e->pMeshes[j].nIndices / 3;
            if (bSolid) pTotals->nSolid += e->pMeshes[j].nIndices / 3;
        }
        // Folded in file order here and job by job in the caller, the boxes come out as the
        // one-by-one reader's, down to which of two equal zeros wins.
        GrowBox(pTotals->vWorldMin, pTotals->vWorldMax, e);
        if (IsStructural(e->iType)) GrowBox(pTotals->vStructMin, pTotals->vStructMax, e);
    }
}

// Releases the chunk's slab and clears the records its jobs filled.
void UndoChunk(ElementChunk* c) {
    if (c->pucSlab) tqMem_Free(c->pucSlab);
    c->pucSlab = nullptr;
    memset(&pWorld->pElements[c->iFirst], 0, sizeof(tqElement) * (size_t)c->nBegun);
}

void GrowBounds(float* vMin, float* vMax, const float* vPartMin, const float* vPartMax) {
    for (int i = 0; i < 3; i++) {
        if (vPartMin[i] < vMin[i]) vMin[i] = vPartMin[i];
        if (vPartMax[i] > vMax[i]) vMax[i] = vPartMax[i];
    }
}

// A chunk that passed: its lines, its part of the world's counts and boxes, in file order, and its
// slab, now the world's. The chunks pass in file order from the first element, so the carved
// elements are always those before the first that is not.
void CommitChunk(LoadWork* w, ElementChunk* c, int nJobs, int* pnTriangles, int* pnSolid) {
    pWorld->ppucMeshSlabs[pWorld->nMeshSlabs++] = c->pucSlab;
    pWorld->nCarvedElements = c->iFirst + c->nWalked;
    c->pucSlab = nullptr;
    for (int i = 0; i < c->nWalked; i++) {
        tqCore_Log(kName, "  Number of meshes to load = %d\n", c->pTasks[i].nMeshes);
    }
    for (int k = 0; k < nJobs; k++) {
        const JobTotals* t = &c->pTotals[k];
        *pnTriangles += t->nTriangles;
        *pnSolid += t->nSolid;
        pWorld->nDoors += t->nDoors;
        GrowRange(t->iMinMaterial, &w->iMinMaterial, &w->iMaxMaterial);
        GrowRange(t->iMaxMaterial, &w->iMinMaterial, &w->iMaxMaterial);
        GrowRange(t->iMinLayer, &w->iMinLayer, &w->iMaxLayer);
        GrowRange(t->iMaxLayer, &w->iMinLayer, &w->iMaxLayer);
        GrowBounds(pWorld->vWorldMin, pWorld->vWorldMax, t->vWorldMin, t->vWorldMax);
        GrowBounds(pWorld->vStructMin, pWorld->vStructMax, t->vStructMin, t->vStructMax);
    }
}

int JobsOf(const ElementChunk* c) {
    int nPerJob = ElementsPerJob(c);
    return nPerJob ? (c->nWalked + nPerJob - 1) / nPerJob : 0;
}

// Reads elements from the first in place as far as they pass. Returns the element the
// one-by-one reader goes on from, with the stream and the mesh count where that element starts
// (nElements when all were read).
int ReadElementsInPlace(LoadWork* w, int nElements, int* pnTriangles, int* pnSolid) {
    // Chunks small enough that the last one's decoding, which nothing overlaps, stays short,
    // and few enough that starting their batches costs little.
    int nPerChunk = nElements / 16;
    nPerChunk = nPerChunk < 256 ? 256 : nPerChunk > 4096 ? 4096 : nPerChunk;
    size_t iTaskBytes = sizeof(ElementTask) * (size_t)nPerChunk, iTotalBytes = sizeof(JobTotals) * kJobsPerChunk;
    // Each chunk's tasks start on the block's own 16-byte boundary.
    size_t iChunkBytes = (iTaskBytes + iTotalBytes + 15) / 16 * 16;
    unsigned char* pucWork = (unsigned char*)tqMem_AllocUncleared(2 * iChunkBytes, "pElementTasks");
    if (!pucWork) return 0;
    // Room for a slab per chunk, kept until the world is released.
    int nMostChunks = (nElements + nPerChunk - 1) / nPerChunk;
    pWorld->ppucMeshSlabs =
        (unsigned char**)tqMem_Alloc(sizeof(unsigned char*) * (size_t)nMostChunks, "pWorld->ppucMeshSlabs");
    if (!pWorld->ppucMeshSlabs) {
        tqMem_Free(pucWork);
        return 0;
    }
    ElementChunk aChunks[2];
    for (int k = 0; k < 2; k++) {
        aChunks[k].pucSlab = nullptr;
        aChunks[k].pucView = w->s.view.pucBytes;
        aChunks[k].pTasks = (ElementTask*)(pucWork + (size_t)k * iChunkBytes);
        aChunks[k].pTotals = (JobTotals*)(pucWork + (size_t)k * iChunkBytes + iTaskBytes);
    }
    ElementChunk* pPrev = nullptr;    // its batch is running
    ElementChunk* pResume = nullptr;  // the first that did not pass
    int iNext = 0;
    for (int k = 0; iNext < nElements && !pResume; k ^= 1) {
        ElementChunk* c = &aChunks[k];
        c->iFirst = iNext;
        c->nWalked = c->nBegun = 0;
        c->iStartPos = w->s.iPos;
        c->iStartMeshes = w->nMeshesRead;
        c->iSlabBytes = 0;
        c->bFailed.store(0, std::memory_order_relaxed);
        int bWalked = 1;
        while (c->nWalked < nPerChunk && iNext < nElements) {
            tqWorld_ReportProgress(&w->s, w->pfnProgress, &w->fLastProgress);
            c->nBegun = c->nWalked + 1;
            ElementTask* t = &c->pTasks[c->nWalked];
            size_t iBytes = 0;
            if (!WalkElement(w, t, &iBytes) || iBytes > SIZE_MAX - c->iSlabBytes) {
                bWalked = 0;
                break;
            }
            t->iSlabAt = c->iSlabBytes;
            c->iSlabBytes += iBytes;
            c->nWalked++;
            iNext++;
        }
        if (bWalked) {
            // Every byte of it is written before it is read: each record whole, each array
            // from the file.
            c->pucSlab = (unsigned char*)tqMem_AllocUncleared(c->iSlabBytes, "pElement->pMeshes");
            bWalked = c->pucSlab != nullptr;
        }
        if (pPrev) {
            tqThreads_End(&pPrev->batch);
            if (pPrev->bFailed.load(std::memory_order_relaxed)) {
                UndoChunk(c);
                pResume = pPrev;
                break;
            }
            CommitChunk(w, pPrev, JobsOf(pPrev), pnTriangles, pnSolid);
            pPrev = nullptr;
        }
        if (!bWalked) {
            pResume = c;
            break;
        }
        tqThreads_Begin(&c->batch, JobsOf(c), DecodeElementsJob, c);
        pPrev = c;
    }
    if (pPrev && !pResume) {
        tqThreads_End(&pPrev->batch);
        if (pPrev->bFailed.load(std::memory_order_relaxed)) {
            pResume = pPrev;
        } else {
            CommitChunk(w, pPrev, JobsOf(pPrev), pnTriangles, pnSolid);
        }
    }
    int iResume = nElements;
    if (pResume) {
        UndoChunk(pResume);
        w->s.iPos = pResume->iStartPos;
        w->nMeshesRead = pResume->iStartMeshes;
        iResume = pResume->iFirst;
    }
    tqMem_Free(pucWork);
    return iResume;
}

// The section after its element count, into the records made for them. *pnBegun counts the
// records it has started to fill; those behind them it has not touched.
int ReadElementList(LoadWork* w, int nElements, int* pnBegun) {
    if (!tqModelStream_ReadCount(&w->s, "total mesh", TQ_MODEL_MESH_HEADER_SIZE, &w->nMeshesAnnounced)) {
        return 0;
    }
    tqCore_Log(kName, "Total number of meshes to load = %d\n", w->nMeshesAnnounced);
    if (w->nMeshesAnnounced == 0) {
        tqCore_LogError(kName, "There are zero meshes to load in total\n");
        return 0;
    }

    int nTriangles = 0, nSolid = 0, iElement = 0;
    if (s_bReadInPlace && w->s.view.pucBytes && kTqHostIsFileOrder && nElements > 0) {
        iElement = ReadElementsInPlace(w, nElements, &nTriangles, &nSolid);
        *pnBegun = iElement;
    }
    for (; iElement < nElements; iElement++) {
        tqWorld_ReportProgress(&w->s, w->pfnProgress, &w->fLastProgress);
        *pnBegun = iElement + 1;
        if (!ReadElement(w, iElement, &pWorld->pElements[iElement], &nTriangles, &nSolid)) return 0;
    }
    tqCore_Log(kName, "Number of meshes loaded = %d\n", w->nMeshesRead);
    tqCore_Log(kName, "Number of meshes with geometry = %d\n", w->nMeshesRead);
    tqCore_Log(kName, "Number of mesh instances = %d\n", 0);
    tqCore_Log(kName, "Number of door elements = %d\n", pWorld->nDoors);
    if (w->nMeshesRead != w->nMeshesAnnounced) {
        tqCore_LogError(kName, "NumMeshesLoadedTotal %d != NumMeshesToLoadTotal %d\n", w->nMeshesRead,
                        w->nMeshesAnnounced);
        return 0;
    }
    pWorld->nMeshes = w->nMeshesRead;
    pWorld->nTriangles = nTriangles;
    pWorld->nSolidTriangles = nSolid;
    return 1;
}

int ReadElements(LoadWork* w) {
    tqCore_Log(kName, "\n");
    tqCore_Log(kName, "Loading elements\n");
    tqCore_Log(kName, "\n");
    if (!tqModelStream_ReadTag(&w->s, TQ_MODEL_TAG_ELM)) return 0;
    for (int i = 0; i < 3; i++) {
        pWorld->vWorldMin[i] = pWorld->vStructMin[i] = 999999.0f;
        pWorld->vWorldMax[i] = pWorld->vStructMax[i] = -999999.0f;
    }
    w->iMinMaterial = w->iMinLayer = INT_MAX;
    w->iMaxMaterial = w->iMaxLayer = INT_MIN;
    int nElements = 0;
    if (!tqModelStream_ReadCount(&w->s, "element", kElementMinBytes, &nElements)) return 0;
    tqCore_Log(kName, "Number of elements to load = %d\n", nElements);
    if (nElements) {
        // Each record is cleared as it is reached, in the cache it is then filled in: clearing
        // them all up front was a pass over megabytes of its own.
        pWorld->pElements =
            (tqElement*)tqMem_AllocUncleared(sizeof(tqElement) * (size_t)nElements, "pWorld->pElements");
        if (!pWorld->pElements) {
            tqCore_LogError(kName, "!malloc : pWorld->pElements\n");
            return 0;
        }
    }
    pWorld->nElements = nElements;
    int nBegun = 0;
    if (ReadElementList(w, nElements, &nBegun)) return 1;
    // tqWorld_Free walks every record: those not reached are left empty.
    if (nBegun < nElements) {
        memset(&pWorld->pElements[nBegun], 0, sizeof(tqElement) * (size_t)(nElements - nBegun));
    }
    return 0;
}

int ReadMaterials(LoadWork* w) {
    tqCore_Log(kName, "\n");
    tqCore_Log(kName, "Loading materials\n");
    tqCore_Log(kName, "\n");
    if (!tqModelStream_ReadTag(&w->s, TQ_MODEL_TAG_MAT)) return 0;
    int nMaterials = 0;
    if (!tqModelStream_ReadCount(&w->s, "material", TQ_MODEL_MATERIAL_SIZE, &nMaterials)) return 0;
    tqCore_Log(kName, "Number of materials to load = %d\n", nMaterials);
    if (nMaterials) {
        pWorld->pMaterials =
            (tqMaterial*)tqMem_Alloc(sizeof(tqMaterial) * (size_t)nMaterials, "pWorld->pMaterials");
        if (!pWorld->pMaterials) {
            tqCore_LogError(kName, "!malloc : pWorld->pMaterials\n");
            return 0;
        }
    }
    pWorld->nMaterials = nMaterials;
    for (int i = 0; i < nMaterials; i++) {
        unsigned char p[TQ_MODEL_MATERIAL_SIZE];
        if (!tqModelStream_Read(&w->s, p, sizeof(p))) return 0;
        tqMaterial* pMat = &pWorld->pMaterials[i];
        pMat->iMaterial = tqLe_GetI32(p + TQ_MODEL_MATERIAL_AT_NUMBER);
        memcpy(pMat->szName, p + TQ_MODEL_MATERIAL_AT_NAME, sizeof(pMat->szName));
        pMat->szName[sizeof(pMat->szName) - 1] = 0;
        Get4(p + TQ_MODEL_MATERIAL_AT_DIFFUSE, pMat->fDiffuse);
        Get4(p + TQ_MODEL_MATERIAL_AT_SPECULAR, pMat->fSpecular);
        Get4(p + TQ_MODEL_MATERIAL_AT_AMBIENT, pMat->fAmbient);
        Get4(p + TQ_MODEL_MATERIAL_AT_EMISSION, pMat->fEmission);
        pMat->fTransparency = tqLe_GetF32(p + TQ_MODEL_MATERIAL_AT_TRANSPARENCY);
        pMat->fShininess = tqLe_GetF32(p + TQ_MODEL_MATERIAL_AT_SHININESS);
        pMat->iTexture = tqLe_GetI32(p + TQ_MODEL_MATERIAL_AT_TEXTURE);
        pMat->bIsTransparent = tqLe_GetI32(p + TQ_MODEL_MATERIAL_AT_IS_TRANSPARENT);
        tqCore_Log(kName, "Material %d\n", i);
        tqCore_Log(kName, "  Name = %s\n", pMat->szName);
        tqCore_Log(kName, "  Texture = %d\n", pMat->iTexture);
        tqCore_Log(kName, "  Diffuse = %f, %f, %f\n", pMat->fDiffuse[0], pMat->fDiffuse[1],
                   pMat->fDiffuse[2]);
        tqCore_Log(kName, "  Transparency = %f\n", pMat->fTransparency);
        tqCore_Log(kName, "  IsTransparent = %d\n", pMat->bIsTransparent);
        if (pMat->iTexture >= pWorld->nTextures) {
            tqCore_LogError(kName, "Material %d uses texture %d of %d\n", i, pMat->iTexture,
                            pWorld->nTextures);
            return 0;
        }
        if (pMat->iTexture >= 0 && tqWorld_IsStandInTexture(pWorld->ppTextures[pMat->iTexture])) {
            tqCore_Log(kName, "  Forced to non-textured since S3TC is not supported\n");
            pMat->iTexture = -1;
        }
    }
    // Meshes name their material before the materials are read.
    int bAllInRange = w->iMinMaterial >= 0 && w->iMaxMaterial < nMaterials;
    for (int iElement = 0; iElement < pWorld->nElements && !bAllInRange; iElement++) {
        const tqElement* e = &pWorld->pElements[iElement];
        for (int iMesh = 0; iMesh < e->nMeshes; iMesh++) {
            int iMaterial = e->pMeshes[iMesh].iMaterial;
            if (iMaterial < 0 || iMaterial >= nMaterials) {
                tqCore_LogError(kName, "Mesh %d of element %d uses material %d of %d\n", iMesh, iElement,
                                iMaterial, nMaterials);
                return 0;
            }
        }
    }
    return 1;
}

int ReadLayers(LoadWork* w) {
    tqCore_Log(kName, "\n");
    tqCore_Log(kName, "Loading layers\n");
    tqCore_Log(kName, "\n");
    if (!tqModelStream_ReadTag(&w->s, TQ_MODEL_TAG_LAY)) return 0;
    int nLayers = 0;
    if (!tqModelStream_ReadCount(&w->s, "layer", TQ_MODEL_LAYER_SIZE, &nLayers)) return 0;
    tqCore_Log(kName, "Number of layers to load = %d\n", nLayers);
    if (!tqModelStream_Handoff(&w->s) || !tqLayers_Load(w->s.pFile, nLayers) ||
        !tqModelStream_Resync(&w->s)) {
        tqCore_LogError(kName, "!tqLayers_Load\n");
        return 0;
    }
    int bAllInRange = w->iMinLayer >= 0 && w->iMaxLayer < nLayers;
    for (int i = 0; i < pWorld->nElements && !bAllInRange; i++) {
        int iLayer = pWorld->pElements[i].iLayer;
        if (iLayer < 0 || iLayer >= nLayers) {
            tqCore_LogError(kName, "Element %d uses layer %d of %d\n", i, iLayer, nLayers);
            return 0;
        }
    }
    return 1;
}

// Chooses among three sources: a missing path means the program's own archive, whatever bArchive
// says; otherwise bArchive separates an archive from a plain file. Each branch supplies the byte
// size against which the stream measures later counts.
int OpenStream(const char* pstrPath, int bArchive, tqModelStream* s) {
    uint32_t uiSize = 0;
    FILE* pFile = nullptr;
    if (!pstrPath) {
        pFile = tqCore_GetResource("Export.bin", &uiSize);
        if (!pFile) {
            tqCore_LogError(kName, "!tqCore_GetResource\n");
            return 0;
        }
        return tqModelStream_Open(s, pFile, uiSize);
    }
    if (bArchive) {
        pFile = tqCore_GetResourceExt("Export.bin", pstrPath, &uiSize);
        if (!pFile) {
            tqCore_LogError(kName, "!tqCore_GetResourceExt\n");
            return 0;
        }
        return tqModelStream_Open(s, pFile, uiSize);
    }
    pFile = fopen(pstrPath, "rb");
    if (!pFile) {
        tqCore_LogError(kName, "!fopen : '%s'\n", pstrPath);
        return 0;
    }
    // The start value of -1 stands for failure, so a failed seek and a failed ftello end in the
    // same error branch.
    long long iSize = -1;
    if (fseeko(pFile, 0, SEEK_END) == 0) iSize = ftello(pFile);
    // Measuring leaves the position at the end of the file, so it must return to the start before
    // the stream takes over. On failure the file is closed here because no stream owns it yet.
    if (iSize < 0 || fseeko(pFile, 0, SEEK_SET) != 0) {
        fclose(pFile);
        tqCore_LogError(kName, "!fseek : '%s'\n", pstrPath);
        return 0;
    }
    return tqModelStream_Open(s, pFile, (uint64_t)iSize);
}

// Everything after the stream is open and the previous model is gone.
int ReadModel(LoadWork* w, tqCamera* pStagedCamera, int* piResult) {
    // The order is that of the sections in the file, and the checks depend on it too: materials
    // need the texture table and the meshes, layers need the elements. The first failure stops the
    // chain, and cleanup is left to the caller.
    if (!ReadHeader(w, piResult)) return 0;
    if (!ReadEnvironment(w, pStagedCamera)) return 0;
    if (!tqWorld_ReadTextures(&w->s, w->pfnProgress, &w->fLastProgress)) return 0;
    if (!ReadElements(w)) return 0;
    if (!ReadMaterials(w)) return 0;
    if (!ReadLayers(w)) return 0;
    return 1;
}

// The single place where the caller's variables receive model data. Nothing in it can fail, so
// they are not left half updated.
void PublishOutputs(const LoadOutputs* o, tqCamera* pCamera, char* pstrProjectName, int* piSunElevation,
                    int* piSunAzimuth) {
    if (pCamera) *pCamera = o->camera;
    if (pstrProjectName) tqCore_CopyText(pstrProjectName, TQ_MODEL_PROJECT_NAME_SIZE, o->szProject);
    if (piSunElevation && piSunAzimuth) {
        *piSunElevation = o->iSunElevation;
        *piSunAzimuth = o->iSunAzimuth;
    }
}

}  // namespace

void tqWorld_SetReadInPlace(int bInPlace) { s_bReadInPlace = bInPlace; }

size_t tqWorld_MeshRecordBytes(int nMeshes) {
    if (nMeshes < 0 || (size_t)nMeshes > (SIZE_MAX - 15) / sizeof(tqMesh)) return SIZE_MAX;
    return (sizeof(tqMesh) * (size_t)nMeshes + 15) / 16 * 16;
}

int tqWorld_LoadModel(tqProgressFunc pfnProgress, const char* pstrPath, int bArchive, tqCamera* pCamera,
                      char* pstrProjectName, int* piSunElevation, int* piSunAzimuth, int bUseVbo,
                      int* piResult) {
    if (piResult) *piResult = 1;
    if (!pWorld) {
        tqCore_LogError(kName, "!pWorld\n");
        return 0;
    }
    if (!pWorld->bHasSteps) {
        tqCore_LogError(kName, "!tqWorld_SetSteps\n");
        return 0;
    }
    LoadWork w;
    memset(&w, 0, sizeof(w));
    w.pfnProgress = pfnProgress;
    w.fLastProgress = -1.0f;
    tqCamera* pStagedCamera = nullptr;
    if (pCamera) {
        w.out.camera = *pCamera;
        pStagedCamera = &w.out.camera;
    }
    if (!OpenStream(pstrPath, bArchive, &w.s)) return 0;

    tqWorld_KeepFreedMemory(1);
    if (pWorld->bWorldLoaded) {
        tqCore_Log(kName, "Freeing prev data\n");
        tqWorld_Free();
    }
    pWorld->iModelSource = !pstrPath ? 1 : bArchive ? 2 : 3;
    tqCore_CopyText(pWorld->szModelSourcePath, sizeof(pWorld->szModelSourcePath), pstrPath ? pstrPath : "");

    if (!ReadModel(&w, pStagedCamera, piResult)) {
        tqModelStream_Close(&w.s);
        tqWorld_Free();
        tqWorld_KeepFreedMemory(0);
        return 0;
    }
    tqModelStream_Close(&w.s);
    if (pfnProgress) pfnProgress(1.0f, nullptr, nullptr);

    tqCore_GroupDigits(pWorld->nTriangles, pWorld->szTriangles);
    tqCore_Log(kName, "Total number of triangles = %s\n", pWorld->szTriangles);
    tqCore_Log(kName, "Total number of textures = %d\n", pWorld->nTextures);
    tqCore_Log(kName, "Total number of materials = %d\n", pWorld->nMaterials);
    tqCore_Log(kName, "Post-processing world\n");
    if (!tqWorld_PostLoadProcess(pStagedCamera, bUseVbo)) {
        tqCore_LogError(kName, "!tqWorld_PostLoadProcess\n");
        tqWorld_Free();
        tqWorld_KeepFreedMemory(0);
        return 0;
    }
    tqCore_Log(kName, "World was successfully loaded\n");
    pWorld->bWorldLoaded = 1;
    PublishOutputs(&w.out, pCamera, pstrProjectName, piSunElevation, piSunAzimuth);
    return 1;
}
