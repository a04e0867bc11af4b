// DirectInput 7 backend of the input devices: the system keyboard and mouse read as raw
// device states, whose key bytes are already the set-1 scan codes of platform/keys.h and whose
// mouse state has the layout of tqMouseState.
//
// Cooperation: keyboard shared, mouse exclusive when asked (then the system hides and captures
// the cursor while the window is in front), both only in the foreground and without the
// Windows key. A device loses its acquisition when the window loses the focus; the window's
// focus callbacks acquire it again. Both devices also keep a buffer of their changes, so that a
// key or button pressed and released between two frames is still seen as pressed.
#define DIRECTINPUT_VERSION 0x0700
#include <windows.h>
#include <dinput.h>

#include <cstring>

#include "core/log.h"
#include "platform/input_local.h"
#include "platform/window.h"

namespace {
const char* const kInitName = "tqInput_Init";

LPDIRECTINPUTA s_pDirectInput = nullptr;
LPDIRECTINPUTDEVICEA s_pKeyboard = nullptr;
LPDIRECTINPUTDEVICEA s_pMouse = nullptr;

static_assert(sizeof(DIMOUSESTATE) == sizeof(tqMouseState), "mouse state layouts differ");

// Changes a device keeps between two reads; more within one frame are lost, not harmful.
const DWORD kBufferedChanges = 64;

// Marks (0x80) in pOut[iOffset - iFirst] every change to down that the device buffered.
void ReadBufferedPresses(LPDIRECTINPUTDEVICEA pDevice, DWORD uiFirst, DWORD uiCount, unsigned char* pOut) {
    if (!pDevice) return;
    DIDEVICEOBJECTDATA aData[kBufferedChanges];
    DWORD nItems = kBufferedChanges;
    if (FAILED(pDevice->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), aData, &nItems, 0))) return;
    for (DWORD i = 0; i < nItems; i++) {
        if (!(aData[i].dwData & 0x80) || aData[i].dwOfs < uiFirst) continue;
        DWORD uiIndex = aData[i].dwOfs - uiFirst;
        if (uiIndex < uiCount) pOut[uiIndex] = 0x80;
    }
}

// The error texts carry no line feed: the next log line continues them.
int OpenDevice(REFGUID guid, LPCDIDATAFORMAT pFormat, DWORD uiCoop, LPDIRECTINPUTDEVICEA* ppDevice) {
    HWND hWnd = (HWND)pWindow->pNativeWindow;
    if (FAILED(s_pDirectInput->CreateDevice(guid, ppDevice, nullptr))) {
        tqCore_LogError(kInitName, "!IDirectInput_CreateDevice");
        return 0;
    }
    if (FAILED((*ppDevice)->SetDataFormat(pFormat))) {
        tqCore_LogError(kInitName, "!IDirectInputDevice_SetDataFormat");
        return 0;
    }
    if (FAILED((*ppDevice)->SetCooperativeLevel(hWnd, uiCoop))) {
        tqCore_LogError(kInitName, "!IDirectInputDevice_SetCooperativeLevel");
        return 0;
    }
    DIPROPDWORD buffer;
    memset(&buffer, 0, sizeof(buffer));
    buffer.diph.dwSize = sizeof(buffer);
    buffer.diph.dwHeaderSize = sizeof(buffer.diph);
    buffer.diph.dwHow = DIPH_DEVICE;
    buffer.dwData = kBufferedChanges;
    // Without the buffer the device still gives its state; only the short taps go unseen.
    (*ppDevice)->SetProperty(DIPROP_BUFFERSIZE, &buffer.diph);
    return 1;
}
}  // namespace

