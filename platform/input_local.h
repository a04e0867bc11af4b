// What the input module asks of a device backend, and the script player it shares.
#pragma once

#include "platform/input.h"

// Opens keyboard and mouse for the window. Returns 1; on 0 it has logged the failed call.
int tqInputDevice_Open(int bExclusive);
// Takes the device (again). Returns 1 when it is usable.
int tqInputDevice_AcquireKeyboard();
int tqInputDevice_AcquireMouse();
// Fill the 256 key bytes (0x80 held) or the mouse state; 0 when the device is not usable,
// and then the output is left untouched.
int tqInputDevice_ReadKeyboard(unsigned char* pKeys);
int tqInputDevice_ReadMouse(tqMouseState* pMouse);
// Marks (0x80) the keys and buttons that went down since the call before, however briefly:
// a press released again before the state is read leaves no trace in the state itself.
void tqInputDevice_ReadPresses(unsigned char* pKeys, unsigned char* pButtons);
// Lets the devices go (keyboard, then mouse).
void tqInputDevice_Close();

// Script player (input_script.cpp). Parse returns null after logging the offending line.
tqInputScript* tqInputScript_Parse(const char* pstrText, const char* pstrOrigin);
void tqInputScript_Free(tqInputScript* pScript);
// Writes the state of the next read and marks the taps and clicks that happened before it
// (pressed and released between the reads); returns 0 once the script is over (all released).
int tqInputScript_Next(tqInputScript* pScript, unsigned char* pKeys, tqMouseState* pMouse,
                       unsigned char* pPressedKeys, unsigned char* pPressedButtons);
int tqInputScript_Running(const tqInputScript* pScript);
