// Win32 backend of the worker pool: CreateThread, a critical section and a kernel semaphore
// (the viewer still runs where condition variables are missing).
#include <windows.h>

#include <climits>
#include <new>

#include "platform/threads_local.h"

namespace {

// Carries the entry function and its argument through the single pointer that CreateThread passes
// on. tqThreadsOs_Start allocates it, and ThreadMain frees it once the thread runs.
struct Start {
    int (*pfnMain)(void*);
    void* pArgument;
};

DWORD WINAPI ThreadMain(LPVOID pParameter) {
    // Copied to the thread's own stack so that the heap block is gone before the worker's main
    // function, which may run for long, begins.
    Start start = *(Start*)pParameter;
    delete (Start*)pParameter;
    return (DWORD)start.pfnMain(start.pArgument);
}

}  // namespace

tqThreadsOsThread* tqThreadsOs_Start(int (*pfnMain)(void*), void* pArgument) {
    Start* pStart = new (std::nothrow) Start{pfnMain, pArgument};
    if (!pStart) return nullptr;
    HANDLE h = CreateThread(nullptr, 0, ThreadMain, pStart, 0, nullptr);
    if (!h) {
        // Without a thread ThreadMain never runs, so the block still belongs to this function.
        delete pStart;
        return nullptr;
    }
    return (tqThreadsOsThread*)h;
}

// Blocks until the thread's main function has returned, then closes the handle; pThread must not
// be used again.
void tqThreadsOs_Join(tqThreadsOsThread* pThread) {
    WaitForSingleObject((HANDLE)pThread, INFINITE);
    CloseHandle((HANDLE)pThread);
}

tqThreadsOsLock* tqThreadsOs_NewLock() {
    CRITICAL_SECTION* p = new (std::nothrow) CRITICAL_SECTION;
    // A failed allocation skips the initialisation and comes back as null.
    if (p) InitializeCriticalSection(p);
    return (tqThreadsOsLock*)p;
}
// A critical section is recursive: its owner may enter again, but must leave as many times.
void tqThreadsOs_Lock(tqThreadsOsLock* pLock) { EnterCriticalSection((CRITICAL_SECTION*)pLock); }
void tqThreadsOs_Unlock(tqThreadsOsLock* pLock) { LeaveCriticalSection((CRITICAL_SECTION*)pLock); }
void tqThreadsOs_FreeLock(tqThreadsOsLock* pLock) {
    DeleteCriticalSection((CRITICAL_SECTION*)pLock);
    delete (CRITICAL_SECTION*)pLock;
}

tqThreadsOsSemaphore* tqThreadsOs_NewSemaphore() {
    // Starts at 0, so a wait blocks until a post arrives. Posts are counted: three posts made
    // early let three later waits through.
    return (tqThreadsOsSemaphore*)CreateSemaphoreA(nullptr, 0, LONG_MAX, nullptr);
}
void tqThreadsOs_Post(tqThreadsOsSemaphore* pSemaphore) { ReleaseSemaphore((HANDLE)pSemaphore, 1, nullptr); }
void tqThreadsOs_Wait(tqThreadsOsSemaphore* pSemaphore) { WaitForSingleObject((HANDLE)pSemaphore, INFINITE); }
void tqThreadsOs_FreeSemaphore(tqThreadsOsSemaphore* pSemaphore) { CloseHandle((HANDLE)pSemaphore); }

int tqThreadsOs_CountCores() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? (int)info.dwNumberOfProcessors : 1;
}
