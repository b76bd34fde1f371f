#include "config/window_library.h"

#include <exception>

#include "base/event_log.h"
#include "base/text.h"
#include "config/config_form.h"

namespace ormisto {

using namespace text_literals;

namespace {

constexpr std::string_view kNoDialog = "Окно настройки пультов и пункт меню не созданы: "_cp;
constexpr std::string_view kNoLibrary = "модуль собран без оконной библиотеки"_cp;
constexpr std::string_view kDialogFailed = "Ошибка создания окна настройки: "_cp;

}  // namespace

std::unique_ptr<ConfigDialog> CreateConfigDialog(WindowLibrary* library, void* owner,
                                                 ConsoleRestart& restart, HostFuelCatalogue& fuels,
                                                 StationLinkWatch& link) noexcept {
    try {
        if (library == nullptr) {
            LogNoThrow(std::string(kNoDialog) + std::string(kNoLibrary));
            return nullptr;
        }
        if (const std::string why = library->Unavailable(); !why.empty()) {
            LogNoThrow(std::string(kNoDialog) + why);
            return nullptr;
        }
        auto form = std::make_unique<ConfigForm>(library->CreateConfigFormView(owner), restart,
                                                 fuels, link);
        form->AttachToHostMenu(*library);
        return form;
    } catch (const std::exception& e) {
        LogNoThrow(std::string(kDialogFailed) + e.what());
        return nullptr;
    }
}

}  // namespace ormisto
