// The Rovozi page on a real client runtime in a temporary data folder: the sending hook's decisions
// over a real account view model (what reached the AI-gateway stand-in is the record), the composer
// hint and the processed lines' style, the video host's place, and the runtime's life through
// refreshes and the window's close.

#include "tests/shell/pages/RovoziPageSupport.h"

#include "client/core/config/QuelvanApp.h"
#include "client/ui/desktop/MfPlayHost.h"
#include "client/ui/desktop/NativeFilePicker.h"
#include "client/ui/host/MessageSendingEventArgs.h"
#include "shell/assistant/SendAfterConfirmTrans.h"
#include "shell/controls/popups/ErrorPopup.h"
#include "shell/pages/ServicePages.h"
#include "tests/support/Screenshots.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>

#include <functional>

using Corvanti::Testing::GatewayStandIn;
using Corvanti::Testing::RovoziPageTest;
using Corvanti::View::App::Rovozi;
using Quelvan::Controls::RovoziAppView;
using Quelvan::Controls::Host::MessageSendingEventArgs;

namespace {

// Counts the error pop-ups shown and keeps their texts.
struct PopupWatch : QObject {
    PopupWatch() { qApp->installEventFilter(this); }
    ~PopupWatch() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<Corvanti::Controls::ErrorPopup *>(watched)) {
            ++shown;
            for (auto *label : static_cast<QWidget *>(watched)->findChildren<QLabel *>())
                texts << label->text();
        }
        return false;
    }
    int shown = 0;
    QStringList texts;
};

QList<Corvanti::View::SendAfterConfirmTrans *> confirmationWindows()
{
    QList<Corvanti::View::SendAfterConfirmTrans *> found;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<Corvanti::View::SendAfterConfirmTrans *>(w); window && window->isVisible())
            found.append(window);
    return found;
}

void closeConfirmations()
{
    for (auto *window : confirmationWindows())
        window->close();
    QApplication::processEvents();
}

std::optional<QString> resolve(MessageSendingEventArgs &args)
{
    return Corvanti::Testing::waitFor(args.ResolveBodyAsync(), std::chrono::seconds(30));
}

} // namespace

TEST_F(RovoziPageTest, TheFactoryMakesTheClientPageAndATakenInstanceAPageThatSaysWhy)
{
    auto made = Corvanti::View::App::AppFactory::CreateApp(Corvanti::ViewModel::enumAppType::Rovozi,
                                                           QString::fromLatin1(PageId));
    ASSERT_TRUE(made);
    auto *rovozi = qobject_cast<Rovozi *>(made.get());
    ASSERT_TRUE(rovozi);
    EXPECT_EQ(rovozi->AppType(), Corvanti::ViewModel::enumAppType::Rovozi);
    ASSERT_TRUE(rovozi->Runtime());
    EXPECT_EQ(rovozi->Runtime()->Options()->DataDirectory, instanceFolder());
    EXPECT_TRUE(Quelvan::Core::QuelvanApp::IsFolderActive(instanceFolder()));
    // The account's instance is open: a second page for it has no runtime, and says why.
    auto second = Corvanti::View::App::AppFactory::CreateApp(Corvanti::ViewModel::enumAppType::Rovozi,
                                                             QString::fromLatin1(PageId));
    ASSERT_TRUE(second);
    auto *without = qobject_cast<Rovozi *>(second.get());
    ASSERT_TRUE(without);
    EXPECT_EQ(without->Runtime(), nullptr);
    EXPECT_TRUE(without->CurrentUser().startsWith(QStringLiteral("Rovozi 客户端无法启动："))) << without->CurrentUser().toStdString();
    EXPECT_TRUE(without->CurrentUser().contains(QStringLiteral("already active"))) << without->CurrentUser().toStdString();
    second.reset();
    EXPECT_TRUE(Quelvan::Core::QuelvanApp::IsFolderActive(instanceFolder())) << "the first page's instance stays";
    made.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Quelvan::Core::QuelvanApp::IsFolderActive(instanceFolder()); }, 60000));
}

