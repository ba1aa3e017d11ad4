// The product scripts end to end on the chat fixture: the WhatsApp page with its real script pair,
// its view model answering the host functions the scripts call.
#include "shell/pages/PageHost.h"
#include "shell/pages/ServicePages.h"
#include "tests/shell/pages/PageTestSupport.h"

namespace View = Corvanti::View;
namespace ViewModel = Corvanti::ViewModel;
using namespace Corvanti::Testing;
using View::ContactUser;

namespace {

// The two translating host functions, answered by fixed rules.
class TranslatingHost : public ViewModel::PageHost {
    Q_OBJECT
public:
    using PageHost::PageHost;
    QStringList asked;
    QStringList typed;

    QFuture<QString> GetMessageFromDB(const QString &messageId, const QString &text, const QString &conversationId,
                                      bool isGroup, bool isHistory, bool isSentByMe, bool forceReload) override
    {
        asked.append(QStringList{messageId, text, conversationId, QString::number(isGroup), QString::number(isHistory),
                                 QString::number(isSentByMe), QString::number(forceReload)}
                         .join(QLatin1Char('|')));
        return QtFuture::makeReadyFuture(isSentByMe ? QStringLiteral("原文：") + text
                                                    : QStringLiteral("译文：[en] ") + text);
    }

    QFuture<QString> TranslateHackMessage(const QString &text) override
    {
        typed.append(text);
        return QtFuture::makeReadyFuture(QStringLiteral("EN:") + text);
    }
};

class TranslatingVM : public ViewModel::BaseAppVM {
public:
    using BaseAppVM::BaseAppVM;
    TranslatingHost *host() { return static_cast<TranslatingHost *>(Host()); }

protected:
    ViewModel::PageHost *CreateHost() override { return new TranslatingHost(this); }
};

class ChatPage : public HostedPageTest {
protected:
    void SetUp() override
    {
        HostedPageTest::SetUp();
        vm = std::make_unique<TranslatingVM>(store);
        page = View::App::AppFactory::CreateApp(ViewModel::enumAppType::WhatsApp, QStringLiteral("1700000000001"));
        page->setWebUrl(chatUrl());
        page->setDataContext(vm.get());
        ASSERT_TRUE(showAndInject(*page));
        ASSERT_TRUE(waitUntil([&] { return vm->FinishLoadedApp() && vm->CurrentContact() == QLatin1String("Alice"); }))
            << vm->CurrentContact().toStdString();
    }

    QVariant pageWorld(const QString &code) { return evaluate(webPage(*page), code); }
    bool waitInPage(const QString &code, const QString &expected)
    {
        return waitForScript(webPage(*page), code, expected);
    }

    std::unique_ptr<TranslatingVM> vm;
    std::unique_ptr<View::BaseApp> page;
};

} // namespace

TEST_F(ChatPage, ThePageItselfSeesNeitherTheHostNorTheProductScripts)
{
    EXPECT_EQ(pageWorld(QStringLiteral("window.fixture.sawHost")).toString(), QStringLiteral("undefined/undefined"));
    EXPECT_EQ(
        pageWorld(QStringLiteral(
                      "typeof window.corvantiHost + '/' + typeof window.Corvanti + '/' + typeof window.Corvantitimer"))
            .toString(),
        QStringLiteral("undefined/undefined/undefined"));
    EXPECT_EQ(product(*page, QStringLiteral("typeof window.corvantiHost + '/' + typeof window.Corvanti")).toString(),
              QStringLiteral("object/object"));
}

