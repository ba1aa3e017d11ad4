#include "shell/pages/ServicePages.h"
#include "shell/pages/BaseAppVM.h"
#include "shell/pages/PageScript.h"

#include "core/browser/MyWebBrowser.h"
#include "core/store/DocumentStore.h"
#include "shell/pages/ServiceAddress.h"
#include "tests/shell/pages/ScopedServiceBase.h"
#include "tests/standin/ChatServiceStandIn.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace Corvanti::View;
using namespace Corvanti::View::App;
using Corvanti::ViewModel::enumAppType;

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

TEST(PageScript, QuotesEverythingThatWouldEndOrBreakASingleQuotedText)
{
    EXPECT_EQ(
        PageScript::Quote(QStringLiteral("O'Ne\\il\nx\ry") + QChar(0x2028) + QChar(0x2029) + QStringLiteral("中")),
        QStringLiteral("O\\'Ne\\\\il\\nx\\ry\\u2028\\u2029中"));
    EXPECT_EQ(PageScript::Quote(QString()), QString());
    EXPECT_EQ(PageScript::JsonString(QStringLiteral("a\"b\n")), QStringLiteral("\"a\\\"b\\n\""));
}

TEST(ServicePages, AddressRulesCompareSchemeAndHostExactlyThenThePath)
{
    const QString messenger = QString::fromLatin1(Messenger::StartAddress);
    const QString line = QString::fromLatin1(Line::StartAddress);
    const QString instagram = QString::fromLatin1(Instagram::StartAddress);
    const struct {
        enumAppType type;
        QString url;
        bool accepted;
    } cases[] = {
        {enumAppType::Messenger, messenger, false},
        {enumAppType::Messenger, messenger + QStringLiteral("/"), true},
        {enumAppType::Messenger, messenger + QStringLiteral("/t/1002"), true},
        {enumAppType::Messenger, QStringLiteral("https://www.messenger.com.evil.example/"), false},
        {enumAppType::Messenger, QStringLiteral("https://www.messenger.com@evil.example/"), false},
        {enumAppType::Messenger, QStringLiteral("https://www.messenger.com:8443/"), false},
        {enumAppType::Line, line, false},
        {enumAppType::Line, line + QStringLiteral("#/chats"), true},
        {enumAppType::Line, QStringLiteral("https://evil.example/?u=") + line + QStringLiteral("#x"), false},
        {enumAppType::Line, QStringLiteral("chrome-extension://abcdefghijklmnopabcdefghijklmnop/index.html#x"), false},
        {enumAppType::Instagram, instagram, true},
        {enumAppType::Instagram, instagram + QStringLiteral("t/340282366"), true},
        {enumAppType::Instagram, QStringLiteral("https://evil.example/?u=https://www.instagram.com/direct/inbox/"),
         false},
        {enumAppType::Instagram, QStringLiteral("https://www.instagram.com/"), false},
        {enumAppType::Facebook, QStringLiteral("https://www.facebook.com/messages/t/1000123"), true},
        {enumAppType::Facebook, QStringLiteral("https://evil.example/#https://www.facebook.com/messages/t/"), false},
        {enumAppType::Facebook, QStringLiteral("https://www.facebook.com/groups/1"), false},
        {enumAppType::Tiktok, QStringLiteral("https://www.tiktok.com/messages"), true},
        {enumAppType::Tiktok, QStringLiteral("https://www.tiktok.com/messages?lang=en"), true},
        {enumAppType::Tiktok, QStringLiteral("https://evil.example/https://www.tiktok.com/messages"), false},
        {enumAppType::WhatsApp, QStringLiteral("https://web.whatsapp.com/"), true},
        {enumAppType::WhatsApp, QStringLiteral("https://web.whatsapp.com/?x=1"), false},
        {enumAppType::Discord, QStringLiteral("https://discord.com/channels/@me"), true},
        {enumAppType::Discord, QStringLiteral("https://discord.com/channels/1/2"), false},
    };
    for (const auto &c : cases) {
        auto page = AppFactory::CreateApp(c.type, QStringLiteral("1700000000001"));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->equalsUrl(c.url), c.accepted)
            << Corvanti::ViewModel::EnumAppTypeName(c.type).toStdString() << " " << c.url.toStdString();
    }
}

