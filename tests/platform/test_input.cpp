// Window focus and input on the headless window: what a frame-by-frame caller sees when keys
// and buttons are held, released and the focus goes away and comes back.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/input.h"
#include "platform/keys.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "tests/support/test_support.h"

namespace {
// Gives each test a small window with input running and focus callbacks in place. The log capture
// is a member, so it already listens while SetUp runs and can explain a failure there.
class InputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_pEnv.reset(new tqTestEnv());
        ASSERT_EQ(1, tqWindow_Init());
        ASSERT_EQ(1, tqWindow_CreateGLWindow(64, 48, 0, 0)) << m_log.All();
        ASSERT_EQ(1, tqInput_Init(1)) << m_log.All();
        // These run when the focus comes back, which is what moves the acquisition counters in the
        // focus test. Without them a regained focus would take neither device again.
        tqWindow_SetFocusCallback1([] { tqInput_AcquireKeyboard(); });
        tqWindow_SetFocusCallback2([] { tqInput_AcquireMouse(); });
    }
    // Takes things down in the reverse order of SetUp: input first, then the window, then the
    // environment both were started in.
    void TearDown() override {
        tqInput_Shutdown();
        tqWindow_Shutdown();
        m_pEnv.reset();
    }
    tqLogCapture m_log;
    std::unique_ptr<tqTestEnv> m_pEnv;
};
}  // namespace

TEST_F(InputTest, HeldKeysAndButtonsArePressedOnlyInTheirFirstFrame) {
    // A script line is a duration in reads, then what is held during them. These lines last 1, 3,
    // 1, 2 and 1 reads, eight in all; the table covers the first seven.
    ASSERT_EQ(1, tqInput_LoadScriptText("1\n3 Z LSHIFT button:0 move:4,-2\n1 Z\n2\n1 key:1 wheel:120\n", "t"));
    // Each row: one read; Z held, Z pressed, button 0 held, clicked, x motion.
    struct Frame {
        int bZDown, bZPressed, bButton, bClicked, iMoveX, bAny;
    } frames[] = {
        {0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 4, 1}, {1, 0, 1, 0, 4, 1}, {1, 0, 1, 0, 4, 1},
        {1, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0},
    };
    int iFrame = 0;
    for (const Frame& f : frames) {
        tqInput_Read();
        SCOPED_TRACE(iFrame++);
        // The held state is only promised to be nonzero, so it is reduced to 0 or 1 before
        // comparing. The pressed state is compared as it is.
        EXPECT_EQ(f.bZDown, tqInput_KeyDown(TQ_KEY_Z) != 0);
        EXPECT_EQ(f.bZPressed, tqInput_KeyPressed(TQ_KEY_Z));
        EXPECT_EQ(f.bButton ? 0x80 : 0, tqInput_Button(0));
        EXPECT_EQ(f.bClicked, tqInput_ButtonClicked(0));
        EXPECT_EQ(f.iMoveX, tqInput_MouseX());
        // The script moves by 4,-2, so y is -2 in just the rows where x is 4. The motion comes
        // whole in each of the three reads, not divided among them.
        EXPECT_EQ(f.iMoveX ? -2 : 0, tqInput_MouseY());
        EXPECT_EQ(f.bAny, tqInput_AnyKeyDown());
    }
    EXPECT_TRUE(tqInput_ScriptRunning());
    // No tqInput_Read comes before this, yet Escape from the eighth read is seen:
    // tqInput_EscapeHeld takes a read of its own. The two checks after it depend on that, and an
    // extra read here would use up the script's last line.
    EXPECT_NE(0, tqInput_EscapeHeld());
    EXPECT_EQ(1, tqInput_KeyPressed(TQ_KEY_ESCAPE)) << "key:1 is Escape";
    EXPECT_EQ(120, tqInput_MouseWheel());
    // The script counts as running until a read finds no line left, so this further read ends it.
    tqInput_Read();
    EXPECT_FALSE(tqInput_ScriptRunning());
    EXPECT_EQ(0, tqInput_AnyKeyDown()) << "after the script nothing is held";
    // A button or key number beyond the known range answers as not held: the script accepts
    // buttons up to 3, and key codes end at 255.
    EXPECT_EQ(0, tqInput_Button(4));
    EXPECT_EQ(0, tqInput_KeyDown(256));
}

