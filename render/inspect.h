// Auxiliary pictures from the world data: the plan view, the outlines and information panel
// of the picked and the selected element, the light sampler's view of the geometry around a
// sample, and identifier images of elements, smooth meshes and surfaces for the read-back
// passes of the lighting.
//
// The identifier draws expect the caller's clear colour, viewport, matrices and scissor, with
// texturing, lighting and programs off; each item is drawn in the colour of its number + 1.
#pragma once

struct tqCamera;

// Top-down lines of every visible element's mesh edges around the camera, fHalfWidth metres
// to either side, and the camera as a cyan arrow. Loads its own projection and view.
void tqWorld_DrawPlan(const tqCamera* pCamera, int bUseVbo, float fHalfWidth);
// Box outlines of the picked element (white) and the selected one (cyan), in the 3D view.
void tqWorld_DrawElementOutlines(const tqCamera* pCamera, int bFeet);
// The information panel of the selected element beside its projected centre, in the 2D pass;
// nothing while the centre lies behind the camera.
void tqWorld_DrawElementInfo(const tqCamera* pCamera, int bFeet);
void tqWorld_ClearSelectedElement();
// The surface under inspection becomes none, and its text "No surface selected".
void tqWorld_ClearSurfaceSelection();
const char* tqRender_GetSurfaceInfo();

// The light sample the sampler draw is made for: its position and the occlusion range.
void tqRender_SetSample(const float* vSamplePos, float fOcclusionRange);
// Positions of the opaque geometry of ppElementGroupsInRange near the sample, and a floor
// under the building. The caller binds the sampler programs and sets matrices and
// vertex-program environment 3.
void tqWorld_DrawSamplerScene(int bUseVbo);
// The floor of the sampler scene: 0.1 below the building, reaching 1.46 x the occlusion range
// beyond it on every side.
void tqWorld_DrawSamplerFloor();
// The floor's two triangles as the floor draw sends them (zeros without a model).
void tqWorld_GetSamplerFloor(float afVerts[6][3]);

// The developer view of the physics tree: every leaf volume that a vertical segment of +-2 m
// around vPos (widened by 1.5 x fHalfWidth) reaches, its triangles in a colour of its own.
void tqWorld_DrawPhysicsVolumes(const float* vPos, float fHalfWidth);

// Identifier images: every surface (hidden layers too, from memory), every visible smooth
// opaque mesh (from memory), every visible element of the groups drawn for pCamera.
void tqWorld_DrawSurfaceIds(const tqCamera* pCamera, int bUseVbo);
void tqWorld_DrawSmoothMeshIds(const tqCamera* pCamera, int bUseVbo);
void tqWorld_DrawElementIds(const tqCamera* pCamera, int bUseVbo);
