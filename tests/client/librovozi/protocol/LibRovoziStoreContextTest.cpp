#include "tests/client/librovozi/protocol/NativeProtocolSupport.h"

#include "client/librovozi/protocol/LibRovoziStoreContext.h"
#include "client/librovozi/protocol/PreKeyBook.h"

using namespace NativeTesting;
using Quelvan::LibRovozi::Native::RovoziConstPointerStore;
using Quelvan::LibRovozi::Native::RovoziIdentityDirection;
using Quelvan::LibRovozi::Protocol::LibRovoziStoreContext;
using Quelvan::LibRovozi::Protocol::PinnedStores;

namespace {

// The store tables of one context over Alice's (watched) store, as one native call would get them.
class StoreCallbackTest : public NativeProtocolTest {
protected:
    void SetUp() override
    {
        // The base class makes alice, which the context is built from, so it has to run first.
        NativeProtocolTest::SetUp();
        context = std::make_unique<LibRovoziStoreContext>(alice.Watched, alice.Credentials);
        stores = std::make_unique<PinnedStores>(*context);
        // The pointers are copied out so that the probes can use them after this action; the tests
        // count on them for as long as `stores` lives.
        stores->WithPointers([&](RovoziConstPointerStore i, RovoziConstPointerStore s, RovoziConstPointerStore p,
                                 RovoziConstPointerStore sp, RovoziConstPointerStore k) {
            identity = i, session = s, preKey = p, signedPreKey = sp, kyber = k;
        });
    }
    void TearDown() override
    {
        // The tables were made from the context, so they go before it, and both go before the base
        // class disposes the store beneath them.
        stores.reset();
        context.reset();
        NativeProtocolTest::TearDown();
    }

    // A stand-in session record of that remote registration id.
    static QByteArray sessionRecord(int registrationId)
    {
        // The number is stored as decimal text: 11 becomes "session|remoteRegistrationId=3131;".
        return Encode("session", {{"remoteRegistrationId", QByteArray::number(registrationId)}});
    }

    // Declared before `stores`, so that it is also destroyed after it if TearDown never ran.
    std::unique_ptr<LibRovoziStoreContext> context;
    std::unique_ptr<PinnedStores> stores;
    RovoziConstPointerStore identity{}, session{}, preKey{}, signedPreKey{}, kyber{};
    const QString peer = QStringLiteral("c0ffee00-0000-4000-8000-000000000003");
};

} // namespace

TEST_F(StoreCallbackTest, TheLocalIdentityIsTheAccountsOwn)
{
    // The first result is the public key with its 0x05 byte, the second the private key as the
    // credentials hold it.
    const Probe pair(FakeProbeGetLocalIdentityKeyPair, identity);
    EXPECT_EQ(pair.Result.Status, 0);
    EXPECT_FALSE(pair.Result.BadOut);
    EXPECT_EQ(pair.First(), alice.IdentityPublic());
    EXPECT_EQ(pair.Second(), alice.Credentials->AciIdentityPrivateKey);

    const Probe id(FakeProbeGetLocalRegistrationId, identity);
    EXPECT_EQ(id.Result.Status, 0);
    // 1111 is the registration id that the base fixture gives Alice.
    EXPECT_EQ(id.Result.Number, 1111u);
    // Neither touches the store.
    EXPECT_TRUE(alice.Watched->Calls().isEmpty());
}

TEST_F(StoreCallbackTest, IdentityKeysInEitherFormUnderTheBareServiceId)
{
    // An unknown contact is a normal answer, so the status is 0 and only Present tells that there
    // is no key.
    const Probe none(FakeProbeGetIdentityKey, identity, peer, 2);
    EXPECT_EQ(none.Result.Status, 0);
    EXPECT_FALSE(none.Result.Present);

    const QByteArray raw = Crypto::randomBytes(32);
    sync(alice.Store->SaveIdentityAsync(peer, raw));
    const Probe stored(FakeProbeGetIdentityKey, identity, peer, 2);
    EXPECT_EQ(stored.Result.Status, 0);
    // The store holds 32 bytes, yet the library is handed 33: the callback adds the missing type
    // byte.
    EXPECT_EQ(stored.First(), QByteArray(1, '\x05') + raw);
    // Both probes named device 2, but the log shows no ".2": identities belong to the account, not
    // to a device. The save in between went to alice.Store and so is not listed.
    EXPECT_EQ(alice.Watched->Names(), QStringList({"LoadIdentity:" + peer, "LoadIdentity:" + peer}));
}

