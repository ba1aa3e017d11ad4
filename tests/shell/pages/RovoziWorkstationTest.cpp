// A Rovozi account as the workstation shows it: its page inside the workspace, its instance registered
// on the local service stand-in, the AI-gateway stand-in as translator and a second client instance
// as the peer. Shown messages get their translation lines (from the history the second time, anew
// for an edit), and what the composer sends reaches the peer translated.

#include "client/client/RealComponents.h"
#include "client/core/config/QuelvanApp.h"
#include "client/ui/views/RovoziAppView.h"
#include "client/ui/viewmodels/MainViewModel.h"
#include "client/ui/viewmodels/chats/ConversationItemViewModel.h"
#include "client/ui/viewmodels/timeline/MessageItemViewModel.h"
#include "common/Logging.h"
#include "core/startup/OrderlyStop.h"
#include "core/i18n/T.h"
#include "core/service/OpenAiService.h"
#include "shell/assistant/OpenAiChatVM.h"
#include "shell/controls/AppListItem.h"
#include "shell/pages/AccountTranslation.h"
#include "shell/pages/Rovozi.h"
#include "tests/client/endtoend/FacadeInstance.h"
#include "tests/client/endtoend/client/TestClient.h"
#include "tests/client/ui/views/ShownText.h"
#include "tests/support/Screenshots.h"
#include "tests/shell/pages/GatewayStandIn.h"
#include "tests/shell/pages/RovoziPageSupport.h"
#include "tests/shell/workspace/WorkspaceTestSupport.h"
#include "tests/support/rovozi/RovoziServiceStandIn.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <mutex>

using namespace Corvanti;
using namespace Corvanti::Testing;
using Quelvan::Controls::ViewModels::MainViewModel;
using Quelvan::Core::Models::ChatMessage;
using Quelvan::Testing::EndToEnd::FacadeInstance;
using ViewModel::enumAppType;

namespace {

const auto Long = std::chrono::seconds(60);

class RovoziWorkstation : public WorkspaceTest {
protected:
    static constexpr const char *AccountId = "rovozi-1";

    void SetUp() override
    {
        WorkspaceTest::SetUp();
        // The accounts' translations go through the AI chat view model of the container.
        auto &ioc = Core::Utils::IocUtil::Instance();
        ioc.Builder().AddSingleton<ViewModel::OpenAiChatVM>(
            std::make_shared<ViewModel::OpenAiChatVM>(std::make_shared<Core::Service::OpenAiService>(store)));
        ioc.RegisterServices();
        service.start();
        base = service.origin() + QStringLiteral("/");
        runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", temp.file(QStringLiteral("run")).toUtf8());
        qputenv("ROVOZI_SERVER_PROFILE", "SelfHosted");
        for (const char *name :
             {"ROVOZI_SERVER_URL", "ROVOZI_CDN_URL", "ROVOZI_CDN2_URL", "ROVOZI_CDN3_URL", "ROVOZI_STORAGE_URL"})
            qputenv(name, base.toUtf8());
        qputenv("ROVOZI_ENABLE_PQ_KEYS", "0");
        Quelvan::Client::InstallRealComponents();
    }

    void TearDown() override
    {
        if (view) {
            QPointer<View::App::Rovozi> page = rovozi;
            view->close();
            if (page && page->Runtime())
                EXPECT_TRUE(QTest::qWaitFor([&] { return !page || !page->Runtime(); }, 60000));
        }
        // The test ends once every page's shutdown has, as the program's stop awaits them.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !AnyInstanceOpen(temp.rovoziDir()); }, 60000))
            << "an account's instance is still open";
        for (auto *facade : {peer.get(), third.get()})
            if (facade)
                Corvanti::Testing::waitFor(facade->client->DisposeAsync(), Long);
        WorkspaceTest::TearDown();
        for (const char *name : {"ROVOZI_SERVER_PROFILE", "ROVOZI_SERVER_URL", "ROVOZI_CDN_URL", "ROVOZI_CDN2_URL",
                                 "ROVOZI_CDN3_URL", "ROVOZI_STORAGE_URL", "ROVOZI_ENABLE_PQ_KEYS"})
            qunsetenv(name);
        qputenv("XDG_RUNTIME_DIR", runtimeBefore);
    }

