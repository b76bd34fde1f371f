# The configuration dialog's GTK 3 view and the GTK host menu: a library of its
# own, linked into the plug-in module (and the GTK tests), never into the core,
# so that nothing else needs GTK. Without GTK the module runs without dialog.
find_package(PkgConfig)
if(PkgConfig_FOUND)
    pkg_check_modules(GTK3 IMPORTED_TARGET gtk+-3.0)
    # The wait cursor is set on the X window itself (gtk_config_form_view.cpp).
    pkg_check_modules(GTK_X11 IMPORTED_TARGET x11)
endif()

if(GTK3_FOUND)
    add_library(ormisto_gtk STATIC
        ${CMAKE_CURRENT_LIST_DIR}/gtk_config_form_view.cpp
        ${CMAKE_CURRENT_LIST_DIR}/gtk_host_menu.cpp
        ${CMAKE_CURRENT_LIST_DIR}/gtk_window_library.cpp
    )
    ormisto_target_defaults(ormisto_gtk)
    target_link_libraries(ormisto_gtk PUBLIC ormisto_config PkgConfig::GTK3)
    if(GTK_X11_FOUND)
        target_link_libraries(ormisto_gtk PRIVATE PkgConfig::GTK_X11)
    endif()
    set_target_properties(ormisto_gtk PROPERTIES CXX_VISIBILITY_PRESET hidden
                          VISIBILITY_INLINES_HIDDEN ON)
    # The module's PlatformWindowLibrary.
    target_link_libraries(Ormisto PRIVATE ormisto_gtk)
else()
    message(STATUS "GTK 3 not found: the plug-in is built without its configuration dialog")
endif()