TEST_F(StoreCallbackTest, SavingAnIdentityReportsOnlyARealChange)
{
    const QByteArray first = PublicOf(Crypto::randomBytes(32));
    const QByteArray other = PublicOf(Crypto::randomBytes(32));
    // Saves a key through the callback, checks that exactly these bytes are now stored, and
    // returns the flag, which is 1 when a different key was replaced.
    const auto save = [&](const QByteArray &key) {
        const Probe p(FakeProbeSaveIdentityKey, identity, peer, 1, key);
        EXPECT_EQ(p.Result.Status, 0);
        EXPECT_EQ(alice.Identity(peer), key) << "the new key is what is stored";
        return p.Result.Flag;
    };
    EXPECT_EQ(save(first), 0) << "first contact";
    EXPECT_EQ(save(first), 0) << "the same key again";
    // The same key stored in its raw form is no change either.
    sync(alice.Store->SaveIdentityAsync(peer, first.sliced(1)));
    EXPECT_EQ(save(first), 0);
    EXPECT_EQ(save(other), 1) << "a different key replaced the stored one";
    EXPECT_EQ(sync(alice.Store->GetIdentityTrustAsync(peer)), (IdentityTrust{false, true}));
}

// What arrives is always read (a contact who registered again is not refused for good); what is sent
// goes to a new key unless the user confirmed the one it replaces.
TEST_F(StoreCallbackTest, TrustDependsOnDirectionAndVerification)
{
    const QByteArray stored = PublicOf(Crypto::randomBytes(32));
    const QByteArray other = PublicOf(Crypto::randomBytes(32));
    const quint32 send = RovoziIdentityDirection::Sending, receive = RovoziIdentityDirection::Receiving;
    struct Case {
        const char *what;
        bool store;
        bool raw;
        bool verified;
        QByteArray key;
        quint32 direction;
        int trusted;
    };
    // A contact is refused only when three things meet: the stored key was verified, the offered
    // key differs, and the direction is not receiving. Direction 7 gets the same strict answer as
    // sending, so an unknown value never loosens the check. The raw row makes sure that a missing
    // type byte does not count as a difference.
    const Case cases[] = {
        {"never seen, sending", false, false, false, other, send, 1},
        {"never seen, receiving", false, false, false, other, receive, 1},
        {"stored key, sending", true, false, true, stored, send, 1},
        {"stored raw key, sending", true, true, true, stored, send, 1},
        {"stored key, receiving", true, false, true, stored, receive, 1},
        {"other key, receiving, verified", true, false, true, other, receive, 1},
        {"other key, receiving", true, false, false, other, receive, 1},
        {"other key, sending, unverified", true, false, false, other, send, 1},
        {"other key, sending, verified", true, false, true, other, send, 0},
        {"other key, unknown direction, verified", true, false, true, other, 7, 0},
    };
    for (const Case &c : cases) {
        // Every row gets a contact of its own, so no stored key reaches the next row. The row
        // index fills the last two digits: row 3 ends in "000000000103".
        const QString name =
            QStringLiteral("c0ffee00-0000-4000-8000-0000000001%1").arg(int(&c - cases), 2, 10, QLatin1Char('0'));
        if (c.store) {
            // Rows without a stored key skip both calls, which leaves the contact wholly unknown
            // to the store.
            sync(alice.Store->SaveIdentityAsync(name, c.raw ? stored.sliced(1) : stored));
            sync(alice.Store->MarkIdentityVerifiedAsync(name, c.verified));
        }
        const Probe p(FakeProbeIsTrustedIdentity, identity, name, 1, c.key, 0, 0, c.direction);
        EXPECT_EQ(p.Result.Status, 0) << c.what;
        EXPECT_EQ(p.Result.Flag, c.trusted) << c.what;
        // Asking never changes what is stored.
        EXPECT_EQ(alice.Identity(name), c.store ? std::optional(c.raw ? stored.sliced(1) : stored) : std::nullopt)
            << c.what;
    }
}

