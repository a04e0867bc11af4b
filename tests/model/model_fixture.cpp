// Test fixture builder: writes model files field by field in the layout the loader reads.
#include "tests/model/model_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/bytes.h"

namespace {

// Serialises an in-memory model description into the bytes of a model file and builds simple
// meshes to put in it. tqFx_WriteModel walks the sections in file order, and WriteElement and
// WriteMesh nest inside the element section. They all append through one Writer, whose current
// size doubles as the file offset, so an offset must be noted just before its field is written.
// The mesh builders fill descriptions that are ready to write, and the tqFx_Put functions patch
// finished bytes at recorded offsets.
struct Writer {
    std::vector<unsigned char>& out;
    // Null when the caller wants no vertex ranges; WriteMesh checks this before adding to it.
    std::vector<std::pair<size_t, size_t>>* pRanges;
    void Bytes(const void* p, size_t n) {
        const unsigned char* pc = (const unsigned char*)p;
        out.insert(out.end(), pc, pc + n);
    }
    void Zero(size_t n) { out.insert(out.end(), n, 0); }
    void U16(uint16_t v) {
        unsigned char b[2];
        tqLe_PutU16(b, v);
        Bytes(b, 2);
    }
    void U32(uint32_t v) {
        unsigned char b[4];
        tqLe_PutU32(b, v);
        Bytes(b, 4);
    }
    void I32(int32_t v) { U32((uint32_t)v); }
    void F32(float f) {
        unsigned char b[4];
        tqLe_PutF32(b, f);
        Bytes(b, 4);
    }
    void F3(const float* v) {
        for (int i = 0; i < 3; i++) F32(v[i]);
    }
    // Fixed-width text: the field starts as zeros and at most iField - 1 characters are copied, so
    // a terminator remains even when the text is cut. A 260-byte label keeps up to 259 characters.
    // iField must be at least 1.
    void Text(const std::string& s, size_t iField) {
        std::vector<unsigned char> field(iField, 0);
        memcpy(field.data(), s.data(), std::min(s.size(), iField - 1));
        Bytes(field.data(), iField);
    }
    // Exactly three characters go out, without a terminator.
    void Tag(const char* p) { Bytes(p, 3); }
    size_t Pos() const { return out.size(); }
};

// Gives the box as centre and half extent: x from 1 to 5 yields centre 3 and half 2.
void MeshBox(const tqFxMesh& m, float* vCenter, float* vHalf) {
    float vMin[3] = {1e30f, 1e30f, 1e30f}, vMax[3] = {-1e30f, -1e30f, -1e30f};
    for (const tqFxVertex& v : m.verts) {
        for (int i = 0; i < 3; i++) {
            vMin[i] = std::min(vMin[i], v.vPos[i]);
            vMax[i] = std::max(vMax[i], v.vPos[i]);
        }
    }
    // Without vertices the huge starting bounds would remain, so an empty mesh gets a zero box at
    // the origin.
    if (m.verts.empty()) {
        for (int i = 0; i < 3; i++) vMin[i] = vMax[i] = 0.0f;
    }
    for (int i = 0; i < 3; i++) {
        vCenter[i] = (vMin[i] + vMax[i]) * 0.5f;
        vHalf[i] = (vMax[i] - vMin[i]) * 0.5f;
    }
}

void ElementBox(const tqFxElement& e, float* vMin, float* vMax) {
    // An override is copied as given, unchecked against the vertices, so a test can write a box
    // that disagrees with the geometry.
    if (e.bBoxOverride) {
        memcpy(vMin, e.vMin, 12);
        memcpy(vMax, e.vMax, 12);
        return;
    }
    for (int i = 0; i < 3; i++) {
        vMin[i] = 1e30f;
        vMax[i] = -1e30f;
    }
    for (const tqFxMesh& m : e.meshes) {
        for (const tqFxVertex& v : m.verts) {
            for (int i = 0; i < 3; i++) {
                vMin[i] = std::min(vMin[i], v.vPos[i]);
                vMax[i] = std::max(vMax[i], v.vPos[i]);
            }
        }
    }
}

std::string Key(const char* pstrKind, size_t a) { return std::string(pstrKind) + "." + std::to_string(a); }
std::string Key(const char* pstrKind, size_t a, size_t b) {
    return Key(pstrKind, a) + "." + std::to_string(b);
}

// The header is 60 packed bytes, followed by vertices, indices, edges and surfaces. Its offset
// therefore reaches the unnamed fields too: the vertex count is at header + 4 and the material at
// header + 10.
void WriteMesh(Writer& w, const tqFxMesh& m, size_t e, size_t j, tqFxOffsets* off) {
    if (off) (*off)[Key("mesh", e, j) + ".header"] = w.Pos();
    float vCenter[3], vHalf[3];
    MeshBox(m, vCenter, vHalf);
    w.U32(0);
    // The counts are narrowed to 16 bits, so a mesh must keep each of its lists at 65535 entries
    // or fewer.
    w.U16((uint16_t)m.verts.size());
    w.U16((uint16_t)m.indices.size());
    w.U16((uint16_t)m.edges.size());
    w.U32(m.uiMaterial);
    w.U32(m.uiVertexLit);
    w.U32(0);
    w.F3(vCenter);
    w.F3(vHalf);
    // Radius of the sphere around the box, then its square: half extents 3, 4, 0 give 5 and 25.
    float fRadius = sqrtf(vHalf[0] * vHalf[0] + vHalf[1] * vHalf[1] + vHalf[2] * vHalf[2]);
    w.F32(fRadius);
    w.F32(fRadius * fRadius);
    w.U32(0);
    // The override changes only this count, not the records written below, which lets a test make
    // the two disagree. Zero is a valid override; a negative value means the real count.
    w.U16(m.iSurfaceCountOverride >= 0 ? (uint16_t)m.iSurfaceCountOverride : (uint16_t)m.surfaces.size());
    if (off) (*off)[Key("mesh", e, j) + ".verts"] = w.Pos();
    // Noted before the vertices are written, while Pos() is still the start of the block. The size
    // holds because a vertex is eight 4-byte floats, all written: three vertices take 96 bytes.
    if (w.pRanges) w.pRanges->push_back({w.Pos(), m.verts.size() * sizeof(tqFxVertex)});
    for (const tqFxVertex& v : m.verts) {
        w.F32(v.fU);
        w.F32(v.fV);
        w.F3(v.vNormal);
        w.F3(v.vPos);
    }
    if (off) (*off)[Key("mesh", e, j) + ".indices"] = w.Pos();
    for (uint16_t i : m.indices) w.U16(i);
    if (off) (*off)[Key("mesh", e, j) + ".edges"] = w.Pos();
    for (uint16_t i : m.edges) w.U16(i);
    if (off) (*off)[Key("mesh", e, j) + ".surfaces"] = w.Pos();
    // A mesh with a nonzero uiVertexLit gets no surface records, though its header still carries
    // the count.
    if (m.uiVertexLit == 0) {
        for (const tqFxSurface& s : m.surfaces) {
            w.U16(s.usFirst);
            w.U16(s.usCount);
            w.F32(s.fArea);
        }
    }
}

// The element's index serves as its id and as the number in its offset names. A null off skips the
// recording for the element and its meshes.
void WriteElement(Writer& w, const tqFxElement& e, size_t i, tqFxOffsets* off) {
    float vMin[3], vMax[3], vCenter[3], vHalf[3];
    ElementBox(e, vMin, vMax);
    for (int k = 0; k < 3; k++) {
        vCenter[k] = (vMin[k] + vMax[k]) * 0.5f;
        vHalf[k] = (vMax[k] - vMin[k]) * 0.5f;
    }
    size_t iStart = w.Pos();
    w.I32((int32_t)i);
    w.Zero(16);
    if (off) (*off)[Key("element", i) + ".box"] = w.Pos();
    w.F3(vMin);
    w.F3(vMax);
    w.F3(vCenter);
    w.F3(vHalf);
    w.F3(vHalf);
    float fRadius = sqrtf(vHalf[0] * vHalf[0] + vHalf[1] * vHalf[1] + vHalf[2] * vHalf[2]);
    w.F32(fRadius);
    w.F32(fRadius * fRadius);
    w.I32(1000 + (int32_t)i);
    w.Text(e.strLabel, 260);
    if (off) (*off)[Key("element", i) + ".type"] = w.Pos();
    w.I32(e.iType);
    w.Zero(8);
    if (off) (*off)[Key("element", i) + ".layer"] = w.Pos();
    w.I32(e.iLayer);
    w.I32(e.iFloor);
    w.Zero(12);
    w.F32(0.0f);
    w.Zero(12);
    (void)iStart;
    w.Tag("MSH");
    // Points at the mesh count, after the tag; the first mesh header follows four bytes later.
    if (off) (*off)[Key("element", i) + ".meshes"] = w.Pos();
    w.I32((int32_t)e.meshes.size());
    for (size_t j = 0; j < e.meshes.size(); j++) WriteMesh(w, e.meshes[j], i, j, off);
}

tqFxVertex Vertex(const float* p, const float* n, float u, float v) {
    tqFxVertex x;
    x.fU = u;
    x.fV = v;
    memcpy(x.vNormal, n, 12);
    memcpy(x.vPos, p, 12);
    return x;
}

}  // namespace

