#pragma once
// Work that must not hold up a window library's loop: it runs on a thread of
// its own while the user-interface thread keeps handling its messages. The
// window library supplies only how its loop is woken and kept.

#include <functional>

namespace ormisto {

// Runs `work` on a thread of its own and, meanwhile, `keepLoop` on the calling
// thread, which must return once `over` tells that the work is over. `wake`
// runs on the work's thread right after the work, to rouse the loop; it must
// not throw. Returns once the thread has ended, rethrowing what `work` threw.
void RunBesideLoop(const std::function<void()>& work, const std::function<void()>& wake,
                   const std::function<void(const std::function<bool()>& over)>& keepLoop);

}  // namespace ormisto