TEST_F(ChatPage, EveryShownMessageGetsItsTranslationLine)
{
    const QString line = QStringLiteral(
        "(function(){var l=document.querySelectorAll('#main .message-in .corvanti-trans');"
        "return Array.prototype.map.call(l,function(e){return e.firstChild.textContent;}).join('|');})()");
    ASSERT_TRUE(waitInPage(line, QStringLiteral("[en] Hello there")));
    EXPECT_EQ(vm->host()->asked.value(0), QStringLiteral("false_alice@c.us_A1|Hello there|Alice|0|1|0|0"));

    pageWorld(QStringLiteral("window.fixture.receive('Alice', 'How are you?'); 0"));
    ASSERT_TRUE(waitInPage(line, QStringLiteral("[en] Hello there|[en] How are you?")));
    EXPECT_TRUE(vm->host()->asked.value(1).startsWith(QStringLiteral("false_Alice_1|How are you?|Alice|0|0|0|0")))
        << vm->host()->asked.join(' ').toStdString();

    // In the account's colour and size.
    EXPECT_EQ(pageWorld(QStringLiteral("getComputedStyle(document.querySelector('.corvanti-trans')).color")).toString(),
              QStringLiteral("rgb(103, 194, 58)"));
    EXPECT_EQ(
        pageWorld(QStringLiteral("getComputedStyle(document.querySelector('.corvanti-trans')).fontSize")).toString(),
        QStringLiteral("14px"));
    page->OnTranslationSettingsChanged(std::nullopt, QStringLiteral("fontSize"), QStringLiteral("16"));
    EXPECT_TRUE(waitInPage(QStringLiteral("getComputedStyle(document.querySelector('.corvanti-trans')).fontSize"),
                           QStringLiteral("16px")));

    // A group conversation says so.
    pageWorld(QStringLiteral("document.querySelectorAll('#pane-side div[role=listitem]')[2].click(); 0"));
    ASSERT_TRUE(waitUntil([&] { return vm->CurrentContact() == QLatin1String("Team"); }));
    ASSERT_TRUE(waitUntil([&] { return vm->host()->asked.size() >= 3; }));
    EXPECT_EQ(vm->host()->asked.last(), QStringLiteral("false_team@g.us_T1|Meeting at ten|Team|1|1|0|0"));
}

TEST_F(ChatPage, TypedTextIsSentAsTheHostTranslatedIt)
{
    pageWorld(QStringLiteral("window.fixture.type('你好'); 0"));
    pageWorld(QStringLiteral("document.querySelector('footer div[contenteditable]').dispatchEvent("
                             "new KeyboardEvent('keydown', {key: 'Enter', bubbles: true, cancelable: true})); 0"));
    ASSERT_TRUE(waitInPage(QStringLiteral("JSON.stringify(window.fixture.sent)"),
                           QStringLiteral("[{\"chat\":\"Alice\",\"text\":\"EN:你好\"}]")));
    EXPECT_EQ(vm->host()->typed, QStringList{QStringLiteral("你好")});
    // The sent message's own line shows what was typed.
    EXPECT_TRUE(
        waitInPage(QStringLiteral("(document.querySelector('.message-out .corvanti-trans')||{}).textContent||''"),
                   QStringLiteral("EN:你好")));

    // What the host sends itself goes as it is.
    pageWorld(QStringLiteral("window.fixture.type('plain'); 0"));
    Corvanti::Testing::waitFor(page->SendEnter());
    ASSERT_TRUE(waitInPage(QStringLiteral("window.fixture.sent.length"), QStringLiteral("2")));
    EXPECT_EQ(pageWorld(QStringLiteral("window.fixture.sent[1].text")).toString(), QStringLiteral("plain"));

    page->addAndSendMsgToChat(QStringLiteral("Bob"), QStringLiteral("hi Bob, it's 'me'"));
    ASSERT_TRUE(waitInPage(QStringLiteral("window.fixture.sent.length"), QStringLiteral("3")));
    EXPECT_EQ(pageWorld(QStringLiteral("JSON.stringify(window.fixture.sent[2])")).toString(),
              QStringLiteral("{\"chat\":\"Bob\",\"text\":\"hi Bob, it's 'me'\"}"));
    EXPECT_EQ(vm->host()->typed.size(), 1);
    EXPECT_TRUE(waitUntil([&] { return vm->CurrentContact() == QLatin1String("Bob"); }));

    // The recipient as the contact list reports it: the chat's id, whose open chat shows its name.
    page->addAndSendMsgToChat(QStringLiteral("team@g.us"), QStringLiteral("to the team"));
    ASSERT_TRUE(waitInPage(QStringLiteral("window.fixture.sent.length"), QStringLiteral("4")));
    EXPECT_EQ(pageWorld(QStringLiteral("JSON.stringify(window.fixture.sent[3])")).toString(),
              QStringLiteral("{\"chat\":\"Team\",\"text\":\"to the team\"}"));
}