std::vector<unsigned char> tqFx_WriteModel(const tqFxModel& model, tqFxOffsets* pOffsets,
                                           std::vector<std::pair<size_t, size_t>>* pVertexRanges) {
    std::vector<unsigned char> out;
    out.reserve(1 << 16);
    Writer w{out, pVertexRanges};
    tqFxOffsets off;
    w.Bytes("AMB", 3);
    // The three-byte tag puts the version at offset 3. With the 520 zero bytes after it, the ENV
    // tag lands at 527.
    off["version"] = w.Pos();
    w.U32(model.uiVersion);
    w.Zero(256 + 256 + 4 + 4);
    off["tag.ENV"] = w.Pos();
    w.Tag("ENV");
    w.Text(model.strProject, 256);
    off["environment.camera"] = w.Pos();
    w.F3(model.vCameraPos);
    w.F3(model.vCameraTarget);
    w.F32(model.fSunElevation);
    w.F32(model.fSunAzimuth);
    for (float f : model.fSunColor) w.F32(f);
    for (float f : model.fSkyColor) w.F32(f);

    off["tag.TEX"] = w.Pos();
    w.Tag("TEX");
    off["textures.count"] = w.Pos();
    w.I32((int32_t)model.textures.size());
    for (size_t i = 0; i < model.textures.size(); i++) {
        const tqFxTexture& t = model.textures[i];
        off[Key("texture", i)] = w.Pos();
        w.Text(t.strName, 128);
        w.I32(t.iWidth);
        w.I32(t.iHeight);
        w.F32(1.0f);
        w.F32(1.0f);
        w.Zero(12);
        w.I32(t.bUseAlpha);
        w.Zero(12);
        // No byte size is written ahead of the image, so where the next record starts follows from
        // the image data alone.
        w.Bytes(t.image.data(), t.image.size());
    }

    off["tag.ELM"] = w.Pos();
    w.Tag("ELM");
    off["elements.count"] = w.Pos();
    w.I32((int32_t)model.elements.size());
    size_t nMeshes = 0;
    for (const tqFxElement& e : model.elements) nMeshes += e.meshes.size();
    off["meshes.total"] = w.Pos();
    // The sum over all elements, unless a test forces another total; 0 counts as forced, since
    // only negative values mean no override.
    w.I32(model.iTotalMeshOverride >= 0 ? model.iTotalMeshOverride : (int32_t)nMeshes);
    for (size_t i = 0; i < model.elements.size(); i++)
        WriteElement(w, model.elements[i], i, pOffsets ? &off : nullptr);

    off["tag.MAT"] = w.Pos();
    w.Tag("MAT");
    off["materials.count"] = w.Pos();
    w.I32((int32_t)model.materials.size());
    for (size_t i = 0; i < model.materials.size(); i++) {
        const tqFxMaterial& m = model.materials[i];
        w.I32((int32_t)i);
        w.Text(m.strName, 512);
        for (float f : m.fDiffuse) w.F32(f);
        // Three groups of four values, each 0.2, 0.2, 0.2, 1.0: the remainder 3 picks the last of
        // each group.
        for (int k = 0; k < 12; k++) w.F32(k % 4 == 3 ? 1.0f : 0.2f);
        w.F32(m.bIsTransparent ? 0.5f : 0.0f);
        w.F32(16.0f);
        w.U32(0);
        off[Key("material", i) + ".texture"] = w.Pos();
        w.I32(m.iTexture);
        w.U32(0);
        w.I32(m.bIsTransparent);
        w.U32(0);
    }

    off["tag.LAY"] = w.Pos();
    w.Tag("LAY");
    off["layers.count"] = w.Pos();
    w.I32((int32_t)model.layers.size());
    for (size_t i = 0; i < model.layers.size(); i++) {
        off[Key("layer", i)] = w.Pos();
        w.I32((int32_t)i);
        w.I32(model.layers[i].bVisible);
        w.U16(0);
        w.Text(model.layers[i].strName, 258);
    }
    // Taken before the trailer, so it marks the end of the last layer record even when extra bytes
    // follow.
    off["end"] = w.Pos();
    w.Bytes(model.trailer.data(), model.trailer.size());
    // Replaces whatever the caller's map held, so offsets from an earlier model cannot linger.
    if (pOffsets) *pOffsets = off;
    return out;
}

