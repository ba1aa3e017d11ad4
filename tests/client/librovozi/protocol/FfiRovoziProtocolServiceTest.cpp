#include "tests/client/librovozi/protocol/NativeProtocolSupport.h"

#include "client/core/config/RovoziServerOptions.h"
#include "client/librovozi/protocol/RovoziProtocolFactory.h"

#include <QDateTime>

using namespace NativeTesting;
using Quelvan::LibRovozi::Protocol::IGroupSenderKeyProtocol;
using Quelvan::LibRovozi::Protocol::IRovoziProtocolService;
using Quelvan::LibRovozi::Protocol::RovoziProtocolFactory;

namespace {

class FfiRovoziProtocolServiceTest : public NativeProtocolTest {
protected:
    // Bob's keys, and Alice's session with Bob's device 1 from his bundle.
    void connect(std::optional<quint32> oneTime = 1, std::optional<quint32> kyber = 2)
    {
        bob.MakeKeys();
        sync(alice.Service->ProcessPreKeyBundleAsync(bob.Aci, 1, bob.Bundle(oneTime, kyber)));
    }
    EncryptedPayload send(Party &from, const Party &to, const QByteArray &text, const QByteArray &certificate = {})
    {
        return sync(from.Service->EncryptAsync(to.Aci, 1, text, certificate));
    }
    DecryptResult receive(Party &at, const Party &from, const EncryptedPayload &p, qint32 device = 1)
    {
        return sync(at.Service->DecryptAsync(from.Aci, device, p.Type, p.Ciphertext));
    }
    // A certificate of the party's device 2 (unless said otherwise).
    QByteArray certificateOf(const Party &p, qint64 expires = QDateTime::currentMSecsSinceEpoch() + 60000,
                             const QByteArray &signer = TrustRoot(), quint32 device = 2)
    {
        return Certificate(p.Aci, device, expires, signer);
    }
    static QStringList keyWrites(const Party &p)
    {
        QStringList out;
        for (const QString &c : p.Watched->Names())
            if (c.startsWith(u"Save"))
                out << c;
        return out;
    }

    const QByteArray distribution = QByteArray::fromHex("0123456789abcdef0123456789abcdef");
};

QStringList range(const char *what, quint32 first, quint32 last)
{
    QStringList out;
    for (quint32 id = first; id <= last; ++id)
        out << QString::fromLatin1(what) + QString::number(id);
    return out;
}

} // namespace

TEST_F(FfiRovoziProtocolServiceTest, DeviceKeysWithoutPostQuantumKeys)
{
    const GeneratedDeviceKeys keys = sync(alice.Service->GenerateDeviceKeysAsync(*alice.Credentials, false));
    // The book of the ids first, then every key under an id of its own (above those earlier
    // versions gave).
    EXPECT_EQ(keyWrites(alice), QStringList({"SaveSignedPreKey:0", "SaveSignedPreKey:2", "SaveSignedPreKey:3"}) +
                                    range("SavePreKey:", 101, 200));
    EXPECT_FALSE(keys.AciPqLastResortPreKey.has_value());
    EXPECT_FALSE(keys.PniPqLastResortPreKey.has_value());
    EXPECT_TRUE(keys.OneTimeKyberPreKeys.isEmpty());
    ASSERT_EQ(keys.OneTimePreKeys.size(), 100);

    // Each identity's signed key has an id of its own and is stored under it; each is signed over
    // its 33-byte form by its own identity.
    for (const auto &[key, storeId, identity] :
         {std::tuple{keys.AciSignedPreKey, 2u, alice.Credentials->AciIdentityPrivateKey},
          std::tuple{keys.PniSignedPreKey, 3u, *alice.Credentials->PniIdentityPrivateKey}}) {
        EXPECT_EQ(key.KeyId, storeId);
        EXPECT_EQ(key.PublicKey, PublicOf(key.PrivateKey));
        EXPECT_EQ(key.Signature, FakeSignature(identity, key.PublicKey));
        EXPECT_EQ(sync(alice.Store->LoadSignedPreKeyAsync(storeId)), key.SerializedRecord);
        EXPECT_EQ(Decode("signedprekey", *key.SerializedRecord)->at("id"), QByteArray::number(storeId));
    }
    for (quint32 id = 101; id <= 200; ++id) {
        const auto &key = keys.OneTimePreKeys.at(qsizetype(id) - 101);
        EXPECT_EQ(key.KeyId, id);
        EXPECT_EQ(sync(alice.Store->LoadPreKeyAsync(id)), key.SerializedRecord);
    }
}

