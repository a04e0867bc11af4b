// Fuzz targets above the resource readers, and the table of all of them.
#include "tests/fuzz/fuzz_targets.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <string>
#include <vector>

#include "camera/camera.h"
#include "core/core.h"
#include "core/mem.h"
#include "engine/engine.h"
#include "engine/settings.h"
#include "lighting/light.h"
#include "model/layers.h"
#include "model/world.h"
#include "platform/system.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "render/light_upload.h"
#include "render/ogl.h"
#include "render/world_steps.h"
#include "resources/fuzz.h"
#include "tests/model/model_fixture.h"
#include "tools/gallery.h"

namespace {
int s_bWorld = 0;

// The light targets' user folder, the small model in it and its five good light files.
const char* const kLightFiles[5] = {"LightInit.bin", "LightSort.bin", "LightEq.bin", "LightS.bin", "LightM.bin"};
const char* const kLightTargets[5] = {"lightinit", "lightsort", "lighteq", "lights", "lightm"};
std::string s_strUserDir, s_strModel, s_strArchive;
std::vector<unsigned char> s_aGoodLight[5];

int LoadLightModel() {
    tqCamera cam;
    tqCamera_SetDefaults(&cam);
    return tqWorld_LoadModel(nullptr, s_strModel.c_str(), 0, &cam, nullptr, nullptr, nullptr, tqOgl_HasVbo(),
                             nullptr);
}

void FreeModel() {
    tqWorld_Free();
    // The layer table outlives the model until the next load replaces it; starting the module
    // afresh leaves what tqFuzz_Start left, so a block of an input shows.
    tqLayers_Shutdown();
    tqLayers_Init(12);
}

// Two rooms' worth of walls in two materials, a slab and a smooth box: several render arrays,
// surfaces that face open air and some that do not, and vertex light.
std::vector<unsigned char> LightModel() {
    tqFxModel m;
    m.materials.resize(2);
    m.layers.resize(1);
    const float aBoxes[4][2][3] = {{{0, 0, 0}, {4, 3, 0.2f}},
                                   {{0, 0, 0}, {0.2f, 3, 4}},
                                   {{-1, -0.3f, -1}, {5, 0, 5}},
                                   {{3, 0, 3}, {3.5f, 0.5f, 3.5f}}};
    for (int i = 0; i < 4; i++) m.elements.push_back(tqFx_BoxElement(aBoxes[i][0], aBoxes[i][1], 1, 0, (uint32_t)(i % 2)));
    tqFxMesh& smooth = m.elements[3].meshes[0];
    smooth.uiVertexLit = 1;
    smooth.surfaces.clear();
    return tqFx_WriteModel(m);
}

int WriteBytes(const std::string& strPath, const std::vector<unsigned char>& bytes) {
    FILE* f = fopen(strPath.c_str(), "wb");
    if (!f) return 0;
    int bOk = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && bOk;
}

std::vector<unsigned char> ReadBytes(const std::string& strPath) {
    std::vector<unsigned char> out;
    FILE* f = fopen(strPath.c_str(), "rb");
    if (!f) return out;
    unsigned char ac[4096];
    size_t n;
    while ((n = fread(ac, 1, sizeof(ac), f)) > 0) out.insert(out.end(), ac, ac + n);
    fclose(f);
    return out;
}

// The resources back to back, their 520-byte entries, the count and the magic.
std::vector<unsigned char> LightArchive(const std::vector<unsigned char>* pFiles) {
    std::vector<unsigned char> out;
    uint32_t auiOffset[5];
    for (int i = 0; i < 5; i++) {
        auiOffset[i] = (uint32_t)out.size();
        out.insert(out.end(), pFiles[i].begin(), pFiles[i].end());
    }
    auto Put32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; i++) out.push_back((unsigned char)(v >> (8 * i)));
    };
    for (int i = 0; i < 5; i++) {
        unsigned char acName[512] = {};
        memcpy(acName, kLightFiles[i], strlen(kLightFiles[i]));
        out.insert(out.end(), acName, acName + 512);
        Put32(auiOffset[i]);
        Put32((uint32_t)pFiles[i].size());
    }
    Put32(5);
    out.insert(out.end(), {'T', 'Q', 'R', 'S'});
    return out;
}

