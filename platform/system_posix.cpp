// POSIX backend of the system services: clock_gettime, file copies and modes, temporary
// files, XDG folders, uname, and an external file chooser started through the process runner.
#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/core.h"
#include "core/log.h"
#include "platform/process.h"
#include "platform/files_local.h"
#include "platform/system.h"

namespace {
// Both stay empty until tqSystem_SetArguments runs; with a count of 0 tqCore_GetCommandLinePath
// skips its loop and answers with the running executable. The vector is borrowed, not copied, so
// it has to outlive every later lookup.
int s_iArgc = 0;
char** s_ppArgv = nullptr;

// Runs argv and collects up to iSize - 1 bytes of its standard output; its errors go
// nowhere. Returns the exit status, or a negative TQ_PROCESS_* result.
int RunAndRead(const char* const* ppArgv, char* pstrOut, size_t iSize) {
    // Zeroing first leaves the fields not set below at null or 0: no input file, no folder, no
    // environment changes and no time limit are asked for.
    tqProcess process;
    memset(&process, 0, sizeof(process));
    process.ppArguments = ppArgv;
    process.iOutput = TQ_PROCESS_CAPTURE;
    process.iErrors = TQ_PROCESS_DISCARD;
    process.pCapture = pstrOut;
    process.iCaptureSize = iSize;
    return tqProcess_Run(&process);
}

// Programs end their answer with a line break that is no part of the path: "/home/a\r\n" loses
// first the '\n', then the '\r'. The test n > 0 keeps an empty answer from being read before its
// start.
void TrimLineEnd(char* pstrText) {
    size_t n = strlen(pstrText);
    while (n > 0 && (pstrText[n - 1] == '\n' || pstrText[n - 1] == '\r')) pstrText[--n] = 0;
}

// Tells only whether the tool can be found. The path is dropped, since RunAndRead is later given
// the bare name.
int OnPath(const char* pstrTool) {
    char szPath[512];
    return tqProcess_FindProgram(pstrTool, szPath);
}
}  // namespace

void tqSystem_KeepFreedMemory(int bKeep) {
#if defined(__GLIBC__)
    // Requests nest (a model stays loaded while the light is computed): only the first takes
    // effect and only the last hands back.
    static int s_nKeeping = 0;
    if (bKeep) {
        if (s_nKeeping++ > 0) return;
        // Large blocks come from the heap rather than from mappings of their own, which go back
        // to the system at release whatever the trim threshold. The allocator refuses a
        // threshold above its limit (32 MiB on 64-bit systems): the largest it takes.
        for (int iThreshold = 32 << 20; iThreshold > 128 * 1024; iThreshold /= 2) {
            if (mallopt(M_MMAP_THRESHOLD, iThreshold)) break;
        }
        mallopt(M_TRIM_THRESHOLD, 0x7fffffff);
        return;
    }
    if (s_nKeeping == 0 || --s_nKeeping > 0) return;
    // The allocator's defaults: blocks from 128 KiB on are mapped apart, and free memory above
    // 128 KiB at the top of the heap goes back; the trim hands back free pages inside it too.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    malloc_trim(0);
#else
    (void)bKeep;
#endif
}

// Seconds are widened to 64 bits before the multiplication, so a narrow time_t cannot overflow: 2
// s and 5 ns give 2000000005. The clock is not moved by setting the date, so differences between
// two readings hold, while one reading alone means nothing.
int64_t tqSystem_ReadCounter() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// Has to match the unit of tqSystem_ReadCounter: a difference of ticks divided by this gives
// seconds.
int64_t tqSystem_CounterFrequency() { return 1000000000LL; }

// Makes the last folder of the path only; its parents must exist. The user's mask may take bits
// away from 0755.
int tqFile_CreateFolder(const char* pstrPath) {
    if (pstrPath) mkdir(pstrPath, 0755);
    return 1;
}