int tqInputDevice_Open(int bExclusive) {
    if (!pWindow || !pWindow->pNativeWindow) {
        tqCore_LogError(kInitName, "!no window for the input devices\n");
        return 0;
    }
    if (FAILED(DirectInputCreateA(GetModuleHandleA(nullptr), DIRECTINPUT_VERSION, &s_pDirectInput, nullptr))) {
        tqCore_LogError(kInitName, "!DirectInputCreate");
        return 0;
    }
    const DWORD uiShared = DISCL_NONEXCLUSIVE | DISCL_FOREGROUND | DISCL_NOWINKEY;
    const DWORD uiExclusive = DISCL_EXCLUSIVE | DISCL_FOREGROUND | DISCL_NOWINKEY;
    if (!OpenDevice(GUID_SysKeyboard, &c_dfDIKeyboard, uiShared, &s_pKeyboard)) return 0;
    if (!OpenDevice(GUID_SysMouse, &c_dfDIMouse, bExclusive ? uiExclusive : uiShared, &s_pMouse)) return 0;
    return 1;
}

int tqInputDevice_AcquireKeyboard() { return s_pKeyboard && SUCCEEDED(s_pKeyboard->Acquire()); }

int tqInputDevice_AcquireMouse() { return s_pMouse && SUCCEEDED(s_pMouse->Acquire()); }

int tqInputDevice_ReadKeyboard(unsigned char* pKeys) {
    return s_pKeyboard && SUCCEEDED(s_pKeyboard->GetDeviceState(256, pKeys));
}

int tqInputDevice_ReadMouse(tqMouseState* pMouse) {
    DIMOUSESTATE state;
    if (!s_pMouse || FAILED(s_pMouse->GetDeviceState(sizeof(state), &state))) {
        // Motion that was not read did not happen; buttons keep their state like the keys.
        pMouse->lX = pMouse->lY = pMouse->lZ = 0;
        return 0;
    }
    pMouse->lX = state.lX;
    pMouse->lY = state.lY;
    pMouse->lZ = state.lZ;
    memcpy(pMouse->rgbButtons, state.rgbButtons, sizeof(pMouse->rgbButtons));
    return 1;
}

void tqInputDevice_ReadPresses(unsigned char* pKeys, unsigned char* pButtons) {
    ReadBufferedPresses(s_pKeyboard, 0, 256, pKeys);
    ReadBufferedPresses(s_pMouse, DIMOFS_BUTTON0, 4, pButtons);
}

void tqInputDevice_Close() {
    LPDIRECTINPUTDEVICEA* appDevices[2] = {&s_pKeyboard, &s_pMouse};
    for (LPDIRECTINPUTDEVICEA* ppDevice : appDevices) {
        if (!*ppDevice) continue;
        (*ppDevice)->Unacquire();
        (*ppDevice)->Release();
        *ppDevice = nullptr;
    }
    if (s_pDirectInput) s_pDirectInput->Release();
    s_pDirectInput = nullptr;
}

void tqInput_PostDeviceEvent(int iCode, int bDown) {
    INPUT input;
    memset(&input, 0, sizeof(input));
    if (iCode < 0) {
        static const DWORD kDown[4] = {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_MIDDLEDOWN,
                                       MOUSEEVENTF_XDOWN};
        static const DWORD kUp[4] = {MOUSEEVENTF_LEFTUP, MOUSEEVENTF_RIGHTUP, MOUSEEVENTF_MIDDLEUP, MOUSEEVENTF_XUP};
        int i = -1 - iCode;
        if (i > 3) return;
        input.type = INPUT_MOUSE;
        input.mi.dwFlags = bDown ? kDown[i] : kUp[i];
        if (i == 3) input.mi.mouseData = XBUTTON1;
    } else {
        if (iCode > 255) return;
        // The key codes are set-1 scan codes; codes above 127 are the extended ones.
        input.type = INPUT_KEYBOARD;
        input.ki.wScan = (WORD)(iCode & 0x7f);
        input.ki.dwFlags = KEYEVENTF_SCANCODE | (iCode & 0x80 ? KEYEVENTF_EXTENDEDKEY : 0) |
                           (bDown ? 0 : KEYEVENTF_KEYUP);
    }
    SendInput(1, &input, sizeof(INPUT));
}
