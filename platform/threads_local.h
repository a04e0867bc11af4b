// What the worker pool asks of each backend: threads, a lock and a counting semaphore, and the
// number of cores. The pool's logic (platform/threads.cpp) is the same on every system.
#pragma once

struct tqThreadsOsThread;
struct tqThreadsOsLock;
struct tqThreadsOsSemaphore;

// Starts a thread running pfnMain(pArgument); null when the system refuses one.
tqThreadsOsThread* tqThreadsOs_Start(int (*pfnMain)(void* pArgument), void* pArgument);
// Waits for the thread to return and releases it.
void tqThreadsOs_Join(tqThreadsOsThread* pThread);

// Null when the system refuses one.
tqThreadsOsLock* tqThreadsOs_NewLock();
void tqThreadsOs_Lock(tqThreadsOsLock* pLock);
void tqThreadsOs_Unlock(tqThreadsOsLock* pLock);
void tqThreadsOs_FreeLock(tqThreadsOsLock* pLock);

// A semaphore whose count starts at 0; null when the system refuses one.
tqThreadsOsSemaphore* tqThreadsOs_NewSemaphore();
void tqThreadsOs_Post(tqThreadsOsSemaphore* pSemaphore);
// Blocks until the count is above 0, then takes one.
void tqThreadsOs_Wait(tqThreadsOsSemaphore* pSemaphore);
void tqThreadsOs_FreeSemaphore(tqThreadsOsSemaphore* pSemaphore);

// Logical processors the system reports, at least 1.
int tqThreadsOs_CountCores();
