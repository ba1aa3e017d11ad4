// Every screen, tab and overlay of the account view as a user meets it in the workstation's Rovozi
// page: in the room that page has in each window size of the workstation's layout check, in the
// light and the dark theme, built in the theme (as after a restart) and switched to it, under the
// workstation's day and night style. Each must show every control inside what its parents show,
// no text cut or elided, no controls over each other, and every text readable against what lies
// behind it (the few colour pairs the design itself sets below the minimum excepted). A screenshot
// of each is saved.

#include "BuildPaths.h"
#include "client/core/models/CallModels.h"
#include "client/core/models/StoryModels.h"
#include "client/ui/rendering/AppTheme.h"

#include "tests/client/ui/calls/CallsFixture.h"
#include "tests/client/ui/views/HistoryLookCheck.h"
#include "tests/client/ui/views/ViewFixture.h"
#include "tests/shell/controls/ContrastCheck.h"
#include "tests/shell/controls/LayoutCheck.h"
#include "tests/support/Screenshots.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <functional>

namespace Quelvan::Testing {
namespace {

using Controls::Rendering::AppTheme;
using Core::Models::DirectCallMediaKind;
using Core::Models::DirectCallPhase;
using Core::Models::StoryItem;

// The Rovozi page's room in the workstation's main window at the two window sizes its layout check
// uses (1440x900 and 1280x800), under its translation bar: the narrower of the two account layouts
// (accounts in a column on the left) and the lower one (accounts in a bar on top).
struct HostRoom {
    const char *Name;
    QSize Size;
};
const HostRoom Rooms[] = {{"1440x900", {1143, 547}}, {"1280x800", {983, 447}}};

// The workstation's night style lies over every widget of the process, the page's included.
void HostStyle(bool night)
{
    if (!night) {
        qApp->setStyleSheet(QString());
        return;
    }
    QFile sheet(QStringLiteral(CORVANTI_RESOURCES_DIR "/styles/anyemoshi.css"));
    ASSERT_TRUE(sheet.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
}

// The colour pairs the design gives its texts that read below 4.5:1 (text, background).
const QList<QPair<QRgb, QRgb>> DesignPairs = {
    {0x9CA3AF, 0xFFFFFF}, // the install screen's "Phone Number" placeholder
    {0x6B7280, 0xF5F5F5}, // ... and its status line on the register card
    {0xAEB3FF, 0xF5F5F6}, // ... and its "Call" link
    {0x8E8E8E, 0xFFFFFF}, // the grey of the calls' times and previews, of the chat settings' notes
    {0x8E8E93, 0xFFFFFF}, // the grey hints of the calls' and stories' panes
    {0x8E8E93, 0xF0F0F2}, // ... and the "搜索" placeholders on the light search fill
    {0x6E6E76, 0xF0F0F2}, // a story's preview on its thumbnail
    {0xFFFFFF, 0xE5392E}, // the unread counts of the navigation rail
    {0xFFFFFF, 0xE53935}, // the call card's decline and hang-up buttons
    {0xC23B8E, 0xF7D6EA}, // two of the avatar colour pairs
    {0xB26A00, 0xFFF0D6},
    {0x3BA55D, 0xFFFFFF}, // the green "在线" of the own presence
    {0x3B45FD, 0x282B52}, // the own avatar's initial on its dark tint
    {0x3B45FD, 0x1B1C20}, // the own username and number, always in the accent, on the dark panel
    {0x7A7A82, 0xFFFFFF}, // the grey of the history's day headers and times
    {0x9A9A9A, 0xF0F0F2}, // the composer's "发送消息" placeholder
};

QStringList Faults(QWidget *view, const QString &shot)
{
    drainUiLoop(8);
    QApplication::processEvents();
    QStringList faults = Corvanti::Testing::LayoutFaults(view);
    // An open card's dim backdrop covers the view: only the card is read then.
    QList<QWidget *> roots;
    for (QWidget *layer : view->findChildren<QWidget *>(QStringLiteral("callOverlay")))
        if (layer->isVisible())
            roots << layer;
    for (const QString &fault : Corvanti::Testing::ContrastFaults(view, {}, roots, 4.5, DesignPairs))
        faults << QStringLiteral("unreadable: ") + fault;
    // The history's texts are documents, not labels: read on their own, with the pane behind them.
    faults += CutHistoryTexts(view);
    faults += SplitTimes(view);
    faults += HistoryPaneColour(view);
    Corvanti::Testing::saveShot(view, shot);
    return faults;
}

QWidget *Named(QWidget *in, const char *name)
{
    QWidget *found = nullptr;
    for (QWidget *w : in->findChildren<QWidget *>(QString::fromLatin1(name)))
        if (w->isVisible())
            found = w;
    EXPECT_TRUE(found) << name;
    return found;
}

void Click(QWidget *in, const char *name)
{
    if (QWidget *w = Named(in, name))
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    drainUiLoop(8);
}

struct Combination {
    const HostRoom *Room;
    bool Night;    // the workstation's style
    bool Dark;     // the client's theme
    bool Restart;  // built in the theme rather than switched to it
    QString Name() const
    {
        return QStringLiteral("%1-%2-%3-%4")
            .arg(QString::fromLatin1(Room->Name), Night ? QStringLiteral("night") : QStringLiteral("day"),
                 Dark ? QStringLiteral("dark") : QStringLiteral("light"),
                 Restart ? QStringLiteral("restart") : QStringLiteral("switch"));
    }
};

QList<Combination> Combinations()
{
    QList<Combination> out;
    for (const HostRoom &room : Rooms)
        for (const bool night : {false, true})
            for (const bool dark : {false, true})
                for (const bool restart : {false, true})
                    if (dark || !restart) // light is the first theme: no switch to it
                        out << Combination{&room, night, dark, restart};
    return out;
}

// The view in the combination's theme and room, shown.
std::unique_ptr<RovoziAppView> ShowView(MainViewModel &vm, RecordingHost &host, const Combination &c)
{
    AppTheme::SetIsDark(c.Restart && c.Dark);
    vm.setIsDarkTheme(c.Restart && c.Dark);
    drainUiLoop();
    auto view = std::make_unique<RovoziAppView>(&vm, &host);
    view->resize(c.Room->Size);
    view->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    drainUiLoop(8);
    if (!c.Restart && c.Dark) {
        vm.setIsDarkTheme(true);
        drainUiLoop(8);
    }
    EXPECT_EQ(AppTheme::IsDark(), c.Dark);
    return view;
}

class ClientLook : public ::testing::Test {
protected:
    void TearDown() override
    {
        HostStyle(false);
        AppTheme::SetIsDark(false);
    }
    void Report(const Combination &c, const QString &screen, const QStringList &faults)
    {
        for (const QString &fault : faults)
            m_faults << c.Name() + QLatin1Char(' ') + screen + QStringLiteral(": ") + fault;
    }
    void ExpectNone()
    {
        EXPECT_TRUE(m_faults.isEmpty()) << m_faults.size() << " faults:\n  "
                                        << m_faults.join(QStringLiteral("\n  ")).toStdString();
    }
    QStringList m_faults;
};

// The link and register panels: the phone step and the code step with "重新发送短信" and "继续",
// which the smallest room must still reach by scrolling.
TEST_F(ClientLook, TheInstallScreensFitEveryRoomInEveryTheme)
{
    for (const Combination &c : Combinations()) {
        SCOPED_TRACE(c.Name().toStdString());
        HostStyle(c.Night);
        ViewFixture f;
        auto view = ShowView(*f.ViewModel, f.Host, c);
        Report(c, QStringLiteral("link"), Faults(view.get(), QStringLiteral("install-link-") + c.Name()));
        Click(view.get(), "registerMode");
        Report(c, QStringLiteral("phone"), Faults(view.get(), QStringLiteral("install-phone-") + c.Name()));
        if (auto *number = qobject_cast<QLineEdit *>(Named(view.get(), "numberBox"))) {
            number->setFocus();
            QTest::keyClicks(number, QStringLiteral("13812345678"));
        }
        Core::Models::RegistrationSessionStatus sent;
        sent.Kind = Core::Models::RegistrationProgressKind::CodeRequested;
        sent.SessionId = QStringLiteral("s-1");
        sent.Message = QStringLiteral("验证码已发送");
        f.Client->AnswerValue(QStringLiteral("StartPhoneRegistrationAsync"), sent);
        Click(view.get(), "sendSms");
        ASSERT_TRUE(Corvanti::Testing::waitUntil([&] {
            QWidget *resend = view->findChild<QWidget *>(QStringLiteral("resendCode"));
            return resend && resend->isVisible();
        }));
        Report(c, QStringLiteral("code"), Faults(view.get(), QStringLiteral("install-code-") + c.Name()));
        // The code box, the resend and continue buttons are reached where a user scrolls to them.
        for (const char *name : {"codeBox", "resendCode", "completeRegistration"}) {
            QWidget *w = Named(view.get(), name);
            if (!w)
                continue;
            QWidget *scroll = view->findChild<QWidget *>(QStringLiteral("InstallScreen"));
            // The whole control scrolled into view, as a user scrolls to it (the viewer's own
            // ensureWidgetVisible shows only an input's text cursor).
            if (auto *area = qobject_cast<QScrollArea *>(scroll)) {
                const QPoint centre = w->mapTo(area->widget(), w->rect().center());
                area->ensureVisible(centre.x(), centre.y(), w->width() / 2 + 1, w->height() / 2 + 1);
            }
            drainUiLoop();
            const QRect onView(w->mapTo(view.get(), QPoint()), w->size());
            EXPECT_TRUE(view->rect().contains(onView))
                << name << " not reachable: " << onView.x() << "," << onView.y() << " " << onView.width() << "x"
                << onView.height() << " in " << view->width() << "x" << view->height();
            const QPoint centre = w->mapTo(view.get(), w->rect().center());
            QWidget *top = view->childAt(centre);
            EXPECT_TRUE(top == w || w->isAncestorOf(top)) << name << " covered";
        }
        view->DisposeView();
    }
    ExpectNone();
}

// A registered account: the chats (a message request with a long title among them) with a chat
// open and typed text in its composer, the chat's
// settings, the calls tab with its history, the stories tab with its story editor and list editor,
// the new-chat panel, every settings page and the in-call card of a video call (ringing out and
// connected) and of a call ringing in.
class ClientLookEach : public ClientLook, public ::testing::WithParamInterface<int> {};

TEST_P(ClientLookEach, EveryScreenTabAndOverlayOfAnAccountFitsTheRoomInTheTheme)
{
    const Combination c = Combinations().at(GetParam());
    SCOPED_TRACE(c.Name().toStdString());
    HostStyle(c.Night);
    CallsFixture f;
    const qint64 now = 1'766'000'000'000;
    f.clock.Now = now;
    QList<Core::Models::Conversation> chats;
    for (int i = 0; i < 6; ++i) {
        Core::Models::Conversation chat;
        chat.Id = QStringLiteral("aci-%1").arg(i);
        chat.ServiceId = QStringLiteral("3f0e1c2a-7b4d-4e1a-9c3b-00000000000%1").arg(i);
        chat.Title = i == 0 ? QStringLiteral("3f0e1c2a-7b4d-4e1a-9c3b-0000000000a1")
                            : QStringLiteral("联系人 Contact %1").arg(i);
        chat.LastMessagePreview = QStringLiteral("最近的一条消息 the last message %1").arg(i);
        chat.LastMessageAtMs = now - qint64(i) * 3'600'000;
        chat.UnreadCount = i == 1 ? 3 : 0;
        chats << chat;
    }
    // A message request with a title longer than its line: trimmed before its "请求".
    Core::Models::Conversation request;
    request.Id = QStringLiteral("aci-request");
    request.ServiceId = QStringLiteral("3f0e1c2a-7b4d-4e1a-9c3b-0000000000f1");
    request.Title = QStringLiteral("一个很长很长的聊天名称 A very long conversation title indeed");
    request.LastMessagePreview = QStringLiteral("你好 hello");
    request.LastMessageAtMs = now - 1'800'000;
    request.IsMessageRequest = true;
    QList<Core::Models::Conversation> listed = chats;
    listed.insert(1, request); // second in the list, in view in every room
    f.LoadChats(listed);
    f.calls->History = {Entry(1, QStringLiteral("aci-0"), now - 60'000),
                        Entry(2, QStringLiteral("aci-2"), now - 7'200'000, Core::Models::DirectCallEndReason::RemoteHangup, true),
                        Entry(3, QStringLiteral("aci-3"), now - 90'000'000)};
    f.Refresh();
    QList<StoryItem> stories;
    for (int i = 1; i < 3; ++i) {
        StoryItem s;
        s.AuthorServiceId = chats[i].ServiceId.value_or(QString());
        s.ConversationId = chats[i].Id;
        s.TimestampMs = now - i * 600'000;
        s.AllowsReplies = true;
        s.Preview = QStringLiteral("p");
        stories << s;
    }
    f.client->AnswerValue(QStringLiteral("ListStoriesAsync"), stories);
    Corvanti::Testing::waitFor(f.vm->RefreshStoriesAsync());

    RecordingHost host;
    auto view = ShowView(*f.vm, host, c);
    QWidget *v = view.get();
    const auto check = [&](const char *screen) {
        Report(c, QString::fromLatin1(screen), Faults(v, QString::fromLatin1(screen) + QLatin1Char('-') + c.Name()));
    };
    check("chats");

    // A chat open, with messages both ways and a text typed into the composer.
    const auto rows = f.vm->FilteredConversations();
    ASSERT_FALSE(rows.isEmpty());
    f.vm->setSelectedConversation(rows.first().get());
    drainUiLoop(10);
    QList<MainViewModel::MessageRow> messages;
    for (int i = 0; i < 6; ++i) {
        Core::Models::ChatMessage m;
        m.Id = QStringLiteral("m%1").arg(i);
        m.ConversationId = chats[0].Id;
        if (i % 2 == 0)
            m.SenderServiceId = chats[0].ServiceId.value_or(QString());
        m.IsOutgoing = i % 2 == 1;
        m.Body = QStringLiteral("第 %1 条消息 message number %1").arg(i);
        m.SentAtMs = now - (6 - i) * 60'000;
        messages << f.vm->BindMessage(m);
    }
    f.vm->setMessages(MainViewModel::CopyMessages(messages));
    drainUiLoop(10);
    if (auto *input = view->findChild<QPlainTextEdit *>(QStringLiteral("ComposeTextBox"))) {
        input->setFocus();
        // Chinese text arrives through the input method as a whole; the rest is typed.
        input->insertPlainText(QStringLiteral("正在输入 "));
        QTest::keyClicks(input, QStringLiteral("typed text"));
    }
    check("chat-open");
    // The chat list's right-click menu, over the open chat.
    QCursor::setPos(v->mapToGlobal(QPoint(160, 140)));
    f.vm->setIsConversationListMenuOpen(true);
    drainUiLoop(8);
    check("chat-list-menu");
    f.vm->setIsConversationListMenuOpen(false);
    drainUiLoop();
    // The bar under the chat with its longest notice of a send (the road reaches it by sending).
    f.vm->setStatusText(QStringLiteral("已发送（界面刷新失败：数据库已锁定 database is locked），链接预览生成失败"));
    drainUiLoop();
    check("chat-notice");
    f.vm->setStatusText(QString());
    f.vm->setIsChatSettingsOpen(true);
    check("chat-settings");
    f.vm->setIsChatSettingsOpen(false);
    drainUiLoop();

    f.vm->ShowCallsTab();
    check("calls");
    f.vm->ShowStoriesTab();
    check("stories");
    // A panel taller than the room is read at its top and where a user scrolls to its end; a
    // panel no scroll area holds has no end a user could reach.
    const auto checkToItsEnd = [&](const char *screen, const char *panel) {
        check(screen);
        QScrollArea *area = nullptr;
        for (QWidget *w = Named(v, panel); w && !area; w = w->parentWidget())
            area = qobject_cast<QScrollArea *>(w);
        if (!area) {
            Report(c, QString::fromLatin1(screen),
                   {QStringLiteral("no scroll area holds %1: what lies below the room is out of reach")
                        .arg(QLatin1String(panel))});
            return;
        }
        QScrollBar *bar = area->verticalScrollBar();
        if (bar->maximum() > 0) {
            bar->setValue(bar->maximum());
            drainUiLoop();
            if (bar->value() != bar->maximum())
                Report(c, QString::fromLatin1(screen), {QStringLiteral("not scrolled to its end")});
            check((std::string(screen) + "-end").c_str());
            bar->setValue(0);
        }
    };
    // The story editor and the editor of a list of viewers.
    f.vm->setIsStoryComposerOpen(true);
    drainUiLoop(8);
    checkToItsEnd("story-composer", "storyComposer");
    f.vm->setIsStoryComposerOpen(false);
    f.vm->setIsStoryListEditorOpen(true);
    drainUiLoop(8);
    checkToItsEnd("story-list-editor", "storyListEditor");
    f.vm->setIsStoryListEditorOpen(false);
    Corvanti::Testing::waitFor(f.vm->ShowChatsTabAsync());
    // The new-chat panel with its three ways to start a chat and the contacts.
    f.vm->setIsNewChatOpen(true);
    drainUiLoop(8);
    checkToItsEnd("new-chat", "NewChatHome");
    f.vm->setIsNewChatOpen(false);
    drainUiLoop();

    f.vm->ToggleSettings();
    using Controls::ViewModels::SettingsSection;
    const std::pair<SettingsSection, const char *> pages[] = {
        {SettingsSection::Profile, "settings-profile"},
        {SettingsSection::General, "settings-general"},
        {SettingsSection::Appearance, "settings-appearance"},
        {SettingsSection::Chats, "settings-chats"},
        {SettingsSection::Notifications, "settings-notifications"},
        {SettingsSection::Privacy, "settings-privacy"},
        {SettingsSection::DataUsage, "settings-data-usage"}};
    for (const auto &[section, name] : pages) {
        f.vm->SelectSettingsSection(section);
        Corvanti::Testing::waitUntil([&] { return f.vm->RunningCommands() == 0; });
        check(name);
        // A page taller than the room is read where a user scrolls to: the username's buttons
        // of the profile page, and the page's end.
        // The page's column is the wider of the panel's two scrolling columns.
        QScrollArea *page = nullptr;
        for (QScrollArea *area : view->findChildren<QScrollArea *>())
            if (area->isVisible() && view->findChild<QWidget *>(QStringLiteral("SettingsPanel"))->isAncestorOf(area) &&
                (!page || area->width() > page->width()))
                page = area;
        ASSERT_TRUE(page) << name;
        if (section == SettingsSection::Profile) {
            QAbstractButton *save = nullptr;
            for (QAbstractButton *b : page->findChildren<QAbstractButton *>())
                if (b->isVisibleTo(page) && b->text() == QStringLiteral("保存用户名"))
                    save = b;
            EXPECT_TRUE(save) << "no 保存用户名";
            if (save) {
                page->ensureWidgetVisible(save);
                drainUiLoop();
                // Whole, as tall as its text needs, where the page shows it and under nothing.
                const QRect onView(save->mapTo(page->viewport(), QPoint()), save->size());
                EXPECT_TRUE(save->height() >= save->sizeHint().height() && page->viewport()->rect().contains(onView))
                    << "保存用户名 not shown whole: " << onView.x() << "," << onView.y() << " " << onView.width()
                    << "x" << onView.height() << " in " << page->viewport()->width() << "x"
                    << page->viewport()->height();
                QWidget *top = view->childAt(save->mapTo(view.get(), save->rect().center()));
                EXPECT_TRUE(top == save || save->isAncestorOf(top)) << "保存用户名 covered";
                check("settings-profile-username");
            }
        }
        if (page->verticalScrollBar()->maximum() > 0) {
            page->verticalScrollBar()->setValue(page->verticalScrollBar()->maximum());
            drainUiLoop();
            check((std::string(name) + "-end").c_str());
            page->verticalScrollBar()->setValue(0);
        }
    }
    f.vm->ToggleSettings();
    drainUiLoop();

    // The call card: a video call ringing out to an id, the same call connected, a call ringing in.
    DirectCallSession out = Session(DirectCallPhase::OutgoingRinging);
    out.ConversationId = chats[0].Id;
    out.PeerServiceId = chats[0].ServiceId.value_or(QString());
    out.Media = DirectCallMediaKind::Video;
    f.Call(out);
    check("call-video-out");
    out.Phase = DirectCallPhase::Connected;
    f.Call(out);
    check("call-video-connected");
    DirectCallSession in = Session(DirectCallPhase::IncomingRinging, 8);
    in.ConversationId = chats[0].Id;
    in.PeerServiceId = chats[0].ServiceId.value_or(QString());
    in.Media = DirectCallMediaKind::Video;
    f.Call(in);
    check("call-video-in");
    f.Call(Session(DirectCallPhase::Idle, 8));
    view->DisposeView();
    ExpectNone();
}

// One test a room and theme: they run side by side.
INSTANTIATE_TEST_SUITE_P(EveryRoomAndTheme, ClientLookEach, ::testing::Range(0, int(Combinations().size())),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return Combinations().at(info.param).Name().replace(u'-', u'_').replace(u'x', u'_').toStdString();
                         });

// A chat whose messages carry more than a text: a reply to a story, a reply quoting a message under
// a translation longer than its line, and texts of the other writing direction with their time. In
// each room and theme every part of them shows whole and readable on a history pane in the theme's
// surface colour, each time whole beside its text; at the end of the history and at its start.
TEST_F(ClientLook, TheMessagesOfAChatShowWholeAndReadableInEveryTheme)
{
    for (const Combination &c : Combinations()) {
        SCOPED_TRACE(c.Name().toStdString());
        HostStyle(c.Night);
        CallsFixture f;
        const qint64 now = 1'766'000'000'000;
        f.clock.Now = now;
        Core::Models::Conversation chat;
        chat.Id = QStringLiteral("aci-bob");
        chat.ServiceId = QStringLiteral("3f0e1c2a-7b4d-4e1a-9c3b-0000000000b0");
        chat.Title = QStringLiteral("Bob");
        chat.LastMessageAtMs = now - 60'000;
        f.LoadChats({chat});
        int next = 0;
        const auto message = [&](bool outgoing, const QString &body) {
            Core::Models::ChatMessage m;
            m.Id = QStringLiteral("m%1").arg(++next);
            m.ConversationId = chat.Id;
            if (!outgoing)
                m.SenderServiceId = chat.ServiceId.value_or(QString());
            m.IsOutgoing = outgoing;
            m.Body = body;
            m.SentAtMs = now - 600'000 + next * 60'000;
            m.Status = Core::Models::MessageStatus::Delivered;
            return m;
        };
        QList<Core::Models::ChatMessage> messages;
        messages << message(true, QStringLiteral("Here is my story from the trip to the mountains last weekend, have a "
                                                 "look at it when you have a quiet minute."));
        Core::Models::ChatMessage storyReply = message(false, QStringLiteral("好漂亮的照片！"));
        storyReply.StoryContext = Core::Models::MessageStoryContext{QStringLiteral("aci-self"), now - 3'600'000};
        messages << storyReply;
        Core::Models::ChatMessage reply = message(false, QStringLiteral("明天见"));
        reply.Quote = Core::Models::MessageQuote{QStringLiteral("aci-self"), messages.first().SentAtMs,
                                                 messages.first().Body};
        messages << reply;
        // Sent a minute ago, as the time says ("1m").
        const qint64 minuteAgo = QDateTime::currentMSecsSinceEpoch() - 90'000;
        messages << message(false, QStringLiteral("[en] مرحبا بالعالم"));
        messages.last().SentAtMs = minuteAgo;
        messages << message(true, QStringLiteral("مرحبا، كيف حالك اليوم؟"));
        messages.last().SentAtMs = minuteAgo + 1;
        f.client->AnswerValue(QStringLiteral("GetMessagesAsync"), messages);

        RecordingHost host;
        auto view = ShowView(*f.vm, host, c);
        // The workstation's translator writes a line under each message; the reply's is longer
        // than its line.
        const QString reply1 = reply.Body;
        view->TryEnableMessageProcessing([reply1](const Controls::Host::MessageProcessRequest &request, std::stop_token) {
            return std::optional<QString>(
                request.Body == reply1
                    ? QStringLiteral("See you tomorrow at the station by the big clock, and bring the map we drew last week please")
                    : QStringLiteral("[zh] ") + request.Body);
        });
        const auto rows = f.vm->FilteredConversations();
        ASSERT_FALSE(rows.isEmpty());
        f.vm->setSelectedConversation(rows.first().get());
        const auto shownRows = [&] { return f.vm->Messages() ? *f.vm->Messages() : QList<MainViewModel::MessageRow>(); };
        ASSERT_TRUE(Corvanti::Testing::waitUntil([&] {
            drainUiLoop();
            const auto shown = shownRows();
            return shown.size() == messages.size() && !shown.first()->ProcessedLine().isEmpty() &&
                   !shown.last()->ProcessedLine().isEmpty();
        })) << shownRows().size() << " messages shown";
        Corvanti::Testing::waitUntil([&] { return f.vm->MessageProcessing().IsIdle(); });
        drainUiLoop(10);
        QWidget *v = view.get();
        auto *history = view->findChild<QScrollArea *>(QStringLiteral("MessageHistory"));
        ASSERT_TRUE(history);
        for (const bool top : {false, true}) {
            if (top) {
                history->verticalScrollBar()->setValue(0);
                drainUiLoop(8);
            }
            const QString screen = top ? QStringLiteral("chat-messages-start") : QStringLiteral("chat-messages-end");
            Report(c, screen, Faults(v, screen + QLatin1Char('-') + c.Name()));
        }
        view->DisposeView();
    }
    ExpectNone();
}

} // namespace
} // namespace Quelvan::Testing
