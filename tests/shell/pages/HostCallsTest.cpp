// What the host does with the answers of the calls it makes into the page. The product world's
// functions are replaced by ones that give the answer under test.
#include "common/Errors.h"
#include "shell/pages/ServicePages.h"
#include "tests/shell/pages/PageTestSupport.h"

namespace Core = Corvanti::Core;
namespace View = Corvanti::View;
namespace ViewModel = Corvanti::ViewModel;
using Corvanti::FormatException;
using namespace Corvanti::Testing;
using View::BaseApp;
using View::ContactUser;
using ViewModel::BaseAppVM;

namespace {

class HostCalls : public HostedPageTest {
protected:
    void SetUp() override
    {
        HostedPageTest::SetUp();
        vm = std::make_unique<BaseAppVM>(store);
        page = std::make_unique<BaseApp>(QStringLiteral("1700000000001"));
        page->setWebUrl(chatUrl());
        page->setDataContext(vm.get());
        ASSERT_TRUE(showAndInject(*page));
    }

    void answer(const char *function, const QString &expression)
    {
        product(*page, QStringLiteral("window.Corvanti.%1 = function () { return %2; }; 0")
                           .arg(QLatin1String(function), expression));
    }

    std::unique_ptr<BaseAppVM> vm;
    std::unique_ptr<BaseApp> page;
};

} // namespace

TEST_F(HostCalls, TheUnreadCountIsReadAsAWholeNumber)
{
    const struct {
        QString answer;
        int count;
    } cases[] = {
        {QStringLiteral("' 7 '"), 7},     {QStringLiteral("'+3'"), 3},
        {QStringLiteral("12"), 12},       {QStringLiteral("'abc'"), 0},
        {QStringLiteral("'1,000'"), 0},   {QStringLiteral("'2.5'"), 0},
        {QStringLiteral("'-2'"), -2},     {QStringLiteral("5"), 5},
        {QStringLiteral("undefined"), 5}, // no answer: unchanged
        {QStringLiteral("null"), 5},
    };
    for (const auto &c : cases) {
        answer("getUnreadMessageCount", c.answer);
        Corvanti::Testing::waitFor(page->getUnreadMessageCount());
        EXPECT_EQ(page->UnreadMessageCount(), c.count) << c.answer.toStdString();
    }
}

TEST_F(HostCalls, TheCountStaysWhileThePageShowsAnAddressOfAnotherPage)
{
    answer("getUnreadMessageCount", QStringLiteral("' 7 '"));
    Corvanti::Testing::waitFor(page->getUnreadMessageCount());
    ASSERT_EQ(page->UnreadMessageCount(), 7);

    const int injections = count(QStringLiteral("init finish"));
    ASSERT_TRUE(loadAndWait(page->WebBrowser(), server.url(QStringLiteral("/login"))));
    QTest::qWait(200);
    EXPECT_EQ(count(QStringLiteral("init finish")), injections); // a foreign page gets no product scripts
    EXPECT_EQ(product(*page, QStringLiteral("typeof window.Corvanti")).toString(), QStringLiteral("undefined"));

    product(*page, QStringLiteral("window.Corvanti = { getUnreadMessageCount: function () { return ' 9 '; } }; 0"));
    Corvanti::Testing::waitFor(page->getUnreadMessageCount());
    EXPECT_EQ(page->UnreadMessageCount(), 7);
}

TEST_F(HostCalls, AUserNameWithAnErrorInItChangesNothing)
{
    EXPECT_FALSE(page->FinishLoadedApp());
    answer("currentUserName", QStringLiteral("'alice'"));
    EXPECT_EQ(Corvanti::Testing::waitFor(page->GetCurrentUserName()), QStringLiteral("alice"));
    EXPECT_TRUE(page->FinishLoadedApp());
    EXPECT_EQ(page->CurrentUser(), QStringLiteral("alice"));

    page->setFinishLoadedApp(false);
    answer("currentUserName", QStringLiteral("'network error'"));
    EXPECT_EQ(Corvanti::Testing::waitFor(page->GetCurrentUserName()), QStringLiteral("alice"));
    EXPECT_FALSE(page->FinishLoadedApp());
    EXPECT_EQ(page->CurrentUser(), QStringLiteral("alice"));

    answer("currentUserName", QStringLiteral("undefined"));
    EXPECT_EQ(Corvanti::Testing::waitFor(page->GetCurrentUserName()), QStringLiteral("alice"));
    EXPECT_FALSE(page->FinishLoadedApp());
}

TEST_F(HostCalls, TheContactListIsJsonWithMemberNamesInAnyCase)
{
    answer("allContacts",
           QStringLiteral(R"('[{"User":"Alice","TEXT":"hi","Value":"a1"},{"user":"Bob","text":"","value":"b"}]')"));
    const auto contacts = Corvanti::Testing::waitFor(page->AllContacts());
    ASSERT_TRUE(contacts.has_value());
    EXPECT_EQ(*contacts, (QList<ContactUser>{{QStringLiteral("Alice"), QStringLiteral("hi"), QStringLiteral("a1")},
                                             {QStringLiteral("Bob"), QString(), QStringLiteral("b")}}));

    answer("allContacts", QStringLiteral("'null'"));
    EXPECT_FALSE(Corvanti::Testing::waitFor(page->AllContacts()).has_value());

    for (const QString &bad : {QStringLiteral("'nonsense'"), QStringLiteral("undefined"),
                               QStringLiteral(R"('{"user":"x"}')"), QStringLiteral("[1, 2]")}) {
        answer("allContacts", bad);
        EXPECT_THROW(Corvanti::Testing::waitFor(page->AllContacts()), FormatException) << bad.toStdString();
    }
}

