#include "shell/assistant/AssistantServices.h"

#include "core/service/LocalServices.h"
#include "core/service/OpenAiService.h"
#include "core/utils/IocUtil.h"
#include "shell/assistant/OpenAiChatCreateVM.h"
#include "shell/assistant/OpenAiChatVM.h"
#include "shell/assistant/SendAfterConfirmTrans.h"
#include "shell/assistant/TranslationSettingsVM.h"

namespace Corvanti::ViewModel {

using Core::Utils::ServiceProvider;

void AddAssistantViewModels(Core::Utils::ServiceCollection &services)
{
    services.AddTransient<OpenAiChatVM>(
        std::function<std::shared_ptr<OpenAiChatVM>(ServiceProvider &)>([](ServiceProvider &p) {
            return std::make_shared<OpenAiChatVM>(p.GetService<Core::Service::IOpenAiService>());
        }));
    services.AddTransient<OpenAiChatCreateVM>(
        std::function<std::shared_ptr<OpenAiChatCreateVM>(ServiceProvider &)>([](ServiceProvider &p) {
            return std::make_shared<OpenAiChatCreateVM>(p.GetService<Core::Service::IOpenAiService>());
        }));
    services.AddTransient<SendAfterConfirmTransVM>(
        std::function<std::shared_ptr<SendAfterConfirmTransVM>(ServiceProvider &)>([](ServiceProvider &p) {
            return std::make_shared<SendAfterConfirmTransVM>(p.GetService<Core::Service::IOpenAiService>(),
                                                             p.GetService<OpenAiChatVM>());
        }));
    services.AddTransient<TranslationSettingsVM>(
        std::function<std::shared_ptr<TranslationSettingsVM>(ServiceProvider &)>([](ServiceProvider &p) {
            return std::make_shared<TranslationSettingsVM>(p.GetService<Core::Service::ITranslateService>());
        }));
}

} // namespace Corvanti::ViewModel
