#include "client/core/calls/CallingSfu.h"

#include <gtest/gtest.h>

using namespace Quelvan::Core;
using namespace Quelvan::Core::Util;
using Quelvan::Core::Models::CallLinkPendingJoiner;

namespace {

const QString Key32 = QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");

QString joinAnswer(const QString &key, const QString &addresses = QStringLiteral("[]"))
{
    return QStringLiteral(R"({"demuxId":16,"iceUfrag":"uf","icePwd":"pw","dhePublicKey":"%1",)"
                          R"("udpAddresses":%2,"conferenceId":"era"})")
        .arg(key, addresses);
}

} // namespace

TEST(CallingSfu, AddressesAndAuthorizationValues)
{
    for (const QString &base : {QStringLiteral("https://sfu.example"), QStringLiteral("https://sfu.example/"),
                                QStringLiteral("https://sfu.example//")}) {
        EXPECT_EQ(CallingSfu::ParticipantsUrl(base), QStringLiteral("https://sfu.example/v2/conference/participants"));
        EXPECT_EQ(CallingSfu::CallLinkEndpoint(base), QStringLiteral("https://sfu.example/v1/call-link"));
    }
    EXPECT_EQ(CallingSfu::ParticipantsUrl(QString()), QStringLiteral("/v2/conference/participants"));
    EXPECT_EQ(CallingSfu::RoomIdHex(QByteArray::fromHex("00abFF")), QStringLiteral("00abff"));
    EXPECT_EQ(CallingSfu::UrlFor(RovoziServerProfile::Official), CallingSfu::OfficialUrl());
    EXPECT_EQ(CallingSfu::UrlFor(RovoziServerProfile::Staging), CallingSfu::StagingUrl());
    EXPECT_NE(CallingSfu::OfficialUrl(), CallingSfu::StagingUrl());
    EXPECT_FALSE(CallingSfu::UrlFor(RovoziServerProfile::SelfHosted).has_value());

    // The user part is the token up to its first colon, or the whole token.
    EXPECT_EQ(CallingSfu::AuthorizationFromMembershipToken(QStringLiteral("tok")),
              QStringLiteral("Basic ") + QString::fromLatin1(QByteArray("tok:tok").toBase64()));
    EXPECT_EQ(CallingSfu::AuthorizationFromMembershipToken(QStringLiteral("u1:a:b")),
              QStringLiteral("Basic ") + QString::fromLatin1(QByteArray("u1:u1:a:b").toBase64()));
    for (const QString &token : {QString(), QStringLiteral("  "), QStringLiteral(":abc"), QStringLiteral(" :abc")})
        EXPECT_FALSE(CallingSfu::AuthorizationFromMembershipToken(token).has_value()) << token.toStdString();

    const QByteArray presentation = QByteArray::fromHex("fbff01");
    EXPECT_EQ(CallingSfu::AuthorizationFromCallLinkPresentation(presentation), QStringLiteral("Bearer auth.+/8B"));
    EXPECT_EQ(CallingSfu::AuthorizationFromCallLinkCreatePresentation(presentation),
              QStringLiteral("Bearer create.+/8B"));
    EXPECT_EQ(CallingSfu::AuthorizationFromCallLinkPresentation({}), QString());
    EXPECT_EQ(CallingSfu::AuthorizationFromCallLinkCreatePresentation({}), QString());

    EXPECT_TRUE(CallingSfu::IsCallLinkDeleteSuccess(204));
    EXPECT_TRUE(CallingSfu::IsCallLinkDeleteSuccess(404));
    EXPECT_FALSE(CallingSfu::IsCallLinkDeleteSuccess(403));
}

