// Importers: IFC2x3 and IFC4 files through IFC++, glTF 2.0, OBJ and every other format assimp
// reads. Each fills a scene (elements with triangle soups, materials, textures, layers) in
// viewer axes (y up, metres); tqAuthScene_Finish then builds the meshes.
//
// IFC: element types from the classes, parts of windows, doors, roofs, stairs and ramps joined
// to their whole, spaces and openings left out; layers from presentation layers, else from
// storeys; floor numbers from the storeys in order of elevation; labels from names.
// Other formats: one element per node with meshes, layers from the node hierarchy's first
// branching level, element types guessed from node names, units from the file where it names
// them (OBJ carries none: a size-based guess unless given).
#pragma once

#include <string>
#include <vector>

#include "authoring/auth_buffer.h"
#include "authoring/auth_scene.h"

struct tqImportOptions {
    double fUnitScale;  // metres per source unit; 0 = from the file, or guessed for OBJ
    int bZUp;           // the source's vertical axis is z (formats that do not say)
    int iMaxTextureSide;
    int bVerbose;       // log the importer's own messages
    tqAuthProgress pfnProgress;  // optional: reading, building meshes, writing
    void* pProgressUser;
    const char* pstrApplication;  // optional: write a stand-alone viewer on this bare application
    // Texture files are read only from inside the model file's folder and its subfolders (after
    // links and ".." are resolved), and from these further folders and theirs.
    const char* const* ppstrTextureFolders;
    int nTextureFolders;
};

// The largest texture file read; a larger one is named in a warning and left out.
const long long kImportMaxTextureFileBytes = 256LL << 20;

// Defaults: unit from the file, y up, textures of at most 1024 texels a side.
void tqImport_DefaultOptions(tqImportOptions* pOptions);

// Reads an IFC file already loaded into memory. Returns 1; on 0 it has logged the file and the
// reason (not an IFC file, no entities, no geometry).
int tqImport_Ifc(const char* pstrPath, const tqAuthBuffer* pFile, const tqImportOptions* pOptions,
                 tqAuthScene* pScene);
// Splits every flat region of an IFC element's soup (triangles of one material on one plane,
// joined by sides that exactly two of them share) again from its outline, starting at its
// smallest corner, so that the triangles follow the region's shape and not how it was cut
// before. For soups of positions only, every triangle shaded automatically (as IFC's are). A
// region whose outline is not one loop with holes, or that carve cannot split exactly, keeps its
// triangles. Returns 1; on 0 it has logged and the soup is as it was.
int tqImport_SplitFlatRegions(tqAuthSoup* pSoup);
// Reads any format assimp knows (external files such as OBJ materials and textures are found
// beside pstrPath). Returns 1; on 0 it has logged the file and the importer's reason.
int tqImport_Assimp(const char* pstrPath, const tqImportOptions* pOptions, tqAuthScene* pScene);

// The WebP picture a glTF material's base colour texture names through EXT_texture_webp.
struct tqGltfWebpImage {
    int bNamed = 0;                    // the material has one
    std::string strUri;                // a file (or data: URI) reference, or empty
    std::vector<unsigned char> bytes;  // else the picture's bytes from a .glb's binary chunk
};
// One entry per material of the glTF file (.gltf or .glb) in the file's order; empty when the
// file does not use the extension. Returns 1; 0 when the file cannot be read or parsed.
int tqImport_GltfWebpImages(const char* pstrPath, std::vector<tqGltfWebpImage>* pOut);

// The unit an OBJ file is taken to use when none is given: metres when its height is at most
// 100 units, centimetres when that makes it at most 30 m high, else millimetres.
double tqImport_GuessUnitScale(double fHeight);
// Element type suggested by a name (case does not matter): door, window or glass, wall, column,
// beam, floor or slab, roof, stair; objects otherwise.
int tqImport_TypeFromName(const char* pstrName);
// The Windows code page 1252 byte of a Unicode code point, '?' when it has none.
unsigned char tqImport_CodePage1252(unsigned int uiCodePoint);
// A text as the model file keeps it (Windows code page 1252 where the characters allow, "?"
// for the rest), from UTF-8 (bUtf8) or from Latin-1 bytes, into a field of iSize bytes.
void tqImport_TextToCodePage(const char* pstrIn, int bUtf8, char* pstrOut, int iSize);
