// Sending the composer text on the fake facade: one send at a time, and a failed send keeps the
// text and leaves a line in the send log.

#include "common/Errors.h"
#include "tests/client/ui/SessionFixture.h"
#include "tests/support/TempDataDir.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

using Quelvan::Testing::FakeSidecarClient;

namespace {

class SendVm : public Quelvan::Controls::ViewModels::MainViewModel {
public:
    using MainViewModel::MainViewModel;
    std::optional<ComposeTarget> SelectedComposeTarget() const override
    {
        return ComposeTarget{QStringLiteral("c1"), QStringLiteral("aci-peer"), false};
    }
};

struct SendFixture {
    Corvanti::Testing::TempDataDir temp;
    std::shared_ptr<FakeSidecarClient> client = std::make_shared<FakeSidecarClient>();
    std::unique_ptr<SendVm> vm = std::make_unique<SendVm>(client);
    // No draft or typing timer runs out during a case.
    SendFixture() { vm->SetComposerDelays(60000, 60000); }
    int Count(const QString &name) const { return int(client->CallNames().count(name)); }
};

} // namespace

TEST(ComposerSend, TwoQuickSendsSendOnceAndSayWaitOnce)
{
    SendFixture f;
    f.client->Hold(QStringLiteral("SendTextMessageAsync"));
    f.vm->setComposeText(QStringLiteral("  hi  "));
    f.vm->setReplyTargetId(QStringLiteral("m-quoted"));
    auto first = f.vm->SendAsync();
    ASSERT_TRUE(
        Corvanti::Testing::waitUntil([&] { return f.client->Waiting(QStringLiteral("SendTextMessageAsync")) == 1; }));
    f.vm->setComposeText(QStringLiteral("again"));
    Corvanti::Testing::waitFor(f.vm->SendAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("正在发送，请稍候…"));
    f.client->Release(QStringLiteral("SendTextMessageAsync"));
    Corvanti::Testing::waitFor(std::move(first));
    EXPECT_EQ(f.Count(QStringLiteral("SendTextMessageAsync")), 1);
    const auto args = f.client->LastArgs(QStringLiteral("SendTextMessageAsync"));
    ASSERT_GE(args.size(), 4);
    EXPECT_EQ(args[0], QStringLiteral("c1"));
    EXPECT_EQ(args[1], QStringLiteral("aci-peer"));
    EXPECT_EQ(args[2], QStringLiteral("hi"));
    EXPECT_TRUE(args.join(u' ').contains(QStringLiteral("m-quoted")));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已发送"));
    EXPECT_TRUE(f.vm->ReplyTargetId().isEmpty());
    EXPECT_FALSE(f.vm->IsSending());
}

