// Shutdown: every module that was started, in nearly the reverse order of start-up; each
// release tolerates a module that never started.
#include <cstdio>

#include "camera/camera.h"
#include "engine/draw_frame.h"
#include "engine/engine.h"
#include "engine/panels.h"
#include "interface/interf.h"
#include "engine/lifecycle.h"
#include "core/log.h"
#include "core/mem.h"
#include "engine/settings.h"
#include "engine/tools_hooks.h"
#include "model/layers.h"
#include "model/world.h"
#include "platform/input.h"
#include "platform/system.h"
#include "platform/threads.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "render/ogl.h"
#include "render/skybox.h"
#include "render/texture.h"
#include "render/world_render.h"
#include "core/core.h"
#include "resources/string_table.h"

namespace {
void FreeTexture(tqTexture** ppTexture) {
    if (*ppTexture) tqOgl_FreeTexture(*ppTexture);
    *ppTexture = nullptr;
}

void FreeEngine() {
    tqEngineRecord* e = pEngine;
    if (!e) return;
    FreeTexture(&e->pGalleryImage);
    if (e->bExported) {
        char szPath[1024];
        snprintf(szPath, sizeof(szPath), "%sTemp/Export.bin", tqCore_GetUserDir());
        if (tqFile_Exists(szPath)) tqFile_Delete(szPath);
    }
    // The engine's own textures and frame buffers go with it, so the leak report stays empty.
    FreeTexture(&e->pFbTex);
    FreeTexture(&e->pPlaneTexture);
    FreeTexture(&e->pRecTexture);
    FreeTexture(&e->pPauseTexture);
    tqOgl_FreeFbo(e->pFboL);
    tqOgl_FreeFbo(e->pFboR);
    e->pFboL = e->pFboR = nullptr;
    tqMem_Free(e);
    pEngine = nullptr;
}
}  // namespace

int tqEngine_Shutdown() {
    const char* kName = "tqEngine_Shutdown";
    tqCore_Log(kName, "Shutting down interface\n");
    tqEngine_SetFrameHooks(nullptr);
    tqInterf_Shutdown();
    // The gallery image was the interface's texture: it went with the interface.
    if (pEngine) pEngine->pGalleryImage = nullptr;
    tqCore_Log(kName, "Shutting down measure tool\n");
    tqEngine_ShutdownMeasure();
    tqCore_Log(kName, "Shutting down skybox\n");
    tqSkybox_Shutdown();
    tqCore_Log(kName, "Shutting down gallery\n");
    tqEngine_ShutdownGallery();
    tqCore_Log(kName, "Shutting down world\n");
    tqRender_ShutdownRenderer();
    tqWorld_Shutdown();
    tqCore_Log(kName, "Shutting down layers\n");
    tqLayers_Shutdown();
    // Settings that were never applied are the start values, not the user's: saving them
    // would overwrite the user's file after a start-up that failed early.
    if (pEngine && !pEngine->bStandalone && pEngine->bSettingsApplied) {
        tqCore_Log(kName, "  Saving settings\n");
        if (!tqEngine_LoadSaveSettings(nullptr, 1)) tqCore_LogError(kName, "!tqEngine_LoadSaveSettings\n");
    }
    tqCore_Log(kName, "Shutting down camera\n");
    tqCamera_ShutdownRecords();
    tqCore_Log(kName, "Shutting down dev mode\n");
    tqEngine_ShutdownDev();
    tqCore_Log(kName, "Shutting down engine\n");
    FreeEngine();
    tqCore_Log(kName, "Shutting down strings\n");
    tqStrings_Shutdown();
    tqCore_Log(kName, "Shutting down opengl\n");
    tqOgl_Shutdown();
    tqCore_Log(kName, "Shutting down input\n");
    tqInput_Shutdown();
    tqCore_Log(kName, "Shutting down window\n");
    tqWindow_Shutdown();
    tqThreads_Shutdown();
    tqCore_Log(kName, "Shutting down memory manager\n");
    tqMem_Shutdown();
    tqCore_Log(kName, "Shutting down core\n");
    tqCore_Shutdown();
    tqTimer_Shutdown();
    return 1;
}
