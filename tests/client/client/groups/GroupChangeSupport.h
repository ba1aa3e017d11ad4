/*
 * Lets group changes run through the handlers and GroupCommands over HTTP, with serve() playing
 * the service. A change arrives there as a PATCH and is recorded and answered from the scripted
 * fields; its result then goes to the recording senders, which share one Journal, so the order
 * across them can be compared. The handlers hold the sync handler directly while the commands hold
 * it inside RecordingRefresh, so only a refresh asked for by a command leaves a line. Tests must
 * set the scripted fields before the call, and serverRevision has to match the stored revision.
 */
#pragma once
// The group commands over real parts: the groups service on 127.0.0.1 keeps a revision and checks
// each PATCH against it (answering 409 while a conflict is scripted), serves the group state and the
// join info; the send pipeline is a recording stand-in that writes, in order, every refresh, group
// send and one-to-one send into one journal.

#include "tests/client/client/groups/GroupTestSupport.h"

#include "client/client/groups/GroupCommands.h"
#include "client/client/groups/GroupV2CreateHandler.h"
#include "client/client/groups/GroupV2ManageHandler.h"
#include "client/client/sending/DataMessageSender.h"
#include "client/core/models/SidecarEvent.h"
#include "client/librovozi/protocol/IRovoziProtocolService.h"
#include "client/librovozi/protocol/RovoziProtocolFactory.h"
#include "client/net/crypto/links/GroupInviteLinkCodec.h"

#include "RovoziService.pb.h"

namespace GroupTesting {

using Client::Groups::GroupChangeResult;
using Client::Groups::GroupCommands;
using Client::Groups::GroupV2CreateHandler;
using Client::Groups::GroupV2ManageHandler;
using Actions = rovoziservice::GroupChange_Actions;

// lines keeps the order across all recorders. groupSends and syncs grow together, one entry for
// each group send, so the same index belongs to the same message. A value in failGroupSend makes
// group sends throw with that text.
struct Journal {
    QStringList lines;
    QList<rovoziservice::Content> groupSends;
    QList<std::optional<rovoziservice::Content>> syncs;
    std::optional<QString> failGroupSend;
};

// Writes its line before passing the call on, so the place in the journal is the moment of the
// request, even if the refresh then fails. The actual refresh still runs and updates the store, on
// which later steps of a command depend.
class RecordingRefresh final : public Client::Handlers::IGroupRefresh {
public:
    RecordingRefresh(std::shared_ptr<Journal> journal, std::shared_ptr<Client::Groups::GroupV2SyncHandler> real)
        : m_journal(std::move(journal)), m_real(std::move(real))
    {}
    QCoro::Task<void> RefreshAsync(QString conversationId, bool force, std::stop_token ct) override
    {
        m_journal->lines << (force ? QStringLiteral("refresh") : QStringLiteral("refresh unforced"));
        auto refreshing = m_real->RefreshAsync(conversationId, force, ct);
        co_await std::move(refreshing);
    }
    QCoro::Task<void> RefreshAllAsync(std::stop_token) override { co_return; }

private:
    std::shared_ptr<Journal> m_journal;
    std::shared_ptr<Client::Groups::GroupV2SyncHandler> m_real;
};

class RecordingContentSend final : public Client::Groups::IGroupContentSend {
public:
    explicit RecordingContentSend(std::shared_ptr<Journal> journal) : m_journal(std::move(journal)) {}
    QCoro::Task<void> SendContentAsync(QString conversationId, QByteArray content, qint64,
                                       std::optional<QByteArray> sync, std::stop_token) override
    {
        m_journal->lines << QStringLiteral("group ") + conversationId;
        rovoziservice::Content parsed;
        parsed.ParseFromArray(content.constData(), int(content.size()));
        m_journal->groupSends << parsed;
        std::optional<rovoziservice::Content> copy;
        // A send without a sync copy is recorded as nullopt and not skipped; otherwise syncs would
        // no longer line up with groupSends.
        if (sync) {
            copy.emplace();
            copy->ParseFromArray(sync->constData(), int(sync->size()));
        }
        m_journal->syncs << copy;
        // Thrown only after everything is recorded, so a failed send can still be inspected.
        if (m_journal->failGroupSend)
            throw Corvanti::InvalidOperationException(*m_journal->failGroupSend);
        co_return;
    }
    void AttachLocalProfileKey(rovoziservice::DataMessage &dataMessage) const override
    {
        dataMessage.set_profilekey(std::string(32, 'p'));
    }

private:
    std::shared_ptr<Journal> m_journal;
};

class RecordingEncryptedSend final : public Client::Sending::IEncryptedSend {
public:
    explicit RecordingEncryptedSend(std::shared_ptr<Journal> journal) : m_journal(std::move(journal)) {}
    QCoro::Task<std::optional<QByteArray>> EnsureSenderCertificateAsync(std::stop_token) override
    {
        co_return QByteArray("cert");
    }
    QCoro::Task<bool> SendEncryptedContentAsync(Client::Handlers::ClientState::ProtocolPtr, QString destination,
                                                QByteArray, QByteArray senderCert, std::optional<qint32>, qint64,
                                                QString emptyDevicesError, std::stop_token, bool urgent,
                                                bool online) override
    {
        m_journal->lines << QStringLiteral("direct ") + destination;
        // Checked here so that it holds for every one-to-one send in every test: the certificate
        // handed out above must come back, and the message must be urgent and not online-only.
        EXPECT_EQ(senderCert, QByteArray("cert"));
        EXPECT_EQ(emptyDevicesError, GroupCommands::NoDevices);
        EXPECT_TRUE(urgent);
        EXPECT_FALSE(online);
        co_return true;
    }

private:
    std::shared_ptr<Journal> m_journal;
};

// Adds the scripted service and the wired commands to GroupFixture.
struct GroupChangeFixture : GroupFixture {
    // The groups service's side, read and written under answersMutex.
    quint32 serverRevision = 0;
    // How many of the next correctly numbered PATCHes are answered with 409; each one uses up a
    // conflict.
    int conflicts = 0;
    bool bareChange = false;
    QStringList serverMembers{SelfAci, MemberA};
    QList<Actions> patches;
    QList<QByteArray> patchTargets;
    QList<rovoziservice::Group> puts;
    // While this is empty, requests for join info fall through to the general answers, by default
    // a 404.
    std::optional<rovoziservice::GroupJoinInfo> joinInfo;
    int joinInfoRequests = 0;
    int snapshots = 0;
    std::function<void(rovoziservice::Group &)> shapeState; // more of the state the service serves

    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::shared_ptr<Client::Groups::GroupV2SyncHandler> sync;
    std::shared_ptr<GroupV2ManageHandler> manage;
    std::shared_ptr<GroupV2CreateHandler> create;
    std::unique_ptr<GroupCommands> commands;
    int randomCalls = 0;

