#include "shell/signin/WelcomeVM.h"

#include "common/Errors.h"
#include "common/Logging.h"
#include "common/http/Client.h"
#include "common/http/Url.h"
#include "core/backend/Services.h"
#include "core/backend/impl/ServiceImpl.h"
#include "core/i18n/T.h"
#include "core/service/LocalServices.h"
#include "core/startup/LastChoices.h"
#include "core/state/CurrentUserUtil.h"
#include "core/state/Globals.h"
#include "core/utils/IocUtil.h"
#include "shell/controls/ControlBase.h"
#include "shell/signin/SignInSettings.h"

#include <QDateTime>
#include <QMessageBox>
#include <QPointer>
#include <QSysInfo>

#include <algorithm>
#include <utility>

namespace Corvanti::SignIn {

using Core::Models::AccessTokenModel;
using Core::Models::SystemSettingModel;
using Core::Utils::CurrentUserUtil;
using Core::Utils::Globals;
using SupabaseClient::Session;

namespace {

const QString LoginSection = QStringLiteral("Login");
constexpr std::chrono::milliseconds PublicAddressTimeout{5000};
constexpr qsizetype PublicAddressLimit = 1024;

void standardMessageBox(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, QString(), text);
    box.exec();
}

// Detached: the left column rebuilds after the sign-in has gone on.
void reloadAppListLater(CurrentUserUtil &user, bool groupView)
{
    QMetaObject::invokeMethod(
        &user,
        [groupView] {
            try {
                CurrentUserUtil::Instance().ReloadAppList(groupView);
            } catch (const std::exception &e) {
                Log::warning(QStringLiteral("ReloadAppList: %1").arg(describeException(e)));
            }
        },
        Qt::QueuedConnection);
}

} // namespace

WelcomeItemVM::WelcomeItemVM(const AccessTokenModel &login, QObject *parent) : ObservableObject(parent)
{
    m_UserName = login.UserName;
    m_LastUpdateTime = FormatTime(login.LastUpdateTime);
}

