// Group sends with sender keys: the key to every member device that lacks it, then one
// multi-recipient request, or sealed requests member by member.

#include "client/client/groups/GroupSenderKeySender.h"
#include "client/client/sending/DataMessageSender.h"
#include "client/client/sending/EncryptedContentSender.h"
#include "client/librovozi/protocol/IRovoziProtocolService.h"
#include "client/net/rest/RovoziApiException.h"

#include "tests/client/client/groups/GroupTestSupport.h"

#include "RovoziService.pb.h"

#include <QtEndian>

#include <deque>

using namespace GroupTesting;
using Client::Groups::GroupSenderKeySender;
using Client::Sending::EncryptedContentSender;
using LibRovozi::Protocol::EncryptedPayload;
using Net::Http::OutgoingMessageRequest;

namespace {

// The per-device service calls: every device of a member answers with a bundle; PUTs are recorded.
class FakeCalls final : public Client::Sending::ISendServiceCalls {
public:
    // One delivery as it was asked for, with all device messages of its destination together.
    struct Put {
        QString Destination;
        OutgoingMessageRequest Request;
    };
    QList<Put> Puts;
    // Status and body for upcoming PUTs. Each PUT takes one from the front, so a failure queued
    // between two sends strikes the first PUT of the second send; with the queue empty PUTs
    // succeed.
    std::deque<std::pair<int, QString>> PutFailures;
    QMap<QString, QList<qint32>> Devices; // service id -> its devices; missing: 404

