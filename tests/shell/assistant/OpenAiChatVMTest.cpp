// The AI facade: the translation request and what the gateway gets of it, streamed answers, and the
// list of AI agents.
#include "shell/assistant/OpenAiChatVM.h"

#include "common/Errors.h"
#include "core/backend/BackendClient.h"
#include "core/backend/ServiceCollectionExtensions.h"
#include "core/service/OpenAiService.h"
#include "core/state/CurrentUserUtil.h"
#include "core/state/Globals.h"
#include "core/store/DocumentStore.h"
#include "shell/assistant/OpenAiChatCreateVM.h"
#include "tests/core/net/NetTestSupport.h"
#include "tests/shell/pages/GatewayStandIn.h"
#include "tests/standin/BackendStandIn.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"

#include <QCoro/QCoroAsyncGenerator>
#include <QTest>

#include <gtest/gtest.h>

using Corvanti::ViewModel::OpenAiChatVM;

TEST(OpenAiChatVM, TheTranslationRequestFillsBothPromptsWithTheLanguageAndTheText)
{
    const QString crlf = QStringLiteral("\r\n");
    const auto data = OpenAiChatVM::Request(QStringLiteral("DeepL"), Corvanti::ViewModel::enumAppType::AI,
                                            QStringLiteral("英语"), QStringLiteral("你好"));
    EXPECT_EQ(data.model, QStringLiteral("DeepL"));
    EXPECT_EQ(data.appType, QStringLiteral("AI"));
    EXPECT_EQ(data.text, QStringLiteral("你好"));
    ASSERT_EQ(data.messages.size(), 2);
    EXPECT_EQ(data.messages[0].role, QStringLiteral("system"));
    EXPECT_EQ(*data.messages[0].content,
              QStringList({QStringLiteral("你是一个专业的翻译器, 能够提供精准地道且自然的翻译,"),
                           QStringLiteral("翻译时严格遵循这些规则:"),
                           QStringLiteral("- 把所有原始内容翻译为英语, 不要保留原始语言的内容"),
                           QStringLiteral("- 对于一些专有词汇, 名称, 你不知道如何准确地翻译的, "
                                          "尽可能地翻译成目标语言近似的内容"),
                           QStringLiteral("- 翻译的结果不要加入任何无关的说明")})
                  .join(crlf));
    EXPECT_EQ(data.messages[1].role, QStringLiteral("user"));
    EXPECT_EQ(*data.messages[1].content,
              QStringList({QStringLiteral("下面是需要翻译的内容"), QStringLiteral("```[原文]"), QStringLiteral("你好"),
                           QStringLiteral("```"), QStringLiteral("接下来给我英语的翻译结果")})
                  .join(crlf));

    // The text goes in first, so a placeholder inside it is filled as well.
    const auto braces = OpenAiChatVM::Request(QStringLiteral("GPT-5 mini"), Corvanti::ViewModel::enumAppType::WhatsApp,
                                              QStringLiteral("英语"), QStringLiteral("price {{langTarget}}?"));
    EXPECT_EQ(braces.appType, QStringLiteral("WhatsApp"));
    EXPECT_TRUE(braces.messages[1].content->contains(QStringLiteral("price 英语?")));
    EXPECT_FALSE(braces.messages[1].content->contains(QStringLiteral("{{")));
}

TEST(OpenAiChatVM, ACompletionIsTheGatewaysAnswerAndAFailureFailsIt)
{
    Corvanti::Testing::TempDataDir temp;
    Corvanti::Testing::GatewayStandIn gateway;
    auto store = std::make_shared<Corvanti::Core::Store::DocumentStore>(temp.file(QStringLiteral("store.db")));
    OpenAiChatVM vm(std::make_shared<Corvanti::Core::Service::OpenAiService>(store), nullptr);
    EXPECT_EQ(
        Corvanti::Testing::waitFor(vm.CompletionJson(QStringLiteral("自动"), Corvanti::ViewModel::enumAppType::Telegram,
                                                     QStringLiteral("日语"), QStringLiteral("hi"))),
        QStringLiteral("[日语] hi"));
    ASSERT_EQ(gateway.count(), 1);
    EXPECT_EQ(gateway.calls()[0].appType, QStringLiteral("Telegram"));
    gateway.failing = true;
    EXPECT_ANY_THROW(
        Corvanti::Testing::waitFor(vm.CompletionJson(QStringLiteral("自动"), Corvanti::ViewModel::enumAppType::Telegram,
                                                     QStringLiteral("日语"), QStringLiteral("hi"))));
}

