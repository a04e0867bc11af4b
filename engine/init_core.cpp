// Core step of start-up.
#include "engine/init_core.h"

#include <cstdio>

#include "core/log.h"
#include "platform/system.h"
#include "resources/archive.h"
#include "core/core.h"

namespace {
const char* const kName = "tqEngine_InitCore";

// The user folder: "<documents>/Ambulor2/" with "Temp" and "Screenshots" inside (existing
// folders are no error). Returns 0 when the system names no documents folder.
int MakeUserFolder(char* pstrUserDir) {
    char szDocuments[512];
    if (!tqFile_GetDocumentsFolder(szDocuments)) return 0;
    // A documents folder that is named but not there yet (a fresh account) is made, so that
    // settings and screenshots have their place.
    tqFile_CreateFolder(szDocuments);
    char szPath[1024];
    snprintf(szPath, sizeof(szPath), "%s/Ambulor2", szDocuments);
    tqFile_CreateFolder(szPath);
    snprintf(pstrUserDir, 512, "%.500s/Ambulor2/", szDocuments);
    snprintf(szPath, sizeof(szPath), "%sTemp", pstrUserDir);
    tqFile_CreateFolder(szPath);
    snprintf(szPath, sizeof(szPath), "%sScreenshots", pstrUserDir);
    tqFile_CreateFolder(szPath);
    return 1;
}
}  // namespace

int tqEngine_InitCore(const char* pstrSource) {
    char szSource[512];
    if (!pstrSource) {
        if (!tqCore_GetCommandLinePath(szSource)) return 0;
        pstrSource = szSource;
    }
    if (!tqCore_Init("Ambulor 2", pstrSource)) return 0;
    int bStandalone = tqCore_HasResource("Export.bin");
    const char* pstrProgramDir = tqCore_GetProgramDir();
    char szUserDir[512] = "";
    char szLogPath[1024];
    if (bStandalone) {
        // A stand-alone viewer keeps its log beside itself; its user folder (settings,
        // screenshots, light files) is the same documents subfolder as the bare application's.
        MakeUserFolder(szUserDir);
        snprintf(szLogPath, sizeof(szLogPath), "%sAmb2_Log.txt", pstrProgramDir);
    } else {
        char szApplication[1024];
        snprintf(szApplication, sizeof(szApplication), "%s%s", pstrProgramDir, TQ_APPLICATION_FILE);
        if (!tqFile_Exists(szApplication)) return 0;
        if (!MakeUserFolder(szUserDir)) return 0;
        snprintf(szLogPath, sizeof(szLogPath), "%sAmb2_Log.txt", szUserDir);
    }
    tqCore_SetLogPath(szLogPath);
    tqCore_SetDataDir(pstrProgramDir);
    tqCore_SetUserDir(szUserDir);
    tqCore_Log(kName, "Program directory is '%s'\n", pstrProgramDir);
    tqCore_Log(kName, "Data directory is '%s'\n", tqCore_GetDataDir());
    tqCore_Log(kName, "User directory is '%s'\n", tqCore_GetUserDir());
    return 1;
}
