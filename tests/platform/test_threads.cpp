// The worker pool on the system's real threads: every job runs once whatever the thread count
// and the job count, finishing out of order; a job's thread number is never shared by two jobs
// running at once; a wait for a prefix sees that prefix finished; batches begun inside a job or
// inside another batch run on their caller; TQ_THREADS and tqThreads_SetCount set the count;
// a job aside runs beside its caller.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/threads.h"

namespace {

void SetEnv(const char* pstrValue) {
#ifdef _WIN32
    std::string strSetting = std::string("TQ_THREADS=") + (pstrValue ? pstrValue : "");
    _putenv(strSetting.c_str());
#else
    if (pstrValue) {
        setenv("TQ_THREADS", pstrValue, 1);
    } else {
        unsetenv("TQ_THREADS");
    }
#endif
}

struct Record {
    std::vector<std::atomic<int>> aRuns;
    std::vector<int> aiValue;
    std::atomic<int> aBusy[kMaxThreads];
    std::atomic<int> nShared{0}, nBadThread{0};
    int nThreads = 1;
    explicit Record(int nJobs) : aRuns((size_t)nJobs), aiValue((size_t)nJobs, -1) {
        for (auto& a : aRuns) a = 0;
        for (auto& a : aBusy) a = 0;
    }
};

// Work of a length that varies from job to job, so that later jobs often finish first.
int Spin(int iJob) {
    volatile int iSum = 0;
    const int n = (iJob * 7919) % 5000;
    for (int i = 0; i < n; i++) iSum = iSum + i;
    return iSum;
}

void Job(void* pData, int iJob, int iThread) {
    Record* r = (Record*)pData;
    if (iThread < 0 || iThread >= r->nThreads) {
        r->nBadThread++;
        return;
    }
    if (r->aBusy[iThread].exchange(1)) r->nShared++;
    Spin(iJob);
    r->aiValue[(size_t)iJob] = iJob * 3 + 1;
    r->aRuns[(size_t)iJob]++;
    r->aBusy[iThread] = 0;
}

void ExpectEveryJobOnce(const Record& r) {
    for (size_t i = 0; i < r.aRuns.size(); i++) {
        ASSERT_EQ(1, r.aRuns[i].load()) << "job " << i;
        ASSERT_EQ((int)i * 3 + 1, r.aiValue[i]) << "job " << i;
    }
    EXPECT_EQ(0, r.nShared.load()) << "two jobs ran at once under one thread number";
    EXPECT_EQ(0, r.nBadThread.load());
}

class ThreadsTest : public ::testing::Test {
  protected:
    void TearDown() override {
        SetEnv(nullptr);
        tqThreads_SetCount(0);
    }
};

}  // namespace

TEST_F(ThreadsTest, EveryJobRunsOnceWhateverTheThreadAndJobCounts) {
    for (int nThreads : {1, 2, kMaxThreads}) {
        ASSERT_EQ(nThreads, tqThreads_SetCount(nThreads));
        for (int nJobs : {0, 1, 2, 7, 5000}) {
            SCOPED_TRACE(testing::Message() << nThreads << " threads, " << nJobs << " jobs");
            Record r(nJobs);
            r.nThreads = tqThreads_Count();
            tqThreads_Run(nJobs, Job, &r);
            ExpectEveryJobOnce(r);
        }
    }
    tqThreads_Run(-3, Job, nullptr);  // no job: the record is never touched
}

TEST_F(ThreadsTest, AWaitSeesItsPrefixFinishedWhileLaterJobsStillRun) {
    tqThreads_SetCount(4);
    const int nJobs = 3000;
    Record r(nJobs);
    r.nThreads = tqThreads_Count();
    tqThreadsBatch batch;
    tqThreads_Begin(&batch, nJobs, Job, &r);
    for (int iWait : {0, 1, 499, 500, 2998}) {
        tqThreads_WaitFor(&batch, iWait);
        for (int i = 0; i <= iWait; i++) ASSERT_EQ(1, r.aRuns[(size_t)i].load()) << "job " << i << " after a wait for " << iWait;
    }
    tqThreads_WaitFor(&batch, nJobs + 10);  // past the last: all of them
    for (int i = 0; i < nJobs; i++) ASSERT_EQ(1, r.aRuns[(size_t)i].load());
    tqThreads_End(&batch);
    ExpectEveryJobOnce(r);
}

