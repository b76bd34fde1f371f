# Sources of src/table, appended to the core library.
list(APPEND ORMISTO_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/lumra_list.cpp
    ${CMAKE_CURRENT_LIST_DIR}/config_reader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ini_open.cpp
    ${CMAKE_CURRENT_LIST_DIR}/channels.cpp
)
list(APPEND ORMISTO_CORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/gsm_catalogue.cpp)
