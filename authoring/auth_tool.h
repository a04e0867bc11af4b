// Start and end of the authoring command-line tools: the timer, the core record and the memory
// manager they stand on, and a log callback that prints error lines to standard error (and
// every line with bVerbose).
#pragma once

// Brings up what the authoring libraries need. Returns 1; on 0 it has printed why.
int tqTool_Start(const char* pstrTitle, int bVerbose);
// Reports leaked blocks (as a line on standard error) and takes everything down. Returns 1 when
// nothing leaked.
int tqTool_Stop();
