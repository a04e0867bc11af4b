// Operating-system services: the performance counter, folders and files, the documents
// folder, open/save dialogs, installed video memory and a readable system name.
//
// The first file and folder functions ignore failures of the system call and return 1, as the
// viewer never depends on them succeeding; the ones the tools depend on (truncating, modes,
// temporary files) return 1/0 and log why. Dialogs run an external chooser (zenity or kdialog)
// through the process runner of platform/process.h; tests install a scripted answer instead.
#pragma once

#include <cstdint>
#include <cstdio>

// Hands the process arguments over before anything asks for the resource source (the Linux
// command line; Windows reads its own).
void tqSystem_SetArguments(int iArgc, char** ppArgv);
// The resource source of this process: the first argument ending in ".exe" or ".tqp", else the
// running executable itself. pstrOut holds 512 characters. Returns 1/0.
int tqCore_GetCommandLinePath(char* pstrOut);
// The path of the running executable; pstrOut holds 512 characters. Returns 1/0.
int tqSystem_GetExecutablePath(char* pstrOut);
// The number the system knows this process by, e.g. to make a file name no other running
// process of ours uses.
long tqSystem_GetProcessId();
// Asks that the whole large pages inside a block of iBytes at p be backed by large pages where
// the system offers them on request, so that filling a block of many megabytes costs a few page
// faults rather than thousands. Only a hint: nothing changes in what the block holds, and
// where the system has no such request (Windows grants large pages to privileged accounts only)
// it does nothing.
void tqSystem_AdviseLargePages(void* p, size_t iBytes);

// While bKeep is 1, memory the process frees stays with it instead of going back to the system
// to be faulted in again at the next request: for work that frees and takes the same large
// blocks over and over. 0 hands what is free back and returns to the usual rule. Requests
// nest: each 1 is matched by a 0, and only the last 0 hands back; a 0 without a 1 does
// nothing. Nothing changes where the allocator has no such setting.
void tqSystem_KeepFreedMemory(int bKeep);

// Counter ticks and ticks per second of the monotonic clock (nanoseconds on Linux).
int64_t tqSystem_ReadCounter();
int64_t tqSystem_CounterFrequency();

// Creates one folder; an existing folder is no error. Returns 1.
int tqFile_CreateFolder(const char* pstrPath);
// Copies a file, overwriting the target. Returns 1.
int tqFile_Copy(const char* pstrFrom, const char* pstrTo);
// Deletes a file. Returns 1.
int tqFile_Delete(const char* pstrPath);
// Puts the file pstrFrom in the place of pstrTo in one step (same folder): a reader finds
// either the old file or the new one, never a part. Returns 1; on 0 it has logged why and
// pstrFrom is still there.
int tqFile_Replace(const char* pstrFrom, const char* pstrTo);
// 1 when a regular file exists at the path.
int tqFile_Exists(const char* pstrPath);
// 1 when both paths name the same existing file (through links and different spellings).
int tqFile_IsSame(const char* pstrA, const char* pstrB);
// Cuts the file of an open stream, or extends it with zeros, to iLength bytes; what the
// stream still buffers is written first. Returns 1; on 0 it has logged why.
int tqFile_Truncate(FILE* pFile, long long iLength);
// A read-only view of a range of an open regular file, for a reader that takes a large file
// apart in place rather than copying it through a buffer first. The stream's position is left
// as it was. The file must not shrink while it is viewed.
struct tqFileView {
    const unsigned char* pucBytes;  // the range's first byte; null when nothing is viewed
    void* pBase;                    // where the system's mapping starts (at or before pucBytes)
    size_t iMappedBytes;
    void* hMapping;                 // the mapping object, where the system has one
};
// Views iBytes of the open stream's file from byte iOffset. Returns 1; 0, quietly and with
// *pView cleared, where it cannot: not a regular file, an empty range, a range past the file's
// end or beyond the address space. The caller then reads the stream as usual.
int tqFile_MapView(FILE* pFile, long long iOffset, uint64_t iBytes, tqFileView* pView);
// Ends a view of tqFile_MapView (a cleared one too) and clears it.
void tqFile_UnmapView(tqFileView* pView);
// 1 when a regular file exists at the path and someone may run it.
int tqFile_IsExecutable(const char* pstrPath);
// Gives the file the permissions of a program: anyone may read and run it, the owner may
// write it (0755). Returns 1; on 0 it has logged why.
int tqFile_SetExecutable(const char* pstrPath);
// Gives pstrTo the permission bits of pstrFrom. Returns 1; on 0 it has logged why.
int tqFile_CopyMode(const char* pstrFrom, const char* pstrTo);
// Creates a new file named pstrPrefix followed by six characters no existing file has there,
// readable and writable by the owner only, and opens it for update ("w+b"). pstrPathOut holds
// 512 characters and receives the name. Returns the stream, or null after logging why.
FILE* tqFile_OpenTemporary(const char* pstrPrefix, char* pstrPathOut);
// Writing a file so that no failure costs the old one. tqFile_BeginWrite creates a new file
// beside pstrPath under a name no one can guess, exclusively and never through a link, and
// hands its stream out in pFile; tqFile_CommitWrite flushes it to the disk and renames it over
// the target (which keeps its permission bits), or on any failure removes it and leaves the
// target as it was; tqFile_AbandonWrite removes it. Each returns 1; on 0 it has logged why and
// nothing is left open.
struct tqFileWrite {
    FILE* pFile;              // out: the stream to write; null once committed or abandoned
    char szPath[512];         // the target
    char szTemporary[512];    // the file being written
    int bFinished;            // on the disk under szTemporary, not yet put in place
};
int tqFile_BeginWrite(tqFileWrite* pWrite, const char* pstrPath);
int tqFile_CommitWrite(tqFileWrite* pWrite);
void tqFile_AbandonWrite(tqFileWrite* pWrite);
// The two halves of tqFile_CommitWrite, for files that must replace their targets together:
// tqFile_FinishWrite brings the file to the disk under its temporary name (on failure it is
// removed and the target kept), tqFile_PlaceWrite renames it over the target. A finished file
// that is not to be placed goes with tqFile_AbandonWrite. Each returns 1; on 0 it has logged why.
int tqFile_FinishWrite(tqFileWrite* pWrite);
// What is written so far to the disk, from any thread and logging nothing, so that the finish
// that follows has little left to wait for: 1, or 0 when it failed (the write is then to be
// abandoned, as a sync's failure need not be reported twice).
int tqFile_SyncWrite(tqFileWrite* pWrite);
int tqFile_PlaceWrite(tqFileWrite* pWrite);
// Test hook standing in for a full disk: a commit of a file longer than iBytes fails as the
// system fails a write with no room left. Negative removes the limit.
void tqFile_SetWriteLimit(long long iBytes);
// Opens a text file for writing, refusing a link at its name and anything but a regular file:
// bAppend 1 appends, 0 creates or empties it. The log's opener (installed by tqTimer_Init).
// Returns the stream, or null without a log line (the log cannot report its own failure).
FILE* tqFile_OpenNoFollow(const char* pstrPath, int bAppend);
// Opens an existing file for reading ("rb") only when it is a regular file: a folder, a device
// or a pipe is refused without waiting on it (links are followed; the opened file is what is
// checked). *piSizeOut receives its size. Returns 1 with the stream in *ppFileOut; 0 when it
// cannot be opened (errno tells why), -1 when it is not a regular file. Logs nothing.
int tqFile_OpenRegular(const char* pstrPath, FILE** ppFileOut, long long* piSizeOut);
// The user's documents folder without a final separator; pstrOut holds 512 characters.
// Returns 1, or 0 when the system cannot name one.
int tqFile_GetDocumentsFolder(char* pstrOut);

