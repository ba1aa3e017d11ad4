/*
 * Builds the requests of the AI panels, hands them to the AI service and turns stored agents into
 * view models. The translating CompletionJson fills the two templates through Request, while the
 * other overload and SendMsg take the caller's messages as they are. Both CompletionJson overloads
 * end in send, which awaits one whole answer; SendMsg passes on a stream. The token is read anew
 * as a request starts, so a later sign-in is picked up. Without a backend client the user id and
 * token are empty, which is not an error here.
 */
#include "shell/assistant/OpenAiChatVM.h"
#include "core/i18n/T.h"

#include "common/Errors.h"
#include "core/backend/BackendClient.h"
#include "core/state/Globals.h"
#include "core/utils/IocUtil.h"
#include "shell/assistant/OpenAiChatCreateVM.h"

namespace Corvanti::ViewModel {

using Core::Service::message;
using Core::Service::OpenaiData;

namespace {
// Fence and CrLf must stand above the two templates: objects of one source file are constructed in
// the order of their definition, and the templates read both while being built.
const QString Fence = QStringLiteral("```");
const QString CrLf = QStringLiteral("\r\n");
} // namespace

const QString OpenAiChatVM::Prompts =
    QStringList{
        QStringLiteral("你是一个专业的翻译器, 能够提供精准地道且自然的翻译,"),
        QStringLiteral("翻译时严格遵循这些规则:"),
        QStringLiteral("- 把所有原始内容翻译为{{langTarget}}, 不要保留原始语言的内容"),
        QStringLiteral("- 对于一些专有词汇, 名称, 你不知道如何准确地翻译的, 尽可能地翻译成目标语言近似的内容"),
        QStringLiteral("- 翻译的结果不要加入任何无关的说明"),
    }
        .join(CrLf);

const QString OpenAiChatVM::Promp2 =
    QStringList{
        QStringLiteral("下面是需要翻译的内容"),
        Fence + QStringLiteral("[原文]"),
        QStringLiteral("{{input}}"),
        Fence,
        QStringLiteral("接下来给我{{langTarget}}的翻译结果"),
    }
        .join(CrLf);

OpenAiChatVM::OpenAiChatVM(std::shared_ptr<Core::Service::IOpenAiService> openAiService)
    : OpenAiChatVM(std::move(openAiService), Core::Utils::IocUtil::Instance().Resolve<SupabaseClient::BackendClient>())
{}

OpenAiChatVM::OpenAiChatVM(std::shared_ptr<Core::Service::IOpenAiService> service,
                           std::shared_ptr<SupabaseClient::BackendClient> client)
    : openAiService(std::move(service)), backend(std::move(client))
{
    // A null service is refused here rather than at the first request. A null backend is allowed,
    // since userId and token test for it.
    if (!openAiService)
        throw ArgumentNullException(QStringLiteral("openAiService"));
}

OpenaiData OpenAiChatVM::Request(const QString &model, enumAppType appType, const QString &langTarget,
                                 const QString &text)
{
    OpenaiData data;
    data.appType = EnumAppTypeName(appType);
    data.langTarget = langTarget;
    data.model = model;
    data.text = text;
    QString user = Promp2;
    // The text first: a "{{langTarget}}" inside it is replaced as well.
    user.replace(QStringLiteral("{{input}}"), text);
    // For the text "say {{langTarget}}" and the language "en", the user message carries "say en".
    user.replace(QStringLiteral("{{langTarget}}"), langTarget);
    // The template is copied first because replace edits in place, and Prompts is shared by all
    // requests.
    data.messages = {
        message{QStringLiteral("system"), QString(Prompts).replace(QStringLiteral("{{langTarget}}"), langTarget)},
        message{QStringLiteral("user"), user}};
    return data;
}

QCoro::Task<QString> OpenAiChatVM::CompletionJson(QString model, enumAppType appType, QString langTarget, QString text,
                                                  std::stop_token stop)
{
    return send(Request(model, appType, langTarget, text), std::move(stop));
}

QCoro::Task<QString> OpenAiChatVM::CompletionJson(QList<message> messages, QString model, enumAppType appType,
                                                  QString langTarget, QString text)
{
    OpenaiData data;
    data.appType = EnumAppTypeName(appType);
    data.langTarget = langTarget;
    data.model = model;
    data.text = text;
    // No placeholder is filled in these messages; langTarget and text travel only as fields of the
    // request.
    data.messages = messages;
    return send(std::move(data));
}

QCoro::Task<QString> OpenAiChatVM::send(OpenaiData data, std::stop_token stop)
{
    // Read once, before the first suspension: a session that changes while the answer is pending
    // does not affect this request.
    const QString bearer = token();
    // The frame keeps the service and the request: the request is read until it has been sent.
    const std::shared_ptr<Core::Service::IOpenAiService> service = openAiService;
    QCoro::Task<QString> answer = service->CompletionJson(bearer, data, std::move(stop));
    QString text = co_await std::move(answer);
    co_return text;
}

QCoro::AsyncGenerator<QString> OpenAiChatVM::SendMsg(QList<message> messages, QString model, enumAppType appType,
                                                     QString langTarget)
{
    // A generator: the body, and so the request, starts with the first read.
    OpenaiData data;
    data.appType = EnumAppTypeName(appType);
    data.langTarget = langTarget;
    data.stream = true;
    data.model = model;
    data.messages = messages;
    // An empty route address fails before the service is called. As this is a generator, the
    // exception reaches the caller at the first read, not at the call of SendMsg.
    const QString route = Core::Utils::Globals::RouteUrl();
    if (route.isEmpty())
        throw InvalidOperationException(
            Core::Utils::T::L(QStringLiteral("OpenAiChat"), QStringLiteral("未配置线路服务器，AI 对话无法发送")));
    const QString bearer = token();
    const std::shared_ptr<Core::Service::IOpenAiService> service = openAiService;
    QCoro::AsyncGenerator<QString> inner = service->Completion(route, bearer, data);
    auto it = co_await inner.begin();
    while (it != inner.end()) {
        // The piece is copied into this frame, so what the reader receives does not refer to the
        // inner generator's storage.
        QString piece = *it;
        co_yield piece;
        co_await ++it;
    }
}

void OpenAiChatVM::ListOpenAiChat()
{
    // Fetched before the old list is dropped: if the service throws, ChatList stays as it was and
    // no notice goes out.
    const QList<Core::Models::OpenAiChatModel> records = openAiService->ListOpenAiChat(userId());
    m_ChatList = {};
    // Raised while the list is still empty; a handler that reads ChatList at once sees no agents,
    // and no second notice follows the filling.
    RaisePropertyChanged(QStringLiteral("ChatList"));
    for (const Core::Models::OpenAiChatModel &record : records) {
        auto agent = std::make_shared<OpenAiChatCreateVM>(openAiService);
        agent->setName(record.Name);
        agent->setPrompts(record.Prompts);
        agent->setModel(record.Model);
        agent->setKey(record.Key);
        agent->setDescription(record.Description);
        agent->setEncrypted(record.Encrypted);
        agent->setBuildIn(record.BuildIn);
        agent->setID(record.ID.ToString());
        m_ChatList.append(agent);
    }
}

void OpenAiChatVM::DeleteChat(const QString &id)
{
    // ChatList still holds the deleted agent until ListOpenAiChat is called again.
    openAiService->DeleteOpenAiChat(Core::Store::ObjectId::Parse(id));
}

QString OpenAiChatVM::userId() const
{
    if (!backend)
        return QString();
    const auto user = backend->CurrentUser();
    // With no one signed in the id is empty, and ListOpenAiChat passes that on to the service.
    return user ? user->Id : QString();
}

QString OpenAiChatVM::token() const
{
    if (!backend)
        return QString();
    const auto session = backend->CurrentSession();
    return session ? session->AccessToken : QString();
}

} // namespace Corvanti::ViewModel
