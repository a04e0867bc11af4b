/* Preloaded into the sanitizer test runs: a dlclose that keeps every library mapped.
 *
 * SDL loads the GL and EGL libraries, and with them Mesa's driver, when a window opens and
 * unloads them when it closes. Once unloaded, LeakSanitizer can neither scan their globals
 * (so what they still hold looks leaked) nor name their frames, so no suppression by library
 * name can match. A library opened again is the copy already mapped, state and all; SDL and
 * Mesa carry on with it (every window test passes so).
 * Built without the sanitizers: it must not pull the sanitizer runtime in ahead of the
 * program's own. */
int dlclose(void* pHandle) {
    (void)pHandle;
    return 0;
}