    // Registers a number in a folder and uploads its keys, as a first start of the client would.
    QString registerIn(const QString &folder, const QString &number)
    {
        ::EndToEnd::TestClient registering(folder, base);
        Corvanti::Testing::waitFor(registering.RegisterAsync(number, [this, number] { return service.VerificationCode(number).value(); }),
                Long);
        Corvanti::Testing::waitFor(registering.UploadKeysAsync(), Long);
        Corvanti::Testing::waitFor(registering.CloseAsync(), Long);
        return service.AciOf(number).value();
    }

    std::vector<Quelvan::Controls::ViewModels::MessageItemViewModel *> rows(MainViewModel *vm) const
    {
        std::vector<Quelvan::Controls::ViewModels::MessageItemViewModel *> out;
        for (auto *row : vm->ProcessingRows())
            if (auto *item = dynamic_cast<Quelvan::Controls::ViewModels::MessageItemViewModel *>(row))
                out.push_back(item);
        return out;
    }
    Quelvan::Controls::ViewModels::MessageItemViewModel *rowWithBody(MainViewModel *vm, const QString &body) const
    {
        for (auto *row : rows(vm))
            if (row->Body() == body)
                return row;
        return nullptr;
    }
    // The rows as "body | line", for a failure's message.
    std::string shown(MainViewModel *vm) const
    {
        QStringList out;
        for (auto *row : rows(vm))
            out << row->Body() + QStringLiteral(" | ") + row->ProcessedText();
        return (vm->StatusText() + QStringLiteral(" ## ") + out.join(QStringLiteral(" ## ")) +
                QStringLiteral(" ## gateway ") + QString::number(gateway.count()) + QStringLiteral(" enabled ") +
                QString::number(vm->MessageProcessing().IsEnabled()))
            .toStdString();
    }
    std::string peerBodies()
    {
        QStringList out;
        for (const auto &m : Corvanti::Testing::waitFor(peer->store->GetMessagesAsync(aciPage, 100), Long))
            out << m.Body;
        return out.join(QStringLiteral(" | ")).toStdString();
    }
    // The preview line the page's chat list shows for a chat, read from the list's own rows.
    QString listedPreview(const QString &conversationId) const
    {
        auto *list = rovozi->AppView()->findChild<QListView *>(QStringLiteral("ConversationList"));
        if (!list || !list->model())
            return QStringLiteral("(no list)");
        for (int i = 0; i < list->model()->rowCount(); ++i)
            if (auto *row = qobject_cast<Quelvan::Controls::ViewModels::ConversationItemViewModel *>(
                    list->model()->index(i, 0).data(Qt::UserRole + 1).value<QObject *>()))
                if (row->Id().compare(conversationId, Qt::CaseInsensitive) == 0)
                    return row->Preview();
        return QStringLiteral("(not listed)");
    }
    std::optional<ChatMessage> peerReceived(const QString &body)
    {
        for (const auto &m : Corvanti::Testing::waitFor(peer->store->GetMessagesAsync(aciPage, 100), Long))
            if (!m.IsOutgoing && m.Body == body)
                return m;
        return std::nullopt;
    }

    RovoziServiceStandIn service;
    GatewayStandIn gateway;
    QString base;
    QByteArray runtimeBefore;
    std::unique_ptr<FacadeInstance> peer;
    std::unique_ptr<FacadeInstance> third;
    QString aciPage, aciPeer;
    View::App::Rovozi *rovozi = nullptr;
};

} // namespace

