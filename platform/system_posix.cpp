// POSIX backend of the system services: clock_gettime, mkdir/rename-free copies, XDG folders,
// uname, and an external file chooser started with fork/exec.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/log.h"
#include "platform/system.h"

#include "core/core.h"

namespace {
int s_iArgc = 0;
char** s_ppArgv = nullptr;
tqDialogAnswer s_pfnDialogAnswer = nullptr;
void* s_pDialogUser = nullptr;

// Runs argv (no shell) and collects up to iSize - 1 bytes of its standard output.
// Returns the exit status, or -1 when it could not be started.
int RunAndRead(const char* const* ppArgv, char* pstrOut, size_t iSize) {
    int aiPipe[2];
    if (pipe(aiPipe) != 0) return -1;
    pid_t pid = fork();
    if (pid < 0) {
        close(aiPipe[0]);
        close(aiPipe[1]);
        return -1;
    }
    if (pid == 0) {
        dup2(aiPipe[1], 1);
        close(aiPipe[0]);
        close(aiPipe[1]);
        int iNull = open("/dev/null", O_WRONLY);
        if (iNull >= 0) dup2(iNull, 2);
        execvp(ppArgv[0], (char* const*)ppArgv);
        _exit(127);
    }
    close(aiPipe[1]);
    size_t iUsed = 0;
    for (;;) {
        char acChunk[512];
        ssize_t n = read(aiPipe[0], acChunk, sizeof(acChunk));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n && iUsed + 1 < iSize; i++) pstrOut[iUsed++] = acChunk[i];
    }
    pstrOut[iUsed] = 0;
    close(aiPipe[0]);
    int iStatus = 0;
    while (waitpid(pid, &iStatus, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
}

void TrimLineEnd(char* pstrText) {
    size_t n = strlen(pstrText);
    while (n > 0 && (pstrText[n - 1] == '\n' || pstrText[n - 1] == '\r')) pstrText[--n] = 0;
}

int OnPath(const char* pstrTool) {
    const char* pstrPath = getenv("PATH");
    if (!pstrPath) return 0;
    char szCandidate[1024];
    const char* p = pstrPath;
    while (*p) {
        const char* pEnd = strchr(p, ':');
        size_t n = pEnd ? (size_t)(pEnd - p) : strlen(p);
        if (n > 0 && n < 900) {
            snprintf(szCandidate, sizeof(szCandidate), "%.*s/%s", (int)n, p, pstrTool);
            if (access(szCandidate, X_OK) == 0) return 1;
        }
        if (!pEnd) break;
        p = pEnd + 1;
    }
    return 0;
}
}  // namespace

int64_t tqSys_ReadCounter() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

int64_t tqSys_CounterFrequency() { return 1000000000LL; }

int tqFile_CreateFolder(const char* pstrPath) {
    if (pstrPath) mkdir(pstrPath, 0755);
    return 1;
}

int tqFile_Copy(const char* pstrFrom, const char* pstrTo) {
    if (!pstrFrom || !pstrTo) return 1;
    FILE* pIn = fopen(pstrFrom, "rb");
    if (!pIn) return 1;
    struct stat st;
    int iMode = (fstat(fileno(pIn), &st) == 0) ? (int)(st.st_mode & 0777) : 0644;
    FILE* pOut = fopen(pstrTo, "wb");
    if (pOut) {
        char acBuffer[65536];
        size_t n;
        while ((n = fread(acBuffer, 1, sizeof(acBuffer), pIn)) > 0) {
            if (fwrite(acBuffer, 1, n, pOut) != n) break;
        }
        fclose(pOut);
        chmod(pstrTo, (mode_t)iMode);
    }
    fclose(pIn);
    return 1;
}

int tqFile_Delete(const char* pstrPath) {
    if (pstrPath) unlink(pstrPath);
    return 1;
}

int tqFile_Exists(const char* pstrPath) {
    struct stat st;
    return pstrPath && stat(pstrPath, &st) == 0 && S_ISREG(st.st_mode);
}

int tqFile_GetDocumentsFolder(char* pstrOut) {
    const char* pstrHome = getenv("HOME");
    if (!pstrHome || !pstrHome[0]) {
        struct passwd* pw = getpwuid(getuid());
        pstrHome = pw ? pw->pw_dir : nullptr;
    }
    const char* pstrXdg = getenv("XDG_DOCUMENTS_DIR");
    if (pstrXdg && pstrXdg[0] == '/') {
        snprintf(pstrOut, 512, "%s", pstrXdg);
    } else {
        char szAnswer[512] = "";
        const char* apArgv[] = {"xdg-user-dir", "DOCUMENTS", nullptr};
        // xdg-user-dir answers the home folder itself when no documents folder is configured.
        if (pstrHome && OnPath("xdg-user-dir") && RunAndRead(apArgv, szAnswer, sizeof(szAnswer)) == 0) {
            TrimLineEnd(szAnswer);
        } else {
            szAnswer[0] = 0;
        }
        if (szAnswer[0] == '/' && (!pstrHome || strcmp(szAnswer, pstrHome) != 0)) {
            snprintf(pstrOut, 512, "%s", szAnswer);
        } else if (pstrHome && pstrHome[0]) {
            snprintf(pstrOut, 512, "%s/Documents", pstrHome);
            mkdir(pstrOut, 0755);
        } else {
            return 0;
        }
    }
    size_t n = strlen(pstrOut);
    while (n > 1 && pstrOut[n - 1] == '/') pstrOut[--n] = 0;
    return 1;
}

void tqFile_SetDialogAnswer(tqDialogAnswer pfnAnswer, void* pUser) {
    s_pfnDialogAnswer = pfnAnswer;
    s_pDialogUser = pUser;
}

int tqFile_Dialog(int iKind, char* pstrPathOut, const char* pstrExtension,
                  const char* pstrDescription) {
    pstrPathOut[0] = 0;
    if (iKind != 1 && iKind != 2) return 1;
    tqDialogRequest request;
    request.iKind = iKind;
    tqFile_BuildFilter(pstrExtension, pstrDescription, request.szFilterLabel,
                       request.szFilterPattern);
    if (s_pfnDialogAnswer) {
        char szAnswer[512] = "";
        if (!s_pfnDialogAnswer(&request, szAnswer, s_pDialogUser)) return 0;
        snprintf(pstrPathOut, 512, "%.260s", szAnswer);
        return 1;
    }
    const char* pstrTool = OnPath("zenity") ? "zenity" : (OnPath("kdialog") ? "kdialog" : nullptr);
    if (!pstrTool) {
        tqCore_LogError("tqFile_Dialog", "!no file chooser (zenity or kdialog) found\n");
        return 0;
    }
    char szStorage[4096];
    const char* apArgv[17];
    tqFile_BuildDialogArguments(pstrTool, &request, szStorage, apArgv);
    char szAnswer[4096];
    if (RunAndRead(apArgv, szAnswer, sizeof(szAnswer)) != 0) return 0;
    TrimLineEnd(szAnswer);
    if (!szAnswer[0]) return 0;
    snprintf(pstrPathOut, 512, "%.260s", szAnswer);
    return 1;
}

unsigned int tqSystem_GetVideoMemory() {
    // No system-wide registry of video memory here; the GL layer may ask the driver instead.
    return 0;
}

int tqSystem_GetOsText(char* pstrOut) {
    struct utsname name;
    if (uname(&name) != 0) return 1;
    snprintf(pstrOut, 256, "%s %s %s", name.sysname, name.release, name.machine);
    return 1;
}

void tqCore_SetArguments(int iArgc, char** ppArgv) {
    s_iArgc = iArgc;
    s_ppArgv = ppArgv;
}

int tqCore_GetCommandLinePath(char* pstrOut) {
    for (int i = 1; i < s_iArgc; i++) {
        const char* pstrArg = s_ppArgv[i];
        size_t n = pstrArg ? strlen(pstrArg) : 0;
        if (n >= 4 && (strcmp(pstrArg + n - 4, ".exe") == 0 || strcmp(pstrArg + n - 4, ".tqp") == 0)) {
            tqCore_CopyText(pstrOut, 512, pstrArg);
            return 1;
        }
    }
    return tqSystem_GetExecutablePath(pstrOut);
}

int tqSystem_GetExecutablePath(char* pstrOut) {
    ssize_t n = readlink("/proc/self/exe", pstrOut, 511);
    if (n <= 0) return 0;
    pstrOut[n] = 0;
    return 1;
}