// A tap released again before the next read: that read sees it held and pressed, the one
// after sees it released; a key held across a release and a new press is pressed again.
TEST_F(InputTest, APressBetweenTwoReadsCountsInTheNextRead) {
    struct Frame {
        int bEscDown, bEscPressed, bButton, bClicked;
    };
    const Frame kExpected[] = {{1, 1, 1, 1}, {0, 0, 0, 0}};
    // The device path: events the window system delivers between two reads.
    tqInput_Read();
    // Press and release both arrive before the next read. If only the latest state were kept, the
    // tap would be lost.
    tqInput_PostDeviceEvent(TQ_KEY_ESCAPE, 1);
    tqInput_PostDeviceEvent(TQ_KEY_ESCAPE, 0);
    // Code -1 stands for mouse button 0, as the button checks below show.
    tqInput_PostDeviceEvent(-1, 1);
    tqInput_PostDeviceEvent(-1, 0);
    // Both sources are held to the same two rows. The device events are already waiting, so the
    // script may only be loaded once the first round has used them up.
    for (int iSource = 0; iSource < 2; iSource++) {
        if (iSource == 1) {
            // The script path: the same taps between two frames.
            ASSERT_EQ(1, tqInput_LoadScriptText("1 tap:ESCAPE click:0\n1\n", "t"));
        }
        for (int i = 0; i < 2; i++) {
            SCOPED_TRACE(testing::Message() << "source " << iSource << " read " << i);
            tqInput_Read();
            EXPECT_EQ(kExpected[i].bEscDown, tqInput_KeyDown(TQ_KEY_ESCAPE) != 0);
            EXPECT_EQ(kExpected[i].bEscPressed, tqInput_KeyPressed(TQ_KEY_ESCAPE));
            EXPECT_EQ(kExpected[i].bButton, tqInput_Button(0) != 0);
            EXPECT_EQ(kExpected[i].bClicked, tqInput_ButtonClicked(0));
        }
    }
    // Z is down in all three reads, but the tap in the second puts a release and a new press in
    // between, so the pressed state reads 1, 1, 0.
    ASSERT_EQ(1, tqInput_LoadScriptText("1 Z\n1 Z tap:Z\n1 Z\n", "t"));
    int aiPressed[3];
    for (int& iPressed : aiPressed) {
        tqInput_Read();
        iPressed = tqInput_KeyPressed(TQ_KEY_Z);
    }
    EXPECT_EQ(1, aiPressed[0]);
    EXPECT_EQ(1, aiPressed[1]) << "released and pressed again between the reads";
    EXPECT_EQ(0, aiPressed[2]);
    EXPECT_EQ(0, tqInput_LoadScriptText("1 tap:BANANA\n", "t"));
    EXPECT_EQ(0, tqInput_LoadScriptText("1 click:4\n", "t"));
}

TEST_F(InputTest, ScriptErrorsNameTheLineAndKeepTheSource) {
    EXPECT_EQ(0, tqInput_LoadScriptText("# two frames\n2 Z\n1 Q BANANA\n", "demo.txt"));
    EXPECT_TRUE(m_log.Has("[error] tqInput_LoadScript", "!demo.txt line 3: 'BANANA' is not a key or input\n"))
        << m_log.All();
    EXPECT_EQ(0, tqInput_LoadScriptText("fast Z\n", "demo.txt"));
    EXPECT_TRUE(m_log.Has("[error] tqInput_LoadScript", "!demo.txt line 1: 'fast' is not a duration\n"));
    // Each of these is refused as a whole: a move with one number, a button above 3 and a duration
    // of zero.
    EXPECT_EQ(0, tqInput_LoadScriptText("1 move:3\n", "demo.txt"));
    EXPECT_EQ(0, tqInput_LoadScriptText("1 button:4\n", "demo.txt"));
    EXPECT_EQ(0, tqInput_LoadScriptText("0 Z\n", "demo.txt"));
    // The first script had a valid line before its error, and even that line must not have started
    // to play.
    EXPECT_FALSE(tqInput_ScriptRunning());
    // Lines that are blank or hold only a comment are skipped and take no read.
    EXPECT_EQ(1, tqInput_LoadScriptText("  \n# nothing\n1 esc\n", "demo.txt"));
    EXPECT_NE(0, tqInput_EscapeHeld()) << "names are case-insensitive, aliases accepted";
}

