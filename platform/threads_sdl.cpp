// SDL backend of the worker pool's threads, lock and semaphore.
#include <SDL2/SDL.h>
#ifdef __linux__
#include <sched.h>
#endif

#include "platform/threads_local.h"

tqThreadsOsThread* tqThreadsOs_Start(int (*pfnMain)(void*), void* pArgument) {
    return (tqThreadsOsThread*)SDL_CreateThread(pfnMain, "tq worker", pArgument);
}

void tqThreadsOs_Join(tqThreadsOsThread* pThread) { SDL_WaitThread((SDL_Thread*)pThread, nullptr); }

tqThreadsOsLock* tqThreadsOs_NewLock() { return (tqThreadsOsLock*)SDL_CreateMutex(); }
void tqThreadsOs_Lock(tqThreadsOsLock* pLock) { SDL_LockMutex((SDL_mutex*)pLock); }
void tqThreadsOs_Unlock(tqThreadsOsLock* pLock) { SDL_UnlockMutex((SDL_mutex*)pLock); }
void tqThreadsOs_FreeLock(tqThreadsOsLock* pLock) { SDL_DestroyMutex((SDL_mutex*)pLock); }

tqThreadsOsSemaphore* tqThreadsOs_NewSemaphore() { return (tqThreadsOsSemaphore*)SDL_CreateSemaphore(0); }
void tqThreadsOs_Post(tqThreadsOsSemaphore* pSemaphore) { SDL_SemPost((SDL_sem*)pSemaphore); }
void tqThreadsOs_Wait(tqThreadsOsSemaphore* pSemaphore) { SDL_SemWait((SDL_sem*)pSemaphore); }
void tqThreadsOs_FreeSemaphore(tqThreadsOsSemaphore* pSemaphore) { SDL_DestroySemaphore((SDL_sem*)pSemaphore); }

// The cores this process may run on: a process held to a few cores (a container's share, a
// benchmark pinned beside other work) that started a thread for every core of the machine
// would have its jobs wait behind each other, and a job that waits for another spins.
int tqThreadsOs_CountCores() {
#ifdef __linux__
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
#endif
    const int n = SDL_GetCPUCount();
    return n > 0 ? n : 1;
}
