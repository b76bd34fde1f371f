# The customer dialogue and the line threads that run it.
list(APPEND LAYER_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/line_clock.cpp
    ${CMAKE_CURRENT_LIST_DIR}/console_silence.cpp
    ${CMAKE_CURRENT_LIST_DIR}/intermittent_answers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/port_outage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dialogue.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dialogue_actions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/station_worker.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dispensing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/key_lockout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/line_thread.cpp
    ${CMAKE_CURRENT_LIST_DIR}/station_actions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/lines.cpp
)
# The exchange thread's COM apartment: real on Windows only.
if(WIN32)
    list(APPEND LAYER_SOURCES ${CMAKE_CURRENT_LIST_DIR}/thread_apartment_win.cpp)
else()
    list(APPEND LAYER_SOURCES ${CMAKE_CURRENT_LIST_DIR}/thread_apartment_posix.cpp)
endif()
