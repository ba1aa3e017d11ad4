// The group state refresh and its credentials against the groups service on 127.0.0.1.

#include "tests/client/client/groups/GroupTestSupport.h"

#include "client/core/models/SidecarEvent.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>

using namespace GroupTesting;
using Client::Groups::GroupV2SyncHandler;
using Credential = GroupV2SyncHandler::ReceivedGroupCredential;

namespace {

struct GroupRefresh : GroupFixture {};

// Changes that name a title change, made by MemberA.
rovoziservice::GroupChange titleChange(const GroupFixture &f, quint32 version)
{
    rovoziservice::GroupChange_Actions actions;
    actions.set_sourceuserid(f.encryptedId(MemberA));
    actions.set_version(version);
    actions.mutable_modifytitle()->set_title(f.titleBlob(QStringLiteral("x")));
    rovoziservice::GroupChange change;
    change.set_actions(actions.SerializeAsString());
    return change;
}

} // namespace

TEST(GroupCredentials, RedemptionTimesAndTheChoiceOfDay)
{
    for (const auto &[raw, seconds] : std::initializer_list<std::pair<qint64, qint64>>{
             {19000, 1641600000}, {0, 0}, {100000, 100000}, {1, 86400}, {99999, 99999LL * 86400}})
        EXPECT_EQ(GroupV2SyncHandler::NormalizeRedemptionTime(raw), seconds) << raw;

    const qint64 today = 20000 * 86400;
    const Credential yesterday{today - 86400, "y"};
    const Credential tomorrow{today + 86400, "t"};
    const Credential exact{today, "d"};
    EXPECT_EQ(GroupV2SyncHandler::PickCredential({yesterday, tomorrow}, today), yesterday);
    EXPECT_EQ(GroupV2SyncHandler::PickCredential({tomorrow, yesterday, exact}, today), exact);
    EXPECT_EQ(GroupV2SyncHandler::PickCredential({tomorrow}, today), std::nullopt);
}

TEST_F(GroupRefresh, TheCredentialCacheServesTwelveHours)
{
    ASSERT_TRUE(Testing::waitFor(groups->GetReceivedCredentialAsync(SelfAci, SelfPni, {})).has_value());
    EXPECT_EQ(credentialRequests(), 1);
    EXPECT_EQ(logLines(), QStringList{QStringLiteral("auth-creds received=1 of 2")});

    clock = Start().addSecs(11 * 3600);
    ASSERT_TRUE(Testing::waitFor(groups->GetReceivedCredentialAsync(SelfAci, SelfPni, {})).has_value());
    EXPECT_EQ(credentialRequests(), 1);

    clock = Start().addSecs(12 * 3600);
    ASSERT_TRUE(Testing::waitFor(groups->GetReceivedCredentialAsync(SelfAci, SelfPni, {})).has_value());
    EXPECT_EQ(credentialRequests(), 2);
    const QString query = transports->log->requests.last().path;
    const qint64 day = Start().toSecsSinceEpoch() / 86400 * 86400;
    EXPECT_TRUE(query.endsWith(QStringLiteral("redemptionStartSeconds=%1&redemptionEndSeconds=%2&zkcCredential=true")
                                   .arg(day)
                                   .arg(day + 604800)))
        << query.toStdString();
}

TEST_F(GroupRefresh, AnUnforcedRefreshInsideTenMinutesDoesNothing)
{
    storeGroup();
    answer("GET", "/storage/v2/groups", protobuf(403, rovoziservice::Group()));
    refresh();
    ASSERT_EQ(groupRequests().size(), 1);
    const QStringList before = logLines();

    clock = Start().addSecs(9 * 60);
    refresh();
    EXPECT_EQ(groupRequests().size(), 1);
    EXPECT_EQ(logLines(), before);

    refresh(true);
    EXPECT_EQ(groupRequests().size(), 2);
    // The forced one started the window again.
    clock = Start().addSecs(18 * 60);
    refresh();
    EXPECT_EQ(groupRequests().size(), 2);
    clock = Start().addSecs(19 * 60 + 1);
    refresh();
    EXPECT_EQ(groupRequests().size(), 3);
}

TEST_F(GroupRefresh, AFailedCredentialStepStillHoldsTheNextRefreshBack)
{
    storeGroup();
    transports->log->answer = {500, QStringLiteral("down")};
    refresh();
    ASSERT_EQ(logLines().size(), 1);
    EXPECT_TRUE(logLines()[0].startsWith(QStringLiteral("auth-cred fail ") + conversationId + QStringLiteral(": ")))
        << logLines()[0].toStdString();
    clock = Start().addSecs(9 * 60);
    refresh();
    EXPECT_EQ(credentialRequests(), 1);
    clock = Start().addSecs(10 * 60);
    refresh();
    EXPECT_EQ(credentialRequests(), 2);
}

