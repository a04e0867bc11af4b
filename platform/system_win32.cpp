// Win32 backend of the system services: the performance counter, the file calls of kernel32,
// the shell's documents folder, the common open and save dialogs, the display driver's memory
// size from the registry and the system's version record.
#include <windows.h>
#include <commdlg.h>
#include <shlobj.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/core.h"
#include "core/log.h"
#include "platform/files_local.h"
#include "platform/system.h"
#include "platform/window.h"

namespace {

// Gives 1 for anything that exists and is not a directory, so a link or a device that reports
// attributes also passes. A null, missing or unreadable path gives 0.
int IsFile(const char* pstrPath) {
    if (!pstrPath) return 0;
    DWORD uiAttributes = GetFileAttributesA(pstrPath);
    return uiAttributes != INVALID_FILE_ATTRIBUTES && !(uiAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

int EndsWithNoCase(const char* pstrText, const char* pstrEnd) {
    // The length test comes first so that the start of the compared tail can't fall before the
    // text. For "run.EXE" and ".exe", n is 7 and m is 4, so the comparison starts at index 3 and
    // matches.
    size_t n = strlen(pstrText), m = strlen(pstrEnd);
    return n >= m && _stricmp(pstrText + n - m, pstrEnd) == 0;
}

// Reads a string value of an open key into pstrOut (iSize bytes, always terminated).
int ReadRegistryText(HKEY hKey, const char* pstrValue, char* pstrOut, DWORD iSize) {
    // One byte is held back for the terminator written below, since the registry may hold a string
    // that was stored without its NUL.
    DWORD uiType = 0, uiBytes = iSize - 1;
    // A value too long for the buffer makes the query fail, so the caller gets 0 and never a
    // shortened string.
    if (RegQueryValueExA(hKey, pstrValue, nullptr, &uiType, (BYTE*)pstrOut, &uiBytes) != ERROR_SUCCESS ||
        (uiType != REG_SZ && uiType != REG_EXPAND_SZ)) {
        return 0;
    }
    // After the query uiBytes is the number of bytes stored, which is where the terminator goes.
    pstrOut[uiBytes < iSize ? uiBytes : iSize - 1] = 0;
    return 1;
}
}  // namespace

// A reading means nothing by itself: subtract two of them and divide by tqSystem_CounterFrequency.
// At 10,000,000 ticks per second, a difference of 25,000 is 2.5 ms.
int64_t tqSystem_ReadCounter() {
    LARGE_INTEGER iCount;
    QueryPerformanceCounter(&iCount);
    return (int64_t)iCount.QuadPart;
}

int64_t tqSystem_CounterFrequency() {
    LARGE_INTEGER iFrequency;
    // 0 stands for "no counter", so a caller has to test the result before dividing by it.
    if (!QueryPerformanceFrequency(&iFrequency)) return 0;
    return (int64_t)iFrequency.QuadPart;
}

// The result is 1 in every case, so a folder that exists already is no error; a caller that needs
// to know must look for itself. Only the last part of the path is created, not missing parents.
int tqFile_CreateFolder(const char* pstrPath) {
    if (pstrPath) CreateDirectoryA(pstrPath, nullptr);
    return 1;
}

int tqFile_Copy(const char* pstrFrom, const char* pstrTo) {
    // FALSE lets the copy overwrite an existing target. The outcome is not passed on.
    if (pstrFrom && pstrTo) CopyFileA(pstrFrom, pstrTo, FALSE);
    return 1;
}

// Returns 1 whether or not a file was there to delete.
int tqFile_Delete(const char* pstrPath) {
    if (pstrPath) DeleteFileA(pstrPath);
    return 1;
}

// Without MOVEFILE_COPY_ALLOWED a move to another volume fails and does not turn into a copy, so
// both names must lie on the same volume.
int tqFile_Replace(const char* pstrFrom, const char* pstrTo) {
    // Within one volume the move renames the directory entry in one step, over an existing
    // target as well (which rename() of the C runtime refuses).
    if (!pstrFrom || !pstrTo ||
        !MoveFileExA(pstrFrom, pstrTo, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        tqCore_LogError("tqFile_Replace", "!MoveFileExA : '%s' (%lu)\n", pstrTo ? pstrTo : "",
                        (unsigned long)GetLastError());
        return 0;
    }
    return 1;
}

int tqFile_Exists(const char* pstrPath) { return IsFile(pstrPath); }

// Compares the files and not the spelling of their names, so relative paths, different case and
// hard links to one file all count as the same. A file that can't be opened, or a directory, gives
// 0.
int tqFile_IsSame(const char* pstrA, const char* pstrB) {
    if (!pstrA || !pstrB) return 0;
    BY_HANDLE_FILE_INFORMATION info[2];
    const char* apPaths[2] = {pstrA, pstrB};
    for (int i = 0; i < 2; i++) {
        // Access 0 asks only for the file's metadata, and sharing everything keeps this open from
        // clashing with handles that others hold on the file.
        HANDLE hFile = CreateFileA(apPaths[i], 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (hFile == INVALID_HANDLE_VALUE) return 0;
        BOOL bOk = GetFileInformationByHandle(hFile, &info[i]);
        CloseHandle(hFile);
        if (!bOk) return 0;
    }
    // The volume's serial number is needed too, because a file index is unique only within its
    // volume.
    return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
           info[0].nFileIndexHigh == info[1].nFileIndexHigh &&
           info[0].nFileIndexLow == info[1].nFileIndexLow;
}

int tqFile_MapView(FILE* pFile, long long iOffset, uint64_t iBytes, tqFileView* pView) {
    // Cleared before any test, so after a failure the view is empty and tqFile_UnmapView may still
    // be called on it.
    memset(pView, 0, sizeof(*pView));
    if (!pFile || iOffset < 0 || iBytes == 0) return 0;
    int iFd = _fileno(pFile);
    if (iFd < 0) return 0;
    // The handle still belongs to pFile, so it is used here but not closed.
    HANDLE hFile = (HANDLE)_get_osfhandle(iFd);
    LARGE_INTEGER size;
    // Pipes and consoles have no fixed contents to map and are turned away.
    if (hFile == INVALID_HANDLE_VALUE || GetFileType(hFile) != FILE_TYPE_DISK || !GetFileSizeEx(hFile, &size)) {
        return 0;
    }
    // A viewed byte past the end of the file is a fault, not a short read: such a range is read.
    if ((uint64_t)size.QuadPart < (uint64_t)iOffset || (uint64_t)size.QuadPart - (uint64_t)iOffset < iBytes) {
        // The test above subtracts the offset from the size, because adding offset and length
        // could wrap around. With 1000 bytes in the file, offset 900 and length 200, only 100
        // remain and the request is refused.
        return 0;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    long long iGranularity = info.dwAllocationGranularity ? info.dwAllocationGranularity : 65536;
    // Windows maps only from multiples of the allocation granularity, so the view starts at the
    // multiple below and iLead is the distance to the wanted byte. With 65536, offset 70000 gives
    // iAligned 65536 and iLead 4464.
    long long iAligned = iOffset / iGranularity * iGranularity;
    size_t iLead = (size_t)(iOffset - iAligned);
    // Keeps iLead + iBytes within size_t, which matters most in a 32-bit build, where the cast
    // below would cut off a large length.
    if (iBytes > (uint64_t)(SIZE_MAX / 2) - iLead) return 0;
    size_t iMapped = iLead + (size_t)iBytes;
    HANDLE hMapping = CreateFileMappingW(hFile, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (!hMapping) return 0;
    // The file offset is passed as two 32-bit halves, high one first.
    void* p = MapViewOfFile(hMapping, FILE_MAP_READ, (DWORD)((uint64_t)iAligned >> 32), (DWORD)(uint64_t)iAligned,
                            iMapped);
    if (!p) {
        CloseHandle(hMapping);
        return 0;
    }
    // pBase has to stay the exact address MapViewOfFile gave, since unmapping needs it; pucBytes
    // is the one that points at the requested offset.
    pView->pBase = p;
    pView->iMappedBytes = iMapped;
    pView->hMapping = hMapping;
    pView->pucBytes = (const unsigned char*)p + iLead;
    return 1;
}

// Clearing the view at the end makes a second call do nothing. Pointers taken from pucBytes are
// invalid from here on.
void tqFile_UnmapView(tqFileView* pView) {
    if (pView->pBase) UnmapViewOfFile(pView->pBase);
    if (pView->hMapping) CloseHandle((HANDLE)pView->hMapping);
    memset(pView, 0, sizeof(*pView));
}

int tqFile_Truncate(FILE* pFile, long long iLength) {
    if (!pFile || iLength < 0) {
        tqCore_LogError("tqFile_Truncate", "!no stream or a negative length\n");
        return 0;
    }
    // Buffered output has to reach the file before its size is set, or a later flush would write
    // it past the new end.
    if (fflush(pFile) != 0) {
        tqCore_LogError("tqFile_Truncate", "!fflush (%s)\n", strerror(errno));
        return 0;
    }
    // _chsize_s returns its error code directly, so the log below uses iError and not errno. A
    // length beyond the present end extends the file with zeros.
    int iError = _chsize_s(_fileno(pFile), iLength);
    if (iError != 0) {
        tqCore_LogError("tqFile_Truncate", "!_chsize_s : %lld bytes (%s)\n", iLength, strerror(iError));
        return 0;
    }
    return 1;
}

int tqFile_IsExecutable(const char* pstrPath) {
    // Windows runs a file by its name: what may run is a program's extension.
    return IsFile(pstrPath) && (EndsWithNoCase(pstrPath, ".exe") || EndsWithNoCase(pstrPath, ".com") ||
                                EndsWithNoCase(pstrPath, ".bat") || EndsWithNoCase(pstrPath, ".cmd"));
}

int tqFile_SetExecutable(const char* pstrPath) {
    // No run permission to give; the file only has to be writable by its owner again.
    if (!IsFile(pstrPath) || !SetFileAttributesA(pstrPath, FILE_ATTRIBUTE_NORMAL)) {
        tqCore_LogError("tqFile_SetExecutable", "!SetFileAttributesA : '%s' (%lu)\n",
                        pstrPath ? pstrPath : "", (unsigned long)GetLastError());
        return 0;
    }
    return 1;
}

int tqFile_CopyMode(const char* pstrFrom, const char* pstrTo) {
    DWORD uiAttributes = pstrFrom ? GetFileAttributesA(pstrFrom) : INVALID_FILE_ATTRIBUTES;
    if (uiAttributes == INVALID_FILE_ATTRIBUTES || !pstrTo) {
        tqCore_LogError("tqFile_CopyMode", "!GetFileAttributesA : '%s' (%lu)\n", pstrFrom ? pstrFrom : "",
                        (unsigned long)GetLastError());
        return 0;
    }
    // The read-only mark is the permission Windows keeps on a file.
    DWORD uiTo = GetFileAttributesA(pstrTo);
    // Only the read-only bit is taken from the source; the target keeps its others. A read-only
    // source (0x01) and a target with the archive mark (0x20) give 0x21.
    if (uiTo == INVALID_FILE_ATTRIBUTES ||
        !SetFileAttributesA(pstrTo, (uiTo & ~FILE_ATTRIBUTE_READONLY) | (uiAttributes & FILE_ATTRIBUTE_READONLY))) {
        tqCore_LogError("tqFile_CopyMode", "!SetFileAttributesA : '%s' (%lu)\n", pstrTo,
                        (unsigned long)GetLastError());
        return 0;
    }
    return 1;
}

// Creates a new file named pstrPrefix plus six random characters, open for binary reading and
// writing. pstrPathOut must hold 512 bytes and stays an empty string on failure. The caller owns
// both the stream and the file on disk.
FILE* tqFile_OpenTemporary(const char* pstrPrefix, char* pstrPathOut) {
    pstrPathOut[0] = 0;
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned int uiSeed = (unsigned int)GetTickCount() ^ ((unsigned int)GetCurrentProcessId() << 16);
    for (int iTry = 0; iTry < 100; iTry++) {
        char szPath[512];
        int n = snprintf(szPath, sizeof(szPath), "%sXXXXXX", pstrPrefix ? pstrPrefix : "");
        if (n < 0 || n >= (int)sizeof(szPath)) {
            tqCore_LogError("tqFile_OpenTemporary", "!path too long : '%s'\n", pstrPrefix ? pstrPrefix : "");
            return nullptr;
        }
        // Overwrites the six X's at the end of the name: with a prefix of 9 characters n is 15 and
        // indices 9 to 14 are filled. The seed carries over between tries, so each try gets a new
        // sequence.
        for (int i = n - 6; i < n; i++) {
            uiSeed = uiSeed * 1103515245u + 12345u + (unsigned int)iTry;
            // Takes the upper bits, because the low bits of such a generator repeat after short
            // cycles.
            szPath[i] = kLetters[(uiSeed >> 16) % 36];
        }
        // _O_EXCL makes the check for a free name and the creation one step, so an existing file
        // is never opened or emptied.
        int iFd = _open(szPath, _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (iFd < 0) {
            // Only a taken name is worth another try; a missing folder or a denied one would fail
            // the same way a hundred times.
            if (errno == EEXIST) continue;
            tqCore_LogError("tqFile_OpenTemporary", "!_open : '%s' (%s)\n", szPath, strerror(errno));
            return nullptr;
        }
        FILE* pFile = _fdopen(iFd, "w+b");
        if (!pFile) {
            tqCore_LogError("tqFile_OpenTemporary", "!_fdopen : '%s' (%s)\n", szPath, strerror(errno));
            // Until _fdopen succeeds the descriptor is still ours to close, and it must be closed
            // before the delete, which Windows refuses for a file held open this way.
            _close(iFd);
            DeleteFileA(szPath);
            return nullptr;
        }
        tqCore_CopyText(pstrPathOut, 512, szPath);
        return pFile;
    }
    tqCore_LogError("tqFile_OpenTemporary", "!no free name for '%s'\n", pstrPrefix ? pstrPrefix : "");
    return nullptr;
}

// Opens a temporary file that stands in for pstrPath until tqSystemBackend_ReplaceTarget moves it
// there, so the old contents stay intact while the new ones are written. On failure pFile is null.
int tqFile_BeginWrite(tqFileWrite* pWrite, const char* pstrPath) {
    const char* const kName = "tqFile_BeginWrite";
    if (!pWrite) return 0;
    memset(pWrite, 0, sizeof(*pWrite));
    if (!pstrPath || !pstrPath[0] || strlen(pstrPath) >= sizeof(pWrite->szPath)) {
        tqCore_LogError(kName, "!no path, or one too long : '%s'\n", pstrPath ? pstrPath : "");
        return 0;
    }
    char szPrefix[512];
    int n = snprintf(szPrefix, sizeof(szPrefix), "%s.tmp-", pstrPath);
    // Leaves room for the six random characters: a prefix of up to 505 makes a name of 511, plus
    // its NUL.
    if (n < 0 || n >= (int)sizeof(szPrefix) - 6) {
        tqCore_LogError(kName, "!path too long : '%s'\n", pstrPath);
        return 0;
    }
    // Created exclusively under a fresh name beside the target, so the rename stays on one volume.
    pWrite->pFile = tqFile_OpenTemporary(szPrefix, pWrite->szTemporary);
    if (!pWrite->pFile) {
        tqCore_LogError(kName, "!tqFile_OpenTemporary : '%s'\n", pstrPath);
        return 0;
    }
    tqCore_CopyText(pWrite->szPath, sizeof(pWrite->szPath), pstrPath);
    return 1;
}

int tqSystemBackend_SyncWrite(tqFileWrite* pWrite, int* piError, const char** ppstrStep) {
    // _commit pushes what the system has cached to the disk, but not what the stream still
    // buffers, so pFile must have been flushed before.
    if (_commit(_fileno(pWrite->pFile)) == 0) return 1;
    *piError = errno;
    *ppstrStep = "_commit";
    return 0;
}

// The temporary file must be closed first, since Windows won't move a file the C runtime holds
// open. Every failure is reported as EACCES, because MoveFileExA does not set errno.
int tqSystemBackend_ReplaceTarget(const tqFileWrite* pWrite, int* piError, const char** ppstrStep) {
    if (MoveFileExA(pWrite->szTemporary, pWrite->szPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return 1;
    }
    *piError = EACCES;
    *ppstrStep = "MoveFileExA";
    return 0;
}

// MOVEFILE_WRITE_THROUGH returns only once the move is on the disk.
void tqSystemBackend_SyncFolder(const char*) {}

// The 64-bit call is needed because long is 32 bits on Windows and ftell could not give positions
// past 2 GB.
long long tqSystemBackend_Tell(FILE* pFile) { return (long long)_ftelli64(pFile); }

FILE* tqFile_OpenNoFollow(const char* pstrPath, int bAppend) {
    if (!pstrPath) return nullptr;
    // A link or junction planted at the name is a reparse point; only plain files are written.
    DWORD uiAttributes = GetFileAttributesA(pstrPath);
    // A name that does not exist has no attributes to test and goes on to fopen, which creates it.
    if (uiAttributes != INVALID_FILE_ATTRIBUTES &&
        (uiAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))) {
        return nullptr;
    }
    return fopen(pstrPath, bAppend ? "at" : "wt");
}

// Three results: 1 with an open stream that the caller must close and its size, 0 when the file
// can't be opened, with errno set, and -1 when the name leads to something other than a disk file.
int tqFile_OpenRegular(const char* pstrPath, FILE** ppFileOut, long long* piSizeOut) {
    *ppFileOut = nullptr;
    *piSizeOut = 0;
    if (!pstrPath) {
        // errno is set by hand here and below because no C runtime call has failed yet; fopen sets
        // its own.
        errno = EINVAL;
        return 0;
    }
    DWORD uiAttributes = GetFileAttributesA(pstrPath);
    if (uiAttributes == INVALID_FILE_ATTRIBUTES) {
        errno = ENOENT;
        return 0;
    }
    if (uiAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return -1;
    FILE* pFile = fopen(pstrPath, "rb");
    if (!pFile) return 0;
    // Device names ("NUL", "COM1") have no attributes that tell; the opened handle does.
    HANDLE hFile = (HANDLE)_get_osfhandle(_fileno(pFile));
    LARGE_INTEGER size;
    if (GetFileType(hFile) != FILE_TYPE_DISK || !GetFileSizeEx(hFile, &size)) {
        fclose(pFile);
        return -1;
    }
    *ppFileOut = pFile;
    *piSizeOut = (long long)size.QuadPart;
    return 1;
}

// pstrOut must hold 512 bytes and is left untouched when the shell names no folder.
int tqFile_GetDocumentsFolder(char* pstrOut) {
    char szPath[MAX_PATH] = "";
    if (SHGetFolderPathA(nullptr, CSIDL_PERSONAL, nullptr, 0, szPath) != S_OK || !szPath[0]) return 0;
    tqCore_CopyText(pstrOut, 512, szPath);
    // Trailing separators are cut so that callers can append their own. The limit of 3 keeps a
    // drive root whole: "D:\Docs\" loses its last character, "C:\" stays.
    size_t n = strlen(pstrOut);
    while (n > 3 && (pstrOut[n - 1] == '\\' || pstrOut[n - 1] == '/')) pstrOut[--n] = 0;
    return 1;
}

int tqSystemBackend_RunDialog(const tqDialogRequest* pRequest, char* pstrAnswerOut, size_t iSize) {
    const tqDialogRequest& request = *pRequest;
    // The filter is label and pattern, each ending with a NUL, and one more NUL at the end.
    char szFilter[1030];
    size_t nLabel = strlen(request.szFilterLabel), nPattern = strlen(request.szFilterPattern);
    // For the label "Maps" and the pattern "*.map", bytes 0 to 4 hold the label with its NUL, 5 to
    // 10 the pattern with its NUL, and index 11 (4 + 5 + 2) the closing one.
    memcpy(szFilter, request.szFilterLabel, nLabel + 1);
    memcpy(szFilter + nLabel + 1, request.szFilterPattern, nPattern + 1);
    szFilter[nLabel + nPattern + 2] = 0;
    char szFile[261] = "";
    OPENFILENAMEA ofn;
    memset(&ofn, 0, sizeof(ofn));
    ofn.lStructSize = sizeof(ofn);
    // With an owner the dialog is modal to the game window; without a window it stands alone.
    ofn.hwndOwner = pWindow ? (HWND)pWindow->pNativeWindow : nullptr;
    ofn.lpstrFilter = szFilter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = szFile;
    ofn.nMaxFile = 260;
    ofn.Flags = OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_OVERWRITEPROMPT;
    BOOL bChosen = request.iKind == 1 ? GetOpenFileNameA(&ofn) : GetSaveFileNameA(&ofn);
    // Cancelling and a failed dialog both end here and look the same to the caller.
    if (!bChosen) return 0;
    snprintf(pstrAnswerOut, iSize, "%.260s", szFile);
    return pstrAnswerOut[0] != 0;
}

// Works in two steps: the device map names the registry key of the first display's driver, and
// that key holds the memory size. 0 means that some step did not find what it needed.
unsigned int tqSystem_GetVideoMemory() {
    HKEY hVideo = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\VIDEO", 0, KEY_READ, &hVideo) != ERROR_SUCCESS) {
        return 0;
    }
    char szDevice[512];
    // The backslashes belong to the value's name; it is not a path to a subkey.
    int bRead = ReadRegistryText(hVideo, "\\Device\\Video0", szDevice, sizeof(szDevice));
    RegCloseKey(hVideo);
    if (!bRead) return 0;
    // The value names a kernel path ("\Registry\Machine\System\CurrentControlSet\..."); the key
    // under the machine root starts at its control-set part.
    char szLower[512];
    // The lower-case copy serves only the search, as the case of the path may vary. The NUL is
    // copied before the loop ends, so szLower is terminated.
    for (size_t i = 0;; i++) {
        szLower[i] = (char)tolower((unsigned char)szDevice[i]);
        if (!szDevice[i]) break;
    }
    const char* pstrFound = strstr(szLower, "system\\currentcontrolset");
    if (!pstrFound) return 0;
    HKEY hDriver = nullptr;
    // Both strings have the same length, so a position found in the copy holds in the original.
    // After "\Registry\Machine\" that is offset 18.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, szDevice + (pstrFound - szLower), 0, KEY_READ, &hDriver) !=
        ERROR_SUCCESS) {
        return 0;
    }
    DWORD uiMemory = 0, uiType = 0, uiBytes = sizeof(uiMemory);
    LONG iResult = RegQueryValueExA(hDriver, "HardwareInformation.MemorySize", nullptr, &uiType,
                                    (BYTE*)&uiMemory, &uiBytes);
    RegCloseKey(hDriver);
    // The type is not tested, only the size, so four bytes stored as binary are accepted like a
    // DWORD.
    if (iResult != ERROR_SUCCESS || uiBytes != 4) return 0;
    return (unsigned int)uiMemory;
}

// pstrOut must hold 256 bytes. The result is 1 in every case, and where no branch matches the text
// stays as the caller left it, so fill it beforehand.
int tqSystem_GetOsText(char* pstrOut) {
    OSVERSIONINFOA info;
    memset(&info, 0, sizeof(info));
    // The size has to be set before the call, which uses it to tell which form of the structure it
    // was given.
    info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!GetVersionExA(&info)) return 1;
#pragma GCC diagnostic pop
    int iMajor = (int)info.dwMajorVersion, iMinor = (int)info.dwMinorVersion;
    const char* pstrPack = info.szCSDVersion;
    if (info.dwPlatformId == VER_PLATFORM_WIN32s) {
        snprintf(pstrOut, 256, "Windows %d.%d", iMajor, iMinor);
    } else if (info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
        if (iMinor == 0) snprintf(pstrOut, 256, "Windows 95");
        if (iMinor == 10) snprintf(pstrOut, 256, "Windows 98");
        if (iMinor == 90) snprintf(pstrOut, 256, "Windows ME");
    } else if (info.dwPlatformId == VER_PLATFORM_WIN32_NT) {
        // Version 6.1 falls through to the third branch and reads "Windows 6.1"; 4.0 reaches the
        // last one and has its service pack appended.
        if (iMajor == 5 && iMinor == 0) {
            snprintf(pstrOut, 256, "Windows 2000 With %s", pstrPack);
        } else if (iMajor == 5 && iMinor == 1) {
            snprintf(pstrOut, 256, "Windows XP %s", pstrPack);
        } else if (iMajor >= 5) {
            snprintf(pstrOut, 256, "Windows %d.%d", iMajor, iMinor);
        } else {
            snprintf(pstrOut, 256, "Windows NT %d.%d with %s", iMajor, iMinor, pstrPack);
        }
    }
    return 1;
}

void tqSystem_SetArguments(int iArgc, char** ppArgv) {
    // Windows hands every process its whole command line; the arguments are read from there.
}

int tqCore_GetCommandLinePath(char* pstrOut) {
    // The executable's own path is the fallback when the scan of the command line reports nothing.
    if (tqCore_ScanCommandLine(GetCommandLineA(), pstrOut)) return 1;
    return tqSystem_GetExecutablePath(pstrOut);
}

long tqSystem_GetProcessId() { return (long)GetCurrentProcessId(); }

void tqSystem_AdviseLargePages(void*, size_t) {}

// The Windows heap keeps freed blocks for reuse on its own.
void tqSystem_KeepFreedMemory(int) {}

int tqSystem_GetExecutablePath(char* pstrOut) {
    DWORD n = GetModuleFileNameA(nullptr, pstrOut, 511);
    // A return equal to the given size means the path was cut off, so it counts as failure. The
    // longest path accepted has 510 characters.
    if (n == 0 || n >= 511) return 0;
    pstrOut[n] = 0;
    return 1;
}
