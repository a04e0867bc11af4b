// Import through assimp: glTF 2.0, OBJ and every other format it reads.
//
// One element per node that carries meshes, with the node's accumulated transform. Layers come
// from the first level of the hierarchy that branches, so a file of named objects or groups
// keeps them apart. Textures (PNG, JPEG, WebP and the like, in files beside the model or
// embedded) become DDS textures; a file name that differs only in case is still found, an OBJ
// opacity map becomes the texture's alpha, and a texture that cannot be used is named in a
// warning. Texture files are read only from the model's folder tree (and folders the options
// allow), only regular files, and none larger than kImportMaxTextureFileBytes. glTF's linear colour factors and vertex colours (their mean tints the material)
// become display colours.
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "authoring/import.h"
#include "core/log.h"
#include "core/core.h"
#include "platform/system.h"

namespace {

const char* const kName = "tqImport_Assimp";

struct tqAssimpWork {
    const aiScene* pSource;
    tqAuthScene* pScene;
    const tqImportOptions* pOptions;
    std::string strFolder;  // of the model file, ending in "/"
    std::vector<std::filesystem::path> textureRoots;  // resolved: the model's folder, allowed folders
    double fScale;
    bool bZUp;
    std::map<std::pair<unsigned, unsigned>, int> materialOfSource;  // (source, vertex colour key)
    std::map<std::string, int> textureOfPath;
    int nTexturesMissing;
    bool bLinearColours;  // glTF: factors are linear, materials keep display colours
    std::vector<tqGltfWebpImage> webpOfMaterial;  // glTF's WebP textures, which assimp skips
};

std::string FolderOf(const char* pstrPath) {
    std::string s(pstrPath);
    size_t i = s.find_last_of("/\\");
    return i == std::string::npos ? std::string() : s.substr(0, i + 1);
}

std::string BaseName(const std::string& s) {
    size_t i = s.find_last_of("/\\");
    return i == std::string::npos ? s : s.substr(i + 1);
}

// The file name without folder and extension.
std::string StemOf(const char* pstrPath) {
    std::string s = BaseName(pstrPath);
    size_t i = s.find_last_of('.');
    return i == std::string::npos || i == 0 ? s : s.substr(0, i);
}

bool SameNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i])) return false;
    }
    return true;
}

// The file a texture reference names, beside the model. Models made on systems that ignore case
// name "SP_LUK.JPG" for "sp_luk.jpg": when the exact name is missing, each part of the path is
// looked up ignoring case. Empty when nothing matches; whatever is found (a folder, a device)
// is for ReadTextureFile to accept or refuse, so that the warning can say why.
std::string ResolveTextureFile(const std::string& strFolder, const std::string& strReference) {
    std::string strFile = strReference;
    for (char& c : strFile) {
        if (c == '\\') c = '/';
    }
    if (strFile.empty()) return std::string();
    if (strFile[0] != '/') strFile = strFolder + strFile;
    std::error_code error;
    if (std::filesystem::exists(strFile, error)) return strFile;
    std::string strBase = strReference[0] == '/' ? std::string("/") : strFolder;
    std::string strRest = strReference[0] == '/' ? strFile.substr(1) : strFile.substr(strFolder.size());
    std::filesystem::path found(strBase.empty() ? std::string(".") : strBase);
    size_t iStart = 0;
    while (iStart <= strRest.size()) {
        size_t iEnd = strRest.find('/', iStart);
        if (iEnd == std::string::npos) iEnd = strRest.size();
        std::string strPart = strRest.substr(iStart, iEnd - iStart);
        iStart = iEnd + 1;
        if (strPart.empty() || strPart == ".") continue;
        std::filesystem::path next = found / strPart;
        if (!std::filesystem::exists(next, error)) {
            // Of several spellings the first in byte order wins, whatever order the folder lists.
            std::string strMatch;
            for (std::filesystem::directory_iterator it(found, error), end; !error && it != end; it.increment(error)) {
                std::string strName = it->path().filename().string();
                if (SameNoCase(strName, strPart) && (strMatch.empty() || strName < strMatch)) strMatch = strName;
            }
            if (strMatch.empty()) return std::string();
            next = found / strMatch;
        }
        found = next;
    }
    return std::filesystem::exists(found, error) ? found.string() : std::string();
}

