#pragma once
// A backend stand-in on 127.0.0.1 and a client pointed at it.

#include "core/backend/ServiceCollectionExtensions.h"
#include "core/backend/impl/ServiceImpl.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TaskWait.h"

#include <gtest/gtest.h>

#include <memory>

#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace Corvanti::Testing {

inline const QString kPublishableKey = QStringLiteral("sb_publishable_Ab3dE5gH7jK9mN1pQ3sT5vX7zA9cE1g");
inline const QString kSubAccountDomain = QStringLiteral("team.brevanto.test");
inline const QString kUserId = QStringLiteral("5b1c4a52-8f1e-4d7b-9a11-3f0a2c6d7e81");

inline QByteArray sessionJson(const QByteArray &access, const QByteArray &refresh, int expiresIn,
                              const QString &userId = kUserId, const QString &email = QStringLiteral("me@host.cn"))
{
    return "{\"access_token\":\"" + access +
           "\",\"token_type\":\"bearer\",\"expires_in\":" + QByteArray::number(expiresIn) + ",\"refresh_token\":\"" +
           refresh + "\",\"user\":{\"id\":\"" + userId.toUtf8() + "\",\"email\":\"" + email.toUtf8() + "\"}}";
}

// An access token whose only claim of interest is its expiry.
inline QString jwtExpiringAt(qint64 unixSeconds)
{
    const auto part = [](const QByteArray &json) {
        return json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    return QString::fromLatin1(part("{\"alg\":\"HS256\",\"typ\":\"JWT\"}") + '.' +
                               part("{\"sub\":\"x\",\"exp\":" + QByteArray::number(unixSeconds) + "}") + ".c2ln");
}

inline Json::Value jsonOf(const QByteArray &body)
{
    return Json::parse(body);
}

class BackendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.start();
        client = SupabaseClient::CreateBackendClient(settings());
    }

    SupabaseClient::BackendSettings settings() const
    {
        SupabaseClient::BackendSettings s;
        s.BaseAddress = server.url(QStringLiteral("/"));
        s.PublishableKey = kPublishableKey;
        s.SubAccountDomain = kSubAccountDomain;
        return s;
    }

    void signIn(const QString &userId = kUserId, const QString &email = QStringLiteral("me@host.cn"))
    {
        server.route("POST", "/auth/v1/token",
                     HttpResponse::json(200, sessionJson("tok-1", "ref-1", 3600, userId, email)));
        Corvanti::Testing::waitFor(client->SignInWithPassword(email, QStringLiteral("pw")));
        server.clearRequests();
    }

    HttpRequest onlyRequest() const
    {
        const auto all = server.requests();
        EXPECT_EQ(all.size(), 1);
        return all.isEmpty() ? HttpRequest{} : all.first();
    }

    LocalHttpServer server;
    std::shared_ptr<SupabaseClient::BackendClient> client;
};

} // namespace Corvanti::Testing