TEST(ServicePages, TelegramFollowsTheWebClientOnScreenOnce)
{
    Telegram page(QStringLiteral("1700000000001"));
    EXPECT_EQ(page.WebUrl(), QString::fromLatin1(Telegram::StartAddressA));
    ASSERT_FALSE(page.CoreJsA.isEmpty());
    ASSERT_NE(page.CoreJsA, page.CoreJsK);
    ASSERT_NE(page.BrevantoJsA, page.BrevantoJsK);
    EXPECT_EQ(page.CoreJs(), page.CoreJsA);
    EXPECT_EQ(page.BrevantoJs(), page.BrevantoJsA);

    EXPECT_TRUE(page.equalsUrl(QStringLiteral("https://web.telegram.org/a/#777000")));
    page.setFinishLoadedApp(true);
    EXPECT_TRUE(page.equalsUrl(QStringLiteral("https://web.telegram.org/k/#@durov")));
    EXPECT_EQ(page.WebUrl(), QString::fromLatin1(Telegram::StartAddressK));
    EXPECT_EQ(page.CoreJs(), page.CoreJsK);
    EXPECT_EQ(page.BrevantoJs(), page.BrevantoJsK);
    EXPECT_FALSE(page.FinishLoadedApp());

    page.setFinishLoadedApp(true);
    EXPECT_TRUE(page.equalsUrl(QStringLiteral("https://web.telegram.org/k/#777000")));
    EXPECT_TRUE(page.FinishLoadedApp()); // already on /k/: nothing switches
    // Back on /a/ (whatever the rest of the address says).
    EXPECT_TRUE(page.equalsUrl(QStringLiteral("https://web.telegram.org/a/?x=https://web.telegram.org/k/")));
    EXPECT_EQ(page.WebUrl(), QString::fromLatin1(Telegram::StartAddressA));
    EXPECT_EQ(page.CoreJs(), page.CoreJsA);
    EXPECT_FALSE(page.equalsUrl(QStringLiteral("https://evil.example/https://web.telegram.org/k/")));

    // An address of 15 characters or fewer never switches, even when it would begin with a variant.
    page.WebUrlK = QStringLiteral("http://t.me/k/");
    page.setFinishLoadedApp(true);
    EXPECT_FALSE(page.equalsUrl(QStringLiteral("http://t.me/k/1")));
    EXPECT_EQ(page.WebUrl(), QString::fromLatin1(Telegram::StartAddressA));
    EXPECT_TRUE(page.FinishLoadedApp());
    EXPECT_TRUE(page.equalsUrl(QStringLiteral("http://t.me/k/12")));
    EXPECT_EQ(page.WebUrl(), QStringLiteral("http://t.me/k/"));
}