    // The requested device number is ignored: the bundle lists all devices of the member. An
    // unknown member gives no bundle at all, which is how a test makes one unreachable.
    QCoro::Task<std::optional<Net::Http::PreKeyBundleResponse>> GetPreKeyBundleAsync(QString serviceId, qint32,
                                                                                     std::stop_token) override
    {
        if (!Devices.contains(serviceId))
            co_return std::nullopt;
        Net::Http::PreKeyBundleResponse bundle;
        bundle.IdentityKey = QStringLiteral("BWlkZW50aXR5");
        bundle.Devices.emplace();
        for (const qint32 id : Devices.value(serviceId)) {
            Net::Http::DevicePreKeys d;
            d.DeviceId = id;
            // Registration ids follow the rule 100 + device, so device 2 has 102. The sealing fake
            // below uses the same rule, which keeps both paths consistent.
            d.RegistrationId = 100 + id;
            d.SignedPreKey = Net::Http::SignedPreKeyEntity{5, QStringLiteral("BXNpZ25lZA=="), QStringLiteral("c2ln")};
            *bundle.Devices << d;
        }
        co_return bundle;
    }
    QCoro::Task<void> SendMessagesAsync(QString destination, OutgoingMessageRequest request, std::optional<bool>,
                                        std::optional<QByteArray>, std::stop_token) override
    {
        // Recorded before a queued failure is thrown, so attempts that failed are counted in Puts,
        // contentsTo and sealedTo as well.
        Puts << Put{destination, request};
        if (!PutFailures.empty()) {
            const auto failure = PutFailures.front();
            PutFailures.pop_front();
            throw Net::Http::RovoziApiException(failure.first, failure.second);
        }
        co_return;
    }
    // The contents the per-device path delivered to that member (the fake ciphertext is the padded plaintext).
    QList<rovoziservice::Content> contentsTo(const QString &member) const
    {
        QList<rovoziservice::Content> all;
        // Sealed requests, type 6, are left out. Only the first device's message is read, so a
        // request to both devices of a member counts as one content.
        for (const Put &put : Puts)
            if (put.Destination == member && !put.Request.Messages.isEmpty() && put.Request.Messages[0].Type != 6) {
                QByteArray padded = QByteArray::fromBase64(put.Request.Messages[0].Content.toLatin1());
                // The padding starts with a 0x80 byte. The last one is looked for because the
                // content itself may hold such bytes.
                padded.truncate(padded.lastIndexOf('\x80'));
                rovoziservice::Content content;
                content.ParseFromArray(padded.constData(), int(padded.size()));
                all << content;
            }
        return all;
    }
    // Counts requests and not device messages: one sealed request to a member with two devices
    // adds one.
    int sealedTo(const QString &member) const
    {
        int n = 0;
        for (const Put &put : Puts)
            if (put.Destination == member && !put.Request.Messages.isEmpty() && put.Request.Messages[0].Type == 6)
                ++n;
        return n;
    }
};

// Sessions live in the store; ciphertexts are the plaintexts, so the test can read what went out.
class FakeGroupProtocol final : public LibRovozi::Protocol::IRovoziProtocolService,
                                public LibRovozi::Protocol::IGroupSenderKeyProtocol {
public:
    explicit FakeGroupProtocol(std::shared_ptr<Storage::IMessageStore> store) : m_store(std::move(store)) {}
    // One entry for each multi-recipient encryption, holding the devices it was made for.
    QList<QList<std::pair<QString, qint32>>> MultiRecipientLists;

    bool UsesNativeFfi() const override { return true; }
    qint32 GenerateRegistrationId() override { return 1; }
    QCoro::Task<LibRovozi::Protocol::GeneratedDeviceKeys> GenerateDeviceKeysAsync(Core::Models::AccountCredentials,
                                                                                  bool, std::stop_token) override
    {
        co_return {};
    }
    // The session record is just "native:" and the registration id, saved in the store under the
    // address that the senders look up.
    QCoro::Task<void> ProcessPreKeyBundleAsync(QString id, qint32 device,
                                               LibRovozi::Protocol::RemotePreKeyBundle bundle, std::stop_token) override
    {
        auto saving = m_store->SaveSessionAsync(EncryptedContentSender::SessionAddress(id, device),
                                                "native:" + QByteArray::number(bundle.RegistrationId));
        co_await std::move(saving);
    }
    QCoro::Task<EncryptedPayload> EncryptAsync(QString id, qint32 device, QByteArray plaintext,
                                               std::stop_token ct) override
    {
        return EncryptAsync(std::move(id), device, std::move(plaintext), QByteArray(), std::move(ct));
    }
    // Without a saved session this fails, so a send that skipped the bundle step would be noticed.
    // The registration id is read back from behind the seven characters of "native:", so
    // "native:101" gives 101.
    QCoro::Task<EncryptedPayload> EncryptAsync(QString id, qint32 device, QByteArray plaintext, QByteArray,
                                               std::stop_token) override
    {
        auto loading = m_store->LoadSessionAsync(EncryptedContentSender::SessionAddress(id, device));
        const std::optional<QByteArray> record = co_await std::move(loading);
        if (!record)
            throw Corvanti::InvalidOperationException(QStringLiteral("no session"));
        co_return EncryptedPayload{1, plaintext, record->mid(7).toInt()};
    }
    QCoro::Task<LibRovozi::Protocol::DecryptResult> DecryptAsync(QString, qint32, qint32, QByteArray,
                                                                 std::stop_token) override
    {
        throw Corvanti::InvalidOperationException(QStringLiteral("not here"));
        // Never reached, but it makes the function a coroutine, so the exception surfaces when the
        // task is awaited and not at the call.
        co_return {};
    }
    QCoro::Task<QByteArray> CreateDistributionMessageAsync(QByteArray distributionId, std::stop_token) override
    {
        // Carries the distribution id in readable form, so a test can compare the delivered key
        // with the id in the store.
        co_return "skdm:" + distributionId.toHex();
    }
    QCoro::Task<void> ProcessDistributionMessageAsync(QString, qint32, QByteArray, std::stop_token) override
    {
        co_return;
    }
    QCoro::Task<QByteArray> EncryptGroupMessageAsync(QByteArray, QByteArray plaintext, std::stop_token) override
    {
        co_return "skm:" + plaintext;
    }
    QCoro::Task<EncryptedPayload> SealSenderKeyAsync(QString, qint32 deviceId, QByteArray message, QByteArray,
                                                     std::optional<QByteArray>, std::stop_token) override
    {
        // Type 6 is what sealedTo counts and contentsTo skips.
        co_return EncryptedPayload{6, message, 100 + deviceId};
    }
    QCoro::Task<QByteArray> EncryptMultiRecipientSenderKeyAsync(QList<std::pair<QString, qint32>> recipients,
                                                                QByteArray message, QByteArray,
                                                                std::optional<QByteArray>, std::stop_token) override
    {
        MultiRecipientLists << recipients;
        co_return "mrm:" + message;
    }

private:
    std::shared_ptr<Storage::IMessageStore> m_store;
};

// The conversation steps a send takes; nothing of them is looked at here.
class QuietSteps final : public Client::Sending::IConversationSteps {
public:
    QCoro::Task<QString> ResolveDisplayTitleAsync(QString, QString serviceId, std::stop_token) override
    {
        co_return serviceId;
    }
    QCoro::Task<void> EnsureAcceptedContactAsync(QString, std::stop_token) override { co_return; }
    QCoro::Task<void> PushStorageSafeAsync(QString, std::stop_token) override { co_return; }
    QCoro::Task<void> SendMessageRequestResponseSafeAsync(QString, qint32, std::stop_token) override { co_return; }
    QCoro::Task<void> EmitConversationAsync(QString, std::stop_token) override { co_return; }
};

// Runs the real group sender and the real per-device sender over the fakes above. Sessions,
// distribution id and endorsements all live in the fixture's one store, so a test can steer a send
// by writing there.
struct SenderKeys : GroupFixture {
    std::shared_ptr<FakeCalls> calls = std::make_shared<FakeCalls>();
    std::shared_ptr<FakeGroupProtocol> protocol;
    std::shared_ptr<EncryptedContentSender> encrypted;
    std::shared_ptr<Client::Groups::GroupV2SyncHandler> refresher;
    std::unique_ptr<GroupSenderKeySender> sender;
    qint64 timestamp = 1'700'000'000'123;

