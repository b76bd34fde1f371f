#include "config/window_library.h"

#include <exception>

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
                                                 StationLinkWatch& link, LogSink& log) noexcept {
    try {
        if (library == nullptr) {
            log.Write(std::string(kNoDialog) + std::string(kNoLibrary));
            return nullptr;
        }
        if (const std::string why = library->Unavailable(); !why.empty()) {
            log.Write(std::string(kNoDialog) + why);
            return nullptr;
        }
        auto form = std::make_unique<ConfigForm>(library->CreateConfigFormView(owner), restart,
                                                 fuels, link, log);
        form->AttachToHostMenu(*library);
        return form;
    } catch (const std::exception& e) {
        log.Write(std::string(kDialogFailed) + e.what());
        return nullptr;
    }
}

}  // namespace ormisto