// ---- against a gateway and a route server on 127.0.0.1, with a signed-in session ----

namespace {

using Corvanti::Testing::HttpRequest;
using Corvanti::Testing::HttpResponse;

using Corvanti::ViewModel::enumAppType;

class SignedInChat : public Corvanti::Testing::TempDataDirTest {
protected:
    void SetUp() override
    {
        backend.start();
        backend.AddAccount(QStringLiteral("ai@host.cn"), QStringLiteral("s3cret-pw"));
        Corvanti::SupabaseClient::BackendSettings settings;
        settings.BaseAddress = backend.url();
        settings.PublishableKey = QString::fromLatin1(Corvanti::Testing::BackendStandIn::PublishableKey);
        client = Corvanti::SupabaseClient::CreateBackendClient(settings);
        Corvanti::Testing::waitFor(
            client->SignInWithPassword(QStringLiteral("ai@host.cn"), QStringLiteral("s3cret-pw")));
        token = client->CurrentSession()->AccessToken;
        server.start();
        Corvanti::Core::Net::ServerSettings s = Corvanti::Core::Net::ServerSettings::Current();
        s.AiGatewayBaseAddress = server.origin();
        serverSettings = std::make_unique<Corvanti::Testing::ScopedServerSettings>(s);
        service = std::make_shared<Corvanti::Core::Service::OpenAiService>(store);
        vm = std::make_unique<OpenAiChatVM>(service, client);
    }

    Corvanti::Testing::BackendStandIn backend;
    std::shared_ptr<Corvanti::SupabaseClient::BackendClient> client;
    QString token;
    Corvanti::Testing::LocalHttpServer server;
    std::unique_ptr<Corvanti::Testing::ScopedServerSettings> serverSettings;
    std::shared_ptr<Corvanti::Core::Store::DocumentStore> store =
        std::make_shared<Corvanti::Core::Store::DocumentStore>(temp.file(QStringLiteral("store.db")));
    std::shared_ptr<Corvanti::Core::Service::OpenAiService> service;
    std::unique_ptr<OpenAiChatVM> vm;
};

QString textAt(const Corvanti::Json::Value &v)
{
    return QString::fromStdString(v.get<std::string>());
}

} // namespace