    void SetUp() override
    {
        GroupFixture::SetUp();
        // The protocol shares the senders' store; with a store of its own, the sessions it saves
        // would be invisible to them.
        protocol = std::make_shared<FakeGroupProtocol>(store);
        EncryptedContentSender::Parts parts;
        // Reads the fixture's clock at each call, so a test can let cached bundles expire by
        // moving the clock forward.
        parts.Now = [this] { return clock; };
        encrypted = std::make_shared<EncryptedContentSender>(
            options, store, calls, [] { return SelfAci; }, nullptr, std::move(parts));
        refresher =
            std::make_shared<Client::Groups::GroupV2SyncHandler>(rest, store, state, nullptr, [this] { return clock; });
        sender = std::make_unique<GroupSenderKeySender>(options, store, state, *encrypted, rest, refresher);
        storeGroup(1);
        // MemberB has two devices so that counts per member and counts per device come out
        // different.
        calls->Devices = {{MemberA, {1}}, {MemberB, {1, 2}}};
    }
    void endorse()
    {
        // The endorsements' expiry is checked against the real time, not the fixture's clock.
        QByteArray response(8, '\0');
        // The first eight bytes hold the expiry as little-endian seconds, here 86400 seconds or
        // one day ahead. The bytes after them are filler.
        qToLittleEndian<quint64>(quint64(QDateTime::currentSecsSinceEpoch() + 86400), response.data());
        Testing::waitFor(store->SaveGroupSendEndorsementsAsync(conversationId, response + "rest",
                                                               QStringList{SelfAci, MemberA, MemberB}));
    }
    // The recipients leave out the own account; its devices are served by the separate sync call.
    void send(const QByteArray &content = "group message")
    {
        Testing::waitFor(sender->SendGroupWithSenderKeyAsync(protocol, conversationId, QStringList{MemberA, MemberB},
                                                             content, "cert", timestamp, {}));
    }
    // Counts only contents that carry a sender key, so an ordinary message sent one to one adds
    // nothing.
    int distributionsTo(const QString &member) const
    {
        int n = 0;
        for (const rovoziservice::Content &c : calls->contentsTo(member))
            n += !c.senderkeydistributionmessage().empty();
        return n;
    }
    // Multi-recipient requests go out through the REST transport and not through the per-device
    // fake. The log can hold other requests too, so they are picked out by path.
    QList<RestTesting::SentRequest> multiRecipientPuts() const
    {
        QList<RestTesting::SentRequest> puts;
        for (const RestTesting::SentRequest &r : transports->log->requests)
            if (r.path.contains(QStringLiteral("multi_recipient")))
                puts << r;
        return puts;
    }
};

} // namespace

