#pragma once
// The page of each chat service that runs as a web client: its kind, start address, script pair and
// the rule that tells whether an address belongs to it. AppFactory makes the page of a stored kind.
// The start addresses below are the services' own; a page opens them through ServiceAddress, which
// may point them at a local server, and its rule then compares against that address.

#include "shell/pages/BaseApp.h"

#include <memory>

namespace Corvanti::View::App {

// A web-client page whose pair is read when it is constructed.
class WebPage : public BaseApp {
    Q_OBJECT
protected:
    WebPage(const QString &id, ViewModel::enumAppType type, const QString &webUrl, const QString &pairName);
};

// The page is the start address exactly.
class ExactPage : public WebPage {
    Q_OBJECT
protected:
    using WebPage::WebPage;
};

class Discord : public ExactPage {
    Q_OBJECT
public:
    static constexpr const char *StartAddress = "https://discord.com/channels/@me";
    explicit Discord(const QString &id);
};

class GoogleVoice : public ExactPage {
    Q_OBJECT
public:
    static constexpr const char *StartAddress = "https://voice.google.com/voice";
    explicit GoogleVoice(const QString &id);
};

class Skype : public ExactPage {
    Q_OBJECT
public:
    static constexpr const char *StartAddress = "https://web.skype.com";
    explicit Skype(const QString &id);
};

class WeChat : public ExactPage {
    Q_OBJECT
public:
    static constexpr const char *StartAddress = "https://web.wechat.com/";
    explicit WeChat(const QString &id);
};

class WhatsApp : public ExactPage {
    Q_OBJECT
public:
    static constexpr const char *StartAddress = "https://web.whatsapp.com/";
    explicit WhatsApp(const QString &id);
};

class WhatsAppMultiple : public ExactPage {
    Q_OBJECT
public:
    explicit WhatsAppMultiple(const QString &id);
};

class Zalo : public ExactPage {
    Q_OBJECT
public:
    static constexpr const char *StartAddress = "https://chat.zalo.me/";
    explicit Zalo(const QString &id);
};

class Facebook : public WebPage {
    Q_OBJECT
public:
    static constexpr const char *StartAddress = "https://www.facebook.com/messages/t/";
    explicit Facebook(const QString &id);
    bool equalsUrl(const QString &url) override;
};

class Instagram : public WebPage {
    Q_OBJECT
public:
    static constexpr const char *StartAddress = "https://www.instagram.com/direct/inbox/";
    explicit Instagram(const QString &id);
    bool equalsUrl(const QString &url) override;
};

// The LINE web client is a browser extension the engine would load at start; this engine cannot load
// extensions, so the page has nothing to show here.
class Line : public WebPage {
    Q_OBJECT
public:
    static constexpr const char *StartAddress = "chrome-extension://ophjlpahpchlmihnnnihgmmeilfjmjjc/index.html";
    explicit Line(const QString &id);
    bool equalsUrl(const QString &url) override;
};

class Messenger : public WebPage {
    Q_OBJECT
public:
    static constexpr const char *StartAddress = "https://www.messenger.com";
    explicit Messenger(const QString &id);
    bool equalsUrl(const QString &url) override;
};

class Tiktok : public WebPage {
    Q_OBJECT
public:
    static constexpr const char *StartAddress = "https://www.tiktok.com/messages";
    explicit Tiktok(const QString &id);
    bool equalsUrl(const QString &url) override;
};

// Two web clients, "/a/" and "/k/": the page follows the one on screen with its script pair.
class Telegram : public BaseApp {
    Q_OBJECT
public:
    static constexpr const char *StartAddressA = "https://web.telegram.org/a/";
    static constexpr const char *StartAddressK = "https://web.telegram.org/k/";
    explicit Telegram(const QString &id);
    bool equalsUrl(const QString &url) override;

    QString WebUrlK, WebUrlA;
    QString CoreJsK, CoreJsA;
    QString BrevantoJsK, BrevantoJsA;
};

class AppFactory {
public:
    // The page of a kind for an account; none for FacebookBusiness, and none for a Rovozi account
    // whose client runtime cannot be opened. AI, UserDefined and numbers without a kind give WhatsApp.
    static std::unique_ptr<BaseApp> CreateApp(ViewModel::enumAppType appType, const QString &ID);
};

} // namespace Corvanti::View::App
