// Writing a stand-alone viewer: the template's executable image ("Master"), then a fresh
// archive with the fifteen system resources of the running viewer, the nine files from disk,
// the gallery and the light, in that order.
//
// Every file of the new viewer is written beside its destination under a temporary name and
// renamed into place only after all of it is complete, so a failure (no room, no right, a
// template without "Master") leaves an existing destination byte for byte as it was. That also
// makes exporting over the file whose model is shown safe: its model is read from the old file
// until the new one takes its place.
#include <cstdio>
#include <cstring>

#include "core/core.h"
#include "core/log.h"
#include "core/mem.h"
#include "engine/dialog.h"
#include "engine/engine.h"
#include "engine/settings.h"
#include "engine/viewer_files.h"
#include "lighting/light.h"
#include "model/world.h"
#include "platform/system.h"
#include "platform/window.h"
#include "resources/archive.h"
#include "resources/archive_write.h"
#include "resources/string_table.h"

namespace {
// Builds a new viewer from a template and the running viewer's data. tqEngine_Save finds out where
// the model comes from, fills an ExportWork and calls Write, which begins the files, attaches the
// archive writer, runs the Add steps and ends in Commit. A failure in Write returns to
// tqEngine_Save, which lets Abandon drop what was begun. tqEngine_ExportViewer wraps this for
// console use, with an optional load and a template check first, while tqEngine_HasExportTemplate
// tells whether a target can be exported at all.
const char* const kName = "tqEngine_Save";

// The count is repeated as a literal in AddRunning's log line and is part of the 24 that Write
// passes to tqArchive_Attach, so a new name means changing those too.
const char* const kRunning[15] = {
    "Version.bin", "Cursor.tga", "Check.tga",  "Cross.tga", "Cross2.tga",
    "Rec.tga",     "Pause.tga",  "Gallery.tga", "Camera.tga", "Clip.tga",
    "Null.tga",    "Plane.tga",  "Flare.tga",  "Flare2.tga", "Exposure8.raw",
};
// These six, with Settings.bin, Export.bin and Strings.bin, make up the nine files that AddLocal
// attaches.
const char* const kSkyFaces[6] = {"XN.tga", "XP.tga", "YN.tga", "YP.tga", "ZN.tga", "ZP.tga"};
// The order matters: AddLight treats the first two entries differently from the last three.
const char* const kLightFiles[5] = {"LightS.bin", "LightM.bin", "LightInit.bin", "LightEq.bin", "LightSort.bin"};

// Parents stand before their children, so a folder's parent has had its turn when the folder
// itself is created.
const char* const kBundleFolders[5] = {
    "Contents", "Contents/Resources", "Contents/Resources/English.lproj",
    "Contents/Resources/English.lproj/main.nib", "Contents/MacOS",
};
// ExportWork's aBundle has one slot for each of these seven; a longer list needs a larger array.
// The program itself is not listed, because it is written as an archive and not copied.
const char* const kBundleFiles[7] = {
    "Contents/Resources/English.lproj/main.nib/classes.nib",
    "Contents/Resources/English.lproj/main.nib/info.nib",
    "Contents/Resources/English.lproj/main.nib/objects.xib",
    "Contents/Resources/English.lproj/InfoPlist.strings",
    "Contents/Resources/AMB.icns",
    "Contents/Info.plist",
    "Contents/PkgInfo",
};
// Serves both ways: the path of the program inside the template bundle and inside the exported
// one.
const char* const kBundleExecutable = "Contents/MacOS/Ambulor2";

const char* TargetText(int iTarget, int bCapital) {
    switch (iTarget) {
        case TQ_EXPORT_MACOS: return bCapital ? "Mac app" : "mac app";
        case TQ_EXPORT_LINUX: return bCapital ? "Linux exe" : "linux exe";
        default: return bCapital ? "Win exe" : "win exe";
    }
}

void ShowMessage(int iCode, float fTime) {
    if (!pEngine) return;
    pEngine->iMessageCode = iCode;
    pEngine->fMessageTime = fTime;
}

// The executable that carries the template's "Master" image.
void TemplateExecutable(int iTarget, char* pstrOut) {
    // For Linux the running viewer's own file is the template; the other two targets take theirs
    // from the data folder. The caller's buffer must hold 1024 characters.
    if (iTarget == TQ_EXPORT_LINUX) {
        tqCore_CopyText(pstrOut, 1024, tqCore_GetSourcePath());
    } else if (iTarget == TQ_EXPORT_MACOS) {
        snprintf(pstrOut, 1024, "%sAmbulor2.app/%s", tqCore_GetDataDir(), kBundleExecutable);
    } else {
        snprintf(pstrOut, 1024, "%sAmbulor2.exe", tqCore_GetDataDir());
    }
}

// Opens the entry only to prove that it is there and closes it at once. puiSize may be null when
// the caller does not want the size.
int HasMaster(const char* pstrPath, uint32_t* puiSize) {
    if (!tqFile_Exists(pstrPath)) return 0;
    FILE* pMaster = tqCore_GetResourceExt("Master", pstrPath, puiSize);
    if (!pMaster) return 0;
    fclose(pMaster);
    return 1;
}

// Everything one export writes: the archive's stream and, for a bundle, its other files,
// none of them in place before Commit.
struct ExportWork {
    int iTarget;
    char szTemplate[1024];
    char szWritten[1024];      // the executable written
    char szBundle[1024];       // "<folder><name>.app/" for a bundle
    // Its stream is the one the archive writer writes to, so the writer has to be finished or
    // abandoned before this file is.
    tqFileWrite executable;
    tqFileWrite aBundle[7];
    // How many slots of aBundle hold a begun write that Commit or Abandon still has to end; set
    // back to 0 once they are dealt with.
    int nBundle;
    tqArchiveWriter writer;
    // Set from a successful attach until tqArchive_Finish has been called; it tells Abandon
    // whether there is a writer to drop.
    int bWriter;
};

// Can run at any stage of Write, also after Commit has already abandoned the executable or when
// its write was not begun yet, so it relies on tqFile_AbandonWrite accepting both. The writer goes
// first because it works on the executable's stream.
void Abandon(ExportWork* w) {
    if (w->bWriter) tqArchive_Abandon(&w->writer);
    w->bWriter = 0;
    tqFile_AbandonWrite(&w->executable);
    for (int i = 0; i < w->nBundle; i++) tqFile_AbandonWrite(&w->aBundle[i]);
    w->nBundle = 0;
}

// Reads a whole bundle file of the template into its uncommitted copy.
int CopyBundleFile(ExportWork* w, const char* pstrFile) {
    char szFrom[1024], szTo[1024];
    snprintf(szFrom, sizeof(szFrom), "%sAmbulor2.app/%s", tqCore_GetDataDir(), pstrFile);
    snprintf(szTo, sizeof(szTo), "%s%s", w->szBundle, pstrFile);
    FILE* pIn = fopen(szFrom, "rb");
    if (!pIn) {
        tqCore_LogError(kName, "!tqCore_GetResource : '%s'\n", szFrom);
        return 0;
    }
    tqFileWrite* pOut = &w->aBundle[w->nBundle];
    if (!tqFile_BeginWrite(pOut, szTo)) {
        fclose(pIn);
        tqCore_LogError(kName, "!fopen : '%s'\n", szTo);
        return 0;
    }
    // Counted as soon as the write has begun, before any data is copied, so that a failed copy is
    // still cleaned up by Abandon.
    w->nBundle++;
    unsigned char acPiece[65536];
    size_t n;
    int bOk = 1;
    while (bOk && (n = fread(acPiece, 1, sizeof(acPiece), pIn)) > 0) bOk = fwrite(acPiece, 1, n, pOut->pFile) == n;
    // fread returns 0 at the end of the file and on a read error alike; only ferror tells them
    // apart, and without it a truncated copy would pass as complete.
    bOk = bOk && !ferror(pIn);
    fclose(pIn);
    if (!bOk) tqCore_LogError(kName, "!fwrite : '%s'\n", szTo);
    return bOk;
}

// pstrName is the entry's name in the new archive, pstrResource its name in the archive it is
// taken from, null for a plain file. Clearing the record first leaves its other fields zero.
int Add(ExportWork* w, const char* pstrName, int iKind, const char* pstrPath, const char* pstrResource) {
    tqArchiveSource s;
    memset(&s, 0, sizeof(s));
    s.pstrName = pstrName;
    s.iKind = iKind;
    s.pstrPath = pstrPath;
    s.pstrResource = pstrResource;
    return tqArchive_AddResource(&w->writer, &s);
}

// The trial open lets the log name the path that is missing; the archive writer is then given the
// path, not this handle.
int AddFile(ExportWork* w, const char* pstrName, const char* pstrPath) {
    FILE* pTest = fopen(pstrPath, "rb");
    if (!pTest) {
        tqCore_LogError(kName, "!fopen : '%s'\n", pstrPath);
        return 0;
    }
    fclose(pTest);
    return Add(w, pstrName, TQ_ARCHIVE_FROM_FILE, pstrPath, nullptr);
}

// The entry keeps its name: it is looked up in the source archive and stored in the new one under
// the same pstrName.
int AddFromArchive(ExportWork* w, const char* pstrName, const char* pstrArchive) {
    FILE* pTest = tqCore_GetResourceExt(pstrName, pstrArchive, nullptr);
    if (!pTest) {
        tqCore_LogError(kName, "!tqCore_GetResourceExt : '%s'\n", pstrArchive);
        return 0;
    }
    fclose(pTest);
    return Add(w, pstrName, TQ_ARCHIVE_FROM_ARCHIVE, pstrArchive, pstrName);
}

// Stops at the first resource that cannot be found or added, which fails the whole export.
int AddRunning(ExportWork* w) {
    tqCore_Log(kName, "Attaching %d resources from running\n", 15);
    for (const char* pstrName : kRunning) {
        FILE* pTest = tqCore_GetResource(pstrName, nullptr);
        if (!pTest) {
            tqCore_LogError(kName, "!tqCore_GetResource : '%s'\n", pstrName);
            return 0;
        }
        fclose(pTest);
        if (!Add(w, pstrName, TQ_ARCHIVE_FROM_ARCHIVE, tqCore_GetSourcePath(), pstrName)) return 0;
    }
    return 1;
}

int AddLocal(ExportWork* w, int iLocation, const char* pstrModelPath) {
    tqCore_Log(kName, "Saving out resources from memory\n");
    tqCore_Log(kName, "  Saving settings\n");
    // The current settings have to be saved first, because Settings.bin is attached further down
    // from its temporary path.
    if (!tqEngine_LoadSaveSettings(nullptr, 1)) {
        tqCore_LogError(kName, "!tqEngine_LoadSaveSettings\n");
        return 0;
    }
    tqCore_Log(kName, "Attaching %d resources from local disk\n", 9);
    const char* pstrData = tqCore_GetDataDir();
    char szPath[1024];
    for (const char* pstrFace : kSkyFaces) {
        snprintf(szPath, sizeof(szPath), "%sData/Textures/Skybox/%s", pstrData, pstrFace);
        if (!AddFile(w, pstrFace, szPath)) return 0;
    }
    tqEngine_TempPath("Settings.bin", szPath);
    if (!AddFile(w, "Settings.bin", szPath)) return 0;
    // Where the shown model lives decides the source of Export.bin: 1 is the running viewer's own
    // archive, 2 the archive at pstrModelPath, and 3 a plain file at that path. tqEngine_Save has
    // already turned away other values.
    if (iLocation == 1) {
        tqCore_Log(kName, "Saving out model file from std resource\n");
        if (!AddFromArchive(w, "Export.bin", tqCore_GetSourcePath())) return 0;
    } else if (iLocation == 2) {
        tqCore_Log(kName, "Saving out model file from ext resource\n");
        if (!AddFromArchive(w, "Export.bin", pstrModelPath)) return 0;
    } else {
        tqCore_Log(kName, "Saving out model file from local dir\n");
        if (!AddFile(w, "Export.bin", pstrModelPath)) return 0;
    }
    // A macOS viewer gets Data/Strings/Alt/Strings.bin, the other two Data/Strings/Strings.bin;
    // the entry is called Strings.bin either way.
    snprintf(szPath, sizeof(szPath), "%sData/Strings/%sStrings.bin", pstrData,
             w->iTarget == TQ_EXPORT_MACOS ? "Alt/" : "");
    return AddFile(w, "Strings.bin", szPath);
}

int AddGallery(ExportWork* w) {
    char szPath[1024];
    tqEngine_TempPath("Gallery", szPath);
    if (!tqEngine_WriteGalleryForExport()) {
        tqCore_LogError(kName, "!tqGallery_Save\n");
        return 0;
    }
    // A file that cannot be opened leaves the size at 0 and counts as an empty gallery.
    FILE* pGallery = fopen(szPath, "rb");
    long iSize = 0;
    if (pGallery) {
        fseek(pGallery, 0, SEEK_END);
        iSize = ftell(pGallery);
        fclose(pGallery);
    }
    int bGallery = iSize > 0;
    if (bGallery) tqCore_Log(kName, "  Saving gallery\n");
    tqCore_Log(kName, "Attaching %d gallery items from local disk\n", bGallery ? 1 : 0);
    // An empty gallery is a success without an entry; the export fails here only if a gallery with
    // content cannot be added.
    return !bGallery || AddFile(w, "Gallery", szPath);
}

int AddLight(ExportWork* w) {
    // A model without light is no failure: the viewer is then written without the five light
    // entries. pEngine is not tested because tqEngine_Save has done so.
    if (!pEngine->bLightLoaded || !tqWorld_IsLightInitialized()) return 1;
    if (!tqWorld_SaveLight()) {
        tqCore_LogError(kName, "!tqWorld_SaveLight\n");
        return 0;
    }
    // Light prepared here wrote its order and frames into "Temp/" when it was initialised.
    int bHere = tqWorld_IsNewInit();
    tqCore_Log(kName, bHere ? "Attaching %d light items from local disk\n" : "Attaching %d light items from ext resource\n",
               5);
    // Light read from an archive keeps its order and frames there; empty: the own archive.
    const char* pstrSource = pWorld->szLightPath[0] ? pWorld->szLightPath : tqCore_GetSourcePath();
    for (int i = 0; i < 5; i++) {
        char szPath[1024];
        // The first two files come from the temporary path in either case. The other three come
        // from there only when the light was prepared in this run, else from the archive the light
        // was read from.
        if (i < 2 || bHere) {
            tqLight_TempPath(kLightFiles[i], szPath);
            if (!AddFile(w, kLightFiles[i], szPath)) return 0;
        } else if (!AddFromArchive(w, kLightFiles[i], pstrSource)) {
            return 0;
        }
    }
    return 1;
}

// Puts every file of the export in its place; the executable last, so that a bundle whose
// other files could not be placed keeps its old program.
int Commit(ExportWork* w) {
    // Files already placed stay in place when a later one fails. If the third fails, the first two
    // are in the bundle, the remaining four are abandoned and the executable is not replaced.
    for (int i = 0; i < w->nBundle; i++) {
        if (!tqFile_CommitWrite(&w->aBundle[i])) {
            tqCore_LogError(kName, "!tqFile_CommitWrite : '%s'\n", w->aBundle[i].szPath);
            for (int j = i + 1; j < w->nBundle; j++) tqFile_AbandonWrite(&w->aBundle[j]);
            tqFile_AbandonWrite(&w->executable);
            // tqEngine_Save calls Abandon after this failure; the zero keeps it from going through
            // the bundle files a second time.
            w->nBundle = 0;
            return 0;
        }
    }
    w->nBundle = 0;
    if (!tqFile_CommitWrite(&w->executable)) {
        tqCore_LogError(kName, "!tqFile_CommitWrite : '%s'\n", w->szWritten);
        return 0;
    }
    // Works on the final path, so it has to follow the commit that puts the file there.
    tqFile_SetExecutable(w->szWritten);
    return 1;
}

// Steps 4 to 10 once the destination is known; 0 after logging why (the files abandoned).
// *pbReported is set for the failures that end without the "Failed to generate" line.
int Write(ExportWork* w, int iLocation, const char* pstrModelPath, int* pbReported) {
    uint32_t uiMaster = 0;
    if (w->iTarget == TQ_EXPORT_MACOS) {
        tqCore_Log(kName, "Creating folders\n");
        char szFolder[1024];
        snprintf(szFolder, sizeof(szFolder), "%.1000s", w->szBundle);
        // Cuts the trailing slash, so "out/House.app/" becomes "out/House.app" for the bundle's
        // top folder.
        szFolder[strlen(szFolder) - 1] = 0;
        tqFile_CreateFolder(szFolder);
        for (const char* pstrSub : kBundleFolders) {
            snprintf(szFolder, sizeof(szFolder), "%s%s", w->szBundle, pstrSub);
            // The result is not looked at: a folder that could not be made shows up when a file
            // inside it cannot be begun.
            tqFile_CreateFolder(szFolder);
        }
        tqCore_Log(kName, "Creating files in folders\n");
        for (const char* pstrFile : kBundleFiles) {
            if (!CopyBundleFile(w, pstrFile)) {
                *pbReported = 1;
                return 0;
            }
        }
    }
    tqCore_Log(kName, "Creating the AMB file\n");
    // Tested before the executable's write is begun, so a template without the image ends the
    // export before that file is touched.
    if (!HasMaster(w->szTemplate, &uiMaster)) {
        tqCore_LogError(kName, "!tqCore_GetResource : '%s'\n", "Master");
        *pbReported = 1;
        return 0;
    }
    if (!tqFile_BeginWrite(&w->executable, w->szWritten)) {
        tqCore_LogError(kName, "!fopen : '%s'\n", w->szWritten);
        *pbReported = 1;
        return 0;
    }
    // The sum is the most entries the Add steps can make: 15 from the running viewer and 9 from
    // disk, 1 gallery and 5 light files, 30 in all. Without gallery and light only 24 are added.
    if (!tqArchive_Attach(&w->writer, w->executable.pFile, 24 + 1 + 5)) return 0;
    w->bWriter = 1;
    tqArchiveSource image;
    memset(&image, 0, sizeof(image));
    image.pstrName = "Master";
    image.iKind = TQ_ARCHIVE_FROM_ARCHIVE;
    image.pstrPath = w->szTemplate;
    if (!tqArchive_WriteImage(&w->writer, &image)) return 0;
    if (!AddRunning(w) || !AddLocal(w, iLocation, pstrModelPath) || !AddGallery(w) || !AddLight(w)) return 0;
    int bFinished = tqArchive_Finish(&w->writer);
    // Cleared whether or not finishing worked, since the writer has ended and Abandon must not
    // drop it again. The file itself is still uncommitted at this point.
    w->bWriter = 0;
    if (!bFinished) return 0;
    return Commit(w);
}
}  // namespace

