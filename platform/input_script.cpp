// Input script player: parses the step text of input.h and hands out one state per read.
//
// Steps are kept in one block; each holds its held keys as a 256-bit set. A step measured in
// seconds uses the timer's running time, so it lasts as long in a slow run as in a fast one.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/mem.h"
#include "platform/input_local.h"
#include "platform/keys.h"
#include "platform/timer.h"
#include "platform/window.h"

namespace {
// Turns script text into an array of steps and plays them back, one state per read.
// tqInputScript_Parse cuts the text into lines; ParseLine gives the first token of a line to
// ParseDuration and the others to ParseItem, which gather into one Step. The first bad line
// discards the whole script. tqInputScript_Next then uses iStep and iReadsInStep to decide whether
// to move on before it writes the state of the step. The position only moves forward, so a script
// plays once.
const char* const kName = "tqInput_LoadScript";
const int kMaxSteps = 100000;
const int kMaxLine = 1024;

enum { FOCUS_NONE = 0, FOCUS_LOSE = 1, FOCUS_REGAIN = 2 };

struct Step {
    int iFrames;        // reads of the step, or 0 when measured in seconds
    float fSeconds;
    // Code v sits in byte v >> 3 at bit v & 7: code 44 is bit 4 of byte 5, and code 255 is the
    // last bit of byte 31.
    unsigned char aucKeys[32];
    int iMoveX, iMoveY, iWheel;
    unsigned char aucButtons[4];
    unsigned char aucTapKeys[32];    // pressed and released before the step's first read
    unsigned char aucClicks[4];
    int iFocus;
};
}  // namespace

struct tqInputScript {
    int nSteps;
    Step* pSteps;
    int iStep;          // current step; nSteps once over
    // 0 marks a step that has not begun, which triggers its taps, clicks, focus event and clock
    // start.
    int iReadsInStep;   // reads already given by the current step
    float fStepStart;   // timer time at the step's first read
};

