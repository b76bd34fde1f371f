# Sources of src/serial: the serial port over a narrow device interface and one
# platform backend.
list(APPEND LAYER_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/byte_ring.cpp
    ${CMAKE_CURRENT_LIST_DIR}/com_port.cpp
)
if(WIN32)
    list(APPEND LAYER_SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/serial_device_win.cpp
        ${CMAKE_CURRENT_LIST_DIR}/present_ports_win.cpp
        ${CMAKE_CURRENT_LIST_DIR}/thread_priority_win.cpp
    )
else()
    list(APPEND LAYER_SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/serial_device_posix.cpp
        ${CMAKE_CURRENT_LIST_DIR}/present_ports_posix.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tty_line_posix.cpp
        ${CMAKE_CURRENT_LIST_DIR}/thread_priority_posix.cpp
    )
endif()