// Turns the chosen path into the path of the program to write. Linux takes it as given; for the
// others "out/House" becomes "out/House.exe" or "out/House.app/Contents/MacOS/Ambulor2". pstrOut
// must hold 512 characters. Returns 0 for a null or empty path and, except for Linux, for one
// without a file name.
int tqEngine_GetExportTarget(int iTarget, const char* pstrPath, char* pstrOut) {
    if (!pstrPath || !pstrPath[0]) return 0;
    if (iTarget == TQ_EXPORT_LINUX) {
        tqCore_CopyText(pstrOut, 512, pstrPath);
        return 1;
    }
    char szFolder[512], szName[512];
    if (!tqCore_ExtractFolder(pstrPath, szFolder)) tqCore_CopyText(szFolder, sizeof(szFolder), "./");
    if (!tqCore_ExtractName(pstrPath, szName, 0) || !szName[0]) return 0;
    if (iTarget == TQ_EXPORT_MACOS) {
        // The precision limits keep the end of the path from being cut off: 240 + 240 characters,
        // 5 for ".app/" and 23 for the program's path make 508, which fits the 512 with the
        // closing zero.
        snprintf(pstrOut, 512, "%.240s%.240s.app/%s", szFolder, szName, kBundleExecutable);
    } else {
        snprintf(pstrOut, 512, "%.250s%.250s.exe", szFolder, szName);
    }
    return 1;
}