// 1 when the resolved path lies in the resolved folder or below it.
bool InsideFolder(const std::filesystem::path& folder, const std::filesystem::path& path) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;  // a final separator
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

// Reads the texture file a model names. A model is outside input: its references may point
// anywhere (an absolute path, "../", a link out of its folder, a device or a pipe that never
// ends), so only regular files inside the model's folder tree or a folder the options allow
// are read, and none larger than kImportMaxTextureFileBytes. Each refusal is named in a
// warning. Returns 1; 0 when refused or unreadable.
int ReadTextureFile(const tqAssimpWork* pWork, const std::string& strReference, const std::string& strFile,
                    tqAuthBuffer* pOut) {
    memset(pOut, 0, sizeof(*pOut));
    const char* pstrReference = strReference.c_str();
    std::error_code error;
    std::filesystem::path real = std::filesystem::canonical(strFile, error);
    if (error) {
        tqCore_LogError(kName, "warning: texture '%s' cannot be found ('%s': %s)\n", pstrReference, strFile.c_str(),
                        error.message().c_str());
        return 0;
    }
    bool bInside = false;
    for (const std::filesystem::path& root : pWork->textureRoots) bInside = bInside || InsideFolder(root, real);
    if (!bInside) {
        tqCore_LogError(kName,
                        "warning: texture '%s' is outside the model's folder ('%s'); ambconv --texture-folder "
                        "allows another folder\n",
                        pstrReference, real.c_str());
        return 0;
    }
    FILE* pFile = nullptr;
    long long iSize = 0;
    int iOpen = tqFile_OpenRegular(real.c_str(), &pFile, &iSize);
    if (iOpen < 0) {
        tqCore_LogError(kName, "warning: texture '%s' is not a regular file ('%s')\n", pstrReference, real.c_str());
        return 0;
    }
    if (iOpen == 0) {
        tqCore_LogError(kName, "warning: texture '%s' cannot be opened ('%s': %s)\n", pstrReference, real.c_str(),
                        strerror(errno));
        return 0;
    }
    const long long kMegabyte = 1 << 20;
    // The size is checked again while reading: the file may grow after it was opened.
    int bTooLarge = iSize > kImportMaxTextureFileBytes, bError = 0;
    unsigned char acChunk[65536];
    size_t n;
    while (!bTooLarge && (n = fread(acChunk, 1, sizeof(acChunk), pFile)) > 0) {
        if ((long long)(pOut->iSize + n) > kImportMaxTextureFileBytes) bTooLarge = 1;
        else if (!tqAuthBuffer_PutBytes(pOut, acChunk, n)) break;
    }
    bError = !bTooLarge && ferror(pFile);
    fclose(pFile);
    if (bTooLarge) {
        tqCore_LogError(kName, "warning: texture '%s' is larger than %lld MB ('%s', %lld MB); it is left out\n",
                        pstrReference, kImportMaxTextureFileBytes / kMegabyte, real.c_str(),
                        (std::max(iSize, (long long)pOut->iSize) + kMegabyte - 1) / kMegabyte);
    } else if (bError || pOut->bFailed) {
        tqCore_LogError(kName, "warning: texture '%s' could not be read ('%s'%s)\n", pstrReference, real.c_str(),
                        bError ? "" : ": out of memory");
    }
    if (bTooLarge || bError || pOut->bFailed) {
        tqAuthBuffer_Free(pOut);
        return 0;
    }
    return 1;
}

