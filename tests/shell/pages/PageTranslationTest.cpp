// The account page end to end: the chat fixture in Chromium, its real view model translating through a
// stand-in AI gateway, and the workspace putting text into the page.
#include "core/service/LocalServices.h"
#include "core/service/OpenAiService.h"
#include "shell/assistant/OpenAiChatVM.h"
#include "shell/assistant/SendAfterConfirmTrans.h"
#include "shell/controls/ControlBase.h"
#include "shell/controls/popups/ErrorPopup.h"
#include "shell/pages/AccountTranslation.h"
#include "shell/pages/ServicePages.h"
#include "shell/replies/QuickReplyItemVM.h"
#include "tests/shell/pages/GatewayStandIn.h"
#include "tests/shell/pages/PageTestSupport.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QMimeData>

namespace View = Corvanti::View;
namespace ViewModel = Corvanti::ViewModel;
using Corvanti::Core::Models::TranslateSettingModel;
using namespace Corvanti::Testing;

namespace {

const QString Account = QStringLiteral("1700000000001");

class PageTranslation : public HostedPageTest {
protected:
    void SetUp() override
    {
        HostedPageTest::SetUp();
        Corvanti::Core::Service::TranslateService settings(store);
        TranslateSettingModel s = settings.GetGlobelTranslateSetting(Account);
        s.SendAfterConfirmation = confirmBeforeSending;
        // The stand-in's answers carry Chinese language names.
        s.SendInterceptChinese = false;
        s.TranslateBack = false;
        ASSERT_TRUE(settings.UpdateTranslateSetting(s));

        vm = std::make_unique<ViewModel::BaseAppVM>(
            store, nullptr,
            std::make_shared<ViewModel::OpenAiChatVM>(std::make_shared<Corvanti::Core::Service::OpenAiService>(store),
                                                      nullptr));
        vm->setID(Account);
        page = View::App::AppFactory::CreateApp(ViewModel::enumAppType::WhatsApp, Account);
        page->setWebUrl(chatUrl());
        page->setDataContext(vm.get());
        ASSERT_TRUE(showAndInject(*page));
        ASSERT_TRUE(waitUntil([&] { return vm->FinishLoadedApp() && vm->CurrentContact() == QLatin1String("Alice"); }));
    }

    QVariant pageWorld(const QString &code) { return evaluate(webPage(*page), code); }
    bool waitInPage(const QString &code, const QString &expected)
    {
        return waitForScript(webPage(*page), code, expected);
    }
    QString inputText() { return pageWorld(QStringLiteral("window.fixture.input()")).toString(); }
    int callsFor(const QString &text) const
    {
        int n = 0;
        for (const auto &call : gateway.calls())
            n += call.text == text;
        return n;
    }
    // The input as the page's own editor keeps it: typed text only, nothing set by script.
    void typeDraft(const QString &text)
    {
        pageWorld(QStringLiteral("window.fixture.type('") + text + QStringLiteral("'); 0"));
        ASSERT_EQ(inputText(), text);
    }

    bool confirmBeforeSending = false;
    GatewayStandIn gateway;
    std::unique_ptr<ViewModel::BaseAppVM> vm;
    std::unique_ptr<View::BaseApp> page;
};

// The tests that go through the clipboard.
class PageClipboard : public PageTranslation {};

// The account confirms its sends.
class PageConfirmation : public PageTranslation {
protected:
    PageConfirmation() { confirmBeforeSending = true; }
    static QList<View::SendAfterConfirmTrans *> confirmations()
    {
        QList<View::SendAfterConfirmTrans *> found;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *c = qobject_cast<View::SendAfterConfirmTrans *>(w); c && c->isVisible())
                found << c;
        return found;
    }
    void pressEnter()
    {
        pageWorld(QStringLiteral("document.querySelector('footer div[contenteditable]').dispatchEvent("
                                 "new KeyboardEvent('keydown', {key: 'Enter', bubbles: true, cancelable: true})); 0"));
    }
};

const QString Lines = QStringLiteral(
    "(function(){var l=document.querySelectorAll('#main .corvanti-trans');"
    "return Array.prototype.map.call(l,function(e){return e.firstChild?e.firstChild.textContent:'';}).join('|');})()");

} // namespace

