/*
 * Builds the GTK widgets that play the station program's window and finds its settings menu again
 * later. The window holds one vertical box, with the menu bar packed first and a label below it.
 * The lookup keeps no pointers but walks this tree by position, so the packing order and the order
 * of the top menus must stay in step with it.
 */
#include "main_window.h"

namespace hostsim {

namespace {

GtkWidget* AddTopMenu(GtkWidget* bar, const char* label) {
    GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), item);
    return menu;
}

void DestroyWindow(GtkMenuItem* /*item*/, gpointer window) {
    gtk_widget_destroy(GTK_WIDGET(window));
}

}  // namespace

GtkWidget* CreateMainWindow() {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(window, kMainWindowName);
    gtk_window_set_title(GTK_WINDOW(window), "host-sim: АЗС");
    gtk_window_set_default_size(GTK_WINDOW(window), 640, 420);

    GtkWidget* bar = gtk_menu_bar_new();
    GtkWidget* file = AddTopMenu(bar, "_Файл");
    GtkWidget* quit = gtk_menu_item_new_with_mnemonic("_Выход");
    g_signal_connect(quit, "activate", G_CALLBACK(DestroyWindow), window);
    gtk_menu_shell_append(GTK_MENU_SHELL(file), quit);

    // The station program's own settings; plug-ins append theirs after them.
    GtkWidget* settings = AddTopMenu(bar, "_Настройка");
    GtkWidget* station = gtk_menu_item_new_with_mnemonic("_Параметры станции...");
    gtk_widget_set_sensitive(station, FALSE);
    gtk_menu_shell_append(GTK_MENU_SHELL(settings), station);
    // While no plug-in item follows, this separator is the menu's last child, which is how
    // OpenSettingsFromLoop notices that nothing was added.
    gtk_menu_shell_append(GTK_MENU_SHELL(settings), gtk_separator_menu_item_new());

    AddTopMenu(bar, "_Справка");

    GtkWidget* body = gtk_label_new("Станция работает. Пульты настраиваются в меню «Настройка».");
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), body, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    // Shows the box and its contents but not the window itself, which the caller shows.
    gtk_widget_show_all(box);
    return window;
}

GtkMenuShell* SettingsMenu(GtkWidget* mainWindow) {
    GtkWidget* box = gtk_bin_get_child(GTK_BIN(mainWindow));
    GList* children = gtk_container_get_children(GTK_CONTAINER(box));
    GtkWidget* bar = GTK_WIDGET(children->data);
    g_list_free(children);
    GList* tops = gtk_container_get_children(GTK_CONTAINER(bar));
    // Index 1 because "_Файл" is 0 and "_Справка" is 2; a top menu inserted before the settings
    // would shift it.
    GtkWidget* settings = GTK_WIDGET(g_list_nth_data(tops, 1));
    g_list_free(tops);
    return GTK_MENU_SHELL(gtk_menu_item_get_submenu(GTK_MENU_ITEM(settings)));
}

}  // namespace hostsim