// szPath holds whichever path was tested last, so after a failure it names the first one that did
// not pass: the executable or a bundle file. pstrMissingOut may be null, else it must hold 512
// characters.
int tqEngine_HasExportTemplate(int iTarget, char* pstrMissingOut) {
    char szPath[1024];
    TemplateExecutable(iTarget, szPath);
    int bThere = HasMaster(szPath, nullptr);
    if (bThere && iTarget == TQ_EXPORT_MACOS) {
        for (const char* pstrFile : kBundleFiles) {
            snprintf(szPath, sizeof(szPath), "%sAmbulor2.app/%s", tqCore_GetDataDir(), pstrFile);
            if (!tqFile_Exists(szPath)) {
                bThere = 0;
                break;
            }
        }
    }
    if (!bThere && pstrMissingOut) tqCore_CopyText(pstrMissingOut, 512, szPath);
    return bThere;
}

// Returns how many of the three targets can be exported, 0 to 3, and logs the path that rules a
// target out.
int tqEngine_CheckExportTemplates() {
    const char* const kCheck = "tqEngine_CheckExportTemplates";
    int nOffered = 0;
    for (int iTarget = TQ_EXPORT_WINDOWS; iTarget <= TQ_EXPORT_LINUX; iTarget++) {
        char szMissing[512] = "";
        if (tqEngine_HasExportTemplate(iTarget, szMissing)) {
            tqCore_Log(kCheck, "%s export offered\n", TargetText(iTarget, 1));
            nOffered++;
        } else {
            tqCore_Log(kCheck, "%s export not offered: no template with a Master entry at '%s'\n",
                       TargetText(iTarget, 1), szMissing);
        }
    }
    return nOffered;
}

