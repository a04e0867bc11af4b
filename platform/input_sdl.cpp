// SDL2 backend of the input devices: SDL's keyboard state mapped to set-1 scan codes, the
// relative mouse standing in for the exclusive mouse, wheel notches times 120.
//
// SDL updates its keyboard and mouse state while it gathers events, independently of the
// window's pump, so a read gathers events first. Wheel motion exists only as events; a watch
// adds it up as the events arrive, and it also notes every key and button that goes down, so
// that a tap released before the next read still reaches that read.
#include <SDL2/SDL.h>

#include <cstring>

#include "core/log.h"
#include "platform/input_local.h"
#include "platform/keys.h"
#include "platform/window.h"

namespace {
const char* const kInitName = "tqInput_Init";

int s_bOpen = 0;
// Kept from tqInputDevice_Open until tqInputDevice_AcquireMouse, which is where the capture
// actually happens.
int s_bExclusive = 0;
// Wheel motion in units of 120 per notch, added by WatchEvents and handed over, then zeroed, by
// tqInputDevice_ReadMouse.
int s_iWheelSum = 0;
// Indexed by TQ_KEY_* code, 0x80 for a press. The index is an unsigned char, so it cannot leave
// the 256 entries.
unsigned char s_aucPressedKeys[256];   // went down since the last read (events)
unsigned char s_aucPressedButtons[4];
// Built from kScanPairs on open. 0 means the scancode has no key, which works because no TQ_KEY_*
// code is 0.
unsigned char s_aucScanToKey[SDL_NUM_SCANCODES];

struct ScanPair {
    SDL_Scancode iScan;
    int iKey;
};

// Read in both directions: tqInputDevice_Open turns it into s_aucScanToKey, and
// tqInput_PostDeviceEvent searches it by key. Two scancodes may share a key, as both backslash
// positions do, but a scancode should appear once, since a later entry would overwrite the earlier
// one.
const ScanPair kScanPairs[] = {
    {SDL_SCANCODE_ESCAPE, TQ_KEY_ESCAPE}, {SDL_SCANCODE_1, TQ_KEY_1}, {SDL_SCANCODE_2, TQ_KEY_2},
    {SDL_SCANCODE_3, TQ_KEY_3}, {SDL_SCANCODE_4, TQ_KEY_4}, {SDL_SCANCODE_5, TQ_KEY_5},
    {SDL_SCANCODE_6, TQ_KEY_6}, {SDL_SCANCODE_7, TQ_KEY_7}, {SDL_SCANCODE_8, TQ_KEY_8},
    {SDL_SCANCODE_9, TQ_KEY_9}, {SDL_SCANCODE_0, TQ_KEY_0}, {SDL_SCANCODE_MINUS, TQ_KEY_MINUS},
    {SDL_SCANCODE_EQUALS, TQ_KEY_EQUALS}, {SDL_SCANCODE_BACKSPACE, TQ_KEY_BACK},
    {SDL_SCANCODE_TAB, TQ_KEY_TAB}, {SDL_SCANCODE_Q, TQ_KEY_Q}, {SDL_SCANCODE_W, TQ_KEY_W},
    {SDL_SCANCODE_E, TQ_KEY_E}, {SDL_SCANCODE_R, TQ_KEY_R}, {SDL_SCANCODE_T, TQ_KEY_T},
    {SDL_SCANCODE_Y, TQ_KEY_Y}, {SDL_SCANCODE_U, TQ_KEY_U}, {SDL_SCANCODE_I, TQ_KEY_I},
    {SDL_SCANCODE_O, TQ_KEY_O}, {SDL_SCANCODE_P, TQ_KEY_P},
    {SDL_SCANCODE_LEFTBRACKET, TQ_KEY_LBRACKET}, {SDL_SCANCODE_RIGHTBRACKET, TQ_KEY_RBRACKET},
    {SDL_SCANCODE_RETURN, TQ_KEY_RETURN}, {SDL_SCANCODE_LCTRL, TQ_KEY_LCONTROL},
    {SDL_SCANCODE_A, TQ_KEY_A}, {SDL_SCANCODE_S, TQ_KEY_S}, {SDL_SCANCODE_D, TQ_KEY_D},
    {SDL_SCANCODE_F, TQ_KEY_F}, {SDL_SCANCODE_G, TQ_KEY_G}, {SDL_SCANCODE_H, TQ_KEY_H},
    {SDL_SCANCODE_J, TQ_KEY_J}, {SDL_SCANCODE_K, TQ_KEY_K}, {SDL_SCANCODE_L, TQ_KEY_L},
    {SDL_SCANCODE_SEMICOLON, TQ_KEY_SEMICOLON}, {SDL_SCANCODE_APOSTROPHE, TQ_KEY_APOSTROPHE},
    {SDL_SCANCODE_GRAVE, TQ_KEY_GRAVE}, {SDL_SCANCODE_LSHIFT, TQ_KEY_LSHIFT},
    {SDL_SCANCODE_BACKSLASH, TQ_KEY_BACKSLASH}, {SDL_SCANCODE_NONUSHASH, TQ_KEY_BACKSLASH},
    {SDL_SCANCODE_Z, TQ_KEY_Z}, {SDL_SCANCODE_X, TQ_KEY_X}, {SDL_SCANCODE_C, TQ_KEY_C},
    {SDL_SCANCODE_V, TQ_KEY_V}, {SDL_SCANCODE_B, TQ_KEY_B}, {SDL_SCANCODE_N, TQ_KEY_N},
    {SDL_SCANCODE_M, TQ_KEY_M}, {SDL_SCANCODE_COMMA, TQ_KEY_COMMA},
    {SDL_SCANCODE_PERIOD, TQ_KEY_PERIOD}, {SDL_SCANCODE_SLASH, TQ_KEY_SLASH},
    {SDL_SCANCODE_RSHIFT, TQ_KEY_RSHIFT}, {SDL_SCANCODE_KP_MULTIPLY, TQ_KEY_MULTIPLY},
    {SDL_SCANCODE_LALT, TQ_KEY_LMENU}, {SDL_SCANCODE_SPACE, TQ_KEY_SPACE},
    {SDL_SCANCODE_CAPSLOCK, TQ_KEY_CAPITAL}, {SDL_SCANCODE_F1, TQ_KEY_F1},
    {SDL_SCANCODE_F2, TQ_KEY_F2}, {SDL_SCANCODE_F3, TQ_KEY_F3}, {SDL_SCANCODE_F4, TQ_KEY_F4},
    {SDL_SCANCODE_F5, TQ_KEY_F5}, {SDL_SCANCODE_F6, TQ_KEY_F6}, {SDL_SCANCODE_F7, TQ_KEY_F7},
    {SDL_SCANCODE_F8, TQ_KEY_F8}, {SDL_SCANCODE_F9, TQ_KEY_F9}, {SDL_SCANCODE_F10, TQ_KEY_F10},
    {SDL_SCANCODE_NUMLOCKCLEAR, TQ_KEY_NUMLOCK}, {SDL_SCANCODE_SCROLLLOCK, TQ_KEY_SCROLL},
    {SDL_SCANCODE_KP_7, TQ_KEY_NUMPAD7}, {SDL_SCANCODE_KP_8, TQ_KEY_NUMPAD8},
    {SDL_SCANCODE_KP_9, TQ_KEY_NUMPAD9}, {SDL_SCANCODE_KP_MINUS, TQ_KEY_SUBTRACT},
    {SDL_SCANCODE_KP_4, TQ_KEY_NUMPAD4}, {SDL_SCANCODE_KP_5, TQ_KEY_NUMPAD5},
    {SDL_SCANCODE_KP_6, TQ_KEY_NUMPAD6}, {SDL_SCANCODE_KP_PLUS, TQ_KEY_ADD},
    {SDL_SCANCODE_KP_1, TQ_KEY_NUMPAD1}, {SDL_SCANCODE_KP_2, TQ_KEY_NUMPAD2},
    {SDL_SCANCODE_KP_3, TQ_KEY_NUMPAD3}, {SDL_SCANCODE_KP_0, TQ_KEY_NUMPAD0},
    {SDL_SCANCODE_KP_PERIOD, TQ_KEY_DECIMAL}, {SDL_SCANCODE_NONUSBACKSLASH, TQ_KEY_OEM_102},
    {SDL_SCANCODE_F11, TQ_KEY_F11}, {SDL_SCANCODE_F12, TQ_KEY_F12},
    {SDL_SCANCODE_F13, TQ_KEY_F13}, {SDL_SCANCODE_F14, TQ_KEY_F14},
    {SDL_SCANCODE_F15, TQ_KEY_F15}, {SDL_SCANCODE_INTERNATIONAL2, TQ_KEY_KANA},
    {SDL_SCANCODE_INTERNATIONAL4, TQ_KEY_CONVERT}, {SDL_SCANCODE_INTERNATIONAL5, TQ_KEY_NOCONVERT},
    {SDL_SCANCODE_INTERNATIONAL3, TQ_KEY_YEN}, {SDL_SCANCODE_KP_EQUALS, TQ_KEY_NUMPADEQUALS},
    {SDL_SCANCODE_KP_ENTER, TQ_KEY_NUMPADENTER}, {SDL_SCANCODE_RCTRL, TQ_KEY_RCONTROL},
    {SDL_SCANCODE_KP_COMMA, TQ_KEY_NUMPADCOMMA}, {SDL_SCANCODE_KP_DIVIDE, TQ_KEY_DIVIDE},
    {SDL_SCANCODE_PRINTSCREEN, TQ_KEY_SYSRQ}, {SDL_SCANCODE_RALT, TQ_KEY_RMENU},
    {SDL_SCANCODE_PAUSE, TQ_KEY_PAUSE}, {SDL_SCANCODE_HOME, TQ_KEY_HOME},
    {SDL_SCANCODE_UP, TQ_KEY_UP}, {SDL_SCANCODE_PAGEUP, TQ_KEY_PRIOR},
    {SDL_SCANCODE_LEFT, TQ_KEY_LEFT}, {SDL_SCANCODE_RIGHT, TQ_KEY_RIGHT},
    {SDL_SCANCODE_END, TQ_KEY_END}, {SDL_SCANCODE_DOWN, TQ_KEY_DOWN},
    {SDL_SCANCODE_PAGEDOWN, TQ_KEY_NEXT}, {SDL_SCANCODE_INSERT, TQ_KEY_INSERT},
    {SDL_SCANCODE_DELETE, TQ_KEY_DELETE}, {SDL_SCANCODE_LGUI, TQ_KEY_LWIN},
    {SDL_SCANCODE_RGUI, TQ_KEY_RWIN}, {SDL_SCANCODE_APPLICATION, TQ_KEY_APPS},
};

// Slot in rgbButtons and s_aucPressedButtons. SDL numbers the middle button before the right one,
// so the order has to be translated; -1 marks buttons without a slot.
int ButtonIndex(Uint8 uiButton) {
    switch (uiButton) {
        case SDL_BUTTON_LEFT: return 0;
        case SDL_BUTTON_RIGHT: return 1;
        case SDL_BUTTON_MIDDLE: return 2;
        case SDL_BUTTON_X1: return 3;
        default: return -1;
    }
}

// Runs inside SDL whenever an event is added to the queue, by a pump or by SDL_PushEvent. It only
// records, and the event still reaches the queue for the window's own handling.
int WatchEvents(void* pUser, SDL_Event* pEvent) {
    // Auto-repeat is skipped, so a held key counts as one press, not as a new one at each repeat.
    if (pEvent->type == SDL_KEYDOWN && !pEvent->key.repeat) {
        int iScan = pEvent->key.keysym.scancode;
        if (iScan >= 0 && iScan < SDL_NUM_SCANCODES && s_aucScanToKey[iScan]) {
            s_aucPressedKeys[s_aucScanToKey[iScan]] = 0x80;
        }
    } else if (pEvent->type == SDL_MOUSEBUTTONDOWN) {
        int i = ButtonIndex(pEvent->button.button);
        if (i >= 0) s_aucPressedButtons[i] = 0x80;
    } else if (pEvent->type == SDL_MOUSEWHEEL) {
        int iNotches = pEvent->wheel.y;
        // With flipped ("natural") scrolling SDL reports the opposite sign; negating restores the
        // wheel's physical direction. For example, y = -2 flipped becomes 2 notches and adds 240.
        if (pEvent->wheel.direction == SDL_MOUSEWHEEL_FLIPPED) iNotches = -iNotches;
        s_iWheelSum += iNotches * 120;
    }
    return 0;
}

int HasFocus() {
    SDL_Window* pFocus = SDL_GetKeyboardFocus();
    // The null tests come first so that no focus at all can never compare equal to a missing
    // native window.
    return pFocus && pWindow && pFocus == (SDL_Window*)pWindow->pNativeWindow;
}
}  // namespace