TEST_F(FfiRovoziProtocolServiceTest, DeviceKeysWithPostQuantumKeys)
{
    // Without a phone-number identity key the account's signs the phone-number keys.
    AccountCredentials credentials = *alice.Credentials;
    credentials.PniIdentityPrivateKey.reset();
    const GeneratedDeviceKeys keys = sync(alice.Service->GenerateDeviceKeysAsync(credentials, true));
    const QStringList writes = keyWrites(alice);
    EXPECT_EQ(writes.size(), 205);
    EXPECT_EQ(writes.mid(103),
              QStringList({"SaveKyberPreKey:102", "SaveKyberPreKey:103"}) + range("SaveKyberPreKey:", 104, 203));

    for (const auto &[key, storeId] :
         {std::pair{*keys.AciPqLastResortPreKey, 102u}, std::pair{*keys.PniPqLastResortPreKey, 103u}}) {
        EXPECT_EQ(key.KeyId, storeId);
        EXPECT_TRUE(key.PrivateKey.isEmpty()) << "the secret stays inside the record";
        EXPECT_EQ(key.Signature, FakeSignature(credentials.AciIdentityPrivateKey, key.PublicKey));
        EXPECT_EQ(sync(alice.Store->LoadKyberPreKeyAsync(storeId)), key.SerializedRecord);
    }
    EXPECT_EQ(keys.PniSignedPreKey.Signature,
              FakeSignature(credentials.AciIdentityPrivateKey, keys.PniSignedPreKey.PublicKey));
    ASSERT_EQ(keys.OneTimeKyberPreKeys.size(), 100);
    EXPECT_EQ(keys.OneTimeKyberPreKeys.first().KeyId, 104u);
    EXPECT_EQ(keys.OneTimeKyberPreKeys.last().KeyId, 203u);
    EXPECT_EQ(sync(alice.Store->LoadKyberPreKeyAsync(203)), keys.OneTimeKyberPreKeys.last().SerializedRecord);
}

TEST_F(FfiRovoziProtocolServiceTest, AFailedKeyGenerationKeepsWhatItStored)
{
    FakeRovozi::FailNext("rovozi_kyber_key_pair_generate");
    EXPECT_THROW(sync(alice.Service->GenerateDeviceKeysAsync(*alice.Credentials, true)), LibRovoziException);
    EXPECT_EQ(keyWrites(alice).size(), 103);
    EXPECT_TRUE(sync(alice.Store->LoadPreKeyAsync(200)).has_value());
}

TEST_F(FfiRovoziProtocolServiceTest, ASessionBothWays)
{
    connect();
    // The bundle's device id is the session's address; the identity is kept under the bare id.
    EXPECT_EQ(alice.SessionFields(addressOf(bob))->at("remoteRegistrationId"), "2222");
    EXPECT_EQ(alice.Identity(bob.Aci), bob.IdentityPublic());

    const EncryptedPayload first = send(alice, bob, "hello bob");
    EXPECT_EQ(first.Type, 3);
    EXPECT_EQ(first.RegistrationId, 2222);
    const EncryptedPayload second = send(alice, bob, "again");
    EXPECT_EQ(second.Type, 3) << "pre-key messages until Bob answers";

    // Device 0 is read as Bob's primary device 1, and reported as 1.
    const DecryptResult r = receive(bob, alice, first, 0);
    EXPECT_EQ(r.Plaintext, "hello bob");
    EXPECT_EQ(r.SenderServiceId, alice.Aci);
    EXPECT_EQ(r.SenderDeviceId, 1);
    EXPECT_TRUE(bob.Session(addressOf(alice)).has_value());
    EXPECT_FALSE(bob.Session(addressOf(alice, 0)).has_value());
    EXPECT_EQ(bob.Identity(alice.Aci), alice.IdentityPublic());
    // The one-time keys were used up; the used one-time Kyber key is gone, the last-resort one stays.
    EXPECT_FALSE(sync(bob.Store->LoadPreKeyAsync(1)).has_value());
    EXPECT_TRUE(sync(bob.Store->LoadPreKeyAsync(2)).has_value());
    EXPECT_FALSE(sync(bob.Store->LoadKyberPreKeyAsync(2)).has_value());
    EXPECT_TRUE(sync(bob.Store->LoadKyberPreKeyAsync(1)).has_value());

    const EncryptedPayload reply = send(bob, alice, "hi alice");
    EXPECT_EQ(reply.Type, 1) << "a ratchet message";
    EXPECT_EQ(reply.RegistrationId, 1111);
    EXPECT_EQ(receive(alice, bob, reply).Plaintext, "hi alice");
}

