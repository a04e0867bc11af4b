// The open and save dialogs as the viewer asks them: the cursor is shown while the dialog is
// up, and an answer the system refuses (a path longer than the 260 characters the files and
// exports take) is told in the message box rather than only in the log.
#pragma once

// The message box's code for a refused dialog answer (tqEngine_GetMessageText).
const int kEngineMessagePathTooLong = 12;

// Kind 1 open dialog, kind 2 save dialog (tqFile_Dialog). pstrPathOut holds 512 characters.
// Returns 1 with the chosen path; 0 when cancelled, or refused, which shows the message box
// (code kEngineMessagePathTooLong) for 6 seconds.
int tqEngine_AskPath(int iKind, char* pstrPathOut, const char* pstrExtension, const char* pstrDescription);