// The picture of an embedded image ("*0" or a name the file embeds) or of a file beside the
// model; pstrName receives the name the texture keeps. Returns 1; 0 when it cannot be read.
int ReadPicture(tqAssimpWork* pWork, const std::string& strPath, tqAuthPicture* pPicture, std::string* pstrName) {
    memset(pPicture, 0, sizeof(*pPicture));
    *pstrName = BaseName(strPath);
    if (strPath.compare(0, 5, "*webp") == 0) {
        size_t iMaterial = (size_t)atoi(strPath.c_str() + 5);
        if (iMaterial >= pWork->webpOfMaterial.size()) return 0;
        const std::vector<unsigned char>& bytes = pWork->webpOfMaterial[iMaterial].bytes;
        *pstrName = "EmbeddedWebp" + std::to_string(iMaterial);
        return !bytes.empty() && tqAuthImage_Decode(bytes.data(), (int)bytes.size(), pstrName->c_str(), pPicture);
    }
    const aiTexture* pEmbedded = pWork->pSource->GetEmbeddedTexture(strPath.c_str());
    if (pEmbedded && pEmbedded->mHeight > 0) {
        // Uncompressed embedded texels (BGRA, top row first).
        if (!tqAuthPicture_Alloc(pPicture, (int)pEmbedded->mWidth, (int)pEmbedded->mHeight)) return 0;
        for (unsigned y = 0; y < pEmbedded->mHeight; y++) {
            for (unsigned x = 0; x < pEmbedded->mWidth; x++) {
                const aiTexel& t = pEmbedded->pcData[(size_t)(pEmbedded->mHeight - 1 - y) * pEmbedded->mWidth + x];
                unsigned char* p = pPicture->pucPixels + 4 * ((size_t)y * pEmbedded->mWidth + x);
                p[0] = t.r;
                p[1] = t.g;
                p[2] = t.b;
                p[3] = t.a;
            }
        }
        return 1;
    }
    if (pEmbedded) {
        if (pstrName->empty() || (*pstrName)[0] == '*') *pstrName = "Embedded" + pstrName->substr(pstrName->empty() ? 0 : 1);
        return tqAuthImage_Decode((const unsigned char*)pEmbedded->pcData, (int)pEmbedded->mWidth, strPath.c_str(), pPicture);
    }
    std::string strFile = ResolveTextureFile(pWork->strFolder, strPath);
    tqAuthBuffer file;
    memset(&file, 0, sizeof(file));
    if (strFile.empty() || !ReadTextureFile(pWork, strPath, strFile, &file)) return 0;
    int bOk = tqAuthImage_Decode(file.pucData, (int)file.iSize, strPath.c_str(), pPicture);
    tqAuthBuffer_Free(&file);
    return bOk;
}

// An OBJ opacity map ("map_d") becomes the alpha of the colour picture, so that leaves and
// fences are cut out rather than drawn as black squares. Without a colour picture the texels
// are white and the material's colour shows through. Returns 1; 0 when out of memory.
int ApplyOpacity(const tqAuthPicture* pOpacity, tqAuthPicture* pColour) {
    if (!pColour->pucPixels) {
        if (!tqAuthPicture_Alloc(pColour, pOpacity->iWidth, pOpacity->iHeight)) return 0;
        memset(pColour->pucPixels, 255, (size_t)pOpacity->iWidth * pOpacity->iHeight * 4);
    }
    bool bGrey = !tqAuthPicture_HasAlpha(pOpacity);
    for (int y = 0; y < pColour->iHeight; y++) {
        int sy = (int)((long long)y * pOpacity->iHeight / pColour->iHeight);
        for (int x = 0; x < pColour->iWidth; x++) {
            int sx = (int)((long long)x * pOpacity->iWidth / pColour->iWidth);
            const unsigned char* s = pOpacity->pucPixels + 4 * ((size_t)sy * pOpacity->iWidth + sx);
            // A grey map carries the opacity in its brightness, one with alpha in its alpha.
            int iAlpha = bGrey ? (s[0] * 77 + s[1] * 150 + s[2] * 29) >> 8 : s[3];
            unsigned char* d = pColour->pucPixels + 4 * ((size_t)y * pColour->iWidth + x);
            d[3] = (unsigned char)(d[3] * iAlpha / 255);
        }
    }
    return 1;
}

