#include "shell/pages/BaseApp.h"

#include "common/Errors.h"
#include "common/Json.h"
#include "common/Logging.h"
#include "common/Tasks.h"
#include "core/browser/MyWebBrowser.h"
#include "core/browser/ScriptBridge.h"
#include "core/state/CurrentAppUtil.h"
#include "core/state/CurrentUserUtil.h"
#include "core/utils/ResourceUtil.h"
#include "core/utils/TranslateHelper.h"
#include "shell/controls/ControlBase.h"
#include "shell/pages/BaseAppVM.h"
#include "shell/pages/PageHost.h"
#include "shell/pages/PageScript.h"
#include "shell/replies/QuickReplyItemVM.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QMimeData>
#include <QThread>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>

#include <coroutine>
#include <algorithm>
#include <utility>

CORVANTI_JSON_RECORD(Corvanti::View::ContactUser, user, text, value)

static void initPageScripts()
{
    Q_INIT_RESOURCE(PageScripts);
}

namespace Corvanti::View {

namespace {

using ViewModel::BaseAppVM;

// Awaits one script evaluation in the product scripts' world. The engine answers every pending
// evaluation, with no value, when the page goes away: from inside the deletion of the browser, whose
// page and profile are half gone then, and of the account page holding it. The evaluation therefore
// goes on from the event loop, once the deletion has ended.
struct Evaluation {
    QPointer<QWebEnginePage> page;
    QString code;
    QVariant result;

    bool await_ready() const noexcept { return page.isNull(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        page->runJavaScript(code, Core::ScriptBridge::World(), [this, handle](const QVariant &value) {
            result = value;
            QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); },
                                      Qt::QueuedConnection);
        });
    }
    QVariant await_resume() { return result; }
};

bool isAbsent(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

// Whether the page's input shows the text (the input's text is trimmed, with plain spaces).
bool showsText(const QVariant &input, const QString &text)
{
    if (isAbsent(input))
        return false;
    QString expected = text;
    expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QChar(0x00A0), QLatin1Char(' '));
    return input.toString() == expected.trimmed();
}

// The clipboard lent to a paste: what it held (text, HTML, file list, image) goes back when the
// loan ends, whatever happened meanwhile; an empty clipboard is emptied again.
class ClipboardLoan {
public:
    ClipboardLoan()
    {
        if (const QMimeData *now = QGuiApplication::clipboard()->mimeData()) {
            if (now->hasText())
                m_saved->setText(now->text());
            if (now->hasHtml())
                m_saved->setHtml(now->html());
            if (now->hasUrls())
                m_saved->setUrls(now->urls());
            if (now->hasImage())
                m_saved->setImageData(now->imageData());
        }
    }
    ClipboardLoan(const ClipboardLoan &) = delete;
    ClipboardLoan &operator=(const ClipboardLoan &) = delete;
    ~ClipboardLoan() { Return(); }

    void Return()
    {
        if (!m_saved)
            return;
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (m_saved->formats().isEmpty())
            clipboard->clear();
        else
            clipboard->setMimeData(m_saved.release());
        m_saved.reset();
    }

private:
    std::unique_ptr<QMimeData> m_saved = std::make_unique<QMimeData>();
};

} // namespace

BaseApp::BaseApp(const QString &id, QWidget *parent) : QWidget(parent)
{
    static const bool registered = (initPageScripts(), Core::Utils::ResourceUtil::EnsureRegistered(), true);
    Q_UNUSED(registered);
    setID(id);
}

BaseApp::~BaseApp()
{
    // The browser goes while this page is whole: the engine answers pending calls as it goes.
    m_disposed = true;
    delete webBrowser.data();
}

void BaseApp::setID(const QString &id)
{
    if (m_ID == id && !id.isNull())
        return;
    m_ID = id;
    if (webBrowser)
        webBrowser->setID(id);
    notify("ID");
    SaveTranslationSettings();
}

