// The interrupt request of a long command-line run (Ctrl+C, or SIGINT from a batch system),
// shared by both backends: the C runtime's signal handling exists on both.
#include <csignal>

#include "platform/system.h"

namespace {
volatile std::sig_atomic_t s_bInterrupted = 0;

extern "C" void OnInterrupt(int) { s_bInterrupted = 1; }
}  // namespace

void tqSystem_CatchInterrupt() {
    s_bInterrupted = 0;
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
}

int tqSystem_IsInterrupted() { return s_bInterrupted ? 1 : 0; }

void tqSystem_RequestInterrupt() { s_bInterrupted = 1; }
