#include <thread>

#include "base/module_thread.h"

namespace ormisto {

struct ModuleThread::State {
    std::thread thread;
};

ModuleThread::ModuleThread(std::function<void()> work) : state_(std::make_unique<State>()) {
    state_->thread = std::thread([work = std::move(work)] {
        try {
            work();
        } catch (...) {  // NOLINT(bugprone-empty-catch): `work` reports its own failures
        }
    });
}

ModuleThread::~ModuleThread() {
    Join();
}

void ModuleThread::Join() {
    if (state_->thread.joinable()) state_->thread.join();
}

// Only the Windows station client lets a thread go (a COM call that may never
// come back); here the thread merely runs on unjoined.
void ModuleThread::LetGo() {
    if (state_->thread.joinable()) state_->thread.detach();
}

}  // namespace ormisto
