# The ground every layer stands on: texts and code pages, ini and atomic files,
# errors, the event log, paths, local time, the operator's alert and the
# wake-up whose wait pumps a Windows thread's messages, the thread that keeps
# the module loaded.
list(APPEND LAYER_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ini_file.cpp
    ${CMAKE_CURRENT_LIST_DIR}/atomic_file.cpp
    ${CMAKE_CURRENT_LIST_DIR}/event_log.cpp
    ${CMAKE_CURRENT_LIST_DIR}/repeated_lines.cpp
    ${CMAKE_CURRENT_LIST_DIR}/alert_thread.cpp
)
if(WIN32)
    list(APPEND LAYER_SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/atomic_file_win.cpp
        ${CMAKE_CURRENT_LIST_DIR}/paths_win.cpp
        ${CMAKE_CURRENT_LIST_DIR}/local_time_win.cpp
        ${CMAKE_CURRENT_LIST_DIR}/alert_win.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wake_up_win.cpp
    ${CMAKE_CURRENT_LIST_DIR}/module_thread_win.cpp
    )
else()
    list(APPEND LAYER_SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/atomic_file_posix.cpp
        ${CMAKE_CURRENT_LIST_DIR}/paths_posix.cpp
        ${CMAKE_CURRENT_LIST_DIR}/local_time_posix.cpp
        ${CMAKE_CURRENT_LIST_DIR}/alert_posix.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wake_up_posix.cpp
    ${CMAKE_CURRENT_LIST_DIR}/module_thread_posix.cpp
    )
endif()
