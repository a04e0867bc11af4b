// Log writer; the rules of grouping, silence and the file header live here.
#include "core/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/core.h"

namespace {

// Formats messages and delivers them to an optional callback and a grouped text file. Both logging
// entry points go through LogFormatted, which stores the text in the calling thread's buffer, only
// ticks the clock when nobody reads the log, or passes the text to LogText for output. Stored
// lines reach LogText later, through tqCore_LogKeptLines. The callback, clock and opener are
// shared by the process, the buffer pointer belongs to one thread, and the group name and line
// count live in the core record.
tqLogCallback s_pfnCallback = nullptr;
void* s_pCallbackUser = nullptr;
tqLogClock s_clock = {nullptr, nullptr};
tqLogOpenFunc s_pfnOpen = nullptr;

// The lines of this thread go here while it keeps them.
thread_local tqLogLines* t_pKept = nullptr;

const char* const kLogNotice = "//Log of the walkthrough viewer: one group of lines per calling function";

int LogText(const char* pstrName, const char* pstrMessage) {
    // Ticks before the "_" test, so a silent message still advances the clock.
    float fTime = s_clock.pfnTick ? s_clock.pfnTick() : 0.0f;
    if (pstrMessage[0] == '_') return 1;
    if (pstrMessage[0] == '.') pstrMessage++;
    // The callback sees every line, also those of tools and tests that keep no log file.
    if (s_pfnCallback) s_pfnCallback(pstrName, pstrMessage, s_pCallbackUser);
    if (!g_pCore || g_pCore->szLogPath[0] == 0) return 1;

    char szLine[1024];
    // The group name is remembered across calls, so consecutive lines of one function share a
    // heading. Messages bring their own newline, since none is added here.
    if (strcmp(pstrName, g_pCore->szLastLogName) != 0) {
        tqCore_CopyText(g_pCore->szLastLogName, sizeof(g_pCore->szLastLogName), pstrName);
        snprintf(szLine, sizeof(szLine), "\n//%.3f %s\n  %s", (double)fTime, pstrName,
                 pstrMessage);
    } else {
        snprintf(szLine, sizeof(szLine), "  %s", pstrMessage);
    }

    // The first call after the path is set empties the file and writes the heading; later calls
    // append.
    int bAppend = g_pCore->iLogLines != 0;
    FILE* pFile = s_pfnOpen ? s_pfnOpen(g_pCore->szLogPath, bAppend)
                            : fopen(g_pCore->szLogPath, bAppend ? "at" : "wt");
    if (pFile) {
        if (g_pCore->iLogLines == 0) {
            char szDate[64] = "";
            if (s_clock.pfnDate) s_clock.pfnDate(szDate);
            fprintf(pFile, "//%s\n%s\n//%s\n", g_pCore->szTitle, kLogNotice, szDate);
        }
        fputs(szLine, pFile);
        fclose(pFile);
    }
    g_pCore->iLogLines++;
    return 1;
}

// Both entry points format the same way; only the group name differs. With neither a file
// nor a callback nobody reads the line, and formatting it was a good part of a tool's or
// test's model load, which logs a line per element; the clock still ticks.
void Keep(tqLogLines* pLines, const char* pstrName, const char* pstrMessage) {
    size_t nName = strlen(pstrName) + 1, nMessage = strlen(pstrMessage) + 1;
    size_t nNeeded = pLines->nBytes + nName + nMessage;
    if (nNeeded > pLines->nCapacity) {
        // Doubles, or takes the need plus 1024 when doubling is not enough: an empty buffer
        // needing 8 bytes gets 1032, and outgrowing that gives 2064.
        size_t nCapacity = pLines->nCapacity * 2 > nNeeded ? pLines->nCapacity * 2 : nNeeded + 1024;
        char* pcText = (char*)realloc(pLines->pcText, nCapacity);
        if (!pcText) {
            // A failed realloc leaves the old block valid, so lines kept earlier survive and only
            // this one is dropped.
            pLines->bLost = 1;
            return;
        }
        pLines->pcText = pcText;
        pLines->nCapacity = nCapacity;
    }
    memcpy(pLines->pcText + pLines->nBytes, pstrName, nName);
    memcpy(pLines->pcText + pLines->nBytes + nName, pstrMessage, nMessage);
    pLines->nBytes = nNeeded;
}

int LogFormatted(const char* pstrName, const char* pstrFormat, va_list args) {
    if (t_pKept) {
        char szMessage[512];
        // Formatted at once because the arguments do not outlive the call.
        vsnprintf(szMessage, sizeof(szMessage), pstrFormat, args);
        Keep(t_pKept, pstrName, szMessage);
        return 1;
    }
    if (!s_pfnCallback && (!g_pCore || g_pCore->szLogPath[0] == 0)) {
        if (s_clock.pfnTick) s_clock.pfnTick();
        return 1;
    }
    char szMessage[512];
    vsnprintf(szMessage, sizeof(szMessage), pstrFormat, args);
    return LogText(pstrName, szMessage);
}

}  // namespace