TEST(CallingSfu, PeekAnswersCountDistinctUsersAndListJoinersWithDemuxIds)
{
    const GroupCallPeekInfo empty;
    for (const auto &[status, body] :
         std::initializer_list<std::pair<int, QString>>{{404, QStringLiteral(R"({"conferenceId":"x"})")},
                                                        {500, QStringLiteral(R"({"conferenceId":"x"})")},
                                                        {200, QStringLiteral(" ")},
                                                        {200, QStringLiteral("null")},
                                                        {200, QStringLiteral("{not json")},
                                                        {200, QStringLiteral(R"({"participants":[{"demuxId":"7"}]})")}})
        EXPECT_EQ(CallingSfu::ParseParticipantsResponse(status, body), empty) << status << body.toStdString();

    const GroupCallPeekInfo peek = CallingSfu::ParseParticipantsResponse(
        200, QStringLiteral(R"({"ConferenceId":"era-1","participants":[)"
                            R"({"opaqueUserId":"abcdefghijklmnopqrst","demuxId":16},)"
                            R"({"opaqueUserId":"abcdefghijklmnopqrst","demuxId":32},)"
                            R"({"opaqueUserId":"other","demuxId":0}],)"
                            R"("pendingClients":[{"demuxId":7},{"opaqueUserId":" 123456789 ","demuxId":48}]})"));
    EXPECT_EQ(peek.EraId, QStringLiteral("era-1"));
    EXPECT_EQ(peek.DeviceCount, 2); // two distinct users; a device without demux id still counts
    EXPECT_EQ(peek.PendingCount, 2);
    EXPECT_EQ(peek.ActiveJoiners,
              (QList<CallLinkPendingJoiner>{{16, QStringLiteral("mnopqrst")}, {32, QStringLiteral("mnopqrst")}}));
    EXPECT_EQ(peek.PendingJoiners,
              (QList<CallLinkPendingJoiner>{{7, QStringLiteral("#7")}, {48, QStringLiteral("23456789")}}));
    // The whole user id of each device in the call, for the media-key check; none for pending ones.
    EXPECT_EQ(peek.ParticipantUserIds,
              (QHash<quint32, QString>{{16, QStringLiteral("abcdefghijklmnopqrst")},
                                       {32, QStringLiteral("abcdefghijklmnopqrst")}}));
    EXPECT_FALSE(peek.CallLinkRevoked.has_value());

    // Without user ids the devices are counted.
    const GroupCallPeekInfo anonymous = CallingSfu::ParseParticipantsResponse(
        200, QStringLiteral(R"({"participants":[{"demuxId":1},{"demuxId":2},{"opaqueUserId":" "}]})"));
    EXPECT_EQ(anonymous.DeviceCount, 3);
    EXPECT_TRUE(anonymous.ParticipantUserIds.isEmpty());
    EXPECT_EQ(anonymous.PendingCount, 0);
    EXPECT_FALSE(anonymous.EraId.has_value());
}

TEST(CallingSfu, CallLinkAnswersByStatusAndBody)
{
    const auto missing = CallingSfu::ParseCallLinkResponse(404, QStringLiteral(R"({"revoked":true})"));
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(*missing, CallLinkPeekInfo());
    for (int status : {403, 500})
        EXPECT_FALSE(CallingSfu::ParseCallLinkResponse(status, QStringLiteral("{}")).has_value()) << status;
    for (const QString &body : {QStringLiteral("null"), QStringLiteral("{broken"), QStringLiteral("[1]")})
        EXPECT_FALSE(CallingSfu::ParseCallLinkResponse(200, body).has_value()) << body.toStdString();

    const auto bare = CallingSfu::ParseCallLinkResponse(200, QString());
    ASSERT_TRUE(bare.has_value());
    CallLinkPeekInfo found;
    found.Found = true;
    EXPECT_EQ(*bare, found);

    const auto link = CallingSfu::ParseCallLinkResponse(
        200, QStringLiteral(R"({"name":"bmFtZQ==","restrictions":" ","revoked":true,"expiration":1700000000})"));
    ASSERT_TRUE(link.has_value());
    EXPECT_TRUE(link->Found);
    EXPECT_TRUE(link->Revoked);
    EXPECT_EQ(link->EncryptedNameBase64, QStringLiteral("bmFtZQ=="));
    EXPECT_FALSE(link->Restrictions.has_value());
    EXPECT_EQ(link->ExpirationUnixSeconds, 1700000000);
    EXPECT_EQ(
        CallingSfu::ParseCallLinkResponse(200, QStringLiteral(R"({"restrictions":"adminApproval"})"))->Restrictions,
        QStringLiteral("adminApproval"));
}

