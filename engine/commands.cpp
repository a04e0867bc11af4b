// Command handler: the rows of the command table whose modules exist.
#include "engine/commands.h"

#include "engine/engine.h"
#include "engine/screenshot.h"
#include "platform/input.h"
#include "platform/keys.h"

void tqEngine_HandleCommands() {
    tqEngineRecord* e = pEngine;
    if (!e) return;
    tqInput_Read();
    int bZ = tqInput_KeyDown(TQ_KEY_Z) != 0;
    e->iMouseDX = tqInput_MouseX();
    e->iMouseDY = tqInput_MouseY();
    e->iMouseWheel = tqInput_MouseWheel();

    if (tqInput_KeyPressed(TQ_KEY_ESCAPE)) {
        if (bZ) {
            e->bQuit = 1;
        } else if (!e->bMenu || e->fFadeDir < 0.0f) {
            e->bMenu = 1;
            e->fFadeDir = 1.0f;
        } else {
            // The menu stays drawn until its fade-out ends (the frame update clears bMenu).
            e->fFadeDir = -1.0f;
            e->fMessageTime = 0.0f;
        }
    }
    if (bZ) return;
    if (tqInput_KeyPressed(TQ_KEY_F5) && tqEngine_Screenshot()) {
        e->fHintTime = 0.6f;
        e->fHintColor[0] = 0.0f;
        e->fHintColor[1] = 0.0f;
        e->fHintColor[2] = 1.0f;
    }
}
