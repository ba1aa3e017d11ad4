#include "tests/client/librovozi/managed/ManagedTestSupport.h"

#include "client/librovozi/managed/SessionState.h"

#include <QThread>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

using namespace ManagedTesting;
using Quelvan::LibRovozi::Managed::SessionCipher;
using Quelvan::LibRovozi::Managed::SessionState;

namespace {

class SessionCipherTest : public TwoPartiesTest {
protected:
    SessionState stateAt(const Party &p, const QString &address)
    {
        return SessionState::Decode(p.Session(address).value());
    }
    QString addressOf(const Party &p) const { return p.Aci + QStringLiteral(".1"); }

    // What Bob keeps about Alice: her session, her identity and his one-time pre-keys.
    struct Snapshot {
        std::optional<QByteArray> session, identity;
        QList<std::optional<QByteArray>> preKeys;
        bool operator==(const Snapshot &) const = default;
    };
    Snapshot bobsView()
    {
        Snapshot s{bob.Session(addressOf(alice)), bob.Identity(alice.Aci), {}};
        for (quint32 id : {1u, 2u, 3u})
            s.preKeys << bob.PreKey(id);
        return s;
    }
};

QByteArray flipped(QByteArray bytes, qsizetype bit)
{
    bytes[bit / 8] = char(bytes[bit / 8] ^ (1 << (bit % 8)));
    return bytes;
}

} // namespace

TEST_F(SessionCipherTest, EveryMessageIsAPreKeyMessageWhoseKeysTheReceiverRebuilds)
{
    // Without a one-time pre-key the agreement is three secrets long, with one four.
    for (const std::optional<quint32> oneTime : {std::optional<quint32>(), std::optional<quint32>(2)}) {
        SCOPED_TRACE(oneTime ? "with a one-time pre-key" : "without a one-time pre-key");
        connect(alice, bob, oneTime);
        const SessionState sendHalf = stateAt(alice, addressOf(bob));
        QByteArray chain;
        for (qint32 n = 0; n < 3; ++n) {
            const EncryptedPayload p =
                sync(alice.Protocol->EncryptAsync(bob.Aci, 1, "message " + QByteArray::number(n)));
            EXPECT_EQ(p.Type, 3);
            EXPECT_EQ(p.RegistrationId, 2222);
            const WireMessage m = WireMessage::Of(p.Ciphertext);
            EXPECT_EQ(p.Ciphertext.first(4), le32(quint32(n)));
            EXPECT_EQ(m.Ephemeral, sendHalf.OurEphemeralPublic);
            EXPECT_EQ(m.Identity, alice.IdentityPublic());
            EXPECT_EQ(m.SignedPreKeyId, 1u);
            EXPECT_EQ(m.OneTimePreKeyId, oneTime.value_or(0xFFFFFFFFu));
            EXPECT_EQ(m.Body[0], '\x03');

            const QByteArray master = masterSecretAt(bob, m);
            EXPECT_EQ(master.size(), oneTime ? 128 : 96);
            if (n == 0)
                chain = firstChainKey(master);
            EXPECT_EQ(chain, sendHalf.SendChainKey);
            const QByteArray key = messageKeyAt(chain, n);
            const QByteArray maced = m.Body.first(m.Body.size() - 8);
            EXPECT_EQ(m.Body.last(8), Crypto::hmacSha256(Crypto::sha256(key), maced).first(8));
            EXPECT_EQ(Crypto::aesCbcDecrypt(key, maced.mid(1, 16), maced.sliced(17)),
                      "message " + QByteArray::number(n));
        }
    }
}

TEST_F(SessionCipherTest, AOneTimeKeyWithoutItsIdTakesNoPart)
{
    // The receiver could not tell which key was used, so the sender leaves it out.
    RemotePreKeyBundle bundle = bob.Bundle(1);
    bundle.PreKeyId.reset();
    sync(alice.Protocol->ProcessPreKeyBundleAsync(bob.Aci, 1, bundle));
    const QByteArray message = send(alice, bob, "no id");
    EXPECT_EQ(WireMessage::Of(message).OneTimePreKeyId, 0xFFFFFFFFu);
    EXPECT_EQ(receive(bob, alice, message).Plaintext, "no id");
    EXPECT_TRUE(bob.PreKey(1).has_value());
}