TEST_F(PageTranslation, AnIncomingMessageIsTranslatedOnceShownUnderItThenServedFromTheHistory)
{
    ASSERT_TRUE(waitInPage(Lines, QStringLiteral("[简体中文] Hello there")));
    EXPECT_EQ(callsFor(QStringLiteral("Hello there")), 1);

    // Shown anew (the chat opened again): the same line, without asking the gateway.
    pageWorld(QStringLiteral("window.fixture.open('Alice'); 0"));
    ASSERT_TRUE(
        waitInPage(QStringLiteral("document.querySelectorAll('#main .corvanti-trans').length"), QStringLiteral("1")));
    ASSERT_TRUE(waitInPage(Lines, QStringLiteral("[简体中文] Hello there")));
    EXPECT_EQ(callsFor(QStringLiteral("Hello there")), 1);
}

TEST_F(PageTranslation, TypedTextIsTranslatedBeforeItIsSentAndItsLineShowsWhatWasTyped)
{
    typeDraft(QStringLiteral("bonjour"));
    pageWorld(QStringLiteral("document.querySelector('footer div[contenteditable]').dispatchEvent("
                             "new KeyboardEvent('keydown', {key: 'Enter', bubbles: true, cancelable: true})); 0"));
    ASSERT_TRUE(waitInPage(QStringLiteral("JSON.stringify(window.fixture.sent)"),
                           QStringLiteral("[{\"chat\":\"Alice\",\"text\":\"[英语] bonjour\"}]")));
    EXPECT_TRUE(
        waitInPage(QStringLiteral("(document.querySelector('.message-out .corvanti-trans')||{}).textContent||''"),
                   QStringLiteral("bonjour")));
    EXPECT_TRUE(vm->Translation()->TmpMessages().isEmpty());
}

TEST_F(PageClipboard, SendMsgEntersAndSendsTheTextAndLeavesTheClipboardAsItWas)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(QColor(10, 200, 30));
    auto *held = new QMimeData;
    held->setText(QStringLiteral("the user's own"));
    held->setImageData(image);
    QGuiApplication::clipboard()->setMimeData(held);

    page->SendMsg(QStringLiteral("快速回复 one"));
    ASSERT_TRUE(waitInPage(QStringLiteral("JSON.stringify(window.fixture.sent)"),
                           QStringLiteral("[{\"chat\":\"Alice\",\"text\":\"快速回复 one\"}]")));
    const QMimeData *now = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->text(), QStringLiteral("the user's own"));
    ASSERT_TRUE(now->hasImage());
    EXPECT_EQ(qvariant_cast<QImage>(now->imageData()).convertToFormat(QImage::Format_RGB32), image);
}

TEST_F(PageClipboard, AnEditorThatRefusesScriptTextGetsItPastedAndTheClipboardBackAfterward)
{
    // This editor keeps only what is pasted or typed by key, not text inserted by a script.
    pageWorld(
        QStringLiteral("document.querySelector('footer div[contenteditable]').addEventListener('input', function (e) {"
                       "  if (e.inputType === 'insertText' && !window.fixture.typing) this.textContent = ''; }); 0"));
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(QColor(200, 10, 30));
    auto *held = new QMimeData;
    held->setText(QStringLiteral("kept"));
    held->setImageData(image);
    QGuiApplication::clipboard()->setMimeData(held);

    page->SendMsg(QStringLiteral("pasted in"));
    ASSERT_TRUE(waitInPage(QStringLiteral("JSON.stringify(window.fixture.sent)"),
                           QStringLiteral("[{\"chat\":\"Alice\",\"text\":\"pasted in\"}]")));
    ASSERT_TRUE(waitUntil([] { return QGuiApplication::clipboard()->text() == QLatin1String("kept"); }));
    const QMimeData *now = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(now && now->hasImage());
    EXPECT_EQ(qvariant_cast<QImage>(now->imageData()).convertToFormat(QImage::Format_RGB32), image);

    // An empty clipboard is empty again afterwards.
    const auto clipboardEmpty = [] {
        const QMimeData *m = QGuiApplication::clipboard()->mimeData();
        return !m || m->formats().isEmpty();
    };
    QGuiApplication::clipboard()->clear();
    ASSERT_TRUE(waitUntil(clipboardEmpty));
    page->SendMsg(QStringLiteral("pasted again"));
    ASSERT_TRUE(waitInPage(QStringLiteral("window.fixture.sent.length"), QStringLiteral("2")));
    EXPECT_TRUE(waitUntil(clipboardEmpty));
    EXPECT_EQ(pageWorld(QStringLiteral("window.fixture.sent[1].text")).toString(), QStringLiteral("pasted again"));
}

