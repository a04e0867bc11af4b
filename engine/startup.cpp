// Start-up sequence: the modules in their fixed order, each step 1 or 0, the first failure
// ending start-up with its code.
#include <cstdio>
#include <cstring>

#include "camera/camera.h"
#include "engine/draw_frame.h"
#include "engine/engine.h"
#include "engine/init_core.h"
#include "engine/interface_pages.h"
#include "engine/lifecycle.h"
#include "core/log.h"
#include "core/mem.h"
#include "engine/panels.h"
#include "engine/settings.h"
#include "engine/tools_hooks.h"
#include "engine/viewer_files.h"
#include "model/layers.h"
#include "lighting/light.h"
#include "lighting/light_compute.h"
#include "model/world.h"
#include "render/world_steps.h"
#include "platform/input.h"
#include "platform/system.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "render/frame_draw.h"
#include "render/ogl.h"
#include "render/programs.h"
#include "render/skybox.h"
#include "render/texture.h"
#include "render/world_render.h"
#include "resources/archive.h"
#include "core/bytes.h"
#include "core/core.h"
#include "resources/string_table.h"

namespace {
// Start-up is a chain in which each step builds on what earlier ones left behind: the window's
// size feeds OpenGL, the camera and the world, the string table supplies the font, and InitEngine
// creates the record that later steps reach through pEngine. tqEngine_Startup runs the chain and
// passes the code of a failed step to Fail, which copies it for the caller and logs it. Nothing is
// undone on failure; tqEngine_Shutdown releases whatever was started. The three setters near the
// end only fill file-level variables that the steps read, so they must be called before
// tqEngine_Startup.
const char* const kStartupName = "tqEngine_Startup";
int s_bBatchRun = 0;
// Read twice in InitWorld: it selects the programs to build and decides whether the world steps
// are installed with model textures.
int s_iProgramSet = TQ_PROGRAMS_ALL;
const char* const kEngineName = "tqEngine_InitEngine";

struct StepCode {
    const char* pstrCode;
    int iStep;
};

// The texts must equal the codes passed to Fail in tqEngine_Startup letter for letter, because
// tqEngine_GetFailureStep finds them with strcmp. A code changed in only one place would be
// reported as step 99.
const StepCode kStepCodes[] = {
    {"!InitTimer", 1},   {"!InitCore", 2},    {"!InitMem", 3},     {"!InitWindow", 4},
    {"!InitInput", 5},   {"!InitOpengl", 6},  {"!InitStrings", 7}, {"!InitEngine", 8},
    {"!InitDev", 9},     {"!InitCamera", 10}, {"!InitLayers", 11}, {"!InitWorld", 12},
    {"!InitGallery", 13}, {"!InitSkybox", 14}, {"!InitMeasure", 15}, {"!InitInterf", 16},
};

int Fail(char* pstrFailure, const char* pstrCode) {
    // The capacity is fixed here, not passed in, so a caller's buffer must hold at least 512
    // bytes.
    if (pstrFailure) tqCore_CopyText(pstrFailure, 512, pstrCode);
    // The code is not shown to the user; the log keeps it beside the lines that explain it.
    tqCore_LogError(kStartupName, "%s\n", pstrCode);
    // The constant 0 lets a failing step end start-up in one statement, "return Fail(...)".
    return 0;
}

// The window's size for programs that render frames of their own size (0: the desktop's).
int s_iWindowWidth = 0, s_iWindowHeight = 0;

int InitWindow() {
    if (!tqWindow_Init()) return 0;
    if (!tqWindow_CreateGLWindow(s_iWindowWidth, s_iWindowHeight, 0, 0)) return 0;
    tqWindow_SetCaption(tqCore_GetTitle());
    tqWindow_Show();
    return 1;
}

int InitInput() {
    if (!tqInput_Init(1)) return 0;
    // The callbacks are registered only after tqInput_Init has succeeded, so a focus change cannot
    // ask for a device before input is up.
    tqWindow_SetFocusCallback1([] { tqInput_AcquireKeyboard(); });
    tqWindow_SetFocusCallback2([] { tqInput_AcquireMouse(); });
    return 1;
}

int InitOpengl() {
    // The size is read back from the window because the requested one may be 0, which stands for
    // the desktop's.
    if (!tqOgl_Init(tqWindow_GetWidth(), tqWindow_GetHeight(), tqWindow_GetVideoMemory())) return 0;
    tqOgl_SetSwapInterval(0);
    tqOgl_SetMaxTextWidth(720);
    tqRender_SetClearColor(0.9f, 0.9f, 0.9f, 0.0f);
    return 1;
}

int InitStrings() {
    if (!tqStrings_Init() || !tqStrings_ImportBin(nullptr)) {
        tqCore_LogError("InitStrings", "!tqStrings_Init\n");
        return 0;
    }
    // Character set, font name and height come from the string table, so the font can only be made
    // after the import above, and only with OpenGL already started.
    if (!tqOgl_InitFont(tqStrings_GetCharset(), tqStrings_GetFontName(), tqStrings_GetFontHeight(),
                        tqStrings_GetFontOption())) {
        tqCore_LogError("InitStrings", "!InitFont\n");
        return 0;
    }
    // InitWindow had to use the core's title because no strings were loaded then; the caption from
    // the table replaces it here.
    tqWindow_SetCaption(tqStrings_Get(1));
    return 1;
}

// The record's start values: the settings' and the switches that keep theirs for the run.
void SetStartValues(tqEngineRecord* e) {
    // Called first so that the assignments below win over anything it sets.
    tqEngine_SetDefaultSettings(e);
    e->fFadeRate = 4.0f;
    // This asks the driver, so the record can only be filled after InitOpengl.
    e->bUseVbo = tqOgl_HasVbo();
    e->bDrawFlare = 1;
    e->bLightingEnabled = 1;
    e->bInstances = 1;
    e->bOcclusionCulling = 1;
    e->bDrawSmooth = 1;
    e->bTransparency = 1;
    e->iStereoModeCount = 3;
    e->fPlanHalfWidth = 16.0f;
    e->iPanelHeight = 230;
    // Nothing is applied yet: the first tqEngine_ApplySettings must find every setting changed,
    // or the derived state (unit text, panel locks, background, sun camera) would never be set
    // for values that equal their start values.
    e->iUnits = -1;
    e->iRenderMode = -1;
    e->iBackground = -1;
    e->iSunElevation = -1;
    e->iSunAzimuth = -1;
}

int ReadVersion(tqEngineRecord* e) {
    uint32_t uiSize = 0;
    FILE* pStream = tqCore_GetResource("Version.bin", &uiSize);
    if (!pStream) {
        tqCore_LogError(kEngineName, "!tqCore_GetResource : Version\n");
        return 0;
    }
    uint32_t uiBuild = 0;
    // The size is tested before the read, so a resource of fewer than 4 bytes is refused. The
    // stream is closed before the result is looked at, which covers both outcomes. A stored build
    // number of 57 gives the version text "2.0.57".
    int bRead = uiSize >= 4 && tqStream_ReadU32(pStream, &uiBuild);
    fclose(pStream);
    if (!bRead) {
        tqCore_LogError(kEngineName, "!fread : Version\n");
        return 0;
    }
    snprintf(e->szVersion, sizeof(e->szVersion), "2.0.%u", uiBuild);
    tqCore_Log(kEngineName, "Version is %s\n", e->szVersion);
    return 1;
}

// Returns null after logging the reason; pstrField serves only that log line. The stream is closed
// here whether or not the image loads, and the texture belongs to the engine record, whose release
// at shutdown frees it.
tqTexture* LoadInterfaceImage(const char* pstrName, const char* pstrField) {
    FILE* pStream = tqCore_GetResource(pstrName, nullptr);
    if (!pStream) {
        tqCore_LogError(kEngineName, "!tqCore_GetResource : '%s'\n", pstrName);
        return nullptr;
    }
    tqTexture* t = tqOgl_LoadTexture(pstrName, pStream, TQ_FORMAT_RGBA, 0, 0, TQ_WRAP_CLAMP_TO_EDGE);
    fclose(pStream);
    if (!t) tqCore_LogError(kEngineName, "!tqOgl_LoadTexture : %s\n", pstrField);
    return t;
}

int InitEngine() {
    tqEngineRecord* e = (tqEngineRecord*)tqMem_Alloc(sizeof(tqEngineRecord), "pEngine");
    if (!e) {
        tqCore_LogError(kEngineName, "!malloc : pEngine\n");
        return 0;
    }
    // Published before the steps that can fail, so that shutdown finds the record and the textures
    // it already holds even after an early return.
    pEngine = e;
    SetStartValues(e);
    // The loading screen's fade-in is for eyes; a batch run has none watching.
    if (s_bBatchRun) e->fProgressFade = 2.0f;
    tqCore_CopyText(e->szProjectName, sizeof(e->szProjectName), tqStrings_Get(14));
    if (!ReadVersion(e)) return 0;
    // The presence of this resource separates an exported viewer from the bare application. The
    // flag later decides which sky box is loaded, whether export templates are checked and whether
    // shutdown saves the settings.
    if (tqCore_HasResource("Export.bin")) {
        tqCore_Log(kEngineName, "Running a stand alone .exe\n");
        e->bStandalone = 1;
    } else {
        tqCore_Log(kEngineName, "Launching application only\n");
        e->bStandalone = 0;
    }
    e->pFbTex = tqOgl_CreateTexture("FrameBuffer-8x8", 8, 8, TQ_FORMAT_LUMINANCE, 0, 0, TQ_WRAP_REPEAT, 0, nullptr);
    if (!e->pFbTex) {
        tqCore_LogError(kEngineName, "!tqOgl_CreateTexture : pFbTex\n");
        return 0;
    }
    // Each result is stored before it is tested, so a failed load leaves null in its field, which
    // the release at shutdown accepts.
    if (!(e->pPlaneTexture = LoadInterfaceImage("Plane.tga", "pPlaneTexture"))) return 0;
    if (!(e->pRecTexture = LoadInterfaceImage("Rec.tga", "pRecTexture"))) return 0;
    if (!(e->pPauseTexture = LoadInterfaceImage("Pause.tga", "pPauseTexture"))) return 0;

    e->bFboStereo = 0;
    e->iStereoModeCount = 3;
    // Non-power-of-two textures are required because each eye buffer is 30 pixels wider than the
    // window: a width of 1280 gives 1310.
    if (tqWindow_HasQuadBuffer() && tqOgl_HasFbo() && tqOgl_HasNpot()) {
        e->iStereoShift = 30;
        int iEyeWidth = tqWindow_GetWidth() + e->iStereoShift;
        e->pFboL = tqOgl_CreateFbo("pEngine->pFboL", iEyeWidth, tqWindow_GetHeight(), 1, 0);
        // The right buffer is tried only when the left one exists. If just one can be made, stereo
        // through buffers stays off, start-up continues, and the single buffer is kept until the
        // record is freed.
        if (e->pFboL) e->pFboR = tqOgl_CreateFbo("pEngine->pFboR", iEyeWidth, tqWindow_GetHeight(), 1, 0);
        if (e->pFboL && e->pFboR) {
            e->bFboStereo = 1;
            e->iStereoModeCount = 4;
        }
    }
    if (!e->bFboStereo) {
        // The second reason covers missing driver support for such buffers as well as a failed
        // creation.
        tqCore_Log(kEngineName, "Quad buffered stereo not available (%s)\n",
                   !tqWindow_HasQuadBuffer() ? "no stereo pixel format" : "no eye frame buffers");
    }
    return 1;
}

int InitCamera() { return tqCamera_InitRecords(tqWindow_GetWidth(), tqWindow_GetHeight()); }

int InitLayers() {
    if (!tqLayers_Init(12)) {
        tqCore_LogError("tqEngine_InitLayers", "!tqLayers_Init\n");
        return 0;
    }
    return 1;
}

// The world's programs, or the modes that need none when the driver or a program refuses.
void InitShaders(tqEngineRecord* e) {
    e->bNoShaders = 0;
    if (!tqOgl_HasVertexPrograms() || !tqOgl_HasFragmentPrograms()) {
        e->bNoShaders = 1;
    } else if (!tqWorld_InitShaderSet(s_iProgramSet)) {
        tqCore_LogError("tqEngine_InitWorld", "!tqWorld_InitShaders\n");
        // A refusal is no start-up failure: InitShaders returns nothing, and InitWorld carries on
        // with the reduced list of modes.
        e->bNoShaders = 1;
    }
    // Needs the string table for the labels and bLightingEnabled from SetStartValues. As that is 1
    // here, the list has 6 modes with shaders and 2 without.
    tqEngine_InitAvailableRenderModes(e->bNoShaders);
}

// The bare application opens a plain model file handed over in its user folder; one that
// does not load is deleted so that the next start does not trip over it again.
void LoadHandedOverModel(tqEngineRecord* e) {
    const char* const kName = "tqEngine_InitWorld";
    char szPath[1024];
    snprintf(szPath, sizeof(szPath), "%sTemp/Export.bin", tqCore_GetUserDir());
    if (!tqFile_Exists(szPath)) return;
    int iResult = 0;
    // The loader receives the requested sun angles, not the applied ones, so what it writes takes
    // effect at the next tqEngine_ApplySettings.
    if (!tqWorld_LoadModel(tqEngine_DrawProgress, szPath, 0, pCam, e->szProjectName, &e->iSunElevationReq,
                           &e->iSunAzimuthReq, e->bUseVbo, &iResult)) {
        tqFile_Delete(szPath);
        tqCore_LogError(kName, "!tqWorld_LoadModel\n");
    }
    // Reached after a failed load too, so the renderer's state is reset in both cases.
    tqRender_ResetRendererState();
}

int InitWorld() {
    const char* const kName = "tqEngine_InitWorld";
    tqEngineRecord* e = pEngine;
    if (!tqWorld_Init(tqWindow_GetWidth(), tqWindow_GetHeight(), e->bUseVbo)) return 0;
    // The light computation's start draws no model texture (render/programs.h).
    if (!tqRender_InstallWorldSteps(s_iProgramSet != TQ_PROGRAMS_LIGHT)) return 0;
    if (!tqRender_InitRenderer()) {
        tqCore_LogError(kName, "!tqWorld_Init\n");
        return 0;
    }
    InitShaders(e);
    // A fraction of 0 leaves out the percentage. In a normal run the call stays in its loop until
    // the fade-in is over, so the loading work below starts after it.
    tqEngine_DrawProgress(0.0f, nullptr, nullptr);
    if (tqCore_HasResource("Export.bin")) {
        int iResult = 0;
        // The null path selects the program's own resource. Unlike a handed-over file, a model
        // that fails to load here ends start-up, since the viewer would have nothing to show.
        if (!tqWorld_LoadModel(tqEngine_DrawProgress, nullptr, 0, pCam, e->szProjectName, &e->iSunElevationReq,
                               &e->iSunAzimuthReq, e->bUseVbo, &iResult)) {
            tqCore_LogError(kName, "!tqWorld_LoadModel\n");
            return 0;
        }
        tqRender_ResetRendererState();
        e->bLightLoaded = 0;
        // A viewer that carries light opens with it, in the global-illumination mode.
        if (tqCore_HasResource("LightS.bin")) {
            if (!tqWorld_InitLight(0, nullptr)) {
                tqCore_LogError(kName, "!tqWorld_InitLight\n");
                return 0;
            }
            if (!tqWorld_LoadLight(0, nullptr)) {
                tqCore_LogError(kName, "!tqWorld_LoadLight\n");
                return 0;
            }
            tqWorld_CountLight();
            e->bLightLoaded = 1;
            e->iRenderModeReq = 0;
        }
        // Read after the model and the light, so valid sun angles and a render mode from 0 to 5 in
        // this stream replace those requested above. Without the resource, or with another
        // settings version, the requests stay as they are. The loader leaves the stream open,
        // hence the fclose.
        FILE* pSettings = tqCore_GetResource("Settings.bin", nullptr);
        if (pSettings) {
            tqEngine_LoadSaveSettings(pSettings, 0);
            fclose(pSettings);
        }
        tqEngine_ApplySettings();
        // Must follow the settings, which may have changed bShowHelp.
        e->fHelpTime = e->bShowHelp ? 26.0f : 0.0f;
    } else {
        // Here the settings come before the model, the reverse of the branch above, so sun angles
        // set by a handed-over model override those of the user's file.
        tqEngine_LoadSaveSettings(nullptr, 0);
        LoadHandedOverModel(e);
        // The local file never restores a render mode, so the bare application requests mode 3 on
        // each start.
        e->iRenderModeReq = 3;
        tqEngine_ApplySettings();
    }
    // Long light work draws frames from now on; during start-up the loading screen stays.
    pWorld->pfnRedraw = tqEngine_RedrawCallback;
    pWorld->pfnAbort = tqEngine_AbortCallback;
    return 1;
}

// A sky box without faces is no failure: the background then stays a plain colour.
int InitSkybox() {
    if (!tqSkybox_Init()) return 0;
    pEngine->bSkyboxLoaded = tqSkybox_Load(pEngine->bStandalone);
    return 1;
}
}  // namespace

