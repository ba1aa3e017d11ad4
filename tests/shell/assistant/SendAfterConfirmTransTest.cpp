// The send-confirmation window: which routes are asked and in what order, how a run ends, and where
// a chosen result is sent.
#include "shell/assistant/SendAfterConfirmTrans.h"

#include "core/service/OpenAiService.h"
#include "core/store/DocumentStore.h"
#include "shell/assistant/OpenAiChatVM.h"
#include "shell/controls/Buttons.h"
#include "shell/controls/ControlBase.h"
#include "shell/controls/Inputs.h"
#include "shell/pages/BaseApp.h"
#include "shell/pages/BaseAppVM.h"
#include "tests/shell/controls/ControlTestSupport.h"
#include "tests/shell/pages/GatewayStandIn.h"
#include "tests/support/TempDataDir.h"

#include <QApplication>
#include <QCheckBox>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

using Corvanti::Testing::GatewayStandIn;
using Corvanti::View::SendAfterConfirmTrans;
using Corvanti::ViewModel::BaseAppVM;
using Corvanti::ViewModel::SendAfterConfirmTransVM;

namespace {

// A hosted page that keeps what it was asked to send.
class RecordingPage : public Corvanti::View::BaseApp {
    Q_OBJECT
public:
    using BaseApp::BaseApp;
    QCoro::Task<void> SendAIMsg(QString msg, QString originalText) override
    {
        sent.append({msg, originalText});
        co_return;
    }
    QList<QPair<QString, QString>> sent;
};

// The main window and its workspace, found by class name.
class AppCenterView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};
class MainWindow : public QWidget {
    Q_OBJECT
public:
    MainWindow() : workspace(new AppCenterView(this)) {}
    AppCenterView *workspace;
};

class ConfirmWindow : public Corvanti::Testing::TempDataDirTest {
protected:
    void SetUp() override
    {
        chat = std::make_shared<Corvanti::ViewModel::OpenAiChatVM>(
            std::make_shared<Corvanti::Core::Service::OpenAiService>(store), nullptr);
        vm = std::make_shared<SendAfterConfirmTransVM>(nullptr, chat);
        origin.setID(QStringLiteral("a1"));
        origin.setCurrentContact(QStringLiteral("Bob"));
        vm->SetOrigin(&origin);
        vm->setText(QStringLiteral("你好"));
        vm->setlangTarget(QStringLiteral("英语"));
        for (const auto &route : SendAfterConfirmTransVM::Routes())
            vm->SetValue(QString::fromLatin1(route.flag), true);
        window = new SendAfterConfirmTrans(vm);
        window->ShowMessage = [this](const QString &m) { messages << m; };
        window->show();
    }
    void TearDown() override { delete window.data(); }

    QWidget *block(const char *result) const
    {
        return window->findChild<QWidget *>(QString::fromLatin1(result) + QStringLiteral("Block"));
    }
    QWidget *translateButton() const { return window->findChild<QWidget *>(QStringLiteral("translate")); }
    QWidget *loading() const { return window->findChild<QWidget *>(QStringLiteral("loading")); }
    bool waitForRunEnd() const
    {
        return QTest::qWaitFor([&] { return !vm->IsLoading(); }, 10000);
    }
    void setResult(const char *result, const QString &text)
    {
        window->findChild<Corvanti::Controls::ElTextBox *>(QString::fromLatin1(result))->SetText(text);
    }

    GatewayStandIn gateway;
    std::shared_ptr<Corvanti::Core::Store::DocumentStore> store =
        std::make_shared<Corvanti::Core::Store::DocumentStore>(temp.file(QStringLiteral("store.db")));
    std::shared_ptr<Corvanti::ViewModel::OpenAiChatVM> chat;
    std::shared_ptr<SendAfterConfirmTransVM> vm;
    BaseAppVM origin{store};
    QPointer<SendAfterConfirmTrans> window;
    QStringList messages;
};

} // namespace

