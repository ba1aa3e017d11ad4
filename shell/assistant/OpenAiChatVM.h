#pragma once
// The AI facade of the shell's panels: one-shot completions through the AI gateway with the built-in
// translation prompts, streamed answers from the chosen route server, on the signed-in session's
// token; and the list of AI agents. The calls run on the UI thread and on worker threads alike:
// they read only the fixed templates and the backend client's current session.

#include "common/viewmodel/ObservableObject.h"
#include "core/models/enumAppType.h"
#include "core/service/OpenAiService.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroAsyncGenerator>
#include <QCoro/QCoroTask>

#include <memory>

namespace Corvanti::SupabaseClient {
class BackendClient;
}

namespace Corvanti::ViewModel {

class OpenAiChatCreateVM;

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

    // The translation of `text` into `langTarget` on the route `model`; a stop request abandons it.
    QCoro::Task<QString> CompletionJson(QString model, enumAppType appType, QString langTarget, QString text,
                                        std::stop_token stop = {});
    // The same request with the caller's messages in place of the built-in prompts.
    QCoro::Task<QString> CompletionJson(QList<Core::Service::message> messages, QString model, enumAppType appType,
                                        QString langTarget, QString text);

    // The answer to `messages`, piece by piece as the route server streams it. Nothing is sent
    // before the sequence is read; a failed request ends it with the error.
    QCoro::AsyncGenerator<QString> SendMsg(QList<Core::Service::message> messages, QString model, enumAppType appType,
                                           QString langTarget);

    // The signed-in user's agents and the unowned (built-in) ones, in stored order. A plain list:
    // read it after ListOpenAiChat, which replaces it (one ChatList notice).
    QList<std::shared_ptr<OpenAiChatCreateVM>> ChatList() const { return m_ChatList; }
    void ListOpenAiChat();
    // `id` is the agent's 24 hex digits.
    void DeleteChat(const QString &id);

    // The request CompletionJson sends (with the built-in prompts).
    static Core::Service::OpenaiData Request(const QString &model, enumAppType appType, const QString &langTarget,
                                             const QString &text);

private:
    QCoro::Task<QString> send(Core::Service::OpenaiData data, std::stop_token stop = {});
    // The signed-in session's access token; empty when no one is signed in.
    QString token() const;
    QString userId() const;

    std::shared_ptr<Core::Service::IOpenAiService> openAiService;
    std::shared_ptr<SupabaseClient::BackendClient> backend;
    QList<std::shared_ptr<OpenAiChatCreateVM>> m_ChatList;
};

} // namespace Corvanti::ViewModel