TEST_F(PageTranslation, ChineseRefusedByInterceptionLeavesTheInputAndSendsNothing)
{
    // The refusal's pop-up goes to the active window.
    page->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return page->isActiveWindow(); })) << "the page's window was not activated";
    Corvanti::Core::Service::TranslateService settings(store);
    TranslateSettingModel s = settings.GetGlobelTranslateSetting(Account);
    s.SendInterceptChinese = true;
    ASSERT_TRUE(settings.UpdateTranslateSetting(s));
    vm->UpdateSetting();
    ASSERT_TRUE(vm->SendInterceptChinese());
    typeDraft(QStringLiteral("old draft"));

    EXPECT_FALSE(Corvanti::Testing::waitFor(page->SetMessage(QStringLiteral("你好"), QString())));
    Corvanti::Testing::waitFor(page->SendAIMsg(QStringLiteral("你好"), QStringLiteral("hello")));
    QTest::qWait(300); // time for a send to show, were one made
    EXPECT_EQ(inputText(), QStringLiteral("old draft"));
    EXPECT_EQ(pageWorld(QStringLiteral("window.fixture.sent.length")).toInt(), 0);
    EXPECT_TRUE(vm->Translation()->TmpMessages().isEmpty());
    auto *popup = page->window()->findChild<Corvanti::Controls::ErrorPopup *>();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    popup->window()->close();

    // Text without Chinese is entered, awaits confirmation, and goes unchanged.
    Corvanti::Testing::waitFor(page->SendAIMsg(QStringLiteral("hello there"), QStringLiteral("你好")));
    ASSERT_TRUE(waitInPage(QStringLiteral("JSON.stringify(window.fixture.sent)"),
                           QStringLiteral("[{\"chat\":\"Alice\",\"text\":\"hello there\"}]")));
    // Its line shows what the user typed.
    EXPECT_TRUE(
        waitInPage(QStringLiteral("(document.querySelector('.message-out .corvanti-trans')||{}).textContent||''"),
                   QStringLiteral("你好")));
    EXPECT_EQ(gateway.count(), callsFor(QStringLiteral("Hello there")));
}

// The gateway out of reach: what the user sends stays in the input with a notice and nothing goes
// untranslated; a "翻译" link the user clicks says so too. Once it is back the same Enter sends.
TEST_F(PageTranslation, AFailedTranslationKeepsTheTextSendsNothingAndSaysSoUntilTheGatewayIsBack)
{
    page->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return page->isActiveWindow(); })) << "the page's window was not activated";
    const auto notice = []() -> QString {
        for (QWidget *w : QApplication::allWidgets())
            if (auto *card = qobject_cast<Corvanti::Controls::ErrorPopup *>(w); card && card->isVisible())
                return card->findChild<QLabel *>()->text();
        return {};
    };
    const auto closeNotice = [&] {
        for (QWidget *w : QApplication::allWidgets())
            if (auto *card = qobject_cast<Corvanti::Controls::ErrorPopup *>(w); card && card->isVisible())
                card->window()->close();
        ASSERT_TRUE(waitUntil([&] { return notice().isEmpty(); }));
    };
    const QString enter = QStringLiteral("document.querySelector('footer div[contenteditable]').dispatchEvent("
                                         "new KeyboardEvent('keydown', {key: 'Enter', bubbles: true, cancelable: true})); 0");
    ASSERT_TRUE(waitInPage(Lines, QStringLiteral("[简体中文] Hello there")));
    gateway.failing = true;

    typeDraft(QStringLiteral("bonjour"));
    pageWorld(enter);
    ASSERT_TRUE(waitUntil([&] { return !notice().isEmpty(); }));
    EXPECT_EQ(notice(), QString::fromUtf8(ViewModel::BaseAppVM::SendFailedText));
    EXPECT_EQ(inputText(), QStringLiteral("bonjour"));
    EXPECT_EQ(pageWorld(QStringLiteral("window.fixture.sent.length")).toInt(), 0);
    closeNotice();

    // A received message whose translation failed offers the link; the user's click tells the failure.
    pageWorld(QStringLiteral("window.fixture.receive('Alice', 'See you soon'); 0"));
    const QString link = QStringLiteral("document.querySelectorAll('#main .corvanti-manual').length");
    ASSERT_TRUE(waitInPage(link, QStringLiteral("1")));
    EXPECT_TRUE(notice().isEmpty()) << "a translation nobody asked for was told";
    pageWorld(QStringLiteral("document.querySelector('#main .corvanti-manual').click(); 0"));
    ASSERT_TRUE(waitUntil([&] { return !notice().isEmpty(); }));
    EXPECT_EQ(notice(), QString::fromUtf8(ViewModel::BaseAppVM::TranslateFailedText));
    closeNotice();

    gateway.failing = false;
    pageWorld(enter);
    ASSERT_TRUE(waitInPage(QStringLiteral("JSON.stringify(window.fixture.sent)"),
                           QStringLiteral("[{\"chat\":\"Alice\",\"text\":\"[英语] bonjour\"}]")));
    ASSERT_TRUE(waitInPage(link, QStringLiteral("1")));
    pageWorld(QStringLiteral("document.querySelector('#main .corvanti-manual').click(); 0"));
    EXPECT_TRUE(waitInPage(Lines + QStringLiteral(".indexOf('[简体中文] See you soon') >= 0"), QStringLiteral("true")));
    EXPECT_TRUE(notice().isEmpty());
}