TEST_F(SessionCipherTest, TwoAccountsTalkBothWays)
{
    connect(alice, bob);
    const DecryptResult hello = receive(bob, alice, send(alice, bob, "hello"));
    EXPECT_EQ(hello.Plaintext, "hello");
    EXPECT_EQ(hello.SenderServiceId, alice.Aci);
    EXPECT_EQ(hello.SenderDeviceId, 1);
    // The new receive half saved the sender's identity and used up the one-time pre-key.
    EXPECT_EQ(bob.Identity(alice.Aci), alice.IdentityPublic().sliced(1));
    EXPECT_EQ(bob.PreKey(1), std::nullopt);
    EXPECT_EQ(bob.Recorder->Writes(), (QStringList{"SaveIdentity", "SaveSession", "RemovePreKey"}));
    EXPECT_TRUE(bob.Session(addressOf(alice)).value().startsWith('{'));

    // A receive half is no send half: Bob needs Alice's bundle to answer.
    EXPECT_EQ(errorOf([&] { sync(bob.Protocol->EncryptAsync(alice.Aci, 1, "x")); }),
              "No session for " + addressOf(alice));
    connect(bob, alice);
    EXPECT_EQ(receive(alice, bob, send(bob, alice, "hi Alice")).Plaintext, "hi Alice");

    for (int i = 0; i < 50; ++i) {
        const QByteArray text = "turn " + QByteArray::number(i);
        if (i % 2 == 0)
            EXPECT_EQ(receive(bob, alice, send(alice, bob, text)).Plaintext, text);
        else
            EXPECT_EQ(receive(alice, bob, send(bob, alice, text)).Plaintext, text);
    }
    EXPECT_EQ(stateAt(bob, addressOf(alice)).SeenBootstrapKeys.size(), 1);
}

TEST_F(SessionCipherTest, TheIdentityIsStoredWithoutTheIgnoredTopBit)
{
    connect(alice, bob);
    // The flipped bit leaves the agreement as it was, so the message reads; the stored key is the genuine one.
    const QByteArray message = flipped(send(alice, bob, "hello"), (37 + 32) * 8 + 7);
    EXPECT_EQ(receive(bob, alice, message).Plaintext, "hello");
    EXPECT_EQ(bob.Identity(alice.Aci), alice.IdentityPublic().sliced(1));
}

TEST_F(SessionCipherTest, ARatchetMessageIsReadOnTheReceiveHalf)
{
    connect(alice, bob);
    const QByteArray first = send(alice, bob, "first");
    const WireMessage header = WireMessage::Of(first);
    const QByteArray chain = firstChainKey(masterSecretAt(bob, header));
    EXPECT_EQ(refusal(bob, alice, forgeRatchet(header, chain, 0, "early"), 1), "No session for " + addressOf(alice));
    receive(bob, alice, first);
    const QByteArray ratchet = forgeRatchet(header, chain, 2, "ratchet");
    EXPECT_EQ(receive(bob, alice, ratchet, 1).Plaintext, "ratchet");
    EXPECT_EQ(refusal(bob, alice, ratchet, 1), "Message counter already used");
}

TEST_F(SessionCipherTest, ALostMessageCostsOnlyItself)
{
    connect(alice, bob);
    QList<QByteArray> sent;
    for (int i = 0; i < 6; ++i)
        sent << send(alice, bob, "m" + QByteArray::number(i));
    // The first one is lost: the second starts Bob's half.
    EXPECT_EQ(receive(bob, alice, sent[1]).Plaintext, "m1");
    EXPECT_EQ(receive(bob, alice, sent[2]).Plaintext, "m2");
    EXPECT_EQ(receive(bob, alice, sent[4]).Plaintext, "m4"); // m3 lost
    EXPECT_EQ(receive(bob, alice, sent[5]).Plaintext, "m5");
    // The skipped ones were only late: they read once, then they are replays.
    EXPECT_EQ(receive(bob, alice, sent[3]).Plaintext, "m3");
    EXPECT_EQ(receive(bob, alice, sent[0]).Plaintext, "m0");
    EXPECT_EQ(refusal(bob, alice, sent[3]), "Message counter already used");
    EXPECT_EQ(refusal(bob, alice, sent[0]), "Message counter already used");
    EXPECT_TRUE(stateAt(bob, addressOf(alice)).SkippedMessageKeys.isEmpty());
}

