#include <windows.h>

#include <utility>

#include "base/errors.h"
#include "base/module_thread.h"
#include "base/text.h"

namespace ormisto {

using namespace text_literals;

struct ModuleThread::State {
    HANDLE thread = nullptr;
};

namespace {

// One more reference of this module to itself.
HMODULE ReferenceSelf() {
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCSTR>(&ReferenceSelf), &self);
    return self;
}

struct Start {
    std::function<void()> work;
    HMODULE self;
};

// A plain system thread, not the C++ library's: it ends in
// FreeLibraryAndExitThread, which never returns into the module, so there is
// nothing of the thread library's own to finish after it.
DWORD WINAPI RunThenRelease(void* parameter) {
    HMODULE self = nullptr;
    {
        std::unique_ptr<Start> start(static_cast<Start*>(parameter));
        self = start->self;
        try {
            start->work();
        } catch (...) {  // NOLINT(bugprone-empty-catch): `work` reports its own failures
        }
    }
    if (self == nullptr) return 0;
    FreeLibraryAndExitThread(self, 0);
}

}  // namespace

ModuleThread::ModuleThread(std::function<void()> work) : state_(std::make_unique<State>()) {
    auto start = std::make_unique<Start>(Start{std::move(work), ReferenceSelf()});
    const HMODULE self = start->self;
    state_->thread = CreateThread(nullptr, 0, &RunThenRelease, start.get(), 0, nullptr);
    if (state_->thread == nullptr) {
        if (self != nullptr) FreeLibrary(self);
        throw Exception(std::string("не создан поток модуля"_cp));
    }
    (void)start.release();  // the thread has it
}

ModuleThread::~ModuleThread() {
    Join();
}

// Not under the loader's lock: a thread's end passes through it.
void ModuleThread::Join() {
    if (state_->thread == nullptr) return;
    WaitForSingleObject(state_->thread, INFINITE);
    CloseHandle(state_->thread);
    state_->thread = nullptr;
}

void ModuleThread::LetGo() {
    if (state_->thread == nullptr) return;
    CloseHandle(state_->thread);
    state_->thread = nullptr;
}

}  // namespace ormisto
