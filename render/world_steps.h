// The world's steps of this folder and the spatial one (driver textures and buffer objects,
// visibility data, trees), installed into the world record for its loads and releases.
#pragma once

// Installs the steps into the world record; call after tqWorld_Init and, for buffer objects,
// after the GL layer knows its extensions (without buffer objects the batches stay in memory).
// Returns 1; on 0 (no world record) it has logged why.
int tqRender_InstallWorldSteps();
