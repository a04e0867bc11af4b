// Log: one plain-text file, "Amb2_Log.txt", that reads as a trace of the program's calls.
//
// Lines are grouped under the name of the function that wrote them; a new name opens a group
// headed by the running time. The file is opened and closed per line so that it is complete
// even after a crash. Before the core record has a log path nothing is written, but every call
// still ticks the timer. Messages are formatted into 512 characters; longer ones are cut.
#pragma once

#include <cstddef>
#include <cstdio>

// Formats the message and appends it under pstrName. A message starting with "_" is silent,
// one starting with "." is written without that character. Returns 0 when a name or format
// is missing, else 1 (also when the file could not be opened).
int tqCore_Log(const char* pstrName, const char* pstrFormat, ...)
    __attribute__((format(printf, 2, 3)));
// The same under the group "[error] <name>"; the formatted text is passed on verbatim, so a
// percent sign inside a substituted path stays as it is.
int tqCore_LogError(const char* pstrName, const char* pstrFormat, ...)
    __attribute__((format(printf, 2, 3)));

// Decimal text of iValue with a space between groups of three characters counted from the
// right (the sign counts as a character). pstrOut holds at least 28 characters. Returns 1.
int tqCore_GroupDigits(long long iValue, char* pstrOut);

// Called with every line the log would write (after the "_" and "." rules), whether or not
// a file is open; tests capture a module's lines through it. Null removes the callback.
typedef void (*tqLogCallback)(const char* pstrName, const char* pstrMessage, void* pUser);
void tqCore_SetLogCallback(tqLogCallback pfnCallback, void* pUser);

// The clock the log stamps its groups with. The core sits below the timer, so the timer hands
// its functions in when it starts (and takes them back when it stops): pfnTick advances it
// and returns the running time in seconds, pfnDate writes the date line of a new file into 64
// characters. Without a clock the stamps read 0 and the date line is empty.
struct tqLogClock {
    float (*pfnTick)();
    int (*pfnDate)(char* pstrOut);
};
// Null, or a clock with null members, removes the clock.
void tqCore_SetLogClock(const tqLogClock* pClock);

// How the log opens its file: bAppend 0 creates or empties it, 1 appends. The calls that refuse
// a link planted at the log's name belong to the platform, which hands its opener in with the
// clock; without one the log uses fopen. Null puts fopen back.
typedef FILE* (*tqLogOpenFunc)(const char* pstrPath, int bAppend);
void tqCore_SetLogOpen(tqLogOpenFunc pfnOpen);

// Lines kept for later: what a thread logs between tqCore_LogKeepBegin and tqCore_LogKeepEnd
// lands here instead of in the log (the clock does not tick for it), so that work done on a
// worker thread, which must not write the log, shows its lines where it would have written them
// had it run alone. Zero-fill before the first use.
struct tqLogLines {
    char* pcText;  // name, 0, message, 0, for each line in order; from the C heap
    size_t nBytes, nCapacity;
    int bLost;     // a line could not be kept (out of memory)
};
// From now on the calling thread's lines go to pLines, until tqCore_LogKeepEnd on that thread.
void tqCore_LogKeepBegin(tqLogLines* pLines);
void tqCore_LogKeepEnd();
// Writes the kept lines in their order, as if logged now, and empties pLines. With bWrite 0
// they are dropped instead.
void tqCore_LogKeptLines(tqLogLines* pLines, int bWrite);