// A user folder with the model, prepared once and given light by hand (every other lightmap a
// pattern, every third surface lit, a ramp of vertex light), its five files kept. What the
// first preparation keeps for the life of the world is made here, before any input runs.
int StartLight() {
    const char* pstrBase = getenv("TMPDIR");
    char szPrefix[480], szDir[512];
    snprintf(szPrefix, sizeof(szPrefix), "%s/tqfuzz-light-", pstrBase && pstrBase[0] ? pstrBase : "/tmp");
    FILE* f = tqFile_OpenTemporary(szPrefix, szDir);
    if (!f) return 0;
    fclose(f);
    tqFile_Delete(szDir);
    if (!tqFile_CreateFolder(szDir)) return 0;
    s_strUserDir = std::string(szDir) + "/";
    tqCore_SetUserDir(s_strUserDir.c_str());
    s_strModel = s_strUserDir + "Light.bin";
    s_strArchive = s_strUserDir + "Light.tqp";
    if (!WriteBytes(s_strModel, LightModel()) || !LoadLightModel()) return 0;
    int bOk = tqWorld_InitLight(1, nullptr);
    int n = 0;
    for (int g = 0; bOk && g < pWorld->nElementGroups; g++) {
        for (int j = 0; j < pWorld->pElementGroups[g].nRenderArrays; j++) {
            tqSurfaceArray* a = pWorld->pElementGroups[g].pRenderArrays[j].pSurfaceArray2;
            for (tqPointerNode* p = a ? a->pLightmapList->pFirst : nullptr; p; p = p->pNext, n++) {
                tqLightmap* m = (tqLightmap*)p->pItem;
                if (n % 2) continue;
                std::vector<unsigned char> texels((size_t)m->iWidth * m->iHeight);
                for (size_t k = 0; k < texels.size(); k++) texels[k] = (unsigned char)(k * 7 + (size_t)n);
                bOk = bOk && tqRender_ReplaceLightmapTexels(tqWorld_GetLightmapTexture(m),
                                                            m->iWidth, m->iHeight, texels.data());
                m->bHasLight = 1;
            }
        }
    }
    for (int i = 0; bOk && i < pWorld->iNumSurfaces; i += 3) pWorld->ppSurfaces[i]->bLit = 1;
    for (tqMesh** pp = pWorld->ppMeshes; bOk && pp && *pp; pp++) {
        if (!(*pp)->bVertexLit || !(*pp)->pucVertexLight) continue;
        for (int v = 0; v < 4 * (*pp)->nVerts; v++) (*pp)->pucVertexLight[v] = (unsigned char)(v * 3);
        (*pp)->bHasVertexLight = 1;
    }
    bOk = bOk && tqWorld_SaveLight();
    for (int i = 0; bOk && i < 5; i++) {
        s_aGoodLight[i] = ReadBytes(s_strUserDir + "Temp/" + kLightFiles[i]);
        bOk = !s_aGoodLight[i].empty();
    }
    FreeModel();
    return bOk;
}

void StopLight() {
    if (s_strUserDir.empty()) return;
    for (const char* pstrName : kLightFiles) tqFile_Delete((s_strUserDir + "Temp/" + pstrName).c_str());
    tqFile_Delete(s_strModel.c_str());
    tqFile_Delete(s_strArchive.c_str());
    remove((s_strUserDir + "Temp").c_str());
    remove(s_strUserDir.c_str());
    s_strUserDir.clear();
}