TEST_F(FfiRovoziProtocolServiceTest, BundlesWithoutOneTimeOrKyberKeys)
{
    bob.MakeKeys();
    struct Case {
        const char *what;
        std::function<void(RemotePreKeyBundle &)> change;
        const char *preKeyId;
        const char *kyberPreKeyId;
    };
    const Case cases[] = {
        {"full bundle", [](RemotePreKeyBundle &) {}, "1", "2"},
        {"no-key id", [](RemotePreKeyBundle &b) { b.PreKeyId = 0xFFFFFFFFu; }, "4294967295", "2"},
        {"empty one-time key", [](RemotePreKeyBundle &b) { b.PreKeyPublic = QByteArray(); }, "4294967295", "2"},
        {"no one-time id", [](RemotePreKeyBundle &b) { b.PreKeyId.reset(); }, "4294967295", "2"},
        {"no-key Kyber id", [](RemotePreKeyBundle &b) { b.KyberPreKeyId = 0xFFFFFFFFu; }, "1", "0"},
        {"empty Kyber key", [](RemotePreKeyBundle &b) { b.KyberPreKeyPublic = QByteArray(); }, "1", "0"},
        {"Kyber key without signature", [](RemotePreKeyBundle &b) { b.KyberPreKeySignature.reset(); }, "1", "2"},
        {"raw 32-byte keys",
         [](RemotePreKeyBundle &b) {
             b.IdentityKey = b.IdentityKey.sliced(1);
             b.SignedPreKeyPublic = b.SignedPreKeyPublic.sliced(1);
             b.PreKeyPublic = b.PreKeyPublic->sliced(1);
         },
         "1", "2"},
    };
    for (const Case &c : cases) {
        RemotePreKeyBundle bundle = bob.Bundle();
        c.change(bundle);
        const qint32 device = qint32(&c - cases) + 1;
        sync(alice.Service->ProcessPreKeyBundleAsync(bob.Aci, device, bundle));
        const auto session = alice.SessionFields(addressOf(bob, device));
        ASSERT_TRUE(session.has_value()) << c.what;
        EXPECT_EQ(session->at("preKeyId"), c.preKeyId) << c.what;
        EXPECT_EQ(session->at("kyberPreKeyId"), c.kyberPreKeyId) << c.what;
        EXPECT_EQ(session->at("remoteIdentity"), bob.IdentityPublic()) << c.what;
    }
}

TEST_F(FfiRovoziProtocolServiceTest, IdentifiedEnvelopesNeedASender)
{
    connect();
    const EncryptedPayload p = send(alice, bob, "x");
    FakeRovozi::ResetCalls();
    for (qint32 type : {1, 3, 7})
        EXPECT_EQ(errorOf([&] { bob.Service->DecryptAsync(QString(), 1, type, p.Ciphertext); }),
                  "Missing sender for identified envelope");
    EXPECT_TRUE(FakeRovozi::Calls().isEmpty()) << "refused before the library is asked";
    EXPECT_TRUE(bob.Watched->Calls().isEmpty());
}

TEST_F(FfiRovoziProtocolServiceTest, ACancelledTokenDoesNothing)
{
    connect();
    std::stop_source stop;
    stop.request_stop();
    FakeRovozi::ResetCalls();
    alice.Watched->Clear();
    EXPECT_THROW(alice.Service->EncryptAsync(bob.Aci, 1, "x", stop.get_token()), Corvanti::OperationCanceled);
    EXPECT_THROW(alice.Service->DecryptAsync(bob.Aci, 1, 1, "x", stop.get_token()), Corvanti::OperationCanceled);
    EXPECT_THROW(alice.Service->CreateDistributionMessageAsync(distribution, stop.get_token()),
                 Corvanti::OperationCanceled);
    EXPECT_TRUE(FakeRovozi::Calls().isEmpty());
    EXPECT_TRUE(alice.Watched->Calls().isEmpty());
}

