# Sources of src/base: the small layers that stand in for the platform's class library.
list(APPEND ORMISTO_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ini_file.cpp
)
