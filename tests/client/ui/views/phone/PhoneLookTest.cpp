// The phone pages as a user sees them: onboarding, the chat list, an open thread, the settings page
// and the connections page, each with its own texts shown; a screenshot of each.

#include "tests/client/ui/views/phone/PhoneFixture.h"
#include "tests/client/ui/views/ShownText.h"

#include "tests/support/Screenshots.h"

namespace Quelvan::Testing {
namespace {

struct LookFixture : WorkspaceFixture {
    RecordingBridge Bridge;
    CaptchaHost Host;
    AccountSession Primary;
    std::unique_ptr<RovoziAppMobileView> View;
    LookFixture()
    {
        Workspace->AttachWindows(&Bridge);
        Primary = Workspace->OpenPrimary();
        View = std::make_unique<RovoziAppMobileView>(Primary.ViewModel.get(), &Host);
        View->resize(400, 760);
        View->show();
        drainUiLoop();
    }
    ~LookFixture()
    {
        View.reset();
        drainUiLoop();
    }
    MainViewModel &Vm() { return *Primary.ViewModel; }
    void Expect(const QStringList &texts, const char *page)
    {
        drainUiLoop(6);
        QTest::qWait(50);
        for (const QString &text : texts)
            EXPECT_TRUE(shownWith(View.get(), text)) << page << ": " << text.toStdString() << " in "
                                                     << shownTexts(View.get()).toStdString();
        Corvanti::Testing::saveShot(View.get(), QStringLiteral("phone-") + QString::fromLatin1(page));
    }
};

TEST(PhoneLook, EachPageKindShowsItsParts)
{
    LookFixture f;
    f.Vm().setIsRegisterMode(true);
    f.Expect({QStringLiteral("您的手机号码"), QStringLiteral("下一步"), QStringLiteral("注册账户")}, "onboarding");

    FakeSidecarClient &client = *f.Instances->Clients[0];
    QList<Core::Models::Conversation> chats;
    for (int i = 0; i < 8; ++i) {
        Core::Models::Conversation c;
        c.Id = QStringLiteral("c%1").arg(i);
        c.ServiceId = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
        c.Title = QStringLiteral("联系人 %1").arg(i);
        c.LastMessagePreview = QStringLiteral("最近的一条消息 %1").arg(i);
        c.LastMessageAtMs = 1'700'000'000'000 - qint64(i) * 60'000;
        c.UnreadCount = i % 3;
        chats << c;
    }
    client.AnswerValue(QStringLiteral("ListConversationsAsync"), chats);
    f.Vm().setIsRegistered(true);
    LoadOwnName(f.Vm(), client, QStringLiteral("Acct"));
    Corvanti::Testing::waitFor(f.Vm().RefreshConversationsAsync(std::nullopt));
    f.Expect({QStringLiteral("搜索"), QStringLiteral("消息"), QStringLiteral("常用"), QStringLiteral("我")}, "chat-list");

    Corvanti::Testing::waitFor(f.Vm().OpenConversationFromNotificationAsync(QStringLiteral("c1")));
    ASSERT_TRUE(f.Vm().HasSelectedConversation());
    QList<MainViewModel::MessageRow> rows;
    for (int i = 0; i < 6; ++i) {
        Core::Models::ChatMessage m;
        m.Id = QStringLiteral("m%1").arg(i);
        m.ConversationId = QStringLiteral("c1");
        m.SenderServiceId = chats[1].ServiceId.value_or(QString());
        m.Body = i % 2 ? QStringLiteral("好的，明天见 %1").arg(i) : QStringLiteral("今天下午有空吗？%1").arg(i);
        m.SentAtMs = 1'700'000'000'000 + i * 60'000;
        m.IsOutgoing = i % 2 == 1;
        rows << f.Vm().BindMessage(m);
    }
    f.Vm().setMessages(MainViewModel::CopyMessages(rows));
    f.Expect({QStringLiteral("联系人 1"), QStringLiteral("好的，明天见 5")}, "thread");

    f.View->LeaveConversation();
    f.Vm().setSettingsOpen(true);
    f.Expect({QStringLiteral("我的工作空间"), QStringLiteral("连接与账号"), QStringLiteral("翻译与 AI 偏好"),
              QStringLiteral("后台运行与通知")},
             "settings");

    f.View->ShowConnections();
    f.Expect({QStringLiteral("连接与账号"), QStringLiteral("连接一个平台"), QStringLiteral("重连所有账号"),
              QStringLiteral("Acct · 已连接 · 7 未读")},
             "connections");
}

} // namespace
} // namespace Quelvan::Testing