void BaseApp::setAppName(const QString &name)
{
    if (m_AppName == name)
        return;
    m_AppName = name;
    notify("AppName");
    notify("ShortName");
}

QString BaseApp::ShortName() const
{
    return m_AppName.size() < 4 ? m_AppName : m_AppName.right(3);
}

void BaseApp::setAppType(ViewModel::enumAppType type)
{
    m_AppType = type;
    notify("AppType");
    notify("AppImage");
}

QString BaseApp::AppImage() const
{
    return Core::Utils::CurrentAppUtil::GetImage(m_AppType);
}

void BaseApp::setFinishLoadedApp(bool value)
{
    if (m_FinishLoadedApp == value)
        return;
    m_FinishLoadedApp = value;
    notify("FinishLoadedApp");
}

void BaseApp::setCurrentUser(const QString &value)
{
    if (m_CurrentUser == value)
        return;
    m_CurrentUser = value;
    notify("CurrentUser");
}

void BaseApp::setUnreadMessageCount(int value)
{
    if (m_UnreadMessageCount == value)
        return;
    m_UnreadMessageCount = value;
    notify("UnreadMessageCount");
}

void BaseApp::setProxyIP(const QString &value)
{
    if (m_ProxyIP == value)
        return;
    m_ProxyIP = value;
    notify("ProxyIP");
}

void BaseApp::setWebUrl(const QString &value)
{
    if (m_WebUrl == value)
        return;
    m_WebUrl = value;
    notify("WebUrl");
}

void BaseApp::setCoreJs(const QString &value)
{
    m_CoreJs = value;
    notify("CoreJs");
}

void BaseApp::setBrevantoJs(const QString &value)
{
    m_BrevantoJs = value;
    notify("BrevantoJs");
}

void BaseApp::setDataContext(QObject *context)
{
    if (m_dataContext == context)
        return;
    m_dataContext = context;
    // A change reaches the page's product scripts with its next document.
    if (m_channel) {
        if (QObject *old = m_channel->registeredObjects().value(QStringLiteral("host")))
            m_channel->deregisterObject(old);
        if (auto *vm = qobject_cast<BaseAppVM *>(context))
            m_channel->registerObject(QStringLiteral("host"), vm->Host());
    } else if (HasBrowser()) {
        attachBridge();
    }
    SaveTranslationSettings();
}

void BaseApp::SaveTranslationSettings()
{
    if (auto *vm = qobject_cast<BaseAppVM *>(m_dataContext.data()))
        vm->setID(m_ID);
}

QString BaseApp::ReadScript(const QString &address)
{
    QFile file(Core::Utils::ResourceUtil::ToFilePath(address));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QString BaseApp::CoreScriptAddress(const QString &pairName)
{
    return QStringLiteral("res://Corvanti/Resources/App/") + pairName + QStringLiteral(".Corvanti.Core.js");
}

QString BaseApp::PageScriptAddress(const QString &pairName)
{
    return QStringLiteral("res://Corvanti/Resources/App/") + pairName + QStringLiteral(".Corvanti.js");
}

// ---- visual tree ----

void BaseApp::EnsureInitialized()
{
    if (m_initialized || m_disposed)
        return;
    m_initialized = true;
    InitializeComponent();
    OnInitialized();
}

void BaseApp::showEvent(QShowEvent *event)
{
    EnsureInitialized();
    QWidget::showEvent(event);
}

void BaseApp::InitializeComponent()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *browser = new Core::MyWebBrowser(this);
    browser->setObjectName(QStringLiteral("webBrowser"));
    browser->setID(m_ID);
    browser->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(browser);

    connect(browser, &Core::MyWebBrowser::Created, this, [this, browser] {
        attachBridge();
        browser->setUrl(QUrl(m_WebUrl));
    });
    connect(browser, &Core::MyWebBrowser::LoadEnd, this, [this](const QUrl &url) {
        if (!url.isEmpty() && equalsUrl(url.toString(QUrl::FullyEncoded)))
            JSInvoke();
    });
    connect(browser, &Core::MyWebBrowser::AddressChange, this, [this](const QUrl &url) {
        if (equalsUrl(url.toString(QUrl::FullyEncoded)))
            JSInvoke();
    });
}