TEST_F(RovoziWorkstation, ThePageTranslatesShownMessagesOnceAnEditAnewAndSendsTheComposerTranslated)
{
    const QString folder = temp.rovoziDir() + QStringLiteral("/instances/") +
                           Quelvan::Core::QuelvanApp::NormalizeInstanceName(QString::fromLatin1(AccountId));
    // Every line logged while the page runs: the texts of the messages must never be among them.
    std::mutex logMutex;
    QStringList logged;
    struct Sink {
        int Id;
        ~Sink() { Corvanti::Log::removeSink(Id); }
    } sink{Corvanti::Log::addSink(std::make_shared<Corvanti::Log::FunctionSink>([&](Corvanti::Log::Level, const QString &line) {
        std::lock_guard lock(logMutex);
        logged << line;
    }))};
    aciPage = registerIn(folder, QStringLiteral("+15550000091"));
    aciPeer = registerIn(temp.file(QStringLiteral("peer")), QStringLiteral("+15550000092"));
    peer = std::make_unique<FacadeInstance>(temp.file(QStringLiteral("peer")), base);
    Corvanti::Testing::waitFor(peer->client->ConnectAsync(), Long);

    saveAccounts({{AccountId, "Rovozi", 0, nullptr}});
    QObject entries;
    AppCenterView *w = open(kindEntry("Rovozi", enumAppType::Rovozi, &entries), AppCenterView::PageFactory{});
    w->resize(1400, 900);
    w->show();
    ASSERT_EQ(ids(w->AppList()), QStringList({QString::fromLatin1(AccountId)}));
    rovozi = qobject_cast<View::App::Rovozi *>(w->AppList()[0]);
    ASSERT_TRUE(rovozi);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rovozi->ClientViewModel() && rovozi->ClientViewModel()->IsListening(); },
                                60000));
    MainViewModel *client = rovozi->ClientViewModel();
    ASSERT_TRUE(client->IsRegistered()) << client->StatusText().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rovozi->FinishLoadedApp(); }, 10000));
    EXPECT_EQ(Corvanti::Testing::waitFor(rovozi->GetCurrentUserName()), QStringLiteral("+15550000091"));

    // A message from the peer: its row gets the translation line, asked of the gateway once.
    const ChatMessage hello = Corvanti::Testing::waitFor(peer->client->SendTextMessageAsync(aciPage, aciPage, QStringLiteral("Bonjour")), Long);
    // The account's own "Note to Self" chat is listed too, and either may come first: the peer's
    // chat is found by its id.
    const auto peerChat = [&]() -> int {
        const auto &chats = client->FilteredConversations();
        for (int i = 0; i < chats.size(); ++i)
            if (chats[i]->Id().compare(aciPeer, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    };
    // Listed once its first message is stored: accepting before that would find no chat to change.
    ASSERT_TRUE(QTest::qWaitFor([&] { return peerChat() >= 0; }, 60000)) << client->StatusText().toStdString();
    // The user accepts the peer's message request, so that the composer writes to it.
    Corvanti::Testing::waitFor(rovozi->Runtime()->Client()->SetConversationMessageRequestAsync(aciPeer, false), Long);
    Corvanti::Testing::waitFor(client->RefreshConversationsAsync(aciPeer), Long);
    ASSERT_GE(peerChat(), 0);
    ASSERT_FALSE(client->FilteredConversations()[peerChat()]->IsMessageRequest());
    ASSERT_TRUE(client->TryJumpToConversation(peerChat()));
    const QString line = QStringLiteral("译文：") + GatewayStandIn::Answer(QStringLiteral("简体中文"), QStringLiteral("Bonjour"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto *row = rowWithBody(client, QStringLiteral("Bonjour"));
            return row && row->ProcessedText() == line;
        },
        60000))
        << shown(client);
    EXPECT_EQ(gateway.count(), 1);
    // The history shows the line under the received message.
    QWidget *history = rovozi->AppView()->HistoryDocument();
    ASSERT_TRUE(history);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return Quelvan::Testing::shownWith(history, QStringLiteral("Bonjour")) &&
                   Quelvan::Testing::shownWith(history, line);
        },
        10000))
        << Quelvan::Testing::shownTexts(history).toStdString();
    {
        QWidget *body = Quelvan::Testing::shownWith(history, QStringLiteral("Bonjour"));
        QWidget *translation = Quelvan::Testing::shownWith(history, line);
        EXPECT_GT(translation->mapTo(history, QPoint(0, 0)).y(), body->mapTo(history, QPoint(0, 0)).y());
    }
    saveShot(w, QStringLiteral("rovozi-workstation-translation"));

    // The chat left and opened again: the same line, from the history.
    ASSERT_TRUE(client->TryCloseSelectedConversation());
    ASSERT_GE(peerChat(), 0);
    ASSERT_TRUE(client->TryJumpToConversation(peerChat()));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto *row = rowWithBody(client, QStringLiteral("Bonjour"));
            return row && row->ProcessedText() == line;
        },
        60000));
    EXPECT_EQ(gateway.count(), 1);

    // The processed lines take the account's size, every row at once.
    rovozi->OnTranslationSettingsChanged(std::nullopt, QStringLiteral("fontSize"), QStringLiteral("16"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (auto *row : rows(client))
                if (!row->ProcessedText().isEmpty() && row->ProcessedFontSize() != 16.0)
                    return false;
            return true;
        },
        10000));

    // The peer edits its message: the row's new body gets a new line.
    Corvanti::Testing::waitFor(peer->client->EditMessageAsync(aciPage, hello.Id, QStringLiteral("Bonsoir")), Long);
    const QString edited = QStringLiteral("译文：") + GatewayStandIn::Answer(QStringLiteral("简体中文"), QStringLiteral("Bonsoir"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto *row = rowWithBody(client, QStringLiteral("Bonsoir"));
            return row && row->ProcessedText() == edited;
        },
        60000))
        << client->StatusText().toStdString();
    EXPECT_EQ(gateway.count(), 2);
    // The chat list's line follows the new text of the chat's last message.
    ASSERT_TRUE(QTest::qWaitFor([&] { return listedPreview(aciPeer) == QStringLiteral("Bonsoir"); }, 60000))
        << listedPreview(aciPeer).toStdString();

    // A composer text goes out translated into the account's send language.
    auto *workstation = qobject_cast<ViewModel::BaseAppVM *>(rovozi->DataContext());
    ASSERT_TRUE(workstation);
    workstation->setTranslateSend(true);
    workstation->setSendInterceptChinese(false);
    workstation->setSendAfterConfirmation(false);
    client->setComposeText(QStringLiteral("good evening"));
    ASSERT_TRUE(client->TrySendCompose());
    const QString translated = GatewayStandIn::Answer(QStringLiteral("英语"), QStringLiteral("good evening"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return peerReceived(translated).has_value(); }, 60000))
        << client->StatusText().toStdString();
    EXPECT_FALSE(peerReceived(QStringLiteral("good evening")));
    // The composer takes the next text once this send has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return client->StatusText() == QStringLiteral("已发送"); }, 60000))
        << client->StatusText().toStdString();

    // The user edits it: the composer starts from what was sent, the translation; retyped in the
    // user's own language, the edit goes out translated as a new text does.
    ASSERT_TRUE(client->TryEditLastOutgoingMessage());
    EXPECT_EQ(client->ComposeText(), translated);
    const QString corrected = QStringLiteral("晚上好，我的朋友");
    const QString correctedSent = GatewayStandIn::Answer(QStringLiteral("英语"), corrected);
    client->setComposeText(corrected);
    ASSERT_TRUE(client->TrySendCompose());
    ASSERT_TRUE(QTest::qWaitFor([&] { return client->StatusText() == QStringLiteral("已编辑"); }, 60000))
        << client->StatusText().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return peerReceived(correctedSent).has_value(); }, 60000)) << peerBodies();
    EXPECT_FALSE(peerReceived(corrected)) << peerBodies();
    EXPECT_TRUE(rowWithBody(client, correctedSent)) << shown(client);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Quelvan::Testing::shownWith(history, correctedSent) != nullptr; }, 10000))
        << Quelvan::Testing::shownTexts(history).toStdString();
    EXPECT_FALSE(rowWithBody(client, corrected)) << shown(client);
    // The chat list's line is the edited text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return listedPreview(aciPeer) == correctedSent; }, 60000))
        << listedPreview(aciPeer).toStdString();
    // The account leaves its earlier own messages untranslated, and every shown row counts as history:
    // the remembered pair of the edit's translation gives its line, the sent text back in the user's
    // language, and the edit was translated into the send language once.
    const auto setting = workstation->Translation()->GetTranslateSetting(aciPeer);
    ASSERT_FALSE(setting.TranslateHistory);
    ASSERT_TRUE(setting.TranslateBack);
    const QString correctedLine =
        QStringLiteral("译文：") + GatewayStandIn::Answer(QStringLiteral("简体中文"), correctedSent);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto *row = rowWithBody(client, correctedSent);
            return row && row->ProcessedText() == correctedLine;
        },
        60000))
        << shown(client);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Quelvan::Testing::shownWith(history, correctedLine) != nullptr; }, 10000))
        << Quelvan::Testing::shownTexts(history).toStdString();
    int editTranslations = 0;
    for (const auto &call : gateway.calls())
        editTranslations += call.text == corrected && call.langTarget == QStringLiteral("英语");
    EXPECT_EQ(editTranslations, 1);
    saveShot(w, QStringLiteral("rovozi-workstation-edited"));

    // A text the workstation hands over goes as it is, translate-send or not.
    rovozi->SendMsg(QStringLiteral("sent as chosen"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return peerReceived(QStringLiteral("sent as chosen")).has_value(); }, 60000))
        << client->StatusText().toStdString() << " / " << peerBodies();

    QTest::qWait(500);
    saveShot(w, QStringLiteral("rovozi-workstation"));

    // A first chat with an account known only by its id, found by it in the new-chat panel.
    const QString aciThird = registerIn(temp.file(QStringLiteral("third")), QStringLiteral("+15550000093"));
    third = std::make_unique<FacadeInstance>(temp.file(QStringLiteral("third")), base);
    Corvanti::Testing::waitFor(third->client->ConnectAsync(), Long);
    client->Command(QStringLiteral("ToggleNewChatCommand"))->Execute();
    client->Command(QStringLiteral("OpenFindUsernameStepCommand"))->Execute();
    ASSERT_TRUE(client->IsNewChatFindUsername());
    client->setFindUsernameQuery(QStringLiteral(" ") + aciThird + QStringLiteral(" "));
    client->Command(QStringLiteral("StartChatByUsernameCommand"))->Execute();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client->SelectedConversationId() == aciThird; }, 60000))
        << client->StatusText().toStdString();
    QStringList statuses;
    QObject::connect(client, &Corvanti::ObservableObject::PropertyChanged, &entries, [&](const QString &name) {
        if (name == QLatin1String("StatusText"))
            statuses << client->StatusText();
    });
    const bool sendingBefore = client->IsSending();
    const bool canWriteBefore = client->CanFocusComposer();
    rovozi->SendMsg(QStringLiteral("first words"));
    const auto thirdBodies = [&] {
        QStringList out;
        for (const auto &m : Corvanti::Testing::waitFor(third->store->GetMessagesAsync(aciPage, 100), Long))
            out << m.Body;
        return out.join(QStringLiteral(" | ")).toStdString();
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto &m : Corvanti::Testing::waitFor(third->store->GetMessagesAsync(aciPage, 100), Long))
                if (!m.IsOutgoing && m.Body == QStringLiteral("first words"))
                    return true;
            return false;
        },
        60000))
        << "sending before: " << sendingBefore << ", could write: " << canWriteBefore << ", statuses: "
        << statuses.join(QStringLiteral(" > ")).toStdString() << ", third has: " << thirdBodies() << ", peer has: " << peerBodies()
        << ", queued for the third: " << service.QueuedEnvelopes(aciThird, 1) << ", pushes: " << service.EnvelopePushes()
        << ", sockets: " << service.OpenSockets() << ", selected: " << client->SelectedConversationId().value_or(QString()).toStdString()
        << ", sends to the third: " << [&] {
               int n = 0;
               for (const auto &r : service.Requests())
                   if (r.Method == "PUT" && r.Target.contains(aciThird.toLatin1()))
                       ++n;
               return n;
           }()
        << ", requests: " << [&] {
               QStringList out;
               const auto seen = service.Requests();
               for (qsizetype i = std::max<qsizetype>(0, seen.size() - 40); i < seen.size(); ++i)
                   out << QString::fromLatin1(seen[i].Method + " " + seen[i].Target.left(60) +
                                              (seen[i].OverSocket ? " ws" : ""));
               return out.join(QStringLiteral("; ")).toStdString();
           }()
        << ", third's receive log: " << [&] {
               QFile log(temp.file(QStringLiteral("third")) + QStringLiteral("/logs/receive.log"));
               return log.open(QIODevice::ReadOnly) ? log.readAll().right(3000).toStdString() : std::string("none");
           }()
        << ", third's chats: " << [&] {
               QStringList out;
               for (const auto &c : Corvanti::Testing::waitFor(third->store->ListConversationsAsync(50), Long))
                   out << c.Id + QStringLiteral("/") + c.LastMessagePreview.value_or(QString());
               return out.join(QStringLiteral(", ")).toStdString();
           }();

    std::lock_guard lock(logMutex);
    for (const QString &body : {QStringLiteral("Bonjour"), QStringLiteral("Bonsoir"), QStringLiteral("good evening"),
                                translated, QStringLiteral("sent as chosen"), QStringLiteral("first words")})
        for (const QString &line : std::as_const(logged))
            EXPECT_FALSE(line.contains(body)) << line.toStdString();
}

