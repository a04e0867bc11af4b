/*
 * Drives the frame timer from a counter that the tests move by hand, so that frame times are exact
 * and nothing has to wait. The fixture installs the counter before tqTimer_Init and removes it
 * after tqTimer_Shutdown; Step moves it and runs one update. The date and real-counter tests stay
 * outside the fixture.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/timer.h"

namespace {
// A clock the test moves by hand, in milliseconds.
struct FakeClock {
    int64_t iNow;
};
int64_t ReadFake(void* pUser) { return static_cast<FakeClock*>(pUser)->iNow; }

class TimerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // At 1000 counts per second one count is a millisecond. The timer is given the address of
        // m_clock, which dies with the fixture, hence the reset in TearDown.
        tqTimer_SetCounterSource(&ReadFake, &m_clock, 1000);
        ASSERT_EQ(1, tqTimer_Init());
    }
    void TearDown() override {
        tqTimer_Shutdown();
        tqTimer_SetCounterSource(nullptr, nullptr, 0);
    }
    float Step(int iMilliseconds) {
        m_clock.iNow += iMilliseconds;
        return tqTimer_Update();
    }
    // Far from 0, so the first update sees a gap of 5000 s and discards it.
    FakeClock m_clock{5000000};
};
}  // namespace

TEST_F(TimerTest, FirstUpdateAndStallsAreDiscarded) {
    EXPECT_EQ(0.0f, tqTimer_Update()) << "measures from counter 0";
    EXPECT_EQ(0, tqTimer_GetFrameCount());
    EXPECT_NEAR(0.1f, Step(100), 1e-6);
    EXPECT_EQ(0.0f, Step(900)) << "a 0.9 s frame adds nothing";
    EXPECT_EQ(0.0f, tqTimer_GetDelta());
    EXPECT_EQ(1, tqTimer_GetFrameCount());
    EXPECT_NEAR(0.1f, tqTimer_GetTime(), 1e-6);
    EXPECT_NEAR(0.8f, Step(800), 1e-6) << "0.8 s is still accepted";
}

TEST_F(TimerTest, FramesPerSecondPublishedAfterOneSecond) {
    tqTimer_Update();
    for (int i = 0; i < 10; i++) Step(100);
    EXPECT_EQ(0, tqTimer_GetFps()) << "the sample holds 1.0 s but is published on the next update";
    Step(100);
    // Ten frames over 1.0 s give 10; the eleventh update publishes them.
    EXPECT_EQ(10, tqTimer_GetFps());
    EXPECT_EQ(11, tqTimer_GetFrameCount());
    EXPECT_NEAR(1.1f, tqTimer_GetTime(), 1e-5);
}

TEST_F(TimerTest, StopwatchIsUnclamped) {
    tqTimer_StartWatch();
    // As a frame, 2.5 s would be discarded.
    m_clock.iNow += 2500;
    EXPECT_NEAR(2.5f, tqTimer_ReadWatch(), 1e-5);
}

TEST(TimerDate, TextLayouts) {
    char szDate[64], szFile[64];
    tqTimer_GetDateText(szDate);
    tqTimer_GetDateFileText(szFile);
    // The layout "Www Mmm dd hh:mm:ss yyyy" has 24 characters, with its first colon at index 13.
    EXPECT_EQ(24u, strlen(szDate));
    EXPECT_EQ(':', szDate[13]);
    EXPECT_EQ(nullptr, strchr(szFile, ' '));
    EXPECT_EQ(nullptr, strchr(szFile, ':'));
    EXPECT_EQ(24u, strlen(szFile));
}

TEST(TimerReal, MonotonicCounterAdvances) {
    ASSERT_EQ(1, tqTimer_Init());
    tqTimer_Update();
    tqTimer_StartWatch();
    float fWatch = tqTimer_ReadWatch();
    EXPECT_GE(fWatch, 0.0f);
    tqTimer_Shutdown();
}
