#include "client/librovozi/managed/SessionState.h"

#include "common/Errors.h"
#include "common/Json.h"

#include <gtest/gtest.h>

using Quelvan::LibRovozi::Managed::SessionState;

TEST(SessionStateTest, StoredFormKeepsThePropertiesInOrderAndStartsWithABrace)
{
    SessionState s;
    s.RegistrationId = 42;
    s.RootKey = QByteArray(32, 'r');
    s.SendChainKey = QByteArray(32, 's');
    s.SendCounter = 3;
    s.TheirIdentityKey = QByteArray(32, 'i');
    s.OurEphemeralPublic = QByteArray(1, '\x05') + QByteArray(32, 'e');
    s.TheirSignedPreKeyId = 4294967295u;
    s.IsPreKeySession = true;
    s.SeenBootstrapKeys = {QByteArray(32, 'a'), QByteArray(32, 'b')};

    const QByteArray text = SessionState::Encode(s);
    ASSERT_EQ(text.left(1), "{");
    EXPECT_FALSE(text.contains(' ') || text.contains('\n'));
    const Corvanti::Json::Value j = Corvanti::Json::parse(text);
    QStringList names;
    for (auto it = j.begin(); it != j.end(); ++it)
        names << QString::fromStdString(it.key());
    EXPECT_EQ(names, (QStringList{"RegistrationId", "RootKey", "SendChainKey", "ReceiveChainKey", "SendCounter",
                                  "ReceiveCounter", "TheirIdentityKey", "TheirRatchetKey", "OurEphemeralPrivate",
                                  "OurEphemeralPublic", "TheirSignedPreKeyId", "TheirPreKeyId", "IsPreKeySession",
                                  "ReceiveRootKey", "ReceiveRatchetKey", "SeenBootstrapKeys",
                                  "SkippedMessageKeys"}));
    EXPECT_TRUE(j["ReceiveChainKey"].is_null());
    EXPECT_TRUE(j["TheirPreKeyId"].is_null());
    EXPECT_EQ(j["TheirRatchetKey"], "");
    EXPECT_EQ(j["IsPreKeySession"], true);
    EXPECT_EQ(j["TheirSignedPreKeyId"], 4294967295u);
    EXPECT_EQ(j["OurEphemeralPublic"], (QByteArray(1, '\x05') + QByteArray(32, 'e')).toBase64().toStdString());
    EXPECT_EQ(SessionState::Decode(text), s);

    s.ReceiveChainKey = QByteArray(32, 'c');
    s.TheirPreKeyId = 0;
    s.SkippedMessageKeys = {{QByteArray(32, 'k'), 7, QByteArray(32, 'm')}, {QByteArray(32, 'k'), 9, QByteArray(32, 'n')}};
    const QByteArray withKept = SessionState::Encode(s);
    EXPECT_EQ(SessionState::Decode(withKept), s);
    const Corvanti::Json::Value kept = Corvanti::Json::parse(withKept)["SkippedMessageKeys"];
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].dump(), R"({"RatchetKey":")" + QByteArray(32, 'k').toBase64().toStdString() +
                                  R"(","Counter":7,"MessageKey":")" + QByteArray(32, 'm').toBase64().toStdString() +
                                  R"("})");
}

TEST(SessionStateTest, ReadingMatchesNamesExactlyAndIgnoresUnknownOnes)
{
    // A record of an older writer: no receive-half members, an unknown one, a name in other letter case.
    const SessionState s = SessionState::Decode(
        R"({"RegistrationId":7,"sendCounter":9,"ReceiveChainKey":"Y2hhaW4=","Extra":[1],"IsPreKeySession":true})");
    EXPECT_EQ(s.RegistrationId, 7);
    EXPECT_EQ(s.SendCounter, 0);
    EXPECT_EQ(s.ReceiveChainKey, QByteArray("chain"));
    EXPECT_TRUE(s.IsPreKeySession);
    EXPECT_TRUE(s.SeenBootstrapKeys.isEmpty());
    EXPECT_TRUE(s.SkippedMessageKeys.isEmpty());
}

TEST(SessionStateTest, NullAndMalformedRecords)
{
    try {
        SessionState::Decode("null");
        ADD_FAILURE() << "no exception";
    } catch (const Corvanti::InvalidOperationException &e) {
        EXPECT_EQ(e.message(), "Corrupt session");
    }
    EXPECT_THROW(SessionState::Decode("{\"RegistrationId\":"), Corvanti::Json::JsonError);
    EXPECT_THROW(SessionState::Decode("[1]"), Corvanti::Json::JsonError);
}