TEST_F(InputTest, FocusLostAndRegainedReacquiresOnce) {
    // The checks below are relative to these counts, because starting the input has already
    // acquired the devices once.
    int iKeyboard = pInput->iKeyboardAcquisitions, iMouse = pInput->iMouseAcquisitions;
    EXPECT_EQ(1, iKeyboard) << "acquired at start";
    // Posting only queues the event. It takes effect when the messages are pumped.
    tqWindow_PostFocusEvent(1);
    tqWindow_PumpMessages();
    EXPECT_EQ(iKeyboard, pInput->iKeyboardAcquisitions) << "a gain without a loss changes nothing";
    tqWindow_PostFocusEvent(0);
    tqWindow_PumpMessages();
    EXPECT_EQ(1, pWindow->bFocusLost);
    // Two gains after one loss must acquire once: the first clears the lost state, and the second
    // then finds nothing to regain.
    tqWindow_PostFocusEvent(1);
    tqWindow_PostFocusEvent(1);
    tqWindow_PumpMessages();
    EXPECT_EQ(iKeyboard + 1, pInput->iKeyboardAcquisitions);
    EXPECT_EQ(iMouse + 1, pInput->iMouseAcquisitions);
    EXPECT_EQ(0, pWindow->bFocusLost);

    // The same through a script, as an end-to-end run plays it.
    ASSERT_EQ(1, tqInput_LoadScriptText("1 lose-focus\n1 regain-focus\n1\n", "t"));
    // The read plays the script line, which posts the focus event, and the pump then delivers it.
    // The third, empty line leaves one more round in which nothing may be acquired again.
    for (int i = 0; i < 3; i++) {
        tqInput_Read();
        tqWindow_PumpMessages();
    }
    EXPECT_EQ(iKeyboard + 2, pInput->iKeyboardAcquisitions);
}

// Keys of the extended set have 128 added to their base code: the left Ctrl is 29 and the right
// one 157, the left Alt 56 and the right one 184.
TEST_F(InputTest, KeyNamesMapToSetOneScanCodes) {
    struct Row {
        const char* pstrName;
        int iCode;
    } rows[] = {{"ESCAPE", 1}, {"Z", 44}, {"LSHIFT", 42}, {"RSHIFT", 54}, {"LCONTROL", 29}, {"RCTRL", 157},
                {"LALT", 56}, {"RMENU", 184}, {"UP", 200}, {"DOWN", 208}, {"LEFT", 203}, {"RIGHT", 205},
                {"F5", 63}, {"F12", 88}, {"TAB", 15}, {"BACK", 14}, {"SPACE", 57}, {"DELETE", 211}};
    for (const Row& r : rows) EXPECT_EQ(r.iCode, tqKey_FromName(r.pstrName)) << r.pstrName;
    // 0 is the answer for an unknown name, so no key can have that code.
    EXPECT_EQ(0, tqKey_FromName("NOPE"));
    EXPECT_STREQ("ESCAPE", tqKey_Name(1));
}

