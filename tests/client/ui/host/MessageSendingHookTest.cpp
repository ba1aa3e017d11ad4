// The send-time hook between the composer and the host: unchanged without a host, trimmed, replaced
// or cancelled with one.

#include "tests/client/ui/SessionFixture.h"

#include <QCoro/QCoroTimer>
#include <QTimer>

#include <gtest/gtest.h>


using Quelvan::Controls::Host::MessageSendingEventArgs;
using Quelvan::Testing::SessionFixture;

namespace {

enum class Host { None, Signal, Handler };

struct HookCase {
    const char *name;
    Host host;
    std::function<void(MessageSendingEventArgs &)> act;
    std::optional<QString> sent;
    QString status;
};

} // namespace

TEST(MessageSendingHook, Table)
{
    // Calls of the replacements, to show which were never asked.
    static int replacementCalls;
    replacementCalls = 0;
    const auto translateLater = [](MessageSendingEventArgs &args) {
        args.ReplaceAsync([](std::stop_token) -> QCoro::Task<std::optional<QString>> {
            ++replacementCalls;
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(20);
            co_await timer;
            co_return std::optional<QString>(QStringLiteral("  bonjour "));
        });
    };
    const std::vector<HookCase> cases = {
        {"no host keeps the text untrimmed", Host::None, {}, QStringLiteral("  hi  "), QStringLiteral("Disconnected")},
        {"signal cancel", Host::Signal, [](auto &a) { a.Cancel = true; }, std::nullopt, QStringLiteral("已取消发送")},
        {"handler cancel", Host::Handler, [](auto &a) { a.Cancel = true; }, std::nullopt, QStringLiteral("已取消发送")},
        {"body is trimmed", Host::Signal, [](auto &a) { a.Body = QStringLiteral("  hi "); }, QStringLiteral("hi"),
         QStringLiteral("Disconnected")},
        {"blank body", Host::Handler, [](auto &a) { a.Body = QStringLiteral("   "); }, std::nullopt,
         QStringLiteral("请输入要发送的内容")},
        {"replacement", Host::Handler, translateLater, QStringLiteral("bonjour"), QStringLiteral("正在处理…")},
        {"blank replacement", Host::Handler,
         [](auto &a) {
             a.ReplaceAsync([](std::stop_token) -> QCoro::Task<std::optional<QString>> {
                 ++replacementCalls;
                 std::optional<QString> blank = QStringLiteral("  ");
                 co_return blank;
             });
         },
         std::nullopt, QStringLiteral("请输入要发送的内容")},
        {"replacement then cancel", Host::Signal,
         [&](auto &a) {
             translateLater(a);
             a.Cancel = true;
         },
         std::nullopt, QStringLiteral("已取消发送")},
        {"cancel set while the replacement ran", Host::Handler,
         [](auto &a) {
             MessageSendingEventArgs *args = &a;
             a.ReplaceAsync([args](std::stop_token) -> QCoro::Task<std::optional<QString>> {
                 QTimer timer;
                 timer.setSingleShot(true);
                 timer.start(20);
                 co_await timer;
                 args->Cancel = true;
                 std::optional<QString> translated = QStringLiteral("bonjour");
                 co_return translated;
             });
         },
         std::nullopt, QStringLiteral("已取消发送")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        replacementCalls = 0;
        SessionFixture f;
        std::optional<QString> seenConversation;
        bool seenEdit = false;
        if (c.host == Host::Signal) {
            QObject::connect(f.vm.get(), &Quelvan::Controls::ViewModels::MainViewModel::MessageSending, f.vm.get(),
                             [&](MessageSendingEventArgs *args) {
                                 seenConversation = args->ConversationId();
                                 seenEdit = args->IsEdit();
                                 c.act(*args);
                             });
        } else if (c.host == Host::Handler) {
            ASSERT_TRUE(f.vm->TryEnableMessageSending(
                [&](MessageSendingEventArgs &args, std::stop_token) -> QCoro::Task<void> {
                    seenConversation = args.ConversationId();
                    seenEdit = args.IsEdit();
                    c.act(args);
                    co_return;
                }));
        }
        auto answer = Corvanti::Testing::waitFor(f.vm->ApplyMessageSendingAsync(QStringLiteral("  hi  "), QStringLiteral("c1"),
                                                             QStringLiteral("aci-peer"), false, true));
        EXPECT_EQ(answer, c.sent);
        EXPECT_EQ(f.vm->StatusText(), c.status);
        // A cancel before the send resolves never asks the replacement.
        if (QString::fromLatin1(c.name) == QStringLiteral("replacement then cancel"))
            EXPECT_EQ(replacementCalls, 0);
        else if (c.status == QStringLiteral("正在处理…") || QString::fromLatin1(c.name) == QStringLiteral("blank replacement"))
            EXPECT_EQ(replacementCalls, 1);
        if (c.host != Host::None) {
            EXPECT_EQ(seenConversation, QStringLiteral("c1"));
            EXPECT_TRUE(seenEdit);
        }
    }
}

TEST(MessageSendingHook, HandlersAreInstalledOnceAndReplacementMustExist)
{
    SessionFixture f;
    EXPECT_FALSE(f.vm->TryEnableMessageSending({}));
    EXPECT_FALSE(f.vm->TryDisableMessageSending());
    ASSERT_TRUE(f.vm->TryEnableMessageSending(
        [](MessageSendingEventArgs &args, std::stop_token) -> QCoro::Task<void> {
            args.Cancel = true;
            co_return;
        }));
    EXPECT_TRUE(f.vm->TryDisableMessageSending());
    auto answer = Corvanti::Testing::waitFor(f.vm->ApplyMessageSendingAsync(QStringLiteral(" x "), QStringLiteral("c1"), std::nullopt,
                                                         false, false));
    EXPECT_EQ(answer, QStringLiteral(" x "));

    MessageSendingEventArgs args(std::nullopt, std::nullopt, std::nullopt, true, false);
    EXPECT_TRUE(args.Body.isEmpty());
    EXPECT_TRUE(args.ConversationId().isEmpty());
    try {
        args.ReplaceAsync({});
        ADD_FAILURE() << "an empty translator was taken";
    } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), "translator");
    }
    EXPECT_FALSE(args.HasAsyncReplacement());
}
