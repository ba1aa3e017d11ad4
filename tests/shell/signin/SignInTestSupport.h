#pragma once
// The sign-in tests' common ground: a store in a temporary data folder, the backend stand-in and a
// backend client pointed at it, and view models over both whose messages are recorded.

#include "core/backend/ServiceCollectionExtensions.h"
#include "core/service/LocalServices.h"
#include "core/startup/App.h"
#include "core/state/CurrentUserUtil.h"
#include "core/state/Globals.h"
#include "core/store/DocumentStore.h"
#include "shell/signin/Login.h"
#include "shell/signin/SignInSettings.h"
#include "shell/signin/WelcomeVM.h"
#include "core/service/LocalServices.h"
#include "core/utils/IocUtil.h"
#include "tests/standin/BackendStandIn.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace Corvanti::Testing {

inline const QString kEmail = QStringLiteral("li.wei@host.cn");
inline const QString kPassword = QStringLiteral("s3cret-Passw0rd");

class SignInTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        backend.start();
        SupabaseClient::BackendSettings settings;
        settings.BaseAddress = backend.url();
        settings.PublishableKey = QString::fromLatin1(BackendStandIn::PublishableKey);
        settings.SubAccountDomain = QString::fromLatin1(BackendStandIn::SubAccountDomain);
        client = SupabaseClient::CreateBackendClient(settings);
        store = std::make_shared<Core::Store::DocumentStore>(storePath());
        // The main window that a sign-in opens reads the local services and the backend.
        auto &ioc = Core::Utils::IocUtil::Instance();
        ioc.Builder().AddSingleton<Core::Store::DocumentStore>(store);
        ioc.Builder().AddSingleton<SupabaseClient::BackendClient>(client);
        ioc.Builder().AddSingleton<Core::Service::IChatListService>(
            std::make_shared<Core::Service::ChatListService>(store));
        ioc.Builder().AddSingleton<Core::Service::ISystemSettingService>(
            std::make_shared<Core::Service::SystemSettingService>(store));
        ioc.Builder().AddSingleton<Core::Service::IAccessTokenService>(
            std::make_shared<Core::Service::AccessTokenService>(store));
        ioc.Builder().AddSingleton<Core::Service::IAppSuportListService>(
            std::make_shared<Core::Service::AppSuportListService>(store));
        ioc.RegisterServices();

        SignIn::SignInSettings signInSettings;
        signInSettings.PublicIpUrl = backend.url(QStringLiteral("/ip")).toString();
        signInSettings.PrivacyPolicyPath = QString::fromLatin1(SignIn::SignInSettings::DefaultPrivacyPolicyPath);
        SignIn::SignInSettings::SetCurrent(signInSettings);

        // Routes are not probed over the network here.
        auto &globals = Core::Utils::Globals::Instance();
        globals.SetRoutePinger([](QString) -> QCoro::Task<int> { co_return -1; });
        m_culture = globals.GlobalCultureName();
        resetUser();
    }

    void TearDown() override
    {
        resetUser();
        Core::Utils::Globals::Instance().setGlobalCultureName(m_culture);
        QCoreApplication::processEvents();
    }

    static void resetUser()
    {
        auto &user = Core::Utils::CurrentUserUtil::Instance();
        user.CurrentUser = {};
        user.setLandscapeMode(false);
        user.setDayMode(false);
        user.setIsGroupView(false);
    }

    QString storePath() const { return temp.file(QStringLiteral("store.db")); }

    SignIn::WelcomeServices services() const { return SignIn::WelcomeServices::Over(client, store); }

    std::unique_ptr<SignIn::WelcomeVM> makeVm()
    {
        auto vm = std::make_unique<SignIn::WelcomeVM>(services());
        vm->SetMessageSink([this](const QString &text) { messages.append(text); });
        return vm;
    }

    Core::Service::AccessTokenService logins() const { return Core::Service::AccessTokenService(store); }

    // A saved login as an earlier sign-in would have left it.
    Core::Models::AccessTokenModel savedLogin(const QString &name, const QString &access, const QString &refresh,
                                              bool autoLogin, const QString &password = {}) const
    {
        Core::Models::AccessTokenModel login;
        login.ID = login.UserName = name;
        login.userId = backend.UserId(name);
        login.AccessToken = access;
        login.RefreshToken = refresh;
        login.AutoLogin = autoLogin;
        login.RememberPassword = !password.isEmpty();
        login.Password = password;
        login.LastUpdateTime = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
        return login;
    }

    // Every byte the store has on disk (the file and its write-ahead log).
    QByteArray storeBytes() const
    {
        QByteArray all;
        for (const QString &suffix : {QString(), QStringLiteral("-wal")}) {
            QFile f(storePath() + suffix);
            if (f.open(QIODevice::ReadOnly))
                all += f.readAll();
        }
        return all;
    }

    TempDataDir temp;
    mutable BackendStandIn backend;
    std::shared_ptr<SupabaseClient::BackendClient> client;
    std::shared_ptr<Core::Store::DocumentStore> store;
    QStringList messages;

private:
    QString m_culture;
};

// The sign-in window as the start-up opens it, over a view model of the fixture.
class LoginWindowFixture : public SignInTest {
protected:
    void TearDown() override
    {
        login.reset();
        while (QWidget *main = Core::App::FindMainWindow())
            delete main;
        vm.reset();
        SignInTest::TearDown();
    }

    // After its first initialisation (the automatic sign-in) has run.
    SignIn::Login &open()
    {
        vm = makeVm();
        login = std::make_unique<SignIn::Login>(vm.get());
        login->SetExitHandler([this](int code) { exitCodes.append(code); });
        login->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(login.get()));
        EXPECT_TRUE(waitUntil([&] { return login->IsInitialized(); }));
        return *login;
    }

    template <typename T = QWidget>
    T *find(const char *name) const
    {
        T *found = login->findChild<T *>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }

    QStringList visibleTexts() const
    {
        QStringList texts;
        for (QLabel *l : login->findChildren<QLabel *>())
            if (l->isVisible() && !l->text().isEmpty())
                texts << l->text();
        for (QAbstractButton *b : login->findChildren<QAbstractButton *>())
            if (b->isVisible() && !b->text().isEmpty()) {
                // A text cut to its room is read whole from its tooltip.
                const bool cut = b->text().contains(QChar(0x2026)) && !b->toolTip().isEmpty();
                texts << (cut ? b->toolTip() : b->text());
            }
        return texts;
    }

    std::unique_ptr<SignIn::WelcomeVM> vm;
    std::unique_ptr<SignIn::Login> login;
    QList<int> exitCodes;
};

} // namespace Corvanti::Testing