int tqInputDevice_Open(int bExclusive) {
    if (!pWindow || !pWindow->pNativeWindow || !SDL_WasInit(SDL_INIT_VIDEO)) {
        tqCore_LogError(kInitName, "!no window for the input devices\n");
        return 0;
    }
    memset(s_aucScanToKey, 0, sizeof(s_aucScanToKey));
    for (const ScanPair& p : kScanPairs) s_aucScanToKey[p.iScan] = (unsigned char)p.iKey;
    s_bExclusive = bExclusive;
    s_iWheelSum = 0;
    memset(s_aucPressedKeys, 0, sizeof(s_aucPressedKeys));
    memset(s_aucPressedButtons, 0, sizeof(s_aucPressedButtons));
    // Added last, once the table and the sums are ready, because events can arrive from here on.
    // SDL keeps one entry per add, so each open needs its close before the next, or notches would
    // be counted twice.
    SDL_AddEventWatch(&WatchEvents, nullptr);
    s_bOpen = 1;
    return 1;
}

// SDL's keyboard state needs no capture, so this only reports whether the devices are open.
int tqInputDevice_AcquireKeyboard() { return s_bOpen; }

int tqInputDevice_AcquireMouse() {
    if (!s_bOpen || !pWindow) return 0;
    // The off-screen driver has no pointer to capture; the mouse is still read.
    if (s_bExclusive && !pWindow->bHeadless) SDL_SetRelativeMouseMode(SDL_TRUE);
    // Reading resets SDL's relative motion; the discarded result keeps movement made before the
    // acquire out of the first read.
    SDL_GetRelativeMouseState(nullptr, nullptr);
    return 1;
}

