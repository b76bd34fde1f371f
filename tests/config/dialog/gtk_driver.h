#pragma once
// Driving the GTK windows of the test process the way a person does: pointer
// and keyboard through the X server (xdotool), from a script thread, while the
// test's main thread runs GTK. What the windows show is read on the GTK thread
// (OnUi), never from the script thread directly.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "temp_root.h"  // WaitFor

extern char** environ;

namespace ormisto::test {

inline bool HaveDisplay() {
    static const bool opened = gtk_init_check(nullptr, nullptr) != FALSE;
    return opened;
}

inline void Pump() {
    while (gtk_events_pending() != FALSE) gtk_main_iteration();
}

inline GtkWidget* FindNamed(GtkWidget* widget, const std::string& name) {
    if (name == gtk_widget_get_name(widget)) return widget;
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* l = children; l != nullptr && found == nullptr; l = l->next)
        found = FindNamed(GTK_WIDGET(l->data), name);
    g_list_free(children);
    return found;
}

// The last top-level window of that name, shown or not.
inline GtkWidget* FindToplevel(const std::string& name) {
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* l = windows; l != nullptr; l = l->next)
        if (name == gtk_widget_get_name(GTK_WIDGET(l->data))) found = GTK_WIDGET(l->data);
    g_list_free(windows);
    return found;
}

inline GtkWidget* FindMapped(const std::string& toplevel, const std::string& name) {
    GtkWidget* window = FindToplevel(toplevel);
    if (window == nullptr || gtk_widget_get_mapped(window) == FALSE) return nullptr;
    GtkWidget* widget = FindNamed(window, name);
    return widget != nullptr && gtk_widget_get_mapped(widget) != FALSE ? widget : nullptr;
}

// Runs functions on the GTK thread for the script thread. The hand-over goes
// through a mutex, so that the race detector sees it; GLib only wakes the loop.
class UiQueue {
  public:
    static UiQueue& Instance() {
        static UiQueue queue;
        return queue;
    }

    // Runs fn on the GTK thread and returns its result; fails the test and
    // returns T{} when the GTK thread does not get to it within the bound.
    template <typename T>
    T Run(std::function<T()> fn, std::chrono::seconds bound = std::chrono::seconds(60)) {
        auto task = std::make_shared<std::packaged_task<T()>>(std::move(fn));
        std::future<T> result = task->get_future();
        {
            const std::lock_guard lock(mutex_);
            tasks_.emplace_back([task] { (*task)(); });
        }
        g_idle_add(&UiQueue::Drain, this);
        if (result.wait_for(bound) != std::future_status::ready) {
            ADD_FAILURE() << "the window did not answer within " << bound.count() << " s";
            return T{};
        }
        return result.get();
    }

  private:
    static gboolean Drain(gpointer self) {
        auto& queue = *static_cast<UiQueue*>(self);
        for (;;) {
            std::function<void()> task;
            {
                const std::lock_guard lock(queue.mutex_);
                if (queue.tasks_.empty()) break;
                task = std::move(queue.tasks_.front());
                queue.tasks_.pop_front();
            }
            task();
        }
        return G_SOURCE_REMOVE;
    }

    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
};

template <typename Fn>
auto OnUi(Fn fn) {
    using T = decltype(fn());
    if constexpr (std::is_void_v<T>) {
        UiQueue::Instance().Run<bool>([fn]() mutable {
            fn();
            return true;
        });
    } else {
        return UiQueue::Instance().Run<T>(std::function<T()>(fn));
    }
}

// Waits until fn, asked on the GTK thread, holds.
// Generous bounds: the machine may be loaded.
inline bool WaitOnUi(std::function<bool()> fn,
                     std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    return WaitFor([&] { return OnUi(fn); }, bound);
}

// xdotool with the arguments; its exit code.
inline int XdoTool(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"xdotool"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The person at the screen.
class Person {
  public:
    // Moves the pointer onto the named widget of the named window, once it is
    // shown, and clicks it with the left button: in its middle, or `fromLeft`
    // pixels from its left edge (the text of a spin editor, not its buttons).
    void Click(const std::string& window, const std::string& widget, int fromLeft = -1) {
        ClickWidget([window, widget] { return FindMapped(window, widget); }, window + "/" + widget,
                    fromLeft);
    }
    void ClickWidget(std::function<GtkWidget*()> find, const std::string& what, int fromLeft = -1) {
        ASSERT_NO_FATAL_FAILURE(Hover(std::move(find), what, fromLeft));
        ASSERT_EQ(XdoTool({"click", "1"}), 0);
    }
    void Hover(std::function<GtkWidget*()> find, const std::string& what, int fromLeft = -1) {
        std::pair<int, int> at{-1, -1};
        ASSERT_TRUE(WaitOnUi([&] {
            at = ScreenPoint(find(), fromLeft);
            return at.first >= 0;
        })) << what
            << " is not shown";
        MovePointer(at.first, at.second);
    }
    void MovePointer(int x, int y) {
        // Not --sync: it waits for the pointer to move, forever when it is
        // already there. The X server takes this before any later request.
        ASSERT_EQ(XdoTool({"mousemove", std::to_string(x), std::to_string(y)}), 0);
    }
    // Keys as xdotool names them ("Tab", "ctrl+a").
    void Press(const std::string& keys) { ASSERT_EQ(XdoTool({"key", "--delay", "40", keys}), 0); }
    void Type(const std::string& text) { ASSERT_EQ(XdoTool({"type", "--delay", "40", text}), 0); }

  private:
    // Screen position of a point on the widget's middle line; -1 while it is
    // not shown.
    static std::pair<int, int> ScreenPoint(GtkWidget* widget, int fromLeft) {
        if (widget == nullptr || gtk_widget_get_mapped(widget) == FALSE) return {-1, -1};
        GtkWidget* top = gtk_widget_get_toplevel(widget);
        GtkAllocation a;
        gtk_widget_get_allocation(widget, &a);
        int x = 0;
        int y = 0;
        if (gtk_widget_translate_coordinates(widget, top, fromLeft < 0 ? a.width / 2 : fromLeft,
                                             a.height / 2, &x, &y) == FALSE)
            return {-1, -1};
        int originX = 0;
        int originY = 0;
        gdk_window_get_origin(gtk_widget_get_window(top), &originX, &originY);
        return {originX + x, originY + y};
    }
};

// Runs the script on a thread of its own while this thread runs GTK (and the
// dialog's modal loops within it); returns once the script has ended.
inline void RunScript(const std::function<void()>& script) {
    std::atomic<bool> done{false};
    std::thread person([&] {
        script();
        done = true;
        g_main_context_wakeup(nullptr);
    });
    while (!done) g_main_context_iteration(nullptr, TRUE);
    person.join();
    Pump();
}

// A photograph of the whole screen in the build folder.
inline bool SaveScreen(const std::filesystem::path& file) {
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                                 gdk_window_get_height(root));
    if (shot == nullptr) return false;
    const bool saved = gdk_pixbuf_save(shot, file.c_str(), "png", nullptr, nullptr) != FALSE;
    g_object_unref(shot);
    return saved;
}

}  // namespace ormisto::test
