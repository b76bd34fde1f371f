# Shared part of the mingw-w64 toolchain files; ORMISTO_MINGW_TRIPLET names the target.
set(CMAKE_SYSTEM_NAME Windows)
if(ORMISTO_MINGW_TRIPLET MATCHES "^i686")
    set(CMAKE_SYSTEM_PROCESSOR x86)
else()
    set(CMAKE_SYSTEM_PROCESSOR AMD64)
endif()

set(CMAKE_C_COMPILER ${ORMISTO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORMISTO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ORMISTO_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ORMISTO_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The modules and programs carry their C++ runtime, libgcc and winpthread inside:
# a station gets one file that imports nothing but Windows' own libraries.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Test programs run under wine64 (x86_64 only: this kernel runs no 32-bit code).
# The wrapper puts them into the build's own wine prefix (tests/windows/wine_rig.cmake).
if(ORMISTO_MINGW_TRIPLET MATCHES "^x86_64")
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/windows/wine-run.sh)
endif()

# -O2 for release: at -O3 GCC 12 raises false -Wrestrict alarms inside
# std::string's own code (GCC bug 105329), which -Werror would turn into failures.
# -g: the installer strips the module and keeps its symbols in Ormisto.dll.debug
# for crash reports (scripts/package-windows.sh).
set(CMAKE_C_FLAGS_RELEASE "-O2 -g -DNDEBUG" CACHE STRING "Flags of release builds")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -g -DNDEBUG" CACHE STRING "Flags of release builds")