TEST_F(ConfirmWindow, TheAccountPageOpensItWithTheTextItsSendLanguageAndEveryRouteTicked)
{
    BaseAppVM account(store);
    account.setSendLangTarget(QStringLiteral("日语"));
    account.SendAfterConfirmationPopup(QStringLiteral("hello"));
    SendAfterConfirmTrans *opened = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *candidate = qobject_cast<SendAfterConfirmTrans *>(w); candidate && candidate != window)
            opened = candidate;
    ASSERT_TRUE(opened);
    const QPointer<SendAfterConfirmTrans> guard(opened);
    SendAfterConfirmTransVM *confirm = opened->DataContext();
    EXPECT_EQ(opened->windowTitle(), QStringLiteral("翻译确认"));
    EXPECT_EQ(confirm->Text(), QStringLiteral("hello"));
    EXPECT_EQ(confirm->langTarget(), QStringLiteral("日语"));
    EXPECT_EQ(confirm->Origin(), &account);
    EXPECT_FALSE(confirm->IsLoading());
    for (const auto &route : SendAfterConfirmTransVM::Routes()) {
        SCOPED_TRACE(route.flag);
        EXPECT_TRUE(confirm->GetValue(QString::fromLatin1(route.flag)).toBool());
        EXPECT_TRUE(opened->findChild<QCheckBox *>(QString::fromLatin1(route.flag))->isChecked());
        EXPECT_TRUE(
            opened->findChild<QWidget *>(QString::fromLatin1(route.result) + QStringLiteral("Block"))->isVisible());
    }
    EXPECT_EQ(opened->findChild<Corvanti::Controls::ElTextBox *>(QStringLiteral("Text"))->Text(),
              QStringLiteral("hello"));
    EXPECT_TRUE(opened->findChild<QWidget *>(QStringLiteral("translate"))->isVisible());
    EXPECT_FALSE(opened->findChild<QWidget *>(QStringLiteral("loading"))->isVisible());
    EXPECT_EQ(gateway.count(), 0); // opening translates nothing
    opened->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }));
}

TEST_F(ConfirmWindow, OnlyTheTickedRoutesAreAskedOneAfterAnotherInRouteOrder)
{
    window->findChild<QCheckBox *>(QStringLiteral("YouDao"))->setChecked(false);
    window->findChild<QCheckBox *>(QStringLiteral("Google"))->setChecked(false);
    window->findChild<QCheckBox *>(QStringLiteral("Gpt5Mini"))->setChecked(false);
    EXPECT_FALSE(vm->YouDao());
    EXPECT_FALSE(block("YoudaoText")->isVisible());
    vm->setGoogleText(QStringLiteral("earlier run"));
    gateway.delayMs = 300;

    window->Translate();
    EXPECT_TRUE(loading()->isVisible());
    EXPECT_FALSE(translateButton()->isVisible());
    ASSERT_TRUE(gateway.server.waitForRequests(1));
    // The second route waits for the first one's answer.
    QTest::qWait(150);
    EXPECT_EQ(gateway.count(), 1);
    ASSERT_TRUE(waitForRunEnd());
    const auto calls = gateway.calls();
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].path, "/api/v1/deepl");
    EXPECT_EQ(calls[1].path, "/api/v1/gemini");
    EXPECT_EQ(calls[0].appType, QStringLiteral("AI"));
    EXPECT_EQ(calls[0].langTarget, QStringLiteral("英语"));
    EXPECT_EQ(calls[0].text, QStringLiteral("你好"));
    EXPECT_EQ(vm->DeepLText(), GatewayStandIn::Answer(QStringLiteral("英语"), QStringLiteral("你好")));
    EXPECT_EQ(vm->GeminiText(), GatewayStandIn::Answer(QStringLiteral("英语"), QStringLiteral("你好")));
    EXPECT_EQ(vm->YoudaoText(), QString());
    EXPECT_EQ(vm->GoogleText(), QStringLiteral("earlier run")); // not asked: kept
    EXPECT_TRUE(translateButton()->isVisible());
    EXPECT_FALSE(loading()->isVisible());
    EXPECT_TRUE(messages.isEmpty());
    Corvanti::Testing::saveShot(window, QStringLiteral("SendAfterConfirmTrans"));
}

TEST_F(ConfirmWindow, ARouteUntickedWhileAnEarlierOneIsAskedIsNotAsked)
{
    gateway.delayMs = 200;
    window->Translate();
    ASSERT_TRUE(gateway.server.waitForRequests(1));
    window->findChild<QCheckBox *>(QStringLiteral("Gemini"))->setChecked(false);
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_EQ(gateway.count(), 4);
    for (const auto &call : gateway.calls())
        EXPECT_NE(call.path, "/api/v1/gemini");
}

