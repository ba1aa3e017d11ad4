#pragma once
// A group handler on the official profile over real parts: a SQLCipher store in a temporary folder,
// the stand-in protocol library for the group keys, the groups service and CDN 0 as a local HTTPS
// server, and the chat-service calls (credentials, sends) through recording chat connections.

#include "BuildPaths.h"
#include "client/client/groups/GroupV2SyncHandler.h"
#include "client/core/models/AccountCredentials.h"
#include "client/librovozi/native/LibRovoziNative.h"
#include "client/librovozi/zk/GroupV2Native.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/SqliteMessageStore.h"
#include "tests/client/net/rest/RestTestSupport.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"

#include "Groups.pb.h"

#include <QFile>
#include <QMap>

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

namespace GroupTesting {

using namespace Quelvan;
using Corvanti::Testing::HttpRequest;
using Corvanti::Testing::HttpResponse;
namespace Testing = Corvanti::Testing;
using LibRovozi::Native::GroupV2Native;

inline const QString SelfAci = QStringLiteral("11111111-1111-4111-8111-111111111111");
inline const QString SelfPni = QStringLiteral("PNI:22222222-2222-4222-8222-222222222222");
inline const QString MemberA = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001");
inline const QString MemberB = QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002");
inline const QString PniMember = QStringLiteral("PNI:cccccccc-0000-4000-8000-000000000003");

// Every test of this program runs with the stand-in library; the binding reads the path once.
inline const bool LibraryPointedAt = [] {
    setenv("ROVOZI_FFI_PATH", QUELVAN_FAKE_ROVOZI_FFI, 1);
    return true;
}();

inline QByteArray MasterKey(char seed = '\x42')
{
    QByteArray key(32, seed);
    for (int i = 0; i < 32; ++i)
        key[i] = char(seed + i);
    return key;
}

// 2026-12-27 10:00 UTC.
inline QDateTime Start()
{
    return QDateTime::fromSecsSinceEpoch(1798365600, Qt::UTC);
}

struct GroupFixture : ::testing::Test {
    Corvanti::Testing::TempDataDir temp;
    Corvanti::Testing::LocalHttpServer server;
    std::shared_ptr<RestTesting::RecordingTransports> transports = std::make_shared<RestTesting::RecordingTransports>();
    std::shared_ptr<Core::RovoziServerOptions> options;
    std::shared_ptr<Net::Http::RovoziRestClient> rest;
    std::shared_ptr<Storage::SqliteMessageStore> store;
    Client::Handlers::ClientState state;
    QDateTime clock = Start();
    std::unique_ptr<Client::Groups::GroupV2SyncHandler> groups;

    QByteArray masterKey = MasterKey();
    QByteArray secret;
    QString conversationId;

    std::mutex answersMutex;
    QMap<QByteArray, HttpResponse> answers;

    void answer(const QByteArray &method, const QByteArray &path, HttpResponse response)
    {
        std::lock_guard lock(answersMutex);
        answers.insert(method + ' ' + path, std::move(response));
    }

    void SetUp() override
    {
        ASSERT_TRUE(LibRovozi::Native::LibRovoziNative::IsAvailable());
        server.setHandler([this](const HttpRequest &request) {
            std::lock_guard lock(answersMutex);
            return answers.value(request.method + ' ' + request.path, HttpResponse::text(404, ""));
        });
        server.start(RestTesting::SystemTrust::installed().server);
        options = RestTesting::optionsFor(QStringLiteral("https://127.0.0.1:9/"), Core::RovoziServerProfile::Official);
        options->StorageUrl = server.origin() + QStringLiteral("/storage/");
        options->CdnUrl = server.origin() + QStringLiteral("/cdn0/");
        options->DataDirectory = temp.file(QStringLiteral("instance"));
        rest = std::make_shared<Net::Http::RovoziRestClient>(options, nullptr, transports);
        rest->SetDeviceAuth(SelfAci, 1, QStringLiteral("pw"));
        store = std::make_shared<Storage::SqliteMessageStore>(options->DataDirectory);
        Testing::waitFor(store->InitializeAsync());
        auto account = std::make_shared<Core::Models::AccountCredentials>();
        account->Aci = SelfAci;
        account->Pni = SelfPni;
        account->DeviceId = 1;
        state.SetAccount(account);
        secret = *GroupV2Native::TryGetSecretParams(masterKey);
        conversationId = GroupV2Native::FromMasterKey(masterKey);
        groups =
            std::make_unique<Client::Groups::GroupV2SyncHandler>(rest, store, state, nullptr, [this] { return clock; });
        credentialsForToday();
    }
    void TearDown() override { Testing::waitFor(store->DisposeAsync()); }