// The bytes as light file iFile beside the four good ones: prepared and loaded from there.
int LightFuzzOne(int iFile, const unsigned char* pData, size_t iSize) {
    if (!s_bWorld || s_strUserDir.empty()) return 0;
    std::vector<unsigned char> files[5];
    for (int i = 0; i < 5; i++) files[i] = s_aGoodLight[i];
    files[iFile].assign(pData, pData + iSize);
    if (!WriteBytes(s_strArchive, LightArchive(files)) || !LoadLightModel()) return 0;
    int bOk = tqWorld_InitLight(0, s_strArchive.c_str()) && tqWorld_LoadLight(0, s_strArchive.c_str());
    if (bOk) {
        // What was taken stays inside its pages, whatever the order and frames said.
        for (int i = 0; i < pWorld->iNumSurfaces; i++) {
            const tqSurface* s = pWorld->ppSurfaces[i];
            const tqLightmap* m = s->pLightmap;
            if (!m || s->iLmX < 0 || s->iLmY < 0 || s->iLmX + s->usLmWidth > m->iWidth ||
                s->iLmY + s->usLmHeight > m->iHeight)
                abort();
        }
    } else {
        // A refused file leaves no light in use.
        for (int i = 0; pWorld->bLightInitialized && i < pWorld->iNumSurfaces; i++) {
            if (pWorld->ppSurfaces[i]->bLit) abort();
        }
    }
    FreeModel();
    return bOk;
}

}  // namespace

int tqLightInit_FuzzOne(const unsigned char* pData, size_t iSize) { return LightFuzzOne(0, pData, iSize); }
int tqLightSort_FuzzOne(const unsigned char* pData, size_t iSize) { return LightFuzzOne(1, pData, iSize); }
int tqLightEq_FuzzOne(const unsigned char* pData, size_t iSize) { return LightFuzzOne(2, pData, iSize); }
int tqLightS_FuzzOne(const unsigned char* pData, size_t iSize) { return LightFuzzOne(3, pData, iSize); }
int tqLightM_FuzzOne(const unsigned char* pData, size_t iSize) { return LightFuzzOne(4, pData, iSize); }

const unsigned char* tqFuzz_GoodLightFile(const char* pstrTarget, size_t* piSize) {
    for (int i = 0; pstrTarget && i < 5; i++) {
        if (strcmp(pstrTarget, kLightTargets[i]) == 0 && !s_aGoodLight[i].empty()) {
            *piSize = s_aGoodLight[i].size();
            return s_aGoodLight[i].data();
        }
    }
    return nullptr;
}

const tqFuzzTarget g_aFuzzTargets[] = {
    {"tga", tqTga_FuzzOne, 0},
    {"bmp", tqBmp_FuzzOne, 0},
    {"dds", tqDxt_FuzzOne, 0},
    {"image", tqImage_FuzzOne, 0},
    {"strings", tqStrings_FuzzOne, 0},
    {"archive", tqArchive_FuzzOne, 0},
    {"settings", tqSettings_FuzzOne, 0},
    {"model", tqModel_FuzzOne, 1},
    {"gallery", tqGallery_FuzzOne, 0},
    {"lightinit", tqLightInit_FuzzOne, 1},
    {"lightsort", tqLightSort_FuzzOne, 1},
    {"lighteq", tqLightEq_FuzzOne, 1},
    {"lights", tqLightS_FuzzOne, 1},
    {"lightm", tqLightM_FuzzOne, 1},
    {nullptr, nullptr, 0},
};

const tqFuzzTarget* tqFuzz_FindTarget(const char* pstrName) {
    for (const tqFuzzTarget* t = g_aFuzzTargets; pstrName && t->pstrName; t++) {
        if (strcmp(t->pstrName, pstrName) == 0) return t;
    }
    return nullptr;
}

