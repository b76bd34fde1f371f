# Sources of src/host, appended to the core library. The transport is the
# platform part: a Unix socket here, DCOM in the Windows build.
list(APPEND ORMISTO_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/variant.cpp
    ${CMAKE_CURRENT_LIST_DIR}/station_wire.cpp
    ${CMAKE_CURRENT_LIST_DIR}/station_server.cpp
    ${CMAKE_CURRENT_LIST_DIR}/host_program.cpp
)
if(NOT WIN32)
    list(APPEND ORMISTO_CORE_SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/station_transport_posix.cpp
    )
endif()
