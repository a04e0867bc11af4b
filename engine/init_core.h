// The core step of start-up: the core record, the role of the program (stand-alone viewer or
// bare application), and its program, data and user folders and log path.
#pragma once

// The bare application's own file in the program folder; its presence is required.
#ifdef _WIN32
#define TQ_APPLICATION_FILE "Ambulor2.exe"
#else
#define TQ_APPLICATION_FILE "Ambulor2"
#endif

// pstrSource: the resource source, or null to take it from the command line. Returns 1; on 0
// it has logged why where a log exists (the log path is only known at the end of the step).
int tqEngine_InitCore(const char* pstrSource);