// The texture of a colour picture and an optional opacity map (either may be empty, not both);
// -1 when it cannot be made, which is named in a warning.
int TextureFor(tqAssimpWork* pWork, const std::string& strPath, const std::string& strOpacity) {
    std::string strKey = strPath + "\n" + strOpacity;
    auto it = pWork->textureOfPath.find(strKey);
    if (it != pWork->textureOfPath.end()) return it->second;
    int iTexture = -1;
    tqAuthPicture picture, opacity;
    memset(&picture, 0, sizeof(picture));
    memset(&opacity, 0, sizeof(opacity));
    std::string strName, strOpacityName;
    int bOk = strPath.empty() || ReadPicture(pWork, strPath, &picture, &strName);
    if (!bOk) {
        tqCore_LogError(kName, "warning: texture '%s' could not be read; its material stays untextured\n", strPath.c_str());
    }
    if (bOk && !strOpacity.empty()) {
        if (ReadPicture(pWork, strOpacity, &opacity, &strOpacityName) && ApplyOpacity(&opacity, &picture)) {
            if (strName.empty()) strName = strOpacityName;
        } else {
            tqCore_LogError(kName, "warning: opacity map '%s' could not be read; its material stays opaque\n",
                            strOpacity.c_str());
        }
    }
    if (picture.pucPixels) {
        iTexture = tqAuthScene_AddPictureTexture(pWork->pScene, strName.c_str(), &picture,
                                                 pWork->pOptions->iMaxTextureSide, 1.0f);
        if (iTexture < 0) tqCore_LogError(kName, "warning: texture '%s' could not be stored\n", strName.c_str());
    }
    if (iTexture < 0) pWork->nTexturesMissing++;
    tqAuthPicture_Free(&picture);
    tqAuthPicture_Free(&opacity);
    pWork->textureOfPath[strKey] = iTexture;
    return iTexture;
}

// glTF keeps its colour factors linear; the materials hold the colours as shown (sRGB).
float DisplayColour(float fLinear) {
    if (!(fLinear > 0.0f)) return 0.0f;
    if (fLinear >= 1.0f) return 1.0f;
    return fLinear <= 0.0031308f ? 12.92f * fLinear : 1.055f * powf(fLinear, 1.0f / 2.4f) - 0.055f;
}

void Colour(const aiMaterial* pSource, const char* pKey, unsigned iType, unsigned iIndex, float* pf, float fDefault) {
    aiColor4D c(fDefault, fDefault, fDefault, 1.0f);
    if (pSource->Get(pKey, iType, iIndex, c) != AI_SUCCESS) c = aiColor4D(fDefault, fDefault, fDefault, 1.0f);
    pf[0] = c.r;
    pf[1] = c.g;
    pf[2] = c.b;
    pf[3] = 1.0f;
}

