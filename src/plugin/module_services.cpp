#include "plugin/module_services.h"

#include <atomic>

#include "base/alert.h"
#include "base/text.h"

namespace ormisto {

using namespace text_literals;

namespace {

using module_platform::Handle;
using module_platform::kNoHandle;

constexpr std::string_view kRefusalCaption = "Ошибка!"_cp;
constexpr std::string_view kRefusalText =
    "Модуль zoZivad.dll не загружен. В запуске приложения отказано!"_cp;
// Characters that may not stand in a mutex name.
constexpr std::string_view kNameForbidden = "\"*/:<>?\\|";

// Plain values, constant-initialised: valid before any constructor of the
// module runs and untouched by any destructor.
struct ModuleHandles {
    Handle mutex = kNoHandle;
    Handle library = kNoHandle;
};
constinit ModuleHandles handles;
constinit std::atomic<bool> processEnding{false};

void CollapseDoubledBackslashes(std::string& name) {
    while (name.find("\\\\") != std::string::npos) {
        std::string collapsed;
        collapsed.reserve(name.size());
        for (std::size_t i = 0; i < name.size(); ++i) {
            collapsed += name[i];
            if (name[i] == '\\' && i + 1 < name.size() && name[i + 1] == '\\') ++i;
        }
        name = std::move(collapsed);
    }
}

void CloseMutex() {
    if (handles.mutex != kNoHandle) module_platform::CloseInstanceMutex(handles.mutex);
    handles.mutex = kNoHandle;
}

// The plug-in cannot run without the utility library: tell the person and end
// the host before any export is reached. There is no log yet to write to.
void LoadZoZivad(const std::string& hostExePath) {
    handles.library = module_platform::LoadUtilityLibrary(hostExePath);
    if (handles.library != kNoHandle) return;
    ShowErrorBox(kRefusalCaption, kRefusalText);
    // Ending the process releases the mutex on every platform; closing it
    // first lets the POSIX one remove its file as well.
    CloseMutex();
    module_platform::EndHostProcess();
}

}  // namespace

std::string MakeMutexName(std::string_view prefix, std::string_view exePath) {
    std::string name = std::string(prefix) + Cp1251LowerText(exePath);
    CollapseDoubledBackslashes(name);
    for (char& c : name)
        if (kNameForbidden.find(c) != std::string_view::npos) c = '_';
    return name;
}

void LoadModuleServices() {
    const std::string exePath = module_platform::HostExecutablePath();
    // A mutex that cannot be created is not reported; start-up goes on.
    handles.mutex = module_platform::CreateInstanceMutex(
        MakeMutexName(kMutexPrefix, module_platform::PathText(exePath)));
    LoadZoZivad(exePath);
}

void UnloadModuleServices() {
    CloseMutex();
    if (handles.library != kNoHandle) module_platform::FreeUtilityLibrary(handles.library);
    handles.library = kNoHandle;
}

void NoteProcessEnding() {
    processEnding.store(true, std::memory_order_release);
}

bool ProcessEnding() {
    return processEnding.load(std::memory_order_acquire);
}

}  // namespace ormisto