    void SetUp() override
    {
        // The base comes first, since the server, store and state used below belong to it.
        GroupFixture::SetUp();
        server.setHandler([this](const HttpRequest &request) { return serve(request); });
        // One answer serves the day's group credentials and a member's profile-key credential.
        const qint64 day = clock.toSecsSinceEpoch() / 86400;
        // The list and the single credential sit in one JSON object, so either reader finds its
        // field. The redemption time is in whole days: a clock at 172805 seconds gives day 2.
        transports->log->answer = {
            200, QStringLiteral(R"({"credentials":[{"credential":"Y3JlZA==","redemptionTime":%1}],"credential":"%2"})")
                     .arg(day)
                     .arg(QString::fromLatin1(QByteArray(497, '\x05').toBase64()))};
        // Works on a copy, leaving the account already in state unchanged until the copy, with its
        // profile key, is set together with the protocol built on it.
        auto account = std::make_shared<Core::Models::AccountCredentials>(*state.Account());
        account->ProfileKey = QByteArray(32, '\x07');
        // The one-to-one sends of a change need a protocol service; the recording sender ignores it.
        const Client::Handlers::ClientState::ProtocolPtr protocol(
            LibRovozi::Protocol::RovoziProtocolFactory::Create(store, account, [] { return false; }));
        state.SetAccountAndProtocol(account, protocol);
        sync =
            std::make_shared<Client::Groups::GroupV2SyncHandler>(rest, store, state, nullptr, [this] { return clock; });
        // Draw n is filled with the byte 0x60 + n, so the first is all 'a' and the second all 'b'.
        // Tests can tell draws apart and predict them.
        const auto random = [this](qsizetype size) {
            ++randomCalls;
            return QByteArray(size, char('\x60' + randomCalls));
        };
        manage = std::make_shared<GroupV2ManageHandler>(rest, store, state, sync, random);
        // A new group gets the fixture's own master key, so the fixture's secret also decrypts
        // what was created. The size check guards the request for 32 bytes.
        create = std::make_shared<GroupV2CreateHandler>(rest, store, state, sync, [this](qsizetype size) {
            EXPECT_EQ(size, 32);
            return masterKey;
        });
        commands = std::make_unique<GroupCommands>(
            store, state, manage, create, std::make_shared<RecordingRefresh>(journal, sync),
            std::make_shared<RecordingContentSend>(journal), std::make_shared<RecordingEncryptedSend>(journal));
    }

