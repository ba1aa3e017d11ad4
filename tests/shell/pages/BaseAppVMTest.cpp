#include "shell/pages/BaseAppVM.h"

#include "core/browser/BridgeGate.h"
#include "core/service/LocalServices.h"
#include "core/store/DocumentStore.h"
#include "shell/assistant/SendAfterConfirmTrans.h"
#include "shell/pages/PageHost.h"
#include "tests/support/TempDataDir.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonValue>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

using Corvanti::ViewModel::BaseAppVM;

namespace {

const QString Account = QStringLiteral("1700000000001");

class AccountViewModel : public Corvanti::Testing::TempDataDirTest {
protected:
    std::shared_ptr<Corvanti::Core::Store::DocumentStore> store =
        std::make_shared<Corvanti::Core::Store::DocumentStore>(temp.file(QStringLiteral("store.db")));
    Corvanti::Core::Service::TranslateService settings{store};
};

// The main window and its workspace, as the host functions find them: by class name.
class AppCenterView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    int cleared = 0;
public slots:
    void clearInputMessage() { ++cleared; }
};
class MainWindow : public QWidget {
    Q_OBJECT
public:
    MainWindow() : workspace(new AppCenterView(this)) {}
    AppCenterView *workspace;
};

} // namespace

TEST_F(AccountViewModel, AContactWithItsOwnRecordKeepsTheAccountsColourSizeAndConfirmation)
{
    auto account = settings.GetGlobelTranslateSetting(Account);
    account.FontColor = QStringLiteral("#112233");
    account.FontSize = 18;
    account.SendAfterConfirmation = true;
    settings.UpdateTranslateSetting(account);
    auto alice = settings.AddTranslateSetting(Account, QStringLiteral("Alice"));
    alice.FontColor = QStringLiteral("#FFFFFF");
    alice.FontSize = 9;
    alice.SendAfterConfirmation = false;
    alice.SendLangTarget = QStringLiteral("日语");
    settings.UpdateTranslateSetting(alice);
    auto all = settings.GetGlobelTranslateSetting(QString());
    all.SendTranslationSettings = QStringLiteral("DeepL");
    settings.UpdateTranslateSetting(all);

    BaseAppVM vm(store);
    vm.setID(Account);
    int placeholders = 0;
    QObject::connect(&vm, &BaseAppVM::PlaceholderChanged, [&] { ++placeholders; });
    vm.Host()->CorvantiCurrentInfo(QStringLiteral("Alice"));
    EXPECT_EQ(placeholders, 1);
    EXPECT_TRUE(vm.HasCurrentUserConfig());
    EXPECT_EQ(vm.SendLangTarget(), QStringLiteral("日语"));
    EXPECT_EQ(vm.FontColor(), QStringLiteral("#112233"));
    EXPECT_EQ(vm.FontSize(), 18);
    EXPECT_TRUE(vm.SendAfterConfirmation());
    EXPECT_EQ(vm.GetTranslateSetting().SendTranslationSettings, QStringLiteral("DeepL"));

    vm.Host()->CorvantiCurrentInfo(QStringLiteral("Alice")); // already open: nothing
    EXPECT_EQ(placeholders, 1);
    vm.Host()->CorvantiCurrentInfo(QStringLiteral("Bob"));
    EXPECT_EQ(placeholders, 2);
    EXPECT_TRUE(vm.HasCurrentUserNoneConfig());
    EXPECT_EQ(vm.SendLangTarget(), QStringLiteral("英语"));
}

TEST_F(AccountViewModel, AMissingColourAndANonPositiveSizeFallBack)
{
    auto account = settings.GetGlobelTranslateSetting(Account);
    account.FontColor.clear();
    account.FontSize = 0;
    settings.UpdateTranslateSetting(account);

    BaseAppVM vm(store);
    vm.setID(Account);
    int ready = 0;
    QObject::connect(&vm, &BaseAppVM::CurrentUserChange, [&] { ++ready; });
    vm.Host()->CorvantiLoadFinished();
    EXPECT_EQ(ready, 1);
    EXPECT_TRUE(vm.FinishLoadedApp());
    EXPECT_EQ(vm.FontColor(), QStringLiteral("#417505"));
    EXPECT_EQ(vm.FontSize(), 14);
    EXPECT_EQ(vm.Host()->ID(), Account);
}

TEST_F(AccountViewModel, AnAIReplyIsRaisedOnlyWhileAIRepliesAreOnAndTheComposerIsClearedOnlyInAMainWindow)
{
    BaseAppVM vm(store);
    QStringList raised;
    QObject::connect(&vm, &BaseAppVM::UserReciveMsg,
                     [&](const Corvanti::ViewModel::UserReciveMsgEventArgs &e) { raised.append(e.Text); });
    vm.Host()->Corvanti_AIReply(QStringLiteral("hi"), QStringLiteral("你好"));
    EXPECT_TRUE(raised.isEmpty());
    vm.setIsOpenAIReply(true);
    vm.Host()->Corvanti_AIReply(QStringLiteral("hi"), QStringLiteral("你好"));
    EXPECT_EQ(raised, QStringList{QStringLiteral("hi")});

    QWidget signIn; // only the sign-in window: nothing to clear
    signIn.show();
    vm.Host()->Corvanti_ClearInputMessage();
    MainWindow main;
    main.show();
    vm.Host()->Corvanti_ClearInputMessage();
    EXPECT_EQ(main.workspace->cleared, 1);
}