TEST_F(SessionCipherTest, MessagesOfOneHalfReadInAnyOrderOnce)
{
    const auto range = [](qint32 from, qint32 to) {
        QList<qint32> out;
        for (qint32 n = from; n <= to; ++n)
            out << n;
        return out;
    };
    enum Kind { Read, ReadAsRatchet, Replay, BadMac, AsOldRecord };
    struct Step {
        Kind kind;
        qint32 counter = 0;
        // The counters whose keys Bob keeps afterwards.
        QList<qint32> kept{};
    };
    struct Case {
        const char *name;
        QList<Step> steps;
    };
    const QList<Case> cases = {
        {"in order", {{Read, 0}, {Read, 1}, {Read, 2}}},
        {"reversed pair", {{Read, 1, {0}}, {Read, 0}, {Read, 2}}},
        {"reversed pair as ratchet messages", {{Read, 0}, {ReadAsRatchet, 2, {1}}, {ReadAsRatchet, 1}}},
        {"a gap, then the late ones",
         {{Read, 0}, {Read, 4, {1, 2, 3}}, {Read, 2, {1, 3}}, {Read, 1, {3}}, {Read, 5, {3}}, {Read, 3}}},
        {"a used kept key is a replay",
         {{Read, 2, {0, 1}}, {Read, 0, {1}}, {Replay, 0, {1}}, {Replay, 2, {1}}, {Read, 1}, {Replay, 1}}},
        {"a bad MAC leaves the kept keys",
         {{Read, 3, {0, 1, 2}}, {BadMac, 1, {0, 1, 2}}, {BadMac, 5, {0, 1, 2}}, {Read, 1, {0, 2}}}},
        {"an old record without kept keys",
         {{Read, 0}, {AsOldRecord}, {Read, 1}, {Read, 3, {2}}, {Read, 2}}},
        // 2001 keys are due after 2002: the first one goes.
        {"at most 2000 kept, the oldest dropped",
         {{Read, 2000, range(0, 1999)},
          {Read, 2002, range(1, 1999) << 2001},
          {Replay, 0, range(1, 1999) << 2001},
          {Read, 1, range(2, 1999) << 2001},
          {Read, 2001, range(2, 1999)},
          {Read, 1999, range(2, 1998)}}},
    };

    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh accounts for every case.
        TearDown();
        ++round;
        alice = makeParty(alice.Aci, "alice" + QString::number(round), 1111);
        bob = makeParty(bob.Aci, "bob" + QString::number(round), 2222);
        connect(alice, bob);
        const WireMessage header = WireMessage::Of(send(alice, bob, "m0"));
        const QByteArray chain = firstChainKey(masterSecretAt(bob, header));
        const QString address = addressOf(alice);

        for (const Step &step : c.steps) {
            SCOPED_TRACE(step.counter);
            const QByteArray text = "m" + QByteArray::number(step.counter);
            QByteArray message = forge(header, chain, step.counter, text);
            if (step.kind == AsOldRecord) {
                // What a writer that keeps no skipped keys stored.
                Corvanti::Json::Value j = Corvanti::Json::parse(bob.Session(address).value());
                ASSERT_TRUE(j.contains("SkippedMessageKeys"));
                j.erase("SkippedMessageKeys");
                sync(bob.Store->SaveSessionAsync(address, QByteArray::fromStdString(j.dump())));
                continue;
            }
            const std::optional<QByteArray> before = bob.Session(address);
            bob.Recorder->Clear();
            // The plaintext, or the refusal, so that every case runs to its end.
            const auto read = [&](const QByteArray &m, qint32 type) {
                QByteArray out;
                const QString error = errorOf([&] { out = receive(bob, alice, m, type).Plaintext; });
                return error == "<no error>" ? QString::fromUtf8(out) : error;
            };
            switch (step.kind) {
            case Read:
                EXPECT_EQ(read(message, 3), text);
                break;
            case ReadAsRatchet:
                EXPECT_EQ(read(forgeRatchet(header, chain, step.counter, text), 1), text);
                break;
            case Replay:
            case BadMac:
                if (step.kind == BadMac)
                    message.back() = char(message.back() ^ 1);
                EXPECT_EQ(refusal(bob, alice, message), step.kind == BadMac ? "Bad message MAC"
                                                                            : "Message counter already used");
                EXPECT_EQ(bob.Recorder->Writes(), QStringList());
                EXPECT_EQ(bob.Session(address), before);
                break;
            case AsOldRecord:
                break;
            }
            const SessionState state = stateAt(bob, address);
            QList<qint32> kept;
            for (const auto &k : state.SkippedMessageKeys) {
                EXPECT_EQ(k.RatchetKey, state.ReceiveRatchetKey);
                kept << k.Counter;
            }
            EXPECT_EQ(kept, step.kept);
        }
    }
}