TEST_F(RovoziPageTest, TheSendingHookInterceptsTranslatesOrAsksForConfirmation)
{
    Rovozi &page = *openPage();
    ASSERT_TRUE(started(&page));
    // The workstation's notice needs a window of the program to stand on.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), 10000));
    PopupWatch popups;

    // Interception on and a Chinese text: the workstation's notice, and the send is cancelled.
    vm.setSendInterceptChinese(true);
    vm.setTranslateSend(true);
    {
        MessageSendingEventArgs args(QStringLiteral("你好"), QStringLiteral("c1"), std::nullopt, false, false);
        page.OnAppViewMessageSending(&args);
        EXPECT_TRUE(args.Cancel);
        EXPECT_FALSE(args.HasAsyncReplacement());
        EXPECT_TRUE(QTest::qWaitFor([&] { return popups.shown == 1; }, 5000));
    }
    EXPECT_EQ(gateway.count(), 0);

    // Translate-send and confirmation both on: only the translation, through the pool, no window.
    vm.setSendInterceptChinese(false);
    vm.setSendAfterConfirmation(true);
    vm.setSendLangTarget(QStringLiteral("英语"));
    {
        MessageSendingEventArgs args(QStringLiteral("bonjour"), QStringLiteral("c1"), std::nullopt, false, false);
        page.OnAppViewMessageSending(&args);
        EXPECT_FALSE(args.Cancel);
        ASSERT_TRUE(args.HasAsyncReplacement());
        // Nothing ran yet: the window is free while the translation waits for the send.
        EXPECT_EQ(gateway.count(), 0);
        EXPECT_EQ(resolve(args), GatewayStandIn::Answer(QStringLiteral("英语"), QStringLiteral("bonjour")));
        ASSERT_EQ(gateway.count(), 1);
        EXPECT_EQ(gateway.calls()[0].text, QStringLiteral("bonjour"));
        QTest::qWait(200);
        EXPECT_TRUE(confirmationWindows().isEmpty());
    }

    // An edit is translated as a new text is (the user may have retyped it in their own language),
    // not held for confirmation; a Chinese edit is still intercepted.
    {
        MessageSendingEventArgs args(QStringLiteral("à demain"), QStringLiteral("c1"), std::nullopt, false, true);
        page.OnAppViewMessageSending(&args);
        EXPECT_FALSE(args.Cancel);
        ASSERT_TRUE(args.HasAsyncReplacement());
        EXPECT_EQ(resolve(args), GatewayStandIn::Answer(QStringLiteral("英语"), QStringLiteral("à demain")));
        ASSERT_EQ(gateway.count(), 2);
        EXPECT_EQ(gateway.calls()[1].text, QStringLiteral("à demain"));
        QTest::qWait(200);
        EXPECT_TRUE(confirmationWindows().isEmpty());
        vm.setSendInterceptChinese(true);
        MessageSendingEventArgs chinese(QStringLiteral("你好!"), QStringLiteral("c1"), std::nullopt, false, true);
        page.OnAppViewMessageSending(&chinese);
        EXPECT_TRUE(chinese.Cancel);
        EXPECT_TRUE(QTest::qWaitFor([&] { return popups.shown == 2; }, 5000));
        vm.setSendInterceptChinese(false);
    }

    // A failed translation fails the send, whose composer reports it, and the page's notice says so
    // in the interface's language.
    gateway.failing = true;
    {
        const int before = popups.shown;
        MessageSendingEventArgs args(QStringLiteral("salut"), QStringLiteral("c1"), std::nullopt, false, false);
        page.OnAppViewMessageSending(&args);
        EXPECT_ANY_THROW(resolve(args));
        EXPECT_TRUE(QTest::qWaitFor([&] { return popups.shown == before + 1; }, 5000));
        EXPECT_TRUE(popups.texts.contains(QString::fromUtf8(Corvanti::ViewModel::BaseAppVM::SendFailedText)))
            << popups.texts.join(u'|').toStdString();
    }
    gateway.failing = false;

    // Confirmation only: cancelled now, nothing translated, the window opens 80 ms later with the
    // text and no result yet; the user translates there.
    vm.setTranslateSend(false);
    {
        const auto asked = gateway.count();
        MessageSendingEventArgs args(QStringLiteral("hello"), QStringLiteral("c1"), std::nullopt, false, false);
        QElapsedTimer clock;
        clock.start();
        page.OnAppViewMessageSending(&args);
        EXPECT_TRUE(args.Cancel);
        EXPECT_FALSE(args.HasAsyncReplacement());
        EXPECT_TRUE(confirmationWindows().isEmpty());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !confirmationWindows().isEmpty(); }, 10000));
        EXPECT_GE(clock.elapsed(), 80);
        const auto *confirm = confirmationWindows()[0]->DataContext();
        EXPECT_EQ(confirm->Text(), QStringLiteral("hello"));
        QTest::qWait(300); // time for a translation to reach the gateway, were the opening to start one
        EXPECT_TRUE(confirm->YoudaoText().isEmpty() && confirm->DeepLText().isEmpty() &&
                    confirm->GoogleText().isEmpty() && confirm->Gpt5MiniText().isEmpty() &&
                    confirm->GeminiText().isEmpty());
        EXPECT_FALSE(confirm->IsLoading());
        EXPECT_EQ(gateway.count(), asked);
        closeConfirmations();
    }

    // An edit with confirmation only is not held: the window would send its result as a new message.
    // Without translate-send it goes as edited.
    {
        MessageSendingEventArgs args(QStringLiteral("hello again"), QStringLiteral("c1"), std::nullopt, false, true);
        page.OnAppViewMessageSending(&args);
        EXPECT_FALSE(args.Cancel);
        EXPECT_FALSE(args.HasAsyncReplacement());
        EXPECT_EQ(args.Body, QStringLiteral("hello again"));
        QTest::qWait(200);
        EXPECT_TRUE(confirmationWindows().isEmpty());
    }

    // Every setting off: the text goes as typed; an empty body is left alone.
    vm.setSendAfterConfirmation(false);
    {
        MessageSendingEventArgs args(QStringLiteral(" as typed "), QStringLiteral("c1"), std::nullopt, false, false);
        page.OnAppViewMessageSending(&args);
        EXPECT_FALSE(args.Cancel);
        EXPECT_FALSE(args.HasAsyncReplacement());
        EXPECT_EQ(args.Body, QStringLiteral(" as typed "));
    }
    // The two Chinese refusals and the failed translation's notice, nothing else.
    EXPECT_EQ(popups.shown, 3);
}

