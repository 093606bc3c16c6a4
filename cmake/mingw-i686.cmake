# Cross-build for 32-bit Windows with mingw-w64. The posix thread model is
# the one GoogleTest builds with (std::mutex).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
# The product's objects are for link-time optimisation: their archives are
# made by GCC's own wrappers, which hand ar and ranlib the plugin that reads
# them. The plain tools find it only where the host's GCC is installed too,
# and without it the archives index nothing and the link fails.
find_program(CMAKE_AR i686-w64-mingw32-gcc-ar-posix REQUIRED)
find_program(CMAKE_RANLIB i686-w64-mingw32-gcc-ranlib-posix REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Every exe links libstdc++, libgcc and winpthreads statically and imports
# the C runtime Windows ships (msvcrt.dll), so it needs only Windows' own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest runs the Windows test programs under Wine; wine_env and display_start
# in scripts/lib.sh set the prefix and the display (scripts/test uses them).
find_program(RAVELIND_WINE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${RAVELIND_WINE})
