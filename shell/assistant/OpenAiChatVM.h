#pragma once
// The AI facade of the shell's panels: one-shot completions through the AI gateway with the built-in
// translation prompts, on the signed-in session's token. Called from the UI thread and from worker
// threads alike: it reads only its fixed templates and the backend client's current session.

#include "common/viewmodel/ObservableObject.h"
#include "core/models/enumAppType.h"
#include "core/service/OpenAiService.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>

namespace Corvanti::SupabaseClient {
class BackendClient;
}

namespace Corvanti::ViewModel {

class OpenAiChatVM : public Corvanti::ObservableObject {
    Q_OBJECT
public:
    // The system message: "{{langTarget}}" stands for the target language.
    static const QString Prompts;
    // The user message: "{{input}}" stands for the text, then "{{langTarget}}" for the language.
    static const QString Promp2;

    // The backend client comes from the service container.
    explicit OpenAiChatVM(std::shared_ptr<Core::Service::IOpenAiService> openAiService);
    OpenAiChatVM(std::shared_ptr<Core::Service::IOpenAiService> openAiService,
                 std::shared_ptr<SupabaseClient::BackendClient> backend);

    // The translation of `text` into `langTarget` on the route `model`.
    QCoro::Task<QString> CompletionJson(QString model, enumAppType appType, QString langTarget, QString text);
    // The same request with the caller's messages in place of the built-in prompts.
    QCoro::Task<QString> CompletionJson(QList<Core::Service::message> messages, QString model, enumAppType appType,
                                        QString langTarget, QString text);

    // The request CompletionJson sends (with the built-in prompts).
    static Core::Service::OpenaiData Request(const QString &model, enumAppType appType, const QString &langTarget,
                                             const QString &text);

private:
    QCoro::Task<QString> send(Core::Service::OpenaiData data);
    // The signed-in session's access token; empty when no one is signed in.
    QString token() const;

    std::shared_ptr<Core::Service::IOpenAiService> openAiService;
    std::shared_ptr<SupabaseClient::BackendClient> backend;
};

} // namespace Corvanti::ViewModel
