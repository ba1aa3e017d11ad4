/*
 * Checks group auth credentials, profile key credentials and group send endorsements against a
 * fake native library, along with the plain text and date helpers around them. Credentials are
 * received from a response and then turned into presentations with the group's secret params;
 * endorsements go from response to full token in one call. Server params are loaded on first use
 * and kept for the process, so the tests of that first use run in child processes. Most wrappers
 * report failure with an empty result, while refused server params and broken byte arrays raise an
 * exception.
 */
#include "client/librovozi/native/LibRovoziException.h"
#include "client/librovozi/zk/GroupSendEndorsementNative.h"
#include "client/librovozi/zk/GroupV2AuthNative.h"
#include "client/librovozi/zk/GroupV2Native.h"
#include "tests/client/librovozi/zk/ZkTestSupport.h"

#include <QDateTime>
#include <QTimeZone>

#include <atomic>
#include <thread>

using namespace Quelvan::LibRovozi::Native;
using namespace ZkTesting;

namespace {

class GroupCredentialsTest : public ZkTest {
protected:
    // Built anew for each test from a fixed seed. The tests cut it to 288 bytes to get params that
    // are too short.
    const QByteArray secret = *GroupV2Native::TryGetSecretParams(Bytes(32, 0x30));
};

// The members of the stand-in's full token: "F", expiration, "T", then 17 bytes per member.
QList<QByteArray> tokenMembers(const QByteArray &fullToken)
{
    QList<QByteArray> members;
    // The header takes 1 + 8 + 1 = 10 bytes. A token for three members has 61 bytes and is read at
    // 10, 27 and 44; a rest shorter than 17 bytes is ignored.
    for (qsizetype at = 10; at + 17 <= fullToken.size(); at += 17)
        members.append(fullToken.mid(at, 17));
    return members;
}

// A group of four in which alice is the sender. The build helpers fix the group and the sender, so
// a test varies only the destinations and, where needed, the response.
class EndorsementsTest : public GroupCredentialsTest {
protected:
    const QStringList members{AliceUuid, BobUuid, CarolUuid, DaveUuid};
    // One hour ahead, so the response is still valid while the test runs.
    const quint64 expiration = quint64(QDateTime::currentSecsSinceEpoch()) + 3600;
    // The fake library reads the expiration from the first eight bytes. This field must stay below
    // expiration, because members are initialised in the order of their declaration.
    const QByteArray response = Le64(expiration) + "response";

    std::optional<QByteArray> build(const QStringList &destinations, const QByteArray &responseBytes)
    {
        return GroupSendEndorsementNative::TryBuildFullToken(false, secret, AliceUuid, members, destinations,
                                                             responseBytes);
    }
    std::optional<QByteArray> build(const QStringList &destinations) { return build(destinations, response); }
};

} // namespace

TEST(GroupAuthTextTest, DayStartAndBasicCredential)
{
    // The cases sit on both sides of a day's edge: 86399 is the last second of day 0 and 86400 the
    // first of day 1. For the last one, 19675 * 86400 = 1699920000, with 80000 seconds left over.
    const struct {
        qint64 seconds;
        quint64 dayStart;
    } cases[] = {{0, 0}, {86399, 0}, {86400, 86400}, {86400 + 86399, 86400}, {1700000000, 1699920000}};
    // At an offset of eight hours, second 86399 already reads 07:59:59 on the next date. Taking
    // midnight from that local date would give 57600 instead of 0.
    for (const auto &c : cases) {
        EXPECT_EQ(GroupV2AuthNative::DayStartUnixSeconds(QDateTime::fromSecsSinceEpoch(c.seconds, QTimeZone::utc())),
                  c.dayStart)
            << c.seconds;
        // The same instant seen from another offset has the same UTC day.
        EXPECT_EQ(GroupV2AuthNative::DayStartUnixSeconds(QDateTime::fromSecsSinceEpoch(c.seconds, QTimeZone(8 * 3600))),
                  c.dayStart);
    }
    // Both parts are written as lower-case hex and joined by a colon, so the encoded text is
    // "01ab:ff".
    EXPECT_EQ(GroupV2AuthNative::FormatStorageBasicAuth(Hex("01AB"), Hex("FF")), "MDFhYjpmZg==");
}

TEST(GroupAuthTextTest, PniNormalisation)
{
    EXPECT_EQ(GroupV2AuthNative::NormalizePni(AliceUuid), "PNI:" + AliceUuid);
    EXPECT_EQ(GroupV2AuthNative::NormalizePni("  " + AliceUuid + " "), "PNI:" + AliceUuid);
    // Outer blanks go, but a prefix that is already there keeps its spelling; only a bare UUID
    // gets the upper-case one.
    EXPECT_EQ(GroupV2AuthNative::NormalizePni(" pNi:" + AliceUuid + "  "), "pNi:" + AliceUuid);
}