TEST_F(SessionCipherTest, ALateMessageOfAnEarlierHalfStillReads)
{
    connect(alice, bob);
    const QByteArray first = send(alice, bob, "first");
    const QByteArray second = send(alice, bob, "second");
    const QByteArray third = send(alice, bob, "third");
    EXPECT_EQ(receive(bob, alice, second).Plaintext, "second");
    // Alice's next bundle starts a new half at Bob before the first message arrives.
    connect(alice, bob, 2);
    const QByteArray fresh = send(alice, bob, "fresh");
    EXPECT_EQ(receive(bob, alice, send(alice, bob, "after")).Plaintext, "after");
    EXPECT_EQ(receive(bob, alice, first).Plaintext, "first");
    EXPECT_EQ(receive(bob, alice, fresh).Plaintext, "fresh");
    EXPECT_EQ(refusal(bob, alice, first), "Message counter already used");
    // The old half's chain is not kept past its last message: what was sent after it is lost.
    EXPECT_EQ(refusal(bob, alice, third), "Message counter already used");
    EXPECT_TRUE(stateAt(bob, addressOf(alice)).SkippedMessageKeys.isEmpty());
}

TEST_F(SessionCipherTest, ReplaysAreRefused)
{
    connect(alice, bob);
    const QByteArray first = send(alice, bob, "first");
    const QByteArray second = send(alice, bob, "second");
    receive(bob, alice, first);
    receive(bob, alice, second);
    // X25519 ignores the top bit of the key's last byte: the same key with that bit flipped is no new key.
    const QByteArray firstTopBit = flipped(first, (4 + 32) * 8 + 7);
    // Alice's next bundle starts a new half at Bob; the old one's key is remembered.
    connect(alice, bob, 2);
    EXPECT_EQ(receive(bob, alice, send(alice, bob, "third")).Plaintext, "third");
    EXPECT_EQ(stateAt(bob, addressOf(alice)).SeenBootstrapKeys.size(), 2);

    bob.Recorder->Clear();
    const Snapshot before = bobsView();
    for (const QByteArray &replay : {second, first, firstTopBit})
        EXPECT_EQ(refusal(bob, alice, replay), "Message counter already used");
    EXPECT_EQ(bobsView(), before);
    EXPECT_EQ(bob.Recorder->Writes(), QStringList());
}

TEST_F(SessionCipherTest, AReplayOfTheCurrentHalfsFirstMessageIsRefusedToo)
{
    connect(alice, bob, std::nullopt);
    const QByteArray first = send(alice, bob, "first");
    receive(bob, alice, first);
    bob.Recorder->Clear();
    EXPECT_EQ(refusal(bob, alice, first), "Message counter already used");
    EXPECT_EQ(refusal(bob, alice, flipped(first, (4 + 32) * 8 + 7)), "Message counter already used");
    EXPECT_EQ(bob.Recorder->Writes(), QStringList());
}

