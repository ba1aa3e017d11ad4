#include "shell/assistant/OpenAiChatCreateVM.h"

#include "common/Errors.h"
#include "core/service/OpenAiService.h"
#include "core/state/CurrentUserUtil.h"

namespace Corvanti::ViewModel {

OpenAiChatCreateVM::OpenAiChatCreateVM(std::shared_ptr<Core::Service::IOpenAiService> service)
    : openAiService(std::move(service))
{
    if (!openAiService)
        throw ArgumentNullException(QStringLiteral("openAiService"));
}

void OpenAiChatCreateVM::Apply()
{
    Core::Models::OpenAiChatModel model;
    model.UserId = Core::Utils::CurrentUserUtil::Instance().CurrentUser.userId;
    model.Name = Name();
    model.Prompts = Prompts();
    model.Model = Model();
    model.Key = Key();
    model.Encrypted = Encrypted();
    model.Description = Description();
    model.BuildIn = false;
    if (ID().isEmpty()) {
        openAiService->AddOpenAiChat(model);
        setID(model.ID.ToString());
        return;
    }
    model.ID = Core::Store::ObjectId::Parse(ID());
    openAiService->UpdateOpenAiChat(model);
}

} // namespace Corvanti::ViewModel