// The source is opened before the target is touched, so a missing source leaves an existing target
// as it was.
int tqFile_Copy(const char* pstrFrom, const char* pstrTo) {
    if (!pstrFrom || !pstrTo) return 1;
    FILE* pIn = fopen(pstrFrom, "rb");
    if (!pIn) return 1;
    struct stat st;
    // The mode is taken from the open stream, so it belongs to the very file being read. The mask
    // 0777 leaves out the set-id and sticky bits; when fstat fails, 0644 stands in.
    int iMode = (fstat(fileno(pIn), &st) == 0) ? (int)(st.st_mode & 0777) : 0644;
    FILE* pOut = fopen(pstrTo, "wb");
    if (pOut) {
        char acBuffer[65536];
        size_t n;
        while ((n = fread(acBuffer, 1, sizeof(acBuffer), pIn)) > 0) {
            if (fwrite(acBuffer, 1, n, pOut) != n) break;
        }
        fclose(pOut);
        // Needed because fopen gives a new file no run permission and leaves an existing target's
        // mode alone; without it a copied program could not be started.
        chmod(pstrTo, (mode_t)iMode);
    }
    fclose(pIn);
    return 1;
}

// Removes the name; a stream that still has the file open can go on using it.
int tqFile_Delete(const char* pstrPath) {
    if (pstrPath) unlink(pstrPath);
    return 1;
}

// rename swaps the directory entry in one step but cannot cross file systems, which is why both
// names have to be in the same folder.
int tqFile_Replace(const char* pstrFrom, const char* pstrTo) {
    if (!pstrFrom || !pstrTo || rename(pstrFrom, pstrTo) != 0) {
        tqCore_LogError("tqFile_Replace", "!rename : '%s'\n", pstrTo ? pstrTo : "");
        return 0;
    }
    return 1;
}

// stat follows links, so a link to a regular file counts, while a dangling link or a folder gives
// 0.
int tqFile_Exists(const char* pstrPath) {
    struct stat st;
    return pstrPath && stat(pstrPath, &st) == 0 && S_ISREG(st.st_mode);
}

