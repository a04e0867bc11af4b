// Child processes: one runner for everything that starts another program (the file choosers,
// the documents-folder query, tools and the viewer started by tests).
//
// A program is started from an argument vector, never through a shell, so an argument reaches
// the child exactly as given: spaces, quotes and "$" need no escaping. The caller fills a
// tqProcess record (zeroed, it runs in our folder with our environment and our streams), calls
// tqProcess_Run and gets the exit status once the child has ended.
//
// Limits: there is one capture, so standard output and error captured together interleave;
// output past the capture buffer is read and dropped (bCaptureCut tells); what a grandchild
// writes after the child has ended is not waited for, and a killed child's own children live on.
#pragma once

#include <cstddef>

// Where a standard stream of the child goes.
enum {
    TQ_PROCESS_INHERIT = 0,  // ours
    TQ_PROCESS_DISCARD = 1,  // the null device
    TQ_PROCESS_CAPTURE = 2,  // the capture: pstrCapturePath when set, else pCapture
};

// Results of tqProcess_Run besides an exit status 0..255.
enum {
    TQ_PROCESS_NOT_STARTED = -1,  // no such program, not runnable, bad folder or input file
    TQ_PROCESS_KILLED = -2,       // ended by a signal
    TQ_PROCESS_TIMED_OUT = -3,    // ran past iTimeoutMs and was killed
};

struct tqProcess {
    // in: the program and its arguments, ending with a null pointer. A program name without a
    // "/" is looked up on PATH.
    const char* const* ppArguments;
    // in: the child's working folder, or null for ours.
    const char* pstrFolder;
    // in: changes to our environment for the child, ending with a null pointer, or null for
    // none: "NAME=value" sets a variable (an empty value included), a bare "NAME" removes it.
    const char* const* ppEnvironment;
    // in: a file read as the child's standard input, or null for ours.
    const char* pstrInputPath;
    int iOutput;  // in: TQ_PROCESS_* for the child's standard output
    int iErrors;  // in: TQ_PROCESS_* for its standard error; with both on the capture they
                  //     interleave as written
    // in: a file (created or emptied) that takes the captured streams; null captures into
    // pCapture instead.
    const char* pstrCapturePath;
    // in: a buffer of iCaptureSize bytes for the captured streams; it always ends with a 0.
    char* pCapture;
    size_t iCaptureSize;
    int iTimeoutMs;  // in: the child is killed after this long; 0 waits for as long as it runs
    // in: called on the runner's thread each time the capture (pCapture) grows while the child
    // runs, with the whole capture so far; e.g. to show the child's progress. Null for none.
    void (*pfnOutput)(const char* pstrCapture, size_t nCaptured, void* pUser);
    void* pOutputUser;

    size_t nCaptured;  // out: bytes in pCapture before the final 0
    int bCaptureCut;   // out: 1 when the child wrote more than pCapture holds
};

// Starts the program, feeds and collects its streams as the record says and waits for it.
// Returns its exit status (0..255), or TQ_PROCESS_NOT_STARTED (logged why), TQ_PROCESS_KILLED
// or TQ_PROCESS_TIMED_OUT. Blocks the calling thread until then.
int tqProcess_Run(tqProcess* pProcess);

// The path of a program as tqProcess_Run would start it: pstrName itself when it holds a "/",
// else the first runnable file of that name in a PATH folder. pstrPathOut holds 512
// characters. Returns 1, or 0 when there is none (nothing logged: asking is no error).
int tqProcess_FindProgram(const char* pstrName, char* pstrPathOut);
