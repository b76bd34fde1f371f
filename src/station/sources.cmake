# The station server: its calls, the link watch and the host's callbacks. The
# station client is the platform part: JSON lines on a Unix socket here, DCOM
# in the Windows build.
list(APPEND LAYER_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/variant.cpp
    ${CMAKE_CURRENT_LIST_DIR}/station_server.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dispenser_orders.cpp
    ${CMAKE_CURRENT_LIST_DIR}/station_link.cpp
    ${CMAKE_CURRENT_LIST_DIR}/host_callback.cpp
)
if(WIN32)
    # The DCOM client: late-bound calls on the station server's COM object.
    list(APPEND LAYER_SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/ole_variant_win.cpp
        ${CMAKE_CURRENT_LIST_DIR}/station_client_com.cpp
    )
else()
    list(APPEND LAYER_SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/station_wire.cpp
        ${CMAKE_CURRENT_LIST_DIR}/station_client_json.cpp
        ${CMAKE_CURRENT_LIST_DIR}/station_transport_posix.cpp
    )
endif()
# Host method calls, one file per calling convention: the 32-bit Windows host's
# register convention, or the platform's own C convention everywhere else.
# On Windows both run inside a structured-exception frame of their own.
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
    list(APPEND LAYER_SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_program_register.cpp)
elseif(WIN32)
    list(APPEND LAYER_SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_program_win64.cpp)
else()
    list(APPEND LAYER_SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_program.cpp)
endif()