TEST_F(SessionCipherTest, RefusedMessagesChangeNothing)
{
    connect(alice, bob);
    const QByteArray first = send(alice, bob, "first");
    const QByteArray second = send(alice, bob, "second");
    const QByteArray third = send(alice, bob, "third");
    const WireMessage header = WireMessage::Of(first);
    const QByteArray chain = firstChainKey(masterSecretAt(bob, header));
    auto withField = [](QByteArray message, qsizetype offset, const QByteArray &bytes) {
        return message.replace(offset, bytes.size(), bytes);
    };

    struct Case {
        const char *name;
        QByteArray message;
        qint32 type;
        QString error;
    };
    const QList<Case> bootstrap = {
        {"sealed sender", first, 6, "Sealed sender requires librovozi_ffi (UsesNativeFfi=true)"},
        {"37 bytes", first.first(37), 3, "Ciphertext too short for session bootstrap"},
        {"78 bytes", first.first(78), 3, "Ciphertext too short for session bootstrap"},
        {"79 bytes", first.first(79), 3, "Invalid ciphertext"},
        {"102 bytes", first.first(102), 3, "Invalid ciphertext"},
        {"ephemeral type byte", withField(first, 4, "\x06"), 3, "Expected 33-byte DJB public key or 32-byte raw key"},
        {"identity type byte", withField(first, 37, "\x06"), 3, "Expected 33-byte DJB public key or 32-byte raw key"},
        {"ratchet message without receive half", first, 1, "No session for " + addressOf(alice)},
        {"counter below 0", withField(first, 0, le32(0xFFFFFFFFu)), 3, "Message counter already used"},
        {"counter 2001", withField(first, 0, le32(2001)), 3, "Message counter too far ahead"},
        {"unknown signed pre-key", withField(first, 70, le32(7)), 3, "Unknown signed pre-key id 7"},
        {"unknown one-time pre-key", withField(first, 74, le32(555)), 3, "Unknown one-time pre-key id 555"},
        {"other identity", withField(first, 37, bob.IdentityPublic()), 3, "Bad message MAC"},
        {"other counter", withField(first, 0, le32(1)), 3, "Bad message MAC"},
        {"version byte", forge(header, chain, 0, "first", 0x04), 3, "Invalid ciphertext"},
        // Several faults at once: the earlier check speaks.
        {"type byte and counter 2001", withField(withField(first, 4, "\x06"), 0, le32(2001)), 3,
         "Expected 33-byte DJB public key or 32-byte raw key"},
        {"ratchet message without receive half, counter 2001", withField(first, 0, le32(2001)), 1,
         "No session for " + addressOf(alice)},
        {"counter 2001 and unknown signed pre-key", withField(withField(first, 0, le32(2001)), 70, le32(7)), 3,
         "Message counter too far ahead"},
        {"counter below 0 and unknown one-time pre-key",
         withField(withField(first, 0, le32(0xFFFFFFFFu)), 74, le32(555)), 3, "Message counter already used"},
    };
    auto check = [&](const QList<Case> &cases) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            const Snapshot before = bobsView();
            bob.Recorder->Clear();
            EXPECT_EQ(refusal(bob, alice, c.message, c.type), c.error);
            EXPECT_EQ(bob.Recorder->Writes(), QStringList());
            EXPECT_EQ(bobsView(), before);
        }
    };
    check(bootstrap);
    bob.Recorder->Clear();
    EXPECT_THROW(receive(bob, alice, first, 6), Corvanti::NotSupportedException);
    EXPECT_EQ(bob.Recorder->Calls(), QStringList()); // refused before the store is read

    ASSERT_EQ(receive(bob, alice, first).Plaintext, "first");
    const QList<Case> onSession = {
        {"20-byte ratchet message", second.first(20), 1, "Invalid ciphertext"},
        {"61-byte ratchet message", second.first(61), 1, "Invalid ciphertext"},
        {"counter 2002", withField(second, 0, le32(2002)), 3, "Message counter too far ahead"},
        {"other counter", withField(second, 0, le32(2)), 3, "Bad message MAC"},
        {"version byte", forge(header, chain, 1, "second", 0x04), 3, "Invalid ciphertext"},
    };
    check(onSession);
    EXPECT_EQ(receive(bob, alice, third).Plaintext, "third"); // the refusals left the half where it was
}

