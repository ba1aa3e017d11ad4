#include "client/librovozi/zk/GroupV2Native.h"
#include "tests/client/librovozi/zk/ZkTestSupport.h"

using namespace Quelvan::LibRovozi::Native;
using namespace ZkTesting;

namespace {

const QByteArray MasterKey = Bytes(32, 0xA0);
const QString MasterKeyHex = QString::fromLatin1(MasterKey.toHex());

class GroupV2NativeTest : public ZkTest {};

} // namespace

TEST(GroupIdsTest, GroupConversationIds)
{
    struct Case {
        const char *id;
        bool group;
    } const cases[] = {
        {"group:abc", true}, {"GROUP:", true},    {"gvmk:", true},     {"GvMk:00", true}, {"group:mk:00", true},
        {" group:x", false}, {"\tgvmk:x", false}, {"groups:x", false}, {"gvmk", false},   {"group", false},
        {"", false},         {"   ", false},      {"aci:x", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GroupV2Native::IsGroupConversationId(QString::fromLatin1(c.id)), c.group) << c.id;
    EXPECT_FALSE(GroupV2Native::IsGroupConversationId(QString()));
}

TEST(GroupIdsTest, MasterKeysParseFromTheServiceIdAndTheFallbackFormOnly)
{
    QByteArray key;
    ASSERT_TRUE(GroupV2Native::TryParseMasterKey(" GVMK:" + MasterKeyHex.toUpper() + " ", key));
    EXPECT_EQ(key, MasterKey);
    ASSERT_TRUE(GroupV2Native::TryParseMasterKey("group:mk:" + MasterKeyHex, key));
    EXPECT_EQ(key, MasterKey);
    ASSERT_TRUE(GroupV2Native::TryParseMasterKey("Group:MK:" + MasterKeyHex, key));
    EXPECT_EQ(key, MasterKey);

    const QString notHex = "gvmk:" + MasterKeyHex.left(63) + "g";
    for (const QString &id :
         QStringList{"gvmk:" + MasterKeyHex.left(62), "gvmk:" + MasterKeyHex + "00", "gvmk: " + MasterKeyHex, notHex,
                     "groupmk:" + MasterKeyHex, "group:" + MasterKeyHex, "gvmk:", QString(), QStringLiteral("  ")}) {
        key = "left over";
        EXPECT_FALSE(GroupV2Native::TryParseMasterKey(id, key)) << id.toStdString();
        EXPECT_TRUE(key.isEmpty()) << id.toStdString();
    }
}

TEST(GroupIdsTest, TextForms)
{
    EXPECT_EQ(GroupV2Native::FromGroupIdentifier(Hex("00ff10")), "group:00ff10");
    EXPECT_EQ(GroupV2Native::MasterKeyServiceId(MasterKey), "gvmk:" + MasterKeyHex);
    // A key that cannot be a master key still gets the fallback form, without librovozi being asked.
    EXPECT_EQ(GroupV2Native::FromMasterKey(Hex("0102")), "group:mk:0102");
}

TEST(GroupIdsTest, ServiceIdsEncodeToSeventeenBytes)
{
    const QString upper = AliceUuid.toUpper();
    const QString digits = QString(AliceUuid).remove(QLatin1Char('-'));
    struct Case {
        QString text;
        char kind;
    } const cases[] = {
        {AliceUuid, 0},
        {upper, 0},
        {digits, 0},
        {"{" + AliceUuid + "}", 0},
        {"(" + AliceUuid + ")", 0},
        {"  " + AliceUuid + "  ", 0},
        {"Pni:{" + upper + "}", 1},
        {"PNI:" + AliceUuid, 1},
        {"pni:" + digits, 1},
        {" pNi: " + AliceUuid, 1},
    };
    for (const Case &c : cases) {
        QByteArray userId;
        ASSERT_TRUE(GroupV2Native::TryEncodeServiceId(c.text, userId)) << c.text.toStdString();
        EXPECT_EQ(userId, ServiceIdBytes(AliceUuid, c.kind)) << c.text.toStdString();
    }
    for (const QString &text : QStringList{"aci:" + AliceUuid, QStringLiteral("pni:"), QStringLiteral("PNI"), QString(),
                                           AliceUuid.left(35), "gvmk:" + AliceUuid}) {
        QByteArray userId = "left over";
        EXPECT_FALSE(GroupV2Native::TryEncodeServiceId(text, userId)) << text.toStdString();
        EXPECT_EQ(userId, QByteArray(17, '\0')) << text.toStdString();
    }
}

TEST(GroupIdsTest, ServiceIdsDecodeByTheirKindByte)
{
    EXPECT_EQ(GroupV2Native::DecodeServiceId(ServiceIdBytes(AliceUuid, 1)), "PNI:" + AliceUuid);
    EXPECT_EQ(GroupV2Native::DecodeServiceId(ServiceIdBytes(AliceUuid, 0)), AliceUuid);
    EXPECT_EQ(GroupV2Native::DecodeServiceId(ServiceIdBytes(AliceUuid, 2)), AliceUuid);
    QByteArray userId;
    ASSERT_TRUE(GroupV2Native::TryEncodeServiceId("pni:" + AliceUuid.toUpper(), userId));
    EXPECT_EQ(GroupV2Native::DecodeServiceId(userId), "PNI:" + AliceUuid);
    EXPECT_EQ(GroupV2Native::DecodeServiceId(ServiceIdBytes(AliceUuid).left(16)), std::nullopt);
    EXPECT_EQ(GroupV2Native::DecodeServiceId(ServiceIdBytes(AliceUuid) + "x"), std::nullopt);
}

TEST_F(GroupV2NativeTest, TheConversationIdTakesTheGroupIdentifierWhenOneCanBeDerived)
{
    const std::optional<QByteArray> groupId = GroupV2Native::TryGetGroupIdentifier(MasterKey);
    ASSERT_TRUE(groupId);
    EXPECT_EQ(groupId->size(), 32);
    EXPECT_EQ(FakeRovozi::Calls(), (QStringList{"rovozi_group_secret_params_derive_from_master_key",
                                                "rovozi_group_secret_params_get_public_params",
                                                "rovozi_group_public_params_get_group_identifier"}));
    EXPECT_NE(GroupV2Native::TryGetGroupIdentifier(Bytes(32, 0x10)), groupId);

    const QString id = GroupV2Native::FromMasterKey(MasterKey);
    EXPECT_EQ(id, "group:" + QString::fromLatin1(groupId->toHex()));
    EXPECT_TRUE(GroupV2Native::IsGroupConversationId(id));
    QByteArray key;
    EXPECT_FALSE(GroupV2Native::TryParseMasterKey(id, key));

    // When librovozi fails, the fallback form that gives the key back.
    FakeRovozi::FailNext("rovozi_group_public_params_get_group_identifier");
    const QString fallback = GroupV2Native::FromMasterKey(MasterKey);
    EXPECT_EQ(fallback, "group:mk:" + MasterKeyHex);
    EXPECT_TRUE(GroupV2Native::TryParseMasterKey(fallback, key));
    EXPECT_EQ(key, MasterKey);
}

TEST_F(GroupV2NativeTest, ParamsOfAMasterKey)
{
    const std::optional<QByteArray> secret = GroupV2Native::TryGetSecretParams(MasterKey);
    ASSERT_TRUE(secret);
    EXPECT_EQ(secret->size(), 289);
    const std::optional<QByteArray> publicParams = GroupV2Native::TryGetPublicParams(MasterKey);
    ASSERT_TRUE(publicParams);
    EXPECT_EQ(publicParams->size(), 97);

    FakeRovozi::ResetCalls();
    for (const QByteArray &wrong : {Bytes(31), Bytes(33), QByteArray()}) {
        EXPECT_EQ(GroupV2Native::TryGetSecretParams(wrong), std::nullopt);
        EXPECT_EQ(GroupV2Native::TryGetPublicParams(wrong), std::nullopt);
        EXPECT_EQ(GroupV2Native::TryGetGroupIdentifier(wrong), std::nullopt);
    }
    EXPECT_TRUE(FakeRovozi::Calls().isEmpty());

    for (const char *step :
         {"rovozi_group_secret_params_derive_from_master_key", "rovozi_group_secret_params_get_public_params"}) {
        FakeRovozi::FailNext(step);
        EXPECT_EQ(GroupV2Native::TryGetPublicParams(MasterKey), std::nullopt) << step;
    }
}

TEST_F(GroupV2NativeTest, BlobsRoundTripWithFreshRandomness)
{
    const QByteArray secret = *GroupV2Native::TryGetSecretParams(MasterKey);
    const QByteArray title = QStringLiteral("家人").toUtf8();
    const std::optional<QByteArray> first = GroupV2Native::TryEncryptBlob(secret, title, 7);
    const std::optional<QByteArray> second = GroupV2Native::TryEncryptBlob(secret, title, 7);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    // The padding length reaches librovozi: the stand-in's blob is 45 bytes, the title and the padding.
    EXPECT_EQ(first->size(), 45 + title.size() + 7);
    EXPECT_EQ(GroupV2Native::TryDecryptBlob(secret, *first), title);
    EXPECT_EQ(GroupV2Native::TryDecryptBlob(secret, *second), title);

    // Another group's params cannot read it; wrong inputs do not reach librovozi.
    const QByteArray otherSecret = *GroupV2Native::TryGetSecretParams(Bytes(32, 0x10));
    EXPECT_EQ(GroupV2Native::TryDecryptBlob(otherSecret, *first), std::nullopt);
    FakeRovozi::ResetCalls();
    EXPECT_EQ(GroupV2Native::TryEncryptBlob(secret, QByteArray(), 0), std::nullopt);
    EXPECT_EQ(GroupV2Native::TryEncryptBlob(secret.left(288), title, 0), std::nullopt);
    EXPECT_EQ(GroupV2Native::TryDecryptBlob(secret, QByteArray()), std::nullopt);
    EXPECT_EQ(GroupV2Native::TryDecryptBlob(secret + "x", *first), std::nullopt);
    EXPECT_TRUE(FakeRovozi::Calls().isEmpty());
}

TEST_F(GroupV2NativeTest, MemberServiceIdsRoundTrip)
{
    const QByteArray secret = *GroupV2Native::TryGetSecretParams(MasterKey);
    for (const QString &member : {AliceUuid, "pni:" + BobUuid.toUpper()}) {
        const std::optional<QByteArray> ciphertext = GroupV2Native::TryEncryptServiceId(secret, member);
        ASSERT_TRUE(ciphertext);
        EXPECT_EQ(ciphertext->size(), 65);
        const std::optional<QString> decrypted = GroupV2Native::TryDecryptServiceId(secret, *ciphertext);
        EXPECT_EQ(decrypted, member == AliceUuid ? AliceUuid : "PNI:" + BobUuid);
    }
    const QByteArray ciphertext = *GroupV2Native::TryEncryptServiceId(secret, AliceUuid);
    EXPECT_EQ(GroupV2Native::TryDecryptServiceId(*GroupV2Native::TryGetSecretParams(Bytes(32)), ciphertext),
              std::nullopt);
    FakeRovozi::ResetCalls();
    EXPECT_EQ(GroupV2Native::TryEncryptServiceId(secret, "aci:" + AliceUuid), std::nullopt);
    EXPECT_EQ(GroupV2Native::TryDecryptServiceId(secret, ciphertext.left(64)), std::nullopt);
    EXPECT_TRUE(FakeRovozi::Calls().isEmpty());
}

TEST_F(GroupV2NativeTest, MemberProfileKeysAreReadWithTheMembersId)
{
    const QByteArray secret = *GroupV2Native::TryGetSecretParams(MasterKey);
    const QByteArray member = ServiceIdBytes(BobUuid);
    const QByteArray profileKey = Bytes(32, 0x40);
    // The stand-in's profile-key ciphertext: 0, the key xor the member's id, the group's params 0..31.
    QByteArray ciphertext(1, '\0');
    for (int i = 0; i < 32; ++i)
        ciphertext.append(char(profileKey[i] ^ member[i % 17]));
    ciphertext.append(secret.left(32));

    EXPECT_EQ(GroupV2Native::TryDecryptProfileKey(secret, ciphertext, member), profileKey);
    EXPECT_NE(GroupV2Native::TryDecryptProfileKey(secret, ciphertext, ServiceIdBytes(CarolUuid)), profileKey);
    EXPECT_EQ(GroupV2Native::TryDecryptProfileKey(secret, ciphertext, member.left(16)), std::nullopt);
    EXPECT_EQ(GroupV2Native::TryDecryptProfileKey(secret, ciphertext.left(64), member), std::nullopt);
    EXPECT_EQ(GroupV2Native::TryDecryptProfileKey(*GroupV2Native::TryGetSecretParams(Bytes(32)), ciphertext, member),
              std::nullopt);
}
