#include <chrono>
#include <utility>

#include "base/alert.h"

namespace ormisto {

namespace {

// How often a close is asked again while the box may not be there yet.
constexpr auto kCloseRetry = std::chrono::milliseconds(100);

}  // namespace

ErrorBoxThread::~ErrorBoxThread() {
    {
        std::unique_lock lock(lock_);
        while (open_) {
            alert_platform::CloseErrorBoxes(boxThread_);
            closed_.wait_for(lock, kCloseRetry, [this] { return !open_; });
        }
    }
    if (thread_.joinable()) thread_.join();
}

void ErrorBoxThread::Show(std::string caption, std::string text) {
    {
        std::lock_guard lock(lock_);
        if (open_) return;
        open_ = true;
    }
    // The previous box's thread has ended (its box is closed): only its join is left.
    if (thread_.joinable()) thread_.join();
    thread_ = std::thread([this, caption = std::move(caption), text = std::move(text)] {
        {
            std::lock_guard lock(lock_);
            boxThread_ = alert_platform::CurrentThread();
        }
        ShowErrorBox(caption, text);
        {
            std::lock_guard lock(lock_);
            open_ = false;
        }
        closed_.notify_all();
    });
}

}  // namespace ormisto