TEST_F(SessionCipherTest, AHeaderKeyIsReadOnlyByTheCheckThatUsesIt)
{
    connect(alice, bob);
    const QByteArray first = send(alice, bob, "first");
    const QByteArray second = send(alice, bob, "second");
    const QByteArray third = send(alice, bob, "third");
    auto withByte = [](QByteArray message, qsizetype offset, char byte) {
        message[offset] = byte;
        return message;
    };
    auto withCounter = [](QByteArray message, quint32 counter) { return message.replace(0, 4, le32(counter)); };
    // Which family the refusal belongs to, besides its text.
    auto kindOf = [&](const QByteArray &message) {
        try {
            receive(bob, alice, message);
        } catch (const Corvanti::ArgumentException &) {
            return QStringLiteral("argument");
        } catch (const Corvanti::InvalidOperationException &) {
            return QStringLiteral("invalid operation");
        } catch (const Corvanti::CryptographicException &) {
            return QStringLiteral("cryptographic");
        } catch (const std::exception &) {
            return QStringLiteral("other");
        }
        return QStringLiteral("<no error>");
    };
    const QString keyRule = QStringLiteral("Expected 33-byte DJB public key or 32-byte raw key");
    const QString argument = QStringLiteral("argument");
    const QString invalid = QStringLiteral("invalid operation");

    struct Case {
        const char *name;
        QByteArray message;
        QString error;
        QString kind;
    };
    auto check = [&](const QList<Case> &cases) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            const Snapshot before = bobsView();
            bob.Recorder->Clear();
            EXPECT_EQ(refusal(bob, alice, c.message), c.error);
            EXPECT_EQ(kindOf(c.message), c.kind);
            EXPECT_EQ(bob.Recorder->Writes(), QStringList());
            EXPECT_EQ(bobsView(), before);
        }
    };
    // No receive half yet: the ephemeral chooses the half (before the counter), the identity is one
    // of the new half's keys (after the counter and the key ids, before the MAC).
    check({
        {"ephemeral type byte 0x06", withByte(first, 4, 0x06), keyRule, argument},
        {"ephemeral type byte 0x00", withByte(first, 4, 0x00), keyRule, argument},
        {"identity type byte", withByte(first, 37, 0x06), keyRule, argument},
        {"ephemeral type byte, counter 2001", withCounter(withByte(first, 4, 0x06), 2001), keyRule, argument},
        {"identity type byte, counter 2001", withCounter(withByte(first, 37, 0x06), 2001),
         "Message counter too far ahead", invalid},
        {"identity type byte, counter below 0", withCounter(withByte(first, 37, 0x06), 0xFFFFFFFFu),
         "Message counter already used", invalid},
        {"identity type byte, unknown signed pre-key", withByte(withByte(first, 37, 0x06), 70, 7),
         "Unknown signed pre-key id 7", invalid},
        {"identity type byte, bad MAC", flipped(withByte(first, 37, 0x06), first.size() * 8 - 1), keyRule, argument},
    });
    ASSERT_EQ(receive(bob, alice, first).Plaintext, "first");

    // On the receive half already there the ephemeral still chooses it; the header's identity is not used.
    check({
        {"ephemeral type byte on the half", withByte(second, 4, 0x06), keyRule, argument},
        {"ephemeral type byte on the half, counter 2002", withCounter(withByte(second, 4, 0x06), 2002), keyRule,
         argument},
    });
    EXPECT_EQ(receive(bob, alice, withByte(second, 37, 0x06)).Plaintext, "second");
    EXPECT_EQ(receive(bob, alice, withByte(third, 37, 0x00)).Plaintext, "third");
    EXPECT_EQ(bob.Identity(alice.Aci), alice.IdentityPublic().sliced(1));
    EXPECT_EQ(stateAt(bob, addressOf(alice)).ReceiveCounter, 3);
}