void BaseApp::OnInitialized()
{
    webBrowser = findChild<Core::MyWebBrowser *>(QStringLiteral("webBrowser"));
}

void BaseApp::attachBridge()
{
    auto *vm = qobject_cast<BaseAppVM *>(m_dataContext.data());
    if (!webBrowser || m_channel || !vm)
        return;
    m_channel = Core::ScriptBridge::Attach(webBrowser->page(), vm->Host());
}

Core::MyWebBrowser *BaseApp::WebBrowser() const
{
    return webBrowser;
}

bool BaseApp::HasBrowser() const
{
    return !m_disposed && webBrowser && webBrowser->HasBrowser();
}

// ---- snippets ----

void BaseApp::RunInFrame(const QString &code)
{
    if (HasBrowser())
        webBrowser->page()->runJavaScript(code, Core::ScriptBridge::World());
}

QCoro::Task<QVariant> BaseApp::Evaluate(QString code)
{
    if (!HasBrowser())
        throw InvalidOperationException(QStringLiteral("the page has no browser yet"));
    // A named awaitable: GCC 12 may destroy a temporary one twice.
    Evaluation evaluation{webBrowser->page(), std::move(code), {}};
    QVariant result = co_await evaluation;
    co_return result;
}

template <typename F>
void BaseApp::OnUiThread(F work)
{
    if (QThread::currentThread() == thread()) {
        if (!m_disposed)
            work();
        return;
    }
    QPointer<BaseApp> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, work] {
            if (self && !self->m_disposed)
                work();
        },
        Qt::BlockingQueuedConnection);
}

// ---- injection ----

bool BaseApp::equalsUrl(const QString &url)
{
    return url == m_WebUrl;
}

void BaseApp::JSInvoke()
{
    fireAndForget(injectAsync(), QStringLiteral("JSInvoke"));
}

QCoro::Task<void> BaseApp::injectAsync()
{
    auto *vm = qobject_cast<BaseAppVM *>(m_dataContext.data());
    if (!vm)
        throw InvalidOperationException(QStringLiteral("the page's data context is not a BaseAppVM"));
    // A frame of the service inside a foreign page does not open that page to the product scripts.
    const QString address = HasBrowser() ? webBrowser->url().toString(QUrl::FullyEncoded) : QString();
    if (!equalsUrl(address))
        co_return;
    vm->setFinishLoadedApp(false);
    vm->UpdateSetting();
    Log::debug(QStringLiteral("init finish"));
    JSInvokeApp(vm, address);
    co_await Corvantitimer();
}

