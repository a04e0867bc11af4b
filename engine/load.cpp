// Loading another viewer's model with its light, gallery and settings.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cctype>

#include "camera/camera.h"
#include "core/bytes.h"
#include "core/core.h"
#include "core/log.h"
#include "engine/dialog.h"
#include "engine/engine.h"
#include "engine/tools_hooks.h"
#include "engine/interface_pages.h"
#include "engine/lifecycle.h"
#include "engine/panels.h"
#include "engine/settings.h"
#include "engine/viewer_files.h"
#include "lighting/light.h"
#include "lighting/light_compute.h"
#include "model/model_file.h"
#include "model/world.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/window.h"
#include "render/world_render.h"
#include "resources/archive.h"
#include "resources/string_table.h"
#include "tools/measure.h"

namespace {
const char* const kName = "tqEngine_Load";

void ShowMessage(int iCode, float fTime) {
    if (!pEngine) return;
    pEngine->iMessageCode = iCode;
    pEngine->fMessageTime = fTime;
}

// Copies iSize bytes of an open resource into a file of the user folder, replacing it only
// once complete.
int CopyResourceToFile(FILE* pStream, uint32_t uiSize, const char* pstrPath) {
    tqFileWrite out;
    if (!tqFile_BeginWrite(&out, pstrPath)) return 0;
    unsigned char acPiece[65536];
    uint32_t uiLeft = uiSize;
    while (uiLeft > 0) {
        size_t n = uiLeft < sizeof(acPiece) ? uiLeft : sizeof(acPiece);
        if (fread(acPiece, 1, n, pStream) != n || fwrite(acPiece, 1, n, out.pFile) != n) {
            tqCore_LogError(kName, "!copy : '%s'\n", pstrPath);
            tqFile_AbandonWrite(&out);
            return 0;
        }
        uiLeft -= (uint32_t)n;
    }
    return tqFile_CommitWrite(&out);
}

// The light of the chosen file, or none. 1 with light in use; 0 without (logged why when the
// file had light that did not load).
int LoadLightOf(tqEngineRecord* e, const char* pstrPath) {
    e->bLightLoaded = 0;
    uint32_t uiSize = 0;
    FILE* pLight = e->bLightingEnabled ? tqCore_GetResourceExt("LightS.bin", pstrPath, &uiSize) : nullptr;
    if (!pLight) return 0;
    fclose(pLight);
    if (!tqWorld_InitLight(0, pstrPath)) {
        tqCore_LogError(kName, "!tqWorld_InitLight\n");
        return -1;
    }
    int bLoaded = tqWorld_LoadLight(0, pstrPath);
    // The global-illumination page's figures and status follow the light now in use (none
    // after a refused file: the load turned it all back to white).
    tqWorld_CountLight();
    if (!bLoaded) {
        tqCore_LogError(kName, "!tqWorld_LoadLight\n");
        return -1;
    }
    e->bLightLoaded = 1;
    return 1;
}

// The chosen file's gallery becomes "Temp/Gallery", which the gallery then reads; a file
// without one leaves the gallery empty.
void LoadGalleryOf(const char* pstrPath) {
    char szGallery[1024];
    tqEngine_TempPath("Gallery", szGallery);
    uint32_t uiSize = 0;
    FILE* pStream = tqCore_GetResourceExt("Gallery", pstrPath, &uiSize);
    if (!pStream) {
        if (tqFile_Exists(szGallery)) tqFile_Delete(szGallery);
        tqEngine_ReloadGallery();
        return;
    }
    tqCore_LogError(kName, "Freeing previous gallery...\n");
    if (tqFile_Exists(szGallery)) tqFile_Delete(szGallery);
    tqCore_LogError(kName, "Loading gallery...\n");
    int bCopied = CopyResourceToFile(pStream, uiSize, szGallery);
    fclose(pStream);
    if (!bCopied || !tqEngine_ReloadGallery()) tqCore_LogError(kName, "!tqGallery_Load\n");
}

// Models the converter program reads; the bare application opens them through it.
int IsConvertible(const char* pstrPath) {
    const char* pstrDot = strrchr(pstrPath, '.');
    const char* pstrSlash = strrchr(pstrPath, '/');
    if (!pstrDot || (pstrSlash && pstrDot < pstrSlash)) return 0;
    static const char* const kExtensions[] = {".ifc", ".gltf", ".glb", ".obj", ".fbx", ".dae", ".3ds"};
    for (const char* pstrExt : kExtensions) {
        size_t i = 0;
        while (pstrExt[i] && tolower((unsigned char)pstrDot[i]) == pstrExt[i]) i++;
        if (!pstrExt[i] && !pstrDot[i]) return 1;
    }
    return 0;
}

// The converter: beside the application, in the build tree's authoring folder, or on PATH.
int FindConverter(char* pstrOut) {
    char szPath[1024];
    snprintf(szPath, sizeof(szPath), "%sambconv", tqCore_GetProgramDir());
    if (tqFile_IsExecutable(szPath)) {
        tqCore_CopyText(pstrOut, 512, szPath);
        return 1;
    }
    snprintf(szPath, sizeof(szPath), "%s../authoring/ambconv", tqCore_GetProgramDir());
    if (tqFile_IsExecutable(szPath)) {
        tqCore_CopyText(pstrOut, 512, szPath);
        return 1;
    }
    return tqProcess_FindProgram("ambconv", pstrOut);
}

struct ConvertProgress {
    char szTitle[600];
};

// The converter prints lines ending in "NN%"; the last one is the loading screen's progress.
void ShowConvertProgress(const char* pstrCapture, size_t nCaptured, void* pUser) {
    ConvertProgress* c = static_cast<ConvertProgress*>(pUser);
    size_t iEnd = nCaptured;
    while (iEnd > 0 && (pstrCapture[iEnd - 1] == '\n' || pstrCapture[iEnd - 1] == '\r')) iEnd--;
    size_t iStart = iEnd;
    while (iStart > 0 && pstrCapture[iStart - 1] != '\n') iStart--;
    char szLine[256];
    size_t n = iEnd - iStart < sizeof(szLine) - 1 ? iEnd - iStart : sizeof(szLine) - 1;
    memcpy(szLine, pstrCapture + iStart, n);
    szLine[n] = 0;
    float fFraction = 0.0f;
    const char* pstrPercent = n > 0 && szLine[n - 1] == '%' ? szLine + n - 1 : nullptr;
    if (pstrPercent) {
        const char* p = pstrPercent;
        while (p > szLine && p[-1] >= '0' && p[-1] <= '9') p--;
        fFraction = (float)atoi(p) / 100.0f;
    }
    tqEngine_DrawProgress(fFraction, c->szTitle, szLine);
}

// Converts the model file with the converter program into a package of the user folder's
// Temp, named after the model. Returns 1 with the package's path in pstrOut (512).
int ConvertModel(const char* pstrModel, char* pstrOut) {
    char szConverter[512];
    if (!FindConverter(szConverter)) {
        tqCore_LogError(kName, "!no converter program (ambconv) beside '%s' or on PATH\n", tqCore_GetProgramDir());
        return 0;
    }
    char szName[512], szWork[1024], szTarget[1024];
    tqCore_ExtractName(pstrModel, szName, 1);
    char* pstrDot = strrchr(szName, '.');
    if (pstrDot) *pstrDot = 0;
    tqEngine_TempPath("Converting.tqp", szWork);
    snprintf(szTarget, sizeof(szTarget), "%sTemp/%.200s.tqp", tqCore_GetUserDir(), szName);
    tqCore_Log(kName, "Converting '%s' with '%s'\n", pstrModel, szConverter);
    ConvertProgress progress;
    snprintf(progress.szTitle, sizeof(progress.szTitle), "%.500s", pstrModel);
    tqEngine_DrawProgress(0.0f, progress.szTitle, nullptr);
    static char s_acCapture[65536];
    const char* const apArgs[] = {szConverter, pstrModel, szWork, nullptr};
    tqProcess run;
    memset(&run, 0, sizeof(run));
    run.ppArguments = apArgs;
    run.iOutput = TQ_PROCESS_CAPTURE;
    run.iErrors = TQ_PROCESS_CAPTURE;
    run.pCapture = s_acCapture;
    run.iCaptureSize = sizeof(s_acCapture);
    run.pfnOutput = ShowConvertProgress;
    run.pOutputUser = &progress;
    int iStatus = tqProcess_Run(&run);
    if (iStatus != 0) {
        // The converter's last lines say why.
        const char* pstrTail = run.nCaptured > 1500 ? s_acCapture + run.nCaptured - 1500 : s_acCapture;
        tqCore_LogError(kName, "!ambconv : status %d\n%s\n", iStatus, pstrTail);
        tqFile_Delete(szWork);
        return 0;
    }
    if (!tqFile_Replace(szWork, szTarget)) return 0;
    tqCore_CopyText(pstrOut, 512, szTarget);
    return 1;
}

void LoadSettingsOf(const char* pstrPath) {
    FILE* pSettings = tqCore_GetResourceExt("Settings.bin", pstrPath, nullptr);
    if (!pSettings) return;
    tqEngine_LoadSaveSettings(pSettings, 0);
    fclose(pSettings);
}
}  // namespace