TEST(WindowTest, HeadlessWindowReportsWhatItGot) {
    tqTestEnv env;
    tqLogCapture log;
    ASSERT_EQ(1, tqWindow_Init());
    // A size of 0 x 0 leaves the choice to the window code, so the checks below compare its
    // answers with each other and with the log, not with fixed numbers.
    ASSERT_EQ(1, tqWindow_CreateGLWindow(0, 0, 1, 0)) << log.All();
    const char* n = "tqWindow_PrintWindowInfo";
    EXPECT_GT(tqWindow_GetWidth(), 0);
    EXPECT_EQ(tqWindow_GetWidth() / 2, tqWindow_GetCenterX());
    EXPECT_EQ(tqWindow_GetHeight() / 2, tqWindow_GetCenterY());
    std::string strSize = "Window size = " + std::to_string(tqWindow_GetWidth()) + " x " +
                          std::to_string(tqWindow_GetHeight()) + "\n";
    EXPECT_TRUE(log.Has(n, strSize.c_str())) << log.All();
    EXPECT_TRUE(log.Has(n, "Stencil bits = 8\n"));
    EXPECT_EQ(1, tqWindow_HasStencil());
    EXPECT_TRUE(log.Has(n, "Video memory installed = 268 435 456 bytes (forced to 256 MB)\n"));
    // 256 x 1024 x 1024, the same figure the log prints with its digits grouped.
    EXPECT_EQ(268435456, tqWindow_GetVideoMemory());
    EXPECT_TRUE(log.Contains("Operating system = Linux"));
    // With a display set, the window may be a real one, so headless is only required when neither
    // variable exists.
    if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) {
        EXPECT_EQ(1, tqWindow_IsHeadless());
    }
    EXPECT_EQ(0, tqWindow_HasQuadBuffer());
    tqWindow_SetCaption("Ambulor 2");
    // A null caption has to be accepted as well.
    tqWindow_SetCaption(nullptr);
    tqWindow_Show();
    EXPECT_EQ(1, tqWindow_PumpMessages());
    EXPECT_EQ(1, tqWindow_Shutdown());
    EXPECT_EQ(1, tqWindow_Shutdown()) << "a second shutdown finds nothing to release";
}

namespace {
// A clock that moves only when the test adds to it, so the timing does not depend on the machine's
// speed.
struct FakeClock {
    int64_t iNow;
};
int64_t ReadFake(void* pUser) { return static_cast<FakeClock*>(pUser)->iNow; }
}  // namespace

TEST(InputScriptTime, StepsInSecondsFollowTheTimer) {
    // At 1000 counts a second one count is a millisecond. The timer keeps a pointer to this local,
    // so it must outlive the timer's use of it.
    FakeClock clock{1000000};
    tqTimer_SetCounterSource(&ReadFake, &clock, 1000);
    {
        tqTestEnv env;
        // Brings the timer to the fake clock's time before the script starts, so the first step is
        // not measured from an older reading.
        tqTimer_Update();
        ASSERT_EQ(1, tqWindow_Init());
        ASSERT_EQ(1, tqWindow_CreateGLWindow(32, 32, 0, 0));
        ASSERT_EQ(1, tqInput_Init(0));
        ASSERT_EQ(1, tqInput_LoadScriptText("0.25s Z\n1 X\n", "t"));
        // 100 ms frames: Z is held at 0, 100 and 200 ms, then X once.
        int nZ = 0, nX = 0;
        // The reads fall at 0 to 500 ms. At 300 ms the 0.25 s are over and X gets its one read;
        // the last two reads hold nothing.
        for (int i = 0; i < 6; i++) {
            tqInput_Read();
            if (tqInput_KeyDown(TQ_KEY_Z)) nZ++;
            if (tqInput_KeyDown(TQ_KEY_X)) nX++;
            clock.iNow += 100;
            tqTimer_Update();
        }
        EXPECT_EQ(3, nZ);
        EXPECT_EQ(1, nX);
        tqInput_Shutdown();
        tqWindow_Shutdown();
    }
    // Takes the source away again, since later tests would otherwise read a clock that has gone
    // out of scope.
    tqTimer_SetCounterSource(nullptr, nullptr, 0);
}
