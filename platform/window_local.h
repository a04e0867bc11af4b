// What every window backend shares: the focus rule and the window report.
#pragma once

// The focus rule of every backend: a loss marks the record; the first gain after a loss runs
// the two callbacks (keyboard, then mouse) once and clears the mark.
void tqWindow_HandleFocus(int bGained);
// Logs the window information under "tqWindow_PrintWindowInfo" and settles the video memory
// (268 435 456 bytes when the system gives none).
void tqWindow_PrintWindowInfo();
// Set by tqWindow_PreferOffscreen.
int tqWindow_IsOffscreenPreferred();
