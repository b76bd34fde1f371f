#pragma once
// The modal error box of the platform. On Windows a real message box; elsewhere
// the text goes to standard error, converted for a terminal.
//
// Callers include the exchange threads and the module's loading, which are not
// the window library's thread: on Linux this never touches GTK. The
// configuration dialog, which runs on the host's user-interface thread, shows
// its errors to the operator through its view (ConfigFormView::ShowError) besides.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace ormisto {

// Blocks until the person has closed the box (Windows) or returns at once.
void ShowErrorBox(std::string_view caption, std::string_view text);

// An error box shown from a thread of its own, so that its caller goes on
// working while the box waits for someone (an exchange thread keeps polling).
// The owner's end closes a box still open, as its OK button would, and joins
// the thread.
class ErrorBoxThread {
  public:
    ErrorBoxThread() = default;
    ~ErrorBoxThread();
    ErrorBoxThread(const ErrorBoxThread&) = delete;
    ErrorBoxThread& operator=(const ErrorBoxThread&) = delete;

    // Shows the box, unless this owner's box is still open: a failure that
    // repeats leaves one box, not a pile.
    void Show(std::string caption, std::string text);

  private:
    std::mutex lock_;
    std::condition_variable closed_;
    bool open_ = false;             // under lock_
    std::uintptr_t boxThread_ = 0;  // the platform's id of the showing thread, under lock_
    std::thread thread_;
};

// The platform's side of ErrorBoxThread (alert_win.cpp / alert_posix.cpp).
namespace alert_platform {

// The calling thread, as CloseErrorBoxes knows it.
std::uintptr_t CurrentThread();
// Closes the error boxes that `thread` shows, as their OK button would.
void CloseErrorBoxes(std::uintptr_t thread);

}  // namespace alert_platform

}  // namespace ormisto
