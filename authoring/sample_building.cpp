// The sample building: materials, walls with their windows and doors, slabs, stair, ramp,
// structure, curtain wall, furniture and the sculpture, all at the coordinates the header
// documents.
#include "authoring/sample_building.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "authoring/auth_scene.h"
#include "authoring/model_writer.h"
#include "authoring/sample_local.h"
#include "authoring/sample_shapes.h"
#include "core/log.h"
#include "core/core.h"

namespace {

// Builds a furnished two-storey sample house in a tqAuthScene and hands the finished model to the
// caller or to the model writer. One tqSampleWork travels through all the Add functions with the
// scene, the material numbers, the object counter and the success flag. Begin opens an element and
// returns its soup, which the shape helpers fill before the next element is opened. The first
// failure clears bOk; from then on Begin returns null and the box helpers do nothing, so most
// callers need no checks of their own. Materials and layers must be added before any geometry,
// because elements and faces refer to them by number.
struct tqSampleMaterials {
    int iBrick, iPlaster, iOak, iTiles, iGrass, iLeaves;
    int iConcrete, iStone, iRoofing, iGlass, iFrame, iWood, iFabric, iMetal, iSculpture, iTerracotta;
};

// State of one build. It points to the scene without owning it. bOk starts at 1 and is only ever
// cleared, so a failure anywhere lasts to the end, where tqSample_BuildBuilding tests it.
struct tqSampleWork {
    tqAuthScene* pScene;
    tqSampleMaterials m;
    int nObjects;
    int bOk;
};

// An opening in a wall, in the wall's own span (along its axis) and height.
struct tqOpening {
    // The span is in building coordinates, not measured from the start of the wall: a door at 2.0
    // in a wall that begins at 0.2 stands at x = 2.0. Heights are likewise absolute, so
    // upper-floor openings start at 3.0 or above.
    float fA0, fA1, fY0, fY1;
    // Chooses what fills the hole: a single door leaf, or a window frame with glass.
    int bDoor;
    const char* pstrLabel;
};

// Values for the bAlongX parameter, so that a wall call shows its direction by name.
enum { kAlongX = 1, kAlongZ = 0 };

// Starts an element; its soup is valid until the next element starts.
tqAuthSoup* Begin(tqSampleWork* pWork, int iType, int iLayer, int iFloor, const char* pstrLabel) {
    // After a failure no further element is created, and the null result tells the helpers to
    // skip.
    if (!pWork->bOk) return nullptr;
    tqAuthSceneElement* pElement = tqAuthScene_AddElement(pWork->pScene, iType, iLayer, iFloor, pstrLabel);
    if (!pElement) {
        pWork->bOk = 0;
        return nullptr;
    }
    // Objects are numbered from 0 in the order they are begun, over both floors. Inserting a piece
    // of furniture therefore shifts the number of each object after it.
    if (iType == TQ_ELEMENT_OBJECT) pElement->aiObjectValues[0] = pWork->nObjects++;
    return &pElement->soup;
}

void Box(tqSampleWork* pWork, tqAuthSoup* pSoup, float x0, float y0, float z0, float x1, float y1, float z1,
         int iMaterial, float fRepeat) {
    // Accepting a null soup lets callers pass the result of Begin straight in as an argument.
    if (!pWork->bOk || !pSoup) return;
    const float vMin[3] = {x0, y0, z0}, vMax[3] = {x1, y1, z1};
    tqShapeMaterials materials = tqShape_OneMaterial(iMaterial, fRepeat);
    if (!tqShape_AddBox(pSoup, vMin, vMax, &materials)) pWork->bOk = 0;
}

// A box in a wall's frame: span a, height y, depth w across the wall.
void WallBox(tqSampleWork* pWork, tqAuthSoup* pSoup, int bAlongX, float a0, float a1, float y0, float y1, float w0,
             float w1, int iMaterial) {
    // Along x the span becomes x and the depth z; along z they change places. Span 2 to 3 with
    // depth 0 to 0.2 covers x 2 to 3 and z 0 to 0.2 in the first case, and x 0 to 0.2 and z 2 to 3
    // in the second.
    if (bAlongX) {
        Box(pWork, pSoup, a0, y0, w0, a1, y1, w1, iMaterial, 1.0f);
    } else {
        Box(pWork, pSoup, w0, y0, a0, w1, y1, a1, iMaterial, 1.0f);
    }
}

// Sorts in place, packs the distinct values at the front and returns their number; entries beyond
// that number are leftovers. The values 0, 3, 0, 2.1, 0.9, 2.1 become 0, 0.9, 2.1, 3 with a result
// of 4.
int SortUnique(float* pf, int n) {
    std::sort(pf, pf + n);
    int m = 0;
    for (int i = 0; i < n; i++) {
        // Compares with the last value kept, so cuts closer than 1e-4 fall together and produce no
        // sliver cells.
        if (m == 0 || pf[i] - pf[m - 1] > 1e-4f) pf[m++] = pf[i];
    }
    return m;
}

// Fills one hole with an element of its own, centred in the thickness of the wall. It calls Begin,
// so the soup of the wall must be finished before this runs.
void AddOpeningElement(tqSampleWork* pWork, int bAlongX, float fW0, float fW1, int iLayerWindows, int iFloor,
                       const tqOpening* pOpening) {
    float fMid = (fW0 + fW1) * 0.5f;
    float a0 = pOpening->fA0, a1 = pOpening->fA1, y0 = pOpening->fY0, y1 = pOpening->fY1;
    if (pOpening->bDoor) {
        tqAuthSoup* pSoup = Begin(pWork, TQ_ELEMENT_DOOR, TQ_SAMPLE_LAYER_DOORS, iFloor, pOpening->pstrLabel);
        // The leaf is a little smaller than the hole, so its edges do not coincide with the
        // wall's. The entrance door, 1.2 to 2.2, gets a leaf from 1.21 to 2.19, 0.04 thick and
        // raised 0.005 off the floor.
        WallBox(pWork, pSoup, bAlongX, a0 + 0.01f, a1 - 0.01f, y0 + 0.005f, y1 - 0.01f, fMid - 0.02f, fMid + 0.02f,
                pWork->m.iWood);
        return;
    }
    const float f = 0.05f;  // frame profile
    tqAuthSoup* pSoup = Begin(pWork, TQ_ELEMENT_WINDOW, iLayerWindows, iFloor, pOpening->pstrLabel);
    // The bottom and top bars take the full width and the uprights stand between them, so the four
    // bars meet without overlapping. In window S0-1, 3.6 to 5.2 wide and 0.9 to 2.1 high, the pane
    // spans 3.65 to 5.15 and 0.95 to 2.05.
    WallBox(pWork, pSoup, bAlongX, a0, a1, y0, y0 + f, fMid - 0.04f, fMid + 0.04f, pWork->m.iFrame);
    WallBox(pWork, pSoup, bAlongX, a0, a1, y1 - f, y1, fMid - 0.04f, fMid + 0.04f, pWork->m.iFrame);
    WallBox(pWork, pSoup, bAlongX, a0, a0 + f, y0 + f, y1 - f, fMid - 0.04f, fMid + 0.04f, pWork->m.iFrame);
    WallBox(pWork, pSoup, bAlongX, a1 - f, a1, y0 + f, y1 - f, fMid - 0.04f, fMid + 0.04f, pWork->m.iFrame);
    WallBox(pWork, pSoup, bAlongX, a0 + f, a1 - f, y0 + f, y1 - f, fMid - 0.005f, fMid + 0.005f, pWork->m.iGlass);
}

// A straight wall along x or z from fA0 to fA1, fY0 to fY1, across fW0..fW1, with openings
// (each filled by its window or door element). Caps: iMinus faces -z (or -x), iPlus +z (or +x).
void AddWall(tqSampleWork* pWork, const char* pstrLabel, int iLayer, int iFloor, int bAlongX, float fW0, float fW1,
             float fA0, float fA1, float fY0, float fY1, const tqOpening* pOpenings, int nOpenings, int iMinus,
             float fRepeatMinus, int iPlus, float fRepeatPlus) {
    // Cut lines across the wall: its two ends plus two per opening, so 32 entries have room for 15
    // openings.
    float afA[32], afY[32];
    int nA = 0, nY = 0;
    afA[nA++] = fA0;
    afA[nA++] = fA1;
    afY[nY++] = fY0;
    afY[nY++] = fY1;
    // Both lists grow by two per round and start at the same length, so testing nA guards afY as
    // well.
    for (int i = 0; i < nOpenings && nA < 30; i++) {
        afA[nA++] = pOpenings[i].fA0;
        afA[nA++] = pOpenings[i].fA1;
        afY[nY++] = pOpenings[i].fY0;
        afY[nY++] = pOpenings[i].fY1;
    }
    nA = SortUnique(afA, nA);
    nY = SortUnique(afY, nY);
    // At most 32 cuts in each direction leave at most 31 cells between them.
    unsigned char aucFilled[31 * 31];
    for (int j = 0; j + 1 < nY; j++) {
        for (int i = 0; i + 1 < nA; i++) {
            // Cuts run along every edge of the openings, so a cell lies entirely inside or outside
            // each one and its centre decides. Wall S0 is cut at 0, 1.2, 2.2, 3.6, 5.2, 12 and at
            // 0, 0.9, 2.1, 3, giving 5 by 3 cells; the door empties two and the window one, and 12
            // stay filled.
            float a = (afA[i] + afA[i + 1]) * 0.5f, y = (afY[j] + afY[j + 1]) * 0.5f;
            int bOpen = 0;
            for (int k = 0; k < nOpenings; k++) {
                const tqOpening* p = &pOpenings[k];
                if (a > p->fA0 && a < p->fA1 && y > p->fY0 && y < p->fY1) bOpen = 1;
            }
            // One row of cells per height step, with the span running fastest; the grids of the
            // slab and the stair use the same order.
            aucFilled[j * (nA - 1) + i] = (unsigned char)!bOpen;
        }
    }
    tqAuthSoup* pSoup = Begin(pWork, TQ_ELEMENT_WALL, iLayer, iFloor, pstrLabel);
    if (pSoup) {
        // The first two numbers are the axes of the cut lists, 0 for x, 1 for y and 2 for z. The
        // wall's thickness fW0 to fW1 runs along the axis that is left.
        tqGridShape grid = {bAlongX ? 0 : 2, 1, afA, nA, afY, nY, aucFilled, fW0, fW1};
        tqShapeMaterials materials = {iMinus, iPlus, pWork->m.iPlaster, fRepeatMinus, fRepeatPlus,
                                      TQ_SAMPLE_REPEAT_PLASTER};
        if (!tqShape_AddGrid(pSoup, &grid, &materials)) pWork->bOk = 0;
    }
    // Runs after the grid is complete, since each opening begins a new element and so ends the
    // life of the wall's soup.
    for (int i = 0; i < nOpenings; i++) {
        AddOpeningElement(pWork, bAlongX, fW0, fW1, TQ_SAMPLE_LAYER_WINDOWS, iFloor, &pOpenings[i]);
    }
}

// Each table row points at the member of pWork->m that receives the material's number, so a new
// material needs a member, a row here and nothing else.
void AddMaterials(tqSampleWork* pWork, const tqSampleTextures* pTextures) {
    tqAuthModel* pModel = &pWork->pScene->model;
    tqSampleMaterials* m = &pWork->m;
    tqAuthMaterial material;
    struct Plain {
        int* piOut;
        const char* pstrName;
        float r, g, b;
        int iTexture;
    } aPlain[] = {
        {&m->iBrick, "Brick", 1.0f, 1.0f, 1.0f, pTextures->iBrick},
        {&m->iPlaster, "Plaster", 1.0f, 1.0f, 1.0f, pTextures->iPlaster},
        {&m->iOak, "Oak floor", 1.0f, 1.0f, 1.0f, pTextures->iOak},
        {&m->iTiles, "Floor tiles", 1.0f, 1.0f, 1.0f, pTextures->iTiles},
        {&m->iGrass, "Grass", 1.0f, 1.0f, 1.0f, pTextures->iGrass},
        {&m->iLeaves, "Leaves", 1.0f, 1.0f, 1.0f, pTextures->iLeaves},
        {&m->iConcrete, "Concrete", 0.62f, 0.62f, 0.60f, -1},
        {&m->iStone, "Stone", 0.72f, 0.70f, 0.66f, -1},
        {&m->iRoofing, "Roofing", 0.30f, 0.30f, 0.33f, -1},
        {&m->iFrame, "Window frame", 0.92f, 0.92f, 0.90f, -1},
        {&m->iWood, "Wood", 0.55f, 0.36f, 0.20f, -1},
        {&m->iFabric, "Fabric", 0.28f, 0.34f, 0.55f, -1},
        {&m->iMetal, "Metal", 0.60f, 0.61f, 0.65f, -1},
        {&m->iSculpture, "Bronze", 0.72f, 0.52f, 0.30f, -1},
        {&m->iTerracotta, "Terracotta", 0.70f, 0.36f, 0.22f, -1},
    };
    for (const Plain& p : aPlain) {
        tqAuthModel_MakeMaterial(&material, p.pstrName, p.r, p.g, p.b, p.iTexture);
        // Recognises the two glossy materials by the address they are stored to. The same material
        // variable serves each row, so this relies on tqAuthModel_MakeMaterial setting it up
        // afresh; otherwise the gloss of Bronze would carry over to Terracotta.
        if (p.piOut == &m->iMetal || p.piOut == &m->iSculpture) {
            material.fShininess = 60.0f;
            material.fSpecular[0] = material.fSpecular[1] = material.fSpecular[2] = 0.6f;
        }
        *p.piOut = tqAuthModel_AddMaterial(pModel, &material);
        // A negative number means the material was not added. The loop still runs on, but bOk
        // stays cleared.
        if (*p.piOut < 0) pWork->bOk = 0;
    }
    // Glass stands outside the table because it needs transparency. The amount and the flag are
    // both set, as the model writer stores them as separate fields and derives neither from the
    // other.
    tqAuthModel_MakeMaterial(&material, "Glass", 0.60f, 0.75f, 0.80f, -1);
    material.fTransparency = 0.7f;
    material.bIsTransparent = 1;
    material.fShininess = 80.0f;
    material.fSpecular[0] = material.fSpecular[1] = material.fSpecular[2] = 0.9f;
    m->iGlass = tqAuthModel_AddMaterial(pModel, &material);
    if (m->iGlass < 0) pWork->bOk = 0;
}

// The names must stand in the order of the TQ_SAMPLE_LAYER_ values, because elements are given
// those values as layer numbers.
void AddLayers(tqSampleWork* pWork) {
    static const char* const kNames[TQ_SAMPLE_LAYER_COUNT] = {
        "Site", "Slabs", "Exterior walls", "Interior walls", "Roof", "Stair", "Ramp",
        "Columns", "Beams", "Windows", "Doors", "Curtain wall", "Furniture", "Sculpture"};
    for (int i = 0; i < TQ_SAMPLE_LAYER_COUNT; i++) {
        // Also fails when the layer was added under another number. Had the model already held one
        // layer, "Site" would come back as 1 and not 0.
        if (tqAuthModel_AddLayer(&pWork->pScene->model, kNames[i]) != i) pWork->bOk = 0;
    }
}

// The south and north walls run the full 12 units, while the west and east walls fit between them
// from 0.2 to 7.8, so no corner is built twice. Upper-floor walls start at 3.0, where the
// ground-floor exterior walls end.
void AddWalls(tqSampleWork* pWork) {
    const tqSampleMaterials& m = pWork->m;
    const float fB = TQ_SAMPLE_REPEAT_BRICK, fP = TQ_SAMPLE_REPEAT_PLASTER;
    const int iExt = TQ_SAMPLE_LAYER_EXTERIOR_WALLS, iInt = TQ_SAMPLE_LAYER_INTERIOR_WALLS;
    // Ground floor: exterior walls reach the top of the upper slab so that its edge stays inside.
    const tqOpening aS0[] = {{1.2f, 2.2f, 0.0f, 2.1f, 1, "Entrance door"},
                             {3.6f, 5.2f, 0.9f, 2.1f, 0, "Window S0-1"}};
    // The minus side of a south or west wall faces outdoors and takes the brick; for the north and
    // east walls the outside is the plus side, so the two materials change places.
    AddWall(pWork, "Wall S0 (south, ground floor)", iExt, 0, kAlongX, 0.0f, 0.2f, 0.0f, 12.0f, 0.0f, 3.0f, aS0, 2,
            m.iBrick, fB, m.iPlaster, fP);
    const tqOpening aN0[] = {{2.0f, 4.0f, 0.9f, 2.1f, 0, "Window N0-1"}};
    AddWall(pWork, "Wall N0 (north, ground floor)", iExt, 0, kAlongX, 7.8f, 8.0f, 0.0f, 12.0f, 0.0f, 3.0f, aN0, 1,
            m.iPlaster, fP, m.iBrick, fB);
    const tqOpening aW0[] = {{5.5f, 7.0f, 0.9f, 2.1f, 0, "Window W0-1"}};
    AddWall(pWork, "Wall W0 (west, ground floor)", iExt, 0, kAlongZ, 0.0f, 0.2f, 0.2f, 7.8f, 0.0f, 3.0f, aW0, 1,
            m.iBrick, fB, m.iPlaster, fP);
    const tqOpening aE0[] = {{1.6f, 2.4f, 0.9f, 2.1f, 0, "Window E0-1"}};
    AddWall(pWork, "Wall E0 (east, ground floor)", iExt, 0, kAlongZ, 11.8f, 12.0f, 0.2f, 7.8f, 0.0f, 3.0f, aE0, 1,
            m.iPlaster, fP, m.iBrick, fB);
    const tqOpening aI01[] = {{2.0f, 2.9f, 0.0f, 2.1f, 1, "Door hall-kitchen"}};
    AddWall(pWork, "Wall I0-1 (hall | kitchen, store)", iInt, 0, kAlongX, 4.4f, 4.6f, 0.2f, 11.8f, 0.0f, 2.8f, aI01,
            1, m.iPlaster, fP, m.iPlaster, fP);
    // With no openings the loops do nothing and the wall is a single filled cell. It starts at
    // 4.6, on the far face of the wall it meets, and ends on the inner face of the north wall.
    AddWall(pWork, "Wall I0-2 (kitchen | store)", iInt, 0, kAlongZ, 7.9f, 8.1f, 4.6f, 7.8f, 0.0f, 2.8f, nullptr, 0,
            m.iPlaster, fP, m.iPlaster, fP);

    // Upper floor.
    const tqOpening aS1[] = {{4.0f, 5.6f, 3.9f, 5.1f, 0, "Window S1-1"}, {7.0f, 8.6f, 3.9f, 5.1f, 0, "Window S1-2"}};
    AddWall(pWork, "Wall S1 (south, upper floor)", iExt, 1, kAlongX, 0.0f, 0.2f, 0.0f, 12.0f, 3.0f, 6.0f, aS1, 2,
            m.iBrick, fB, m.iPlaster, fP);
    const tqOpening aN1[] = {{1.5f, 3.1f, 3.9f, 5.1f, 0, "Window N1-1"}, {8.0f, 9.6f, 3.9f, 5.1f, 0, "Window N1-2"}};
    AddWall(pWork, "Wall N1 (north, upper floor)", iExt, 1, kAlongX, 7.8f, 8.0f, 0.0f, 12.0f, 3.0f, 6.0f, aN1, 2,
            m.iPlaster, fP, m.iBrick, fB);
    const tqOpening aW1[] = {{1.4f, 3.0f, 3.9f, 5.1f, 0, "Window W1-1"}};
    AddWall(pWork, "Wall W1 (west, upper floor)", iExt, 1, kAlongZ, 0.0f, 0.2f, 0.2f, 7.8f, 3.0f, 6.0f, aW1, 1,
            m.iBrick, fB, m.iPlaster, fP);
    // Stops at 3.9, the height at which AddCurtainWall places its lowest rail.
    AddWall(pWork, "Parapet E1 (east, under the curtain wall)", iExt, 1, kAlongZ, 11.8f, 12.0f, 0.2f, 7.8f, 3.0f,
            3.9f, nullptr, 0, m.iPlaster, fP, m.iBrick, fB);
    const tqOpening aI11[] = {{7.0f, 7.9f, 3.0f, 5.1f, 1, "Door gallery-study"}};
    AddWall(pWork, "Wall I1-1 (gallery | bedroom, study)", iInt, 1, kAlongX, 4.4f, 4.6f, 0.2f, 11.8f, 3.0f, 6.0f,
            aI11, 1, m.iPlaster, fP, m.iPlaster, fP);
    const tqOpening aI12[] = {{6.0f, 6.9f, 3.0f, 5.1f, 1, "Door bedroom-study"}};
    AddWall(pWork, "Wall I1-2 (bedroom | study)", iInt, 1, kAlongZ, 5.9f, 6.1f, 4.6f, 7.8f, 3.0f, 6.0f, aI12, 1,
            m.iPlaster, fP, m.iPlaster, fP);
}

void AddSlabsAndRoof(tqSampleWork* pWork) {
    const tqSampleMaterials& m = pWork->m;
    tqAuthSoup* pSoup = Begin(pWork, TQ_ELEMENT_FREE_MESH, TQ_SAMPLE_LAYER_SITE, 0, "Site");
    if (pSoup) {
        // The ground lies 0.02 below y = 0, so it does not share a plane with the undersides of
        // the walls. It measures 52 by 48 units and reaches 20 beyond the building on each side.
        const float afSite[12] = {-20.0f, -0.02f, -20.0f, 32.0f, -0.02f, -20.0f, 32.0f, -0.02f, 28.0f, -20.0f, -0.02f, 28.0f};
        const float vUp[3] = {0, 1, 0};
        if (!tqShape_AddQuad(pSoup, afSite, vUp, m.iGrass, TQ_SAMPLE_REPEAT_GRASS, TQ_SOUP_SHADE_FLAT)) pWork->bOk = 0;
    }
    pSoup = Begin(pWork, TQ_ELEMENT_SLAB, TQ_SAMPLE_LAYER_SLABS, 0, "Slab 0 (ground floor)");
    if (pSoup) {
        const float vMin[3] = {0.0f, -0.3f, 0.0f}, vMax[3] = {12.0f, TQ_SAMPLE_FLOOR0_Y, 8.0f};
        tqShapeMaterials materials = {m.iConcrete, m.iOak, m.iConcrete, 1.0f, TQ_SAMPLE_REPEAT_OAK, 1.0f};
        if (!tqShape_AddBox(pSoup, vMin, vMax, &materials)) pWork->bOk = 0;
    }
    // The upper slab leaves out the void above the hall's west part and the stair opening.
    pSoup = Begin(pWork, TQ_ELEMENT_SLAB, TQ_SAMPLE_LAYER_SLABS, 1, "Slab 1 (upper floor)");
    if (pSoup) {
        // The outer cuts at 0.2 and 11.8 are the inner faces of the exterior walls, so the slab's
        // edge touches the walls without entering them.
        const float afX[5] = {0.2f, TQ_SAMPLE_FALL_EDGE_X, TQ_SAMPLE_STAIR_X0, TQ_SAMPLE_STAIR_X1, 11.8f};
        const float afZ[4] = {0.2f, TQ_SAMPLE_STAIR_Z1, 4.4f, 7.8f};
        // Three rows along z with four cells along x each. The zeros in the first column of the
        // first two rows form the void, and the zero in the third column of the first row is the
        // stair opening; the last row is solid. Changing a cut list means rearranging this table.
        const unsigned char aucFilled[12] = {0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1};
        // The cuts run along x and z here, so the thickness is vertical: plaster is the ceiling
        // below and tiles are the floor above.
        tqGridShape grid = {0, 2, afX, 5, afZ, 4, aucFilled, TQ_SAMPLE_SLAB1_BOTTOM_Y, TQ_SAMPLE_FLOOR1_Y};
        tqShapeMaterials materials = {m.iPlaster, m.iTiles, m.iConcrete, TQ_SAMPLE_REPEAT_PLASTER, TQ_SAMPLE_REPEAT_TILES,
                                      1.0f};
        if (!tqShape_AddGrid(pSoup, &grid, &materials)) pWork->bOk = 0;
    }
    pSoup = Begin(pWork, TQ_ELEMENT_ROOF, TQ_SAMPLE_LAYER_ROOF, 1, "Roof");
    if (pSoup) {
        // Overhangs the 12 by 8 outline of the walls by 0.3 on every side.
        const float vMin[3] = {-0.3f, TQ_SAMPLE_ROOF_BOTTOM_Y, -0.3f}, vMax[3] = {12.3f, 6.25f, 8.3f};
        tqShapeMaterials materials = {m.iPlaster, m.iRoofing, m.iRoofing, TQ_SAMPLE_REPEAT_PLASTER, 1.0f, 1.0f};
        if (!tqShape_AddBox(pSoup, vMin, vMax, &materials)) pWork->bOk = 0;
    }
}

void AddStairAndRamp(tqSampleWork* pWork) {
    const tqSampleMaterials& m = pWork->m;
    tqAuthSoup* pSoup = Begin(pWork, TQ_ELEMENT_SLAB, TQ_SAMPLE_LAYER_STAIR, 0, "Stair");
    if (pSoup) {
        // Seen from the side the flight is a staircase of cells: column i (under tread i + 1) is
        // solid up to row i.
        const int nSteps = TQ_SAMPLE_STAIR_RISERS - 1;
        float afX[TQ_SAMPLE_STAIR_RISERS], afY[TQ_SAMPLE_STAIR_RISERS];
        // Includes the end value, since nSteps cells need nSteps + 1 cut lines; that exactly fills
        // the two arrays.
        for (int i = 0; i <= nSteps; i++) {
            afX[i] = TQ_SAMPLE_STAIR_X0 + i * TQ_SAMPLE_STAIR_TREAD;
            afY[i] = i * TQ_SAMPLE_STAIR_RISER;
        }
        unsigned char aucFilled[(TQ_SAMPLE_STAIR_RISERS - 1) * (TQ_SAMPLE_STAIR_RISERS - 1)];
        for (int j = 0; j < nSteps; j++) {
            // With three steps the rows from the bottom up are 1 1 1, 0 1 1 and 0 0 1, so the
            // columns are one, two and three cells high.
            for (int i = 0; i < nSteps; i++) aucFilled[j * nSteps + i] = j <= i;
        }
        // The side view in x and y is extended across the flight from TQ_SAMPLE_STAIR_Z0 to
        // TQ_SAMPLE_STAIR_Z1.
        tqGridShape grid = {0, 1, afX, nSteps + 1, afY, nSteps + 1, aucFilled, TQ_SAMPLE_STAIR_Z0, TQ_SAMPLE_STAIR_Z1};
        tqShapeMaterials materials = tqShape_OneMaterial(m.iStone, 1.0f);
        if (!tqShape_AddGrid(pSoup, &grid, &materials)) pWork->bOk = 0;
    }
    pSoup = Begin(pWork, TQ_ELEMENT_SLAB, TQ_SAMPLE_LAYER_RAMP, 0, "Ramp");
    if (pSoup) {
        tqShapeMaterials materials = tqShape_OneMaterial(m.iConcrete, 1.0f);
        if (!tqShape_AddRamp(pSoup, TQ_SAMPLE_RAMP_X0, TQ_SAMPLE_RAMP_X1, TQ_SAMPLE_FLOOR0_Y, TQ_SAMPLE_RAMP_TOP_Y,
                             TQ_SAMPLE_RAMP_Z0, TQ_SAMPLE_RAMP_Z1, &materials)) {
            pWork->bOk = 0;
        }
    }
    // Starts at the x where the ramp ends and has the same top height, so the ramp leads onto it
    // without a step.
    pSoup = Begin(pWork, TQ_ELEMENT_SLAB, TQ_SAMPLE_LAYER_RAMP, 0, "Podium");
    Box(pWork, pSoup, TQ_SAMPLE_RAMP_X1, TQ_SAMPLE_FLOOR0_Y, TQ_SAMPLE_RAMP_Z0, TQ_SAMPLE_PODIUM_X1,
        TQ_SAMPLE_RAMP_TOP_Y, TQ_SAMPLE_PODIUM_Z1, m.iConcrete, 1.0f);
}

// Begin is evaluated as an argument before the body of Box runs, so each box lands in its own new
// element. The columns end at 2.4, exactly where the beam starts, and share its width from 3.0 to
// 3.3.
void AddStructure(tqSampleWork* pWork) {
    const tqSampleMaterials& m = pWork->m;
    Box(pWork, Begin(pWork, TQ_ELEMENT_COLUMN, TQ_SAMPLE_LAYER_COLUMNS, 0, "Column C1"), 3.0f, 0.0f, 1.55f, 3.3f, 2.4f,
        1.85f, m.iConcrete, 1.0f);
    Box(pWork, Begin(pWork, TQ_ELEMENT_COLUMN, TQ_SAMPLE_LAYER_COLUMNS, 0, "Column C2"), 3.0f, 0.0f, 2.95f, 3.3f, 2.4f,
        3.25f, m.iConcrete, 1.0f);
    // The beam carries the slab edge above the void on the two columns.
    Box(pWork, Begin(pWork, TQ_ELEMENT_BEAM, TQ_SAMPLE_LAYER_BEAMS, 0, "Beam B1"), 3.0f, 2.4f, 0.2f, 3.3f,
        TQ_SAMPLE_SLAB1_BOTTOM_Y, 4.4f, m.iConcrete, 1.0f);
}

// The frame is one element of eight bars and each pane is an element of its own. All the bars are
// added before the first pane, because beginning a pane ends the life of the frame's soup.
void AddCurtainWall(tqSampleWork* pWork) {
    const tqSampleMaterials& m = pWork->m;
    const float afZ[5] = {0.2f, 2.1f, 4.0f, 5.9f, 7.8f};
    const float afY[3] = {3.9f, 4.95f, 6.0f};
    tqAuthSoup* pSoup = Begin(pWork, TQ_ELEMENT_CURTAIN_FRAME, TQ_SAMPLE_LAYER_CURTAIN_WALL, 1, "Curtain wall frame");
    for (int i = 0; i < 5; i++) {
        // Inner bars are centred on their line, and the outer two are cut off at it so that they
        // stay within the opening: 0.2 to 0.24, then 2.06 to 2.14, and at the far end 7.76 to 7.8.
        float z0 = afZ[i] - (i == 0 ? 0.0f : 0.04f), z1 = afZ[i] + (i == 4 ? 0.0f : 0.04f);
        Box(pWork, pSoup, 11.84f, afY[0], z0, 11.96f, afY[2], z1, m.iMetal, 1.0f);
    }
    for (int j = 0; j < 3; j++) {
        float y0 = afY[j] - (j == 0 ? 0.0f : 0.04f), y1 = afY[j] + (j == 2 ? 0.0f : 0.04f);
        Box(pWork, pSoup, 11.84f, y0, afZ[0], 11.96f, y1, afZ[4], m.iMetal, 1.0f);
    }
    for (int j = 0; j < 2; j++) {
        for (int i = 0; i < 4; i++) {
            char szLabel[64];
            snprintf(szLabel, sizeof(szLabel), "Curtain wall panel %d-%d", j + 1, i + 1);
            // The inset of 0.04 is half a bar, so the pane ends where the metal begins. Panel 1-1
            // spans z from 0.24 to 2.06 and y from 3.94 to 4.91.
            Box(pWork, Begin(pWork, TQ_ELEMENT_CURTAIN_PANEL, TQ_SAMPLE_LAYER_CURTAIN_WALL, 1, szLabel), 11.895f,
                afY[j] + 0.04f, afZ[i] + 0.04f, 11.905f, afY[j + 1] - 0.04f, afZ[i + 1] - 0.04f, m.iGlass, 1.0f);
        }
    }
}

// fY is the height of the floor the table stands on and fHeight is measured from there to the top
// face, so the same code serves both storeys.
void AddTable(tqSampleWork* pWork, const char* pstrLabel, int iFloor, float x0, float z0, float x1, float z1, float fY,
              float fHeight) {
    tqAuthSoup* pSoup = Begin(pWork, TQ_ELEMENT_OBJECT, TQ_SAMPLE_LAYER_FURNITURE, iFloor, pstrLabel);
    int iWood = pWork->m.iWood;
    Box(pWork, pSoup, x0, fY + fHeight - 0.04f, z0, x1, fY + fHeight, z1, iWood, 1.0f);
    // Lower corners of the legs. A leg is 0.05 wide, so taking 0.1 from the far edge leaves the
    // same 0.05 margin as on the near edge.
    const float afLegX[2] = {x0 + 0.05f, x1 - 0.1f}, afLegZ[2] = {z0 + 0.05f, z1 - 0.1f};
    for (float x : afLegX) {
        for (float z : afLegZ) Box(pWork, pSoup, x, fY, z, x + 0.05f, fY + fHeight - 0.04f, z + 0.05f, iWood, 1.0f);
    }
}

// x and z give the centre of the seat, and the chair stands at y = 0. fBackDz is -1 or 1 and picks
// the side of the backrest; the dining chairs use the sign that turns it away from the table.
void AddChair(tqSampleWork* pWork, const char* pstrLabel, float x, float z, float fBackDz) {
    tqAuthSoup* pSoup = Begin(pWork, TQ_ELEMENT_OBJECT, TQ_SAMPLE_LAYER_FURNITURE, 0, pstrLabel);
    Box(pWork, pSoup, x - 0.22f, 0.42f, z - 0.22f, x + 0.22f, 0.46f, z + 0.22f, pWork->m.iWood, 1.0f);
    // At 0.2 from the centre with a half thickness of 0.02, the back's outer face is flush with
    // the seat edge at 0.22.
    float zb = z + fBackDz * 0.2f;
    Box(pWork, pSoup, x - 0.22f, 0.46f, zb - 0.02f, x + 0.22f, 0.9f, zb + 0.02f, pWork->m.iWood, 1.0f);
    // A leg is 0.04 wide, so the pairs cover -0.2 to -0.16 and 0.16 to 0.2, evenly about the
    // centre.
    const float afD[2] = {-0.2f, 0.16f};
    for (float dx : afD) {
        for (float dz : afD) Box(pWork, pSoup, x + dx, 0.0f, z + dz, x + dx + 0.04f, 0.42f, z + dz + 0.04f, pWork->m.iWood, 1.0f);
    }
}

void AddPlant(tqSampleWork* pWork, const char* pstrLabel, int iFloor, float x, float y, float z) {
    tqAuthSoup* pSoup = Begin(pWork, TQ_ELEMENT_OBJECT, TQ_SAMPLE_LAYER_FURNITURE, iFloor, pstrLabel);
    Box(pWork, pSoup, x - 0.2f, y, z - 0.2f, x + 0.2f, y + 0.4f, z + 0.2f, pWork->m.iTerracotta, 1.0f);
    // The cards go straight to the soup without passing through Box, so the null and failure test
    // has to be made here.
    if (!pSoup || !pWork->bOk) return;
    // Two crossed cards of leaves, each seen from both sides.
    for (int iCard = 0; iCard < 2; iCard++) {
        // One card runs along x and the other along z, each 0.9 wide and 0.9 high. They start 0.05
        // below the rim of the pot, so no gap shows beneath the leaves.
        float dx = iCard ? 0.0f : 0.45f, dz = iCard ? 0.45f : 0.0f;
        const float afP[12] = {x - dx, y + 0.35f, z - dz, x + dx, y + 0.35f, z + dz,
                               x + dx, y + 1.25f, z + dz, x - dx, y + 1.25f, z - dz};
        const float afUV[8] = {0, 0, 1, 0, 1, 1, 0, 1};
        // The back takes the corners in the order 0, 3, 2, 1, which reverses the winding so that
        // it faces the other way. Its texture coordinates are reordered alike, so each corner
        // keeps its place in the image.
        const float afBackP[12] = {afP[0], afP[1], afP[2], afP[9], afP[10], afP[11],
                                   afP[6], afP[7], afP[8], afP[3], afP[4], afP[5]};
        const float afBackUV[8] = {0, 0, 0, 1, 1, 1, 1, 0};
        if (!tqAuthSoup_AddPolygon(pSoup, 4, afP, afUV, pWork->m.iLeaves, TQ_SOUP_SHADE_FLAT) ||
            !tqAuthSoup_AddPolygon(pSoup, 4, afBackP, afBackUV, pWork->m.iLeaves, TQ_SOUP_SHADE_FLAT)) {
            pWork->bOk = 0;
        }
    }
}

void AddFurniture(tqSampleWork* pWork) {
    const tqSampleMaterials& m = pWork->m;
    const float f1 = TQ_SAMPLE_FLOOR1_Y;
    // Hall.
    AddTable(pWork, "Hall table", 0, 0.8f, 2.8f, 2.0f, 3.8f, 0.0f, 0.75f);
    // Stands at the height of the podium, not on the hall floor.
    AddPlant(pWork, "Hall plant", 0, 11.3f, TQ_SAMPLE_RAMP_TOP_Y, 3.9f);
    // Kitchen: a counter along the north wall, a dining table with four chairs.
    tqAuthSoup* pSoup = Begin(pWork, TQ_ELEMENT_OBJECT, TQ_SAMPLE_LAYER_FURNITURE, 0, "Kitchen counter");
    Box(pWork, pSoup, 4.5f, 0.0f, 7.2f, 7.8f, 0.86f, 7.8f, m.iFrame, 1.0f);
    // The worktop juts out 0.05 in front of the cupboard, and both end at z = 7.8, the inner face
    // of the north wall.
    Box(pWork, pSoup, 4.5f, 0.86f, 7.15f, 7.8f, 0.9f, 7.8f, m.iStone, 1.0f);
    AddTable(pWork, "Dining table", 0, 2.0f, 5.6f, 3.6f, 6.5f, 0.0f, 0.75f);
    AddChair(pWork, "Chair 1", 2.4f, 5.25f, -1.0f);
    AddChair(pWork, "Chair 2", 3.2f, 5.25f, -1.0f);
    AddChair(pWork, "Chair 3", 2.4f, 6.85f, 1.0f);
    AddChair(pWork, "Chair 4", 3.2f, 6.85f, 1.0f);
    // Store: one cabinet, seen only from inside the closed room.
    Box(pWork, Begin(pWork, TQ_ELEMENT_OBJECT, TQ_SAMPLE_LAYER_FURNITURE, 0, "Store cabinet"), 10.5f, 0.0f, 6.8f, 11.6f,
        2.0f, 7.6f, m.iWood, 1.0f);
    // Gallery: a sofa facing the void.
    pSoup = Begin(pWork, TQ_ELEMENT_OBJECT, TQ_SAMPLE_LAYER_FURNITURE, 1, "Gallery sofa");
    // Seat, back and two arms. The arms end at z = 3.2, where the back begins, so the parts above
    // the seat meet without overlapping.
    Box(pWork, pSoup, 8.0f, f1, 2.6f, 10.0f, f1 + 0.42f, 3.4f, m.iFabric, 1.0f);
    Box(pWork, pSoup, 8.0f, f1 + 0.42f, 3.2f, 10.0f, f1 + 0.85f, 3.4f, m.iFabric, 1.0f);
    Box(pWork, pSoup, 8.0f, f1 + 0.42f, 2.6f, 8.2f, f1 + 0.62f, 3.2f, m.iFabric, 1.0f);
    Box(pWork, pSoup, 9.8f, f1 + 0.42f, 2.6f, 10.0f, f1 + 0.62f, 3.2f, m.iFabric, 1.0f);
    // Bedroom and study.
    pSoup = Begin(pWork, TQ_ELEMENT_OBJECT, TQ_SAMPLE_LAYER_FURNITURE, 1, "Bed");
    Box(pWork, pSoup, 1.0f, f1, 5.8f, 2.6f, f1 + 0.35f, 7.8f, m.iWood, 1.0f);
    // The mattress is set in 0.05 from the bed's base on all four sides.
    Box(pWork, pSoup, 1.05f, f1 + 0.35f, 5.85f, 2.55f, f1 + 0.55f, 7.75f, m.iFabric, 1.0f);
    AddTable(pWork, "Desk", 1, 9.0f, 6.9f, 10.6f, 7.6f, f1, 0.74f);
    AddPlant(pWork, "Study plant", 1, 11.3f, f1, 5.0f);
    // The sculpture in the hall: a plinth and a smooth sphere lit per vertex.
    Box(pWork, Begin(pWork, TQ_ELEMENT_OBJECT, TQ_SAMPLE_LAYER_SCULPTURE, 0, "Plinth"), 4.3f, 0.0f, 2.9f, 4.9f, 0.5f,
        3.5f, m.iStone, 1.0f);
    pSoup = Begin(pWork, TQ_ELEMENT_OBJECT, TQ_SAMPLE_LAYER_SCULPTURE, 0, "Sculpture");
    // The sphere is added without Box, so a failure has to be recorded in bOk here.
    if (pSoup && !tqShape_AddSphere(pSoup, TQ_SAMPLE_SPHERE_CENTER, TQ_SAMPLE_SPHERE_RADIUS, 32, 16, m.iSculpture)) {
        pWork->bOk = 0;
    }
}

}  // namespace

