// Settings file "Settings.bin": 26 little-endian 32-bit values (104 bytes), version 25.
//
// The file holds the applied values; loading sets the requested ones, checked one by one so
// that a damaged value falls back to the current one instead of failing the load. The local
// file lives in "<user folder>Temp/Settings.bin"; exported viewers carry a copy as a resource.
#pragma once

#include <cstdio>

struct tqEngineRecord;
struct tqCamera;

enum { TQ_SETTINGS_VERSION = 25, TQ_SETTINGS_SIZE = 104 };

// Saves (bSave) or loads the settings of pEngine and pCam. pStream null: the local file is
// opened and closed here; otherwise the stream (a resource) is used from its position and
// left open. Render mode and outlines are taken only from a stream. A save to the local file
// replaces it only once completely on the disk. Returns 1; on 0 it has logged why (file not
// opened or not written: the old file stays; version mismatch: nothing changed).
int tqEngine_LoadSaveSettings(FILE* pStream, int bSave);

// The same over explicit records, for callers (and tests) that hold their own.
int tqEngine_LoadSaveSettingsOf(tqEngineRecord* pRecord, tqCamera* pCamera, FILE* pStream,
                                int bSave);