TEST_F(GroupRefresh, TheChangeLogIsReplayedPageByPageAndItsLastStateApplied)
{
    storeGroup(5);
    const auto page = [&](quint32 first, bool last) {
        rovoziservice::GroupChanges changes;
        auto *state = changes.add_groupchanges();
        *state->mutable_groupchange() = titleChange(*this, first);
        if (last) {
            *state->mutable_groupstate() = groupState(first, {SelfAci, MemberA, MemberB});
            changes.set_group_send_endorsements_response("endorsed");
        }
        return protobuf(206, changes)
            .header("Content-Range", QByteArray("versions ") + QByteArray::number(first) + '-' +
                                         QByteArray::number(first + 63) + "/300");
    };
    answer("GET", "/storage/v2/groups/logs/6", page(6, false));
    answer("GET", "/storage/v2/groups/logs/70", page(70, false));
    answer("GET", "/storage/v2/groups/logs/134", page(134, false));
    answer("GET", "/storage/v2/groups/logs/198", page(198, true));
    answer("GET", "/storage/v2/groups/logs/262", page(262, false));
    refresh();

    const QList<HttpRequest> requests = server.requests();
    ASSERT_EQ(groupRequests().size(), 4); // four pages at most, and no snapshot
    EXPECT_EQ(requests[0].target, "/storage/v2/groups/logs/6?limit=64&maxSupportedChangeEpoch=7&includeLastState=true");
    EXPECT_EQ(requests[0].header("Cached-Send-Endorsements"), "0");
    EXPECT_TRUE(requests[0].header("Authorization").startsWith("Basic "));
    EXPECT_EQ(groupRequests()[1],
              "/storage/v2/groups/logs/70?limit=64&maxSupportedChangeEpoch=7&includeLastState=true");

    EXPECT_EQ(logLines().last(), QStringLiteral("logs applied %1 entries=4 version=198").arg(conversationId));
    EXPECT_EQ(Testing::waitFor(store->GetGroupRevisionAsync(conversationId)), 198u);
    EXPECT_EQ(Testing::waitFor(store->ListGroupMembersAsync(conversationId)).size(), 3);
    const QList<Core::Models::GroupChangeLogEntry> log =
        Testing::waitFor(store->ListGroupChangeLogAsync(conversationId));
    ASSERT_EQ(log.size(), 4);
    EXPECT_EQ(log[0].Revision, 6u);
    // MemberA had no contact row before the first page was summarised.
    EXPECT_EQ(log[0].Summary, QStringLiteral("有人更改了群名"));
    EXPECT_EQ(Testing::waitFor(store->GetConversationAsync(conversationId))->Title, QStringLiteral("新群名"));
    ASSERT_TRUE(Testing::waitFor(store->LoadGroupSendEndorsementsAsync(conversationId)).has_value());
}

TEST_F(GroupRefresh, ALogWithChangesButNoStateFallsBackToASnapshot)
{
    storeGroup(5);
    rovoziservice::GroupChanges changes;
    *changes.add_groupchanges()->mutable_groupchange() = titleChange(*this, 6);
    answer("GET", "/storage/v2/groups/logs/6", protobuf(200, changes));
    rovoziservice::GroupResponse response;
    *response.mutable_group() = groupState(6, {SelfAci, MemberA});
    answer("GET", "/storage/v2/groups", protobuf(200, response));
    refresh();
    EXPECT_EQ(groupRequests().size(), 2);
    EXPECT_EQ(Testing::waitFor(store->ListGroupChangeLogAsync(conversationId)).size(), 1);
    EXPECT_EQ(Testing::waitFor(store->GetGroupRevisionAsync(conversationId)), 6u);
}

TEST_F(GroupRefresh, ASnapshotAnswered423EndsTheGroup)
{
    storeGroup();
    answer("GET", "/storage/v2/groups", HttpResponse::text(423, "locked"));
    refresh();
    EXPECT_TRUE(Testing::waitFor(store->GetGroupTerminatedAsync(conversationId)));
    EXPECT_EQ(logLines().last(), QStringLiteral("terminated ") + conversationId);
}

