// Engine record: the viewer's modes, toggles, requested and applied settings, its own
// textures and timers. One record, "pEngine", from the engine step of start-up to shutdown.
//
// Settings that the interface edits or files load exist twice: the requested value (suffix
// "Req") and the applied value (plain name); tqEngine_ApplySettings brings them in line.
#pragma once

struct tqTexture;
struct tqFbo;

struct tqEngineRecord {
    // Lifecycle and requests.
    int bQuit;
    int iRequestKind;      // 1 load a model, export a viewer: 2 Windows, 3 macOS, 4 Linux
    int iRequestStep;      // 0 idle, else the frame counter of the request state machine
    char szExportPath[512];
    int bExported;
    float fMessageTime;
    int iMessageCode;
    float fRunTime;
    float fLevelTime;
    float fHintTime;
    float fFade, fFadeDir, fFadeRate;
    int bMenu;
    int iSunUpdateCount;
    int iLayerUpdateCount;
    int bGalleryImagePending;
    int bPickActive;
    int bUseVbo;
    int bStandalone;
    char szVersion[64];
    char szProjectName[512];
    int bLightingEnabled;
    int bNoShaders;
    int bLightLoaded;
    tqTexture* pPlaneTexture;
    tqTexture* pRecTexture;
    tqTexture* pPauseTexture;
    tqTexture* pFbTex;
    tqFbo* pFboL;
    tqFbo* pFboR;
    int iStereoShift;
    int iStereoModeCount;
    int bFboStereo;
    tqTexture* pGalleryImage;

    // Saved settings (the settings file); requested beside applied where both exist.
    int bShowHelp;
    int iUnits, iUnitsReq;
    int bShadowSampling;
    int iBackground, iBackgroundReq;
    int iRenderMode, iRenderModeReq;
    int bOutlines;
    int bAutoPlay;
    int bIdlePlay;
    int bDrawFlare;
    int bSkyFollowsSun;
    int iWorldDrawOption, iWorldDrawOptionReq;
    int bSun;
    int bOcclusionCulling;
    int iSunElevation, iSunElevationReq;
    int iSunAzimuth, iSunAzimuthReq;
    float fShadowParam, fShadowParamReq;
    float fDrawParam, fDrawParamReq;
    float fHeadlightHeight;
    float fStepHeight;

    // Rendering switches that keep their start values for the whole run.
    int bDrawVolumes;
    int bDrawSun;
    int bInstances;
    int bDrawSurfaces;
    int bSelectMode;
    int bDrawSmooth;
    int bTransparency;
    int bViewFromSun;

    // Derived from the applied settings by tqEngine_ApplySettings.
    int bSettingsApplied;      // the applied values were brought in line at least once
    char szUnitText[64];       // " m" or " ft": the unit label of lengths
    float fUnitFactor;         // -1.0 for metres, -3.28 for feet
    int iRenderModeCount;      // render modes offered (0 until the list is built)
    int aiPanelLock[8];        // lock states of the interface's sun and light controls
    float afBackgroundColor[3];
    int iBackgroundKind;       // 0 plain colour, 1 sky box, 2 vertical gradient
    int bClearOnly;            // the background is a plain colour: clearing draws it
    int iStereoMode;           // 0 off, 1 red/cyan, 2 left/right, 3 quad buffered
    int iStereoModeReq;        // the stereo mode the interface asks for

    // Frame composition: the offered render modes, the sky box, the plan view and the aids.
    char aszRenderModes[6][64];      // labels of the offered render modes, in list order
    const char* apszRenderModes[6];  // the labels, for the interface's list
    int bSkyboxLoaded;         // the sky box has faces to draw
    int bPlanView;
    float fPlanHalfWidth;      // half width of the plan view in metres; 16 at start
    int bMeasureMode;
    float fRecTime;            // time base of the blinking recording icon
    int iPanelHeight;          // 230: height of the menu panel in pixels

    // Loading screen, panels and the confirmation frame.
    float fProgressFade;       // fade level of the loading screen; never reset
    float fHelpTime;
    int bShowStats;
    float fHintColor[3];

    // Input of the current frame, read by the command handler.
    int iMouseDX, iMouseDY, iMouseWheel;

    // The menu: pointer and cursor of the toolkit, idle playback, the choice widgets' texts.
    int iPointerX, iPointerY;  // hit tests; held where the left button went down
    int iCursorX, iCursorY;    // follows the mouse
    float fIdleTime;           // seconds without user motion while bIdlePlay is set
    float fIdleLimit;          // 30: idle seconds before the gallery plays
    int bIdlePlaying;          // the idle timer started playback
    float afDisplayScale[5];   // display scales of value widgets: 1, 10, 100, 200, 1000
    char aszOptionTexts[24][64];          // the choice widgets' texts, copied from the strings
    const char* apszBackgrounds[5];
    const char* apszStereoModes[5];
    const char* apszOnOff[2];
    const char* apszInvertMouse[2];
    const char* apszSunLight[2];
    const char* apszUnits[2];
    const char* apszLightmapQuality[3];
    const char* apszSampling[2];
    char szLightVramText[64], szLightRamText[64], szLightStatus[128];
    char aszLightProgress[5][64];  // percentage, time left, samples in total, done, per second
    char szModelPath[512];     // the current model's file, shown on the File page
    char aszInfoTexts[3][128]; // Information page: triangles, memory, video memory (drawn fresh)
    char szGalleryTitle[128];  // the gallery's current item title
    int bGalleryLoop;          // the gallery's loop switch
};

extern tqEngineRecord* pEngine;

// Start values of the settings fields (requested and applied alike), as a fresh viewer has
// them before any file is read.
void tqEngine_SetDefaultSettings(tqEngineRecord* pRecord);
