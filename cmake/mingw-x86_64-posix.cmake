# Cross build for Windows with Debian's mingw-w64, POSIX-thread variant
# (std::thread and std::mutex over winpthread, linked statically).
#     cmake -S . -B build-win64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64-posix.cmake
set(ORMISTO_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