TEST_F(RovoziPageTest, NoConfirmationOpensOnceTheWindowClosed)
{
    Rovozi *p = openPage();
    ASSERT_TRUE(started(p));
    vm.setTranslateSend(false);
    vm.setSendAfterConfirmation(true);
    MessageSendingEventArgs args(QStringLiteral("hello"), QStringLiteral("c1"), std::nullopt, false, false);
    p->OnAppViewMessageSending(&args);
    EXPECT_TRUE(args.Cancel);
    window->close();
    QTest::qWait(400);
    EXPECT_TRUE(p->IsShuttingDown());
    EXPECT_TRUE(confirmationWindows().isEmpty());
    closeConfirmations();
}

TEST_F(RovoziPageTest, TheComposerHintAndTheProcessedLinesStyleFollowTheAccount)
{
    Rovozi *p = openPage();
    ASSERT_TRUE(started(p));
    auto *client = p->ClientViewModel();
    vm.setTranslateSend(true);
    vm.setSendLangTarget(QStringLiteral("en"));
    p->OnPlaceholderChanged();
    EXPECT_EQ(client->ComposerHint(), QStringLiteral("翻译为 en 后发送"));
    vm.setTranslateSend(false);
    p->OnPlaceholderChanged();
    EXPECT_EQ(client->ComposerHint(), QStringLiteral("不翻译发送"));

    auto &overlay = client->MessageProcessing();
    p->OnTranslationSettingsChanged(std::nullopt, QStringLiteral("fontSize"), QStringLiteral("16"));
    EXPECT_EQ(overlay.FontSize(), 16.0);
    for (const char *refused : {"0", "-3", "abc", " "}) {
        p->OnTranslationSettingsChanged(std::nullopt, QStringLiteral("fontSize"), QString::fromLatin1(refused));
        EXPECT_EQ(overlay.FontSize(), 16.0) << refused;
    }
    p->OnTranslationSettingsChanged(std::nullopt, QStringLiteral("fontSize"), QStringLiteral(" 17.5 "));
    EXPECT_EQ(overlay.FontSize(), 17.5);
    p->OnTranslationSettingsChanged(std::nullopt, QStringLiteral("color"), QStringLiteral(" #123456 "));
    EXPECT_EQ(overlay.Foreground(), QStringLiteral("#123456"));
    p->OnTranslationSettingsChanged(std::nullopt, QStringLiteral("color"), QStringLiteral("  "));
    EXPECT_EQ(overlay.Foreground(), QStringLiteral("#123456"));
    p->OnTranslationSettingsChanged(std::nullopt, QStringLiteral("other"), QStringLiteral("20"));
    EXPECT_EQ(overlay.FontSize(), 17.5);
}