TEST(ServicePages, TheServiceBaseOverridePointsEveryStartAddressAtTheLocalServiceAndTheRulesFollow)
{
    const QString id = QStringLiteral("1700000000001");
    {
        // Off by default, and off for a value that is not an http(s) server address.
        const Corvanti::Testing::ScopedServiceBase none(QString{});
        EXPECT_EQ(ServiceAddress::OverrideBase(), QString());
        EXPECT_EQ(AppFactory::CreateApp(enumAppType::WhatsApp, id)->WebUrl(),
                  QString::fromLatin1(WhatsApp::StartAddress));
        for (const char *bad : {"ftp://127.0.0.1:8123", "127.0.0.1:8123", "http://127.0.0.1:8123/?x=1",
                                "http://user@127.0.0.1:8123", "http://"}) {
            const Corvanti::Testing::ScopedServiceBase unusable(QString::fromLatin1(bad));
            EXPECT_EQ(ServiceAddress::OverrideBase(), QString()) << bad;
            EXPECT_EQ(AppFactory::CreateApp(enumAppType::Tiktok, id)->WebUrl(),
                      QString::fromLatin1(Tiktok::StartAddress))
                << bad;
        }
    }

    for (const auto &[given, used] : {std::pair{"HTTP://Chat.Local:80/", "http://chat.local"},
                                      std::pair{"https://chat.local:443/base", "https://chat.local/base"},
                                      std::pair{"http://chat.local:8080", "http://chat.local:8080"}}) {
        const Corvanti::Testing::ScopedServiceBase other(QString::fromLatin1(given));
        EXPECT_EQ(ServiceAddress::OverrideBase(), QString::fromLatin1(used)) << given;
    }

    const Corvanti::Testing::ScopedServiceBase local(QStringLiteral(" http://127.0.0.1:8123// "));
    const QString base = QStringLiteral("http://127.0.0.1:8123");
    ASSERT_EQ(ServiceAddress::OverrideBase(), base);
    const struct {
        enumAppType type;
        QString start;    // the page's start address under the base
        QString accepted; // an address of the page the service's rule takes
        QString rejected;
        const char *family; // the pair the local service lays its page out for
    } cases[] = {
        {enumAppType::WhatsApp, base + "/web.whatsapp.com/", base + "/web.whatsapp.com/",
         QStringLiteral("https://web.whatsapp.com/"), "WhatsApp"},
        {enumAppType::WhatsAppPlus, base + "/web.whatsapp.com/", base + "/web.whatsapp.com/",
         QStringLiteral("http://127.0.0.1:8124/web.whatsapp.com/"), "WhatsApp"},
        {enumAppType::Telegram, base + "/web.telegram.org/a/", base + "/web.telegram.org/a/#1001",
         QStringLiteral("https://web.telegram.org/a/"), "Telegram"},
        {enumAppType::Facebook, base + "/www.facebook.com/messages/t/", base + "/www.facebook.com/messages/t/1002",
         base + "/www.facebook.com/groups/1", "Facebook"},
        {enumAppType::Messenger, base + "/www.messenger.com", base + "/www.messenger.com/t/1001",
         base + "/www.messenger.com", "Messenger"},
        {enumAppType::Instagram, base + "/www.instagram.com/direct/inbox/", base + "/www.instagram.com/direct/inbox/",
         QStringLiteral("https://www.instagram.com/direct/inbox/"), "Instagram"},
        {enumAppType::Tiktok, base + "/www.tiktok.com/messages", base + "/www.tiktok.com/messages?lang=en",
         base + "/www.tiktok.com/", "Tiktok"},
        {enumAppType::Line, base + "/ophjlpahpchlmihnnnihgmmeilfjmjjc/index.html",
         base + "/ophjlpahpchlmihnnnihgmmeilfjmjjc/index.html#/chats",
         base + "/ophjlpahpchlmihnnnihgmmeilfjmjjc/index.html", "Line"},
        {enumAppType::Discord, base + "/discord.com/channels/@me", base + "/discord.com/channels/@me",
         base + "/discord.com/channels/1/2", "Line"},
        {enumAppType::GoogleVoice, base + "/voice.google.com/voice", base + "/voice.google.com/voice",
         QStringLiteral("https://voice.google.com/voice"), "Line"},
        {enumAppType::Skype, base + "/web.skype.com", base + "/web.skype.com", base + "/web.skype.com/", "Line"},
        {enumAppType::WeChat, base + "/web.wechat.com/", base + "/web.wechat.com/",
         QStringLiteral("https://web.wechat.com/"), "Line"},
        {enumAppType::Zalo, base + "/chat.zalo.me/", base + "/chat.zalo.me/", QStringLiteral("https://chat.zalo.me/"),
         "Line"},
    };
    for (const auto &c : cases) {
        const std::string name = Corvanti::ViewModel::EnumAppTypeName(c.type).toStdString();
        auto page = AppFactory::CreateApp(c.type, id);
        ASSERT_NE(page, nullptr) << name;
        EXPECT_EQ(page->WebUrl(), c.start) << name;
        EXPECT_TRUE(page->equalsUrl(c.accepted)) << name;
        EXPECT_FALSE(page->equalsUrl(c.rejected)) << name;
        EXPECT_EQ(Corvanti::Testing::ChatServiceStandIn::FamilyOf(QUrl(c.start).path(QUrl::FullyEncoded).toUtf8()),
                  QString::fromLatin1(c.family))
            << name;
    }

    // Telegram's two clients both move below the base; the page still follows the one on screen.
    Telegram telegram(id);
    EXPECT_EQ(telegram.WebUrlK, base + "/web.telegram.org/k/");
    EXPECT_TRUE(telegram.equalsUrl(base + "/web.telegram.org/k/#1001"));
    EXPECT_EQ(telegram.CoreJs(), telegram.CoreJsK);
    EXPECT_EQ(Corvanti::Testing::ChatServiceStandIn::FamilyOf("/web.telegram.org/k/"), QStringLiteral("TelegramK"));
}

