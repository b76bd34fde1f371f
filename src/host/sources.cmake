# Sources of src/host, appended to the core library. The station client is the
# platform part: JSON lines on a Unix socket here, DCOM in the Windows build.
list(APPEND ORMISTO_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/variant.cpp
    ${CMAKE_CURRENT_LIST_DIR}/station_server.cpp
    ${CMAKE_CURRENT_LIST_DIR}/station_link.cpp
)
if(WIN32)
    # The DCOM client: late-bound calls on the station server's COM object.
    list(APPEND ORMISTO_CORE_SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/ole_variant_win.cpp
        ${CMAKE_CURRENT_LIST_DIR}/station_client_com.cpp
    )
else()
    list(APPEND ORMISTO_CORE_SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/station_wire.cpp
        ${CMAKE_CURRENT_LIST_DIR}/station_client_json.cpp
        ${CMAKE_CURRENT_LIST_DIR}/station_transport_posix.cpp
    )
endif()
# The JSON wire outside the core on Windows, for the station simulator's COM
# server, which journals its calls in the simulator's JSON.
set(ORMISTO_STATION_WIRE_SOURCE ${CMAKE_CURRENT_LIST_DIR}/station_wire.cpp)
# Host method calls, one file per calling convention: the 32-bit Windows host's
# register convention, or the platform's own C convention everywhere else.
# On Windows both run inside a structured-exception frame of their own.
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
    list(APPEND ORMISTO_CORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_program_register.cpp)
elseif(WIN32)
    list(APPEND ORMISTO_CORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_program_win64.cpp)
else()
    list(APPEND ORMISTO_CORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_program.cpp)
endif()
