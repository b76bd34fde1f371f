# Sources of src/shell: the event log, paths, start-up services and module state.
# The exported functions themselves are in exports.cpp, built into the module only.
list(APPEND ORMISTO_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/event_log.cpp
    ${CMAKE_CURRENT_LIST_DIR}/repeated_lines.cpp
    ${CMAKE_CURRENT_LIST_DIR}/alert_thread.cpp
)
if(WIN32)
    list(APPEND ORMISTO_CORE_SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/paths_win.cpp
        ${CMAKE_CURRENT_LIST_DIR}/local_time_win.cpp
        ${CMAKE_CURRENT_LIST_DIR}/alert_win.cpp
    )
else()
    list(APPEND ORMISTO_CORE_SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/paths_posix.cpp
        ${CMAKE_CURRENT_LIST_DIR}/local_time_posix.cpp
        ${CMAKE_CURRENT_LIST_DIR}/alert_posix.cpp
    )
endif()
# Module variables and the plug-in lifecycle the exports forward to.
list(APPEND ORMISTO_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/console_table_slot.cpp
    ${CMAKE_CURRENT_LIST_DIR}/module_state.cpp
    ${CMAKE_CURRENT_LIST_DIR}/plugin_lifecycle.cpp
)
list(APPEND ORMISTO_CORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/module_services.cpp)
if(WIN32)
    list(APPEND ORMISTO_CORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/module_services_win.cpp)
else()
    list(APPEND ORMISTO_CORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/module_services_posix.cpp)
endif()
