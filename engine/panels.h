// Fixed 2D screens of the engine: the loading screen, whose frames the renderer draws.
#pragma once

// One refresh of the loading screen: black, the product title (string 1) and version, and
// either the given texts or, for a fraction above 0, "<string 8> <percent> %". The first call
// of a run fades the screen in over 1.4 s of timer time before it returns; later calls draw one
// frame each. Every frame is presented. Texts may be null.
void tqEngine_DrawProgress(float fFraction, const char* pstrText1, const char* pstrText2);