void BaseApp::JSInvokeApp(BaseAppVM *vm, const QString &address)
{
    using Q = PageScript;
    // The address changes when a navigation starts, while the previous document is still shown: each
    // run only takes effect in the document of the accepted address.
    const auto run = [this, guard = QStringLiteral("if (location.href === '") + Q::Quote(address) +
                                    QStringLiteral("') {\n")](const QString &code) {
        RunInFrame(guard + code + QStringLiteral("\n}"));
    };
    const Core::Models::TranslateSettingModel account = vm->GetGlobelTranslateSetting();
    const QString product = ReadScript(QString::fromLatin1(ProductScript));

    run(product + QStringLiteral("\r\n") + QStringLiteral("window.Corvanti.UserSettingsManager.setGlobalSettings({ ") +
        QStringLiteral("fontSize:'") + QString::number(account.FontSize) + QStringLiteral("',") +
        QStringLiteral("color:'") + Q::Quote(account.FontColor) + QStringLiteral("',") +
        QStringLiteral("aiReply: true,") + QStringLiteral("OpenAssistantTranslate: false,") +
        QStringLiteral("SendInterceptChinese: ") + Q::Bool(account.SendInterceptChinese) + QStringLiteral(",") +
        QStringLiteral("SendLangTarget: '") + Q::Quote(account.SendLangTarget) + QStringLiteral("',") +
        QStringLiteral("SendAfterConfirmation: ") + Q::Bool(account.SendAfterConfirmation) + QStringLiteral(",") +
        QStringLiteral("TranslateSend: ") + Q::Bool(account.TranslateSend) + QStringLiteral(" });"));

    QString contacts;
    const QString set = QStringLiteral("window.Corvanti.UserSettingsManager.setUserSetting(");
    for (const auto &record : vm->GetUserTranslateSetting()) {
        if (record.UserName.isEmpty())
            continue;
        const QString user = QStringLiteral("'") + Q::Quote(record.UserName) + QStringLiteral("'");
        contacts += set + user + QStringLiteral(",'SendInterceptChinese'") + QStringLiteral(",") +
                    Q::Bool(record.SendInterceptChinese) + QStringLiteral(");");
        contacts += set + user + QStringLiteral(",'SendLangTarget'") + QStringLiteral(",'") +
                    Q::Quote(record.SendLangTarget) + QStringLiteral("');");
        contacts += set + user + QStringLiteral(",'TranslateSend'") + QStringLiteral(",") +
                    Q::Bool(record.TranslateSend) + QStringLiteral(");");
    }
    run(contacts);

    run(m_CoreJs + QStringLiteral("\r\n") + m_BrevantoJs);

    run(QStringLiteral("window.startTime=") +
        QString::number(Core::Utils::CurrentUserUtil::Instance().CurrentUser.LastUpdateTime));
    Log::debug(QStringLiteral("BrevantoJs finish"));
}

void BaseApp::OnTranslationSettingsChanged(const std::optional<QString> &userName, const QString &name,
                                           const QString &value)
{
    OnUiThread([this, userName, name, value] {
        using Q = PageScript;
        const bool isBool = value == QLatin1String("true") || value == QLatin1String("false");
        if (!userName) {
            QString global = QStringLiteral("window.Corvanti.UserSettingsManager.setGlobalSettings({ ") + name;
            if (isBool) {
                global += QStringLiteral(": ") + value + QStringLiteral(" });");
            } else {
                global += QStringLiteral(":'") + Q::Quote(value) + QStringLiteral("'") + QStringLiteral(" });");
                if (name == QLatin1String("color"))
                    global += QStringLiteral("window.Corvanti.updateOutgoingTextColor('") + Q::Quote(value) +
                              QStringLiteral("')");
                if (name == QLatin1String("fontSize"))
                    global += QStringLiteral("window.Corvanti.updateOutgoingTextFontSize('") + Q::Quote(value) +
                              QStringLiteral("px')");
            }
            RunInFrame(global);
        }
        const QString user = Q::Quote(userName.value_or(QString()));
        QString contact = QStringLiteral("window.Corvanti.UserSettingsManager.setUserSetting('") + user +
                          QStringLiteral("','") + name;
        if (isBool) {
            contact += QStringLiteral("',") + value + QStringLiteral(");");
            if (name == QLatin1String("aiReply"))
                contact += QStringLiteral("window.Corvanti.showImagesByName(") + value + QStringLiteral(")");
        } else {
            contact += QStringLiteral("','") + Q::Quote(value) + QStringLiteral("');");
        }
        RunInFrame(contact);
    });
}

// ---- host-to-page calls ----

QCoro::Task<void> BaseApp::Corvantitimer()
{
    if (!HasBrowser())
        co_return;
    co_await Evaluate(QStringLiteral("window.Corvantitimer();"));
}

void BaseApp::Refresh()
{
    if (!HasBrowser())
        return;
    RunInFrame(QStringLiteral("window.Corvantitimer = null;"));
    if (equalsUrl(m_WebUrl))
        webBrowser->reload();
    webBrowser->setUrl(QUrl(m_WebUrl));
}