int tqEngine_AskExportPath(int iTarget) {
    if (!pEngine) return 0;
    // Both tables are indexed by the target: Windows, macOS, Linux. Linux programs have no
    // extension, hence the null.
    static const char* const kExtensions[3] = {"exe", "app", nullptr};
    static const int kDescriptions[3] = {115, 118, 113};
    if (iTarget < 0 || iTarget > 2) return 0;
    // The answer is written straight into the engine record, where the path stays after the dialog
    // has closed.
    return tqEngine_AskPath(2, pEngine->szExportPath, kExtensions[iTarget], tqStrings_Get(kDescriptions[iTarget]));
}

int tqEngine_Save(int iTarget, const char* pstrPath) {
    if (!pstrPath || !pEngine || iTarget < 0 || iTarget > 2) return 0;
    char szModelPath[512] = "";
    int iLocation = tqWorld_GetModelSource(szModelPath);
    tqCore_Log(kName, "ModelLoc=%d\n", iLocation);
    tqCore_Log(kName, "PathToModel='%s'\n", szModelPath);
    // Without a loaded model from one of the three known places there is nothing to put into
    // Export.bin, so this ends before anything is allocated or begun.
    if (iLocation < 1 || iLocation > 3 || !tqWorld_IsLoaded()) {
        tqCore_LogError(kName, "!tqWorld_GetModelLocation\n");
        ShowMessage(TQ_MESSAGE_EXPORT_FAILED, 6.0f);
        return 0;
    }
    // nBundle and bWriter are not set below, so the code relies on this allocation being
    // zero-filled.
    ExportWork* w = (ExportWork*)tqMem_Alloc(sizeof(ExportWork), "pExport");
    if (!w) {
        tqCore_LogError(kName, "!malloc : pExport\n");
        return 0;
    }
    w->iTarget = iTarget;
    TemplateExecutable(iTarget, w->szTemplate);
    char szWritten[512];
    if (!tqEngine_GetExportTarget(iTarget, pstrPath, szWritten)) {
        tqCore_LogError(kName, "!no file name in '%s'\n", pstrPath);
        tqMem_Free(w);
        ShowMessage(TQ_MESSAGE_EXPORT_FAILED, 6.0f);
        return 0;
    }
    tqCore_CopyText(w->szWritten, sizeof(w->szWritten), szWritten);
    // The shown model's own file is read to the end before the new one replaces it.
    if (iLocation == 2 && tqFile_IsSame(szModelPath, szWritten)) tqCore_Log(kName, "Overwriting\n");
    // The "./" stays when the path has no folder part, the same fallback that
    // tqEngine_GetExportTarget uses.
    char szFolder[512] = "./", szName[512] = "";
    tqCore_ExtractFolder(pstrPath, szFolder);
    tqCore_ExtractName(pstrPath, szName, iTarget == TQ_EXPORT_LINUX);
    // Has to be set before Write. It ends in a slash because the bundle's relative paths are
    // appended to it directly.
    if (iTarget == TQ_EXPORT_MACOS) snprintf(w->szBundle, sizeof(w->szBundle), "%s%s.app/", szFolder, szName);
    tqCore_Log(kName, "Path to exe = '%s'\n", szWritten);
    tqCore_Log(kName, "Path to exe folder = '%s'\n", szFolder);
    tqCore_Log(kName, "Exe name = '%s'\n", szName);
    tqCore_Log(kName, "Root = '%s'\n", szFolder);
    int bReported = 0;
    int bOk = Write(w, iLocation, szModelPath, &bReported);
    // Comes before the free, because the record holds the handles of the unfinished files.
    if (!bOk) Abandon(w);
    tqMem_Free(w);
    if (bOk) {
        tqCore_Log(kName, "%s successfully generated\n", TargetText(iTarget, 1));
        pEngine->bExported = 1;
        ShowMessage(TQ_MESSAGE_EXPORTED, 3.0f);
        return 1;
    }
    if (!bReported) tqCore_LogError(kName, "Failed to generate %s\n", TargetText(iTarget, 0));
    ShowMessage(TQ_MESSAGE_EXPORT_FAILED, 6.0f);
    return 0;
}

