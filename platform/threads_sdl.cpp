// SDL backend of the worker pool's threads, lock and semaphore.
#include <SDL2/SDL.h>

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

int tqThreadsOs_CountCores() {
    const int n = SDL_GetCPUCount();
    return n > 0 ? n : 1;
}
