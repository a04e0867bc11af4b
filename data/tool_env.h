// What the command-line tools of this folder stand on: a core record whose log goes nowhere,
// error lines printed on standard error, and optionally the memory manager.
#pragma once

// Returns 1; on 0 it has printed why.
int tqDataTool_Begin(const char* pstrTool, int bMemory);
// Releases what tqDataTool_Begin made.
void tqDataTool_End();
