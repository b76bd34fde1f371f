# Compiler flags of the fuzz build, set before the core is added so that the core
# is instrumented too: libFuzzer's coverage and comparison hooks, AddressSanitizer
# and UndefinedBehaviorSanitizer. The fuzz targets add the libFuzzer driver.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ORMISTO_BUILD_FUZZ needs clang (libFuzzer): configure with "
                        "-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
endif()
if(NOT ORMISTO_SANITIZE STREQUAL "")
    message(FATAL_ERROR "ORMISTO_BUILD_FUZZ brings its own sanitizers; leave ORMISTO_SANITIZE empty")
endif()

add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                    -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
