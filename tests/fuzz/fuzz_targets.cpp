// Fuzz targets above the resource readers, and the table of all of them.
#include "tests/fuzz/fuzz_targets.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "camera/camera.h"
#include "core/core.h"
#include "core/mem.h"
#include "engine/engine.h"
#include "engine/settings.h"
#include "model/layers.h"
#include "model/world.h"
#include "platform/system.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "render/ogl.h"
#include "render/world_steps.h"
#include "resources/fuzz.h"
#include "tools/gallery.h"

namespace {
int s_bWorld = 0;
}

const tqFuzzTarget g_aFuzzTargets[] = {
    {"tga", tqTga_FuzzOne},         {"bmp", tqBmp_FuzzOne},           {"dds", tqDxt_FuzzOne},
    {"image", tqImage_FuzzOne},     {"strings", tqStrings_FuzzOne},   {"archive", tqArchive_FuzzOne},
    {"settings", tqSettings_FuzzOne}, {"model", tqModel_FuzzOne},     {"gallery", tqGallery_FuzzOne},
    {nullptr, nullptr},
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
    return 1;
}

void tqFuzz_Stop() {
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
        tqWorld_Free();
        // The layer table outlives the model until the next load replaces it; starting the
        // module afresh leaves what tqFuzz_Start left, so a block of this input shows.
        tqLayers_Shutdown();
        tqLayers_Init(12);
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
