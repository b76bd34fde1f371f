# The configuration dialog's Win32 view and the Win32 host menu: a library of
# its own, linked into the plug-in module (and the Windows dialog tests).
enable_language(RC)
add_library(ormisto_win32ui STATIC
    ${CMAKE_CURRENT_LIST_DIR}/win32_config_form_view.cpp
    ${CMAKE_CURRENT_LIST_DIR}/win32_host_menu.cpp
    ${CMAKE_CURRENT_LIST_DIR}/win32_window_library.cpp
)
ormisto_target_defaults(ormisto_win32ui)
target_link_libraries(ormisto_win32ui PUBLIC ormisto_config comctl32 gdi32 user32)
# The module's PlatformWindowLibrary.
target_link_libraries(Ormisto PRIVATE ormisto_win32ui)
# The manifest that asks for the version 6 controls.
target_sources(Ormisto PRIVATE ${CMAKE_CURRENT_LIST_DIR}/win32_controls.rc)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/win32_controls.rc PROPERTIES
                            OBJECT_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/win32_controls.manifest)