TEST_F(RovoziWorkstation, TheAccountStripFollowsTheClientsConnectionLostRefusedAndBackAgain)
{
    // The account lives on a service that keeps its state, on the port the ROVOZI_* variables name.
    const quint16 port = service.port();
    service.stop();
    RovoziServiceStandIn kept(temp.file(QStringLiteral("rovozi-service")));
    kept.listenOnPort(port);
    kept.start();
    const QString folder = temp.rovoziDir() + QStringLiteral("/instances/") +
                           Quelvan::Core::QuelvanApp::NormalizeInstanceName(QString::fromLatin1(AccountId));
    {
        ::EndToEnd::TestClient registering(folder, base);
        const QString number = QStringLiteral("+15550000095");
        Corvanti::Testing::waitFor(registering.RegisterAsync(number, [&] { return kept.VerificationCode(number).value(); }),
                                   Long);
        Corvanti::Testing::waitFor(registering.UploadKeysAsync(), Long);
        Corvanti::Testing::waitFor(registering.CloseAsync(), Long);
    }

    saveAccounts({{AccountId, "Rovozi", 0, nullptr}});
    QObject entries;
    AppCenterView *w = open(kindEntry("Rovozi", enumAppType::Rovozi, &entries), AppCenterView::PageFactory{});
    w->resize(1400, 900);
    w->show();
    ASSERT_EQ(ids(w->AppList()), QStringList({QString::fromLatin1(AccountId)}));
    rovozi = qobject_cast<View::App::Rovozi *>(w->AppList()[0]);
    ASSERT_TRUE(rovozi);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rovozi->ClientViewModel() && rovozi->ClientViewModel()->IsListening(); },
                                60000));
    MainViewModel *client = rovozi->ClientViewModel();
    ASSERT_TRUE(client->IsRegistered()) << client->StatusText().toStdString();
    const auto badges = w->findChildren<QLabel *>(QStringLiteral("stateBadge"));
    ASSERT_FALSE(badges.isEmpty());
    const auto strip = [&] {
        QStringList out;
        for (QLabel *badge : badges)
            out << badge->text();
        return out;
    };
    const QString onlineText = Core::Utils::T::L(QStringLiteral("Globals"), QStringLiteral("在线"));
    const QString offlineText = Core::Utils::T::L(QStringLiteral("Globals"), QStringLiteral("离线"));
    const auto shows = [&](const QString &text) {
        for (const QString &t : strip())
            if (t != text)
                return false;
        return true;
    };
    // Each state is waited for with the page's own strip flag, and the strip's texts then checked.
    const auto online = [&] { return rovozi->FinishLoadedApp() && !client->IsMessageLinkDown(); };
    ASSERT_TRUE(QTest::qWaitFor(online, 30000)) << client->StatusText().toStdString();
    EXPECT_TRUE(shows(onlineText)) << strip().join(u',').toStdString();

    // The service goes away: the link is lost, the strip says so, the banner asks to check the network.
    kept.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client->IsMessageLinkDown(); }, 30000));
    EXPECT_FALSE(rovozi->FinishLoadedApp());
    EXPECT_TRUE(shows(offlineText)) << strip().join(u',').toStdString();
    EXPECT_TRUE(client->IsShowingOfflineBanner());
    EXPECT_FALSE(client->IsMessageLinkRefused());
    // Offline the workstation no longer asks the page for its unread count: the client's count
    // still reaches the strip's badge.
    client->setUnreadBadgeCount(2);
    EXPECT_EQ(rovozi->UnreadMessageCount(), 2);
    client->setUnreadBadgeCount(0);
    EXPECT_EQ(rovozi->UnreadMessageCount(), 0);

    // It comes back with its state: the client's own retry brings the strip back online.
    kept.start();
    ASSERT_TRUE(QTest::qWaitFor(online, 30000)) << client->StatusText().toStdString();
    EXPECT_TRUE(shows(onlineText)) << strip().join(u',').toStdString();

    // A service that does not know the account refuses it: offline, named, and not asked again.
    kept.stop();
    RovoziServiceStandIn stranger;
    stranger.listenOnPort(port);
    stranger.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client->IsMessageLinkRefused(); }, 30000))
        << client->StatusText().toStdString();
    EXPECT_TRUE(client->IsMessageLinkDown());
    EXPECT_FALSE(rovozi->FinishLoadedApp());
    EXPECT_TRUE(shows(offlineText)) << strip().join(u',').toStdString();
    EXPECT_TRUE(client->StatusText().contains(QLatin1String("AUTH_REFUSED"))) << client->StatusText().toStdString();
    const auto socketAttempts = [](const RovoziServiceStandIn &s) {
        int count = 0;
        for (const auto &r : s.Requests())
            count += r.Target.startsWith("/v1/socket") ? 1 : 0;
        return count;
    };
    ASSERT_EQ(socketAttempts(stranger), 1);
    // Longer than the first two waits of a retried network failure (1 s, then 2 s).
    QTest::qWait(3500);
    EXPECT_EQ(socketAttempts(stranger), 1);
    EXPECT_FALSE(rovozi->FinishLoadedApp());

    // The banner offers the reconnect with the refusal's message where it would ask to check the
    // network; pressed, the service is asked once more (and refuses again).
    QWidget *banner = rovozi->AppView()->findChild<QWidget *>(QStringLiteral("OfflineBanner"));
    ASSERT_TRUE(banner);
    const auto bannerShows = [&](const QString &hint) {
        auto *line = banner->findChild<QLabel *>(QStringLiteral("OfflineBannerHint"));
        return banner->isVisible() && line && line->isVisible() && line->text() == hint &&
               Quelvan::Testing::shownWith(banner, QStringLiteral("点击以进行重连"));
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return bannerShows(client->MessageLinkRefusal()); }, 10000))
        << Quelvan::Testing::shownTexts(banner).toStdString();
    EXPECT_TRUE(client->MessageLinkRefusal().startsWith(QLatin1String("Rovozi API 40")))
        << client->MessageLinkRefusal().toStdString();
    EXPECT_FALSE(Quelvan::Testing::shownWith(banner, QStringLiteral("检查网络连接状态")));
    saveShot(w, QStringLiteral("rovozi-workstation-refused"));
    QTest::mouseClick(banner, Qt::LeftButton, {}, QPoint(banner->width() / 2, banner->height() / 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return socketAttempts(stranger) == 2; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return client->IsMessageLinkRefused() && bannerShows(client->MessageLinkRefusal()); },
                                30000))
        << client->StatusText().toStdString();

    // The account's own service is back; the user's press on the banner finds it.
    stranger.stop();
    kept.start();
    QTest::mouseClick(banner, Qt::LeftButton, {}, QPoint(banner->width() / 2, banner->height() / 2));
    ASSERT_TRUE(QTest::qWaitFor(online, 30000)) << client->StatusText().toStdString();
    EXPECT_FALSE(banner->isVisible());
    EXPECT_FALSE(client->IsMessageLinkRefused());
    EXPECT_TRUE(shows(onlineText)) << strip().join(u',').toStdString();
    // Closed while its service is there, so that the shutdown does not wait on a lost one.
    QPointer<View::App::Rovozi> page = rovozi;
    view->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page || !page->Runtime(); }, 60000));
}

