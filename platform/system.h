// Operating-system services: the performance counter, folders and files, the documents
// folder, open/save dialogs, installed video memory and a readable system name.
//
// File and folder functions ignore failures of the system call and return 1, as the viewer
// never depends on them succeeding. Dialogs run an external chooser (zenity or kdialog) with an
// argument vector, never through a shell; tests install a scripted answer instead.
#pragma once

#include <cstdint>

// Hands the process arguments over before anything asks for the resource source (the Linux
// command line; Windows reads its own).
void tqCore_SetArguments(int iArgc, char** ppArgv);
// The resource source of this process: the first argument ending in ".exe" or ".tqp", else the
// running executable itself. pstrOut holds 512 characters. Returns 1/0.
int tqCore_GetCommandLinePath(char* pstrOut);
// The path of the running executable; pstrOut holds 512 characters. Returns 1/0.
int tqSystem_GetExecutablePath(char* pstrOut);

// Counter ticks and ticks per second of the monotonic clock (nanoseconds on Linux).
int64_t tqSys_ReadCounter();
int64_t tqSys_CounterFrequency();

// Creates one folder; an existing folder is no error. Returns 1.
int tqFile_CreateFolder(const char* pstrPath);
// Copies a file, overwriting the target. Returns 1.
int tqFile_Copy(const char* pstrFrom, const char* pstrTo);
// Deletes a file. Returns 1.
int tqFile_Delete(const char* pstrPath);
// 1 when a regular file exists at the path.
int tqFile_Exists(const char* pstrPath);
// The user's documents folder without a final separator; pstrOut holds 512 characters.
// Returns 1, or 0 when the system cannot name one.
int tqFile_GetDocumentsFolder(char* pstrOut);

// The single filter entry of a dialog: "<description> (*.<ext>)" with pattern "*.<ext>", or
// "Any file (*.*)" with "*.*" when pstrExtension is null. Both outputs hold 512 characters.
void tqFile_BuildFilter(const char* pstrExtension, const char* pstrDescription,
                        char* pstrLabelOut, char* pstrPatternOut);
// Kind 1 open dialog, kind 2 save dialog (asks before overwriting); any other kind shows
// nothing and returns 1 with an empty path. pstrPathOut holds 512 characters (at most 260
// are taken from the chooser). Returns 1 with the chosen path, 0 when cancelled.
int tqFile_Dialog(int iKind, char* pstrPathOut, const char* pstrExtension,
                  const char* pstrDescription);

// A scripted dialog for tests: receives what the chooser would be shown and answers as a real
// one would (1 and a path, or 0 for cancel). Null restores the external chooser.
struct tqDialogRequest {
    int iKind;
    char szFilterLabel[512];
    char szFilterPattern[512];
};
typedef int (*tqDialogAnswer)(const tqDialogRequest* pRequest, char* pstrPathOut, void* pUser);
void tqFile_SetDialogAnswer(tqDialogAnswer pfnAnswer, void* pUser);

// The argument vector the external chooser is started with (for tests and for the log);
// ppArgvOut receives up to 16 pointers into pstrStorage (4096 characters). Returns the count.
int tqFile_BuildDialogArguments(const char* pstrTool, const tqDialogRequest* pRequest,
                                char* pstrStorage, const char** ppArgvOut);

// Installed video memory in bytes as the system reports it, or 0 when it cannot tell.
unsigned int tqSystem_GetVideoMemory();
// A readable operating-system name; the caller pre-fills "UNKNOWN", which stays on failure.
// pstrOut holds 256 characters. Returns 1.
int tqSystem_GetOsText(char* pstrOut);
