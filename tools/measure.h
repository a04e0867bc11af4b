// Measure tool: the point of the building under the window centre, found every frame from
// the depth buffer while measure mode is on, its distance from the eye, and a distance between
// two points set by two clicks, drawn as marked points joined by a dashed line.
// One record, "pMeasure", from tqMeasure_Init to tqMeasure_Shutdown. Lengths are metres.
#pragma once

struct tqCamera;

struct tqMeasureRecord {
    float vPoint[3];     // under the crosshair, updated every frame in measure mode
    float vStart[3];
    float vEnd[3];
    int bAwaitingEnd;    // between the click that set vStart and the one that sets vEnd
    int bHasDistance;    // a start point was set once
    float fEyeDistance;  // |camera vPos - vPoint|
    float fDistance;     // |vEnd - vStart|, or while awaiting the end |vPoint - vStart|
};

extern tqMeasureRecord* pMeasure;

// Returns 1; 0 when it exists already or cannot be made (logged).
int tqMeasure_Init();
int tqMeasure_Shutdown();
// Measure mode turned on: the next click sets a start point.
void tqMeasure_Start();
// Back to the new state (no start, end or distance): the points of a model that is gone mean
// nothing in the next one.
void tqMeasure_Reset();
// Sets the start point or, after one, the end point.
void tqMeasure_Click();
// vPoint from the depth at window pixel (x, y) through the camera's mViewProj over a viewport
// of w x h; the frame's depth buffer must still hold the world. A pixel without geometry gives
// the far-plane point.
void tqMeasure_Pick(const tqCamera* pCamera, int iWidth, int iHeight, int x, int y);
// The same from a depth already read (0..1).
void tqMeasure_PickDepth(const tqCamera* pCamera, int iWidth, int iHeight, int x, int y, float fDepth);
// The markers and lines, in the 3D pass.
void tqMeasure_Draw();
// The read-out below the window centre (x, y), in the 2D pass; bFeet shows feet.
void tqMeasure_DrawPanel(int x, int y, int bFeet);
// "%.2f m" or "%.2f ft" of a length in metres, as the read-out shows it.
void tqMeasure_FormatLength(float fMetres, int bFeet, char* pstrOut, int iSize);