void tqEngine_TempPath(const char* pstrName, char* pstrOut) {
    snprintf(pstrOut, 1024, "%sTemp/%s", tqCore_GetUserDir(), pstrName);
}

// "Temp/Gallery" re-read (empty or missing: an empty gallery), the camera at its start view.
int tqEngine_ReloadGallery() { return tqEngine_ReadTempGallery(); }

// The current items into "Temp/Gallery" before an export (no items: no file, so that an older
// one does not travel).
int tqEngine_WriteGalleryForExport() { return tqEngine_WriteTempGallery(); }

int tqEngine_CheckViewerFile(const char* pstrPath, int* piMessage) {
    if (piMessage) *piMessage = TQ_MESSAGE_NOT_A_VIEWER;
    if (!pstrPath || !pstrPath[0]) return 0;
    if (!tqFile_Exists(pstrPath)) {
        tqCore_LogError(kName, "!no file '%s'\n", pstrPath);
        if (piMessage) *piMessage = 1;
        return 0;
    }
    uint32_t uiSize = 0;
    FILE* pModel = tqCore_GetResourceExt("Export.bin", pstrPath, &uiSize);
    if (!pModel) {
        tqCore_LogError(kName, "!'%s' is no viewer or package: no model in its archive\n", pstrPath);
        return 0;
    }
    unsigned char acHeader[TQ_MODEL_TAG_SIZE + 4];
    int bRead = uiSize >= sizeof(acHeader) && fread(acHeader, 1, sizeof(acHeader), pModel) == sizeof(acHeader);
    fclose(pModel);
    if (!bRead || memcmp(acHeader, TQ_MODEL_MAGIC, TQ_MODEL_TAG_SIZE) != 0) {
        tqCore_LogError(kName, "!'%s' is no viewer or package: its model has no AMB header\n", pstrPath);
        return 0;
    }
    uint32_t uiVersion = tqLe_GetU32(acHeader + TQ_MODEL_TAG_SIZE);
    if (uiVersion < TQ_MODEL_VERSION_MIN) {
        tqCore_LogError(kName, "!AMB version %u < %d in '%s'\n", uiVersion, (int)TQ_MODEL_VERSION_MIN, pstrPath);
        if (piMessage) *piMessage = 2;
        return 0;
    }
    return 1;
}