QString WelcomeItemVM::FormatTime(qint64 unixMs)
{
    return QDateTime::fromMSecsSinceEpoch(unixMs).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

WelcomeServices WelcomeServices::FromContainer()
{
    auto &ioc = Core::Utils::IocUtil::Instance();
    return Over(ioc.Resolve<SupabaseClient::BackendClient>(), ioc.Resolve<Core::Store::DocumentStore>());
}

WelcomeServices WelcomeServices::Over(std::shared_ptr<SupabaseClient::BackendClient> backend,
                                      std::shared_ptr<Core::Store::DocumentStore> store)
{
    if (!backend)
        throw InvalidOperationException(QStringLiteral("the backend client is not registered"));
    WelcomeServices s;
    s.Backend = backend;
    s.Auth = std::make_shared<SupabaseClient::Service::impl::AuthService>(backend);
    s.UserProfiles = std::make_shared<SupabaseClient::Service::impl::UserProfilesService>(backend);
    s.AccessTokens = std::make_shared<Core::Service::AccessTokenService>(store);
    s.SystemSettings = std::make_shared<Core::Service::SystemSettingService>(store);
    return s;
}

WelcomeVM::WelcomeVM(QObject *parent) : WelcomeVM(WelcomeServices::FromContainer(), parent) {}

WelcomeVM::WelcomeVM(WelcomeServices services, QObject *parent)
    : ObservableObject(parent), m_services(std::move(services)), m_showMessage(standardMessageBox)
{
    setemailLoginPanel(true);
    setemailPanel(true);
    setFoeGetPasswordEmailPanel(true);

    Globals::Instance().getRootes();

    const QList<AccessTokenModel> logins = m_services.AccessTokens->GetAccessTokenModelList();
    setUserNameList({});
    LoadData(logins);

    m_userLogin = m_services.AccessTokens->GetUuidByLastUpdateTime();
    if (m_userLogin) {
        if (const auto newest = m_services.AccessTokens->accessTokenModel(*m_userLogin)) {
            setUserName(newest->UserName);
            if (newest->RememberPassword) {
                setPassword(newest->Password);
                setRememberPassword(true);
            }
        }
    }
    followTokenRefresh();
}

WelcomeVM::~WelcomeVM() = default;

void WelcomeVM::ShowMessage(const QString &text) const
{
    if (m_showMessage)
        m_showMessage(text);
}

void WelcomeVM::appendRow(const AccessTokenModel &login)
{
    QList<QObject *> rows = UserNameList();
    rows.append(new WelcomeItemVM(login, this));
    setUserNameList(rows);
}

void WelcomeVM::LoadData(QList<AccessTokenModel> logins)
{
    std::stable_sort(logins.begin(), logins.end(), [](const AccessTokenModel &a, const AccessTokenModel &b) {
        return a.LastUpdateTime > b.LastUpdateTime;
    });
    QList<QObject *> rows = UserNameList();
    for (const AccessTokenModel &login : logins)
        rows.append(new WelcomeItemVM(login, this));
    setUserNameList(rows);
}

void WelcomeVM::selectEdRememberPassword()
{
    if (!AutoLogin())
        setRememberPassword(true);
}

void WelcomeVM::RemoveUserItem(QObject *sender, const QVariant &)
{
    if (!sender || !sender->inherits("QLabel"))
        return;
    auto *row = qobject_cast<WelcomeItemVM *>(Controls::DataContextOf(sender));
    if (!row)
        return;
    if (const auto saved = m_services.AccessTokens->GetAccessTokenModel(row->UserName()))
        m_services.AccessTokens->DeleteAccessToken(*saved);
    QList<QObject *> rows = UserNameList();
    rows.removeAll(row);
    setUserNameList(rows);
    row->deleteLater();
}

QCoro::Task<bool> WelcomeVM::SignIn()
{
    if (!IsCheckedAgree()) {
        ShowMessage(Core::Utils::T::L(LoginSection, QStringLiteral("请先勾选并同意")));
        co_return false;
    }
    const QString userName = UserName();
    const QString password = Password();
    const bool remember = RememberPassword();
    const bool autoLogin = AutoLogin();
    auto auth = m_services.Auth;
    auto profiles = m_services.UserProfiles;
    auto logins = m_services.AccessTokens;
    QString failure;
    try {
        const Session session = co_await auth->SignIn(userName, password);
        const std::optional<AccessTokenModel> earlier = logins->accessTokenModel(userName);

        AccessTokenModel record;
        record.LastUpdateTime = QDateTime::currentMSecsSinceEpoch();
        record.ID = userName;
        record.UserName = userName;
        record.userId = session.user.Id;
        record.AccessToken = session.AccessToken;
        record.RefreshToken = session.RefreshToken;
        record.RememberPassword = remember;
        record.AutoLogin = autoLogin;
        record.Password = remember ? password : QString();
        if (earlier) {
            logins->UpdateAccessToken(record);
        } else {
            logins->AddAccessToken(record);
            appendRow(record);
        }

        const QString userId = record.userId;
        const auto profile = co_await profiles->UserProfilesModelById(userId);
        if (profile)
            record.parent = profile->parent.value_or(QString());
        CurrentUserUtil::Instance().CurrentUser = record;
        applyUserSettings(userId);
        co_await UpdateUserClientInfoAsync(userId);
        co_return true;
    } catch (const std::exception &e) {
        failure = SignInFailureText(e);
        Log::warning(QStringLiteral("sign-in failed: ") + describeException(e));
    }
    ShowMessage(failure);
    co_return false;
}

QString WelcomeVM::SignInFailureText(const std::exception &e)
{
    // A sentence of the interface, never the developer's wording of the cause (that goes to the log).
    const QString cause = describeException(e);
    const char *text = "登录失败，请稍后重试。";
    const auto *request = dynamic_cast<const HttpRequestException *>(&e);
    if (cause.contains(QLatin1String("Invalid login credentials")))
        text = "用户名或密码错误！";
    else if (dynamic_cast<const Http::AddressException *>(&e) || cause.contains(QLatin1String("is not configured")))
        text = "服务器地址未配置，无法登录。";
    else if (request && request->StatusCode() == 0)
        text = "无法连接服务器，请检查网络后重试。";
    else if (request)
        text = "服务器拒绝了登录，请稍后重试。";
    return Core::Utils::T::L(LoginSection, QString::fromUtf8(text));
}

void WelcomeVM::applyUserSettings(const QString &userId)
{
    auto &user = CurrentUserUtil::Instance();
    if (auto setting = m_services.SystemSettings->GetSystemSetting(userId)) {
        user.setLandscapeMode(setting->LandscapeMode);
        // The look the user chose on the sign-in window just now is the newest choice and is kept;
        // otherwise the look the user chose before comes back, in both windows. A record that holds
        // no chosen look leaves the look in force.
        if (m_lookChosen) {
            setting->DayMode = LightOrDark();
            setting->LookChosen = true;
            m_services.SystemSettings->UpdateSystemSetting(*setting);
        } else if (setting->LookChosen) {
            setLightOrDark(setting->DayMode);
            Core::LastChoices::KeepDayMode(setting->DayMode);
        }
        m_lookChosen = false;
        user.setDayMode(LightOrDark());
        user.setIsGroupView(setting->IsGroupView);
        reloadAppListLater(user, setting->IsGroupView);
        if (!setting->GlobalCultureName.isEmpty()) {
            Globals::Instance().setGlobalCultureName(setting->GlobalCultureName);
            Core::LastChoices::KeepCulture(setting->GlobalCultureName);
        }
        return;
    }
    // A user without settings of its own starts with the look in force, and the left column is
    // built for this user (never the one of whoever signed in before, with that user's counts).
    user.setDayMode(LightOrDark());
    SystemSettingModel created;
    created.LastUpdateTime = QDateTime::currentMSecsSinceEpoch();
    created.LandscapeMode = user.LandscapeMode();
    created.DayMode = LightOrDark();
    created.LookChosen = std::exchange(m_lookChosen, false);
    created.ID = userId;
    created.UserId = userId;
    created.IsGroupView = user.IsGroupView();
    m_services.SystemSettings->AddSystemSetting(created);
    reloadAppListLater(user, created.IsGroupView);
}

void WelcomeVM::ChooseLightOrDark(bool light)
{
    setLightOrDark(light);
    m_lookChosen = true;
    Core::LastChoices::KeepDayMode(light);
}

QCoro::Task<bool> WelcomeVM::AutoLoginAsync()
{
    bool signedIn = false;
    try {
        signedIn = co_await autoLogin();
    } catch (const std::exception &e) {
        // The sign-in page stays; nothing is shown for a failed automatic sign-in.
        Log::warning(QStringLiteral("AutoLoginAsync: %1").arg(describeException(e)));
    }
    co_return signedIn;
}

void WelcomeVM::SignedOut()
{
    setAutoLogin(false);
    const AccessTokenModel &current = CurrentUserUtil::Instance().CurrentUser;
    if (current.ID.isEmpty())
        return;
    std::optional<AccessTokenModel> saved = m_services.AccessTokens->accessTokenModel(current.ID);
    if (!saved || !saved->AutoLogin)
        return;
    saved->AutoLogin = false;
    m_services.AccessTokens->UpdateAccessToken(*saved);
}

QCoro::Task<bool> WelcomeVM::autoLogin()
{
    if (!m_userLogin)
        co_return false;
    auto logins = m_services.AccessTokens;
    auto auth = m_services.Auth;
    auto profiles = m_services.UserProfiles;
    const std::optional<AccessTokenModel> stored = logins->accessTokenModel(*m_userLogin);
    if (!stored || !stored->AutoLogin)
        co_return false;
    co_await Globals::Instance().AutoUpdate();
    if (stored->AccessToken.isEmpty())
        co_return false;

    const QString accessToken = stored->AccessToken;
    const QString refreshToken = stored->RefreshToken;
    const std::optional<Session> refreshed = co_await refreshedSession(accessToken, refreshToken);
    if (refreshed) {
        AccessTokenModel record = *stored;
        // Backends rotate refresh tokens: the renewed pair is the one that works next time.
        record.AccessToken = refreshed->AccessToken;
        record.RefreshToken = refreshed->RefreshToken;
        if (record.AccessToken != stored->AccessToken || record.RefreshToken != stored->RefreshToken)
            logins->UpdateAccessToken(record);
        CurrentUserUtil::Instance().CurrentUser = record;
        const QString userId = record.userId;
        applyUserSettings(userId);
        co_await UpdateUserClientInfoAsync(userId);
        co_return true;
    }

    const QString userName = stored->UserName;
    const QString password = stored->Password;
    const Session session = co_await auth->SignIn(userName, password);
    AccessTokenModel record;
    record.LastUpdateTime = QDateTime::currentMSecsSinceEpoch();
    record.ID = userName;
    record.UserName = userName;
    record.Password = password;
    record.RememberPassword = stored->RememberPassword;
    record.userId = session.user.Id;
    record.AccessToken = session.AccessToken;
    record.RefreshToken = session.RefreshToken;
    const QString userId = record.userId;
    const auto profile = co_await profiles->UserProfilesModelById(userId);
    if (profile)
        record.parent = profile->parent.value_or(QString());
    record.AutoLogin = stored->AutoLogin;
    CurrentUserUtil::Instance().CurrentUser = record;
    logins->UpdateAccessToken(record);
    applyUserSettings(userId);
    co_await UpdateUserClientInfoAsync(userId);
    co_return true;
}

QCoro::Task<std::optional<Session>> WelcomeVM::refreshedSession(QString accessToken, QString refreshToken)
{
    auto auth = m_services.Auth;
    std::optional<Session> result;
    try {
        const Session session = co_await auth->RefreshSession(accessToken, refreshToken);
        if (!session.AccessToken.isEmpty() && !session.user.Id.isEmpty() && !session.user.Email.isEmpty())
            result = session;
    } catch (const std::exception &e) {
        Log::info(QStringLiteral("the saved session is no longer accepted: %1").arg(describeException(e)));
    }
    co_return result;
}

QCoro::Task<std::optional<QString>> WelcomeVM::IsTokenValidAsync(QString accessToken, QString refreshToken)
{
    const std::optional<Session> session = co_await refreshedSession(accessToken, refreshToken);
    std::optional<QString> token;
    if (session)
        token = session->AccessToken;
    co_return token;
}

void WelcomeVM::followTokenRefresh()
{
    if (!m_services.Backend)
        return;
    connect(m_services.Backend.get(), &SupabaseClient::BackendClient::AuthStateChanged, this,
            [this](SupabaseClient::AuthState state) {
                if (state != SupabaseClient::AuthState::TokenRefreshed)
                    return;
                const auto session = m_services.Backend->CurrentSession();
                AccessTokenModel &current = CurrentUserUtil::Instance().CurrentUser;
                if (!session || current.userId.isEmpty() || session->user.Id != current.userId)
                    return;
                current.AccessToken = session->AccessToken;
                current.RefreshToken = session->RefreshToken;
                try {
                    auto saved = m_services.AccessTokens->accessTokenModel(current.ID);
                    if (!saved || saved->userId != current.userId)
                        return;
                    saved->AccessToken = session->AccessToken;
                    saved->RefreshToken = session->RefreshToken;
                    m_services.AccessTokens->UpdateAccessToken(*saved);
                } catch (const std::exception &e) {
                    Log::tellUser(QStringLiteral("The renewed sign-in was not saved, so the next start may ask for it again: %1.")
                                      .arg(describeException(e)));
                }
            });
}

QString WelcomeVM::OperatingSystemDescription()
{
    return QStringLiteral("%1 %2 (%3)")
        .arg(QSysInfo::kernelType(), QSysInfo::kernelVersion(), QSysInfo::prettyProductName());
}

QCoro::Task<QString> WelcomeVM::publicAddress()
{
    const QString url = SignInSettings::Current().PublicIpUrl;
    QString address;
    if (url.isEmpty())
        co_return address;
    Http::Request request;
    request.url = QUrl(url);
    request.timeout = PublicAddressTimeout;
    request.redirects = Http::Redirects::NoLessSafe;
    request.bodyLimit = PublicAddressLimit;
    const Http::Response response = co_await Http::SendAsync(nullptr, std::move(request));
    if (response.IsSuccess())
        address = QString::fromUtf8(response.body).trimmed();
    co_return address;
}

QCoro::Task<void> WelcomeVM::UpdateUserClientInfoAsync(QString userId)
{
    if (userId.isEmpty())
        co_return;
    auto profiles = m_services.UserProfiles;
    QString address;
    try {
        address = co_await publicAddress();
    } catch (const std::exception &e) {
        Log::info(QStringLiteral("no public address: %1").arg(describeException(e)));
    }
    const QString version = QString::fromLatin1(Globals::SOFTWARE_VERSION);
    const QString system = OperatingSystemDescription();
    try {
        co_await profiles->UpdateClientInfo(userId, version, system, address);
    } catch (const std::exception &e) {
        Log::info(QStringLiteral("the client information was not reported: %1").arg(describeException(e)));
    }
}

} // namespace Corvanti::SignIn