TEST(CallingSfu, JoinAnswersNeedIceCredentialsAndA32ByteKey)
{
    const auto joined = CallingSfu::ParseJoinResponse(
        200, joinAnswer(QStringLiteral("  ") + Key32.toUpper() + QStringLiteral(" "),
                        QStringLiteral(R"(["10.0.0.1:3478",{"ip":"10.0.0.2","port":" 5000 "},"[::1]:3478",)"
                                       R"({"address":"10.0.0.3","port":0},{"ip":7,"port":1},"10.0.0.4:",":80"])")));
    ASSERT_TRUE(joined.has_value());
    EXPECT_EQ(joined->DemuxId, 16u);
    EXPECT_EQ(joined->IceUfrag, QStringLiteral("uf"));
    EXPECT_EQ(joined->IcePwd, QStringLiteral("pw"));
    EXPECT_EQ(joined->ServerDhePublicKey, QByteArray::fromHex(Key32.toLatin1()));
    EXPECT_EQ(joined->UdpAddresses, (QList<UdpEndpoint>{{QHostAddress(QStringLiteral("10.0.0.1")), 3478},
                                                        {QHostAddress(QStringLiteral("10.0.0.2")), 5000}}));
    EXPECT_EQ(joined->ConferenceId, QStringLiteral("era"));
    EXPECT_EQ(joined->ClientStatus, QString());

    const QString shortKey = Key32.left(62);
    const QString badHex = Key32.left(62) + QStringLiteral("zz");
    for (const auto &[status, body] : std::initializer_list<std::pair<int, QString>>{
             {200, joinAnswer(shortKey)},
             {200, joinAnswer(badHex)},
             {201, joinAnswer(Key32 + QStringLiteral("00"))},
             {500, joinAnswer(Key32)},
             {200, QStringLiteral(R"({"iceUfrag":" ","icePwd":"pw","dhePublicKey":"%1"})").arg(Key32)},
             {200, QStringLiteral("not json")},
             {200, QStringLiteral("null")}})
        EXPECT_FALSE(CallingSfu::ParseJoinResponse(status, body).has_value()) << status << body.toStdString();
}

TEST(CallingSfu, RelaysGiveANameBasedAndAnAddressBasedServer)
{
    const QList<CallingIceServer> servers = CallingIceServers::Parse(QStringLiteral(
        R"({"relays":[{"username":"u","password":"p","hostname":"turn.example","urls":["turn:turn.example"],)"
        R"("urlsWithIps":["turn:1.2.3.4"]},{"username":"x","password":"y","urls":[],"urlsWithIps":[]},)"
        R"({"Username":"v","Password":"q","Hostname":"h","UrlsWithIps":["stun:5.6.7.8"]}]})"));
    EXPECT_EQ(servers,
              (QList<CallingIceServer>{
                  {QStringLiteral("u"), QStringLiteral("p"), std::nullopt, {QStringLiteral("turn:turn.example")}},
                  {QStringLiteral("u"),
                   QStringLiteral("p"),
                   QStringLiteral("turn.example"),
                   {QStringLiteral("turn:1.2.3.4")}},
                  {QStringLiteral("v"), QStringLiteral("q"), QStringLiteral("h"), {QStringLiteral("stun:5.6.7.8")}},
              }));
    for (const QString &json :
         {QString(), QStringLiteral(" "), QStringLiteral("<html>"), QStringLiteral("{}"), QStringLiteral("null")})
        EXPECT_TRUE(CallingIceServers::Parse(json).isEmpty()) << json.toStdString();
}