TEST_F(RovoziWorkstation, AnAccountWhosePageWasNotOpenedYetRunsItsClientAndItsCardShowsItsLink)
{
    // Two registered accounts, as after a restart: the workspace shows the first one's page only.
    const char *second = "rovozi-2";
    const auto folderOf = [&](const char *id) {
        return temp.rovoziDir() + QStringLiteral("/instances/") +
               Quelvan::Core::QuelvanApp::NormalizeInstanceName(QString::fromLatin1(id));
    };
    registerIn(folderOf(AccountId), QStringLiteral("+15550000096"));
    registerIn(folderOf(second), QStringLiteral("+15550000097"));
    saveAccounts({{AccountId, "Rovozi", 0, nullptr}, {second, "Rovozi", 1, nullptr}});
    QObject entries;
    AppCenterView *w = open(kindEntry("Rovozi", enumAppType::Rovozi, &entries), AppCenterView::PageFactory{});
    w->resize(1400, 900);
    w->show();
    ASSERT_EQ(ids(w->AppList()), QStringList({QString::fromLatin1(AccountId), QString::fromLatin1(second)}));
    rovozi = qobject_cast<View::App::Rovozi *>(w->AppList()[0]);
    QPointer<View::App::Rovozi> unopened = qobject_cast<View::App::Rovozi *>(w->AppList()[1]);
    ASSERT_TRUE(rovozi && unopened);
    ASSERT_EQ(shownPages(), QStringList({QString::fromLatin1(AccountId)}));

    // The unopened account's client connects all the same, and its card says so.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return unopened->ClientViewModel() && unopened->ClientViewModel()->IsListening(); }, 60000));
    MainViewModel *client = unopened->ClientViewModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return unopened->FinishLoadedApp(); }, 30000))
        << client->StatusText().toStdString();
    EXPECT_TRUE(client->IsRegistered());
    EXPECT_FALSE(client->IsMessageLinkDown());
    const QString onlineText = Core::Utils::T::L(QStringLiteral("Globals"), QStringLiteral("在线"));
    QStringList cards;
    for (auto *entry : w->findChildren<Controls::AccountEntry *>())
        if (entry->Item() && entry->Item()->property("ID").toString() == QString::fromLatin1(second))
            for (QLabel *badge : entry->findChildren<QLabel *>(QStringLiteral("stateBadge")))
                cards << badge->text();
    ASSERT_FALSE(cards.isEmpty());
    for (const QString &text : std::as_const(cards))
        EXPECT_EQ(text, onlineText) << cards.join(u',').toStdString();
    // It was never shown on the way.
    EXPECT_TRUE(unopened->isHidden());
    EXPECT_EQ(shownPages(), QStringList({QString::fromLatin1(AccountId)}));
    saveShot(w, QStringLiteral("rovozi-workstation-unopened-account"));

    view->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !unopened || !unopened->Runtime(); }, 60000));
}

