#pragma once
// The view model of the sign-in window: the fields of its four pages, the remembered logins, the
// password sign-in, the automatic sign-in at start, sign-up with a one-time code and the password
// reset. One instance lives for the whole process.

#include "common/viewmodel/ObservableObject.h"
#include "core/models/LocalModels.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace Corvanti::SupabaseClient {
class BackendClient;
struct Session;
namespace Service {
class IAuthService;
class IUserProfilesService;
} // namespace Service
} // namespace Corvanti::SupabaseClient

namespace Corvanti::Core::Service {
class IAccessTokenService;
class ISystemSettingService;
} // namespace Corvanti::Core::Service

namespace Corvanti::Core::Store {
class DocumentStore;
} // namespace Corvanti::Core::Store

namespace Corvanti::SignIn {

// One remembered login of the drop-down.
class WelcomeItemVM : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QString UserName READ UserName WRITE setUserName)
    Q_PROPERTY(QString LastUpdateTime READ LastUpdateTime WRITE setLastUpdateTime)
    CORVANTI_OBSERVABLE(QString, UserName)
    CORVANTI_OBSERVABLE(QString, LastUpdateTime)
public:
    explicit WelcomeItemVM(QObject *parent = nullptr) : ObservableObject(parent) {}
    WelcomeItemVM(const Core::Models::AccessTokenModel &login, QObject *parent);

    // Unix milliseconds as local "yyyy-MM-dd HH:mm:ss".
    static QString FormatTime(qint64 unixMs);
};

// What the view model works with. The backend client is the one of the process; the other services
// are its own instances.
struct WelcomeServices {
    std::shared_ptr<SupabaseClient::BackendClient> Backend;
    std::shared_ptr<SupabaseClient::Service::IAuthService> Auth;
    std::shared_ptr<SupabaseClient::Service::IUserProfilesService> UserProfiles;
    std::shared_ptr<Core::Service::IAccessTokenService> AccessTokens;
    std::shared_ptr<Core::Service::ISystemSettingService> SystemSettings;

    // The backend client from the service container; the rest made over it and the process's store.
    static WelcomeServices FromContainer();
    // The same services over a given client and store.
    static WelcomeServices Over(std::shared_ptr<SupabaseClient::BackendClient> backend,
                                std::shared_ptr<Core::Store::DocumentStore> store);
};

class WelcomeVM : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QList<QObject *> UserNameList READ UserNameList WRITE setUserNameList)
    Q_PROPERTY(bool LightOrDark READ LightOrDark WRITE setLightOrDark)
    Q_PROPERTY(QString UserName READ UserName WRITE setUserName)
    Q_PROPERTY(QString Password READ Password WRITE setPassword)
    Q_PROPERTY(QString ResUserName READ ResUserName WRITE setResUserName)
    Q_PROPERTY(QString ResPassword READ ResPassword WRITE setResPassword)
    Q_PROPERTY(QString ResCode READ ResCode WRITE setResCode)
    Q_PROPERTY(QString ResPassword2 READ ResPassword2 WRITE setResPassword2)
    Q_PROPERTY(QString ForGetUserName READ ForGetUserName WRITE setForGetUserName)
    Q_PROPERTY(bool emailPanel READ emailPanel WRITE setemailPanel)
    Q_PROPERTY(bool FoeGetPasswordEmailPanel READ FoeGetPasswordEmailPanel WRITE setFoeGetPasswordEmailPanel)
    Q_PROPERTY(bool emailLoginPanel READ emailLoginPanel WRITE setemailLoginPanel)
    Q_PROPERTY(bool RememberPassword READ RememberPassword WRITE setRememberPassword)
    Q_PROPERTY(bool AutoLogin READ AutoLogin WRITE setAutoLogin)
    Q_PROPERTY(bool IsCheckedAgree READ IsCheckedAgree WRITE setIsCheckedAgree)
    Q_PROPERTY(bool ResIsCheckedAgree READ ResIsCheckedAgree WRITE setResIsCheckedAgree)
    CORVANTI_OBSERVABLE(QList<QObject *>, UserNameList)
    CORVANTI_OBSERVABLE(QString, UserName)
    CORVANTI_OBSERVABLE(QString, Password)
    CORVANTI_OBSERVABLE(QString, ResUserName)
    CORVANTI_OBSERVABLE(QString, ResPassword)
    CORVANTI_OBSERVABLE(QString, ResCode)
    CORVANTI_OBSERVABLE(QString, ResPassword2)
    CORVANTI_OBSERVABLE(QString, ForGetUserName)
    CORVANTI_OBSERVABLE(bool, emailPanel)
    CORVANTI_OBSERVABLE(bool, FoeGetPasswordEmailPanel)
    CORVANTI_OBSERVABLE(bool, emailLoginPanel)
    CORVANTI_OBSERVABLE(bool, RememberPassword)
    CORVANTI_OBSERVABLE(bool, AutoLogin)
    CORVANTI_OBSERVABLE(bool, IsCheckedAgree)
    CORVANTI_OBSERVABLE(bool, ResIsCheckedAgree)