TEST(ComposerSend, FailuresRestoreTheRawTextAndAreLogged)
{
    struct Case {
        const char *error;
        QString status;
        bool own;     // one of our own kinds, else the standard library's
        QString kind; // how the log's full line names it
    };
    const std::vector<Case> cases = {
        {"HTTP 429 from the service", QStringLiteral("发送失败：请求过于频繁（服务器限流）。请等待约 30 秒后再发。"), false,
         QStringLiteral("std::runtime_error")},
        {"too many requests", QStringLiteral("发送失败：请求过于频繁（服务器限流）。请等待约 30 秒后再发。"), false,
         QStringLiteral("std::runtime_error")},
        {"no route", QStringLiteral("发送失败：no route"), true, QStringLiteral("InvalidOperationException")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.error);
        SendFixture f;
        if (c.own)
            f.client->Fail(QStringLiteral("SendTextMessageAsync"),
                           Corvanti::InvalidOperationException(QString::fromUtf8(c.error)));
        else
            f.client->Fail(QStringLiteral("SendTextMessageAsync"), std::runtime_error(c.error));
        f.vm->setComposeText(QStringLiteral("  hi  "));
        Corvanti::Testing::waitFor(f.vm->SendAsync());
        EXPECT_EQ(f.vm->StatusText(), c.status);
        EXPECT_EQ(f.vm->ComposeText(), QStringLiteral("  hi  "));
        EXPECT_FALSE(f.vm->IsSending());

        QFile log(QDir(f.temp.rovoziDir()).filePath(QStringLiteral("logs/send.log")));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        static const QRegularExpression entry(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d to=aci-peer err=([^\\n]*)\\n([^\\n]*)\\n\\n$"));
        auto match = entry.match(text);
        ASSERT_TRUE(match.hasMatch()) << text.toStdString();
        EXPECT_EQ(match.captured(1), QString::fromUtf8(c.error));
        // The kind reads as a reader names it, not as the compiler mangles it.
        EXPECT_EQ(match.captured(2), c.kind + QStringLiteral(": ") + QString::fromUtf8(c.error));
    }
}

TEST(ComposerSend, AHostCancelEmptiesTheComposerAndSendsNothing)
{
    SendFixture f;
    ASSERT_TRUE(f.vm->TryEnableMessageSending(
        [](Quelvan::Controls::Host::MessageSendingEventArgs &args, std::stop_token) -> QCoro::Task<void> {
            args.Cancel = true;
            co_return;
        }));
    f.vm->setComposeText(QStringLiteral("  hi  "));
    Corvanti::Testing::waitFor(f.vm->SendAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已取消发送"));
    EXPECT_TRUE(f.vm->ComposeText().isEmpty());
    EXPECT_EQ(f.Count(QStringLiteral("SendTextMessageAsync")), 0);
    // The stored draft is cleared (no text).
    const QString draft = f.client->LastArgs(QStringLiteral("SaveDraftAsync")).value(1, QStringLiteral("unsaved"));
    EXPECT_TRUE(draft == QStringLiteral("null") || draft.isEmpty()) << draft.toStdString();
    EXPECT_FALSE(f.vm->IsSending());
}

TEST(ComposerSend, AFailingListRefreshAfterTheSendEndsTheSendAsSent)
{
    class RefreshFailsVm : public SendVm {
    public:
        using SendVm::SendVm;
        QCoro::Task<void> RefreshConversationsAsync(std::optional<QString>) override
        {
            throw std::runtime_error("list gone");
            co_return;
        }
    };
    Corvanti::Testing::TempDataDir temp;
    auto client = std::make_shared<FakeSidecarClient>();
    RefreshFailsVm vm(client);
    vm.SetComposerDelays(60000, 60000);
    vm.setComposeText(QStringLiteral(" one "));
    Corvanti::Testing::waitFor(vm.SendAsync());
    EXPECT_FALSE(vm.IsSending());
    // The message went: nothing is put back to be sent twice.
    EXPECT_EQ(vm.StatusText(), QStringLiteral("已发送（界面刷新失败：list gone）"));
    EXPECT_TRUE(vm.ComposeText().isEmpty());
    // The composer is not left waiting for a send that has ended.
    vm.setComposeText(QStringLiteral("two"));
    Corvanti::Testing::waitFor(vm.SendAsync());
    EXPECT_NE(vm.StatusText(), QStringLiteral("正在发送，请稍候…"));
    EXPECT_EQ(client->CallNames().count(QStringLiteral("SendTextMessageAsync")), 2);
    // A link without its preview is said after the refresh's failure, not as if that were its cause.
    vm.setComposeText(QStringLiteral("look https://example.invalid/page"));
    Corvanti::Testing::waitFor(vm.SendAsync());
    EXPECT_EQ(vm.StatusText(), QStringLiteral("已发送（界面刷新失败：list gone），链接预览生成失败"));
}

// With the account's link previews on, a sent public link that came back without a preview is said
// under the chat; an edit likewise. Nothing is said with previews off (whatever the settings page last
// showed), for a text without a link or with a link no preview is made for, or when the preview came.
TEST(ComposerSend, ALinkSentWithoutItsPreviewSaysSo)
{
    struct Case {
        bool previewsOn; // the account's setting
        QString text;
        bool previewCame;
        bool edit;
        QString status;
    };
    const QString link = QStringLiteral("look https://example.invalid/page");
    const Case cases[] = {
        {true, link, false, false, QStringLiteral("已发送，链接预览生成失败")},
        {true, link, false, true, QStringLiteral("已编辑，链接预览生成失败")},
        {true, link, true, false, QStringLiteral("已发送")},
        {false, link, false, false, QStringLiteral("已发送")},
        {true, QStringLiteral("no link here"), false, false, QStringLiteral("已发送")},
        {true, QStringLiteral("see http://localhost:8080/x"), false, false, QStringLiteral("已发送")},
        {true, QStringLiteral("see http://192.168.1.20/x"), false, false, QStringLiteral("已发送")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status.toStdString() + " " + c.text.toStdString());
        SendFixture f;
        // The settings page shows them on; the account, which decides the fetch, may say otherwise.
        f.vm->setLinkPreviewsEnabled(true);
        f.client->Settings.LinkPreviewsEnabled = c.previewsOn;
        const QString call = c.edit ? QStringLiteral("EditMessageAsync") : QStringLiteral("SendTextMessageAsync");
        f.client->Answer(call, [&]() -> std::any {
            Quelvan::Core::Models::ChatMessage sent;
            sent.Id = QStringLiteral("m-sent");
            sent.Body = c.text;
            if (c.previewCame)
                sent.LinkPreview = Quelvan::Core::Models::LinkPreview{QStringLiteral("https://example.invalid/page"),
                                                                      QStringLiteral("Page")};
            return sent;
        });
        if (c.edit)
            f.vm->setEditTargetId(QStringLiteral("m-sent"));
        f.vm->setComposeText(c.text);
        Corvanti::Testing::waitFor(f.vm->SendAsync());
        EXPECT_EQ(f.Count(call), 1);
        EXPECT_EQ(f.vm->StatusText(), c.status);
        // The bar under the chat shows only what went wrong; a missing preview is shown there.
        EXPECT_EQ(f.vm->ShowChatStatusBar(), c.status.contains(QStringLiteral("链接预览")));
    }
}
