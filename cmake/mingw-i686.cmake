# Cross build of the 32-bit Windows viewer with Debian's mingw-w64 i686 toolchain
# (g++-mingw-w64-i686). The POSIX thread flavour of the compiler is taken so that the C++
# standard library's threads work; everything is linked statically, so the executables need no
# DLL beside them. Programs run at build time come from a host build (TQ_HOST_BUILD).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# 64-bit file offsets for fseeko/ftello, as on Linux; the reentrant time functions
# (localtime_r) that the runtime's headers offer under this name; Windows XP as the oldest target.
add_compile_definitions(_FILE_OFFSET_BITS=64 _POSIX_THREAD_SAFE_FUNCTIONS=200112L
                        WINVER=0x0501 _WIN32_WINNT=0x0501)
# The driver keeps every compiled program in our address space: the viewer asks for the whole
# 4 GB a 32-bit program can have on a 64-bit system.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--large-address-aware")