TEST_F(SignedInChat, ATranslationGoesToTheEnginesPathWithTheTokenAndTheBuiltInPrompts)
{
    server.setHandler([](const HttpRequest &) { return HttpResponse::json(200, R"({"textTarget":"Hi"})"); });
    EXPECT_EQ(Corvanti::Testing::waitFor(vm->CompletionJson(QStringLiteral("DeepL"), enumAppType::AI,
                                                            QStringLiteral("英语"), QStringLiteral("你好"))),
              QStringLiteral("Hi"));
    ASSERT_EQ(server.requestCount(), 1);
    const HttpRequest r = server.requests()[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/api/v1/deepl");
    EXPECT_EQ(r.header("Authorization"), "Bearer " + token.toUtf8());
    const Corvanti::Json::Value body = Corvanti::Json::parse(r.body);
    EXPECT_EQ(textAt(body["appType"]), QStringLiteral("AI"));
    EXPECT_EQ(body["stream"], false);
    EXPECT_EQ(textAt(body["model"]), QStringLiteral("DeepL"));
    EXPECT_EQ(textAt(body["text"]), QStringLiteral("你好"));
    ASSERT_EQ(body["messages"].size(), 2u);
    EXPECT_EQ(textAt(body["messages"][0]["role"]), QStringLiteral("system"));
    EXPECT_EQ(textAt(body["messages"][0]["content"]),
              QStringLiteral("你是一个专业的翻译器, 能够提供精准地道且自然的翻译,\r\n"
                             "翻译时严格遵循这些规则:\r\n"
                             "- 把所有原始内容翻译为英语, 不要保留原始语言的内容\r\n"
                             "- 对于一些专有词汇, 名称, 你不知道如何准确地翻译的, 尽可能地翻译成目标语言近似的内容\r\n"
                             "- 翻译的结果不要加入任何无关的说明"));
    EXPECT_EQ(textAt(body["messages"][1]["role"]), QStringLiteral("user"));
    EXPECT_EQ(textAt(body["messages"][1]["content"]), QStringLiteral("下面是需要翻译的内容\r\n"
                                                                     "```[原文]\r\n"
                                                                     "你好\r\n"
                                                                     "```\r\n"
                                                                     "接下来给我英语的翻译结果"));

    // Caller-built messages go instead of the templates.
    Corvanti::Testing::waitFor(vm->CompletionJson({{QStringLiteral("user"), QStringLiteral("only this")}},
                                                  QStringLiteral("DeepL"), enumAppType::WhatsApp,
                                                  QStringLiteral("英语"), QStringLiteral("x")));
    const Corvanti::Json::Value own = Corvanti::Json::parse(server.requests()[1].body);
    ASSERT_EQ(own["messages"].size(), 1u);
    EXPECT_EQ(textAt(own["messages"][0]["content"]), QStringLiteral("only this"));
    EXPECT_EQ(textAt(own["appType"]), QStringLiteral("WhatsApp"));
}

TEST_F(SignedInChat, EachEnginesAnswerIsReadFromItsOwnFieldAndAFailureStatusFailsTheTask)
{
    server.setHandler([](const HttpRequest &r) {
        if (r.path == "/api/v1/gemini")
            return HttpResponse::json(200, R"({"candidates":[{"content":{"parts":[{"text":"Hallo"}]}}]})");
        if (r.path == "/api/v1/gpt5")
            return HttpResponse::json(200, R"({"choices":[{"message":{"content":"Salut"}}]})");
        if (r.path == "/api/v1/google")
            return HttpResponse::json(200, R"({"text":"wrong field"})");
        return HttpResponse::text(500, "engine down");
    });
    const auto ask = [&](const char *model) {
        return Corvanti::Testing::waitFor(vm->CompletionJson(QString::fromUtf8(model), enumAppType::AI,
                                                             QStringLiteral("德语"), QStringLiteral("你好")));
    };
    EXPECT_EQ(ask("gemini"), QStringLiteral("Hallo"));
    EXPECT_EQ(ask("GPT-5 mini"), QStringLiteral("Salut"));
    EXPECT_EQ(ask("google"), QString());
    try {
        ask("有道");
        FAIL() << "a 500 must fail the task";
    } catch (const Corvanti::HttpRequestException &e) {
        EXPECT_EQ(e.StatusCode(), 500);
        EXPECT_EQ(e.message(), QStringLiteral("Request failed: 500 Internal Server Error\nengine down"));
    }
}

TEST_F(SignedInChat, AStreamedAnswerIsSentOnlyWhenReadAndYieldsOnePiecePerEvent)
{
    server.setHandler([](const HttpRequest &) {
        return HttpResponse::eventStream(
            {"data: Hel\n", "\n", "data: lo\\nX\n", "\n", "data: [DONE]\n", "data: never\n\n"},
            std::chrono::milliseconds(5));
    });
    Corvanti::Core::ViewModel::WelcomeRouteVM route(QStringLiteral("local"), server.origin());
    auto &globals = Corvanti::Core::Utils::Globals::Instance();
    globals.setCurrentRoute(&route);

    QCoro::AsyncGenerator<QString> answer =
        vm->SendMsg({{QStringLiteral("user"), QStringLiteral("hi")}}, QStringLiteral("deepseek"), enumAppType::AI,
                    QStringLiteral("助手"));
    QCoreApplication::processEvents();
    QTest::qWait(50);
    EXPECT_EQ(server.requestCount(), 0);

    const QStringList pieces =
        Corvanti::Testing::waitFor([](QCoro::AsyncGenerator<QString> g) -> QCoro::Task<QStringList> {
            QStringList out;
            QCORO_FOREACH(const QString &piece, g)
            {
                out << piece;
            }
            co_return out;
        }(std::move(answer)));
    globals.setCurrentRoute(nullptr);
    EXPECT_EQ(pieces, (QStringList{QStringLiteral("Hel"), QStringLiteral("lo\nX")}));
    ASSERT_EQ(server.requestCount(), 1);
    const HttpRequest r = server.requests()[0];
    EXPECT_EQ(r.path, "/api/OpenAi");
    EXPECT_EQ(r.header("Accept"), "text/event-stream");
    EXPECT_EQ(r.header("Authorization"), "Bearer " + token.toUtf8());
    const Corvanti::Json::Value body = Corvanti::Json::parse(r.body);
    EXPECT_EQ(body["stream"], true);
    EXPECT_EQ(textAt(body["langTarget"]), QStringLiteral("助手"));
    EXPECT_TRUE(!body.contains("text") || body["text"].is_null());
    EXPECT_EQ(textAt(body["messages"][0]["content"]), QStringLiteral("hi"));

    // A refused request is an error of the sequence, not an empty answer.
    server.setHandler([](const HttpRequest &) { return HttpResponse::text(401, "token expired"); });
    globals.setCurrentRoute(&route);
    QCoro::AsyncGenerator<QString> refused =
        vm->SendMsg({{QStringLiteral("user"), QStringLiteral("hi")}}, QStringLiteral("deepseek"), enumAppType::AI,
                    QStringLiteral("助手"));
    try {
        Corvanti::Testing::waitFor([](QCoro::AsyncGenerator<QString> g) -> QCoro::Task<void> {
            QCORO_FOREACH(const QString &piece, g)
            {
                Q_UNUSED(piece);
            }
        }(std::move(refused)));
        ADD_FAILURE() << "a 401 must end the answer with an error";
    } catch (const Corvanti::HttpRequestException &e) {
        EXPECT_EQ(e.StatusCode(), 401);
        EXPECT_TRUE(e.message().endsWith(QStringLiteral("\ntoken expired"))) << e.message().toStdString();
    }
    globals.setCurrentRoute(nullptr);
}

TEST_F(SignedInChat, AgentsAreStoredAsTheUsersListedWithTheBuiltInOnesAndDeletedById)
{
    const QString user = client->CurrentUser()->Id;
    auto &current = Corvanti::Core::Utils::CurrentUserUtil::Instance().CurrentUser;
    const auto saved = current;
    current.userId = user;

    Corvanti::Core::Models::OpenAiChatModel builtIn;
    builtIn.Name = QStringLiteral("中文-法语");
    builtIn.BuildIn = true;
    builtIn.Encrypted = true;
    service->AddOpenAiChat(builtIn);
    Corvanti::Core::Models::OpenAiChatModel someoneElses;
    someoneElses.Name = QStringLiteral("theirs");
    someoneElses.UserId = QStringLiteral("another-user");
    service->AddOpenAiChat(someoneElses);

    Corvanti::ViewModel::OpenAiChatCreateVM agent(service);
    agent.setName(QStringLiteral("mine"));
    agent.setModel(QStringLiteral("DeepSeek"));
    agent.setPrompts(QStringLiteral("be brief"));
    agent.setKey(QStringLiteral("lock-pw"));
    agent.setEncrypted(true);
    agent.Apply();
    ASSERT_EQ(agent.ID().size(), 24);
    const QString id = agent.ID();
    // The lock password is not kept in the clear.
    const auto document = store->FindById(QStringLiteral("OpenAiChatModel"), id);
    ASSERT_TRUE(document);
    EXPECT_FALSE(QString::fromStdString(document->dump()).contains(QStringLiteral("lock-pw")));
    agent.setDescription(QStringLiteral("second"));
    agent.Apply();
    EXPECT_EQ(agent.ID(), id);

    int notices = 0;
    QObject::connect(vm.get(), &OpenAiChatVM::PropertyChanged, [&](const QString &n) {
        if (n == QLatin1String("ChatList"))
            ++notices;
    });
    vm->ListOpenAiChat();
    EXPECT_EQ(notices, 1);
    const auto list = vm->ChatList();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0]->Name(), QStringLiteral("中文-法语"));
    EXPECT_TRUE(list[0]->BuildIn() && list[0]->Encrypted());
    EXPECT_EQ(list[1]->ID(), id);
    EXPECT_EQ(list[1]->Description(), QStringLiteral("second"));
    EXPECT_EQ(list[1]->Key(), QStringLiteral("lock-pw"));
    EXPECT_FALSE(list[1]->BuildIn());

    // Editing a built-in agent makes it the user's own.
    list[0]->setPrompts(QStringLiteral("changed"));
    list[0]->Apply();
    const auto stored = service->GetOpenAiChat(Corvanti::Core::Store::ObjectId::Parse(list[0]->ID()));
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->BuildIn);
    EXPECT_EQ(stored->UserId, user);

    vm->DeleteChat(id);
    vm->ListOpenAiChat();
    EXPECT_EQ(vm->ChatList().size(), 1);
    current = saved;
}