// Reports to stderr and returns 0 at the first step that fails. With a null pstrSource it exports
// the model that is already loaded.
int tqEngine_ExportViewer(int iTarget, const char* pstrOut, const char* pstrSource) {
    if (!pEngine) {
        fprintf(stderr, "Ambulor2: the viewer did not start\n");
        return 0;
    }
    if (pstrSource && !tqEngine_Load(pstrSource)) {
        // The code left in the engine record by the failed load picks the text; codes other than
        // these two are told as a file error.
        fprintf(stderr, "Ambulor2: '%s' did not load: %s (see %s)\n", pstrSource,
                pEngine->iMessageCode == 2 ? tqStrings_Get(119)
                : pEngine->iMessageCode == TQ_MESSAGE_NOT_A_VIEWER ? tqStrings_Get(450)
                                                                    : "file error",
                tqCore_GetLogPath());
        return 0;
    }
    if (!tqWorld_IsLoaded()) {
        fprintf(stderr, "Ambulor2: no model to export; name a viewer or package to take it from\n");
        return 0;
    }
    char szMissing[512] = "";
    // Asked ahead of tqEngine_Save so that the console message can name the missing template file,
    // which Save reports only in the log.
    if (!tqEngine_HasExportTemplate(iTarget, szMissing)) {
        fprintf(stderr, "Ambulor2: no %s template with a Master entry at '%s'\n", TargetText(iTarget, 0),
                szMissing);
        return 0;
    }
    if (!tqEngine_Save(iTarget, pstrOut)) {
        fprintf(stderr, "Ambulor2: the viewer was not written (see %s); a file already at '%s' is unchanged\n",
                tqCore_GetLogPath(), pstrOut);
        return 0;
    }
    char szWritten[512];
    // tqEngine_Save does not hand back the path it used, so it is worked out again from the same
    // target and path.
    tqEngine_GetExportTarget(iTarget, pstrOut, szWritten);
    // For a bundle the user is told the .app folder, not the program deep inside it.
    if (iTarget == TQ_EXPORT_MACOS) {
        char szFolder[512] = "./", szName[512] = "";
        tqCore_ExtractFolder(pstrOut, szFolder);
        tqCore_ExtractName(pstrOut, szName, 0);
        printf("Ambulor2: wrote %s%s.app\n", szFolder, szName);
    } else {
        printf("Ambulor2: wrote %s\n", szWritten);
    }
    return 1;
}
