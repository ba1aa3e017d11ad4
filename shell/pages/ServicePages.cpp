#include "shell/pages/ServicePages.h"

#include "common/Logging.h"

#include "shell/pages/PageScript.h"
#include "shell/pages/Rovozi.h"
#include "shell/pages/ServiceAddress.h"

namespace Corvanti::View::App {

using ViewModel::enumAppType;

namespace {

QString text(const char *address)
{
    return QString::fromLatin1(address);
}

} // namespace

WebPage::WebPage(const QString &id, enumAppType type, const QString &webUrl, const QString &pairName) : BaseApp(id)
{
    setAppType(type);
    setWebUrl(ServiceAddress::Resolve(webUrl));
    // Compiled-in resources: read at once, so no injection ever runs without the pair.
    setCoreJs(ReadScript(CoreScriptAddress(pairName)));
    setBrevantoJs(ReadScript(PageScriptAddress(pairName)));
}

Discord::Discord(const QString &id) : ExactPage(id, enumAppType::Discord, text(StartAddress), QStringLiteral("Line")) {}

GoogleVoice::GoogleVoice(const QString &id)
    : ExactPage(id, enumAppType::GoogleVoice, text(StartAddress), QStringLiteral("Line"))
{}

Skype::Skype(const QString &id) : ExactPage(id, enumAppType::Skype, text(StartAddress), QStringLiteral("Line")) {}

WeChat::WeChat(const QString &id) : ExactPage(id, enumAppType::WeChat, text(StartAddress), QStringLiteral("Line")) {}

WhatsApp::WhatsApp(const QString &id)
    : ExactPage(id, enumAppType::WhatsApp, text(StartAddress), QStringLiteral("WhatsApp"))
{}

WhatsAppMultiple::WhatsAppMultiple(const QString &id)
    : ExactPage(id, enumAppType::WhatsAppPlus, text(WhatsApp::StartAddress), QStringLiteral("WhatsApp"))
{}

Zalo::Zalo(const QString &id) : ExactPage(id, enumAppType::Zalo, text(StartAddress), QStringLiteral("Line")) {}

Facebook::Facebook(const QString &id)
    : WebPage(id, enumAppType::Facebook, text(StartAddress), QStringLiteral("Facebook"))
{}

bool Facebook::equalsUrl(const QString &url)
{
    static const QString marker = QStringLiteral("/messages/t/");
    const QString web = WebUrl();
    const qsizetype at = web.indexOf(marker);
    const QString conversations = at < 0 ? web : web.left(at + marker.size());
    return url.size() > 15 && AddressRules::BeginsWith(url, conversations);
}

Instagram::Instagram(const QString &id)
    : WebPage(id, enumAppType::Instagram, text(StartAddress), QStringLiteral("Instagram"))
{}

bool Instagram::equalsUrl(const QString &url)
{
    return AddressRules::BeginsWith(url, WebUrl());
}

Line::Line(const QString &id) : WebPage(id, enumAppType::Line, text(StartAddress), QStringLiteral("Line")) {}

bool Line::equalsUrl(const QString &url)
{
    return AddressRules::Extends(url, WebUrl());
}

Messenger::Messenger(const QString &id)
    : WebPage(id, enumAppType::Messenger, text(StartAddress), QStringLiteral("Messenger"))
{}

bool Messenger::equalsUrl(const QString &url)
{
    return AddressRules::Extends(url, WebUrl());
}

Tiktok::Tiktok(const QString &id) : WebPage(id, enumAppType::Tiktok, text(StartAddress), QStringLiteral("Tiktok")) {}

bool Tiktok::equalsUrl(const QString &url)
{
    return url.size() > 30 && AddressRules::BeginsWith(url, WebUrl());
}

Telegram::Telegram(const QString &id)
    : BaseApp(id),
      WebUrlK(ServiceAddress::Resolve(text(StartAddressK))),
      WebUrlA(ServiceAddress::Resolve(text(StartAddressA)))
{
    setAppType(enumAppType::Telegram);
    setWebUrl(WebUrlA);
    CoreJsK = ReadScript(CoreScriptAddress(QStringLiteral("TelegramK")));
    CoreJsA = ReadScript(CoreScriptAddress(QStringLiteral("Telegram")));
    setCoreJs(CoreJsA);
    BrevantoJsK = ReadScript(PageScriptAddress(QStringLiteral("TelegramK")));
    BrevantoJsA = ReadScript(PageScriptAddress(QStringLiteral("Telegram")));
    setBrevantoJs(BrevantoJsA);
}

bool Telegram::equalsUrl(const QString &url)
{
    if (url.size() <= 15)
        return false;
    if (AddressRules::BeginsWith(url, WebUrlK) && CoreJs() != CoreJsK) {
        setWebUrl(WebUrlK);
        setCoreJs(CoreJsK);
        setBrevantoJs(BrevantoJsK);
        setFinishLoadedApp(false);
    }
    if (AddressRules::BeginsWith(url, WebUrlA) && CoreJs() != CoreJsA) {
        setWebUrl(WebUrlA);
        setCoreJs(CoreJsA);
        setBrevantoJs(BrevantoJsA);
        setFinishLoadedApp(false);
    }
    return AddressRules::BeginsWith(url, WebUrl());
}

std::unique_ptr<BaseApp> AppFactory::CreateApp(enumAppType appType, const QString &ID)
{
    switch (appType) {
    case enumAppType::WhatsAppPlus:
        return std::make_unique<WhatsAppMultiple>(ID);
    case enumAppType::Telegram:
    case enumAppType::TelegramK:
        return std::make_unique<Telegram>(ID);
    case enumAppType::Facebook:
        return std::make_unique<Facebook>(ID);
    case enumAppType::FacebookBusiness:
        return nullptr;
    case enumAppType::Messenger:
        return std::make_unique<Messenger>(ID);
    case enumAppType::Line:
        return std::make_unique<Line>(ID);
    case enumAppType::Zalo:
        return std::make_unique<Zalo>(ID);
    case enumAppType::Instagram:
        return std::make_unique<Instagram>(ID);
    case enumAppType::GoogleVoice:
        return std::make_unique<GoogleVoice>(ID);
    case enumAppType::Tiktok:
        return std::make_unique<Tiktok>(ID);
    case enumAppType::Discord:
        return std::make_unique<Discord>(ID);
    case enumAppType::Skype:
        return std::make_unique<Skype>(ID);
    case enumAppType::WeChat:
        return std::make_unique<WeChat>(ID);
    case enumAppType::Rovozi:
        try {
            return std::make_unique<Rovozi>(ID);
        } catch (const std::exception &e) {
            // The workspace shows no page for the account; the reason is in the log.
            Log::warning(QStringLiteral("no Rovozi page for ") + ID + QStringLiteral(": ") + QString::fromUtf8(e.what()));
            return nullptr;
        }
    case enumAppType::AI:
    case enumAppType::WhatsApp:
    case enumAppType::UserDefined:
    default:
        return std::make_unique<WhatsApp>(ID);
    }
}

} // namespace Corvanti::View::App