TEST_F(FfiRovoziProtocolServiceTest, LibraryAndStoreFailuresReachTheCaller)
{
    bob.MakeKeys();
    // No session: the library's own error.
    try {
        send(alice, bob, "x");
        ADD_FAILURE() << "encrypted without a session";
    } catch (const LibRovoziException &e) {
        EXPECT_EQ(e.ErrorType(), FakeErrorNoSession);
    }
    // A fallback session counts as none.
    sync(alice.Store->SaveSessionAsync(addressOf(bob), R"({"SendCounter":0})"));
    EXPECT_THROW(send(alice, bob, "x"), LibRovoziException);

    // A pre-key message for a one-time key that is gone: the callback fails, and so does the decryption.
    sync(alice.Service->ProcessPreKeyBundleAsync(bob.Aci, 1, bob.Bundle()));
    const EncryptedPayload p = send(alice, bob, "x");
    sync(bob.Store->RemovePreKeyAsync(1));
    try {
        receive(bob, alice, p);
        ADD_FAILURE() << "decrypted without its pre-key";
    } catch (const LibRovoziException &e) {
        EXPECT_EQ(e.ErrorType(), FakeErrorCallbackFailed);
        EXPECT_EQ(e.message(), "store callback LoadPreKey failed");
    }
    EXPECT_FALSE(bob.Session(addressOf(alice)).has_value());
}

TEST_F(FfiRovoziProtocolServiceTest, SealedSender)
{
    connect();
    const EncryptedPayload sealed = send(alice, bob, "sealed hello", certificateOf(alice));
    EXPECT_EQ(sealed.Type, 6);
    EXPECT_EQ(sealed.RegistrationId, 2222);
    const EncryptedPayload plain = send(alice, bob, "plain", QByteArray());
    EXPECT_EQ(plain.Type, 3) << "an empty certificate is no sealing";

    // The sender comes from the certificate, not from the arguments.
    const DecryptResult r = sync(bob.Service->DecryptAsync(QString(), 0, 6, sealed.Ciphertext));
    EXPECT_EQ(r.Plaintext, "sealed hello");
    EXPECT_EQ(r.SenderServiceId, alice.Aci);
    EXPECT_EQ(r.SenderDeviceId, 2);
    EXPECT_TRUE(bob.Session(addressOf(alice, 2)).has_value());
}

TEST_F(FfiRovoziProtocolServiceTest, ACertificateNotFromTheServiceOpensNothing)
{
    connect();
    const QByteArray wrongSigner = PublicOf(Crypto::randomBytes(32));
    for (const QByteArray &certificate :
         {certificateOf(alice, QDateTime::currentMSecsSinceEpoch() - 1000),
          certificateOf(alice, QDateTime::currentMSecsSinceEpoch() + 60000, wrongSigner)}) {
        const EncryptedPayload sealed = send(alice, bob, "sealed", certificate);
        EXPECT_THROW(sync(bob.Service->DecryptAsync(QString(), 0, 6, sealed.Ciphertext)),
                     Corvanti::InvalidOperationException);
    }
    EXPECT_FALSE(bob.Session(addressOf(alice, 2)).has_value());
    EXPECT_TRUE(sync(bob.Store->LoadPreKeyAsync(1)).has_value()) << "the pre-key message was never opened";
}

// The root comes from the client's server options through the factory; without one configured the
// built-in root holds, which did not sign the test certificates.
TEST_F(FfiRovoziProtocolServiceTest, TheConfiguredTrustRootIsTheOneChecked)
{
    connect(std::nullopt, 1); // every pre-key message can be read again
    Quelvan::Core::RovoziServerOptions options;
    const auto bobsService = [&] {
        return RovoziProtocolFactory::Create(bob.Watched, bob.Credentials, options, [] { return true; });
    };
    const auto open = [&](const std::unique_ptr<IRovoziProtocolService> &service, const QByteArray &text) {
        const EncryptedPayload sealed = send(alice, bob, text, certificateOf(alice));
        return sync(service->DecryptAsync(QString(), 0, 6, sealed.Ciphertext)).Plaintext;
    };

    EXPECT_EQ(options.SealedSenderTrustRoot, Quelvan::Core::RovoziServerOptions::DefaultSealedSenderTrustRoot);
    EXPECT_THROW(open(bobsService(), "to the built-in root"), Corvanti::InvalidOperationException);
    EXPECT_THROW(open(RovoziProtocolFactory::Create(bob.Watched, bob.Credentials, [] { return true; }), "default"),
                 Corvanti::InvalidOperationException);

    options.SealedSenderTrustRoot = QString::fromLatin1(TrustRoot().toBase64());
    EXPECT_EQ(open(bobsService(), "to the configured root"), "to the configured root");
    options.SealedSenderTrustRoot = QString::fromLatin1(TrustRoot().sliced(1).toBase64());
    EXPECT_EQ(open(bobsService(), "raw form"), "raw form");
    options.SealedSenderTrustRoot = QStringLiteral("not a key");
    EXPECT_THROW(bobsService(), Corvanti::FormatException);
}

