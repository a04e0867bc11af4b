// Opening other viewers and writing new ones: tqEngine_Load takes the model, light, gallery
// and settings of another viewer executable or ".tqp" package; tqEngine_Save writes a new
// stand-alone viewer (Windows executable, macOS bundle or Linux executable) that carries the
// current model, light, gallery and settings.
//
// A file that is not a viewer or package is refused before the current model is released. An
// export is written beside its destination under a temporary name and put in its place only
// when complete, so a failed export never costs a file that stood there (the running viewer's
// own file included). Templates live in the data folder: "Ambulor2.exe" (Windows) and
// "Ambulor2.app" (macOS); the Linux viewer is made from the running bare application's image.
// Limits: one export or load at a time, on the main thread; resources end below 4 GiB.
#pragma once

enum {
    TQ_EXPORT_WINDOWS = 0,
    TQ_EXPORT_MACOS = 1,
    TQ_EXPORT_LINUX = 2,
};

// Message box codes of loading and exporting beside the loader's 1 (file error) and 2 (model
// too old); 5 is the export's status message.
enum {
    TQ_MESSAGE_NOT_A_VIEWER = 6,      // the chosen file carries no model archive
    TQ_MESSAGE_EXPORT_FAILED = 7,     // nothing was written; an existing file is unchanged
    TQ_MESSAGE_NO_TEMPLATE = 8,       // the export's template is missing in the data folder
    TQ_MESSAGE_LIGHT_FAILED = 9,      // the model opened, its light did not
    TQ_MESSAGE_EXPORTED = 10,         // the viewer was written
    TQ_MESSAGE_NOT_CONVERTED = 11,    // the converter program did not convert the chosen model
};

// Loads the model of a viewer or package (null: asks with the open dialog; a cancel returns
// 0 and changes nothing). An IFC, glTF, OBJ (or other assimp) model file is first converted by
// the converter program "ambconv" (beside the application, in the build tree or on PATH) into
// "Temp/<name>.tqp" of the user folder, its progress on the loading screen. A file without an archive, without "Export.bin" or with a model too
// old is refused with the message box while the current model stays. A model refused later
// leaves no model, the viewer usable and the message shown. Returns 1 with the model loaded.
int tqEngine_Load(const char* pstrPath);
// 1 when pstrPath holds an archive with a model this loader accepts; otherwise 0 with the
// reason logged and *piMessage (optional) set to the message code to show.
int tqEngine_CheckViewerFile(const char* pstrPath, int* piMessage);

// Asks for the destination of an export of iTarget (TQ_EXPORT_*) into szExportPath of the
// engine record. Returns 1, or 0 when cancelled.
int tqEngine_AskExportPath(int iTarget);
// Writes the viewer of iTarget at pstrPath (Windows: the name gets ".exe", macOS: the bundle
// "<name>.app"; Linux: exactly pstrPath). On failure it has logged why, shown the message box
// and left an existing file at the destination as it was. Returns 1/0.
int tqEngine_Save(int iTarget, const char* pstrPath);
// The path tqEngine_Save writes for pstrPath (pstrOut 512 characters). Returns 1/0.
int tqEngine_GetExportTarget(int iTarget, const char* pstrPath, char* pstrOut);
// 1 when the template of iTarget is there; otherwise 0 with its expected path in pstrOut
// (512 characters, optional).
int tqEngine_HasExportTemplate(int iTarget, char* pstrMissingOut);
// Start-up's check of the three templates: logs which exports are offered and which are not,
// and why. Returns the number offered.
int tqEngine_CheckExportTemplates();

// The gallery's part of loading and exporting, at the file level: a loaded viewer's "Gallery"
// resource is copied to "Temp/Gallery" of the user folder (or that file removed when the viewer
// has none) and tqEngine_ReloadGallery re-reads it; an export first asks
// tqEngine_WriteGalleryForExport to write the current gallery there and attaches that file
// when it holds anything. Both return 1/0.
int tqEngine_ReloadGallery();
int tqEngine_WriteGalleryForExport();
// "<user folder>Temp/<name>" into pstrOut (1024 characters).
void tqEngine_TempPath(const char* pstrName, char* pstrOut);

// The headless export of scripts: loads pstrSource (a viewer or package; null keeps the model
// that start-up opened), writes the viewer of iTarget at pstrOut and prints where. Needs a
// started engine. Returns 1; on 0 it has printed the reason to standard error.
int tqEngine_ExportViewer(int iTarget, const char* pstrOut, const char* pstrSource);
