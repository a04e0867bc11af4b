// Input: keyboard and mouse state, read once per frame, with the state of the read before so
// that callers can tell a key held from a key newly pressed.
//
// One record, "pInput", from start-up step 5 to shutdown. Keys are set-1 scan codes
// (platform/keys.h); mouse motion is relative, the wheel moves in steps of 120. The states come
// either from the devices (input_sdl.cpp on Linux) or from an input script that plays key and
// mouse states frame by frame; both feed the same record, so callers cannot tell them apart.
//
// Script text: one step per line, "#" starts a comment. A step is a duration, then what is held
// during it: "30" thirty reads, "2.5s" two and a half seconds of timer time (at least one read).
// Then any of: key names ("Z", "ESCAPE", "F5"; see tqKey_FromName), "key:<code>",
// "move:<dx>,<dy>" (relative motion of every read of the step), "wheel:<n>", "button:<0-3>",
// "tap:<key name>" and "click:<0-3>" (pressed and released again before the step's first
// read, as a quick tap between two frames is), and "lose-focus" / "regain-focus" (posted to
// the window at the step's first read). After the last step nothing is held.
//
// A key or button that went down since the read before counts as held and newly pressed in
// the next read even when it was released again (or released and pressed again) in between:
// on a slow frame a quick tap must not be lost.
// Limits: main thread only; one script per run.
#pragma once

#include <cstdint>

struct tqMouseState {
    int32_t lX, lY, lZ;          // motion since the read before; the wheel in steps of 120
    unsigned char rgbButtons[4]; // 0x80 while held: left, right, middle, fourth
};

struct tqInputScript;

struct tqInputRecord {
    unsigned char keys[256];      // bit 7 set = held
    unsigned char prevKeys[256];
    tqMouseState mouse;
    unsigned char prevButtons[4];
    int iKeyboardCoop, iMouseCoop;  // cooperation asked for: exclusive mouse or shared
    int bExclusiveMouse;
    int bKeyboardAcquired, bMouseAcquired;
    int iKeyboardAcquisitions, iMouseAcquisitions;  // acquisitions since start
    int bRead;
    tqInputScript* pScript;       // when set, reads come from the script
};

extern tqInputRecord* pInput;

// Names the script file that tqInput_Init plays instead of the devices (the program entry
// passes its command-line option); null or "" plays nothing. Call before tqInput_Init.
void tqInput_SetScriptFile(const char* pstrPath);
// Allocates the record and opens and acquires keyboard and mouse for the window (bExclusive:
// the mouse belongs to the viewer, the cursor is hidden and motion is relative); then loads
// the script file when one was named. Returns 1; on 0 it has logged why.
int tqInput_Init(int bExclusive);
// Replaces the source with a script given as text (pstrOrigin names it in error lines).
// Returns 1; on 0 it has logged the offending line and the previous source stays.
int tqInput_LoadScriptText(const char* pstrText, const char* pstrOrigin);
// 1 while a script plays and has steps left; 0 without a script or after its last step.
int tqInput_ScriptRunning();

// Moves the current state to the previous one and reads the new state, merging in the presses
// since the read before. A device that is not acquired (the focus went elsewhere) leaves its
// state as it was.
void tqInput_Read();
int tqInput_KeyDown(int iCode);        // non-zero while held
int tqInput_KeyPressed(int iCode);     // 1 when held now and not at the read before
int tqInput_AnyKeyDown();
int tqInput_Button(int iIndex);        // the raw button byte (0x80 held), 0 for other indices
int tqInput_ButtonClicked(int iIndex); // 1 when held now and not at the read before
int tqInput_MouseX();
int tqInput_MouseY();
int tqInput_MouseWheel();
// Acquire the device again; the window runs them when it regains the focus. Return 1.
int tqInput_AcquireKeyboard();
int tqInput_AcquireMouse();
// Reads the devices and returns non-zero while Escape is held (the abort test of long work).
int tqInput_EscapeHeld();
// Posts a key (iCode) or, with iCode < 0, the mouse button -1 - iCode, going down (bDown) or
// up to the devices as the window system delivers it, without changing the state the devices
// report: a tap shorter than a frame, for tests of the device path.
void tqInput_PostDeviceEvent(int iCode, int bDown);
// Releases the devices (keyboard, then mouse), the script and the record. Returns 1.
int tqInput_Shutdown();
