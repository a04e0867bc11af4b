// Screenshot file names and the call into the GL layer's read-back.
#include "engine/screenshot.h"

#include <cstdio>

#include "core/log.h"
#include "platform/timer.h"
#include "render/ogl.h"
#include "core/core.h"

// Builds two paths from one date text and frame number, the first in the user folder's
// Screenshots, the second directly in the data folder, and passes both to tqOgl_Screenshot;
// success is logged here, failure only returned.
int tqEngine_Screenshot() {
    char szDate[64];
    tqTimer_GetDateFileText(szDate);
    unsigned int uiFrame = (unsigned int)tqTimer_GetFrameCount();
    char szFirst[1024], szSecond[1024];
    snprintf(szFirst, sizeof(szFirst), "%sScreenshots/%s_%u.bmp", tqCore_GetUserDir(), szDate, uiFrame);
    snprintf(szSecond, sizeof(szSecond), "%s%s_%u.bmp", tqCore_GetDataDir(), szDate, uiFrame);
    if (!tqOgl_Screenshot(szFirst, szSecond)) return 0;
    tqCore_Log("tqEngine_Screenshot", "Screenshot successfully saved\n");
    return 1;
}
