// Model writer: turns an authoring model into the bytes of "Export.bin".
//
// The file is a fixed sequence of tagged sections without lengths (header "AMB", ENV, TEX,
// ELM with MSH per element, MAT, LAY; layout in model/model_file.h), every field written
// little-endian one by one. Element
// and mesh boxes, radii and the global mesh numbers are derived here from the vertices, so a
// caller only supplies geometry. A model the viewer could not load (an element without meshes,
// a mesh without triangles, a lightmap-lit mesh without surfaces, an index, material, texture
// or layer number out of range, a count beyond the 16-bit fields) is refused whole.
#pragma once

#include <cstddef>

#include "authoring/auth_buffer.h"
#include "authoring/auth_model.h"

// Checks that the model can be written and read back. Returns 1; on 0 it has logged the first
// fault, naming the element, mesh or record.
int tqModelWriter_Validate(const tqAuthModel* pModel);
// Appends the file's bytes to *pOut (an empty buffer or one to extend). Returns 1; on 0 it has
// logged why and *pOut holds no partial model (its size is back where it was).
int tqModelWriter_WriteBuffer(const tqAuthModel* pModel, tqAuthBuffer* pOut);
// Writes the model to pstrPath (through a temporary file, renamed when complete). Returns 1;
// on 0 it has logged why and nothing exists at pstrPath that was not there before.
int tqModelWriter_WriteFile(const tqAuthModel* pModel, const char* pstrPath);