// Read once, while InitEngine fills the record; a later call has no effect on the running engine.
void tqEngine_SetBatchRun(int bBatch) { s_bBatchRun = bBatch; }
void tqEngine_SetProgramSet(int iSet) { s_iProgramSet = iSet; }
// A size counts only when both numbers are positive: 1280 by 0 is stored as 0 by 0, never as half
// a request.
void tqEngine_SetWindowSize(int iWidth, int iHeight) {
    s_iWindowWidth = iWidth > 0 && iHeight > 0 ? iWidth : 0;
    s_iWindowHeight = iWidth > 0 && iHeight > 0 ? iHeight : 0;
}

// Gives 0 for null or empty text, meaning no failure, the step's number for a known code
// ("!InitWorld" gives 12) and 99 for any other text.
int tqEngine_GetFailureStep(const char* pstrFailure) {
    if (!pstrFailure || !pstrFailure[0]) return 0;
    for (const StepCode& s : kStepCodes) {
        if (strcmp(s.pstrCode, pstrFailure) == 0) return s.iStep;
    }
    return 99;
}

// pstrFailure may be null; otherwise it is emptied first and stays empty on success. After a 0 the
// modules already started are still up, and the caller has to run tqEngine_Shutdown.
int tqEngine_Startup(const char* pstrSource, char* pstrFailure) {
    if (pstrFailure) pstrFailure[0] = 0;
    if (!tqTimer_Init()) return Fail(pstrFailure, "!InitTimer");
    if (!tqEngine_InitCore(pstrSource)) return Fail(pstrFailure, "!InitCore");
    tqCore_Log(kStartupName, "Initializing memory manager\n");
    // Must precede InitEngine, which takes the engine record from this memory manager.
    if (!TqMem_Init(1)) return Fail(pstrFailure, "!InitMem");
    tqCore_Log(kStartupName, "Initializing window\n");
    if (!InitWindow()) return Fail(pstrFailure, "!InitWindow");
    tqCore_Log(kStartupName, "Initializing input\n");
    if (!InitInput()) return Fail(pstrFailure, "!InitInput");
    tqCore_Log(kStartupName, "Initializing opengl\n");
    if (!InitOpengl()) return Fail(pstrFailure, "!InitOpengl");
    tqCore_Log(kStartupName, "Initializing strings\n");
    if (!InitStrings()) return Fail(pstrFailure, "!InitStrings");
    tqCore_Log(kStartupName, "Initializing engine\n");
    if (!InitEngine()) return Fail(pstrFailure, "!InitEngine");
    tqCore_Log(kStartupName, "Initializing devmode\n");
    if (!tqEngine_InitDev()) return Fail(pstrFailure, "!InitDev");
    tqCore_Log(kStartupName, "Initializing camera\n");
    if (!InitCamera()) return Fail(pstrFailure, "!InitCamera");
    tqCore_Log(kStartupName, "Initializing layers\n");
    if (!InitLayers()) return Fail(pstrFailure, "!InitLayers");
    tqCore_Log(kStartupName, "Initializing world\n");
    if (!InitWorld()) return Fail(pstrFailure, "!InitWorld");
    tqCore_Log(kStartupName, "Initializing gallery\n");
    if (!tqEngine_InitGallery()) return Fail(pstrFailure, "!InitGallery");
    tqCore_Log(kStartupName, "Initializing skybox\n");
    if (!InitSkybox()) return Fail(pstrFailure, "!InitSkybox");
    tqCore_Log(kStartupName, "Initializing measure tool\n");
    if (!tqEngine_InitMeasure()) return Fail(pstrFailure, "!InitMeasure");
    tqCore_Log(kStartupName, "Initializing interface\n");
    // pEngine can be used unchecked because InitEngine has succeeded by now. The check runs only
    // in the bare application, and start-up does not depend on its outcome.
    if (!pEngine->bStandalone) tqEngine_CheckExportTemplates();
    if (!tqEngine_InitInterf()) return Fail(pstrFailure, "!InitInterf");
    tqEngine_SetRequestHandlers(tqEngine_Load, tqEngine_Save);
    tqEngine_InstallFrameHooks();
    tqCore_Log(kStartupName, "Entering level\n");
    // Comes last, when every module, the request handlers and the frame hooks are in place.
    tqEngine_EnterLevel();
    return 1;
}