TEST_F(SenderKeys, TheFirstMessageSharesTheKeyThenGoesOutInOneRequest)
{
    endorse();
    send();
    const std::optional<QByteArray> distribution =
        Testing::waitFor(store->GetGroupSenderDistributionIdAsync(conversationId));
    ASSERT_TRUE(distribution.has_value());
    EXPECT_EQ(distribution->size(), 16);
    EXPECT_EQ(distributionsTo(MemberA), 1);
    // One request covers both devices of MemberB, so the count is 1 and not 2.
    EXPECT_EQ(distributionsTo(MemberB), 1);
    EXPECT_EQ(calls->contentsTo(MemberB)[0].senderkeydistributionmessage(),
              ("skdm:" + distribution->toHex()).toStdString());

    const QList<RestTesting::SentRequest> puts = multiRecipientPuts();
    ASSERT_EQ(puts.size(), 1);
    EXPECT_EQ(puts[0].verb, QStringLiteral("PUT"));
    EXPECT_EQ(puts[0].path,
              QStringLiteral("v1/messages/multi_recipient?ts=%1&online=false&urgent=true").arg(timestamp));
    EXPECT_EQ(puts[0].contentType, QStringLiteral("application/vnd.rovozi-messenger.mrm"));
    ASSERT_TRUE(puts[0].authorization.has_value());
    EXPECT_TRUE(puts[0].authorization->startsWith(QStringLiteral("GroupSendToken ")));
    // "GroupSendToken " is 15 characters long; what follows must decode to a token that is not
    // empty.
    EXPECT_FALSE(QByteArray::fromBase64(puts[0].authorization->mid(15).toLatin1()).isEmpty());
    const QList<std::pair<QString, qint32>> devices{{MemberA, 1}, {MemberB, 1}, {MemberB, 2}};
    ASSERT_EQ(protocol->MultiRecipientLists.size(), 1);
    EXPECT_EQ(protocol->MultiRecipientLists[0], devices);

    // The devices have the key by now, so the second message adds a multi-recipient request but no
    // further distribution.
    send("second");
    EXPECT_EQ(distributionsTo(MemberA), 1);
    EXPECT_EQ(distributionsTo(MemberB), 1);
    EXPECT_EQ(multiRecipientPuts().size(), 2);
}

TEST_F(SenderKeys, AMembersNewDeviceIsGivenTheKeyBeforeTheNextMessage)
{
    endorse();
    send();
    calls->Devices[MemberA] = {1, 3};
    // A stored session is what makes device 3 known to the sender; its number follows the same 100
    // + device rule.
    Testing::waitFor(store->SaveSessionAsync(EncryptedContentSender::SessionAddress(MemberA, 3), "native:103"));
    send("second");
    // Counted since the start: one distribution for the first message and one for the new device.
    // MemberB's devices already have the key and get nothing new.
    EXPECT_EQ(distributionsTo(MemberA), 2);
    EXPECT_EQ(distributionsTo(MemberB), 1);
    // Two devices of MemberA and two of MemberB.
    EXPECT_EQ(protocol->MultiRecipientLists.last().size(), 4);
}

