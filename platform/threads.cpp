// The worker pool's logic over the backend's threads, lock and semaphores: one batch at a time,
// its jobs handed out in index order under the lock, each job's end recorded so that the
// batch's owner can wait for a prefix of them.
#include <atomic>
#include <cstdlib>

#include "platform/threads.h"
#include "platform/threads_local.h"

namespace {

struct Pool {
    int nThreads;    // in force once started; 0 before
    int nRequested;  // by tqThreads_SetCount; 0 for the default
    int nWorkers;
    tqThreadsOsThread* apWorkers[kMaxThreads];
    int aiWorkerIndex[kMaxThreads];
    tqThreadsOsLock* pLock;
    tqThreadsOsSemaphore* pWake;  // a batch has begun, or the workers are to stop
    tqThreadsOsSemaphore* pDone;  // the job the owner waits for has finished
    int bStop;
    // The batch in flight (null when idle) and its progress; all under pLock.
    tqThreadsBatch* pBatch;
    unsigned char* pbDone;
    int iNextJob;
    int bOwnerWaiting;
    int iWaitFor;
};
Pool s_pool;
// Jobs 0..s_iDonePrefix-1 of the batch in flight have finished. Written under the lock; read
// without it too, so that the owner asking for jobs already done does not queue behind workers.
std::atomic<int> s_iDonePrefix{0};

// Under the lock.
void MarkDone(int iJob) {
    s_pool.pbDone[iJob] = 1;
    int iPrefix = s_iDonePrefix.load(std::memory_order_relaxed);
    while (iPrefix < s_pool.pBatch->nJobs && s_pool.pbDone[iPrefix]) iPrefix++;
    s_iDonePrefix.store(iPrefix, std::memory_order_release);
    if (s_pool.bOwnerWaiting && iPrefix > s_pool.iWaitFor) {
        s_pool.bOwnerWaiting = 0;
        tqThreadsOs_Post(s_pool.pDone);
    }
}

int WorkerMain(void* pArgument) {
    const int iThread = *(const int*)pArgument;
    for (;;) {
        tqThreadsOs_Wait(s_pool.pWake);
        tqThreadsOs_Lock(s_pool.pLock);
        for (;;) {
            if (s_pool.bStop) {
                tqThreadsOs_Unlock(s_pool.pLock);
                return 0;
            }
            tqThreadsBatch* b = s_pool.pBatch;
            if (!b || s_pool.iNextJob >= b->nJobs) break;
            const int iJob = s_pool.iNextJob++;
            tqThreadsOs_Unlock(s_pool.pLock);
            b->pfnJob(b->pData, iJob, iThread);
            tqThreadsOs_Lock(s_pool.pLock);
            MarkDone(iJob);
        }
        tqThreadsOs_Unlock(s_pool.pLock);
    }
}

int DefaultCount() {
    const char* pstr = getenv("TQ_THREADS");
    if (pstr && *pstr) {
        char* pEnd = nullptr;
        const long n = strtol(pstr, &pEnd, 10);
        if (*pEnd == 0 && n >= 1) return n > kMaxThreads ? kMaxThreads : (int)n;
    }
    const int n = tqThreadsOs_CountCores();
    return n < 1 ? 1 : n > kMaxThreads ? kMaxThreads : n;
}

void Start() {
    if (s_pool.nThreads) return;
    const int nWanted = s_pool.nRequested > 0 ? s_pool.nRequested : DefaultCount();
    s_pool.nThreads = 1;
    if (nWanted <= 1) return;
    s_pool.pLock = tqThreadsOs_NewLock();
    s_pool.pWake = tqThreadsOs_NewSemaphore();
    s_pool.pDone = tqThreadsOs_NewSemaphore();
    if (!s_pool.pLock || !s_pool.pWake || !s_pool.pDone) {
        tqThreads_Shutdown();
        s_pool.nThreads = 1;
        return;
    }
    // Fewer workers than asked for still make a working pool.
    for (int i = 0; i < nWanted - 1; i++) {
        s_pool.aiWorkerIndex[i] = i + 1;
        s_pool.apWorkers[i] = tqThreadsOs_Start(WorkerMain, &s_pool.aiWorkerIndex[i]);
        if (!s_pool.apWorkers[i]) break;
        s_pool.nWorkers++;
    }
    s_pool.nThreads = s_pool.nWorkers + 1;
}

void RunByCaller(tqThreadsBatch* b, int iLast) {
    for (; b->nRunByCaller <= iLast; b->nRunByCaller++) b->pfnJob(b->pData, b->nRunByCaller, 0);
}

}  // namespace

int tqThreads_Count() {
    Start();
    return s_pool.nThreads;
}

int tqThreads_SetCount(int nThreads) {
    tqThreads_Shutdown();
    s_pool.nRequested = nThreads < 0 ? 0 : nThreads > kMaxThreads ? kMaxThreads : nThreads;
    Start();
    return s_pool.nThreads;
}