TEST_F(GroupRefresh, ASnapshotWritesMembersContactsTimerAvatarAndEvent)
{
    storeGroup(0, 3600);
    rovoziservice::GroupResponse response;
    rovoziservice::Group group = groupState(9, {SelfAci, MemberA, PniMember});
    rovoziservice::Member broken;
    broken.set_user_id(std::string(65, '\x07'));
    *group.add_members() = broken;
    rovoziservice::GroupAttributeBlob off;
    off.set_disappearingmessagesduration(0);
    group.set_disappearingmessagestimer(blob(off));
    group.set_avatarurl(QStringLiteral("%1/groups/avatar-1").arg(server.origin()).toStdString());
    response.set_group_send_endorsements_response("endorsed");
    *response.mutable_group() = group;
    answer("GET", "/storage/v2/groups", protobuf(200, response));
    rovoziservice::GroupAttributeBlob avatar;
    avatar.set_avatar("JPEGBYTES");
    answer("GET", "/cdn0/groups/avatar-1", HttpResponse::text(200, QByteArray::fromStdString(blob(avatar))));
    refresh();

    EXPECT_EQ(Testing::waitFor(store->ListGroupMembersAsync(conversationId)), (QStringList{SelfAci, MemberA}));
    QStringList contacts;
    for (const Storage::ContactRecord &c : Testing::waitFor(store->ListContactsAsync()))
        contacts << c.ServiceId;
    EXPECT_EQ(contacts, QStringList{MemberA}); // no PNI, no undecryptable member, not the own account
    EXPECT_EQ(Testing::waitFor(store->GetContactAsync(MemberA))->ProfileName, MemberA);
    // One member did not decrypt: the endorsements would not line up with the list.
    EXPECT_FALSE(Testing::waitFor(store->LoadGroupSendEndorsementsAsync(conversationId)).has_value());

    const Core::Models::Conversation stored = *Testing::waitFor(store->GetConversationAsync(conversationId));
    EXPECT_EQ(stored.ExpireTimerSeconds, 0);
    const QString avatarPath =
        QDir(options->DataDirectory)
            .filePath(QStringLiteral("avatars/") + GroupV2SyncHandler::SanitizeFileName(conversationId) + ".jpg");
    EXPECT_TRUE(avatarPath.endsWith(QStringLiteral("avatars/group") + conversationId.mid(6) + ".jpg"));
    EXPECT_EQ(stored.AvatarPath, avatarPath);
    QFile image(avatarPath);
    ASSERT_TRUE(image.open(QIODevice::ReadOnly));
    EXPECT_EQ(image.readAll(), "JPEGBYTES");
    EXPECT_EQ(stored.Title, QStringLiteral("新群名"));

    const QList<Core::Models::SidecarEvent> emitted = events();
    ASSERT_EQ(emitted.size(), 1);
    ASSERT_TRUE(emitted[0].Is<Core::Models::SidecarEvent::ConversationUpdated>());
    EXPECT_EQ(emitted[0].As<Core::Models::SidecarEvent::ConversationUpdated>()->Conversation, stored);
    EXPECT_EQ(logLines().last(), QStringLiteral("updated %1 title=新群名 members=4").arg(conversationId));
}

TEST_F(GroupRefresh, EndorsementsAreStoredWhenEveryMemberIsAnAci)
{
    storeGroup();
    rovoziservice::GroupResponse response;
    *response.mutable_group() = groupState(2, {MemberB, SelfAci, MemberA});
    response.set_group_send_endorsements_response("endorsed");
    answer("GET", "/storage/v2/groups", protobuf(200, response));
    refresh();
    const auto endorsements = Testing::waitFor(store->LoadGroupSendEndorsementsAsync(conversationId));
    ASSERT_TRUE(endorsements.has_value());
    EXPECT_EQ(endorsements->Response, "endorsed");
    EXPECT_EQ(endorsements->MembersIncludingSelf, (QStringList{MemberB, SelfAci, MemberA}));
}

TEST_F(GroupRefresh, AGroupKnownOnlyByItsMasterKeyIsFetchedAndStored)
{
    rovoziservice::GroupResponse response;
    *response.mutable_group() = groupState(3, {SelfAci, MemberA});
    answer("GET", "/storage/v2/groups", protobuf(200, response));
    refresh(false, GroupV2Native::MasterKeyServiceId(masterKey));
    const std::optional<Core::Models::Conversation> created =
        Testing::waitFor(store->GetConversationAsync(conversationId));
    ASSERT_TRUE(created.has_value());
    EXPECT_TRUE(created->IsGroup);
    EXPECT_EQ(created->ServiceId, GroupV2Native::MasterKeyServiceId(masterKey));
    EXPECT_EQ(Testing::waitFor(store->ListGroupMembersAsync(conversationId)), (QStringList{SelfAci, MemberA}));
}

