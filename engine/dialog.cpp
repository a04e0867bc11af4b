// Dialogs with the viewer's cursor and message box around them.
#include "engine/dialog.h"

#include "engine/engine.h"
#include "platform/system.h"
#include "platform/window.h"

int tqEngine_AskPath(int iKind, char* pstrPathOut, const char* pstrExtension, const char* pstrDescription) {
    tqWindow_ShowCursorForDialog(1);
    int bChosen = tqFile_Dialog(iKind, pstrPathOut, pstrExtension, pstrDescription);
    tqWindow_ShowCursorForDialog(0);
    if (!bChosen && tqFile_DialogWasRefused() && pEngine) {
        // As long as the load error box: the user reads it after the dialog has gone.
        pEngine->iMessageCode = kEngineMessagePathTooLong;
        pEngine->fMessageTime = 6.0f;
    }
    return bChosen;
}