    HttpResponse serve(const HttpRequest &request)
    {
        std::lock_guard lock(answersMutex);
        if (request.method == "PATCH" && request.path == "/storage/v2/groups") {
            Actions actions;
            actions.ParseFromArray(request.body.constData(), int(request.body.size()));
            // Recorded before any check, so refused attempts count in sentPatches too.
            patches << actions;
            patchTargets << request.target;
            // With the service at 5 only version 6 passes. This comes before the conflict check,
            // so a wrong revision does not use up a scripted conflict.
            if (actions.version() != serverRevision + 1)
                return HttpResponse::text(400, "wrong revision");
            if (conflicts > 0) {
                // Someone else's change took the revision.
                --conflicts;
                ++serverRevision;
                return HttpResponse::text(409, "");
            }
            serverRevision = actions.version();
            rovoziservice::GroupChange change;
            // The request body is taken over byte for byte, so the signed actions are exactly
            // those the client sent.
            change.set_actions(request.body.toStdString());
            change.set_serversignature("signed");
            if (bareChange)
                return protobuf(200, change);
            rovoziservice::GroupChangeResponse response;
            *response.mutable_group_change() = change;
            return protobuf(200, response);
        }
        if (request.method == "PUT" && request.path == "/storage/v2/groups") {
            rovoziservice::Group group;
            group.ParseFromArray(request.body.constData(), int(request.body.size()));
            // Creation is only recorded; it changes neither serverRevision nor serverMembers.
            puts << group;
            return HttpResponse::text(200, "");
        }
        if (request.method == "GET" && request.path == "/storage/v2/groups") {
            ++snapshots;
            // The members come from serverMembers and not from accepted PATCHes, so a test that
            // adds someone has to list them itself. The revision does follow the commits.
            rovoziservice::Group state = groupState(serverRevision, serverMembers);
            if (shapeState)
                shapeState(state);
            return protobuf(200, state);
        }
        if (request.method == "GET" && request.path.startsWith("/storage/v2/groups/join/") && joinInfo) {
            ++joinInfoRequests;
            rovoziservice::GroupJoinInfo info = *joinInfo;
            // The current revision replaces whatever version the test put into joinInfo.
            info.set_version(serverRevision);
            return protobuf(200, info);
        }
        // Other requests are looked up by method and path with a space between them, and get a 404
        // when nothing is registered.
        return answers.value(request.method + ' ' + request.path, HttpResponse::text(404, ""));
    }

    // Returns a copy made under the lock, so a test can read it while the server may still be
    // handling requests.
    QList<Actions> sentPatches()
    {
        std::lock_guard lock(answersMutex);
        return patches;
    }
    void storeContact(const QString &serviceId, std::optional<QByteArray> profileKey,
                      std::optional<QString> number = std::nullopt, std::optional<QString> name = std::nullopt)
    {
        Storage::ContactRecord contact;
        contact.ServiceId = serviceId;
        contact.ProfileKey = profileKey;
        contact.Number = number;
        contact.ProfileName = name;
        Testing::waitFor(store->UpsertContactAsync(contact));
    }
    std::optional<QByteArray> decryptBlob(const std::string &ciphertext) const
    {
        return GroupV2Native::TryDecryptBlob(secret, QByteArray::fromStdString(ciphertext));
    }
    template <typename F>
    QString failureOf(F run)
    {
        try {
            run();
        } catch (const Corvanti::Exception &e) {
            return e.message();
        }
        return QStringLiteral("(no failure)");
    }
};

} // namespace GroupTesting