// On success the caller owns *pModel and must free it. What it held before is overwritten without
// being freed, so pass an unused or empty model. On failure it is left empty.
int tqSample_BuildBuilding(tqAuthModel* pModel) {
    tqAuthScene scene;
    tqAuthScene_Init(&scene);
    tqCore_CopyText(scene.model.env.szProjectName, sizeof(scene.model.env.szProjectName), "Sample house");
    scene.model.env.fSunElevation = 40.0f;
    scene.model.env.fSunAzimuth = 135.0f;
    tqSampleWork work;
    memset(&work, 0, sizeof(work));
    work.pScene = &scene;
    work.bOk = 1;
    tqSampleTextures textures;
    // These three steps are guarded because each uses the one before: textures is filled in by a
    // successful tqSample_AddTextures, and AddMaterials copies its numbers.
    if (!tqSample_AddTextures(&scene.model, &textures)) work.bOk = 0;
    if (work.bOk) AddMaterials(&work, &textures);
    if (work.bOk) AddLayers(&work);
    // From here no guards are needed; after a failure Begin returns null and the geometry
    // functions add nothing.
    AddSlabsAndRoof(&work);
    AddWalls(&work);
    AddStairAndRamp(&work);
    AddStructure(&work);
    AddCurtainWall(&work);
    AddFurniture(&work);
    tqAuthScene_SetCamera(&scene, TQ_SAMPLE_START_EYE, TQ_SAMPLE_START_TARGET);
    // The scene is finished only when each earlier step has succeeded; the order of this test
    // matters.
    if (!work.bOk || !tqAuthScene_Finish(&scene, nullptr)) {
        tqAuthScene_Free(&scene);
        tqAuthModel_Init(pModel);
        tqAuthModel_Free(pModel);
        tqCore_LogError("tqSample_BuildBuilding", "!could not build the sample building\n");
        return 0;
    }
    *pModel = scene.model;
    // The assignment copied the model's pointers, so both structs now refer to the same arrays.
    // Clearing the scene's copy leaves tqAuthScene_Free nothing of the model to release; without
    // it the caller would receive freed memory.
    memset(&scene.model, 0, sizeof(scene.model));
    tqAuthScene_Free(&scene);
    return 1;
}

// Builds the house, writes it and frees it. A failed build returns without freeing, since
// tqSample_BuildBuilding has then already left the model empty.
int tqSample_WriteBuilding(const char* pstrPath) {
    tqAuthModel model;
    if (!tqSample_BuildBuilding(&model)) {
        tqCore_LogError("tqSample_WriteBuilding", "!tqSample_BuildBuilding\n");
        return 0;
    }
    // The result is kept so that the model is freed once, whether or not the file was written.
    int bOk = tqModelWriter_WriteFile(&model, pstrPath);
    tqAuthModel_Free(&model);
    if (!bOk) tqCore_LogError("tqSample_WriteBuilding", "!tqModelWriter_WriteFile : '%s'\n", pstrPath);
    return bOk;
}