TEST(GroupAuthTextTest, TheBuiltInParamsDecode)
{
    const QByteArray production = GroupV2AuthNative::OfficialServerPublicParams(false);
    const QByteArray staging = GroupV2AuthNative::OfficialServerPublicParams(true);
    EXPECT_EQ(production.size(), 673);
    EXPECT_EQ(staging.size(), 673);
    EXPECT_NE(production, staging);
    // 900 characters stand for up to 675 bytes; the decoded size of 673 means that two of them are
    // padding.
    EXPECT_EQ(GroupV2AuthNative::ProductionServerPublicParamsBase64.size(), 900);
}

TEST_F(GroupCredentialsTest, AuthCredentialCarriesTheAciAndThePniAsAPni)
{
    // The PNI is passed as a bare UUID and must still arrive as kind 1, because its position in
    // the call says what it is.
    const std::optional<QByteArray> credential =
        GroupV2AuthNative::TryReceiveAuthCredential(true, AliceUuid, BobUuid, 86400, "response");
    ASSERT_TRUE(credential);
    // The stand-in's credential: "AC", ACI, PNI, redemption time, response.
    EXPECT_EQ(*credential, "AC" + ServiceIdBytes(AliceUuid, 0) + ServiceIdBytes(BobUuid, 1) + Le64(86400) + "response");

    // The three calls below have a bad PNI, a bad ACI and an empty response; none may reach the
    // library.
    FakeRovozi::ResetCalls();
    EXPECT_EQ(GroupV2AuthNative::TryReceiveAuthCredential(false, AliceUuid, "no uuid", 86400, "r"), std::nullopt);
    EXPECT_EQ(GroupV2AuthNative::TryReceiveAuthCredential(false, "pni:" + AliceUuid + "x", BobUuid, 86400, "r"),
              std::nullopt);
    EXPECT_EQ(GroupV2AuthNative::TryReceiveAuthCredential(false, AliceUuid, BobUuid, 86400, QByteArray()),
              std::nullopt);
    EXPECT_TRUE(FakeRovozi::Calls().isEmpty());
    FakeRovozi::FailNext("rovozi_server_public_params_receive_auth_credential_with_pni_as_service_id");
    EXPECT_EQ(GroupV2AuthNative::TryReceiveAuthCredential(false, AliceUuid, BobUuid, 86400, "r"), std::nullopt);
}

TEST_F(GroupCredentialsTest, PresentationsAreFreshEachTime)
{
    const QByteArray credential = *GroupV2AuthNative::TryReceiveAuthCredential(false, AliceUuid, BobUuid, 0, "r");
    const std::optional<QByteArray> first = GroupV2AuthNative::TryCreatePresentation(false, secret, credential);
    const std::optional<QByteArray> second = GroupV2AuthNative::TryCreatePresentation(false, secret, credential);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    // The part that changes lies in front; the credential follows unchanged at the end.
    EXPECT_TRUE(first->endsWith(credential));
    EXPECT_EQ(GroupV2AuthNative::TryCreatePresentation(false, secret.left(288), credential), std::nullopt);
    EXPECT_EQ(GroupV2AuthNative::TryCreatePresentation(false, secret, QByteArray()), std::nullopt);
    EXPECT_EQ(GroupV2AuthNative::TryCreatePresentation(false, secret, "not a credential"), std::nullopt);
}