namespace {
// Accepts a number only when it fills the whole string and lies within the limits, so "12x" and ""
// fail. errno is cleared first because strtol sets it on overflow but does not reset it.
int ParseInt(const char* pstrText, int iMin, int iMax, int* piOut) {
    char* pEnd = nullptr;
    errno = 0;
    long v = strtol(pstrText, &pEnd, 10);
    if (errno || pEnd == pstrText || *pEnd || v < iMin || v > iMax) return 0;
    *piOut = (int)v;
    return 1;
}

// The duration token: "<n>" reads or "<x>s" seconds.
int ParseDuration(const char* pstrToken, Step* s) {
    size_t n = strlen(pstrToken);
    if (n > 1 && pstrToken[n - 1] == 's') {
        char szNumber[64];
        if (n - 1 >= sizeof(szNumber)) return 0;
        memcpy(szNumber, pstrToken, n - 1);
        szNumber[n - 1] = 0;
        char* pEnd = nullptr;
        float f = strtof(szNumber, &pEnd);
        // Written as !(f >= 0) so that NaN is refused too; the upper limit of one day also refuses
        // infinity. "0s" passes and still gives one read.
        if (pEnd == szNumber || *pEnd || !(f >= 0.0f) || f > 86400.0f) return 0;
        s->fSeconds = f;
        s->iFrames = 0;
        return 1;
    }
    // The minimum is 1 because iFrames == 0 marks a step measured in seconds.
    if (!ParseInt(pstrToken, 1, 100000000, &s->iFrames)) return 0;
    return 1;
}

// Adds one token to what the step already holds, so several keys and buttons combine, while a
// second "move:" or "wheel:" replaces the first. Tokens with a prefix are tried before plain key
// names.
int ParseItem(const char* pstrToken, Step* s) {
    int v;
    if (strncmp(pstrToken, "key:", 4) == 0) {
        if (!ParseInt(pstrToken + 4, 1, 255, &v)) return 0;
        s->aucKeys[v >> 3] |= (unsigned char)(1 << (v & 7));
        return 1;
    }
    if (strncmp(pstrToken, "move:", 5) == 0) {
        char szPair[64];
        size_t n = strlen(pstrToken + 5);
        if (n == 0 || n >= sizeof(szPair)) return 0;
        // n + 1 takes the terminator along. Cutting at the comma then leaves two strings: "5,-3"
        // becomes "5" and "-3".
        memcpy(szPair, pstrToken + 5, n + 1);
        char* pComma = strchr(szPair, ',');
        if (!pComma) return 0;
        *pComma = 0;
        return ParseInt(szPair, -100000, 100000, &s->iMoveX) &&
               ParseInt(pComma + 1, -100000, 100000, &s->iMoveY);
    }
    if (strncmp(pstrToken, "tap:", 4) == 0) {
        v = tqKey_FromName(pstrToken + 4);
        if (!v) return 0;
        s->aucTapKeys[v >> 3] |= (unsigned char)(1 << (v & 7));
        return 1;
    }
    if (strncmp(pstrToken, "click:", 6) == 0) {
        if (!ParseInt(pstrToken + 6, 0, 3, &v)) return 0;
        s->aucClicks[v] = 0x80;
        return 1;
    }
    if (strncmp(pstrToken, "wheel:", 6) == 0) return ParseInt(pstrToken + 6, -120000, 120000, &s->iWheel);
    if (strncmp(pstrToken, "button:", 7) == 0) {
        if (!ParseInt(pstrToken + 7, 0, 3, &v)) return 0;
        s->aucButtons[v] = 0x80;
        return 1;
    }
    if (strcmp(pstrToken, "lose-focus") == 0) {
        s->iFocus = FOCUS_LOSE;
        return 1;
    }
    if (strcmp(pstrToken, "regain-focus") == 0) {
        s->iFocus = FOCUS_REGAIN;
        return 1;
    }
    v = tqKey_FromName(pstrToken);
    if (!v) return 0;
    s->aucKeys[v >> 3] |= (unsigned char)(1 << (v & 7));
    return 1;
}

// Parses one line into *s; returns 1 for a step, 0 for a blank or comment line, -1 on error
// (logged).
int ParseLine(char* pstrLine, int iLine, const char* pstrOrigin, Step* s) {
    char* pHash = strchr(pstrLine, '#');
    if (pHash) *pHash = 0;
    // Clears whatever the line does not name. A blank or comment line leaves its slot unused, and
    // the next line is parsed into the same slot.
    memset(s, 0, sizeof(*s));
    char* pSave = nullptr;
    // strtok_r writes into the line, so it must be a private copy. Having "\r" among the
    // separators lets files with Windows line ends parse.
    char* pToken = strtok_r(pstrLine, " \t\r\n", &pSave);
    if (!pToken) return 0;
    if (!ParseDuration(pToken, s)) {
        tqCore_LogError(kName, "!%s line %d: '%s' is not a duration\n", pstrOrigin, iLine, pToken);
        return -1;
    }
    while ((pToken = strtok_r(nullptr, " \t\r\n", &pSave)) != nullptr) {
        if (!ParseItem(pToken, s)) {
            tqCore_LogError(kName, "!%s line %d: '%s' is not a key or input\n", pstrOrigin, iLine, pToken);
            return -1;
        }
    }
    return 1;
}
}  // namespace

