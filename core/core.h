// Core record: the program's title, its folders, the resource source and the log state.
//
// Entry points: tqCore_Init / tqCore_Shutdown, the path getters and setters, the command-line
// scanner and the path helpers. The record is allocated straight from the heap because it
// exists before the memory manager starts and outlives it at shutdown.
// Limits: every text is a fixed 512-character field; longer paths are cut, never overrun.
#pragma once

#include <cstddef>

struct tqCoreRecord {
    char szTitle[512];
    char szLogPath[512];
    char szSourcePath[512];
    char szProgramDir[512];
    char szDataDir[512];
    char szUserDir[512];
    char szLastLogName[256];  // name of the function that wrote the previous log line
    int iLogLines;            // log calls since the path was set, written or not
};

extern tqCoreRecord* g_pCore;

// Creates the core record with pstrTitle and the resource source pstrSource (the caller finds
// it: tqCore_GetCommandLinePath of the platform gives the process's own). Returns 1; 0 for a
// null source or when the record cannot be allocated.
int tqCore_Init(const char* pstrTitle, const char* pstrSource);
// Frees the core record; tolerates a record that was never made.
void tqCore_Shutdown();

// Texts of the record; "" before tqCore_Init.
const char* tqCore_GetTitle();
const char* tqCore_GetSourcePath();
const char* tqCore_GetProgramDir();
const char* tqCore_GetDataDir();
const char* tqCore_GetUserDir();
const char* tqCore_GetLogPath();
// Store a text into the record; a null text (or no record) is ignored.
void tqCore_SetLogPath(const char* pstrPath);
void tqCore_SetDataDir(const char* pstrPath);
void tqCore_SetUserDir(const char* pstrPath);

// Windows rule on a raw command line: skip one leading double quote, then cut right after the
// first ".exe" or ".tqp" (case-sensitive, ".exe" tested first at each position).
// Writes at most 511 characters to pstrOut. Returns 1, or 0 when no such path exists.
int tqCore_ScanCommandLine(const char* pstrCommandLine, char* pstrOut);

// Folder of pstrPath with a final "/" (the separator itself is dropped: "C:\\a\\b.exe" gives
// "C:\\a/"). Returns 0 without writing when the path has no separator after index 0.
int tqCore_ExtractFolder(const char* pstrPath, char* pstrOut);
// File name after the last separator; without bKeepExtension a four-character extension is cut
// ("Model.exe" -> "Model"). Returns 1; on 0 it has logged why.
int tqCore_ExtractName(const char* pstrPath, char* pstrNameOut, int bKeepExtension);
// Extension including its dot when a "." sits in the last four characters ("Cursor.tga" ->
// ".tga"). Returns 0 when there is none.
int tqCore_GetExtension(const char* pstrName, char* pstrOut);

// Bounded copy: at most iSize - 1 characters, always terminated.
void tqCore_CopyText(char* pstrOut, size_t iSize, const char* pstrIn);
