// Stand-alone viewer packaging over the archive writer of the resources library.
#include "authoring/viewer_package.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "camera/camera.h"
#include "engine/engine.h"
#include "core/log.h"
#include "engine/settings.h"
#include "resources/archive_write.h"
#include "core/core.h"
#include "platform/system.h"

namespace {

// Builds a stand-alone viewer by describing every archive entry as a source record and handing the
// list, with the application's executable image, to the archive writer in one call. Entries come
// from three places: the application's own archive, files in the data folder beside it, and
// buffers passed in by the caller. The settings buffer can be made beforehand by running the
// engine's own settings writer over default records into memory. The application check can be
// called early on its own, and runs again at the start of each write.
const char* const kName = "tqAuthViewer_Write";

// What an exported viewer takes from the running viewer's archive, in this order.
const char* const kSystemResources[15] = {
    "Version.bin", "Cursor.tga", "Check.tga",  "Cross.tga", "Cross2.tga",
    "Rec.tga",     "Pause.tga",  "Gallery.tga", "Camera.tga", "Clip.tga",
    "Null.tga",    "Plane.tga",  "Flare.tga",  "Flare2.tga", "Exposure8.raw",
};
// Each name serves twice: as the file name under Data/Textures/Skybox and as the entry name in the
// new archive.
const char* const kSkyFaces[6] = {"XN.tga", "XP.tga", "YN.tga", "YP.tga", "ZN.tga", "ZP.tga"};

}  // namespace

// pucOut must have room for TQ_AUTH_SETTINGS_SIZE bytes; it is written only on success.
int tqAuthViewer_DefaultSettings(int iRenderMode, unsigned char* pucOut) {
    tqEngineRecord engine;
    memset(&engine, 0, sizeof(engine));
    tqEngine_SetDefaultSettings(&engine);
    // Current and requested mode are set together, so the record doesn't describe a mode switch
    // still pending.
    engine.iRenderMode = engine.iRenderModeReq = iRenderMode;
    tqCamera camera;
    tqCamera_SetDefaults(&camera);
    char* pcBuffer = nullptr;
    size_t nBuffer = 0;
    FILE* pStream = open_memstream(&pcBuffer, &nBuffer);
    if (!pStream) {
        tqCore_LogError("tqAuthViewer_DefaultSettings", "!open_memstream\n");
        return 0;
    }
    int bOk = tqEngine_LoadSaveSettingsOf(&engine, &camera, pStream, 1);
    // The stream must be closed before pcBuffer and nBuffer are read: open_memstream brings them
    // up to date only on a flush or close.
    fclose(pStream);
    // A settings layout that grows or shrinks fails here instead of overrunning pucOut or leaving
    // its tail unset.
    bOk = bOk && nBuffer == TQ_AUTH_SETTINGS_SIZE;
    if (bOk) memcpy(pucOut, pcBuffer, TQ_AUTH_SETTINGS_SIZE);
    // The C library allocated this buffer, so it goes back through free, not tqMem_Free, on
    // failure too.
    free(pcBuffer);
    if (!bOk) tqCore_LogError("tqAuthViewer_DefaultSettings", "!tqEngine_LoadSaveSettings\n");
    return bOk;
}

int tqAuthViewer_CheckApplication(const char* pstrApplication) {
    // Hides the file-wide kName so that the log names this function.
    const char* const kName = "tqAuthViewer_CheckApplication";
    if (!pstrApplication || !tqFile_Exists(pstrApplication)) {
        tqCore_LogError(kName, "!the application '%s' does not exist\n", pstrApplication ? pstrApplication : "");
        return 0;
    }
    char szDataDir[512];
    // The folder is found the same way as in tqAuthViewer_Write, so the string table tested here
    // is the one packed later. "Data/" is appended directly, hence the slash in the fallback.
    if (!tqCore_ExtractFolder(pstrApplication, szDataDir)) snprintf(szDataDir, sizeof(szDataDir), "./");
    char szStrings[1024];
    snprintf(szStrings, sizeof(szStrings), "%sData/Strings/Strings.bin", szDataDir);
    if (!tqFile_Exists(szStrings)) {
        tqCore_LogError(kName,
                        "!the application '%s' has no Data folder beside it (%sData/Strings/Strings.bin is "
                        "missing); a stand-alone viewer takes its strings and sky box from there\n",
                        pstrApplication, szDataDir);
        return 0;
    }
    return 1;
}