// The material of a source material, tinted by the mean vertex colour of a mesh when it has
// them (pfVertexColour, as the file keeps it; null when none): the model's materials carry one
// colour, and glTF multiplies its vertex colours into the base colour.
int MaterialFor(tqAssimpWork* pWork, unsigned iSource, const float* pfVertexColour) {
    unsigned uiTint = 0;
    if (pfVertexColour) {
        for (int c = 0; c < 3; c++) uiTint = uiTint * 256 + (unsigned)(pfVertexColour[c] * 255.0f + 0.5f);
        uiTint += 1u << 24;
    }
    auto it = pWork->materialOfSource.find(std::make_pair(iSource, uiTint));
    if (it != pWork->materialOfSource.end()) return it->second;
    const aiMaterial* pSource = iSource < pWork->pSource->mNumMaterials ? pWork->pSource->mMaterials[iSource] : nullptr;
    tqAuthMaterial material;
    aiString name;
    if (!pSource || pSource->Get(AI_MATKEY_NAME, name) != AI_SUCCESS || name.length == 0) name.Set("Material");
    char szName[TQ_MODEL_MATERIAL_NAME_SIZE];
    tqImport_TextToCodePage(name.C_Str(), 1, szName, sizeof(szName));
    tqAuthModel_MakeMaterial(&material, szName, 0.8f, 0.8f, 0.8f, -1);
    if (pSource) {
        aiColor4D base;
        if (pSource->Get(AI_MATKEY_BASE_COLOR, base) == AI_SUCCESS) {
            material.fDiffuse[0] = base.r;
            material.fDiffuse[1] = base.g;
            material.fDiffuse[2] = base.b;
        } else {
            Colour(pSource, AI_MATKEY_COLOR_DIFFUSE, material.fDiffuse, 0.8f);
        }
        Colour(pSource, AI_MATKEY_COLOR_SPECULAR, material.fSpecular, 0.2f);
        Colour(pSource, AI_MATKEY_COLOR_EMISSIVE, material.fEmission, 0.0f);
        for (int c = 0; c < 3 && pfVertexColour; c++) material.fDiffuse[c] *= pfVertexColour[c];
        if (pWork->bLinearColours) {
            for (int c = 0; c < 3; c++) {
                material.fDiffuse[c] = DisplayColour(material.fDiffuse[c]);
                material.fEmission[c] = DisplayColour(material.fEmission[c]);
            }
        }
        memcpy(material.fAmbient, material.fDiffuse, sizeof(material.fAmbient));
        float fShininess = 0.0f;
        if (pSource->Get(AI_MATKEY_SHININESS, fShininess) == AI_SUCCESS && fShininess > 0.0f) {
            material.fShininess = fShininess > 128.0f ? 128.0f : fShininess;
        }
        float fOpacity = 1.0f;
        pSource->Get(AI_MATKEY_OPACITY, fOpacity);
        aiString alphaMode;
        if (pSource->Get("$mat.gltf.alphaMode", 0, 0, alphaMode) == AI_SUCCESS && strcmp(alphaMode.C_Str(), "BLEND") == 0) {
            aiColor4D baseAlpha;
            if (pSource->Get(AI_MATKEY_BASE_COLOR, baseAlpha) == AI_SUCCESS && baseAlpha.a < fOpacity) fOpacity = baseAlpha.a;
            if (fOpacity >= 0.999f) fOpacity = 0.5f;
        }
        if (fOpacity < 0.999f) {
            material.bIsTransparent = 1;
            material.fTransparency = 1.0f - fOpacity;
        }
        aiString path, opacity;
        std::string strColour, strOpacity;
        if (pSource->GetTexture(aiTextureType_BASE_COLOR, 0, &path) == AI_SUCCESS ||
            pSource->GetTexture(aiTextureType_DIFFUSE, 0, &path) == AI_SUCCESS) {
            strColour = path.C_Str();
        }
        if (strColour.empty() && iSource < pWork->webpOfMaterial.size() && pWork->webpOfMaterial[iSource].bNamed) {
            const tqGltfWebpImage& webp = pWork->webpOfMaterial[iSource];
            strColour = !webp.strUri.empty() ? webp.strUri : "*webp" + std::to_string(iSource);
        }
        if (pSource->GetTexture(aiTextureType_OPACITY, 0, &opacity) == AI_SUCCESS) strOpacity = opacity.C_Str();
        if (!strColour.empty() || !strOpacity.empty()) material.iTexture = TextureFor(pWork, strColour, strOpacity);
    }
    int iMaterial = tqAuthModel_AddMaterial(&pWork->pScene->model, &material);
    pWork->materialOfSource[std::make_pair(iSource, uiTint)] = iMaterial;
    return iMaterial;
}