// pKeys must hold 256 bytes. On a 0 return it is left untouched, so the caller still has the
// previous state.
int tqInputDevice_ReadKeyboard(unsigned char* pKeys) {
    if (!s_bOpen || !pWindow) return 0;
    // Comes before the focus test so that a focus change waiting in the system is already seen by
    // it. The pump also runs WatchEvents, which brings presses and wheel up to date.
    SDL_PumpEvents();
    // A window without the focus reads as a lost device does: the state stays as it was.
    if (!HasFocus() && !pWindow->bHeadless) return 0;
    int nScans = 0;
    // The array belongs to SDL and is indexed by scancode; it must not be freed.
    const Uint8* pState = SDL_GetKeyboardState(&nScans);
    memset(pKeys, 0, 256);
    for (int i = 0; i < nScans && i < SDL_NUM_SCANCODES; i++) {
        // Keys are only set here, never cleared, so of two scancodes sharing a key either one held
        // is enough.
        if (pState[i] && s_aucScanToKey[i]) pKeys[s_aucScanToKey[i]] = 0x80;
    }
    return 1;
}

// Does not pump: motion, buttons and wheel are as of the last gathering of events, for instance by
// tqInputDevice_ReadKeyboard just before.
int tqInputDevice_ReadMouse(tqMouseState* pMouse) {
    if (!s_bOpen || !pWindow) return 0;
    if (!HasFocus() && !pWindow->bHeadless) {
        // Buttons keep their state like the keys; motion that was not read did not happen.
        pMouse->lX = pMouse->lY = pMouse->lZ = 0;
        return 0;
    }
    int iX = 0, iY = 0;
    // Gives the motion since the previous call and resets it, so a second read without new events
    // yields 0, 0.
    Uint32 uiButtons = SDL_GetRelativeMouseState(&iX, &iY);
    pMouse->lX = iX;
    pMouse->lY = iY;
    pMouse->lZ = s_iWheelSum;
    s_iWheelSum = 0;
    pMouse->rgbButtons[0] = (uiButtons & SDL_BUTTON_LMASK) ? 0x80 : 0;
    pMouse->rgbButtons[1] = (uiButtons & SDL_BUTTON_RMASK) ? 0x80 : 0;
    pMouse->rgbButtons[2] = (uiButtons & SDL_BUTTON_MMASK) ? 0x80 : 0;
    pMouse->rgbButtons[3] = (uiButtons & SDL_BUTTON_X1MASK) ? 0x80 : 0;
    return 1;
}