namespace {
struct Nested {
    Record* pOuter;
    std::vector<Record*> inner;
};

void OuterJob(void* pData, int iJob, int iThread) {
    Nested* n = (Nested*)pData;
    Record* pInner = n->inner[(size_t)iJob];
    pInner->nThreads = kMaxThreads;
    tqThreads_Run((int)pInner->aRuns.size(), Job, pInner);
    Job(n->pOuter, iJob, iThread);
}
}  // namespace

TEST_F(ThreadsTest, BatchesInsideJobsAndInsideOtherBatchesRunOnTheirCaller) {
    tqThreads_SetCount(kMaxThreads);
    const int nOuter = 40;
    Record outer(nOuter);
    outer.nThreads = tqThreads_Count();
    std::vector<std::unique_ptr<Record>> inner;
    Nested n{&outer, {}};
    for (int i = 0; i < nOuter; i++) {
        inner.emplace_back(new Record(i * 5));
        n.inner.push_back(inner.back().get());
    }
    tqThreads_Run(nOuter, OuterJob, &n);
    ExpectEveryJobOnce(outer);
    for (const auto& r : inner) ExpectEveryJobOnce(*r);

    // A second batch while the first is in flight: it has all its results when its run returns.
    Record first(2000), second(300);
    first.nThreads = second.nThreads = tqThreads_Count();
    tqThreadsBatch batch;
    tqThreads_Begin(&batch, 2000, Job, &first);
    tqThreads_Run(300, Job, &second);
    for (int i = 0; i < 300; i++) ASSERT_EQ(1, second.aRuns[(size_t)i].load());
    tqThreads_End(&batch);
    ExpectEveryJobOnce(first);
    ExpectEveryJobOnce(second);
}

TEST_F(ThreadsTest, TheEnvironmentSetsTheDefaultCount) {
    struct Row {
        const char* pstrValue;
        int iExpected;  // 0: the default, whatever the cores give
    } rows[] = {{"1", 1}, {"3", 3}, {"99", kMaxThreads}, {"0", 0}, {"two", 0}, {"", 0}};
    SetEnv(nullptr);
    const int nDefault = tqThreads_SetCount(0);
    EXPECT_GE(nDefault, 1);
    EXPECT_LE(nDefault, kMaxThreads);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pstrValue);
        SetEnv(row.pstrValue);
        EXPECT_EQ(row.iExpected ? row.iExpected : nDefault, tqThreads_SetCount(0));
        EXPECT_EQ(2, tqThreads_SetCount(2)) << "an explicit count overrides the environment";
    }
}

namespace {

struct AsideRecord {
    std::atomic<int> nRuns{0}, iThread{-1}, bStarted{0}, bRelease{0};
    int nPoolJobs = 0;
};

void AsideJob(void* pData, int iJob, int iThread) {
    AsideRecord* r = (AsideRecord*)pData;
    r->iThread = iThread + 100 * iJob;
    r->bStarted = 1;
    // Held until the caller has run a batch of its own meanwhile.
    while (iThread != 0 && !r->bRelease.load()) {
    }
    r->nRuns++;
}

}  // namespace

// A job aside runs once on a thread of its own while the caller goes on (also with the pool),
// or inside the join on the caller when there is one thread.
TEST_F(ThreadsTest, AJobAsideRunsBesideTheCallerOrAtTheJoin) {
    for (int nThreads : {1, 2, kMaxThreads}) {
        SCOPED_TRACE(testing::Message() << nThreads << " threads");
        ASSERT_EQ(nThreads, tqThreads_SetCount(nThreads));
        for (int iRound = 0; iRound < 3; iRound++) {
            AsideRecord r;
            tqThreadsAside aside;
            tqThreads_StartAside(&aside, AsideJob, &r);
            if (nThreads > 1) {
                while (!r.bStarted.load()) {
                }
                Record pool(50);
                pool.nThreads = tqThreads_Count();
                tqThreads_Run(50, Job, &pool);
                ExpectEveryJobOnce(pool);
                r.bRelease = 1;
            } else {
                EXPECT_EQ(0, r.bStarted.load()) << "ran before the join";
            }
            tqThreads_JoinAside(&aside);
            EXPECT_EQ(1, r.nRuns.load());
            EXPECT_EQ(nThreads > 1 ? kMaxThreads : 0, r.iThread.load());
        }
    }
}