TEST_F(SenderKeys, SelfHostedSendsSealedMemberByMember)
{
    options->ApplyProfile(Core::RovoziServerProfile::SelfHosted);
    // Endorsements are present here, so it is the profile and not their absence that rules out the
    // single request.
    endorse();
    send();
    EXPECT_TRUE(multiRecipientPuts().isEmpty());
    EXPECT_EQ(calls->sealedTo(MemberA), 1);
    EXPECT_EQ(calls->sealedTo(MemberB), 1);
    for (const FakeCalls::Put &put : calls->Puts) {
        if (put.Request.Messages[0].Type == 6) {
            // A sealed request holds one message for each device, hence two for MemberB and one
            // for MemberA.
            EXPECT_EQ(put.Request.Messages.size(), put.Destination == MemberB ? 2 : 1);
        }
    }
}

TEST_F(SenderKeys, WithoutEndorsementsAMissingRefreshLeadsToSealedRequests)
{
    // The forced refresh fails at the groups service; nothing is stored, so each member is sealed to.
    send();
    EXPECT_TRUE(multiRecipientPuts().isEmpty());
    EXPECT_EQ(calls->sealedTo(MemberA), 1);
    EXPECT_EQ(calls->sealedTo(MemberB), 1);
}

TEST_F(SenderKeys, AMemberWhoseSealedRequestMeetsADeviceChangeGetsTheContentDirectly)
{
    options->ApplyProfile(Core::RovoziServerProfile::SelfHosted);
    // Gets the key distributed, so that the next PUT after it is MemberA's sealed request, the one
    // the queued failure is meant for.
    send("first");
    const qsizetype before = calls->Puts.size();
    calls->PutFailures.push_back({410, QStringLiteral(R"({"staleDevices":[1]})")});
    send("second");
    // At least two more PUTs are needed: the refused sealed request, which is recorded too, and
    // the direct one that replaces it.
    ASSERT_GT(calls->Puts.size(), before + 1);
    EXPECT_EQ(calls->Puts[before].Request.Messages[0].Type, 6);
    const QList<rovoziservice::Content> direct = calls->contentsTo(MemberA);
    ASSERT_FALSE(direct.isEmpty());
    EXPECT_TRUE(direct.last().senderkeydistributionmessage().empty()); // the message itself, not the key
    // The content still reached the member, so a device change is settled without telling the
    // user.
    EXPECT_TRUE(events().isEmpty());
}

// Every member must hold the key before the group message goes out. MemberB cannot be given it, so
// the send throws, and not even MemberA, who could read the message, gets a sealed request.
TEST_F(SenderKeys, AMemberWithoutDevicesEndsTheSendBeforeAnyGroupMessage)
{
    calls->Devices.remove(MemberB);
    endorse();
    EXPECT_THROW(send(), Corvanti::Exception);
    EXPECT_TRUE(multiRecipientPuts().isEmpty());
    EXPECT_EQ(calls->sealedTo(MemberA), 0);
}

TEST_F(SenderKeys, TheSyncCopyReportsFailuresButNotAMissingOtherDevice)
{
    auto account = state.Snapshot().Account;
    // The account has no other device: the per-device path finds only this one, which it skips.
    calls->Devices[SelfAci] = {1};
    // Nothing is left to send to, which counts as done and raises no event.
    Testing::waitFor(sender->SendSyncAfterGroupAsync(protocol, account, QByteArray("sync"), "cert", timestamp, {}));
    EXPECT_TRUE(events().isEmpty());

    calls->Devices[SelfAci] = {1, 2};
    clock = clock.addSecs(700); // past the bundle cache
    calls->PutFailures.push_back({500, QStringLiteral("down")});
    // The group already has the message at this point, so the failed copy is reported as an event
    // and does not throw.
    Testing::waitFor(sender->SendSyncAfterGroupAsync(protocol, account, QByteArray("sync"), "cert", timestamp, {}));
    const QList<Core::Models::SidecarEvent> emitted = events();
    ASSERT_EQ(emitted.size(), 1);
    const auto *error = emitted[0].As<Core::Models::SidecarEvent::Error>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->Code, QStringLiteral("SYNC_SENT"));
    EXPECT_TRUE(error->Message.startsWith(QStringLiteral("消息已发给对方，但未能同步到手机：")));
}