TEST(ServicePages, TheFactoryMakesThePageOfEachKind)
{
    const QString id = QStringLiteral("1700000000001");
    EXPECT_EQ(AppFactory::CreateApp(enumAppType::FacebookBusiness, id), nullptr);
    for (const enumAppType type :
         {enumAppType::AI, enumAppType::UserDefined, static_cast<enumAppType>(42), enumAppType::WhatsApp}) {
        auto page = AppFactory::CreateApp(type, id);
        ASSERT_NE(dynamic_cast<WhatsApp *>(page.get()), nullptr) << int(type);
        EXPECT_EQ(page->AppType(), enumAppType::WhatsApp);
        EXPECT_EQ(page->ID(), id);
    }
    auto telegram = AppFactory::CreateApp(enumAppType::TelegramK, id);
    ASSERT_NE(dynamic_cast<Telegram *>(telegram.get()), nullptr);
    EXPECT_EQ(telegram->AppType(), enumAppType::Telegram);
    EXPECT_EQ(telegram->WebUrl(), QStringLiteral("https://web.telegram.org/a/"));

    const struct {
        enumAppType type;
        const char *className;
        QString pairStart;
    } pages[] = {
        {enumAppType::WhatsAppPlus, "Corvanti::View::App::WhatsAppMultiple", QStringLiteral("// WhatsApp Web")},
        {enumAppType::Discord, "Corvanti::View::App::Discord", QStringLiteral("// Web chat clients")},
        {enumAppType::Zalo, "Corvanti::View::App::Zalo", QStringLiteral("// Web chat clients")},
        {enumAppType::Line, "Corvanti::View::App::Line", QStringLiteral("// Web chat clients")},
        {enumAppType::Instagram, "Corvanti::View::App::Instagram", QStringLiteral("// Instagram")},
        {enumAppType::Tiktok, "Corvanti::View::App::Tiktok", QStringLiteral("// TikTok")},
    };
    for (const auto &p : pages) {
        auto page = AppFactory::CreateApp(p.type, id);
        ASSERT_NE(page, nullptr);
        EXPECT_STREQ(page->metaObject()->className(), p.className);
        EXPECT_EQ(page->AppType(), p.type);
        EXPECT_TRUE(page->CoreJs().startsWith(p.pairStart)) << p.className;
        EXPECT_TRUE(page->BrevantoJs().startsWith(p.pairStart)) << p.className;
    }
}

TEST(BaseApp, ShortNameIsTheLastThreeCharactersOfALongerName)
{
    BaseApp page;
    EXPECT_EQ(page.ShortName(), QString());
    page.setAppName(QStringLiteral("Bob"));
    EXPECT_EQ(page.ShortName(), QStringLiteral("Bob"));
    page.setAppName(QStringLiteral("Sales team"));
    EXPECT_EQ(page.ShortName(), QStringLiteral("eam"));
    page.setAppName(QStringLiteral("Team A one"));
    EXPECT_EQ(page.ShortName(), QStringLiteral("one"));
    page.setAppName(QStringLiteral("ab c"));
    EXPECT_EQ(page.ShortName(), QStringLiteral("b c"));
}

TEST(BaseApp, ThePageAndItsViewModelCarryTheSameAccountId)
{
    Corvanti::Testing::TempDataDir temp;
    auto store = std::make_shared<Corvanti::Core::Store::DocumentStore>(temp.file(QStringLiteral("store.db")));
    Corvanti::ViewModel::BaseAppVM vm(store);
    vm.setID(QStringLiteral("1600000000000"));
    BaseApp page(QStringLiteral("1700000000001"));
    page.setDataContext(&vm);
    EXPECT_EQ(vm.ID(), QStringLiteral("1700000000001"));
    page.setID(QStringLiteral("1700000000002"));
    EXPECT_EQ(vm.ID(), QStringLiteral("1700000000002"));

    QObject other;
    page.setDataContext(&other);
    page.setID(QStringLiteral("1700000000003"));
    EXPECT_EQ(vm.ID(), QStringLiteral("1700000000002"));
}

TEST(BaseApp, APageWhoseBrowserWasNeverCreatedIgnoresRefreshAndClosesOnce)
{
    BaseApp page(QStringLiteral("1700000000001"));
    page.setWebUrl(QStringLiteral("http://127.0.0.1:9/chat"));
    page.Refresh(); // not initialised at all
    page.EnsureInitialized();
    ASSERT_NE(page.WebBrowser(), nullptr);
    page.Refresh();
    EXPECT_FALSE(page.WebBrowser()->HasBrowser());
    EXPECT_EQ(page.WebBrowser()->ID(), QStringLiteral("1700000000001"));

    QPointer<Corvanti::Core::MyWebBrowser> browser = page.WebBrowser();
    page.CloseBrowser();
    EXPECT_TRUE(browser.isNull());
    page.CloseBrowser();
    EXPECT_EQ(page.WebBrowser(), nullptr);
}
