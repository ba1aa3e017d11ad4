/*
 * Starts a backend in a temporary folder for each test, adds one owner account and points a set of
 * client services at its address. SetUp signs nobody in, so a test calls signIn() before it uses
 * anything that needs a session. What must outlive restart() has to be in the folder, since both
 * the backend and the services are built anew there. Mails arrive through a callback and are read
 * back with sent(), both under one mutex.
 */
#pragma once
// A backend stand-in (in this process) with the workstation's own backend services over one client.

#include "core/backend/ServiceCollectionExtensions.h"
#include "core/backend/impl/ServiceImpl.h"
#include "tests/standin/BackendStandIn.h"
#include "tests/support/TaskWait.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// GoogleTest finds this by the argument's type, so it must stay in the global namespace, where
// QString lives.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace Corvanti::Testing {

inline SupabaseClient::BackendSettings standInSettings(const QUrl &url)
{
    SupabaseClient::BackendSettings s;
    s.BaseAddress = url;
    s.PublishableKey = QString::fromLatin1(BackendStandIn::PublishableKey);
    s.SubAccountDomain = QString::fromLatin1(BackendStandIn::SubAccountDomain);
    return s;
}

// The services the workstation builds over one client, as the service container does.
struct Workstation {
    explicit Workstation(const QUrl &backend)
        : client(SupabaseClient::CreateBackendClient(standInSettings(backend))),
          auth(client),
          customers(client),
          replies(client),
          profiles(client),
          history(client),
          notices(client)
    {}
    // Declared before the services because members are initialised in this order and each service
    // takes the client. Sharing it lets a sign-in through auth serve the others.
    std::shared_ptr<SupabaseClient::BackendClient> client;
    SupabaseClient::Service::impl::AuthService auth;
    SupabaseClient::Service::impl::CusTomerService customers;
    SupabaseClient::Service::impl::QuickReplyService replies;
    SupabaseClient::Service::impl::UserProfilesService profiles;
    SupabaseClient::Service::impl::ChatHistoryService history;
    SupabaseClient::Service::impl::PromotionNoticeService notices;
};

struct Mail {
    QString to;
    QString subject;
    QString code;
};

class StandInTest : public ::testing::Test {
protected:
    static constexpr const char *Email = "owner@host.cn";
    static constexpr const char *Password = "pw-123456";

    void SetUp() override
    {
        backend = std::make_unique<BackendStandIn>(folder.path());
        backend->SetMailer([this](const QString &to, const QString &subject, const QString &code) {
            std::lock_guard lock(mailMutex);
            mails.append({to, subject, code});
        });
        backend->start();
        userId = backend->AddAccount(QString::fromLatin1(Email), QString::fromLatin1(Password));
        ws = std::make_unique<Workstation>(backend->url());
    }

    void signIn() { Testing::waitFor(ws->auth.SignIn(QString::fromLatin1(Email), QString::fromLatin1(Password))); }

    // The stand-in as the next start of the stand-in program finds it.
    void restart()
    {
        // The old backend must be gone before a new one opens the same folder. The address is read
        // again afterwards, and no mailer is set on the new backend.
        ws.reset();
        backend.reset();
        backend = std::make_unique<BackendStandIn>(folder.path());
        backend->start();
        ws = std::make_unique<Workstation>(backend->url());
    }

    QList<Mail> sent()
    {
        std::lock_guard lock(mailMutex);
        return mails;
    }

    // Declared before the backend, so it is destroyed after it.
    QTemporaryDir folder;
    std::unique_ptr<BackendStandIn> backend;
    std::unique_ptr<Workstation> ws;
    QString userId;
    std::mutex mailMutex;
    QList<Mail> mails;
};

} // namespace Corvanti::Testing