tqFxMesh tqFx_TriangleMesh() {
    tqFxMesh tri;
    for (int i = 0; i < 3; i++) {
        // The squared y gives (0,0), (1,1) and (2,4), which keeps the three points off one line.
        tqFxVertex v = {0.5f * i, 0.25f, {0, 0, 1}, {(float)i, (float)(i * i), 1.5f}};
        tri.verts.push_back(v);
    }
    tri.indices = {0, 1, 2};
    tri.edges = {0, 2};
    tri.surfaces = {{0, 3, 0.75f}};
    return tri;
}

// The normal is (b - a) x (c - a), so a, b and c must not lie on one line, or the division by its
// length fails. The corner d enters neither normal nor area; it must complete a parallelogram for
// the area to hold.
tqFxMesh tqFx_QuadMesh(const float* a, const float* b, const float* c, const float* d, uint32_t uiMaterial) {
    tqFxMesh m;
    m.uiMaterial = uiMaterial;
    float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    float v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    float fLength = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (float& f : n) f /= fLength;
    m.verts = {Vertex(a, n, 0, 0), Vertex(b, n, 1, 0), Vertex(c, n, 1, 1), Vertex(d, n, 0, 1)};
    m.indices = {0, 1, 2, 0, 2, 3};
    m.edges = {0, 1, 1, 2, 2, 3, 3, 0};
    // For a = (0,0,0), b = (2,0,0), c = (2,3,0) the product is (0,0,6): normal (0,0,1), area 6.
    // The length was saved before the normal was scaled to 1.
    float fArea = fLength;  // |u x v| is the area of the two triangles of a parallelogram
    m.surfaces = {{0, 6, fArea}};
    return m;
}