int tqAuthViewer_Write(const char* pstrApplication, const unsigned char* pucModel, size_t nModel,
                       const unsigned char* pucSettings, size_t nSettings, const char* pstrOutput) {
    if (!pstrApplication || !pucModel || !pucSettings || !pstrOutput) return 0;
    if (!tqAuthViewer_CheckApplication(pstrApplication)) return 0;
    // uiSize holds 32 bits: 4294967295 bytes still fit, while 4294967296 would be cast to 0 below.
    if (nModel > 0xffffffffu || nSettings > 0xffffffffu) {
        tqCore_LogError(kName, "!model of %zu bytes is too large for an archive\n", nModel);
        return 0;
    }
    char szDataDir[512];
    if (!tqCore_ExtractFolder(pstrApplication, szDataDir)) {
        // An application named without a folder lives in the current one.
        snprintf(szDataDir, sizeof(szDataDir), "./");
    }
    // The source records only point at these paths, so each face needs its own buffer, alive until
    // tqArchive_Write returns; a shared one would make all six faces name ZP.tga.
    char aszSkyPaths[6][1024];
    char szStringsPath[1024];
    // Exactly full: 15 system resources + 6 sky faces + settings, model and strings = 24. Another
    // entry needs a larger array, as n is not checked against it.
    tqArchiveSource aSources[24];
    memset(aSources, 0, sizeof(aSources));
    int n = 0;
    for (const char* pstrName : kSystemResources) {
        aSources[n].pstrName = pstrName;
        aSources[n].iKind = TQ_ARCHIVE_FROM_ARCHIVE;
        aSources[n].pstrPath = pstrApplication;
        n++;
    }
    for (int i = 0; i < 6; i++) {
        snprintf(aszSkyPaths[i], sizeof(aszSkyPaths[i]), "%sData/Textures/Skybox/%s", szDataDir, kSkyFaces[i]);
        aSources[n].pstrName = kSkyFaces[i];
        aSources[n].iKind = TQ_ARCHIVE_FROM_FILE;
        aSources[n].pstrPath = aszSkyPaths[i];
        n++;
    }
    aSources[n].pstrName = "Settings.bin";
    aSources[n].iKind = TQ_ARCHIVE_FROM_MEMORY;
    aSources[n].pData = pucSettings;
    aSources[n].uiSize = (uint32_t)nSettings;
    n++;
    aSources[n].pstrName = "Export.bin";
    aSources[n].iKind = TQ_ARCHIVE_FROM_MEMORY;
    aSources[n].pData = pucModel;
    aSources[n].uiSize = (uint32_t)nModel;
    n++;
    snprintf(szStringsPath, sizeof(szStringsPath), "%sData/Strings/Strings.bin", szDataDir);
    aSources[n].pstrName = "Strings.bin";
    aSources[n].iKind = TQ_ARCHIVE_FROM_FILE;
    aSources[n].pstrPath = szStringsPath;
    n++;

    // The image is the application's "Master" entry: its executable without its archive.
    tqArchiveSource image;
    memset(&image, 0, sizeof(image));
    image.pstrName = "Master";
    image.iKind = TQ_ARCHIVE_FROM_ARCHIVE;
    image.pstrPath = pstrApplication;
    if (!tqArchive_Write(pstrOutput, &image, 0, aSources, n)) {
        tqCore_LogError(kName, "!tqArchive_Write : '%s'\n", pstrOutput);
        return 0;
    }
    // The export stands even without its run bit: the user can still set it by hand.
    tqFile_SetExecutable(pstrOutput);
    return 1;
}
