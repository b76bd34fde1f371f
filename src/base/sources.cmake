# Sources of src/base: the small layers that stand in for the platform's class library.
list(APPEND ORMISTO_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ini_file.cpp
    ${CMAKE_CURRENT_LIST_DIR}/atomic_file.cpp
)
if(WIN32)
    list(APPEND ORMISTO_CORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/atomic_file_win.cpp)
else()
    list(APPEND ORMISTO_CORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/atomic_file_posix.cpp)
endif()