QCoro::Task<void> BaseApp::getUnreadMessageCount()
{
    if (QThread::currentThread() != thread()) {
        OnUiThread([this] { fireAndForget(getUnreadMessageCount(), QStringLiteral("getUnreadMessageCount")); });
        co_return;
    }
    if (!HasBrowser() || !equalsUrl(webBrowser->url().toString(QUrl::FullyEncoded)))
        co_return;
    QPointer<BaseApp> self(this);
    const QVariant result = co_await Evaluate(QStringLiteral("window.Corvanti.getUnreadMessageCount();"));
    if (!self || m_disposed || isAbsent(result))
        co_return;
    QLocale locale;
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const int count = locale.toInt(result.toString().trimmed(), &ok);
    setUnreadMessageCount(ok ? count : 0);
}

QCoro::Task<QString> BaseApp::GetCurrentUserName()
{
    if (!HasBrowser())
        co_return QString();
    QPointer<BaseApp> self(this);
    const QVariant result = co_await Evaluate(QStringLiteral("window.Corvanti.currentUserName();"));
    if (!self || m_disposed)
        co_return QString();
    if (!isAbsent(result)) {
        const QString name = result.toString();
        if (!name.contains(QLatin1String("error"))) {
            setFinishLoadedApp(true);
            setCurrentUser(name);
        }
    }
    // A copy: co_return of a member moves from it here.
    QString current = m_CurrentUser;
    co_return current;
}

