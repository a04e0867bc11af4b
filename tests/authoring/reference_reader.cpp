// Reference reader: a second, independent reading of the model format for the tests. Only the
// layout's sizes are shared with the loader and the writer; every record is read here field by
// field with its own code and must come out at the shared size.
#include "tests/authoring/reference_reader.h"

#include <cmath>
#include <cstring>

#include "model/model_file.h"

namespace {

// A cursor over the bytes; every read checks what remains.
struct Cursor {
    // The bytes are only referenced, so the vector must outlive the cursor and keep its size. iPos
    // never passes bytes.size(), which the subtractions in Need and Fits rely on.
    const std::vector<unsigned char>& bytes;
    size_t iPos;
    std::string strError;

    // The first error sticks: once strError is set, every later read fails without moving, so
    // callers may read a whole record and test once at its end. Comparing n with what remains,
    // instead of adding it to iPos, cannot wrap for a huge n.
    bool Need(size_t n, const char* pstrWhat) {
        if (!strError.empty()) return false;
        if (n > bytes.size() - iPos) {
            strError = std::string("truncated at ") + pstrWhat + " (offset " + std::to_string(iPos) + ")";
            return false;
        }
        return true;
    }
    // Built byte by byte, so the result does not depend on the machine's byte order: 44, 1, 0, 0
    // gives 300. A failed read returns 0, which only strError tells from a stored 0.
    uint32_t U32(const char* pstrWhat) {
        if (!Need(4, pstrWhat)) return 0;
        const unsigned char* p = &bytes[iPos];
        iPos += 4;
        return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
    }
    int32_t I32(const char* pstrWhat) { return (int32_t)U32(pstrWhat); }
    uint16_t U16(const char* pstrWhat) {
        if (!Need(2, pstrWhat)) return 0;
        const unsigned char* p = &bytes[iPos];
        iPos += 2;
        return (uint16_t)(p[0] | (p[1] << 8));
    }
    float F32(const char* pstrWhat) {
        uint32_t u = U32(pstrWhat);
        float f;
        // Copying the bits reinterprets them without breaking the aliasing rules. After a failed
        // read the bits are 0 and the value is 0.0.
        memcpy(&f, &u, 4);
        return f;
    }
    void Floats(float* pf, int n, const char* pstrWhat) {
        for (int i = 0; i < n; i++) pf[i] = F32(pstrWhat);
    }
    // On a mismatch the cursor stays at the tag, so the offset in the message is where the tag was
    // expected. pstrTag must be zero-terminated and have at least TQ_MODEL_TAG_SIZE readable
    // bytes.
    bool Tag(const char* pstrTag) {
        if (!Need(TQ_MODEL_TAG_SIZE, pstrTag)) return false;
        if (memcmp(&bytes[iPos], pstrTag, TQ_MODEL_TAG_SIZE) != 0) {
            strError = std::string("missing tag ") + pstrTag + " at offset " + std::to_string(iPos);
            return false;
        }
        iPos += TQ_MODEL_TAG_SIZE;
        return true;
    }
    // The fields read since iStart must make up exactly the layout's record size.
    bool RecordEnds(size_t iStart, size_t iSize, const char* pstrWhat) {
        // After a truncated read the cursor stopped short, so the size would differ too; returning
        // here keeps the original message.
        if (!strError.empty()) return false;
        if (iPos - iStart != iSize) {
            strError = std::string(pstrWhat) + " read as " + std::to_string(iPos - iStart) +
                       " bytes, the layout has " + std::to_string(iSize);
            return false;
        }
        return true;
    }
    // Whether n more records of iSize bytes each can be in what remains.
    bool Fits(int32_t n, size_t iSize) const {
        // The negative test must come before the cast to size_t. Dividing avoids a product that
        // could overflow: with 100 bytes left and records of 30, 3 fit and 4 do not. Callers use
        // this to refuse absurd counts before looping or allocating.
        return n >= 0 && (size_t)n <= (bytes.size() - iPos) / iSize;
    }
    // A fixed text field: the text up to its first zero; false when it has none.
    std::string Text(size_t n, const char* pstrWhat) {
        if (!Need(n, pstrWhat)) return "";
        const char* p = (const char*)&bytes[iPos];
        // The cursor passes the whole field however short the text is; bytes after the first zero
        // are not examined.
        iPos += n;
        size_t iLen = strnlen(p, n);
        if (iLen == n) strError = std::string("unterminated text in ") + pstrWhat;
        return std::string(p, iLen);
    }
    // Bytes other than zero are not an error: the cursor moves on and the caller stores the answer
    // as a flag. False also comes back when the data runs out, and then strError is set.
    bool Zeros(size_t n, const char* pstrWhat) {
        if (!Need(n, pstrWhat)) return false;
        bool bZero = true;
        for (size_t i = 0; i < n; i++) bZero = bZero && bytes[iPos + i] == 0;
        iPos += n;
        return bZero;
    }
};

// Case matters here. The size test must come first, or the subtraction would wrap for a string
// shorter than the ending.
bool EndsWith(const std::string& s, const char* pstrEnd) {
    size_t m = strlen(pstrEnd);
    return s.size() >= m && s.compare(s.size() - m, m, pstrEnd) == 0;
}

// No bounds check here: the caller must have made sure that four bytes can be read.
uint32_t Get32(const unsigned char* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// Reads the header, then vertices, triangle indices, edge indices and surfaces in file order, and
// checks the references last. On false c.strError says why and pMesh may be partly filled.
bool ReadMesh(Cursor& c, tqRefMesh* pMesh) {
    size_t iStart = c.iPos;
    pMesh->uiNumber = c.U32("mesh number");
    uint16_t nVerts = c.U16("vertex count"), nIndices = c.U16("index count"), nEdges = c.U16("edge count");
    pMesh->uiMaterial = c.U32("material");
    pMesh->uiVertexLit = c.U32("vertex-lit flag");
    pMesh->uiReserved18 = c.U32("reserved");
    c.Floats(pMesh->vCenter, 3, "mesh centre");
    c.Floats(pMesh->vHalf, 3, "mesh half");
    pMesh->fRadius = c.F32("mesh radius");
    pMesh->fRadiusSq = c.F32("mesh radius squared");
    pMesh->uiReserved54 = c.U32("reserved");
    pMesh->usSurfaceCountField = c.U16("surface count");
    // The counts read above are used only after this test, which also catches a header cut short.
    if (!c.RecordEnds(iStart, TQ_MODEL_MESH_HEADER_SIZE, "mesh header")) return false;
    if (nIndices % 3 || nEdges % 2) {
        c.strError = "index or edge count not a whole number of triangles or pairs";
        return false;
    }
    // The size is checked as a whole before the vectors are resized, so a false count cannot cause
    // a large allocation or leave the loops reading zeros.
    size_t iData = (size_t)nVerts * TQ_MODEL_VERTEX_SIZE + ((size_t)nIndices + nEdges) * TQ_MODEL_INDEX_SIZE;
    if (!c.Need(iData, "mesh data")) return false;
    pMesh->verts.resize(nVerts);
    static_assert(sizeof(tqRefVertex::af) == TQ_MODEL_VERTEX_SIZE, "a vertex is its eight floats");
    for (auto& v : pMesh->verts) c.Floats(v.af, 8, "vertex");
    pMesh->indices.resize(nIndices);
    for (auto& i : pMesh->indices) i = c.U16("index");
    pMesh->edges.resize(nEdges);
    for (auto& e : pMesh->edges) e = c.U16("edge index");
    // A vertex-lit mesh has no surface records in the file, whatever its count field says. The raw
    // field is kept in usSurfaceCountField so that a test can still look at it.
    int nSurfaces = pMesh->uiVertexLit ? 0 : pMesh->usSurfaceCountField;
    if (!c.Need((size_t)nSurfaces * TQ_MODEL_SURFACE_SIZE, "surfaces")) return false;
    pMesh->surfaces.resize(nSurfaces);
    for (auto& s : pMesh->surfaces) {
        size_t iSurface = c.iPos;
        s.usFirst = c.U16("surface first");
        s.usCount = c.U16("surface count");
        s.fArea = c.F32("surface area");
        if (!c.RecordEnds(iSurface, TQ_MODEL_SURFACE_SIZE, "surface")) return false;
    }
    // These checks are what allow tqRef_Count and tqRef_CastRay to index the vertices without
    // testing.
    for (uint16_t i : pMesh->indices) {
        if (i >= nVerts) {
            c.strError = "index past the mesh's vertices";
            return false;
        }
    }
    for (uint16_t i : pMesh->edges) {
        if (i >= nVerts) {
            c.strError = "edge index past the mesh's vertices";
            return false;
        }
    }
    for (const auto& s : pMesh->surfaces) {
        // A surface may end exactly at the last index: first 6 with 6 indices is accepted when the
        // mesh has 12.
        if ((size_t)s.usFirst + s.usCount > nIndices) {
            c.strError = "surface past the mesh's indices";
            return false;
        }
    }
    return c.strError.empty();
}

}  // namespace

// Works out from the extension and the header how many bytes the image at p takes, because the
// model file stores no length for it. Returns -1 for an unknown extension or an unreadable header.
// The result can exceed n, so the caller must check it against what remains.
long long tqRef_ImageSize(const std::string& strName, const unsigned char* p, size_t n) {
    if (EndsWith(strName, ".dds") || EndsWith(strName, ".DDS")) {
        // A DDS file starts with a 4-byte mark and a 124-byte header, so every offset read below
        // lies inside these 128 bytes.
        if (n < 128 || p[0] != 'D' || p[1] != 'D' || p[2] != 'S') return -1;
        long long h = Get32(p + 12), w = Get32(p + 16), iLevels = Get32(p + 28);
        // DXT1 packs a block of 4 x 4 pixels into 8 bytes; every other format is counted at 16.
        int iBlock = memcmp(p + 84, "DXT1", 4) == 0 ? 8 : 16;
        if (iLevels == 0) iLevels = 1;
        // The values come from unsigned 32-bit fields, so only zero can fail the size tests. 32
        // levels are enough to halve any such size down to 1, and the cap bounds the loop.
        if (iLevels > 32 || w <= 0 || h <= 0) return -1;
        long long iSize = 128;
        for (long long i = 0; i < iLevels; i++) {
            // Sizes round up to whole blocks. For an 8 x 4 DXT1 image with two levels the first
            // takes 2 * 1 * 8 = 16 bytes and the 4 x 2 level one block of 8, so the total is 128 +
            // 24 = 152.
            iSize += ((w + 3) / 4) * ((h + 3) / 4) * iBlock;
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
        }
        return iSize;
    }
    if (EndsWith(strName, ".tga") || EndsWith(strName, ".TGA")) {
        if (n < 18) return -1;
        long long w = p[12] | (p[13] << 8), h = p[14] | (p[15] << 8), b = (p[16] / 8) & 31;
        // Types 2 and 3 are uncompressed, so the size follows from the header; 10 and 11 are
        // run-length coded and must be walked packet by packet.
        if (p[2] == 2 || p[2] == 3) return 18 + w * h * b;
        if (p[2] != 10 && p[2] != 11) return -1;
        long long iPos = 18, nPixels = 0;
        while (nPixels < w * h) {
            if ((size_t)iPos >= n) return -1;
            int iPacket = p[iPos++];
            // The top bit marks a run, which stores one pixel to repeat; otherwise every pixel is
            // stored. The low seven bits hold the count less one. At 3 bytes a pixel, 131 stands
            // for 4 pixels in 3 bytes and 3 for 4 pixels in 12 bytes.
            iPos += (iPacket & 128) ? b : ((iPacket & 127) + 1) * b;
            nPixels += (iPacket & 127) + 1;
        }
        return iPos;
    }
    if (EndsWith(strName, ".bmp") || EndsWith(strName, ".BMP")) {
        if (n < 54) return -1;
        long long iOffset = Get32(p + 10), w = (int32_t)Get32(p + 18), h = (int32_t)Get32(p + 22);
        int iBits = p[28] | (p[29] << 8);
        return iOffset + w * h * (iBits / 8);
    }
    return -1;
}

// Reads the sections in their fixed order: header, environment, textures, elements with their
// meshes, materials, layers. On false *pstrError holds the first error and *pOut whatever was read
// until then; on success *pstrError is not touched.
bool tqRef_Read(const std::vector<unsigned char>& bytes, tqRefModel* pOut, std::string* pstrError) {
    Cursor c{bytes, 0, ""};
    tqRefModel& m = *pOut;
    m = tqRefModel();
    if (!c.Tag(TQ_MODEL_MAGIC)) return *pstrError = c.strError, false;
    m.uiVersion = c.U32("version");
    m.bHeaderReservedZero = c.Zeros(256 + 256 + 8, "header reserved");
    // The record starts at 0 because the magic tag is part of the header; in the later sections
    // the start is taken after the tag.
    if (!c.RecordEnds(0, TQ_MODEL_HEADER_SIZE, "header")) return *pstrError = c.strError, false;
    if (!c.Tag(TQ_MODEL_TAG_ENV)) return *pstrError = c.strError, false;
    size_t iEnv = c.iPos;
    m.strProject = c.Text(TQ_MODEL_PROJECT_NAME_SIZE, "project name");
    c.Floats(m.vCameraPos, 3, "camera position");
    c.Floats(m.vCameraTarget, 3, "camera target");
    m.fSunElevation = c.F32("sun elevation");
    m.fSunAzimuth = c.F32("sun azimuth");
    c.Floats(m.afSunColor, 4, "sun colour");
    c.Floats(m.afSkyColor, 4, "sky colour");
    if (!c.RecordEnds(iEnv, TQ_MODEL_ENV_SIZE, "environment")) return *pstrError = c.strError, false;
    if (!c.Tag(TQ_MODEL_TAG_TEX)) return *pstrError = c.strError, false;
    int32_t nTextures = c.I32("texture count");
    // The header is the least a texture can take, so a count that fails here cannot be true
    // whatever the images' sizes.
    if (!c.Fits(nTextures, TQ_MODEL_TEXTURE_HEADER_SIZE)) {
        *pstrError = "texture count larger than the file";
        return false;
    }
    for (int32_t i = 0; i < nTextures && c.strError.empty(); i++) {
        tqRefTexture t;
        size_t iStart = c.iPos;
        t.strName = c.Text(TQ_MODEL_TEXTURE_NAME_SIZE, "texture name");
        t.iWidth = c.I32("texture width");
        t.iHeight = c.I32("texture height");
        t.fScaleU = c.F32("scale u");
        t.fScaleV = c.F32("scale v");
        bool bZero = c.Zeros(12, "texture reserved");
        t.iUseAlpha = c.I32("use alpha");
        // Zeros must stand before the &&: with the flag first, a false bZero would skip the call
        // and leave the cursor 12 bytes behind. The element and material records depend on the
        // same order.
        t.bReservedZero = c.Zeros(12, "texture reserved") && bZero;
        if (!c.RecordEnds(iStart, TQ_MODEL_TEXTURE_HEADER_SIZE, "texture header")) break;
        long long iImage = tqRef_ImageSize(t.strName, bytes.data() + c.iPos, bytes.size() - c.iPos);
        if (iImage < 0 || !c.Need((size_t)iImage, "texture image")) {
            // Need has already written its own message when the image is cut short; this one is
            // for an image whose size could not be worked out.
            if (c.strError.empty()) c.strError = "unreadable image of texture " + t.strName;
            break;
        }
        t.image.assign(bytes.begin() + (long)c.iPos, bytes.begin() + (long)(c.iPos + iImage));
        c.iPos += (size_t)iImage;
        m.textures.push_back(t);
    }
    if (!c.strError.empty() || !c.Tag(TQ_MODEL_TAG_ELM)) return *pstrError = c.strError, false;
    int32_t nElements = c.I32("element count");
    m.nTotalMeshes = c.I32("total mesh count");
    // The smallest element is its record, a mesh tag and a mesh count, so these three together
    // bound the count.
    if (!c.Fits(nElements, TQ_MODEL_ELEMENT_SIZE + TQ_MODEL_TAG_SIZE + TQ_MODEL_COUNT_SIZE)) {
        *pstrError = "element count larger than the file";
        return false;
    }
    int nMeshesRead = 0;
    for (int32_t i = 0; i < nElements && c.strError.empty(); i++) {
        tqRefElement e;
        size_t iStart = c.iPos;
        e.iNumber = c.I32("element number");
        bool bZero = c.Zeros(16, "element reserved");
        c.Floats(e.vMin, 3, "box min");
        c.Floats(e.vMax, 3, "box max");
        c.Floats(e.vCenter, 3, "box centre");
        c.Floats(e.vHalf, 3, "box half");
        c.Floats(e.vDims, 3, "dimensions");
        e.fRadius = c.F32("radius");
        e.fRadiusSq = c.F32("radius squared");
        e.iSource = c.I32("source number");
        e.strLabel = c.Text(TQ_MODEL_LABEL_SIZE, "label");
        e.iType = c.I32("type");
        e.aiObject[0] = c.I32("object value");
        e.aiObject[1] = c.I32("object value");
        e.iLayer = c.I32("layer");
        e.iFloor = c.I32("floor");
        bZero = c.Zeros(12, "element reserved") && bZero;
        e.fRotation = c.F32("rotation");
        e.bReservedZero = c.Zeros(12, "element reserved") && bZero;
        if (!c.RecordEnds(iStart, TQ_MODEL_ELEMENT_SIZE, "element record")) break;
        if (!c.Tag(TQ_MODEL_TAG_MSH)) break;
        int32_t nMeshes = c.I32("mesh count");
        if (nMeshes < 1 || !c.Fits(nMeshes, TQ_MODEL_MESH_HEADER_SIZE)) {
            c.strError = "mesh count of element " + std::to_string(i) + " is 0 or larger than the file";
            break;
        }
        e.meshes.resize(nMeshes);
        for (auto& mesh : e.meshes) {
            // This leaves only the mesh loop. The element is still appended, but the error ends
            // the outer loop and the test after it returns false.
            if (!ReadMesh(c, &mesh)) break;
            nMeshesRead++;
        }
        m.elements.push_back(e);
    }
    if (!c.strError.empty()) return *pstrError = c.strError, false;
    // The total stands before the elements in the file, so it can be compared only once they have
    // all been read.
    if (nMeshesRead != m.nTotalMeshes) {
        *pstrError = "meshes read differ from the total announced";
        return false;
    }
    if (!c.Tag(TQ_MODEL_TAG_MAT)) return *pstrError = c.strError, false;
    int32_t nMaterials = c.I32("material count");
    if (!c.Fits(nMaterials, TQ_MODEL_MATERIAL_SIZE)) {
        *pstrError = "material count larger than the file";
        return false;
    }
    for (int32_t i = 0; i < nMaterials; i++) {
        tqRefMaterial mat;
        size_t iStart = c.iPos;
        mat.iNumber = c.I32("material number");
        mat.strName = c.Text(TQ_MODEL_MATERIAL_NAME_SIZE, "material name");
        c.Floats(mat.afDiffuse, 4, "diffuse");
        c.Floats(mat.afSpecular, 4, "specular");
        c.Floats(mat.afAmbient, 4, "ambient");
        c.Floats(mat.afEmission, 4, "emission");
        mat.fTransparency = c.F32("transparency");
        mat.fShininess = c.F32("shininess");
        bool bZero = c.Zeros(4, "material reserved");
        mat.iTexture = c.I32("texture");
        bZero = c.Zeros(4, "material reserved") && bZero;
        mat.iIsTransparent = c.I32("is transparent");
        mat.bReservedZero = c.Zeros(4, "material use count") && bZero;
        if (!c.RecordEnds(iStart, TQ_MODEL_MATERIAL_SIZE, "material record")) break;
        m.materials.push_back(mat);
    }
    if (!c.strError.empty() || !c.Tag(TQ_MODEL_TAG_LAY)) return *pstrError = c.strError, false;
    int32_t nLayers = c.I32("layer count");
    if (!c.Fits(nLayers, TQ_MODEL_LAYER_SIZE)) {
        *pstrError = "layer count larger than the file";
        return false;
    }
    for (int32_t i = 0; i < nLayers; i++) {
        tqRefLayer l;
        size_t iStart = c.iPos;
        l.iIndex = c.I32("layer index");
        l.iVisible = c.I32("layer visible");
        l.usExtra = c.U16("layer extra");
        l.strName = c.Text(TQ_MODEL_LAYER_NAME_SIZE, "layer name");
        if (!c.RecordEnds(iStart, TQ_MODEL_LAYER_SIZE, "layer record")) break;
        m.layers.push_back(l);
    }
    if (!c.strError.empty()) return *pstrError = c.strError, false;
    // Bytes after the last layer are not an error; the position is handed out so that the caller
    // can compare it with the file's size.
    m.iBytesRead = c.iPos;
    // Cross-references after the counts.
    for (size_t i = 0; i < m.elements.size(); i++) {
        const tqRefElement& e = m.elements[i];
        // Elements come before the materials and layers they refer to, so their indices can be
        // checked only now that the counts are known.
        if (e.iLayer < 0 || e.iLayer >= nLayers) return *pstrError = "layer index out of range", false;
        for (const auto& mesh : e.meshes) {
            // The index is unsigned, so a stored -1 turns into a huge value and fails this single
            // test. nMaterials is not negative, as Fits has checked.
            if (mesh.uiMaterial >= (uint32_t)nMaterials) return *pstrError = "material index out of range", false;
        }
    }
    for (const auto& mat : m.materials) {
        // Here -1 is accepted besides the numbers of existing textures.
        if (mat.iTexture < -1 || mat.iTexture >= nTextures) return *pstrError = "texture index out of range", false;
    }
    return true;
}

// Needs a model that tqRef_Read accepted, since the indices are used unchecked. Both area sums
// leave out vertex-lit meshes, so the stored surface areas and the area computed from the
// triangles cover the same meshes.
tqRefCounts tqRef_Count(const tqRefModel& model) {
    tqRefCounts counts = {};
    counts.nElements = (int)model.elements.size();
    for (const auto& e : model.elements) {
        for (const auto& mesh : e.meshes) {
            counts.nMeshes++;
            counts.nTriangles += (int)mesh.indices.size() / 3;
            counts.nEdges += (int)mesh.edges.size() / 2;
            if (mesh.uiVertexLit) {
                counts.nVertexLit++;
                continue;
            }
            counts.nSurfaces += (int)mesh.surfaces.size();
            for (const auto& s : mesh.surfaces) counts.fSurfaceArea += s.fArea;
            for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
                // The position is the last three of a vertex's eight floats, hence the offset of
                // 5.
                const float* a = mesh.verts[mesh.indices[t]].af + 5;
                const float* b = mesh.verts[mesh.indices[t + 1]].af + 5;
                const float* c = mesh.verts[mesh.indices[t + 2]].af + 5;
                double u[3] = {(double)b[0] - a[0], (double)b[1] - a[1], (double)b[2] - a[2]};
                double v[3] = {(double)c[0] - a[0], (double)c[1] - a[1], (double)c[2] - a[2]};
                double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
                // Half the length of the edges' cross product: legs of 3 and 4 at a right angle
                // give a length of 12 and an area of 6.
                counts.fTriangleArea += 0.5 * sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            }
        }
    }
    return counts;
}