TEST_F(StoreCallbackTest, SessionsPerDeviceAndTheFallbacksRecordsAreNone)
{
    // Sessions are kept per device under "<service id>.<device>", so the two records must not
    // overwrite each other.
    EXPECT_EQ(Probe(FakeProbeStoreSession, session, peer, 1, sessionRecord(11)).Result.Status, 0);
    EXPECT_EQ(Probe(FakeProbeStoreSession, session, peer, 2, sessionRecord(22)).Result.Status, 0);
    EXPECT_EQ(alice.Session(peer + ".1"), sessionRecord(11));
    EXPECT_EQ(alice.Session(peer + ".2"), sessionRecord(22));
    const Probe two(FakeProbeLoadSession, session, peer, 2);
    EXPECT_EQ(two.Result.Status, 0);
    EXPECT_EQ(two.First(), sessionRecord(22));

    // A device without a session is no error; compare the pre-keys, where absence fails the
    // callback.
    const Probe none(FakeProbeLoadSession, session, peer, 3);
    EXPECT_EQ(none.Result.Status, 0);
    EXPECT_FALSE(none.Result.Present);

    // A JSON record is in a form the library cannot use. It is reported as no session, so the
    // library sees the same answer as for a new device.
    sync(alice.Store->SaveSessionAsync(peer + ".4", R"({"RootKey":"AAAA"})"));
    const Probe json(FakeProbeLoadSession, session, peer, 4);
    EXPECT_EQ(json.Result.Status, 0);
    EXPECT_FALSE(json.Result.Present);

    // Bytes that are neither a native record nor JSON fail the callback instead of passing for an
    // absent session.
    sync(alice.Store->SaveSessionAsync(peer + ".5", "not a record"));
    EXPECT_EQ(Probe(FakeProbeLoadSession, session, peer, 5).Result.Status, -1);
}

TEST_F(StoreCallbackTest, MissingPreKeysFailTheCallback)
{
    // Without the named key the library cannot go on, so absence is a failure here and not an
    // empty answer.
    const Probe missing(FakeProbeLoadPreKey, preKey, {}, 0, {}, 7);
    EXPECT_EQ(missing.Result.Status, -1);
    EXPECT_FALSE(missing.Result.Present);
    // The callback can return only a status, so the message is checked by calling the context
    // directly.
    EXPECT_EQ(errorOf([&] { context->LoadPreKey(7); }), "Missing prekey 7");
    EXPECT_EQ(Probe(FakeProbeLoadSignedPreKey, signedPreKey, {}, 0, {}, 8).Result.Status, -1);
    EXPECT_EQ(errorOf([&] { context->LoadSignedPreKey(8); }), "Missing signed prekey 8");
    EXPECT_EQ(Probe(FakeProbeLoadKyberPreKey, kyber, {}, 0, {}, 9).Result.Status, -1);
    EXPECT_EQ(errorOf([&] { context->LoadKyberPreKey(9); }), "Missing kyber prekey 9");

    // Removal gives the same result whether or not the id exists, so it may be repeated.
    EXPECT_EQ(Probe(FakeProbeRemovePreKey, preKey, {}, 0, {}, 7).Result.Status, 0) << "removing an unknown id";

    const QByteArray record = Encode("prekey", {{"id", "7"}});
    EXPECT_EQ(Probe(FakeProbeStorePreKey, preKey, {}, 0, record, 7).Result.Status, 0);
    const Probe found(FakeProbeLoadPreKey, preKey, {}, 0, {}, 7);
    EXPECT_EQ(found.Result.Status, 0);
    EXPECT_EQ(found.First(), record);
    EXPECT_EQ(Probe(FakeProbeRemovePreKey, preKey, {}, 0, {}, 7).Result.Status, 0);
    // Asks the real store, since a status of 0 is also what removing an unknown id gives.
    EXPECT_FALSE(sync(alice.Store->LoadPreKeyAsync(7)).has_value());
}

