// The world's steps of this folder and the spatial one (driver textures and buffer objects,
// visibility data, trees), installed into the world record for its loads and releases.
#pragma once

// Installs the steps into the world record; call after tqWorld_Init and, for buffer objects,
// after the GL layer knows its extensions (without buffer objects the batches stay in memory).
// Returns 1; on 0 (no world record) it has logged why. Without bTextureMipmaps the model's
// textures get no mipmap levels: for a start that never draws them (the headless bake), as
// the driver's mipmap generation costs more than reading the whole model.
int tqRender_InstallWorldSteps(int bTextureMipmaps = 1);