TEST_F(GroupRefresh, LogLinesAreTimedCrLfUtf8AndNeverShowAMasterKey)
{
    const QString keyed = QStringLiteral("group:mk:") + QString::fromLatin1(masterKey.toHex());
    Core::Models::Conversation conversation;
    conversation.Id = keyed;
    conversation.IsGroup = true;
    Testing::waitFor(store->UpsertConversationAsync(conversation));
    answer("GET", "/storage/v2/groups", HttpResponse::text(403, "forbidden"));
    refresh(false, keyed);
    groups->Log(QStringLiteral("标题 ") + GroupV2Native::MasterKeyServiceId(masterKey));

    QFile file(QDir(options->DataDirectory).filePath(QStringLiteral("logs/group-v2.log")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    const QString text = QString::fromUtf8(bytes);
    EXPECT_FALSE(text.contains(QString::fromLatin1(masterKey.toHex()), Qt::CaseInsensitive));
    static const QRegularExpression line(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d .*\r\n$)"));
    const QStringList lines = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 3);
    for (const QString &l : lines)
        EXPECT_TRUE(line.match(l + QStringLiteral("\r\n")).hasMatch()) << l.toStdString();
    const QString hashed =
        QString::fromLatin1(QCryptographicHash::hash(masterKey, QCryptographicHash::Sha256).left(16).toHex());
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("标题 gkh:") + hashed)) << lines.last().toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("GET /v2/groups fail gkh:") + hashed));
    EXPECT_EQ(GroupV2SyncHandler::SanitizeFileName(keyed), QStringLiteral("gkh") + hashed);
}

TEST_F(GroupRefresh, CallingAuthNamesTheRoomAndTheMembershipToken)
{
    storeGroup();
    rovoziservice::ExternalGroupCredential token;
    token.set_token("user-1:secret");
    answer("GET", "/storage/v1/groups/token", protobuf(200, token));
    const auto auth = Testing::waitFor(groups->TryGetCallingAuthAsync(conversationId, {}));
    ASSERT_TRUE(auth.has_value());
    EXPECT_EQ(auth->RoomIdHex, conversationId.mid(6));
    EXPECT_EQ(auth->AuthorizationHeader, QStringLiteral("Basic ") + QByteArray("user-1:user-1:secret").toBase64());
    EXPECT_FALSE(Testing::waitFor(groups->TryGetCallingAuthAsync(MemberA, {})).has_value());
}

TEST_F(GroupRefresh, TheSelfHostedProfileNeverRefreshes)
{
    options->ApplyProfile(Core::RovoziServerProfile::SelfHosted);
    options->ApiBaseUrl = server.origin() + QStringLiteral("/"); // a request would show up here
    storeGroup();
    EXPECT_FALSE(groups->CanRefresh());
    refresh(true);
    EXPECT_FALSE(Testing::waitFor(groups->TryGetCallingAuthAsync(conversationId, {})).has_value());
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(credentialRequests(), 0);
}

// Only the profile keeps the call back: both services answer here and would hand out a token.
TEST_F(GroupRefresh, CallingAuthIsNotAskedForOnTheSelfHostedProfile)
{
    storeGroup();
    rovoziservice::ExternalGroupCredential token;
    token.set_token("user-1:secret");
    answer("GET", "/storage/v1/groups/token", protobuf(200, token));
    answer("GET", "/v1/certificate/auth/group", HttpResponse::json(200, transports->log->answer.Body.toUtf8()));
    options->ApplyProfile(Core::RovoziServerProfile::SelfHosted);
    options->ApiBaseUrl = server.origin() + QStringLiteral("/");
    options->StorageUrl = server.origin() + QStringLiteral("/storage/");
    rest = std::make_shared<Net::Http::RovoziRestClient>(options, nullptr, transports);
    rest->SetDeviceAuth(SelfAci, 1, QStringLiteral("pw"));
    groups =
        std::make_unique<Client::Groups::GroupV2SyncHandler>(rest, store, state, nullptr, [this] { return clock; });
    EXPECT_FALSE(Testing::waitFor(groups->TryGetCallingAuthAsync(conversationId, {})).has_value());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(GroupRefresh, AMemberPresentationNeedsTheServicesProfileKeyCredential)
{
    const QByteArray profileKey(32, '\x33');
    transports->log->answer = {
        200, QStringLiteral(R"({"credential":"%1"})").arg(QString::fromLatin1(QByteArray(497, '\x05').toBase64()))};
    const QByteArray presentation =
        Testing::waitFor(groups->CreateMemberPresentationAsync(MemberA, profileKey, secret, false, {}));
    EXPECT_TRUE(presentation.startsWith("PP"));
    ASSERT_FALSE(transports->log->requests.isEmpty());
    EXPECT_TRUE(transports->log->requests.last().path.contains(QStringLiteral("credentialType=expiringProfileKey")));

    transports->log->answer = {200, QStringLiteral("{}")};
    try {
        Testing::waitFor(groups->CreateMemberPresentationAsync(MemberA, profileKey, secret, false, {}));
        ADD_FAILURE() << "no failure";
    } catch (const Corvanti::InvalidOperationException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("服务器未返回 ProfileKeyCredential：") + MemberA);
    }
}