TEST_F(FfiRovoziProtocolServiceTest, SenderKeys)
{
    auto &aliceGroups = dynamic_cast<IGroupSenderKeyProtocol &>(*alice.Service);
    auto &bobGroups = dynamic_cast<IGroupSenderKeyProtocol &>(*bob.Service);
    EXPECT_THROW(aliceGroups.CreateDistributionMessageAsync(distribution.first(15)), Corvanti::ArgumentException);

    const QByteArray skdm = sync(aliceGroups.CreateDistributionMessageAsync(distribution));
    EXPECT_TRUE(sync(alice.Store->LoadSenderKeyAsync(addressOf(alice), distribution)).has_value());
    EXPECT_EQ(sync(aliceGroups.CreateDistributionMessageAsync(distribution)), skdm) << "the key is made once";
    sync(bobGroups.ProcessDistributionMessageAsync(alice.Aci, 0, skdm));
    EXPECT_TRUE(sync(bob.Store->LoadSenderKeyAsync(addressOf(alice), distribution)).has_value());

    const QByteArray message = sync(aliceGroups.EncryptGroupMessageAsync(distribution, "to the group"));
    const DecryptResult r = sync(bob.Service->DecryptAsync(alice.Aci, 1, 7, message));
    EXPECT_EQ(r.Plaintext, "to the group");

    // Sealed for one device: the registration id comes from the session, a fallback record gives 0.
    connect();
    const QByteArray ofDevice1 = certificateOf(alice, QDateTime::currentMSecsSinceEpoch() + 60000, TrustRoot(), 1);
    const QByteArray second = sync(aliceGroups.EncryptGroupMessageAsync(distribution, "sealed to the group"));
    EncryptedPayload sealed = sync(aliceGroups.SealSenderKeyAsync(bob.Aci, 1, second, ofDevice1, QByteArray("group")));
    EXPECT_EQ(sealed.Type, 6);
    EXPECT_EQ(sealed.RegistrationId, 2222);
    EXPECT_EQ(sync(bob.Service->DecryptAsync(QString(), 0, 6, sealed.Ciphertext)).Plaintext, "sealed to the group");

    sync(alice.Store->SaveSessionAsync(addressOf(bob), R"({"RegistrationId":2222})"));
    sealed = sync(aliceGroups.SealSenderKeyAsync(bob.Aci, 1, second, ofDevice1, std::nullopt));
    EXPECT_EQ(sealed.RegistrationId, 0);
}

TEST_F(FfiRovoziProtocolServiceTest, MultiRecipientPayloads)
{
    auto &groups = dynamic_cast<IGroupSenderKeyProtocol &>(*alice.Service);
    const QByteArray certificate = certificateOf(alice);
    try {
        groups.EncryptMultiRecipientSenderKeyAsync({}, "skm", certificate, std::nullopt);
        ADD_FAILURE() << "no recipients accepted";
    } catch (const Corvanti::ArgumentException &e) {
        EXPECT_EQ(e.message(), "At least one recipient device is required.");
        EXPECT_EQ(e.paramName(), "recipients");
    }

    sync(alice.Store->SaveSessionAsync(addressOf(bob, 2), R"({"RegistrationId":1})"));
    sync(alice.Store->SaveSessionAsync(addressOf(bob, 3), "unreadable"));
    sync(alice.Store->SaveSessionAsync(addressOf(bob, 4), ""));
    const QList<std::pair<QString, qint32>> unusable{{bob.Aci, 1}, {bob.Aci, 2}, {bob.Aci, 3}, {bob.Aci, 4}};
    FakeRovozi::ResetCalls();
    EXPECT_EQ(errorOf([&] { groups.EncryptMultiRecipientSenderKeyAsync(unusable, "skm", certificate, std::nullopt); }),
              "multi-recipient 没有可用会话");
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_session_record_deserialize"), 1) << "only the unreadable record is tried";

    // The usable devices in the order given, device 0 as given.
    connect();
    sync(alice.Store->SaveSessionAsync(addressOf(bob, 0), *alice.Session(addressOf(bob))));
    const QByteArray payload = sync(groups.EncryptMultiRecipientSenderKeyAsync(
        unusable + QList<std::pair<QString, qint32>>{{bob.Aci, 0}}, "skm", certificate, QByteArray("group")));
    const auto fields = Decode("multi", payload);
    ASSERT_TRUE(fields.has_value());
    EXPECT_EQ(fields->at("recipients"), (addressOf(bob, 1) + "/2222," + addressOf(bob, 0) + "/2222").toUtf8());
    EXPECT_EQ(Decode("usmc", fields->at("usmc"))->at("group"), "group");
    EXPECT_EQ(Decode("usmc", fields->at("usmc"))->at("type"), "7");
}

