// World renderer: the building for one view, element group by group and material batch by
// batch, in one of the mode types 1-5 (tqWorld_Draw) or with stored light (tqWorld_DrawLit,
// mode type 0), with the transparency pass, sun shadows and black element edges.
//
// Both draw the groups the visibility pass saw during the last four frames or that lie within
// about 6 m of the eye; they expect the camera's projection and view loaded and leave the
// fixed-function state as they found it (texturing, programs, arrays, blending off).
// With the sun on, both lay down the opaque depth before shading it, with the same picture.
#pragma once

struct tqCamera;
struct tqMaterial;
struct tqMesh;

enum {
    TQ_MODE_LIT = 0,         // global illumination: lightmaps and vertex light
    TQ_MODE_HIDDEN_LINE = 1, // white faces, black edges
    TQ_MODE_METAL = 2,       // grey headlight shading, no material
    TQ_MODE_HEADLIGHT = 3,   // per-pixel point light near the eye
    TQ_MODE_GOURAUD = 4,     // fixed-function light from the sun
    TQ_MODE_NO_LIGHTS = 5,   // plain material colours and textures
};

// One view of the building as the frame asks for it. tqWorld_Draw reads every field;
// tqWorld_DrawLit ignores iModeType, bUseVbo (it always draws from buffer objects where they
// exist), the sun's angles and fHeadlightHeight.
struct tqWorldDrawParams {
    const tqCamera* pCamera;  // in: the view; its position also picks the groups drawn
    int iModeType;            // in: TQ_MODE_*
    int bUseVbo;              // in: draw from buffer objects where they exist
    float fSun;               // in: 0 no sun, > 0 the sun adds light of that strength, < 0 shadows darken
    float fSunElevation;      // in: degrees, for the fixed-function sun of TQ_MODE_GOURAUD
    float fSunAzimuth;        // in: degrees, likewise
    int bUntintedSun;         // in: the additive sun's light is not multiplied by the material
    float fUntexturedAlpha;   // in: alpha of materials without a texture
    float fHeadlightHeight;   // in: metres the headlight rises from 1 m below the eye (types 1-3)
    int bOutlines;            // in: black element edges (hidden line draws them always)
    int bTransparency;        // in: a second, blended pass for the transparent materials
    int bShadowSampling;      // in: eight shadow taps for the groups near the eye
};

// Mode types 1-5. Nothing without a model, a camera or for another mode type.
void tqWorld_Draw(const tqWorldDrawParams* pParams);
// Mode type 0. Nothing without a model or a camera, or before its light is ready.
void tqWorld_DrawLit(const tqWorldDrawParams* pParams);
// The material on the active texture unit. pbTextured: the caller's record of whether
// texturing and texture coordinates are on (null: never textured). Untextured materials take
// fAlpha.
void tqWorld_SetMaterial(const tqMaterial* pMaterial, int* pbTextured, float fAlpha);
// The fixed-function sun of mode type 4 (degrees), or lighting off.
void tqWorld_SetSunLight(int bOn, float fAzimuth, float fElevation);
// The mesh's edge list as lines, from memory.
void tqWorld_DrawMeshEdges(const tqMesh* pMesh);
// The draw statistics of the last world draw: "<drawn> / <all>" triangles.
const char* tqRender_GetDrawStats();