int tqEngine_Load(const char* pstrPath) {
    tqEngineRecord* e = pEngine;
    if (!e || !pWorld) return 0;
    char szChosen[512];
    if (!pstrPath) {
        // Viewers on Linux carry no extension and packages end in ".tqp": every file is offered.
        int bChosen = tqEngine_AskPath(1, szChosen, nullptr, tqStrings_Get(115));
        if (!bChosen) return 0;
        pstrPath = szChosen;
    }
    char szPath[512];
    tqCore_CopyText(szPath, sizeof(szPath), pstrPath);
    if (IsConvertible(szPath)) {
        // The current model stays until the converted one is known to be good.
        if (!ConvertModel(pstrPath, szPath)) {
            ShowMessage(TQ_MESSAGE_NOT_CONVERTED, 6.0f);
            return 0;
        }
    }
    tqCore_Log(kName, "Loading model from '%s'\n", szPath);
    int iMessage = 1;
    if (!tqEngine_CheckViewerFile(szPath, &iMessage)) {
        ShowMessage(iMessage, 6.0f);
        return 0;
    }
    int iResult = 1;
    int bLoaded = tqWorld_LoadModel(tqEngine_DrawProgress, szPath, 1, pCam, e->szProjectName,
                                    &e->iSunElevationReq, &e->iSunAzimuthReq, e->bUseVbo, &iResult);
    tqRender_ResetRendererState();
    // The old model went with the load, and so do the points measured in it.
    tqMeasure_Reset();
    if (!bLoaded) {
        tqCore_LogError(kName, "!tqWorld_LoadModel\n");
        // The old model is gone: the viewer goes on without one, its light buttons too.
        e->bLightLoaded = 0;
        e->iRenderModeReq = 3;
        tqEngine_UpdateLightButtons(0);
        tqEngine_ApplySettings();
        ShowMessage(iResult == 2 ? 2 : 1, 6.0f);
        e->fLevelTime = 0.0f;
        return 0;
    }
    e->fMessageTime = 0.0f;
    int iLight = LoadLightOf(e, szPath);
    if (iLight < 0) {
        // A model is never drawn with part of a file's light: it opens unlit.
        tqWorld_ClearLight();
        ShowMessage(TQ_MESSAGE_LIGHT_FAILED, 6.0f);
    }
    e->iRenderModeReq = e->bLightLoaded ? 0 : 3;
    tqEngine_UpdateLightButtons(e->bLightLoaded);
    LoadGalleryOf(szPath);
    LoadSettingsOf(szPath);
    tqCore_Log(kName, "Model succesfully loaded\n");
    tqEngine_ApplySettings();
    e->fLevelTime = 0.0f;
    return 1;
}