// A contact who registered again (new identity key) stays reachable both ways; only a key the user
// had confirmed is not replaced on sending.
TEST_F(FfiRovoziProtocolServiceTest, AContactWhoRegisteredAgain)
{
    connect();
    EXPECT_EQ(receive(bob, alice, send(alice, bob, "before")).Plaintext, "before");
    const QByteArray oldKey = alice.IdentityPublic();
    sync(bob.Store->MarkIdentityVerifiedAsync(alice.Aci, true));

    // Alice registers again: new identity, Bob still holds the old key, which he had confirmed.
    alice.Credentials->AciIdentityPrivateKey = Crypto::randomBytes(32);
    sync(alice.Service->ProcessPreKeyBundleAsync(bob.Aci, 1, bob.Bundle(2, 1)));
    const DecryptResult r = receive(bob, alice, send(alice, bob, "new phone"));
    EXPECT_EQ(r.Plaintext, "new phone") << "what arrives from the new key is read";
    EXPECT_EQ(bob.Identity(alice.Aci), alice.IdentityPublic());
    EXPECT_EQ(sync(bob.Store->GetIdentityTrustAsync(alice.Aci)), (IdentityTrust{false, true}))
        << "the change is recorded";
    EXPECT_EQ(receive(alice, bob, send(bob, alice, "welcome back")).Plaintext, "welcome back");

    // Sending first: to a new bundle of an unconfirmed contact it goes; of a confirmed one it is refused.
    sync(bob.Store->MarkIdentityVerifiedAsync(alice.Aci, true));
    alice.MakeKeys();
    RemotePreKeyBundle renewed = alice.Bundle();
    renewed.IdentityKey = PublicOf(Crypto::randomBytes(32));
    try {
        sync(bob.Service->ProcessPreKeyBundleAsync(alice.Aci, 1, renewed));
        ADD_FAILURE() << "a confirmed key was replaced in silence";
    } catch (const LibRovoziException &e) {
        EXPECT_EQ(e.ErrorType(), FakeErrorUntrustedIdentity);
    }
    EXPECT_EQ(bob.Identity(alice.Aci), alice.IdentityPublic());
    sync(bob.Store->MarkIdentityVerifiedAsync(alice.Aci, false));
    sync(bob.Service->ProcessPreKeyBundleAsync(alice.Aci, 1, renewed));
    EXPECT_EQ(bob.Identity(alice.Aci), renewed.IdentityKey);
    EXPECT_NE(bob.Identity(alice.Aci), oldKey);
}