TEST_F(GroupCredentialsTest, ProfileKeyCredentialExchange)
{
    const QByteArray profileKey = Bytes(32, 0x50);
    // The outputs start with old text to show that a refused call clears them and does not leave
    // stale bytes to the caller.
    QByteArray context = "left", request = "over";
    EXPECT_FALSE(GroupV2AuthNative::TryCreateProfileKeyCredentialRequest(false, BobUuid, Bytes(31), context, request));
    EXPECT_TRUE(context.isEmpty());
    EXPECT_TRUE(request.isEmpty());
    EXPECT_FALSE(GroupV2AuthNative::TryCreateProfileKeyCredentialRequest(false, "bob", profileKey, context, request));

    ASSERT_TRUE(
        GroupV2AuthNative::TryCreateProfileKeyCredentialRequest(false, "PNI:" + BobUuid, profileKey, context, request));
    ASSERT_EQ(context.size(), 473);
    ASSERT_EQ(request.size(), 329);
    // The fake context holds 32 bytes, then the 17-byte service id, then the profile key at 32 +
    // 17 = 49. The "PNI:" prefix shows up as kind 1.
    EXPECT_EQ(context.mid(32, 17), ServiceIdBytes(BobUuid, 1));
    EXPECT_EQ(context.mid(49, 32), profileKey);
    EXPECT_EQ(request, context.left(329));

    const QByteArray response = Bytes(497, 3);
    const std::optional<QByteArray> credential =
        GroupV2AuthNative::TryReceiveExpiringProfileKeyCredential(false, context, response);
    ASSERT_TRUE(credential);
    ASSERT_EQ(credential->size(), 153);
    // The stand-in's credential holds the time librovozi was given: now.
    quint64 time = 0;
    // The time is stored lowest byte first at offsets 17 to 24. Without the quint8 cast, a byte of
    // 0x80 or more could be sign-extended where char is signed and set all the higher bits.
    for (int i = 0; i < 8; ++i)
        time |= quint64(quint8(credential->at(17 + i))) << (8 * i);
    // A few seconds may pass between the call and this line, hence the tolerance.
    EXPECT_NEAR(double(time), double(QDateTime::currentSecsSinceEpoch()), 5.0);
    EXPECT_EQ(GroupV2AuthNative::TryReceiveExpiringProfileKeyCredential(false, context.left(472), response),
              std::nullopt);
    // One byte more than 497 is refused, just as the context cut to 472 bytes above.
    EXPECT_EQ(GroupV2AuthNative::TryReceiveExpiringProfileKeyCredential(false, context, response + "x"), std::nullopt);

    const std::optional<QByteArray> presentation =
        GroupV2AuthNative::TryCreateProfileKeyPresentation(false, secret, *credential);
    ASSERT_TRUE(presentation);
    EXPECT_TRUE(presentation->endsWith(*credential));
    EXPECT_EQ(GroupV2AuthNative::TryCreateProfileKeyPresentation(false, secret, credential->left(152)), std::nullopt);
}