TEST_F(SessionCipherTest, EveryFlippedBitOfTheBodyOrMacIsABadMac)
{
    connect(alice, bob);
    const QByteArray first = send(alice, bob, "hello");
    const QByteArray second = send(alice, bob, "again");
    for (const QByteArray &message : {first, second}) {
        const Snapshot before = bobsView();
        bob.Recorder->Clear();
        for (qsizetype bit = SessionCipher::PreKeyHeaderSize * 8; bit < message.size() * 8; ++bit)
            ASSERT_EQ(refusal(bob, alice, flipped(message, bit)), "Bad message MAC") << "bit " << bit;
        EXPECT_EQ(bob.Recorder->Writes(), QStringList());
        EXPECT_EQ(bobsView(), before);
        ASSERT_EQ(receive(bob, alice, message).Plaintext, message == first ? "hello" : "again");
    }
}

TEST_F(SessionCipherTest, TheCounterMayRunAtMost2000Ahead)
{
    connect(alice, bob);
    const WireMessage header = WireMessage::Of(send(alice, bob, "first"));
    const QByteArray chain = firstChainKey(masterSecretAt(bob, header));
    // A new half starts at 0, so its first message may carry 0..2000.
    EXPECT_EQ(refusal(bob, alice, forge(header, chain, 2001, "x")), "Message counter too far ahead");
    EXPECT_EQ(receive(bob, alice, forge(header, chain, 2000, "at 2000")).Plaintext, "at 2000");
    EXPECT_EQ(stateAt(bob, addressOf(alice)).ReceiveCounter, 2001);
    EXPECT_EQ(refusal(bob, alice, forge(header, chain, 4002, "x")), "Message counter too far ahead");
    EXPECT_EQ(receive(bob, alice, forge(header, chain, 4001, "at 4001")).Plaintext, "at 4001");
    EXPECT_EQ(refusal(bob, alice, forge(header, chain, 4001, "x")), "Message counter already used");
}

TEST_F(SessionCipherTest, ABundleReplacesOnlyTheSendHalf)
{
    connect(alice, bob);
    connect(bob, alice);
    EXPECT_EQ(receive(bob, alice, send(alice, bob, "a1")).Plaintext, "a1");
    EXPECT_EQ(receive(alice, bob, send(bob, alice, "b1")).Plaintext, "b1");
    const QByteArray inFlight = send(alice, bob, "a2");

    // Bob fetches Alice's bundle again: his receive half stays, so her message still reads.
    connect(bob, alice, 2);
    EXPECT_EQ(receive(bob, alice, inFlight).Plaintext, "a2");
    EXPECT_EQ(receive(alice, bob, send(bob, alice, "b2")).Plaintext, "b2"); // a new half at Alice

    // Alice's new send half starts a new receive half at Bob, who keeps his own send half.
    const QByteArray late = send(alice, bob, "a3");
    connect(alice, bob, 3);
    EXPECT_EQ(receive(bob, alice, send(alice, bob, "a4")).Plaintext, "a4");
    EXPECT_EQ(refusal(bob, alice, late), "Message counter already used");
    EXPECT_EQ(receive(alice, bob, send(bob, alice, "b3")).Plaintext, "b3");

    const SessionState atBob = stateAt(bob, addressOf(alice));
    EXPECT_TRUE(atBob.HasSendHalf());
    EXPECT_EQ(atBob.RegistrationId, 1111);
    EXPECT_EQ(atBob.SeenBootstrapKeys.size(), 2);
}

TEST_F(SessionCipherTest, TheLast32BootstrapKeysAreKept)
{
    QList<QByteArray> keys;
    for (int i = 0; i < 33; ++i) {
        connect(alice, bob, std::nullopt);
        const QByteArray message = send(alice, bob, "m");
        keys << WireMessage::Of(message).Ephemeral.sliced(1);
        receive(bob, alice, message);
    }
    const SessionState state = stateAt(bob, addressOf(alice));
    EXPECT_EQ(state.SeenBootstrapKeys, keys.sliced(1));
    EXPECT_EQ(state.ReceiveRatchetKey, keys.last());
}