TEST_F(PageConfirmation, ASendWaitsInTheConfirmationWindowWhateverTranslateSendSays)
{
    // Translate-send on, and then off (the workspace hands the switch on to the page): each time the
    // text waits in the input and the window holds it, untranslated, for the user to translate there.
    for (const bool translateSend : {true, false}) {
        SCOPED_TRACE(translateSend ? "translate-send on" : "translate-send off");
        vm->setTranslateSend(translateSend);
        page->OnTranslationSettingsChanged(vm->CurrentContact(), QStringLiteral("TranslateSend"),
                                           translateSend ? QStringLiteral("true") : QStringLiteral("false"));
        if (translateSend)
            typeDraft(QStringLiteral("bonjour")); // it stays in the input for the second send
        pressEnter();
        ASSERT_TRUE(waitUntil([] { return confirmations().size() == 1; }));
        const auto *confirm = confirmations()[0]->DataContext();
        EXPECT_EQ(confirm->Text(), QStringLiteral("bonjour"));
        EXPECT_TRUE(confirm->YoudaoText().isEmpty() && confirm->GeminiText().isEmpty());
        QTest::qWait(300); // time for a send to show, were one made
        EXPECT_EQ(pageWorld(QStringLiteral("window.fixture.sent.length")).toInt(), 0);
        EXPECT_EQ(inputText(), QStringLiteral("bonjour"));
        EXPECT_EQ(callsFor(QStringLiteral("bonjour")), 0);
        confirmations()[0]->close();
        ASSERT_TRUE(waitUntil([] { return confirmations().isEmpty(); }));
    }
}

// A confirmed send goes in place of the text the window was opened for: once it is over the input is
// empty (the text put back would go a second time with the next Enter), also when the window's text
// was edited first, and when the typed text is the one the send was translated from. Another text the
// user left in the input comes back.
TEST_F(PageConfirmation, AConfirmedSendLeavesTheInputEmptyAndPutsBackOnlyAnotherText)
{
    const struct {
        const char *name;
        QString typed;       // the input when the send goes
        QString openedFor;   // the text the window was opened for; none for another send
        QString original;    // the window's text, maybe edited
        QString inputAfter;
    } cases[] = {
        {"the window's own text, edited there", QStringLiteral("bonjour"), QStringLiteral("bonjour"),
         QStringLiteral("bonjour ok"), QString()},
        {"the text the send was translated from", QStringLiteral("bonjour"), QString(), QStringLiteral("bonjour"),
         QString()},
        {"another text the user left", QStringLiteral("another draft"), QStringLiteral("bonjour"),
         QStringLiteral("bonjour"), QStringLiteral("another draft")},
    };
    int sent = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pageWorld(QStringLiteral("document.querySelector('footer div[contenteditable]').textContent = ''; 0"));
        typeDraft(c.typed);
        const QString result = QStringLiteral("[英语] ") + c.original;
        page->SetConfirmedInput(c.openedFor);
        Corvanti::Testing::waitFor(page->SendAIMsg(result, c.original));
        ++sent;
        ASSERT_TRUE(waitInPage(QStringLiteral("window.fixture.sent.length"), QString::number(sent)));
        EXPECT_EQ(pageWorld(QStringLiteral("window.fixture.sent[%1].text").arg(sent - 1)).toString(), result);
        EXPECT_EQ(inputText().toStdString(), c.inputAfter.toStdString());
    }
}

TEST_F(PageTranslation, AQuickReplysClickSendsItsContent)
{
    Corvanti::ViewModel::QuickReplyItemVM reply;
    reply.setName(QStringLiteral("greeting"));
    reply.setContent(QStringLiteral("Thanks for waiting!"));
    QObject entry;
    Corvanti::Controls::SetDataContext(&entry, &reply);
    page->OnSendMsg(&entry, QVariant());
    ASSERT_TRUE(waitInPage(QStringLiteral("JSON.stringify(window.fixture.sent)"),
                           QStringLiteral("[{\"chat\":\"Alice\",\"text\":\"Thanks for waiting!\"}]")));
}