TEST_F(StoreCallbackTest, AUsedKyberKeyIsDeletedExceptTheLastResortOne)
{
    // No book is saved in this test, so ids 0 and 1 are kept on their number alone and id 2 counts
    // as a one-time key.
    for (quint32 id : {0u, 1u, 2u})
        sync(alice.Store->SaveKyberPreKeyAsync(id, Encode("kyberprekey", {{"id", QByteArray::number(id)}})));
    for (quint32 id : {0u, 1u, 2u})
        EXPECT_EQ(Probe(FakeProbeMarkKyberPreKeyUsed, kyber, {}, 0, {}, id, 1).Result.Status, 0);
    // The log check below also shows that marking 0 and 1 reaches the store not at all: only id 2
    // has the book looked up, under signed pre-key 0, and is then removed.
    EXPECT_TRUE(sync(alice.Store->LoadKyberPreKeyAsync(0)).has_value());
    EXPECT_TRUE(sync(alice.Store->LoadKyberPreKeyAsync(1)).has_value());
    EXPECT_FALSE(sync(alice.Store->LoadKyberPreKeyAsync(2)).has_value());
    // The book of the key ids tells whether a larger id is a last-resort key.
    EXPECT_EQ(alice.Watched->Names(), (QStringList{"LoadSignedPreKey:0", "RemoveKyberPreKey:2"}));
    // The last-resort key still serves a second session.
    EXPECT_EQ(Probe(FakeProbeLoadKyberPreKey, kyber, {}, 0, {}, 1).Result.Status, 0);
}

TEST_F(StoreCallbackTest, ALastResortKyberKeyOfTheBookStaysWhateverItsId)
{
    using Quelvan::LibRovozi::Protocol::PreKeyBook;
    // Keys of the current and of a replaced generation, as the key generation notes them.
    PreKeyBook book;
    // Both generations hold a last-resort and a one-time entry, so neither a large id nor an older
    // generation can decide the outcome by itself.
    book.Current = {{qint32(PreKeyBook::Kind::LastResortKyber), {302, 303}, 0},
                    {qint32(PreKeyBook::Kind::Kyber), {304, 305}, 0}};
    book.Kept = {{qint32(PreKeyBook::Kind::LastResortKyber), {102}, 1}, {qint32(PreKeyBook::Kind::Kyber), {104}, 1}};
    // The book has to be in the store before the keys are marked, because marking reads it from
    // there.
    sync(book.SaveAsync(*alice.Store));
    // One id from each of the four entries. 102 and 302 are last-resort keys and must stay; 104
    // and 304 are one-time keys and must go.
    const QList<quint32> ids{102, 104, 302, 304};
    for (quint32 id : ids)
        sync(alice.Store->SaveKyberPreKeyAsync(id, Encode("kyberprekey", {{"id", QByteArray::number(id)}})));
    for (quint32 id : ids)
        EXPECT_EQ(Probe(FakeProbeMarkKyberPreKeyUsed, kyber, {}, 0, {}, id, 1).Result.Status, 0);
    EXPECT_TRUE(sync(alice.Store->LoadKyberPreKeyAsync(102)).has_value());
    EXPECT_TRUE(sync(alice.Store->LoadKyberPreKeyAsync(302)).has_value());
    EXPECT_FALSE(sync(alice.Store->LoadKyberPreKeyAsync(104)).has_value());
    EXPECT_FALSE(sync(alice.Store->LoadKyberPreKeyAsync(304)).has_value());

    // Id 0 of the signed pre-keys is the book, never a key a message may name.
    EXPECT_EQ(Probe(FakeProbeLoadSignedPreKey, signedPreKey, {}, 0, {}, 0).Result.Status, -1);
    // Signed pre-key 0 does exist in the store at this point, as the saved book, so the message
    // comes from a check on the id and not from an empty slot.
    EXPECT_EQ(errorOf([&] { context->LoadSignedPreKey(0); }), "Missing signed prekey 0");
}