TEST_F(RovoziPageTest, TheVideoHostsPlaceInTheOwnersClientArea)
{
    struct Case {
        QSize area;
        int reserve;
        std::optional<QRect> place;
    };
    const Case cases[] = {
        {{1000, 700}, 0, QRect(100, 56, 800, 620)},
        {{200, 100}, 0, QRect(20, 56, 160, 32)},
        {{100, 60}, 0, QRect(16, 56, 68, 32)},
        {{0, 700}, 0, std::nullopt},
        {{1000, 0}, 0, std::nullopt},
        {{1000, 700}, 64, QRect(100, 56, 800, 556)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Rovozi::VideoHostRect(c.area, c.reserve), c.place)
            << c.area.width() << "x" << c.area.height() << " less " << c.reserve;

    // A missing file: nothing plays and nothing is reported.
    Rovozi page(QString::fromLatin1(PageId));
    QWidget owner;
    owner.resize(1000, 700);
    Quelvan::Controls::Desktop::NativeFilePicker::OwnerHwnd() = &owner;
    int reported = 0;
    page.SyncVideoHost(true, true, temp.file(QStringLiteral("missing.mp4")), false, 0,
                       [&](const QString &) { ++reported; });
    page.SyncVideoHost(true, true, QStringLiteral("  "), false, 0, [&](const QString &) { ++reported; });
    EXPECT_FALSE(Quelvan::Controls::Desktop::MfPlayHost::IsPlaying());
    EXPECT_EQ(Quelvan::Controls::Desktop::MfPlayHost::VideoWidget(), nullptr);
    EXPECT_EQ(reported, 0);
    Quelvan::Controls::Desktop::NativeFilePicker::OwnerHwnd() = nullptr;
}

TEST_F(RovoziPageTest, TwoQuickRefreshesLeaveOneRuntimeOneViewAndOneStartUp)
{
    Rovozi *p = openPage();
    // The first start-up began when the window was shown.
    QSignalSpy starting(p, &Rovozi::ClientStarting);
    QSignalSpy shutdowns(p, &Rovozi::RuntimeShutDown);
    ASSERT_TRUE(started(p));
    // Watched through its view model: a new runtime may well sit at the freed one's address.
    const QPointer<Quelvan::Controls::ViewModels::MainViewModel> first = p->ClientViewModel();
    ASSERT_TRUE(first);

    p->Refresh();
    p->Refresh();
    EXPECT_FALSE(p->FinishLoadedApp());
    EXPECT_EQ(p->CurrentUser(), QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->Runtime() && p->ClientViewModel() && starting.count() == 1; }, 60000));
    ASSERT_TRUE(started(p));
    QTest::qWait(300);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(shutdowns.count(), 1);
    EXPECT_EQ(starting.count(), 1);
    EXPECT_TRUE(first.isNull()) << "the first runtime's view model is still there";
    EXPECT_NE(p->ClientViewModel(), first.data());
    const auto views = p->findChildren<RovoziAppView *>();
    ASSERT_EQ(views.size(), 1);
    EXPECT_EQ(views[0], p->AppView());
    EXPECT_EQ(views[0]->ViewModel(), p->ClientViewModel());
    EXPECT_TRUE(views[0]->isVisible());
    EXPECT_GE(views[0]->HostStateApplied(), 1);
    // Input that reaches the page goes to the view once.
    const int before = views[0]->ForwardedInput();
    QTest::mouseClick(p, Qt::LeftButton);
    EXPECT_EQ(views[0]->ForwardedInput(), before + 1);
    EXPECT_TRUE(Quelvan::Core::QuelvanApp::IsFolderActive(instanceFolder()));
    Corvanti::Testing::saveShot(window.get(), QStringLiteral("rovozi-page"));
}

