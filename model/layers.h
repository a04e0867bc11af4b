// Layers: the table of layers a model brings, a visible flag per layer, and the interface's
// page of slots over it. Every element names its layer by index into the table.
//
// Entry points: tqLayers_Init / tqLayers_Shutdown around the program's run, tqLayers_Load per
// model, tqLayers_GetLayer for the consumers, the page functions for the interface. The layer
// refresh that marks element groups holding hidden geometry is tqWorld_UpdateLayerFlags
// (model/world.h).
// Limits: one table for the whole program; a load replaces it and shows every layer.
#pragma once

#include <cstdint>
#include <cstdio>

#include "model/model_file.h"

// One layer as the model file stores it (TQ_MODEL_LAYER_SIZE bytes, read field by field).
struct tqLayer {
    int iIndex;        // the layer's number, its position in the table
    int bVisible;      // 1 shown, 0 hidden; every layer is shown after a load
    uint16_t usFlags;  // carried from the file, not used
    char szName[TQ_MODEL_LAYER_NAME_SIZE];
};

struct tqLayersRecord {
    tqLayer* pLayers;                // nPages * iPerPage records, the first nLayers from the model
    tqLayer** ppLayersForInterface;  // iPerPage slots: the records of the current page
    int iPerPage;
    int nLayers;
    int nPages;
    int iPage;
};

extern tqLayersRecord* pLayers;

// Creates the module record with one zero-filled page of iPerPage slots. Returns 1; on 0 it
// has logged why (also when called twice).
int tqLayers_Init(int iPerPage);
// Replaces the table by iCount records read from pStream (which the caller keeps open and
// has checked holds iCount layer records); every layer becomes visible and the first page is
// current. Returns 1; on 0 it has logged why and the table holds no layer.
int tqLayers_Load(FILE* pStream, int iCount);
// The layer with that index, or null with an error line when it lies outside the table.
tqLayer* tqLayers_GetLayer(int iIndex);
// 1 when the layer exists and is shown; no log line, for the per-element tests of the
// consumers (an index outside the table counts as hidden).
int tqLayers_IsVisible(int iIndex);
// Points the interface slots at the current page.
void tqLayers_UpdatePointers();
// Page buttons: move one page when there is one in that direction, else nothing.
void tqLayers_NextPage();
void tqLayers_PrevPage();
// The iPerPage slots of the current page (stable across loads), and their number.
tqLayer** tqLayers_GetInterfaceLayers();
int tqLayers_GetPerPage();
// Releases the table and the slots. Returns 1; on 0 it has logged why.
int tqLayers_Free();
// tqLayers_Free, then the record; tolerates a module that was never started. Returns 1.
int tqLayers_Shutdown();
