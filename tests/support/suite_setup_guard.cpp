// CTest counts a test as skipped whenever its output says "[  SKIPPED ]", whatever the exit
// code. GoogleTest marks every test of a suite whose SetUpTestSuite failed as skipped, so a
// broken fixture would pass as a row of skips. This printer tells those tests as failed and
// leaves every other line to GoogleTest's own printer.
#include <gtest/gtest.h>

#include <cstdio>

namespace {

bool SuiteSetUpFailed() {
    const testing::TestSuite* pSuite = testing::UnitTest::GetInstance()->current_test_suite();
    return pSuite && pSuite->ad_hoc_test_result().Failed();
}

class SuiteSetUpGuard : public testing::EmptyTestEventListener {
  public:
    explicit SuiteSetUpGuard(testing::TestEventListener* pInner) : m_pInner(pInner) {}
    ~SuiteSetUpGuard() override { delete m_pInner; }

    void OnTestProgramStart(const testing::UnitTest& u) override { m_pInner->OnTestProgramStart(u); }
    void OnTestIterationStart(const testing::UnitTest& u, int i) override { m_pInner->OnTestIterationStart(u, i); }
    void OnEnvironmentsSetUpStart(const testing::UnitTest& u) override { m_pInner->OnEnvironmentsSetUpStart(u); }
    void OnEnvironmentsSetUpEnd(const testing::UnitTest& u) override { m_pInner->OnEnvironmentsSetUpEnd(u); }
    void OnTestSuiteStart(const testing::TestSuite& s) override { m_pInner->OnTestSuiteStart(s); }
    void OnTestStart(const testing::TestInfo& t) override { m_pInner->OnTestStart(t); }
    void OnTestPartResult(const testing::TestPartResult& r) override { m_pInner->OnTestPartResult(r); }
    void OnTestEnd(const testing::TestInfo& t) override {
        if (t.result()->Skipped() && SuiteSetUpFailed()) {
            m_bSetUpFailed = true;
            printf("[  FAILED  ] %s.%s: the suite's set-up failed\n", t.test_suite_name(), t.name());
            fflush(stdout);
            return;
        }
        m_pInner->OnTestEnd(t);
    }
    void OnTestSuiteEnd(const testing::TestSuite& s) override { m_pInner->OnTestSuiteEnd(s); }
    void OnEnvironmentsTearDownStart(const testing::UnitTest& u) override { m_pInner->OnEnvironmentsTearDownStart(u); }
    void OnEnvironmentsTearDownEnd(const testing::UnitTest& u) override { m_pInner->OnEnvironmentsTearDownEnd(u); }
    void OnTestIterationEnd(const testing::UnitTest& u, int i) override {
        // GoogleTest's summary would list the same tests as skipped.
        if (m_bSetUpFailed) {
            printf("[  FAILED  ] a suite's set-up failed; its tests did not run\n");
            fflush(stdout);
            return;
        }
        m_pInner->OnTestIterationEnd(u, i);
    }
    void OnTestProgramEnd(const testing::UnitTest& u) override { m_pInner->OnTestProgramEnd(u); }

  private:
    testing::TestEventListener* m_pInner;
    bool m_bSetUpFailed = false;
};

// Installed before main: every test program links this file (cmake/tq.cmake).
const bool s_bInstalled = [] {
    testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
    testing::TestEventListener* pDefault = listeners.Release(listeners.default_result_printer());
    if (pDefault) listeners.Append(new SuiteSetUpGuard(pDefault));
    return true;
}();

}  // namespace
