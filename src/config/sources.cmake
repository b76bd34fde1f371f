# The configuration dialog: settings model, presenter, station import, fuels.
list(APPEND LAYER_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/settings_model.cpp
    ${CMAKE_CURRENT_LIST_DIR}/station_import.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fuel_catalogue.cpp
)
# The configuration dialog's behaviour and the host menu hook, free of any
# window library; the GTK view is a library of its own (gtk/gtk_view.cmake).
list(APPEND LAYER_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/aside_work.cpp
    ${CMAKE_CURRENT_LIST_DIR}/config_form.cpp
    ${CMAKE_CURRENT_LIST_DIR}/form_layout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/menu_hook.cpp
    ${CMAKE_CURRENT_LIST_DIR}/view_rules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/window_library.cpp
)
