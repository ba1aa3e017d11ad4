#include "tests/client/storage/StorageTestSupport.h"

#include <algorithm>

using namespace Quelvan::Storage;
using namespace Quelvan::Storage::Testing;
using Quelvan::Core::Models::IdentityTrust;

namespace {

class ProtocolStateTest : public StoreTest {
protected:
    QList<qint32> deviceIds(const QString &serviceId)
    {
        QList<qint32> ids = sync(store->ListSessionDeviceIdsAsync(serviceId));
        std::sort(ids.begin(), ids.end());
        return ids;
    }
};

const QString Uuid = QStringLiteral("5b2a0c3e-9d1f-4e6a-8b7c-1d2e3f405162");

QByteArray curveKey(char fill)
{
    return QByteArray(32, fill);
}
QByteArray serialisedKey(char fill)
{
    return QByteArray(1, '\x05') + curveKey(fill);
}

} // namespace

TEST_F(ProtocolStateTest, PreKeyIdsAreUnsignedAndOnlyOneTimeKeysAreCounted)
{
    EXPECT_EQ(sync(store->CountPreKeysAsync()), 0);
    for (quint32 id : {0u, 7u, 4294967295u})
        EXPECT_EQ(sync(store->LoadPreKeyAsync(id)), std::nullopt);
    EXPECT_EQ(sync(store->LoadSignedPreKeyAsync(1)), std::nullopt);
    EXPECT_EQ(sync(store->LoadKyberPreKeyAsync(1)), std::nullopt);

    sync(store->SavePreKeyAsync(4294967295u, "top"));
    sync(store->SavePreKeyAsync(2147483648u, "half"));
    sync(store->SavePreKeyAsync(0, "zero"));
    sync(store->SaveSignedPreKeyAsync(4294967295u, "signed"));
    sync(store->SaveKyberPreKeyAsync(4294967294u, "kyber"));

    EXPECT_EQ(sync(store->LoadPreKeyAsync(4294967295u)), QByteArray("top"));
    EXPECT_EQ(sync(store->LoadPreKeyAsync(2147483648u)), QByteArray("half"));
    EXPECT_EQ(sync(store->LoadSignedPreKeyAsync(4294967295u)), QByteArray("signed"));
    EXPECT_EQ(sync(store->LoadKyberPreKeyAsync(4294967294u)), QByteArray("kyber"));
    // The three kinds are separate tables: the same id of another kind is not found.
    EXPECT_EQ(sync(store->LoadKyberPreKeyAsync(4294967295u)), std::nullopt);
    EXPECT_EQ(sync(store->CountPreKeysAsync()), 3);

    withRaw([](Sql::Connection &c) {
        EXPECT_EQ(texts(c, "SELECT key_id FROM prekeys ORDER BY key_id;"),
                  (QStringList{"0", "2147483648", "4294967295"}));
        EXPECT_EQ(scalar(c, "SELECT key_id FROM signed_prekeys;"), 4294967295LL);
        EXPECT_EQ(scalar(c, "SELECT key_id FROM kyber_prekeys;"), 4294967294LL);
    });

    // Saving an id again replaces its record.
    sync(store->SavePreKeyAsync(4294967295u, "top-2"));
    EXPECT_EQ(sync(store->LoadPreKeyAsync(4294967295u)), QByteArray("top-2"));
    EXPECT_EQ(sync(store->CountPreKeysAsync()), 3);

    sync(store->RemovePreKeyAsync(4294967295u));
    sync(store->RemovePreKeyAsync(12345)); // missing: no error
    sync(store->RemoveKyberPreKeyAsync(4294967294u));
    EXPECT_EQ(sync(store->LoadPreKeyAsync(4294967295u)), std::nullopt);
    EXPECT_EQ(sync(store->LoadKyberPreKeyAsync(4294967294u)), std::nullopt);
    EXPECT_EQ(sync(store->LoadPreKeyAsync(2147483648u)), QByteArray("half"));
    EXPECT_EQ(sync(store->CountPreKeysAsync()), 2);
}

