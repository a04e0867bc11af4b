// Timer logic over the platform's counter (tqSystem_ReadCounter / tqSystem_CounterFrequency).
#include "platform/timer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/log.h"
#include "platform/system.h"

// Turns raw counter readings into a frame step, a running time, a frame rate and a stopwatch, all
// kept in the record behind g_pTimer. tqTimer_Init hands the log a clock that calls
// tqTimer_Update, so the frame loop and log lines advance the same state. Without a record,
// updates and getters give 0.
tqTimerRecord* g_pTimer = nullptr;

namespace {
tqCounterSource s_pfnSource = nullptr;
void* s_pSourceUser = nullptr;
int64_t s_iSourceFrequency = 0;

int64_t ReadCounter() {
    return s_pfnSource ? s_pfnSource(s_pSourceUser) : tqSystem_ReadCounter();
}
int64_t CounterFrequency() {
    return s_pfnSource ? s_iSourceFrequency : tqSystem_CounterFrequency();
}
float LogTick() {
    tqTimer_Update();
    return tqTimer_GetTime();
}
}  // namespace

int tqTimer_Init() {
    // Read only here for the tick length, so a replacement counter source has to be set before
    // this call.
    int64_t iFrequency = CounterFrequency();
    if (iFrequency <= 0) return 0;
    tqTimerRecord* pTimer = (tqTimerRecord*)calloc(1, sizeof(tqTimerRecord));
    if (!pTimer) return 0;
    pTimer->fSecondsPerTick = (float)(1.0 / (double)iFrequency);
    g_pTimer = pTimer;
    // Every log line is a tick as well, so stamps are current and the next frame's delta
    // covers only the time since that line.
    const tqLogClock clock = {LogTick, tqTimer_GetDateText};
    tqCore_SetLogClock(&clock);
    tqCore_SetLogOpen(tqFile_OpenNoFollow);
    return 1;
}

float tqTimer_Update() {
    tqTimerRecord* t = g_pTimer;
    if (!t) return 0.0f;
    t->iNow = ReadCounter();
    // Subtracting as 64-bit integers first keeps the ticks that a float would lose on large
    // counter values.
    t->fDelta = (float)(t->iNow - t->iPrev) * t->fSecondsPerTick;
    t->iPrev = t->iNow;
    // iPrev has already moved on, so a 2 s stall is dropped for good, and fTime and iFrames stay
    // as they were.
    if (t->fDelta > 0.8f) {
        t->fDelta = 0.0f;
        return 0.0f;
    }
    // With steps of 0.25 s, four updates gather 1.0 s and a count of 4; the fifth publishes 4 and
    // clears both.
    if (t->fFpsTime >= 1.0f) {
        t->iFps = t->iFpsCount;
        t->iFpsCount = 0;
        t->fFpsTime = 0.0f;
    } else {
        t->fFpsTime += t->fDelta;
        t->iFpsCount++;
    }
    t->fTime += t->fDelta;
    t->iFrames++;
    return t->fDelta;
}

float tqTimer_GetDelta() { return g_pTimer ? g_pTimer->fDelta : 0.0f; }
float tqTimer_GetTime() { return g_pTimer ? g_pTimer->fTime : 0.0f; }
int tqTimer_GetFps() { return g_pTimer ? g_pTimer->iFps : 0; }
int tqTimer_GetFrameCount() { return g_pTimer ? g_pTimer->iFrames : 0; }

void tqTimer_StartWatch() {
    if (g_pTimer) g_pTimer->iWatchStart = ReadCounter();
}

float tqTimer_ReadWatch() {
    if (!g_pTimer) return 0.0f;
    // Independent of tqTimer_Update, so a reading may exceed 0.8 s; the watch keeps running and
    // can be read again.
    return (float)(ReadCounter() - g_pTimer->iWatchStart) * g_pTimer->fSecondsPerTick;
}

int tqTimer_GetDateText(char* pstrOut) {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    // The ctime layout (day of month padded with a space), without its final line feed;
    // built by hand so that no locale changes the names.
    static const char* const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    snprintf(pstrOut, 64, "%s %s %2d %02d:%02d:%02d %d", kDays[local.tm_wday % 7],
             kMonths[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
             local.tm_year + 1900);
    return 1;
}

int tqTimer_GetDateFileText(char* pstrOut) {
    tqTimer_GetDateText(pstrOut);
    // Turns "Mar  4 09:05" into "Mar__4_09_05"; the length stays the same.
    for (char* p = pstrOut; *p; p++) {
        if (*p == ' ' || *p == ':') *p = '_';
    }
    return 1;
}

int tqTimer_Shutdown() {
    // The hooks go first, so no log line reaches this clock once the record is freed.
    tqCore_SetLogClock(nullptr);
    tqCore_SetLogOpen(nullptr);
    free(g_pTimer);
    g_pTimer = nullptr;
    return 1;
}

void tqTimer_SetCounterSource(tqCounterSource pfnSource, void* pUser, int64_t iFrequency) {
    s_pfnSource = pfnSource;
    s_pSourceUser = pUser;
    s_iSourceFrequency = iFrequency;
}