TEST_F(SenderKeys, AFailedKeyDistributionIsAnnouncedAndTheGroupGoesMemberByMember)
{
    // MemberB is stored as a member but the service knows no device of it.
    Testing::waitFor(store->ReplaceGroupMembersAsync(conversationId, QStringList{SelfAci, MemberA, MemberB}, 1));
    calls->Devices.remove(MemberB);
    Testing::waitFor(store->SaveSenderCertificateAsync("cert"));
    // The pipeline is not handed a protocol as the direct sends above are, so it has to be placed
    // in the client state before sending.
    state.SetAccountAndProtocol(state.Snapshot().Account, protocol);
    // The pipeline shares ownership of its group sender, while the fixture's own one is held by a
    // unique pointer, so a second one is built over the same parts.
    auto groupSending = std::make_shared<GroupSenderKeySender>(options, store, state, *encrypted, rest, refresher);
    Client::Sending::DataMessageSender pipeline(options, store, state, Client::Sending::EncryptedSendOf(*encrypted),
                                                groupSending, std::make_shared<QuietSteps>());
    rovoziservice::Content content;
    content.mutable_datamessage()->set_body("hello group");
    content.mutable_datamessage()->set_timestamp(quint64(timestamp));
    // The same missing device made the direct send throw above. Through the pipeline the call
    // completes, because it falls back to sending member by member.
    Testing::waitFor(pipeline.SendContentAsync(conversationId, content, timestamp, std::nullopt, {}));

    const QList<Core::Models::SidecarEvent> emitted = events();
    ASSERT_FALSE(emitted.isEmpty());
    // Only the first event is checked, since the fallback may raise more for MemberB, who still
    // has no device.
    const auto *error = emitted[0].As<Core::Models::SidecarEvent::Error>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->Code, QStringLiteral("SENDER_KEY"));
    EXPECT_TRUE(error->Message.startsWith(QStringLiteral("sender key 发送失败，改用逐成员加密：")))
        << error->Message.toStdString();
    EXPECT_TRUE(multiRecipientPuts().isEmpty());
    // The key distribution failed before any sealed request, so what MemberA receives comes from
    // the fallback.
    EXPECT_EQ(calls->sealedTo(MemberA), 0);
    // MemberA got its key first, then the message itself one to one.
    const QList<rovoziservice::Content> toA = calls->contentsTo(MemberA);
    ASSERT_FALSE(toA.isEmpty());
    EXPECT_EQ(toA.last().datamessage().body(), "hello group");
}

TEST_F(SenderKeys, AMemberWhoseSealedRequestFailsIsNamedWhileTheOthersGetTheMessage)
{
    options->ApplyProfile(Core::RovoziServerProfile::SelfHosted);
    send("first");
    // Strikes MemberA's sealed request in the second send. Unlike the 410 with stale devices
    // above, a 500 is no device change, so it is reported.
    calls->PutFailures.push_back({500, QStringLiteral("down")});
    send("second");
    // One sealed request from each send: MemberA's failure must not stop the loop before MemberB.
    EXPECT_EQ(calls->sealedTo(MemberB), 2);
    const QList<Core::Models::SidecarEvent> emitted = events();
    ASSERT_EQ(emitted.size(), 1);
    const auto *error = emitted[0].As<Core::Models::SidecarEvent::Error>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->Code, QStringLiteral("SENDER_KEY"));
    EXPECT_TRUE(error->Message.startsWith(QStringLiteral("sender key 发送失败，改用逐成员加密：") + MemberA + ':'))
        << error->Message.toStdString();
}
