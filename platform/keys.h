// Keyboard scan codes (set 1, as DirectInput numbers them): the codes by which the viewer
// asks for keys, whatever the backend reads underneath.
#pragma once

enum tqKey {
    TQ_KEY_ESCAPE = 0x01,
    TQ_KEY_1 = 0x02, TQ_KEY_2 = 0x03, TQ_KEY_3 = 0x04, TQ_KEY_4 = 0x05, TQ_KEY_5 = 0x06,
    TQ_KEY_6 = 0x07, TQ_KEY_7 = 0x08, TQ_KEY_8 = 0x09, TQ_KEY_9 = 0x0A, TQ_KEY_0 = 0x0B,
    TQ_KEY_MINUS = 0x0C, TQ_KEY_EQUALS = 0x0D, TQ_KEY_BACK = 0x0E, TQ_KEY_TAB = 0x0F,
    TQ_KEY_Q = 0x10, TQ_KEY_W = 0x11, TQ_KEY_E = 0x12, TQ_KEY_R = 0x13, TQ_KEY_T = 0x14,
    TQ_KEY_Y = 0x15, TQ_KEY_U = 0x16, TQ_KEY_I = 0x17, TQ_KEY_O = 0x18, TQ_KEY_P = 0x19,
    TQ_KEY_LBRACKET = 0x1A, TQ_KEY_RBRACKET = 0x1B, TQ_KEY_RETURN = 0x1C, TQ_KEY_LCONTROL = 0x1D,
    TQ_KEY_A = 0x1E, TQ_KEY_S = 0x1F, TQ_KEY_D = 0x20, TQ_KEY_F = 0x21, TQ_KEY_G = 0x22,
    TQ_KEY_H = 0x23, TQ_KEY_J = 0x24, TQ_KEY_K = 0x25, TQ_KEY_L = 0x26,
    TQ_KEY_SEMICOLON = 0x27, TQ_KEY_APOSTROPHE = 0x28, TQ_KEY_GRAVE = 0x29, TQ_KEY_LSHIFT = 0x2A,
    TQ_KEY_BACKSLASH = 0x2B,
    TQ_KEY_Z = 0x2C, TQ_KEY_X = 0x2D, TQ_KEY_C = 0x2E, TQ_KEY_V = 0x2F, TQ_KEY_B = 0x30,
    TQ_KEY_N = 0x31, TQ_KEY_M = 0x32,
    TQ_KEY_COMMA = 0x33, TQ_KEY_PERIOD = 0x34, TQ_KEY_SLASH = 0x35, TQ_KEY_RSHIFT = 0x36,
    TQ_KEY_MULTIPLY = 0x37, TQ_KEY_LMENU = 0x38, TQ_KEY_SPACE = 0x39, TQ_KEY_CAPITAL = 0x3A,
    TQ_KEY_F1 = 0x3B, TQ_KEY_F2 = 0x3C, TQ_KEY_F3 = 0x3D, TQ_KEY_F4 = 0x3E, TQ_KEY_F5 = 0x3F,
    TQ_KEY_F6 = 0x40, TQ_KEY_F7 = 0x41, TQ_KEY_F8 = 0x42, TQ_KEY_F9 = 0x43, TQ_KEY_F10 = 0x44,
    TQ_KEY_NUMLOCK = 0x45, TQ_KEY_SCROLL = 0x46,
    TQ_KEY_NUMPAD7 = 0x47, TQ_KEY_NUMPAD8 = 0x48, TQ_KEY_NUMPAD9 = 0x49, TQ_KEY_SUBTRACT = 0x4A,
    TQ_KEY_NUMPAD4 = 0x4B, TQ_KEY_NUMPAD5 = 0x4C, TQ_KEY_NUMPAD6 = 0x4D, TQ_KEY_ADD = 0x4E,
    TQ_KEY_NUMPAD1 = 0x4F, TQ_KEY_NUMPAD2 = 0x50, TQ_KEY_NUMPAD3 = 0x51, TQ_KEY_NUMPAD0 = 0x52,
    TQ_KEY_DECIMAL = 0x53, TQ_KEY_OEM_102 = 0x56, TQ_KEY_F11 = 0x57, TQ_KEY_F12 = 0x58,
    TQ_KEY_F13 = 0x64, TQ_KEY_F14 = 0x65, TQ_KEY_F15 = 0x66,
    TQ_KEY_KANA = 0x70, TQ_KEY_CONVERT = 0x79, TQ_KEY_NOCONVERT = 0x7B, TQ_KEY_YEN = 0x7D,
    TQ_KEY_NUMPADEQUALS = 0x8D, TQ_KEY_NUMPADENTER = 0x9C, TQ_KEY_RCONTROL = 0x9D,
    TQ_KEY_NUMPADCOMMA = 0xB3, TQ_KEY_DIVIDE = 0xB5, TQ_KEY_SYSRQ = 0xB7, TQ_KEY_RMENU = 0xB8,
    TQ_KEY_PAUSE = 0xC5, TQ_KEY_HOME = 0xC7, TQ_KEY_UP = 0xC8, TQ_KEY_PRIOR = 0xC9,
    TQ_KEY_LEFT = 0xCB, TQ_KEY_RIGHT = 0xCD, TQ_KEY_END = 0xCF, TQ_KEY_DOWN = 0xD0,
    TQ_KEY_NEXT = 0xD1, TQ_KEY_INSERT = 0xD2, TQ_KEY_DELETE = 0xD3,
    TQ_KEY_LWIN = 0xDB, TQ_KEY_RWIN = 0xDC, TQ_KEY_APPS = 0xDD,
};

// Scan code of a key name as input scripts write it ("Z", "ESCAPE", "F5", "LSHIFT", "UP",
// case-insensitive; a few common aliases such as "ESC", "ENTER", "LALT"), or 0.
int tqKey_FromName(const char* pstrName);
// Name of a scan code ("" for a code without a name).
const char* tqKey_Name(int iCode);
