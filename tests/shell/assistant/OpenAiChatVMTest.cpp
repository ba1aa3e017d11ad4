// The translation request of the AI facade: its two messages, and what the gateway gets of it.
#include "shell/assistant/OpenAiChatVM.h"

#include "core/store/DocumentStore.h"
#include "tests/shell/pages/GatewayStandIn.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

using Corvanti::ViewModel::OpenAiChatVM;

TEST(OpenAiChatVM, TheTranslationRequestNamesTheLanguageAndCarriesTheTextAsWritten)
{
    const QString text = QStringLiteral("price {{langTarget}} {{input}}?");
    const auto data = OpenAiChatVM::Request(QStringLiteral("GPT-5 mini"), Corvanti::ViewModel::enumAppType::WhatsApp,
                                            QStringLiteral("英语"), text);
    EXPECT_EQ(data.model, QStringLiteral("GPT-5 mini"));
    EXPECT_EQ(data.appType, QStringLiteral("WhatsApp"));
    ASSERT_EQ(data.messages.size(), 2);
    EXPECT_EQ(data.messages[0].role, QStringLiteral("system"));
    EXPECT_TRUE(data.messages[0].content->contains(QStringLiteral("英语")));
    EXPECT_FALSE(data.messages[0].content->contains(QStringLiteral("{{")));
    EXPECT_EQ(data.messages[1].role, QStringLiteral("user"));
    const QString user = *data.messages[1].content;
    EXPECT_TRUE(user.contains(text)) << user.toStdString();
    EXPECT_TRUE(user.contains(QStringLiteral("英语")));
    EXPECT_EQ(user.count(QStringLiteral("{{")), 2); // only the text's own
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