tqInputScript* tqInputScript_Parse(const char* pstrText, const char* pstrOrigin) {
    if (!pstrText) return nullptr;
    // First pass counts the lines, which bounds the steps.
    int nLines = 1;
    for (const char* p = pstrText; *p; p++) {
        if (*p == '\n') nLines++;
    }
    // Blank and comment lines count towards this limit as well, since the array is sized by lines,
    // not by steps.
    if (nLines > kMaxSteps) {
        tqCore_LogError(kName, "!%s: more than %d lines\n", pstrOrigin, kMaxSteps);
        return nullptr;
    }
    tqInputScript* pScript = (tqInputScript*)tqMem_Alloc(sizeof(tqInputScript), "pInput->pScript");
    Step* pSteps = (Step*)tqMem_Alloc(sizeof(Step) * (size_t)nLines, "pScript->pSteps");
    if (!pScript || !pSteps) {
        tqCore_LogError(kName, "!malloc : pScript\n");
        if (pScript) tqMem_Free(pScript);
        if (pSteps) tqMem_Free(pSteps);
        return nullptr;
    }
    // From here tqInputScript_Free releases both blocks. The counters are not set in this
    // function, which relies on the allocation being zeroed.
    pScript->pSteps = pSteps;
    const char* p = pstrText;
    int iLine = 0;
    while (*p) {
        iLine++;
        const char* pEnd = strchr(p, '\n');
        size_t n = pEnd ? (size_t)(pEnd - p) : strlen(p);
        char szLine[kMaxLine];
        if (n >= sizeof(szLine)) {
            tqCore_LogError(kName, "!%s line %d: longer than %d characters\n", pstrOrigin, iLine, kMaxLine - 1);
            tqInputScript_Free(pScript);
            return nullptr;
        }
        memcpy(szLine, p, n);
        szLine[n] = 0;
        int iResult = ParseLine(szLine, iLine, pstrOrigin, &pSteps[pScript->nSteps]);
        if (iResult < 0) {
            tqInputScript_Free(pScript);
            return nullptr;
        }
        if (iResult > 0) pScript->nSteps++;
        // Without a further line feed p lands on the terminator and the loop ends.
        p = pEnd ? pEnd + 1 : p + n;
    }
    return pScript;
}

void tqInputScript_Free(tqInputScript* pScript) {
    if (!pScript) return;
    if (pScript->pSteps) tqMem_Free(pScript->pSteps);
    tqMem_Free(pScript);
}

int tqInputScript_Running(const tqInputScript* pScript) {
    return pScript && pScript->iStep < pScript->nSteps;
}

int tqInputScript_Next(tqInputScript* pScript, unsigned char* pKeys, tqMouseState* pMouse,
                       unsigned char* pPressedKeys, unsigned char* pPressedButtons) {
    // Leave the current step when it has given its reads or its time is up.
    while (pScript->iStep < pScript->nSteps) {
        const Step& s = pScript->pSteps[pScript->iStep];
        if (pScript->iReadsInStep == 0) break;
        int bOver = s.iFrames > 0 ? pScript->iReadsInStep >= s.iFrames
                                  : tqTimer_GetTime() - pScript->fStepStart >= s.fSeconds;
        if (!bOver) break;
        pScript->iStep++;
        pScript->iReadsInStep = 0;
    }
    // Cleared on each call, so keys of the step before are released unless the new step holds them
    // too, and everything is released once the script is over.
    memset(pKeys, 0, 256);
    memset(pMouse, 0, sizeof(*pMouse));
    if (pScript->iStep >= pScript->nSteps) return 0;
    const Step& s = pScript->pSteps[pScript->iStep];
    if (pScript->iReadsInStep == 0) {
        // The clock starts at the first read, not when the previous step was due to end, so a late
        // read does not shorten this step.
        pScript->fStepStart = tqTimer_GetTime();
        if (s.iFocus != FOCUS_NONE) tqWindow_PostFocusEvent(s.iFocus == FOCUS_REGAIN);
        for (int i = 0; i < 256; i++) {
            // Only sets marks, so the caller must pass a zeroed array.
            if (s.aucTapKeys[i >> 3] & (1 << (i & 7))) pPressedKeys[i] = 0x80;
        }
        memcpy(pPressedButtons, s.aucClicks, sizeof(s.aucClicks));
    }
    // Counted after the first-read block; otherwise that block would not run.
    pScript->iReadsInStep++;
    for (int i = 0; i < 256; i++) {
        if (s.aucKeys[i >> 3] & (1 << (i & 7))) pKeys[i] = 0x80;
    }
    pMouse->lX = s.iMoveX;
    pMouse->lY = s.iMoveY;
    pMouse->lZ = s.iWheel;
    memcpy(pMouse->rgbButtons, s.aucButtons, sizeof(pMouse->rgbButtons));
    return 1;
}