// A fresh process holds no server params yet.
TEST(GroupServerParamsDeathTest, RefusedParamsRaiseAndAreTriedAgain)
{
    // A rerun of the binary is needed, as a forked child would inherit params that earlier tests
    // had loaded.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const char *deserialize = "rovozi_server_public_params_deserialize";
            const QByteArray secret = *GroupV2Native::TryGetSecretParams(Bytes(32));
            FakeRovozi::FailNext(deserialize);
            bool ok = false;
            try {
                // The first use has to load the params and meets the injected failure. It must
                // raise and not return an empty optional, and the failure must not be remembered:
                // the second attempt succeeds, which makes two deserialize calls in all.
                GroupV2AuthNative::TryCreatePresentation(false, secret, "AC");
            } catch (const LibRovoziException &e) {
                // The message has to name the native function that failed.
                ok = e.message().contains(QLatin1String(deserialize));
            }
            ok = ok && GroupV2AuthNative::TryCreatePresentation(false, secret, "AC").has_value() &&
                 FakeRovozi::CallCount(deserialize) == 2;
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(GroupServerParamsDeathTest, ConcurrentFirstUsesDeserializeOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Eight threads ask for the same params at once and must all get one handle, made by one call.
    // The count is read before the other set is requested, since that request needs a deserialize
    // call of its own.
    EXPECT_EXIT(
        {
            std::atomic<bool> go{false};
            std::vector<const void *> handles(8);
            std::vector<std::thread> threads;
            for (int i = 0; i < 8; ++i)
                threads.emplace_back([&, i] {
                    // Holds the threads back until all have been created, so that their first uses
                    // overlap as much as possible.
                    while (!go)
                        std::this_thread::yield();
                    // Each thread writes its own slot of a vector that is already at full size, so
                    // no lock is needed; the slots are read after the joins.
                    handles[i] = GroupV2AuthNative::EnsureServerParams(true).Raw;
                });
            go = true;
            for (std::thread &t : threads)
                t.join();
            bool ok = FakeRovozi::CallCount("rovozi_server_public_params_deserialize") == 1;
            for (const void *handle : handles)
                ok = ok && handle && handle == handles[0];
            ok = ok && GroupV2AuthNative::EnsureServerParams(false).Raw != handles[0];
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(EndorsementsTest, AllOtherMembersUseThePrecombinedEndorsement)
{
    // The list names all the other members, out of order, one in upper case, and the sender as
    // well. The sender is ignored and the letter case does not matter, so it still counts as the
    // whole group.
    const std::optional<QByteArray> token = build({DaveUuid.toUpper(), BobUuid, CarolUuid, AliceUuid});
    ASSERT_TRUE(token);
    EXPECT_TRUE(token->startsWith("F" + Le64(expiration) + "T"));
    // The order follows the member list and not the destinations.
    EXPECT_EQ(tokenMembers(*token),
              (QList<QByteArray>{ServiceIdBytes(BobUuid), ServiceIdBytes(CarolUuid), ServiceIdBytes(DaveUuid)}));
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_group_send_endorsement_combine"), 0);
}

TEST_F(EndorsementsTest, OneDestinationUsesItsOwnEndorsement)
{
    const std::optional<QByteArray> token = build({CarolUuid});
    ASSERT_TRUE(token);
    EXPECT_EQ(tokenMembers(*token), QList<QByteArray>{ServiceIdBytes(CarolUuid)});
    // A single endorsement can be turned into a token as it is, without combining.
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_group_send_endorsement_combine"), 0);
}

TEST_F(EndorsementsTest, SeveralDestinationsAreCombinedAndStrangersLeftOut)
{
    const QString stranger = QStringLiteral("9e425fa3-6071-4293-8edf-4a5b6c7d8e9f");
    const std::optional<QByteArray> token = build({DaveUuid, stranger, BobUuid});
    ASSERT_TRUE(token);
    // Dave was asked for first but comes second, again in member order. The stranger has no
    // endorsement in this group and is dropped without failing the rest.
    EXPECT_EQ(tokenMembers(*token), (QList<QByteArray>{ServiceIdBytes(BobUuid), ServiceIdBytes(DaveUuid)}));
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_group_send_endorsement_combine"), 1);
    // With strangers alone nothing is left to endorse, so there is no token.
    EXPECT_EQ(build({stranger}), std::nullopt);
}

TEST_F(EndorsementsTest, NoTokenWithoutSomethingToSendOrWhenExpired)
{
    // The sender alone, even in another letter case, leaves no one to send to.
    EXPECT_EQ(build({AliceUuid.toUpper()}), std::nullopt);
    // The response expired one second ago.
    EXPECT_EQ(build({BobUuid}, Le64(quint64(QDateTime::currentSecsSinceEpoch()) - 1) + "old"), std::nullopt);
    // One member that is no UUID spoils the whole call, even though the destination itself is
    // valid.
    EXPECT_EQ(GroupSendEndorsementNative::TryBuildFullToken(false, secret, AliceUuid, {AliceUuid, "bob"}, {BobUuid},
                                                            response),
              std::nullopt);
    EXPECT_EQ(GroupSendEndorsementNative::TryBuildFullToken(false, secret, "alice", members, {BobUuid}, response),
              std::nullopt);
    EXPECT_EQ(
        GroupSendEndorsementNative::TryBuildFullToken(false, secret.left(288), AliceUuid, members, {BobUuid}, response),
        std::nullopt);
    EXPECT_EQ(build({}), std::nullopt);
    EXPECT_EQ(build({BobUuid}, QByteArray()), std::nullopt);
    // The input is good here, so the empty result comes from the injected failure, first at the
    // token step and then when the response is received.
    FakeRovozi::FailNext("rovozi_group_send_endorsement_to_token");
    EXPECT_EQ(build({BobUuid}), std::nullopt);
    FakeRovozi::FailNext("rovozi_group_send_endorsements_response_receive_and_combine_with_service_ids");
    EXPECT_EQ(build({BobUuid}), std::nullopt);
}

TEST_F(EndorsementsTest, ByteStringArraysAreCopiedAndReleasedOnce)
{
    RovoziBytestringArray array = FakeRovozi::NewAlerts({"one", "", "three"});
    // The lengths are 3, 0 and 5. The empty entry must be kept, or the list would no longer line
    // up with the members it belongs to.
    EXPECT_EQ(GroupSendEndorsementNative::TakeBytestringArray(array), (QList<QByteArray>{"one", "", "three"}));
    // Both pointers are cleared in the caller's array, so it holds nothing that could be released
    // a second time.
    EXPECT_EQ(array.Bytes.Base, nullptr);
    EXPECT_EQ(array.Lengths.Base, nullptr);

    // Lengths that run past the bytes are refused, and the array is released all the same.
    RovoziBytestringArray broken = FakeRovozi::NewAlerts({"ab", "cd"});
    // The lengths now add up to 2 + 3 = 5, but only four bytes are there.
    broken.Lengths.Base[1] = 3;
    EXPECT_THROW(GroupSendEndorsementNative::TakeBytestringArray(broken), Corvanti::InvalidOperationException);
    EXPECT_EQ(broken.Bytes.Base, nullptr);
}