// An inode number is unique within one file system only, hence the device is compared too. If
// either path is missing the answer is 0, even for two equal strings.
int tqFile_IsSame(const char* pstrA, const char* pstrB) {
    struct stat a, b;
    return pstrA && pstrB && stat(pstrA, &a) == 0 && stat(pstrB, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

int tqFile_MapView(FILE* pFile, long long iOffset, uint64_t iBytes, tqFileView* pView) {
    memset(pView, 0, sizeof(*pView));
    if (!pFile || iOffset < 0 || iBytes == 0) return 0;
    int iFd = fileno(pFile);
    struct stat st;
    if (iFd < 0 || fstat(iFd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    // A viewed byte past the end of the file is a fault, not a short read: such a range is read.
    if ((uint64_t)st.st_size < (uint64_t)iOffset || (uint64_t)st.st_size - (uint64_t)iOffset < iBytes) return 0;
    long iPage = sysconf(_SC_PAGESIZE);
    if (iPage <= 0) return 0;
    long long iAligned = iOffset / iPage * iPage;
    size_t iLead = (size_t)(iOffset - iAligned);
    if (iBytes > (uint64_t)(SIZE_MAX / 2) - iLead) return 0;
    size_t iMapped = iLead + (size_t)iBytes;
    int iFlags = MAP_PRIVATE;
#ifdef MAP_POPULATE
    // The reader goes through every byte: one call maps them all instead of a fault per few pages.
    iFlags |= MAP_POPULATE;
#endif
    void* p = mmap(nullptr, iMapped, PROT_READ, iFlags, iFd, (off_t)iAligned);
    if (p == MAP_FAILED) return 0;
    pView->pBase = p;
    pView->iMappedBytes = iMapped;
    pView->pucBytes = (const unsigned char*)p + iLead;
    return 1;
}

void tqFile_UnmapView(tqFileView* pView) {
    if (pView->pBase) munmap(pView->pBase, pView->iMappedBytes);
    memset(pView, 0, sizeof(*pView));
}

// The stream's position does not move with the cut: a caller that goes on writing after shortening
// the file has to seek first, or the gap fills with zeros.
int tqFile_Truncate(FILE* pFile, long long iLength) {
    if (!pFile || iLength < 0) {
        tqCore_LogError("tqFile_Truncate", "!no stream or a negative length\n");
        return 0;
    }
    // Bytes still in the stream's buffer would land after the cut when flushed later.
    if (fflush(pFile) != 0) {
        tqCore_LogError("tqFile_Truncate", "!fflush (%s)\n", strerror(errno));
        return 0;
    }
    if (ftruncate(fileno(pFile), (off_t)iLength) != 0) {
        tqCore_LogError("tqFile_Truncate", "!ftruncate : %lld bytes (%s)\n", iLength, strerror(errno));
        return 0;
    }
    return 1;
}

// One run bit for owner, group or others is enough: 0744 & 0111 leaves 0100 and passes, 0644
// leaves 0 and fails. It does not tell whether this process itself may run the file.
int tqFile_IsExecutable(const char* pstrPath) {
    struct stat st;
    return pstrPath && stat(pstrPath, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

// chmod sets the whole mode and ignores the user's mask, so the result is 0755 whatever the file
// had before.
int tqFile_SetExecutable(const char* pstrPath) {
    if (!pstrPath || chmod(pstrPath, 0755) != 0) {
        tqCore_LogError("tqFile_SetExecutable", "!chmod : '%s' (%s)\n", pstrPath ? pstrPath : "",
                        pstrPath ? strerror(errno) : "no path");
        return 0;
    }
    return 1;
}

int tqFile_CopyMode(const char* pstrFrom, const char* pstrTo) {
    struct stat st;
    if (!pstrFrom || !pstrTo || stat(pstrFrom, &st) != 0) {
        // errno says something only if stat was really called, so a null path gets its own text.
        tqCore_LogError("tqFile_CopyMode", "!stat : '%s' (%s)\n", pstrFrom ? pstrFrom : "",
                        pstrFrom && pstrTo ? strerror(errno) : "no path");
        return 0;
    }
    // st_mode also carries the file type, which the mask strips. Unlike tqFile_Copy, 07777 takes
    // the set-id and sticky bits along.
    if (chmod(pstrTo, st.st_mode & 07777) != 0) {
        tqCore_LogError("tqFile_CopyMode", "!chmod : '%s' (%s)\n", pstrTo, strerror(errno));
        return 0;
    }
    return 1;
}

// The output name is emptied first, so after any failure the caller holds an empty string rather
// than an old path.
FILE* tqFile_OpenTemporary(const char* pstrPrefix, char* pstrPathOut) {
    pstrPathOut[0] = 0;
    char szTemplate[512];
    int n = snprintf(szTemplate, sizeof(szTemplate), "%sXXXXXX", pstrPrefix ? pstrPrefix : "");
    // The six X's and the NUL must fit, so the longest prefix is 505 characters (505 + 6 = 511). A
    // cut template would no longer end in the X's mkstemp demands.
    if (n < 0 || n >= (int)sizeof(szTemplate)) {
        tqCore_LogError("tqFile_OpenTemporary", "!path too long : '%s'\n", pstrPrefix ? pstrPrefix : "");
        return nullptr;
    }
    // mkstemp writes the chosen letters into the template itself, so from here on szTemplate is
    // the file's real name.
    int iFd = mkstemp(szTemplate);
    if (iFd < 0) {
        tqCore_LogError("tqFile_OpenTemporary", "!mkstemp : '%s' (%s)\n", szTemplate, strerror(errno));
        return nullptr;
    }
    FILE* pFile = fdopen(iFd, "w+b");
    if (!pFile) {
        tqCore_LogError("tqFile_OpenTemporary", "!fdopen : '%s' (%s)\n", szTemplate, strerror(errno));
        // The file already exists at this point and the caller gets no name for it, so it is
        // closed and removed here.
        close(iFd);
        unlink(szTemplate);
        return nullptr;
    }
    tqCore_CopyText(pstrPathOut, 512, szTemplate);
    return pFile;
}

// Prepares the temporary file and fills in the target's name last, on success. For "/a/b.txt" the
// file being written is "/a/b.txt.tmp-" plus six characters; being in the target's folder, it can
// be renamed over the target in one step.
int tqFile_BeginWrite(tqFileWrite* pWrite, const char* pstrPath) {
    const char* const kName = "tqFile_BeginWrite";
    if (!pWrite) return 0;
    memset(pWrite, 0, sizeof(*pWrite));
    if (!pstrPath || !pstrPath[0] || strlen(pstrPath) >= sizeof(pWrite->szPath)) {
        tqCore_LogError(kName, "!no path, or one too long : '%s'\n", pstrPath ? pstrPath : "");
        return 0;
    }
    // The suffix adds 11 characters, so a target path of up to 500 fits (500 + 11 = 511), although
    // szPath alone would hold 511.
    int n = snprintf(pWrite->szTemporary, sizeof(pWrite->szTemporary), "%s.tmp-XXXXXX", pstrPath);
    if (n < 0 || n >= (int)sizeof(pWrite->szTemporary)) {
        tqCore_LogError(kName, "!path too long : '%s'\n", pstrPath);
        return 0;
    }
    // mkostemp creates with O_CREAT | O_EXCL, which never follows a link planted at the name.
    int iFd = mkostemp(pWrite->szTemporary, O_CLOEXEC);
    if (iFd < 0) {
        tqCore_LogError(kName, "!mkstemp : '%s' (%s)\n", pWrite->szTemporary, strerror(errno));
        // No file was created, so the name is cleared instead of pointing at something that does
        // not exist.
        pWrite->szTemporary[0] = 0;
        return 0;
    }
    pWrite->pFile = fdopen(iFd, "w+b");
    if (!pWrite->pFile) {
        tqCore_LogError(kName, "!fdopen : '%s' (%s)\n", pWrite->szTemporary, strerror(errno));
        close(iFd);
        unlink(pWrite->szTemporary);
        pWrite->szTemporary[0] = 0;
        return 0;
    }
    tqCore_CopyText(pWrite->szPath, sizeof(pWrite->szPath), pstrPath);
    return 1;
}

// Must run before the rename, so that the target's name never shows a file with the wrong mode or
// with data not yet on the disk. fsync covers what has reached the descriptor; the caller has to
// flush the stream's own buffer first. On 0, piError and ppstrStep say what failed.
int tqSystemBackend_SyncWrite(tqFileWrite* pWrite, int* piError, const char** ppstrStep) {
    // A replaced file keeps its permissions; a new one gets what the user's mask allows.
    struct stat st;
    mode_t iMode;
    if (stat(pWrite->szPath, &st) == 0) {
        iMode = st.st_mode & 07777;
    } else {
        // The mask can be read only by setting it, so it is put back at once. With a mask of 022 a
        // new file gets 0666 & ~022 = 0644; without this step it would keep the owner-only mode
        // mkostemp gave it.
        mode_t iMask = umask(0);
        umask(iMask);
        iMode = 0666 & ~iMask;
    }
    if (fchmod(fileno(pWrite->pFile), iMode) != 0) {
        *piError = errno;
        *ppstrStep = "fchmod";
        return 0;
    }
    if (fsync(fileno(pWrite->pFile)) != 0) {
        *piError = errno;
        *ppstrStep = "fsync";
        return 0;
    }
    return 1;
}

// A link at szPath is itself replaced, not the file it leads to. After a failure the temporary
// file is still there, and removing it is left to the caller.
int tqSystemBackend_ReplaceTarget(const tqFileWrite* pWrite, int* piError, const char** ppstrStep) {
    if (rename(pWrite->szTemporary, pWrite->szPath) == 0) return 1;
    *piError = errno;
    *ppstrStep = "rename";
    return 0;
}

// Runs after the rename, when the new file is already in place; a failure is therefore not
// reported.
void tqSystemBackend_SyncFolder(const char* pstrPath) {
    // The rename itself reaches the disk only with its folder.
    char szFolder[512];
    tqCore_CopyText(szFolder, sizeof(szFolder), pstrPath);
    char* pSlash = strrchr(szFolder, '/');
    if (pSlash) {
        // "/a/b.txt" becomes "/a"; for "/b.txt" the slash is the whole folder and is kept, giving
        // "/"; a bare "b.txt" means the current folder.
        pSlash[pSlash == szFolder ? 1 : 0] = 0;
    } else {
        tqCore_CopyText(szFolder, sizeof(szFolder), ".");
    }
    int iFolder = open(szFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (iFolder >= 0) {
        fsync(iFolder);
        close(iFolder);
    }
}

// The position includes bytes still in the stream's buffer; a failure comes through as -1.
long long tqSystemBackend_Tell(FILE* pFile) { return (long long)ftello(pFile); }

// O_NOFOLLOW refuses a link in the last part of the path; folders on the way may still be links.
// O_TRUNC is left out on purpose of order: the file is emptied by ftruncate only after it has
// proved to be a regular one.
FILE* tqFile_OpenNoFollow(const char* pstrPath, int bAppend) {
    if (!pstrPath) return nullptr;
    // O_NONBLOCK keeps a planted FIFO from hanging the open; it means nothing to a file.
    int iFlags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (bAppend ? O_APPEND : 0);
    int iFd = open(pstrPath, iFlags, 0644);
    if (iFd < 0) return nullptr;
    struct stat st;
    if (fstat(iFd, &st) != 0 || !S_ISREG(st.st_mode) || (!bAppend && ftruncate(iFd, 0) != 0)) {
        close(iFd);
        return nullptr;
    }
    // fdopen with "w" does not empty the file, so the ftruncate above is what does it.
    FILE* pFile = fdopen(iFd, bAppend ? "a" : "w");
    if (!pFile) close(iFd);
    return pFile;
}

int tqFile_OpenRegular(const char* pstrPath, FILE** ppFileOut, long long* piSizeOut) {
    *ppFileOut = nullptr;
    *piSizeOut = 0;
    if (!pstrPath) {
        // Callers read errno after a 0, so a null path has to set one as well.
        errno = EINVAL;
        return 0;
    }
    // O_NONBLOCK: a FIFO's open would otherwise wait for a writer that never comes.
    int iFd = open(pstrPath, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (iFd < 0) return 0;
    struct stat st;
    if (fstat(iFd, &st) != 0) {
        // close may overwrite errno, so the cause is saved across it; the failure of fdopen below
        // is treated the same way.
        int iError = errno;
        close(iFd);
        errno = iError;
        return 0;
    }
    // The type is asked of the open descriptor, not of the path, so the file checked is the file
    // that will be read.
    if (!S_ISREG(st.st_mode)) {
        close(iFd);
        return -1;
    }
    // The flag was wanted for the open alone; it is taken off again so the stream reads in the
    // ordinary blocking way.
    int iFlags = fcntl(iFd, F_GETFL);
    if (iFlags >= 0) fcntl(iFd, F_SETFL, iFlags & ~O_NONBLOCK);
    FILE* pFile = fdopen(iFd, "rb");
    if (!pFile) {
        int iError = errno;
        close(iFd);
        errno = iError;
        return 0;
    }
    *ppFileOut = pFile;
    *piSizeOut = (long long)st.st_size;
    return 1;
}

// Tries three sources in order: XDG_DOCUMENTS_DIR, the answer of xdg-user-dir, then "Documents" in
// the home folder. The home folder comes from HOME or, when that is unset or empty, from the
// user's passwd entry.
int tqFile_GetDocumentsFolder(char* pstrOut) {
    const char* pstrHome = getenv("HOME");
    if (!pstrHome || !pstrHome[0]) {
        struct passwd* pw = getpwuid(getuid());
        pstrHome = pw ? pw->pw_dir : nullptr;
    }
    const char* pstrXdg = getenv("XDG_DOCUMENTS_DIR");
    // Only an absolute path is taken; a value such as "$HOME/Documents" that nobody expanded
    // starts with '$' and is passed over.
    if (pstrXdg && pstrXdg[0] == '/') {
        snprintf(pstrOut, 512, "%s", pstrXdg);
    } else {
        char szAnswer[512] = "";
        const char* apArgv[] = {"xdg-user-dir", "DOCUMENTS", nullptr};
        // xdg-user-dir answers the home folder itself when no documents folder is configured.
        if (pstrHome && OnPath("xdg-user-dir") && RunAndRead(apArgv, szAnswer, sizeof(szAnswer)) == 0) {
            TrimLineEnd(szAnswer);
        } else {
            // A failed run may have left some output behind, which must not pass for an answer.
            szAnswer[0] = 0;
        }
        if (szAnswer[0] == '/' && (!pstrHome || strcmp(szAnswer, pstrHome) != 0)) {
            snprintf(pstrOut, 512, "%s", szAnswer);
        } else if (pstrHome && pstrHome[0]) {
            snprintf(pstrOut, 512, "%s/Documents", pstrHome);
            // Only this fallback creates the folder; one that exists already is left alone.
            mkdir(pstrOut, 0755);
        } else {
            return 0;
        }
    }
    // "/home/a/docs//" becomes "/home/a/docs"; stopping at one character keeps the root "/".
    size_t n = strlen(pstrOut);
    while (n > 1 && pstrOut[n - 1] == '/') pstrOut[--n] = 0;
    return 1;
}

// Zenity is taken when both tools are installed. Answers 1 with a path, or 0 for no tool, a
// cancel, a failed run or an empty answer.
int tqSystemBackend_RunDialog(const tqDialogRequest* pRequest, char* pstrAnswerOut, size_t iSize) {
    const char* pstrTool = OnPath("zenity") ? "zenity" : (OnPath("kdialog") ? "kdialog" : nullptr);
    if (!pstrTool) {
        tqCore_LogError("tqFile_Dialog", "!no file chooser (zenity or kdialog) found\n");
        return 0;
    }
    char szStorage[4096];
    // The arguments point into szStorage, which therefore has to live until the run is over. The
    // 17th slot leaves room for a null after 16 arguments.
    const char* apArgv[17];
    tqFile_BuildDialogArguments(pstrTool, pRequest, szStorage, apArgv);
    if (RunAndRead(apArgv, pstrAnswerOut, iSize) != 0) return 0;
    TrimLineEnd(pstrAnswerOut);
    return pstrAnswerOut[0] != 0;
}

unsigned int tqSystem_GetVideoMemory() {
    // No system-wide registry of video memory here; the GL layer may ask the driver instead.
    return 0;
}

// When uname fails the text is not touched, so the caller's "UNKNOWN" stays.
int tqSystem_GetOsText(char* pstrOut) {
    struct utsname name;
    if (uname(&name) != 0) return 1;
    snprintf(pstrOut, 256, "%s %s %s", name.sysname, name.release, name.machine);
    return 1;
}

void tqSystem_SetArguments(int iArgc, char** ppArgv) {
    s_iArgc = iArgc;
    s_ppArgv = ppArgv;
}

// Starts at 1 because entry 0 is the program's own name. The test n >= 4 keeps the comparison
// inside short arguments. Case counts: "data.tqp" matches, "DATA.TQP" does not. Whether the file
// exists is not checked.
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

long tqSystem_GetProcessId() { return (long)getpid(); }

void tqSystem_AdviseLargePages(void* p, size_t iBytes) {
#ifdef MADV_HUGEPAGE
    const uintptr_t kLarge = (uintptr_t)2 << 20;
    uintptr_t uiBegin = ((uintptr_t)p + kLarge - 1) & ~(kLarge - 1);
    uintptr_t uiEnd = ((uintptr_t)p + iBytes) & ~(kLarge - 1);
    if (uiEnd > uiBegin) madvise((void*)uiBegin, uiEnd - uiBegin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)iBytes;
#endif
}

int tqSystem_GetExecutablePath(char* pstrOut) {
    // readlink writes no NUL; reading at most 511 bytes leaves the last of the 512 for it.
    ssize_t n = readlink("/proc/self/exe", pstrOut, 511);
    if (n <= 0) return 0;
    pstrOut[n] = 0;
    return 1;
}
