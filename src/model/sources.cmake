# The console as data: its configuration record and session state, the key
# queue, the frame codec and receiver, the display text rules, cnf.INI.
list(APPEND LAYER_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/frame.cpp
    ${CMAKE_CURRENT_LIST_DIR}/key_queue.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ini_open.cpp
    ${CMAKE_CURRENT_LIST_DIR}/config_reader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/console_table.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dispenser_sales.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pin_tries.cpp
    ${CMAKE_CURRENT_LIST_DIR}/line_address.cpp
)