TEST_F(ChatPage, TheHostReadsUserUnreadCountAndContactsFromThePage)
{
    EXPECT_EQ(Corvanti::Testing::waitFor(page->GetCurrentUserName()), QStringLiteral("8613800000000"));
    EXPECT_TRUE(page->FinishLoadedApp());

    Corvanti::Testing::waitFor(page->getUnreadMessageCount());
    EXPECT_EQ(page->UnreadMessageCount(), 7);

    const auto contacts = Corvanti::Testing::waitFor(page->AllContacts());
    ASSERT_TRUE(contacts.has_value());
    EXPECT_EQ(*contacts,
              (QList<ContactUser>{{QStringLiteral("Alice"), QStringLiteral("see you"), QStringLiteral("alice@c.us")},
                                  {QStringLiteral("Bob"), QStringLiteral("ok"), QStringLiteral("bob@c.us")},
                                  {QStringLiteral("Team"), QStringLiteral("hi all"), QStringLiteral("team@g.us")}}));

    Corvanti::Testing::waitFor(page->ShowTransMsg(true, QStringLiteral("preview \"one\"\n")));
    EXPECT_EQ(pageWorld(QStringLiteral("document.getElementById('corvanti-preview').textContent")).toString(),
              QStringLiteral("preview \"one\"\n"));
    EXPECT_EQ(pageWorld(QStringLiteral("document.getElementById('corvanti-preview').style.display")).toString(),
              QString());
    Corvanti::Testing::waitFor(page->ShowTransMsg(false, QString()));
    EXPECT_EQ(pageWorld(QStringLiteral("document.getElementById('corvanti-preview').style.display")).toString(),
              QStringLiteral("none"));
}

// The translation shown above the input stands for what the input holds: sent from the page, or
// cleared there by the user, the line goes with the text.
TEST_F(ChatPage, TheTranslationPreviewGoesOnceTheInputIsSentOrCleared)
{
    const QString display = QStringLiteral("(document.getElementById('corvanti-preview')||{style:{}}).style.display");
    const QString editor = QStringLiteral("document.querySelector('footer div[contenteditable]')");
    struct Case {
        const char *name;
        QString userAction; // in the page's own world
        int sentAfter;
    };
    const Case cases[] = {
        {"sent by the page's button", QStringLiteral("document.querySelector('footer button').click(); 0"), 1},
        {"sent by Enter",
         editor + QStringLiteral(".dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true, "
                                 "cancelable: true})); 0"),
         2},
        {"cleared by the user",
         editor + QStringLiteral(".focus(); document.execCommand('selectAll', false, null); "
                                 "document.execCommand('delete', false, null); 0"),
         2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = QStringLiteral("Good morning, %1").arg(QString::fromLatin1(c.name));
        ASSERT_TRUE(Corvanti::Testing::waitFor(page->SetMessage(text, QStringLiteral("早上好"))));
        ASSERT_EQ(pageWorld(QStringLiteral("window.fixture.input()")).toString(), text);
        ASSERT_EQ(product(*page, QStringLiteral("document.getElementById('corvanti-preview').textContent")).toString(),
                  text);
        ASSERT_EQ(product(*page, display).toString(), QString());
        // While the text waits in the input, the line stays.
        QTest::qWait(300);
        EXPECT_EQ(product(*page, display).toString(), QString());

        pageWorld(c.userAction);
        EXPECT_TRUE(waitInPage(QStringLiteral("window.fixture.sent.length"), QString::number(c.sentAfter)));
        EXPECT_EQ(pageWorld(QStringLiteral("window.fixture.input()")).toString(), QString());
        EXPECT_TRUE(waitForProduct(*page, display, QStringLiteral("none")));
    }
}

#include "ChatPageTest.moc"