TEST_F(RovoziPageTest, ClosingTheWindowTwiceShutsDownOnceAndRefreshDoesNothingAfter)
{
    Rovozi *p = openPage();
    QSignalSpy shutdowns(p, &Rovozi::RuntimeShutDown);
    ASSERT_TRUE(started(p));
    auto *view = p->AppView();

    // Without a chat the workstation's text changes nothing in the composer.
    p->ClientViewModel()->setComposeText(QStringLiteral("a draft"));
    p->SendMsg(QStringLiteral("from the workstation"));
    QTest::qWait(100);
    EXPECT_EQ(p->ClientViewModel()->ComposeText(), QStringLiteral("a draft"));
    EXPECT_FALSE(Corvanti::Testing::waitFor(p->AllContacts()).has_value());

    window->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shutdowns.count() == 1; }, 60000));
    window->show();
    window->close();
    QTest::qWait(300);
    EXPECT_EQ(shutdowns.count(), 1);
    EXPECT_EQ(p->Runtime(), nullptr);
    EXPECT_EQ(p->ClientViewModel(), nullptr);
    EXPECT_FALSE(Quelvan::Core::QuelvanApp::IsFolderActive(instanceFolder()));
    // The view stays in the closing window, let go of its view model.
    EXPECT_EQ(view->parent(), p);
    EXPECT_TRUE(view->IsDisposed());

    p->Refresh();
    QTest::qWait(300);
    EXPECT_EQ(p->Runtime(), nullptr);
    EXPECT_EQ(shutdowns.count(), 1);
    Corvanti::Testing::waitFor(p->SendEnter());
    EXPECT_EQ(Corvanti::Testing::waitFor(p->GetCurrentUserName()), QString());
}

TEST_F(RovoziPageTest, APageClosedInTheTurnItWasPlacedNeverStartsItsClient)
{
    // Placed as the workspace places a page (hidden in the page area, then told), and in the same
    // turn closed as the workspace closes all its pages, or removed as it removes one.
    const auto remove = [](Rovozi *p) {
        p->parentWidget()->layout()->removeWidget(p);
        p->CloseBrowser();
        p->hide();
        p->deleteLater();
    };
    const struct {
        const char *name;
        std::function<void(Rovozi *)> close;
        bool starts;
        bool gone;
    } cases[] = {
        {"left placed", [](Rovozi *) {}, true, false},
        {"closed with the workspace", [](Rovozi *p) { p->CloseBrowser(); }, false, false},
        {"closed, then shown", [](Rovozi *p) { p->CloseBrowser(); p->show(); }, false, false},
        {"removed from the workspace", remove, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto area = std::make_unique<QWidget>();
        area->resize(1000, 700);
        auto *layout = new QVBoxLayout(area.get());
        QPointer<Rovozi> p = new Rovozi(QString::fromLatin1(PageId));
        p->setDataContext(&vm);
        QSignalSpy starting(p.data(), &Rovozi::ClientStarting);
        p->setVisible(false);
        layout->addWidget(p);
        area->show();
        p->OnPlacedInWorkspace();
        c.close(p);
        // The start queued by the placing has had its turn (and a removed page is gone).
        QTest::qWait(300);
        EXPECT_EQ(starting.count(), c.starts ? 1 : 0);
        EXPECT_EQ(p.isNull(), c.gone);
        if (p && c.starts)
            EXPECT_TRUE(started(p));
        else if (p)
            EXPECT_FALSE(p->AppView()->isVisible());
        // Whatever came of it, the account's instance is free again once the page is gone.
        area.reset();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !Quelvan::Core::QuelvanApp::IsFolderActive(instanceFolder()); },
                                    60000));
    }
}