int tqFuzz_Start(int bWorld, const char* pstrLog) {
    // The resource source does not exist, so nothing comes from an archive by chance.
    if (!tqTimer_Init() || !tqCore_Init("Ambulor 2", "/nonexistent/tq_fuzz.exe")) return 0;
    if (pstrLog) tqCore_SetLogPath(pstrLog);
    if (!TqMem_Init(1)) return 0;
    if (!bWorld) return 1;
    if (!tqWindow_Init() || !tqWindow_CreateGLWindow(64, 64, 0, 0) || !tqOgl_Init(64, 64, 0)) {
        fprintf(stderr, "tq_fuzz: no GL context for the model target\n");
        return 0;
    }
    if (!tqLayers_Init(12) || !tqWorld_Init(64, 64, tqOgl_HasVbo()) || !tqRender_InstallWorldSteps()) return 0;
    s_bWorld = 1;
    if (!StartLight()) {
        fprintf(stderr, "tq_fuzz: cannot make the light files of the light targets\n");
        return 0;
    }
    return 1;
}

void tqFuzz_Stop() {
    StopLight();
    if (s_bWorld) {
        tqWorld_Shutdown();
        tqLayers_Shutdown();
        tqOgl_Shutdown();
        tqWindow_Shutdown();
        s_bWorld = 0;
    }
    tqMem_Shutdown();
    tqCore_Shutdown();
    tqTimer_Shutdown();
}

int tqModel_FuzzOne(const unsigned char* pData, size_t iSize) {
    if (!s_bWorld) return 0;
    const char* pstrBase = getenv("TMPDIR");
    char szPrefix[480], szPath[512];
    snprintf(szPrefix, sizeof(szPrefix), "%s/tqfuzz-model-", pstrBase && pstrBase[0] ? pstrBase : "/tmp");
    FILE* pOut = tqFile_OpenTemporary(szPrefix, szPath);
    if (!pOut) return 0;
    int bWritten = iSize == 0 || fwrite(pData, 1, iSize, pOut) == iSize;
    bWritten = fclose(pOut) == 0 && bWritten;
    int bOk = 0;
    if (bWritten) {
        tqCamera cam;
        tqCamera_SetDefaults(&cam);
        char szProject[256] = "";
        int iElevation = 0, iAzimuth = 0;
        bOk = tqWorld_LoadModel(nullptr, szPath, 0, &cam, szProject, &iElevation, &iAzimuth, tqOgl_HasVbo(),
                                nullptr);
        FreeModel();
    }
    tqFile_Delete(szPath);
    return bOk;
}

int tqSettings_FuzzOne(const unsigned char* pData, size_t iSize) {
    FILE* pFile = tqFuzz_OpenBytes(pData, iSize);
    if (!pFile) return 0;
    tqEngineRecord engine;
    memset(&engine, 0, sizeof(engine));
    tqEngine_SetDefaultSettings(&engine);
    tqCamera camera;
    tqCamera_SetDefaults(&camera);
    int bOk = tqEngine_LoadSaveSettingsOf(&engine, &camera, pFile, 0);
    fclose(pFile);
    // Whatever the file says, the values taken stay drawable.
    if (engine.iRenderModeReq < 0 || engine.iRenderModeReq > 5 || (engine.bOutlines != 0 && engine.bOutlines != 1))
        abort();
    return bOk;
}

int tqGallery_FuzzOne(const unsigned char* pData, size_t iSize) {
    // A small recording buffer, so that clips above it are easy to reach.
    if (!tqGallery_InitRecord(64, 20, nullptr)) abort();
    int bOk = tqGallery_LoadMemory(pData, iSize);
    // Whatever the file says, every item kept can be played and pictured without reading past
    // its keys, and the count agrees with the list.
    int nLive = 0;
    for (int i = 0; i < tqList_CountPointers(&pGallery->items); i++) {
        const tqGalleryItem* it = tqGallery_GetItem(i);
        if (!it || it->bDeleted) continue;
        nLive++;
        if (it->iType == TQ_GALLERY_CLIP && (!it->pClip || it->pClip->nKeys < 2 || it->pClip->nKeys > 64)) abort();
        if (it->iType == TQ_GALLERY_VIEW && !it->pNavpoint) abort();
    }
    if (nLive != tqGallery_GetItemCount()) abort();
    tqGallery_Shutdown();
    return bOk;
}