QCoro::Task<std::optional<QList<ContactUser>>> BaseApp::AllContacts()
{
    const QVariant result = co_await Evaluate(QStringLiteral("window.Corvanti.allContacts();"));
    if (isAbsent(result) || result.typeId() != QMetaType::QString)
        throw FormatException(QStringLiteral("the page gave no contact list"));
    Json::Value json;
    try {
        json = Json::parse(result.toString().toUtf8());
        if (json.is_null())
            co_return std::nullopt;
        if (!json.is_array())
            throw Json::JsonError("not an array");
        co_return Json::read<QList<ContactUser>>(json);
    } catch (const Json::JsonError &e) {
        throw FormatException(QStringLiteral("the page's contact list is not valid: ") + QString::fromUtf8(e.what()));
    } catch (const nlohmann::json::exception &e) {
        throw FormatException(QStringLiteral("the page's contact list is not valid: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> BaseApp::FocusWebInput()
{
    if (webBrowser)
        webBrowser->setFocus();
    co_await Evaluate(QStringLiteral("window.Corvanti.InputDomFocus();"));
}

QCoro::Task<void> BaseApp::SendEnter()
{
    if (webBrowser)
        webBrowser->setFocus();
    QPointer<BaseApp> self(this);
    QCoro::Task<QVariant> sending = Evaluate(QStringLiteral("window.Corvanti.SendWebMessage();"));
    co_await std::move(sending);
    if (!self || m_disposed || m_kept.isEmpty())
        co_return;
    // The text the user had left in the input goes back once the send has taken what we put there.
    const QDeadlineTimer deadline(std::chrono::seconds(3));
    while (!deadline.hasExpired()) {
        QCoro::Task<QVariant> reading = Evaluate(QStringLiteral("window.Corvanti.InputText();"));
        const QVariant shown = co_await std::move(reading);
        if (!self || m_disposed)
            co_return;
        if (isAbsent(shown) || shown.toString().trimmed().isEmpty()) {
            const QString kept = std::exchange(m_kept, QString());
            m_entered.clear();
            QCoro::Task<bool> entering = EnterText(kept);
            co_await std::move(entering);
            if (self)
                m_entered.clear();
            co_return;
        }
        QCoro::Task<void> pause = delayAsync(std::chrono::milliseconds(50));
        co_await std::move(pause);
        if (!self || m_disposed)
            co_return;
    }
}

QCoro::Task<void> BaseApp::ShowTransMsg(bool isshow, const QString &text)
{
    return EvaluateIgnoringResult(QStringLiteral("window.Corvanti.showTransMsg(") + PageScript::Bool(isshow) +
                                  QStringLiteral(", ") + PageScript::JsonString(text) + QStringLiteral(");"));
}

QCoro::Task<void> BaseApp::EvaluateIgnoringResult(QString code)
{
    co_await Evaluate(std::move(code));
}

void BaseApp::OnPlaceholderChanged()
{
    OnUiThread([this] { RunInFrame(QStringLiteral("window.Corvanti.OnPlaceholderChanged();")); });
}

void BaseApp::addAndSendMsgToChat(const QString &to, const QString &msg)
{
    OnUiThread([this, to, msg] {
        RunInFrame(PageScript::Call(QStringLiteral("window.Corvanti.addAndSendMsgToChat"), {to, msg}));
    });
}

// ---- putting text into the page ----

QCoro::Task<bool> BaseApp::EnterText(QString msg, QStringList sentAs)
{
    if (!HasBrowser())
        co_return false;
    QPointer<BaseApp> self(this);
    // What the user left in the input (a text whose send failed, one being written) is never
    // overwritten: it is kept and put back after the send of what goes in now (SendEnter). A text
    // that this send sends in another form (the typed text of a translation) is not: put back, it
    // would go a second time.
    QCoro::Task<QVariant> reading = Evaluate(QStringLiteral("window.Corvanti.InputText();"));
    const QVariant before = co_await std::move(reading);
    if (!self || m_disposed)
        co_return false;
    const auto holds = [&before](const QString &text) { return showsText(before, text); };
    const bool sentNow = holds(m_entered) || holds(msg) || std::any_of(sentAs.cbegin(), sentAs.cend(), holds);
    if (!isAbsent(before) && !before.toString().trimmed().isEmpty() && !sentNow)
        m_kept = before.toString();
    m_entered = msg;
    QCoro::Task<QVariant> inserting = Evaluate(QStringLiteral("window.Corvanti.InsertInputText(") +
                                               PageScript::JsonString(msg) + QStringLiteral(");"));
    const QVariant shown = co_await std::move(inserting);
    if (!self || m_disposed)
        co_return false;
    if (!showsText(shown, msg) && !isAbsent(shown)) {
        QCoro::Task<void> pasting = pasteAsync(msg);
        co_await std::move(pasting);
    }
    co_return true;
}

QCoro::Task<void> BaseApp::pasteAsync(QString msg)
{
    // The page's editor ignored the script's text: it gets it by paste, and the clipboard is
    // returned once the input shows it (or the page gave up on it).
    QPointer<BaseApp> self(this);
    ClipboardLoan loan;
    QGuiApplication::clipboard()->setText(msg);
    webBrowser->page()->triggerAction(QWebEnginePage::Paste);
    const QDeadlineTimer deadline(std::chrono::seconds(2));
    while (!deadline.hasExpired()) {
        QCoro::Task<QVariant> reading = Evaluate(QStringLiteral("window.Corvanti.InputText();"));
        const QVariant shown = co_await std::move(reading);
        if (!self || m_disposed || showsText(shown, msg))
            break;
        QCoro::Task<void> pause = delayAsync(std::chrono::milliseconds(50));
        co_await std::move(pause);
        if (!self || m_disposed)
            break;
    }
    loan.Return();
}

void BaseApp::SendMsg(const QString &msg)
{
    fireAndForget(sendMsgAsync(msg), QStringLiteral("SendMsg"));
}

QCoro::Task<void> BaseApp::sendMsgAsync(QString msg)
{
    QPointer<BaseApp> self(this);
    QCoro::Task<void> focusing = FocusWebInput();
    co_await std::move(focusing);
    if (!self)
        co_return;
    QCoro::Task<bool> entering = EnterText(msg);
    const bool entered = co_await std::move(entering);
    if (!self)
        co_return;
    if (entered) {
        QCoro::Task<void> hiding = ShowTransMsg(false, msg);
        co_await std::move(hiding);
    }
    // The page's own scripts see the new input before the send.
    QCoro::Task<void> pause = delayAsync(std::chrono::milliseconds(80));
    co_await std::move(pause);
    if (!self || m_disposed)
        co_return;
    QCoro::Task<void> sending = SendEnter();
    co_await std::move(sending);
}

QCoro::Task<bool> BaseApp::SetMessage(QString msg, QString originalText)
{
    // Taken at once: it belongs to this entry only.
    return setMessageAsync(std::move(msg), std::move(originalText), std::exchange(m_confirmedInput, QString()));
}

QCoro::Task<bool> BaseApp::setMessageAsync(QString msg, QString originalText, QString confirmedInput)
{
    QPointer<BaseApp> self(this);
    auto *vm = qobject_cast<BaseAppVM *>(m_dataContext.data());
    if (vm && vm->SendInterceptChinese() && Core::Utils::TranslateHelper::ContainsChinese(msg)) {
        try {
            vm->ForbidChineseInfo(msg);
        } catch (const std::exception &e) {
            Log::warning(QStringLiteral("ForbidChineseInfo: ") + describeException(e));
        }
        co_return false;
    }
    if (vm)
        vm->AddTmpMessage(originalText.isEmpty() ? msg : originalText, msg);
    QCoro::Task<void> confirming = EvaluateIgnoringResult(QStringLiteral("window.Corvanti.ConfirmationMessage='") +
                                                          PageScript::Quote(msg) + QStringLiteral("';"));
    co_await std::move(confirming);
    if (!self)
        co_return true;
    QCoro::Task<void> focusing = FocusWebInput();
    co_await std::move(focusing);
    if (!self)
        co_return true;
    QCoro::Task<bool> entering = EnterText(msg, {originalText, confirmedInput});
    const bool entered = co_await std::move(entering);
    if (!self || !entered)
        co_return true;
    QCoro::Task<void> showing = ShowTransMsg(true, msg);
    co_await std::move(showing);
    co_return true;
}

QCoro::Task<bool> BaseApp::TakesMessages()
{
    if (!HasBrowser() || m_disposed)
        co_return false;
    QPointer<BaseApp> self(this);
    // Without the product script nothing reaches the page; a page whose service script is known
    // and finds no message input is signed out (or shows no conversation).
    QCoro::Task<QVariant> reading =
        Evaluate(QStringLiteral("(function () { var c = window.Corvanti; if (!c || typeof c.InputText !== 'function') "
                                "return false; return c.adapter ? c.InputText() !== null : true; })();"));
    const QVariant answer = co_await std::move(reading);
    const bool takes = self && !m_disposed && answer.toBool();
    co_return takes;
}

QCoro::Task<void> BaseApp::SendAIMsg(QString msg, QString originalText)
{
    QPointer<BaseApp> self(this);
    QCoro::Task<bool> entering = SetMessage(msg, originalText);
    const bool entered = co_await std::move(entering);
    if (!entered || !self)
        co_return;
    QCoro::Task<void> sending = SendEnter();
    co_await std::move(sending);
}

void BaseApp::OnSendMsg(QObject *obj, const QVariant &eventArgs)
{
    Q_UNUSED(eventArgs);
    if (auto *reply = qobject_cast<ViewModel::QuickReplyItemVM *>(Controls::DataContextOf(obj)))
        SendMsg(reply->Content());
}

QPointer<Core::MyWebBrowser> BaseApp::TakeBrowserForClose()
{
    if (m_disposed)
        return webBrowser;
    m_disposed = true;
    if (webBrowser && webBrowser->HasBrowser())
        webBrowser->stop();
    return webBrowser;
}

QCoro::Task<void> BaseApp::EndClientAsync()
{
    co_return;
}

void BaseApp::CloseBrowser()
{
    if (m_disposed)
        return;
    // A page closed before it was built is closed too: a start queued for it, or a later showing,
    // builds nothing.
    m_disposed = true;
    if (!webBrowser)
        return;
    if (webBrowser->HasBrowser())
        webBrowser->stop();
    delete webBrowser.data();
}

} // namespace Corvanti::View
