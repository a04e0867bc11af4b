// Internal to platform/: the system calls a backend supplies to the shared file services of
// files.cpp (the dialog's chooser, the steps of an atomic write).
#pragma once

#include <cstddef>
#include <cstdio>

#include "platform/system.h"

// Shows the system's chooser for the request and writes what it answered (unchecked) into
// pstrAnswerOut of iSize characters. Returns 1 with an answer, 0 when cancelled or none ran.
int tqSystemBackend_RunDialog(const tqDialogRequest* pRequest, char* pstrAnswerOut, size_t iSize);
// Brings the written bytes (and, where the system has them, the target's permissions) to the
// disk. Returns 1; on 0 *piError holds an errno value and *ppstrStep the call that failed.
int tqSystemBackend_SyncWrite(tqFileWrite* pWrite, int* piError, const char** ppstrStep);
// Puts the temporary file in the target's place, replacing it. Returns 1; on 0 as above.
int tqSystemBackend_ReplaceTarget(const tqFileWrite* pWrite, int* piError, const char** ppstrStep);
// After the replace: the folder's entry reaches the disk too.
void tqSystemBackend_SyncFolder(const char* pstrPath);
// The stream's position in bytes, past 2 GiB too.
long long tqSystemBackend_Tell(FILE* pFile);