// The library waits on the store from the thread of the call (inline) or a thread of its own; the
// callers are a thread with an event loop and one without. None of them may hang.
TEST_F(FfiRovoziProtocolServiceTest, NoDeadlockWhereverTheStoreIsWaitedFor)
{
    const Watchdog watchdog(std::chrono::seconds(60));
    connect(std::nullopt, 1); // every pre-key message can be read again
    const std::thread::id test = std::this_thread::get_id();
    for (const bool inlineCalls : {false, true}) {
        StoreCallsInline(inlineCalls);
        alice.Watched->Clear();
        const EncryptedPayload p = send(alice, bob, "from the event loop");
        EXPECT_EQ(receive(bob, alice, p).Plaintext, "from the event loop");
        // The callbacks' identity reads ran where the library ran them.
        for (const auto &call : alice.Watched->Calls()) {
            if (call.What.startsWith(u"SaveIdentity")) {
                EXPECT_EQ(call.Thread == test, inlineCalls) << call.What.toStdString();
            }
        }

        std::optional<QByteArray> fromThread;
        std::thread other([&] {
            const EncryptedPayload q = take(alice.Service->EncryptAsync(bob.Aci, 1, "from a plain thread"));
            fromThread = take(bob.Service->DecryptAsync(alice.Aci, 1, q.Type, q.Ciphertext)).Plaintext;
        });
        other.join();
        EXPECT_EQ(fromThread, QByteArray("from a plain thread"));
    }
}

// An operation made from inside the store's own serial worker: the library's callbacks then wait for
// that worker, which is busy with the very call they serve. Its turn is theirs meanwhile.
TEST_F(FfiRovoziProtocolServiceTest, NoDeadlockWhenCalledFromTheStoresOwnWorker)
{
    const Watchdog watchdog(std::chrono::seconds(60));
    connect(std::nullopt, 1);
    Corvanti::SerialWorker storeWorker;
    alice.Watched->SessionReadsOn(&storeWorker);
    bob.Watched->SessionReadsOn(&storeWorker);
    for (const bool inlineCalls : {false, true}) {
        StoreCallsInline(inlineCalls);
        const QByteArray text = inlineCalls ? "inline" : "from the library's thread";
        const QByteArray read = storeWorker.runAndWait([&] {
            const EncryptedPayload p = take(alice.Service->EncryptAsync(bob.Aci, 1, text));
            return take(bob.Service->DecryptAsync(alice.Aci, 1, p.Type, p.Ciphertext)).Plaintext;
        });
        EXPECT_EQ(read, text);
    }
}

// One lock per service: while a store read inside one encryption is slow, a second encryption on the
// same service waits for it instead of reading the same session state.
TEST_F(FfiRovoziProtocolServiceTest, EncryptionsOnOneServiceRunOneAfterTheOther)
{
    const Watchdog watchdog(std::chrono::seconds(60));
    connect(std::nullopt, 1);
    alice.Watched->SlowSessionReads(std::chrono::milliseconds(150));
    ResetInFlight();
    std::optional<EncryptedPayload> first;
    std::thread other([&] { first = take(alice.Service->EncryptAsync(bob.Aci, 1, "first")); });
    while (alice.Watched->SlowReadsStarted() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const EncryptedPayload second = send(alice, bob, "second");
    other.join();

    EXPECT_EQ(MaxInFlight(), 1);
    ASSERT_TRUE(first.has_value());
    const auto counter = [](const EncryptedPayload &p) { return Decode("prekeymessage", p.Ciphertext)->at("counter"); };
    EXPECT_EQ(counter(*first), "0");
    EXPECT_EQ(counter(second), "1");
    EXPECT_EQ(alice.SessionFields(addressOf(bob))->at("sent"), "2");
}

TEST(FfiRovoziProtocolServiceShape, BothInterfacesAndNoLibraryCallWhenMade)
{
    auto store = std::make_shared<WatchedStore>(nullptr);
    const FfiRovoziProtocolService service(store, std::make_shared<AccountCredentials>());
    EXPECT_TRUE(service.UsesNativeFfi());
    EXPECT_NE(dynamic_cast<const IGroupSenderKeyProtocol *>(&service), nullptr);
    EXPECT_THROW(std::make_unique<FfiRovoziProtocolService>(nullptr, std::make_shared<AccountCredentials>()),
                 Corvanti::ArgumentNullException);
    EXPECT_THROW(std::make_unique<FfiRovoziProtocolService>(store, nullptr), Corvanti::ArgumentNullException);
    EXPECT_EQ(FfiRovoziProtocolService::EnsureDjb(QByteArray(32, 'k')), QByteArray(1, '\x05') + QByteArray(32, 'k'));
    EXPECT_EQ(FfiRovoziProtocolService::EnsureDjb(QByteArray(33, 'k')), QByteArray(33, 'k'));
    EXPECT_EQ(
        QByteArray::fromBase64(QByteArray(Quelvan::Core::RovoziServerOptions::DefaultSealedSenderTrustRoot.data()))
            .size(),
        33);
}
