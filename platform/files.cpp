// The parts of the file services that every backend shares: the dialog's filter, arguments and
// scripted answers, and the atomic write's order of steps. The system calls themselves are the
// backend's (platform/files_local.h).
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/core.h"
#include "core/log.h"
#include "platform/files_local.h"
#include "platform/system.h"

// Runs the open and save dialogs and replaces files by way of a temporary one. A dialog turns its
// extension into a filter, then asks the installed answer function, or without one the backend's
// chooser, and passes the answer through a length check before the caller sees it. A write goes
// through two states held in tqFileWrite: an open stream (pFile), then a closed temporary file
// awaiting its rename (bFinished). Finishing must come before placing, and abandoning cleans up
// from either state. The answer function, the write limit and the refusal flag are shared by the
// whole process.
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
// Packs strings one after another into the caller's buffer, moving the cursor past each
// terminator: "zenity" takes 7 bytes. Text that does not fit yields "" and leaves the cursor
// alone, so the argument slot still holds a valid string.
const char* Store(char*& pCursor, char* pEnd, const char* pstrText) {
    size_t iLength = strlen(pstrText);
    if (pCursor + iLength + 1 > pEnd) return "";
    char* pStart = pCursor;
    memcpy(pCursor, pstrText, iLength + 1);
    pCursor += iLength + 1;
    return pStart;
}
}  // namespace

// The arguments point into pstrStorage, which must hold 4096 bytes and outlive ppArgvOut. The
// longest list, a zenity save, needs six entries: five arguments and the closing null. A tool name
// other than "kdialog" gets the zenity form.
int tqFile_BuildDialogArguments(const char* pstrTool, const tqDialogRequest* pRequest,
                                char* pstrStorage, const char** ppArgvOut) {
    char* pCursor = pstrStorage;
    char* pEnd = pstrStorage + 4096;
    int n = 0;
    // Holds the longer filter form: 14 characters of option, two texts of up to 511, 3 of
    // separator and the terminator make 1040.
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
    // The null ends the list but is not part of the returned count.
    ppArgvOut[n] = nullptr;
    return n;
}

namespace {
tqDialogAnswer s_pfnDialogAnswer = nullptr;
void* s_pDialogUser = nullptr;
// A negative value switches the limit off.
long long s_iWriteLimit = -1;
// Tells a refused path from a cancelled dialog, since tqFile_Dialog returns 0 for both. It
// describes the latest call only.
int s_bDialogRefused = 0;

// The chooser's answer, or a refusal: a path cut to the 260 characters the callers take would
// name another file.
int TakeAnswer(const char* pstrAnswer, char* pstrPathOut) {
    if (strlen(pstrAnswer) > 260) {
        tqCore_LogError("tqFile_Dialog", "!the chosen path is longer than 260 characters : '%.60s...'\n",
                        pstrAnswer);
        s_bDialogRefused = 1;
        return 0;
    }
    tqCore_CopyText(pstrPathOut, 512, pstrAnswer);
    return 1;
}
}  // namespace

namespace {
struct DialogScript {
    char aszAnswers[16][512];
    int nAnswers;
    int iNext;
};
DialogScript s_dialogScript;

// Each call uses up one answer, "cancel" included. Once the answers run out, every further dialog
// counts as cancelled.
int AnswerFromScript(const tqDialogRequest*, char* pstrPathOut, void* pUser) {
    DialogScript* d = static_cast<DialogScript*>(pUser);
    if (d->iNext >= d->nAnswers) return 0;
    const char* pstrAnswer = d->aszAnswers[d->iNext++];
    if (strcmp(pstrAnswer, "cancel") == 0) return 0;
    tqCore_CopyText(pstrPathOut, 512, pstrAnswer);
    return 1;
}
}  // namespace

// Takes up to 16 non-empty lines as answers and installs them. If the file does not open, the
// previous script and answer function stay in force; an empty file still installs, and then every
// dialog is cancelled.
int tqFile_LoadDialogScript(const char* pstrPath) {
    FILE* pFile = pstrPath ? fopen(pstrPath, "rb") : nullptr;
    if (!pFile) return 0;
    DialogScript* d = &s_dialogScript;
    memset(d, 0, sizeof(*d));
    char szLine[4096];
    while (d->nAnswers < 16 && fgets(szLine, sizeof(szLine), pFile)) {
        size_t n = strlen(szLine);
        while (n > 0 && (szLine[n - 1] == '\n' || szLine[n - 1] == '\r')) szLine[--n] = 0;
        if (n == 0) continue;
        tqCore_CopyText(d->aszAnswers[d->nAnswers++], 512, szLine);
    }
    fclose(pFile);
    tqFile_SetDialogAnswer(&AnswerFromScript, d);
    return 1;
}

// pUser is kept and handed back on every dialog, so it must stay valid while installed. A null
// function brings back the system's chooser.
void tqFile_SetDialogAnswer(tqDialogAnswer pfnAnswer, void* pUser) {
    s_pfnDialogAnswer = pfnAnswer;
    s_pDialogUser = pUser;
}

int tqFile_DialogWasRefused() { return s_bDialogRefused; }

