// Input record and its questions, the key-name table, and the choice between the devices and
// a script. The devices themselves are the backend's (input_sdl.cpp).
#include "platform/input.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/mem.h"
#include "platform/input_local.h"
#include "platform/keys.h"
#include "core/core.h"

// Keeps the one input record that the query functions answer from, and refills it on each read
// from either the devices or a script. tqInput_Init allocates it, opens the devices and then loads
// the script file named beforehand, so the name must be set first. tqInput_Read moves the current
// state to the previous one, takes the new state from the active source and folds in short
// presses. The key and button questions then compare the two states without changing them. Before
// initialisation and after shutdown pInput is null, and the questions answer 0.
tqInputRecord* pInput = nullptr;

namespace {
const char* const kInitName = "tqInput_Init";
char s_szScriptFile[512] = "";

// Cooperation flags as the Windows devices take them (non-exclusive | foreground | no
// Windows key; exclusive | foreground | no Windows key); kept for the record and the report.
const int kSharedCoop = 0x16;
const int kExclusiveCoop = 0x15;

// Scripts are small text files; anything larger is not one.
const long kMaxScriptBytes = 1 << 20;

struct KeyName {
    const char* pstrName;
    int iCode;
};

const KeyName kKeyNames[] = {
    {"ESCAPE", TQ_KEY_ESCAPE}, {"1", TQ_KEY_1}, {"2", TQ_KEY_2}, {"3", TQ_KEY_3},
    {"4", TQ_KEY_4}, {"5", TQ_KEY_5}, {"6", TQ_KEY_6}, {"7", TQ_KEY_7}, {"8", TQ_KEY_8},
    {"9", TQ_KEY_9}, {"0", TQ_KEY_0}, {"MINUS", TQ_KEY_MINUS}, {"EQUALS", TQ_KEY_EQUALS},
    {"BACK", TQ_KEY_BACK}, {"TAB", TQ_KEY_TAB}, {"Q", TQ_KEY_Q}, {"W", TQ_KEY_W},
    {"E", TQ_KEY_E}, {"R", TQ_KEY_R}, {"T", TQ_KEY_T}, {"Y", TQ_KEY_Y}, {"U", TQ_KEY_U},
    {"I", TQ_KEY_I}, {"O", TQ_KEY_O}, {"P", TQ_KEY_P}, {"LBRACKET", TQ_KEY_LBRACKET},
    {"RBRACKET", TQ_KEY_RBRACKET}, {"RETURN", TQ_KEY_RETURN}, {"LCONTROL", TQ_KEY_LCONTROL},
    {"A", TQ_KEY_A}, {"S", TQ_KEY_S}, {"D", TQ_KEY_D}, {"F", TQ_KEY_F}, {"G", TQ_KEY_G},
    {"H", TQ_KEY_H}, {"J", TQ_KEY_J}, {"K", TQ_KEY_K}, {"L", TQ_KEY_L},
    {"SEMICOLON", TQ_KEY_SEMICOLON}, {"APOSTROPHE", TQ_KEY_APOSTROPHE}, {"GRAVE", TQ_KEY_GRAVE},
    {"LSHIFT", TQ_KEY_LSHIFT}, {"BACKSLASH", TQ_KEY_BACKSLASH}, {"Z", TQ_KEY_Z},
    {"X", TQ_KEY_X}, {"C", TQ_KEY_C}, {"V", TQ_KEY_V}, {"B", TQ_KEY_B}, {"N", TQ_KEY_N},
    {"M", TQ_KEY_M}, {"COMMA", TQ_KEY_COMMA}, {"PERIOD", TQ_KEY_PERIOD},
    {"SLASH", TQ_KEY_SLASH}, {"RSHIFT", TQ_KEY_RSHIFT}, {"MULTIPLY", TQ_KEY_MULTIPLY},
    {"LMENU", TQ_KEY_LMENU}, {"SPACE", TQ_KEY_SPACE}, {"CAPITAL", TQ_KEY_CAPITAL},
    {"F1", TQ_KEY_F1}, {"F2", TQ_KEY_F2}, {"F3", TQ_KEY_F3}, {"F4", TQ_KEY_F4},
    {"F5", TQ_KEY_F5}, {"F6", TQ_KEY_F6}, {"F7", TQ_KEY_F7}, {"F8", TQ_KEY_F8},
    {"F9", TQ_KEY_F9}, {"F10", TQ_KEY_F10}, {"NUMLOCK", TQ_KEY_NUMLOCK},
    {"SCROLL", TQ_KEY_SCROLL}, {"NUMPAD7", TQ_KEY_NUMPAD7}, {"NUMPAD8", TQ_KEY_NUMPAD8},
    {"NUMPAD9", TQ_KEY_NUMPAD9}, {"SUBTRACT", TQ_KEY_SUBTRACT}, {"NUMPAD4", TQ_KEY_NUMPAD4},
    {"NUMPAD5", TQ_KEY_NUMPAD5}, {"NUMPAD6", TQ_KEY_NUMPAD6}, {"ADD", TQ_KEY_ADD},
    {"NUMPAD1", TQ_KEY_NUMPAD1}, {"NUMPAD2", TQ_KEY_NUMPAD2}, {"NUMPAD3", TQ_KEY_NUMPAD3},
    {"NUMPAD0", TQ_KEY_NUMPAD0}, {"DECIMAL", TQ_KEY_DECIMAL}, {"OEM_102", TQ_KEY_OEM_102},
    {"F11", TQ_KEY_F11}, {"F12", TQ_KEY_F12}, {"F13", TQ_KEY_F13}, {"F14", TQ_KEY_F14},
    {"F15", TQ_KEY_F15}, {"KANA", TQ_KEY_KANA}, {"CONVERT", TQ_KEY_CONVERT},
    {"NOCONVERT", TQ_KEY_NOCONVERT}, {"YEN", TQ_KEY_YEN},
    {"NUMPADEQUALS", TQ_KEY_NUMPADEQUALS}, {"NUMPADENTER", TQ_KEY_NUMPADENTER},
    {"RCONTROL", TQ_KEY_RCONTROL}, {"NUMPADCOMMA", TQ_KEY_NUMPADCOMMA},
    {"DIVIDE", TQ_KEY_DIVIDE}, {"SYSRQ", TQ_KEY_SYSRQ}, {"RMENU", TQ_KEY_RMENU},
    {"PAUSE", TQ_KEY_PAUSE}, {"HOME", TQ_KEY_HOME}, {"UP", TQ_KEY_UP},
    {"PRIOR", TQ_KEY_PRIOR}, {"LEFT", TQ_KEY_LEFT}, {"RIGHT", TQ_KEY_RIGHT},
    {"END", TQ_KEY_END}, {"DOWN", TQ_KEY_DOWN}, {"NEXT", TQ_KEY_NEXT},
    {"INSERT", TQ_KEY_INSERT}, {"DELETE", TQ_KEY_DELETE}, {"LWIN", TQ_KEY_LWIN},
    {"RWIN", TQ_KEY_RWIN}, {"APPS", TQ_KEY_APPS},
    // Aliases after the proper names, so that tqKey_Name gives the proper one.
    {"ESC", TQ_KEY_ESCAPE}, {"ENTER", TQ_KEY_RETURN}, {"BACKSPACE", TQ_KEY_BACK},
    {"LCTRL", TQ_KEY_LCONTROL}, {"RCTRL", TQ_KEY_RCONTROL}, {"LALT", TQ_KEY_LMENU},
    {"RALT", TQ_KEY_RMENU}, {"CAPSLOCK", TQ_KEY_CAPITAL}, {"PGUP", TQ_KEY_PRIOR},
    {"PGDN", TQ_KEY_NEXT}, {"PRINTSCREEN", TQ_KEY_SYSRQ},
};

// Whole file as NUL-terminated text in a block of the memory manager, or null after logging.
char* ReadScriptFile(const char* pstrPath) {
    // Binary mode keeps the size from ftell equal to the bytes fread delivers; a text mode that
    // shortens line ends would make the length check below fail.
    FILE* pFile = fopen(pstrPath, "rb");
    if (!pFile) {
        tqCore_LogError("tqInput_LoadScript", "!fopen : '%s'\n", pstrPath);
        return nullptr;
    }
    char* pstrText = nullptr;
    // Stays -1 when the seek to the end fails, so the size test below catches that case as well as
    // a failing ftell.
    long iSize = -1;
    if (fseek(pFile, 0, SEEK_END) == 0) iSize = ftell(pFile);
    if (iSize < 0 || iSize > kMaxScriptBytes || fseek(pFile, 0, SEEK_SET) != 0) {
        tqCore_LogError("tqInput_LoadScript", "!script size of '%s'\n", pstrPath);
    } else {
        // The extra byte is for the terminator. It is not written here, so the text ends properly
        // only because the block is expected to arrive zeroed.
        pstrText = (char*)tqMem_Alloc((size_t)iSize + 1, "pstrScriptText");
        if (!pstrText) {
            tqCore_LogError("tqInput_LoadScript", "!malloc : pstrScriptText\n");
        } else if (fread(pstrText, 1, (size_t)iSize, pFile) != (size_t)iSize) {
            tqCore_LogError("tqInput_LoadScript", "!fread : '%s'\n", pstrPath);
            tqMem_Free(pstrText);
            pstrText = nullptr;
        }
    }
    fclose(pFile);
    return pstrText;
}
}  // namespace

