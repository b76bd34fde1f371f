#pragma once
// A thread that keeps the module loaded for as long as it runs. The host may
// free the plug-in while one of its threads is still out (a station call that
// the server answers late): the thread holds one reference of the module to
// itself from before it starts until its very last instruction, which on
// Windows is the system's FreeLibraryAndExitThread, so its code is never
// unmapped under it and nothing of the module runs after the reference goes.
// Where unloading can wait for threads (POSIX) it is a plain thread.
//
// Owned by whoever made it, who joins it; or let go, when the owner may not
// wait: the thread then owns itself and ends on its own.

#include <functional>
#include <memory>

namespace ormisto {

class ModuleThread {
  public:
    // Starts `work` at once; throws Exception when no thread can be made.
    // What `work` throws is dropped: it reports its own failures.
    explicit ModuleThread(std::function<void()> work);
    // Joins the thread unless it was let go.
    ~ModuleThread();
    ModuleThread(const ModuleThread&) = delete;
    ModuleThread& operator=(const ModuleThread&) = delete;

    void Join();
    // The thread runs on by itself; its reference of the module goes with it.
    void LetGo();

  private:
    struct State;  // the backend's (module_thread_posix.cpp, module_thread_win.cpp)
    std::unique_ptr<State> state_;
};

}  // namespace ormisto
