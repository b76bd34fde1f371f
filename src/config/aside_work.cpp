/*
 * Runs a job on a second thread while the calling thread stays in its loop, then joins and passes
 * on the job's exception.
 */
#include "config/aside_work.h"

#include <atomic>
#include <exception>
#include <thread>

namespace ormisto {

namespace {

// Joins the work's thread however the loop ends: a thread left joinable
// would end the program.
class JoinedAtEnd {
  public:
    explicit JoinedAtEnd(std::thread& thread) : thread_(thread) {}
    ~JoinedAtEnd() { thread_.join(); }
    JoinedAtEnd(const JoinedAtEnd&) = delete;
    JoinedAtEnd& operator=(const JoinedAtEnd&) = delete;

  private:
    std::thread& thread_;
};

}  // namespace

void RunBesideLoop(const std::function<void()>& work, const std::function<void()>& wake,
                   const std::function<void(const std::function<bool()>& over)>& keepLoop) {
    std::atomic<bool> over{false};
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        // Set before the wake, so that the roused loop already sees it, and after a throw as well.
        over = true;
        wake();
    });
    {
        // The inner scope joins the thread before failure is read, so that plain variable needs no
        // lock.
        const JoinedAtEnd joined(worker);
        keepLoop([&over] { return over.load(); });
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace ormisto