// The single filter entry of a dialog: "<description> (*.<ext>)" with pattern "*.<ext>", or
// "Any file (*.*)" with "*.*" when pstrExtension is null. Both outputs hold 512 characters.
void tqFile_BuildFilter(const char* pstrExtension, const char* pstrDescription,
                        char* pstrLabelOut, char* pstrPatternOut);
// Kind 1 open dialog, kind 2 save dialog (asks before overwriting); any other kind shows
// nothing and returns 1 with an empty path. pstrPathOut holds 512 characters; a chosen path
// longer than 260 is refused (logged), never cut. Returns 1 with the chosen path, 0 when
// cancelled or refused.
int tqFile_Dialog(int iKind, char* pstrPathOut, const char* pstrExtension,
                  const char* pstrDescription);
// 1 when the last tqFile_Dialog returned 0 because it refused the chosen path (too long), 0
// when it was cancelled or succeeded: the caller tells the user, the platform cannot.
int tqFile_DialogWasRefused();

// A scripted dialog for tests: receives what the chooser would be shown and answers as a real
// one would (1 and a path, or 0 for cancel). Null restores the external chooser.
struct tqDialogRequest {
    int iKind;
    char szFilterLabel[512];
    char szFilterPattern[512];
};
typedef int (*tqDialogAnswer)(const tqDialogRequest* pRequest, char* pstrPathOut, void* pUser);
void tqFile_SetDialogAnswer(tqDialogAnswer pfnAnswer, void* pUser);
// Scripted answers from a text file, for runs driven by an input script: each line answers one
// dialog in turn, a path to choose or "cancel"; once the lines run out every dialog is
// cancelled. At most 16 lines of 511 characters. Returns 1; 0 when the file cannot be read.
int tqFile_LoadDialogScript(const char* pstrPath);

// The argument vector the external chooser is started with (for tests and for the log);
// ppArgvOut receives up to 16 pointers into pstrStorage (4096 characters). Returns the count.
int tqFile_BuildDialogArguments(const char* pstrTool, const tqDialogRequest* pRequest,
                                char* pstrStorage, const char** ppArgvOut);

// An interrupt (SIGINT or SIGTERM) from now on only sets a flag that tqSystem_IsInterrupted
// reads, so that a long run can save its work and end on its own; the handlers of the window
// system are replaced. tqSystem_RequestInterrupt sets the flag as a signal would (tests).
void tqSystem_CatchInterrupt();
int tqSystem_IsInterrupted();
void tqSystem_RequestInterrupt();

// Installed video memory in bytes as the system reports it, or 0 when it cannot tell.
unsigned int tqSystem_GetVideoMemory();
// A readable operating-system name; the caller pre-fills "UNKNOWN", which stays on failure.
// pstrOut holds 256 characters. Returns 1.
int tqSystem_GetOsText(char* pstrOut);