public:
    // Where a message goes: the standard message box with the text alone, unless replaced.
    using MessageSink = std::function<void(const QString &text)>;

    explicit WelcomeVM(QObject *parent = nullptr);
    explicit WelcomeVM(WelcomeServices services, QObject *parent = nullptr);
    ~WelcomeVM() override;

    bool LightOrDark() const { return m_LightOrDark; }
    void setLightOrDark(bool light) { SetProperty(m_LightOrDark, light, "LightOrDark"); }
    // The user's own switch on the sign-in window: the look of the next start, and of the user who
    // signs in now.
    void ChooseLightOrDark(bool light);

    void SetMessageSink(MessageSink sink) { m_showMessage = std::move(sink); }
    void ShowMessage(const QString &text) const;

    // Appends one row per saved login, the most recently used first.
    void LoadData(QList<Core::Models::AccessTokenModel> logins);
    // Ticking automatic sign-in also ticks remember-password.
    Q_INVOKABLE void selectEdRememberPassword();
    // Removes the row whose delete icon (a text element) was the sender, and its saved login.
    Q_INVOKABLE void RemoveUserItem(QObject *sender, const QVariant &eventArgs = {});

    QCoro::Task<bool> SignIn();
    QCoro::Task<bool> AutoLoginAsync();
    // The user signed out: the next start does not sign in by itself, and the box says so.
    void SignedOut();
    // A fresh access token when the two tokens still give a session; nothing otherwise.
    QCoro::Task<std::optional<QString>> IsTokenValidAsync(QString accessToken, QString refreshToken);
    // Reports version, operating system and public address to the user's profile; never fails.
    QCoro::Task<void> UpdateUserClientInfoAsync(QString userId);

    // What the sign-in needs before anything is shown or sent: the agreement, a name and a password.
    bool SignInCheck();
    bool EmailSignUpCheck();
    QCoro::Task<bool> EmailSignUp();
    QCoro::Task<bool> SignInWithOtp();
    QCoro::Task<bool> EmailVerifyOTP();
    QCoro::Task<bool> ResetPasswordForEmail();

    enum class Operation { EmailSignUp, SignInWithOtp, EmailVerifyOTP, ResetPasswordForEmail };
    // What a failure of the operation shows for an error message; nothing when it shows nothing.
    static std::optional<QString> ErrorMessage(Operation operation, const QString &message);

    // What a failed sign-in shows for its failure: a sentence in the interface language.
    static QString SignInFailureText(const std::exception &e);
    // Shown when a verified code gives no session to sign in with.
    static constexpr const char *NoSessionMessage = "未能登录，请使用邮箱和密码登录！";
    // The operating-system description sent with the client information.
    static QString OperatingSystemDescription();

private:
    void appendRow(const Core::Models::AccessTokenModel &login);
    void applyUserSettings(const QString &userId);
    QCoro::Task<std::optional<SupabaseClient::Session>> refreshedSession(QString accessToken, QString refreshToken);
    QCoro::Task<bool> autoLogin();
    QCoro::Task<QString> publicAddress();
    // Keeps the signed-in user's record and saved login on the tokens the backend client renews.
    void followTokenRefresh();

    WelcomeServices m_services;
    std::optional<QString> m_userLogin;
    bool m_LightOrDark = true;
    bool m_lookChosen = false; // the switch was pressed since the window was last signed in from
    MessageSink m_showMessage;
};

} // namespace Corvanti::SignIn
