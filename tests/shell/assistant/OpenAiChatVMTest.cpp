// The translation request of the AI facade: its two messages, and what the gateway gets of it.
#include "shell/assistant/OpenAiChatVM.h"

#include "core/store/DocumentStore.h"
#include "tests/shell/pages/GatewayStandIn.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"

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