void ToViewer(const tqAssimpWork* pWork, const aiVector3D& v, float* pf, double fScale) {
    if (pWork->bZUp) {
        pf[0] = (float)(v.x * fScale);
        pf[1] = (float)(v.z * fScale);
        pf[2] = (float)(-v.y * fScale);
    } else {
        pf[0] = (float)(v.x * fScale);
        pf[1] = (float)(v.y * fScale);
        pf[2] = (float)(v.z * fScale);
    }
}

int AddNode(tqAssimpWork* pWork, const aiNode* pNode, const aiMatrix4x4& parent, int iLayer, int iDepth) {
    aiMatrix4x4 transform = parent * pNode->mTransformation;
    if (pNode->mNumMeshes > 0) {
        char szLabel[TQ_MODEL_LABEL_SIZE];
        tqImport_TextToCodePage(pNode->mName.length ? pNode->mName.C_Str() : "Node", 1, szLabel, sizeof(szLabel));
        const char* pstrLayerName = pWork->pScene->model.pLayers[iLayer].szName;
        int iType = tqImport_TypeFromName(szLabel);
        if (iType == TQ_ELEMENT_OBJECT) iType = tqImport_TypeFromName(pstrLayerName);
        tqAuthSceneElement* pElement = tqAuthScene_AddElement(pWork->pScene, iType, iLayer, 0, szLabel);
        if (!pElement) return 0;
        aiMatrix3x3 normalMatrix = aiMatrix3x3(transform);
        normalMatrix.Inverse().Transpose();
        bool bMirror = transform.Determinant() < 0;
        for (unsigned m = 0; m < pNode->mNumMeshes; m++) {
            const aiMesh* pMesh = pWork->pSource->mMeshes[pNode->mMeshes[m]];
            if (!(pMesh->mPrimitiveTypes & aiPrimitiveType_TRIANGLE)) continue;
            float afTint[3] = {0, 0, 0};
            bool bTinted = pMesh->HasVertexColors(0) && pMesh->mNumVertices > 0;
            for (unsigned v = 0; bTinted && v < pMesh->mNumVertices; v++) {
                const aiColor4D& c = pMesh->mColors[0][v];
                afTint[0] += c.r / pMesh->mNumVertices;
                afTint[1] += c.g / pMesh->mNumVertices;
                afTint[2] += c.b / pMesh->mNumVertices;
            }
            for (float& f : afTint) f = f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
            int iMaterial = MaterialFor(pWork, pMesh->mMaterialIndex, bTinted ? afTint : nullptr);
            if (iMaterial < 0) return 0;
            pElement = &pWork->pScene->pElements[pWork->pScene->nElements - 1];
            bool bNormals = pMesh->HasNormals(), bUVs = pMesh->HasTextureCoords(0);
            for (unsigned f = 0; f < pMesh->mNumFaces; f++) {
                const aiFace& face = pMesh->mFaces[f];
                if (face.mNumIndices != 3) continue;
                float afP[9], afN[9], afUV[6];
                bool bValid = true;
                for (int k = 0; k < 3; k++) {
                    unsigned i = face.mIndices[bMirror ? 2 - k : k];
                    if (i >= pMesh->mNumVertices) {
                        bValid = false;
                        break;
                    }
                    ToViewer(pWork, transform * pMesh->mVertices[i], afP + 3 * k, pWork->fScale);
                    if (bNormals) {
                        aiVector3D n = normalMatrix * pMesh->mNormals[i];
                        ToViewer(pWork, n, afN + 3 * k, 1.0);
                    }
                    if (bUVs) {
                        afUV[2 * k] = pMesh->mTextureCoords[0][i].x;
                        afUV[2 * k + 1] = pMesh->mTextureCoords[0][i].y;
                    }
                }
                if (!bValid) continue;
                if (!tqAuthSoup_AddTriangle(&pElement->soup, afP, bNormals ? afN : nullptr, bUVs ? afUV : nullptr,
                                            iMaterial, TQ_SOUP_SHADE_AUTO)) {
                    return 0;
                }
            }
        }
    }
    for (unsigned c = 0; c < pNode->mNumChildren; c++) {
        if (iDepth > 256) break;
        if (!AddNode(pWork, pNode->mChildren[c], transform, iLayer, iDepth + 1)) return 0;
    }
    return 1;
}