TEST_F(ProtocolStateTest, SessionsAreSavedReplacedDeletedAndCleared)
{
    EXPECT_EQ(sync(store->LoadSessionAsync(Uuid + ".1")), std::nullopt);
    sync(store->SaveSessionAsync(Uuid + ".1", QByteArray("\x0a\x00\x01", 3)));
    sync(store->SaveSessionAsync(Uuid + ".2", "two"));
    EXPECT_EQ(sync(store->LoadSessionAsync(Uuid + ".1")), QByteArray("\x0a\x00\x01", 3));
    sync(store->SaveSessionAsync(Uuid + ".1", "one-b"));
    EXPECT_EQ(sync(store->LoadSessionAsync(Uuid + ".1")), QByteArray("one-b"));
    // The address is taken exactly: another letter case is another session.
    EXPECT_EQ(sync(store->LoadSessionAsync(Uuid.toUpper() + ".1")), std::nullopt);

    sync(store->DeleteSessionAsync(Uuid + ".1"));
    sync(store->DeleteSessionAsync(Uuid + ".9")); // missing: no error
    EXPECT_EQ(sync(store->LoadSessionAsync(Uuid + ".1")), std::nullopt);
    EXPECT_EQ(sync(store->LoadSessionAsync(Uuid + ".2")), QByteArray("two"));

    sync(store->ClearSessionsAsync());
    EXPECT_EQ(sync(store->LoadSessionAsync(Uuid + ".2")), std::nullopt);
}

TEST_F(ProtocolStateTest, DeviceIdsMatchTheServiceIdLiterallyInAnyAsciiCase)
{
    for (const char *address : {"a_b%.1", "A_B%.2", "a_b%.x", "aXb%.3", "a_b%c.4"})
        sync(store->SaveSessionAsync(QString::fromLatin1(address), "record"));
    EXPECT_EQ(deviceIds("a_b%"), (QList<qint32>{1, 2}));

    // Device parts with white space or a sign still parse; an empty or dot-less tail does not.
    for (const char *address : {"peer.+7", "peer. 8 ", "peer.", "peer", "peer.9.10", "peers.11", "xpeer.12"})
        sync(store->SaveSessionAsync(QString::fromLatin1(address), "record"));
    EXPECT_EQ(deviceIds("peer"), (QList<qint32>{7, 8, 10}));

    // A backslash in the service id stands for itself too.
    sync(store->SaveSessionAsync("back\\slash.3", "record"));
    sync(store->SaveSessionAsync("back\\\\slash.4", "record"));
    EXPECT_EQ(deviceIds("back\\slash"), (QList<qint32>{3}));
    EXPECT_EQ(deviceIds("nobody"), QList<qint32>{});
}

