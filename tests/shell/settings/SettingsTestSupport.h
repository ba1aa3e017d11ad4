#pragma once
// A real store in a temporary data folder, the container holding the local services and the
// settings view models, a signed-in user, and recorded message boxes.

#include "core/service/LocalServices.h"
#include "core/state/CurrentAppUtil.h"
#include "core/state/CurrentUserUtil.h"
#include "core/store/DocumentStore.h"
#include "core/utils/IocUtil.h"
#include "shell/settings/SettingsPrompts.h"
#include "shell/settings/SettingsServices.h"
#include "shell/settings/SystemSettingCenterVM.h"
#include "shell/signin/SignInSettings.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace Corvanti::Testing {

struct Shown {
    QString text;
    QString caption;
};

class SettingsTest : public ::testing::Test {
protected:
    static constexpr const char *UserId = "user-1";

    void SetUp() override
    {
        store = std::make_shared<Core::Store::DocumentStore>(temp.file(QStringLiteral("store.db")));
        chats = std::make_shared<Core::Service::ChatListService>(store);
        settings = std::make_shared<Core::Service::SystemSettingService>(store);
        proxies = std::make_shared<Core::Service::SystemProxyService>(store);
        auto &ioc = Core::Utils::IocUtil::Instance();
        ioc.Builder().AddSingleton<Core::Store::DocumentStore>(store);
        ioc.Builder().AddSingleton<Core::Service::IChatListService>(chats);
        ioc.Builder().AddSingleton<Core::Service::ISystemSettingService>(settings);
        ioc.Builder().AddSingleton<Core::Service::ISystemProxyService>(proxies);
        ioc.Builder().AddSingleton<Core::Service::IAppSuportListService>(
            std::make_shared<Core::Service::AppSuportListService>(store));
        Settings::AddSettingsViewModels(ioc.Builder());
        ioc.RegisterServices();
        auto &user = Core::Utils::CurrentUserUtil::Instance();
        user.CurrentUser = {};
        user.CurrentUser.ID = QStringLiteral("login-1");
        user.CurrentUser.userId = QString::fromLatin1(UserId);
        Core::Utils::CurrentAppUtil::Instance().setApp(nullptr);
        echo.route("GET", "/ip", HttpResponse::text(200, "203.0.113.7\n"));
        echo.start();
        SignIn::SignInSettings signIn;
        signIn.PublicIpUrl = echo.url(QStringLiteral("/ip")).toString();
        SignIn::SignInSettings::SetCurrent(signIn);
        Settings::SettingsPrompts::SetHandlers(
            [this](const QString &text, const QString &caption) {
                shown.append({text, caption});
            },
            [this](const QString &text, const QString &) {
                asked << text;
                return answer;
            });
    }

    void TearDown() override
    {
        Settings::SettingsPrompts::SetHandlers({}, {});
        Core::Utils::CurrentAppUtil::Instance().setApp(nullptr);
        QApplication::processEvents();
    }

    QString dataRoot() const { return temp.dataHome() + QStringLiteral("/Brevanto"); }

    static void writeFile(const QString &path, qint64 size)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
    }

    void addAccount(const QString &id)
    {
        Core::Models::ChatListModel row;
        row.ID = id;
        row.UserId = QString::fromLatin1(UserId);
        row.AppType = QStringLiteral("WhatsApp");
        chats->AddChat(row);
    }

    TempDataDir temp;
    std::shared_ptr<Core::Store::DocumentStore> store;
    std::shared_ptr<Core::Service::ChatListService> chats;
    std::shared_ptr<Core::Service::SystemSettingService> settings;
    std::shared_ptr<Core::Service::SystemProxyService> proxies;
    LocalHttpServer echo;
    QList<Shown> shown;
    QStringList asked;
    bool answer = true;
};

} // namespace Corvanti::Testing