int tqFile_Dialog(int iKind, char* pstrPathOut, const char* pstrExtension, const char* pstrDescription) {
    pstrPathOut[0] = 0;
    s_bDialogRefused = 0;
    // Other kinds show nothing and return 1 with an empty path.
    if (iKind != 1 && iKind != 2) return 1;
    tqDialogRequest request;
    request.iKind = iKind;
    tqFile_BuildFilter(pstrExtension, pstrDescription, request.szFilterLabel, request.szFilterPattern);
    char szAnswer[4096] = "";
    if (s_pfnDialogAnswer) {
        if (!s_pfnDialogAnswer(&request, szAnswer, s_pDialogUser)) return 0;
        // The answer function is not told the buffer's size, so the text is ended here at 511
        // characters at most. One of 300 still arrives whole and is refused by TakeAnswer.
        szAnswer[511] = 0;
    } else if (!tqSystemBackend_RunDialog(&request, szAnswer, sizeof(szAnswer))) {
        return 0;
    }
    return TakeAnswer(szAnswer, pstrPathOut);
}

// After a successful placement neither state holds, so a late or repeated call deletes nothing.
// The stream is closed before the delete because Windows normally will not delete an open file.
void tqFile_AbandonWrite(tqFileWrite* pWrite) {
    if (!pWrite) return;
    if (pWrite->pFile) {
        fclose(pWrite->pFile);
        pWrite->pFile = nullptr;
        tqFile_Delete(pWrite->szTemporary);
    } else if (pWrite->bFinished) {
        tqFile_Delete(pWrite->szTemporary);
    }
    pWrite->bFinished = 0;
}

namespace {
// The steps of a commit up to the rename: the bytes on the disk under the temporary name.
int FinishWrite(tqFileWrite* pWrite, const char* pstrCaller) {
    if (!pWrite || !pWrite->pFile) {
        tqCore_LogError(pstrCaller, "!no file being written\n");
        return 0;
    }
    FILE* pFile = pWrite->pFile;
    int iError = 0;
    const char* pstrStep = "";
    // An earlier failed fwrite is asked for first, because a later fflush can succeed although
    // bytes were lost.
    if (ferror(pFile)) {
        iError = EIO;
        pstrStep = "fwrite";
    } else if (fflush(pFile) != 0) {
        iError = errno;
        pstrStep = "fflush";
    } else if (s_iWriteLimit >= 0 && tqSystemBackend_Tell(pFile) > s_iWriteLimit) {
        iError = ENOSPC;
        pstrStep = "fwrite";
    } else {
        tqSystemBackend_SyncWrite(pWrite, &iError, &pstrStep);
    }
    // The stream is closed on every path, but a close error counts only when no earlier step
    // failed, so the log names the first cause.
    if (fclose(pFile) != 0 && !iError) {
        iError = errno;
        pstrStep = "fclose";
    }
    pWrite->pFile = nullptr;
    if (iError) {
        tqFile_Delete(pWrite->szTemporary);
        tqCore_LogError(pstrCaller, "!%s : '%s' (%s); the old file is kept\n", pstrStep, pWrite->szPath,
                        strerror(iError));
        return 0;
    }
    pWrite->bFinished = 1;
    return 1;
}

int PlaceWrite(tqFileWrite* pWrite, const char* pstrCaller) {
    if (!pWrite || !pWrite->bFinished) {
        tqCore_LogError(pstrCaller, "!no finished file\n");
        return 0;
    }
    // Cleared before the attempt, so success or failure, the same write cannot be placed twice.
    pWrite->bFinished = 0;
    int iError = 0;
    const char* pstrStep = "";
    if (!tqSystemBackend_ReplaceTarget(pWrite, &iError, &pstrStep)) {
        tqFile_Delete(pWrite->szTemporary);
        tqCore_LogError(pstrCaller, "!%s : '%s' (%s); the old file is kept\n", pstrStep, pWrite->szPath,
                        strerror(iError));
        return 0;
    }
    // The target is already replaced here, so the folder's sync does not affect the result.
    tqSystemBackend_SyncFolder(pWrite->szPath);
    return 1;
}
}  // namespace

int tqFile_CommitWrite(tqFileWrite* pWrite) {
    const char* const kName = "tqFile_CommitWrite";
    // Placement runs only when finishing succeeded. Calling the two halves separately lets a
    // caller finish several files before replacing any.
    return FinishWrite(pWrite, kName) && PlaceWrite(pWrite, kName);
}

int tqFile_FinishWrite(tqFileWrite* pWrite) { return FinishWrite(pWrite, "tqFile_FinishWrite"); }

// Leaves the stream open for more writing. A failure is returned without a log line and keeps the
// temporary file.
int tqFile_SyncWrite(tqFileWrite* pWrite) {
    if (!pWrite || !pWrite->pFile || ferror(pWrite->pFile) || fflush(pWrite->pFile) != 0) return 0;
    int iError = 0;
    const char* pstrStep = "";
    return tqSystemBackend_SyncWrite(pWrite, &iError, &pstrStep);
}

int tqFile_PlaceWrite(tqFileWrite* pWrite) { return PlaceWrite(pWrite, "tqFile_PlaceWrite"); }

void tqFile_SetWriteLimit(long long iBytes) { s_iWriteLimit = iBytes; }