TEST_F(ProtocolStateTest, EscapeLikePrefixEscapesTheBackslashFirst)
{
    struct Case {
        const char *in;
        const char *out;
    };
    for (const Case &c : {Case{"plain", "plain"}, Case{"a_b%", "a\\_b\\%"}, Case{"\\", "\\\\"},
                          Case{"\\%_", "\\\\\\%\\_"}, Case{"", ""}})
        EXPECT_EQ(SqliteMessageStore::EscapeLikePrefix(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

TEST_F(ProtocolStateTest, ManagedJsonSessionsArePurgedAndNeverListed)
{
    const QByteArray json = R"({"Version":1})";
    sync(store->SaveSessionAsync(Uuid + ".1", json));
    sync(store->SaveSessionAsync(Uuid + ".2", QByteArray("\x0a{", 2)));
    sync(store->SaveSessionAsync(Uuid + ".3", "[{}]"));
    sync(store->SaveSessionAsync(Uuid + ".4", QByteArray("{", 1)));
    sync(store->SaveSessionAsync(Uuid + ".5", QByteArray()));

    // The store does not interpret records: a managed one loads as saved, it is only not listed.
    EXPECT_EQ(sync(store->LoadSessionAsync(Uuid + ".1")), json);
    EXPECT_EQ(deviceIds(Uuid), (QList<qint32>{2, 3, 5}));

    sync(store->PurgeManagedJsonSessionsAsync());
    EXPECT_EQ(sync(store->LoadSessionAsync(Uuid + ".1")), std::nullopt);
    EXPECT_EQ(sync(store->LoadSessionAsync(Uuid + ".4")), std::nullopt);
    EXPECT_EQ(sync(store->LoadSessionAsync(Uuid + ".2")), QByteArray("\x0a{", 2));
    EXPECT_EQ(sync(store->LoadSessionAsync(Uuid + ".5")), QByteArray());
    EXPECT_EQ(deviceIds(Uuid), (QList<qint32>{2, 3, 5}));
}

TEST_F(ProtocolStateTest, TheSameKeyInAnotherFormKeepsTheTrustFlags)
{
    EXPECT_EQ(sync(store->LoadIdentityAsync(Uuid)), std::nullopt);
    sync(store->SaveIdentityAsync(Uuid, serialisedKey('k')));
    EXPECT_EQ(sync(store->GetIdentityTrustAsync(Uuid)), IdentityTrust::None);
    sync(store->MarkIdentityVerifiedAsync(Uuid, true));
    EXPECT_EQ(sync(store->GetIdentityTrustAsync(Uuid)), (IdentityTrust{true, false}));

    // The 32-byte form of the stored 33-byte key is the same key: rewritten, flags kept.
    sync(store->SaveIdentityAsync(Uuid, curveKey('k')));
    EXPECT_EQ(sync(store->LoadIdentityAsync(Uuid)), curveKey('k'));
    EXPECT_EQ(sync(store->GetIdentityTrustAsync(Uuid)), (IdentityTrust{true, false}));
    sync(store->SaveIdentityAsync(Uuid, serialisedKey('k')));
    EXPECT_EQ(sync(store->GetIdentityTrustAsync(Uuid)), (IdentityTrust{true, false}));

    // 33 bytes with another type byte is a different key.
    sync(store->SaveIdentityAsync(Uuid, QByteArray(1, '\x06') + curveKey('k')));
    EXPECT_EQ(sync(store->GetIdentityTrustAsync(Uuid)), (IdentityTrust{false, true}));
}

TEST_F(ProtocolStateTest, AChangedKeyWinsOverAConfirmationOfAnotherAddressForm)
{
    const QString device1 = Uuid + ".1";
    sync(store->SaveIdentityAsync(Uuid, serialisedKey('a')));
    sync(store->SaveIdentityAsync(device1, serialisedKey('a')));
    sync(store->MarkIdentityVerifiedAsync(Uuid, true)); // both forms
    withRaw([&](Sql::Connection &c) {
        EXPECT_EQ(texts(c, "SELECT address || ':' || verified || changed FROM identities ORDER BY address;"),
                  (QStringList{Uuid + ":10", device1 + ":10"}));
    });

    sync(store->SaveIdentityAsync(Uuid, serialisedKey('b')));
    withRaw([&](Sql::Connection &c) {
        EXPECT_EQ(texts(c, "SELECT address || ':' || verified || changed FROM identities ORDER BY address;"),
                  (QStringList{Uuid + ":01", device1 + ":10"}));
    });
    // Every form of the identity reads as changed and unverified, whichever form is asked for.
    for (const QString &asked : {Uuid, device1, Uuid + ".3", QStringLiteral("  ") + Uuid})
        EXPECT_EQ(sync(store->GetIdentityTrustAsync(asked)), (IdentityTrust{false, true})) << asked.toStdString();

    // Withdrawing a confirmation keeps the changed mark; confirming clears it on every form.
    sync(store->MarkIdentityVerifiedAsync(Uuid, false));
    EXPECT_EQ(sync(store->GetIdentityTrustAsync(Uuid)), (IdentityTrust{false, true}));
    sync(store->MarkIdentityVerifiedAsync(device1, true));
    EXPECT_EQ(sync(store->GetIdentityTrustAsync(Uuid)), (IdentityTrust{true, false}));
    sync(store->MarkIdentityVerifiedAsync(Uuid, false));
    EXPECT_EQ(sync(store->GetIdentityTrustAsync(Uuid)), (IdentityTrust{false, false}));
}

TEST_F(ProtocolStateTest, TrustOfBlankUnknownAndPhoneNumberAddresses)
{
    for (const QString &blank : {QString(), QStringLiteral(""), QStringLiteral(" \t ")})
        EXPECT_EQ(sync(store->GetIdentityTrustAsync(blank)), IdentityTrust::None);
    EXPECT_EQ(sync(store->GetIdentityTrustAsync(Uuid)), IdentityTrust::None);

    // Marking an identity that has no stored key creates nothing.
    sync(store->MarkIdentityVerifiedAsync(Uuid, true));
    sync(store->MarkIdentityVerifiedAsync(QStringLiteral("  "), true));
    withRaw([](Sql::Connection &c) { EXPECT_EQ(scalar(c, "SELECT count(*) FROM identities;"), 0); });
    EXPECT_EQ(sync(store->GetIdentityTrustAsync(Uuid)), IdentityTrust::None);

    // A phone-number identity has only its own form: the bare UUID's confirmation does not reach it.
    const QString pni = QStringLiteral("PNI:") + Uuid;
    sync(store->SaveIdentityAsync(Uuid, serialisedKey('u')));
    sync(store->SaveIdentityAsync(pni, serialisedKey('p')));
    sync(store->SaveIdentityAsync(pni, serialisedKey('q')));
    sync(store->MarkIdentityVerifiedAsync(Uuid, true));
    EXPECT_EQ(sync(store->GetIdentityTrustAsync(pni)), (IdentityTrust{false, true}));
    EXPECT_EQ(sync(store->GetIdentityTrustAsync(Uuid)), (IdentityTrust{true, false}));
}
