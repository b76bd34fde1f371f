# Dependencies of the Windows cross build, taken from the build machine's
# Debian packages without letting the host's /usr/include into the compile
# (it would shadow mingw's C library headers).

# nlohmann/json, for the simulators and tests only (the module has no JSON), is
# header-only: a folder of the build that holds only its headers.
set(ORMISTO_JSON_INCLUDE ${CMAKE_BINARY_DIR}/third_party/include)
if(NOT EXISTS ${ORMISTO_JSON_INCLUDE}/nlohmann)
    if(NOT EXISTS /usr/include/nlohmann/json.hpp)
        message(FATAL_ERROR "nlohmann-json3-dev is missing (scripts/deps.sh installs it)")
    endif()
    file(MAKE_DIRECTORY ${ORMISTO_JSON_INCLUDE})
    file(CREATE_LINK /usr/include/nlohmann ${ORMISTO_JSON_INCLUDE}/nlohmann SYMBOLIC)
endif()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${ORMISTO_JSON_INCLUDE})

# GoogleTest and GoogleMock, cross-built from Debian's sources.
macro(ormisto_add_googletest)
    set(GTEST_SRC /usr/src/googletest)
    if(NOT EXISTS ${GTEST_SRC}/CMakeLists.txt)
        message(FATAL_ERROR "googletest sources are missing (scripts/build-windows.sh installs them)")
    endif()
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    add_subdirectory(${GTEST_SRC} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
    foreach(lib gtest gtest_main gmock gmock_main)
        if(NOT TARGET GTest::${lib})
            add_library(GTest::${lib} ALIAS ${lib})
        endif()
    endforeach()
endmacro()
