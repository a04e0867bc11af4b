// Core record and the path helpers.
#include "core/core.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log.h"

// Keeps one heap record of fixed-size texts, reached through g_pCore by the accessors here and by
// the log writer, and cuts folders, names and extensions out of paths. tqCore_Init fills the
// record and derives the program folder from the source path; the setters add the other texts
// later and do nothing until the record exists. Getters return pointers into the record, so these
// end with tqCore_Shutdown.
tqCoreRecord* g_pCore = nullptr;


// The length scan stops at iSize - 1, so an unterminated input is not read past that point, and
// memmove lets the two buffers overlap. A null input stores an empty text. With iSize 8,
// "viewer.exe" becomes "viewer.".
void tqCore_CopyText(char* pstrOut, size_t iSize, const char* pstrIn) {
    if (!pstrOut || iSize == 0) return;
    if (!pstrIn) pstrIn = "";
    size_t n = strnlen(pstrIn, iSize - 1);
    memmove(pstrOut, pstrIn, n);
    pstrOut[n] = 0;
}

int tqCore_ScanCommandLine(const char* pstrCommandLine, char* pstrOut) {
    if (!pstrCommandLine) return 0;
    const char* p = pstrCommandLine;
    if (*p == '"') p++;
    size_t n = strlen(p);
    if (n < 5) return 0;
    for (size_t i = 0; i + 4 <= n; i++) {
        if (strncmp(p + i, ".exe", 4) == 0 || strncmp(p + i, ".tqp", 4) == 0) {
            // pstrOut needs 512 characters: up to 511 of path and the terminator. For "C:\a.exe"
            // -x the scan starts after the quote and matches at i = 4, so 8 characters are copied:
            // C:\a.exe.
            size_t iLength = i + 4 < 511 ? i + 4 : 511;
            memcpy(pstrOut, p, iLength);
            pstrOut[iLength] = 0;
            return 1;
        }
    }
    return 0;
}

int tqCore_Init(const char* pstrTitle, const char* pstrSource) {
    if (!pstrSource) return 0;
    tqCoreRecord* pCore = (tqCoreRecord*)calloc(1, sizeof(tqCoreRecord));
    if (!pCore) return 0;
    tqCore_CopyText(pCore->szTitle, sizeof(pCore->szTitle), pstrTitle);
    tqCore_CopyText(pCore->szSourcePath, sizeof(pCore->szSourcePath), pstrSource);
    // A source without a folder leaves szProgramDir empty, because calloc zeroed it and the helper
    // writes nothing on failure.
    tqCore_ExtractFolder(pCore->szSourcePath, pCore->szProgramDir);
    g_pCore = pCore;
    return 1;
}

void tqCore_Shutdown() {
    free(g_pCore);
    g_pCore = nullptr;
}

const char* tqCore_GetTitle() { return g_pCore ? g_pCore->szTitle : ""; }
const char* tqCore_GetSourcePath() { return g_pCore ? g_pCore->szSourcePath : ""; }
const char* tqCore_GetProgramDir() { return g_pCore ? g_pCore->szProgramDir : ""; }
const char* tqCore_GetDataDir() { return g_pCore ? g_pCore->szDataDir : ""; }
const char* tqCore_GetUserDir() { return g_pCore ? g_pCore->szUserDir : ""; }
const char* tqCore_GetLogPath() { return g_pCore ? g_pCore->szLogPath : ""; }

void tqCore_SetLogPath(const char* pstrPath) {
    if (g_pCore && pstrPath) tqCore_CopyText(g_pCore->szLogPath, sizeof(g_pCore->szLogPath), pstrPath);
}
void tqCore_SetDataDir(const char* pstrPath) {
    if (g_pCore && pstrPath) tqCore_CopyText(g_pCore->szDataDir, sizeof(g_pCore->szDataDir), pstrPath);
}
void tqCore_SetUserDir(const char* pstrPath) {
    if (g_pCore && pstrPath) tqCore_CopyText(g_pCore->szUserDir, sizeof(g_pCore->szUserDir), pstrPath);
}

int tqCore_ExtractFolder(const char* pstrPath, char* pstrOut) {
    if (!pstrPath || !pstrOut) return 0;
    int n = (int)strlen(pstrPath);
    for (int i = n - 1; i >= 1; i--) {
        if (pstrPath[i] == '/' || pstrPath[i] == '\\') {
            // 510 characters, the slash and the terminator fill a 512-character buffer exactly.
            int iLength = i < 510 ? i : 510;
            memmove(pstrOut, pstrPath, (size_t)iLength);
            pstrOut[iLength] = '/';
            pstrOut[iLength + 1] = 0;
            return 1;
        }
    }
    return 0;
}

int tqCore_ExtractName(const char* pstrPath, char* pstrNameOut, int bKeepExtension) {
    if (!pstrPath) {
        tqCore_Log("tqCore_ExtractName", "!pstrPath\n");
        return 0;
    }
    if (!pstrNameOut) {
        tqCore_Log("tqCore_ExtractName", "!pstrNameOut\n");
        return 0;
    }
    int n = (int)strlen(pstrPath);
    const char* pstrName = pstrPath;
    for (int i = n - 1; i >= 1; i--) {
        if (pstrPath[i] == '/' || pstrPath[i] == '\\') {
            pstrName = pstrPath + i + 1;
            break;
        }
    }
    tqCore_CopyText(pstrNameOut, 512, pstrName);
    size_t iLength = strlen(pstrNameOut);
    // Only a dot exactly four from the end counts: "a.tga" becomes "a", while "a.jpeg" and a bare
    // ".tga" stay whole.
    if (!bKeepExtension && iLength > 4 && pstrNameOut[iLength - 4] == '.') {
        pstrNameOut[iLength - 4] = 0;
    }
    return 1;
}

int tqCore_GetExtension(const char* pstrName, char* pstrOut) {
    if (!pstrName || !pstrOut) return 0;
    int n = (int)strlen(pstrName);
    // For "a.jpeg" the scan covers indexes 5 to 2 and misses the dot at 1, so the result is 0;
    // "a.gz" gives ".gz".
    for (int i = n - 1; i >= 0 && i >= n - 4; i--) {
        if (pstrName[i] == '.') {
            tqCore_CopyText(pstrOut, 512, pstrName + i);
            return 1;
        }
    }
    return 0;
}