// Linear search that ignores case, so "esc" and "ESCAPE" give the same code. 0 means an unknown
// name, and the script parser relies on that, so no table entry may carry code 0.
int tqKey_FromName(const char* pstrName) {
    if (!pstrName) return 0;
    for (const KeyName& k : kKeyNames) {
        if (strcasecmp(k.pstrName, pstrName) == 0) return k.iCode;
    }
    return 0;
}

// The first entry with the code wins: TQ_KEY_RETURN gives "RETURN", not the later alias "ENTER".
// An unknown code gives an empty string rather than null, so the result can be printed directly.
const char* tqKey_Name(int iCode) {
    for (const KeyName& k : kKeyNames) {
        if (k.iCode == iCode) return k.pstrName;
    }
    return "";
}

void tqInput_SetScriptFile(const char* pstrPath) {
    tqCore_CopyText(s_szScriptFile, sizeof(s_szScriptFile), pstrPath ? pstrPath : "");
}

int tqInput_Init(int bExclusive) {
    // The record has to exist before the devices are acquired, because the acquire functions store
    // their results in it.
    pInput = (tqInputRecord*)tqMem_Alloc(sizeof(tqInputRecord), "pInput");
    if (!pInput) {
        tqCore_LogError(kInitName, "!malloc : pInput\n");
        return 0;
    }
    pInput->bExclusiveMouse = bExclusive;
    pInput->iKeyboardCoop = kSharedCoop;
    pInput->iMouseCoop = bExclusive ? kExclusiveCoop : kSharedCoop;
    // A failure from here on leaves pInput set; tqInput_Shutdown is what closes the devices and
    // frees the record.
    if (!tqInputDevice_Open(bExclusive)) return 0;
    tqInput_AcquireKeyboard();
    tqInput_AcquireMouse();
    if (s_szScriptFile[0]) {
        char* pstrText = ReadScriptFile(s_szScriptFile);
        if (!pstrText) return 0;
        // The parser turns the text into its own steps and keeps no pointer into it, so the text
        // can be freed whether or not loading succeeded.
        int bLoaded = tqInput_LoadScriptText(pstrText, s_szScriptFile);
        tqMem_Free(pstrText);
        if (!bLoaded) return 0;
        tqCore_Log(kInitName, "Playing input script '%s'\n", s_szScriptFile);
    }
    return 1;
}