// Tests every triangle of the accepted meshes, without any index, and keeps the nearest hit. The
// result is in multiples of vDir's length, so it is a distance only for a unit vector. Without a
// hit it returns fMax and sets *piElement to -1; a null pfnAccept takes every mesh.
float tqRef_CastRay(const tqRefModel& model, const float vOrigin[3], const float vDir[3], float fMax,
                    tqRefAccept pfnAccept, int* piElement) {
    float fBest = fMax;
    if (piElement) *piElement = -1;
    for (size_t i = 0; i < model.elements.size(); i++) {
        const tqRefElement& e = model.elements[i];
        for (size_t m = 0; m < e.meshes.size(); m++) {
            if (pfnAccept && !pfnAccept(model, (int)i, (int)m)) continue;
            const tqRefMesh& mesh = e.meshes[m];
            for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
                const float* a = mesh.verts[mesh.indices[t]].af + 5;
                const float* b = mesh.verts[mesh.indices[t + 1]].af + 5;
                const float* c = mesh.verts[mesh.indices[t + 2]].af + 5;
                double e1[3] = {(double)b[0] - a[0], (double)b[1] - a[1], (double)b[2] - a[2]};
                double e2[3] = {(double)c[0] - a[0], (double)c[1] - a[1], (double)c[2] - a[2]};
                double p[3] = {vDir[1] * e2[2] - vDir[2] * e2[1], vDir[2] * e2[0] - vDir[0] * e2[2],
                               vDir[0] * e2[1] - vDir[1] * e2[0]};
                double fDet = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
                // Near zero the ray runs parallel to the triangle or the triangle has no area, and
                // the divisions below would be meaningless. Only the magnitude is tested, so
                // triangles are hit from both sides.
                if (fabs(fDet) < 1e-12) continue;
                double s[3] = {(double)vOrigin[0] - a[0], (double)vOrigin[1] - a[1], (double)vOrigin[2] - a[2]};
                double u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) / fDet;
                if (u < 0 || u > 1) continue;
                double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
                double v = (vDir[0] * q[0] + vDir[1] * q[1] + vDir[2] * q[2]) / fDet;
                // u and v are the hit's weights along the two edges, and inside the triangle
                // neither is negative and their sum is at most 1. For corners (0,0,0), (1,0,0),
                // (0,1,0) and a ray from (0.25,0.25,2) along (0,0,-1), both are 0.25 and fT is 2.
                if (v < 0 || u + v > 1) continue;
                double fT = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / fDet;
                // The lower bound drops hits behind the origin or practically on it. Since fBest
                // starts at fMax and the test is strict, a hit at exactly fMax does not count, and
                // of two equal hits the earlier element stays.
                if (fT > 1e-5 && fT < fBest) {
                    fBest = (float)fT;
                    if (piElement) *piElement = (int)i;
                }
            }
        }
    }
    return fBest;
}