TEST(CallingSfu, EdgeAddressesAndLabels)
{
    EXPECT_EQ(CallingSfu::ParticipantsUrl(QStringLiteral("https://h//")),
              QStringLiteral("https://h/v2/conference/participants"));
    EXPECT_EQ(CallingSfu::ParticipantsUrl(QStringLiteral("")), QStringLiteral("/v2/conference/participants"));
    EXPECT_EQ(CallingSfu::CallLinkEndpoint(QString()), QStringLiteral("/v1/call-link"));
    struct Case {
        quint32 demux;
        QString id;
        QString label;
    } cases[] = {
        {7, QString(), QStringLiteral("#7")},
        {7, QStringLiteral("  "), QStringLiteral("#7")},
        {7, QStringLiteral("12345678"), QStringLiteral("12345678")},
        {7, QStringLiteral("123456789"), QStringLiteral("23456789")},
        {7, QStringLiteral("abcdefghijklmnopqrst"), QStringLiteral("mnopqrst")},
        {7, QStringLiteral(" short "), QStringLiteral("short")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CallingSfu::PendingLabel(c.demux, c.id), c.label) << c.id.toStdString();
}

TEST(CallingSfu, RequestBodiesKeepTheirOrderAndForms)
{
    const QByteArray key = QByteArray::fromHex("00ff10");
    EXPECT_EQ(CallingSfu::BuildJoinRequestJson(QStringLiteral("uf"), QStringLiteral("pw"), key, {}, false, {}),
              QStringLiteral(R"({"iceUfrag":"uf","icePwd":"pw","dhePublicKey":"00ff10","hkdfExtraInfo":"",)"
                             R"("requiresSvc":false})"));
    EXPECT_EQ(CallingSfu::BuildJoinRequestJson(QStringLiteral("uf"), QStringLiteral("pw"), key,
                                               QByteArray::fromHex("ABCD"), true, QByteArray::fromHex("fbff")),
              QStringLiteral(R"({"iceUfrag":"uf","icePwd":"pw","dhePublicKey":"00ff10","hkdfExtraInfo":"abcd",)"
                             R"("requiresSvc":true,"adminPasskey":"+/8="})"));
    EXPECT_EQ(CallingSfu::BuildCreateRequestJson(QByteArray::fromHex("fbff"), QByteArrayLiteral("zk")),
              QStringLiteral(R"({"adminPasskey":"+/8=","restrictions":"adminApproval","zkparams":"ems="})"));
    EXPECT_EQ(CallingSfu::BuildUpdateRequestJson(QByteArray::fromHex("fbff"), QByteArrayLiteral("n"), false),
              QStringLiteral(R"({"adminPasskey":"+/8=","name":"bg==","restrictions":"none"})"));
    EXPECT_EQ(CallingSfu::BuildUpdateRequestJson({}, {}, true),
              QStringLiteral(R"({"adminPasskey":"","name":"","restrictions":"adminApproval"})"));
    EXPECT_EQ(CallingSfu::BuildDeleteRequestJson(QByteArray::fromHex("fbff")),
              QStringLiteral(R"({"adminPasskey":"+/8="})"));
}

TEST(CallingSfu, DerivedMembers)
{
    GroupCallPeekInfo peek;
    EXPECT_TRUE(peek.Joiners().isEmpty());
    EXPECT_TRUE(peek.Peers().isEmpty());
    EXPECT_TRUE(peek.ActiveDemuxIds().isEmpty());
    peek.PendingJoiners = QList<CallLinkPendingJoiner>{{4, QStringLiteral("#4")}};
    peek.ActiveJoiners = QList<CallLinkPendingJoiner>{{32, QStringLiteral("a")}, {16, QStringLiteral("b")}};
    EXPECT_EQ(peek.Joiners(), *peek.PendingJoiners);
    EXPECT_EQ(peek.Peers(), *peek.ActiveJoiners);
    EXPECT_EQ(peek.ActiveDemuxIds(), (QList<quint32>{32, 16}));

    GroupCallJoinInfo join;
    for (const auto &[status, active, blocked] : {std::tuple{QStringLiteral("ACTIVE"), true, false},
                                                  {QStringLiteral("active"), true, false},
                                                  {QStringLiteral("Blocked"), false, true},
                                                  {QStringLiteral("PENDING"), false, false},
                                                  {QString(), false, false}}) {
        join.ClientStatus = status;
        EXPECT_EQ(join.IsActive(), active) << status.toStdString();
        EXPECT_EQ(join.IsBlocked(), blocked) << status.toStdString();
    }

    const qint64 now = 1'000'000;
    CallLinkPeekInfo link;
    EXPECT_FALSE(link.CanJoin(now));
    EXPECT_EQ(link.StatusText(now), QStringLiteral("找不到通话链接"));
    link.Found = true;
    EXPECT_TRUE(link.CanJoin(now));
    EXPECT_EQ(link.StatusText(now), QStringLiteral("通话链接有效，尚未进会"));
    link.DeviceCount = 3;
    EXPECT_EQ(link.StatusText(now), QStringLiteral("通话链接 · 3 人，尚未进会"));
    link.ExpirationUnixSeconds = now;
    EXPECT_FALSE(link.CanJoin(now));
    EXPECT_TRUE(link.CanJoin(now - 1));
    EXPECT_EQ(link.StatusText(now), QStringLiteral("通话链接已过期"));
    link.Revoked = true;
    EXPECT_FALSE(link.CanJoin(now - 1));
    EXPECT_EQ(link.StatusText(now), QStringLiteral("通话链接已撤销"));

    const GroupCallJoinParams params{QStringLiteral("c"), QStringLiteral("u"), QStringLiteral("p"),
                                     QByteArray(32, 'k'), QByteArray(),        QByteArray()};
    GroupCallJoinParams other = params;
    EXPECT_EQ(params, other);
    other.AdminPasskey = QByteArray(16, 'a');
    EXPECT_NE(params, other);
}

TEST(CallingSfu, AnswersReadTheirNamesInAnyCase)
{
    // Neither the JSON names nor the members' own spellings: only a reader that ignores case finds them.
    const GroupCallPeekInfo peek = CallingSfu::ParseParticipantsResponse(
        200, QStringLiteral(R"({"CONFERENCEID":"era","PARTICIPANTS":[{"OPAQUEUSERID":"u1","DEMUXID":16}],)"
                            R"("PENDINGCLIENTS":[{"demuxid":32}]})"));
    EXPECT_EQ(peek.EraId, QStringLiteral("era"));
    EXPECT_EQ(peek.DeviceCount, 1);
    EXPECT_EQ(peek.ActiveJoiners, (QList<CallLinkPendingJoiner>{{16, QStringLiteral("u1")}}));
    EXPECT_EQ(peek.PendingJoiners, (QList<CallLinkPendingJoiner>{{32, QStringLiteral("#32")}}));

    const auto joined = CallingSfu::ParseJoinResponse(
        200, QStringLiteral(R"({"DEMUXID":16,"ICEUFRAG":"uf","ICEPWD":"pw","DHEPUBLICKEY":"%1",)"
                            R"("UDPADDRESSES":[{"IP":"10.0.0.2","PORT":5000},{"ADDRESS":"10.0.0.3","Port":"6"}],)"
                            R"("CONFERENCEID":"era","CLIENTSTATUS":"active"})")
                 .arg(Key32));
    ASSERT_TRUE(joined.has_value());
    EXPECT_EQ(joined->DemuxId, 16u);
    EXPECT_EQ(joined->IceUfrag, QStringLiteral("uf"));
    EXPECT_EQ(joined->UdpAddresses, (QList<UdpEndpoint>{{QHostAddress(QStringLiteral("10.0.0.2")), 5000},
                                                        {QHostAddress(QStringLiteral("10.0.0.3")), 6}}));
    EXPECT_EQ(joined->ConferenceId, QStringLiteral("era"));
    EXPECT_TRUE(joined->IsActive());

    const auto link = CallingSfu::ParseCallLinkResponse(
        200, QStringLiteral(R"({"NAME":"bmFtZQ==","RESTRICTIONS":"none","REVOKED":true,"EXPIRATION":5})"));
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->EncryptedNameBase64, QStringLiteral("bmFtZQ=="));
    EXPECT_EQ(link->Restrictions, QStringLiteral("none"));
    EXPECT_TRUE(link->Revoked);
    EXPECT_EQ(link->ExpirationUnixSeconds, 5);

    EXPECT_EQ(CallingIceServers::Parse(QStringLiteral(R"({"RELAYS":[{"USERNAME":"u","PASSWORD":"p","HOSTNAME":"h",)"
                                                      R"("URLS":["turn:h"],"URLSWITHIPS":["turn:1.2.3.4"]}]})")),
              (QList<CallingIceServer>{
                  {QStringLiteral("u"), QStringLiteral("p"), std::nullopt, {QStringLiteral("turn:h")}},
                  {QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("h"), {QStringLiteral("turn:1.2.3.4")}},
              }));
}