TEST_F(StoreCallbackTest, SenderKeysUnderTheDeviceAddressAndDistribution)
{
    const QByteArray distribution = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    const QByteArray record = Encode("senderkey", {{"chain", "c"}, {"iteration", "4"}});
    // The table lives only for the action, like the native call it is made for.
    stores->WithSenderKey([&](RovoziConstPointerStore senderKeys) {
        // The three zeros before the distribution fill the id, other id and direction, which a
        // sender key call does not use.
        const Probe none(FakeProbeLoadSenderKey, senderKeys, peer, 3, {}, 0, 0, 0, distribution);
        EXPECT_EQ(none.Result.Status, 0);
        EXPECT_FALSE(none.Result.Present);
        EXPECT_EQ(Probe(FakeProbeStoreSenderKey, senderKeys, peer, 3, record, 0, 0, 0, distribution).Result.Status, 0);
        const Probe loaded(FakeProbeLoadSenderKey, senderKeys, peer, 3, {}, 0, 0, 0, distribution);
        EXPECT_EQ(loaded.First(), record);
    });
    // Read back through the real store to pin the key it was saved under: the address with its
    // device, plus the distribution id.
    EXPECT_EQ(sync(alice.Store->LoadSenderKeyAsync(peer + ".3", distribution)), record);
    // The same address with another distribution id finds nothing, so both parts are needed to
    // identify a sender key.
    EXPECT_FALSE(sync(alice.Store->LoadSenderKeyAsync(peer + ".3", QByteArray(16, '\0'))).has_value());
}

TEST_F(StoreCallbackTest, TheStoreIsWaitedForOnTheLibrarysThread)
{
    const std::thread::id test = std::this_thread::get_id();
    // SetUp turned inline calls off, so this callback comes from a thread other than the test's.
    Probe(FakeProbeGetIdentityKey, identity, peer, 1);
    // From here the callback runs on the test's own thread. That the probe returns at all shows
    // that waiting for the store does not depend on this thread's event loop. TearDown turns the
    // setting off again.
    StoreCallsInline(true);
    Probe(FakeProbeGetIdentityKey, identity, peer, 1);
    const auto calls = alice.Watched->Calls();
    // An assertion, since the lines after it index both entries.
    ASSERT_EQ(calls.size(), 2);
    EXPECT_NE(calls[0].Thread, test);
    EXPECT_EQ(calls[1].Thread, test) << "inline on a thread with an event loop, which is not run meanwhile";
}

TEST_F(StoreCallbackTest, AReleasedContextNoLongerResolves)
{
    EXPECT_EQ(&LibRovoziStoreContext::From(context->Ctx()), context.get());
    EXPECT_EQ(errorOf([] { LibRovoziStoreContext::From(nullptr); }), "Store callback without a context");
    // Kept from before the release, because a late callback would still carry this old value.
    void *const ctx = context->Ctx();
    context->Dispose();
    // A second release must change nothing and raise nothing.
    context->Dispose();
    // Only the fact of an error is fixed here, not its text.
    EXPECT_NE(errorOf([&] { LibRovoziStoreContext::From(ctx); }), "<no error>");
    // A callback that still came would fail and release what it was handed.
    EXPECT_EQ(Probe(FakeProbeGetIdentityKey, identity, peer, 1).Result.Status, -1);
    EXPECT_EQ(Probe(FakeProbeSaveIdentityKey, identity, peer, 1, PublicOf(Crypto::randomBytes(32))).Result.Status, -1);
    // Neither failed callback got as far as the store, so nothing was read or written after the
    // release.
    EXPECT_TRUE(alice.Watched->Calls().isEmpty());
    // A new context never takes over an old value.
    LibRovoziStoreContext next(alice.Watched, alice.Credentials);
    // If the value were used again, a late callback of the old context would be served from the
    // new context's store.
    EXPECT_NE(next.Ctx(), ctx);
}
