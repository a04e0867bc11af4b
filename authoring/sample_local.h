// Shared by the sample building's source files: its textures and their repeats.
#pragma once

#include "authoring/auth_image.h"
#include "authoring/auth_model.h"
#include "authoring/sample_building.h"

// Metres covered by one repeat of each picture.
constexpr float TQ_SAMPLE_REPEAT_BRICK = 1.0f;
constexpr float TQ_SAMPLE_REPEAT_PLASTER = 2.0f;
constexpr float TQ_SAMPLE_REPEAT_OAK = 1.6f;
constexpr float TQ_SAMPLE_REPEAT_TILES = 1.2f;
constexpr float TQ_SAMPLE_REPEAT_GRASS = 4.0f;

struct tqSampleTextures {
    int iBrick;    // "Brick.tga", 24-bit
    int iPlaster;  // "Plaster.tga", 24-bit
    int iOak;      // "Oak.dds", DXT1 with mip levels
    int iTiles;    // "Tiles.dds", DXT5 with mip levels
    int iGrass;    // "Grass.dds", DXT1
    int iLeaves;   // "Leaves.tga", 32-bit cut-out (UseAlpha)
};

// Draws the pictures and adds them to the model. Returns 1; on 0 it has logged.
int tqSample_AddTextures(tqAuthModel* pModel, tqSampleTextures* pOut);