TEST_F(AccountViewModel, TheConfirmationWindowOpensWithTheTextTheSendLanguageAndEveryRoute)
{
    BaseAppVM vm(store);
    vm.setID(Account);
    vm.setSendLangTarget(QStringLiteral("日语"));
    vm.Host()->SendAfterConfirmationPopup(QStringLiteral("hello"));
    Corvanti::View::SendAfterConfirmTrans *window = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *found = qobject_cast<Corvanti::View::SendAfterConfirmTrans *>(w))
            window = found;
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    const auto *confirm = window->DataContext();
    EXPECT_EQ(confirm->Text(), QStringLiteral("hello"));
    EXPECT_EQ(confirm->langTarget(), QStringLiteral("日语"));
    EXPECT_TRUE(confirm->YouDao() && confirm->DeepL() && confirm->Google() && confirm->Gpt5Mini() && confirm->Gemini());
    window->close();
}

namespace {
QList<Corvanti::View::SendAfterConfirmTrans *> confirmationWindows()
{
    QList<Corvanti::View::SendAfterConfirmTrans *> found;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<Corvanti::View::SendAfterConfirmTrans *>(w); window && window->isVisible())
            found.append(window);
    return found;
}
} // namespace

TEST_F(AccountViewModel, AnAccountKeepsOneConfirmationWindowANewTextTakingThePlaceOfTheOneWaiting)
{
    BaseAppVM vm(store);
    vm.setID(Account);
    BaseAppVM other(store);
    other.setID(QStringLiteral("1700000000002"));
    other.Host()->SendAfterConfirmationPopup(QStringLiteral("the other account's"));
    for (int i = 0; i < 20; ++i)
        vm.Host()->SendAfterConfirmationPopup(QStringLiteral("text %1").arg(i));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(confirmationWindows().size(), 2);
    QPointer<Corvanti::View::SendAfterConfirmTrans> window = vm.ConfirmationWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->DataContext()->Text(), QStringLiteral("text 19"));
    EXPECT_EQ(other.ConfirmationWindow()->DataContext()->Text(), QStringLiteral("the other account's"));

    // The same text again: the window waiting, with what the user did in it.
    window->DataContext()->setYoudaoText(QStringLiteral("edited"));
    vm.Host()->SendAfterConfirmationPopup(QStringLiteral("text 19"));
    EXPECT_EQ(vm.ConfirmationWindow(), window.data());
    EXPECT_EQ(window->DataContext()->YoudaoText(), QStringLiteral("edited"));

    // Closed by the user: the next text opens a new one.
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    vm.Host()->SendAfterConfirmationPopup(QStringLiteral("text 20"));
    ASSERT_TRUE(vm.ConfirmationWindow());
    EXPECT_EQ(vm.ConfirmationWindow()->DataContext()->Text(), QStringLiteral("text 20"));
    EXPECT_EQ(confirmationWindows().size(), 2);
    vm.ConfirmationWindow()->close();
    other.ConfirmationWindow()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(AccountViewModel, AConfirmationTextOverTheBridgesCapIsRefusedAndALongOneOpensAtOnce)
{
    BaseAppVM vm(store);
    vm.setID(Account);
    const QVariant refused =
        vm.Host()->SendAfterConfirmationPopup(QString(Corvanti::Core::BridgeGate::MaxTextBytes + 1, QLatin1Char('x')));
    EXPECT_TRUE(Corvanti::Core::BridgeGate::IsError(QJsonValue::fromVariant(refused)));
    EXPECT_EQ(vm.ConfirmationWindow(), nullptr);

    // At the cap, one word without spaces: the window opens and lays it out in no time to speak of.
    QElapsedTimer elapsed;
    elapsed.start();
    const QVariant opened =
        vm.Host()->SendAfterConfirmationPopup(QString(Corvanti::Core::BridgeGate::MaxTextBytes, QLatin1Char('x')));
    ASSERT_TRUE(vm.ConfirmationWindow());
    vm.ConfirmationWindow()->repaint();
    QCoreApplication::processEvents();
    EXPECT_LT(elapsed.elapsed(), 8000);
    EXPECT_FALSE(opened.isValid());
    vm.ConfirmationWindow()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(AccountViewModel, TheContactsRecordAndTheAccountRowTakeTheViewModelsValues)
{
    Corvanti::Core::Service::ChatListService accounts(store);
    Corvanti::Core::Models::ChatListModel row;
    row.ID = Account;
    row.AppName = QStringLiteral("work");
    accounts.AddChat(row);

    BaseAppVM vm(store);
    vm.setID(Account);
    vm.Host()->CorvantiCurrentInfo(QStringLiteral("Carol"));
    EXPECT_FALSE(vm.HasCurrentUserConfig());
    vm.setSendLangTarget(QStringLiteral("法语"));
    vm.Host()->SaveTranslationSettingCurrentUser();
    EXPECT_TRUE(vm.HasCurrentUserConfig());
    EXPECT_EQ(settings.GetTranslateSetting(Account, QStringLiteral("Carol")).SendLangTarget, QStringLiteral("法语"));
    EXPECT_EQ(settings.GetGlobelTranslateSetting(Account).SendLangTarget, QStringLiteral("英语"));

    vm.setCurrentUser(QStringLiteral("8613800000000"));
    vm.Host()->UpdateCurrentUser();
    EXPECT_EQ(accounts.GetChat(Account)->CurrentUser, QStringLiteral("8613800000000"));
    EXPECT_EQ(accounts.GetChat(Account)->AppName, QStringLiteral("work"));
}

#include "BaseAppVMTest.moc"
