// Win32 backend of the process runner: CreateProcessA with a command line quoted so that the
// child's C runtime splits it back into exactly the arguments given.
//
// The child's standard handles are inheritable copies made for the run (a file, the null
// device or the write end of one pipe that both captured streams share); the parent drains the
// pipe while it waits, so a chatty child never blocks on a full pipe.
#include "platform/process.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/core.h"
#include "core/log.h"

namespace {

const char* const kName = "tqProcess_Run";

// One argument as the C runtime's splitter reads it back: quoted when it holds a space, a tab
// or a quote (or is empty), backslashes doubled only where a quote follows them.
void AppendArgument(std::string& strLine, const char* pstrArgument) {
    if (!strLine.empty()) strLine += ' ';
    if (pstrArgument[0] && !strpbrk(pstrArgument, " \t\"")) {
        strLine += pstrArgument;
        return;
    }
    strLine += '"';
    size_t nSlashes = 0;
    for (const char* p = pstrArgument; *p; p++) {
        if (*p == '\\') {
            nSlashes++;
            continue;
        }
        if (*p == '"') strLine.append(nSlashes * 2 + 1, '\\');
        else strLine.append(nSlashes, '\\');
        nSlashes = 0;
        strLine += *p;
    }
    strLine.append(nSlashes * 2, '\\');
    strLine += '"';
}

// Our environment with the changes applied, as the NUL-separated block CreateProcessA takes.
std::string BuildEnvironment(const char* const* ppChanges) {
    std::string strBlock;
    char* pBlock = GetEnvironmentStringsA();
    for (const char* p = pBlock; p && *p; p += strlen(p) + 1) {
        int bChanged = 0;
        for (const char* const* pp = ppChanges; *pp; pp++) {
            const char* pstrEqual = strchr(*pp, '=');
            size_t n = pstrEqual ? (size_t)(pstrEqual - *pp) : strlen(*pp);
            if (_strnicmp(p, *pp, n) == 0 && p[n] == '=') bChanged = 1;
        }
        if (!bChanged) strBlock.append(p, strlen(p) + 1);
    }
    if (pBlock) FreeEnvironmentStringsA(pBlock);
    for (const char* const* pp = ppChanges; *pp; pp++) {
        if (strchr(*pp, '=')) strBlock.append(*pp, strlen(*pp) + 1);
    }
    strBlock += '\0';
    return strBlock;
}

HANDLE OpenInheritable(const char* pstrPath, int bWrite) {
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    return CreateFileA(pstrPath, bWrite ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, bWrite ? CREATE_ALWAYS : OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE Inherited(DWORD uiWhich) {
    HANDLE hOurs = GetStdHandle(uiWhich), hCopy = nullptr;
    if (!hOurs || hOurs == INVALID_HANDLE_VALUE) return nullptr;
    DuplicateHandle(GetCurrentProcess(), hOurs, GetCurrentProcess(), &hCopy, 0, TRUE,
                    DUPLICATE_SAME_ACCESS);
    return hCopy;
}

void CloseOne(HANDLE* phHandle) {
    if (*phHandle && *phHandle != INVALID_HANDLE_VALUE) CloseHandle(*phHandle);
    *phHandle = nullptr;
}

// Moves what the pipe holds into the capture (past its end: read and dropped).
void Drain(HANDLE hPipe, tqProcess* p, int bUntilEnd) {
    char acBuffer[4096];
    for (;;) {
        DWORD uiAvailable = 0;
        if (!bUntilEnd && (!PeekNamedPipe(hPipe, nullptr, 0, nullptr, &uiAvailable, nullptr) || uiAvailable == 0)) {
            return;
        }
        DWORD uiRead = 0;
        if (!ReadFile(hPipe, acBuffer, sizeof(acBuffer), &uiRead, nullptr) || uiRead == 0) return;
        size_t nRoom = p->iCaptureSize > p->nCaptured + 1 ? p->iCaptureSize - p->nCaptured - 1 : 0;
        size_t nTake = uiRead < nRoom ? uiRead : nRoom;
        if (nTake) memcpy(p->pCapture + p->nCaptured, acBuffer, nTake);
        p->nCaptured += nTake;
        if (nTake < uiRead) p->bCaptureCut = 1;
        p->pCapture[p->nCaptured] = 0;
        if (nTake && p->pfnOutput) p->pfnOutput(p->pCapture, p->nCaptured, p->pOutputUser);
    }
}
}  // namespace

int tqProcess_Run(tqProcess* p) {
    p->nCaptured = 0;
    p->bCaptureCut = 0;
    if (p->pCapture && p->iCaptureSize) p->pCapture[0] = 0;
    if (!p->ppArguments || !p->ppArguments[0]) {
        tqCore_LogError(kName, "!no program\n");
        return TQ_PROCESS_NOT_STARTED;
    }
    char szProgram[512];
    if (!tqProcess_FindProgram(p->ppArguments[0], szProgram)) {
        tqCore_LogError(kName, "!no program '%s'\n", p->ppArguments[0]);
        return TQ_PROCESS_NOT_STARTED;
    }
    std::string strLine;
    for (const char* const* pp = p->ppArguments; *pp; pp++) AppendArgument(strLine, *pp);
    std::string strEnvironment;
    if (p->ppEnvironment) strEnvironment = BuildEnvironment(p->ppEnvironment);

    HANDLE hInput = nullptr, hOutput = nullptr, hErrors = nullptr, hRead = nullptr, hWrite = nullptr;
    int bCapture = p->iOutput == TQ_PROCESS_CAPTURE || p->iErrors == TQ_PROCESS_CAPTURE;
    int bOk = 1;
    if (bCapture && p->pstrCapturePath) {
        hWrite = OpenInheritable(p->pstrCapturePath, 1);
        if (hWrite == INVALID_HANDLE_VALUE) {
            tqCore_LogError(kName, "!CreateFileA : '%s' (%lu)\n", p->pstrCapturePath, (unsigned long)GetLastError());
            return TQ_PROCESS_NOT_STARTED;
        }
    } else if (bCapture) {
        SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
        if (!p->pCapture || p->iCaptureSize == 0 || !CreatePipe(&hRead, &hWrite, &sa, 0)) {
            tqCore_LogError(kName, "!no capture buffer or CreatePipe failed\n");
            return TQ_PROCESS_NOT_STARTED;
        }
        SetHandleInformation(hRead, HANDLE_FLAG_INHERIT, 0);
    }
    if (p->pstrInputPath) {
        hInput = OpenInheritable(p->pstrInputPath, 0);
        if (hInput == INVALID_HANDLE_VALUE) {
            tqCore_LogError(kName, "!CreateFileA : '%s' (%lu)\n", p->pstrInputPath, (unsigned long)GetLastError());
            hInput = nullptr;
            bOk = 0;
        }
    } else {
        hInput = Inherited(STD_INPUT_HANDLE);
    }
    const int aiModes[2] = {p->iOutput, p->iErrors};
    HANDLE* aphTargets[2] = {&hOutput, &hErrors};
    for (int i = 0; i < 2 && bOk; i++) {
        if (aiModes[i] == TQ_PROCESS_DISCARD) {
            *aphTargets[i] = OpenInheritable("NUL", 1);
        } else if (aiModes[i] == TQ_PROCESS_CAPTURE) {
            DuplicateHandle(GetCurrentProcess(), hWrite, GetCurrentProcess(), aphTargets[i], 0, TRUE,
                            DUPLICATE_SAME_ACCESS);
        } else {
            *aphTargets[i] = Inherited(i == 0 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
        }
    }

    PROCESS_INFORMATION info;
    memset(&info, 0, sizeof(info));
    if (bOk) {
        STARTUPINFOA start;
        memset(&start, 0, sizeof(start));
        start.cb = sizeof(start);
        start.dwFlags = STARTF_USESTDHANDLES;
        start.hStdInput = hInput;
        start.hStdOutput = hOutput;
        start.hStdError = hErrors;
        std::string strMutable = strLine;
        bOk = CreateProcessA(szProgram, &strMutable[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                             p->ppEnvironment ? (void*)strEnvironment.data() : nullptr, p->pstrFolder,
                             &start, &info) != 0;
        if (!bOk) {
            tqCore_LogError(kName, "!CreateProcessA : '%s' (%lu)\n", szProgram, (unsigned long)GetLastError());
        }
    }
    CloseOne(&hInput);
    CloseOne(&hOutput);
    CloseOne(&hErrors);
    CloseOne(&hWrite);
    if (!bOk) {
        CloseOne(&hRead);
        return TQ_PROCESS_NOT_STARTED;
    }
    CloseHandle(info.hThread);

    DWORD uiStart = GetTickCount();
    int iResult = 0;
    for (;;) {
        DWORD uiWait = WaitForSingleObject(info.hProcess, hRead ? 10 : 100);
        if (hRead) Drain(hRead, p, 0);
        if (uiWait == WAIT_OBJECT_0) break;
        if (p->iTimeoutMs > 0 && GetTickCount() - uiStart >= (DWORD)p->iTimeoutMs) {
            TerminateProcess(info.hProcess, 1);
            WaitForSingleObject(info.hProcess, INFINITE);
            iResult = TQ_PROCESS_TIMED_OUT;
            break;
        }
    }
    // The child has ended and our write end is closed: the rest of the pipe is read to its end.
    if (hRead) Drain(hRead, p, 1);
    CloseOne(&hRead);
    if (iResult == 0) {
        DWORD uiCode = 0;
        GetExitCodeProcess(info.hProcess, &uiCode);
        // A program ended by an exception has an NTSTATUS error code (0xC...) as its status.
        iResult = (uiCode & 0xC0000000u) == 0xC0000000u ? TQ_PROCESS_KILLED : (int)(uiCode & 0xff);
    }
    CloseHandle(info.hProcess);
    return iResult;
}

int tqProcess_FindProgram(const char* pstrName, char* pstrPathOut) {
    pstrPathOut[0] = 0;
    if (!pstrName || !pstrName[0]) return 0;
    // SearchPath looks a bare name up in our folder, the system folders and PATH, and a name
    // with a folder only there; ".exe" is added to a name without an extension.
    char szFound[MAX_PATH];
    DWORD n = SearchPathA(nullptr, pstrName, ".exe", MAX_PATH, szFound, nullptr);
    if (n == 0 || n >= MAX_PATH) return 0;
    DWORD uiAttributes = GetFileAttributesA(szFound);
    if (uiAttributes == INVALID_FILE_ATTRIBUTES || (uiAttributes & FILE_ATTRIBUTE_DIRECTORY)) return 0;
    tqCore_CopyText(pstrPathOut, 512, szFound);
    return 1;
}
