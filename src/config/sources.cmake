# Sources of src/config, appended to the core library.
list(APPEND ORMISTO_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/settings_model.cpp
    ${CMAKE_CURRENT_LIST_DIR}/station_import.cpp
)