using ForeignPage = HostedPageTest;

TEST_F(ForeignPage, AnAddressThatOnlyMentionsTheServiceGetsNoProductScripts)
{
    View::App::Instagram instagram(QStringLiteral("1700000000002"));
    instagram.setWebUrl(chatUrl(QStringLiteral("/direct/inbox/")));
    BaseAppVM second(store);
    instagram.setDataContext(&second);
    ASSERT_TRUE(showAndInject(instagram));
    EXPECT_EQ(product(instagram, QStringLiteral("typeof window.Corvanti")).toString(), QStringLiteral("object"));

    const int injections = count(QStringLiteral("init finish"));
    const QString foreign =
        QStringLiteral("http://localhost:%1/direct/inbox/?u=").arg(server.port()) + instagram.WebUrl();
    ASSERT_TRUE(loadAndWait(instagram.WebBrowser(), QUrl(foreign)));
    QTest::qWait(300);
    EXPECT_EQ(instagram.WebBrowser()->url().host(), QStringLiteral("localhost"));
    EXPECT_EQ(count(QStringLiteral("init finish")), injections);
    EXPECT_EQ(product(instagram, QStringLiteral("typeof window.Corvanti")).toString(), QStringLiteral("undefined"));
}

TEST_F(ForeignPage, ANavigationToTheServiceLeavesTheDocumentItComesFromAlone)
{
    BaseApp page(QStringLiteral("1700000000004"));
    page.setWebUrl(chatUrl(QStringLiteral("/chat?slow=1")));
    BaseAppVM vm(store);
    page.setDataContext(&vm);
    ASSERT_TRUE(showAndInject(page));
    ASSERT_TRUE(loadAndWait(page.WebBrowser(), server.url(QStringLiteral("/other"))));

    // While the service's answer is on its way, the address already reads the service's; the
    // document on screen is still the other one.
    page.WebBrowser()->setUrl(QUrl(page.WebUrl()));
    ASSERT_TRUE(waitUntil([&] { return page.WebBrowser()->url().toString() == page.WebUrl(); }));
    QTest::qWait(500);
    EXPECT_EQ(evaluate(webPage(page), QStringLiteral("document.body.textContent")).toString(), QStringLiteral("other"));
    EXPECT_EQ(product(page, QStringLiteral("typeof window.Corvanti")).toString(), QStringLiteral("undefined"));
    EXPECT_TRUE(waitForProduct(page, QStringLiteral("typeof window.Corvanti"), QStringLiteral("object")));
}

namespace {

// A page whose service also runs in a frame of its own.
class FramedPage : public BaseApp {
public:
    using BaseApp::BaseApp;
    QString frameUrl;
    bool equalsUrl(const QString &url) override { return url == WebUrl() || url == frameUrl; }
};

} // namespace

TEST_F(ForeignPage, TheLoadEndOfAnAcceptedFrameInjectsAgain)
{
    FramedPage framed(QStringLiteral("1700000000003"));
    framed.setWebUrl(chatUrl());
    framed.frameUrl = chatUrl(QStringLiteral("/frame"));
    BaseAppVM third(store);
    framed.setDataContext(&third);
    ASSERT_TRUE(showAndInject(framed));
    QTest::qWait(300);

    const int injections = count(QStringLiteral("BrevantoJs finish"));
    evaluate(
        webPage(framed),
        QStringLiteral("var f = document.createElement('iframe'); f.src = '/other'; document.body.appendChild(f); 0"));
    QTest::qWait(500);
    EXPECT_EQ(count(QStringLiteral("BrevantoJs finish")), injections); // not a frame of the service
    evaluate(
        webPage(framed),
        QStringLiteral("var g = document.createElement('iframe'); g.src = '/frame'; document.body.appendChild(g); 0"));
    EXPECT_TRUE(waitUntil([&] { return count(QStringLiteral("BrevantoJs finish")) > injections; }));
}

TEST_F(ForeignPage, AFrameOfTheServiceInsideAForeignPageOpensNothing)
{
    FramedPage framed(QStringLiteral("1700000000005"));
    framed.setWebUrl(chatUrl());
    framed.frameUrl = chatUrl(QStringLiteral("/frame"));
    BaseAppVM fifth(store);
    framed.setDataContext(&fifth);
    ASSERT_TRUE(showAndInject(framed));
    ASSERT_TRUE(loadAndWait(framed.WebBrowser(), server.url(QStringLiteral("/other"))));
    ASSERT_EQ(product(framed, QStringLiteral("typeof window.Corvanti")).toString(), QStringLiteral("undefined"));

    const int injections = count(QStringLiteral("init finish"));
    bool frameLoaded = false;
    QObject::connect(framed.WebBrowser(), &Core::MyWebBrowser::LoadEnd, [&](const QUrl &url) {
        if (url.toString() == framed.frameUrl)
            frameLoaded = true;
    });
    evaluate(
        webPage(framed),
        QStringLiteral("var g = document.createElement('iframe'); g.src = '/frame'; document.body.appendChild(g); 0"));
    ASSERT_TRUE(waitUntil([&] { return frameLoaded; }));
    QTest::qWait(300);
    EXPECT_EQ(count(QStringLiteral("init finish")), injections);
    EXPECT_EQ(product(framed, QStringLiteral("typeof window.Corvanti")).toString(), QStringLiteral("undefined"));
}
