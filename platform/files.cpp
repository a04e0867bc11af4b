// Dialog filter and argument building, shared by every backend so tests see the same texts.
#include <cstdio>
#include <cstring>

#include "platform/system.h"

void tqFile_BuildFilter(const char* pstrExtension, const char* pstrDescription,
                        char* pstrLabelOut, char* pstrPatternOut) {
    if (pstrExtension && pstrExtension[0]) {
        snprintf(pstrLabelOut, 512, "%s (*.%s)", pstrDescription ? pstrDescription : "",
                 pstrExtension);
        snprintf(pstrPatternOut, 512, "*.%s", pstrExtension);
    } else {
        snprintf(pstrLabelOut, 512, "Any file (*.*)");
        snprintf(pstrPatternOut, 512, "*.*");
    }
}

namespace {
const char* Store(char*& pCursor, char* pEnd, const char* pstrText) {
    size_t iLength = strlen(pstrText);
    if (pCursor + iLength + 1 > pEnd) return "";
    char* pStart = pCursor;
    memcpy(pCursor, pstrText, iLength + 1);
    pCursor += iLength + 1;
    return pStart;
}
}  // namespace

int tqFile_BuildDialogArguments(const char* pstrTool, const tqDialogRequest* pRequest,
                                char* pstrStorage, const char** ppArgvOut) {
    char* pCursor = pstrStorage;
    char* pEnd = pstrStorage + 4096;
    int n = 0;
    char szText[1100];
    int bSave = pRequest->iKind == 2;
    if (strcmp(pstrTool, "kdialog") == 0) {
        ppArgvOut[n++] = Store(pCursor, pEnd, "kdialog");
        ppArgvOut[n++] = Store(pCursor, pEnd, bSave ? "--getsavefilename" : "--getopenfilename");
        ppArgvOut[n++] = Store(pCursor, pEnd, ".");
        snprintf(szText, sizeof(szText), "%s|%s", pRequest->szFilterPattern,
                 pRequest->szFilterLabel);
        ppArgvOut[n++] = Store(pCursor, pEnd, szText);
    } else {
        ppArgvOut[n++] = Store(pCursor, pEnd, "zenity");
        ppArgvOut[n++] = Store(pCursor, pEnd, "--file-selection");
        if (bSave) {
            ppArgvOut[n++] = Store(pCursor, pEnd, "--save");
            ppArgvOut[n++] = Store(pCursor, pEnd, "--confirm-overwrite");
        }
        snprintf(szText, sizeof(szText), "--file-filter=%s | %s", pRequest->szFilterLabel,
                 pRequest->szFilterPattern);
        ppArgvOut[n++] = Store(pCursor, pEnd, szText);
    }
    ppArgvOut[n] = nullptr;
    return n;
}
