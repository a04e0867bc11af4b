// Engine lifecycle: the start-up sequence that brings the modules up in a fixed order, the
// main loop with its per-frame update and the deferred request state machine, and the
// shutdown that releases the modules in nearly the reverse order.
//
// Start-up steps (each logs "Initializing ..." from the memory manager on, and writes its
// failure code on failure): timer "!InitTimer", core "!InitCore", memory manager "!InitMem",
// window "!InitWindow", input "!InitInput", OpenGL layer "!InitOpengl", strings and fonts
// "!InitStrings", engine record "!InitEngine", developer record "!InitDev", camera "!InitCamera",
// world "!InitWorld" (with the renderer, its programs and the render-mode list), gallery
// "!InitGallery", sky box "!InitSkybox", measure tool "!InitMeasure", interface "!InitInterf" (its pages and the frame's panel hooks), then
// "Entering level". A module added to the viewer adds its step here in its place.
// Limits: one thread; long operations run inside a frame.
#pragma once

// A window of iWidth x iHeight instead of the full desktop for the next start-up (the clip
// video renders frames of its chosen size); 0 for either returns to the desktop's size.
void tqEngine_SetWindowSize(int iWidth, int iHeight);
// Runs the start-up sequence. pstrSource names the resource source (null: the command line).
// pstrFailure (512 characters) receives the failure code of the first failing step. Returns
// 1; on 0 the modules started so far are left for tqEngine_Shutdown.
int tqEngine_Startup(const char* pstrSource, char* pstrFailure);
// The number of the start-up step a failure code belongs to (1 timer ... 16 interface), for
// the process exit status; 0 for an empty code, 99 for an unknown one.
int tqEngine_GetFailureStep(const char* pstrFailure);
// Batch runs (the headless export) show nothing: the loading screen skips its fade-in. Before
// tqEngine_Startup.
void tqEngine_SetBatchRun(int bBatch);
// The programs the next start-up compiles (render/programs.h TQ_PROGRAMS_*; all of them unless
// asked): the headless bake asks for the light computation's. Before tqEngine_Startup.
void tqEngine_SetProgramSet(int iSet);
// Runs frames until bQuit. Returns 1.
int tqEngine_Run();
// One frame of the main loop: frame update, the visibility pass, frame drawing, then the
// command handler.
void tqEngine_RunFrame();
// Releases every module that was started, ending with the leak report and the core record.
// Safe after a failed start-up and twice. Returns 1.
int tqEngine_Shutdown();

// One frame's update: timer, hint and menu fade, requests and the message pump once the level
// has run 0.4 s, the deferred sun update, running times.
void tqEngine_FrameUpdate();
// Makes the current model active: applies the settings and restarts fLevelTime.
void tqEngine_EnterLevel();
// Brings every applied setting in line with its requested value and updates what depends on
// it (unit text, panel locks, background colour, sun update request).
void tqEngine_ApplySettings();

// The long operations the request state machine starts, installed by the modules that do them
// (loading a model from a viewer file; exporting a viewer, iTarget 0 Windows, 1 the macOS
// bundle, 2 Linux). Each returns 1/0 and logs its own failure. A request whose operation is not
// installed is dropped. Start-up installs tqEngine_Load and tqEngine_Save.
typedef int (*tqEngineLoadFn)(const char* pstrPath);
typedef int (*tqEngineExportFn)(int iTarget, const char* pstrPath);
void tqEngine_SetRequestHandlers(tqEngineLoadFn pfnLoad, tqEngineExportFn pfnExport);
// One step of the request state machine (the frame update runs it while iRequestStep != 0).
void tqEngine_RunRequests();

// The sun switch (F3): only in the modes with programs; the first switch-on creates the shadow
// map, and the sun stays off when that fails. Switching on unlocks the sun controls and asks
// for the sun update; switching off locks the brightness controls.
void tqEngine_ToggleSun();

// Redraw handed to long computations: the camera's matrices and frustum, the groups in the
// frustum stamped as seen, one frame, and the message pump (which presents it).
void tqEngine_RedrawCallback();

// Abort test handed to long computations: reads the devices, non-zero while Escape is held.
int tqEngine_AbortCallback();