int tqInput_LoadScriptText(const char* pstrText, const char* pstrOrigin) {
    if (!pInput) return 0;
    // Parsed before the old script is freed, so a faulty text leaves the current source in place.
    tqInputScript* pScript = tqInputScript_Parse(pstrText, pstrOrigin ? pstrOrigin : "script");
    if (!pScript) return 0;
    if (pInput->pScript) tqInputScript_Free(pInput->pScript);
    pInput->pScript = pScript;
    return 1;
}

int tqInput_ScriptRunning() {
    return pInput && pInput->pScript && tqInputScript_Running(pInput->pScript);
}

void tqInput_Read() {
    tqInputRecord* r = pInput;
    if (!r) return;
    // The copies must come before any source writes. When a keyboard read leaves the keys
    // untouched, both states are then equal and a held key does not count as newly pressed.
    memcpy(r->prevKeys, r->keys, sizeof(r->keys));
    memcpy(r->prevButtons, r->mouse.rgbButtons, sizeof(r->prevButtons));
    unsigned char aucPressed[256] = {};
    unsigned char aucClicked[4] = {};
    // The pointer alone selects the source. It stays set after the last step, so a finished script
    // keeps reporting everything released and the devices are not read again.
    if (r->pScript) {
        tqInputScript_Next(r->pScript, r->keys, &r->mouse, aucPressed, aucClicked);
    } else {
        // A device that cannot be read (no focus) keeps its state; nothing else is examined.
        tqInputDevice_ReadKeyboard(r->keys);
        tqInputDevice_ReadMouse(&r->mouse);
        tqInputDevice_ReadPresses(aucPressed, aucClicked);
    }
    // A press since the read before is a press of this frame, even when the key is up again
    // (or went up and down again) by now; the next read then finds it released.
    for (int i = 0; i < 256; i++) {
        // Setting the current bit and clearing the previous byte makes tqInput_KeyPressed answer 1
        // in both short cases. A tap reads as up, 0x00, and becomes 0x80 with previous 0. A key
        // released and pressed again has 0x80 in both states, and only clearing the previous one
        // shows the new press.
        if (aucPressed[i]) {
            r->keys[i] |= 0x80;
            r->prevKeys[i] = 0;
        }
    }
    for (int i = 0; i < 4; i++) {
        if (aucClicked[i]) {
            r->mouse.rgbButtons[i] |= 0x80;
            r->prevButtons[i] = 0;
        }
    }
    r->bRead = 1;
}