int tqCore_Log(const char* pstrName, const char* pstrFormat, ...) {
    if (!pstrName || !pstrFormat) return 0;
    va_list args;
    va_start(args, pstrFormat);
    int iResult = LogFormatted(pstrName, pstrFormat, args);
    va_end(args);
    return iResult;
}

int tqCore_LogError(const char* pstrName, const char* pstrFormat, ...) {
    if (!pstrName || !pstrFormat) return 0;
    char szName[512];
    snprintf(szName, sizeof(szName), "[error] %s", pstrName);
    va_list args;
    va_start(args, pstrFormat);
    int iResult = LogFormatted(szName, pstrFormat, args);
    va_end(args);
    return iResult;
}

int tqCore_GroupDigits(long long iValue, char* pstrOut) {
    char szPlain[24];
    int iLength = snprintf(szPlain, sizeof(szPlain), "%lld", iValue);
    // "1234567" has 7 characters, so (7 - 1) / 3 = 2 separators and the result "1 234 567".
    // Filling runs from the right, and the i > 0 test below prevents a leading space.
    int iSeparators = (iLength - 1) / 3;
    int iOut = iLength + iSeparators;
    pstrOut[iOut] = 0;
    int iCopied = 0;
    for (int i = iLength - 1; i >= 0; i--) {
        pstrOut[--iOut] = szPlain[i];
        iCopied++;
        if (iCopied % 3 == 0 && i > 0) pstrOut[--iOut] = ' ';
    }
    return 1;
}

void tqCore_SetLogCallback(tqLogCallback pfnCallback, void* pUser) {
    s_pfnCallback = pfnCallback;
    s_pCallbackUser = pUser;
}

void tqCore_SetLogClock(const tqLogClock* pClock) {
    // The members are copied, so the caller's struct need not outlive the call.
    s_clock.pfnTick = pClock ? pClock->pfnTick : nullptr;
    s_clock.pfnDate = pClock ? pClock->pfnDate : nullptr;
}

void tqCore_SetLogOpen(tqLogOpenFunc pfnOpen) { s_pfnOpen = pfnOpen; }

// Holds one target per thread without nesting: a second begin replaces the first. pLines must stay
// alive until the end call.
void tqCore_LogKeepBegin(tqLogLines* pLines) { t_pKept = pLines; }

void tqCore_LogKeepEnd() { t_pKept = nullptr; }

void tqCore_LogKeptLines(tqLogLines* pLines, int bWrite) {
    if (!pLines) return;
    for (size_t i = 0; bWrite && i < pLines->nBytes;) {
        const char* pstrName = pLines->pcText + i;
        const char* pstrMessage = pstrName + strlen(pstrName) + 1;
        // Steps over both terminators: "ab" at 0 puts its message "x\n" at 3 and the next name at
        // 6.
        i = (size_t)(pstrMessage - pLines->pcText) + strlen(pstrMessage) + 1;
        // As tqCore_Log would have: nobody reads a line without a file or a callback.
        if (!s_pfnCallback && (!g_pCore || g_pCore->szLogPath[0] == 0)) {
            if (s_clock.pfnTick) s_clock.pfnTick();
        } else {
            // Goes straight to LogText because the text is already formatted; a percent sign in it
            // must not be read as a format.
            LogText(pstrName, pstrMessage);
        }
    }
    if (bWrite && pLines->bLost) tqCore_LogError("tqCore_LogKeptLines", "!malloc : lines of a worker lost\n");
    free(pLines->pcText);
    // Zeroing the record after the free makes it ready for another round of keeping.
    memset(pLines, 0, sizeof(*pLines));
}