tqFxMesh tqFx_BoxMesh(const float* lo, const float* hi, uint32_t uiMaterial) {
    tqFxMesh m;
    m.uiMaterial = uiMaterial;
    // Each face: outward normal axis and sign, then its corners counter-clockwise from outside.
    for (int iAxis = 0; iAxis < 3; iAxis++) {
        for (int iSign = 0; iSign < 2; iSign++) {
            // Taking the next two axes cyclically makes u x v point along +iAxis, for example z x
            // x = y. Counter-clockwise order in (u, v) thus faces outward on the positive side.
            int u = (iAxis + 1) % 3, v = (iAxis + 2) % 3;
            float n[3] = {0, 0, 0};
            n[iAxis] = iSign ? 1.0f : -1.0f;
            float p[4][3];
            const float auv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (int k = 0; k < 4; k++) {
                p[k][iAxis] = iSign ? hi[iAxis] : lo[iAxis];
                // Swap the in-plane order on the negative face to keep the outward winding.
                float fu = iSign ? auv[k][0] : auv[k][1], fv = iSign ? auv[k][1] : auv[k][0];
                p[k][u] = fu ? hi[u] : lo[u];
                p[k][v] = fv ? hi[v] : lo[v];
            }
            // Both starts are read before this face is appended. Each face has its own four
            // vertices, because normals differ at shared corners. The second face has us = 4 and
            // usFirst = 6, so its indices are 4, 5, 6, 4, 6, 7.
            uint16_t us = (uint16_t)m.verts.size();
            for (int k = 0; k < 4; k++) m.verts.push_back(Vertex(p[k], n, auv[k][0], auv[k][1]));
            uint16_t usFirst = (uint16_t)m.indices.size();
            for (uint16_t i : {0, 1, 2, 0, 2, 3}) m.indices.push_back((uint16_t)(us + i));
            for (uint16_t i : {0, 1, 1, 2, 2, 3, 3, 0}) m.edges.push_back((uint16_t)(us + i));
            float fArea = (hi[u] - lo[u]) * (hi[v] - lo[v]);
            // usFirst is a position in the index list, not a vertex number; the six indices are
            // the face's two triangles.
            m.surfaces.push_back({usFirst, 6, fArea});
        }
    }
    return m;
}

tqFxElement tqFx_BoxElement(const float* vMin, const float* vMax, int iType, int iLayer,
                            uint32_t uiMaterial) {
    tqFxElement e;
    e.iType = iType;
    e.iLayer = iLayer;
    e.meshes.push_back(tqFx_BoxMesh(vMin, vMax, uiMaterial));
    return e;
}

// Changes four bytes in place and never grows the vector, so iOffset + 4 must not exceed its size.
void tqFx_PutU32(std::vector<unsigned char>& bytes, size_t iOffset, uint32_t uiValue) {
    tqLe_PutU32(&bytes[iOffset], uiValue);
}
void tqFx_PutU16(std::vector<unsigned char>& bytes, size_t iOffset, uint16_t usValue) {
    tqLe_PutU16(&bytes[iOffset], usValue);
}
void tqFx_PutF32(std::vector<unsigned char>& bytes, size_t iOffset, float fValue) {
    tqLe_PutF32(&bytes[iOffset], fValue);
}