// Returns the masked bit, so a held key gives 128, not 1; test for non-zero instead of comparing
// with 1.
int tqInput_KeyDown(int iCode) {
    if (!pInput || iCode < 0 || iCode > 255) return 0;
    return pInput->keys[iCode] & 0x80;
}

int tqInput_KeyPressed(int iCode) {
    if (!pInput || iCode < 0 || iCode > 255) return 0;
    return (pInput->keys[iCode] & 0x80) && !(pInput->prevKeys[iCode] & 0x80);
}

int tqInput_AnyKeyDown() {
    if (!pInput) return 0;
    for (int i = 0; i < 256; i++) {
        if (pInput->keys[i] & 0x80) return 1;
    }
    return 0;
}

int tqInput_Button(int iIndex) {
    if (!pInput || iIndex < 0 || iIndex > 3) return 0;
    return pInput->mouse.rgbButtons[iIndex];
}

int tqInput_ButtonClicked(int iIndex) {
    if (!pInput || iIndex < 0 || iIndex > 3) return 0;
    return pInput->mouse.rgbButtons[iIndex] != 0 && pInput->prevButtons[iIndex] == 0;
}

int tqInput_MouseX() { return pInput ? pInput->mouse.lX : 0; }
int tqInput_MouseY() { return pInput ? pInput->mouse.lY : 0; }
int tqInput_MouseWheel() { return pInput ? pInput->mouse.lZ : 0; }

// Returns 1 even when the device refuses; the real outcome is in bKeyboardAcquired. The counter
// rises with each call made while the record exists, whatever the outcome.
int tqInput_AcquireKeyboard() {
    if (!pInput) return 1;
    pInput->bKeyboardAcquired = tqInputDevice_AcquireKeyboard();
    pInput->iKeyboardAcquisitions++;
    return 1;
}

int tqInput_AcquireMouse() {
    if (!pInput) return 1;
    pInput->bMouseAcquired = tqInputDevice_AcquireMouse();
    pInput->iMouseAcquisitions++;
    return 1;
}

// This is a full read, not a peek. It shifts the previous state, so a key first seen here is no
// longer newly pressed at the next read if it stays held, and with a script it uses up one read of
// the current step.
int tqInput_EscapeHeld() {
    tqInput_Read();
    return tqInput_KeyDown(TQ_KEY_ESCAPE);
}

// The script is freed before the record, which holds the pointer to it. Clearing pInput makes a
// second call return 1 without doing anything.
int tqInput_Shutdown() {
    if (!pInput) return 1;
    tqInputDevice_Close();
    if (pInput->pScript) tqInputScript_Free(pInput->pScript);
    tqMem_Free(pInput);
    pInput = nullptr;
    return 1;
}
