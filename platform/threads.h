// Worker threads: a small pool that runs numbered jobs of one batch at a time, for work that
// splits into independent pieces (per surface, per array) and must come out the same whatever
// the number of threads.
//
// Entry points: tqThreads_Run for a batch that is wanted whole; tqThreads_Begin, tqThreads_WaitFor
// and tqThreads_End for one whose first jobs are used while the later ones still run. The pool
// starts on first use with one thread per core, at most kMaxThreads counting the caller; the
// environment variable TQ_THREADS (1..kMaxThreads) or tqThreads_SetCount overrides that, and 1
// runs every job on the calling thread in index order.
// Limits: jobs are taken in index order but finish in any order; the caller's thread runs jobs
// too while it waits. A batch begun while another is running (from a job, or from a second
// thread) runs on its caller alone, so nesting never deadlocks. Jobs must not call the GL or
// the log, which are not made for threads (collect what to log and let the caller write it, or
// keep the thread's lines with tqCore_LogKeepBegin), nor the memory manager's temp buffer; its
// blocks may be made and released from jobs.
#pragma once

const int kMaxThreads = 8;

// A job: pData as given to the batch, iJob in 0..nJobs-1, iThread in 0..tqThreads_Count()-1.
// Jobs of one batch that run at the same time never share an iThread, so per-thread scratch
// may be indexed by it; the caller's thread is 0.
typedef void (*tqThreadsJob)(void* pData, int iJob, int iThread);

// A batch in flight; the caller keeps it (e.g. on its stack) from tqThreads_Begin to tqThreads_End
// and reads none of its fields.
struct tqThreadsBatch {
    tqThreadsJob pfnJob;
    void* pData;
    int nJobs;
    int bPooled;       // handed to the pool, else run by the caller alone
    int nRunByCaller;  // unpooled: jobs run so far
};

// Threads a batch may use, the caller's included (starts the pool when it has not started).
int tqThreads_Count();
// The thread count for batches from now on: 1..kMaxThreads, or 0 for TQ_THREADS or the
// number of cores. Stops the running workers (call it between batches); the next batch
// starts the new ones. Returns the count now in force.
int tqThreads_SetCount(int nThreads);
// Runs every job and returns when all have finished. nJobs <= 0 does nothing.
void tqThreads_Run(int nJobs, tqThreadsJob pfnJob, void* pData);
// Starts a batch: the workers begin taking jobs at once. Never fails (without workers, or
// when they are busy with another batch, the jobs run on the caller inside the calls below).
void tqThreads_Begin(tqThreadsBatch* pBatch, int nJobs, tqThreadsJob pfnJob, void* pData);
// Returns once jobs 0..iJob have all finished (iJob past the last means all of them); their
// results are then visible to the caller. Runs waiting jobs on the caller meanwhile.
void tqThreads_WaitFor(tqThreadsBatch* pBatch, int iJob);
// Waits for every job of the batch and releases it; the pool is free for the next batch.
void tqThreads_End(tqThreadsBatch* pBatch);
// Stops and joins the workers; the next batch starts them again. For the program's shutdown.
void tqThreads_Shutdown();

// One job on a thread of its own beside the caller's, for a long piece of work that must not
// wait for the pool or hold it (e.g. a tree built while the caller drives the GL). The thread
// lives from tqThreads_StartAside to tqThreads_JoinAside. Each start makes a new one: a thread
// that ends leaves its heap to the next thread made, so what one job freed the next one finds
// again, where pool workers each keep a heap of their own. The job gets iJob 0 and iThread
// kMaxThreads (it shares no per-thread scratch with the pool), or iThread 0 when it runs on the
// caller: with a thread count of 1, or when the system refuses a thread, it runs inside
// tqThreads_JoinAside. The same rules as for the pool's jobs apply.
struct tqThreadsAside {
    tqThreadsJob pfnJob;
    void* pData;
    void* pThread;  // the backend's thread, or null: the job runs at the join
};
void tqThreads_StartAside(tqThreadsAside* pAside, tqThreadsJob pfnJob, void* pData);
// Returns once the job has finished (running it on the caller when it has not run).
void tqThreads_JoinAside(tqThreadsAside* pAside);