// Call after the state reads, whose pump collects the events. A key pressed and released within
// one pump reads as up in the keyboard state but is 0x80 here. The outputs take 256 and 4 bytes
// and are overwritten, not merged.
void tqInputDevice_ReadPresses(unsigned char* pKeys, unsigned char* pButtons) {
    if (!s_bOpen) return;
    // Without the focus nothing was pressed for the viewer, as the state reads.
    if (!pWindow || HasFocus() || pWindow->bHeadless) {
        memcpy(pKeys, s_aucPressedKeys, sizeof(s_aucPressedKeys));
        memcpy(pButtons, s_aucPressedButtons, sizeof(s_aucPressedButtons));
    }
    // Cleared even when nothing was copied, so a press made without the focus does not surface
    // once the focus returns.
    memset(s_aucPressedKeys, 0, sizeof(s_aucPressedKeys));
    memset(s_aucPressedButtons, 0, sizeof(s_aucPressedButtons));
}

// Codes from 0 up are TQ_KEY_* keys; negative ones are buttons, -1 for slot 0 (left) to -4 for
// slot 3 (X1).
void tqInput_PostDeviceEvent(int iCode, int bDown) {
    if (!s_bOpen) return;
    SDL_Event event;
    // Zeroing also leaves key.repeat at 0, without which WatchEvents would ignore a posted key
    // press.
    memset(&event, 0, sizeof(event));
    if (iCode < 0) {
        static const Uint8 kButtons[4] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE, SDL_BUTTON_X1};
        // For example, -3 gives i = 2, the middle button; -5 gives 4 and is dropped.
        int i = -1 - iCode;
        if (i > 3) return;
        event.type = bDown ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        event.button.button = kButtons[i];
        event.button.state = bDown ? SDL_PRESSED : SDL_RELEASED;
    } else {
        const ScanPair* pPair = nullptr;
        for (const ScanPair& p : kScanPairs) {
            // The first match wins, so TQ_KEY_BACKSLASH is posted as SDL_SCANCODE_BACKSLASH, not
            // as the NONUSHASH position.
            if (p.iKey == iCode) {
                pPair = &p;
                break;
            }
        }
        if (!pPair) return;
        event.type = bDown ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.keysym.scancode = pPair->iScan;
        event.key.state = bDown ? SDL_PRESSED : SDL_RELEASED;
    }
    // Pushing runs WatchEvents at once, so a posted press shows up in tqInputDevice_ReadPresses.
    // SDL's keyboard and mouse state is not changed by it, so the state reads do not show the key
    // or button as held.
    SDL_PushEvent(&event);
}

void tqInputDevice_Close() {
    if (!s_bOpen) return;
    // SDL finds the watch by function and user pointer together, so both must match those given in
    // tqInputDevice_Open.
    SDL_DelEventWatch(&WatchEvents, nullptr);
    // The video subsystem may already have been shut down by now, and the mouse mode belongs to
    // it.
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_SetRelativeMouseMode(SDL_FALSE);
    s_bOpen = 0;
}