void tqThreads_Begin(tqThreadsBatch* pBatch, int nJobs, tqThreadsJob pfnJob, void* pData) {
    pBatch->pfnJob = pfnJob;
    pBatch->pData = pData;
    pBatch->nJobs = nJobs > 0 ? nJobs : 0;
    pBatch->bPooled = 0;
    pBatch->nRunByCaller = 0;
    // From a job the pool is busy and the workers exist, so the first test suffices there.
    if (pBatch->nJobs < 2 || (!s_pool.nWorkers && s_pool.nThreads)) return;
    Start();
    if (!s_pool.nWorkers) return;
    unsigned char* pbDone = (unsigned char*)calloc((size_t)pBatch->nJobs, 1);
    if (!pbDone) return;
    tqThreadsOs_Lock(s_pool.pLock);
    if (s_pool.pBatch) {
        tqThreadsOs_Unlock(s_pool.pLock);
        free(pbDone);
        return;
    }
    s_pool.pBatch = pBatch;
    s_pool.pbDone = pbDone;
    s_pool.iNextJob = 0;
    s_iDonePrefix.store(0, std::memory_order_relaxed);
    s_pool.bOwnerWaiting = 0;
    pBatch->bPooled = 1;
    tqThreadsOs_Unlock(s_pool.pLock);
    const int nWake = pBatch->nJobs < s_pool.nWorkers ? pBatch->nJobs : s_pool.nWorkers;
    for (int i = 0; i < nWake; i++) tqThreadsOs_Post(s_pool.pWake);
}

void tqThreads_WaitFor(tqThreadsBatch* pBatch, int iJob) {
    if (iJob >= pBatch->nJobs) iJob = pBatch->nJobs - 1;
    if (iJob < 0) return;
    if (!pBatch->bPooled) {
        RunByCaller(pBatch, iJob);
        return;
    }
    if (s_iDonePrefix.load(std::memory_order_acquire) > iJob) return;
    tqThreadsOs_Lock(s_pool.pLock);
    while (s_iDonePrefix.load(std::memory_order_relaxed) <= iJob) {
        // Only jobs the caller needs: one further on could keep it from what it waits to do.
        if (s_pool.iNextJob <= iJob) {
            const int j = s_pool.iNextJob++;
            tqThreadsOs_Unlock(s_pool.pLock);
            pBatch->pfnJob(pBatch->pData, j, 0);
            tqThreadsOs_Lock(s_pool.pLock);
            MarkDone(j);
            continue;
        }
        s_pool.bOwnerWaiting = 1;
        s_pool.iWaitFor = iJob;
        tqThreadsOs_Unlock(s_pool.pLock);
        tqThreadsOs_Wait(s_pool.pDone);
        tqThreadsOs_Lock(s_pool.pLock);
    }
    tqThreadsOs_Unlock(s_pool.pLock);
}

void tqThreads_End(tqThreadsBatch* pBatch) {
    tqThreads_WaitFor(pBatch, pBatch->nJobs - 1);
    if (!pBatch->bPooled) return;
    tqThreadsOs_Lock(s_pool.pLock);
    unsigned char* pbDone = s_pool.pbDone;
    s_pool.pBatch = nullptr;
    s_pool.pbDone = nullptr;
    tqThreadsOs_Unlock(s_pool.pLock);
    free(pbDone);
    pBatch->bPooled = 0;
    pBatch->nRunByCaller = pBatch->nJobs;
}

void tqThreads_Run(int nJobs, tqThreadsJob pfnJob, void* pData) {
    tqThreadsBatch batch;
    tqThreads_Begin(&batch, nJobs, pfnJob, pData);
    tqThreads_End(&batch);
}

void tqThreads_Shutdown() {
    if (s_pool.nWorkers) {
        tqThreadsOs_Lock(s_pool.pLock);
        s_pool.bStop = 1;
        tqThreadsOs_Unlock(s_pool.pLock);
        for (int i = 0; i < s_pool.nWorkers; i++) tqThreadsOs_Post(s_pool.pWake);
        for (int i = 0; i < s_pool.nWorkers; i++) tqThreadsOs_Join(s_pool.apWorkers[i]);
    }
    if (s_pool.pLock) tqThreadsOs_FreeLock(s_pool.pLock);
    if (s_pool.pWake) tqThreadsOs_FreeSemaphore(s_pool.pWake);
    if (s_pool.pDone) tqThreadsOs_FreeSemaphore(s_pool.pDone);
    const int nRequested = s_pool.nRequested;
    s_pool = Pool();
    s_pool.nRequested = nRequested;
}

namespace {

int AsideMain(void* pArgument) {
    tqThreadsAside* a = (tqThreadsAside*)pArgument;
    a->pfnJob(a->pData, 0, kMaxThreads);
    return 0;
}

}  // namespace

void tqThreads_StartAside(tqThreadsAside* pAside, tqThreadsJob pfnJob, void* pData) {
    pAside->pfnJob = pfnJob;
    pAside->pData = pData;
    pAside->pThread = nullptr;
    if (tqThreads_Count() < 2) return;
    pAside->pThread = tqThreadsOs_Start(AsideMain, pAside);
}

void tqThreads_JoinAside(tqThreadsAside* pAside) {
    if (pAside->pThread) {
        tqThreadsOs_Join((tqThreadsOsThread*)pAside->pThread);
        pAside->pThread = nullptr;
        return;
    }
    if (pAside->pfnJob) pAside->pfnJob(pAside->pData, 0, 0);
    pAside->pfnJob = nullptr;
}
