// Timer: the frame step, the running time, frames per second and a stopwatch.
//
// One record, allocated from the heap by tqTimer_Init (it starts before the memory manager and
// is freed after it). tqTimer_Update is called once per frame and by every log line; a step of
// more than 0.8 s is discarded, so a stall never becomes a jump.
#pragma once

#include <cstdint>

struct tqTimerRecord {
    int64_t iNow;          // counter value of the last update
    int64_t iPrev;         // counter value of the update before
    int64_t iWatchStart;   // counter value when the stopwatch started
    float fSecondsPerTick;
    float fDelta;          // seconds between the last two updates, after the clamp
    float fTime;           // sum of accepted deltas
    float fFpsTime;        // seconds gathered towards the current frames-per-second sample
    int iFpsCount;
    int iFps;              // frames counted in the last complete sample
    int iFrames;           // accepted updates since start
};

extern tqTimerRecord* g_pTimer;

// Allocates the record and reads the counter frequency; hands the log its clock and its file
// opener (tqFile_OpenNoFollow), which tqTimer_Shutdown takes back. Returns 1; 0 without a counter.
int tqTimer_Init();
// Advances the timer; returns the accepted delta (0 when discarded or without a record).
float tqTimer_Update();
float tqTimer_GetDelta();
float tqTimer_GetTime();
int tqTimer_GetFps();
int tqTimer_GetFrameCount();
void tqTimer_StartWatch();
// Seconds since tqTimer_StartWatch, unclamped.
float tqTimer_ReadWatch();
// Local date and time as "Www Mmm dd hh:mm:ss yyyy"; pstrOut holds 64 characters. Returns 1.
int tqTimer_GetDateText(char* pstrOut);
// The same with every space and colon replaced by "_", for file names. Returns 1.
int tqTimer_GetDateFileText(char* pstrOut);
// Frees the record. Returns 1.
int tqTimer_Shutdown();

// Test hook: replaces the counter source (ticks per second given) so that frame steps can be
// played exactly; null restores the system counter.
typedef int64_t (*tqCounterSource)(void* pUser);
void tqTimer_SetCounterSource(tqCounterSource pfnSource, void* pUser, int64_t iFrequency);