TEST_F(SessionCipherTest, ConcurrentEncryptionsOnOneAddressGetTheirOwnCounters)
{
    connect(alice, bob);
    // Four on this thread (each waits for the store from the event loop) and four from a thread
    // without an event loop, which blocks for its turn.
    std::vector<QCoro::Task<EncryptedPayload>> tasks;
    for (int i = 0; i < 4; ++i)
        tasks.push_back(alice.Protocol->EncryptAsync(bob.Aci, 1, "main " + QByteArray::number(i)));
    QList<EncryptedPayload> results, fromOther;
    std::thread other([&] {
        for (int i = 0; i < 4; ++i)
            fromOther.append(Quelvan::Storage::WaitForStore(
                [&] { return alice.Protocol->EncryptAsync(bob.Aci, 1, "other " + QByteArray::number(i)); }));
    });
    for (auto &t : tasks)
        results.append(sync(std::move(t)));
    other.join();
    results += fromOther;

    ASSERT_EQ(results.size(), 8);
    std::sort(results.begin(), results.end(), [](const EncryptedPayload &a, const EncryptedPayload &b) {
        return WireMessage::Of(a.Ciphertext).Counter < WireMessage::Of(b.Ciphertext).Counter;
    });
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(WireMessage::Of(results[i].Ciphertext).Counter, i);
        EXPECT_FALSE(receive(bob, alice, results[i].Ciphertext).Plaintext.isEmpty());
    }
    EXPECT_EQ(stateAt(alice, addressOf(bob)).SendCounter, 8);
}

TEST_F(SessionCipherTest, ConcurrentCopiesOfOneMessageAreReadOnce)
{
    connect(alice, bob);
    const QByteArray first = send(alice, bob, "once");
    // All eight start before the first has read the store; only one turn may find no receive half.
    std::vector<QCoro::Task<DecryptResult>> tasks;
    for (int i = 0; i < 8; ++i)
        tasks.push_back(bob.Protocol->DecryptAsync(alice.Aci, 1, 3, first));
    int read = 0;
    QStringList refusals;
    for (auto &t : tasks) {
        try {
            EXPECT_EQ(sync(std::move(t)).Plaintext, "once");
            ++read;
        } catch (const std::exception &e) {
            refusals << Corvanti::describeException(e);
        }
    }
    EXPECT_EQ(read, 1);
    EXPECT_EQ(refusals, QStringList(7, QStringLiteral("Message counter already used")));
    EXPECT_EQ(bob.Recorder->Writes().count("RemovePreKey"), 1);
}

TEST_F(SessionCipherTest, DeviceZeroIsDeviceOne)
{
    sync(alice.Protocol->ProcessPreKeyBundleAsync(bob.Aci, 0, bob.Bundle()));
    EXPECT_TRUE(alice.Session(addressOf(bob)).has_value());
    EXPECT_FALSE(alice.Session(bob.Aci + ".0").has_value());
    const EncryptedPayload p = sync(alice.Protocol->EncryptAsync(bob.Aci, 0, "zero"));
    const DecryptResult r = sync(bob.Protocol->DecryptAsync(alice.Aci, 0, 3, p.Ciphertext));
    EXPECT_EQ(r.SenderDeviceId, 1);
    EXPECT_TRUE(bob.Session(addressOf(alice)).has_value());
    EXPECT_FALSE(bob.Session(alice.Aci + ".0").has_value());
}

TEST_F(SessionCipherTest, RecordsWithoutAHalfAndUnreadableRecords)
{
    EXPECT_EQ(errorOf([&] { sync(alice.Protocol->EncryptAsync(bob.Aci, 7, "x")); }),
              "No session for " + bob.Aci + ".7");
    connect(alice, bob);
    EXPECT_EQ(refusal(alice, bob, send(alice, bob, "x"), 1), "No session for " + addressOf(bob));

    sync(alice.Store->SaveSessionAsync(addressOf(bob), "null"));
    EXPECT_EQ(errorOf([&] { sync(alice.Protocol->EncryptAsync(bob.Aci, 1, "x")); }), "Corrupt session");
    // A new bundle replaces a record that cannot be read.
    connect(alice, bob, 2);
    EXPECT_EQ(receive(bob, alice, send(alice, bob, "again")).Plaintext, "again");
}