    // The chat service hands out a credential for today (as a day number) and one blank item.
    void credentialsForToday(qint64 dayOffset = 0)
    {
        const qint64 day = clock.toSecsSinceEpoch() / 86400 + dayOffset;
        transports->log->answer = {200,
                                   QStringLiteral(R"({"credentials":[{"credential":"Y3JlZA==","redemptionTime":%1},)"
                                                  R"({"credential":"","redemptionTime":%1}]})")
                                       .arg(day)};
    }
    int credentialRequests() const
    {
        int n = 0;
        for (const RestTesting::SentRequest &r : transports->log->requests)
            if (r.path.startsWith(QStringLiteral("/v1/certificate/auth/group")) ||
                r.path.startsWith(QStringLiteral("v1/certificate/auth/group")))
                ++n;
        return n;
    }

    void storeGroup(quint32 revision = 0, qint32 timer = 0)
    {
        Core::Models::Conversation conversation;
        conversation.Id = conversationId;
        conversation.ServiceId = GroupV2Native::MasterKeyServiceId(masterKey);
        conversation.Title = QStringLiteral("旧群名");
        conversation.IsGroup = true;
        conversation.ExpireTimerSeconds = timer;
        Testing::waitFor(store->UpsertConversationAsync(conversation));
        if (timer > 0)
            Testing::waitFor(store->SetConversationExpireTimerAsync(conversationId, timer));
        if (revision > 0)
            Testing::waitFor(store->ReplaceGroupMembersAsync(conversationId, QStringList{SelfAci, MemberA}, revision));
    }

    std::string encryptedId(const QString &serviceId) const
    {
        return GroupV2Native::TryEncryptServiceId(secret, serviceId)->toStdString();
    }
    std::string blob(const rovoziservice::GroupAttributeBlob &plain) const
    {
        return GroupV2Native::TryEncryptBlob(secret, QByteArray::fromStdString(plain.SerializeAsString()), 0)
            ->toStdString();
    }
    std::string titleBlob(const QString &title) const
    {
        rovoziservice::GroupAttributeBlob plain;
        plain.set_title(title.toStdString());
        return blob(plain);
    }
    rovoziservice::Member member(const QString &serviceId, bool admin = false) const
    {
        rovoziservice::Member m;
        m.set_user_id(encryptedId(serviceId));
        m.set_role(admin ? rovoziservice::Member_Role_ADMINISTRATOR : rovoziservice::Member_Role_DEFAULT);
        return m;
    }
    rovoziservice::Group groupState(quint32 version, QList<QString> members) const
    {
        rovoziservice::Group g;
        g.set_version(version);
        g.set_title(titleBlob(QStringLiteral("新群名")));
        for (const QString &id : members)
            *g.add_members() = member(id, id == SelfAci);
        return g;
    }
    static HttpResponse protobuf(int status, const google::protobuf::Message &message)
    {
        return HttpResponse::text(status, QByteArray::fromStdString(message.SerializeAsString()),
                                  "application/x-protobuf");
    }

    QStringList logLines() const
    {
        QFile file(QDir(options->DataDirectory).filePath(QStringLiteral("logs/group-v2.log")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QString text = QString::fromUtf8(file.readAll());
        QStringList lines = text.split(QStringLiteral("\r\n"));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        for (QString &line : lines)
            line = line.mid(20); // the time and its blank
        return lines;
    }
    QList<QByteArray> groupRequests() const
    {
        QList<QByteArray> targets;
        for (const HttpRequest &request : server.requests())
            if (request.path.startsWith("/storage/"))
                targets << request.target;
        return targets;
    }
    void refresh(bool force = false, QString id = {})
    {
        Testing::waitFor(groups->RefreshAsync(id.isEmpty() ? conversationId : id, force, {}));
    }
    QList<Core::Models::SidecarEvent> events()
    {
        QList<Core::Models::SidecarEvent> all;
        while (std::optional<Core::Models::SidecarEvent> e = state.Events().tryRead())
            all << *e;
        return all;
    }
};

} // namespace GroupTesting