TEST_F(ConfirmWindow, ARefusedRequestIsShownAndTheButtonComesBack)
{
    struct Case {
        bool ticked;
        QString text;
        QString message;
    };
    const QList<Case> cases = {
        {false, QStringLiteral("你好"), QStringLiteral("请先勾选翻译线路")},
        {false, QString(), QStringLiteral("请先勾选翻译线路")}, // the routes are checked first
        {true, QString(), QStringLiteral("请输入翻译文本")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        for (const auto &route : SendAfterConfirmTransVM::Routes())
            vm->SetValue(QString::fromLatin1(route.flag), c.ticked);
        vm->setText(c.text);
        messages.clear();
        window->Translate();
        EXPECT_EQ(messages, QStringList{c.message});
        EXPECT_FALSE(vm->IsLoading());
        EXPECT_TRUE(translateButton()->isVisible());
        EXPECT_EQ(block("DeepLText")->isVisible(), c.ticked);
    }
    EXPECT_EQ(gateway.count(), 0);
}

TEST_F(ConfirmWindow, AFailingRouteEndsTheRunAndTheButtonComesBack)
{
    gateway.failing = true;
    window->Translate();
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_EQ(gateway.count(), 1); // the routes after it are not asked
    EXPECT_TRUE(translateButton()->isVisible());
    EXPECT_FALSE(loading()->isVisible());
    EXPECT_TRUE(vm->Error().contains(QStringLiteral("500"))) << vm->Error().toStdString();
    EXPECT_EQ(vm->YoudaoText(), QString());
    // The window shows it, in red, where the results are.
    auto *error = window->findChild<Corvanti::Controls::TextBlock *>(QStringLiteral("Error"));
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isVisibleTo(window.data()));
    EXPECT_EQ(error->text(), vm->Error());
    EXPECT_TRUE(error->styleSheet().contains(QStringLiteral("#F56C6C")));

    // The next run goes through and clears the error.
    gateway.failing = false;
    window->Translate();
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_EQ(gateway.count(), 6);
    EXPECT_EQ(vm->Error(), QString());
}

TEST_F(ConfirmWindow, AResultIsSentAsEditedIntoThePageThatOpenedTheWindow)
{
    MainWindow main;
    BaseAppVM other(store);
    auto *current = new RecordingPage(QStringLiteral("a2"), main.workspace);
    current->setDataContext(&other);
    auto *page = new RecordingPage(QStringLiteral("a1"), main.workspace);
    page->setDataContext(&origin);

    setResult("DeepLText", QStringLiteral("Hello\nthere"));
    window->Send(QStringLiteral("DeepLText"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }));
    ASSERT_EQ(page->sent.size(), 1);
    EXPECT_EQ(page->sent[0].first, QStringLiteral("Hello\nthere")); // line feeds kept
    EXPECT_EQ(page->sent[0].second, QStringLiteral("你好"));
    EXPECT_TRUE(current->sent.isEmpty());
}

TEST_F(ConfirmWindow, NothingIsSentForOnlyLineFeedsWithoutAMainWindowOrWhenTheOriginIsGone)
{
    {
        MainWindow main;
        auto *page = new RecordingPage(QStringLiteral("a1"), main.workspace);
        page->setDataContext(&origin);
        setResult("GeminiText", QStringLiteral("\n\n"));
        window->Send(QStringLiteral("GeminiText"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }));
        EXPECT_TRUE(page->sent.isEmpty());
        EXPECT_TRUE(messages.isEmpty());
    }
    // No main window: closes, sends nothing.
    SetUp();
    setResult("GeminiText", QStringLiteral("Hi"));
    window->Send(QStringLiteral("GeminiText"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }));
    EXPECT_EQ(SendAfterConfirmTrans::GetAppCenterView(), nullptr);

    // The page that opened it is no longer in the workspace: told, closes.
    MainWindow main;
    BaseAppVM other(store);
    auto *page = new RecordingPage(QStringLiteral("a2"), main.workspace);
    page->setDataContext(&other);
    SetUp();
    messages.clear();
    setResult("GeminiText", QStringLiteral("Hi"));
    window->Send(QStringLiteral("GeminiText"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }));
    EXPECT_TRUE(page->sent.isEmpty());
    EXPECT_EQ(messages.size(), 1);
}

TEST_F(ConfirmWindow, AResultIsNotSentIntoAnotherChatOfTheSamePage)
{
    MainWindow main;
    auto *page = new RecordingPage(QStringLiteral("a1"), main.workspace);
    page->setDataContext(&origin);
    origin.setCurrentContact(QStringLiteral("Carol"));
    setResult("YoudaoText", QStringLiteral("Hi Bob"));
    window->Send(QStringLiteral("YoudaoText"));
    QTest::qWait(50);
    EXPECT_FALSE(window.isNull()); // stays, so the result is not lost
    EXPECT_TRUE(page->sent.isEmpty());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("Bob")));

    origin.setCurrentContact(QStringLiteral("Bob"));
    window->Send(QStringLiteral("YoudaoText"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }));
    ASSERT_EQ(page->sent.size(), 1);
    EXPECT_EQ(page->sent[0].first, QStringLiteral("Hi Bob"));
}

#include "SendAfterConfirmTransTest.moc"