// A gateway that takes the translation call and never answers: the program's stop calls off the
// call the page's row waits for and ends well within its own bound, instead of waiting out the
// gateway's two minutes (or being cut off by the bound).
TEST_F(RovoziWorkstation, TheProgramsStopCallsOffATranslationTheGatewayNeverAnswers)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket *> held;
    qint64 asked = 0;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = silent.nextPendingConnection()) {
            held << socket;
            QObject::connect(socket, &QTcpSocket::readyRead, [&, socket] { asked += socket->readAll().size(); });
        }
    });
    Core::Net::ServerSettings settings = Core::Net::ServerSettings::Current();
    settings.AiGatewayBaseAddress = QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort());
    ScopedServerSettings silentGateway(settings);

    const QString folder = temp.rovoziDir() + QStringLiteral("/instances/") +
                           Quelvan::Core::QuelvanApp::NormalizeInstanceName(QString::fromLatin1(AccountId));
    aciPage = registerIn(folder, QStringLiteral("+15550000093"));
    aciPeer = registerIn(temp.file(QStringLiteral("peer")), QStringLiteral("+15550000094"));
    peer = std::make_unique<FacadeInstance>(temp.file(QStringLiteral("peer")), base);
    Corvanti::Testing::waitFor(peer->client->ConnectAsync(), Long);

    saveAccounts({{AccountId, "Rovozi", 0, nullptr}});
    QObject entries;
    AppCenterView *w = open(kindEntry("Rovozi", enumAppType::Rovozi, &entries), AppCenterView::PageFactory{});
    w->resize(1400, 900);
    w->show();
    rovozi = qobject_cast<View::App::Rovozi *>(w->AppList().value(0));
    ASSERT_TRUE(rovozi);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rovozi->ClientViewModel() && rovozi->ClientViewModel()->IsListening(); },
                                60000));
    MainViewModel *client = rovozi->ClientViewModel();
    Corvanti::Testing::waitFor(peer->client->SendTextMessageAsync(aciPage, aciPage, QStringLiteral("Bonjour")), Long);
    const auto peerChat = [&]() -> int {
        const auto &chats = client->FilteredConversations();
        for (int i = 0; i < chats.size(); ++i)
            if (chats[i]->Id().compare(aciPeer, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return peerChat() >= 0; }, 60000)) << client->StatusText().toStdString();
    Corvanti::Testing::waitFor(rovozi->Runtime()->Client()->SetConversationMessageRequestAsync(aciPeer, false), Long);
    Corvanti::Testing::waitFor(client->RefreshConversationsAsync(aciPeer), Long);
    ASSERT_GE(peerChat(), 0);
    ASSERT_TRUE(client->TryJumpToConversation(peerChat()));
    // The row waits for its line while the gateway holds the call it has read.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto *row = rowWithBody(client, QStringLiteral("Bonjour"));
            return row && row->ProcessedText() == Quelvan::Controls::Host::MessageProcessingOverlay::PendingText &&
                   asked > 0 && client->MessageProcessing().HasRunningWork();
        },
        60000))
        << shown(client);

    bool stopped = false;
    Core::OrderlyStop::SetFinish([&] { stopped = true; });
    QElapsedTimer clock;
    clock.start();
    Core::OrderlyStop::Request(QStringLiteral("the user quits"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return stopped; }, 9000)) << Core::OrderlyStop::WaitingFor().toStdString();
    EXPECT_LT(clock.elapsed(), 9000);
}
