// POSIX backend of the process runner: fork, then execve of a program found on PATH.
//
// Everything the child needs (the program's path, the environment, every file it reads or
// writes) is made before the fork, so that between fork and exec the child only moves
// descriptors, changes folder and calls execve: all async-signal-safe, as a parent with threads
// requires. A close-on-exec pipe carries the errno of a failed chdir or execve back, which
// tells "could not start" apart from a program that exits with 127.
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/core.h"
#include "core/log.h"
#include "platform/system.h"

extern char** environ;

namespace {

const char* const kName = "tqProcess_Run";

// The steps of the child that report their errno back.
enum { STEP_FOLDER = 1, STEP_EXEC = 2 };

// What one run holds in the parent; a descriptor is -1 while unused.
struct RunWork {
    char szProgram[512];
    char** ppEnvironment;  // our environment with the record's changes; null when unchanged
    int iInput;
    int iNull;
    int iCaptureFile;
    int aiCapturePipe[2];
    int aiReportPipe[2];
    pid_t pid;
    int64_t iDeadline;  // counter value past which the child is killed; 0 for none
};

void CloseOne(int* piFd) {
    if (*piFd >= 0) close(*piFd);
    *piFd = -1;
}

void CloseAll(RunWork* w) {
    CloseOne(&w->iInput);
    CloseOne(&w->iNull);
    CloseOne(&w->iCaptureFile);
    CloseOne(&w->aiCapturePipe[0]);
    CloseOne(&w->aiCapturePipe[1]);
    CloseOne(&w->aiReportPipe[0]);
    CloseOne(&w->aiReportPipe[1]);
    free(w->ppEnvironment);
    w->ppEnvironment = nullptr;
}

int Runnable(const char* pstrPath) {
    struct stat st;
    return stat(pstrPath, &st) == 0 && S_ISREG(st.st_mode) && access(pstrPath, X_OK) == 0;
}

// Length of the variable name a "NAME=value" or "NAME" entry speaks of.
size_t NameLength(const char* pstrEntry) {
    const char* pEqual = strchr(pstrEntry, '=');
    return pEqual ? (size_t)(pEqual - pstrEntry) : strlen(pstrEntry);
}

int SameName(const char* pstrA, const char* pstrB) {
    size_t n = NameLength(pstrA);
    return n == NameLength(pstrB) && strncmp(pstrA, pstrB, n) == 0;
}

// Our environment without the variables the changes name, then the changes that set one (the
// last change of a name wins). The texts stay where they are; only the pointers are new.
int BuildEnvironment(const char* const* ppChanges, RunWork* w) {
    size_t nOurs = 0, nChanges = 0;
    while (environ && environ[nOurs]) nOurs++;
    while (ppChanges[nChanges]) nChanges++;
    w->ppEnvironment = (char**)malloc((nOurs + nChanges + 1) * sizeof(char*));
    if (!w->ppEnvironment) {
        tqCore_LogError(kName, "!malloc : environment\n");
        return 0;
    }
    size_t n = 0;
    for (size_t i = 0; i < nOurs; i++) {
        int bChanged = 0;
        for (size_t j = 0; j < nChanges && !bChanged; j++) bChanged = SameName(environ[i], ppChanges[j]);
        if (!bChanged) w->ppEnvironment[n++] = environ[i];
    }
    for (size_t j = 0; j < nChanges; j++) {
        int bLater = 0;
        for (size_t k = j + 1; k < nChanges && !bLater; k++) bLater = SameName(ppChanges[j], ppChanges[k]);
        if (!bLater && strchr(ppChanges[j], '=')) w->ppEnvironment[n++] = (char*)ppChanges[j];
    }
    w->ppEnvironment[n] = nullptr;
    return 1;
}

// A parent started without some standard stream gets 0, 1 or 2 back from open; moved above
// them, no descriptor of the run can be overwritten while the child sets its streams up.
int Lift(int iFd) {
    if (iFd < 0 || iFd > 2) return iFd;
    int iHigh = fcntl(iFd, F_DUPFD_CLOEXEC, 3);
    close(iFd);
    return iHigh;
}

int LiftPipe(int* piPipe) {
    piPipe[0] = Lift(piPipe[0]);
    piPipe[1] = Lift(piPipe[1]);
    return piPipe[0] >= 0 && piPipe[1] >= 0;
}

int KnownMode(int iMode) {
    return iMode == TQ_PROCESS_INHERIT || iMode == TQ_PROCESS_DISCARD || iMode == TQ_PROCESS_CAPTURE;
}

// Opens what the streams need, before the fork. Returns 1; on 0 it has logged why.
int OpenStreams(const tqProcess* p, RunWork* w) {
    if (!KnownMode(p->iOutput) || !KnownMode(p->iErrors)) {
        tqCore_LogError(kName, "!unknown stream mode (output %d, errors %d)\n", p->iOutput, p->iErrors);
        return 0;
    }
    if (p->pstrInputPath) {
        w->iInput = Lift(open(p->pstrInputPath, O_RDONLY | O_CLOEXEC));
        if (w->iInput < 0) {
            tqCore_LogError(kName, "!open : input '%s' (%s)\n", p->pstrInputPath, strerror(errno));
            return 0;
        }
    }
    if (p->iOutput == TQ_PROCESS_DISCARD || p->iErrors == TQ_PROCESS_DISCARD) {
        w->iNull = Lift(open("/dev/null", O_RDWR | O_CLOEXEC));
        if (w->iNull < 0) {
            tqCore_LogError(kName, "!open : /dev/null (%s)\n", strerror(errno));
            return 0;
        }
    }
    if (p->iOutput != TQ_PROCESS_CAPTURE && p->iErrors != TQ_PROCESS_CAPTURE) return 1;
    if (p->pstrCapturePath) {
        w->iCaptureFile = Lift(open(p->pstrCapturePath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (w->iCaptureFile < 0) {
            tqCore_LogError(kName, "!open : capture '%s' (%s)\n", p->pstrCapturePath, strerror(errno));
            return 0;
        }
        return 1;
    }
    if (!p->pCapture || p->iCaptureSize == 0) {
        tqCore_LogError(kName, "!a stream is captured but there is no capture file or buffer\n");
        return 0;
    }
    if (pipe2(w->aiCapturePipe, O_CLOEXEC) != 0 || !LiftPipe(w->aiCapturePipe)) {
        tqCore_LogError(kName, "!pipe2 : capture (%s)\n", strerror(errno));
        return 0;
    }
    return 1;
}

// In the child, after the fork: only async-signal-safe calls from here on.
[[noreturn]] void StartChild(const tqProcess* p, const RunWork* w) {
    int iCapture = w->iCaptureFile >= 0 ? w->iCaptureFile : w->aiCapturePipe[1];
    if (w->iInput >= 0) dup2(w->iInput, 0);
    const int aiModes[2] = {p->iOutput, p->iErrors};
    for (int i = 0; i < 2; i++) {
        if (aiModes[i] == TQ_PROCESS_DISCARD) dup2(w->iNull, 1 + i);
        if (aiModes[i] == TQ_PROCESS_CAPTURE) dup2(iCapture, 1 + i);
    }
    int aiReport[2] = {STEP_FOLDER, 0};
    if (!p->pstrFolder || chdir(p->pstrFolder) == 0) {
        aiReport[0] = STEP_EXEC;
        execve(w->szProgram, (char* const*)p->ppArguments, w->ppEnvironment ? w->ppEnvironment : environ);
    }
    aiReport[1] = errno;
    ssize_t iIgnored = write(w->aiReportPipe[1], aiReport, sizeof(aiReport));
    (void)iIgnored;
    _exit(127);
}

void Store(tqProcess* p, const char* pData, size_t n) {
    size_t iRoom = p->iCaptureSize - 1 - p->nCaptured;
    size_t iTake = n < iRoom ? n : iRoom;
    memcpy(p->pCapture + p->nCaptured, pData, iTake);
    p->nCaptured += iTake;
    p->pCapture[p->nCaptured] = 0;
    if (iTake < n) p->bCaptureCut = 1;
    if (iTake && p->pfnOutput) p->pfnOutput(p->pCapture, p->nCaptured, p->pOutputUser);
}

// Reads what is in the pipe without waiting for more; the child has ended, but a grandchild
// may still hold the pipe open.
void Drain(tqProcess* p, int iFd) {
    fcntl(iFd, F_SETFL, fcntl(iFd, F_GETFL) | O_NONBLOCK);
    char acChunk[4096];
    ssize_t n;
    while ((n = read(iFd, acChunk, sizeof(acChunk))) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) Store(p, acChunk, (size_t)n);
    }
}

int Passed(const RunWork* w) { return w->iDeadline && tqSystem_ReadCounter() >= w->iDeadline; }

// Milliseconds to wait in one step: at most iStepMs, less near the deadline.
int StepMs(const RunWork* w, int iStepMs) {
    if (!w->iDeadline) return iStepMs;
    int64_t iLeft = (w->iDeadline - tqSystem_ReadCounter()) * 1000 / tqSystem_CounterFrequency();
    if (iLeft < 0) return 0;
    return iLeft < iStepMs ? (int)iLeft + 1 : iStepMs;
}

int Stop(RunWork* w) {
    kill(w->pid, SIGKILL);
    while (waitpid(w->pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return TQ_PROCESS_TIMED_OUT;
}

// Collects the captured output while the child runs, then its status. Returns what
// tqProcess_Run returns.
int Collect(tqProcess* p, RunWork* w) {
    int iStatus = 0;
    int bEnded = 0;
    int iFd = w->aiCapturePipe[0];
    while (iFd >= 0) {
        struct pollfd ready = {iFd, POLLIN, 0};
        int iReady = poll(&ready, 1, StepMs(w, 50));
        if (iReady > 0) {
            char acChunk[4096];
            ssize_t n = read(iFd, acChunk, sizeof(acChunk));
            if (n > 0) Store(p, acChunk, (size_t)n);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
        }
        if (waitpid(w->pid, &iStatus, WNOHANG) == w->pid) {
            bEnded = 1;
            Drain(p, iFd);
            break;
        }
        if (Passed(w)) return Stop(w);
    }
    while (!bEnded) {
        pid_t r = waitpid(w->pid, &iStatus, w->iDeadline ? WNOHANG : 0);
        if (r == w->pid) break;
        if (r < 0 && errno != EINTR) {
            tqCore_LogError(kName, "!waitpid : '%s' (%s)\n", w->szProgram, strerror(errno));
            return TQ_PROCESS_KILLED;
        }
        if (Passed(w)) return Stop(w);
        if (r == 0) {
            struct timespec ts = {0, (long)StepMs(w, 5) * 1000000L};
            nanosleep(&ts, nullptr);
        }
    }
    if (WIFEXITED(iStatus)) return WEXITSTATUS(iStatus);
    return TQ_PROCESS_KILLED;
}

// Everything from the program's path to the status, with the work record's descriptors open.
int Run(tqProcess* p, RunWork* w) {
    const char* pstrName = p->ppArguments[0];
    if (!tqProcess_FindProgram(pstrName, w->szProgram)) {
        tqCore_LogError(kName, strchr(pstrName, '/') ? "!'%s' is not a runnable file\n"
                                                     : "!no program '%s' on PATH\n", pstrName);
        return TQ_PROCESS_NOT_STARTED;
    }
    if (p->ppEnvironment && !BuildEnvironment(p->ppEnvironment, w)) return TQ_PROCESS_NOT_STARTED;
    if (!OpenStreams(p, w)) return TQ_PROCESS_NOT_STARTED;
    if (pipe2(w->aiReportPipe, O_CLOEXEC) != 0 || !LiftPipe(w->aiReportPipe)) {
        tqCore_LogError(kName, "!pipe2 : report (%s)\n", strerror(errno));
        return TQ_PROCESS_NOT_STARTED;
    }
    if (p->iTimeoutMs > 0) {
        w->iDeadline = tqSystem_ReadCounter() + (int64_t)p->iTimeoutMs * tqSystem_CounterFrequency() / 1000;
    }
    w->pid = fork();
    if (w->pid < 0) {
        tqCore_LogError(kName, "!fork : '%s' (%s)\n", w->szProgram, strerror(errno));
        return TQ_PROCESS_NOT_STARTED;
    }
    if (w->pid == 0) StartChild(p, w);

    // The child holds its own copies; the capture pipe must reach end-of-file when it ends.
    CloseOne(&w->aiReportPipe[1]);
    CloseOne(&w->aiCapturePipe[1]);
    CloseOne(&w->iInput);
    CloseOne(&w->iNull);
    CloseOne(&w->iCaptureFile);
    int aiReport[2] = {0, 0};
    ssize_t n;
    while ((n = read(w->aiReportPipe[0], aiReport, sizeof(aiReport))) < 0 && errno == EINTR) {
    }
    if (n == (ssize_t)sizeof(aiReport)) {
        while (waitpid(w->pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        if (aiReport[0] == STEP_FOLDER) {
            tqCore_LogError(kName, "!chdir : '%s' (%s)\n", p->pstrFolder, strerror(aiReport[1]));
        } else {
            tqCore_LogError(kName, "!execve : '%s' (%s)\n", w->szProgram, strerror(aiReport[1]));
        }
        return TQ_PROCESS_NOT_STARTED;
    }
    return Collect(p, w);
}

}  // namespace

int tqProcess_FindProgram(const char* pstrName, char* pstrPathOut) {
    pstrPathOut[0] = 0;
    if (!pstrName || !pstrName[0]) return 0;
    if (strchr(pstrName, '/')) {
        if (!Runnable(pstrName) || strlen(pstrName) >= 512) return 0;
        tqCore_CopyText(pstrPathOut, 512, pstrName);
        return 1;
    }
    // The folders execvp falls back on when PATH is not set.
    const char* pstrPath = getenv("PATH");
    if (!pstrPath) pstrPath = "/bin:/usr/bin";
    const char* p = pstrPath;
    for (;;) {
        const char* pEnd = strchr(p, ':');
        size_t n = pEnd ? (size_t)(pEnd - p) : strlen(p);
        if (n > 0) {
            char szCandidate[512];
            int iLength = snprintf(szCandidate, sizeof(szCandidate), "%.*s/%s", (int)n, p, pstrName);
            if (iLength > 0 && iLength < (int)sizeof(szCandidate) && Runnable(szCandidate)) {
                tqCore_CopyText(pstrPathOut, 512, szCandidate);
                return 1;
            }
        }
        if (!pEnd) return 0;
        p = pEnd + 1;
    }
}

int tqProcess_Run(tqProcess* pProcess) {
    pProcess->nCaptured = 0;
    pProcess->bCaptureCut = 0;
    if (pProcess->pCapture && pProcess->iCaptureSize) pProcess->pCapture[0] = 0;
    if (!pProcess->ppArguments || !pProcess->ppArguments[0]) {
        tqCore_LogError(kName, "!no program given\n");
        return TQ_PROCESS_NOT_STARTED;
    }
    RunWork w;
    memset(&w, 0, sizeof(w));
    w.iInput = w.iNull = w.iCaptureFile = -1;
    w.aiCapturePipe[0] = w.aiCapturePipe[1] = w.aiReportPipe[0] = w.aiReportPipe[1] = -1;
    int iResult = Run(pProcess, &w);
    CloseAll(&w);
    return iResult;
}