int LayerFor(tqAssimpWork* pWork, const aiNode* pNode, const char* pstrFallback) {
    char szName[TQ_MODEL_LAYER_NAME_SIZE];
    tqImport_TextToCodePage(pNode->mName.length ? pNode->mName.C_Str() : pstrFallback, 1, szName, sizeof(szName));
    // The viewer's layer list skips rows without a name.
    if (!szName[0]) tqCore_CopyText(szName, sizeof(szName), "Model");
    return tqAuthModel_FindOrAddLayer(&pWork->pScene->model, szName);
}

// Height of the scene's geometry in source units along its vertical axis.
double SourceHeight(const tqAssimpWork* pWork, const aiNode* pNode, const aiMatrix4x4& parent, double* pfMin, double* pfMax) {
    aiMatrix4x4 transform = parent * pNode->mTransformation;
    for (unsigned m = 0; m < pNode->mNumMeshes; m++) {
        const aiMesh* pMesh = pWork->pSource->mMeshes[pNode->mMeshes[m]];
        for (unsigned v = 0; v < pMesh->mNumVertices; v++) {
            aiVector3D p = transform * pMesh->mVertices[v];
            double h = pWork->bZUp ? p.z : p.y;
            if (h < *pfMin) *pfMin = h;
            if (h > *pfMax) *pfMax = h;
        }
    }
    for (unsigned c = 0; c < pNode->mNumChildren; c++) SourceHeight(pWork, pNode->mChildren[c], transform, pfMin, pfMax);
    return *pfMax - *pfMin;
}

bool EndsWithNoCase(const char* pstrPath, const char* pstrEnd) {
    size_t n = strlen(pstrPath), m = strlen(pstrEnd);
    return n >= m && strcasecmp(pstrPath + n - m, pstrEnd) == 0;
}

}  // namespace

