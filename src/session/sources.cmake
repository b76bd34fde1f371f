# Sources of src/session: the exchange thread and the customer dialogue.
list(APPEND ORMISTO_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/pacing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/line_clock.cpp
    ${CMAKE_CURRENT_LIST_DIR}/console_silence.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dialogue.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dispensing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/exchange_thread.cpp
)
# The exchange thread's COM apartment: real on Windows only.
if(WIN32)
    list(APPEND ORMISTO_CORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/thread_apartment_win.cpp)
else()
    list(APPEND ORMISTO_CORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/thread_apartment_posix.cpp)
endif()