int tqImport_Assimp(const char* pstrPath, const tqImportOptions* pOptions, tqAuthScene* pScene) {
    Assimp::Importer importer;
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    const aiScene* pSource = importer.ReadFile(pstrPath, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                                                             aiProcess_SortByPType | aiProcess_TransformUVCoords);
    if (!pSource) {
        tqCore_LogError(kName, "!'%s' could not be read: %s\n", pstrPath, importer.GetErrorString());
        return 0;
    }
    if (!pSource->mRootNode || pSource->mNumMeshes == 0) {
        tqCore_LogError(kName, "!'%s' holds no triangle meshes\n", pstrPath);
        return 0;
    }
    tqAssimpWork work;
    work.pSource = pSource;
    work.pScene = pScene;
    work.pOptions = pOptions;
    work.strFolder = FolderOf(pstrPath);
    {
        std::error_code error;
        std::filesystem::path root = std::filesystem::canonical(work.strFolder.empty() ? "." : work.strFolder, error);
        if (!error) work.textureRoots.push_back(root);
        for (int i = 0; i < pOptions->nTextureFolders; i++) {
            root = std::filesystem::canonical(pOptions->ppstrTextureFolders[i], error);
            if (!error && std::filesystem::is_directory(root, error)) {
                work.textureRoots.push_back(root);
            } else {
                tqCore_LogError(kName, "warning: texture folder '%s' is not a folder; no texture is read from it\n",
                                pOptions->ppstrTextureFolders[i]);
            }
        }
    }
    work.bZUp = pOptions->bZUp != 0;
    work.nTexturesMissing = 0;
    work.bLinearColours = EndsWithNoCase(pstrPath, ".gltf") || EndsWithNoCase(pstrPath, ".glb");
    if (work.bLinearColours && !tqImport_GltfWebpImages(pstrPath, &work.webpOfMaterial)) {
        tqCore_LogError(kName, "warning: the WebP textures of '%s' could not be looked up\n", pstrPath);
    }
    work.fScale = pOptions->fUnitScale;
    const char* pstrUnit = "given";
    if (work.fScale <= 0.0) {
        work.fScale = 1.0;
        pstrUnit = "metres";
        double fFactor = 0.0;
        aiString format;
        if (pSource->mMetaData && pSource->mMetaData->Get("SourceAsset_Format", format) &&
            strstr(format.C_Str(), "FBX") && pSource->mMetaData->Get("UnitScaleFactor", fFactor) && fFactor > 0.0) {
            // FBX names its unit in centimetres.
            work.fScale = fFactor / 100.0;
            pstrUnit = "from the file";
        } else if (EndsWithNoCase(pstrPath, ".obj")) {
            double fMin = 1e300, fMax = -1e300;
            double fHeight = SourceHeight(&work, pSource->mRootNode, aiMatrix4x4(), &fMin, &fMax);
            work.fScale = tqImport_GuessUnitScale(fHeight);
            pstrUnit = work.fScale == 1.0 ? "metres (guessed)" : work.fScale == 0.01 ? "centimetres (guessed)" : "millimetres (guessed)";
        }
    }
    tqCore_Log(kName, "'%s': %u meshes, %u materials, unit %s (%g m), %s up\n", pstrPath, pSource->mNumMeshes,
               pSource->mNumMaterials, pstrUnit, work.fScale, work.bZUp ? "z" : "y");
    try {
        // Layers: below the root, wrapper nodes with one child are passed through to the first level
        // that branches; each node there is a layer.
        const aiNode* pLevel = pSource->mRootNode;
        aiMatrix4x4 transform;
        while (pLevel->mNumMeshes == 0 && pLevel->mNumChildren == 1) {
            transform = transform * pLevel->mTransformation;
            pLevel = pLevel->mChildren[0];
        }
        std::string strStem = StemOf(pstrPath);
        const char* szStem = strStem.c_str();
        int bOk = 1;
        if (pLevel->mNumMeshes > 0 || pLevel->mNumChildren == 0) {
            int iLayer = LayerFor(&work, pLevel, szStem);
            bOk = iLayer >= 0 && AddNode(&work, pLevel, transform, iLayer, 0);
        } else {
            aiMatrix4x4 levelTransform = transform * pLevel->mTransformation;
            for (unsigned c = 0; c < pLevel->mNumChildren && bOk; c++) {
                int iLayer = LayerFor(&work, pLevel->mChildren[c], szStem);
                bOk = iLayer >= 0 && AddNode(&work, pLevel->mChildren[c], levelTransform, iLayer, 0);
            }
        }
        if (!bOk) {
            tqCore_LogError(kName, "!could not store the elements of '%s'\n", pstrPath);
            return 0;
        }
    } catch (...) {
        tqCore_LogError(kName, "!'%s' could not be converted\n", pstrPath);
        return 0;
    }
    if (pScene->nElements == 0) {
        tqCore_LogError(kName, "!'%s' has no node with triangles\n", pstrPath);
        return 0;
    }
    tqImport_TextToCodePage(StemOf(pstrPath).c_str(), 1, pScene->model.env.szProjectName,
                            (int)sizeof(pScene->model.env.szProjectName));
    if (work.nTexturesMissing) {
        tqCore_LogError(kName, "warning: %d textures could not be used (named above)\n", work.nTexturesMissing);
    }
    return 1;
}
